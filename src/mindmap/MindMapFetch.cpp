// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapFetch.h"

#include <db/NoteFilter.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcMindMap)

namespace mindmap {

namespace {

constexpr qint64 kDraftBit = 134217728;
const QString kSearchPrefix = QStringLiteral("SEARCH:");

// The map's reading of the filter text: "#OnlyTitle#", "#QA#", "#HIDDEN#", "#OnlyDue#" and
// "#OnlyQueue#" are its flag words; every other word is a condition whose "###BOOK" and
// "###COLOR" alternatives are typed and whose other alternatives are text, including the
// flag and hash words other lists know.
notefilter::Filter mapFilterImpl(const QString &cleaned, bool hasNotebook, bool hiddenWord)
{
    notefilter::Filter f;
    const QStringList words = notefilter::splitWords(cleaned);
    f.onlyTitle = words.contains(QStringLiteral("#OnlyTitle#"));
    for (const QString &word : words) {
        if (word == QLatin1String("#OnlyTitle#"))
            continue;
        if (word == QLatin1String("#QA#")) {
            f.qa = true;
            continue;
        }
        if (hiddenWord && word == QLatin1String("#HIDDEN#")) {
            f.hidden = true;
            continue;
        }
        if (word == QLatin1String("#OnlyDue#")) {
            f.onlyDue = true;
            continue;
        }
        if (word == QLatin1String("#OnlyQueue#")) {
            f.onlyQueue = true;
            continue;
        }
        notefilter::Word condition;
        for (const QString &alt : word.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            notefilter::Alternative a;
            a.value = alt;
            const notefilter::Filter one = notefilter::parse(alt, hasNotebook);
            if (one.words.size() == 1 && one.words.first().size() == 1) {
                const notefilter::Alternative typed = one.words.first().first();
                if (typed.kind == notefilter::Alternative::Book ||
                    typed.kind == notefilter::Alternative::Color)
                    a = typed;
            }
            condition << a;
        }
        if (!condition.isEmpty())
            f.words << condition;
    }
    return f;
}

notefilter::Filter mapFilter(const QString &cleaned, bool hasNotebook)
{
    return mapFilterImpl(cleaned, hasNotebook, true);
}

QVariantList idList(const QStringList &ids)
{
    QVariantList out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        out << id;
    return out;
}

} // namespace

notefilter::Filter mapSearchFilter(const QString &cleaned, bool hasNotebook)
{
    return mapFilterImpl(cleaned, hasNotebook, false);
}

QString cleanMapSearchText(const QString &text)
{
    // Spaces and tabs at the start and at the end go, the end's also before a last newline.
    QString cleaned = text;
    cleaned.replace(QLatin1Char('\\'), QLatin1Char(' '));
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0;
    while (from < cleaned.size() && blank(cleaned.at(from)))
        ++from;
    qsizetype to = cleaned.size();
    const bool lastNewline = to > from && cleaned.at(to - 1) == QLatin1Char('\n');
    qsizetype end = lastNewline ? to - 1 : to;
    while (end > from && blank(cleaned.at(end - 1)))
        --end;
    if (from == 0 && end == (lastNewline ? to - 1 : to))
        return cleaned;
    return cleaned.mid(from, end - from) + (lastNewline ? QStringLiteral("\n") : QString());
}

MapLoadResult getMindMapNotesEx(const std::shared_ptr<QlModelTool> &tool, const QString &topicid,
                                const MapFetchOptions &options, const MapEnvironment &env)
{
    QElapsedTimer timer;
    timer.start();
    QlTopic *topic = tool->getTopicFromId(topicid);

    QString search;
    QStringList focusIds;
    bool focused = false;
    std::optional<QlModelTool::NoteLinksMap> linksMap;
    auto links = [&]() -> const QlModelTool::NoteLinksMap * {
        if (topicid.isEmpty())
            return nullptr;
        if (!linksMap)
            linksMap = tool->getNoteLinksMapOfTopicId(topicid);
        return &*linksMap;
    };
    if (!options.searchText.isEmpty()) {
        search = options.searchText;
    } else if (options.focusMode) {
        if (QlBookNote *focus = tool->getNoteFromId(options.focusNoteId)) {
            const bool displayRoot = focus->options().value(QStringLiteral("displayRoot")).toBool();
            focusIds = tool->getAllChildnotesOfNoteNoteLinksMap(focus, links());
            if (focusIds.isEmpty() || focusIds.first() != focus->noteid())
                focusIds.prepend(focus->noteid());
            if (focus->draft() && !displayRoot)
                focusIds.removeAll(focus->noteid());
            focused = true;
        } else if (options.focusNoteId.startsWith(kSearchPrefix)) {
            search = options.focusNoteId.mid(kSearchPrefix.size());
        }
    }
    const QString cleaned = cleanMapSearchText(search);
    const notefilter::Filter filter = mapFilter(cleaned, topic != nullptr);

    // Every value is bound: the filter's words never become predicate text.
    QVariantList condArgs;
    const QString conditions =
        cleaned.isEmpty() ? QString() : notefilter::conditionFormat(filter, topic, condArgs);
    QString extra;
    QVariantList extraArgs;
    if (focused) {
        extra += QStringLiteral(" and noteid in %@");
        extraArgs << QVariant(idList(focusIds));
    }
    if (!conditions.isEmpty()) {
        extra += QStringLiteral(" and (%1)").arg(conditions);
        extraArgs += condArgs;
    }
    const bool review = !cleaned.isEmpty() && (filter.onlyDue || filter.onlyQueue);
    QVariantMap reviewList;
    bool hasReview = false;
    if (review) {
        reviewList = filter.onlyDue ? tool->getDueNotes(topicid) : tool->getQueueNotes(topicid);
        hasReview = true;
    }
    QString format;
    QVariantList args{topicid};
    if (!cleaned.isEmpty() && filter.hidden) {
        format = QStringLiteral("topicid = %@ and groupnoteid = nil and zindex < 0 and "
                                "(zindex & 16384) == 0 and (zindex & (536870912+8192)) = 0") +
                 extra;
        args += extraArgs;
    } else if (review && hasReview) {
        format = QStringLiteral("topicid = %@ and groupnoteid = nil and noteid in %@") + extra +
                 QStringLiteral(" and zindex >= 0");
        args << QVariant(idList(reviewList.keys()));
        args += extraArgs;
    } else {
        format = QStringLiteral("topicid = %@ and ((groupnoteid = nil and zindex >= 0) or "
                                "(zindex & 134217728) != 0)") +
                 extra;
        args += extraArgs;
    }
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(format, args);
    if (!request.predicateError().isEmpty()) {
        qCWarning(lcMindMap).noquote() << "map fetch predicate:" << request.predicateError();
        return {};
    }
    // No sort asked of SQLite: no index serves a notebook's notes by date, so it would copy
    // every row into a sorter; the rows are put in that order below.
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("zindex"),
                                  QStringLiteral("groupnoteid"), QStringLiteral("highlight_date"),
                                  QStringLiteral("objectID")});
    if (QThread::currentThread() == qApp->thread())
        tool->savedb();
    struct RowKey
    {
        QString id;
        qint64 zindex;
        bool grouped;
        bool dated;
        double date; // the stored seconds, compared as SQLite compares them
        qint64 key;  // the record key
    };
    // Each row's fields read once: a row is a map, and both passes below need them.
    std::vector<RowKey> rows;
    if (store::Context *context = tool->managedObjectContext()) {
        // Columns in the order asked for above: noteid, zindex, groupnoteid, highlight_date,
        // record key; read from the statement as it steps, without a list of values per row.
        (void)context->readRows(request, [&rows](const store::RowCursor &row) {
            rows.push_back({row.text(0), row.integer(1), !row.isNil(2), !row.isNil(3), row.real(3),
                            row.integer(4)});
        });
    }
    // Excerpt-date order as a sorted fetch gives it: undated notes first, ties by record key.
    const auto before = [](const RowKey &a, const RowKey &b) {
        if (a.dated != b.dated)
            return !a.dated;
        if (a.dated && a.date != b.date)
            return a.date < b.date;
        return a.key < b.key;
    };
    if (!std::is_sorted(rows.begin(), rows.end(), before))
        std::sort(rows.begin(), rows.end(), before);

    // Drafts hide their contents.
    QSet<QString> excluded;
    for (const RowKey &row : rows) {
        if (!(row.zindex & kDraftBit))
            continue;
        const QString &id = row.id;
        if (QlBookNote *draft = tool->getNoteFromId(id))
            for (const QString &child : tool->getAllChildnotesOfNoteNoteLinksMap(draft, links()))
                if (child != id)
                    excluded.insert(child);
    }

    // "#HIDDEN#" asks for the hidden notes: the hidden-row rule below must not drop them all.
    const bool showHidden = !cleaned.isEmpty() && filter.hidden;
    QHash<QString, int> order;
    order.reserve(qsizetype(rows.size()));
    // Each record with its place in the fetched order: the reused ones know it already.
    struct Placed
    {
        int place;
        QlBookNote *note;
        const QString *id;
        const MindMapNote *earlier;
    };
    std::vector<Placed> placed;
    placed.reserve(rows.size());
    QStringList toLoad;
    // Each id's place and earlier node first, then the earlier nodes' records in a second
    // pass, a few nodes asked for ahead: no look-up waits on the memory the one before it
    // reads. A node filed under its own id (the same text) has that id.
    struct Candidate
    {
        int place;
        const QString *id;
        const MindMapNote *lent;
        const QChar *filedText; // the text of the id the reuse table files the node under
    };
    std::vector<Candidate> candidates;
    candidates.reserve(rows.size());
    for (const RowKey &row : rows) {
        const QString &id = row.id;
        if (excluded.contains(id) || row.grouped || (!showHidden && qint32(row.zindex) < 0))
            continue;
        const int place = takeFirstPlace(order, id);
        if (place < 0)
            continue; // listed twice: the first place holds
        const auto reused = options.reuse.constFind(id);
        const MindMapNote *lent =
            reused != options.reuse.constEnd() && *reused ? reused->get() : nullptr;
        candidates.push_back({place, &id, lent, lent ? reused.key().constData() : nullptr});
    }
    constexpr size_t kAhead = 8;
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (k + kAhead < candidates.size() && candidates[k + kAhead].lent)
            candidates[k + kAhead].lent->prefetchLoadCheck();
        const Candidate &c = candidates[k];
        const MindMapNote *lent = c.lent;
        const QString &id = *c.id;
        QlBookNote *note = lent ? lent->note() : nullptr;
        // A record unchanged since the earlier load still has the id it was read under; the
        // node takes that node's copy of it.
        const bool unchanged = note && lent->recordUnchangedSinceLoad();
        if (note && !note->isDeleted() && !note->isFault() &&
            (unchanged ? c.filedText == lent->noteid().constData() || lent->noteid() == id
                       : !note->noteid().isEmpty()))
            placed.push_back({c.place, note, unchanged ? &lent->noteid() : &id, lent});
        else
            toLoad << id;
    }
    // One fetch for the records still needed, rather than one query per row. The ids alone
    // pick the rows (by the id index); the notebook is checked here, as a notebook condition
    // in the query would have each chunk walk the whole notebook.
    constexpr qsizetype kChunk = 4000; // well below SQLite's bound-value limit
    // The nodes keep their record's own id, not the row's copy of the same text: the row's
    // goes with this load, the record's is held while the note lives anyway. A deque, so the
    // places pointing into it stay put as it grows.
    std::deque<QString> recordIds;
    for (qsizetype at = 0; at < toLoad.size(); at += kChunk) {
        store::FetchRequest load(QStringLiteral("BookNote"));
        load.setPredicateFormat(QStringLiteral("noteid in %@"),
                                {QVariant(idList(toLoad.mid(at, kChunk)))});
        for (store::Record *r : tool->fetchRecords(load))
            if (auto *note = dynamic_cast<QlBookNote *>(r); note && note->topicid() == topicid) {
                const auto at = order.constFind(note->noteid());
                if (at == order.constEnd())
                    continue;
                // An earlier node of the id still lends what suits (its record was let go).
                const auto lent = options.reuse.constFind(at.key());
                recordIds.push_back(note->noteid());
                placed.push_back({*at, note, &recordIds.back(),
                                  lent != options.reuse.constEnd() ? lent->get() : nullptr});
            }
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.place < b.place; });
    QList<QlBookNote *> records;
    std::vector<MapBuildOptions::KnownRecord> known;
    records.reserve(qsizetype(placed.size()));
    known.reserve(placed.size());
    for (const Placed &p : placed) {
        records << p.note;
        known.push_back({*p.id, p.earlier, p.place});
    }
    qCDebug(lcMindMap, "MindMap DB Load time:%.3f", timer.elapsed() / 1000.0);

    MapBuildOptions build;
    build.deferLayers = options.deferLayers;
    build.defaultWidth = 700;
    build.questionMode = options.questionMode;
    build.canvasSize = options.canvasSize;
    build.canvasOffset = options.canvasOffset;
    build.reuse = options.reuse;
    build.known = std::move(known);
    build.places = &order;
    build.editable = cleaned.isEmpty();
    build.alwaysNoGroup = false;
    build.linksHidden = options.linksHidden;
    build.focusNoteId = options.focusNoteId;
    build.parallel = options.parallel;
    build.estimateFrom = options.estimateFrom;
    return getMindMapNotesFromBookNotesEx2(tool, records, build, env);
}

std::vector<NodePtr> getMindMapNotes(const std::shared_ptr<QlModelTool> &tool,
                                     const QString &topicid, const QString &focusNoteId,
                                     bool deferLayers, const QSizeF &canvasSize,
                                     const QPointF &canvasOffset, const MapEnvironment &env)
{
    MapFetchOptions options;
    options.deferLayers = deferLayers;
    options.canvasSize = canvasSize;
    options.canvasOffset = canvasOffset;
    options.focusMode = true;
    options.focusNoteId = focusNoteId;
    return getMindMapNotesEx(tool, topicid, options, env).notes;
}

} // namespace mindmap

namespace mindmap {

QStringList mapSearchMatches(QlModelTool *tool, const QString &topicid, const QString &text)
{
    QString cleaned = cleanMapSearchText(text);
    cleaned.replace(QLatin1Char('"'), QLatin1Char('\''));
    QlTopic *topic = tool->getTopicFromId(topicid);
    const notefilter::Filter filter = mapSearchFilter(cleaned, topic != nullptr);
    QVariantList condArgs;
    const QString conditions = notefilter::conditionFormat(filter, topic, condArgs);

    // Reference notes of this notebook, by the id of the note they refer to.
    QHash<QString, QStringList> refsByTarget;
    for (const QVariantMap &row : tool->getRefNotesInTopics({topicid})) {
        const QString target = row.value(QStringLiteral("evernoteid")).toString();
        if (!target.isEmpty())
            refsByTarget[target] << row.value(QStringLiteral("noteid")).toString();
    }
    QString format;
    QVariantList args{topicid};
    if (!refsByTarget.isEmpty()) {
        format = QStringLiteral("(topicid = %@ or noteid in %@) and groupnoteid = nil");
        args << QVariant(idList(refsByTarget.keys()));
    } else {
        format = QStringLiteral("topicid = %@ and groupnoteid = nil");
    }
    if (!conditions.isEmpty()) {
        format += QStringLiteral(" and (%1)").arg(conditions);
        args += condArgs;
    }
    format += QStringLiteral(" and zindex >= 0");
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(format, args);
    if (!request.predicateError().isEmpty()) {
        qCWarning(lcMindMap).noquote() << "map search predicate:" << request.predicateError();
        return {};
    }
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("topicid")});
    const QList<QVariantMap> rows = tool->fetchRows(request);

    QStringList matches;
    QSet<QString> seen;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QString id = it->value(QStringLiteral("noteid")).toString();
        const auto refs = refsByTarget.constFind(id);
        if (refs != refsByTarget.constEnd())
            for (const QString &ref : *refs)
                if (!seen.contains(ref)) {
                    seen.insert(ref);
                    matches << ref;
                }
        if (it->value(QStringLiteral("topicid")).toString() != topicid || seen.contains(id))
            continue;
        seen.insert(id);
        matches << id;
    }
    if (filter.qa) {
        QStringList kept;
        for (const QString &id : std::as_const(matches))
            if (QlBookNote *note = tool->getNoteFromId(id); note && note->qaPartCount() > 1)
                kept << id;
        matches = kept;
    }
    if (filter.onlyDue || filter.onlyQueue) {
        const QVariantMap list =
            filter.onlyDue ? tool->getDueNotes(topicid) : tool->getQueueNotes(topicid);
        QStringList kept;
        for (const QString &id : std::as_const(matches))
            if (list.contains(id))
                kept << id;
        matches = kept;
    }
    return matches;
}

} // namespace mindmap
