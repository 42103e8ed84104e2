#include "ui/mainwindow.h"

#include "app/handlertable.h"
#include "audio/engine/audioengine.h"
#include "audio/inputs/virtualmix.h"
#include "broadcast/broadcaster.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "directory/listenerstats.h"
#include "feeds/feeds.h"
#include "metadata/nowplaying.h"
#include "player/effectpads.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/presets.h"
#include "ui/audiowiring.h"
#include "ui/autodestdlg.h"
#include "ui/binder.h"
#include "ui/custommetadatadlg.h"
#include "ui/dataflowdlg.h"
#include "ui/destinationsdlg.h"
#include "ui/dialogselectloopback.h"
#include "ui/feedview.h"
#include "ui/floatingsheet.h"
#include "ui/genredlg.h"
#include "ui/hotkeyfilter.h"
#include "ui/infoadddlg.h"
#include "ui/loudnesspanel.h"
#include "ui/mainpages.h"
#include "ui/messagebar.h"
#include "ui/messagelog.h"
#include "ui/meters.h"
#include "ui/meterwiring.h"
#include "ui/offlinewindow.h"
#include "ui/onairlamp.h"
#include "ui/playlistview.h"
#include "ui/qttranslations.h"
#include "ui/queueshow.h"
#include "ui/radioindexlink.h"
#include "ui/sendmsgdlg.h"
#include "ui/versiondlg.h"
#include "ui/widgetkit.h"
#include "ui/windowanchors.h"
#include "ui/windowfit.h"
#include "ui/windowplacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace kz {
namespace {

QAction* menuItem(QWidget* owner, const char* name) {
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The default and cancel buttons of the window: Enter and Escape press them while they can be pressed.
void pressOn(QWidget* window, const QKeySequence& key, const QString& buttonName) {
    auto* shortcut = new QShortcut(key, window);
    QObject::connect(shortcut, &QShortcut::activated, window, [window, buttonName] {
        auto* button = window->findChild<QAbstractButton*>(buttonName);
        if (button && button->isEnabled() && button->isVisible()) button->click();
    });
}

} // namespace

TMainWindow::TMainWindow(TWindowProgram& program, TMessageLog& messages, QWidget* parent)
    : QMainWindow(parent), m_program(program), m_parts(program.windowParts()), m_messages(messages) {
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    buildMenu();
    // The frame keeps its designed places; below its smallest it scrolls as a whole rather than
    // ask the desktop for more room than the screen has.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("Frame"));
    buildFrame(frame);
    // The pages, meters and lists grow with the window from the designed size, and shrink to the
    // compact one (the pages scroll, the meters shorten).
    ui::AnchorMainWindow(*frame, *m_pages);
    auto* scroll = ui::ScrollingContent(frame, QSize(kClientWidth, kCompactFrameHeight), this);
    scroll->setObjectName(QStringLiteral("FrameScroll"));
    setCentralWidget(scroll);

    TControlModel& model = program.model();
    m_infoAddDlg = std::make_unique<TInfoAddDlg>(model.InfoAddDlg, this);
    m_customMetaDataDlg = std::make_unique<TCustomMetaDataDlg>(model.CustomMetaDataDlg, this);
    m_autoDestDlg = std::make_unique<TAutoDestDlgWindow>(model.AutoDestDlg, m_parts.AutoDestDlg, this);
    m_destinationsDlg = std::make_unique<TDestinationsDlgWindow>(model, m_parts.Broadcaster.destinations(),
                                                                 program.messages(), program.dialogs(), this);
    m_queueShow = std::make_unique<TQueueShow>(m_parts.ThreadSyncs, m_parts.Pipeline, this);
    m_queueShow->changed = [this] { keepPlacement(); };
    m_genreDlg = std::make_unique<TGenreDlg>(
        program.programFolder(), [&model] { return model.GenreListFile; }, this);
    m_loopbackDlg = std::make_unique<TDialogSelectLoopback>(model.DialogSelectLoopback, this);

    m_binder = std::make_unique<TBinder>(model.Form1, *this);
    wireHandlers();
    applyTexts();
    m_placement = ui::ParsePlacement(model.WindowPlacement);
    fitToScreen();
    m_startMaximized = m_placement && m_placement->maximized;
}

QSize TMainWindow::designedSize() const {
    return QSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

QSize TMainWindow::compactSize() const {
    // The pages scroll at this height: their scroll bar comes beside them, not over their fields.
    return QSize(kClientWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                 kCompactFrameHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void TMainWindow::fitToScreen() {
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : this->screen();
    if (ui::PlatformHasNoDesktop() || !screen) {
        // Nothing to fit: the designed size, as the pictures of the pages show it.
        setMinimumSize(designedSize());
        if (!m_shown) resize(m_placement ? m_placement->size.expandedTo(minimumSize()) : minimumSize());
        return;
    }
    // The frame is known once the window shows; before that, a title bar's worth. Wayland does not
    // tell its panels: room for one is kept.
    const bool frameKnown = m_shown && frameGeometry().size() != size();
    const QSize frame = frameKnown ? frameGeometry().size() - size() : QSize(kGuessedFrame, kGuessedTitleBar);
    const QSize panels = ui::PlatformPlacesWindows() ? QSize() : QSize(kUnknownPanel, kUnknownPanel);
    const QSize room = ui::WindowRoom(screen->availableGeometry(), frame, panels);
    setMinimumSize(ui::FittedMinimum(compactSize(), room, QSize(kFloorWidth, kFloorHeight)));
    if (m_shown) return;
    const QSize wanted = m_placement ? m_placement->size : designedSize();
    QSize size = wanted.boundedTo(room).expandedTo(minimumSize());
    // Shorter than designed, the pages scroll: room for their scroll bar beside them.
    if (size.height() < designedSize().height() && size.width() < compactSize().width())
        size.setWidth(std::min(compactSize().width(), room.width()));
    resize(size);
}

TMainWindow::~TMainWindow() {
    if (m_sourceListener) m_program.model().Form1.removeListener(m_sourceListener);
    // The program may outlive its window.
    m_parts.VirtualMix.ShowDialog = nullptr;
    m_parts.VirtualMix.CtrlHeld = nullptr;
}

void TMainWindow::buildMenu() {
    QAction* file = menuItem(this, "F1");
    auto* fileMenu = new QMenu(this);
    fileMenu->addAction(menuItem(this, "X1"));
    file->setMenu(fileMenu);
    QAction* help = menuItem(this, "H1");
    auto* helpMenu = new QMenu(this);
    helpMenu->addActions({menuItem(this, "H2"), menuItem(this, "H3")});
    helpMenu->addSeparator();
    helpMenu->addActions({menuItem(this, "M1"), menuItem(this, "N1")});
    helpMenu->addSeparator();
    helpMenu->addActions({menuItem(this, "V1"), menuItem(this, "C1")});
    help->setMenu(helpMenu);
    menuBar()->addAction(file);
    menuBar()->addAction(help);
}

void TMainWindow::buildFrame(QWidget* central) {
    using namespace ui;
    using R = QRect;
    m_pages = new QTabWidget(central);
    m_pages->setObjectName(QStringLiteral("Page95Control1"));
    m_pages->setGeometry(4, 4, 622, 432);
    m_pages->setMovable(true); // the DJ may drag the tabs into another order
    void (*const builders[])(QWidget*) = {buildServerPage,   buildMixerPage,  buildStreamPage, buildScopePage,
                                          buildInternalPage, buildEffectPage, buildRssPage};
    // How low a page's content may shrink before it scrolls: the pages of fields keep their
    // designed height; the scopes, the player and the feeds give up room first.
    constexpr int kShrinks[] = {0, 0, 0, 220, 350, 0, 200};
    for (int tag = 0; tag < 7; ++tag) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("PageContent%1").arg(tag));
        builders[tag](content);
        const QSize extent = ChildrenExtent(*content);
        QScrollArea* page = ScrollingContent(
            content, QSize(extent.width(), kShrinks[tag] ? kShrinks[tag] : extent.height()), m_pages);
        page->setProperty("tag", tag);
        m_pages->addTab(page, QString());
    }

    // Level meters with their scale: -400 (bottom) .. 0 (top) tenths of a decibel. At the compact
    // size they shorten by the height the frame gives up.
    constexpr int kMeterTop = 10, kMeterHeight = 300;
    const std::pair<const char*, int> scale[] = {
        {"Label1", 0}, {"Label2", -30}, {"Label3", -100}, {"Label4", -200}, {"Label5", -400}};
    for (const auto& [name, tenths] : scale) {
        const int y = kMeterTop + kMeterHeight * -tenths / 400;
        label(central, name, R(628, y - 9, 34, 18))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    for (const auto& [name, left] : {std::pair{"MusicGauge1", 664}, std::pair{"MusicGauge2", 690}}) {
        auto* gauge = new ui::TMusicGauge(central);
        gauge->setObjectName(QString::fromLatin1(name));
        gauge->setGeometry(left, kMeterTop, 22, kMeterHeight);
    }
    auto* clipLamp = new ui::TClipLamp(central);
    clipLamp->setObjectName(QStringLiteral("ClipLamp"));
    clipLamp->setGeometry(718, kMeterTop, 92, 22);
    // The loudness figures, the limiter's reduction and the short-term plot, beside the meters.
    auto* loudness = new ui::TLoudnessPanel(central);
    loudness->setObjectName(QStringLiteral("LoudnessPanel"));
    loudness->setGeometry(718, kMeterTop + 26, 92, kMeterHeight - 26);
    toggle(central, "SpeedRelief", R(632, 326, 178, 28));
    button(central, "ButtonQueue", R(632, 358, 88, 28));
    button(central, "FloatBtn", R(722, 358, 88, 28));
    button(central, "ButtonSaveSetting", R(632, 396, 178, 28));

    button(central, "BitStart", R(4, 442, 124, 48));
    button(central, "BitFinal", R(132, 442, 124, 48));
    progress(central, "ProgressBar1", R(264, 444, 196, 10));
    progress(central, "ProgressBar2", R(264, 458, 196, 10));
    label(central, "LabelSpeed", R(468, 442, 158, 26));
    label(central, "LabelStatus", R(264, 470, 362, 20));
    toggle(central, "SpeedMute", R(632, 442, 178, 48));
    buildMessageRow(central);
    label(central, "LabelCast", R(4, 526, 62, 24));
    readOnlyEdit(central, "EditCast", R(66, 526, 330, 24));
    label(central, "LabelLanguage", R(404, 526, 76, 24))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dropDown(central, "ComboLanguage", R(484, 526, 142, 24));

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    setStatusBar(status);
}

void TMainWindow::wireHandlers() {
    TBinder& b = *m_binder;
    TControlModel& model = m_program.model();
    const THandlerTable& handlers = m_program.handlers();
    // The program's own handlers first; the window adds what needs a window.
    for (const auto& [name, handler] : handlers.of(model.Form1))
        b.on(name, handler);
    for (const auto& [name, handler] : handlers.of(model.InfoAddDlg))
        m_infoAddDlg->binder().on(name, handler);
    for (const auto& [name, handler] : handlers.of(model.CustomMetaDataDlg))
        m_customMetaDataDlg->binder().on(name, handler);
    for (const auto& [name, handler] : handlers.of(model.AutoDestDlg))
        m_autoDestDlg->binder().on(name, handler);
    b.on(QStringLiteral("ButtonDetectJam"), [this] { m_autoDestDlg->exec(); });
    b.on(QStringLiteral("ButtonDestinations"), [this] { m_destinationsDlg->exec(); });
    b.on(QStringLiteral("M1"), [this] {
        const TControlModel& model = m_program.model();
        TSendMsgDlg message(m_program.dialogs(), {model.MessageFormURL, model.MessageFormPass}, this,
                            &m_program.messages());
        message.exec();
    });
    // The index indicator looks like a link while the broadcast is listed.
    auto* link = new TRadioIndexLink(
        qobject_cast<QAbstractButton*>(m_binder->widgetOf(QStringLiteral("RadioIndex"))),
        [this] { m_parts.ListenerStats.RadioIndexMouseEnter(); },
        [this] { m_parts.ListenerStats.RadioIndexMouseLeave(); }, this);
    connect(&m_parts.ListenerStats, &TListenerStats::radioIndexStyleChanged, link,
            [this, link] { link->setStyle(m_parts.ListenerStats.RadioIndexStyle); });
    // The texts that the model does not announce follow the program's language change, whoever
    // asked for it.
    connect(&m_program, &TWindowProgram::languageChanged, this, &TMainWindow::applyTexts);
    b.on(QStringLiteral("X1"), [this] { close(); });
    b.on(QStringLiteral("FloatBtn"), [this] { floatPage(m_pages->currentWidget()); });
    b.on(QStringLiteral("ButtonQueue"), [this] { showQueue(); });
    b.on(QStringLiteral("InfoAddShow"), [this] { m_infoAddDlg->exec(); });
    // The now-playing poll leaves the custom source alone while its dialog is open.
    b.on(QStringLiteral("Button4"), [this] {
        m_parts.NowPlaying.CustomDialogShown = true;
        m_customMetaDataDlg->exec();
        m_parts.NowPlaying.CustomDialogShown = false;
    });
    b.on(QStringLiteral("Button2"), [this] { Button2Click(); });
    if (auto* list = findChild<TPlayListView*>(QStringLiteral("ListView1")))
        list->attach(m_parts.Player, b, [this](const char* key) { return m_program.messageText(key); });
    // The feed reader: its list and page, and whether its page is the one shown.
    if (auto* feeds = findChild<TFeedListView*>(QStringLiteral("ListView2")))
        feeds->attach(m_parts.Feeds, model);
    if (auto* page = findChild<TFeedBrowser*>(QStringLiteral("UIWebBrowser1"))) page->attach(m_parts.Feeds);
    m_parts.Feeds.RSSPageShown = [this] {
        const QWidget* page = m_pages->currentWidget();
        return page && page->property("tag").toInt() == 6;
    };
    // The pads' own Play and Stop buttons, and their keys from anywhere in the program.
    for (int n = 1; n <= 9; ++n) {
        if (auto* play = findChild<QAbstractButton*>(QStringLiteral("EffectPlay%1").arg(n)))
            connect(play, &QAbstractButton::clicked, this,
                    [this, n] { guarded([this, n] { m_parts.EffectPads.PlayEffect(n); }); });
        if (auto* stop = findChild<QAbstractButton*>(QStringLiteral("EffectStop%1").arg(n)))
            connect(stop, &QAbstractButton::clicked, this,
                    [this, n] { guarded([this, n] { m_parts.EffectPads.StopEffect(n); }); });
    }
    qApp->installEventFilter(new THotKeyFilter(m_parts.EffectPads, this));
    b.on(QStringLiteral("V1"), [this] {
        TVersionDlg about(TVersionDlg::Mode::About, this);
        about.exec();
    });
    b.on(QStringLiteral("N1"), [this] {
        TDataflowdlg picture(this, &m_program.messages());
        picture.exec();
    });
    WireAudioControls(m_parts.Engine, m_parts.Masters, model.Form1, *this);
    WireMeters(m_parts.Meters, *this);
    WireLoudnessPanel(m_parts.Meters, m_parts.Loudness, m_parts.Engine.Limiter, model.Form1.LoudnessTarget,
                      *this);
    // The virtual mix asks for its output here; Ctrl held with the click asks again.
    m_parts.VirtualMix.ShowDialog = [this](const TVirtualMix::Lister& list) {
        return m_loopbackDlg->choose(list);
    };
    m_parts.VirtualMix.CtrlHeld = [] {
        return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    };
    connect(&m_program, &TWindowProgram::offlineMonitorOpened, this, [this](TFormOffline& monitor) {
        m_offlineWindow =
            std::make_unique<TFormOfflineWindow>(monitor, m_program.messageText("MSG_OFFLINE_README"), this);
        m_offlineWindow->show();
    });
    connect(&m_program, &TWindowProgram::offlineMonitorClosing, this, [this] { m_offlineWindow.reset(); });

    pressOn(this, QKeySequence(Qt::Key_Return), QStringLiteral("BitAdd"));
    pressOn(this, QKeySequence(Qt::Key_Enter), QStringLiteral("BitAdd"));
    pressOn(this, QKeySequence(Qt::Key_Escape), QStringLiteral("BitDel"));
    wireOnAir();
}

void TMainWindow::Button2Click() {
    if (m_genreDlg->exec() != QDialog::Accepted) return;
    TComboBox& genre = m_program.model().Form1.EditGenre;
    genre.setText(AddGenres(genre.text(), m_genreDlg->ticked()));
}

void TMainWindow::applyTexts() {
    QFont font;
    font.setFamilies({m_program.model().FontName, QString::fromLatin1(ui::kJapaneseFont)});
    font.setPixelSize(ui::kFontPixelSize);
    setFont(font);
    for (QWidget* dialog :
         std::initializer_list<QWidget*>{m_infoAddDlg.get(), m_customMetaDataDlg.get(), m_autoDestDlg.get(),
                                         m_queueShow.get(), m_genreDlg.get(), m_loopbackDlg.get()})
        dialog->setFont(font);
    const TMessages& messages = m_program.messages();
    m_genreDlg->setWindowTitle(messages.text("MSG_GENRE_TITLE"));
    m_queueShow->applyTexts(messages);
    ui::UseQtTranslations(m_program.model().LanguageCode);
    m_binder->refresh();
    m_infoAddDlg->binder().refresh();
    m_customMetaDataDlg->binder().refresh();
    m_autoDestDlg->binder().refresh();
    m_loopbackDlg->binder().refresh();
    m_destinationsDlg->applyTexts(font);
    messageRowTexts();
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    // The screen may change under the window, and its room with it.
    if (QWindow* handle = windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            fitToScreen();
            if (screen)
                connect(screen, &QScreen::availableGeometryChanged, this, &TMainWindow::fitToScreen,
                        Qt::UniqueConnection);
        });
        if (QScreen* screen = handle->screen())
            connect(screen, &QScreen::availableGeometryChanged, this, &TMainWindow::fitToScreen,
                    Qt::UniqueConnection);
    }
    fitToScreen();
    sayWhenNoWindowTitles();
    TMainForm& form = m_program.model().Form1;
    m_sourceListener = form.addListener([this, &form](TControl& control) {
        if (&control == &form.SelectMetaSource) sayWhenNoWindowTitles();
    });
    if (m_startMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    // Once this window is up, so that the floated pages come over it, not under it. Until then
    // what setting.ini keeps of them stays as it is.
    QTimer::singleShot(0, this, [this] {
        restoreFloatedPages();
        m_floatedRestored = true;
        keepPlacement();
    });
    guarded([this] { m_program.FormShowed(); });
}

void TMainWindow::floatPage(QWidget* sheet, const QRect& geometry) {
    TFloatingSheet* floating =
        TFloatingSheet::floatSheet(*m_pages, sheet, m_program.model().FontName, geometry);
    if (!floating) return;
    sayWhatWaylandCannotPlace();
    floating->changed = [this] { keepPlacement(); };
    keepPlacement();
}

void TMainWindow::showQueue() {
    if (!m_queueShow->isVisible()) {
        // Where the DJ left it, else over this window: a window of its own at the screen's corner
        // is easily lost.
        const QScreen* screen = this->screen();
        m_queueShow->setGeometry(ui::ChildWindowGeometry(ui::ParseRect(m_program.model().QueuePlacement),
                                                         m_queueShow->sizeHint(), frameGeometry(),
                                                         screen ? screen->availableGeometry() : QRect()));
    }
    m_queueShow->show();
    m_queueShow->raise();
    m_queueShow->activateWindow();
    sayWhatWaylandCannotPlace();
}

void TMainWindow::sayWhatWaylandCannotPlace() {
    if (ui::PlatformPlacesWindows() || m_saidPlacement) return;
    m_saidPlacement = true;
    m_messages.showNotice(m_program.messageText("MSG_WAYLAND_PLACEMENT"));
}

void TMainWindow::sayWhenNoWindowTitles() {
    // The window-title source reads an X server's windows (Xwayland's too); without one it stays
    // empty, which the DJ would otherwise take for a player that tells nothing.
    const bool chosen = m_program.model().Form1.SelectMetaSource.itemIndex() == msWindowTitle;
    if (!chosen || m_saidNoTitles || !qEnvironmentVariableIsEmpty("DISPLAY")) return;
    m_saidNoTitles = true;
    m_messages.showNotice(m_program.messageText("MSG_NO_X11_TITLES"));
}

void TMainWindow::restoreFloatedPages() {
    for (const auto& [tag, geometry] : ui::ParseFloatedPages(m_program.model().FloatedPages))
        for (int i = 0; i < m_pages->count(); ++i)
            if (m_pages->widget(i)->property("tag").toInt() == tag) {
                floatPage(m_pages->widget(i), geometry);
                break;
            }
}

void TMainWindow::keepPlacement() {
    // Before the window shows, its size is still the designed one: nothing to keep yet.
    if (!m_shown || m_closed) return;
    TControlModel& model = m_program.model();
    const bool maximized = isMaximized();
    model.WindowPlacement = ui::PlacementText({maximized ? normalGeometry().size() : size(), maximized});
    // Where the platform does not place windows (Wayland) every position reads 0,0: the places kept
    // under X11 stay, only the sizes follow.
    if (!m_floatedRestored) return;
    const bool placed = ui::PlatformPlacesWindows();
    const std::map<int, QRect> before = ui::ParseFloatedPages(model.FloatedPages);
    std::map<int, QRect> floated;
    for (const TFloatingSheet* window : findChildren<TFloatingSheet*>())
        if (window->sheet()) {
            const int tag = window->sheet()->property("tag").toInt();
            const auto kept = before.find(tag);
            floated[tag] =
                ui::KeptGeometry(window->geometry(),
                                 kept == before.end() ? std::nullopt : std::optional(kept->second), placed);
        }
    model.FloatedPages = ui::FloatedPagesText(floated);
    if (m_queueShow->isVisible())
        model.QueuePlacement = ui::RectText(
            ui::KeptGeometry(m_queueShow->geometry(), ui::ParseRect(model.QueuePlacement), placed));
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    keepPlacement();
}

void TMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) keepPlacement();
}

void TMainWindow::closeWithoutQuestion() {
    m_askBeforeClosing = false;
    close();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (m_closed) {
        event->accept();
        return;
    }
    bool canClose = !m_askBeforeClosing;
    if (!canClose) guarded([this, &canClose] { canClose = m_program.FormCloseQuery(); });
    m_askBeforeClosing = true;
    if (!canClose) {
        event->ignore();
        return;
    }
    m_closed = true;
    m_queueShow->close();
    guarded([this] { m_program.FormDestroy(); });
    event->accept();
    emit closed();
}

// ---- the message bar and the on-air lamp ----

void TMainWindow::buildMessageRow(QWidget* central) {
    m_onAirLamp = new TOnAirLamp(central);
    m_onAirLamp->setGeometry(4, 498, 124, TMessageBar::kLineHeight);
    m_messageBar = new TMessageBar(m_messages, central);
    m_messageBar->setGeometry(132, 498, 678, TMessageBar::kLineHeight);
}

void TMainWindow::messageRowTexts() {
    // A message said in the other language leaves the bar (the earlier messages keep it).
    const QString copy = m_program.messageText("MSG_MESSAGE_COPY");
    if (!m_messageBar->copyText().isEmpty() && m_messageBar->copyText() != copy) m_messageBar->dismiss();
    m_messageBar->setTexts(m_program.messageText("MSG_MESSAGE_COPY"),
                           m_program.messageText("MSG_MESSAGE_HISTORY"),
                           m_program.messageText("MSG_MESSAGE_NONE"));
    showOnAir(); // the binder has put the plain caption back
}

void TMainWindow::wireOnAir() {
    TBroadcaster& broadcaster = m_parts.Broadcaster;
    // What failed attempts and lost connections said is no longer true once on air again: it leaves
    // the bar (the log keeps it). Anything else the bar shows stays.
    connect(&broadcaster, &TBroadcaster::connectionFailed, this, [this](const QString& shown) {
        if (!shown.isEmpty()) m_failedStarts << shown;
    });
    connect(&broadcaster, &TBroadcaster::started, this, [this] {
        if (m_failedStarts.contains(m_messageBar->text())) m_messageBar->dismiss();
        m_failedStarts.clear();
        m_onAirTimer.start();
        showOnAir();
    });
    // The lamp counts down while a retry waits.
    connect(&broadcaster, &TBroadcaster::stopped, this, [this] {
        if (!m_parts.Broadcaster.Timer7.isActive()) m_onAirTimer.stop();
        showOnAir();
    });
    m_onAirTimer.setInterval(1000);
    connect(&m_onAirTimer, &QTimer::timeout, this, &TMainWindow::showOnAir);
    // While on air the window's Stop asks first (unless [ETC] ConfirmStop says not to); the
    // remote control's stop runs the handler itself and never asks.
    TControlModel& model = m_program.model();
    const THandlerTable::Handler* stop = m_program.handlers().find(model.Form1.BitFinal);
    m_binder->on(QStringLiteral("BitFinal"), [this, stop] {
        if (m_parts.Broadcaster.isOnAir() && m_program.model().ConfirmStop &&
            !m_program.dialogs().askYesNo(m_program.messageText("MSG_CONFIRM_STOP"),
                                          m_program.messageText("MSG_CONFIRM"), DialogIcon::Question))
            return;
        if (stop) (*stop)();
    });
}

void TMainWindow::showOnAir() {
    const TBroadcaster& broadcaster = m_parts.Broadcaster;
    const bool onAir = broadcaster.isOnAir();
    if (onAir)
        m_onAirLamp->setOnAir(broadcaster.showSeconds(), broadcaster.show().drops());
    else if (broadcaster.Timer7.isActive())
        m_onAirLamp->setRetrying(broadcaster.retryInSeconds());
    else {
        m_onAirLamp->setOffAir();
        m_onAirTimer.stop();
    }
    const QString caption = m_program.model().Form1.caption();
    if (!onAir) {
        setWindowTitle(caption);
        return;
    }
    const QString where =
        broadcaster.Description.MountPoint.isEmpty()
            ? QStringLiteral("%1:%2").arg(broadcaster.Description.Host).arg(broadcaster.Description.Port)
            : broadcaster.Description.MountPoint;
    setWindowTitle(QStringLiteral("● ON AIR — %1 — %2").arg(where, caption));
}

} // namespace kz
