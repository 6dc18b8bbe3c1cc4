// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiCollection.h"

#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/text/HtmlText.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

Q_LOGGING_CATEGORY(lcAnkiCollection, "corvanelle.export.anki")

namespace AnkiCollection {

namespace {

constexpr qint64 kDeckIdBase = 20180427090009LL;
constexpr qint64 kNoteTypeIdBase = 20180427090000LL;
constexpr qint64 kIncludeQuestionIdBase = 20180427090001LL;
constexpr QChar kUnitSeparator(0x1F);

QVariant jsonNull()
{
    return QVariant::fromValue(nullptr);
}

QVariantList list(std::initializer_list<QVariant> items)
{
    return QVariantList(items);
}

// A string as compact JSON writes it, without the quotes.
QByteArray jsonStringBody(const QString &text)
{
    const QByteArray quoted = compactJson(text);
    return quoted.mid(1, quoted.size() - 2);
}

QVariantMap field(const QString &name, int ord)
{
    return {{"name", name},  {"rtl", false},     {"sticky", false}, {"media", QVariantList()},
            {"ord", ord},    {"font", "Arial"}, {"size", 20}};
}

QByteArray confJson()
{
    const QVariantMap conf{{"nextPos", 1},         {"estTimes", true},      {"activeDecks", list({1})},
                           {"sortType", "noteFld"}, {"timeLim", 0},          {"sortBackwards", false},
                           {"addToCur", true},      {"curDeck", 1},          {"newBury", true},
                           {"newSpread", 0},        {"dueCounts", true},     {"curModel", "1398130163168"},
                           {"collapseTime", 1200}};
    return compactJson(conf);
}

QByteArray decksJson(qint64 deck, const QString &name, qint64 now)
{
    const QVariantMap standard{{"desc", ""},
                               {"name", "Default"},
                               {"extendRev", 50},
                               {"usn", 0},
                               {"collapsed", false},
                               {"newToday", list({0, 0})},
                               {"timeToday", list({0, 0})},
                               {"dyn", 0},
                               {"extendNew", 10},
                               {"conf", 1},
                               {"revToday", list({0, 0})},
                               {"lrnToday", list({0, 0})},
                               {"id", 1},
                               {"mod", 1398130160}};
    const QVariantMap exported{{"desc", ""},
                               {"name", name},
                               {"extendRev", 50},
                               {"usn", -1},
                               {"collapsed", false},
                               {"newToday", list({754, 0})},
                               {"timeToday", list({754, 0})},
                               {"dyn", 0},
                               {"extendNew", 10},
                               {"conf", 1},
                               {"revToday", list({754, 0})},
                               {"lrnToday", list({754, 0})},
                               {"id", deck},
                               {"mod", now}};
    return compactJson(QVariantMap{{"1", standard}, {QString::number(deck), exported}});
}

QByteArray dconfJson()
{
    const QVariantMap group{
        {"name", "Default"},
        {"replayq", true},
        {"lapse", QVariantMap{{"leechFails", 8}, {"minInt", 1}, {"delays", list({10})},
                              {"leechAction", 0}, {"mult", 0}}},
        {"rev", QVariantMap{{"perDay", 100}, {"fuzz", 0.05}, {"ivlFct", 1}, {"maxIvl", 36500},
                            {"ease4", 1.3}, {"bury", true}, {"minSpace", 1}}},
        {"timer", 0},
        {"maxTaken", 60},
        {"usn", 0},
        {"new", QVariantMap{{"perDay", 20}, {"delays", list({1, 10})}, {"separate", true},
                            {"ints", list({1, 4, 7})}, {"initialFactor", 2500}, {"bury", true},
                            {"order", 1}}},
        {"mod", 0},
        {"id", 1},
        {"autoplay", true}};
    return compactJson(QVariantMap{{"1", group}});
}

struct DbClose
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalize
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Logs a failed statement the way every step of the export does, and answers whether it ran.
bool checked(sqlite3 *db, int rc)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    qCWarning(lcAnkiCollection, "Err %d: %s", sqlite3_errcode(db), sqlite3_errmsg(db));
    return false;
}

bool exec(sqlite3 *db, const char *sql)
{
    return checked(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    checked(db, sqlite3_prepare_v2(db, sql, -1, &raw, nullptr));
    return Statement(raw);
}

// Bytes that stay as they are until the step they are bound for: SQLite reads them in place.
void bindHeldText(sqlite3_stmt *s, int at, const QByteArray &utf8)
{
    sqlite3_bind_text(s, at, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

void bindBytesAsText(sqlite3_stmt *s, int at, const QByteArray &utf8)
{
    sqlite3_bind_text(s, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool stepOnce(sqlite3 *db, sqlite3_stmt *s)
{
    const bool ok = s && checked(db, sqlite3_step(s));
    if (s) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    return ok;
}

const char *const kSchema[] = {
    "CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, "
    "scm integer not null, ver integer not null, dty integer not null, usn integer not null, "
    "ls integer not null, conf text not null, models text not null, decks text not null, "
    "dconf text not null, tags text not null)",
    "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, "
    "mod integer not null, usn integer not null, tags text not null, flds text not null, "
    "sfld integer not null, csum integer not null, flags integer not null, data text not null)",
    "CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, "
    "ord integer not null, mod integer not null, usn integer not null, type integer not null, "
    "queue integer not null, due integer not null, ivl integer not null, factor integer not null, "
    "reps integer not null, lapses integer not null, left integer not null, odue integer not null, "
    "odid integer not null, flags integer not null, data text not null)",
    "CREATE TABLE revlog (id integer primary key, cid integer not null, usn integer not null, "
    "ease integer not null, ivl integer not null, lastIvl integer not null, factor integer not null, "
    "time integer not null, type integer not null)",
    "CREATE TABLE graves (usn integer not null, oid integer not null, type integer not null)",
};

// The notes' index whose entries come in their order as the rows go in (the same usn for every
// row, the note ids growing), made before the rows: each row's entry goes at its end, where
// building it after the last card read the notes' wide table again while the package waited.
const char *const kIndexesBeforeRows[] = {
    "CREATE INDEX ix_notes_usn on notes (usn)",
};
// Made once from the rows, after the commit, in the order the schema lists them. The cards' and
// the empty revision log's read only their narrow tables (a few dozen pages), a few
// milliseconds for all of them, where their three entries a row kept up as the rows were
// written were a third of the collection's thread's work on a row, and that thread, not the
// cards, set the pace of the rows: it ended some 30 ms behind the last card. The checksums
// come in no order and are built from the rows in any case.
const char *const kIndexesAfterRows[] = {
    "CREATE INDEX ix_cards_usn on cards (usn)",
    "CREATE INDEX ix_revlog_usn on revlog (usn)",
    "CREATE INDEX ix_cards_nid on cards (nid)",
    "CREATE INDEX ix_cards_sched on cards (did, queue, due)",
    "CREATE INDEX ix_revlog_cid on revlog (cid)",
    "CREATE INDEX ix_notes_csum on notes (csum)",
};

} // namespace

qint64 crcId(const QByteArray &utf8, qint64 base)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(utf8.constData()), uInt(utf8.size()));
    return qint64(crc) + base;
}

qint64 deckId(const QString &topicid)
{
    return crcId(topicid.toUtf8(), kDeckIdBase);
}

QString deckName(const QString &title)
{
    QString name = title;
    name.replace(QLatin1Char('\''), QLatin1Char('_'));
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fieldText(std::move(name));
}

QString frontTemplate()
{
    return QStringLiteral(
        "<div class=\"section\">"
        "{{#TextFront}}<div class=\"quills-highlight-txt\" >{{TextFront}}</div>{{/TextFront}}"
        "{{#ClozeFront}}<div class=\"quills-highlight-txt\" >{{cloze:ClozeFront}}</div>{{/ClozeFront}}"
        "{{#Front}}<div>{{Front}}</div>{{/Front}}"
        "</div>");
}

QString backTemplate(bool includeQuestion)
{
    QString back = QStringLiteral(
        "<div class=\"section\">"
        "{{#TextBack}}<div class=\"quills-highlight-txt\" >{{TextBack}}</div>{{/TextBack}}"
        "{{#ClozeBack}}<div class=\"quills-highlight-txt\" >{{cloze:ClozeBack}}</div>{{/ClozeBack}}"
        "{{#Back}}<div>{{Back}}</div>{{/Back}}"
        "</div>"
        "{{#CVLink}}<div class=\"section\">{{CVLink}}</div>{{/CVLink}}"
        "{{#CVMindMap}}<div class=\"section\">{{CVMindMap}}</div>{{/CVMindMap}}");
    if (includeQuestion)
        back.prepend(QStringLiteral("<div class=\"section\">{{FrontSide}}</div>\n\n <hr id=answer/>"));
    return back;
}

NoteType builtInNoteType(const QString &styleSheet, qint64 deck, qint64 nowSeconds,
                         bool includeQuestion, const QString &topicid)
{
    const QString front = frontTemplate();
    const QString back = backTemplate(includeQuestion);
    NoteType type;
    type.id = includeQuestion
                  ? crcId(topicid.toUtf8(), kIncludeQuestionIdBase)
                  : crcId(jsonStringBody(styleSheet) + jsonStringBody(front) + jsonStringBody(back),
                          kNoteTypeIdBase);
    static const char *const names[] = {"Front", "ClozeFront", "TextFront", "Back",    "ClozeBack",
                                        "TextBack", "Remarks",  "CVLink",   "CVMindMap"};
    QVariantList fields;
    for (int i = 0; i < 9; ++i)
        fields << field(QString::fromLatin1(names[i]), i);
    const QVariantMap tmpl{{"name", "Forward"}, {"qfmt", front}, {"did", jsonNull()},
                           {"bafmt", ""},       {"afmt", back},  {"ord", 0},
                           {"bqfmt", ""}};
    const QVariantMap model{
        {"vers", QVariantList()},
        {"name", "Corvanelle3New"},
        {"tags", QVariantList()},
        {"did", deck},
        {"usn", -1},
        {"req", list({list({0, "all", list({0})})})},
        {"flds", fields},
        {"sortf", 0},
        {"latexPre", "\\documentclass[12pt]{article}\n\\special{papersize=3in,5in}\n"
                     "\\usepackage{amssymb,amsmath}\n\\pagestyle{empty}\n"
                     "\\setlength{\\parindent}{0in}\n\\begin{document}\n"},
        {"tmpls", list({tmpl})},
        {"latexPost", "\\end{document}"},
        {"type", 0},
        {"id", type.id},
        {"css", styleSheet},
        {"mod", nowSeconds}};
    type.modelsJson = compactJson(QVariantMap{{QString::number(type.id), model}});
    return type;
}

Result<qint64> noteTypeIdOfModels(const QByteArray &modelsJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(modelsJson);
    if (!doc.isObject())
        return Error(QStringLiteral("the note types are not a JSON object"));
    bool found = false;
    qint64 lowest = 0;
    const QJsonObject models = doc.object();
    for (auto it = models.begin(); it != models.end(); ++it) {
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        if (ok && (!found || id < lowest) && it.value().isObject()) {
            lowest = id;
            found = true;
        }
    }
    if (!found)
        return Error(QStringLiteral("the collection holds no note type"));
    return lowest;
}

QStringList fieldNamesOfModels(const QByteArray &modelsJson)
{
    const Result<qint64> id = noteTypeIdOfModels(modelsJson);
    if (!id)
        return {};
    const QJsonObject model =
        QJsonDocument::fromJson(modelsJson).object().value(QString::number(*id)).toObject();
    QList<QPair<int, QString>> fields;
    const QJsonArray flds = model.value(QStringLiteral("flds")).toArray();
    for (const QJsonValue &f : flds) {
        const QJsonObject o = f.toObject();
        fields.append({o.value(QStringLiteral("ord")).toInt(int(fields.size())),
                       o.value(QStringLiteral("name")).toString()});
    }
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList names;
    for (const auto &f : fields)
        names << f.second;
    return names;
}

QString tagsText(const QStringList &hashtags)
{
    QString out = QStringLiteral(" ");
    QSet<QString> seen;
    for (const QString &tag : hashtags) {
        const QString bare = tag.startsWith(QLatin1Char('#')) ? tag.mid(1) : tag;
        if (bare.isEmpty() || seen.contains(bare))
            continue;
        seen.insert(bare);
        out += bare + QLatin1Char(' ');
    }
    return out;
}

QString fieldsFromMapping(const QVariantMap &cardParts, const QStringList &fieldsMap)
{
    static const QHash<QString, QString> parts{
        {QStringLiteral("#NoteComment"), QStringLiteral("noteCommentTxt")},
        {QStringLiteral("#NoteExcerpt"), QStringLiteral("noteExcerptTxt")},
        {QStringLiteral("#NoteTitle"), QStringLiteral("noteTitleTxt")},
        {QStringLiteral("#NoteWhole"), QStringLiteral("noteAllTxt")},
        {QStringLiteral("#CardQuestion"), QStringLiteral("questionTxt")},
        {QStringLiteral("#Remark"), QStringLiteral("remarkTxt")},
        {QStringLiteral("#CVLink"), QStringLiteral("cvlinkTxt")},
        {QStringLiteral("#MapLink"), QStringLiteral("maplinkTxt")},
    };
    QStringList values;
    for (const QString &entry : fieldsMap) {
        QString value;
        for (const QString &raw : entry.split(QLatin1Char(';'))) {
            const QString key = parts.value(raw.trimmed());
            if (!key.isEmpty())
                value += cardParts.value(key).toString();
        }
        values << fieldText(std::move(value));
    }
    return values.join(kUnitSeparator);
}

QString fieldText(QString text)
{
    const auto invalid = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7F;
    };
    if (std::any_of(text.cbegin(), text.cend(), invalid))
        text.removeIf(invalid);
    return text;
}

QString plainField(const QString &html)
{
    if (!html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('&')) && !html.contains(QChar(0x00A0)))
        return html;
    // A picture counts by its file name, so that two cards of different pictures differ.
    static const QRegularExpression picture(
        QStringLiteral(R"re(<img[^>]+src=(?:"([^"]+?)"[^>]*>|'([^']+?)'[^>]*>|([^ >]+?)(?: [^>]*>|>)))re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression markup(
        QStringLiteral(R"re(<!--.*?-->|<style.*?>.*?</style>|<script.*?>.*?</script>|<.*?>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = html;
    if (out.contains(QLatin1String("<img"), Qt::CaseInsensitive))
        out.replace(picture, QStringLiteral(" \\1\\2\\3 "));
    out.remove(markup);
    if (out.contains(QLatin1Char('&')))
        out = HtmlText::stringByDecodingHTMLEntities(out);
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out;
}

namespace {

// Field `index` of `flds` as it stands, empty past the last field.
QString rawField(const QString &flds, int index)
{
    qsizetype from = 0;
    for (int i = 0; i < index; ++i) {
        from = flds.indexOf(kUnitSeparator, from);
        if (from < 0)
            return QString();
        ++from;
    }
    const qsizetype to = flds.indexOf(kUnitSeparator, from);
    return flds.mid(from, to < 0 ? -1 : to - from);
}

} // namespace

QString sortText(const QString &html)
{
    // A break (a line end, a <br>, the edge of a paragraph, block, list, list item or table
    // cell) between two words: stripped away it would run them into one.
    static const QRegularExpression breaks(
        QStringLiteral(R"re((?:[ \t]*(?:\r\n|\n|\r|<br\b[^>]*>|</?(?:p|div|li|ul|ol|dl|dt|dd|tr|td|th|table|blockquote|h[1-6])\b[^>]*>)[ \t]*)+)re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    if (out.contains(QLatin1Char('\n')) || out.contains(QLatin1Char('\r')) || out.contains(QLatin1Char('<')))
        out.replace(breaks, QStringLiteral(" "));
    return plainField(out).trimmed();
}

QString sortField(const QString &flds, int index)
{
    return sortText(rawField(flds, index));
}

QString checksumField(const QString &flds)
{
    return plainField(rawField(flds, 0));
}

int sortFieldOfModels(const QByteArray &modelsJson)
{
    const Result<qint64> id = noteTypeIdOfModels(modelsJson);
    if (!id)
        return 0;
    const QJsonObject model =
        QJsonDocument::fromJson(modelsJson).object().value(QString::number(*id)).toObject();
    return std::max(0, model.value(QStringLiteral("sortf")).toInt(0));
}

namespace {

// The checksum of a plain text's UTF-8 bytes: its SHA-1's first four bytes, read big-endian
// (what its first 8 hex digits name).
qint64 checksumOfUtf8(QByteArrayView utf8)
{
    const QByteArray sha = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1);
    const auto byte = [&sha](int i) { return qint64(uchar(sha.at(i))); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

} // namespace

qint64 fieldChecksum(const QString &plainText)
{
    return checksumOfUtf8(plainText.toUtf8());
}

namespace {

// A note row's texts as the statement binds them, with its sort field and that field's
// checksum: made for each batch on a thread of their own as the batch is handed over, ahead of
// the collection's thread, which only writes them. Made there they were a third of its work on
// a row, and the rows it had not written when the last card was made were written while the
// package waited.
struct BoundRow
{
    QByteArray guid, tags, flds, sfld;
    qint64 csum = 0;
    qint64 modSeconds = 0;
};

std::vector<BoundRow> boundRows(const std::vector<Row> &rows, int sortIndex)
{
    std::vector<BoundRow> bound(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        BoundRow &b = bound[i];
        b.guid = r.guid.toUtf8();
        b.tags = r.tags.toUtf8();
        b.flds = r.flds.toUtf8();
        b.sfld = sortField(r.flds, sortIndex).toUtf8();
        b.csum = checksumOfUtf8(checksumField(r.flds).toUtf8());
        b.modSeconds = r.modSeconds;
    }
    return bound;
}

// The thread the batches are made ready on, kept between exports; one, so the batches are made
// in the order they come.
ThreadPool &rowPreparing()
{
    static ThreadPool pool(1, "collection rows", 30000);
    return pool;
}

// Opens the database at `path` (replacing what is there), makes its tables, begins the one
// transaction and writes the collection row. The file is the export's own scratch copy,
// zipped once complete: nothing reads it meanwhile, so it is written without waits for the
// disk or a journal file.
Result<std::unique_ptr<sqlite3, DbClose>> begin(const QString &path, const Collection &c)
{
    QFile::remove(path);
    sqlite3 *raw = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const QString reason = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString();
        sqlite3_close(raw);
        qCWarning(lcAnkiCollection, "Could not open db.");
        return Error(QStringLiteral("cannot open %1: %2").arg(path, reason));
    }
    std::unique_ptr<sqlite3, DbClose> db(raw);
    // Pages of 16 KiB, not 4: a note row of about a kilobyte filled a page every few rows, and
    // each full page was balanced into its tree and written out on its own; with a quarter as
    // many the collection's thread keeps up with the cards better. (The package deflates the
    // file ahead from 64 KiB up, past any first page.)
    exec(db.get(), "PRAGMA page_size = 16384");
    if (!exec(db.get(), "PRAGMA synchronous = OFF") || !exec(db.get(), "PRAGMA journal_mode = MEMORY"))
        return Error(QStringLiteral("cannot set up %1").arg(path));
    // A small cache while the rows go in (64 pages): the pages it cannot hold are written as the
    // rows are made, where a cache of the default size left some 2 MB to write at the commit,
    // which the package waits for.
    exec(db.get(), "PRAGMA cache_size = -1024");
    for (const char *sql : kSchema)
        if (!exec(db.get(), sql))
            return Error(QStringLiteral("cannot create the tables of %1").arg(path));
    // The statistics, then the indexes, in the order the schema lists them (as when they were
    // all made after the rows).
    exec(db.get(), "ANALYZE sqlite_master");
    exec(db.get(), "INSERT INTO sqlite_stat1 VALUES ('col', NULL, '1')");
    for (const char *sql : kIndexesBeforeRows)
        exec(db.get(), sql);

    if (!exec(db.get(), "BEGIN"))
        return Error(QStringLiteral("cannot begin writing %1").arg(path));
    Statement col = prepare(db.get(),
                            "INSERT INTO col VALUES (1, 1332961200, 1398130163295, 1398130163168, "
                            "11, 0, 0, 0, ?1, ?2, ?3, ?4, '{}')");
    bindBytesAsText(col.get(), 1, confJson());
    bindBytesAsText(col.get(), 2, c.modelsJson);
    bindBytesAsText(col.get(), 3, decksJson(c.deckId, c.deckName, c.nowSeconds));
    bindBytesAsText(col.get(), 4, dconfJson());
    if (!stepOnce(db.get(), col.get())) {
        col.reset();
        exec(db.get(), "ROLLBACK");
        return Error(QStringLiteral("cannot write the collection row of %1").arg(path));
    }
    return db;
}

} // namespace

struct Writer::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::future<std::vector<BoundRow>>> batches; // in the order added
    bool finished = false;
    qint64 grown = 0;     // the file's size at the commit, then after the last index made
    bool indexed = false; // no index will grow it any more (nor a commit: 0 then)
    std::condition_variable grew;

    void tellGrown(qint64 size, bool last)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            grown = std::max(grown, size);
            indexed = indexed || last;
        }
        grew.notify_all();
    }
};

Writer::Writer(QString path, Collection collection)
    : m_shared(std::make_shared<Shared>()), m_sortField(collection.sortField)
{
    auto writeRows = [shared = m_shared, path = std::move(path), c = std::move(collection)]() -> Result<int> {
        // However the commit and the indexes end, the side waiting for the file to grow is told.
        struct Indexed
        {
            Shared &shared;
            ~Indexed() { shared.tellGrown(0, true); }
        } indexed{*shared};
        Result<std::unique_ptr<sqlite3, DbClose>> opened = begin(path, c);
        Statement note, card;
        if (opened) {
            sqlite3 *db = opened->get();
            note = prepare(db, "INSERT INTO notes VALUES (?1, ?2, ?3, ?4, -1, ?5, ?6, ?7, ?8, 0, '')");
            card = prepare(db, "INSERT INTO cards VALUES (?1, ?2, ?3, 0, ?4, -1, 0, 0, "
                               "353754516, 0, 0, 0, 0, 0, 0, 0, 0, '')");
        }
        int failed = 0;
        qint64 running = c.firstId;
        std::deque<std::future<std::vector<BoundRow>>> taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(shared->lock);
                shared->changed.wait(hold, [&] { return !shared->batches.empty() || shared->finished; });
                if (shared->batches.empty())
                    break;
                taken.swap(shared->batches);
            }
            // Rows that cannot be written once the file could not be opened are taken all the
            // same, so the adding side never waits on them.
            for (std::future<std::vector<BoundRow>> &batch : taken) {
                if (!opened)
                    continue;
                sqlite3 *db = opened->get();
                for (const BoundRow &b : batch.get()) {
                    sqlite3_bind_int64(note.get(), 1, running);
                    bindHeldText(note.get(), 2, b.guid);
                    sqlite3_bind_int64(note.get(), 3, c.noteTypeId);
                    sqlite3_bind_int64(note.get(), 4, b.modSeconds);
                    bindHeldText(note.get(), 5, b.tags);
                    bindHeldText(note.get(), 6, b.flds);
                    bindHeldText(note.get(), 7, b.sfld);
                    sqlite3_bind_int64(note.get(), 8, b.csum);
                    const bool noteOk = stepOnce(db, note.get());
                    sqlite3_bind_int64(card.get(), 1, running + 1);
                    sqlite3_bind_int64(card.get(), 2, running);
                    sqlite3_bind_int64(card.get(), 3, c.deckId);
                    sqlite3_bind_int64(card.get(), 4, b.modSeconds);
                    const bool cardOk = noteOk && stepOnce(db, card.get());
                    if (!cardOk)
                        ++failed;
                    running += 2;
                }
            }
            taken.clear();
        }
        if (!opened)
            return opened.error();
        std::unique_ptr<sqlite3, DbClose> db = std::move(*opened);
        note.reset();
        card.reset();
        if (!exec(db.get(), "COMMIT"))
            return Error(QStringLiteral("cannot commit %1").arg(path));
        shared->tellGrown(QFileInfo(path).size(), false);
        // The indexes made after the rows read their tables again: through a map of the file
        // rather than a copy of each page (csum lies past flds, the notes' largest field). A sort
        // is held in memory up to the cache's size: 2 MB, SQLite's default, again.
        exec(db.get(), "PRAGMA mmap_size = 268435456");
        exec(db.get(), "PRAGMA cache_size = -2000");
        for (const char *sql : kIndexesAfterRows)
            if (exec(db.get(), sql))
                shared->tellGrown(QFileInfo(path).size(), false);
        if (sqlite3_close(db.release()) != SQLITE_OK)
            return Error(QStringLiteral("cannot close %1").arg(path));
        return failed;
    };
    try {
        m_done = std::async(std::launch::async, writeRows);
    } catch (const std::system_error &) {
        // No thread to be had: the rows wait until finish() writes them all on its caller's.
        m_done = std::async(std::launch::deferred, std::move(writeRows));
        m_deferred = true;
    }
}

Writer::~Writer()
{
    if (m_done.valid())
        finish();
}

void Writer::add(Row row)
{
    // Handed over in batches: waking the writer's thread for every row cost more than the row.
    m_batch.push_back(std::move(row));
    if (m_batch.size() >= kBatch)
        handOver(false);
}

void Writer::handOver(bool finished)
{
    std::optional<std::future<std::vector<BoundRow>>> batch;
    if (!m_batch.empty())
        batch = rowPreparing().startForResult([rows = std::exchange(m_batch, {}), sortIndex = m_sortField] {
            return boundRows(rows, sortIndex);
        });
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        if (batch)
            m_shared->batches.push_back(std::move(*batch));
        m_shared->finished = finished;
    }
    m_batch.clear();
    m_batch.reserve(kBatch);
    m_shared->changed.notify_one();
}

void Writer::endRows()
{
    handOver(true);
}

qint64 Writer::waitCommitted()
{
    if (m_deferred)
        return 0;
    handOver(true);
    return waitGrown(0);
}

qint64 Writer::waitGrown(qint64 size)
{
    if (m_deferred)
        return size;
    std::unique_lock<std::mutex> hold(m_shared->lock);
    m_shared->grew.wait(hold, [&] { return m_shared->grown > size || m_shared->indexed; });
    return std::max(size, m_shared->grown);
}

Result<int> Writer::finish()
{
    handOver(true);
    return m_done.get();
}

Result<int> write(const QString &path, const Collection &c, const QList<Row> &rows)
{
    Writer writer(path, c);
    for (const Row &r : rows)
        writer.add(r);
    return writer.finish();
}

} // namespace AnkiCollection
