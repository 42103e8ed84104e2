#pragma once
// TInfoAddDlg: the DJ name (ねとらじ-type servers) and the SHOUTcast extras, bound to the
// InfoAddDlg form of the model. Only the group of the chosen server type is shown.
#include "settings/controlmodel.h"

#include <QDialog>
#include <memory>

namespace kz {

class TBinder;

// TInfoAddDlg: the additional-information dialog (names table in docs/ARCHITECTURE.md)
class TInfoAddDlg : public QDialog {
    Q_OBJECT
public:
    TInfoAddDlg(TInfoAddDlgForm& form, QWidget* parent = nullptr);
    ~TInfoAddDlg() override;
    TBinder& binder() { return *m_binder; }

private:
    std::unique_ptr<TBinder> m_binder;
};

} // namespace kz
