// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FolderWebUploader.h"

#include "Multipart.h"
#include "SharingToken.h"
#include "UploadReader.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QUrlQuery>

#include <algorithm>

// Answers the requests of a browser file manager that lists, downloads, uploads, moves, deletes
// and creates items below one folder. gate() judges a request by its token, method and headers,
// bodyReaderFor() supplies the reader for an upload, and handle() picks the method for the path.
// handle() checks neither token nor method, so a request must have passed gate() first. Paths from
// the client go through resolve(), which keeps them below `m_root` and gives an empty string for a
// refusal. A change is made first and then told through a signal, with the path really used.
Q_LOGGING_CATEGORY(lcFileManager, "corvanelle.sharing.files")

namespace {

// 65,536 bytes, the limit for the forms of move, delete and create; gate() refuses more and
// formOf() reads no further.
constexpr qint64 kMaxFormBytes = 64 * 1024;

// The error page: the status twice, the message, and for a 500 the system's reason.
HttpResponse uploaderError(int status, const QString &message, const QString &systemError = {})
{
    HttpResponse r;
    r.status = status;
    const QString title = QStringLiteral("HTTP Error %1").arg(status);
    // Names from the request end up in the message, so it is escaped. One arg() call with three
    // texts fills the places in one pass; in chained calls a "%2" inside a name would be taken for
    // a place.
    r.body = QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title></head>"
                            "<body><h1>%1: %2</h1><h3>%3</h3></body></html>")
                 .arg(title, message.toHtmlEscaped(), systemError.toHtmlEscaped())
                 .toUtf8();
    return r;
}

// Compact JSON; `type` lets an upload send the same body labelled as plain text.
HttpResponse jsonResponse(const QJsonDocument &doc, const QByteArray &type = "application/json")
{
    HttpResponse r;
    r.contentType = type;
    r.body = doc.toJson(QJsonDocument::Compact);
    return r;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A URL-encoded form from a small body file ("+" is a space there).
QUrlQuery formOf(const HttpRequest &request)
{
    QFile body(request.bodyPath);
    if (request.bodyPath.isEmpty() || !body.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = body.read(kMaxFormBytes);
    // Done before decoding, while a real plus sign is still "%2B": "a+b%2Bc" becomes "a%20b%2Bc"
    // and then "a b+c".
    text.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(text));
}

// A missing key gives an empty string. resolve() turns that into the root folder, which
// isProtected() then refuses in move, delete and create.
QString formValue(const QUrlQuery &form, const char *key)
{
    return form.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

} // namespace

// `token` is a function, asked again for each request, so a changed code counts at once.
FolderWebUploader::FolderWebUploader(const QString &uploadDirectory, std::function<QString()> token, QObject *parent)
    : QObject(parent), m_token(std::move(token))
{
    const QFileInfo info(QDir::cleanPath(QDir(uploadDirectory).absolutePath()));
    // Links in the folder's own path are resolved here, once, since resolve() compares against
    // this text. canonicalFilePath() is empty for a folder that does not exist yet, so the
    // absolute path stands in.
    m_root = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

QStringList FolderWebUploader::pageExtensions()
{
    // Lower case and without the dot, the form extensionAllowed() compares with.
    return {QStringLiteral("pdf"),  QStringLiteral("epub"), QStringLiteral("corvanelles"),
            QStringLiteral("corvanellepkg"), QStringLiteral("corvanellebackup"),
            QStringLiteral("corvanellebackupall"), QStringLiteral("apkg"), QStringLiteral("mmap"),
            QStringLiteral("oo3"),  QStringLiteral("docx"), QStringLiteral("mp4"), QStringLiteral("mov"),
            QStringLiteral("m4v"),  QStringLiteral("m4a"),  QStringLiteral("mp3")};
}

// Turns a client's path into an absolute one. With the root /srv/docs, "/a/../b.pdf" gives
// /srv/docs/b.pdf, "../x" gives an empty string and "" gives the root itself. The item need not
// exist, as move and create ask for names still to be made.
QString FolderWebUploader::resolve(const QString &relative) const
{
    // A zero character would cut the path short in system calls, and a backslash separates folders
    // on some platforms.
    if (m_root.isEmpty() || relative.contains(QChar(0)) || relative.contains(QLatin1Char('\\')))
        return {};
    const QString absolute = QDir::cleanPath(m_root + QLatin1Char('/') + relative);
    // The slash matters: without it /srv/docs2 would pass as lying inside /srv/docs.
    if (absolute != m_root && !absolute.startsWith(m_root + QLatin1Char('/')))
        return {};
    // No step below the folder may be a symbolic link (it could lead anywhere), and the
    // notebook database folder is out of reach.
    const QStringList steps = absolute.mid(m_root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Compared without case, since a file system may treat both spellings as one folder. The rule
    // concerns the first step; the same name deeper down is an ordinary folder.
    if (!steps.isEmpty() && steps.first().compare(QLatin1String(kDatabaseFolder), Qt::CaseInsensitive) == 0)
        return {};
    // Tested step by step, because a link in the middle leads away as much as one at the end. A
    // step that does not exist is no link and passes.
    QString walked = m_root;
    for (const QString &step : steps) {
        walked += QLatin1Char('/') + step;
        if (QFileInfo(walked).isSymLink())
            return {};
    }
    return absolute;
}

// Gives the path itself when it is free, otherwise the first free numbered one: with "notes.pdf"
// and "notes (1).pdf" taken it gives "notes (2).pdf". Upload, move and create use it so that an
// existing item is not replaced.
QString FolderWebUploader::uniquePathForPath(const QString &path)
{
    // exists() follows a link and is false for a broken one, which still occupies the name; hence
    // the second test.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name, not an extension: ".profile" becomes ".profile
    // (1)". Just the last dot counts, so "a.tar.gz" becomes "a.tar (1).gz".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) +
                                  (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// An empty list allows every name. Otherwise "Scan.PDF" is looked up as "pdf", and a name without
// an extension is refused unless the list holds an empty entry.
bool FolderWebUploader::extensionAllowed(const QString &name) const
{
    return m_extensions.isEmpty() || m_extensions.contains(QFileInfo(name).suffix().toLower());
}

bool FolderWebUploader::hiddenRefused(const QString &name) const
{
    return !m_allowHidden && name.startsWith(QLatin1Char('.'));
}

// True for the root, which must not be moved, deleted or made, and for the empty path of a refused
// resolve().
bool FolderWebUploader::isProtected(const QString &absolute) const
{
    return absolute.isEmpty() || absolute == m_root;
}

// An empty optional lets the request go on; otherwise the response is the refusal. The token comes
// first, so a caller without it learns nothing about routes or forms.
std::optional<HttpResponse> FolderWebUploader::gate(const HttpRequest &request) const
{
    const QString expected = m_token ? m_token() : QString();
    QString given = request.query.queryItemValue(QStringLiteral("t"));
    const QByteArray auth = request.header("authorization");
    // A header wins over the "t" in the address; 7 is the length of "Bearer ".
    if (auth.startsWith("Bearer "))
        given = QString::fromLatin1(auth.mid(7).trimmed());
    if (!SharingToken::matches(given, expected)) {
        // Logs the path without the query, which may hold the token.
        qCInfo(lcFileManager) << "refused" << request.method << request.path << "from" << request.peer.toString();
        return HttpResponse::text(403, QStringLiteral("Pairing code needed"));
    }
    const bool post = request.method == QLatin1String("POST");
    if (!post && request.method != QLatin1String("GET") && request.method != QLatin1String("HEAD"))
        return HttpResponse::text(405, QStringLiteral("Method not allowed"));
    const QString path = request.path;
    const bool postRoute = path == QLatin1String("/upload") || path == QLatin1String("/move") ||
                           path == QLatin1String("/delete") || path == QLatin1String("/create");
    // Works both ways: a GET of /delete and a POST to /list both get 405, so merely following a
    // link changes nothing in the folder.
    if (post != postRoute)
        return HttpResponse::text(405, QStringLiteral("Method not allowed"));
    if (post) {
        // A page of another site cannot make the browser act here.
        const QByteArray origin = request.header("origin");
        // Browsers name the page's origin with a POST, and it must be the host asked. Clients that
        // send no origin pass, having shown the token already.
        if (!origin.isEmpty() && origin != "http://" + request.header("host"))
            return HttpResponse::text(403, QStringLiteral("Foreign origin"));
        // The size check below relies on the announced length, so a body without one is refused.
        if (request.header("content-length").isEmpty())
            return HttpResponse::text(411, QStringLiteral("Length required"));
        // An upload needs a boundary to be split at. The other forms are small: 65,536 bytes pass,
        // one more gets 413.
        if (path == QLatin1String("/upload")) {
            if (Multipart::boundaryOf(request.header("content-type")).isEmpty())
                return HttpResponse::text(400, QStringLiteral("A multipart form is expected"));
        } else if (request.header("content-length").toLongLong() > kMaxFormBytes) {
            return HttpResponse::text(413, QStringLiteral("Form too large"));
        }
    }
    return std::nullopt;
}

// Null for anything but an upload; the small forms are read from the request's body file in
// formOf().
std::shared_ptr<HttpBodyReader> FolderWebUploader::bodyReaderFor(const HttpRequest &request)
{
    if (request.method != QLatin1String("POST") || request.path != QLatin1String("/upload"))
        return nullptr;
    const QByteArray boundary = Multipart::boundaryOf(request.header("content-type"));
    // Names are checked against the rules once the whole form (and its "path") is in.
    return std::make_shared<UploadReader>(m_root, boundary, [](const QString &given) {
        // A client may send a whole path: "photos/a.pdf" is cut to "a.pdf". The two dot names
        // survive that cut but mean folders, so they become an empty name.
        const QString name = QFileInfo(given).fileName();
        return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
    });
}

// The paths must match exactly. Methods are not looked at here, as gate() has tied them to the
// paths.
HttpResponse FolderWebUploader::handle(const HttpRequest &request)
{
    const QString path = request.path;
    if (path == QLatin1String("/"))
        return page();
    if (path == QLatin1String("/list"))
        return listDirectory(request);
    if (path == QLatin1String("/download"))
        return downloadFile(request);
    if (path == QLatin1String("/upload"))
        return uploadFile(request);
    if (path == QLatin1String("/move"))
        return moveItem(request);
    if (path == QLatin1String("/delete"))
        return deleteItem(request);
    if (path == QLatin1String("/create"))
        return createDirectory(request);
    return uploaderError(404, QStringLiteral("Not found"));
}

HttpResponse FolderWebUploader::page() const
{
    QFile file(QStringLiteral(":/sharing/filemanager.html"));
    if (!file.open(QIODevice::ReadOnly))
        return uploaderError(500, QStringLiteral("The page is missing"));
    const QString title = m_title.isEmpty() ? QCoreApplication::applicationName() : m_title;
    const QString version = QCoreApplication::applicationVersion();
    // Each key stands in the page as %key%. Host name, title and footer are plain text and get
    // escaped; prologue and epilogue go in as HTML, so whoever sets them must escape what needs
    // it.
    const QHash<QString, QString> values = {
        {QStringLiteral("device"), QSysInfo::machineHostName().toHtmlEscaped()},
        {QStringLiteral("title"), title.toHtmlEscaped()},
        {QStringLiteral("header"), title.toHtmlEscaped()},
        {QStringLiteral("prologue"), m_prologue.isEmpty()
                                         ? tr("<p>Drag files here or use the Upload button. They are added to the "
                                              "documents of this library.</p>")
                                         : m_prologue},
        {QStringLiteral("epilogue"), m_epilogue},
        {QStringLiteral("footer"), (QStringLiteral("%1 %2").arg(title, version)).trimmed().toHtmlEscaped()},
    };
    QString text = QString::fromUtf8(file.readAll());
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(QLatin1Char('%') + it.key() + QLatin1Char('%'), it.value());
    HttpResponse r;
    r.body = text.toUtf8();
    return r;
}

// Gives a JSON array in which paths start at the root with "/". A file has a size; a folder has
// none and its path ends in "/".
HttpResponse FolderWebUploader::listDirectory(const HttpRequest &request) const
{
    const QString relative = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    const QString absolute = resolve(relative);
    const QFileInfo info(absolute);
    if (absolute.isEmpty() || !info.exists())
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(relative)));
    if (!info.isDir())
        return uploaderError(400, QStringLiteral("%1 is not a directory").arg(quoted(relative)));
    // The root is exempt, as its own name may start with a dot.
    if (absolute != m_root && hiddenRefused(info.fileName()))
        return uploaderError(403, QStringLiteral("Listing directory name %1 is not allowed").arg(quoted(info.fileName())));
    QDir dir(absolute);
    if (!dir.isReadable())
        return uploaderError(500, QStringLiteral("Failed listing directory %1").arg(quoted(relative)));
    // Hidden entries are asked for and filtered below, so that `m_allowHidden` decides and not
    // QDir.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbers sort by value: "Page 2" comes before "Page 10".
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    const QString base = QLatin1Char('/') + QDir(m_root).relativeFilePath(absolute);
    // For the root relativeFilePath() gives ".", so "/." becomes "/"; for a subfolder "a/b" the
    // prefix is "/a/b/".
    const QString prefix = base == QLatin1String("/.") || base == QLatin1String("/") ? QStringLiteral("/") : base + QLatin1Char('/');
    QJsonArray items;
    for (const QString &name : std::as_const(names)) {
        // Left out because resolve() would refuse it anyway.
        if (absolute == m_root && name.compare(QLatin1String(kDatabaseFolder), Qt::CaseInsensitive) == 0)
            continue;
        // Names starting with ".upload-" stay out even where hidden files are allowed.
        if (hiddenRefused(name) || name.startsWith(QLatin1String(".upload-")))
            continue;
        const QFileInfo entry(dir.filePath(name));
        // resolve() refuses links, so a listed one could not be opened.
        if (entry.isSymLink())
            continue;
        if (entry.isFile() && extensionAllowed(name))
            items.append(QJsonObject{{QStringLiteral("path"), prefix + name},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("size"), double(entry.size())}});
        else if (entry.isDir())
            items.append(QJsonObject{{QStringLiteral("path"), prefix + name + QLatin1Char('/')},
                                     {QStringLiteral("name"), name}});
    }
    return jsonResponse(QJsonDocument(items));
}

HttpResponse FolderWebUploader::downloadFile(const HttpRequest &request)
{
    const QString relative = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    const QString absolute = resolve(relative);
    const QFileInfo info(absolute);
    if (absolute.isEmpty() || !info.exists())
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(relative)));
    if (info.isDir())
        return uploaderError(400, QStringLiteral("%1 is a directory").arg(quoted(relative)));
    if (!info.isFile() || hiddenRefused(info.fileName()) || !extensionAllowed(info.fileName()))
        return uploaderError(403, QStringLiteral("Downlading file name %1 is not allowed").arg(quoted(info.fileName())));
    // Told when the response is put together, before any of the file is sent; the response carries
    // just the path.
    Q_EMIT didDownloadFileAtPath(absolute);
    HttpResponse r;
    r.filePath = absolute;
    r.contentType = "application/octet-stream";
    r.downloadName = info.fileName();
    return r;
}

HttpResponse FolderWebUploader::uploadFile(const HttpRequest &request)
{
    // A client that does not accept JSON gets the same body as plain text.
    const QByteArray type = request.header("accept").toLower().contains("application/json")
                                ? QByteArray("application/json")
                                : QByteArray("text/plain; charset=utf-8");
    // Null when the request carries no reader, or another kind than the one from bodyReaderFor().
    auto reader = std::dynamic_pointer_cast<UploadReader>(request.bodyReader);
    if (!reader)
        return uploaderError(400, QStringLiteral("The upload could not be read"));
    UploadReader::Received *file = nullptr;
    // Takes the first part named "files[]"; further ones are not stored.
    for (UploadReader::Received &r : reader->received)
        if (r.field == QLatin1String("files[]")) {
            file = &r;
            break;
        }
    const QString name = file ? file->name : QString();
    // When no file was taken, the message names the first one the reader refused, or an empty name
    // if there was none.
    if (!file || hiddenRefused(name) || !extensionAllowed(name))
        return uploaderError(403, QStringLiteral("Uploaded file name %1 is not allowed")
                                      .arg(quoted(file ? name : reader->refused.value(0))));
    // Without a "path" field this is empty and resolves to the root, which is a valid place for an
    // upload.
    const QString folderArg = reader->fields.value(QStringLiteral("path"));
    const QString folder = resolve(folderArg);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(folderArg)));
    const QString target = uniquePathForPath(folder + QLatin1Char('/') + name);
    if (!QFile::rename(file->file->fileName(), target))
        return uploaderError(500, QStringLiteral("Failed moving uploaded file to %1").arg(quoted(folderArg)),
                             file->file->errorString());
    // Switched off after the rename has worked; when it fails, the received file still removes
    // itself.
    file->file->setAutoRemove(false);
    // Readable and writable by the owner alone.
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qCInfo(lcFileManager) << "[UPLOAD]" << target;
    Q_EMIT didUploadFileAtPath(target);
    return jsonResponse(QJsonDocument(QJsonObject()), type);
}

// Renames or moves a file or folder. A taken target name gets a number, so b.pdf moved onto an
// existing a.pdf becomes "a (1).pdf". The test for a folder inside itself compares with a slash at
// both ends: /a cannot go to /a/b, but it can go to /ab.
HttpResponse FolderWebUploader::moveItem(const HttpRequest &request)
{
    const QUrlQuery form = formOf(request);
    const QString oldArg = formValue(form, "oldPath");
    const QString newArg = formValue(form, "newPath");
    const QString from = resolve(oldArg);
    if (from.isEmpty() || !QFileInfo::exists(from) || isProtected(from))
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(oldArg)));
    const QString resolvedTo = resolve(newArg);
    if (resolvedTo.isEmpty() || isProtected(resolvedTo))
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(newArg)));
    const QString to = uniquePathForPath(resolvedTo);
    const QString name = QFileInfo(to).fileName();
    const bool isFile = QFileInfo(from).isFile();
    // The final name is judged, after numbering. The extension rule applies to files; folders are
    // exempt, and what is neither file nor folder is refused.
    if (hiddenRefused(name) || (isFile && !extensionAllowed(name)) || (!isFile && !QFileInfo(from).isDir()))
        return uploaderError(403, QStringLiteral("Moving to item name %1 is not allowed").arg(quoted(name)));
    // A folder cannot go inside itself.
    if (!isFile && (to + QLatin1Char('/')).startsWith(from + QLatin1Char('/')))
        return uploaderError(403, QStringLiteral("Moving %1 to %2 is not permitted").arg(quoted(oldArg), quoted(newArg)));
    if (!QDir().rename(from, to))
        return uploaderError(500, QStringLiteral("Failed moving %1 to %2").arg(quoted(oldArg), quoted(newArg)));
    qCInfo(lcFileManager) << "[MOVE]" << from << "->" << to;
    // Passes the numbered target, which may differ from the one asked for.
    Q_EMIT didMoveItemFromPath(from, to);
    return jsonResponse(QJsonDocument(QJsonObject()));
}

// Deletes a file or a whole folder. The root and refused paths are answered as if they did not
// exist.
HttpResponse FolderWebUploader::deleteItem(const HttpRequest &request)
{
    const QUrlQuery form = formOf(request);
    const QString arg = formValue(form, "path");
    const QString absolute = resolve(arg);
    const QFileInfo info(absolute);
    if (absolute.isEmpty() || !info.exists() || isProtected(absolute))
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(arg)));
    const QString name = info.fileName();
    if (hiddenRefused(name) || (info.isFile() && !extensionAllowed(name)) || (!info.isFile() && !info.isDir()))
        return uploaderError(403, QStringLiteral("Deleting item name %1 is not allowed").arg(quoted(name)));
    // A folder goes with everything in it. If one item cannot be removed the answer is 500 and no
    // signal is sent, though others in the folder may be gone already.
    const bool removed = info.isDir() ? QDir(absolute).removeRecursively() : QFile::remove(absolute);
    if (!removed)
        return uploaderError(500, QStringLiteral("Failed deleting %1").arg(quoted(arg)));
    qCInfo(lcFileManager) << "[DELETE]" << absolute;
    Q_EMIT didDeleteItemAtPath(absolute);
    return jsonResponse(QJsonDocument(QJsonObject()));
}

HttpResponse FolderWebUploader::createDirectory(const HttpRequest &request)
{
    const QUrlQuery form = formOf(request);
    const QString arg = formValue(form, "path");
    const QString resolved = resolve(arg);
    if (resolved.isEmpty() || isProtected(resolved))
        return uploaderError(404, QStringLiteral("%1 does not exist").arg(quoted(arg)));
    // With "New" taken the folder becomes "New (1)". The answer is an empty object, so a client
    // learns the name from a new listing.
    const QString target = uniquePathForPath(resolved);
    const QString name = QFileInfo(target).fileName();
    if (hiddenRefused(name))
        return uploaderError(403, QStringLiteral("Creating directory name %1 is not allowed").arg(quoted(name)));
    // Makes one level; a missing parent folder ends in the 500 below.
    if (!QDir().mkdir(target))
        return uploaderError(500, QStringLiteral("Failed creating directory %1").arg(quoted(arg)));
    qCInfo(lcFileManager) << "[CREATE]" << target;
    Q_EMIT didCreateDirectoryAtPath(target);
    return jsonResponse(QJsonDocument(QJsonObject()));
}
