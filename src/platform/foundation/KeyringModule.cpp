// SPDX-License-Identifier: AGPL-3.0-or-later
// The module of the desktop keyring's client: the program loads it the first time a secret is
// asked of the keyring (SecretStore.cpp) and makes its keyring through this table.
#include "SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcSecrets, "foundation.secrets", QtInfoMsg)

namespace {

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

struct KeyringTable
{
    static constexpr int Version = 1;
    int version;
    SecretBackend *(*make)(const QString &service);
};

SecretBackend *makeKeyring(const QString &service)
{
    return new KeychainBackend(service);
}

const KeyringTable table{KeyringTable::Version, &makeKeyring};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_keyring()
{
    return &table;
}
