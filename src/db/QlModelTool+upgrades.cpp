// SPDX-License-Identifier: AGPL-3.0-or-later
// Bulk rewrites of stroke data and text coordinates into their current stored forms.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlObjectCache.h"
#include "WholeStore_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlMediaCacheBatch.h>
#include <model/QlStrokeRecord.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

namespace {

// Bytes of rewritten stroke data, 2 MiB, that may pile up before a save in mid-run; it bounds what
// is held unsaved.
constexpr qint64 kStrokePortion = 2097152;
// The same limit for text coordinates, 10 MiB.
constexpr qint64 kCoordsPortion = 10485760;
using dbquery::kType;
const QString kStrokes = QStringLiteral("strokes");

// Fetches ids rather than notes, so callers load one note at a time. An empty notebook list means
// no restriction. The sort keeps notes of one notebook together, which the coordinate upgrade
// relies on.
QList<store::ObjectId> noteIds(QlModelTool *tool, QString format, QVariantList args,
                               const QStringList &topicids)
{
    if (!topicids.isEmpty()) {
        format += QStringLiteral(" and topicid in %@");
        args << dbquery::listValue(topicids);
    }
    store::FetchRequest request = dbquery::request(QStringLiteral("BookNote"), format, args);
    request.setSortDescriptors({{QStringLiteral("topicid"), false}});
    return tool->fetchIds(request);
}

// The stroke list stored under `hash`, encoded again; the new hash when the bytes differ.
QString reencodeStrokes(QlModelTool *tool, const QString &hash, bool compatible, qint64 &written)
{
    const QByteArray old = tool->getMediaFromHash(hash);
    // An empty result tells the caller to keep its hash. It covers missing media, data that cannot
    // be parsed and data that already has the wanted form.
    if (old.isEmpty())
        return {};
    const QVariant parsed = QlJsonCompat::arrayFromJSONData(old);
    if (!parsed.isValid())
        return {};
    const QByteArray fresh =
        QlJsonCompat::jsonData(parsed.toList(), compatible).value_or(QByteArray());
    if (fresh.isEmpty() || fresh == old)
        return {};
    // Media are named by their content, so equal stroke lists share one record. The size is
    // counted below even when the record already exists.
    const QString md5 = QlDocIdentity::dataMD5(fresh);
    if (!tool->hasMedia(md5))
        tool->setMediaForHash(fresh, md5);
    written += fresh.size();
    return md5;
}

// What a rewritten comment list holds unsaved: the whole list is written again, its other
// comments (a drawing's text boxes, pictures) with it, not only the blocks that changed.
qint64 archivedSize(const QVariantList &comments)
{
    return Archive::encode(comments).size();
}

// Drops the note's cache entry after a rewrite, so a later lookup does not answer from what was
// cached before.
void forgetCached(QlModelTool *tool, const store::ObjectId &id)
{
    if (QlObjectCache *cache = tool->notesCache())
        cache->remove(id);
}

} // namespace

// Runs in either direction, as the downgrade flag is handed to both encoders. Repeating it is
// cheap: data already in the wanted form comes back unchanged, and such notes get no new date or
// dirty mark.
void QlModelTool::upgradeStrokeDataDowngradeOrUpgradeProgress(const QStringList &topicids,
                                                              bool downgrade,
                                                              const ProgressBlock &progress)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    // Trash copies are left out by their prefix.
    const QList<store::ObjectId> ids = noteIds(this, QStringLiteral("not (noteid beginswith %@)"),
                                               {QStringLiteral("DELETED_")}, topicids);
    QSet<QString> dirty;
    qint64 written = 0;
    int reported = 0;
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < ids.size(); ++n) {
        wholestore::responsivePass(this, clock, 3.0);
        if (progress) {
            // Reported only when the whole percentage rises: with 250 notes the first two give 0
            // and stay silent, and the third gives 1. The 64-bit product cannot overflow for large
            // counts.
            const int percent = int(qint64(n + 1) * 100 / ids.size());
            if (percent > reported) {
                reported = percent;
                progress(percent);
            }
        }
        // The ids were collected up front, so a note may have gone by the time its turn comes.
        auto *note = dynamic_cast<QlBookNote *>(context->existingObjectWithId(ids.at(n)));
        if (!note)
            continue;
        bool changed = false;
        QVariantList comments = note->notes();
        bool commentsChanged = false;
        // Strokes are stored in two ways. Annotations carry them inside their comments, while
        // other notes name a media record by its hash.
        if (note->annotation()) {
            for (QVariant &c : comments) {
                QVariantMap m = c.toMap();
                if (m.value(kType) != QLatin1String("SketchNote") ||
                    m.value(QStringLiteral("subType")) != QLatin1String("Stroke"))
                    continue;
                // No value means the stroke needs no change, so the list is written only if at
                // least one stroke differed.
                const std::optional<QVariantMap> fresh = QlStrokeRecord::reencoded(m, downgrade);
                if (!fresh)
                    continue;
                c = *fresh;
                commentsChanged = true;
            }
            if (commentsChanged) {
                note->setNotes(comments);
                written += archivedSize(comments);
            }
        } else {
            QVariantMap picture = note->highlight_pic();
            // Only a string is a media hash; strokes held in any other form are left as they are.
            if (picture.value(kStrokes).typeId() == QMetaType::QString) {
                const QString md5 =
                    reencodeStrokes(this, picture.value(kStrokes).toString(), downgrade, written);
                if (!md5.isEmpty()) {
                    picture.insert(kStrokes, md5);
                    note->setHighlight_pic(picture);
                    changed = true;
                }
            }
            for (QVariant &c : comments) {
                QVariantMap m = c.toMap();
                const QString type = m.value(kType).toString();
                // A LinkNote keeps its hash one level down, inside its own picture map, so that
                // map has to be put back into the comment as well.
                if (type == QLatin1String("LinkNote")) {
                    QVariantMap pic = m.value(QStringLiteral("q_hpic")).toMap();
                    if (pic.value(kStrokes).typeId() != QMetaType::QString)
                        continue;
                    const QString md5 =
                        reencodeStrokes(this, pic.value(kStrokes).toString(), downgrade, written);
                    if (md5.isEmpty())
                        continue;
                    pic.insert(kStrokes, md5);
                    m.insert(QStringLiteral("q_hpic"), pic);
                } else if (type == QLatin1String("PaintNote") &&
                           m.value(kStrokes).typeId() == QMetaType::QString) {
                    const QString md5 =
                        reencodeStrokes(this, m.value(kStrokes).toString(), downgrade, written);
                    if (md5.isEmpty())
                        continue;
                    m.insert(kStrokes, md5);
                } else {
                    continue;
                }
                // The loop works on a copy of the map; assigning through the reference puts it
                // back into the list.
                c = m;
                commentsChanged = true;
            }
            if (commentsChanged)
                note->setNotes(comments);
            // The hashes have changed, so the note's list of media must be rebuilt to name the new
            // records.
            if (commentsChanged || changed)
                note->updateMediaList();
        }
        if (changed || commentsChanged) {
            note->setNote_date(QDateTime::currentDateTimeUtc());
            dirty << note->topicid();
        }
        // Checked between notes, so a note is never saved half rewritten. A single large note can
        // exceed the limit.
        if (written > kStrokePortion) {
            savedb();
            written = 0;
        }
    }
    for (const QString &topicid : std::as_const(dirty))
        setTopicDirty(topicid);
    // Saves the rest of the data together with the dirty marks set just above.
    savedb();
}

// Works in two passes, first text coordinates and then drawing strokes, and finishes each notebook
// before entering the next. The callback can run twice for one notebook if both passes changed
// something in it.
void QlModelTool::upgradeCoordsDataTopicBlock(
    const QStringList &topicids, const std::function<void(const QString &)> &topicBlock)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    QString current;
    // Marks the open notebook, saves and only then calls back, so the caller hears of a notebook
    // once its changes are saved. A null id means no notebook is open.
    auto finish = [&]() {
        if (current.isNull())
            return;
        setTopicDirty(current);
        savedb();
        if (topicBlock)
            topicBlock(current);
        current = QString();
    };
    // Called just before a note is changed, so a notebook without changes is never opened. For
    // changed notes in T1, T1, T2, the third call finishes T1 and opens T2.
    auto enter = [&](QlBookNote *note) {
        const QString t = note->topicid();
        if (!current.isNull() && t == current)
            return;
        finish();
        current = t;
    };

    // Text coordinates of excerpts move into media records named by their hash.
    qint64 written = 0;
    QElapsedTimer clock;
    clock.start();
    for (const store::ObjectId &id :
         noteIds(this,
                 QStringLiteral(
                     "highlights != nil and (zindex & 512) == 0 and (zindex & 536870912) == 0"),
                 {}, topicids)) {
        wholestore::responsivePass(this, clock, 3.0);
        auto *note = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id));
        if (!note)
            continue;
        QVariantList highlights = note->highlights();
        int at = -1;
        // Only the first highlight that has the text key is looked at.
        for (int i = 0; i < highlights.size() && at < 0; ++i) {
            if (highlights.at(i).toMap().contains(QStringLiteral("highlight_text")))
                at = i;
        }
        if (at < 0)
            continue;
        QVariantMap h = highlights.at(at).toMap();
        const QVariantList coords = h.value(QStringLiteral("textCoords")).toList();
        // Lists of eight or more entries move out; shorter ones stay in the note.
        if (coords.size() > 7) {
            enter(note);
            const QByteArray json = QlJsonCompat::jsonData(coords).value_or(QByteArray());
            const QString md5 = QlDocIdentity::dataMD5(json);
            // Equal coordinates give the same hash, so the record is stored once and shared.
            if (!hasMedia(md5))
                setMediaForHash(json, md5);
            h.insert(QStringLiteral("coords_hash"), md5);
            h.remove(QStringLiteral("textCoords"));
            highlights[at] = h;
            note->setHighlights(highlights);
            note->setHasHighlightHash(true);
            note->setNote_date(QDateTime::currentDateTimeUtc());
            forgetCached(this, id);
            // The coordinates were already moved but the note lacks the mark, so only the mark and
            // the date are set.
            written += json.size();
        } else if (h.contains(QStringLiteral("coords_hash")) && !note->hasHighlightHash()) {
            enter(note);
            note->setHasHighlightHash(true);
            note->setNote_date(QDateTime::currentDateTimeUtc());
            forgetCached(this, id);
        }
        // A save in the middle of a notebook does not close it; finish still marks it and calls
        // back later.
        if (written > kCoordsPortion) {
            savedb();
            written = 0;
        }
    }
    // Closes the last notebook, as only entering another one would do so otherwise, and leaves
    // none open for the second pass.
    finish();

    // Plain stroke arrays of drawing notes become compressed blocks.
    written = 0;
    // The two filters demand opposite states of bit 536870912, so the same zindex value cannot
    // match both.
    for (const store::ObjectId &id : noteIds(
             this,
             QStringLiteral("(zindex & 536870912) != 0 and (zindex & 512) == 0 and notes != nil"),
             {}, topicids)) {
        auto *note = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id));
        if (!note)
            continue;
        QVariantList comments = note->notes();
        bool converted = false;
        for (QVariant &c : comments) {
            QVariantMap m = c.toMap();
            if (m.value(kType) != QLatin1String("SketchNote") ||
                m.value(QStringLiteral("subType")) != QLatin1String("Stroke"))
                continue;
            // Already compressed blocks are skipped, which makes a repeated run harmless to them.
            if (m.contains(QStringLiteral("points_zipped")) ||
                m.contains(QStringLiteral("weights_zipped")))
                continue;
            const QVector<QPointF> points = QlStrokeRecord::points(m);
            const QVector<double> weights = QlStrokeRecord::weights(m);
            // Both arrays are needed; if either is empty the stroke keeps its plain form.
            if (points.isEmpty() || weights.isEmpty())
                continue;
            // Taken from the decoded weights, so a reader has the largest one at hand without
            // unpacking the block.
            const double maxWeight = QlStrokeRecord::largest(weights);
            m.remove(QStringLiteral("points"));
            m.remove(QStringLiteral("weights"));
            const QByteArray zp = QlStrokeRecord::encodePoints(points);
            const QByteArray zw = QlStrokeRecord::encodeWeights(weights);
            m.insert(QStringLiteral("points_zipped"), zp);
            m.insert(QStringLiteral("weights_zipped"), zw);
            m.insert(QStringLiteral("max_weight"), maxWeight);
            c = m;
            converted = true;
        }
        if (!converted)
            continue;
        // Has to come before the note changes, so that the save of the previous notebook does not
        // include it.
        enter(note);
        note->setNotes(comments);
        written += archivedSize(comments);
        note->setNote_date(QDateTime::currentDateTimeUtc());
        note->setHasHighlightHash(true);
        forgetCached(this, id);
        if (written > kStrokePortion) {
            savedb();
            written = 0;
        }
    }
    finish();
}

// Looks in the file cache first and then in the media store, and fills the cache on a miss. An
// unknown hash and unreadable data both give an empty list.
QVariantList QlModelTool::loadCoordsFromHash(const QString &hash)
{
    const QString cachePath = QlStorePaths::mediaCachePath(hash);
    QByteArray bytes;
    if (!cachePath.isEmpty()) {
        QFile cached(cachePath);
        if (cached.open(QIODevice::ReadOnly))
            bytes = cached.readAll();
    }
    // An empty cached file counts as a miss and is replaced from the store.
    if (bytes.isEmpty()) {
        bytes = getMediaFromHash(hash);
        if (!bytes.isEmpty() && !cachePath.isEmpty() && QDir().mkpath(QlStorePaths::mediaCacheFolder())) {
            // Inside a batch the copy joins it (one written just now is there already).
            if (QlMediaCacheBatch *batch = QlMediaCacheBatch::current()) {
                batch->add(cachePath, bytes);
            } else {
                // QSaveFile puts the file in place only on commit, so a reader does not see a
                // half-written copy. If writing fails, the coordinates are still returned and the
                // next call tries again.
                QSaveFile file(cachePath);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write(bytes);
                    file.commit();
                }
            }
        }
    }
    if (bytes.isEmpty())
        return {};
    return QlJsonCompat::arrayFromJSONData(bytes).toList();
}
