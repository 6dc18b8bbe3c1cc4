// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note-sync tests' service: the Python fake of fake/fake_note_store.py (generated from
// the program's own IDL) on a loopback port, started once per test program, and a keyring
// that keeps secrets in memory.

#include <platform/foundation/SecretStore.h>

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace notesynctest {

// Runs the event loop until `until` answers true or `ms` pass; its last answer.
bool waitFor(const std::function<bool()> &until, int ms = 15000);

// A keyring in memory: what the secret service would hold.
class MemoryKeyring final : public SecretBackend
{
public:
    SecretAnswer read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    QHash<QString, QString> *entries;
};

class FakeNoteStore
{
public:
    // The program's fake, started on first use; null (with the reason) when Python or its
    // packages are missing. On CI a missing fake is a failure.
    static FakeNoteStore *shared(QString *why);
    ~FakeNoteStore();

    quint16 port() const { return m_port; }
    QUrl url() const;
    QUrl noteStoreUrl() const;
    // The consumer credentials the fake knows.
    static QString consumerKey();
    static QString consumerSecret();
    // A token the fake accepts without a sign-in.
    static QString validToken();

    // One control request ({"op": ...}); the answer, or {"error": ...}.
    QJsonObject control(const QJsonObject &request);
    QJsonObject control(const QString &op) { return control(QJsonObject{{"op", op}}); }
    // The service calls made since the last reset, in order.
    QStringList calls();

    // Settings pointing the session at the fake, the shared keyring replaced by a memory one
    // (`keyring` receives its entries), the fake reset and, when `signedIn`, the session
    // holding validToken().
    void prepare(bool signedIn, QHash<QString, QString> *keyring = nullptr);

private:
    FakeNoteStore() = default;
    bool start(QString *why);

    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace notesynctest
