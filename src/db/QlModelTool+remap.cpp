// SPDX-License-Identifier: AGPL-3.0-or-later
// Page remapping after a document edit: notes follow their pages to the new document.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "WholeStore_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

using PageFn = std::function<int(int)>;
const QString kPageNo = QStringLiteral("pageNo");
const QString kRect = QStringLiteral("rect");
// The counter is tested before it grows, so the first save comes while the 302nd counted note is
// handled and the next at the 603rd, 301 notes later.
const int kRemapSaveEvery = 301;

// One page's part of a path: the page number and the points on it.
struct PathGroup
{
    int page = 0;
    QList<QPointF> points;
};

// A parsed start position. "parts" keeps the raw number of comma-separated fields, by which
// callers tell a bare "x,y" from a position that also carries path groups.
struct StartPos
{
    double x = 0;
    double y = 0;
    QList<PathGroup> groups;
    int parts = 0;
};

// "x,y[,page,n,x1,y1,...]*", read as far as it goes.
StartPos parseStartPos(const QString &text)
{
    // "10,20,3,2,1,2,5,6" gives x 10, y 20 and one group on page 3 with the points (1,2) and
    // (5,6); parts is 8.
    StartPos pos;
    const QStringList parts = text.split(QLatin1Char(','));
    pos.parts = parts.size();
    // An empty text splits into one empty field, so parts is 1 and the point stays at 0,0. Callers
    // must look at parts before they use x and y.
    if (parts.size() < 2)
        return pos;
    pos.x = parts.at(0).toDouble();
    pos.y = parts.at(1).toDouble();
    int i = 2;
    while (parts.size() - i >= 2) {
        PathGroup group;
        group.page = parts.at(i).toInt();
        // The stored count is not relied on: a negative one becomes 0, and one that is too large
        // stops at the end of the text. "10,20,3,9,1,2" yields a single point.
        const int count = qMax(0, parts.at(i + 1).toInt());
        i += 2;
        for (int k = 0; k < count && i + 1 < parts.size(); ++k, i += 2)
            group.points << QPointF(parts.at(i).toDouble(), parts.at(i + 1).toDouble());
        pos.groups << group;
    }
    return pos;
}

QString number(double v)
{
    // Fifteen significant digits drop the rounding noise of an addition: 0.1 + 0.2 is written as
    // 0.3.
    return QString::number(v, 'g', 15);
}

// Groups renumbered and shifted, the first group of each page kept, each written once.
QString writeStartPos(const StartPos &pos, QPointF first, const PageFn &page, QPointF shift)
{
    // "first" is written as given, so a caller that moves the note adds the shift to it
    // beforehand; "shift" is applied here to the group points alone.
    QString out = number(first.x()) + QLatin1Char(',') + number(first.y());
    QSet<int> pages;
    for (const PathGroup &group : pos.groups) {
        const int p = page(group.page);
        // Compared after renumbering, so two groups whose pages become the same number collapse
        // into the earlier one.
        if (pages.contains(p))
            continue;
        pages.insert(p);
        // The count is that of the points really read, so a text that claimed 9 points but held
        // one is written back with 1.
        out += QStringLiteral(",%1,%2").arg(p).arg(group.points.size());
        for (const QPointF &pt : group.points)
            out += QLatin1Char(',') + number(pt.x() + shift.x()) + QLatin1Char(',') +
                   number(pt.y() + shift.y());
    }
    return out;
}

// Maps "pageNo" (or another page key) of every element; true when any changed.
bool mapPages(QVariantList &list, const QString &key, const PageFn &page)
{
    bool changed = false;
    for (QVariant &v : list) {
        QVariantMap m = v.toMap();
        // Without this test a missing key would read as page 0, and a mapping that moves 0 would
        // add the key to the element.
        if (!m.contains(key))
            continue;
        const int old = m.value(key).toInt();
        const int now = page(old);
        if (now != old) {
            m.insert(key, now);
            // toMap() returned a copy, so the edited map has to be put back into the list.
            // Unchanged elements are left as they are.
            v = m;
            changed = true;
        }
    }
    return changed;
}

// Moves the rect of every element whose page has an offset; true when any moved.
bool shiftRects(QVariantList &list, const QString &pageKey, const QString &rectKey,
                const QHash<int, QPointF> &offsets)
{
    bool changed = false;
    for (QVariant &v : list) {
        QVariantMap m = v.toMap();
        // A page without an entry gives the default point 0,0, which isNull() reports, so unlisted
        // pages and zero offsets are both skipped below. The same check passes over values not
        // stored as a rectangle.
        const QPointF d = offsets.value(m.value(pageKey).toInt());
        if (d.isNull() || m.value(rectKey).typeId() != QMetaType::QRectF)
            continue;
        m.insert(rectKey, m.value(rectKey).toRectF().translated(d));
        v = m;
        changed = true;
    }
    return changed;
}

int textHighlightIndex(const QVariantList &highlights)
{
    // The first highlight that has text is the one edited; -1 tells the caller there is none.
    for (int i = 0; i < highlights.size(); ++i) {
        if (highlights.at(i).toMap().contains(QStringLiteral("highlight_text")))
            return i;
    }
    return -1;
}

// Rewrites the selection rectangles and text coordinates of the note's text highlight with
// `edit` (which answers whether it changed a list).
void editTextHighlight(QlModelTool *tool, QlBookNote *note,
                       const std::function<bool(QVariantList &, const QString &)> &edit)
{
    QVariantList highlights = note->highlights();
    const int at = textHighlightIndex(highlights);
    if (at < 0)
        return;
    QVariantMap h = highlights.at(at).toMap();
    bool changed = false;
    // The selection is stored in one of two forms, a compressed array or a plain list. When both
    // are present the compressed one is read.
    QVariantList sel =
        h.contains(QStringLiteral("textSelData"))
            ? QlJsonCompat::unzippedArray(h.value(QStringLiteral("textSelData")).toByteArray())
                  .toList()
            : h.value(QStringLiteral("textSelLst")).toList();
    // Both forms are removed before one is written, so no outdated twin remains to be read next
    // time. Up to 5 entries stay a plain list; from 6 on they are compressed.
    if (edit(sel, kPageNo)) {
        h.remove(QStringLiteral("textSelData"));
        h.remove(QStringLiteral("textSelLst"));
        if (sel.size() < 6)
            h.insert(QStringLiteral("textSelLst"), sel);
        else
            h.insert(QStringLiteral("textSelData"), QlJsonCompat::zippedData(sel));
        changed = true;
    }
    const QString hash = h.value(QStringLiteral("coords_hash")).toString();
    // A hash means the coordinates lie outside the note and have to be loaded. If that gives an
    // empty list, both edit functions in use answer false, and the stored hash stays untouched.
    QVariantList coords = !hash.isEmpty() ? tool->loadCoordsFromHash(hash)
                                          : h.value(QStringLiteral("textCoords")).toList();
    if (edit(coords, QStringLiteral("page"))) {
        // Up to 7 coordinates are kept in the note, and 8 or more go to the media store. Either
        // branch removes the key of the other form and sets the flag to match, since a hash left
        // behind would win over the inline list on the next read.
        if (coords.size() < 8) {
            h.insert(QStringLiteral("textCoords"), coords);
            h.remove(QStringLiteral("coords_hash"));
            note->setHasHighlightHash(false);
        } else {
            const QByteArray json = QlJsonCompat::jsonData(coords).value_or(QByteArray());
            const QString md5 = QlDocIdentity::dataMD5(json);
            // The key is the MD5 of the content, so equal coordinates share one entry and need no
            // second write. Changed coordinates get a new key; the entry under the old one is not
            // touched here.
            if (!tool->hasMedia(md5))
                tool->setMediaForHash(json, md5);
            h.insert(QStringLiteral("coords_hash"), md5);
            h.remove(QStringLiteral("textCoords"));
            note->setHasHighlightHash(true);
        }
        changed = true;
    }
    if (changed) {
        // Written back only after a change. The user data is emptied with it, as the callers also
        // do after changing the picture.
        highlights[at] = h;
        note->setHighlights(highlights);
        note->setUserData({});
    }
}

// The picture of a merged note is repeated in its group note's "LinkNote" comment.
void refreshGroupPicture(QlModelTool *tool, QlBookNote *note, const QVariantMap &picture)
{
    // A note outside any group has no copy of its picture to refresh.
    if (note->groupnoteid().isEmpty())
        return;
    QlBookNote *group = tool->getNoteFromIdSwitchReference(note->groupnoteid(), false);
    if (!group)
        return;
    QVariantList comments = group->notes();
    bool changed = false;
    for (QVariant &c : comments) {
        QVariantMap m = c.toMap();
        // Group comments also name other merged notes, so the id has to match before the picture
        // is replaced.
        if (m.value(QStringLiteral("type")) == QLatin1String("LinkNote") &&
            m.value(QStringLiteral("noteid")).toString() == note->noteid()) {
            m.insert(QStringLiteral("q_hpic"), picture);
            c = m;
            changed = true;
        }
    }
    if (changed)
        group->setNotesAndUpdateMediaList(comments);
}

} // namespace

// Gives the new number of page p, counted from 1, after an edit at index i. With i = 3: mode 0
// adds a page after page 3, so 4 becomes 5; mode 1 removes page 4, so 4 becomes 0 and 5 becomes 4;
// mode 2 swaps 3 and 4; mode 3 swaps 4 and 5.
int QlModelTool::adjustPageNoAtPageIndexMode(int p, int i, int mode)
{
    // Zero and negative values name no page and pass through, so a page mapped to 0 by a removal
    // stays 0 in later edits.
    if (p <= 0)
        return p;
    switch (mode) {
    case 0:
        return p > i ? p + 1 : p;
    case 1:
        return p == i + 1 ? 0 : (p > i + 1 ? p - 1 : p);
    case 2:
        return p == i ? i + 1 : (p == i + 1 ? i : p);
    case 3:
        return p == i + 1 ? i + 2 : (p == i + 2 ? i + 1 : p);
    default:
        // Larger modes carry a page count above 0x10000: mode 0x10003 with i = 3 adds three pages
        // after page 3, so 4 becomes 7. Other values, 0x10000 itself included, change nothing.
        if (mode > 0x10000)
            return p > i ? p + (mode - 0x10000) : p;
        return p;
    }
}

// True when some note starts on or before page index + 1 and ends on or after the next one. For
// index 3 that is a note reaching from page 4 or earlier to page 5 or later. Existence is enough,
// hence ids and a limit of 1.
bool QlModelTool::hasNotesAcrossPageRightMarginBookmd5(int index, const QString &bookmd5)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookNote"),
        QStringLiteral("(bookmd5 = %@ or bookmd5 = %@) and startpage <= %@ and endpage >= %@"),
        {bookmd5, QlDocIdentity::shortIdentity(bookmd5), index + 1, index + 2});
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

void QlModelTool::adjustNotePageAtPageIndexMode(QlBookNote *note, int index, int mode)
{
    if (!note)
        return;
    const PageFn page = [index, mode](int p) {
        return adjustPageNoAtPageIndexMode(p, index, mode);
    };
    const int start = note->startpage().toInt();
    const int end = note->endpage().toInt();
    // The start and end pages decide for the whole note: if neither moves, its picture, highlights
    // and path are not looked at. A null page reads as 0, which the mapping leaves alone.
    if (page(start) == start && page(end) == end)
        return;
    // Null is kept as null instead of turning into page 0.
    if (!note->startpage().isNull())
        note->setStartpage(page(start));
    if (!note->endpage().isNull())
        note->setEndpage(page(end));
    note->setNote_date(QDateTime::currentDateTimeUtc());

    QVariantMap picture = note->highlight_pic();
    if (!picture.isEmpty()) {
        QVariantList sel = picture.value(QStringLiteral("selLst")).toList();
        QVariantList masks = picture.value(QStringLiteral("maskRects")).toList();
        const bool a = mapPages(sel, kPageNo, page);
        const bool b = mapPages(masks, kPageNo, page);
        if (a || b) {
            picture.insert(QStringLiteral("selLst"), sel);
            picture.insert(QStringLiteral("maskRects"), masks);
            note->setHighlight_pic(picture);
            // The group note repeats this picture, so it has to be refreshed with the same map or
            // it would keep the old page numbers.
            refreshGroupPicture(this, note, picture);
            note->setUserData({});
        }
    }
    editTextHighlight(this, note, [&page](QVariantList &list, const QString &key) {
        return mapPages(list, key, page);
    });
    // Read again on purpose: editTextHighlight may just have stored a new list, and writing back
    // an earlier copy would undo it.
    QVariantList highlights = note->highlights();
    if (mapPages(highlights, QStringLiteral("pdf_page"), page))
        note->setHighlights(highlights);

    const StartPos pos = parseStartPos(note->startpos());
    // A bare "x,y" holds no page number. Fields beyond the point, a page and a count are needed
    // before there is a path to renumber.
    if (pos.parts >= 5) {
        bool moved = false;
        for (const PathGroup &g : pos.groups)
            moved = moved || page(g.page) != g.page;
        // Pages change here but coordinates do not, so the point is passed as it is and the shift
        // is empty.
        if (moved)
            note->setStartpos(writeStartPos(pos, {pos.x, pos.y}, page, {}));
    }
}

// Moves a note's stored coordinates by the offset of the page they lie on; page numbers stay the
// same. The offsets are looked up by the page numbers the note has at the time of the call, so any
// renumbering has to come first.
void QlModelTool::offsetNotePositionOffsetMap(QlBookNote *note, const QHash<int, QPointF> &offsets)
{
    if (!note)
        return;
    const PageFn same = [](int p) { return p; };
    // Only the start position and the sketches go by the start page; the excerpt's rectangles
    // each name their own page and follow it whether or not the note has a start page.
    const bool hasStart = !note->startpage().isNull();
    // A null shift covers three cases at once: no start page, no offset for it, or an offset of
    // zero.
    const QPointF startShift = hasStart ? offsets.value(note->startpage().toInt()) : QPointF();
    const StartPos pos = parseStartPos(note->startpos());
    if (hasStart && pos.parts >= 2 && !startShift.isNull()) {
        StartPos kept = pos;
        // With fewer than 5 fields just the point is written. Otherwise the point and the path
        // points all move by the start page's offset: "10,20,3,1,1,2" shifted by 5,-5 becomes
        // "15,15,3,1,6,-3".
        if (pos.parts < 5)
            kept.groups.clear();
        note->setStartpos(
            writeStartPos(kept, QPointF(pos.x, pos.y) + startShift, same, startShift));
    }
    if (!note->endpage().isNull()) {
        // The end position follows the end page, whose offset can differ from that of the start
        // page.
        const QPointF endShift = offsets.value(note->endpage().toInt());
        const QStringList parts = note->endpos().split(QLatin1Char(','));
        if (parts.size() >= 2 && !endShift.isNull())
            note->setEndpos(number(parts.at(0).toDouble() + endShift.x()) + QLatin1Char(',') +
                            number(parts.at(1).toDouble() + endShift.y()));
    }
    QVariantMap picture = note->highlight_pic();
    if (!picture.isEmpty()) {
        QVariantList sel = picture.value(QStringLiteral("selLst")).toList();
        QVariantList masks = picture.value(QStringLiteral("maskRects")).toList();
        const bool a = shiftRects(sel, kPageNo, kRect, offsets);
        const bool b = shiftRects(masks, kPageNo, kRect, offsets);
        if (a || b) {
            if (!sel.isEmpty())
                picture.insert(QStringLiteral("selLst"), sel);
            if (!masks.isEmpty())
                picture.insert(QStringLiteral("maskRects"), masks);
            note->setHighlight_pic(picture);
            refreshGroupPicture(this, note, picture);
            note->setUserData({});
        }
    }
    QVariantList highlights = note->highlights();
    if (shiftRects(highlights, QStringLiteral("pdf_page"), QStringLiteral("pdf_rect"), offsets))
        note->setHighlights(highlights);
    editTextHighlight(this, note, [&offsets](QVariantList &list, const QString &key) {
        return shiftRects(list, key, kRect, offsets);
    });

    const qint32 word = note->zindex();
    // Sketches are moved only in hidden notes with this bit set in zindex. The unsigned cast makes
    // the bit test independent of the sign.
    const bool annotation = note->hidden() && (quint32(word) & 0x20000000u);
    if (!annotation || startShift.isNull())
        return;
    QVariantList comments = note->notes();
    bool changed = false;
    for (QVariant &c : comments) {
        QVariantMap m = c.toMap();
        if (m.value(QStringLiteral("type")) != QLatin1String("SketchNote"))
            continue;
        const QString sub = m.value(QStringLiteral("subType")).toString();
        // Other kinds of sketch comments keep their coordinates.
        if (sub != QLatin1String("Stroke") && sub != QLatin1String("TextBox"))
            continue;
        if (sub == QLatin1String("Stroke")) {
            // A stroke whose points cannot be read stays as stored rather than becoming empty.
            const std::optional<QVariantMap> shifted = QlStrokeRecord::offset(m, startShift);
            if (!shifted)
                continue;
            m = *shifted;
        } else if (m.value(kRect).typeId() == QMetaType::QRectF &&
                   !m.value(kRect).toRectF().isEmpty()) {
            m.insert(kRect, m.value(kRect).toRectF().translated(startShift));
        }
        c = m;
        changed = true;
    }
    if (changed)
        note->setNotesAndUpdateMediaList(comments);
}

// Notes are handled first, one by one, then the notebooks that list the document. Nothing happens
// when either identity is empty.
void QlModelTool::replaceBookWithNewBookAtPageIndexModeOffsetMap(const QString &oldMd5,
                                                                 const QString &newMd5, int index,
                                                                 int mode,
                                                                 const QHash<int, QPointF> &offsets)
{
    store::Context *context = managedObjectContext();
    if (!context || oldMd5.isEmpty() || newMd5.isEmpty())
        return;
    // Saved every 301 notes, so a document with thousands of notes never holds them all as
    // pending changes; the loop lets the window draw every 2 seconds on the main thread.
    // Older records name the document by the first 32 characters of its identity. Notes kept
    // in a notebook the document was taken off carry the identity behind "BREAK_": they move
    // with their pages too, still marked, so adding the document back finds them.
    const QString oldShort = QlDocIdentity::shortIdentity(oldMd5);
    const QString kBreak = QStringLiteral("BREAK_");
    const auto isOld = [&](const QString &md5) { return md5 == oldMd5 || md5 == oldShort; };
    // Maps any stored form of the old identity to the full new one and keeps a "BREAK_" mark;
    // other values come back unchanged. Notes and notebook lists share it, so both are renamed by
    // one rule.
    const auto moved = [&](const QString &md5) {
        if (isOld(md5))
            return newMd5;
        if (md5.startsWith(kBreak) && isOld(md5.mid(kBreak.size())))
            return kBreak + newMd5;
        return md5;
    };
    // Ids are fetched instead of records, so the notes can be loaded one at a time in the loop.
    const QList<store::ObjectId> ids = fetchIds(dbquery::request(
        QStringLiteral("BookNote"),
        QStringLiteral("bookmd5 in %@ and not (noteid beginswith %@) and "
                       "not (noteid beginswith %@)"),
        {dbquery::listValue({oldMd5, oldShort, kBreak + oldMd5, kBreak + oldShort}),
         QStringLiteral("DELETED_"), QStringLiteral("BACKUP$")}));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    int unsaved = 0;
    for (const store::ObjectId &id : ids) {
        auto *note = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id));
        if (!note)
            continue;
        // Set before the removal below, so a note on its way to the Trash already names the new
        // document.
        note->setBookmd5(moved(note->bookmd5()));
        note->setNote_date(now);
        // The start page is compared while it still has its old number. With index 3, notes that
        // start on page 4 are removed and skip the remapping.
        if (mode == 1 && note->startpage().toInt() == index + 1) {
            // The note's page is gone, not the note: it goes to the Trash, and its flashcards,
            // merged notes, mind-map parents, links and hashtags let go of it.
            deleteBookNoteClearTopicHashtagsUndo(note->noteid(), true, false);
            continue;
        }
        // Pages before offsets: the shift is then looked up under the renumbered pages, so the
        // offsets must be keyed by page numbers of the new document.
        adjustNotePageAtPageIndexMode(note, index, mode);
        if (!offsets.isEmpty())
            offsetNotePositionOffsetMap(note, offsets);
        // The current note is already changed at this point and is part of the save.
        if (unsaved >= kRemapSaveEvery) {
            savedb();
            unsaved = 0;
        }
        ++unsaved;
        wholestore::responsivePass(this, clock, 2.0);
    }
    // The short form is a prefix of the full one, so one containment test finds both.
    for (store::Record *r : fetchRecords(dbquery::request(
             QStringLiteral("Topic"),
             QStringLiteral("(localbookmd5 = %@ or localbookmd5 = %@ or booklist contains[cd] %@) "
                            "and historydate = nil"),
             {oldMd5, oldShort, oldShort}))) {
        auto *topic = dynamic_cast<QlTopic *>(r);
        if (!topic)
            continue;
        // This field is compared without the "BREAK_" form, which is looked for in the book list
        // instead.
        if (isOld(topic->localbookmd5()))
            topic->setLocalbookmd5(newMd5);
        // Whole entries only: a prefix of a longer identity is not this document.
        QStringList list = topic->booklist().split(QLatin1Char('|'));
        bool listed = false;
        for (QString &entry : list) {
            // A marked entry differs from the plain one but is renamed as well, with its mark in
            // place.
            const QString to = moved(entry);
            if (to != entry) {
                entry = to;
                listed = true;
            }
        }
        if (listed)
            topic->setBooklist(list.join(QLatin1Char('|')));
        QVariantMap options = topic->options();
        bool changed = false;
        for (const QString &key : {QStringLiteral("bookGroupNotes"), QStringLiteral("cropmaps")}) {
            QVariantMap entries = options.value(key).toMap();
            // The entry under the full identity wins over one under the short form.
            for (const QString &from : {oldShort, oldMd5}) {
                if (!entries.contains(from))
                    continue;
                // take() removes the old key. The short form is handled first, so when both exist
                // the entry of the full identity overwrites it under the new key.
                entries.insert(newMd5, entries.take(from));
                options.insert(key, entries);
                changed = true;
            }
        }
        if (changed)
            topic->setOptions(options);
        setTopicDirty(topic->topicid());
    }
    // Covers the notes counted since the last save in the loop, together with the notebooks.
    savedb();
}
