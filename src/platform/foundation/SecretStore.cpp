// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SecretStore.h"

#include "Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <mutex>

// Keeps secrets in three layers: a map in memory, a backend such as the desktop keyring, and,
// where the caller allows it, an owner-only JSON file. A read tries them in that order and
// remembers what it finds; a write fills memory first and turns to the file only when the backend
// did not take the value. Removal goes through all three. One mutex per store is held across each
// operation, so the file's read, change and rewrite cannot interleave with another call on the
// same store.
Q_LOGGING_CATEGORY(lcSecrets, "foundation.secrets", QtInfoMsg)

namespace {

const QString kFallbackName = QStringLiteral("RecognitionKeys.json");
// The desktop keyring's client (QtKeychain and what it brings) is a module of its own, loaded the
// first time a secret is read, written or removed with a session bus to ask over: a start that
// asks for no secret maps none of it.
struct KeyringTable
{
    static constexpr int Version = 1;
    int version;
    // The caller owns the returned object; DeferredKeyring puts it in a unique_ptr.
    SecretBackend *(*make)(const QString &service);
};

// Stands in for the real keyring and passes each call on once the module is loaded. With no
// keyring to ask, writes and removals report false and a read gives a default answer.
class DeferredKeyring final : public SecretBackend
{
public:
    explicit DeferredKeyring(QString service) : m_service(std::move(service)) {}

    SecretAnswer read(const QString &key) override
    {
        SecretBackend *ring = keyring();
        return ring ? ring->read(key) : SecretAnswer{};
    }
    bool write(const QString &key, const QString &value) override
    {
        SecretBackend *ring = keyring();
        return ring && ring->write(key, value);
    }
    bool remove(const QString &key) override
    {
        SecretBackend *ring = keyring();
        return ring && ring->remove(key);
    }

private:
    // Without a session bus no keyring answers, and nothing is loaded to find that out.
    SecretBackend *keyring()
    {
        // Tested on each call and ahead of call_once, so a call made without a bus does not use up
        // the single load attempt.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return nullptr;
        // A load that yields no table also counts as the one attempt: m_ring then stays null for
        // this object's life and the warning is logged once.
        std::call_once(m_once, [this] {
            const auto *table = loadModuleTable<KeyringTable>(QStringLiteral("corvanelle_keyring"),
                                                              "corvanelle_keyring");
            if (table && table->make)
                m_ring.reset(table->make(m_service));
            else
                qCWarning(lcSecrets) << "the desktop keyring's client is not available";
        });
        return m_ring.get();
    }

    QString m_service;
    std::once_flag m_once;
    std::unique_ptr<SecretBackend> m_ring;
};

std::unique_ptr<SecretStore> &sharedSlot()
{
    static std::unique_ptr<SecretStore> slot;
    return slot;
}

QMutex &sharedMutex()
{
    static QMutex m;
    return m;
}

QString defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Ambrel.CorvanelleMac"));
}

} // namespace

std::unique_ptr<SecretBackend> SecretBackend::keyring(const QString &service)
{
    return std::make_unique<DeferredKeyring>(service);
}

SecretStore &SecretStore::shared()
{
    // The lock covers the check and the creation together, so two threads' first calls cannot each
    // make a store.
    QMutexLocker lock(&sharedMutex());
    std::unique_ptr<SecretStore> &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<SecretStore>(SecretBackend::keyring(QStringLiteral("Corvanelle")),
                                             defaultFolder());
    return *slot;
}

void SecretStore::setSharedForTesting(std::unique_ptr<SecretBackend> backend, const QString &folder)
{
    QMutexLocker lock(&sharedMutex());
    // This destroys the previous store, so references obtained from shared() before must no longer
    // be used.
    sharedSlot() = std::make_unique<SecretStore>(std::move(backend), folder);
}

SecretStore::SecretStore(std::unique_ptr<SecretBackend> backend, QString fallbackFolder)
    : m_backend(std::move(backend)), m_folder(std::move(fallbackFolder))
{}

SecretStore::~SecretStore() = default;

QString SecretStore::fallbackFile() const
{
    return QDir(m_folder).filePath(kFallbackName);
}

std::optional<QString> SecretStore::read(const QString &key, SecretFallback fallback)
{
    QMutexLocker lock(&m_mutex);
    // Memory wins over the backend, so a value changed in the keyring by another program is not
    // seen once it has been read here. Misses are not remembered and are asked again.
    if (auto it = m_memory.constFind(key); it != m_memory.constEnd())
        return *it;
    const SecretAnswer answer = m_backend ? m_backend->read(key) : SecretAnswer{};
    if (answer.kind == SecretAnswer::Kind::Found) {
        m_memory.insert(key, answer.value);
        return answer.value;
    }
    // The file speaks only for a backend that reports itself unavailable; when the keyring answers
    // in any other way without a value, an entry in the file is not used.
    if (answer.kind == SecretAnswer::Kind::Unavailable && fallback == SecretFallback::OwnerOnlyFile) {
        const QHash<QString, QString> entries = readFile();
        if (auto it = entries.constFind(key); it != entries.constEnd()) {
            m_memory.insert(key, *it);
            return *it;
        }
    }
    return std::nullopt;
}

bool SecretStore::write(const QString &key, const QString &value, SecretFallback fallback)
{
    // An empty value means removal. This comes before the lock because remove() takes m_mutex
    // itself.
    if (value.isEmpty()) {
        remove(key);
        return true;
    }
    QMutexLocker lock(&m_mutex);
    // Stored before the outcome is known, so the value can be read for the rest of the session
    // even when this returns false.
    m_memory.insert(key, value);
    if (m_backend && m_backend->write(key, value))
        return true;
    if (fallback != SecretFallback::OwnerOnlyFile) {
        qCInfo(lcSecrets) << "no keyring: a secret is kept for this session only";
        return false;
    }
    // The file is rewritten whole, so the entries already in it are read first and carried over.
    QHash<QString, QString> entries = readFile();
    entries.insert(key, value);
    return writeFile(entries);
}

void SecretStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_memory.remove(key);
    if (m_backend)
        m_backend->remove(key);
    // The secret may have been written to the file while the keyring was away, so the file is
    // checked too, and rewritten only if it held the key.
    QHash<QString, QString> entries = readFile();
    if (entries.remove(key) > 0)
        writeFile(entries);
}

QHash<QString, QString> SecretStore::readFile() const
{
    QHash<QString, QString> entries;
    QFile file(fallbackFile());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // A file others may read is not ours to trust or keep using.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                              | QFileDevice::WriteOther)) {
        // Mode 0640 ends up here because of its group read bit, while 0600 passes.
        qCWarning(lcSecrets) << "ignoring a key file readable by others";
        return entries;
    }
    // At most 1,048,576 bytes are read. A longer file is cut off, and text that does not parse
    // gives an empty object and so no entries.
    const QJsonObject object = QJsonDocument::fromJson(file.read(1 << 20)).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            entries.insert(it.key(), it.value().toString());
    return entries;
}

bool SecretStore::writeFile(const QHash<QString, QString> &entries) const
{
    if (!QDir().mkpath(m_folder))
        return false;
    // The folder is narrowed to its owner as well; the execute bit is what lets the owner reach
    // files inside it.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner);
    QJsonObject object;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        object.insert(it.key(), it.value());
    // QSaveFile writes to a temporary file and renames it on commit(), so a failure part-way
    // leaves the previous file as it was.
    QSaveFile file(fallbackFile());
    // Owner-only from its first byte: the temporary file is restricted before anything is written.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // commit() also fails when the write before it did, so that call needs no check of its own.
    if (!file.commit())
        return false;
    return QFile::setPermissions(fallbackFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
