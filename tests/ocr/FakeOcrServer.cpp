// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FakeOcrServer.h"

#include <QTcpSocket>

// Collects each connection's bytes until a whole request is there, records it, asks the handler
// and writes the reply, then closes the connection. Everything runs in slots on the owner's event
// loop, so nothing is answered until that loop turns.
FakeOcrServer::FakeOcrServer(Handler handler) : m_handler(std::move(handler))
{
    // Port 0 lets the system pick a free port, which base() reports.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            // Shared by the slot's calls, as a request may arrive in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const int headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QByteArray head = buffer->left(headerEnd);
                qsizetype length = 0;
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank line's length: headers ending at 100 with a 20-byte body need
                // 124 bytes.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
                Request request{first.value(0), first.value(1), buffer->mid(headerEnd + 4, length)};
                buffer->clear();
                // Recorded before the handler runs, so unanswered requests count too.
                requests.append(request);
                const Reply reply = m_handler(request);
                // The socket stays open, leaving the client to its own time limit.
                if (reply.silent)
                    return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
                out += "Content-Type: application/json;charset=utf-8\r\nConnection: close\r\n";
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
                out += reply.body;
                socket->write(out);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString FakeOcrServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}
