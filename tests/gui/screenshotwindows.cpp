/*
 * Saves widgets as PNG files named by a folder, a prefix and a subject, and takes the main window
 * through the dialogs, panels and messages it opens so that each one is captured. TShots::window
 * runs the tick and the pending events before save grabs the widget. TShots::modal watches for the
 * modal window from a timer that fires inside that window's own event loop, saves it, then rejects
 * or closes it so the call that opened it returns. ShootWindows chains these captures in a set
 * order, selecting the page each button sits on first, and returns false if any capture failed.
 */
#include "screenshotwindows.h"

#include "gui/support/guiprogram.h"
#include "ui/messagebar.h"
#include "ui/qtdialogs.h"
#include "ui/queueshow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

namespace kz::test {

// The file is `m_prefix` + subject + ".png" inside `m_out`; a failed write goes to stderr and
// returns false, a written file's path goes to stdout.
bool TShots::save(QWidget& widget, const QString& subject) {
    const QString file = m_out.filePath(m_prefix + subject + QStringLiteral(".png"));
    if (!widget.grab().save(file)) {
        QTextStream(stderr) << "cannot write " << file << Qt::endl;
        return false;
    }
    QTextStream(stdout) << file << Qt::endl;
    return true;
}

// The tick comes first so that processEvents also delivers the repaints it caused before the grab.
bool TShots::window(QWidget& widget, const QString& subject, const std::function<void()>& tick) {
    if (tick) tick();
    QCoreApplication::processEvents();
    return save(widget, subject);
}

// `open` blocks in the dialog's event loop, so a check after it would come too late; the 20 ms
// timer fires from inside that loop instead.
bool TShots::modal(const QString& subject, const std::function<void()>& open) {
    bool saved = false, seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        // A modal widget that is not visible yet is skipped; the next timeout looks again.
        if (!shown || !shown->isVisible()) return;
        // Stopping first keeps a later timeout from saving or closing a second window in the same
        // call.
        poll.stop();
        seen = true;
        QCoreApplication::processEvents();
        saved = save(*shown, subject);
        if (auto* dialog = qobject_cast<QDialog*>(shown))
            dialog->reject();
        else
            shown->close();
    });
    poll.start();
    open();
    // If `open` returned without showing a modal window, `seen` stays false and the result is
    // false.
    poll.stop();
    if (!seen) QTextStream(stderr) << subject << ": no window opened" << Qt::endl;
    return saved;
}

// For example 2 gives "2-stream": the index, a dash and that page's name.
QString PageName(int page) {
    static const char* const names[] = {"server", "mixer", "stream", "scope", "internal", "effect", "rss"};
    return QStringLiteral("%1-%2").arg(page).arg(QLatin1String(names[page]));
}

namespace {

// A name with no button clicks nothing, and the modal capture around it then reports "no window
// opened".
void Press(QWidget& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

void Trigger(QWidget& window, const char* name) {
    if (auto* action = window.findChild<QAction*>(QString::fromLatin1(name))) action->trigger();
}

} // namespace

bool ShootWindows(TShots& shots, TGuiProgram& program, const std::function<void()>& tick) {
    TMainWindow& window = program.window();
    TTestForm1& form = program.form();
    bool ok = true;
    // The dialogs behind the window's buttons and menu.
    window.pages().setCurrentIndex(0);
    // Subject and button object name pairs on page 0; each button is expected to open a modal
    // dialog.
    const std::pair<const char*, const char*> buttons[] = {{"dlg-infoadd", "InfoAddShow"},
                                                           {"dlg-custommetadata", "Button4"},
                                                           {"dlg-genre", "Button2"},
                                                           {"dlg-congestion", "ButtonDetectJam"}};
    for (const auto& [subject, name] : buttons)
        ok &= shots.modal(QString::fromLatin1(subject), [&] { Press(window, name); });
    const std::pair<const char*, const char*> menu[] = {
        {"dlg-message", "M1"}, {"dlg-dataflow", "N1"}, {"dlg-about", "V1"}};
    // Menu actions are triggered, not clicked, but are caught by the same modal capture.
    for (const auto& [subject, name] : menu)
        ok &= shots.modal(QString::fromLatin1(subject), [&] { Trigger(window, name); });
    // The virtual mix asks for the outputs to take (the sound server's own list).
    window.pages().setCurrentIndex(4);
    form.Model.DialogSelectLoopback.WholeOutput.setChecked(true);
    ok &= shots.modal(QStringLiteral("dlg-virtualmix"), [&] { Press(window, "VirtualMixButton"); });
    // The call settings open over the internal page.
    Press(window, "ButtonCallSettings");
    ok &= shots.window(window, QStringLiteral("callsettings"), tick);
    Press(window, "ButtonCallSettings");
    // The queue monitor, live.
    window.queueShow().show();
    // No tick here, so the queue window is saved as it stands.
    ok &= shots.window(window.queueShow(), QStringLiteral("queue"));
    window.queueShow().hide();
    // The questions, as the Qt dialogs put them.
    TQtDialogs dialogs;
    dialogs.setParentWidget(&window);
    const TMessages& messages = form.Messages;
    ok &= shots.modal(QStringLiteral("ask-stop"), [&] {
        dialogs.askYesNo(messages.text("MSG_CONFIRM_STOP"), messages.text("MSG_CONFIRM"),
                         DialogIcon::Question);
    });
    ok &= shots.modal(QStringLiteral("ask-subscribe"), [&] {
        dialogs.inputText(messages.text("MSG_FEED_SUBSCRIBE"), messages.text("MSG_FEED_ENTER_URL"), {});
    });
    ok &= shots.modal(QStringLiteral("ask-update"), [&] {
        // "2.0" fills the version placeholder of the new-version text, and its second line follows
        // after a CR LF.
        dialogs.askYesNo(messages.text("MSG_NEWSOFT").arg(QStringLiteral("2.0")) + QStringLiteral("\r\n") +
                             messages.text("MSG_NEWSOFT2"),
                         messages.text("MSG_NOTIFY"), DialogIcon::Information);
    });
    // A long message in the bar, over the server page.
    window.pages().setCurrentIndex(0);
    program.messages.showError(messages.text("MSG_STREAMSAVE_NOTFOUND") + u' ' +
                               messages.text("MSG_USES_MESSENGER"));
    ok &= shots.window(window, QStringLiteral("messagebar"), tick);
    // Dismissed so the bar does not appear in the page shots taken after this.
    window.messageBar().dismiss();
    return ok;
}

} // namespace kz::test
