// SPDX-License-Identifier: AGPL-3.0-or-later
// Secrets: the keyring first; without one, only keys allowed a fallback reach an owner-only
// file, and everything else lives in memory for the session.
#include <platform/foundation/SecretStore.h>

#include <QFile>
#include <QTemporaryDir>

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

} // namespace
