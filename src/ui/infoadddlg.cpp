/*
 * Lays out the additional-information dialog at fixed coordinates, with a ねとらじ DJ group and a
 * SHOUTcast group in the same place. It hands the form and the finished dialog to a TBinder.
 */
#include "ui/infoadddlg.h"

#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QGroupBox>
#include <QPushButton>

namespace kz {

TInfoAddDlg::TInfoAddDlg(TInfoAddDlgForm& form, QWidget* parent) : QDialog(parent) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("InfoAddDlg"));
    // The two groups share one place: the server type shows one of them.
    QGroupBox* ladio = group(this, "GroupLadioAdd", R(8, 8, 320, 132));
    label(ladio, "LabelDJ", R(8, 22, 70, 22));
    edit(ladio, "EditDJ", R(80, 22, 230, 22));
    label(ladio, "LabelDJDisplay", R(8, 50, 70, 22));
    readOnlyEdit(ladio, "EditDJDisplay", R(80, 50, 230, 22));
    // Placed at exactly the same rectangle as GroupLadioAdd; nothing in this constructor hides
    // either group.
    QGroupBox* shout = group(this, "GroupShout", R(8, 8, 320, 132));
    check(shout, "CheckPublicServer", R(8, 20, 300, 22));
    label(shout, "LabelICQ", R(8, 48, 40, 22));
    edit(shout, "EditICQ", R(50, 48, 260, 22));
    label(shout, "LabelAIM", R(8, 74, 40, 22));
    edit(shout, "EditAIM", R(50, 74, 260, 22));
    label(shout, "LabelIRC", R(8, 100, 40, 22));
    edit(shout, "EditIRC", R(50, 100, 260, 22));
    // The only button: OK accepts, and there is no Cancel.
    QPushButton* ok = button(this, "BitBtn1", R(246, 148, 82, 28));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(336, 184);
    // The binder is made last, after every named widget exists.
    m_binder = std::make_unique<TBinder>(form, *this);
}

TInfoAddDlg::~TInfoAddDlg() = default;

} // namespace kz
