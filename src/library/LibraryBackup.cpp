// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryBackup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace librarybackup {

namespace {

// Builds a dated backup folder from the databases, their media folder and the supported documents,
// and does the file work around it: bringing back cached media, emptying a work folder and
// checking a database before a merge. backupAllDataToPath drives the backup: databases go through
// onlineBackup, the media folder through copyTree, documents one by one through copyFile. Failures
// are collected in the Outcome rather than ending the run, so one unreadable file does not cost
// the rest. checkMergeSource reuses onlineBackup to get a copy it can inspect. No state is kept
// between calls. The names below are skipped only at the top level of the documents folder.
const QStringList kExcluded{QStringLiteral("CV3NotebookDatabase"), QStringLiteral("ExportedOmniOutlinerFiles"),
                            QStringLiteral("ExportedWordOutlinerFiles"), QStringLiteral("Inbox")};

// `reason` takes the first failure's cause.
bool copyTree(const QString &source, const QString &target, QStringList *failures, QString *reason = nullptr)
{
    const QFileInfo info(source);
    // Links take the file branch even when they point at a folder, so the recursion cannot be led
    // out of the tree or round in a circle.
    if (!info.isDir() || info.isSymLink()) {
        QString why;
        if (!copyFile(source, target, &why)) {
            if (failures)
                *failures << source;
            if (reason && reason->isEmpty())
                *reason = why;
            return false;
        }
        return true;
    }
    bool ok = QDir().mkpath(target);
    if (!ok && reason && reason->isEmpty())
        *reason = QStringLiteral("the folder \u201C%1\u201D could not be made").arg(target);
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        // The recursive call stands before "&& ok": the other way round, the first failure would
        // short-circuit and the remaining entries would not be copied.
        ok = copyTree(it.filePath(), target + QLatin1Char('/') + it.fileName(), failures, reason) && ok;
    }
    return ok;
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    // exists() follows a link and is false for a dangling one, so isSymLink() is asked too and
    // such a link is still removed. A path with nothing at it counts as success.
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

} // namespace

bool copyFile(const QString &source, const QString &target, QString *reason)
{
    // Read and written here rather than by QFile::copy, which says only that a block failed:
    // the user is told the system's reason (no space left, no permission).
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Only a partial file goes; a device written to stays.
    auto discard = [](QFile &partial) {
        partial.close();
        // isFile() is false for a device node, which is how a target such as a device escapes the
        // removal.
        if (QFileInfo(partial.fileName()).isFile())
            partial.remove();
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out.errorString());
    QByteArray block;
    while (!in.atEnd()) {
        // Blocks of 1 << 20 bytes (1 MiB) bound the memory used: a 2.5 MiB file takes three rounds
        // of 1, 1 and 0.5 MiB.
        block = in.read(1 << 20);
        // An empty block alone is not a failure; the device's error state tells a failed read from
        // the end of the data.
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            discard(out);
            return fail(in.errorString());
        }
        // Flushing after each block brings a full disk to light here, while the error still
        // belongs to this write, rather than leaving it in QFile's buffer until close.
        if (out.write(block) != block.size() || !out.flush()) {
            // The text is taken before discard(), since closing and removing the file can change
            // the error it holds.
            const QString why = out.errorString();
            discard(out);
            return fail(why);
        }
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        const QString why = out.errorString();
        discard(out);
        return fail(why);
    }
    // Permissions come last: a read-only source would otherwise make its copy read-only before the
    // work on it is over. Their result does not affect the answer.
    out.setPermissions(in.permissions());
    return true;
}

QString folderName(const QDateTime &when)
{
    // The parentheses are literal in Qt's date format. 5 March 2024, 14:07:09 local time gives
    // "CorvanelleBackup(2024-03-05-14-07-09).corvanellebackupall". The name is exact to the
    // second, so two calls within one second name the same folder.
    QString name = QStringLiteral("CorvanelleBackup%1.corvanellebackupall")
                       .arg(when.toLocalTime().toString(QStringLiteral("(yyyy-MM-dd-HH-mm-ss)")));
    return name.replace(QLatin1Char('/'), QLatin1Char(':'));
}

bool isSupportedDocument(const QString &fileName)
{
    static const QSet<QString> kinds{QStringLiteral("epub"), QStringLiteral("pdf"), QStringLiteral("mp4"),
                                     QStringLiteral("mov"),  QStringLiteral("m4v"), QStringLiteral("m4a"),
                                     QStringLiteral("mp3")};
    // suffix() is what follows the last dot: "Notes.v2.PDF" gives "pdf" and is taken,
    // "notes.pdf.zip" gives "zip" and is not. A name without a dot gives an empty suffix, which is
    // not in the set.
    return kinds.contains(QFileInfo(fileName).suffix().toLower());
}

bool onlineBackup(const QString &source, const QString &target, QString *error)
{
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        return false;
    };
    // The old target goes first, so a failure to open the source leaves no earlier copy that could
    // be mistaken for a new one.
    QFile::remove(target);
    if (sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails. The message is read from it
        // first, and it must still be closed.
        const QString message = QString::fromUtf8(sqlite3_errmsg(from));
        sqlite3_close(from);
        return fail(message);
    }
    if (sqlite3_open_v2(target.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(to));
        sqlite3_close(from);
        sqlite3_close(to);
        return fail(message);
    }
    sqlite3_busy_timeout(from, 5000);
    // A null backup means the start failed; the error is then kept on the destination connection,
    // so rc stays SQLITE_ERROR and the message below is read from `to`.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    int rc = SQLITE_ERROR;
    if (backup) {
        // Pages in steps, so writers of the live store are held up only briefly; a step that
        // finds the store locked is retried.
        do {
            // SQLITE_OK means pages remain and SQLITE_DONE that all are copied. With 4096-byte
            // pages, 256 of them make 1 MiB a step.
            rc = sqlite3_backup_step(backup, 256);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(5);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        // Finishing releases the backup's hold on both connections and must come before they are
        // closed; an error met in the steps is left on `to` for the check below.
        sqlite3_backup_finish(backup);
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(to));
    const bool ok = rc == SQLITE_DONE && sqlite3_errcode(to) == SQLITE_OK;
    // The copy is one file: it must not need a journal beside it.
    if (ok)
        sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(from);
    sqlite3_close(to);
    if (!ok) {
        QFile::remove(target);
        return fail(message);
    }
    return true;
}

Outcome backupAllDataToPath(const QString &into, const QString &storeFolder, const QString &documents,
                            bool dbOnly, const QDateTime &when)
{
    Outcome out;
    const QString folder = QDir(into).filePath(folderName(when));
    QDir().mkpath(folder);
    out.folder = folder;
    // The stores are copied whole by the online backup (their journals are inside the copy);
    // a store that does not exist is left out.
    for (const QString &name : {QStringLiteral("Corvanelles.sqlite"), QStringLiteral("CorvanellesFault.sqlite")}) {
        const QString source = QDir(storeFolder).filePath(name);
        const QString target = QDir(folder).filePath(name);
        // The target may already be there when the folder name repeats, and is cleared even if the
        // source no longer exists, so the folder cannot keep a stale copy of a store.
        removePath(target);
        if (!QFileInfo::exists(source)) {
            // Only the main store is required. Without it databaseOk stays false and its path is
            // listed; a missing "CorvanellesFault.sqlite" is passed over without a failure.
            if (name == QLatin1String("Corvanelles.sqlite"))
                out.failures << source;
            continue;
        }
        QString error;
        const bool ok = onlineBackup(source, target, &error);
        if (name == QLatin1String("Corvanelles.sqlite"))
            out.databaseOk = ok;
        if (!ok) {
            out.failures << source;
            if (out.reason.isEmpty())
                out.reason = error;
        }
    }
    const QString media = QDir(storeFolder).filePath(QStringLiteral("Corvanelles.sqlite.files"));
    if (QFileInfo(media).isDir()) {
        const QString target = QDir(folder).filePath(QStringLiteral("Corvanelles.sqlite.files"));
        removePath(target);
        copyTree(media, target, &out.failures, &out.reason);
    }
    if (dbOnly || documents.isEmpty())
        return out;
    const QDir docs(documents);
    // Paths are gathered in full before any document is copied, so copies landing under the
    // documents folder do not feed the walk.
    QStringList relatives;
    for (const QFileInfo &top : docs.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (kExcluded.contains(top.fileName()))
            continue;
        if (top.isDir() && !top.isSymLink()) {
            QDirIterator it(top.filePath(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                relatives << docs.relativeFilePath(it.next());
        } else if (top.isFile()) {
            relatives << top.fileName();
        }
    }
    for (const QString &relative : std::as_const(relatives)) {
        const QFileInfo source(docs.filePath(relative));
        if (!source.isFile() || source.isSymLink() || !isSupportedDocument(relative))
            continue;
        // The relative path keeps the folder structure: "Physics/ch1.pdf" lands in "Physics"
        // inside the backup, and its parent folder is made first.
        const QString target = QDir(folder).filePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFileInfo::exists(target))
            continue; // an existing target is kept
        QString why;
        if (!copyFile(source.filePath(), target, &why)) {
            out.failures << source.filePath();
            if (out.reason.isEmpty())
                out.reason = why;
        }
    }
    return out;
}

QStringList recoverMedia(const QStringList &hashes, const QString &mediaFolder, const QString &cacheFolder)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9a-fA-F]{32}$"));
    QStringList restored;
    QDir().mkpath(mediaFolder);
    for (const QString &hash : hashes) {
        // Hashes name files: only plain hex names are used as paths.
        if (!md5.match(hash).hasMatch())
            continue;
        const QString target = QDir(mediaFolder).filePath(hash);
        const QString cached = QDir(cacheFolder).filePath(QStringLiteral("media_%1.xcache").arg(hash));
        // A file already in the media folder is not replaced. A hash listed twice is therefore
        // restored and reported once, as the second pass finds the target.
        if (QFileInfo::exists(target) || !QFileInfo::exists(cached))
            continue;
        if (QFile::copy(cached, target))
            restored << hash;
    }
    return restored;
}

void emptyWorkFolder(const QString &workFolder)
{
    // QDir takes an empty path for the current directory, so without this return its contents
    // would be deleted.
    if (workFolder.isEmpty())
        return;
    QDir dir(workFolder);
    // Hidden and System bring in dot files and dangling links, which a plain listing leaves out.
    // The folder itself stays.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        removePath(entry.filePath());
}

QString checkMergeSource(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return QStringLiteral("not a file");
    // The folder and the copy in it are deleted when `work` goes out of scope, so the database has
    // to be closed before each return.
    QTemporaryDir work;
    if (!work.isValid())
        return QStringLiteral("no private folder for the check");
    const QString copy = work.filePath(QStringLiteral("check.sqlite"));
    QString error;
    if (!onlineBackup(file, copy, &error))
        return error.isEmpty() ? QStringLiteral("not a database") : error;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("not a database");
    }
    QString problem;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
        // integrity_check answers a single row "ok" for a sound database and otherwise rows
        // describing problems, so the first row decides.
        if (sqlite3_step(stmt) != SQLITE_ROW
            || QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))) != QLatin1String("ok"))
            problem = QStringLiteral("the database is damaged");
    } else {
        problem = QStringLiteral("not a database");
    }
    // Finalizing a null statement does nothing, so this also serves the branch where preparing
    // failed. It must run before `stmt` is reused below.
    sqlite3_finalize(stmt);
    if (problem.isEmpty()) {
        // The notebook tables the merge reads.
        int found = 0;
        if (sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                               "('Topic','BookNote')",
                               -1, &stmt, nullptr)
                == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            found = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        // Table names are unique within a database, so 2 means both tables exist and 1 that one is
        // missing. A failed query leaves 0 and is refused too.
        if (found != 2)
            problem = QStringLiteral("not a notebook database");
    }
    sqlite3_close(db);
    return problem;
}

} // namespace librarybackup
