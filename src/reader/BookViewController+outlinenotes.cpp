// SPDX-License-Identifier: AGPL-3.0-or-later
// The document's group note in a notebook and its outline notes, one per contents entry,
// under which new excerpts are collected by section.

#include "reader/BookViewController.h"

#include "reader/ReaderEpub.h"
#include "reader/ReaderServices.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/store/Context.h>

#include <QSet>

namespace {

// Keeps a tree of notes in step with a document's contents list, and finds the note in that tree
// that fits a reading place or an excerpt. The tree is recorded in the topic's options, keyed by
// the document's md5, as the group note's id plus a list of outline note ids that runs parallel to
// m_tocAll. One method builds or repairs the tree. The other works out the section and returns its
// note at once if the tree already fits, and otherwise runs the first method and reads the record
// again. Both load the contents list first, since all indexes refer to it.
const QString kGroupNotes = QStringLiteral("bookGroupNotes");
const QString kNoteId = QStringLiteral("noteid");
const QString kTocNoteIds = QStringLiteral("tocNoteIds");

// Returns null when the context yields no QlBookNote, so callers must check. The note is not
// linked to any parent here: the group is placed by its caller, and outline notes are linked when
// the import rebuilds the links.
QlBookNote *newNote(QlModelTool *t, const QString &md5, const QString &topicid)
{
    auto *note = dynamic_cast<QlBookNote *>(t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    if (!note)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTime();
    note->setBookmd5(md5);
    note->setNoteid(QlAppServices::instance().GetUUID());
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setTopicid(topicid);
    note->setToc(true);
    return note;
}

// Date and group mode change only on the step from hidden to visible. A note already on show keeps
// both, so calling this repeatedly does not make it look freshly edited.
void showNote(QlBookNote *note, bool groupMode)
{
    if (note->hidden()) {
        note->setNote_date(QDateTime::currentDateTime());
        note->setGroupMode(groupMode);
    }
    note->setHidden(false);
}

// Replaces the document's whole entry, so a caller must pass both the group id and the outline ids
// or the one left out is lost. Entries of other documents in the same topic are kept.
void storeEntry(QlModelTool *t, const QString &topicid, const QString &md5, const QVariantMap &entry)
{
    QlTopic *topic = t->getTopicFromId(topicid);
    if (!topic)
        return;
    QVariantMap options = topic->options();
    QVariantMap groups = options.value(kGroupNotes).toMap();
    groups.insert(md5, entry);
    options.insert(kGroupNotes, groups);
    topic->setOptions(options);
}

// A contents link's fragment, as the chapter names its elements ("%25" stands for "%").
QString fragmentOf(const QString &link)
{
    // Only "%25" is decoded, and only once: "ch1.xhtml#a%2520b" gives "a%20b". A link without "#"
    // gives a null string.
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : link.mid(hash + 1).replace(QStringLiteral("%25"), QStringLiteral("%"));
}

// An outline note the user has written into or hung notes under is not the outline's any more.
bool holdsUserContent(QlBookNote *note)
{
    return !note->notes().isEmpty() || !note->mindlinks().isEmpty()
           || !note->highlight_text().isEmpty() || !note->highlight_pic().isEmpty();
}

} // namespace

// For a PDF the link itself is the page number. 0 means that no page was found, either because the
// text is not a number or because the chapter is unknown, and callers have to allow for it.
int BookViewController::tocEntryPage(const QVariantMap &entry) const
{
    const QString link = entry.value(QStringLiteral("link")).toString();
    if (!isEpubOpen())
        return link.toInt();
    // An EPUB entry is on its chapter's page.
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    const int chapter = epubDocument()->findUrlIndex(hash < 0 ? link : link.left(hash));
    return chapter < 0 ? 0 : pageNoFromIndex(chapter);
}

// Returns the group note, or null without a database, a valid book or a new group note. The note
// of the given entry and its ancestors become visible; an entry of -1 matches no section. With
// hideUnused false every outline note handled is shown. Notes that are already visible are never
// hidden again.
QlBookNote *BookViewController::importTOCNotesHideUnused(int entry, bool hideUnused)
{
    ensureTableOfContents();
    auto t = QlModelTool::globalInstance();
    if (!t || !validateCurrBook())
        return nullptr;
    const QString md5 = m_book->md5;
    // Its own step, unless it runs inside another one (an excerpt, a note sent to the map),
    // whose step it then belongs to.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo && undo->refCount() > 0)
        undo = nullptr;
    if (undo)
        undo->beginUndoGroup(QStringLiteral("importTOC"), {{QStringLiteral("topicid"), m_currTopicId}});
    QlTopic *topic = t->getTopicFromId(m_currTopicId);
    const QVariantMap recorded = topic ? topic->documentGroup(md5) : QVariantMap();
    QlBookNote *group = t->getNoteFromId(recorded.value(kNoteId).toString());
    // A recorded note that has a groupnoteid is not reused as the group, and neither is one that
    // no longer exists; a new group is made and recorded in its place.
    if (!group || !group->groupnoteid().isEmpty()) {
        group = newNote(t.get(), md5, m_currTopicId);
        if (!group) {
            // The early return must close the undo group opened above, or the begin and end calls
            // would no longer pair up.
            if (undo)
                undo->endUndoGroup();
            return nullptr;
        }
        QlBook *book = t->getBookFromMd5(md5);
        group->setNotetitle(book ? t->getBookTitle(book) : m_book->file);
        group->setGroupMode(true);
        group->setHighlight_style(QStringLiteral("quills-annotation2"));
        // The focus note is cleared around the insertion and put back afterwards, so the group is
        // not inserted while another note has the focus. A draft's focus note takes precedence
        // over the board's.
        ReaderStudyBoard *board = ReaderHosts::board(this);
        QlBookNote *draft = draftFocusNote();
        const QString focus = draft ? draft->noteid() : board->topicFocusNoteId();
        if (!focus.isEmpty())
            board->setTopicFocusNoteId(QString());
        t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(m_currTopicId, group, nullptr, nullptr);
        if (!focus.isEmpty())
            board->setTopicFocusNoteId(focus);
        t->addBookToTopic(md5, m_currTopicId);
        // The recorded outline ids are carried over, because the entry is replaced as a whole and
        // the code below still relies on that list.
        storeEntry(t.get(), m_currTopicId, md5,
                   {{kNoteId, group->noteid()}, {kTocNoteIds, recorded.value(kTocNoteIds)}});
        initMindmapPosition(group);
    }
    const bool groupMode = group->groupMode();
    QStringList ids = recorded.value(kTocNoteIds).toStringList();
    // Ids the outline owned before this run. The link rebuild at the end drops these unless they
    // are visible children again, while ids removed from this set survive there as the user's own
    // links.
    QSet<QString> old(ids.cbegin(), ids.cend());
    // Only the counts are compared: 10 recorded ids against 12 entries means a changed outline, 10
    // against 10 does not, whatever the titles say. On a first import the list is empty and the
    // loop has nothing to do.
    if (ids.size() != m_tocAll.size()) {
        // The outline changed. Untouched outline notes go; one the user wrote into or hung
        // notes under stays where it is as a plain note, with everything under it.
        for (const QString &id : ids) {
            QlBookNote *n = t->getNoteFromId(id);
            if (!n)
                continue;
            if (holdsUserContent(n)) {
                n->setToc(false);
                showNote(n, groupMode);
                old.remove(id);
            } else {
                t->deleteBookNote(id);
            }
        }
        // With the list empty, each entry below gets a new note, so no id is matched to an entry
        // of the former outline.
        ids.clear();
    }
    struct Item
    {
        int level;
        QlBookNote *note;
    };
    // The group takes index 0 at level 0, so the note of entry k is read back at k + 1 and
    // contents levels are stored one higher.
    QList<Item> list{{0, group}};
    bool created = false;
    int lastPage = 1;
    for (int i = 0; i < m_tocAll.size(); ++i) {
        const QVariantMap e = m_tocAll.at(i).toMap();
        QlBookNote *n = i < ids.size() ? t->getNoteFromId(ids.at(i)) : nullptr;
        if (!n || !n->groupnoteid().isEmpty()) {
            n = newNote(t.get(), md5, m_currTopicId);
            if (!n)
                continue;
            n->setNotetitle(e.value(QStringLiteral("title")).toString());
            n->setGroupMode(groupMode);
            n->setHidden(true);
            // An entry without a page takes that of the entry before it: pages 5, 0, 9 give notes
            // on 5, 5, 9. Before any page is known, 1 is used.
            int page = tocEntryPage(e);
            if (page == 0)
                page = lastPage;
            lastPage = page;
            if (page >= 1) {
                n->setStartpage(page);
                n->setEndpage(page);
            }
            // An EPUB outline note sits at its entry's place in the chapter.
            QString pos = QStringLiteral("0,0");
            if (isEpubOpen()) {
                const QString link = e.value(QStringLiteral("link")).toString();
                pos = link.contains(QLatin1Char('#')) ? QStringLiteral("#") + fragmentOf(link) : QString();
            }
            n->setStartpos(pos);
            n->setEndpos(pos);
            created = true;
        } else {
            const int page = tocEntryPage(e);
            lastPage = page ? page : lastPage;
        }
        if (!hideUnused)
            showNote(n, groupMode);
        const int level = e.value(QStringLiteral("level")).toInt();
        // Walks back to the nearest earlier entry of each lower level. For levels 0, 1, 2, 1, 2
        // and entry 4, entry 3 is shown for level 1, then entry 0 for level 0; entries 1 and 2 are
        // left alone.
        if (i == entry) {
            showNote(n, groupMode);
            int target = level - 1;
            for (int k = i - 1; k >= 0 && target >= 0; --k) {
                if (m_tocAll.at(k).toMap().value(QStringLiteral("level")).toInt() == target) {
                    showNote(list.at(k + 1).note, groupMode);
                    --target;
                }
            }
        }
        list << Item{level + 1, n};
    }
    if (created) {
        QStringList now;
        for (int k = 1; k < list.size(); ++k)
            now << list.at(k).note->noteid();
        // The record is read again because a group created above has already changed it, and the
        // copy taken at the start would bring back the old group id.
        QlTopic *again = t->getTopicFromId(m_currTopicId);
        const QVariantMap current = again ? again->documentGroup(md5) : QVariantMap();
        storeEntry(t.get(), m_currTopicId, md5, {{kNoteId, current.value(kNoteId)}, {kTocNoteIds, now}});
    }
    for (int k = 0; k < list.size(); ++k) {
        QlBookNote *n = list.at(k).note;
        if (n->hidden())
            continue;
        QStringList children;
        // Entries are in reading order, so a note's descendants are the run of deeper levels right
        // after it. Only visible ones exactly one level down become children: levels 0, 1, 2, 1
        // give the first note its second and fourth.
        for (int j = k + 1; j < list.size() && list.at(j).level > list.at(k).level; ++j) {
            if (list.at(j).level == list.at(k).level + 1 && !list.at(j).note->hidden())
                children << list.at(j).note->noteid();
        }
        // Links that are not the outline's follow the sections in their existing order. Former
        // outline ids, duplicates and ids without a note are left out.
        for (const QString &id : QlModelTool::mindlinksToArray(n->mindlinks())) {
            if (!old.contains(id) && !children.contains(id) && t->hasNote(id))
                children << id;
        }
        const QString links = QlModelTool::arrayToMindlinks(children);
        // An unchanged link list is not written, so the note's date moves only with a real change.
        if (links != n->mindlinks()) {
            n->setNote_date(QDateTime::currentDateTime());
            n->setMindlinks(links);
        }
    }
    if (undo)
        undo->endUndoGroup();
    t->setTopicDirty(m_currTopicId);
    if (!m_iCloudSyncChecked)
        DelayedCall::perform(this, QStringLiteral("delayCheckiCloudSyncing"), 500,
                             [this] { delayCheckiCloudSyncing(); });
    return group;
}

// With a note given, its own page and position decide the section; otherwise the reader's current
// place does. Without useToc, or before the first entry, the group note is the answer.
QlBookNote *BookViewController::currentGroupNoteForNote(bool useToc, QlBookNote *forNote)
{
    ensureTableOfContents();
    auto t = QlModelTool::globalInstance();
    if (!t || !validateCurrBook())
        return nullptr;
    const QString md5 = m_book->md5;
    // Notes written by older versions name the document by the short form of its identity.
    if (forNote && !QlDocIdentity::isEqualToMd5(forNote->bookmd5(), md5))
        return nullptr;
    const auto entryOf = [&] {
        QlTopic *topic = t->getTopicFromId(m_currTopicId);
        return topic ? topic->documentGroup(md5) : QVariantMap();
    };
    QVariantMap e = entryOf();
    QlBookNote *group = t->getNoteFromId(e.value(kNoteId).toString());
    const bool groupMode = group ? bool(group->groupMode()) : true;
    int section = -1;
    int depth = 0;
    if (useToc && m_pdfViewHandle) {
        const int place = forNote ? forNote->startpage().toInt() : m_currPageNo;
        // The map lists indexes into m_tocAll and is expected in page order, since the walk stops
        // at the first entry past the place. The last match wins: pages 1, 5, 5, 9 and place 5
        // give the third.
        for (int i : m_pdfTocIndexMap) {
            if (m_tocAll.value(i).toMap().value(QStringLiteral("link")).toInt() > place)
                break;
            section = i;
        }
    } else if (useToc && isEpubOpen()) {
        const int place = forNote ? forNote->startpage().toInt() : pageNoFromIndex(m_currPageIndex);
        // Within the chapter of the place: the note's reading fraction (the third field of an
        // EPUB position), or the page's own when no note is given.
        const QString pos = forNote ? forNote->startpos() : QString();
        const double notePercent =
            pos.contains(QLatin1Char('/')) ? pos.section(QLatin1Char('|'), 2, 2).toFloat() : 0;
        const QVariantMap anchors = ReaderStore::shared()
                                        .uiStatus()
                                        .value(QStringLiteral("epubpercents"))
                                        .toMap()
                                        .value(md5)
                                        .toMap();
        for (int i = 0; i < m_tocAll.size(); ++i) {
            const QVariantMap entry = m_tocAll.at(i).toMap();
            const int page = tocEntryPage(entry);
            if (page > place)
                break;
            if (page == place) {
                const QString link = entry.value(QStringLiteral("link")).toString();
                // An entry in the same chapter counts only if its anchor is not beyond the place:
                // with anchors at 0.1 and 0.5, a note at 0.4 belongs to the first. A link with no
                // stored fraction reads as 0 and so counts as reached.
                const bool after = forNote ? anchors.value(link).toDouble() > notePercent
                                           : epubPage()
                                                 && epubPage()->percent()
                                                        < epubPage()->percentOfAnchor(fragmentOf(link));
                if (after)
                    break;
            }
            section = i;
        }
    }
    // Number of ancestors the section's note should have: a level 0 section has just the group
    // above it, a level 1 section has its parent and the group.
    if (section >= 0)
        depth = m_tocAll.at(section).toMap().value(QStringLiteral("level")).toInt() + 1;
    QlBookNote *result = group;
    bool shown = false;
    bool positioned = false;
    bool lookedForOutline = false;
    if (section >= 0) {
        const QStringList ids = e.value(kTocNoteIds).toStringList();
        // The ids can be indexed by section only while both lists have the same length. Otherwise
        // the group stands in until the import below has renewed them.
        if (ids.size() == m_tocAll.size()) {
            if (group && group->hidden()) {
                showNote(group, groupMode);
                initMindmapPosition(group);
                shown = positioned = true;
            }
            result = t->getNoteFromId(ids.at(section));
        }
        lookedForOutline = true;
    }
    if (result && result->hidden()) {
        showNote(result, groupMode);
        if (!positioned)
            initMindmapPosition(result);
        shown = true;
    }
    int ancestors = 0;
    // Guards against a loop in the parent links, which would otherwise keep this walk from ending.
    QSet<QString> seen;
    for (QlBookNote *p = result ? result->parentNote() : nullptr; p && !p->noteid().isEmpty();
         p = p->parentNote()) {
        if (seen.contains(p->noteid()))
            break;
        seen.insert(p->noteid());
        ++ancestors;
    }
    // The quick way out: nothing had to be revealed and the note hangs at the expected depth. A
    // level 1 section with only one ancestor has lost a link, so the import rebuilds the chain.
    if (result && !shown && ancestors == depth)
        return result;
    importTOCNotesHideUnused(section, true);
    // The import may have created new notes, so ids read before it can be out of date.
    e = entryOf();
    const QStringList ids = e.value(kTocNoteIds).toStringList();
    if (lookedForOutline && ids.size() == m_tocAll.size() && section >= 0)
        result = t->getNoteFromId(ids.at(section));
    // If the section's note cannot be found, the group note is used instead.
    return result ? result : t->getNoteFromId(e.value(kNoteId).toString());
}
