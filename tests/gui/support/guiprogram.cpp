/*
 * Gives the test application the program's look and builds the program with its window over a
 * private folder, with helpers to click widgets and collect their texts. TGuiProgram fills its
 * temporary folder first. It then creates the form with that folder, the scripted dialogs and the
 * message log, starts the form with FormCreate, and only then builds the window over the started
 * form. The destructor tears down in reverse, the window before the form it was built over.
 */
#include "gui/support/guiprogram.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace kz::test {

void PrepareApplication() {
    // The Fusion style draws the same way on any platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font;
    // The family is asked for by name; if that font is missing, Qt falls back to another. A pixel
    // size keeps the text height independent of the screen's DPI.
    font.setFamilies({QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    QApplication::setFont(font);
}

void FillProgramFolder(const QString& folder, const QByteArray& settingIni) {
    // KZ_SHIPPED_DATA is a path compiled into the test. Only top-level files are copied, and
    // QFile::copy leaves any file already in the target as it is.
    const QDir shipped(QStringLiteral(KZ_SHIPPED_DATA)), target(folder);
    for (const QString& name : shipped.entryList(QDir::Files))
        QFile::copy(shipped.filePath(name), target.filePath(name));
    // The feed page's templates, as a program folder is seeded with them.
    target.mkpath(QStringLiteral("RSSData"));
    // And the help pages, which the Help menu opens only from inside the program folder.
    target.mkpath(QStringLiteral("help"));
    // These files sit in subfolders that entryList(QDir::Files) skips, so they are copied one by
    // one; a missing source just fails to copy.
    for (const char* name :
         {"RSSData/header.html", "RSSData/item.html", "help/index.html", "help/guide.html"})
        QFile::copy(shipped.filePath(QString::fromLatin1(name)), target.filePath(QString::fromLatin1(name)));
    // QIODevice::WriteOnly truncates, so the given contents replace any setting.ini copied above.
    // An empty settingIni writes nothing.
    if (!settingIni.isEmpty()) {
        QFile file(target.filePath(QStringLiteral("setting.ini")));
        if (file.open(QIODevice::WriteOnly)) file.write(settingIni);
    }
}

// m_dir is declared before m_form and m_window, so the temporary folder exists before this body
// runs.
TGuiProgram::TGuiProgram(const QByteArray& settingIni) {
    FillProgramFolder(m_dir.path(), settingIni);
    m_form = std::make_unique<test::TTestForm1>(folder(), dialogs, messages);
    m_form->FormCreate();
    m_window = std::make_unique<TMainWindow>(*m_form, messages);
}

TGuiProgram::~TGuiProgram() {
    m_window.reset();
    m_form.reset();
}

// Check boxes and radio buttons are hit 7 px from the left at half height, on the indicator; other
// widgets are hit at their centre.
void Click(QWidget* widget) {
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(7, widget->height() / 2));
    else
        QTest::mouseClick(widget, Qt::LeftButton);
}

QStringList VisibleTexts(QWidget& root) {
    QStringList out;
    // Empty texts are skipped; each entry is "objectName: text".
    const auto add = [&out](const QObject* o, const QString& text) {
        if (!text.isEmpty()) out << o->objectName() + QStringLiteral(": ") + text;
    };
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren leaves out the root itself, so it is added in front.
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
        if (w->isWindow()) add(w, w->windowTitle());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b, b->text());
        if (auto* l = qobject_cast<QLabel*>(w)) add(l, l->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) add(g, g->title());
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c, c->itemText(i));
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(t, t->tabText(i));
        if (auto* tree = qobject_cast<QTreeWidget*>(w))
            for (int i = 0; i < tree->columnCount(); ++i)
                add(tree, tree->headerItem()->text(i));
        // The actions added to each widget, such as menu entries.
        for (QAction* a : w->actions())
            add(a, a->text());
    }
    // Then every QAction below root, so an action that is both owned there and added to a widget
    // is listed twice.
    for (QAction* a : root.findChildren<QAction*>())
        add(a, a->text());
    return out;
}

// Walks code points, so a character outside the BMP counts as one. Any single code point in any
// range is enough, and empty text gives false.
bool HasJapanese(const QString& text) {
    const struct {
        char32_t first, last;
    } cjk[] = {{0x3000, 0x30FF}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF},
               {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF}};
    for (const char32_t cp : text.toUcs4())
        for (const auto& range : cjk)
            if (cp >= range.first && cp <= range.last) return true;
    return false;
}

} // namespace kz::test
