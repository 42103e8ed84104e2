// A DJ on their own icecast2 without a directory list: the program goes on air, listeners connect
// and leave, and the counts come from the server's status JSON, the first of them a few seconds
// after going on air without waiting for the minute tick.
#include "directory/listenerstats.h"
#include "support/programfixture.h"

#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

// A listener that stays connected until it is dropped; what it hears is thrown away.
std::unique_ptr<QTcpSocket> listenTo(const QUrl& url) {
    auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket* s = socket.get();
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
    s->connectToHost(QStringLiteral("127.0.0.1"), quint16(url.port()));
    if (!s->waitForConnected(3000)) return nullptr;
    s->write("GET " + url.path().toUtf8() + " HTTP/1.0\r\nUser-Agent: listener\r\n\r\n");
    return socket;
}

class ListenerStatsIcecast : public ProgramFixture {
protected:
    ListenerStatsIcecast() : ProgramFixture(QStringLiteral("Counted")) {
        QObject::connect(&stats, &TListenerStats::passEnded, [this] { ++passes; });
    }
    // The server's own count for the mount, waited for until it is `n`.
    bool serverCounts(int n) {
        const auto counted = [n](const QJsonObject& source) {
            return source.value("listeners").toInt(-1) == n;
        };
        return counted(server.waitForSource(QStringLiteral("/live"), 5000, counted));
    }

    IcecastServer server;
    TListenerStats stats{form.Model, form.Broadcaster};
    int passes = 0;
};

TEST_F(ListenerStatsIcecast, TwoListenersAreCountedFromTheServersStatus) {
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    form.Model.Form1.SpinPort.setValue(server.port());
    form.Broadcaster.BitStartClick();
    ASSERT_TRUE(waitOnAir()) << errorTexts();

    // Audio at its real pace, so the server keeps the source and its listeners.
    const QByteArray mp3 = makeMp3(30, 22050, 64, true);
    qsizetype sent = 0;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (!form.Broadcaster.connection().isConnected() || sent >= mp3.size()) return;
        form.Broadcaster.connection().write(mp3.mid(sent, 800));
        sent += 800;
    });
    form.Broadcaster.connection().write(mp3.left(8000));
    sent = 8000;
    pace.start(100);

    auto first = listenTo(server.url(QStringLiteral("/live")));
    auto second = listenTo(server.url(QStringLiteral("/live")));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(serverCounts(2));

    // The first pass comes on its own, a few seconds after going on air.
    ASSERT_TRUE(waitUntil([&] { return passes == 1; }, 15000)) << stats.LastError.toStdString();
    // icecast counts no total; its peak is the least the total can be, never 0 while two listen.
    EXPECT_EQ(stats.Figures, (TListenerFigures{2, 2, 2, false})) << stats.LastError.toStdString();
    EXPECT_EQ(form.Model.Form1.LabelListener.caption(), QStringLiteral("2"));
    EXPECT_EQ(form.Model.Form1.LabelTotalListener.caption(), QStringLiteral("2"));
    EXPECT_EQ(form.Model.Form1.GaugeMAXListener.position(), 2);

    // One leaves: the count follows at the next tick, the peak stays.
    first.reset();
    ASSERT_TRUE(serverCounts(1));
    stats.Timer8Timer();
    ASSERT_TRUE(waitUntil([&] { return passes == 2; }, 20000));
    EXPECT_EQ(stats.Figures, (TListenerFigures{1, 2, 2, false}));

    // Off air the next tick shows zeros.
    form.Broadcaster.BitFinalClick();
    stats.Timer8Timer();
    EXPECT_EQ(stats.Figures, TListenerFigures{});
    EXPECT_EQ(form.Model.Form1.LabelMAXListener.caption(), QStringLiteral("0"));
    EXPECT_TRUE(errors.texts.isEmpty()) << errorTexts();
}

} // namespace
