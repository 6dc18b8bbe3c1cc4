// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <memory>

class QFile;
class QTcpServer;
class QTcpSocket;
class QTemporaryFile;

// A small HTTP/1.1 server of ours on a QTcpServer: one request per connection, headers at most
// 16 KiB, a capped Content-Length and no chunked bodies, bodies streamed to a temporary file
// before the handler sees them, and file responses written with back-pressure so a large file
// never sits in memory. Main thread.
// Takes a request's body as it arrives, in place of the temporary file (a form parsed on the
// way). Answering false refuses the request with the reader's status and text (400 unless it
// says otherwise).
class HttpBodyReader
{
public:
    virtual ~HttpBodyReader();
    virtual bool take(const char *data, qint64 size) = 0;
    virtual int refusalStatus() const { return 400; }
    virtual QString refusalText() const { return QStringLiteral("The body could not be read"); }
};

struct HttpRequest
{
    QString method;
    QString target;     // as received: path and query
    QString path;       // the path part, still percent-encoded
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QString bodyPath;   // the body's temporary file; empty without a body
    qint64 bodyLength = 0;
    std::shared_ptr<HttpBodyReader> bodyReader; // when one took the body
    QHostAddress peer;

    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QString filePath;       // a file to send instead of the body
    QString downloadName;   // suggested name for a file (Content-Disposition)
    QList<QPair<QByteArray, QByteArray>> headers;
    // An answer that takes time (made on a worker): called once with the function that sends
    // the answer when it is ready; the connection waits meanwhile. Main thread.
    std::function<void(std::function<void(const HttpResponse &)> reply)> later;

    static HttpResponse text(int status, const QString &message);
};

class HttpServer final : public QObject
{
    Q_OBJECT
public:
    // Decides from the head of a request whether its body is read at all (a refused request
    // gets this response before its body is taken in).
    using Gate = std::function<std::optional<HttpResponse>(const HttpRequest &)>;
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    void setGate(Gate gate) { m_gate = std::move(gate); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Gives a request, once its head is taken, a reader for its body (nullptr: temporary file).
    using BodyReaderFor = std::function<std::shared_ptr<HttpBodyReader>(const HttpRequest &)>;
    void setBodyReader(BodyReaderFor readerFor) { m_readerFor = std::move(readerFor); }
    // Told as each piece of a body arrives (bytes so far, announced length).
    using BodyProgress = std::function<void(const HttpRequest &, qint64 received)>;
    void setBodyProgress(BodyProgress progress) { m_progress = std::move(progress); }
    // The largest body taken; a longer Content-Length is answered 413 unread.
    void setMaxBodySize(qint64 bytes) { m_maxBody = bytes; }
    // Serves over TLS with this configuration (set before listen).
    void setTls(const QSslConfiguration &configuration) { m_tls = configuration; m_useTls = true; }
    // Where bodies are written while they arrive.
    void setBodyFolder(const QString &folder) { m_bodyFolder = folder; }

    // How many connections are served at once, in all and from one address; one more is cut
    // as it arrives, so no peer can use up the program's open files.
    void setConnectionLimits(int total, int perPeer) { m_maxConnections = total; m_maxPerPeer = perPeer; }
    // A request's head must arrive whole within `headMs` (a client trickling its head is cut);
    // a body or an answer that makes no progress for `idleMs` is cut; a TLS handshake must be
    // over within `handshakeMs` (set before listen).
    void setTimeouts(int headMs, int idleMs, int handshakeMs)
    {
        m_headMs = headMs;
        m_idleMs = idleMs;
        m_handshakeMs = handshakeMs;
    }
    // Connections cut by a limit or a deadline since the server started.
    int connectionsCut() const { return m_cut; }

    // Listens on the address at `port`, or the next free port up to `port + 20`; 0 takes any.
    bool listen(const QHostAddress &address, quint16 port);
    // Stops taking connections; the open ones are cut after `graceMs`.
    void close(int graceMs);
    bool isListening() const;
    quint16 port() const;
    int openConnections() const;
    // Bytes of answers held in the open connections' buffers, not yet on the network.
    qint64 bytesWaitingToSend() const;

    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    // A file answer keeps at most this much of the file in memory, plus one read.
    static constexpr qint64 kSendWindow = 1024 * 1024;
    static constexpr qint64 kFileChunk = 256 * 1024;
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxConnectionsPerPeer = 16;
    static constexpr int kHeadTimeoutMs = 15000;
    static constexpr int kIdleTimeoutMs = 60000;
    static constexpr int kHandshakeTimeoutMs = 5000;

private:
    friend class HttpConnection;
    // Whether one more connection from `peer` fits the limits (the new one counted in).
    bool admits(QTcpSocket *socket) const;
    void cutOne(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    Gate m_gate;
    Handler m_handler;
    BodyReaderFor m_readerFor;
    BodyProgress m_progress;
    qint64 m_maxBody = 512ll * 1024 * 1024;
    QString m_bodyFolder;
    QSslConfiguration m_tls;
    bool m_useTls = false;
    int m_maxConnections = kMaxConnections;
    int m_maxPerPeer = kMaxConnectionsPerPeer;
    int m_headMs = kHeadTimeoutMs;
    int m_idleMs = kIdleTimeoutMs;
    int m_handshakeMs = kHandshakeTimeoutMs;
    int m_cut = 0;
};
