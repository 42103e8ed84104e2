// Certificates for TLS tests, made by openssl in a temporary folder: a test authority (to be named
// in SSL_CERT_FILE), certificates it signed, and self-signed ones.
//
// Thread rules: the test's main thread; every openssl run is bounded in time.
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace kz::test {

struct TestCertificate {
    QString certPath;   // the certificate, PEM
    QString bundlePath; // certificate and key in one PEM, as icecast2 takes it
    QString keyPath;    // the key alone, PEM, unencrypted
    QByteArray sha256;  // of the certificate's DER form
    QString error;      // openssl failed
    bool ok() const { return error.isEmpty(); }
};

class TestCerts {
public:
    TestCerts();
    ~TestCerts();
    TestCerts(const TestCerts&) = delete;
    TestCerts& operator=(const TestCerts&) = delete;

    // The authority, made at the first call.
    const TestCertificate& authority();
    // A certificate for `ip` (and localhost) signed by the authority; `name` names its files.
    TestCertificate signedFor(const QString& name, const QString& ip = QStringLiteral("127.0.0.1"));
    // A self-signed certificate for 127.0.0.1 (and localhost).
    TestCertificate selfSigned(const QString& name);
    // A certificate for 127.0.0.1 signed by the authority that was valid in January 2020 only.
    TestCertificate expired(const QString& name);

    // A QSslServer's configuration presenting `certificate` (clients show none).
    static QSslConfiguration serverConfiguration(const TestCertificate& certificate);

private:
    TestCertificate make(const QString& name, const QString& subject, const QStringList& extensions,
                         bool signedByAuthority);
    // Writes the bundle and takes the fingerprint of a certificate openssl has made.
    TestCertificate finish(TestCertificate made, const QString& keyPath);

    std::unique_ptr<QTemporaryDir> m_dir;
    TestCertificate m_authority;
};

} // namespace kz::test
