// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HttpServer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QlBook;
class QlModelTool;

// What the sharing server reaches of the library: the window's model tool, its folders and
// the hooks of higher libraries (the signed-in user's name, the notebook-file import).
struct SharingLibrary
{
    std::function<QlModelTool *()> tool;
    QString documentsFolder;
    QString exportFolder; // notebook exports made while sharing is on
    QString coverFolder;  // PNG covers "bookcover_<identity>.png"
    std::function<QString()> userName;
    std::function<QStringList(const QString &storePath)> importNotebook;
    qint64 maxUpload = 2ll * 1024 * 1024 * 1024;
};

// The routes of the sharing server: the file list page with its upload form, the home and
// shelf pages, downloads of documents (by name or identity), notebook exports, files offered
// to a peer, covers, and the peer endpoint that tells a paired program where to connect.
// Every request carries the pairing code (bearer header or "t" query); names picked from a
// path are one segment resolved inside their folder; the live database is never served.
class SharingRequestHandler final : public QObject
{
    Q_OBJECT
public:
    SharingRequestHandler(SharingLibrary library, std::function<QString()> token,
                          QObject *parent = nullptr);

    // Refuses requests without the code (403), foreign-origin posts (403) and unknown
    // methods (405) before their bodies are read.
    std::optional<HttpResponse> gate(const HttpRequest &request) const;
    HttpResponse handle(const HttpRequest &request);
    // An upload's form is parsed as it arrives, its files written straight into the documents
    // folder under temporary names.
    std::shared_ptr<HttpBodyReader> bodyReaderFor(const HttpRequest &request);

    // A file offered to the peer under `name` (route "/topics/<name>"). clearOffers removes
    // these files and the exports made on request.
    void offerFile(const QString &name, const QString &path);
    void clearOffers();
    // What "/peer" answers: the port of the peer listener and the program's name.
    void setPeerInfo(int peerPort, const QString &name);

    static QStringList uploadExtensions();
    static QString escapeHtml(const QString &text);

Q_SIGNALS:
    void uploadStarted(qint64 length);
    void uploadFileName(const QString &fileName);
    void uploadFinished(const QStringList &storedPaths);

private:
    // Upload readers whose request reached upload(), which tells the upload's end itself.
    QSet<const void *> m_uploadsAnswered;
    HttpResponse fileListPage();
    HttpResponse homePage(bool shelf);
    HttpResponse upload(const HttpRequest &request);
    HttpResponse notebookExport(const QString &segment);
    HttpResponse documentByIdentity(const QString &identity);
    HttpResponse fileInFolder(const QString &folder, const QString &segment) const;
    QString coverPath(QlBook *book);
    QString withToken(const QString &link) const;
    QString fillTemplate(const QString &resource, const QHash<QString, QString> &values) const;

    SharingLibrary m_library;
    std::function<QString()> m_token;
    QHash<QString, QString> m_offers;
    QSet<QString> m_exports;
    // Exports under way on a worker, by path: a second request for one waits for the same.
    QHash<QString, QList<std::function<void(const HttpResponse &)>>> m_exporting;
    // Set when sharing goes off: an export finishing later removes its own file.
    std::shared_ptr<std::atomic_bool> m_voided = std::make_shared<std::atomic_bool>(false);
    int m_peerPort = 0;
    QString m_peerName;
};
