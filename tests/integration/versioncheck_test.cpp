// The version check and the message to the author against a local HTTP server standing in for the
// author's site: the version file's answers at start and on request, the DJ's answers to the
// new-version box, and the message form's request bytes and failures.
#include "../support/casenames.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "core/kthdcomp.h"
#include "directory/sendmsg.h"
#include "directory/versioncheck.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/http_server.h"
#include "support/peers.h"

#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

// The version file's path on the local server; the unreachable case builds the same path on
// another port, so only the port differs from the served address.
const QByteArray kVersionPath = "/inform/kazaguru2.ver";

class VersionCheckFixture : public ::testing::Test {
protected:
    VersionCheckFixture() {
        // The texts the cases compare against: the new-version box is MSG_NEWSOFT with the number
        // put in, then "\r\n", then MSG_NEWSOFT2, so " 1.30\r\n" served gives "Version 1.30 is
        // available.\r\nOpen the page?".
        messages.setText("MSG_NOTIFY", QStringLiteral("Notice"));
        messages.setText("MSG_NEWSOFT", QStringLiteral("Version %1 is available."));
        messages.setText("MSG_NEWSOFT2", QStringLiteral("Open the page?"));
        messages.setText("MSG_NOTNEW", QStringLiteral("You have the latest."));
        messages.setText(kMsgVersionCheckFailed, QStringLiteral("The check failed."));
        versionUrl = QString::fromLatin1(server.url(kVersionPath));
        // Captures this, so versionUrl is read at each check; clearing or reassigning it later
        // changes what the next check requests.
        check.VersionFileURL = [this] { return versionUrl; };
        // Records each URL the checker opens; returning true reports the opening as done.
        check.OpenUrl = [this](const QString& url) {
            opened << url;
            return true;
        };
    }
    // Routes the version path to one fixed answer; a later route on the same path replaces the
    // earlier one, which the tests rely on to change the answer between runs.
    void serve(const QByteArray& body, int status = 200) {
        HttpServer::Response r;
        r.status = status;
        r.body = body;
        server.route(kVersionPath, r);
    }
    // Waits up to 15 s for the checker's worker to stop; an ASSERT failing inside this helper
    // returns only from the helper, so the calling test goes on after a timeout.
    void runToEnd() {
        ASSERT_TRUE(waitUntil([&] { return !check.KThdComp4.running(); }, 15000));
    }
    // The check as the program starts, or as the DJ asks for it.
    void runCheck(bool asked) {
        // A menu click and the start-up check take the same worker; only what they show differs,
        // as the parameterised test checks.
        if (asked)
            check.C1Click();
        else
            check.StartupCheck();
        runToEnd();
    }

    HttpServer server;
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    // Declared after model, messages and dialogs: members are built in declaration order, so the
    // references the checker takes point at objects already constructed.
    TVersionCheck check{model, messages, dialogs};
    QString versionUrl;
    QStringList opened;
};

// One answer of the version file: body and status are served as given, unreachable moves the
// address to a port the server does not listen on, and newer means the Yes/No box is expected in
// both runs.
struct Outcome {
    const char* what;
    QByteArray body;
    int status;
    bool unreachable;
    bool newer;
    const char* askedMessage; // a language key; nullptr when the new-version box comes instead
    // Lets gtest print a failing case by its description instead of its bytes.
    friend void PrintTo(const Outcome& c, std::ostream* os) { *os << c.what; }
};

class VersionFileAnswers : public VersionCheckFixture, public ::testing::WithParamInterface<Outcome> {};

TEST_P(VersionFileAnswers, DecideWhatTheDjSeesAtStartAndOnRequest) {
    const Outcome& c = GetParam();
    // Routes even for the unreachable case; there the request never reaches this server.
    serve(c.body, c.status);
    if (c.unreachable)
        versionUrl = QStringLiteral("http://127.0.0.1:%1/inform/kazaguru2.ver").arg(freeTcpPort());

    // Each case runs twice on the same server, first as at start and then from the menu; the
    // dialog record is cleared and a No answer queued before each run, so a shown box is declined
    // and no page is opened.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked from the menu" : "at start");
        dialogs.clear();
        dialogs.answer(DialogAnswer::No);
        runCheck(asked);
        const auto& shown = dialogs.shown();
        // A newer version shows the same box at start and on request; the leading space and
        // trailing CRLF of the served " 1.30\r\n" are gone from the text.
        if (c.newer) {
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_EQ(shown[0].kind, TScriptedDialogs::Shown::YesNo);
            EXPECT_EQ(shown[0].caption, QStringLiteral("Notice"));
            EXPECT_EQ(shown[0].text, QStringLiteral("Version 1.30 is available.\r\nOpen the page?"))
                << "the number, never the raw file";
        } else if (!asked) {
            EXPECT_TRUE(shown.empty()) << c.what << ": the start-up check is silent";
        } else {
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_EQ(shown[0].kind, TScriptedDialogs::Shown::Message);
            EXPECT_EQ(shown[0].text, messages.text(c.askedMessage)) << c.what;
            // Compares the key pointer itself: the failure cases store the very constant
            // kMsgVersionCheckFailed, so this holds for them and for no other case.
            if (c.askedMessage == kMsgVersionCheckFailed) {
                EXPECT_NE(shown[0].text, messages.text("MSG_NOTNEW"))
                    << c.what << ": a failure is no all-clear";
            }
        }
    }
    // One request per run, two in all; only the first is checked for method and path. An
    // unreachable address leaves the server without requests, so the count is skipped there.
    if (!c.unreachable) {
        ASSERT_EQ(server.requests().size(), 2);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].target, kVersionPath);
    }
    // Every box was answered No, so nothing may have been opened.
    EXPECT_TRUE(opened.isEmpty());
}

// "1.25" counts as the same version; "9.99" under status 500 is a failure, so the status is judged
// before the body; an HTML page, an empty body and 4096 nines are failures too. Case names come
// from caseName, e.g. "a newer version" gives "ANewerVersion".
INSTANTIATE_TEST_SUITE_P(
    VersionFiles, VersionFileAnswers,
    ::testing::Values(
        Outcome{"a newer version", " 1.30\r\n", 200, false, true, nullptr},
        Outcome{"the same version", "1.25\r\n", 200, false, false, "MSG_NOTNEW"},
        Outcome{"an older version", "1.2", 200, false, false, "MSG_NOTNEW"},
        Outcome{"no server at all", "", 200, true, false, kMsgVersionCheckFailed},
        Outcome{"an error page that holds a number", "9.99", 500, false, false, kMsgVersionCheckFailed},
        Outcome{"a missing file", "Not Found", 404, false, false, kMsgVersionCheckFailed},
        Outcome{"an HTML page", "<html><body>1.30</body></html>", 200, false, false, kMsgVersionCheckFailed},
        Outcome{"an empty file", "", 200, false, false, kMsgVersionCheckFailed},
        Outcome{"a file far too long for a number", QByteArray(4096, '9'), 200, false, false,
                kMsgVersionCheckFailed}),
    [](const auto& info) { return caseName(info.param.what); });

// Yes opens the software page on the same server as the version file and leaves SkipVersionCheck
// false.
TEST_F(VersionCheckFixture, TheAnswerToTheNewVersionBoxDecidesTheNextStart) {
    serve("1.30");
    dialogs.answer(DialogAnswer::Yes);
    runCheck(false);
    EXPECT_EQ(opened, QStringList{QString::fromLatin1(server.url("/?software.php#kazaguru2"))});
    EXPECT_FALSE(model.SkipVersionCheck);

    // With SkipVersionCheck set, StartupCheck starts no worker, and 200 ms of event loop later the
    // request count is unchanged.
    model.SkipVersionCheck = true; // as setting.ini may say
    const qsizetype asked = server.requests().size();
    check.StartupCheck();
    EXPECT_FALSE(check.KThdComp4.running());
    spinEventLoop(200);
    EXPECT_EQ(server.requests().size(), asked);

    // The menu still checks while SkipVersionCheck is set; answering No to its box clears the
    // flag, and opened stays at the one page from the first run.
    dialogs.answer(DialogAnswer::No);
    runCheck(true); // the menu still checks
    EXPECT_FALSE(model.SkipVersionCheck) << "No: check again at the next start";
    EXPECT_EQ(opened.size(), 1);
}

// An empty address disables the menu item C1 at start, and a click then starts nothing and opens
// no connection; once the address is set, a start-up check enables C1 again and makes exactly one
// request.
TEST_F(VersionCheckFixture, WithoutAnAddressNothingIsEverRequested) {
    versionUrl.clear();
    check.StartupCheck();
    EXPECT_FALSE(model.Form1.C1.enabled());
    check.C1Click();
    EXPECT_FALSE(check.KThdComp4.running());
    spinEventLoop(200);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(dialogs.shown().empty());

    versionUrl = QString::fromLatin1(server.url(kVersionPath));
    serve("1.25");
    runCheck(false);
    EXPECT_TRUE(model.Form1.C1.enabled());
    EXPECT_EQ(server.requests().size(), 1);
}

// A program version such as "1.26b2" makes StartupCheck set SkipVersionCheck and start no worker,
// although the server offers 1.30.
TEST_F(VersionCheckFixture, ATestVersionNeverChecksAtStart) {
    serve("1.30");
    check.ProgramVersion = QStringLiteral("1.26b2");
    check.StartupCheck();
    EXPECT_TRUE(model.SkipVersionCheck);
    EXPECT_FALSE(check.KThdComp4.running());
}

// The 500 ms delay keeps the start-up worker running while the menu is clicked; the click throws
// TKazaguruError with ThreadAlreadyRunningText and starts no second request, yet the running check
// then answers as if asked, with the all-clear message.
TEST_F(VersionCheckFixture, TheMenuWhileTheStartUpCheckRunsIsRefused) {
    HttpServer::Response slow;
    slow.body = "1.25";
    slow.delayMs = 500;
    server.route(kVersionPath, slow);
    check.StartupCheck();
    ASSERT_TRUE(check.KThdComp4.running());
    try {
        check.C1Click();
        ADD_FAILURE() << "a second check started";
    } catch (const TKazaguruError& e) {
        EXPECT_EQ(e.message(), ThreadAlreadyRunningText());
    }
    runToEnd();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("You have the latest.")})
        << "the DJ asked, so the running check answers";
}

// A server that never answers keeps the worker waiting; destroying the checker at the end of the
// inner scope must end the check without showing any dialog.
TEST_F(VersionCheckFixture, ClosingTheProgramDuringACheckShowsNothing) {
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route(kVersionPath, silent);
    {
        TVersionCheck leaving{model, messages, dialogs};
        leaving.VersionFileURL = [this] { return versionUrl; };
        leaving.C1Click();
        ASSERT_TRUE(server.waitForRequests(1));
    } // the main window goes with its checker
    EXPECT_TRUE(dialogs.shown().empty());
}

// ---- the message to the author ----

class SendMessage : public ::testing::Test {
protected:
    // Puts in a handler that collects every error text and keeps the handler it replaced; the
    // destructor restores that handler for the tests that follow. closed counts the sender's
    // closeRequested signals.
    SendMessage() {
        previous = ErrorPath::install([this](const std::exception& e) { errors << errorMessage(e); });
        QObject::connect(&sender, &TSendMsg::closeRequested, [this] { ++closed; });
    }
    ~SendMessage() override { ErrorPath::install(previous); }
    // Presses Send and waits up to 20 s for the request to finish, successfully or not.
    void sendAndWait() {
        sender.BitBtn1Click();
        ASSERT_TRUE(waitUntil([&] { return !sender.sending(); }, 20000));
    }

    HttpServer server;
    TSendMsgDlgForm form;
    TScriptedDialogs dialogs;
    // The target pairs the form's address with the pass value that the request carries as its
    // first parameter.
    TSendMsg sender{form, dialogs,
                    TSendMsgTarget{QString::fromLatin1(server.url("/cgi-bin/SoftMsg/message.cgi")),
                                   QStringLiteral("abc12345")}};
    ErrorPath::Handler previous;
    QStringList errors;
    int closed = 0;
};

// The two lines are joined by "\n" in the memo; the request carries them as Pass, then Main with
// the text's bytes percent-encoded and the line break as %0D%0A, then soft with its space as '+'.
TEST_F(SendMessage, TheFormGetsTheTextWithCrLfAndTheDialogClosesWithAConfirmation) {
    server.route("/cgi-bin/SoftMsg/message.cgi", {});
    form.Memo1.setText(QStringLiteral("こんにちは\nまたね"));
    sender.BitBtn1Click();
    // The server answers on this thread: the request cannot have blocked it.
    EXPECT_TRUE(sender.sending());
    EXPECT_FALSE(form.BitBtn1.enabled()) << "one message per press";
    ASSERT_TRUE(waitUntil([&] { return !sender.sending(); }, 20000));

    ASSERT_EQ(server.requests().size(), 1);
    const HttpServer::Request request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target,
              "/cgi-bin/SoftMsg/message.cgi?Pass=abc12345"
              "&Main=%82%B1%82%F1%82%C9%82%BF%82%CD%0D%0A%82%DC%82%BD%82%CB&soft=Kazaguru+1.25");
    // Both headers are fixed values the form receives with each request.
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(request.header("Accept"), "text/html, */*");
    // Success shows one confirmation, asks once for the dialog to close and reports no error.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("送信が完了しました。")});
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

// Status 500 gives one error naming the status but not the pass value; nothing is confirmed or
// closed, and the text and enabled button stay so the DJ can retry. After the route is replaced
// with a default answer, the retry succeeds and the error count stays at one.
TEST_F(SendMessage, AFailedRequestIsReportedAndKeepsTheText) {
    HttpServer::Response failure;
    failure.status = 500;
    failure.body = "<html>Internal Server Error</html>";
    server.route("/cgi-bin/SoftMsg/message.cgi", failure);
    form.Memo1.setText(QStringLiteral("keep me"));
    sendAndWait();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("500"))) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains(QStringLiteral("abc12345"))) << "the pass token stays out of the error";
    EXPECT_TRUE(dialogs.messages().isEmpty()) << "not reported as sent";
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(form.Memo1.text(), QStringLiteral("keep me"));
    EXPECT_TRUE(form.BitBtn1.enabled());

    // The DJ tries again once the form works.
    server.route("/cgi-bin/SoftMsg/message.cgi", {});
    sendAndWait();
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(errors.size(), 1);
}

// A second sender on the same form, aimed at a port without a server: one error, no confirmation,
// no close, the text kept.
TEST_F(SendMessage, NoServerIsReportedToo) {
    TSendMsg unreachable{
        form,
        dialogs,
        {QStringLiteral("http://127.0.0.1:%1/m.cgi").arg(freeTcpPort()), QStringLiteral("abc12345")}};
    QObject::connect(&unreachable, &TSendMsg::closeRequested, [this] { ++closed; });
    form.Memo1.setText(QStringLiteral("x"));
    unreachable.BitBtn1Click();
    ASSERT_TRUE(waitUntil([&] { return !unreachable.sending(); }, 20000));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(form.Memo1.text(), QStringLiteral("x"));
}

// An empty target disables the button from construction; a click then sends nothing and never
// enters the sending state. A form of its own leaves the fixture's form untouched.
TEST_F(SendMessage, WithoutAFormAddressNothingIsSent) {
    TSendMsgDlgForm own;
    TSendMsg none{own, dialogs, TSendMsgTarget{}};
    EXPECT_FALSE(own.BitBtn1.enabled());
    none.BitBtn1Click();
    EXPECT_FALSE(none.sending());
    spinEventLoop(200);
    EXPECT_EQ(server.connectionCount(), 0);
}

// The request has reached the server, which never answers; pressing the other button and
// destroying the sender must drop the request without reporting an error or a confirmation.
TEST_F(SendMessage, ClosingWhileTheFormIsSilentAbandonsTheRequestQuietly) {
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route("/cgi-bin/SoftMsg/message.cgi", silent);
    {
        TSendMsg leaving{form, dialogs,
                         TSendMsgTarget{QString::fromLatin1(server.url("/cgi-bin/SoftMsg/message.cgi")),
                                        QStringLiteral("abc12345")}};
        leaving.BitBtn1Click();
        ASSERT_TRUE(server.waitForRequests(1));
        leaving.BitBtn2Click();
    } // the dialog goes away with its sender
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
