#pragma once
// The program with its window, as the GUI tests and the screenshots need it: a program folder of
// its own (the shipped language and list files, a writable "Empty.ini"), scripted answers to
// every question, the message log, the main form after its start, and the main window.
#include "testform1.h"
#include "ui/mainwindow.h"
#include "ui/messagelog.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& s : list)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

class QApplication;

namespace kz::test {

// Offscreen unless told otherwise, the Fusion style and the Japanese-capable font, as the program has.
void PrepareApplication();

// Fills an empty program folder: the shipped files and, when given, "setting.ini".
void FillProgramFolder(const QString& folder, const QByteArray& settingIni = {});

class TGuiProgram {
public:
    // `settingIni`: the contents of "setting.ini" (for example the language to start in).
    explicit TGuiProgram(const QByteArray& settingIni = {});
    ~TGuiProgram();

    QString folder() const { return m_dir.path() + u'/'; }
    test::TTestForm1& form() { return *m_form; }
    TMainForm& model() { return m_form->Model.Form1; }
    TMainWindow& window() { return *m_window; }
    TScriptedDialogs dialogs;
    // The error display, shown in the window's message bar; notices go there too.
    TMessageLog messages;
    TMessageLog& errorDlg = messages;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<test::TTestForm1> m_form;
    std::unique_ptr<TMainWindow> m_window;
};

// A click as the DJ makes it: on a check box or radio button, on its indicator (a click beside a
// short label does nothing); elsewhere in the middle.
void Click(QWidget* widget);

// Every text a widget tree shows as the program's own: widget texts, window and group titles, item
// texts of combo boxes, tab texts, menu texts, column headers; not the contents of edit fields,
// which are the DJ's. Each entry is "objectName: text".
QStringList VisibleTexts(QWidget& root);
// True when the text holds kana or CJK ideographs.
bool HasJapanese(const QString& text);

} // namespace kz::test
