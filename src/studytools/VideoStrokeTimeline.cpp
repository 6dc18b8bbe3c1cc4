// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoStrokeTimeline.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <ink/InkDrawing.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <platform/store/Context.h>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace videostrokes {

namespace {

const QString kTimeArray = QStringLiteral("timeArray");
const QString kNotesArray = QStringLiteral("notesArray");
const QString kStartTime = QStringLiteral("startTime");
const QString kEndTime = QStringLiteral("endTime");
const QString kStrokes = QStringLiteral("strokes");
const QString kMaskRects = QStringLiteral("maskRects");
const QString kDrawing = QStringLiteral("drawing");
const QString kSize = QStringLiteral("size");
const QString kJsonValueType = QStringLiteral("_jsonvalueType");

std::optional<double> finiteNumber(QStringView text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

// Whether decoding from the JSON-compatible form gives the value back unchanged: no tagged
// value anywhere in it, and only the map and list types the decoding itself makes. Such a
// record is kept as it is (shared) instead of being rebuilt node by node.
bool decodesToItself(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const auto &map = *static_cast<const QVariantMap *>(value.constData());
        if (map.contains(kJsonValueType))
            return false;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!decodesToItself(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        const auto &list = *static_cast<const QVariantList *>(value.constData());
        return std::all_of(list.cbegin(), list.cend(), decodesToItself);
    }
    case QMetaType::QVariantHash:
    case QMetaType::QStringList:
        return false; // decoded into a map or a list of another type
    default:
        return true;
    }
}

// The stroke records of a clip, each with the clip's image size. Records stored inline are
// decoded straight into that form: the decoded list of the stroke store would be copied record
// by record to take the size.
QVariantList clipStrokes(const QVariant &stored, const QVariant &size, QlModelTool &tool)
{
    QVariantList strokes;
    if (stored.typeId() == QMetaType::QVariantList) {
        const QVariantList raw = stored.toList();
        strokes.reserve(std::min<qsizetype>(raw.size(), kMaxStrokesPerClip));
        for (const QVariant &element : raw) {
            if (strokes.size() == kMaxStrokesPerClip)
                break;
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap encoded = element.toMap();
            QVariantMap record;
            if (decodesToItself(element)) {
                record = encoded;
            } else if (encoded.contains(kJsonValueType)) {
                // A tagged value (a point, a size, data) is not a stroke record.
                const QVariant decoded = QlJsonCompat::untransObjectFromJSONCompatible(encoded);
                if (decoded.typeId() != QMetaType::QVariantMap)
                    continue;
                record = decoded.toMap();
            } else {
                record = QlJsonCompat::untransDictionaryFromJSONCompatible(encoded);
            }
            record.insert(kSize, size);
            strokes.append(QVariant(std::move(record)));
        }
        return strokes;
    }
    for (const QVariant &decoded : transStrokes(stored, tool)) {
        if (strokes.size() == kMaxStrokesPerClip)
            break;
        if (decoded.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap record = decoded.toMap();
        record.insert(kSize, size);
        strokes.append(QVariant(std::move(record)));
    }
    return strokes;
}

QVariantMap emptyTimeline()
{
    return {{kTimeArray, QVariantList()}, {kNotesArray, QVariantList()}};
}

} // namespace

std::optional<double> clipTime(const QString &position)
{
    // Views into the stored text, found without a list: every clip of a timeline is parsed on
    // each load. Fields after the third are ignored.
    const QStringView text(position);
    const qsizetype first = text.indexOf(QLatin1Char('|'));
    if (first < 0 || text.first(first) != kClipMarker)
        return std::nullopt;
    const qsizetype second = text.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0)
        return std::nullopt;
    const qsizetype third = text.indexOf(QLatin1Char('|'), second + 1);
    const std::optional<double> duration = finiteNumber(text.sliced(first + 1, second - first - 1));
    const std::optional<double> fraction = finiteNumber(
        third < 0 ? text.sliced(second + 1) : text.sliced(second + 1, third - second - 1));
    if (!duration || !fraction)
        return std::nullopt;
    const double t = *duration * *fraction;
    return std::isfinite(t) ? std::optional<double>(t) : std::nullopt;
}

namespace {

// The clip entry of one note's values, however they were read.
std::optional<QVariantMap> clipEntryOf(const QString &startpos, const QString &endpos,
                                       const QVariantMap &pic, const QVariant &objectId,
                                       const QString &noteid, QlModelTool &tool)
{
    const std::optional<double> start = clipTime(startpos);
    const std::optional<double> end = clipTime(endpos);
    if (!start || !end)
        return std::nullopt;
    if (!pic.contains(kDrawing) && !pic.contains(kStrokes) && !pic.contains(kMaskRects))
        return std::nullopt;

    const QVariantList strokes = clipStrokes(pic.value(kStrokes), pic.value(kSize), tool);
    QVariantList masks;
    for (const QVariant &rect : pic.value(kMaskRects).toList()) {
        if (rect.typeId() == QMetaType::QRectF || rect.typeId() == QMetaType::QRect)
            masks.append(rect.toRectF());
    }
    QVariantMap entry{{kStrokes, strokes},
                      {kStartTime, *start},
                      {kMaskRects, masks},
                      {kEndTime, *end},
                      {QStringLiteral("objectID"), objectId},
                      {QStringLiteral("noteid"), noteid}};
    // The drawing travels as its bytes, and only when it is a drawing of ours.
    const QString drawingHash = pic.value(kDrawing).toString();
    if (!drawingHash.isEmpty()) {
        const QByteArray bytes = tool.getMediaFromHash(drawingHash);
        if (!bytes.isEmpty() && ink::InkDrawing::fromBytes(bytes))
            entry.insert(kDrawing, bytes);
    }
    return entry;
}

} // namespace

std::optional<QVariantMap> clipEntry(QlBookNote *note, QlModelTool &tool)
{
    if (!note)
        return std::nullopt;
    return clipEntryOf(note->startpos(), note->endpos(), note->highlight_pic(),
                       QVariant::fromValue(note->objectId()), note->noteid(), tool);
}

QVariantMap timeline(QList<QVariantMap> entries)
{
    // The times are read once per entry; sorting then compares plain numbers.
    std::vector<std::pair<double, qsizetype>> order;
    std::vector<double> times;
    order.reserve(entries.size());
    times.reserve(2 * entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const double start = entries.at(i).value(kStartTime).toDouble();
        order.emplace_back(start, i);
        times.push_back(start);
        times.push_back(entries.at(i).value(kEndTime).toDouble());
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QVariantList timeArray;
    timeArray.reserve(qsizetype(times.size()));
    for (double t : times)
        timeArray.append(t);
    QVariantList notesArray;
    notesArray.reserve(entries.size());
    for (const auto &[start, i] : order)
        notesArray.append(QVariant(std::move(entries[i])));
    return {{kTimeArray, timeArray}, {kNotesArray, notesArray}};
}

QList<QVariantMap> loadClipEntries(const QString &bookmd5, const QString &topicid,
                                   QlModelTool &tool)
{
    QList<QVariantMap> entries;
    store::Context *context = tool.managedObjectContext();
    if (!context || context->hasChanges()) {
        // Unsaved values are in the notes only.
        for (QlBookNote *note : tool.getBookNotesTopicidPageNo(bookmd5, topicid, 1)) {
            if (std::optional<QVariantMap> entry = clipEntry(note, tool))
                entries.append(std::move(*entry));
        }
        return entries;
    }
    // A video may hold thousands of clips: only the columns a clip needs are read, in one
    // query, instead of loading each note whole. A reference note shows its target's values,
    // which its note object resolves.
    static const QString kObjectId = QStringLiteral("objectID");
    static const QString kStartpos = QStringLiteral("startpos");
    static const QString kEndpos = QStringLiteral("endpos");
    static const QString kPic = QStringLiteral("highlight_pic");
    static const QString kNoteid = QStringLiteral("noteid");
    static const QString kEvernoteid = QStringLiteral("evernoteid");
    const QList<QVariantMap> rows = tool.getBookNotesTopicidPageNoOwnRows(
        bookmd5, topicid, 1, {kObjectId, kStartpos, kEndpos, kPic, kNoteid, kEvernoteid});
    entries.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        const QString noteid = row.value(kNoteid).toString();
        const QString origin = row.value(kEvernoteid).toString();
        std::optional<QVariantMap> entry;
        if (!origin.isEmpty() && origin != noteid) {
            const auto id = row.value(kObjectId).value<store::ObjectId>();
            entry = clipEntry(dynamic_cast<QlBookNote *>(context->objectWithId(id)), tool);
        } else {
            entry = clipEntryOf(row.value(kStartpos).toString(), row.value(kEndpos).toString(),
                                row.value(kPic).toMap(), row.value(kObjectId), noteid, tool);
        }
        if (entry)
            entries.append(std::move(*entry));
    }
    return entries;
}

QString cacheKey(const QString &topicid, const QString &bookmd5)
{
    return topicid + QLatin1Char('|') + bookmd5;
}

StrokeTimelines::StrokeTimelines(std::function<std::shared_ptr<QlModelTool>()> tool,
                                 Runner runner, QObject *parent)
    : QObject(parent)
    , m_tool(std::move(tool))
    , m_runner(std::move(runner))
{
}

StrokeTimelines::Runner StrokeTimelines::fastTaskManagerRunner()
{
    return [](std::function<void()> block, std::shared_ptr<QlModelTool> tool) {
        AppDelegate *app = AppDelegate::sharedInstance();
        AsyncTaskManager *fast = app ? app->asyncTaskManagerFast() : nullptr;
        if (fast)
            fast->performBlockDbTool(std::move(block), std::move(tool));
    };
}

std::optional<QVariantMap> StrokeTimelines::loadVideoStrokes(const QString &bookmd5,
                                                             const QString &topicid, bool force)
{
    if (bookmd5.isEmpty() || topicid.isEmpty())
        return std::nullopt;
    const QString key = cacheKey(topicid, bookmd5);
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd() && !force)
        return it.value();
    if (!m_cache.contains(key))
        m_cache.insert(key, emptyTimeline());
    std::shared_ptr<QlModelTool> tool = m_tool ? m_tool() : nullptr;
    if (!tool || !m_runner)
        return std::nullopt;
    // Notes changed on the main thread are read by the worker from the store.
    tool->savedb();
    QPointer<StrokeTimelines> self(this);
    m_runner(
        [self, key, bookmd5, topicid] {
            std::shared_ptr<QlModelTool> worker = QlModelTool::sharedInstance();
            if (!worker)
                return;
            if (store::Context *context = worker->managedObjectContext())
                context->reset();
            QVariantMap loaded = timeline(loadClipEntries(bookmd5, topicid, *worker));
            AsyncTaskManager::performBlockOnMain([self, key, loaded = std::move(loaded)] {
                if (!self)
                    return;
                self->m_cache.insert(key, loaded);
                emit self->loaded(key);
            });
        },
        tool);
    return std::nullopt;
}

void StrokeTimelines::refreshTopic(const QString &topicid)
{
    if (topicid.isEmpty())
        return;
    const QStringList keys = m_cache.keys();
    for (const QString &key : keys) {
        const QStringList parts = key.split(QLatin1Char('|'));
        if (parts.size() >= 2 && parts.first() == topicid)
            loadVideoStrokes(parts.last(), parts.first(), true);
    }
}

} // namespace videostrokes
