// Ports, waiting and child processes for the integration-test peers.
#include "support/peers.h"

#include <cmath>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace kz::test {

namespace {

// Below Linux's ephemeral range (32768 and up), where outgoing connections take their local ports.
constexpr quint16 kFirstPort = 20000;
// Random ports come from bounded(kFirstPort, kLastPort), which never returns kLastPort itself, so
// a single port is at most 31999 and a pair's second port at most 32000, still below 32768.
constexpr quint16 kLastPort = 32000;
constexpr int kPortAttempts = 500;

// A function-local static set shared by every pick in the process and never emptied, so a port
// handed out once is never handed out again, even after its user has closed it.
QSet<quint16>& handedOut() {
    static QSet<quint16> ports;
    return ports;
}

// The probe stops listening when it is destroyed on return, so this only proves the port was free
// at that moment; another program can still take it before the caller binds.
bool canBind(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Tries up to kPortAttempts random starting ports; a run of count ports counts only if none was
// handed out before and each binds now. On any miss it starts over at a fresh random port, and on
// success every port of the run is recorded.
quint16 pickPort(int count) {
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(kFirstPort, kLastPort));
        bool free = true;
        for (int i = 0; i < count && free; ++i)
            free = !handedOut().contains(port + i) && canBind(port + i);
        if (!free) continue;
        for (int i = 0; i < count; ++i)
            handedOut().insert(port + i);
        return port;
    }
    // qFatal does not return, so the test program aborts here.
    qFatal("no free TCP port on 127.0.0.1 after %d attempts", kPortAttempts);
}

} // namespace

quint16 freeTcpPort() {
    return pickPort(1);
}

quint16 freeTcpPortPair() {
    return pickPort(2);
}

// A negative ms is treated as 0, which still runs the loop once until the zero-length timer fires.
void spinEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is checked before any wait, so one that already holds returns true even with
// timeoutMs 0. The last wait is cut to the time left: with timeoutMs 50 and pollMs 20 the loop
// spins 20, 20 and 10 ms, checks once more, then returns false.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) return false;
        spinEventLoop(static_cast<int>(std::min<qint64>(pollMs, left)));
    }
    return true;
}

// Only the left channel is used (even indexes). A mean square under 1000 (RMS under about 31.6)
// returns 0, and so do frames of 0 or less and an empty list. Among equal powers the first
// frequency listed wins.
int dominantTone(const int16_t* stereo, qint64 frames, const QList<int>& frequencies) {
    double energy = 0;
    for (qint64 i = 0; i < frames; ++i)
        energy += double(stereo[2 * i]) * stereo[2 * i];
    if (frames <= 0 || energy / double(frames) < 1000.0) return 0;
    double best = 0;
    int bestHz = 0;
    for (const int hz : frequencies) {
        const double k = 2 * std::cos(2 * M_PI * hz / 44100.0);
        double s1 = 0, s2 = 0;
        for (qint64 i = 0; i < frames; ++i) {
            const double s = stereo[2 * i] + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // The squared magnitude at exactly hz, which need not fall on a DFT bin.
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > best) {
            best = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

// Scaling the magnitude by 2/N gives the sine's peak: a tone of amplitude 1000 over whole periods
// gives a magnitude of about 1000·N/2, so this returns about 1000. The max with 0 keeps rounding
// from taking a negative square root.
double toneAmplitude(const int16_t* stereo, qint64 frames, int hz) {
    const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qint64 i = 0; i < frames; ++i) {
        const double s0 = stereo[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return frames > 0 ? 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(frames) : 0;
}

// A frame is 4 bytes. One second (176400 bytes) gives 44100 frames, so 10 windows. A trailing
// partial window is ignored. With an even number of windows above 200, the median is the upper
// middle one.
Heard listen(const QByteArray& stereoPcm, int hz) {
    constexpr qint64 kWindow = 4410; // 100 ms
    const auto* s = reinterpret_cast<const int16_t*>(stereoPcm.constData());
    const qint64 frames = stereoPcm.size() / 4;
    std::vector<double> present;
    Heard heard;
    for (qint64 at = 0; at + kWindow <= frames; at += kWindow) {
        const double a = toneAmplitude(s + 2 * at, kWindow, hz);
        heard.loudest = std::max(heard.loudest, a);
        if (a > 200) present.push_back(a);
    }
    heard.windows = int(present.size());
    if (!present.empty()) {
        std::nth_element(present.begin(), present.begin() + long(present.size() / 2), present.end());
        heard.median = present[present.size() / 2];
    }
    return heard;
}

// The QProcess is destroyed even when it was not running. After SIGKILL, waitForFinished blocks
// for up to 5 s without the event loop.
void stopChild(std::unique_ptr<QProcess>& process, int graceMs) {
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate(); // SIGTERM to the PID
        if (!waitUntil([&] { return process->state() == QProcess::NotRunning; }, graceMs)) {
            process->kill(); // SIGKILL to the PID
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

// The process gets no stdin. A failed start returns exitCode -1 with error set. QProcess buffers
// the output during the waits, and it is read only at the end, after a kill as well.
ProcessResult runProcess(const QString& program, const QStringList& args, int timeoutMs) {
    ProcessResult result;
    QProcess process;
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(5000)) {
        result.error = QStringLiteral("cannot run %1: %2").arg(program, process.errorString());
        return result;
    }
    // Output is read as it comes (the event loop runs), so a chatty program never blocks on a full pipe.
    const bool finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs, 10);
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
        result.error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.error = QStringLiteral("%1 crashed").arg(program);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace kz::test
