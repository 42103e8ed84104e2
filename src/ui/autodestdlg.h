#pragma once
// The congestion dialog's window ("混雑検出"): the destinations as a list with a colour per row
// by its total listeners and a marker on the main window's server and port, the colour legend,
// OK, "自動入力" and "再スキャン". Bound by name to the AutoDestDlg form; the rows come from the
// dialog's logic (`TAutoDestDlg`), which the window asks for a scan each time it is shown.
//
// Threads: main thread only.
#include "directory/autodest.h"

#include <QDialog>
#include <QIcon>
#include <memory>

class QTreeWidget;

namespace kz {

class TBinder;

class TAutoDestDlgWindow : public QDialog {
    Q_OBJECT
public:
    TAutoDestDlgWindow(TAutoDestDlgForm& form, TAutoDestDlg& logic, QWidget* parent = nullptr);
    ~TAutoDestDlgWindow() override;
    // The handlers of "自動入力" and "再スキャン" are registered here by name.
    TBinder& binder() { return *m_binder; }

protected:
    // Every showing starts a scan.
    void showEvent(QShowEvent* event) override;

private:
    void refill();

    TAutoDestDlg& m_logic;
    QTreeWidget* m_list = nullptr;
    QIcon m_marker;
    QIcon m_noMarker; // the same size, empty: the captions of all rows stay in line
    std::unique_ptr<TBinder> m_binder;
};

} // namespace kz
