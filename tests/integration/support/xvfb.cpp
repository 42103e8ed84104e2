// Xvfb as a child process of the test. -displayfd 1 makes the server print its display number on
// stdout once it accepts clients.
#include "support/xvfb.h"

#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace kz::test {

namespace {

constexpr int kReadyTimeoutMs = 10000;
constexpr int kTermGraceMs = 2000;
constexpr qint64 kMaxDisplayBytes = 64;
constexpr int kFirstDisplay = 200;
constexpr int kDisplayRange = 20000;
constexpr int kDisplayAttempts = 10;

} // namespace

XvfbServer::XvfbServer()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kz-xvfb-XXXXXX"))) {
    if (!m_dir->isValid())
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
}

XvfbServer::~XvfbServer() {
    stop();
}

bool XvfbServer::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString XvfbServer::display() const {
    return m_display < 0 ? QString() : QStringLiteral(":%1").arg(m_display);
}

QByteArray XvfbServer::output() const {
    QFile file(m_dir->filePath(QStringLiteral("xvfb.err")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool XvfbServer::start() {
    if (!m_dir->isValid()) return false;
    if (isRunning()) return true;
    m_error.clear();
    if (m_display >= 0) return startOn(m_display); // back on the display of the first start
    // A random display well above the ones that "first free" pickers (-displayfd alone, xvfb-run)
    // take, so that a display given up for a moment is not taken over by a parallel test.
    for (int attempt = 0; attempt < kDisplayAttempts; ++attempt) {
        const int display = kFirstDisplay + int(QRandomGenerator::global()->bounded(kDisplayRange));
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) continue;
        if (startOn(display)) return true;
    }
    return false;
}

bool XvfbServer::startOn(int display) {
    const QStringList args{QStringLiteral(":%1").arg(display),
                           QStringLiteral("-displayfd"),
                           QStringLiteral("1"),
                           QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"),
                           QStringLiteral("-screen"),
                           QStringLiteral("0"),
                           QStringLiteral("320x240x24")};
    m_process = std::make_unique<QProcess>();
    m_process->setStandardErrorFile(m_dir->filePath(QStringLiteral("xvfb.err")));
    // A test program that crashes takes its server with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(QStringLiteral("Xvfb"), args);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run Xvfb: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    // With a display given, -displayfd still says when the server accepts clients.
    waitUntil(
        [this] {
            return !isRunning() || m_process->canReadLine() || m_process->bytesAvailable() > kMaxDisplayBytes;
        },
        kReadyTimeoutMs);
    bool numeric = false;
    const int number = isRunning() && m_process->canReadLine()
                           ? m_process->readLine(kMaxDisplayBytes).trimmed().toInt(&numeric)
                           : -1;
    if (!numeric || number != display) {
        m_error = QStringLiteral("Xvfb %1 did not come up within %2 ms.\nerror output:\n%3")
                      .arg(args.join(u' '))
                      .arg(kReadyTimeoutMs)
                      .arg(QString::fromUtf8(output()));
        stop();
        return false;
    }
    m_display = display;
    return true;
}

void XvfbServer::stop() {
    if (!m_process) return;
    stopChild(m_process, kTermGraceMs);
}

void XvfbServer::kill() {
    if (!m_process) return;
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

} // namespace kz::test
