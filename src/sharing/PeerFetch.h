// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QThread>

// One HTTPS GET from the paired device's sharing server into a new file, on a thread of its
// own: decrypting and writing a large document keeps off the interface's thread, and the
// interface hears once, when the fetch ends (not once per TLS record). The request, which
// carries the code, is written only after the server has shown the pinned certificate.
class PeerFetch final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QHostAddress address;
        int port = 0;
        QByteArray path; // percent-encoded
        QByteArray token;
        QString fingerprint; // the certificate pinned at pairing
        QSslConfiguration tls;
        QString filePath; // created anew (never an existing file); removed when the fetch fails
        qint64 maxBytes = 0;
        int idleTimeoutMs = 60000; // cut when nothing arrives for this long
    };
    struct Result
    {
        int status = 0; // the answer's HTTP status; 0 when none came
        QString error;  // why the fetch failed; empty when the whole answer arrived
        QByteArray contentDisposition;
        qint64 bodyBytes = 0;
    };

    explicit PeerFetch(QObject *parent = nullptr);
    ~PeerFetch() override;

    // Starts a fetch, cancelling one under way; `finished` follows once unless it is cancelled.
    void start(const Request &request);
    void cancel();
    bool isRunning() const { return m_running; }

    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

Q_SIGNALS:
    void finished(const PeerFetch::Result &result);
    // Once when the answer's head arrives (received 0), then a few times a second as the body
    // comes, and once with the whole body; `expected` is -1 when the answer gave no length.
    // Only for answers that are kept (status below 400).
    void progress(qint64 received, qint64 expected);

private:
    class Worker;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint64 m_serial = 0;
    bool m_running = false;
};
