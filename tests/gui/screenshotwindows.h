#pragma once
// The screenshots' camera: a window or page saved as a PNG file, a modal dialog caught while it
// waits for the DJ, and the round of the windows the main window opens.
#include <QDir>
#include <QString>
#include <functional>

class QWidget;

namespace kz::test {

class TGuiProgram;

class TShots {
public:
    // Files go to `out`, named `prefix` + the subject + ".png".
    TShots(QDir out, QString prefix) : m_out(std::move(out)), m_prefix(std::move(prefix)) {}
    // `widget` as it shows now, after `tick` (fresh meters) and the pending paints.
    bool window(QWidget& widget, const QString& subject, const std::function<void()>& tick = {});
    // The modal window that `open` shows, saved and then closed (rejected) so that `open` returns.
    bool modal(const QString& subject, const std::function<void()>& open);

private:
    bool save(QWidget& widget, const QString& subject);
    QDir m_out;
    QString m_prefix;
};

// "0-server" ... "6-rss": the pages by their designed place.
QString PageName(int page);

// The dialogs and windows the main window opens, the call settings, the message bar with a long
// message and the confirming questions; the window at its smallest size.
bool ShootWindows(TShots& shots, TGuiProgram& program, const std::function<void()>& tick);

} // namespace kz::test
