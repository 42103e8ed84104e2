// Renders the main window's seven pages and the windows it opens, in Japanese and in English, into
// PNG files, with the window in use: on air to a real icecast2 with a listener, the internal player
// playing its list through a PulseAudio daemon of its own, a fetched feed and a tone through the
// meters, scopes and spectra:
//   gui_screenshots OUTPUT_FOLDER
// The scaling is the process's (QT_SCALE_FACTOR); scripts/screenshots runs it once per scale. Files
// are named LANGUAGE-SCALE-SUBJECT[-WIDTH].png, e.g. en-125-2-stream-1093.png.
#include "gui/support/guiprogram.h"
#include "integration/support/http_server.h"
#include "integration/support/peers.h"
#include "integration/support/pulse_server.h"
#include "screenshotwindows.h"
#include "ui/messagebar.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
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

// Tagged tracks for the player's list, made by ffmpeg.
QStringList MakeTracks(const QString& folder) {
    const std::pair<const char*, const char*> tags[] = {{"夜明けのメロディ", "かざぐる楽団"},
                                                        {"Morning Light", "The Night Owls"},
                                                        {"風のうた", "DJ かざぐる"}};
    QStringList files;
    int n = 0;
    for (const auto& [title, artist] : tags) {
        const QString file = QStringLiteral("%1/track%2.mp3").arg(folder).arg(++n);
        QProcess ffmpeg;
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=frequency=%1:duration=%2").arg(330 * n).arg(60 * n),
             QStringLiteral("-metadata"), QStringLiteral("title=") + QString::fromUtf8(title),
             QStringLiteral("-metadata"), QStringLiteral("artist=") + QString::fromUtf8(artist), file});
        if (ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0) files << file;
    }
    return files;
}

const QByteArray
    kFeed("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>カザグル ナイトラジオ</title>"
          "<link>http://127.0.0.1/station/</link><description>毎晩九時から、音楽とおしゃべり</description>"
          "<item><title>今夜のゲスト</title><link>http://127.0.0.1/station/guest</link>"
          "<dc:creator>DJ かざぐる</dc:creator><pubDate>Sat, 01 Jun 2024 12:00:00 GMT</pubDate>"
          "<description>&lt;p&gt;今夜は&lt;b&gt;特別ゲスト&lt;/b&gt;をお迎えします。&lt;/p&gt;</"
          "description></item>"
          "<item><title>リクエスト募集中</title><link>http://127.0.0.1/station/request</link>"
          "<dc:creator>DJ かざぐる</dc:creator><pubDate>Fri, 31 May 2024 09:30:00 GMT</pubDate>"
          "<description>曲のリクエストはメールでどうぞ。</description></item>"
          "</channel></rss>");

// "100" for 100 %: the scaling this process renders at.
QString ScaleName() {
    const double factor = qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")
                              ? 1.0
                              : qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    return QString::number(std::lround(100 * (factor > 0 ? factor : 1.0)));
}

// The window's sizes at a scaling: always its smallest; at 100 % a large screen's, at 125 % what a
// 1366×768 laptop screen at that scaling holds.
QList<QSize> SizesAt(const QString& scale, QSize smallest) {
    if (scale == u"100") return {smallest, QSize(1280, 800)};
    if (scale == u"125") return {smallest, QSize(1093, 614)};
    return {smallest};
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
    const QString scale = ScaleName();
    // The peers: the feed's web server, a sound server, the broadcast's server.
    kz::test::HttpServer web;
    web.route("/station/news.xml",
              {200,
               {{"Content-Type", "application/rss+xml"}, {"Last-Modified", "Sat, 01 Jun 2024 10:00:00 GMT"}},
               kFeed});
    kz::test::PulseServer sound;
    if (!sound.start()) err << "without a sound server: " << sound.errorText() << Qt::endl;
    kz::test::IcecastServer icecast;
    if (!icecast.start()) err << "without icecast2: " << icecast.errorText() << Qt::endl;
    QTemporaryDir trackDir;
    const QStringList tracks = MakeTracks(trackDir.path());

    int failures = 0;
    for (const auto& [language, prefix] : {std::pair{"Japanese.lng", "ja"}, std::pair{"English.lng", "en"}}) {
        kz::test::TGuiProgram program(QByteArray("[ETC]\r\nLanguage=") + language + "\r\n");
        kz::TMainWindow& window = program.window();
        kz::test::TTestForm1& form = program.form();
        window.show();
        form.Timer5.stop(); // the tone below drives the meters
        const auto tick = [&] { PlayTone(form, 3); };
        kz::test::TShots shots(out, QStringLiteral("%1-%2-").arg(QLatin1String(prefix), scale));

        // A fetched feed.
        form.Feeds.OpenRSS(QString::fromLatin1(web.url("/station/news.xml")));
        kz::test::waitUntil([&] { return form.Model.RSSList[0].NewFlag; }, 10000);
        QCoreApplication::processEvents();
        form.Feeds.SelectedRow = 0;
        form.Feeds.ListView2Click();
        form.Feeds.RSSThread.waitFinished(5000);
        // The player's list, its first track playing.
        form.Player.InternalListAdd(tracks);
        form.Player.waitAdded(10000);
        QString playError;
        if (!form.Player.playIndex(0, &playError))
            err << "the player does not play: " << playError << Qt::endl;
        kz::test::waitUntil([&] { return form.Player.positionSeconds() > 1.5; }, 4000);
        // The windows it opens, most of them while off air (on air their buttons are off).
        form.Model.MessageFormURL = QString::fromLatin1(web.url("/message"));
        form.Model.Form1.M1.setEnabled(true);
        window.resize(window.minimumSize());
        failures += !kz::test::ShootWindows(shots, program, tick);
        // On air with a listener.
        kz::TMainForm& f = program.model();
        f.EditServer.setText(QStringLiteral("127.0.0.1"));
        f.SpinPort.setValue(icecast.port());
        f.EditPassword.setText(icecast.options().sourcePassword);
        f.EditMount.setText(QStringLiteral("/night"));
        form.Broadcaster.BitStartClick();
        kz::test::waitUntil(
            [&] { return form.Broadcaster.isOnAir() && f.EditCast.text().contains(u"/night"); }, 5000);
        QTcpSocket listener;
        listener.connectToHost(QHostAddress::LocalHost, icecast.port());
        listener.waitForConnected(2000);
        listener.write("GET /night HTTP/1.0\r\nUser-Agent: screenshots\r\n\r\n");
        kz::test::waitUntil(
            [&] {
                return icecast.sourceForMount(QStringLiteral("/night"))
                           .value(QStringLiteral("listeners"))
                           .toInt() > 0;
            },
            5000);
        bool passed = false;
        QObject::connect(&form.ListenerStats, &kz::TListenerStats::passEnded, [&] { passed = true; });
        form.ListenerStats.Timer8Timer();
        kz::test::waitUntil([&] { return passed; }, 5000);
        window.messageBar().dismiss();

        for (const QSize size : SizesAt(scale, window.minimumSize())) {
            window.resize(size);
            const QString suffix =
                size == window.minimumSize() ? QString() : QStringLiteral("-%1").arg(size.width());
            for (int page = 0; page < 7; ++page) {
                window.pages().setCurrentIndex(page);
                failures += !shots.window(window, kz::test::PageName(page) + suffix, tick);
            }
        }

        form.Broadcaster.BitFinalClick();
        form.Player.InternalStop();
        window.closeWithoutQuestion();
    }
    return failures == 0 ? 0 : 1;
}
