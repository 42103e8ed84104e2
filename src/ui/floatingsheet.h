#pragma once
// A tab sheet floating in a window of its own ("切り離す"). Closing the window docks the sheet
// back into its tab control where it came from; the sheet's widgets stay the same objects
// throughout, so their bindings to the control model hold.
#include <QPointer>
#include <QWidget>
#include <functional>

class QTabWidget;

namespace kz {

class TFloatingSheet : public QWidget {
    Q_OBJECT
public:
    // Takes the active sheet out of `tabs` into a new window; nullptr when there is none.
    static TFloatingSheet* floatActive(QTabWidget& tabs, const QString& fontFamily);
    // Takes `sheet` (a page of `tabs`) out into a new window at `geometry` (its frame; the
    // sheet's size at the window's usual place when empty).
    static TFloatingSheet* floatSheet(QTabWidget& tabs, QWidget* sheet, const QString& fontFamily,
                                      const QRect& geometry = {});
    // The sheet while it floats here; nullptr once docked.
    QWidget* sheet() const { return m_sheet; }
    // Called when the window moved, was resized or docked its sheet.
    std::function<void()> changed;
    // Puts the sheet back (also done on close).
    void dock();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TFloatingSheet(QTabWidget& tabs, QWidget* sheet, int index, const QString& text);

    QPointer<QTabWidget> m_tabs;
    QPointer<QWidget> m_sheet;
    int m_index;
    QString m_text;
};

} // namespace kz
