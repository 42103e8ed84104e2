// Renders the main window's seven pages in Japanese and in English into PNG files:
//   gui_screenshots DATA_FOLDER OUTPUT_FOLDER
#include "gui/support/guiprogram.h"
#include "integration/support/http_server.h"
#include "integration/support/peers.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTextStream>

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
    server.route("/station/news.xml",
                 {200,
                  {{"Content-Type", "application/rss+xml"}, {"Last-Modified", "Sat, 01 Jun 2024 10:00:00 GMT"}},
                  QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>カザグル ナイトラジオ</title>"
                             "<link>http://127.0.0.1/station/</link><description>毎晩九時から、音楽とおしゃべり</description>"
                             "<item><title>今夜のゲスト</title><link>http://127.0.0.1/station/guest</link>"
                             "<dc:creator>DJ かざぐる</dc:creator><pubDate>Sat, 01 Jun 2024 12:00:00 GMT</pubDate>"
                             "<description>&lt;p&gt;今夜は&lt;b&gt;特別ゲスト&lt;/b&gt;をお迎えします。&lt;/p&gt;</description></item>"
                             "<item><title>リクエスト募集中</title><link>http://127.0.0.1/station/request</link>"
                             "<dc:creator>DJ かざぐる</dc:creator><pubDate>Fri, 31 May 2024 09:30:00 GMT</pubDate>"
                             "<description>曲のリクエストはメールでどうぞ。</description></item>"
                             "</channel></rss>")});
    for (const auto& [language, prefix] : {std::pair{"Japanese.lng", "ja"}, std::pair{"English.lng", "en"}}) {
        kz::test::TGuiProgram program(QByteArray("[ETC]\r\nLanguage=") + language + "\r\n");
        kz::TMainWindow& window = program.window();
        window.show();
        kz::TFeeds& feeds = program.form().Feeds;
        feeds.OpenRSS(QString::fromLatin1(server.url("/station/news.xml")));
        kz::test::waitUntil([&] { return program.form().Model.RSSList[0].NewFlag; }, 10000);
        QCoreApplication::processEvents();
        feeds.SelectedRow = 0;
        feeds.ListView2Click();
        feeds.RSSThread.waitFinished(5000);
        for (int page = 0; page < 7; ++page) {
            window.pages().setCurrentIndex(page);
            QCoreApplication::processEvents();
            const QString file =
                out.filePath(QStringLiteral("%1-%2-%3.png").arg(prefix).arg(page).arg(pages[page]));
            if (!window.grab().save(file)) {
                err << "cannot write " << file << Qt::endl;
                return 1;
            }
            QTextStream(stdout) << file << Qt::endl;
        }
        window.closeWithoutQuestion();
    }
    return 0;
}
