#include "ui/windowedmain.h"

#include "app/signalwatcher.h"
#include "core/errorpath.h"
#include "ui/desktopurlopener.h"
#include "ui/mainwindow.h"
#include "ui/messagelog.h"
#include "ui/qtdialogs.h"
#include "ui/versiondlg.h"
#include "ui/widgetkit.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace kz {

int RunWindowed(QApplication& app, const THeadlessOptions& options) {
    QApplication::setApplicationName(QStringLiteral("kazaguru"));
    // The program ends when its main window closes (below). Qt's own quit on the last window closed
    // came as well, after the loop had ended, and left every later event loop ending at once.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font;
    font.setFamilies({QString::fromLatin1(ui::kJapaneseFont)});
    font.setPixelSize(ui::kFontPixelSize);
    QApplication::setFont(font);

    TVersionDlg splash(TVersionDlg::Mode::Splash);
    splash.show();
    QCoreApplication::processEvents();

    // Errors and notices show in the main window's message bar.
    TMessageLog messages;
    TForm1* formPtr = nullptr;
    TQtDialogs dialogs([&formPtr] { return formPtr ? formPtr->Model.ApplicationTitle : QString(); });
    dialogs.setRemoteAnswer(options.answer);
    dialogs.setNoticeSink([&messages](const QString& text) { messages.showNotice(text); });
    TForm1 form(options.programFolder, dialogs, messages);
    form.setProcessPriority(options.processPriority);
    form.setInput(options.input);
    form.setLanguageFile(options.languageFile);
    formPtr = &form;
    TDesktopUrlOpener urlOpener;
    urlOpener.failedLater = [&form](const QString& url) { form.ShowError(form.NoBrowserText(url)); };
    form.setUrlOpener(&urlOpener);
    form.FormCreate();
    if (options.attachDesktop) options.attachDesktop(form);

    TMainWindow window(form, messages);
    dialogs.setParentWidget(&window);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    QObject::connect(&window, &TMainWindow::closed, &app, [] { QCoreApplication::quit(); });
    // A logout or a `kill` closes the program as its window's close does, without the questions:
    // the broadcast stops and everything is saved. A question on screen is cancelled first, so
    // that its handler is done before the program goes.
    TSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TSignalWatcher::received, &window, [&window] {
        for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i)
            QApplication::activeModalWidget()->close();
        QTimer::singleShot(0, &window, [&window] { window.closeWithoutQuestion(); });
    });
    // The remote control's `quit` closes as the signals do.
    QObject::connect(&form, &TForm1::closeRequested, &window, [&window] {
        for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i)
            QApplication::activeModalWidget()->close();
        window.closeWithoutQuestion();
    });
    // The desktop's "raise" (MPRIS): the window comes to the front, out of the task bar if need be.
    form.RaiseWindow = [&window] {
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    };
    splash.close();
    window.show();

    if (options.offline) form.Model.Form1.SpeedOfflineMode.setDown(true);
    // The duration runs from the first start, whatever reconnects happen meanwhile.
    bool durationArmed = false;
    const auto armDuration = [&] {
        if (options.durationSeconds < 0 || durationArmed) return;
        durationArmed = true;
        QTimer::singleShot(options.durationSeconds * 1000, &window, [&] {
            guarded([&] { form.Broadcaster.BitFinalClick(); });
            window.closeWithoutQuestion();
        });
    };
    QObject::connect(&form.Broadcaster, &TBroadcaster::started, &window, armDuration);
    // An --input device that is not there was said in the message bar: the DJ chooses one first.
    if (options.start && form.missingInput().isEmpty()) {
        armDuration();
        guarded([&] { form.Broadcaster.BitStartClick(); });
    }
    const int status = app.exec();
    form.RaiseWindow = nullptr; // the window goes first
    return status;
}

} // namespace kz
