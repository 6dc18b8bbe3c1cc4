// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HttpServer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// A web file manager over one folder (the documents folder): a page and a small JSON interface
// to list, download, upload, move, delete and create items below the folder. Every request
// carries the pairing code; posts from a foreign origin are refused; every path is resolved
// inside the folder (".." and symbolic links included) and the notebook database folder is
// never listed, read, written, moved or deleted, nor is the folder itself. Main thread.
class FolderWebUploader final : public QObject
{
    Q_OBJECT
public:
    FolderWebUploader(const QString &uploadDirectory, std::function<QString()> token, QObject *parent = nullptr);

    QString uploadDirectory() const { return m_root; }
    void setAllowedFileExtensions(const QStringList &extensions) { m_extensions = extensions; }
    QStringList allowedFileExtensions() const { return m_extensions; }
    void setAllowHiddenItems(bool allow) { m_allowHidden = allow; }
    void setTitle(const QString &title) { m_title = title; }
    void setPrologue(const QString &html) { m_prologue = html; }
    void setEpilogue(const QString &html) { m_epilogue = html; }

    // The extensions the upload page allows: documents, notebook files, exports, media.
    static QStringList pageExtensions();
    static constexpr const char *kDatabaseFolder = "CV3NotebookDatabase";

    std::optional<HttpResponse> gate(const HttpRequest &request) const;
    HttpResponse handle(const HttpRequest &request);
    // Uploads are parsed as they arrive, their file written into the folder under a
    // temporary name.
    std::shared_ptr<HttpBodyReader> bodyReaderFor(const HttpRequest &request);

    // The absolute path for a relative "path" argument when it resolves inside the folder;
    // empty otherwise.
    QString resolve(const QString &relative) const;
    // `path` itself when nothing is there, else "name (1).ext", "name (2).ext", …
    static QString uniquePathForPath(const QString &path);

Q_SIGNALS:
    void didDownloadFileAtPath(const QString &path);
    void didUploadFileAtPath(const QString &path);
    void didMoveItemFromPath(const QString &from, const QString &to);
    void didDeleteItemAtPath(const QString &path);
    void didCreateDirectoryAtPath(const QString &path);

private:
    HttpResponse page() const;
    HttpResponse listDirectory(const HttpRequest &request) const;
    HttpResponse downloadFile(const HttpRequest &request);
    HttpResponse uploadFile(const HttpRequest &request);
    HttpResponse moveItem(const HttpRequest &request);
    HttpResponse deleteItem(const HttpRequest &request);
    HttpResponse createDirectory(const HttpRequest &request);
    bool extensionAllowed(const QString &name) const;
    bool hiddenRefused(const QString &name) const;
    bool isProtected(const QString &absolute) const;

    QString m_root;
    std::function<QString()> m_token;
    QStringList m_extensions;
    bool m_allowHidden = false;
    QString m_title;
    QString m_prologue;
    QString m_epilogue;
};
