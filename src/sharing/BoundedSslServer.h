// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <functional>

// A TLS server that asks about each connection the moment it is accepted, before its handshake:
// a refused one is cut at once, so clients that never finish (or never start) a handshake are
// bounded like any other. The question sees the new socket among the server's children.
class BoundedSslServer final : public QSslServer
{
public:
    using Admit = std::function<bool(QSslSocket *socket)>;
    explicit BoundedSslServer(Admit admit, QObject *parent = nullptr)
        : QSslServer(parent), m_admit(std::move(admit))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QSslServer::incomingConnection(descriptor);
        if (!m_admit)
            return;
        for (QSslSocket *socket : findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly)) {
            if (socket->socketDescriptor() != descriptor)
                continue;
            if (!m_admit(socket)) {
                // Cut once the server has finished setting the socket up.
                QTimer::singleShot(0, socket, [socket] {
                    socket->abort();
                    socket->deleteLater();
                });
            }
            return;
        }
    }

private:
    Admit m_admit;
};
