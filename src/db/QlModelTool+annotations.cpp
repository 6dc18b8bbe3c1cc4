// SPDX-License-Identifier: AGPL-3.0-or-later
// Notes that belong to a page rather than to the note tree: the page's annotation note, the
// drawing regions its sketches make, the ordinary notes of a page or a range, bare excerpts,
// and media no note names any more.
//
// Rectangles and points are in page space (points, y growing upward on PDF pages).
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlPageOrder_p.h"
#include "NoteTextIndex.h"

#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlMediaCacheBatch.h>
#include <model/QlStrokeRecord.h>
#include <model/QlNoteFlags.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/ArchiveSkim.h>
#include <platform/store/Context.h>
#include <platform/store/Predicate.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QDir>
#include <QHash>
#include <QRectF>
#include <QSet>

#include <algorithm>

using dbquery::asNotes;
using dbquery::kBookNote;
using store::FetchRequest;

namespace {

const QString kPinned = QStringLiteral(
    "startpage = %@ and endpage = %@ and (startpos = endpos or (startpos = nil and endpos = nil)) "
    "and zindex < 0 and (zindex & (536870912+8192)) != 0");
const QString kOrdinary =
    QStringLiteral("(zindex & 16384) == 0 and (zindex & (536870912+8192)) == 0");

// The identity clause of most page look-ups: a 32-character identity matches every stored
// identity that begins with it; any other matches itself or its first 32 characters.
QString identityClause(const QString &md5, QVariantList &args)
{
    if (md5.size() == 32) {
        args << md5;
        return QStringLiteral("bookmd5 beginswith %@");
    }
    args << md5 << QlDocIdentity::shortIdentity(md5);
    return QStringLiteral("(bookmd5 = %@ or bookmd5 = %@)");
}

struct Region
{
    QRectF rect;
    QVariantList subnotes;
};

// Adds a region: every existing region it meets is merged into it (rectangles united, their
// comments first); the rest stay and the new one goes last.
void addRegion(QList<Region> &regions, QRectF rect, const QVariantMap &comment, bool once)
{
    QVariantList subnotes;
    QList<Region> kept;
    for (Region &region : regions) {
        if (region.rect.intersects(rect)) {
            rect = rect.united(region.rect);
            if (once)
                region.subnotes.removeAll(QVariant(comment));
            subnotes << region.subnotes;
        } else {
            kept << region;
        }
    }
    subnotes << comment;
    kept << Region{rect, subnotes};
    regions = kept;
}

QRectF strokeBounds(const QVariantMap &comment, bool &grown)
{
    const QVector<QPointF> points = QlStrokeRecord::points(comment);
    QRectF box;
    bool first = true;
    grown = false;
    for (const QPointF &point : points) {
        if (first) {
            box = QRectF(point, QSizeF(0, 0));
            first = false;
            continue;
        }
        box = box.united(QRectF(point, QSizeF(0, 0)));
        if (box.width() > 1e-6 || box.height() > 1e-6)
            grown = true;
    }
    return box;
}

} // namespace

QlBookNote *QlModelTool::createAnnotateNoteInPageTopicidBookmd5(int page, const QString &topicid,
                                                                const QString &bookmd5)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return nullptr;
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    if (!note)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setNoteid(QlAppServices::instance().GetUUID());
    note->setBookmd5(bookmd5);
    note->setTopicid(topicid);
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setStartpage(page);
    note->setEndpage(page);
    note->setStartpos(QStringLiteral("0,0"));
    note->setEndpos(QStringLiteral("0,0"));
    note->setHidden(true);
    note->setAnnotation(true);
    note->setHighlight_style(QStringLiteral("quills-annotation1c"));
    return note;
}

QList<QlBookNote *> QlModelTool::getAnnotationNotesInPageTopicidBookmd5(int page,
                                                                       const QString &topicid,
                                                                       const QString &bookmd5)
{
    if (topicid.isNull() || bookmd5.isNull())
        return {};
    QVariantList args{topicid};
    const QString format = QStringLiteral("topicid = %@ and ") + identityClause(bookmd5, args) +
                           QStringLiteral(" and ") + kPinned;
    args << page << page;
    return asNotes(fetchRecords(dbquery::request(kBookNote, format, args)));
}

QList<QlBookNote *> QlModelTool::getAnnotationNotesInPagesTopicidBookmd5(const QList<int> &pages,
                                                                        const QString &topicid,
                                                                        const QString &bookmd5)
{
    if (topicid.isNull() || bookmd5.isNull() || pages.isEmpty())
        return {};
    QVariantList args{topicid};
    QString pinned = kPinned;
    pinned.replace(QStringLiteral("startpage = %@ and endpage = %@"),
                   QStringLiteral("startpage in %@ and endpage in %@"));
    const QString format = QStringLiteral("topicid = %@ and ") + identityClause(bookmd5, args) +
                           QStringLiteral(" and ") + pinned;
    const QVariantList pageList(pages.begin(), pages.end());
    args << QVariant(pageList) << QVariant(pageList);
    return asNotes(fetchRecords(dbquery::request(kBookNote, format, args)));
}

QList<int> QlModelTool::getAnnotationPagesBookmd5(const QString &topicid, const QString &bookmd5)
{
    if (topicid.isNull() || bookmd5.isNull())
        return {};
    FetchRequest request = dbquery::request(
        kBookNote,
        QStringLiteral("topicid = %@ and bookmd5 = %@ and startpage != nil and (startpos = endpos "
                       "or (startpos = nil and endpos = nil)) and zindex < 0 and (zindex & "
                       "(536870912+8192)) != 0"),
        {topicid, bookmd5});
    request.setPropertiesToFetch({QStringLiteral("startpage")});
    QList<int> pages;
    QSet<int> seen;
    for (const QVariantMap &row : fetchRows(request)) {
        const int page = row.value(QStringLiteral("startpage")).toInt();
        if (!seen.contains(page)) {
            seen.insert(page);
            pages << page;
        }
    }
    return pages;
}

QList<QVariantMap> QlModelTool::getAnnotationsBookmd5PageKeyword(const QString &topicid,
                                                                 const QString &bookmd5, int page,
                                                                 const QString &keyword)
{
    if (topicid.isNull() || bookmd5.isNull())
        return {};
    const QString format = QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@) and ") + kPinned;
    // The exact identity only: both slots carry it.
    const QList<QlBookNote *> notes =
        asNotes(fetchRecords(dbquery::request(kBookNote, format, {topicid, bookmd5, bookmd5, page, page})));
    return annotationRegionsOfNotes(notes, keyword);
}

QList<QVariantMap> QlModelTool::annotationRegionsOfNotes(const QList<QlBookNote *> &notes,
                                                          const QString &keyword)
{
    QList<QVariantList> comments;
    comments.reserve(notes.size());
    for (QlBookNote *note : notes)
        comments << note->notes();
    return annotationRegionsOfComments(comments, keyword);
}

namespace {

bool textBoxHolds(const QVariantMap &comment, const QString &keyword)
{
    const QByteArray rtf = comment.value(QStringLiteral("rtf")).toByteArray();
    // Most boxes do not hold the word: their bytes say so without reading them.
    if (!Rtf::mayContainText(rtf, keyword))
        return false;
    Result<AttributedString> rich = Rtf::read(rtf);
    return rich && plainText(rich.value()).contains(keyword, Qt::CaseInsensitive);
}

} // namespace

QList<QVariantMap> QlModelTool::annotationRegionsOfComments(const QList<QVariantList> &notes,
                                                             const QString &keyword)
{
    const bool search = !keyword.isEmpty();
    QList<Region> regions;
    for (const QVariantList &comments : notes) {
        for (const QVariant &value : comments) {
            const QVariantMap comment = value.toMap();
            if (comment.value(QStringLiteral("type")).toString() != QLatin1String("SketchNote"))
                continue;
            const QString sub = comment.value(QStringLiteral("subType")).toString();
            if (sub == QLatin1String("Stroke")) {
                if (search)
                    continue;
                bool grown = false;
                strokeBounds(comment, grown);
                if (!grown)
                    continue;
            } else if (sub == QLatin1String("TextBox") && search) {
                if (!textBoxHolds(comment, keyword))
                    continue;
            } else if (sub == QLatin1String("PKDrawing")) {
                // Platform ink is kept as opaque bytes here: its rectangle stands for it.
                if (search)
                    continue;
            } else if (search) {
                continue;
            }
            const QRectF rect = comment.value(QStringLiteral("rect")).toRectF();
            addRegion(regions, rect.adjusted(-20, -20, 20, 20), comment, false);
        }
    }
    std::stable_sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) {
        if (a.rect.center().y() != b.rect.center().y())
            return a.rect.center().y() > b.rect.center().y();
        return a.rect.center().x() < b.rect.center().x();
    });
    QList<QVariantMap> out;
    for (const Region &region : regions)
        out << QVariantMap{{QStringLiteral("rect"), region.rect},
                           {QStringLiteral("subnotes"), region.subnotes}};
    return out;
}

QMap<int, QList<QVariantMap>> QlModelTool::getAnnotationsBookmd5Keyword(const QString &topicid,
                                                                        const QString &bookmd5,
                                                                        const QString &keyword)
{
    if (topicid.isNull() || bookmd5.isNull())
        return {};
    // One query for every page: the pinned notes of all pages as rows, grouped here by page.
    QString pinned = kPinned;
    pinned.replace(QStringLiteral("startpage = %@ and endpage = %@"), QStringLiteral("startpage >= %@"));
    const QString format = QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@) and ") + pinned;
    FetchRequest request = dbquery::request(kBookNote, format, {topicid, bookmd5, bookmd5, 0});
    request.setPropertiesToFetch(
        {QStringLiteral("startpage"), QStringLiteral("endpage"), QStringLiteral("notes")});
    // The comments stay bytes until they may matter: with a keyword, a note none of whose
    // drawn texts can hold it is passed over undecoded (it would give no region anyway). The
    // test looks at the texts inside the bytes, not at the numbers and lengths between them,
    // which could pass for a letter.
    request.setReturnsEncodedTransformables(true);
    auto mayHold = [&keyword](const QByteArray &bytes) {
        bool found = false;
        const bool walked = Archive::forEachData(bytes, [&](QByteArrayView data) {
            found = Rtf::mayContainText(data, keyword);
            return !found;
        });
        return found || !walked;
    };
    const bool search = !keyword.isEmpty();
    // The index of the boxes' texts names the few annotations a word can be in; its answer
    // counts only while the store still holds what it was made for.
    QList<QVariantList> rows;
    bool narrowed = false;
    store::Context *context = managedObjectContext();
    if (const std::shared_ptr<NoteTextIndex> index =
            search && context ? NoteTextIndex::forStore(context->store()) : nullptr) {
        if (const std::optional<NoteTextIndex::Narrowing> narrowing = index->boxNarrowing(*context, keyword);
            narrowing && !narrowing->common && request.predicate()) {
            // The few notes are read by id alone, so the id's index finds them (joined with the
            // document's conditions, the document's index was taken and every page read), and
            // the pass's conditions are tested on the rows.
            const store::Predicate &pass = *request.predicate();
            QStringList columns = request.propertiesToFetch();
            for (const QString &key : pass.keys())
                if (!columns.contains(key))
                    columns << key;
            FetchRequest few(kBookNote);
            few.setPredicateFormat(narrowing->format, narrowing->args);
            few.setPropertiesToFetch(columns);
            few.setReturnsEncodedTransformables(true);
            const QList<QVariantList> found = fetchRowValues(few);
            if (index->stillCurrent(*context, *narrowing)) {
                narrowed = true;
                for (const QVariantList &row : found) {
                    if (pass.evaluate([&](const QString &key) { return row.value(columns.indexOf(key)); }))
                        rows << row;
                }
            }
        }
    }
    if (!narrowed)
        rows = fetchRowValues(request);
    QMap<int, QList<QVariantList>> byPage;
    for (const QVariantList &row : std::as_const(rows)) {
        if (row.at(1).isNull() || row.at(0).toInt() != row.at(1).toInt())
            continue;
        const QByteArray bytes = row.at(2).toByteArray();
        if (bytes.isEmpty() || (search && !mayHold(bytes)))
            continue;
        Result<QVariant> comments = Archive::decode(bytes);
        if (!comments)
            continue; // unreadable comments read as none, as a record would read them
        byPage[row.at(0).toInt()] << comments->toList();
    }
    QMap<int, QList<QVariantMap>> out;
    for (auto it = byPage.cbegin(); it != byPage.cend(); ++it) {
        QList<QVariantMap> regions = annotationRegionsOfComments(it.value(), keyword);
        if (!regions.isEmpty())
            out.insert(it.key(), std::move(regions));
    }
    return out;
}

QVariantList QlModelTool::getAnnotationHighlightsOfNote(QlBookNote *note)
{
    if (!note)
        return {};
    const int s = note->startpage().toInt();
    const int e = note->endpage().isNull() ? s : note->endpage().toInt();
    return getAnnotationHighlightsInPages(note->topicid(), note->bookmd5(), s, e);
}

QVariantList QlModelTool::getAnnotationHighlightsInPages(const QString &topicid, const QString &bookmd5, int s,
                                                         int e)
{
    QVariantList args{topicid};
    const QString format = QStringLiteral("topicid = %@ and ") + identityClause(bookmd5, args) +
                           QStringLiteral(" and zindex < 0 and startpage <= %@ and endpage >= %@");
    args << e << s;
    QVariantList found;
    for (QlBookNote *hidden : asNotes(fetchRecords(dbquery::request(kBookNote, format, args)))) {
        for (const QVariant &value : hidden->highlights()) {
            const QVariantMap h = value.toMap();
            if (!h.contains(QStringLiteral("pdf_rect")))
                continue;
            const int p = h.value(QStringLiteral("pdf_page")).toInt();
            if (p >= s && p <= e)
                found << h;
        }
    }
    return found;
}

qint64 QlModelTool::getNoteCountOfTopicBookmd5Page(const QString &topicid, const QString &bookmd5,
                                                   int page)
{
    if (topicid.isNull() || bookmd5.isNull())
        return 0;
    return fetchCount(dbquery::request(
        kBookNote,
        QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@) and startpage = %@ and ") +
            kOrdinary,
        {topicid, bookmd5, QlDocIdentity::shortIdentity(bookmd5), page}));
}

QStringList QlModelTool::getNotesOfTopicBookmd5StartPageStartPercentEndPageEndPercent(
    const QString &topicid, const QString &bookmd5, int startPage, double startPercent,
    int endPage, double endPercent)
{
    if (topicid.isNull() || bookmd5.isNull())
        return {};
    FetchRequest request = dbquery::request(
        kBookNote,
        QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@) and startpage >= %@ and "
                       "startpage <= %@ and ") +
            kOrdinary,
        {topicid, bookmd5, QlDocIdentity::shortIdentity(bookmd5), startPage, endPage});
    request.setPropertiesToFetch(
        {QStringLiteral("noteid"), QStringLiteral("startpage"), QStringLiteral("startpos")});
    QStringList ids;
    for (const QVariantMap &row : fetchRows(request)) {
        const int page = row.value(QStringLiteral("startpage")).toInt();
        const QStringList fields = row.value(QStringLiteral("startpos")).toString().split(QLatin1Char('|'));
        const double fraction = fields.size() >= 3 ? pageorder::leadingDouble(fields.at(2)) : 0.01;
        if (page == startPage && startPercent > fraction)
            continue;
        if (page == endPage && fraction > endPercent)
            continue;
        ids << row.value(QStringLiteral("noteid")).toString();
    }
    return ids;
}

QList<QlBookNote *> QlModelTool::getHighlightOnlyNotesHidden(const QString &topicid, bool hidden)
{
    if (topicid.isNull())
        return {};
    const QString format =
        QStringLiteral("topicid = %@ and (notetitle = nil or notetitle = \"\") and notes = nil and "
                       "(mindlinks = nil or mindlinks = \"\") and ") +
        (hidden ? QStringLiteral("zindex < 0") : QStringLiteral("zindex >= 0"));
    return asNotes(fetchRecords(dbquery::request(kBookNote, format, {topicid})));
}

qint64 QlModelTool::countForHighlightOnlyNotes(const QString &topicid)
{
    return getHighlightOnlyNotesHidden(topicid, false).size();
}

qint64 QlModelTool::getHiddenNoteCountOfTopic(const QString &topicid)
{
    if (topicid.isNull())
        return 0;
    return fetchCount(dbquery::request(kBookNote, QStringLiteral("topicid = %@ and zindex < 0"), {topicid}));
}

QString QlModelTool::getBookURLFromMd5(const QString &md5)
{
    QlBook *book = getBookFromMd5(md5);
    if (!book)
        return {};
    // A package window's documents lie in its package, not in the library's folder.
    const QString folder = documentPathFromContext();
    if (folder != documentsFolder())
        return book->absolutePathIn(folder);
    return allPathNameForPathFile(book->pathFile());
}

QList<QlBookNote *> QlModelTool::getSketchNotesInTrash()
{
    FetchRequest request = dbquery::request(
        kBookNote,
        QStringLiteral("noteid beginswith \"DELETED_\" and (zindex & 8192) != 0 and startpage != nil"));
    request.setSortDescriptors({{QStringLiteral("bookmd5"), true}, {QStringLiteral("startpage"), true}});
    const QList<QlBookNote *> notes = asNotes(fetchRecords(request));
    QDir(AppFolders::cacheFolder())
        .mkpath(QStringLiteral("LostFiles"));
    return notes;
}

void QlModelTool::clearUnusedMedias()
{
    if (!managedObjectContext())
        return;
    savedb();
    if (managedObjectContext()->hasChanges())
        return; // what did not save could name media the rows do not show
    // Everything is saved now: the rows are every note. A note keeps the media of its media
    // list, of its excerpt picture and of its recognised text.
    QSet<QString> used;
    constexpr int kPage = 500000;
    for (int offset = 0;;) {
        FetchRequest request = dbquery::request(kBookNote, QString());
        request.setPropertiesToFetch(
            {QStringLiteral("media_list"), QStringLiteral("recognize_media"), QStringLiteral("highlight_pic")});
        request.setFetchOffset(offset);
        request.setFetchLimit(kPage);
        Result<QList<QVariantList>> rows = managedObjectContext()->fetchRowValues(request);
        // A failed read must not look like "no note uses anything": stop before deleting.
        if (!rows)
            return;
        if (rows->isEmpty())
            break;
        for (const QVariantList &row : *rows) {
            for (const QString &hash : row.value(0).toString().split(QLatin1Char('-'), Qt::SkipEmptyParts))
                used.insert(hash);
            if (const QString recognised = row.value(1).toString(); !recognised.isEmpty())
                used.insert(recognised);
            if (const QString paint = row.value(2).toMap().value(QStringLiteral("paint")).toString(); !paint.isEmpty())
                used.insert(paint);
        }
        offset += int(rows->size());
    }
    // The media as rows: the records (with their bytes) are made only for those that go. In
    // hash order, read from the hash index, so that the portions below read neighbouring
    // entries of it.
    FetchRequest media = dbquery::request(QStringLiteral("Media"), QString());
    media.setPropertiesToFetch({dbquery::kObjectID, QStringLiteral("md5")});
    media.setSortDescriptors({{QStringLiteral("md5"), true}});
    Result<QList<QVariantList>> mediaRows = managedObjectContext()->fetchRowValues(media);
    if (!mediaRows)
        return;
    // What the stored lists leave out is checked against each note's own values: a list that
    // fell behind its comments must not cost the media they show.
    QHash<QString, QList<store::ObjectId>> unused;
    QStringList hashes; // of `unused`, in hash order
    for (const QVariantList &row : *mediaRows) {
        const QString hash = row.value(1).toString();
        if (used.contains(hash) || mediaStoredRecently(hash))
            continue;
        QList<store::ObjectId> &twins = unused[hash];
        if (twins.isEmpty())
            hashes << hash;
        twins << row.value(0).value<store::ObjectId>();
    }
    // Media inserted and not yet saved are no rows: they are new, so never unused here. A note
    // without highlights, comments and excerpt picture names nothing beyond its recognised
    // media, which the first pass took.
    for (int offset = 0; !unused.isEmpty();) {
        FetchRequest request = dbquery::request(
            kBookNote, QStringLiteral("highlights != nil or notes != nil or highlight_pic != nil"));
        request.setPropertiesToFetch({QStringLiteral("highlights"), QStringLiteral("notes"), QStringLiteral("highlight_pic"),
                                      QStringLiteral("recognize_media")});
        request.setFetchOffset(offset);
        request.setFetchLimit(20000);
        Result<QList<QVariantList>> rows = managedObjectContext()->fetchRowValues(request);
        if (!rows)
            return;
        if (rows->isEmpty())
            break;
        for (const QVariantList &row : *rows) {
            const QString named = QlBookNote::mediaListOf(row.value(0).toList(), row.value(1).toList(),
                                                          row.value(2).toMap(), row.value(3));
            for (const QString &hash : named.split(QLatin1Char('-'), Qt::SkipEmptyParts))
                unused.remove(hash);
        }
        offset += int(rows->size());
    }
    int removed = 0;
    {
        // The cache copies of the media that go are removed after the work, off this thread.
        QlMediaCacheRemovalBatch caches;
        // Fetched by hash in portions: one query for many records. The records that go are
        // held with their bytes until saved, so a save follows whenever they hold a lot; small
        // media go in one transaction.
        constexpr qint64 kHeldBytes = 64 << 20;
        qint64 held = 0;
        // Those still unused after the second pass, in hash order.
        hashes.removeIf([&unused](const QString &hash) { return !unused.contains(hash); });
        for (qsizetype at = 0; at < hashes.size(); at += 500) {
            const QVariantList chunk(hashes.begin() + at, hashes.begin() + std::min(at + 500, hashes.size()));
            FetchRequest going(QStringLiteral("Media"));
            going.setPredicate(store::Predicate::in(QStringLiteral("md5"), chunk));
            Result<QList<store::Record *>> records = managedObjectContext()->fetch(going);
            if (!records)
                break;
            for (store::Record *record : *records) {
                // Only the very records found unused: a twin of the same hash added meanwhile stays.
                if (!unused.value(record->primitiveValue(QStringLiteral("md5")).toString()).contains(record->objectId()))
                    continue;
                held += record->primitiveValue(QStringLiteral("data")).toByteArray().size() +
                        record->primitiveValue(QStringLiteral("thumbnail")).toByteArray().size();
                managedObjectContext()->deleteObject(record);
                ++removed;
            }
            if (held >= kHeldBytes) {
                savedb();
                held = 0;
            }
        }
        savedb();
    }
    qCInfo(lcDb, "Remove medias: %d", removed);
}
