#include "settings/controlmodel.h"

namespace kz {

TMainForm::TMainForm() : TForm("Form1", QStringLiteral("カザグル")) {
    BitFinal.setEnabled(false);
    RadioIndex.setEnabled(false);
}

TInfoAddDlgForm::TInfoAddDlgForm() : TForm("InfoAddDlg", QStringLiteral("追加情報")) {
    EditDJDisplay.setEnabled(false);
}

TCustomMetaDataDlgForm::TCustomMetaDataDlgForm() : TForm("CustomMetaDataDlg", QStringLiteral("カスタム")) {}

TDialogSelectLoopbackForm::TDialogSelectLoopbackForm()
    : TForm("DialogSelectLoopback", QStringLiteral("バーチャルミックス")) {}

std::vector<TForm*> TControlModel::forms() {
    return {&Form1, &InfoAddDlg, &CustomMetaDataDlg, &DialogSelectLoopback};
}

TForm* TControlModel::form(const QString& name) {
    for (TForm* f : forms())
        if (f->name().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

} // namespace kz
