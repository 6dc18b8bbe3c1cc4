// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StudyList.h"

#include <db/QlModelTool.h>
#include <db/QlNoteTreeSort.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/UndoManager.h>

#include <QDateTime>

#include <algorithm>

namespace StudyList {

namespace {

// Puts study list entries into document order or tree order, and works out where an entry sits in
// its tree. The sorts rebuild the caller's list in place, so a map from noteMap() holds old
// positions after either one and must be built again before getNotePath() or getNoteLevel() uses
// it. Document order reads pages and positions from the note that stands on the book. Tree order
// hands the linking to the model tool and then records in the database which child lists the walk
// had to repair.
QlBookNote *onBook(QlBookNote *note)
{
    QlBookNote *shown = note->noteOnBook();
    return shown ? shown : note;
}

// Where a table-of-contents note of a PDF stands on its page: an item that names no place on
// the page (y reads 0, or no position) opens the page, above every note on it.
bool opensPage(QlBookNote *note)
{
    const QString pos = note->startpos();
    if (pos.contains(QLatin1Char('/')))
        return false;
    // A position "120,0" or "" opens the page, while "120,340" does not. A second field that is no
    // number also reads as 0.
    const QStringList xy = pos.split(QLatin1Char(','));
    return xy.size() < 2 || xy.at(1).trimmed().toDouble() == 0;
}

} // namespace

// Entries without a note get no key. If an id occurs twice, the later position wins.
QHash<QString, int> noteMap(const NoteInfoList &list)
{
    QHash<QString, int> map;
    map.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        if (QlBookNote *note = list.at(i).note)
            map.insert(note->noteid(), i);
    }
    return map;
}

QList<int> getNotePath(const NoteInfoList &list, const QHash<QString, int> &map, int entry)
{
    QList<int> path;
    // An entry of -1 or past the end gives an empty path. Each step looks up the parent's id in
    // the map, and a parent that is not in the list ends the climb, so its child counts as a root.
    for (int e = entry; e >= 0 && e < list.size() && path.size() <= list.size();) {
        if (path.contains(e))
            break;
        path.prepend(e);
        const QString &parent = list.at(e).parentNote;
        e = parent.isEmpty() ? -1 : map.value(parent, -1);
    }
    return path;
}

// For a chain root, child, grandchild the path has three entries, so the grandchild's level is 2
// and the root's is 0.
int getNoteLevel(const QString &noteid, const NoteInfoList &list, const QHash<QString, int> &map)
{
    const int entry = map.value(noteid, -1);
    return entry < 0 ? -1 : int(getNotePath(list, map, entry).size()) - 1;
}

int comparePageOrder(QlModelTool &tool, QlBookNote *a, QlBookNote *b)
{
    if (a == b)
        return 0;
    // A missing note comes before a present one.
    if (!a || !b)
        return a ? 1 : -1;
    // The reading order only answers "less", so it is asked both ways; 0 is left for when neither
    // note comes first.
    if (tool.lessInReadingOrder(a, b))
        return -1;
    return tool.lessInReadingOrder(b, a) ? 1 : 0;
}

// Works on a copy with the sort keys worked out once per entry, then moves the entries back. Each
// entry must have a note here, whereas noteMap() and sortInTreeOrder() pass over empty ones.
void sortInDocumentOrder(QlModelTool &tool, NoteInfoList &list, const DocumentOrderInput &input)
{
    struct Item
    {
        NoteInfo info;
        QlBookNote *shown = nullptr;
        int page = 0;
        int toc = -1;
        bool top = false;
    };
    QList<Item> items;
    items.reserve(list.size());
    for (NoteInfo &info : list) {
        Item item{std::move(info)};
        item.shown = onBook(item.info.note);
        // The page is kept as text; one that does not parse as a number reads as 0 and sorts
        // before page 1.
        item.page = item.shown->startpage().toInt();
        // The table is keyed by the entry's own note id, not by the id of the note shown on the
        // book.
        item.toc = input.tocIndex.value(item.info.note->noteid(), -1);
        if (item.toc >= 0) {
            const QVariantMap entry = input.tocAll.value(item.toc).toMap();
            item.info.tocLevel = entry.value(QStringLiteral("level")).toInt();
            const QVariant link = entry.value(QStringLiteral("link"));
            // A link missing from the percentages gives 0, the start of the chapter. An entry
            // whose link is not a string keeps percent unset, which the sort also reads as 0.
            if (link.typeId() == QMetaType::QString)
                item.info.percent = input.epubPercents.value(link.toString()).toDouble();
            item.top = !input.epubDocument && opensPage(item.shown);
        } else {
            const QString pos = item.shown->startpos();
            const QStringList fields = pos.split(QLatin1Char('|'));
            // The percentage is the third field between bars, and only in a position that has a
            // slash: "a/b|c|42.5" gives 42.5.
            if (pos.split(QLatin1Char('/')).size() >= 2 && fields.size() >= 3)
                item.info.percent = fields.at(2).toDouble();
        }
        items << std::move(item);
    }
    // Page first, then (EPUB) the percentage through the chapter, then the database's reading
    // order; table-of-contents notes that open a page stand above its notes in table order.
    std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (input.epubDocument) {
            const double pa = a.info.percent.value_or(0);
            const double pb = b.info.percent.value_or(0);
            if (pa != pb)
                return pa < pb;
            return a.toc >= 0 && b.toc >= 0 && a.toc < b.toc;
        }
        if (a.top != b.top)
            return a.top;
        if (a.top)
            return a.toc < b.toc;
        if (tool.lessInReadingOrder(a.shown, b.shown))
            return true;
        if (tool.lessInReadingOrder(b.shown, a.shown))
            return false;
        return a.toc >= 0 && b.toc >= 0 && a.toc < b.toc;
    });
    list.clear();
    for (Item &item : items)
        list << std::move(item.info);
}

TreeRepair sortInTreeOrder(QlModelTool &tool, NoteInfoList &list, const QStringList &topicIds,
                           QlTopic *topic)
{
    // One entry per note; parents are offered their children in note id order, so which of
    // two parents keeps a shared child is the same whatever order the store returned.
    struct ById
    {
        QString id;
        QlBookNote *note;
    };
    QList<ById> byId;
    byId.reserve(list.size());
    for (const NoteInfo &info : std::as_const(list)) {
        if (info.note)
            byId.append({info.note->noteid(), info.note});
    }
    std::stable_sort(byId.begin(), byId.end(),
                     [](const ById &a, const ById &b) { return a.id < b.id; });
    QList<QlBookNote *> notes;
    notes.reserve(byId.size());
    // Equal ids are neighbours after the sort, so comparing with the previous one is enough to
    // drop duplicates; the first one in the incoming list stays.
    for (qsizetype i = 0; i < byId.size(); ++i) {
        if (i == 0 || byId.at(i).id != byId.at(i - 1).id)
            notes << byId.at(i).note;
    }

    QlModelTool::OutlineTreeOptions options;
    for (int i = 0; i < topicIds.size(); ++i) {
        // A notebook listed twice keeps its first place.
        if (!options.topicIndex.contains(topicIds.at(i)))
            options.topicIndex.insert(topicIds.at(i), i);
    }
    if (topic)
        options.rootLinks = topic->mindlinks();
    options.repair = true;
    QSet<QString> repaired;
    // The repair is not a step of the user's: undo must not bring a loop back.
    store::UndoManager *undo =
        tool.managedObjectContext() ? tool.managedObjectContext()->undoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    const QlModelTool::NoteTree tree = tool.getOutlineTree(notes, options, &repaired);

    // The list is built anew from the tree, so tocLevel and percent from an earlier document sort
    // are not carried over.
    list.clear();
    list.reserve(tree.entries.size());
    for (const QlModelTool::NoteTree::Entry &entry : tree.entries) {
        NoteInfo info;
        info.note = entry.note;
        if (entry.parent >= 0) {
            info.parentNote = tree.entries.at(entry.parent).noteid;
            info.parentIndex = entry.parentIndex;
        }
        info.level = entry.level;
        info.topicIndex = options.topicIndex.value(entry.note->topicid(), -1);
        // Only roots carry minInfo, the id of the entry the walk names by position.
        if (entry.parent < 0 && entry.minInfo >= 0)
            info.minInfo = tree.entries.at(entry.minInfo).noteid;
        list << info;
    }

    TreeRepair repair;
    // Registration was switched off above, so both ways out have to switch it on again; otherwise
    // the user's later edits could not be undone.
    if (repaired.isEmpty()) {
        if (undo)
            undo->enableUndoRegistration();
        return repair;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList parents(repaired.begin(), repaired.end());
    // A set has no fixed order, so the ids are sorted to give the same result on each run.
    parents.sort();
    for (const QString &id : std::as_const(parents)) {
        const QlModelTool::NoteTree::Entry *entry = tree.find(id);
        if (!entry)
            continue;
        // Still inside the stretch without undo, so the new date is no step of the user's either.
        entry->note->setNote_date(now);
        repair.parents << id;
        const QString topicid = entry->note->topicid();
        if (!topicid.isEmpty() && !repair.notebooks.contains(topicid))
            repair.notebooks << topicid;
    }
    for (const QString &topicid : std::as_const(repair.notebooks))
        tool.setTopicDirty(topicid);
    if (undo)
        undo->enableUndoRegistration();
    return repair;
}

} // namespace StudyList
