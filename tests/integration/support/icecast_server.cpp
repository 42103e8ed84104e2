// icecast2 as a child process of the test, with its config and logs in a temporary folder.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kz::test {

namespace {

constexpr int kReadyTimeoutMs = 10000;
constexpr int kProbeTimeoutMs = 1000;
constexpr int kStatusTimeoutMs = 5000;
constexpr int kStartAttempts = 3;
// icecast2 needs about 3 s for a graceful shutdown; nothing in the temporary folder needs it at the end.
constexpr int kTeardownGraceMs = 1000;
constexpr int kLogTailLines = 60;
// icecast reports this on its terminal (error.log is not open yet) and carries on with the sockets it
// got, so a taken port shows only there.
constexpr char kBindFailure[] = "Could not create listener socket";
const char* const kUser = "icecast2";
const char* const kGroup = "icecast";

bool isRoot() {
    return geteuid() == 0;
}

// As root icecast drops to its own user, which must be able to walk down to the log folder.
bool traversableByOthers(const QString& path) {
    QDir dir(QFileInfo(path).canonicalFilePath());
    while (true) {
        struct stat info {};
        if (::stat(QFile::encodeName(dir.path()).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        if (dir.isRoot()) return true;
        dir.cdUp();
    }
}

QString xml(const QString& text) {
    return text.toHtmlEscaped();
}

QByteArray readFrom(const QString& path, qint64 offset) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    file.seek(std::min(offset, file.size()));
    return file.readAll();
}

// The lines worth showing when a start fails: no debug chatter, only the end.
QString readableTail(const QByteArray& log) {
    QStringList lines;
    for (const QByteArray& line : log.split('\n'))
        if (!line.trimmed().isEmpty() && !line.contains(" DBUG ")) lines << QString::fromUtf8(line);
    if (lines.size() > kLogTailLines) lines = lines.mid(lines.size() - kLogTailLines);
    return lines.isEmpty() ? QStringLiteral("(empty)") : lines.join(u'\n');
}

bool isStatusJson(const HttpReply& reply) {
    // Right after start icecast can serve status-json.xsl before its statistics are filled in, and the
    // stylesheet then writes broken JSON; such a server is not ready yet.
    return reply.status == 200 && QJsonDocument::fromJson(reply.body).object().value(u"icestats").isObject();
}

} // namespace

IcecastServer::IcecastServer(IcecastOptions options) : m_options(std::move(options)) {
    const QString base =
        isRoot() && !traversableByOthers(QDir::tempPath()) ? QStringLiteral("/tmp") : QDir::tempPath();
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kz-icecast-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error =
            QStringLiteral("cannot create a temporary folder in %1: %2").arg(base, m_dir->errorString());
        return;
    }
    // QTemporaryDir makes 0700 folders; icecast's own user must reach its log folder inside.
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    QDir(m_dir->path()).mkdir(QStringLiteral("log"));
    const QByteArray log = QFile::encodeName(logDir());
    if (isRoot()) {
        const passwd* user = ::getpwnam(kUser);
        const group* grp = ::getgrnam(kGroup);
        if (!user || ::chown(log.constData(), user->pw_uid, grp ? grp->gr_gid : user->pw_gid) != 0)
            ::chmod(log.constData(), 0777);
    }
    pickPorts();
}

IcecastServer::~IcecastServer() {
    killProcess(kTeardownGraceMs);
}

void IcecastServer::pickPorts() {
    m_portsPicked = m_options.port == 0 || (m_options.shoutcastSocket && m_options.shoutcastPort == 0);
    m_port = m_options.port ? m_options.port : freeTcpPort();
    m_shoutcastPort = 0;
    if (m_options.shoutcastSocket)
        m_shoutcastPort = m_options.shoutcastPort ? m_options.shoutcastPort : freeTcpPortPair();
    pickTlsPorts();
}

QString IcecastServer::configPath() const {
    return m_dir->filePath(QStringLiteral("icecast.xml"));
}

QString IcecastServer::logDir() const {
    return m_dir->filePath(QStringLiteral("log"));
}

QUrl IcecastServer::url(const QString& path) const {
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(m_port);
    result.setPath(path.isEmpty() ? QStringLiteral("/") : path);
    return result;
}

bool IcecastServer::writeConfig() {
    QString sockets = QStringLiteral("  <listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address>"
                                     "</listen-socket>\n")
                          .arg(m_port);
    // icecast also listens on this port + 1 for SHOUTcast-style sources.
    if (m_shoutcastPort)
        sockets += QStringLiteral("  <listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address>\n"
                                  "    <shoutcast-mount>%2</shoutcast-mount></listen-socket>\n")
                       .arg(m_shoutcastPort)
                       .arg(xml(m_options.shoutcastMount));
    sockets += tlsConfig();
    // As root icecast refuses to run without dropping to its own user; otherwise the setting only warns.
    const QString changeOwner =
        isRoot()
            ? QStringLiteral("<changeowner><user>%1</user><group>%2</group></changeowner>").arg(kUser, kGroup)
            : QString();
    // Mounts with a charset of their own, as a Japanese server or a careful station sets them up.
    QString mounts;
    for (const QString& mount : m_options.shiftJisMounts)
        mounts += QStringLiteral("  <mount><mount-name>%1</mount-name><charset>SHIFT_JIS</charset></mount>\n")
                      .arg(xml(mount));
    for (const QString& mount : m_options.utf8Mounts)
        mounts += QStringLiteral("  <mount><mount-name>%1</mount-name><charset>UTF-8</charset></mount>\n")
                      .arg(xml(mount));
    // A relay's pieces and the like, as the test wrote them.
    for (const QString& piece : m_options.configPieces)
        mounts += piece + u'\n';
    const QString config =
        QStringLiteral(
            "<icecast>\n"
            "  <hostname>127.0.0.1</hostname>\n"
            "  <limits><clients>100</clients><sources>10</sources><queue-size>524288</queue-size>\n"
            "    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>\n"
            "    <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>\n"
            "    <burst-size>65535</burst-size></limits>\n"
            "  <authentication><source-password>%1</source-password><relay-password>%1</relay-password>\n"
            "    <admin-user>%2</admin-user><admin-password>%3</admin-password></authentication>\n"
            "%4%7"
            "  <fileserve>1</fileserve>\n"
            "  <paths><basedir>/usr/share/icecast2</basedir><logdir>%5</logdir>\n"
            "    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
            "</paths>\n"
            "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>4</loglevel>"
            "</logging>\n"
            "  <security><chroot>0</chroot>%6</security>\n"
            "</icecast>\n")
            .arg(xml(m_options.sourcePassword), xml(m_options.adminUser), xml(m_options.adminPassword),
                 sockets, xml(logDir()), changeOwner, mounts);
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(configPath(), file.errorString());
        return false;
    }
    return true;
}

bool IcecastServer::start() {
    if (!m_dir->isValid()) return false; // m_error says why
    if (isRunning()) return true;
    m_error.clear();
    for (int attempt = 1;; ++attempt) {
        const Outcome outcome = startOnce();
        if (outcome == Outcome::Ready) {
            m_everStarted = true;
            m_error.clear();
            return true;
        }
        // icecast2 2.4.4 now and then crashes when requests arrive while it is still starting (about one
        // start in a hundred on a busy machine); a fresh start on the same ports is fine. Another program
        // may have taken an auto-picked port between picking and binding: pick again, but only before the
        // first successful start, since the program under test reconnects to the same ports.
        const bool crashed = outcome == Outcome::Crashed;
        const bool repick = outcome == Outcome::PortTaken && !m_everStarted && m_portsPicked;
        if (attempt == kStartAttempts || !(crashed || repick)) return false;
        qWarning("%s\nStarting icecast2 again.", qUtf8Printable(m_error));
        if (repick) pickPorts();
    }
}

IcecastServer::Outcome IcecastServer::startOnce() {
    if (!writeConfig()) return Outcome::Failed;
    const QString outputPath = m_dir->filePath(QStringLiteral("icecast2.out"));
    m_logOffset = QFileInfo(QDir(logDir()).filePath(QStringLiteral("error.log"))).size();
    m_outputOffset = QFileInfo(outputPath).size();

    m_process = std::make_unique<QProcess>();
    // A file, not a pipe: nobody reads icecast's terminal output while the test runs.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(outputPath, QIODevice::Append);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("icecast2"), {QStringLiteral("-c"), configPath()});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run icecast2: %1").arg(m_process->errorString());
        m_process.reset();
        return Outcome::Failed;
    }

    Outcome outcome = Outcome::Failed;
    QString why = QStringLiteral("did not answer within %1 ms").arg(kReadyTimeoutMs);
    waitUntil(
        [&] {
            if (outputSinceStart().contains(kBindFailure)) {
                outcome = Outcome::PortTaken;
                why = QStringLiteral("could not bind all of its ports");
                return true;
            }
            if (m_process->state() == QProcess::NotRunning) {
                if (m_process->exitStatus() == QProcess::CrashExit) {
                    outcome = Outcome::Crashed;
                    why = QStringLiteral("crashed (signal %1) while starting").arg(m_process->exitCode());
                } else {
                    why = QStringLiteral("exited with code %1").arg(m_process->exitCode());
                }
                return true;
            }
            if (answers() && !outputSinceStart().contains(kBindFailure)) outcome = Outcome::Ready;
            return outcome == Outcome::Ready;
        },
        kReadyTimeoutMs, 50);
    if (outcome != Outcome::Ready) {
        killProcess(0);
        m_error = describeFailure(why);
    }
    return outcome;
}

bool IcecastServer::answers() const {
    if (!isStatusJson(httpGet(url(QStringLiteral("/status-json.xsl")), kProbeTimeoutMs))) return false;
    if (!m_shoutcastPort) return true;
    QUrl shoutcast = url(QStringLiteral("/status-json.xsl"));
    shoutcast.setPort(m_shoutcastPort);
    return isStatusJson(httpGet(shoutcast, kProbeTimeoutMs));
}

QString IcecastServer::describeFailure(const QString& what) const {
    const QString ports = m_shoutcastPort
                              ? QStringLiteral("127.0.0.1:%1 (SHOUTcast socket %2, sources on %3)")
                                    .arg(m_port)
                                    .arg(m_shoutcastPort)
                                    .arg(m_shoutcastPort + 1)
                              : QStringLiteral("127.0.0.1:%1").arg(m_port);
    return QStringLiteral("icecast2 on %1 %2.\nconfig: %3\noutput:\n%4\nerror.log:\n%5")
        .arg(ports, what, configPath(), readableTail(outputSinceStart()), readableTail(errorLogSinceStart()));
}

QByteArray IcecastServer::errorLogSinceStart() const {
    return readFrom(QDir(logDir()).filePath(QStringLiteral("error.log")), m_logOffset);
}

QByteArray IcecastServer::outputSinceStart() const {
    return readFrom(m_dir->filePath(QStringLiteral("icecast2.out")), m_outputOffset);
}

void IcecastServer::stop(int graceMs) {
    killProcess(graceMs);
}

void IcecastServer::kill() {
    killProcess(0);
}

void IcecastServer::killProcess(int graceMs) {
    if (!m_process) return;
    auto stopped = [this] { return m_process->state() == QProcess::NotRunning; };
    if (!stopped() && graceMs > 0) {
        m_process->terminate(); // SIGTERM to the PID
        waitUntil(stopped, graceMs);
    }
    if (!stopped()) {
        m_process->kill(); // SIGKILL to the PID
        waitUntil(stopped, 5000);
    }
    m_process.reset();
}

bool IcecastServer::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

qint64 IcecastServer::pid() const {
    return m_process ? m_process->processId() : 0;
}

QJsonObject IcecastServer::statusJson(QString* error) const {
    const HttpReply reply = httpGet(url(QStringLiteral("/status-json.xsl")), kStatusTimeoutMs);
    QString problem = reply.error;
    QJsonObject status;
    if (problem.isEmpty() && reply.status != 200)
        problem = QStringLiteral("status answered HTTP %1").arg(reply.status);
    if (problem.isEmpty()) {
        QJsonParseError parse{};
        status = QJsonDocument::fromJson(reply.body, &parse).object();
        if (parse.error != QJsonParseError::NoError || !status.value(u"icestats").isObject()) {
            problem = QStringLiteral("status is not JSON (%1): %2")
                          .arg(parse.errorString(), QString::fromUtf8(reply.body.left(500)));
            status = {};
        }
    }
    if (error) *error = problem;
    return status;
}

QJsonObject IcecastServer::sourceForMount(const QString& mount, QString* error) const {
    const QJsonValue sources = statusJson(error).value(u"icestats").toObject().value(u"source");
    // One source is written as an object, several as an array, none not at all.
    const QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    for (const QJsonValue& entry : list) {
        const QJsonObject source = entry.toObject();
        if (QUrl(source.value(u"listenurl").toString()).path() == mount) return source;
    }
    return {};
}

QJsonObject IcecastServer::waitForSource(const QString& mount, int timeoutMs,
                                         const std::function<bool(const QJsonObject&)>& accepted) const {
    QJsonObject found;
    waitUntil(
        [&] {
            found = sourceForMount(mount);
            return !found.isEmpty() && (!accepted || accepted(found));
        },
        timeoutMs, 100);
    return found;
}

void IcecastServer::pickTlsPorts() {
    m_tlsPort = 0;
    m_tlsShoutcastPort = 0;
    if (m_options.tlsBundle.isEmpty()) return;
    m_portsPicked = true;
    m_tlsPort = freeTcpPort();
    m_tlsShoutcastPort = freeTcpPort();
}

// The TLS sockets and the certificate. A shoutcast-mount socket's source port (one above) is never
// TLS, but a socket that is SHOUTcast-compatible itself is.
QString IcecastServer::tlsConfig() const {
    if (!m_tlsPort) return {};
    return QStringLiteral(
               "  <listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address><ssl>1</ssl>"
               "</listen-socket>\n"
               "  <listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address><ssl>1</ssl>\n"
               "    <shoutcast-compat>1</shoutcast-compat><shoutcast-mount>%3</shoutcast-mount>"
               "</listen-socket>\n"
               "  <paths><ssl-certificate>%4</ssl-certificate></paths>\n")
        .arg(m_tlsPort)
        .arg(m_tlsShoutcastPort)
        .arg(xml(m_options.shoutcastMount), xml(m_options.tlsBundle));
}

QUrl IcecastServer::tlsUrl(const QString& path) const {
    QUrl result = url(path);
    result.setScheme(QStringLiteral("https"));
    result.setPort(m_tlsPort);
    return result;
}

qint64 IcecastServer::sourceBytesRead(const QString& mount) const {
    QUrl stats = url(QStringLiteral("/admin/stats"));
    stats.setUserName(m_options.adminUser);
    stats.setPassword(m_options.adminPassword);
    const HttpReply reply = httpGet(stats);
    QXmlStreamReader xml(reply.body);
    bool inMount = false;
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"source") inMount = xml.attributes().value(QStringLiteral("mount")) == mount;
        if (inMount && xml.name() == u"total_bytes_read") return xml.readElementText().toLongLong();
    }
    return -1;
}

} // namespace kz::test
