// Renders the main window's seven pages in Japanese and in English into PNG files:
//   gui_screenshots DATA_FOLDER OUTPUT_FOLDER
#include "gui/support/guiprogram.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTextStream>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kz::test::PrepareApplication();
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: gui_screenshots OUTPUT_FOLDER" << Qt::endl;
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << Qt::endl;
        return 1;
    }
    const char* pages[] = {"server", "mixer", "stream", "scope", "internal", "effect", "rss"};
    for (const auto& [language, prefix] : {std::pair{"Japanese.lng", "ja"}, std::pair{"English.lng", "en"}}) {
        kz::test::TGuiProgram program(QByteArray("[ETC]\r\nLanguage=") + language + "\r\n");
        kz::TMainWindow& window = program.window();
        window.show();
        for (int page = 0; page < 7; ++page) {
            window.pages().setCurrentIndex(page);
            QCoreApplication::processEvents();
            const QString file =
                out.filePath(QStringLiteral("%1-%2-%3.png").arg(prefix).arg(page).arg(pages[page]));
            if (!window.grab().save(file)) {
                err << "cannot write " << file << Qt::endl;
                return 1;
            }
            QTextStream(stdout) << file << Qt::endl;
        }
        window.closeWithoutQuestion();
    }
    return 0;
}
