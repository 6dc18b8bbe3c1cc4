// SPDX-License-Identifier: AGPL-3.0-or-later
// Giving new notes their place in the notebook's note tree, moving a note after another, and
// the answers about roots, levels and study contexts that the panes need.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlNoteTreeSort.h"
#include "QlPageOrder_p.h"

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QSet>

#include <algorithm>

namespace {

using dbquery::kNoteid;
using dbquery::kMindlinks;
const QString kZindex = QStringLiteral("zindex");

// The notebook's visible, unmerged root notes in reading order of their first positioned
// note (document index first).
QStringList rootsInReadingOrder(QlModelTool &tool, QlTopic *topic)
{
    const QList<QlBookNote *> notes = tool.getTopicNotesExcludeAnno(topic->topicid(), true);
    QSet<QString> children;
    for (QlBookNote *note : notes) {
        for (const QString &id : QlModelTool::mindlinksToArray(note->mindlinks()))
            children.insert(id);
    }
    struct Root
    {
        QString id;
        pageorder::Place place;
    };
    QList<Root> roots;
    for (QlBookNote *note : notes) {
        if (children.contains(note->noteid()))
            continue;
        roots.append({note->noteid(), pageorder::placeOf(tool, note, topic)});
    }
    std::sort(roots.begin(), roots.end(), [](const Root &a, const Root &b) {
        if (const int c = pageorder::compare(a.place, b.place); c != 0)
            return c < 0;
        return a.id < b.id;
    });
    QStringList ids;
    ids.reserve(roots.size());
    for (const Root &root : roots)
        ids << root.id;
    return ids;
}

// The row query reads the store alone: a note made since the last save is not among its rows,
// and a script making several notes before it saves would see each new one take the place of
// the one before. Such notes of the notebook that are shown and not merged keep their place.
void keepUnsavedNotes(const QStringList &listed, const QString &topicid, QStringList &kept,
                      store::Context *context)
{
    if (!context)
        return;
    QHash<QString, QlBookNote *> unsaved;
    for (store::Record *record : context->insertedObjects()) {
        auto *note = dynamic_cast<QlBookNote *>(record);
        if (note && note->topicid() == topicid && note->zindex() >= 0 && note->groupnoteid().isNull())
            unsaved.insert(note->noteid(), note);
    }
    if (unsaved.isEmpty())
        return;
    const QSet<QString> found(kept.cbegin(), kept.cend());
    QStringList merged;
    merged.reserve(listed.size());
    for (const QString &id : listed) {
        if (found.contains(id) || unsaved.contains(id))
            merged << id;
    }
    kept = merged;
}

} // namespace

void QlModelTool::updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(const QString &topicid,
                                                                       QlBookNote *note,
                                                                       QlBookNote *focus,
                                                                       QlBookNote *defaultFocus)
{
    if (!note || note->noteid().isEmpty())
        return;
    QlTopic *topic = getTopicFromId(topicid);
    if (!topic)
        return;
    const QString defaultId = defaultFocus ? defaultFocus->noteid() : QString();
    const QStringList listed =
        mindlinksToArray(topic->focusMindlinksDefaultFocusNoteId(focus, defaultId));
    QStringList ids =
        dbquery::column(filterNotesFromIdsTopicidProperties(listed, topicid, {}), kNoteid);
    if (ids.size() < listed.size())
        keepUnsavedNotes(listed, topicid, ids, managedObjectContext());
    // A hidden note (an annotation) joins no list; the cleaned list is still written back.
    const bool visible = note->zindex() >= 0;
    if (visible)
        m_memoRoots.clear(); // a visible note may be a root from now on
    if (ids.isEmpty() && !focus && !defaultFocus) {
        if (!m_rootsMemo || visible) {
            ids = rootsInReadingOrder(*this, topic);
        } else if (const auto kept = m_memoRoots.constFind(topicid); kept != m_memoRoots.constEnd()) {
            ids = *kept;
        } else {
            ids = rootsInReadingOrder(*this, topic);
            m_memoRoots.insert(topicid, ids);
        }
    }
    // A rebuilt root list already holds the new note at its reading place when it is a root;
    // naming it again at the end would give the readers that take an id's last place another
    // order than the map's.
    if (visible && !ids.contains(note->noteid()))
        ids << note->noteid();
    topic->setFocusMindlinksFocusNoteDefaultFocusNoteId(ids.join(QLatin1Char('|')), focus,
                                                        defaultId);
}

QlModelTool::RootsMemo::RootsMemo(QlModelTool *tool) : m_tool(tool), m_outer(tool ? tool->m_rootsMemo : nullptr)
{
    if (m_tool)
        m_tool->m_rootsMemo = this;
}

QlModelTool::RootsMemo::~RootsMemo()
{
    if (!m_tool)
        return;
    m_tool->m_rootsMemo = m_outer;
    m_tool->m_memoRoots.clear();
}

void QlModelTool::RootsMemo::forget()
{
    if (m_tool)
        m_tool->m_memoRoots.clear();
}

void QlModelTool::insertNewNoteAfterNote(QlBookNote *note, QlBookNote *after)
{
    if (!note || !after)
        return;
    QlBookNote *parent = getParentNoteTopicid(after->noteid(), after->topicid());
    QlBookNote *target = parent ? parent : (after->groupMode() ? after : nullptr);
    // Placing a note inside its own branch would cut the branch off the tree: refuse.
    if (target && getAllChildnotesOfNote(note).contains(target->noteid()))
        return;
    note->removeFromParent();
    if (!target)
        return;
    parent = target;
    const QString id = note->noteid();
    QStringList ids = parent->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    ids.removeAll(id);
    const qsizetype at = ids.indexOf(after->noteid());
    if (at >= 0)
        ids.insert(at + 1, id);
    else
        ids << id;
    parent->setMindlinks(ids.join(QLatin1Char('|')));
}

QStringList QlModelTool::getTopicRootNotes(const QString &topicid)
{
    if (topicid.isNull())
        return {};
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookNote"),
        QStringLiteral("topicid = %@ and groupnoteid = nil and zindex >= 0"), {topicid});
    request.setPropertiesToFetch({kNoteid, kMindlinks, kZindex});
    const QList<QVariantMap> rows = fetchRows(request);
    QSet<QString> children;
    for (const QVariantMap &row : rows) {
        if (QlNoteFlags::wordFromValue(row.value(kZindex)) & QlNoteFlags::SummaryMask)
            continue;
        for (const QString &id : row.value(kMindlinks).toString().split(QLatin1Char('|')))
            children.insert(id);
    }
    QStringList roots;
    QSet<QString> seen;
    for (const QVariantMap &row : rows) {
        const QString id = row.value(kNoteid).toString();
        if (!children.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            roots << id;
        }
    }
    return roots;
}

int QlModelTool::getNoteLevelNoteMap(const QString &noteid, const NoteTree &map)
{
    const NoteTree::Entry *entry = map.find(noteid);
    int level = 0;
    // The map holds no loops; the bound only guards a map built elsewhere.
    while (entry && entry->parent >= 0 && level < map.entries.size()) {
        entry = &map.entries.at(entry->parent);
        ++level;
    }
    return level;
}

int QlModelTool::contextIndexFromNoteId(const QString &noteid)
{
    QlBookNote *note = getNoteFromId(noteid);
    if (!note)
        return 1;
    if (note->flashcard())
        return 2;
    return note->hidden() ? 0 : 1;
}

int QlModelTool::contextIndexFromTopicId(const QString &topicid)
{
    QlTopic *topic = getTopicFromId(topicid);
    if (topic && topic->options().value(QlTopic::deckOptionKey()).toBool())
        return 2;
    return hasMindMap(topicid) ? 1 : 0;
}

bool QlModelTool::hasMindMap(const QString &topicid)
{
    const store::FetchRequest request =
        topicid.isNull()
            ? dbquery::request(QStringLiteral("BookNote"), QString())
            : dbquery::request(QStringLiteral("BookNote"),
                               QStringLiteral("topicid = %@ and groupnoteid = nil and zindex >= 0 "
                                              "and (zindex & 16384) == 0"),
                               {topicid});
    store::FetchRequest limited = request;
    limited.setFetchLimit(1);
    return !fetchIds(limited).isEmpty();
}
