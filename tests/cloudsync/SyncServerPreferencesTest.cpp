// SPDX-License-Identifier: AGPL-3.0-or-later
// The sync server preferences: which addresses may carry credentials, what Save stores where
// the engines read it, and passwords only in the keyring.
#include <cloudsync/SyncServerPreferences.h>
#include <cloudsync/iCloudSyncManager.h>

#include <app/ui/QlPreferenceHost.h>
#include <platform/drive/iCloud.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MemoryKeyring final : public SecretBackend
{
public:
    explicit MemoryKeyring(QHash<QString, QString> *values) : m_values(values) {}
    SecretAnswer read(const QString &key) override
    {
        if (!m_values->contains(key))
            return {SecretAnswer::Kind::Missing, {}};
        return {SecretAnswer::Kind::Found, m_values->value(key)};
    }
    bool write(const QString &key, const QString &value) override
    {
        m_values->insert(key, value);
        return true;
    }
    bool remove(const QString &key) override { return m_values->remove(key) > 0; }

private:
    QHash<QString, QString> *m_values;
};

class Host final : public QlPreferenceHost
{
public:
    explicit Host(UserDefaults *d) : m_d(d) {}
    UserDefaults *defaults() override { return m_d; }
    QString currentTheme() override { return {}; }
    void rawSetCurrentTheme(const QString &) override {}
    void refreshAfterStyleChanged() override {}
    QString noteFont() override { return {}; }
    void rawSetNoteFont(const QString &) override {}
    QString highlightFont() override { return {}; }
    void rawSetHighlightFont(const QString &) override {}
    double baseFontSize() override { return 14; }
    void setBaseFontSize(double) override {}
    bool uppercaseTitle() override { return false; }
    void rawSetUppercaseTitle(bool) override {}
    bool metalSupported() override { return false; }
    void setMetalSupported(bool) override {}
    int runAlert(const AlertRequest &) override { return 0; }
    void exitProcess() override {}
    void terminate() override {}

private:
    UserDefaults *m_d;
};

class SyncServerPreferencesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SecretStore::setSharedForTesting(std::make_unique<MemoryKeyring>(&keyring), dir.path());
        pane.view();
        pane.refreshControls();
    }
    QLineEdit *field(const char *name) { return pane.view()->findChild<QLineEdit *>(QLatin1String(name)); }
    void type(const char *name, const QString &text) { field(name)->setText(text); }

    QTemporaryDir dir;
    QHash<QString, QString> keyring;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    Host host{&defaults};
    cloudsync::SyncServerPreferences pane{&host};
};

} // namespace

TEST(SyncServerAddress, OnlyHttpsOrThisComputerCarriesCredentials)
{
    const struct
    {
        const char *address;
        bool accepted;
    } rows[] = {
        {"", true},
        {"https://sync.example.org", true},
        {"https://sync.example.org:6984/db", true},
        {"http://127.0.0.1:5984", true},
        {"http://localhost:8080/dav", true},
        {"http://[::1]:8080", true},
        {"http://sync.example.org", false},
        {"http://127.0.0.1.example.org", false},
        {"ftp://sync.example.org", false},
        {"file:///home/me", false},
        {"https://user:secret@sync.example.org", false},
        {"sync.example.org", false},
        {"https://", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(cloudsync::SyncServerPreferences::acceptableAddress(QString::fromLatin1(row.address)),
                  row.accepted)
            << row.address;
}

TEST_F(SyncServerPreferencesTest, SaveStoresWhereTheEnginesReadAndPasswordsOnlyInTheKeyring)
{
    type("syncServerAddress", QStringLiteral(" https://sync.example.org "));
    type("syncAccount", QStringLiteral("ada"));
    type("syncPassword", QStringLiteral("s3cret"));
    type("driveServerAddress", QStringLiteral("http://127.0.0.1:8080"));
    type("driveAccount", QStringLiteral("ada"));
    type("driveFolder", QStringLiteral("Corvanelle"));
    type("drivePassword", QStringLiteral("d4v"));
    ASSERT_TRUE(pane.save());
    EXPECT_EQ(defaults.stringForKey(SyncKeys::ServerAddress), QStringLiteral("https://sync.example.org"));
    EXPECT_EQ(defaults.stringForKey(SyncKeys::AccountName), QStringLiteral("ada"));
    EXPECT_EQ(defaults.stringForKey(drive::iCloud::ServerKey), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(defaults.stringForKey(drive::iCloud::AccountKey), QStringLiteral("ada"));
    EXPECT_EQ(defaults.stringForKey(drive::iCloud::BasePathKey), QStringLiteral("Corvanelle"));
    // The names the engines ask the keyring for.
    EXPECT_EQ(keyring.value(QStringLiteral("cloudsync:https://sync.example.org|ada")), QStringLiteral("s3cret"));
    EXPECT_EQ(keyring.value(QStringLiteral("drive:ada@http://127.0.0.1:8080")), QStringLiteral("d4v"));
    EXPECT_TRUE(field("syncPassword")->text().isEmpty());
    ASSERT_TRUE(defaults.synchronize());
    QFile stored(dir.filePath(QStringLiteral("defaults.plist")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray settings = stored.readAll();
    EXPECT_FALSE(settings.contains("s3cret"));
    EXPECT_FALSE(settings.contains("d4v"));

    // Shown again: the password only as set, an empty field keeps it.
    pane.refreshControls();
    EXPECT_TRUE(field("syncPassword")->text().isEmpty());
    EXPECT_FALSE(field("syncPassword")->placeholderText().isEmpty());
    ASSERT_TRUE(pane.save());
    EXPECT_EQ(keyring.value(QStringLiteral("cloudsync:https://sync.example.org|ada")), QStringLiteral("s3cret"));
}

TEST_F(SyncServerPreferencesTest, RefusedInputSavesNothing)
{
    const struct
    {
        const char *what;
        QString server, account, password;
    } rows[] = {
        {"plain http to another machine", QStringLiteral("http://sync.example.org"), QStringLiteral("ada"),
         QStringLiteral("pw")},
        {"a password without an account", QStringLiteral("https://sync.example.org"), QString(),
         QStringLiteral("pw")},
        {"a password without an address", QString(), QStringLiteral("ada"), QStringLiteral("pw")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        type("syncServerAddress", row.server);
        type("syncAccount", row.account);
        type("syncPassword", row.password);
        EXPECT_FALSE(pane.save());
        EXPECT_FALSE(pane.message().isEmpty());
        EXPECT_TRUE(defaults.stringForKey(SyncKeys::ServerAddress).isEmpty());
        EXPECT_TRUE(defaults.stringForKey(SyncKeys::AccountName).isEmpty());
        EXPECT_TRUE(keyring.isEmpty());
    }
}
