// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PeerFetch.h"

#include "SharingIdentity.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <functional>
#include <memory>

namespace {

// Writes one file on a thread of its own, in the order given, so the fetch thread only reads
// and decrypts. At most kMaxQueued bytes of buffers wait; beyond that the fetch thread waits,
// and with it the socket (the sender then waits on the network). Written buffers come back for
// the next reads: a large body does not take fresh memory for every piece.
class PeerFetchFileWriter
{
public:
    static constexpr qint64 kMaxQueued = 32ll * 1024 * 1024;
    static constexpr qsizetype kSpareBuffers = 16;

    ~PeerFetchFileWriter() { stop(); }

    // Creates the file (never an existing one) and starts writing; false when it cannot.
    bool open(const QString &path)
    {
        stop();
        m_file.setFileName(path);
        // Unbuffered: the body arrives in large pieces, written as they come.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return false;
        m_failed = false;
        m_closing = false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    QString errorString() const { return m_file.errorString(); }
    bool isOpen() const { return m_thread.joinable(); }

    // False once a write has failed.
    bool append(QByteArray bytes)
    {
        if (bytes.isEmpty())
            return !failed();
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_failed || m_queuedBytes < kMaxQueued; });
        if (m_failed)
            return false;
        m_queuedBytes += bytes.capacity();
        m_queue.push_back(std::move(bytes));
        m_work.notify_one();
        return true;
    }

    // A written buffer to read the next piece into, else an empty one.
    QByteArray spareBuffer()
    {
        std::lock_guard lock(m_mutex);
        if (m_spare.empty())
            return {};
        QByteArray buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }

    // Writes what waits and closes the file; false when a write failed.
    bool finish()
    {
        stop();
        return !m_failed;
    }

    // Stops writing (what waits is written first) and closes the file.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_one();
        m_thread.join();
        m_file.close();
    }
    // Stops at once, leaving what waits unwritten.
    void abandon()
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            m_queuedBytes = 0;
        }
        m_room.notify_all();
        stop();
    }
    void remove() { m_file.remove(); }

private:
    bool failed()
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }
    void run()
    {
        for (;;) {
            QByteArray bytes;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty() || m_failed)
                    return;
                bytes = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const bool written = m_file.write(bytes) == bytes.size();
            std::lock_guard lock(m_mutex);
            m_queuedBytes -= bytes.capacity();
            if (m_spare.size() < size_t(kSpareBuffers) && bytes.isDetached())
                m_spare.push_back(std::move(bytes));
            if (!written) {
                m_failed = true;
                m_queue.clear();
                m_queuedBytes = 0;
            }
            m_room.notify_one();
        }
    }

    QFile m_file;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::deque<QByteArray> m_queue;
    std::vector<QByteArray> m_spare;
    qint64 m_queuedBytes = 0;
    bool m_failed = false;
    bool m_closing = false;
};

} // namespace

// Lives on the fetch thread; one fetch at a time.
class PeerFetch::Worker final : public QObject
{
public:
    Worker()
        : m_idle(this)
    {
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this,
                [this] { fail(PeerFetch::tr("The other device stopped answering")); });
    }
    ~Worker() override { abort(); }

    using Progress = std::function<void(qint64 received, qint64 expected)>;

    // `report` is called on the fetch thread with the result, `progress` as the body comes.
    void run(const Request &request, std::function<void(const Result &)> report, Progress progress)
    {
        abort();
        m_request = request;
        m_report = std::move(report);
        m_progress = std::move(progress);
        m_result = {};
        m_head.clear();
        m_sinceProgress.invalidate();
        m_headDone = false;
        m_length = -1;
        m_done = false;
        if (!m_file.open(request.filePath))
            return fail(m_file.errorString(), false);
        m_socket = std::make_unique<QSslSocket>();
        QSslConfiguration tls =
            request.tls.isNull() ? QSslConfiguration::defaultConfiguration() : request.tls;
        // The peer's certificate is its own, self-signed: it is checked against the pin.
        tls.setPeerVerifyMode(QSslSocket::QueryPeer);
        m_socket->setSslConfiguration(tls);
        m_socket->setReadBufferSize(0);
        QSslSocket *socket = m_socket.get();
        connect(socket, &QSslSocket::encrypted, this, [this, socket] {
            if (SharingIdentity::fingerprintOf(socket->peerCertificate()) != m_request.fingerprint)
                return fail(PeerFetch::tr(
                    "The other device showed a different certificate than when it was paired"));
            QByteArray head =
                "GET " + m_request.path + " HTTP/1.1\r\nHost: " + hostHeader().toUtf8() +
                "\r\nAuthorization: Bearer " + m_request.token + "\r\nConnection: close\r\n\r\n";
            socket->write(head);
        });
        connect(socket, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QSslSocket::disconnected, this, [this] { onClosed(); });
        connect(socket, &QSslSocket::errorOccurred, this,
                [this, socket](QAbstractSocket::SocketError error) {
                    if (error == QAbstractSocket::RemoteHostClosedError)
                        return onClosed();
                    fail(socket->errorString());
                });
        m_idle.start(request.idleTimeoutMs);
        socket->connectToHostEncrypted(m_request.address.toString(), quint16(m_request.port));
    }

    // Ends a fetch under way without a report; its file goes.
    void abort()
    {
        m_report = nullptr;
        m_progress = nullptr;
        if (!m_done && (m_socket || m_file.isOpen()))
            fail(QStringLiteral("cancelled"));
    }

private:
    QString hostHeader() const
    {
        const QString host =
            m_request.address.protocol() == QAbstractSocket::IPv6Protocol
                ? QLatin1Char('[') + m_request.address.toString() + QLatin1Char(']')
                : m_request.address.toString();
        return host + QLatin1Char(':') + QString::number(m_request.port);
    }

    void onReadyRead()
    {
        if (m_done || !m_socket)
            return;
        m_idle.start(m_request.idleTimeoutMs);
        if (m_headDone)
            return readBody();
        QByteArray bytes = m_socket->readAll();
        {
            m_head += bytes;
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > kMaxHeadBytes)
                    fail(PeerFetch::tr("The other device's answer could not be read"));
                return;
            }
            bytes = m_head.mid(end + 4);
            m_head.truncate(end);
            m_headDone = true;
            if (!parseHead())
                return fail(PeerFetch::tr("The other device's answer could not be read"));
            if (m_length > m_request.maxBytes)
                return fail(PeerFetch::tr("The download was too large or could not be stored"));
            reportProgress(true);
        }
        takeBody(bytes);
        if (!m_done)
            readBody();
    }

    // Reads the body in pieces of at most 1 MiB into buffers the writer gave back.
    void readBody()
    {
        constexpr qint64 kPiece = 1024 * 1024;
        while (!m_done && m_socket && m_socket->bytesAvailable() > 0) {
            const qint64 size = qMin(m_socket->bytesAvailable(), kPiece);
            QByteArray buffer = m_file.spareBuffer();
            buffer.resize(size);
            const qint64 got = m_socket->read(buffer.data(), size);
            if (got <= 0)
                return;
            buffer.resize(got);
            takeBody(buffer);
        }
    }

    bool parseHead()
    {
        const QList<QByteArray> lines = m_head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        bool ok = false;
        if (status.size() < 2 || !status.at(0).startsWith("HTTP/1."))
            return false;
        const int code = status.at(1).toInt(&ok);
        if (!ok || code < 100 || code > 599)
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0 || (m_length >= 0 && m_length != length))
                    return false;
                m_length = length;
            } else if (name == "content-disposition") {
                m_result.contentDisposition = value;
            } else if (name == "transfer-encoding") {
                return false; // our server never sends chunked answers
            }
        }
        m_result.status = code;
        return true;
    }

    void takeBody(QByteArray &bytes)
    {
        if (m_length >= 0 && bytes.size() > m_length - m_result.bodyBytes)
            bytes.truncate(m_length - m_result.bodyBytes);
        QByteArray part = std::move(bytes);
        if (m_result.bodyBytes + part.size() > m_request.maxBytes)
            return fail(PeerFetch::tr("The download was too large or could not be stored"));
        // An error page is read to its end but not kept.
        const qint64 size = part.size();
        if (m_result.status < 400 && !m_file.append(std::move(part)))
            return fail(PeerFetch::tr("The download was too large or could not be stored"));
        m_result.bodyBytes += size;
        if (m_length >= 0 && m_result.bodyBytes == m_length)
            return succeed();
        reportProgress(false);
    }

    // The interface hears at most every kProgressMs, not once per piece.
    void reportProgress(bool now)
    {
        constexpr qint64 kProgressMs = 100;
        if (!m_progress || m_result.status >= 400)
            return;
        if (!now && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < kProgressMs)
            return;
        m_sinceProgress.start();
        m_progress(m_result.bodyBytes, m_length);
    }

    void onClosed()
    {
        if (m_done)
            return;
        if (m_socket && m_socket->bytesAvailable() > 0)
            onReadyRead();
        if (m_done)
            return;
        if (m_headDone && m_length < 0)
            return succeed(); // the body ran to the end of the connection
        fail(PeerFetch::tr(
            "The connection to the other device closed before the whole answer arrived"));
    }

    void succeed()
    {
        if (!m_file.finish())
            return fail(PeerFetch::tr("The download was too large or could not be stored"));
        reportProgress(true);
        end(QString(), true);
    }

    void fail(const QString &error, bool created = true) { end(error, created); }

    void end(const QString &error, bool created)
    {
        if (m_done)
            return;
        m_done = true;
        m_idle.stop();
        if (m_socket) {
            QSslSocket *socket = m_socket.release();
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater(); // may be inside one of its signals
        }
        // A failed fetch's file goes, its unwritten rest with it.
        if (error.isEmpty())
            m_file.stop();
        else
            m_file.abandon();
        if (!error.isEmpty() && created)
            m_file.remove();
        m_result.error = error;
        m_progress = nullptr;
        if (auto report = std::move(m_report)) {
            m_report = nullptr;
            report(m_result);
        }
    }

    Request m_request;
    std::function<void(const Result &)> m_report;
    Progress m_progress;
    QElapsedTimer m_sinceProgress;
    Result m_result;
    std::unique_ptr<QSslSocket> m_socket;
    PeerFetchFileWriter m_file;
    QTimer m_idle;
    QByteArray m_head;
    bool m_headDone = false;
    bool m_done = true;
    qint64 m_length = -1;
};

PeerFetch::PeerFetch(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("Peer fetch"));
}

PeerFetch::~PeerFetch()
{
    if (m_worker) {
        Worker *worker = m_worker;
        m_worker = nullptr;
        // Ended and deleted on its own thread, so its socket and file are gone when this returns.
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

void PeerFetch::start(const Request &request)
{
    if (!m_worker) {
        m_thread.start();
        m_worker = new Worker;
        m_worker->moveToThread(&m_thread);
    }
    const quint64 serial = ++m_serial;
    m_running = true;
    // The destructor deletes the worker before this object goes, and a report still queued then
    // is dropped with this object's events: `self` is never used after it is gone.
    PeerFetch *self = this;
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, request, serial, self] {
            worker->run(
                request,
                [serial, self](const Result &result) {
                    QMetaObject::invokeMethod(
                        self,
                        [serial, self, result] {
                            if (serial != self->m_serial || !self->m_running)
                                return;
                            self->m_running = false;
                            Q_EMIT self->finished(result);
                        },
                        Qt::QueuedConnection);
                },
                [serial, self](qint64 received, qint64 expected) {
                    QMetaObject::invokeMethod(
                        self,
                        [serial, self, received, expected] {
                            if (serial == self->m_serial && self->m_running)
                                Q_EMIT self->progress(received, expected);
                        },
                        Qt::QueuedConnection);
                });
        },
        Qt::QueuedConnection);
}

void PeerFetch::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_serial;
    if (m_worker)
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker] { worker->abort(); }, Qt::QueuedConnection);
}
