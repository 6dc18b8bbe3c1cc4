// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SyncServerPreferences.h"

#include "CloudSyncStartup.h"
#include "iCloudSyncManager.h"

#include <app/ui/QlPreferenceHost.h>
#include <app/ui/QlPreferencesWindow.h>
#include <platform/drive/iCloud.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WebAddress.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace cloudsync {

namespace {

// Builds a preferences pane for two sync services, keeping addresses, accounts and a folder in the
// user defaults and passwords in the secret store. loadView() makes the widgets and registers a
// refresh that fills them from the defaults; save() goes the other way and checks everything
// before its first write, so a refusal changes no setting. The Save button restarts syncing only
// when save() returns true. A password is stored under a name derived from its address and
// account, so save() and the refresh must build that name with the same functions.
QLineEdit *addField(QGridLayout *g, const QString &label, const QString &name, bool secret = false)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setAccessibleName(label);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    // Read once, before the label goes in: adding the label raises rowCount(), so a second call
    // would place the field one row below its label.
    const int row = g->rowCount();
    g->addWidget(new QLabel(label), row, 0, Qt::AlignRight);
    g->addWidget(field, row, 1);
    return field;
}

QLabel *addHeading(QGridLayout *g, const QString &text)
{
    auto *heading = new QLabel(text);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    // Goes into the next new row across both columns, so the order of the calls in loadView() is
    // the order on screen.
    g->addWidget(heading, g->rowCount(), 0, 1, 2);
    return heading;
}

} // namespace

SyncServerPreferences::SyncServerPreferences(QlPreferenceHost *host, QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("Sync Server"));
}

QIcon SyncServerPreferences::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
}

// An empty address passes because it means the service is not set up. One with a user part such as
// "name:word@host" is refused even with https: the address is written to the defaults, while a
// password belongs in the secret store.
bool SyncServerPreferences::acceptableAddress(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return true;
    // Strict parsing makes a malformed address invalid, where the tolerant default would try to
    // repair it.
    const QUrl url(text, QUrl::StrictMode);
    return url.userInfo().isEmpty() && WebAddress::isHttpsOrLocalHttp(url);
}

// Another address or account gives another name, so a password stored for one server is not found
// for the next. Passing through QUrl lowercases the host: "Sync.Example" and "sync.example" share
// one entry, while the path keeps its case.
QString SyncServerPreferences::syncSecretName(const QString &server, const QString &account)
{
    // As the sync engine names its identity: the address as a URL gives it, then the account.
    return QStringLiteral("cloudsync:") + QUrl(server.trimmed()).toString() + QLatin1Char('|') + account.trimmed();
}

// Uses the address as typed, apart from outer spaces, so here a host in capitals does give a
// different name. Account " ann " with server "S" gives "drive:ann@S".
QString SyncServerPreferences::driveSecretName(const QString &server, const QString &account)
{
    return QStringLiteral("drive:%1@%2").arg(account.trimmed(), server.trimmed());
}

void SyncServerPreferences::loadView()
{
    QGridLayout *g = makeGrid();
    UserDefaults *d = host()->defaults();

    addHeading(g, localized("Notebooks"));
    m_syncServer = addField(g, localized("Server address"), QStringLiteral("syncServerAddress"));
    m_syncServer->setPlaceholderText(QStringLiteral("https://…"));
    m_syncAccount = addField(g, localized("Account"), QStringLiteral("syncAccount"));
    m_syncPassword = addField(g, localized("Password"), QStringLiteral("syncPassword"), true);

    addHeading(g, localized("Documents"));
    m_driveServer = addField(g, localized("WebDAV address"), QStringLiteral("driveServerAddress"));
    m_driveServer->setPlaceholderText(QStringLiteral("https://…"));
    m_driveAccount = addField(g, localized("Account"), QStringLiteral("driveAccount"));
    m_driveFolder = addField(g, localized("Folder"), QStringLiteral("driveFolder"));
    m_drivePassword = addField(g, localized("Password"), QStringLiteral("drivePassword"), true);

    auto *note = new QLabel(localized("Passwords are kept in the desktop keyring. Addresses must "
                                      "start with https:// (plain http only to this computer). "
                                      "Saved settings take effect at once."));
    note->setWordWrap(true);
    g->addWidget(note, g->rowCount(), 1);
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("syncServerMessage"));
    m_message->setWordWrap(true);
    // No name of its own: assistive technology reads what it says.
    g->addWidget(m_message, g->rowCount(), 1);
    auto *saveButton = new QPushButton(localized("Save"));
    saveButton->setObjectName(QStringLiteral("syncServerSave"));
    saveButton->setAccessibleName(localized("Save the sync server settings"));
    g->addWidget(saveButton, g->rowCount(), 1, Qt::AlignLeft);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        // Applied at once: the engines start again with what was saved.
        if (save())
            restartCloudSync();
    });

    // Puts the stored values over whatever the fields hold, so edits not yet saved are lost when
    // it runs. Addresses and accounts are set first because the password lookups below read them
    // back from the fields.
    addRefresh([this, d] {
        m_syncServer->setText(d->stringForKey(SyncKeys::ServerAddress));
        m_syncAccount->setText(d->stringForKey(SyncKeys::AccountName));
        m_driveServer->setText(d->stringForKey(drive::iCloud::ServerKey));
        m_driveAccount->setText(d->stringForKey(drive::iCloud::AccountKey));
        m_driveFolder->setText(d->stringForKey(drive::iCloud::BasePathKey));
        // Left empty rather than filled from the store: save() takes an empty password field as
        // "keep the stored one".
        m_syncPassword->clear();
        m_drivePassword->clear();
        // Only whether one is set, and only when there is an account to ask for.
        auto known = [](const QString &server, const QString &account, bool drive) {
            if (server.isEmpty() || account.isEmpty())
                return false;
            return SecretStore::shared()
                .read(drive ? driveSecretName(server, account) : syncSecretName(server, account))
                .has_value();
        };
        // The dots are a placeholder, not text. As text they would reach save() as a typed
        // password and overwrite the real one.
        m_syncPassword->setPlaceholderText(known(m_syncServer->text(), m_syncAccount->text(), false)
                                               ? QStringLiteral("••••••••") : QString());
        m_drivePassword->setPlaceholderText(known(m_driveServer->text(), m_driveAccount->text(), true)
                                                ? QStringLiteral("••••••••") : QString());
        m_message->clear();
    });
    // The empty row after the last one takes the spare height, which keeps the fields together at
    // the top.
    g->setRowStretch(g->rowCount(), 1);
}

// Empty until loadView() has made the label.
QString SyncServerPreferences::message() const
{
    return m_message ? m_message->text() : QString();
}

bool SyncServerPreferences::save()
{
    // The fields are made in loadView() and used below without a null check, so the view is asked
    // for first.
    view();
    // Both addresses are checked before anything is stored, so a refused drive address also holds
    // back the notebook settings. The first bad field gets the focus.
    for (QLineEdit *field : {m_syncServer.data(), m_driveServer.data()}) {
        if (!acceptableAddress(field->text())) {
            m_message->setText(localized("Use an address that starts with https:// (plain http "
                                         "only to this computer); nothing was saved."));
            field->setFocus();
            return false;
        }
    }
    // Ties each password to the two fields that form its secret name. A drive password typed with
    // account "  " is refused, since the account trims to nothing and the name would belong to no
    // account.
    const struct
    {
        QLineEdit *password, *server, *account;
    } secrets[] = {{m_syncPassword, m_syncServer, m_syncAccount},
                   {m_drivePassword, m_driveServer, m_driveAccount}};
    for (const auto &s : secrets) {
        if (!s.password->text().isEmpty()
            && (s.server->text().trimmed().isEmpty() || s.account->text().trimmed().isEmpty())) {
            m_message->setText(localized("A password needs the address and the account it is for; "
                                         "nothing was saved."));
            return false;
        }
    }
    UserDefaults *d = host()->defaults();
    // The same trimmed values go to the defaults and into the secret names, so a later refresh
    // builds the same names from what it reads back.
    const QString syncServer = m_syncServer->text().trimmed(), syncAccount = m_syncAccount->text().trimmed();
    const QString driveServer = m_driveServer->text().trimmed(), driveAccount = m_driveAccount->text().trimmed();
    d->setStringForKey(syncServer, SyncKeys::ServerAddress);
    d->setStringForKey(syncAccount, SyncKeys::AccountName);
    d->setStringForKey(driveServer, drive::iCloud::ServerKey);
    d->setStringForKey(driveAccount, drive::iCloud::AccountKey);
    d->setStringForKey(m_driveFolder->text().trimmed(), drive::iCloud::BasePathKey);
    d->synchronize();
    // A typed password replaces the stored one; an empty field keeps it.
    bool keptInKeyring = true;
    if (!m_syncPassword->text().isEmpty())
        keptInKeyring = SecretStore::shared().write(syncSecretName(syncServer, syncAccount),
                                                    m_syncPassword->text()) && keptInKeyring;
    // write() stands left of the && so that it runs whatever came before. If the notebook password
    // was not kept, the flag is already false, and with the operands swapped the drive password
    // would never be written.
    if (!m_drivePassword->text().isEmpty())
        keptInKeyring = SecretStore::shared().write(driveSecretName(driveServer, driveAccount),
                                                    m_drivePassword->text()) && keptInKeyring;
    // Emptied so the next save does not write the same passwords again. The refusals above return
    // earlier and leave what was typed.
    m_syncPassword->clear();
    m_drivePassword->clear();
    m_message->setText(keptInKeyring ? localized("Saved.")
                                     : localized("Saved. The keyring did not take a password: it is "
                                                 "kept only until the program quits."));
    // Also true when the keyring took no password: the settings are stored by then, and the Save
    // button must still restart syncing.
    return true;
}

void installSyncServerPreferences()
{
    // Lasts for the whole process. A second registration would add a second maker for the same
    // pane.
    static bool added = false;
    if (added)
        return;
    added = true;
    QlPreferencesWindow::addPaneMaker([](QlPreferenceHost *host, QObject *parent) -> QlPreferencePane * {
        return new SyncServerPreferences(host, parent);
    });
}

} // namespace cloudsync
