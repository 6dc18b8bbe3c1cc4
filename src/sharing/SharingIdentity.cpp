// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharingIdentity.h"

#include <platform/foundation/PublicKeys.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

// Keeps one key and certificate pair on disk and hands out TLS configurations built from it.
// loadOrCreate() reads the two PEM files or makes and writes them, installation() holds the result
// for the life of the process, and both configurations present the same certificate. Nothing here
// compares fingerprints; fingerprintOf() only supplies the text for that.
Q_LOGGING_CATEGORY(lcSharingIdentity, "corvanelle.sharing.identity")

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before the bytes go in, so the key is not readable by others while it is being
    // written. A failed write shows up in commit(), which then leaves the file at the path as it
    // was.
    file.setPermissions(permissions);
    file.write(bytes);
    return file.commit() && QFile::setPermissions(path, permissions);
}

} // namespace

SharingIdentity SharingIdentity::loadOrCreate(const QString &folder)
{
    SharingIdentity identity;
    const QString keyPath = QDir(folder).filePath(QStringLiteral("identity-key.pem"));
    const QString certPath = QDir(folder).filePath(QStringLiteral("identity-cert.pem"));
    QByteArray keyPem, certPem;
    QFile keyFile(keyPath), certFile(certPath);
    // Both files must open, as a key is only of use with its own certificate. If either is missing
    // a new pair replaces both, and the fingerprint that paired devices hold no longer matches.
    if (keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly)) {
        keyPem = keyFile.readAll();
        certPem = certFile.readAll();
    } else {
        if (!QDir().mkpath(folder) || !PublicKeys::makeSelfSignedIdentity("Corvanelle sharing", &keyPem, &certPem) ||
            !writeFile(keyPath, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            !writeFile(certPath, certPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther)) {
            qCWarning(lcSharingIdentity) << "cannot make the sharing certificate in" << folder;
            return identity;
        }
    }
    // Text that does not parse gives a null key or certificate, which isValid() reports; the files
    // are not made again.
    identity.m_key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    identity.m_certificate = QSslCertificate(certPem, QSsl::Pem);
    return identity;
}

const SharingIdentity &SharingIdentity::installation()
{
    static const SharingIdentity identity = loadOrCreate(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sharing"));
    return identity;
}

QString SharingIdentity::fingerprintOf(const QSslCertificate &certificate)
{
    return certificate.isNull() ? QString()
                                : QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

QSslConfiguration SharingIdentity::serverConfiguration() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(m_certificate);
    c.setPrivateKey(m_key);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    // QueryPeer asks for a certificate but lets the handshake go on without a verified one, so the
    // fingerprint has to be compared afterwards.
    c.setPeerVerifyMode(QSslSocket::QueryPeer);
    return c;
}

QSslConfiguration SharingIdentity::clientConfiguration() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(m_certificate);
    c.setPrivateKey(m_key);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    // Checked against the pin by the caller, not against a trust store.
    c.setPeerVerifyMode(QSslSocket::QueryPeer);
    return c;
}
