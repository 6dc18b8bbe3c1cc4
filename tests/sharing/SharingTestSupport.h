// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpSocket>
#include <QThread>

#include <functional>

namespace sharingtest {

// Small HTTP client for tests that run the server in their own process. Requests go out as raw
// bytes, so a test can send malformed ones, and the event loop is kept turning while waiting, so
// client and server can share a thread. A status of 0 means that no complete response head
// arrived.
struct RawResponse
{
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// Runs the event loop until `done` holds or the time is up.
inline bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Sends raw request bytes to a loopback port and reads the answer until the server closes.
inline RawResponse rawRequest(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QByteArray answer;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    // A failed connection never emits disconnected, hence the look at the state. A server that
    // keeps the connection open costs the full 15 seconds.
    waitFor([&] { return closed || socket.state() == QAbstractSocket::UnconnectedState; }, 15000);
    answer += socket.readAll();
    RawResponse r;
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. Names are stored in
    // lower case; a repeated header keeps its last value.
    const QList<QByteArray> lines = answer.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    r.body = answer.mid(end + 4);
    return r;
}

// Each extra header must bring its own "\r\n".
inline RawResponse get(quint16 port, const QByteArray &target, const QByteArray &extraHeaders = {})
{
    return rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                "\r\n" + extraHeaders + "\r\n");
}

inline QByteArray multipartBody(const QByteArray &boundary, const QByteArray &fileName, const QByteArray &content)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
}

} // namespace sharingtest
