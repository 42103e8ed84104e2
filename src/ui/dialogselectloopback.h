#pragma once
// TDialogSelectLoopback ("バーチャルミックス設定"): the outputs the virtual mix can take its sound
// from, by their descriptions; the saved one is preselected, OK keeps the chosen one's name as
// the last device id. NextNone ("次回から表示しない") is bound to the model.
#include "audio/devices/pulseintrospect.h"
#include "settings/controlmodel.h"

#include <QDialog>
#include <memory>

class QListWidget;

namespace kz {

class TBinder;

class TDialogSelectLoopback : public QDialog {
    Q_OBJECT
public:
    TDialogSelectLoopback(TDialogSelectLoopbackForm& form, QWidget* parent = nullptr);
    ~TDialogSelectLoopback() override;
    TBinder& binder() { return *m_binder; }

    // Shows the outputs modally; true when closed with OK (LastID is then set).
    bool choose(const QList<TSinkInfo>& outputs);

    void FormShow(const QList<TSinkInfo>& outputs);
    void BitBtn1Click();

private:
    TDialogSelectLoopbackForm& m_form;
    QList<TSinkInfo> m_outputs;
    QListWidget* m_list = nullptr;
    std::unique_ptr<TBinder> m_binder;
};

} // namespace kz
