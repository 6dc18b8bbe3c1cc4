// SPDX-License-Identifier: AGPL-3.0-or-later
// Walking a note's branch of the mind map: the note, then each child (in `mindlinks` order)
// followed by its own branch, each id once. Every listed id enters the visited set before its
// children are examined, so links that loop end the walk at the repeated note.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <algorithm>

namespace {

using dbquery::kNoteid;
using dbquery::kMindlinks;
// Lists the ids of one or more branches depth first. The entry points differ in where the links
// come from: a map handed in, a map of the whole notebook, or rows read from the store level by
// level. Each way ends in the same recursive walk, which shares one visited set across all its
// calls. A row whose value under this key is true is listed itself, but its children are not
// followed.
const QString kSummary = QStringLiteral("summary");

// Gives the note the same shape as a fetched row, so the walk treats start and children alike. The
// rows fetched in this file ask for id and links only; the summary value is absent there and reads
// as false.
QVariantMap startRow(QlBookNote *note)
{
    const QString links = note->mindlinks();
    return {{kNoteid, note->noteid()},
            {kMindlinks, links.isNull() ? QStringLiteral("") : links},
            {kSummary, note->summary() != 0}};
}

} // namespace

QStringList QlModelTool::getAllChildnotesOfNote(QlBookNote *note)
{
    return getAllChildnotesOfNoteNoteLinksMap(note, nullptr);
}

QStringList QlModelTool::getAllChildnotesOfNoteExcludeDraft(QlBookNote *note, bool excludeDraft)
{
    return getAllChildnotesOfNoteNoteLinksMapExcludeDraft(note, nullptr, excludeDraft);
}

QStringList QlModelTool::getAllChildnotesOfNoteNoteLinksMap(QlBookNote *note,
                                                            const NoteLinksMap *map)
{
    return getAllChildnotesOfNoteNoteLinksMapExcludeDraft(note, map, false);
}

QStringList QlModelTool::getAllChildnotesOfNoteNoteLinksMapExcludeDraft(QlBookNote *note,
                                                                        const NoteLinksMap *map,
                                                                        bool /*excludeDraft*/)
{
    // The flag is accepted for callers' sake; no caller relies on drafts being left out.
    if (!note)
        return {};
    return getAllChildnotesNoteLinksMapExcludeDraft({startRow(note)}, map, false);
}

// Reads the links of the whole notebook in one query and walks them in memory. A child in another
// notebook, or one with a negative zindex, is not in that map and ends its branch there, whereas
// getAllChildnotesOfNote reads children by id alone. The note itself is listed in either case, as
// its row is made from the object.
QStringList QlModelTool::getAllChildnotesOfNote2(QlBookNote *note)
{
    if (!note)
        return {};
    const NoteLinksMap map = getNoteLinksMapOfTopicId(note->topicid());
    return getAllChildnotesNoteLinksMapExcludeDraft({startRow(note)}, &map, false);
}

QlModelTool::NoteLinksMap QlModelTool::getNoteLinksMapOfTopicId(const QString &topicid)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookNote"), QStringLiteral("topicid = %@ and zindex >= 0"), {topicid});
    request.setPropertiesToFetch({kNoteid, kMindlinks});
    NoteLinksMap map;
    for (const QVariantMap &row : fetchRows(request)) {
        const QString id = row.value(kNoteid).toString();
        if (!id.isEmpty())
            map.insert(id, row);
    }
    return map;
}

// Each row needs its id and links; a summary value is optional.
QStringList QlModelTool::getAllChildnotes(const QList<QVariantMap> &rows)
{
    return getAllChildnotesNoteLinksMapExcludeDraft(rows, nullptr, false);
}

QStringList QlModelTool::getAllChildnotesNoteLinksMapExcludeDraft(const QList<QVariantMap> &rows,
                                                                  const NoteLinksMap *map,
                                                                  bool excludeDraft)
{
    if (!managedObjectContext())
        return {};
    // One set serves the whole recursion and is passed by reference; a copy for each call would
    // let a loop run on.
    QSet<QString> visited;
    visited.reserve(1543);
    // A map handed in is taken as complete: a child it lacks is not looked up in the store.
    if (map)
        return getAllChildnotesNoteSetNoteLinksMapExcludeDraft(rows, visited, map, excludeDraft);
    // The branch's rows are read one level at a time, one query per level rather than one per
    // note with children; the walk then runs over them in memory, in the same order.
    NoteLinksMap branch;
    QStringList level;
    // Holds the ids already given or queried, which is what ends the loop below. If A links to B
    // and C, and B links back to A and on to D, the first query asks for B and C and the second
    // for D alone.
    QSet<QString> asked;
    for (const QVariantMap &row : rows) {
        // Start rows count as read, so they do not enter the branch map and are listed from their
        // own row.
        asked.insert(row.value(kNoteid).toString());
        if (!row.value(kSummary).toBool())
            level << mindlinksToArray(row.value(kMindlinks).toString());
    }
    while (!level.isEmpty()) {
        QStringList wanted;
        for (const QString &id : std::as_const(level)) {
            if (!asked.contains(id)) {
                asked.insert(id);
                wanted << id;
            }
        }
        level.clear();
        // A level made up only of known ids means the branch is fully read, or loops back on
        // itself.
        if (wanted.isEmpty())
            break;
        store::FetchRequest request = dbquery::request(
            QStringLiteral("BookNote"), QStringLiteral("noteid in %@"), {dbquery::listValue(wanted)});
        request.setPropertiesToFetch({kNoteid, kMindlinks});
        for (const QVariantMap &row : fetchRows(request)) {
            const QString id = row.value(kNoteid).toString();
            // If two records share an id, the first row read stands and the links of the other are
            // not followed.
            if (id.isEmpty() || branch.contains(id))
                continue;
            branch.insert(id, row);
            level << mindlinksToArray(row.value(kMindlinks).toString());
        }
    }
    return getAllChildnotesNoteSetNoteLinksMapExcludeDraft(rows, visited, &branch, excludeDraft);
}

// Two sets keep ids unique. "visited" spans the whole recursion and stops loops; "listed" covers
// the result of this call. Both are needed: for A with "B|C" and B with "C", B and C pass the
// visited filter together, then C is listed beneath B. When the loop reaches C's own row, "listed"
// keeps it from appearing twice, and the result is A, B, C.
QStringList QlModelTool::getAllChildnotesNoteSetNoteLinksMapExcludeDraft(
    const QList<QVariantMap> &rows, QSet<QString> &visited, const NoteLinksMap *map,
    bool excludeDraft)
{
    QStringList result;
    QSet<QString> listed;
    for (const QVariantMap &row : rows) {
        const QString id = row.value(kNoteid).toString();
        if (!listed.contains(id)) {
            result << id;
            listed.insert(id);
            visited.insert(id);
        }
        if (row.value(kSummary).toBool())
            continue;
        const QStringList children = mindlinksToArray(row.value(kMindlinks).toString());
        if (children.isEmpty())
            continue;
        QList<QVariantMap> childRows;
        if (map) {
            for (const QString &child : children) {
                const auto found = map->constFind(child);
                if (found != map->constEnd())
                    childRows << *found;
            }
        } else {
            // Without a map the children are read from the store, one query for each note that has
            // any.
            store::FetchRequest request =
                dbquery::request(QStringLiteral("BookNote"), QStringLiteral("noteid in %@"),
                                 {dbquery::listValue(children)});
            request.setPropertiesToFetch({kNoteid, kMindlinks});
            childRows = fetchRows(request);
        }
        // Rows come back from a query in no promised order, so the link order is restored from
        // these positions. A child named twice keeps its last one: "B|C|B" puts C before B.
        QHash<QString, int> position;
        for (int i = 0; i < children.size(); ++i)
            position.insert(children.at(i), i);
        std::stable_sort(childRows.begin(), childRows.end(),
                         [&](const QVariantMap &a, const QVariantMap &b) {
                             return position.value(a.value(kNoteid).toString()) <
                                    position.value(b.value(kNoteid).toString());
                         });
        // Drops children listed earlier in the walk, ancestors included. This must come before the
        // recursion, which would otherwise not end on a loop.
        childRows.removeIf(
            [&](const QVariantMap &r) { return visited.contains(r.value(kNoteid).toString()); });
        if (childRows.isEmpty())
            continue;
        for (const QString &below : getAllChildnotesNoteSetNoteLinksMapExcludeDraft(
                 childRows, visited, map, excludeDraft)) {
            if (!listed.contains(below)) {
                result << below;
                listed.insert(below);
            }
        }
    }
    return result;
}
