// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharingIdentity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSharingIdentity, "corvanelle.sharing.identity")

namespace {

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, int(size)) : QByteArray();
}

// A new key and self-signed certificate as PEM texts; empty on failure.
bool makeIdentity(QByteArray *keyPem, QByteArray *certPem)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        return false;
    X509 *cert = X509_new();
    bool ok = cert != nullptr;
    if (ok) {
        unsigned char serial[16];
        RAND_bytes(serial, sizeof serial);
        serial[0] &= 0x7f;
        BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        ok = ok && X509_set_version(cert, 2) && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
             X509_gmtime_adj(X509_getm_notAfter(cert), 20L * 365 * 24 * 3600) && X509_set_pubkey(cert, key);
        X509_NAME *name = X509_get_subject_name(cert);
        ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                              reinterpret_cast<const unsigned char *>("Corvanelle sharing"), -1, -1, 0);
        ok = ok && X509_set_issuer_name(cert, name) && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        BIO *kb = BIO_new(BIO_s_mem());
        BIO *cb = BIO_new(BIO_s_mem());
        ok = PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr) && PEM_write_bio_X509(cb, cert);
        *keyPem = bioBytes(kb);
        *certPem = bioBytes(cb);
        BIO_free(kb);
        BIO_free(cb);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok && !keyPem->isEmpty() && !certPem->isEmpty();
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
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
    if (keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly)) {
        keyPem = keyFile.readAll();
        certPem = certFile.readAll();
    } else {
        if (!QDir().mkpath(folder) || !makeIdentity(&keyPem, &certPem) ||
            !writeFile(keyPath, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            !writeFile(certPath, certPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther)) {
            qCWarning(lcSharingIdentity) << "cannot make the sharing certificate in" << folder;
            return identity;
        }
    }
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
