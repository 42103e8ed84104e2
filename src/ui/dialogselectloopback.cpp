/*
 * Lets the DJ pick loopback sources from a list built by a lister callback. choose() stores the
 * lister, shows the form's state, fills the list and runs the dialog modally. The WholeOutput
 * check box switches between single and multiple selection and rebuilds the list from the lister
 * on each toggle. OK writes the ids of the selected accepted rows into the form's Chosen and
 * accepts. Cancel, Escape or closing restores WholeOutput to its value at show and clears Chosen.
 */
#include "ui/dialogselectloopback.h"

#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QCheckBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>

namespace kz {

TDialogSelectLoopback::TDialogSelectLoopback(TDialogSelectLoopbackForm& form, QWidget* parent)
    : QDialog(parent), m_form(form) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("DialogSelectLoopback"));
    m_listBox = new QListWidget(this);
    m_listBox->setObjectName(QStringLiteral("ListBox1"));
    m_listBox->setGeometry(8, 8, 384, 160);
    label(this, "Label1", R(8, 172, 384, 20));
    m_whole = check(this, "WholeOutput", R(8, 196, 240, 22));
    check(this, "NextNone", R(8, 220, 240, 22));
    m_ok = button(this, "BitBtn1", R(222, 250, 82, 28));
    QPushButton* cancel = button(this, "BitBtn2", R(310, 250, 82, 28));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(cancel, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(m_listBox, &QListWidget::itemDoubleClicked, this, [this] { BitBtn1Click(); });
    // OK waits for a choice.
    connect(m_listBox, &QListWidget::itemSelectionChanged, this,
            [this] { m_ok->setEnabled(!chosen().isEmpty()); });
    m_listBox->installEventFilter(this);
    setFixedSize(400, 286);
    m_binder = std::make_unique<TBinder>(form, *this);
    // The other kind of choice, listed anew.
    connect(m_whole, &QCheckBox::toggled, this, [this] { fill(); });
}

TDialogSelectLoopback::~TDialogSelectLoopback() = default;

// A list taking the focus makes its first row the current one, drawn as if chosen: while nothing is
// chosen no row is current (the arrow keys still start at the first).
bool TDialogSelectLoopback::eventFilter(QObject* watched, QEvent* event) {
    // The reset is queued so that it runs after the list's own focus handling has made a row
    // current. The selection is checked again because it may have changed in between.
    if (watched == m_listBox && event->type() == QEvent::FocusIn && m_listBox->selectedItems().isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_listBox->selectedItems().isEmpty()) m_listBox->selectionModel()->clearCurrentIndex();
            },
            Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

// True only when the dialog is accepted through OK with at least one id chosen.
bool TDialogSelectLoopback::choose(const TVirtualMix::Lister& list) {
    FormShow(list);
    if (exec() == QDialog::Accepted) return true;
    BitBtn2Click(); // Escape and the title bar's close cancel too
    return false;
}

void TDialogSelectLoopback::FormShow(const TVirtualMix::Lister& list) {
    m_list = list;
    // Kept so that a cancel can undo a toggle made while the dialog was open.
    m_wholeAtShow = m_form.WholeOutput.checked();
    // Must come before fill, which reads the check box rather than the form.
    m_binder->refresh();
    fill();
}

void TDialogSelectLoopback::fill() {
    const bool whole = m_whole->isChecked();
    // Without a lister the list is empty, and OK stays disabled.
    m_choices = m_list ? m_list(whole) : QList<TVMixChoice>{};
    m_listBox->clear();
    // Whole output allows one choice; otherwise clicks toggle rows in and out of the choice.
    m_listBox->setSelectionMode(whole ? QAbstractItemView::SingleSelection
                                      : QAbstractItemView::MultiSelection);
    for (const TVMixChoice& choice : std::as_const(m_choices)) {
        auto* item = new QListWidgetItem(choice.text, m_listBox);
        item->setToolTip(choice.id);
        // Rows the lister marks as not accepted are listed but can be neither enabled nor
        // selected. chosen() skips them as well.
        if (!choice.accepted) item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        item->setSelected(choice.accepted && choice.selected);
        // Making a preselected row current keeps the focus filter from clearing it. With several
        // preselected rows, the last one ends up current.
        if (choice.accepted && choice.selected) m_listBox->setCurrentItem(item, QItemSelectionModel::Select);
    }
    m_ok->setEnabled(!chosen().isEmpty());
}

QStringList TDialogSelectLoopback::chosen() const {
    QStringList ids;
    // Bounded by both counts so that a list and a choice table of different sizes never index past
    // either.
    for (int row = 0; row < m_listBox->count() && row < m_choices.size(); ++row)
        if (m_listBox->item(row)->isSelected() && m_choices[row].accepted) ids << m_choices[row].id;
    return ids;
}

void TDialogSelectLoopback::BitBtn1Click() {
    const QStringList ids = chosen();
    // OK does nothing while nothing is chosen, for example on a double-click that leaves no row
    // selected.
    if (ids.isEmpty()) return;
    m_form.Chosen = ids;
    accept();
}

void TDialogSelectLoopback::BitBtn2Click() {
    // Nothing changes, the mode ticked meanwhile included.
    m_form.WholeOutput.setChecked(m_wholeAtShow);
    // An empty Chosen tells the caller nothing was picked, alongside the false from choose.
    m_form.Chosen.clear();
    reject();
}

} // namespace kz
