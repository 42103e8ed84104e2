/*
 * Builds the two destination windows, which share one TDestinationsDlg logic. The edit window lays
 * out its named fields, and a binder carries them to the DestinationEditDlg form. Its buttons call
 * the logic, and OK closes only when the logic accepts. The list window owns the logic and the
 * edit window. It fills a five-column tree from the logic's rows and passes selection and
 * check-box changes back to the logic. It refills on the logic's listChanged and, while shown,
 * once a second.
 */
#include "ui/destinationsdlg.h"

#include "core/errorpath.h"
#include "settings/controlmodel.h"
#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace kz {
namespace {

// The state column of a row; the check box is the first column's.
constexpr int kColumns = 5;
// Only the first four columns get a fixed width, so this last one takes what remains; its text is
// also set as the tooltip.
constexpr int kStateColumn = 4;

} // namespace

TDestinationEditDlgWindow::TDestinationEditDlgWindow(TControlModel& model, TDestinationsDlg& logic,
                                                     QWidget* parent)
    : QDialog(parent) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("DestinationEditDlg"));
    constexpr int kLabel = 146, kField = 160;
    label(this, "LabelServer", R(8, 8, kLabel, 22));
    edit(this, "EditServer", R(kField, 8, 200, 22));
    label(this, "LabelPort", R(366, 8, 50, 22));
    spin(this, "SpinPort", R(418, 8, 74, 22));
    label(this, "LabelPassword", R(8, 36, kLabel, 22));
    edit(this, "EditPassword", R(kField, 36, 200, 22))->setEchoMode(QLineEdit::Password);
    radioGroup(this, "GroupRadioType", R(8, 64, 484, 46), 2);
    label(this, "LabelMount", R(8, 118, kLabel, 22));
    edit(this, "EditMount", R(kField, 118, 200, 22));
    check(this, "CheckTls", R(kField, 146, 80, 22));
    label(this, "LabelTlsFingerprint", R(8, 174, kLabel, 22));
    edit(this, "EditTlsFingerprint", R(kField, 174, 332, 22));
    label(this, "LabelFormat", R(8, 202, kLabel, 22));
    dropDown(this, "ComboFormat", R(kField, 202, 200, 22));
    label(this, "LabelBitrate", R(8, 230, kLabel, 22));
    edit(this, "EditBitrate", R(kField, 230, 60, 22));
    label(this, "LabelBitrateUnit", R(226, 230, 266, 22));
    label(this, "LabelTitleDelay", R(8, 258, kLabel, 22));
    spin(this, "SpinTitleDelay", R(kField, 258, 60, 22));
    label(this, "LabelTitleDelayUnit", R(226, 258, 100, 22));
    QLabel* error = label(this, "LabelError", R(8, 288, 484, 48));
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error->setStyleSheet(QStringLiteral("color: #b00000;"));
    QPushButton* ok = button(this, "BitBtn1", R(326, 344, 80, 28));
    ok->setDefault(true);
    button(this, "BitBtn2", R(412, 344, 80, 28));
    setFixedSize(500, 380);

    // Created after every field exists, because the binder binds only the widgets present under
    // this window when it is built.
    m_binder = std::make_unique<TBinder>(model.DestinationEditDlg, *this);
    m_binder->on(QStringLiteral("GroupRadioType"), [&logic] { logic.GroupRadioTypeClick(); });
    m_binder->on(QStringLiteral("CheckTls"), [&logic] { logic.CheckTlsClick(); });
    // The window closes only when the logic's BitBtn1Click returns true; otherwise it stays open
    // on the DJ's input.
    m_binder->on(QStringLiteral("BitBtn1"), [this, &logic] {
        if (logic.BitBtn1Click()) accept();
    });
    m_binder->on(QStringLiteral("BitBtn2"), [this] { reject(); });
    // Cancel, Escape and the title bar's close all end in reject, so BitBtn2Click runs once on
    // each of those paths; the BitBtn2 handler itself only rejects.
    connect(this, &QDialog::rejected, this, [&logic] { logic.BitBtn2Click(); });
}

TDestinationEditDlgWindow::~TDestinationEditDlgWindow() = default;

void TDestinationEditDlgWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimized; only
    // Qt's own show reloads the form, so each exec shows current values with the focus on the
    // server field.
    if (event->spontaneous()) return;
    m_binder->refresh();
    if (auto* server = findChild<QLineEdit*>(QStringLiteral("EditServer"))) server->setFocus();
}

TDestinationsDlgWindow::TDestinationsDlgWindow(TControlModel& model, TDestinationSet& set,
                                               const TMessages& messages, IDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_logic(model, set, messages, dialogs) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("DestinationsDlg"));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListDestinations"));
    m_list->setGeometry(8, 8, 690, 226);
    m_list->setColumnCount(kColumns);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionsMovable(false);
    // Widths for name, format, bit rate and title delay; the state column stretches.
    const int widths[kColumns - 1] = {230, 130, 90, 112};
    for (int column = 0; column < kColumns - 1; ++column)
        m_list->setColumnWidth(column, widths[column]);

    button(this, "ButtonAdd", R(706, 8, 100, 28));
    button(this, "ButtonEdit", R(706, 42, 100, 28));
    button(this, "ButtonRemove", R(706, 76, 100, 28));
    QPushButton* close = button(this, "BitBtn1", R(706, 206, 100, 28));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(814, 242);

    // The edit window is parented to this one, but the binder below does not search windows inside
    // its root, so the edit fields stay bound only to their own form.
    m_edit = std::make_unique<TDestinationEditDlgWindow>(model, m_logic, this);
    m_binder = std::make_unique<TBinder>(model.DestinationsDlg, *this);
    // openForm runs the edit window only when the logic's click returns true.
    m_binder->on(QStringLiteral("ButtonAdd"), [this] { openForm(m_logic.ButtonAddClick()); });
    m_binder->on(QStringLiteral("ButtonEdit"), [this] { openForm(m_logic.ButtonEditClick()); });
    m_binder->on(QStringLiteral("ButtonRemove"), [this] { m_logic.ButtonRemoveClick(); });

    connect(&m_logic, &TDestinationsDlg::listChanged, this, &TDestinationsDlgWindow::refill);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> rows = m_list->selectedItems();
        // Each row carries the destination's index in UserRole, and that index is passed, not the
        // row number; with no row selected, SelectedIndex becomes 0.
        m_logic.SelectedIndex = rows.isEmpty() ? 0 : rows.first()->data(0, Qt::UserRole).toInt();
        guarded([this] { m_logic.updateButtons(); });
    });
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        // itemChanged fires for any text or check change; only column 0 holds the check box.
        // refill blocks the tree's signals, so its own setCheckState never reaches setEnabled.
        if (column != 0) return;
        const int index = row->data(0, Qt::UserRole).toInt();
        const bool on = row->checkState(0) == Qt::Checked;
        guarded([this, index, on] { m_logic.setEnabled(index, on); });
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { openForm(m_logic.ButtonEditClick()); });
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &TDestinationsDlgWindow::refill);
    // Filled once here so the list is ready before the first show.
    refill();
}

TDestinationsDlgWindow::~TDestinationsDlgWindow() = default;

void TDestinationsDlgWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    m_binder->refresh();
    refill();
    // The timer runs only while the dialog shows. hideEvent stops it only on a non-spontaneous
    // hide, so a minimized dialog keeps refreshing.
    m_refresh.start();
}

void TDestinationsDlgWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) m_refresh.stop();
}

// Both windows take the font, and both binders reshow their captions. refill then rewrites every
// row in the words the logic now gives.
void TDestinationsDlgWindow::applyTexts(const QFont& font) {
    setFont(font);
    m_edit->setFont(font);
    m_binder->refresh();
    m_edit->binder().refresh();
    refill();
}

void TDestinationsDlgWindow::openForm(bool ready) {
    // exec is modal, so this returns only after the edit window closes.
    if (ready) m_edit->exec();
}

void TDestinationsDlgWindow::refill() {
    const std::vector<TDestinationRow> rows = m_logic.rows();
    // Without the blocker, setSelected and setCheckState below would fire the selection and
    // itemChanged handlers row by row, overwriting SelectedIndex midway and calling setEnabled for
    // values that came from the logic.
    const QSignalBlocker block(m_list);
    // Rows are updated in place while the same destinations show, so a refresh keeps the DJ's
    // scroll position and selection.
    bool same = m_list->topLevelItemCount() == int(rows.size());
    // The rows are kept only if count and index order match. For example, removing destination 2
    // from [0,1,2,3] changes the count, so the tree is rebuilt.
    for (int i = 0; same && i < int(rows.size()); ++i)
        same = m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == rows[size_t(i)].index;
    if (!same) {
        // Only this path clears, and it loses the scroll position; the selection is restored below
        // from SelectedIndex.
        m_list->clear();
        for (const TDestinationRow& r : rows) {
            auto* row = new QTreeWidgetItem(m_list);
            row->setData(0, Qt::UserRole, r.index);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const TDestinationRow& r = rows[size_t(i)];
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        row->setCheckState(0, r.enabled ? Qt::Checked : Qt::Unchecked);
        const QString texts[kColumns] = {r.name, r.format, r.bitrate, r.titleDelay, r.state};
        for (int column = 0; column < kColumns; ++column)
            row->setText(column, texts[column]);
        row->setToolTip(kStateColumn, r.state);
        // Column 3 holds the title delay.
        row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        row->setSelected(r.index == m_logic.SelectedIndex);
    }
    // Called here because the blocked selection signal did not update the buttons.
    m_logic.updateButtons();
}

} // namespace kz
