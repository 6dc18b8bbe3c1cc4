// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/ui/QlPreferencePane.h>

#include <QPointer>

class QLabel;
class QLineEdit;

namespace cloudsync {

// The "Sync Server" preferences: where notebooks sync (the replication server and the account
// on it) and where documents are kept (the WebDAV drive, its account and folder). Passwords go
// to the keyring under the names the engines read; nothing is shown back but whether one is
// set. Addresses must be https (plain http only to this computer), as the engines require.
// Saving starts the engines again with the new settings.
class SyncServerPreferences final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit SyncServerPreferences(QlPreferenceHost *host, QObject *parent = nullptr);
    QString identifier() const override { return QStringLiteral("SyncServerPreferences"); }
    QString toolbarLabel() const override { return QStringLiteral("Sync Server"); }
    QIcon toolbarImage() const override;

    // Stores what the fields hold; false (and the reason shown) when an address is refused.
    bool save();
    QString message() const;

    // Whether an address may carry the credentials: empty (nothing set), https with a host, or
    // http to this computer.
    static bool acceptableAddress(const QString &address);
    // The keyring names the notebook sync and the drive read their passwords under.
    static QString syncSecretName(const QString &server, const QString &account);
    static QString driveSecretName(const QString &server, const QString &account);

protected:
    void loadView() override;

private:
    QPointer<QLineEdit> m_syncServer, m_syncAccount, m_syncPassword;
    QPointer<QLineEdit> m_driveServer, m_driveAccount, m_driveFolder, m_drivePassword;
    QPointer<QLabel> m_message;
};

// Adds the pane to every preferences window made from now on (once).
void installSyncServerPreferences();

} // namespace cloudsync
