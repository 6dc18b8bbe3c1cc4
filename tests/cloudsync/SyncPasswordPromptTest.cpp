// SPDX-License-Identifier: AGPL-3.0-or-later
// The sync and drive passwords asked at start: only when an account is set and no keyring
// holds its password, over the window without a loop of their own; what is typed reaches the
// engines' store in memory and no file; the dialog's controls are named and its sign-in button
// waits for a password.
#include <cloudsync/CloudSyncStartup.h>
#include <cloudsync/SyncPasswordPrompt.h>
#include <cloudsync/SyncServerPreferences.h>
#include <cloudsync/iCloudSyncManager.h>
#include <platform/drive/iCloud.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace cloudsync;

namespace {

// A desktop without a keyring.
class NoKeyring final : public SecretBackend
{
public:
    SecretAnswer read(const QString &) override { return {}; }
    bool write(const QString &, const QString &) override { return false; }
    bool remove(const QString &) override { return false; }
};

// The prompt on screen, or null.
SyncPasswordPrompt *shownPrompt()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *prompt = qobject_cast<SyncPasswordPrompt *>(w); prompt && prompt->isVisible())
            return prompt;
    return nullptr;
}

// Types `text` (when set) into the prompt on screen and presses the button of `role`.
void answer(SyncPasswordPrompt *prompt, const QString &text, QDialogButtonBox::ButtonRole role)
{
    if (!text.isEmpty())
        prompt->passwordField()->setText(text);
    auto *box = prompt->findChild<QDialogButtonBox *>();
    for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == role)
            b->click();
}

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(SyncPasswordPromptTest, TheDialogNamesItsControlsAndWaitsForAPassword)
{
    SyncPasswordPrompt prompt(QStringLiteral("alice"), QStringLiteral("https://sync.example.org/couch"));
    prompt.show();
    QLineEdit *field = prompt.passwordField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->accessibleName().isEmpty());
    QPushButton *signIn = nullptr;
    for (QPushButton *b : prompt.findChildren<QPushButton *>()) {
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
        if (b->text() == QLatin1String("Sign In"))
            signIn = b;
    }
    ASSERT_TRUE(signIn);
    EXPECT_FALSE(signIn->isEnabled());
    field->setText(QStringLiteral("s3cret"));
    EXPECT_TRUE(signIn->isEnabled());
    if (const QByteArray out = qgetenv("CORVANELLE_SHOTS"); !out.isEmpty())
        prompt.grab().save(QDir(QString::fromLocal8Bit(out)).filePath(QStringLiteral("sync-password-prompt.png")));
}

TEST(SyncPasswordPromptTest, AskedOnlyWhenNoKeyringKnowsThePassword)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    const QString server = QStringLiteral("https://sync.example.org/");
    const QString drive = QStringLiteral("https://dav.example.org/");
    const QString alice = QStringLiteral("alice");
    // What is set, what the keyring knows, and which passwords are asked for ("s" the sync
    // server's, "d" the drive's), in that order.
    const struct
    {
        bool sync;
        QString server, account, drive, driveAccount;
        bool syncKnown, driveKnown;
        const char *asked;
    } cases[] = {
        {true, server, alice, {}, {}, false, false, "s"},
        {true, server, alice, {}, {}, true, false, ""},
        {false, server, alice, drive, alice, false, false, ""},
        {true, {}, alice, {}, {}, false, false, ""},
        {true, server, QStringLiteral("  "), {}, {}, false, false, ""},
        {true, server, alice, drive, alice, false, false, "sd"},
        {true, server, alice, drive, alice, true, false, "d"},
        {true, {}, {}, drive, alice, false, false, "d"},
        {true, server, alice, drive, alice, true, true, ""},
        {true, server, alice, drive, {}, true, false, ""},
    };
    for (const auto &c : cases) {
        SecretStore::setSharedForTesting(std::make_unique<NoKeyring>(), dir.path());
        defaults.setBoolForKey(c.sync, SyncKeys::UseCloudSync);
        defaults.setStringForKey(c.server, SyncKeys::ServerAddress);
        defaults.setStringForKey(c.account, SyncKeys::AccountName);
        defaults.setStringForKey(c.drive, drive::iCloud::ServerKey);
        defaults.setStringForKey(c.driveAccount, drive::iCloud::AccountKey);
        if (c.syncKnown)
            SecretStore::shared().write(SyncServerPreferences::syncSecretName(c.server, c.account), QStringLiteral("k"));
        if (c.driveKnown)
            SecretStore::shared().write(SyncServerPreferences::driveSecretName(c.drive, c.driveAccount), QStringLiteral("k"));
        QString asked;
        for (const UnknownPassword &u : unknownSyncPasswords(&defaults)) {
            asked += u.drive ? QLatin1Char('d') : QLatin1Char('s');
            EXPECT_EQ(u.secretName, u.drive ? SyncServerPreferences::driveSecretName(c.drive, c.driveAccount)
                                            : SyncServerPreferences::syncSecretName(c.server, c.account));
        }
        EXPECT_EQ(asked.toStdString(), c.asked) << c.sync << " " << c.server.toStdString() << " "
                                                << c.account.toStdString() << " " << c.drive.toStdString();
    }
    SecretStore::setSharedForTesting(std::make_unique<NoKeyring>(), QString());
}

// The prompts leave the caller's loop alone (the call returns with the first on screen), come
// one after another, and what is typed reaches the engines' store in memory and no file.
TEST(SyncPasswordPromptTest, EachAnswerIsKeptInMemoryOnlyAndTheLastReported)
{
    QTemporaryDir dir;
    SecretStore::setSharedForTesting(std::make_unique<NoKeyring>(), dir.path());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    defaults.setBoolForKey(true, SyncKeys::UseCloudSync);
    defaults.setStringForKey(QStringLiteral("https://sync.example.org/"), SyncKeys::ServerAddress);
    defaults.setStringForKey(QStringLiteral("alice"), SyncKeys::AccountName);
    defaults.setStringForKey(QStringLiteral("https://dav.example.org/"), drive::iCloud::ServerKey);
    defaults.setStringForKey(QStringLiteral("alice"), drive::iCloud::AccountKey);
    defaults.synchronize();
    const QList<UnknownPassword> unknown = unknownSyncPasswords(&defaults);
    ASSERT_EQ(unknown.size(), 2);
    QWidget window;
    window.show();

    // The notebooks' password skipped, the drive's typed.
    int answered = 0;
    askSyncPasswords(unknown, &window, [&] { ++answered; });
    SyncPasswordPrompt *prompt = shownPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->parentWidget(), &window);
    EXPECT_EQ(prompt->accessibleName(), QStringLiteral("Sync server password"));
    if (const QByteArray out = qgetenv("CORVANELLE_SHOTS"); !out.isEmpty())
        window.grab().save(QDir(QString::fromLocal8Bit(out)).filePath(QStringLiteral("sync-password-over-window.png")));
    answer(prompt, {}, QDialogButtonBox::RejectRole);
    settle();
    EXPECT_EQ(answered, 0);
    prompt = shownPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->accessibleName(), QStringLiteral("Document drive password"));
    answer(prompt, QStringLiteral("typed-Secret"), QDialogButtonBox::AcceptRole);
    settle();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(shownPrompt());
    EXPECT_FALSE(SecretStore::shared().read(unknown[0].secretName).has_value());
    EXPECT_EQ(SecretStore::shared().read(unknown[1].secretName).value_or(QString()), QStringLiteral("typed-Secret"));
    ASSERT_EQ(unknownSyncPasswords(&defaults).size(), 1);
    EXPECT_FALSE(unknownSyncPasswords(&defaults)[0].drive);
    EXPECT_FALSE(QFile::exists(SecretStore::shared().fallbackFile()));
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("typed-Secret")) << name.toStdString();
    }

    // Nothing left to ask: answered at once.
    askSyncPasswords({}, &window, [&] { ++answered; });
    EXPECT_EQ(answered, 2);
    SecretStore::setSharedForTesting(std::make_unique<NoKeyring>(), QString());
}

} // namespace
