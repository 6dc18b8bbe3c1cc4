// SPDX-License-Identifier: AGPL-3.0-or-later
// Secrets: the keyring first; without one, only keys allowed a fallback reach an owner-only
// file, and everything else lives in memory for the session.
#include <platform/foundation/SecretStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class FakeKeyring final : public SecretBackend
{
public:
    explicit FakeKeyring(bool available, QHash<QString, QString> *entries)
        : m_available(available), m_entries(entries)
    {}
    SecretAnswer read(const QString &key) override
    {
        if (!m_available)
            return {};
        if (!m_entries->contains(key))
            return {SecretAnswer::Kind::Missing, {}};
        return {SecretAnswer::Kind::Found, m_entries->value(key)};
    }
    bool write(const QString &key, const QString &value) override
    {
        if (m_available)
            m_entries->insert(key, value);
        return m_available;
    }
    bool remove(const QString &key) override
    {
        m_entries->remove(key);
        return m_available;
    }

private:
    bool m_available;
    QHash<QString, QString> *m_entries;
};

TEST(SecretStore, KeyringKeepsSecretsAndNoFileIsWritten)
{
    QTemporaryDir dir;
    QHash<QString, QString> ring;
    {
        SecretStore store(std::make_unique<FakeKeyring>(true, &ring), dir.path());
        EXPECT_TRUE(store.write("ocr.key", "k1", SecretFallback::OwnerOnlyFile));
        EXPECT_FALSE(QFile::exists(store.fallbackFile()));
    }
    SecretStore again(std::make_unique<FakeKeyring>(true, &ring), dir.path());
    EXPECT_EQ(again.read("ocr.key", SecretFallback::OwnerOnlyFile), QString("k1"));
    again.write("ocr.key", QString(), SecretFallback::OwnerOnlyFile);
    EXPECT_FALSE(again.read("ocr.key").has_value());
}

TEST(SecretStore, WithoutKeyringCredentialsAreAskedAgainAtTheNextStart)
{
    QTemporaryDir dir;
    QHash<QString, QString> ring;
    {
        SecretStore store(std::make_unique<FakeKeyring>(false, &ring), dir.path());
        EXPECT_FALSE(store.write("sync.password", "secret"));
        EXPECT_EQ(store.read("sync.password"), QString("secret"));   // this session only
        EXPECT_FALSE(QFile::exists(store.fallbackFile()));
    }
    SecretStore next(std::make_unique<FakeKeyring>(false, &ring), dir.path());
    EXPECT_FALSE(next.read("sync.password").has_value());
}

TEST(SecretStore, RecognitionKeysFallBackToAnOwnerOnlyFile)
{
    QTemporaryDir dir;
    QHash<QString, QString> ring;
    QString path;
    {
        SecretStore store(std::make_unique<FakeKeyring>(false, &ring), dir.path() + "/cfg");
        EXPECT_TRUE(store.write("ocr.secret", "s+/=", SecretFallback::OwnerOnlyFile));
        path = store.fallbackFile();
    }
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    SecretStore next(std::make_unique<FakeKeyring>(false, &ring), dir.path() + "/cfg");
    EXPECT_EQ(next.read("ocr.secret", SecretFallback::OwnerOnlyFile), QString("s+/="));
    // A key not allowed the fallback never reads the file.
    SecretStore strict(std::make_unique<FakeKeyring>(false, &ring), dir.path() + "/cfg");
    EXPECT_FALSE(strict.read("ocr.secret", SecretFallback::MemoryOnly).has_value());
    // Once others may read the file it is not trusted.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    SecretStore exposed(std::make_unique<FakeKeyring>(false, &ring), dir.path() + "/cfg");
    EXPECT_FALSE(exposed.read("ocr.secret", SecretFallback::OwnerOnlyFile).has_value());
}

// A session bus of the test's own without a secret service: the desktop keyring the program
// meets on a desktop without one. The sync engine reads its password on its own thread while
// the main thread reads others; every answer must come back and the process live on (a job of
// another thread once reported its end to the main thread after it was gone).
TEST(SecretStore, TheDesktopKeyringAnswersFromAnyThread)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        std::unique_ptr<SecretBackend> ring = SecretBackend::keyring(QStringLiteral("CorvanelleTest"));
        QList<SecretAnswer::Kind> answers;
        for (int round = 0; round < 6; ++round) {
            answers << ring->read(QStringLiteral("cloudsync:main")).kind;
            std::unique_ptr<QThread> worker(QThread::create([&] {
                answers << ring->read(QStringLiteral("cloudsync:worker")).kind;
            }));
            worker->start();
            while (!worker->wait(10))
                QCoreApplication::processEvents();
            // What the worker's job left for the main thread arrives here.
            QElapsedTimer spin;
            spin.start();
            while (spin.elapsed() < 100)
                QCoreApplication::processEvents();
        }
        ASSERT_EQ(answers.size(), 12);
        // The keyring's client is a module loaded for the first secret asked: it was asked.
        QFile maps(QStringLiteral("/proc/self/maps"));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        EXPECT_TRUE(maps.readAll().contains("corvanelle_keyring")) << "the keyring's client was not loaded";
        for (SecretAnswer::Kind kind : answers)
            EXPECT_NE(kind, SecretAnswer::Kind::Found);
        // Nothing stored without a secret service, and saying so is not a failure of the caller.
        EXPECT_FALSE(ring->write(QStringLiteral("cloudsync:main"), QStringLiteral("pw")));
    }
    if (before.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    bus.kill();
    bus.waitForFinished(5000);
}

} // namespace
