// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PageTextIndex.h"

#include <db/Fts5Query.h>
#include <platform/foundation/AppFolders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>

#include <sqlite3.h>

namespace {

// Stores page keys in one SQLite file and finds which pages of a document contain a term. The
// documents table gives each md5 a number and a stamp, and that number picks the rowid range its
// pages take in the full-text table. A search asks lookup first; where the document is not held,
// replaceDocument writes its full set for later lookups. Both run under the lock of one connection
// and give up at once when the file did not open or the stamp is empty.
Q_LOGGING_CATEGORY(lcPageText, "corvanelle.search.pagetext")

// Rowids carry the document and the page: a document's pages are one rowid range, which FTS5
// restricts to directly alongside a MATCH.
constexpr qint64 kPagesPerDocument = qint64(1) << 22;

// Statements finalised however a call leaves.
struct Statement
{
    sqlite3_stmt *st = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        // A failed prepare leaves the pointer null, which the bool test reports and
        // sqlite3_finalize takes as a no-op.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            st = nullptr;
    }
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return st != nullptr; }
    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is gone before the
        // statement is stepped.
        sqlite3_bind_text(st, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
};

} // namespace

struct PageTextIndex::Private
{
    QString path;
    sqlite3 *db = nullptr;
    QMutex lock;

    bool exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
            return true;
        qCWarning(lcPageText) << "page text index" << path << ":" << (error ? error : "");
        sqlite3_free(error);
        return false;
    }

    // The document's number and stamp; 0 when the index has none.
    qint64 documentId(const QString &md5, QString *stamp)
    {
        Statement st(db, "select docid, stamp from documents where md5 = ?");
        if (!st)
            return 0;
        st.bind(1, md5);
        // No row gives 0, which cannot be mistaken for a document since numbering starts at 1.
        // Callers hold the lock.
        if (sqlite3_step(st.st) != SQLITE_ROW)
            return 0;
        if (stamp)
            *stamp = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.st, 1)));
        return sqlite3_column_int64(st.st, 0);
    }
};

std::shared_ptr<PageTextIndex> PageTextIndex::shared()
{
    static QMutex made;
    static std::shared_ptr<PageTextIndex> held;
    QMutexLocker locker(&made);
    const QString folder = AppFolders::cacheFolder();
    if (folder.isEmpty())
        return nullptr;
    const QString path = QDir(folder).filePath(QStringLiteral("SearchPageTexts.fts"));
    // One connection for the process, so each document of a search does not open the file
    // again; a changed cache folder (tests) or a cleared cache opens the file anew.
    if (held && held->path() == path && QFileInfo::exists(path))
        return held;
    if (!QDir().mkpath(folder))
        return nullptr;
    auto index = std::make_shared<PageTextIndex>(path);
    if (!index->isOpen())
        return nullptr;
    // Kept only once open, so the next call tries again after a failure. Holders of the former
    // index keep its connection alive through their shared_ptr.
    held = index;
    return held;
}

PageTextIndex::PageTextIndex(const QString &path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &d->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        qCWarning(lcPageText) << "cannot open the page text index" << path;
        // A failed sqlite3_open_v2 can still hand back a handle, so it is closed; the null pointer
        // then makes isOpen() false.
        sqlite3_close(d->db);
        d->db = nullptr;
        return;
    }
    // Two windows or two instances may search at once.
    sqlite3_busy_timeout(d->db, 5000);
    // The tokenizer does not fold case, so a term key must have the case of the stored keys. The
    // unindexed columns are stored but not matched.
    if (!d->exec("pragma journal_mode = wal")
        || !d->exec("create table if not exists documents ("
                    "md5 text primary key, docid integer not null unique, stamp text not null)")
        || !d->exec("create virtual table if not exists pages using fts5("
                    "body, page unindexed, source unindexed, tokenize = 'trigram case_sensitive 1')")) {
        sqlite3_close(d->db);
        d->db = nullptr;
    }
}

PageTextIndex::~PageTextIndex()
{
    sqlite3_close(d->db);
}

bool PageTextIndex::isOpen() const
{
    return d->db != nullptr;
}

QString PageTextIndex::path() const
{
    return d->path;
}

bool PageTextIndex::canNarrow(const QString &termKey)
{
    // A lone surrogate would be stored and looked up as a replacement character, which could
    // miss a page where the engine pairs it unit by unit; NUL ends texts in FTS5.
    int characters = 0;
    for (qsizetype i = 0; i < termKey.size(); ++i) {
        const QChar c = termKey.at(i);
        // Either half of a surrogate pair is refused too, so a term with a character beyond U+FFFF
        // cannot narrow. What is counted is UTF-16 units: "ab" gives 2 and false, "abc" 3 and
        // true.
        if (c.unicode() == 0 || c.isSurrogate())
            return false;
        ++characters;
    }
    return characters >= kShortestTerm;
}

PageTextIndex::Lookup PageTextIndex::lookup(const QString &md5, const QString &stamp,
                                            const QString &termKey)
{
    Lookup out;
    if (!d->db || stamp.isEmpty())
        return out;
    QMutexLocker locker(&d->lock);
    QString stored;
    const qint64 id = d->documentId(md5, &stored);
    out.held = id != 0 && stored == stamp;
    // Returning a held document with pages unset means search them all; a list that is set but
    // empty means no page contains the key.
    if (!out.held || !canNarrow(termKey))
        return out;
    Statement st(d->db,
                 "select rowid from pages where pages match ? and rowid >= ? and rowid < ? "
                 "order by rowid");
    if (!st)
        return out;
    st.bind(1, QStringLiteral("body : ") + fts5::phrase(termKey));
    // Document 3 has the rowids from 12582912 up to, but not including, 16777216. Its page 5 is
    // 12582917, and the subtraction below gives 5 back.
    sqlite3_bind_int64(st.st, 2, id * kPagesPerDocument);
    sqlite3_bind_int64(st.st, 3, (id + 1) * kPagesPerDocument);
    QList<int> pages;
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW)
        pages.append(int(sqlite3_column_int64(st.st, 0) - id * kPagesPerDocument));
    // A list cut short by an error would hide matching pages, so it is dropped and pages stays
    // unset.
    if (rc != SQLITE_DONE) {
        qCWarning(lcPageText) << "page text index lookup failed:" << sqlite3_errmsg(d->db);
        return out;
    }
    out.pages = std::move(pages);
    return out;
}

bool PageTextIndex::replaceDocument(const QString &md5, const QString &stamp,
                                    const QList<Page> &pages)
{
    if (!d->db || stamp.isEmpty())
        return false;
    QMutexLocker locker(&d->lock);
    // Taking the write lock at the start keeps another process from choosing the same next number
    // between reading max(docid) and the insert.
    if (!d->exec("begin immediate"))
        return false;
    bool ok = true;
    qint64 id = d->documentId(md5, nullptr);
    if (id == 0) {
        Statement next(d->db, "select coalesce(max(docid), 0) + 1 from documents");
        ok = next && sqlite3_step(next.st) == SQLITE_ROW;
        if (ok)
            id = sqlite3_column_int64(next.st, 0);
    }
    if (ok) {
        Statement doc(d->db, "insert or replace into documents (md5, docid, stamp) values (?, ?, ?)");
        Statement clear(d->db, "delete from pages where rowid >= ? and rowid < ?");
        Statement add(d->db, "insert into pages (rowid, body, page, source) values (?, ?, ?, ?)");
        ok = doc && clear && add;
        if (ok) {
            doc.bind(1, md5);
            sqlite3_bind_int64(doc.st, 2, id);
            doc.bind(3, stamp);
            ok = sqlite3_step(doc.st) == SQLITE_DONE;
        }
        if (ok) {
            // Old rows go first: a known document keeps its number, so its new pages reuse the
            // same rowids.
            sqlite3_bind_int64(clear.st, 1, id * kPagesPerDocument);
            sqlite3_bind_int64(clear.st, 2, (id + 1) * kPagesPerDocument);
            ok = sqlite3_step(clear.st) == SQLITE_DONE;
        }
        for (const Page &p : pages) {
            if (!ok)
                break;
            // A page of 4194304 or more would land in the next document's range. One number out of
            // range fails the whole set.
            if (p.page < 1 || p.page >= kPagesPerDocument) {
                ok = false;
                break;
            }
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(add.st);
            sqlite3_bind_int64(add.st, 1, id * kPagesPerDocument + p.page);
            add.bind(2, p.key);
            sqlite3_bind_int(add.st, 3, p.page);
            sqlite3_bind_int(add.st, 4, p.source);
            ok = sqlite3_step(add.st) == SQLITE_DONE;
        }
    }
    if (!ok) {
        qCWarning(lcPageText) << "page text index write failed:" << sqlite3_errmsg(d->db);
        d->exec("rollback");
        return false;
    }
    return d->exec("commit");
}
