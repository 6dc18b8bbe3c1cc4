// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

Q_LOGGING_CATEGORY(lcSecrets, "foundation.secrets", QtInfoMsg)

namespace {

const QString kFallbackName = QStringLiteral("RecognitionKeys.json");
// A keyring that has not answered by then is taken as absent.
constexpr int kKeyringWaitMs = 5000;

// QtKeychain queues every job in one object of its own, made on the thread of the first job
// and not safe across threads: a job of another thread reports its end to that object later,
// through that thread's loop, after the job is gone (a crash on the main thread once the sync
// thread read a password). So every job runs on one thread of this store's own, and callers
// wait for its answer there without running a loop of their own. A job that does not answer
// in time is left to end on that thread, where it is deleted.
class KeyringThread
{
public:
    struct Outcome
    {
        QKeychain::Error error = QKeychain::OtherError;
        QString text;
    };

    static KeyringThread &shared()
    {
        // Made once and never destroyed: its thread is stopped when the application ends.
        static KeyringThread *thread = new KeyringThread;
        return *thread;
    }

    // Starts the job `make` gives on the keyring thread and waits for its end.
    std::optional<Outcome> run(std::function<QKeychain::Job *()> make)
    {
        auto state = std::make_shared<State>();
        const bool posted = QMetaObject::invokeMethod(m_context, [state, make = std::move(make)] {
            QKeychain::Job *job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [state, job] {
                Outcome outcome;
                outcome.error = job->error();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
                    outcome.text = read->textData();
                std::lock_guard lock(state->mutex);
                state->outcome = std::move(outcome);
                state->answered.notify_all();
            });
            job->start();
        }, Qt::QueuedConnection);
        if (!posted)
            return std::nullopt;
        std::unique_lock lock(state->mutex);
        state->answered.wait_for(lock, std::chrono::milliseconds(kKeyringWaitMs),
                                 [&] { return state->outcome.has_value(); });
        return state->outcome;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Outcome> outcome;
    };

    KeyringThread()
    {
        m_thread.setObjectName(QStringLiteral("keyring"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        // Before the application's objects go: the thread ends with it (a job that never
        // answers is not waited for long).
        qAddPostRoutine([] {
            KeyringThread &self = shared();
            self.m_thread.quit();
            self.m_thread.wait(1000);
        });
    }

    QThread m_thread;
    QObject *m_context = nullptr;
};

class KeychainBackend final : public SecretBackend
{
public:
    explicit KeychainBackend(QString service) : m_service(std::move(service)) {}

    SecretAnswer read(const QString &key) override
    {
        if (!sessionBus())
            return {};
        const auto outcome = KeyringThread::shared().run([service = m_service, key] {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return job;
        });
        if (!outcome)
            return {};
        if (outcome->error == QKeychain::NoError)
            return {SecretAnswer::Kind::Found, outcome->text};
        if (outcome->error == QKeychain::EntryNotFound)
            return {SecretAnswer::Kind::Missing, {}};
        qCInfo(lcSecrets) << "keyring did not answer a read:" << int(outcome->error);
        return {};
    }

    bool write(const QString &key, const QString &value) override
    {
        if (!sessionBus())
            return false;
        const auto outcome = KeyringThread::shared().run([service = m_service, key, value] {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setTextData(value);
            return job;
        });
        return outcome && outcome->error == QKeychain::NoError;
    }

    bool remove(const QString &key) override
    {
        if (!sessionBus())
            return false;
        const auto outcome = KeyringThread::shared().run([service = m_service, key] {
            auto *job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return job;
        });
        return outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
    }

private:
    static bool sessionBus() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

    QString m_service;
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
    return std::make_unique<KeychainBackend>(service);
}

SecretStore &SecretStore::shared()
{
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
    if (auto it = m_memory.constFind(key); it != m_memory.constEnd())
        return *it;
    const SecretAnswer answer = m_backend ? m_backend->read(key) : SecretAnswer{};
    if (answer.kind == SecretAnswer::Kind::Found) {
        m_memory.insert(key, answer.value);
        return answer.value;
    }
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
    if (value.isEmpty()) {
        remove(key);
        return true;
    }
    QMutexLocker lock(&m_mutex);
    m_memory.insert(key, value);
    if (m_backend && m_backend->write(key, value))
        return true;
    if (fallback != SecretFallback::OwnerOnlyFile) {
        qCInfo(lcSecrets) << "no keyring: a secret is kept for this session only";
        return false;
    }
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
        qCWarning(lcSecrets) << "ignoring a key file readable by others";
        return entries;
    }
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
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner);
    QJsonObject object;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        object.insert(it.key(), it.value());
    QSaveFile file(fallbackFile());
    // Owner-only from its first byte: the temporary file is restricted before anything is written.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return false;
    return QFile::setPermissions(fallbackFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
