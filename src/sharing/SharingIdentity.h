// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// This installation's certificate for sharing with paired devices: a self-signed P-256 key and
// certificate made once and kept in the program's data folder (the key readable by the owner
// only). Paired devices compare its SHA-256 fingerprint, not a trust store.
class SharingIdentity
{
public:
    // Loads the identity from `folder`, making it first when there is none. Invalid when the
    // files cannot be read or made.
    static SharingIdentity loadOrCreate(const QString &folder);
    // The installation's identity in the program's data folder ("sharing").
    static const SharingIdentity &installation();

    bool isValid() const { return !m_certificate.isNull() && !m_key.isNull(); }
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey key() const { return m_key; }
    // Lower-case hex SHA-256 of the certificate.
    QString fingerprint() const { return fingerprintOf(m_certificate); }
    static QString fingerprintOf(const QSslCertificate &certificate);

    // For a listener: our certificate, asking the other side for its own.
    QSslConfiguration serverConfiguration() const;
    // For a client: our certificate; the peer's is checked against a pin, not a trust store.
    QSslConfiguration clientConfiguration() const;

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};
