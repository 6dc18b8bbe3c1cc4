// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HttpServer.h"

#include "BoundedSslServer.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSharingHttp, "corvanelle.sharing.http")

HttpBodyReader::~HttpBodyReader() = default;

HttpResponse HttpResponse::text(int status, const QString &message)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = message.toUtf8();
    return r;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

constexpr qint64 kFileChunk = HttpServer::kFileChunk;
constexpr qint64 kSendWindow = HttpServer::kSendWindow;

} // namespace

// One connection: reads a request head, then its body into a temporary file, answers once
// and closes.
class HttpConnection final : public QObject
{
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket)
        : QObject(socket), m_server(server), m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        // Over TLS a write leaves the plain buffer once encrypted; the window fills again as the
        // encrypted bytes reach the network.
        if (auto *tls = qobject_cast<QSslSocket *>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The whole head within its deadline: a client that trickles it byte by byte is cut
        // like a silent one.
        m_headTimer.setSingleShot(true);
        connect(&m_headTimer, &QTimer::timeout, this, [this] { cut("head not sent in time"); });
        m_headTimer.start(server->m_headMs);
        m_idleTimer.setSingleShot(true);
        connect(&m_idleTimer, &QTimer::timeout, this, [this] {
            if (!m_waiting)
                cut("no progress");
        });
    }

    // Answered, or waiting for an answer made elsewhere (a close leaves it its grace period).
    bool hasAnswered() const { return m_answered || m_waiting; }

    // What the socket still holds to send: over TLS the bytes not yet encrypted and the
    // encrypted ones not yet on the network.
    qint64 bytesWaiting() const
    {
        qint64 waiting = m_socket->bytesToWrite();
        if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
            waiting += tls->encryptedBytesToWrite();
        return waiting;
    }

private:
    void cut(const char *why)
    {
        qCInfo(lcSharingHttp) << "connection from" << m_socket->peerAddress().toString() << "cut:" << why;
        m_server->cutOne(m_socket);
    }

    void onReadyRead()
    {
        if (m_headDone)
            m_idleTimer.start(m_server->m_idleMs);
        if (m_answered) {
            // A refused body still arriving is read and dropped; the connection closes once it
            // is all in, so that the answer is not lost to a reset.
            m_bodyArrived += m_socket->readAll().size();
            if (m_draining && m_bodyArrived >= m_declared)
                closeWhenBodyIn();
            return;
        }
        if (!m_headDone) {
            m_head += m_socket->readAll();
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > HttpServer::kMaxHeaderBytes)
                    answer(HttpResponse::text(431, QStringLiteral("Request head too large")));
                return;
            }
            if (end > HttpServer::kMaxHeaderBytes)
                return answer(HttpResponse::text(431, QStringLiteral("Request head too large")));
            QByteArray rest = m_head.mid(end + 4);
            m_bodyArrived = rest.size();
            m_head.truncate(end);
            m_headDone = true;
            m_headTimer.stop();
            m_idleTimer.start(m_server->m_idleMs);
            if (!parseHead())
                return answer(HttpResponse::text(400, QStringLiteral("Bad request")));
            if (!startBody())
                return;
            if (!rest.isEmpty())
                takeBody(rest);
        } else {
            const QByteArray bytes = m_socket->readAll();
            m_bodyArrived += bytes.size();
            takeBody(bytes);
        }
    }

    bool parseHead()
    {
        const QList<QByteArray> lines = m_head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first.at(2).startsWith("HTTP/1."))
            return false;
        m_request.method = QString::fromLatin1(first.at(0));
        m_request.target = QString::fromLatin1(first.at(1));
        if (!m_request.target.startsWith(QLatin1Char('/')))
            return false;
        const qsizetype q = m_request.target.indexOf(QLatin1Char('?'));
        m_request.path = q < 0 ? m_request.target : m_request.target.left(q);
        if (q >= 0)
            m_request.query = QUrlQuery(m_request.target.mid(q + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (m_request.headers.contains(name) && name == "content-length")
                return false; // two lengths: refuse rather than guess
            m_request.headers.insert(name, value);
        }
        m_request.peer = m_socket->peerAddress();
        return true;
    }

    bool startBody()
    {
        if (m_request.headers.contains("transfer-encoding")) {
            answer(HttpResponse::text(501, QStringLiteral("Chunked bodies are not taken")));
            return false;
        }
        bool ok = true;
        const QByteArray lengthText = m_request.header("content-length");
        const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            answer(HttpResponse::text(400, QStringLiteral("Bad length")));
            return false;
        }
        m_declared = length;
        if (m_server->m_gate) {
            if (std::optional<HttpResponse> refused = m_server->m_gate(m_request)) {
                answer(*refused);
                return false;
            }
        }
        if (length > m_server->m_maxBody) {
            answer(HttpResponse::text(413, QStringLiteral("Body too large")));
            return false;
        }
        m_request.bodyLength = length;
        if (length == 0) {
            finishRequest();
            return false;
        }
        if (m_server->m_readerFor) {
            m_request.bodyReader = m_server->m_readerFor(m_request);
            if (m_request.bodyReader)
                return true;
        }
        const QString folder = m_server->m_bodyFolder;
        m_body = std::make_unique<QTemporaryFile>(
            (folder.isEmpty() ? QDir::tempPath() : folder) + QStringLiteral("/body-XXXXXX"));
        if (!m_body->open()) {
            answer(HttpResponse::text(500, QStringLiteral("Cannot store the body")));
            return false;
        }
        return true;
    }

    void takeBody(const QByteArray &bytes)
    {
        if ((!m_body && !m_request.bodyReader) || m_answered)
            return;
        const qint64 room = m_request.bodyLength - m_received;
        const QByteArray part = bytes.left(room);
        if (m_request.bodyReader) {
            if (!m_request.bodyReader->take(part.constData(), part.size()))
                return answer(HttpResponse::text(m_request.bodyReader->refusalStatus(),
                                                 m_request.bodyReader->refusalText()));
        } else if (m_body->write(part) != part.size()) {
            return answer(HttpResponse::text(500, QStringLiteral("Cannot store the body")));
        }
        m_received += part.size();
        if (m_server->m_progress)
            m_server->m_progress(m_request, m_received);
        if (m_received == m_request.bodyLength) {
            if (m_body) {
                m_body->flush();
                m_request.bodyPath = m_body->fileName();
            }
            finishRequest();
        }
    }

    void finishRequest()
    {
        HttpResponse response = m_server->m_handler
                                    ? m_server->m_handler(m_request)
                                    : HttpResponse::text(404, QStringLiteral("Not found"));
        if (response.later) {
            m_waiting = true;
            QPointer<HttpConnection> self(this);
            response.later([self](const HttpResponse &ready) {
                if (self) {
                    self->m_waiting = false;
                    self->answer(ready);
                }
            });
            return;
        }
        answer(response);
    }

    void answer(const HttpResponse &response)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_headTimer.stop(); // an answer to a bad head still has to leave
        m_idleTimer.start(m_server->m_idleMs);
        m_body.reset(); // the handler has taken what it wanted from the body
        m_request.bodyReader.reset();
        qint64 length = response.body.size();
        if (!response.filePath.isEmpty()) {
            m_file = std::make_unique<QFile>(response.filePath);
            if (!m_file->open(QIODevice::ReadOnly)) {
                m_file.reset();
                return answer404();
            }
            length = m_file->size();
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\nReferrer-Policy: no-referrer\r\n"
                "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n";
        if (!response.downloadName.isEmpty())
            head += "Content-Disposition: attachment; filename*=UTF-8''" +
                    QUrl::toPercentEncoding(response.downloadName) + "\r\n";
        for (const auto &h : response.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (m_request.method != QLatin1String("HEAD")) {
            if (m_file)
                return pump();
            m_socket->write(response.body);
        }
        m_file.reset();
        closeWhenBodyIn();
    }

    // Closes after the answer; while a refused body of bounded size is still on its way the
    // close waits for it (the idle deadline still cuts a client that stops sending): closing
    // with unread bytes makes the system reset the connection, and the client may lose the
    // answer before it reads it.
    void closeWhenBodyIn()
    {
        const qint64 left = m_declared - m_bodyArrived;
        m_draining = m_headDone && left > 0 && left <= kDrainLimit;
        if (!m_draining)
            m_socket->disconnectFromHost();
    }

    void answer404()
    {
        m_answered = false;
        answer(HttpResponse::text(404, QStringLiteral("Not found")));
    }

    // Keeps at most a window of the file in the socket's buffer.
    void pump()
    {
        if (m_answered)
            m_idleTimer.start(m_server->m_idleMs); // the reader takes the answer: not idle
        if (!m_file)
            return;
        while (bytesWaiting() < kSendWindow) {
            const QByteArray chunk = m_file->read(kFileChunk);
            if (chunk.isEmpty()) {
                m_file.reset();
                closeWhenBodyIn();
                return;
            }
            m_socket->write(chunk);
        }
    }

    HttpServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_head;
    bool m_headDone = false;
    bool m_answered = false;
    bool m_waiting = false;
    HttpRequest m_request;
    std::unique_ptr<QTemporaryFile> m_body;
    qint64 m_received = 0;
    // The body's declared length and how much of it has come in, taken or not.
    qint64 m_declared = 0;
    qint64 m_bodyArrived = 0;
    bool m_draining = false;
    // A refused body larger than this is cut rather than read to its end.
    static constexpr qint64 kDrainLimit = 64ll * 1024 * 1024;
    std::unique_ptr<QFile> m_file;
    QTimer m_headTimer;
    QTimer m_idleTimer;
};

HttpServer::HttpServer(QObject *parent) : QObject(parent) {}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    close(0);
    if (m_useTls) {
        // Counted as soon as they arrive: a flood of silent handshakes is bounded like any other.
        auto *tls = new BoundedSslServer([this](QSslSocket *socket) {
            if (admits(socket))
                return true;
            ++m_cut;
            return false;
        });
        tls->setSslConfiguration(m_tls);
        tls->setHandshakeTimeout(m_handshakeMs);
        m_server.reset(tls);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Announced once a connection is ready (for TLS: after its handshake).
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(m_server.get());
            if (!m_useTls && !admits(socket)) {
                cutOne(socket);
                continue;
            }
            new HttpConnection(this, socket);
        }
    });
    const int tries = port == 0 ? 1 : 21;
    for (int i = 0; i < tries; ++i) {
        if (m_server->listen(address, quint16(port == 0 ? 0 : port + i)))
            return true;
    }
    qCWarning(lcSharingHttp) << "cannot listen on" << address << m_server->errorString();
    m_server.reset();
    return false;
}

void HttpServer::close(int graceMs)
{
    if (!m_server)
        return;
    m_server->close();
    QTcpServer *server = m_server.release();
    // Requests not answered yet are cut now (they would reach a handler that is going away);
    // answers under way get the grace period.
    for (QTcpSocket *socket : server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        for (QObject *child : socket->children()) {
            auto *connection = dynamic_cast<HttpConnection *>(child);
            if (connection && !connection->hasAnswered())
                socket->abort();
        }
    }
    if (graceMs <= 0 || server->findChildren<QTcpSocket *>().isEmpty()) {
        for (QTcpSocket *socket : server->findChildren<QTcpSocket *>())
            socket->abort();
        server->deleteLater();
        return;
    }
    // Transfers under way get a grace period, then they are cut.
    QTimer::singleShot(graceMs, server, [server] {
        for (QTcpSocket *socket : server->findChildren<QTcpSocket *>())
            socket->abort();
        server->deleteLater();
    });
}

bool HttpServer::admits(QTcpSocket *socket) const
{
    if (!m_server)
        return false;
    const QHostAddress peer = socket->peerAddress();
    int total = 0;
    int fromPeer = 0;
    for (QTcpSocket *open : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        if (open->state() == QAbstractSocket::UnconnectedState)
            continue; // cut, waiting to be deleted
        ++total;
        if (open->peerAddress().isEqual(peer))
            ++fromPeer;
    }
    if (total > m_maxConnections || fromPeer > m_maxPerPeer) {
        qCInfo(lcSharingHttp) << "connection from" << peer.toString() << "refused:"
                              << (fromPeer > m_maxPerPeer ? "too many from that address" : "too many open");
        return false;
    }
    return true;
}

void HttpServer::cutOne(QTcpSocket *socket)
{
    ++m_cut;
    socket->abort();
    socket->deleteLater();
}

bool HttpServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 HttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

qint64 HttpServer::bytesWaitingToSend() const
{
    qint64 waiting = 0;
    if (m_server)
        for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            for (QObject *child : socket->children())
                if (auto *connection = dynamic_cast<HttpConnection *>(child))
                    waiting += connection->bytesWaiting();
    return waiting;
}

int HttpServer::openConnections() const
{
    if (!m_server)
        return 0;
    int open = 0;
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>())
        open += socket->state() != QAbstractSocket::UnconnectedState;
    return open;
}
