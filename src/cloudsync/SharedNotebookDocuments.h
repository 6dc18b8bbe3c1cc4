// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The documents of shared notebooks: a participant publishes a document as a share link and
// announces it with a notebook-book link record; this side downloads the linked file into the
// documents folder, so the library scan imports it.
//
// A link comes from any participant, so the download is held to a safe form: https only
// (plain http only to this computer); the user is asked first (document, host, size); the size
// is capped (a setting); the body is streamed to a file; the file gets one safe name segment
// in the documents folder and never replaces a file (a free name is chosen); it is kept only
// when its identity equals the link's "md5"; no credentials go with the request. Every
// download that starts answers its completion once, closing the progress display.
//
// Main thread only.

#include "CloudOperations.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class UserDefaults;

namespace cloudsync {

class SharedNotebookDocuments final : public QObject, public LinkedDocumentDownloads
{
    Q_OBJECT
public:
    static inline const QString SizeCapKey = QStringLiteral("drive_linkdownloadcap");
    static constexpr qint64 kDefaultSizeCap = 512ll * 1024 * 1024;
    // Codes of the application's own errors.
    static constexpr int kBadLink = 13;
    static constexpr int kRefused = 14;
    static constexpr int kTooLarge = 15;
    static constexpr int kWrongIdentity = 16;
    static constexpr int kFileSystem = 17;
    static constexpr int kHttp = 18;

    struct Environment
    {
        UserDefaults *defaults = nullptr;
        QString documentsFolder;
        QString tempFolder;
        // Asks the user whether to download the document (host, size; -1: unknown).
        std::function<void(const QString &name, const QString &host, qint64 size, std::function<void(bool)> answer)> ask;
        // The progress display: text, fraction (-1: indeterminate); closed by `closeProgress`.
        std::function<void(const QString &text, double fraction)> progress;
        std::function<void()> closeProgress;
        std::function<void(const QString &name, const QVariantMap &info)> post;
        int timeoutMs = 60000;
    };

    explicit SharedNotebookDocuments(Environment environment, QObject *parent = nullptr);
    ~SharedNotebookDocuments() override;

    // Downloads one published document; `done` gets the file name below the documents folder
    // and no error, or no name and the error. A link already downloading is ignored.
    void downloadBook(const QString &fileName, const QUrl &url, const QString &md5,
                      std::function<void(const QString &, const cloud::CloudError &)> done) override;

    // Whether the link may be fetched at all: https, or http to a loopback host.
    static bool isAllowedLink(const QUrl &url);
    // One safe file name segment from a suggested name (empty: "document").
    static QString safeFileName(const QString &suggested);
    QSet<QUrl> downloadingUrls() const { return m_downloading; }

private:
    void fetch(const QString &fileName, const QUrl &url, const QString &md5, qint64 cap,
               std::function<void(const QString &, const cloud::CloudError &)> done);
    void finish(const QUrl &url, const QString &name, const cloud::CloudError &error,
                const std::function<void(const QString &, const cloud::CloudError &)> &done);
    qint64 sizeCap() const;

    Environment m_env;
    QNetworkAccessManager *m_net = nullptr;
    QSet<QUrl> m_downloading;
};

} // namespace cloudsync
