/*
 * Shows the newest message of the log in a wrapping label and lets the bar grow over its
 * neighbours to fit it. The constructor builds the label and four buttons, wires them, and
 * subscribes to the log's added signal so each new entry goes through showEntry; an entry logged
 * before construction is shown at once. showEntry and dismiss set the text, palette and button
 * states and both end in fit, which, like a resize, recomputes the geometry from the one-line
 * rectangle kept in m_line. The history menu is rebuilt from the log each time it opens.
 */
#include "ui/messagebar.h"

#include "ui/messagelog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace kz {
namespace {

constexpr int kMenuChars = 120; // a longer message shows its start in the menu, all of it as a tip

// Every bar button is auto-raised and 4 pixels shorter than the bar's line (20 of 24), so it sits
// inside the line; the constructor turns the action button alone back to a raised look.
QToolButton* barButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setAutoRaise(true);
    button->setFixedHeight(TMessageBar::kLineHeight - 4);
    return button;
}

} // namespace

TMessageBar::TMessageBar(TMessageLog& log, QWidget* parent)
    : QFrame(parent), m_log(log), m_text(new QLabel(this)), m_action(barButton(this, "MessageAction", {})),
      m_copy(barButton(this, "MessageCopy", {})),
      m_historyButton(barButton(this, "MessageHistory", QStringLiteral("▾"))),
      m_close(barButton(this, "MessageClose", QStringLiteral("×"))), m_history(new QMenu(this)) {
    setObjectName(QStringLiteral("MessageBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_text->setObjectName(QStringLiteral("MessageText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_history->setObjectName(QStringLiteral("MessageHistoryMenu"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 1, 2, 1);
    layout->setSpacing(2);
    layout->addWidget(m_text, 1);
    for (QToolButton* button : {m_action, m_copy, m_historyButton, m_close})
        layout->addWidget(button, 0, Qt::AlignTop);
    m_action->setAutoRaise(false);
    m_action->hide();
    // The run function is copied before dismiss clears m_runAction, so it still runs; dismissing
    // first means that a message the action itself logs is shown after the dismiss and stays.
    connect(m_action, &QToolButton::clicked, this, [this] {
        const std::function<void()> run = m_runAction;
        dismiss();
        if (run) run();
    });
    // Copy and dismiss stay disabled until showEntry gives them a message to act on.
    m_close->setEnabled(false);
    m_copy->setEnabled(false);
    connect(m_copy, &QToolButton::clicked, this, &TMessageBar::copy);
    connect(m_close, &QToolButton::clicked, this, &TMessageBar::dismiss);
    // The menu is filled on each click, so it lists the log as it is now, and it opens just below
    // the button's bottom-left corner.
    connect(m_historyButton, &QToolButton::clicked, this, [this] {
        fillHistory();
        m_history->popup(m_historyButton->mapToGlobal(QPoint(0, m_historyButton->height())));
    });
    // added is emitted after the push, so back() is the entry just added and the log is not empty
    // here.
    connect(&m_log, &TMessageLog::added, this, [this] {
        const TMessageLog::TEntry& newest = m_log.entries().back();
        showEntry(newest.text, newest.error, newest.action);
    });
    // What was said before the window was there.
    if (!m_log.entries().empty()) {
        const TMessageLog::TEntry& newest = m_log.entries().back();
        showEntry(newest.text, newest.error, newest.action);
    }
}

void TMessageBar::setTexts(const QString& copy, const QString& history, const QString& none) {
    m_copy->setText(copy);
    m_historyButton->setToolTip(history);
    m_none = none;
    fit();
}

QString TMessageBar::copyText() const {
    return m_copy->text();
}

QString TMessageBar::text() const {
    return m_text->text();
}

void TMessageBar::showEntry(const QString& text, bool error) {
    showEntry(text, error, {});
}

// m_runAction is always replaced, so a message without an action also drops the previous message's
// button; an action with text but no run function keeps the button hidden.
void TMessageBar::showEntry(const QString& text, bool error, const TMessageAction& action) {
    m_runAction = action.run;
    m_action->setText(action.text);
    m_action->setVisible(action.run != nullptr);
    m_text->setText(text);
    m_text->setToolTip(text);
    // The colours start from the application palette each time, so an error after a notice
    // inherits nothing from it; dismiss puts that plain palette back.
    QPalette colours = QApplication::palette(this);
    colours.setColor(QPalette::Window, error ? QColor(0xfd, 0xe2, 0xe1) : QColor(0xe3, 0xf5, 0xe1));
    colours.setColor(QPalette::WindowText, error ? QColor(0x8a, 0x10, 0x10) : QColor(0x1d, 0x5c, 0x1a));
    setPalette(colours);
    m_copy->setEnabled(true);
    m_close->setEnabled(true);
    fit();
}

void TMessageBar::dismiss() {
    m_runAction = nullptr;
    m_action->hide();
    m_text->clear();
    m_text->setToolTip({});
    setPalette(QApplication::palette(this));
    m_copy->setEnabled(false);
    m_close->setEnabled(false);
    fit();
}

void TMessageBar::copy() const {
    // Copying an empty bar leaves the clipboard as it was.
    if (!m_text->text().isEmpty()) QGuiApplication::clipboard()->setText(m_text->text());
}

void TMessageBar::fillHistory() {
    m_history->clear();
    const auto& entries = m_log.entries();
    // An empty log gives one disabled line with the text last passed to setTexts.
    if (entries.empty()) m_history->addAction(m_none)->setEnabled(false);
    // Reverse iteration puts the newest entry first.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const QString line = it->text.simplified();
        // The length is counted after simplified() collapses whitespace: a 200-character line
        // shows its first 120 characters and an ellipsis.
        QAction* action = m_history->addAction(
            it->time.toString(QStringLiteral("HH:mm:ss  ")) +
            (line.size() > kMenuChars ? line.left(kMenuChars) + QStringLiteral("…") : line));
        action->setToolTip(it->text);
        // The entry is copied into the lambda, so choosing it works even after the log has dropped
        // it; choosing it shows it again without adding to the log.
        const TMessageLog::TEntry entry = *it;
        connect(action, &QAction::triggered, this,
                [this, entry] { showEntry(entry.text, entry.error, entry.action); });
    }
    m_history->setToolTipsVisible(true);
}

void TMessageBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fit();
}

// A geometry of one line's height was set by the window's anchors (or is the bar at rest): that is
// the line the bar grows from.
void TMessageBar::fit() {
    // m_line is taken only while the bar is one line high or has no line yet, so a grown bar keeps
    // growing from its resting line, not from its enlarged rectangle.
    if (height() == kLineHeight || m_line.isNull()) m_line = geometry();
    const int bottom = parentWidget() ? parentWidget()->height() - 1 : m_line.bottom();
    // The wrapped height at the line's width, at least one line and at most the parent's whole
    // height.
    const int needed =
        std::clamp(heightForWidth(m_line.width()), kLineHeight, std::max(kLineHeight, bottom + 1));
    QRect target = m_line;
    // The bottom moves down from the line's top by the needed height but not past the parent's
    // bottom, and the top is then set from it, so what does not fit below grows upward. Example: a
    // 24 px line at top 500 in a 577 px parent needing 100 px gives bottom min(599, 576) = 576 and
    // top 477.
    target.setBottom(std::min(m_line.top() + needed - 1, std::max(m_line.bottom(), bottom)));
    target.setTop(target.bottom() - needed + 1);
    if (target != geometry()) setGeometry(target);
    // A grown bar is raised so it paints over the sibling rows it now covers.
    if (needed > kLineHeight) raise();
}

} // namespace kz
