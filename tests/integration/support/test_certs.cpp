// Test certificates made with `openssl req -x509`.
#include "support/test_certs.h"

#include <QSslKey>
#include <QSslSocket>

#include "support/peers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace kz::test {

namespace {

constexpr int kOpensslTimeoutMs = 20000;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A temporary folder in the system default place. Owner-only access to it is widened to read and
// search for everyone.
TestCerts::TestCerts() : m_dir(std::make_unique<QTemporaryDir>()) {
    // Until authority() has made the certificate, the stored record carries an error, so the first
    // call makes it.
    m_authority.error = QStringLiteral("not made yet");
    // icecast2 reads the bundles after it has dropped to its own user.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
}

TestCerts::~TestCerts() = default;

const TestCertificate& TestCerts::authority() {
    // Made only while no good authority is stored, so a failed attempt is retried on the next
    // call. It is made self-signed, since signedByAuthority is false.
    if (!m_authority.ok())
        m_authority = make(QStringLiteral("authority"), QStringLiteral("/CN=Kazaguru test authority"),
                           {QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                           false);
    return m_authority;
}

TestCertificate TestCerts::signedFor(const QString& name, const QString& ip) {
    // If the authority cannot be made, its record, with its error, is returned in place of the
    // requested certificate.
    if (!authority().ok()) return authority();
    return make(name, QStringLiteral("/CN=") + ip,
                {QStringLiteral("subjectAltName=IP:%1,DNS:localhost").arg(ip),
                 QStringLiteral("basicConstraints=CA:FALSE")},
                true);
}

TestCertificate TestCerts::selfSigned(const QString& name) {
    return make(name, QStringLiteral("/CN=127.0.0.1"),
                {QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")}, false);
}

// Files are named after name (name.pem, name-bundle.pem, name.key), so making the same name twice
// overwrites the earlier files.
TestCertificate TestCerts::make(const QString& name, const QString& subject, const QStringList& extensions,
                                bool signedByAuthority) {
    TestCertificate made;
    if (!m_dir->isValid()) {
        made.error = QStringLiteral("no temporary folder: %1").arg(m_dir->errorString());
        return made;
    }
    made.certPath = m_dir->filePath(name + QStringLiteral(".pem"));
    made.bundlePath = m_dir->filePath(name + QStringLiteral("-bundle.pem"));
    const QString keyPath = m_dir->filePath(name + QStringLiteral(".key"));
    QStringList args{QStringLiteral("req"),
                     QStringLiteral("-x509"),
                     QStringLiteral("-newkey"),
                     QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"),
                     QStringLiteral("ec_paramgen_curve:prime256v1"),
                     QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"),
                     keyPath,
                     QStringLiteral("-out"),
                     made.certPath,
                     QStringLiteral("-days"),
                     QStringLiteral("30"),
                     QStringLiteral("-subj"),
                     subject};
    // Each extension becomes its own -addext pair.
    for (const QString& extension : extensions)
        args << QStringLiteral("-addext") << extension;
    if (signedByAuthority)
        args << QStringLiteral("-CA") << m_authority.certPath << QStringLiteral("-CAkey")
             << m_dir->filePath(QStringLiteral("authority.key"));
    const ProcessResult run = runProcess(QStringLiteral("openssl"), args, kOpensslTimeoutMs);
    if (!run.ok()) {
        // The error repeats the whole openssl command line along with the process error and
        // openssl's stderr.
        made.error =
            QStringLiteral("openssl %1: %2 %3").arg(args.join(u' '), run.error, QString::fromUtf8(run.err));
        return made;
    }
    return finish(made, keyPath);
}

TestCertificate TestCerts::expired(const QString& name) {
    TestCertificate made;
    // Like signedFor(), a failed authority is returned in place of the certificate.
    if (!authority().ok()) return authority();
    made.certPath = m_dir->filePath(name + QStringLiteral(".pem"));
    made.bundlePath = m_dir->filePath(name + QStringLiteral("-bundle.pem"));
    const QString keyPath = m_dir->filePath(name + QStringLiteral(".key"));
    const QString request = m_dir->filePath(name + QStringLiteral(".csr"));
    // `req -x509` cannot date a certificate in the past; `ca` can, with a minimal database.
    const QString config = m_dir->filePath(name + QStringLiteral(".cnf"));
    QFile index(m_dir->filePath(name + QStringLiteral(".index")));
    QFile configFile(config);
    // Opening the index write-only creates it empty or empties an old one, giving `ca` a fresh
    // database. The serial file is left to -create_serial.
    if (!index.open(QIODevice::WriteOnly) || !configFile.open(QIODevice::WriteOnly) ||
        configFile.write(
            QStringLiteral("[ca]\ndefault_ca = test\n[test]\ndatabase = %1.index\nnew_certs_dir = %2\n"
                           "serial = %1.serial\ndefault_md = sha256\npolicy = any\n"
                           "copy_extensions = copy\nunique_subject = no\n[any]\ncommonName = supplied\n")
                .arg(m_dir->filePath(name), m_dir->path())
                .toUtf8()) < 0) {
        made.error = QStringLiteral("cannot write %1").arg(config);
        return made;
    }
    // Closed so the configuration is on disk before openssl reads it.
    configFile.close();
    const QList<QStringList> steps{
        {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), request, QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=IP:127.0.0.1")},
        {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"), config,
         QStringLiteral("-create_serial"), QStringLiteral("-cert"), m_authority.certPath,
         QStringLiteral("-keyfile"), m_dir->filePath(QStringLiteral("authority.key")), QStringLiteral("-in"),
         request, QStringLiteral("-out"), made.certPath, QStringLiteral("-startdate"),
         QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"), QStringLiteral("20200201000000Z"),
         QStringLiteral("-notext")}};
    // The request is made first, then signed; the first failing step ends the run with its error.
    for (const QStringList& args : steps) {
        const ProcessResult run = runProcess(QStringLiteral("openssl"), args, kOpensslTimeoutMs);
        if (!run.ok()) {
            made.error = QStringLiteral("openssl %1: %2 %3")
                             .arg(args.join(u' '), run.error, QString::fromUtf8(run.err));
            return made;
        }
    }
    return finish(made, keyPath);
}

TestCertificate TestCerts::finish(TestCertificate made, const QString& keyPath) {
    QFile bundle(made.bundlePath);
    // The bundle is the certificate followed by its key; an unreadable part adds nothing rather
    // than failing here.
    if (!bundle.open(QIODevice::WriteOnly) || bundle.write(readAll(made.certPath) + readAll(keyPath)) < 0) {
        made.error = QStringLiteral("cannot write %1").arg(made.bundlePath);
        return made;
    }
    // Readable by group and others, so a server that has dropped to its own user can still read
    // it.
    bundle.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(made.certPath);
    // Anything but exactly one certificate in the file counts as failure.
    if (certificate.size() != 1) {
        made.error = QStringLiteral("openssl made no certificate in %1").arg(made.certPath);
        return made;
    }
    made.sha256 = certificate.first().digest(QCryptographicHash::Sha256);
    // keyPath is set only on success; every failure path returns the record with an error and no
    // key path.
    made.keyPath = keyPath;
    return made;
}

QSslConfiguration TestCerts::serverConfiguration(const TestCertificate& certificate) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate.certPath);
    // A missing or unreadable certificate leaves the default local certificate in place.
    if (!certificates.isEmpty()) configuration.setLocalCertificate(certificates.first());
    // The key is read as elliptic-curve, matching the prime256v1 keys that make() and expired()
    // generate.
    configuration.setPrivateKey(QSslKey(readAll(certificate.keyPath), QSsl::Ec));
    // With VerifyNone, the server side neither requests nor checks a client certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace kz::test
