// The call port over real TCP on loopback: PCM sent in odd chunks arrives whole and in order, one
// sender at a time, a new sender starts on a sample boundary, only 127.0.0.1 listens, and a port
// in use is refused.
#include "audio/inputs/callport.h"
#include "audio/streams/pushstream.h"
#include "support/peers.h"

#include <QFile>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

const TAudioFormat kCallFormat{16000, 1};

QByteArray pattern(qsizetype n, int seed) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((i * 7 + seed) & 0xff);
    return bytes;
}

QByteArray drain(TPushStream& stream) {
    QByteArray out(int(stream.capacity()), Qt::Uninitialized);
    out.resize(int(stream.read(out.data(), out.size())));
    return out;
}

struct Sender {
    QTcpSocket socket;
    bool connectTo(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }
};

TEST(CallPort, OddChunksArriveWholeOneSenderAtATimeAndANewSenderStartsAligned) {
    auto stream = std::make_shared<TPushStream>(kCallFormat, 1 << 20);
    TCallPort port(stream);
    QString why;
    ASSERT_TRUE(port.listen(freeTcpPort(), &why)) << why.toStdString();

    Sender first;
    ASSERT_TRUE(first.connectTo(port.port()));
    // Each chunk is taken by a read event of its own before the next goes, so every boundary
    // (1, 3 and 4093 bytes: odd ones) is a boundary the port sees.
    const QByteArray sent = pattern(3 * (1 + 3 + 4093), 1);
    qsizetype at = 0;
    for (int round = 0; round < 3; ++round)
        for (const int chunk : {1, 3, 4093}) {
            first.socket.write(sent.mid(at, chunk));
            first.socket.flush();
            at += chunk;
            ASSERT_TRUE(waitUntil([&] { return port.bytesReceived() == at; }, 3000)) << "chunk of " << chunk;
        }
    // 12291 bytes: the last half sample waits for its other half.
    EXPECT_EQ(drain(*stream), sent.left(sent.size() - 1));

    // A second sender is shut out while the first is connected; nothing of it arrives.
    Sender second;
    ASSERT_TRUE(second.connectTo(port.port()));
    second.socket.write(pattern(100, 2));
    EXPECT_TRUE(waitUntil([&] { return second.socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
    first.socket.write(QByteArray("\x01\x02\x03", 3));
    ASSERT_TRUE(waitUntil([&] { return port.bytesReceived() == at + 3; }, 3000));
    EXPECT_EQ(drain(*stream), sent.right(1) + QByteArray("\x01\x02\x03", 3)) << "the first sender goes on";

    // The first leaves half a sample behind; the next sender starts on a sample boundary.
    first.socket.write(QByteArray("\x04", 1));
    ASSERT_TRUE(waitUntil([&] { return port.bytesReceived() == at + 4; }, 3000));
    first.socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return !port.hasSender(); }, 3000));
    Sender third;
    ASSERT_TRUE(third.connectTo(port.port()));
    third.socket.write(QByteArray("\x10\x20\x30\x40", 4));
    ASSERT_TRUE(waitUntil([&] { return port.bytesReceived() == at + 8; }, 3000));
    EXPECT_EQ(drain(*stream), QByteArray("\x10\x20\x30\x40", 4));
}

// The listening sockets of /proc/net/tcp and tcp6 on a port, as "address:port" in the kernel's hex.
QStringList listenersOn(quint16 port) {
    QStringList found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A") continue; // 0A: listening
            const QByteArray local = fields[1];
            if (local.endsWith(':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0')))
                found << QString::fromLatin1(local);
        }
    }
    return found;
}

TEST(CallPort, OnlyTheLoopbackAddressListensAndAPortInUseIsRefused) {
    auto stream = std::make_shared<TPushStream>(kCallFormat);
    TCallPort port(stream);
    QString why;
    const quint16 number = freeTcpPort();
    ASSERT_TRUE(port.listen(number, &why)) << why.toStdString();
    EXPECT_EQ(listenersOn(number),
              QStringList{QStringLiteral("0100007F:%1").arg(number, 4, 16, QChar(u'0')).toUpper()});
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        QTcpSocket outside;
        outside.connectToHost(address, number);
        EXPECT_FALSE(outside.waitForConnected(1000)) << address.toString().toStdString();
    }

    // Taken by someone else: refused with the reason, nothing listening of ours.
    TCallPort other(stream);
    EXPECT_FALSE(other.listen(number, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(other.isListening());
    port.close();
    EXPECT_TRUE(listenersOn(number).isEmpty());
}

} // namespace
