// Renders the main window's seven pages in Japanese and in English into PNG files, with a tone
// playing through the meters, scopes and spectra:
//   gui_screenshots OUTPUT_FOLDER
#include "gui/support/guiprogram.h"
#include "integration/support/http_server.h"
#include "integration/support/peers.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <cmath>
#include <numbers>

namespace {

// A few ticks of a mix as the capture would post it: a 440 Hz tone at -6 dBFS on the left, a
// 660 Hz tone, a softer 2.5 kHz one and a little hiss at -12 dBFS on the right; the virtual-mix
// peaks at -10 and -20 dB.
void PlayTone(kz::test::TTestForm1& form, int ticks) {
    static qint64 frame = 0;
    static quint32 noise = 1;
    std::deque<QByteArray>& queue = form.Broadcaster.ThreadSyncs.MeterQueue;
    for (int t = 0; t < ticks; ++t) {
        QByteArray block(kz::TLevelMeters::kTickBytes, Qt::Uninitialized);
        auto* s = reinterpret_cast<int16_t*>(block.data());
        for (int i = 0; i < kz::TLevelMeters::kFrames; ++i, ++frame) {
            const double time = frame / 44100.0;
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (int(noise >> 16) - 32768) / 32768.0;
            s[2 * i] = int16_t(std::lround(16384 * std::sin(2 * std::numbers::pi * 440 * time)));
            const double right = 6500 * std::sin(2 * std::numbers::pi * 660 * time) +
                                 1500 * std::sin(2 * std::numbers::pi * 2500 * time) + 60 * hiss;
            s[2 * i + 1] = int16_t(std::lround(right));
        }
        queue = {block};
        form.Engine.VMixPeakL = 10362;
        form.Engine.VMixPeakR = 3277;
        form.Meters.Timer5Timer(queue);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kz::test::PrepareApplication();
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: gui_screenshots OUTPUT_FOLDER" << Qt::endl;
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << Qt::endl;
        return 1;
    }
    const char* pages[] = {"server", "mixer", "stream", "scope", "internal", "effect", "rss"};
    // The "RSS" page shows a real feed, fetched from a local server by the program's fetcher.
    kz::test::HttpServer server;
    server.route(
        "/station/news.xml",
        {200,
         {{"Content-Type", "application/rss+xml"}, {"Last-Modified", "Sat, 01 Jun 2024 10:00:00 GMT"}},
         QByteArray(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>カザグル ナイトラジオ</title>"
             "<link>http://127.0.0.1/station/</link><description>毎晩九時から、音楽とおしゃべり</description>"
             "<item><title>今夜のゲスト</title><link>http://127.0.0.1/station/guest</link>"
             "<dc:creator>DJ かざぐる</dc:creator><pubDate>Sat, 01 Jun 2024 12:00:00 GMT</pubDate>"
             "<description>&lt;p&gt;今夜は&lt;b&gt;特別ゲスト&lt;/b&gt;をお迎えします。&lt;/p&gt;</"
             "description></item>"
             "<item><title>リクエスト募集中</title><link>http://127.0.0.1/station/request</link>"
             "<dc:creator>DJ かざぐる</dc:creator><pubDate>Fri, 31 May 2024 09:30:00 GMT</pubDate>"
             "<description>曲のリクエストはメールでどうぞ。</description></item>"
             "</channel></rss>")});
    for (const auto& [language, prefix] : {std::pair{"Japanese.lng", "ja"}, std::pair{"English.lng", "en"}}) {
        kz::test::TGuiProgram program(QByteArray("[ETC]\r\nLanguage=") + language + "\r\n");
        kz::TMainWindow& window = program.window();
        window.show();
        program.form().Timer5.stop(); // the tone below drives the meters
        kz::TFeeds& feeds = program.form().Feeds;
        feeds.OpenRSS(QString::fromLatin1(server.url("/station/news.xml")));
        kz::test::waitUntil([&] { return program.form().Model.RSSList[0].NewFlag; }, 10000);
        QCoreApplication::processEvents();
        feeds.SelectedRow = 0;
        feeds.ListView2Click();
        feeds.RSSThread.waitFinished(5000);
        // At the window's designed (smallest) size, and grown to a large screen's.
        for (const QSize size : {window.minimumSize(), QSize(1280, 800)}) {
            window.resize(size);
            const QString suffix =
                size == window.minimumSize() ? QString() : QStringLiteral("-%1").arg(size.width());
            for (int page = 0; page < 7; ++page) {
                window.pages().setCurrentIndex(page);
                PlayTone(program.form(), 3);
                QCoreApplication::processEvents();
                const QString file = out.filePath(
                    QStringLiteral("%1-%2-%3%4.png").arg(prefix).arg(page).arg(pages[page]).arg(suffix));
                if (!window.grab().save(file)) {
                    err << "cannot write " << file << Qt::endl;
                    return 1;
                }
                QTextStream(stdout) << file << Qt::endl;
            }
        }
        // On air to a loopback server that takes the handshake, with a message in the bar.
        QTcpServer source;
        source.listen(QHostAddress::LocalHost);
        kz::TMainForm& f = program.model();
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(source.serverPort());
        f.EditMount.setText(QStringLiteral("/night"));
        program.form().Broadcaster.BitStartClick();
        kz::test::waitUntil([&] { return program.form().Broadcaster.isOnAir(); }, 5000);
        program.messages.showError(program.form().Messages.text("MSG_SOURCE_AUTH_REFUSED"));
        program.messages.showNotice(program.form().Messages.text("MSG_SAVE_SUCCESS"));
        window.resize(window.minimumSize());
        window.pages().setCurrentIndex(3);
        PlayTone(program.form(), 3);
        QCoreApplication::processEvents();
        const QString onAir = out.filePath(QStringLiteral("%1-onair.png").arg(prefix));
        if (!window.grab().save(onAir)) {
            err << "cannot write " << onAir << Qt::endl;
            return 1;
        }
        QTextStream(stdout) << onAir << " (" << window.windowTitle() << ")" << Qt::endl;
        program.form().Broadcaster.BitFinalClick();
        window.closeWithoutQuestion();
    }
    return 0;
}
