#pragma once
// The main window: the seven pages, the meters and buttons around them, the menu and the status
// bar, bound by name to the main form of the control model. It paints and forwards: every click
// and edit lands in the model, then in the handler of the control's name (the program's handler
// table). Beyond the model it reaches the program only through TWindowProgram.
//
// Threads: main thread only.
#include "app/windowprogram.h"
#include "ui/windowplacement.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class QTabWidget;

namespace kz {

class TBinder;
class TCustomMetaDataDlg;
class TDialogSelectLoopback;
class TAutoDestDlgWindow;
class TDestinationsDlgWindow;
class TFormOfflineWindow;
class TGenreDlg;
class TInfoAddDlg;
class TMessageBar;
class TMessageLog;
class TOnAirLamp;
class TQueueShow;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 815;
    static constexpr int kClientHeight = 577; // below the menu bar, status bar included: the designed size
    // The frame (between the menu bar and the status bar) at its smallest: a 1366x768 screen at 125 %
    // and a 1024x600 one hold the window with a title bar and a panel.
    static constexpr int kCompactFrameHeight = 466;

    // `messages`: the program's error display, shown in the window's message bar.
    TMainWindow(TWindowProgram& program, TMessageLog& messages, QWidget* parent = nullptr);
    ~TMainWindow() override;

    TBinder& binder() { return *m_binder; }
    QTabWidget& pages() { return *m_pages; }
    TInfoAddDlg& infoAddDlg() { return *m_infoAddDlg; }
    TCustomMetaDataDlg& customMetaDataDlg() { return *m_customMetaDataDlg; }
    TDestinationsDlgWindow& destinationsDlg() { return *m_destinationsDlg; }
    TQueueShow& queueShow() { return *m_queueShow; }
    TGenreDlg& genreDlg() { return *m_genreDlg; }
    TMessageBar& messageBar() { return *m_messageBar; }
    TOnAirLamp& onAirLamp() { return *m_onAirLamp; }

    // The texts that the model does not announce: window captions and the font (after a language
    // change).
    void applyTexts();
    // The designed size and the compact one (the smallest where the screen has room), menu and
    // status bar included.
    QSize designedSize() const;
    QSize compactSize() const;
    // Closes as the window's close would, without the closing question (the program ends itself).
    void closeWithoutQuestion();

signals:
    // The window has closed and the program's state is torn down.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenu();
    void buildFrame(QWidget* central);
    void wireHandlers();
    // The smallest size and, before the first show, the size, within the room the screen leaves.
    void fitToScreen();
    // Button2: the genre's "..." (names table in docs/ARCHITECTURE.md)
    void Button2Click();
    // The size and the floated pages go to the model (and so to setting.ini), and come back.
    void keepPlacement();
    void restoreFloatedPages();
    // Opens the queue window where the DJ left it, or over this window.
    void showQueue();
    void floatPage(QWidget* sheet, const QRect& geometry = {});
    // Once a run, in the message bar: what this platform cannot do that the DJ asked for.
    void sayWhatWaylandCannotPlace();
    void sayWhenNoWindowTitles();
    // The message bar and the on-air lamp: the row under the start and stop buttons.
    void buildMessageRow(QWidget* central);
    void wireOnAir();
    void messageRowTexts();
    // The lamp, its time and the window title follow the broadcast.
    void showOnAir();

    TWindowProgram& m_program;
    const TWindowParts m_parts;
    QTabWidget* m_pages = nullptr;
    std::unique_ptr<TInfoAddDlg> m_infoAddDlg;
    std::unique_ptr<TCustomMetaDataDlg> m_customMetaDataDlg;
    std::unique_ptr<TAutoDestDlgWindow> m_autoDestDlg;
    std::unique_ptr<TDestinationsDlgWindow> m_destinationsDlg;
    std::unique_ptr<TQueueShow> m_queueShow;
    std::unique_ptr<TGenreDlg> m_genreDlg;
    std::unique_ptr<TDialogSelectLoopback> m_loopbackDlg;
    // Declared last: it is destroyed first, while the widgets it shows still exist.
    std::unique_ptr<TBinder> m_binder;
    std::unique_ptr<TFormOfflineWindow> m_offlineWindow;
    bool m_shown = false;
    bool m_closed = false;
    bool m_askBeforeClosing = true;
    bool m_startMaximized = false;
    std::optional<ui::TWindowPlacement> m_placement; // as setting.ini kept it
    bool m_floatedRestored = false;                  // the floated pages of the last run are back
    bool m_saidPlacement = false;
    bool m_saidNoTitles = false;
    int m_sourceListener = 0; // the title source's choice, watched from the first show
    // Before the desktop says: a title bar and borders; a panel where it never says (Wayland).
    static constexpr int kGuessedFrame = 8, kGuessedTitleBar = 40, kUnknownPanel = 48;
    static constexpr int kFloorWidth = 320, kFloorHeight = 240;

    TMessageLog& m_messages;
    TMessageBar* m_messageBar = nullptr;
    TOnAirLamp* m_onAirLamp = nullptr;
    QTimer m_onAirTimer;        // the lamp's time, each second on air
    QStringList m_failedStarts; // what the failed attempts since the last time on air said
};

} // namespace kz
