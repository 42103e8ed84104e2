#pragma once
// TMessageBar: the main window's line of messages. It shows the newest message of a TMessageLog in
// full: a text longer than the line wraps, and the bar grows over what is around it until the DJ
// dismisses it: first down over the rows below its line (the address and the language), and only
// what does not fit there upwards, so the start, stop and live buttons above stay free. Errors
// read red, notices green. Beside the text: the message's own action when it has one (a button that
// mends what it says; used, the message goes), copy (the whole text to the clipboard), the earlier
// messages (a menu of the log, newest first) and dismiss.
//
// The bar's line and width are its own (the window's anchors place them at one line's height).
//
// Threads: main thread only.
#include <QFrame>
#include <QRect>
#include <functional>

class QLabel;
class QMenu;
class QToolButton;

namespace kz {

class TMessageLog;
struct TMessageAction;

class TMessageBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 24;

    TMessageBar(TMessageLog& log, QWidget* parent);
    // The buttons' texts, in the window's language.
    void setTexts(const QString& copy, const QString& history, const QString& none);
    QString copyText() const;
    // What the bar shows; empty once dismissed.
    QString text() const;
    QMenu& historyMenu() { return *m_history; }

    void showEntry(const QString& text, bool error);
    void showEntry(const QString& text, bool error, const TMessageAction& action);
    void dismiss();
    void copy() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    void fillHistory();

    TMessageLog& m_log;
    QLabel* m_text;
    QToolButton* m_action;
    std::function<void()> m_runAction;
    QToolButton* m_copy;
    QToolButton* m_historyButton;
    QToolButton* m_close;
    QMenu* m_history;
    QString m_none;
    QRect m_line; // where the window placed the bar's one line
};

} // namespace kz
