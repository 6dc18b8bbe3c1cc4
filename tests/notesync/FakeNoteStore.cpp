// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FakeNoteStore.h"

#include <app/NoteServiceSettings.h>
#include <notesync/Evernote.h>
#include <notesync/EvernoteSession.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

namespace notesynctest {

// Runs the Python fake as a child process, steers it with JSON requests over HTTP and puts the
// program's shared state into a known condition. shared() starts the process once; start() reads
// the port from its first output line, and the addresses are built from that port. prepare() must
// come after a successful start, since it writes those addresses into the settings and sends a
// reset. Waiting here runs the event loop, so callbacks of the code under test can fire meanwhile.
bool waitFor(const std::function<bool()> &until, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!until()) {
        if (clock.elapsed() > ms)
            return until();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // using a full core.
        QThread::msleep(2);
    }
    return true;
}

SecretAnswer MemoryKeyring::read(const QString &key)
{
    // value() would give an empty string for an unknown key, which could not be told from a stored
    // empty secret.
    if (!entries->contains(key))
        return {SecretAnswer::Kind::Missing, {}};
    return {SecretAnswer::Kind::Found, entries->value(key)};
}

bool MemoryKeyring::write(const QString &key, const QString &value)
{
    entries->insert(key, value);
    return true;
}

bool MemoryKeyring::remove(const QString &key)
{
    entries->remove(key);
    return true;
}

FakeNoteStore *FakeNoteStore::shared(QString *why)
{
    static FakeNoteStore *fake = nullptr;
    static QString failure;
    // A recorded failure is final: later calls return the same reason without going through the
    // start timeouts again.
    if (!fake && failure.isEmpty()) {
        auto *made = new FakeNoteStore;
        if (made->start(&failure))
            fake = made;
        else
            delete made;
    }
    if (!fake && why)
        *why = failure;
    return fake;
}

FakeNoteStore::~FakeNoteStore()
{
    // Also runs after a failed start; the wait lets the child end before its QProcess is
    // destroyed.
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool FakeNoteStore::start(QString *why)
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(NOTESYNC_FAKE_SCRIPT), QStringLiteral("--gen-dir"),
                            QStringLiteral(NOTESYNC_FAKE_GEN_DIR)});
    // Errors must stay out of standard output, where the port line is parsed, and are read
    // separately for the failure text.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        *why = QStringLiteral("python3 did not start");
        return false;
    }
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    // The line may arrive in pieces, such as "port 40" and then "123\n", so output is collected up
    // to the newline, the end of the process or 15 seconds.
    while (!line.contains('\n') && clock.elapsed() < 15000) {
        m_process.waitForReadyRead(200);
        line += m_process.readAllStandardOutput();
        // Tested after reading, so the last output of a process that has just ended is kept.
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    if (!line.startsWith("port ")) {
        *why = QStringLiteral("the fake note store did not start: ")
               + QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    // "port 40123\n" gives 40123; text that is no number gives 0, which counts as a failed start.
    m_port = quint16(line.mid(5).trimmed().toUInt());
    return m_port != 0;
}

QUrl FakeNoteStore::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl FakeNoteStore::noteStoreUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/shard/s1/notestore").arg(m_port));
}

QString FakeNoteStore::consumerKey() { return QStringLiteral("fake-consumer-1"); }
QString FakeNoteStore::consumerSecret() { return QStringLiteral("0123456789abcdef"); }
QString FakeNoteStore::validToken() { return QStringLiteral("token-valid"); }

QJsonObject FakeNoteStore::control(const QJsonObject &request)
{
    QNetworkAccessManager network;
    QNetworkRequest r(QUrl(url().toString() + QStringLiteral("/_control")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(r, QJsonDocument(request).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the signal had fired already, nothing would be left to end the loop.
    if (!reply->isFinished())
        loop.exec();
    // An answer that is not a JSON object becomes an empty object, so callers see missing keys
    // instead of an error.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

QStringList FakeNoteStore::calls()
{
    QStringList out;
    for (const QJsonValue &v : control(QStringLiteral("calls")).value("calls").toArray())
        out << v.toString();
    return out;
}

void FakeNoteStore::prepare(bool signedIn, QHash<QString, QString> *keyring)
{
    // Static because the backend keeps a bare pointer to the entries after this call returns; a
    // map passed by the caller must live as long.
    static QHash<QString, QString> own;
    QHash<QString, QString> *entries = keyring ? keyring : &own;
    entries->clear();
    auto backend = std::make_unique<MemoryKeyring>();
    backend->entries = entries;
    // Replaced before the session is touched, so nothing below reaches the user's real keyring.
    SecretStore::setSharedForTesting(std::move(backend), QString());
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setStringForKey(url().toString(), NoteServiceSettings::HostKey);
    defaults->setStringForKey(consumerKey(), NoteServiceSettings::ConsumerKeyKey);
    defaults->setStringForKey(consumerSecret(), NoteServiceSettings::ConsumerSecretKey);
    control(QStringLiteral("reset"));
    Evernote::sharedInstance().resetForTesting();
    EvernoteSession::shared().logout();
    // Has to follow logout(), which would drop the credentials again.
    if (signedIn)
        EvernoteSession::shared().setCredentialsForTesting(validToken(), noteStoreUrl(), 7);
}

} // namespace notesynctest
