#pragma once
// TCustomMetaDataDlg: where the custom now-playing title comes from (a URL, a file, a window
// class, or nowhere), bound to the CustomMetaDataDlg form of the model.
#include "settings/controlmodel.h"

#include <QDialog>
#include <memory>

namespace kz {

class TBinder;

class TCustomMetaDataDlg : public QDialog {
    Q_OBJECT
public:
    TCustomMetaDataDlg(TCustomMetaDataDlgForm& form, QWidget* parent = nullptr);
    ~TCustomMetaDataDlg() override;
    TBinder& binder() { return *m_binder; }

private:
    std::unique_ptr<TBinder> m_binder;
};

} // namespace kz
