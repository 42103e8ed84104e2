// The tests' certificates, made fresh for each fixture (valid two days) with the openssl command.
#include "support/tls_certificates.h"

#include "support/peers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

namespace kz::test {

namespace {

// EC keys: made in milliseconds, where RSA keys would cost a test seconds.
const QStringList kNewKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// An unreadable file gives an empty array, not an error; finish() instead fails when Qt cannot
// read the certificate.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The authority comes first because makeSigned() signs with its certificate and authority.key; the
// && chain stops at the first failed step, leaving m_ok false and every later certificate unmade.
TlsCertificates::TlsCertificates() {
    if (!m_dir.isValid()) {
        ADD_FAILURE() << "no temporary folder for the certificates";
        return;
    }
    // makeSigned() builds this same path for -CAkey.
    const QString authorityKey = m_dir.filePath(QStringLiteral("authority.key"));
    m_ok = openssl(QStringList{"req", "-x509"} + kNewKey +
                   QStringList{"-keyout", authorityKey, "-out", authority(), "-days", "2", "-subj",
                               "/CN=Kazaguru test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                               "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           makeSigned(QStringLiteral("loopback"), QStringLiteral("IP:127.0.0.1"), &loopback) &&
           makeSigned(QStringLiteral("othername"), QStringLiteral("DNS:other.example"), &otherName);
    // Without the signed ones, the self-signed certificate is not made either.
    if (!m_ok) return;
    const QString name = QStringLiteral("selfsigned");
    m_ok = openssl(QStringList{"req", "-x509"} + kNewKey +
                   QStringList{"-keyout", m_dir.filePath(name + ".key"), "-out",
                               m_dir.filePath(name + ".pem"), "-days", "2", "-subj", "/CN=127.0.0.1",
                               "-addext", "subjectAltName=IP:127.0.0.1"}) &&
           finish(name, &selfSigned);
}

// Bounded at 30 s; a failure is a non-fatal gtest failure showing the command line, the run's
// error and openssl's stderr.
bool TlsCertificates::openssl(const QStringList& args) {
    const ProcessResult r = runProcess(QStringLiteral("openssl"), args, 30000);
    if (!r.ok())
        ADD_FAILURE() << "openssl " << args.join(u' ').toStdString() << ": " << r.error.toStdString()
                      << r.err.toStdString();
    return r.ok();
}

// Writes the extensions (the given subjectAltName, not a CA, server authentication), makes a new
// EC key and request, then has the authority sign it. An unopenable extension file returns false
// with no test failure.
bool TlsCertificates::makeSigned(const QString& name, const QString& subjectAltName, Server* server) {
    const QString request = m_dir.filePath(name + ".csr"), extensions = m_dir.filePath(name + ".ext");
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=" + subjectAltName.toLatin1() +
              "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // Static, so it counts across every instance in the process: the first fixture's certificates
    // get serials 2 and 3, the next fixture's 4 and 5.
    static int serial = 1;
    return openssl(QStringList{"req", "-new"} + kNewKey +
                   QStringList{"-keyout", m_dir.filePath(name + ".key"), "-out", request, "-subj",
                               "/CN=" + name}) &&
           openssl({"x509", "-req", "-in", request, "-CA", authority(), "-CAkey",
                    m_dir.filePath(QStringLiteral("authority.key")), "-set_serial", QString::number(++serial),
                    "-days", "2", "-extfile", extensions, "-out", m_dir.filePath(name + ".pem")}) &&
           finish(name, server);
}

// Writes the key, then the certificate, into the combined file, and takes the SHA-256 digest only
// when Qt reads exactly one certificate from the .pem.
bool TlsCertificates::finish(const QString& name, Server* server) {
    server->certificate = m_dir.filePath(name + ".pem");
    server->key = m_dir.filePath(name + ".key");
    server->combined = m_dir.filePath(name + "-combined.pem");
    QFile combined(server->combined);
    if (!combined.open(QIODevice::WriteOnly)) return false;
    combined.write(readFile(server->key) + readFile(server->certificate));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(server->certificate);
    if (certificates.size() != 1) {
        ADD_FAILURE() << "Qt cannot read " << server->certificate.toStdString();
        return false;
    }
    server->sha256 = certificates.first().digest(QCryptographicHash::Sha256);
    return true;
}

// Starts from Qt's defaults; an unreadable certificate file leaves no local certificate set, and
// the key is read as EC, the kind kNewKey makes.
QSslConfiguration TlsCertificates::serverConfiguration(const Server& server) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(server.certificate);
    if (!certificates.isEmpty()) configuration.setLocalCertificate(certificates.first());
    configuration.setPrivateKey(QSslKey(readFile(server.key), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    return configuration;
}

} // namespace kz::test
