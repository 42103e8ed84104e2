/*
 * Keeps at most one Qt base translation installed in the application; which one it is lives in the
 * two function-local statics, kept from one call to the next.
 */
#include "ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace kz::ui {

bool UseQtTranslations(const QString& code) {
    static std::unique_ptr<QTranslator> installed;
    static QString installedCode;
    // Asking again for the code already installed returns at once, without reloading the file.
    if (installed && installedCode == code) return true;
    if (installed) QCoreApplication::removeTranslator(installed.get());
    installed.reset();
    installedCode.clear();
    // Empty and "en" end with no translation installed and return false, because any earlier one
    // has already been removed.
    if (code.isEmpty() || code == u"en") return false;
    auto translator = std::make_unique<QTranslator>();
    const QString name = QStringLiteral("qtbase_") + code;
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        !translator->load(name, QStringLiteral("/usr/share/qt6/translations")))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // The static owns the translator from here on, so it outlives its installation;
    // QCoreApplication::installTranslator does not take ownership.
    installed = std::move(translator);
    installedCode = code;
    return true;
}

} // namespace kz::ui
