#pragma once
// The destinations dialog's windows ("配信先"): the list of the servers besides the main one, each
// with its check box (on or off at once), name, format, bit rate, title delay and live state, with
// Add, Edit and Remove; and the edit form of one destination. Bound by name to the DestinationsDlg
// and DestinationEditDlg forms; the rows and every decision come from `TDestinationsDlg`.
//
// Threads: main thread only.
#include "app/destinations.h"

#include <QDialog>
#include <QTimer>
#include <memory>

class QTreeWidget;

namespace kz {

class IDialogs;
class TBinder;
class TControlModel;
class TDestinationSet;
class TMessages;

// The edit form of one destination: OK stores only what the logic takes.
class TDestinationEditDlgWindow : public QDialog {
    Q_OBJECT
public:
    TDestinationEditDlgWindow(TControlModel& model, TDestinationsDlg& logic, QWidget* parent = nullptr);
    ~TDestinationEditDlgWindow() override;
    TBinder& binder() { return *m_binder; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<TBinder> m_binder;
};

class TDestinationsDlgWindow : public QDialog {
    Q_OBJECT
public:
    // The state column's refresh while the dialog shows, beside the set's own `changed`.
    static constexpr int kRefreshMs = 1000;

    TDestinationsDlgWindow(TControlModel& model, TDestinationSet& set, const TMessages& messages,
                           IDialogs& dialogs, QWidget* parent = nullptr);
    ~TDestinationsDlgWindow() override;
    TBinder& binder() { return *m_binder; }
    TDestinationsDlg& logic() { return m_logic; }
    TDestinationEditDlgWindow& editDlg() { return *m_edit; }
    // Another language: the font, the captions and the rows' words follow.
    void applyTexts(const QFont& font);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refill();
    // Add and Edit open the form on what the logic filled in.
    void openForm(bool ready);

    TDestinationsDlg m_logic;
    QTreeWidget* m_list = nullptr;
    QTimer m_refresh;
    std::unique_ptr<TBinder> m_binder;
    std::unique_ptr<TDestinationEditDlgWindow> m_edit;
};

} // namespace kz
