/*
 * Builds the congestion dialog's widgets at fixed positions and mirrors the logic's destination
 * rows into a three-column tree view. A TBinder ties the named widgets to the form's controls; the
 * logic's listChanged signal triggers refill, which rebuilds every row, and the view's selection
 * writes the chosen row back into the logic's SelectedRow. Each non-spontaneous show refreshes the
 * binder and then calls the logic's FormShow.
 */
#include "ui/autodestdlg.h"

#include "core/errorpath.h"
#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace kz {
namespace {

constexpr int kMarkerSize = 12;

QColor toColor(uint32_t rgb) {
    // Reads 0xRRGGBB: red from bits 16 to 23, green 8 to 15, blue 0 to 7; the top byte is ignored.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The marker of the main window's destination: a small arrow pointing at the row.
QIcon markerIcon() {
    QPixmap pixmap(kMarkerSize, kMarkerSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 160));
    // A triangle from near the left corners to the middle of the right edge, inside the 12-pixel
    // square.
    const QPointF arrow[] = {{2, 1}, {11, 6}, {2, 11}};
    painter.drawPolygon(arrow, 3);
    return QIcon(pixmap);
}

QIcon emptyIcon() {
    QPixmap pixmap(kMarkerSize, kMarkerSize);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// A colour sample in front of a legend line.
void swatch(QWidget* parent, uint32_t rgb, QRect place) {
    auto* sample = new QFrame(parent);
    sample->setFrameShape(QFrame::Box);
    sample->setAutoFillBackground(true);
    QPalette palette = sample->palette();
    palette.setColor(QPalette::Window, toColor(rgb));
    sample->setPalette(palette);
    sample->setGeometry(place);
}

} // namespace

TAutoDestDlgWindow::TAutoDestDlgWindow(TAutoDestDlgForm& form, TAutoDestDlg& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_marker(markerIcon()), m_noMarker(emptyIcon()) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("AutoDestDlg"));

    // A read-only report view; its rows are drawn from the logic's destinations.
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setGeometry(8, 8, 330, 230);
    m_list->setColumnCount(3);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(kMarkerSize, kMarkerSize));
    m_list->header()->setSectionsMovable(false);
    m_list->setColumnWidth(0, 125);
    m_list->setColumnWidth(1, 60);
    m_list->setColumnWidth(2, 75);

    QPushButton* ok = button(this, "BitBtn1", R(348, 8, 110, 28));
    // As the default button, OK takes Enter pressed anywhere in the dialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    button(this, "BitBtn2", R(348, 44, 110, 28));
    button(this, "Button1", R(348, 80, 110, 28));

    const std::pair<const char*, uint32_t> legend[] = {
        {"Label1", kJamAqua}, {"Label2", kJamWhite}, {"Label3", kJamYellow}, {"Label4", kJamRed}};
    // Each legend line is 22 pixels tall, so after the four lines y is 334 and the dialog is 430
    // high.
    int y = 246;
    for (const auto& [name, rgb] : legend) {
        swatch(this, rgb, R(8, y + 3, 14, 14));
        label(this, name, R(28, y, 430, 20));
        y += 22;
    }
    label(this, "Label5", R(8, y + 4, 450, 20));
    QLabel* noDirectory = label(this, "LabelNoDirectory", R(8, y + 28, 450, 62));
    noDirectory->setWordWrap(true);
    noDirectory->setStyleSheet(QStringLiteral("color: #b00000;"));
    setFixedSize(466, y + 96);

    m_binder = std::make_unique<TBinder>(form, *this);
    // The window works on its own; the program may register the same handlers again by name.
    m_binder->on(QStringLiteral("BitBtn2"), [&logic] { logic.BitBtn2Click(); });
    m_binder->on(QStringLiteral("Button1"), [&logic] { logic.Button1Click(); });

    connect(&logic, &TAutoDestDlg::listChanged, this, &TAutoDestDlgWindow::refill);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> rows = m_list->selectedItems();
        // -1 means no selection; the row's position is the same index refill passes to
        // ListView1Data.
        m_logic.SelectedRow = rows.isEmpty() ? -1 : m_list->indexOfTopLevelItem(rows.first());
    });
    refill();
}

TAutoDestDlgWindow::~TAutoDestDlgWindow() = default;

void TAutoDestDlgWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return; // the window manager showing it again is no new showing
    // The binder is refreshed before FormShow runs, so captions and states are current first.
    m_binder->refresh();
    guarded([this] { m_logic.FormShow(); });
}

void TAutoDestDlgWindow::refill() {
    // Signals are blocked so clearing and refilling do not fire itemSelectionChanged and overwrite
    // SelectedRow with -1.
    const QSignalBlocker block(m_list);
    m_list->clear();
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < m_logic.rowCount(); ++i) {
        const TAutoDestRow data = m_logic.ListView1Data(i);
        auto* row = new QTreeWidgetItem(QStringList{data.server, data.port, data.total});
        row->setIcon(0, data.marked ? m_marker : m_noMarker);
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // A colour of 0 leaves the row in the view's default colours.
        if (data.color != 0)
            for (int column = 0; column < 3; ++column) {
                row->setBackground(column, toColor(data.color));
                row->setForeground(column, Qt::black); // black on every row colour
            }
        rows << row;
    }
    // All rows go in at once; an out-of-range SelectedRow selects nothing but stays unchanged,
    // since signals are still blocked.
    m_list->addTopLevelItems(rows);
    if (m_logic.SelectedRow >= 0 && m_logic.SelectedRow < rows.size())
        rows[m_logic.SelectedRow]->setSelected(true);
}

} // namespace kz
