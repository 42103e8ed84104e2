// Certificates for TLS tests, made by the openssl command in a temporary folder of their own: a test
// authority (for SSL_CERT_FILE), a certificate for 127.0.0.1 it signed, one it signed for another
// name, and a self-signed one for 127.0.0.1. Each server certificate comes with its key, a PEM
// holding both (as icecast2 takes it) and its SHA-256 fingerprint as Qt reads it.
//
// Thread rules: the thread that runs the QCoreApplication (openssl runs with the event loop turning).
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

namespace kz::test {

class TlsCertificates {
public:
    struct Server {
        QString certificate; // PEM file
        QString key;         // PEM file, unencrypted
        QString combined;    // key and certificate in one PEM file
        QByteArray sha256;   // of the certificate's DER form
    };

    // Makes them all; a failure is a test failure (with openssl's words) and leaves ok() false.
    TlsCertificates();

    bool ok() const { return m_ok; }
    // The test authority's certificate (PEM): what SSL_CERT_FILE names to trust it.
    QString authority() const { return m_dir.filePath(QStringLiteral("authority.pem")); }

    // A QSslServer's configuration presenting `server`.
    static QSslConfiguration serverConfiguration(const Server& server);

    Server loopback;  // signed by the authority for IP 127.0.0.1
    Server otherName; // signed by the authority for DNS other.example only
    Server selfSigned;

private:
    bool openssl(const QStringList& args);
    bool makeSigned(const QString& name, const QString& subjectAltName, Server* server);
    bool finish(const QString& name, Server* server);

    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace kz::test
