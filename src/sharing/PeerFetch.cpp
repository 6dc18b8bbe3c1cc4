// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PeerFetch.h"

#include "SharingIdentity.h"

#include <QFile>
#include <QSslSocket>
#include <QTimer>

#include <functional>
#include <memory>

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

    // `report` is called on the fetch thread with the result.
    void run(const Request &request, std::function<void(const Result &)> report)
    {
        abort();
        m_request = request;
        m_report = std::move(report);
        m_result = {};
        m_head.clear();
        m_headDone = false;
        m_length = -1;
        m_done = false;
        m_file.setFileName(request.filePath);
        // Unbuffered: the body arrives in large pieces, written as they come.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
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
        QByteArray bytes = m_socket->readAll();
        if (!m_headDone) {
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
        }
        takeBody(bytes);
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

    void takeBody(const QByteArray &bytes)
    {
        QByteArray part = m_length >= 0 ? bytes.left(m_length - m_result.bodyBytes) : bytes;
        if (m_result.bodyBytes + part.size() > m_request.maxBytes)
            return fail(PeerFetch::tr("The download was too large or could not be stored"));
        // An error page is read to its end but not kept.
        if (m_result.status < 400 && m_file.write(part) != part.size())
            return fail(PeerFetch::tr("The download was too large or could not be stored"));
        m_result.bodyBytes += part.size();
        if (m_length >= 0 && m_result.bodyBytes == m_length)
            succeed();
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
        if (!m_file.flush())
            return fail(PeerFetch::tr("The download was too large or could not be stored"));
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
        if (m_file.isOpen())
            m_file.close();
        if (!error.isEmpty() && created)
            m_file.remove();
        m_result.error = error;
        if (auto report = std::move(m_report)) {
            m_report = nullptr;
            report(m_result);
        }
    }

    Request m_request;
    std::function<void(const Result &)> m_report;
    Result m_result;
    std::unique_ptr<QSslSocket> m_socket;
    QFile m_file;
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
            worker->run(request, [serial, self](const Result &result) {
                QMetaObject::invokeMethod(
                    self,
                    [serial, self, result] {
                        if (serial != self->m_serial || !self->m_running)
                            return;
                        self->m_running = false;
                        Q_EMIT self->finished(result);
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
