/*
 * Builds the custom title source dialog: one group holding four radio buttons, three of them
 * beside an edit field and the file field beside a small extra button, and a default OK button
 * that accepts the dialog. All state is carried by a binder over the form, which finds these
 * widgets by their object names.
 */
#include "ui/custommetadatadlg.h"

#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QGroupBox>
#include <QPushButton>

namespace kz {

TCustomMetaDataDlg::TCustomMetaDataDlg(TCustomMetaDataDlgForm& form, QWidget* parent) : QDialog(parent) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("CustomMetaDataDlg"));
    QGroupBox* source = group(this, "GroupSource", R(8, 8, 400, 136));
    radio(source, "RadioURL", R(8, 22, 130, 22));
    edit(source, "EditURL", R(140, 22, 252, 22));
    radio(source, "RadioFile", R(8, 50, 130, 22));
    edit(source, "EditFile", R(140, 50, 218, 22));
    button(source, "Button1", R(362, 50, 30, 22));
    radio(source, "RadioWindowClass", R(8, 78, 130, 22));
    edit(source, "EditWindowClass", R(140, 78, 252, 22));
    radio(source, "RadioDisabled", R(8, 106, 130, 22));
    QPushButton* ok = button(this, "BitBtn1", R(326, 152, 82, 28));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(416, 188);
    // Made last, after every named widget exists, since the binder binds only the widgets it finds
    // under this window when it is built.
    m_binder = std::make_unique<TBinder>(form, *this);
}

TCustomMetaDataDlg::~TCustomMetaDataDlg() = default;

} // namespace kz
