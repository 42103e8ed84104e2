#pragma once
// Qt's own texts (the Yes/No/Cancel of its message boxes, its file dialog) in the program's
// language: Qt's translation of the language is installed, another one taken out first.
//
// Threads: main thread only.
#include <QString>

namespace kz::ui {

// Installs "qtbase_<code>" from Qt's translations folder (or /usr/share/qt6/translations); "en"
// and a language without a file leave Qt's built-in English. True when a translation is in use.
bool UseQtTranslations(const QString& code);

} // namespace kz::ui
