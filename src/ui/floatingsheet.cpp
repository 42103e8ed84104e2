/*
 * Moves a tab page out of its QTabWidget into a top-level window and back. floatSheet removes the
 * page and puts it into the window's layout, and dock reinserts it under its old caption at its
 * old index, which closing the window also does. The changed callback fires on move or resize
 * while floating and on docking.
 */
#include "ui/floatingsheet.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kz {

TFloatingSheet* TFloatingSheet::floatActive(QTabWidget& tabs, const QString& fontFamily) {
    return floatSheet(tabs, tabs.currentWidget(), fontFamily);
}

TFloatingSheet* TFloatingSheet::floatSheet(QTabWidget& tabs, QWidget* sheet, const QString& fontFamily,
                                           const QRect& geometry) {
    // A null sheet, or one that is not a page of tabs, gives nullptr and no window.
    const int index = sheet ? tabs.indexOf(sheet) : -1;
    if (index < 0) return nullptr;
    auto* window = new TFloatingSheet(tabs, sheet, index, tabs.tabText(index));
    // The floating window takes the main window's font name at size 9.
    QFont font(fontFamily);
    font.setPointSize(9);
    window->setFont(font);
    if (!geometry.isEmpty()) window->setGeometry(geometry);
    window->show();
    return window;
}

TFloatingSheet::TFloatingSheet(QTabWidget& tabs, QWidget* sheet, int index, const QString& text)
    : QWidget(tabs.window(), Qt::Window), m_tabs(&tabs), m_sheet(sheet), m_index(index), m_text(text) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text);
    // The page's size is read before it leaves the tabs, and the window is resized to it.
    const QSize size = sheet->size();
    tabs.removeTab(index);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
    sheet->show();
    resize(size);
}

void TFloatingSheet::dock() {
    if (!m_sheet || !m_tabs) return;
    // The index is clamped because tabs may have gone meanwhile; for example, index 4 with 2 tabs
    // left appends at 2.
    const int index = std::min(m_index, m_tabs->count());
    m_tabs->insertTab(index, m_sheet, m_text);
    m_tabs->setCurrentIndex(index);
    // Clearing m_sheet makes a second dock, and the move and resize callbacks, do nothing.
    m_sheet = nullptr;
    if (changed) changed();
}

void TFloatingSheet::closeEvent(QCloseEvent* event) {
    dock();
    QWidget::closeEvent(event);
}

void TFloatingSheet::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (m_sheet && changed) changed();
}

void TFloatingSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_sheet && changed) changed();
}

} // namespace kz
