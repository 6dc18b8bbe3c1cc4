// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// Where a secret may live when the desktop keyring does not answer.
enum class SecretFallback {
    // Nowhere but this process's memory: the secret is asked for again at the next start.
    // Credentials of sync and of outside services take this.
    MemoryOnly,
    // An owner-only (0600) file in the application's settings folder. Only keys the user typed
    // for a service that sends nothing without them (the recognition service's API keys).
    OwnerOnlyFile,
};

// One keyring answer: the value, "no such entry", or "no keyring".
struct SecretAnswer
{
    enum class Kind { Found, Missing, Unavailable };
    Kind kind = Kind::Unavailable;
    QString value;
};

// The keyring behind the store; the real one speaks to the desktop's secret service through
// QtKeychain, on a thread of its own. Calls block the calling thread (any thread; no loop of its
// own runs meanwhile) until answered or a few seconds have passed.
class SecretBackend
{
public:
    virtual ~SecretBackend() = default;
    virtual SecretAnswer read(const QString &key) = 0;
    // False when the keyring did not take it.
    virtual bool write(const QString &key, const QString &value) = 0;
    virtual bool remove(const QString &key) = 0;

    // The desktop keyring over QtKeychain (libsecret), under the service name given.
    static std::unique_ptr<SecretBackend> keyring(const QString &service);
};

// Passwords, tokens and keys: kept in the desktop keyring, never in settings or logs. Values
// read or written in this process are also held in memory, so a keyring that stops answering
// does not lose them for the session. Thread-safe; calls may block on the keyring.
class SecretStore
{
public:
    // The store of the application (keyring service "Corvanelle", fallback file in
    // $XDG_CONFIG_HOME/Ambrel.CorvanelleMac/).
    static SecretStore &shared();

    SecretStore(std::unique_ptr<SecretBackend> backend, QString fallbackFolder);
    ~SecretStore();

    // The secret, or nullopt when none is known.
    std::optional<QString> read(const QString &key, SecretFallback fallback = SecretFallback::MemoryOnly);
    // Stores it; an empty value removes the secret. False when it could only be kept in memory.
    bool write(const QString &key, const QString &value,
               SecretFallback fallback = SecretFallback::MemoryOnly);
    void remove(const QString &key);

    // Tests: replaces the shared store's keyring and fallback folder (and forgets what it held).
    static void setSharedForTesting(std::unique_ptr<SecretBackend> backend, const QString &folder);

    // The fallback file's path (its folder is created owner-only when first written).
    QString fallbackFile() const;

private:
    QHash<QString, QString> readFile() const;
    bool writeFile(const QHash<QString, QString> &entries) const;

    QMutex m_mutex;
    std::unique_ptr<SecretBackend> m_backend;
    QString m_folder;
    QHash<QString, QString> m_memory;
};
