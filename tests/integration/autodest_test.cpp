// Congestion detection against a directory list served by a local HTTP server: the totals per
// destination, the colour of each row, rescans, and a second start while a scan runs.
#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/errors.h"
#include "directory/autodest.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/http_server.h"
#include "support/peers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

const QByteArray kListPath = "/stats/list.v2.dat";

// One broadcast of the list, in the service's format.
QByteArray record(const QString& srv, const QString& prt, const QString& cln,
                  const QString& name = QStringLiteral("番組")) {
    return toAnsi(QStringLiteral("name=%1\nsrv=%2\nprt=%3\nmnt=/live\nCLN=%4\nCLNS=99\nSURL=http://x/\n")
                      .arg(name, srv, prt, cln));
}

class AutoDestScan : public ::testing::Test {
protected:
    AutoDestScan() {
        QFile file(dir.filePath(QStringLiteral("Destinations.ini")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Row order here is the order of totals() and colors(); the list credits a host in any
        // letter case, but the port only when its text is "8000", and the repeated line at row 6
        // gets nothing.
        file.write("a.example:8000\n"   // 0: three broadcasts, 500 + 600 + 450, one host in capitals
                   "b.example:8000\n"   // 1: exactly 1500
                   "c.example:8000\n"   // 2: exactly 1800
                   "d.example:8000\n"   // 3: 1801
                   "E.EXAMPLE:8000\n"   // 4: the list writes the host in small letters
                   "f.example:8000\n"   // 5: the list writes the port "08000"
                   "a.example:8000\n"   // 6: the same line again
                   "g.example:8000\n"); // 7: a count that is no number
        file.close();
        // FormCreate is given the temporary folder with a trailing slash, so the Destinations.ini
        // written above is the one the dialog loads.
        dlg.FormCreate(dir.path() + u'/');
        // ListURL is a function rather than a fixed string, so a test can swap it for an empty
        // address and back without rebuilding the fixture.
        dlg.ListURL = [this] { return QString::fromLatin1(server.url(kListPath)); };
        messages.setText(kNoDirectoryMessage, QStringLiteral("Set the directory list's address first."));
    }

    // delayMs holds the answer back, which keeps the scan thread running long enough for a test to
    // act while it is busy.
    void serve(const QByteArray& body, int delayMs = 0) {
        HttpServer::Response r;
        r.headers = {{"Content-Type", "text/plain; charset=Shift_JIS"}};
        r.body = body;
        r.delayMs = delayMs;
        server.route(kListPath, r);
    }
    void scanToEnd() {
        ASSERT_TRUE(waitUntil([&] { return !dlg.KThdComp1.running(); }, 20000));
    }
    std::vector<qint64> totals() const {
        std::vector<qint64> out;
        for (const TDestinationLine& d : dlg.destinations())
            out.push_back(d.info.total);
        return out;
    }
    std::vector<uint32_t> colors() const {
        std::vector<uint32_t> out;
        for (int i = 0; i < dlg.rowCount(); ++i)
            out.push_back(dlg.ListView1Data(i).color);
        return out;
    }

    // Blocks are separated by a blank line. Worked totals: a gets 500+600+450=1550, whatever the
    // host's letter case; d gets 1800+1=1801. f's "08000" does not match, so f stays at 0. g is
    // counted but adds 0 from "many". elsewhere.example is in no row and is ignored.
    QByteArray fullList() const {
        return record("a.example", "8000", "500") + "\n" + record("A.Example", "8000", "600") + "\n" +
               record("a.example", "8000", "450", QStringLiteral("深夜のラジオ")) + "\n" +
               record("b.example", "8000", "1500") + "\n" + record("c.example", "8000", "1800") + "\n" +
               record("d.example", "8000", "1800") + "\n" + record("d.example", "8000", "1") + "\n" +
               record("e.example", "8000", "7") + "\n" + record("f.example", "08000", "900") + "\n" +
               record("g.example", "8000", "many") + "\n" + record("elsewhere.example", "8000", "3000") +
               "\n";
    }

    QTemporaryDir dir;
    HttpServer server;
    TControlModel model;
    TAutoDestDlgForm form;
    TMessages messages;
    TScriptedDialogs dialogs;
    TAutoDestDlg dlg{form, model.Form1, messages, dialogs};
};

TEST_F(AutoDestScan, TotalsAndColoursFromTheServedList) {
    serve(fullList());
    dlg.SelectedRow = 3;
    dlg.FormShow();
    scanToEnd();

    // The colours follow the totals: 0 gives aqua, 7 and 1500 give white, 1550 and 1800 give
    // yellow, and 1801 gives red. So white runs up to 1500, yellow to 1800, and red is anything
    // above.
    EXPECT_EQ(totals(), (std::vector<qint64>{1550, 1500, 1800, 1801, 7, 0, 0, 0}));
    EXPECT_EQ(colors(), (std::vector<uint32_t>{kJamYellow, kJamWhite, kJamYellow, kJamRed, kJamWhite,
                                               kJamAqua, kJamAqua, kJamAqua}));
    EXPECT_EQ(dlg.destinations()[0].info.count, 3);
    EXPECT_EQ(dlg.destinations()[7].info.count, 1) << "found, though its count adds nothing";
    EXPECT_EQ(dlg.ListView1Data(0).total, QStringLiteral("1550"));
    // The row selected before FormShow must be cleared to -1 once the scan has finished.
    EXPECT_EQ(dlg.SelectedRow, -1) << "a finished scan clears the selection";
    EXPECT_FALSE(form.LabelNoDirectory.visible());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, "GET");
}

TEST_F(AutoDestScan, EachScanStartsFromZero) {
    serve(fullList());
    dlg.FormShow();
    scanToEnd();

    // The same list with CR LF line ends and other counts: the totals are this list's, not a sum.
    QByteArray crlf = record("a.example", "8000", "20") + "\n" + record("d.example", "8000", "1900") + "\n";
    // The CR LF line ends must parse like LF ones: a still matches and gets 20, and d's 1900 lands
    // in row 3.
    crlf.replace("\n", "\r\n");
    serve(crlf);
    dlg.Button1Click();
    scanToEnd();
    EXPECT_EQ(totals(), (std::vector<qint64>{20, 0, 0, 1900, 0, 0, 0, 0}));
    EXPECT_EQ(colors()[3], kJamRed);

    // The directory answers with an error: nobody is counted, every row is aqua.
    HttpServer::Response failure;
    // A 500 status discards the body, so the 999 in it never reaches row 0.
    failure.status = 500;
    failure.body = record("a.example", "8000", "999");
    server.route(kListPath, failure);
    dlg.Button1Click();
    scanToEnd();
    EXPECT_EQ(totals(), std::vector<qint64>(8, 0));
    EXPECT_EQ(colors(), std::vector<uint32_t>(8, kJamAqua));
    // Three scans mean three GETs; a rescan always fetches the list again.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(AutoDestScan, ASecondStartWhileScanningIsRefusedAndTheScanGoesOn) {
    // The 1.5 s delay keeps the first scan running, so the Button1Click below meets a live thread.
    serve(fullList(), 1500);
    dlg.FormShow();
    ASSERT_TRUE(dlg.KThdComp1.running());
    try {
        dlg.Button1Click();
        ADD_FAILURE() << "a second scan started";
    } catch (const TKazaguruError& e) {
        // The refusal surfaces as a TKazaguruError carrying ThreadAlreadyRunningText, and the
        // first scan still finishes with the full totals.
        EXPECT_EQ(e.message(), ThreadAlreadyRunningText());
    }
    scanToEnd();
    EXPECT_EQ(totals(), (std::vector<qint64>{1550, 1500, 1800, 1801, 7, 0, 0, 0}));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AutoDestScan, WithoutAListAddressTheDialogSaysSoAndAsksNobody) {
    serve(fullList());
    // With an empty address, FormShow shows the notice and starts no thread.
    dlg.ListURL = [] { return QString(); };
    dlg.FormShow();
    EXPECT_FALSE(dlg.KThdComp1.running());
    EXPECT_TRUE(form.LabelNoDirectory.visible());
    EXPECT_EQ(form.LabelNoDirectory.caption(), messages.text(kNoDirectoryMessage));
    // The event loop is spun so that any stray request would have time to reach the server before
    // connectionCount is checked.
    spinEventLoop(200);
    EXPECT_EQ(server.connectionCount(), 0);

    // Once configured, the next showing scans and the notice goes.
    dlg.ListURL = [this] { return QString::fromLatin1(server.url(kListPath)); };
    // Showing the form again with an address both hides the notice and starts a scan.
    dlg.FormShow();
    scanToEnd();
    EXPECT_FALSE(form.LabelNoDirectory.visible());
    EXPECT_EQ(totals()[0], 1550);
}

} // namespace
