#include "ui/dialogselectloopback.h"

#include "audio/inputs/virtualmix.h"
#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QListWidget>
#include <QPushButton>

namespace kz {

TDialogSelectLoopback::TDialogSelectLoopback(TDialogSelectLoopbackForm& form, QWidget* parent)
    : QDialog(parent), m_form(form) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("DialogSelectLoopback"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListBox1"));
    m_list->setGeometry(8, 8, 384, 160);
    label(this, "Label1", R(8, 172, 384, 20));
    check(this, "NextNone", R(8, 196, 240, 22));
    QPushButton* ok = button(this, "BitBtn1", R(310, 194, 82, 28));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { BitBtn1Click(); });
    setFixedSize(400, 230);
    m_binder = std::make_unique<TBinder>(form, *this);
}

TDialogSelectLoopback::~TDialogSelectLoopback() = default;

bool TDialogSelectLoopback::choose(const QList<TSinkInfo>& outputs) {
    FormShow(outputs);
    return exec() == QDialog::Accepted;
}

void TDialogSelectLoopback::FormShow(const QList<TSinkInfo>& outputs) {
    m_outputs = outputs;
    m_list->clear();
    for (const TSinkInfo& output : outputs) {
        auto* item = new QListWidgetItem(output.description, m_list);
        item->setToolTip(output.name);
    }
    if (!outputs.isEmpty()) m_list->setCurrentRow(TVirtualMix::PreselectedIndex(outputs, m_form.LastID));
    m_binder->refresh();
}

void TDialogSelectLoopback::BitBtn1Click() {
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_outputs.size()) return;
    m_form.LastID = m_outputs[row].name;
    accept();
}

} // namespace kz
