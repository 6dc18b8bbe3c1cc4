// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharingRequestHandler.h"

#include "Multipart.h"
#include "UploadReader.h"
#include "SharingToken.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/FileNames.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>

// Answers the HTTP requests of the sharing server: pages listing the library, downloads of
// documents, covers and notebooks, and uploads into the documents folder. gate() decides whether a
// request may go on, and handle() picks the answer by path. Names taken from a path are reduced to
// one segment and, for files in a folder, resolved and checked to lie inside it. Uploads pass
// through bodyReaderFor() while the body arrives and end in upload(); notebook exports run on a
// worker and answer later. Links in the pages carry the pairing code, so that following them
// passes gate() again.
Q_LOGGING_CATEGORY(lcSharingRoutes, "corvanelle.sharing.routes")

namespace {

// Converted to UTC first, which is what makes the fixed suffix true: 14:30 at two hours ahead of
// UTC is written as 12:30:00 +0000. An invalid date gives an empty cell.
QString sharingDate(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

// The last segment of a path, percent-decoded; empty unless it is one safe segment.
QString oneSegment(const QString &encoded)
{
    // Decoded before the checks, since an encoded separator is harmless-looking text until then:
    // "a%2Fb" becomes "a/b" and is turned down, while "a%20b.pdf" becomes "a b.pdf" and passes.
    const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (decoded.isEmpty() || decoded == QLatin1String(".") || decoded == QLatin1String("..") ||
        decoded.contains(QLatin1Char('/')) || decoded.contains(QLatin1Char('\\')) ||
        decoded.contains(QChar(0)))
        return {};
    return decoded;
}

// `folder/name` when it resolves (symbolic links followed) to a file inside the folder.
QString containedFile(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    // Both sides are made canonical, so a link inside the folder that points elsewhere is compared
    // by its target. canonicalFilePath() is empty for a path that does not exist, which ends in
    // the empty result below.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(QDir(folder).filePath(name));
    const QString real = info.canonicalFilePath();
    if (root.isEmpty() || real.isEmpty() || !info.isFile())
        return {};
    // The slash is part of the comparison: with root "/data/books", the file "/data/books2/a.pdf"
    // shares the prefix "/data/books" but not "/data/books/".
    if (!real.startsWith(root + QLatin1Char('/')))
        return {};
    return real;
}

HttpResponse notFound()
{
    return HttpResponse::text(404, QStringLiteral("Not found"));
}

// Goes by the extension alone, in any letter case. Media and notebook files have no entry and go
// out as plain bytes.
QByteArray contentTypeFor(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return "application/pdf";
    if (ext == QLatin1String("epub"))
        return "application/epub+zip";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("css"))
        return "text/css; charset=utf-8";
    return "application/octet-stream";
}

// The name an upload is stored under: a safe name of a type the library takes, or none.
QString libraryName(const QString &given)
{
    return FileNames::safeFileName(given, SharingRequestHandler::uploadExtensions(), QStringLiteral("Upload"));
}

// Only names the file; its content is not read here. Without a download name the file's own name
// is used, so callers whose file on disk has an internal name pass a better one.
HttpResponse fileResponse(const QString &path, const QString &downloadName = {})
{
    HttpResponse r;
    r.filePath = path;
    r.contentType = contentTypeFor(path);
    r.downloadName = downloadName.isEmpty() ? QFileInfo(path).fileName() : downloadName;
    return r;
}

} // namespace

// The code is held as a function and asked for at each use, so a changed pairing code applies to
// the next request and to the next page built.
SharingRequestHandler::SharingRequestHandler(SharingLibrary library,
                                             std::function<QString()> token, QObject *parent)
    : QObject(parent), m_library(std::move(library)), m_token(std::move(token))
{
}

// Used by libraryName() to decide which uploads are taken. The last entry is the notebook type,
// which upload() also passes on for import.
QStringList SharingRequestHandler::uploadExtensions()
{
    return {QStringLiteral("pdf"), QStringLiteral("epub"), QStringLiteral("mp4"),
            QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("m4a"),
            QStringLiteral("mp3"), QStringLiteral("corvanelles")};
}

QString SharingRequestHandler::escapeHtml(const QString &text)
{
    // The apostrophe is replaced after toHtmlEscaped(), which leaves it alone; the other way round
    // the ampersand of "&#39;" would itself be escaped. The result can stand inside either kind of
    // quotes.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// Returns the refusal, or nothing when the request may go on. The pairing code is checked before
// the method or the form, so a device without it gets 403 whatever else is wrong with its request.
std::optional<HttpResponse> SharingRequestHandler::gate(const HttpRequest &request) const
{
    const QString expected = m_token ? m_token() : QString();
    QString given = request.query.queryItemValue(QStringLiteral("t"));
    const QByteArray auth = request.header("authorization");
    // A bearer header wins over the "t" parameter, even when the parameter is right. The 7 is the
    // length of "Bearer " with its space.
    if (auth.startsWith("Bearer "))
        given = QString::fromLatin1(auth.mid(7).trimmed());
    if (!SharingToken::matches(given, expected)) {
        qCInfo(lcSharingRoutes) << "refused" << request.method << request.path << "from"
                                << request.peer.toString();
        return HttpResponse::text(403, QStringLiteral("Pairing code needed"));
    }
    if (request.method != QLatin1String("GET") && request.method != QLatin1String("HEAD") &&
        request.method != QLatin1String("POST"))
        return HttpResponse::text(405, QStringLiteral("Method not allowed"));
    if (request.method == QLatin1String("POST")) {
        const QByteArray origin = request.header("origin");
        if (!origin.isEmpty() && origin != "http://" + request.header("host"))
            return HttpResponse::text(403, QStringLiteral("Foreign origin"));
        if (request.path != QLatin1String("/index.html") && request.path != QLatin1String("/"))
            return HttpResponse::text(405, QStringLiteral("Method not allowed"));
        if (Multipart::boundaryOf(request.header("content-type")).isEmpty())
            return HttpResponse::text(400, QStringLiteral("A multipart form is expected"));
        if (request.header("content-length").isEmpty())
            return HttpResponse::text(411, QStringLiteral("Length required"));
    }
    return std::nullopt;
}

// Does not look at the pairing code; that is the work of gate(). Exact paths are compared first,
// then prefixes, and a path that matches nothing ends in 404.
HttpResponse SharingRequestHandler::handle(const HttpRequest &request)
{
    const QString path = request.path;
    const bool post = request.method == QLatin1String("POST");
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        return post ? upload(request) : fileListPage();
    if (path == QLatin1String("/quillon_home.html") || path == QLatin1String("/booksview.html")) {
        // Which device browses this library, for whoever reads the log.
        qCInfo(lcSharingRoutes) << "library page" << path << "served to" << request.peer.toString();
        return homePage(path == QLatin1String("/booksview.html"));
    }
    if (path == QLatin1String("/peer")) {
        HttpResponse r;
        r.contentType = "application/json";
        r.body = QJsonDocument(QJsonObject{{QStringLiteral("peerPort"), m_peerPort},
                                           {QStringLiteral("name"), m_peerName}})
                     .toJson(QJsonDocument::Compact);
        return r;
    }
    // The live database files are never handed out.
    if (path.startsWith(QLatin1String("/Corvanelles.sqlite")))
        return notFound();
    // The routes from here on only read, so a POST that gets this far is turned down once for all
    // of them.
    if (post)
        return HttpResponse::text(405, QStringLiteral("Method not allowed"));
    // A raw slash in the rest means a deeper path and gives an empty name, which the folder,
    // document and notebook routes answer with 404. The slash is looked for before decoding, and
    // oneSegment() looks again afterwards.
    const auto segmentAfter = [&](const char *prefix) {
        const QString rest = path.mid(qsizetype(qstrlen(prefix)));
        return rest.contains(QLatin1Char('/')) ? QString() : oneSegment(rest);
    };
    if (path.startsWith(QLatin1String("/topics/"))) {
        const QString name = segmentAfter("/topics/");
        // The name is only a key into the offers and never becomes part of a path. The file is
        // checked at each request because it may have gone since it was offered.
        const QString offered = m_offers.value(name);
        return offered.isEmpty() || !QFileInfo(offered).isFile() ? notFound()
                                                                  : fileResponse(offered, name);
    }
    if (path.startsWith(QLatin1String("/bookmd5s/")))
        return documentByIdentity(segmentAfter("/bookmd5s/"));
    if (path.startsWith(QLatin1String("/books/")))
        return fileInFolder(m_library.documentsFolder, segmentAfter("/books/"));
    if (path.startsWith(QLatin1String("/notebooks/")))
        return notebookExport(segmentAfter("/notebooks/"));
    if (path.startsWith(QLatin1String("/resource/")))
        return fileInFolder(m_library.coverFolder, segmentAfter("/resource/"));
    if (path == QLatin1String("/style.css")) {
        QFile css(QStringLiteral(":/sharing/style.css"));
        HttpResponse r;
        if (!css.open(QIODevice::ReadOnly))
            return notFound();
        r.contentType = "text/css; charset=utf-8";
        r.body = css.readAll();
        return r;
    }
    return notFound();
}

// Hands the file over to this object: clearOffers() deletes it from disk, so offer a copy made for
// sharing and not a file that must stay.
void SharingRequestHandler::offerFile(const QString &name, const QString &path)
{
    m_offers.insert(name, path);
}

void SharingRequestHandler::clearOffers()
{
    // Set before the files are removed, so an export that finishes during or after the removal
    // finds the flag and deletes its own file. The worker holds the flag by shared pointer and can
    // read it even when this object is gone.
    m_voided->store(true);
    for (const QString &path : std::as_const(m_offers))
        QFile::remove(path);
    m_offers.clear();
    // Exports made on request go too: nothing of the library stays behind once sharing is off.
    for (const QString &path : std::as_const(m_exports))
        QFile::remove(path);
    m_exports.clear();
}

void SharingRequestHandler::setPeerInfo(int peerPort, const QString &name)
{
    m_peerPort = peerPort;
    m_peerName = name;
}

// Gives "/style.css?t=CODE" for "/style.css", and joins with "&" when the link already has a
// query. The result is a plain link, so it still needs escapeHtml() before it goes into a page.
QString SharingRequestHandler::withToken(const QString &link) const
{
    const QString token = m_token ? m_token() : QString();
    return link + (link.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QStringLiteral("t=") + token;
}

// Replaces each %Key% whose key is in values. A resource that cannot be opened gives an empty
// text, and so an empty page.
QString SharingRequestHandler::fillTemplate(const QString &resource,
                                            const QHash<QString, QString> &values) const
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // One pass, so a value that holds "%Key%" is not filled again.
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const QString key = text.mid(open + 1, close - open - 1);
        auto it = values.constFind(key);
        if (it == values.constEnd()) {
            // An unknown key is copied without its closing percent sign, which may open the next
            // key. In "50% of %Name%" the first pair encloses " of ", so "50% of " is copied and
            // the search goes on at the second sign, where %Name% is found and filled.
            out += QStringView(text).mid(i, close - i);
            i = close;
            continue;
        }
        out += QStringView(text).mid(i, open - i);
        out += *it;
        i = close + 1;
    }
    return out;
}

// Serves both the plain visit and the answer to a successful upload. Without a library tool the
// page still comes, with an empty list.
HttpResponse SharingRequestHandler::fileListPage()
{
    QlModelTool *tool = m_library.tool ? m_library.tool() : nullptr;
    struct Row
    {
        QDateTime modified;
        QString html;
    };
    QList<Row> rows;
    if (tool) {
        for (QlBook *book : tool->getBooks()) {
            const QString file = book->absolutePathIn(m_library.documentsFolder);
            const QFileInfo info(file);
            // A book whose file is missing keeps its row and its notebooks, with date and size
            // left blank.
            const bool exists = !file.isEmpty() && info.isFile();
            const QString name = book->file();
            // All values go into one arg() call, which fills the markers in a single pass. In
            // chained calls the "%20" of an encoded file name would be taken for a marker itself.
            QString html = QStringLiteral(
                               "<tr><td><a href=\"%1\">%2</a></td><td class=\"date\">%3</td>"
                               "<td class=\"size\">%4</td></tr>")
                               .arg(escapeHtml(withToken(QStringLiteral("/books/") +
                                                         QString::fromUtf8(QUrl::toPercentEncoding(name)))),
                                    escapeHtml(name),
                                    exists ? sharingDate(info.lastModified()) : QString(),
                                    exists ? QString::number(info.size()) : QString());
            for (QlTopic *topic : tool->getTopicsOfBook(book->md5real())) {
                QlBookNote *newest = tool->newestNote(topic->topicid());
                // A notebook without a note has no date to show and is left out of the list.
                if (!newest)
                    continue;
                // notebookExport() reads back only the id at the end of the name; the title in
                // front of it is for the reader. The slash is spared from the encoding below so
                // that the link keeps its two parts.
                const QString link = QStringLiteral("notebooks/%1_%2.corvanelles")
                                         .arg(topic->title(), topic->topicid());
                const QString label =
                    QStringLiteral("Notebook:(%1 %2)").arg(topic->title(), topic->valueForKey(QStringLiteral("author")).toString());
                html += QStringLiteral("<tr class=\"notebook\"><td><a href=\"%1\">%2</a></td>"
                                       "<td class=\"date\">%3</td><td></td></tr>")
                            .arg(escapeHtml(withToken(QString::fromUtf8(
                                     QUrl::toPercentEncoding(link, "/")))),
                                 escapeHtml(label), sharingDate(newest->note_date()));
            }
            html += QStringLiteral("<tr><td colspan=\"3\"><hr></td></tr>");
            // The rows of a book and its notebooks are kept as one block, so sorting by the
            // document's date cannot separate them.
            rows.append({exists ? info.lastModified() : QDateTime(), html});
        }
    }
    // Newest first, with missing files at the end. Validity is compared before the dates, and the
    // stable sort keeps books of equal date in the library's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.modified.isValid() != b.modified.isValid())
            return a.modified.isValid();
        return a.modified > b.modified;
    });
    QString list;
    for (const Row &row : rows)
        list += row.html;
    HttpResponse r;
    r.body = fillTemplate(QStringLiteral(":/sharing/index.html"),
                          {{QStringLiteral("MyFiles"), list},
                           {QStringLiteral("UploadAction"), escapeHtml(withToken(QStringLiteral("/index.html")))},
                           {QStringLiteral("StyleLink"), escapeHtml(withToken(QStringLiteral("/style.css")))}})
                 .toUtf8();
    return r;
}

// Makes the picture the first time a page needs it and returns its link. An existing file is used
// as it is, so a changed cover shows only after the old picture is removed.
QString SharingRequestHandler::coverPath(QlBook *book)
{
    const QString name = QStringLiteral("bookcover_%1.png").arg(book->md5real());
    // The identity becomes part of a file name, so it is checked before anything is written. The
    // link is returned in any case; where no picture was made, the request for it gets 404.
    if (!m_library.coverFolder.isEmpty() && QlStorePaths::isSafeSideFileName(book->md5real())) {
        QDir().mkpath(m_library.coverFolder);
        const QString path = QDir(m_library.coverFolder).filePath(name);
        if (!QFileInfo::exists(path)) {
            const QImage cover = book->thumbnail();
            if (!cover.isNull())
                cover.save(path, "PNG");
        }
    }
    return QStringLiteral("/resource/") + name;
}

HttpResponse SharingRequestHandler::homePage(bool shelf)
{
    QlModelTool *tool = m_library.tool ? m_library.tool() : nullptr;
    const QList<QlBook *> books = tool ? tool->getBooks() : QList<QlBook *>();
    // Limits the covers shown, not the count: with 25 books the home page shows 10 covers and
    // still says 25 documents.
    const int max = shelf ? 1000 : 10;
    QString list = QStringLiteral("<div class=\"mod\"><div class=\"sub-list\"><ul class=\"list-s clearfix\">");
    // The tool is used in the loop without a check because the list is empty when there is none.
    for (int i = 0; i < books.size() && i < max; ++i) {
        QlBook *book = books.at(i);
        list += QStringLiteral("<li><a href=\"%1\" class=\"cover\"><img width=\"70\" title=\"%2\" "
                               "alt=\"%2\" src=\"%3\"></a></li>")
                    .arg(escapeHtml(withToken(QStringLiteral("/bookmd5s/") + book->md5real())),
                         escapeHtml(tool->getBookTitle(book)),
                         escapeHtml(withToken(coverPath(book))));
    }
    list += QStringLiteral("</ul></div></div>");
    const QString user = m_library.userName ? m_library.userName() : QString();
    HttpResponse r;
    r.body = fillTemplate(
                 shelf ? QStringLiteral(":/sharing/booksview.html")
                       : QStringLiteral(":/sharing/quillon_home.html"),
                 {{QStringLiteral("NotebookList"), QString()},
                  {QStringLiteral("HomeLink"), escapeHtml(withToken(QStringLiteral("/quillon_home.html")))},
                  {QStringLiteral("BooksViewLink"), escapeHtml(withToken(QStringLiteral("/booksview.html")))},
                  {QStringLiteral("LocalSearchLink"), escapeHtml(withToken(QStringLiteral("/localsearch")))},
                  {QStringLiteral("StyleLink"), escapeHtml(withToken(QStringLiteral("/style.css")))},
                  {QStringLiteral("BookHomeUser"), escapeHtml(user)},
                  {QStringLiteral("BookList"), list},
                  {QStringLiteral("BookCount"), tr("%n document(s)", "", int(books.size()))}})
                 .toUtf8();
    return r;
}

// Checks the request at once but makes the file later: the answer carries a function that starts
// the export or joins one under way, and replies when it is done.
HttpResponse SharingRequestHandler::notebookExport(const QString &segment)
{
    QString stem = segment;
    if (stem.endsWith(QLatin1String(".corvanelles")))
        stem.chop(12);
    if (stem.size() < 36)
        return notFound();
    const QString topicid = stem.right(36);
    if (!QlStorePaths::isUuid(topicid))
        return notFound();
    QlModelTool *tool = m_library.tool ? m_library.tool() : nullptr;
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic || m_library.exportFolder.isEmpty() || !QDir().mkpath(m_library.exportFolder))
        return notFound();
    // One export per notebook while sharing is on, named by its identity only. It is made on a
    // worker in a context of its own, so the window stays responsive; a second request for the
    // same notebook meanwhile waits for the same export.
    const QString path = QDir(m_library.exportFolder).filePath(topicid + QStringLiteral(".corvanelles"));
    const QString downloadName = topic->topicExportName() + QStringLiteral(".corvanelles");
    store::Context *mainContext = tool->managedObjectContext();
    // A shared pointer, so the store stays alive for the worker even if the main context goes
    // first.
    std::shared_ptr<store::Store> storeOf = mainContext ? mainContext->sharedStore() : nullptr;
    if (!storeOf)
        return HttpResponse::text(500, QStringLiteral("The notebook could not be exported"));
    // Changes not saved yet would not be seen by the worker's context.
    if (mainContext->hasChanges())
        mainContext->save();
    HttpResponse r;
    // The export can outlast this object, so each function that runs later checks this pointer
    // before use.
    QPointer<SharingRequestHandler> self(this);
    r.later = [self, path, downloadName, topicid, storeOf](std::function<void(const HttpResponse &)> reply) {
        if (!self)
            return;
        // The map of waiting replies has no lock, so this function must run on the thread that the
        // queued call below returns to.
        auto &waiting = self->m_exporting[path];
        // Requests that share an export share its file, but each gets the download name worked out
        // for it. A failure is passed on unchanged.
        waiting.append([reply, downloadName](const HttpResponse &made) {
            reply(made.status == 200 ? fileResponse(made.filePath, downloadName) : made);
        });
        if (waiting.size() > 1)
            return; // joins the export under way
        // Noted before the work starts, so clearOffers() knows the path of an export that is still
        // being written.
        self->m_exports.insert(path);
        std::shared_ptr<std::atomic_bool> voided = self->m_voided;
        // The worker gets copies of what it needs and leaves this object's members alone; it only
        // carries the pointer along for the queued call.
        ThreadPool::shared().start([self, path, topicid, storeOf, voided] {
            bool ok = false;
            // A context that cannot be created leaves ok false and ends in the 500 answer, the
            // same as a failed export.
            if (auto context = store::Context::create(storeOf); context.ok()) {
                std::unique_ptr<store::Context> own = std::move(context.value());
                ok = QlModelTool::sharedInstanceWith(own.get())->exportNotebookStorePath(topicid, path);
            }
            // Sharing went off meanwhile: nothing of the library stays behind.
            if (voided->load()) {
                QFile::remove(path);
                return;
            }
            // Posted to the application object, which does not depend on this handler's life;
            // whether the handler still exists is then checked on the application's thread.
            QMetaObject::invokeMethod(qApp, [self, path, ok] {
                if (!self)
                    return;
                // Taking the list out marks the export as finished, so a request that comes
                // afterwards starts a new one and sees later changes to the notebook.
                const QList<std::function<void(const HttpResponse &)>> replies = self->m_exporting.take(path);
                HttpResponse made = ok ? fileResponse(path)
                                       : HttpResponse::text(500, QStringLiteral("The notebook could not be exported"));
                for (const auto &send : replies)
                    send(made);
            }, Qt::QueuedConnection);
        });
    };
    return r;
}

HttpResponse SharingRequestHandler::documentByIdentity(const QString &identity)
{
    QlModelTool *tool = m_library.tool ? m_library.tool() : nullptr;
    if (!tool || identity.isEmpty())
        return notFound();
    QlBook *book = tool->getBookFromMd5(identity);
    if (!book)
        return notFound();
    const QString path = book->absolutePathIn(m_library.documentsFolder);
    // The stored path is turned into one relative to the documents folder and checked like any
    // other name. A book kept elsewhere gives a path that starts with "../" and resolves outside,
    // so it gets 404.
    const QString real = path.isEmpty() ? QString()
                                        : containedFile(m_library.documentsFolder,
                                                        QDir(m_library.documentsFolder).relativeFilePath(path));
    return real.isEmpty() ? notFound() : fileResponse(real, book->file());
}

// An empty folder or segment is answered with 404 by way of containedFile(), so callers need not
// check either first.
HttpResponse SharingRequestHandler::fileInFolder(const QString &folder, const QString &segment) const
{
    const QString real = containedFile(folder, segment);
    return real.isEmpty() ? notFound() : fileResponse(real, segment);
}

// Called for a request whose body is still to come. With a reader the parts are handled as they
// arrive; on null, upload() reads the body from a file instead.
std::shared_ptr<HttpBodyReader> SharingRequestHandler::bodyReaderFor(const HttpRequest &request)
{
    if (request.method != QLatin1String("POST"))
        return nullptr;
    const QByteArray boundary = Multipart::boundaryOf(request.header("content-type"));
    if (boundary.isEmpty() || m_library.documentsFolder.isEmpty())
        return nullptr;
    Q_EMIT uploadStarted(request.bodyLength);
    QPointer<SharingRequestHandler> self(this);
    auto reader = std::make_shared<UploadReader>(m_library.documentsFolder, boundary, libraryName,
                                                 [self](const QString &name) {
                                                     // The reader may outlive this object, so the name is
                                                     // reported only while the object exists.
                                                     if (self)
                                                         Q_EMIT self->uploadFileName(name);
                                                 });
    // An upload refused or cut off before its end reaches no handler: its end is told all the
    // same, so the window does not go on showing it under way.
    UploadReader *raw = reader.get();
    // The raw pointer is only a key for the set and is never followed. A shared pointer held here
    // would make the reader own itself through its own callback, and it would never be freed.
    reader->setOnGone([self, raw] {
        // remove() is true when upload() has entered this reader, whose end was then told there;
        // the entry is dropped at the same time.
        if (self && !self->m_uploadsAnswered.remove(raw))
            Q_EMIT self->uploadFinished({});
    });
    return reader;
}

// Stores the received files, imports notebooks and answers with the new list. Each way out emits
// uploadFinished() once, so the window can match it with uploadStarted().
HttpResponse SharingRequestHandler::upload(const HttpRequest &request)
{
    const QString folder = m_library.documentsFolder;
    // Null when the request has no reader or one of another type, and both cases fall back to the
    // file.
    auto reader = std::dynamic_pointer_cast<UploadReader>(request.bodyReader);
    if (reader)
        m_uploadsAnswered.insert(reader.get()); // its end is told here
    if (!reader) {
        // A body kept in a file (no reader was asked for): parsed the same way from there.
        const QByteArray boundary = Multipart::boundaryOf(request.header("content-type"));
        // This reader lives only within the call, so it may hold this object directly and needs no
        // entry in the set of answered uploads.
        reader = std::make_shared<UploadReader>(folder, boundary, libraryName, [this](const QString &name) {
            Q_EMIT uploadFileName(name);
        });
        Q_EMIT uploadStarted(request.bodyLength);
        QFile body(request.bodyPath);
        if (body.open(QIODevice::ReadOnly)) {
            QByteArray chunk(64 * 1024, Qt::Uninitialized);
            // Ends at the end of the file, on a read error, or when the reader refuses more; what
            // was received until then is judged below.
            for (qint64 n; (n = body.read(chunk.data(), chunk.size())) > 0;)
                if (!reader->take(chunk.constData(), n))
                    break;
        }
    }
    // Checked before anything is moved, so a form with too many parts stores nothing.
    if (reader->tooManyParts()) {
        Q_EMIT uploadFinished({});
        return HttpResponse::text(reader->refusalStatus(), reader->refusalText());
    }
    QStringList stored;
    for (UploadReader::Received &r : reader->received) {
        // Written under a temporary name, then given a free name: nothing is replaced.
        const QString target = QDir(folder).filePath(FileNames::freeFileName(folder, r.name));
        // QFile::rename() does not overwrite, so if the free name is taken in the meantime the
        // file counts as refused and the other one stays untouched.
        if (!QFile::rename(r.file->fileName(), target)) {
            reader->refused << r.given;
            continue;
        }
        // Only after the move has succeeded: a file that could not be moved keeps its automatic
        // removal.
        r.file->setAutoRemove(false);
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(target + QStringLiteral(".md5")); // a stale companion of this file only
        stored << target;
    }
    // Lets go of the temporary file objects before any notebook is opened for import.
    reader->received.clear();
    const bool wellFormed = reader->wellFormed();
    // A second loop, so every file of the form is in place before the first import runs.
    for (const QString &path : std::as_const(stored)) {
        if (path.endsWith(QLatin1String(".corvanelles")) && m_library.importNotebook)
            m_library.importNotebook(path);
    }
    Q_EMIT uploadFinished(stored);
    // A broken form that still gave files counts as a success for those. With nothing stored, a
    // broken form gets 400 and a readable one 415.
    if (!wellFormed && stored.isEmpty())
        return HttpResponse::text(400, QStringLiteral("The upload could not be read"));
    if (stored.isEmpty())
        return HttpResponse::text(415, tr("Only PDF, EPUB, media and notebook files are taken"));
    HttpResponse page = fileListPage();
    // Tells a program how many files were kept without reading the page: three sent and one
    // refused gives 2.
    page.headers.append({"X-Stored-Files", QByteArray::number(stored.size())});
    return page;
}
