#pragma once
// The program without a window: the same lifecycle as with one, status changes (each other
// destination's going on air and faults too) printed one per line, message boxes printed and
// answered from the command line, SIGINT and SIGTERM closing the program as the window's close would.
#include "app/form1.h"
#include "app/signalwatcher.h"

#include <functional>
#include <optional>

#include <QTextStream>
#include <memory>

namespace kz {

struct THeadlessOptions {
    QString programFolder;
    DialogAnswer answer = DialogAnswer::Yes;
    bool offline = false;
    bool start = false;
    int durationSeconds = -1; // stop and close this long after the first start; -1: run until a signal
    IProcessPriority* processPriority = nullptr; // relief mode; none: the button reports the refusal
    QString input;        // --input: a device name, default, tone[:HZ], file:PATH or silence
    QString languageFile; // --language: English.lng or Japanese.lng; empty: the saved choice
    // Connects the desktop's services (media players, window titles, the control channel) to the
    // program once it is created; the caller keeps them alive while the program runs.
    std::function<void(TForm1&)> attachDesktop;
};

// Without a window nothing is opened: the address is printed for whoever runs the program.
class TPrintingUrlOpener final : public IUrlOpener {
public:
    explicit TPrintingUrlOpener(QTextStream& out) : m_out(out) {}
    bool openUrl(const QString& url) override;

private:
    QTextStream& m_out;
};

class THeadlessRunner : public QObject, public IErrorDisplay {
    Q_OBJECT
public:
    explicit THeadlessRunner(const THeadlessOptions& options, QObject* parent = nullptr);
    ~THeadlessRunner() override;
    // Builds the program and shows it; the event loop does the rest.
    void run();
    TForm1& form() { return *m_form; }

private:
    void showError(const QString& text) override;
    void showActionNotice(const QString& text, const TMessageAction& action) override;
    void printStatus(TControl& control);
    void close();
    void watchSignals();
    void armDuration();
    void printListenUrl();
    void printDestinationOnAir(int index);

    THeadlessOptions m_options;
    QTextStream m_out;
    THeadlessDialogs m_dialogs;
    TPrintingUrlOpener m_urlOpener{m_out};
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TSignalWatcher> m_signals;
    bool m_durationArmed = false;
    bool m_wentOnAir = false;
    bool m_endedByFault = false;
    QString m_lastMetaData;
    QString m_printedListenUrl;
    std::optional<TListenerFigures> m_printedFigures;
};

} // namespace kz
