// SPDX-License-Identifier: AGPL-3.0-or-later
// The sync password asked at start: only when an account is set and no keyring holds its
// password; what is typed reaches the engine's store in memory and no file; the dialog's
// controls are named and its sign-in button waits for a password.
#include <cloudsync/CloudSyncStartup.h>
#include <cloudsync/SyncPasswordPrompt.h>
#include <cloudsync/SyncServerPreferences.h>
#include <cloudsync/iCloudSyncManager.h>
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

// Answers the next modal prompt: types `text` (when set) and presses the button of `role`.
void answerPrompt(int *shown, const QString &text, QDialogButtonBox::ButtonRole role, const QString &picture = {})
{
    QTimer::singleShot(50, qApp, [=] {
        auto *prompt = qobject_cast<SyncPasswordPrompt *>(QApplication::activeModalWidget());
        if (!prompt)
            return;
        ++*shown;
        if (!text.isEmpty())
            prompt->passwordField()->setText(text);
        if (!picture.isEmpty())
            prompt->grab().save(picture);
        for (QAbstractButton *b : prompt->findChild<QDialogButtonBox *>()->buttons())
            if (prompt->findChild<QDialogButtonBox *>()->buttonRole(b) == role)
                b->click();
    });
}

// Lets a pending answer run out (it finds no prompt) before its counter goes.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(120, &loop, &QEventLoop::quit);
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

TEST(SyncPasswordPromptTest, AskedAtStartOnlyWhenNoKeyringKnowsThePasswordAndKeptInMemoryOnly)
{
    QTemporaryDir dir;
    SecretStore::setSharedForTesting(std::make_unique<NoKeyring>(), dir.path());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    const QString server = QStringLiteral("https://sync.example.org/");
    const QString key = SyncServerPreferences::syncSecretName(server, QStringLiteral("alice"));
    int shown = 0;

    // No account set, or sync off: nothing is asked.
    defaults.setBoolForKey(true, SyncKeys::UseCloudSync);
    answerPrompt(&shown, QStringLiteral("x"), QDialogButtonBox::AcceptRole);
    askSyncPasswordWhenUnknown(&defaults);
    defaults.setStringForKey(server, SyncKeys::ServerAddress);
    defaults.setStringForKey(QStringLiteral("alice"), SyncKeys::AccountName);
    defaults.setBoolForKey(false, SyncKeys::UseCloudSync);
    askSyncPasswordWhenUnknown(&defaults);
    settle();
    EXPECT_EQ(shown, 0);

    // Skipped: nothing is kept.
    defaults.setBoolForKey(true, SyncKeys::UseCloudSync);
    answerPrompt(&shown, {}, QDialogButtonBox::RejectRole);
    askSyncPasswordWhenUnknown(&defaults);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(SecretStore::shared().read(key).has_value());

    // Typed: the engine reads it this run; no file holds it.
    answerPrompt(&shown, QStringLiteral("typed-Secret"), QDialogButtonBox::AcceptRole);
    askSyncPasswordWhenUnknown(&defaults);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(SecretStore::shared().read(key).value_or(QString()), QStringLiteral("typed-Secret"));
    EXPECT_FALSE(QFile::exists(SecretStore::shared().fallbackFile()));
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("typed-Secret")) << name.toStdString();
    }
    // Known now: not asked again.
    answerPrompt(&shown, QStringLiteral("other"), QDialogButtonBox::AcceptRole);
    askSyncPasswordWhenUnknown(&defaults);
    settle();
    EXPECT_EQ(shown, 2);
    SecretStore::setSharedForTesting(std::make_unique<NoKeyring>(), QString());
}

} // namespace
