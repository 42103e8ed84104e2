#pragma once
// TDialogSelectLoopback ("バーチャルミックス設定"): what the virtual mix takes in. Applications
// (several may be chosen), each by its name, so a choice outlives the stream it was seen playing
// (a player's next track is a new stream), or with WholeOutput ticked the outputs, one. Entries the
// virtual mix would refuse (an output where the program plays itself) are shown greyed and never
// preselected; the saved choice is preselected when it is accepted. OK, enabled while an accepted
// entry is selected, keeps the chosen ids in Chosen; Cancel (BitBtn2) changes nothing. NextNone and
// WholeOutput are bound to the model.
#include "audio/inputs/virtualmix.h"
#include "settings/controlmodel.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace kz {

class TBinder;

// TDialogSelectLoopback: the virtual mix's chooser (names table in docs/ARCHITECTURE.md)
class TDialogSelectLoopback : public QDialog {
    Q_OBJECT
public:
    TDialogSelectLoopback(TDialogSelectLoopbackForm& form, QWidget* parent = nullptr);
    ~TDialogSelectLoopback() override;
    TBinder& binder() { return *m_binder; }

    // Shows the choices modally; true when closed with OK (Chosen is then set).
    bool choose(const TVirtualMix::Lister& list);

    void FormShow(const TVirtualMix::Lister& list);
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    // The ids of the accepted rows selected now.
    QStringList chosen() const;

    TDialogSelectLoopbackForm& m_form;
    TVirtualMix::Lister m_list;
    QList<TVMixChoice> m_choices;
    QListWidget* m_listBox = nullptr;
    QCheckBox* m_whole = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_wholeAtShow = false;
    std::unique_ptr<TBinder> m_binder;
};

} // namespace kz
