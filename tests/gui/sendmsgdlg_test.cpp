// The message-to-the-author dialog with a local HTTP server as the author's form: what the DJ types
// is what the form gets, the window stays usable while it sends, and a failure keeps the text.
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "support/http_server.h"
#include "support/peers.h"
#include "ui/sendmsgdlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

// Each test gets a dialog already shown, a local HTTP server for it to send to, and every error
// reported through ErrorPath collected in `errors`.
class SendMsgDlgTest : public ::testing::Test {
protected:
    SendMsgDlgTest() {
        // The handler in place before is kept and put back by the destructor, so other tests do
        // not see this fixture's handler.
        previous = ErrorPath::install([this](const std::exception& e) { errors << errorMessage(e); });
        dlg.show();
    }
    ~SendMsgDlgTest() override { ErrorPath::install(previous); }
    template <typename W> W* widget(const char* name) { return dlg.findChild<W*>(QString::fromLatin1(name)); }
    // The first line is typed, then each later line after a Return key, so "a\nb" reaches the memo
    // as a, Return, b. An ASSERT failure here returns only from this helper, not from the test.
    void typeAndSend(const QString& text) {
        QPlainTextEdit* memo = widget<QPlainTextEdit>("Memo1");
        ASSERT_NE(memo, nullptr);
        memo->setFocus();
        QTest::keyClicks(memo, text.section(u'\n', 0, 0));
        for (const QString& line : text.split(u'\n').mid(1)) {
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, line);
        }
        QPushButton* send = widget<QPushButton>("BitBtn1");
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton);
        // Waits up to 20 s for the send to finish, so the checks that follow see the completed
        // exchange.
        ASSERT_TRUE(waitUntil([&] { return !dlg.sender().sending(); }, 20000));
    }

    // `server` is declared before `dlg`, and members are built in declaration order, so its URL
    // exists when the dialog is given it.
    HttpServer server;
    TScriptedDialogs dialogs;
    TSendMsgDlg dlg{dialogs,
                    TSendMsgTarget{QString::fromLatin1(server.url("/m.cgi")), QStringLiteral("abc12345")}};
    ErrorPath::Handler previous;
    QStringList errors;
};

TEST_F(SendMsgDlgTest, ShowsItsTextsAndSendsWhatTheDjTyped) {
    // Without the language's texts the built-in ones.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("SendMsgDlg"));
    EXPECT_EQ(widget<QLabel>("Label1")->text(), QStringLiteral("一言メッセージ"));
    EXPECT_EQ(widget<QPushButton>("BitBtn1")->text(), QStringLiteral("送る"));
    EXPECT_EQ(widget<QPushButton>("BitBtn2")->text(), QStringLiteral("閉じる"));

    server.route("/m.cgi", {});
    typeAndSend(QStringLiteral("Hello\nthere"));
    ASSERT_EQ(server.requests().size(), 1);
    // The Return typed between the lines arrives in Main as %0D%0A.
    EXPECT_EQ(server.requests()[0].target, "/m.cgi?Pass=abc12345&Main=Hello%0D%0Athere&soft=Kazaguru+1.25");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("送信が完了しました。")});
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SendMsgDlgTest, AnErrorAnswerLeavesTheDialogOpenWithTheText) {
    HttpServer::Response failure;
    failure.status = 500;
    // A 500 answer must count as a failure: one error is reported, no message is shown, and the
    // dialog and its text stay.
    server.route("/m.cgi", failure);
    typeAndSend(QStringLiteral("keep\nme"));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(widget<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("keep\nme"));
    EXPECT_TRUE(widget<QPushButton>("BitBtn1")->isEnabled());

    // Close only hides the dialog; the request count stays at the one send made before.
    QTest::mouseClick(widget<QPushButton>("BitBtn2"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(server.requests().size(), 1) << "closing sends nothing";
}

} // namespace
