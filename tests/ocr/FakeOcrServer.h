// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

#include <functional>

// A small HTTP/1.1 server on loopback for the cloud client's tests: it records each request
// (method, path with query, body) and answers with what the handler returns. It runs on the
// thread that made it; the client under test waits on its own loop, which serves this one too.
class FakeOcrServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray body;
        QByteArray path() const { return target.left(target.indexOf('?')); }
        QByteArray query() const { return target.mid(target.indexOf('?') + 1); }
    };
    struct Reply
    {
        int status = 200;
        QByteArray body;
        bool silent = false; // never answers
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit FakeOcrServer(Handler handler);
    QString base() const;
    QList<Request> requests;

private:
    void serve(QTcpSocket *socket);
    Handler m_handler;
};
