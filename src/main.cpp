// Program entry: options, program folder, then the window or the headless runner.
#include "app/desktopservices.h"
#include "app/headless.h"
#include "app/programfolder.h"
#include "app/signalwatcher.h"
#include "audio/engine/audioengine.h"
#include "encoders/gogoteamemory.h"
#include "platform/niceprocesspriority.h"
#include "ui/windowedmain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTextStream>
#include <cstring>
#include <memory>

namespace {

// The kind of application object is chosen before the options are parsed: a window needs a
// QApplication, and a QApplication needs a display (or a platform named in QT_QPA_PLATFORM).
bool wantsWindow(int argc, char** argv) {
    // Scans the raw arguments because the parser needs an application object, which does not exist
    // yet. Only the exact form "--headless" is matched.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return false;
    // Any one of the three variables selects the window. With none of them set, the program runs
    // headless even without the option.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    const bool windowed = wantsWindow(argc, argv);
    // The object is owned through the base pointer. The windowed path later casts it back to
    // QApplication, which holds because windowed chose that type here.
    const std::unique_ptr<QCoreApplication> app = windowed ? std::make_unique<QApplication>(argc, argv)
                                                           : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kazaguru"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.25"));
    // The desktop entry the window belongs to (its icon and name in docks, on Wayland too).
    if (windowed) QGuiApplication::setDesktopFileName(QStringLiteral("org.kazaguru.Kazaguru"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kazaguru: live internet-radio broadcasting"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Program folder (settings, lists, languages)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    const QCommandLineOption offline(QStringLiteral("offline"),
                                     QStringLiteral("Press the offline-mode button first."));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Press the start button once up."));
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("Answer to every question without a window (yes or no)."),
                                    QStringLiteral("yes|no"), QStringLiteral("yes"));
    const QCommandLineOption duration(
        QStringLiteral("duration"), QStringLiteral("Stop and close this many seconds after the first start."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption input(
        QStringLiteral("input"),
        QStringLiteral("The live input instead of the saved device: a device name, "
                       "default, tone[:HZ], file:PATH or silence."),
        QStringLiteral("INPUT"));
    const QCommandLineOption language(
        QStringLiteral("language"),
        QStringLiteral("The program's language for this run and after (ja or en; [ETC] Language)."),
        QStringLiteral("ja|en"));
    parser.addOptions({home, headless, offline, start, answer, duration, input, language});
    // An unknown option or a missing value is bad usage (2), like the other refusals below.
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << "kazaguru: " << parser.errorText() << " See kazaguru --help." << Qt::endl;
        return 2;
    }
    parser.process(*app);

    QTextStream err(stderr);
    // The program takes no file or word of its own: a stray one is a typing slip, not ignored.
    if (!parser.positionalArguments().isEmpty()) {
        err << "kazaguru: unexpected argument '" << parser.positionalArguments().first()
            << "'. See kazaguru --help." << Qt::endl;
        return 2;
    }
    // The default is "yes" and case is ignored, so "YES" and "No" are both accepted.
    const QString answerText = parser.value(answer).toLower();
    if (answerText != QLatin1String("yes") && answerText != QLatin1String("no")) {
        err << "kazaguru: --answer takes yes or no" << Qt::endl;
        return 2;
    }
    const QString inputText = parser.value(input);
    if (!kz::TAudioEngine::IsInputText(inputText)) {
        err << "kazaguru: --input takes a device name, default, tone, tone:HZ, file:PATH or silence"
            << Qt::endl;
        return 2;
    }
    QString languageFile;
    // Maps the two codes to language file names. Without the option, languageFile stays empty.
    if (parser.isSet(language)) {
        const QString code = parser.value(language).toLower();
        if (code == QLatin1String("ja"))
            languageFile = QStringLiteral("Japanese.lng");
        else if (code == QLatin1String("en"))
            languageFile = QStringLiteral("English.lng");
        else {
            err << "kazaguru: --language takes ja or en" << Qt::endl;
            return 2;
        }
    }
    // The value stays -1 when the option is absent. Zero is accepted, while a negative or
    // non-numeric value is refused.
    int durationSeconds = -1;
    if (parser.isSet(duration)) {
        bool ok = false;
        durationSeconds = parser.value(duration).toInt(&ok);
        if (!ok || durationSeconds < 0) {
            err << "kazaguru: --duration takes a number of seconds" << Qt::endl;
            return 2;
        }
    }
    // Checked before the program folder is resolved or locked, so a missing encoder library exits
    // with 1 without touching the folder. A windowed run also shows the message in a dialog.
    if (!kz::TGogoTeaMemory::LibraryInitialises()) {
        const QString text =
            QStringLiteral("the MP3 encoder library (LAME, libmp3lame) cannot be initialised; "
                           "reinstall it (scripts/install-deps) and start again.");
        err << "kazaguru: " << text << Qt::endl;
        if (windowed) QMessageBox::critical(nullptr, QStringLiteral("Kazaguru"), text);
        return 1;
    }
    // With --home unset, an empty value is passed along with the executable's folder. An empty
    // result means failure, and error explains why.
    QString error;
    const QString folder =
        kz::ResolveProgramFolder(parser.value(home), QCoreApplication::applicationDirPath(), &error);
    if (folder.isEmpty()) {
        err << "kazaguru: " << error << Qt::endl;
        return 1;
    }
    // One program per folder, before anything reads or writes there.
    kz::TProgramFolderLock folderLock;
    // The lock object lives until main returns, which covers the whole run below, windowed or
    // headless.
    if (!folderLock.lock(folder, &error)) {
        // A logout while the refusal shows ends the program as the OK button does.
        const kz::TSignalWatcher signalWatcher;
        err << "kazaguru: " << error << Qt::endl;
        if (windowed) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Kazaguru"), error);
            // The box is modal: exec() returns when the DJ presses OK or when the watcher's signal
            // rejects it. Either way the program then exits with 1.
            QObject::connect(&signalWatcher, &kz::TSignalWatcher::received, &box, &QMessageBox::reject);
            box.exec();
        }
        return 1;
    }
    // Runs only once the lock is held, so no other instance is using the folder at that point.
    kz::RemoveInterruptedSaves(folder);
    kz::THeadlessOptions options;
    options.programFolder = folder;
    options.answer = answerText == QLatin1String("yes") ? kz::DialogAnswer::Yes : kz::DialogAnswer::No;
    options.offline = parser.isSet(offline);
    options.start = parser.isSet(start);
    options.durationSeconds = durationSeconds;
    options.input = inputText;
    options.languageFile = languageFile;
    // priority and desktop are locals of main that options refers to. They outlive both runs
    // because each run ends before main returns.
    kz::TLinuxProcessPriority priority;
    options.processPriority = &priority;
    kz::TDesktopServices desktop;
    options.attachDesktop = [&desktop](kz::TForm1& form) { desktop.attach(form); };
    // RunWindowed's result is the exit code. Headless, run() is called before exec() enters the
    // event loop. runner stays on main's stack until exec() returns, and that return value is the
    // exit code.
    if (windowed) return kz::RunWindowed(static_cast<QApplication&>(*app), options);
    kz::THeadlessRunner runner(options);
    runner.run();
    return app->exec();
}
