// Congestion detection without a network: "Destinations.ini", the directory list as the scan reads
// it, the marker and "自動入力".
#include "core/dialogs.h"
#include "directory/autodest.h"
#include "directory/autodestlist.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kz {
namespace {

// Flattens a TDestinationLine to its raw line, server and port, so the defaulted == lets gtest
// compare whole vectors at once.
struct Dest {
    QString line;
    QString server;
    int port;
    bool operator==(const Dest&) const = default;
};

std::vector<Dest> destsOf(const std::vector<TDestinationLine>& parsed) {
    std::vector<Dest> out;
    for (const TDestinationLine& d : parsed)
        out.push_back({d.line, d.info.server, d.info.port});
    return out;
}

// gtest calls this to print a Dest in failure messages instead of dumping its bytes.
void PrintTo(const Dest& d, std::ostream* os) {
    *os << '{' << d.line.toStdString() << " | " << d.server.toStdString() << " | " << d.port << '}';
}

struct DestinationsCase {
    const char* name;
    const char* text;
    std::vector<Dest> expected;
};

// In the "no integer" case, 99999999999 does not fit an int, so it reads 0 just like the text
// "port" and the empty port.
TEST(Destinations, LinesBecomeServerAndPort) {
    const DestinationsCase cases[] = {
        {"host and port",
         "a.example:8000\nb.example:8010\n",
         {{"a.example:8000", "a.example", 8000}, {"b.example:8010", "b.example", 8010}}},
        {"a line without a colon is dropped",
         "a.example\nb.example:8010",
         {{"b.example:8010", "b.example", 8010}}},
        {"a port that is no integer reads 0",
         "a.example:port\nb.example:99999999999\nc.example:",
         {{"a.example:port", "a.example", 0},
          {"b.example:99999999999", "b.example", 0},
          {"c.example:", "c.example", 0}}},
        {"further fields stay in the line",
         "a.example:8000:spare",
         {{"a.example:8000:spare", "a.example", 8000}}},
        {"CR LF, CR and blanks around a line",
         "  a.example:8000 \r\n\r\nb.example:8010\rc.example:8020\r\n",
         {{"a.example:8000", "a.example", 8000},
          {"b.example:8010", "b.example", 8010},
          {"c.example:8020", "c.example", 8020}}},
        {"an empty server is still a line", ":8000", {{":8000", "", 8000}}},
        {"letter case is kept", "A.Example:8000", {{"A.Example:8000", "A.Example", 8000}}},
        {"an empty file", "", {}},
        {"comment lines are no servers",
         "# a.example:8000\n  ; b.example:8010\nc.example:8020\n",
         {{"c.example:8020", "c.example", 8020}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(destsOf(ParseDestinations(QString::fromUtf8(c.text))), c.expected) << c.name;
}

// The shipped file only explains the format: it lists no server of its own.
TEST(Destinations, TheShippedTemplateListsNoServer) {
    // The ASSERT first tells a missing template apart from an empty result, since LoadDestinations
    // also returns nothing for a missing file.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(KZ_SHIPPED_DATA "/Destinations.ini")));
    EXPECT_TRUE(LoadDestinations(QStringLiteral(KZ_SHIPPED_DATA "/Destinations.ini")).empty());
}

TEST(Destinations, FileIsBoundedAndMayBeMissing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Destinations.ini"));
    EXPECT_TRUE(LoadDestinations(path).empty()) << "missing file";

    QByteArray many = "\xEF\xBB\xBF"; // a byte-order mark is no part of the first server
    // Writes five lines more than the cap. The load must stop at kMaxAutoDestinations and keep
    // file order, and the first server must come out without the mark.
    for (int i = 0; i < kMaxAutoDestinations + 5; ++i)
        many += "s" + QByteArray::number(i) + ".example:8000\r\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(many);
    file.close();
    const auto loaded = LoadDestinations(path);
    ASSERT_EQ(int(loaded.size()), kMaxAutoDestinations);
    EXPECT_EQ(loaded.front().info.server, QStringLiteral("s0.example"));

    // Reopening with WriteOnly truncates the file, so this write replaces the list rather than
    // adding to it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A single line of kMaxDestinationsFileBytes + 1 letters pushes the file past the byte bound,
    // so the whole file yields no servers rather than a cut-down list.
    file.write(QByteArray(kMaxDestinationsFileBytes + 1, 'a') + ":8000\n");
    file.close();
    EXPECT_TRUE(LoadDestinations(path).empty()) << "a file far larger than a destination list";
}

struct ListCase {
    const char* name;
    const char* text;
    // An empty string in an expected triple stands for a key the record lacks.
    std::vector<std::array<const char*, 3>> expected; // srv, prt, CLN
};

// Worked case "keys without case": SRV=a.example comes before Srv=b.example, and cln=3 before
// CLN=4, so the record reads a.example, 3 and port 1.
TEST(ListedBroadcasts, RecordsAreReadAsTheScanNeedsThem) {
    const ListCase cases[] = {
        {"two records, LF",
         "srv=a.example\nprt=8000\nCLN=5\n\nsrv=b.example\nprt=08000\nCLN=7\n",
         {{"a.example", "8000", "5"}, {"b.example", "08000", "7"}}},
        {"CR LF",
         "srv=a.example\r\nprt=8000\r\nCLN=5\r\n\r\nsrv=b.example\r\nprt=8010\r\n",
         {{"a.example", "8000", "5"}, {"b.example", "8010", ""}}},
        {"CR alone",
         "srv=a.example\rprt=8000\r\rsrv=b.example",
         {{"a.example", "8000", ""}, {"b.example", "", ""}}},
        {"keys without case, the first counts",
         "SRV=a.example\nSrv=b.example\ncln=3\nCLN=4\nprt=1",
         {{"a.example", "1", "3"}}},
        {"the value is everything after the first =", "srv=a=b\nnoequals\nCLN==2", {{"a=b", "", "=2"}}},
        {"several empty lines are one separator",
         "\n\nsrv=a\n\n\n\nsrv=b\n\n",
         {{"a", "", ""}, {"b", "", ""}}},
        {"no records", "\n\r\n", {}},
    };
    // Both sides are turned into QString triples, so one EXPECT_EQ compares the whole parsed list
    // with the expectation.
    for (const auto& c : cases) {
        std::vector<std::array<QString, 3>> got;
        for (const TListedBroadcast& b : ReadListedBroadcasts(QString::fromUtf8(c.text)))
            got.push_back({b.srv, b.prt, b.cln});
        std::vector<std::array<QString, 3>> expected;
        for (const auto& e : c.expected)
            expected.push_back({QString::fromUtf8(e[0]), QString::fromUtf8(e[1]), QString::fromUtf8(e[2])});
        EXPECT_EQ(got, expected) << c.name;
    }
}

// The dialog over a program folder of its own.
class AutoDestDlgTest : public ::testing::Test {
protected:
    // Writes Destinations.ini into the temporary program folder and calls FormCreate with that
    // folder plus a trailing slash, so each call re-reads the list.
    void load(const QByteArray& destinations) {
        QFile file(dir.filePath(QStringLiteral("Destinations.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(destinations);
        file.close();
        dlg.FormCreate(dir.path() + u'/');
    }
    // One flag per dialog row, telling whether that row matches the main form's current server and
    // port.
    QList<bool> markers() const {
        QList<bool> out;
        for (int i = 0; i < dlg.rowCount(); ++i)
            out << dlg.ListView1Data(i).marked;
        return out;
    }

    QTemporaryDir dir;
    TControlModel model;
    TMainForm& f = model.Form1;
    TAutoDestDlgForm form;
    TMessages messages;
    TScriptedDialogs dialogs;
    // Declared last on purpose: members are built in declaration order, so form, f, messages and
    // dialogs exist before dlg takes references to them. Likewise f depends on model.
    TAutoDestDlg dlg{form, f, messages, dialogs};
};

TEST_F(AutoDestDlgTest, AutoInputCopiesTheSelectedRowAndMovesTheMarker) {
    load("a.example:8000\nb.example:8010\n");
    f.EditServer.setText(QStringLiteral("a.example"));
    f.SpinPort.setValue(8000);
    // a.example:8000 in the main form matches only the first row, so only that row is marked.
    EXPECT_EQ(markers(), (QList<bool>{true, false}));

    dlg.BitBtn2Click(); // nothing selected: nothing happens
    EXPECT_EQ(f.EditServer.text(), QStringLiteral("a.example"));
    EXPECT_TRUE(dialogs.shown().empty());

    messages.setText("MSG_AUTODEST_FILLED", QStringLiteral("filled in"));
    // Choosing row 1 and pressing the button copies b.example and 8010 into the main form. It
    // shows the MSG_AUTODEST_FILLED text once, and the marker then follows the new values to row
    // 1.
    dlg.SelectedRow = 1;
    dlg.BitBtn2Click();
    EXPECT_EQ(f.EditServer.text(), QStringLiteral("b.example"));
    EXPECT_EQ(f.SpinPort.value(), 8010);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("filled in")});
    EXPECT_EQ(markers(), (QList<bool>{false, true}));

    // The marker needs the server exactly as written and the same port.
    f.EditServer.setText(QStringLiteral("B.example"));
    EXPECT_EQ(markers(), (QList<bool>{false, false}));
}

TEST_F(AutoDestDlgTest, WithoutDestinationsOrDirectoryNothingIsScanned) {
    // With no Destinations.ini the dialog has no rows, so the selection of row 0 below points at
    // nothing and no dialog may appear.
    dlg.FormCreate(dir.path() + u'/'); // no Destinations.ini
    EXPECT_EQ(dlg.rowCount(), 0);
    dlg.SelectedRow = 0;
    dlg.BitBtn2Click();
    EXPECT_TRUE(dialogs.shown().empty());
    // A list without servers to look for in it checks nothing either: the DJ is told what is missing.
    dlg.ListURL = [] { return QStringLiteral("http://127.0.0.1:9/list"); };
    dlg.FormShow();
    EXPECT_TRUE(form.LabelNoDirectory.visible());
    // Stops the KThdComp1 worker that FormShow may have started, before the list is reloaded and
    // the dialog is shown again.
    dlg.KThdComp1.cancelAndWait();

    load("a.example:8000\n");
    messages.setText(kNoDirectoryMessage, QStringLiteral("no list"));
    // An empty and a blank directory address both count as having no directory. No scan may start,
    // the label must show the kNoDirectoryMessage text, and hasDirectory must be false.
    for (const QString& url : {QString(), QStringLiteral("  ")}) {
        dlg.ListURL = [url] { return url; };
        dlg.FormShow();
        EXPECT_FALSE(dlg.KThdComp1.running());
        EXPECT_TRUE(form.LabelNoDirectory.visible());
        EXPECT_EQ(form.LabelNoDirectory.caption(), messages.text(kNoDirectoryMessage));
        EXPECT_FALSE(dlg.hasDirectory());
        // Rows without a scan carry no colour and no total that would read "free".
        EXPECT_EQ(dlg.ListView1Data(0).color, 0u);
        EXPECT_TRUE(dlg.ListView1Data(0).total.isEmpty());
    }
}

} // namespace
} // namespace kz
