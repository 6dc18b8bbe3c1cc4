// SPDX-License-Identifier: AGPL-3.0-or-later
// Spaces: the root map, the child maps (draft notes) and the focus. The hidden tab strip holds
// one tab per space as its handle; a tab's tag is the CRC-32 of its note id (0 for the root),
// and everything that goes from a tab back to its note compares tags, never titles.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabsAppearance.h>

#include <QCollator>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <zlib.h>

using mindmap::MindMapScrollView;

namespace {

// Qt keeps this as a dynamic property on the tab, so the strip's own class needs no field for it.
// Whatever builds a tab must set it, because the title is no way back to the note.
const char kTagProperty[] = "spaceTag";


// Gives 0 for a null tab and also for a tab whose property was never set, since an invalid
// QVariant converts to 0. Both therefore read as the root space.
quint32 tagOf(const StripTab *tab)
{
    return tab ? tab->property(kTagProperty).toUInt() : 0;
}

// Copies the id and title out of fetched records into plain maps, so callers keep no record
// pointers and look a note up again by id when they need it. Records that are not book notes are
// skipped. An empty title leaves the key out, which readers see as an empty string.
QList<QVariantMap> rowsOf(const QList<store::Record *> &records)
{
    QList<QVariantMap> rows;
    for (store::Record *r : records) {
        auto *note = dynamic_cast<QlBookNote *>(r);
        if (!note)
            continue;
        QVariantMap row{{QStringLiteral("noteid"), note->noteid()}};
        if (!note->notetitle().isEmpty())
            row.insert(QStringLiteral("notetitle"), note->notetitle());
        rows << row;
    }
    return rows;
}

// A note's first text, else its group note's.
QString textOrGroupText(QlModelTool *tool, QlBookNote *note)
{
    // A null note is accepted, so a failed lookup can be passed straight in and comes back as an
    // empty text for the caller to replace.
    if (!note)
        return {};
    QString text = note->firstText();
    if (text.isEmpty() && !note->groupnoteid().isEmpty())
        if (QlBookNote *group = tool->getNoteFromId(note->groupnoteid()))
            text = group->firstText();
    return text;
}

} // namespace

// The checksum runs over the UTF-8 bytes of the id, so the same id gives the same tag in every
// run: "123456789" gives 0xCBF43926. It cannot be turned back into an id, which is why noteOfTag
// and the tab handler hash each draft and compare.
quint32 NoteSearchViewController::spaceTag(const QString &noteid)
{
    const QByteArray bytes = noteid.toUtf8();
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// The child maps of the current topic, by highlight_date; a rebuilt strip shows its tabs in this
// order. The result is empty without a tool, a context or a topic, and callers rely on that to
// skip their loops.
QList<QVariantMap> NoteSearchViewController::draftList() const
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || !tool->managedObjectContext() || m_currTopic.isEmpty())
        return {};
    store::FetchRequest request(QStringLiteral("BookNote"));
    // The mask tests a single bit of zindex (2 to the power 27), so the other bits may hold
    // anything without affecting the match.
    request.setPredicateFormat(QStringLiteral("topicid = %@ and (zindex & 134217728) != 0"), {m_currTopic});
    request.setSortDescriptors({{QStringLiteral("highlight_date"), true}});
    return rowsOf(tool->fetchRecords(request));
}

// Notes named in the topic's anchorNoteIds option. These become entries of m_childMindMaps but get
// no tab in the strip. The rows come in whatever order the fetch returns, not the order of the
// stored ids.
QList<QVariantMap> NoteSearchViewController::mapSketchNoteList() const
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    if (!topic)
        return {};
    const QStringList ids = QlModelTool::mindlinksToArray(
        topic->options().value(QStringLiteral("anchorNoteIds")).toString());
    if (ids.isEmpty())
        return {};
    store::FetchRequest request(QStringLiteral("BookNote"));
    // The topicid condition drops ids that are still in the option but belong to no note of this
    // topic.
    request.setPredicateFormat(QStringLiteral("topicid = %@ and noteid in %@"), {m_currTopic, ids});
    return rowsOf(tool->fetchRecords(request));
}

// Never empty: a missing topic, or a title made only of spaces, falls back to the untitled text.
// The root tab and the idea button can show the result unchecked.
QString NoteSearchViewController::rootSpaceTitle() const
{
    std::shared_ptr<QlModelTool> tool = m_currTopic.isEmpty() ? nullptr : modelTool();
    QlTopic *topic = tool && tool->managedObjectContext() ? tool->getTopicFromId(m_currTopic) : nullptr;
    const QString title = topic ? topic->title().trimmed() : QString();
    return title.isEmpty() ? tr("Untitled notebook") : title;
}

// Brings three things in line with the database: m_childMindMaps, the hidden strip, and the title
// of the idea button. Without a tool or context it returns at once and leaves all three as they
// were. It works from the ids in the store, so it can be called again at any time.
void NoteSearchViewController::refreshTabsBar()
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || !tool->managedObjectContext())
        return;
    const QString focusId = topicFocusNoteId();
    const QList<QVariantMap> drafts = draftList();
    const QList<QVariantMap> anchored = mapSketchNoteList();
    // Title by tag for the spaces that must own a tab: the drafts here, and the root added further
    // down. Anchored notes and a focused branch go only into the list, never into this hash.
    QHash<quint32, QString> titles;
    QList<QVariantMap> list;
    QSet<QString> listed;
    for (const QVariantMap &d : drafts) {
        const QString id = d.value(QStringLiteral("noteid")).toString();
        QString title = d.value(QStringLiteral("notetitle")).toString();
        if (title.isEmpty())
            title = textOrGroupText(tool.get(), tool->getNoteFromId(id));
        if (title.isEmpty())
            title = tr("Child Space");
        titles.insert(spaceTag(id), title);
        list << QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("noteid"), id},
                            {QStringLiteral("draft"), true}};
        listed.insert(id);
    }
    for (const QVariantMap &a : anchored) {
        const QString id = a.value(QStringLiteral("noteid")).toString();
        // A note that is both a child map and anchored has been listed already as a draft.
        // Skipping it keeps one entry per note and preserves its draft flag.
        if (listed.contains(id))
            continue;
        QString title = a.value(QStringLiteral("notetitle")).toString();
        if (title.isEmpty())
            if (QlBookNote *note = tool->getNoteFromId(id))
                title = note->firstText();
        if (title.isEmpty())
            title = tr("Focus");
        list << QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("noteid"), id}};
        listed.insert(id);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Titles are compared by the rules of the locale and without regard to case. The stable sort
    // keeps equal titles in the order they were added, drafts before anchored notes.
    std::stable_sort(list.begin(), list.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        return collator.compare(a.value(QStringLiteral("title")).toString(),
                                b.value(QStringLiteral("title")).toString()) < 0;
    });
    // The focus may be a plain branch or a search, in neither list. It is appended after the sort,
    // so it stands last instead of in alphabetical place. When no note answers to the id, the
    // generic title is used.
    if (!focusId.isEmpty() && !listed.contains(focusId)) {
        QlBookNote *focus = topicFocusNote();
        QString title = focus ? focus->notetitle() : QString();
        if (title.isEmpty() && focus)
            title = focus->firstText();
        if (title.isEmpty())
            title = tr("Focus");
        list << QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("noteid"), focusId}};
    }
    titles.insert(0, rootSpaceTitle());
    bool stale = false;
    // Matches existing tabs against the wanted spaces. Each match takes its title out of the hash,
    // so what remains are spaces without a tab. With tabs root, A, B and drafts A, C, tab B turns
    // stale and C is left over; either one is enough for a rebuild. If only titles changed, the
    // tabs are relabelled in place.
    for (StripTab *tab : m_mapsTabBar->items()) {
        const quint32 tag = tagOf(tab);
        if (titles.contains(tag)) {
            tab->titleLabel()->setText(titles.take(tag));
        } else {
            stale = true;
        }
    }
    // The root is not part of this list; it holds child maps, anchored notes and possibly the
    // focus.
    m_childMindMaps = list;
    if (stale || !titles.isEmpty()) {
        // Arranging is locked while the strip is emptied and refilled, then done once at the end.
        // An early return between the lock and the unlock would leave the strip locked.
        m_mapsTabBar->setLockArrangeTabs(true);
        for (StripTab *tab : m_mapsTabBar->items())
            m_mapsTabBar->removeTabItem(tab);
        // The root tab goes in first and the drafts follow. Every tab must get its tag here, or
        // the next refresh would take it for the root.
        m_mapsTabBar->addTabItemWithCompletition([this](StripTab *tab) {
            tab->titleLabel()->setText(rootSpaceTitle());
            tab->setProperty(kTagProperty, 0u);
        });
        for (const QVariantMap &d : drafts) {
            const QString id = d.value(QStringLiteral("noteid")).toString();
            QString title = d.value(QStringLiteral("notetitle")).toString();
            if (title.isEmpty())
                if (QlBookNote *note = tool->getNoteFromId(id))
                    title = note->firstText();
            m_mapsTabBar->addTabItemWithCompletition([title, id](StripTab *tab) {
                tab->titleLabel()->setText(title);
                tab->setProperty(kTagProperty, spaceTag(id));
            });
        }
        m_mapsTabBar->setLockArrangeTabs(false);
        m_mapsTabBar->rearrangeTabs();
    }
    const quint32 selected = focusId.isEmpty() ? 0 : spaceTag(focusId);
    bool any = false;
    for (StripTab *tab : m_mapsTabBar->items()) {
        // The second half of the condition covers a focused note whose checksum happens to be 0:
        // without it the root tab would be selected although the map shows another space.
        if (tagOf(tab) == selected && (selected != 0 || focusId.isEmpty())) {
            m_mapsTabBar->selectTab(tab);
            any = true;
        }
    }
    // A focus on an anchored note, a plain branch or a search has no tab of its own. The selection
    // is cleared then, so that no tab claims to be the space shown.
    if (!any)
        m_mapsTabBar->setSelectedTab(nullptr);
    QString ideaTitle;
    // A search is held in the focus id itself, as a prefix followed by the text searched for. It
    // has to be told apart before any note lookup, and the part after the prefix becomes the
    // title.
    if (focusId.startsWith(nbpane::searchPrefix())) {
        ideaTitle = focusId.mid(nbpane::searchPrefix().size());
    } else if (!focusId.isEmpty()) {
        ideaTitle = textOrGroupText(tool.get(), topicFocusNote());
        if (ideaTitle.isEmpty())
            ideaTitle = tr("Child Space");
    } else {
        ideaTitle = rootSpaceTitle();
    }
    m_ideaButton->setTitle(ideaTitle);
    // A screen reader hears which space the map shows, as the title says it.
    m_ideaButton->setAccessibleDescription(ideaTitle);
    ButtonLooks::alignVerticalWithSpacing(m_ideaButton, 2.0, false);
}

// Restyles the strip from the current theme colours and touches neither tabs nor selection. A
// fresh appearance object is filled completely before it is handed over. The highlighted tab takes
// the page colour and the others the background.
void NoteSearchViewController::updateTabsBar()
{
    auto appearance = std::make_shared<StripTabsAppearance>();
    const QColor background = nbpane::themeColor(QlTheme::Role::Background);
    const QColor page = nbpane::themeColor(QlTheme::Role::BookPage);
    const QColor text = nbpane::themeColor(QlTheme::Role::Text);
    QPalette p = m_mapsTabBar->palette();
    p.setColor(QPalette::Window, background);
    // palette() was read into a copy, so the new colour has no effect until it is set back.
    m_mapsTabBar->setPalette(p);
    appearance->tabBarBackgroundColor = background;
    appearance->tabBarHighlightColor = page;
    appearance->tabBackgroundColorHighlighted = page;
    appearance->tabBackgroundColorEnabled = background;
    appearance->tabLabelColorHighlighted = text;
    appearance->tabLabelColorEnabled = text;
    m_mapsTabBar->setAppearance(appearance);
}

void NoteSearchViewController::saveMapSketch()
{
    // The map sketches are saved by the map itself as they are drawn; nothing waits here.
}

// A click on a tab means one of two things. On the child map already shown it opens the menu for
// renaming, reverting and deleting; on any other tab it switches the focus. The root tab never
// opens the menu, since its tag is 0.
void NoteSearchViewController::tabBarDidChangeTabItem(StripTabBar *, StripTab *tab)
{
    if (!tab)
        return;
    const quint32 tag = tagOf(tab);
    if (tab->isHighlighted() && tag != 0) {
        if (topicFocusNoteId().isEmpty())
            return;
        std::shared_ptr<QlModelTool> tool = modelTool();
        QlBookNote *focus = topicFocusNote();
        QVariantList rows;
        // Each row carries the tag as its parameter, not a note pointer. The menu can stay open
        // while notes change, and renameTab, deleteTab and revertTab look the note up afresh from
        // the tag.
        auto row = [&](const QString &title, const char *selector) {
            rows << QVariantMap{{QStringLiteral("title"), title},
                                {QStringLiteral("object"), QlMenuCommands::object(this)},
                                {QStringLiteral("selector"), QlMenuCommands::boxedSelector(QString::fromLatin1(selector))},
                                {QStringLiteral("param"), tag}};
        };
        row(tr("RenameNotebook"), "renameTab:");
        // Reverting is offered only when the focused map has child notes linked in mindlinks.
        if (focus && !focus->mindlinks().isEmpty())
            row(tr("Revert to a branch"), "revertTab:");
        row(tr("DeleteNotebook"), "deleteTab:");
        dismissPanePopover(false);
        PaneMenu how;
        how.name = tr("Space");
        // The height follows the number of rows at 44 each: 88 for two rows, 132 when the revert
        // row is present. It must be computed after the last row is added.
        how.size = QSize(300, int(44 * rows.size()));
        how.flat = true;
        // Both origins are mapped to the window and subtracted, which gives the tab's place in the
        // view's coordinates. With the tab at (400, 60) and the view at (300, 40) the anchor
        // starts at (100, 20).
        const QRect anchor(tab->mapTo(view()->window(), QPoint()) - view()->mapTo(view()->window(), QPoint()),
                           tab->size());
        presentPaneMenu(rows, anchor, view(), how);
        return;
    }
    saveScrollPos();
    saveMapSketch();
    // Read before selectTab, which may change the highlight; read afterwards, it could make every
    // click look like one on the selected tab and the focus would never move.
    const bool wasSelected = tab->isHighlighted();
    m_mapsTabBar->selectTab(tab);
    if (wasSelected)
        return;
    if (tag == 0) {
        changeFocusToNote(nullptr);
        return;
    }
    std::shared_ptr<QlModelTool> tool = modelTool();
    // The tool is not tested for null here because draftList() is empty without one, so the body
    // never runs. A tag matching no draft leaves the focus as it is.
    for (const QVariantMap &d : draftList()) {
        const QString id = d.value(QStringLiteral("noteid")).toString();
        if (spaceTag(id) == tag) {
            if (QlBookNote *note = tool->getNoteFromId(id))
                changeFocusToNote(note);
            return;
        }
    }
}

void NoteSearchViewController::leaveGoneSpace()
{
    // An undo took away the child map or branch shown (an Undo of the map's making): the pane
    // goes back to the root space, as deleting the child map does, where it stood in a space
    // of a note that is gone, named "Child Space" over the root's nodes.
    const QString focus = topicFocusNoteId();
    if (focus.isEmpty() || focus.startsWith(QLatin1String("SEARCH:")))
        return;
    std::shared_ptr<QlModelTool> tool = modelTool();
    // Without a tool it cannot be told whether the note is gone, so the focus is kept, just as
    // when the note is found.
    if (!tool || tool->getNoteFromId(focus))
        return;
    changeFocusToNote(nullptr);
    // The step's own refreshes came first, in the space that is gone; the focus refresh that
    // follows so soon after them is passed over, so the spaces are named again here.
    refreshTabsBar();
}

// Moves the map to another space; null means the root. The order matters: the scroll position is
// saved and the previous id noted while the old focus still stands, then the new focus is set, and
// only then are the views told. The position in the new space is loaded later, by a delayed call.
void NoteSearchViewController::changeFocusToNote(QlBookNote *note)
{
    saveScrollPos();
    saveMapSketch();
    QlBookNote *previous = topicFocusNote();
    const QString previousId = previous ? previous->noteid() : QString();
    setTopicFocusNoteId(note ? note->noteid() : QString());
    if (note)
        note->_setMindClose(note->draft());
    // When the map view answers true, the method ends here: no zoom reset, no scroll loading and
    // no refresh notices follow. The focus id itself has already been changed by then.
    if (m_map && m_map->mindmapView() && m_map->mindmapView()->checkFocusChange(previousId))
        return;
    // A guarded pointer, since the map may be destroyed during the 300 ms wait; the lambda then
    // finds null and does nothing.
    QPointer<MindMapScrollView> map(m_map);
    DelayedCall::perform(this, QStringLiteral("focusZoom"), 300, [map] {
        if (map)
            map->zoomSelectionSet(nullptr);
    });
    DelayedCall::perform(this, QStringLiteral("focusLoadScrollPos"), 200, [this] { loadScrollPos(); });
    post(QStringLiteral("UpdateFromFocusChanged"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), m_map ? static_cast<QObject *>(m_map.data()) : this,
        {{QStringLiteral("topicid"), m_currTopic}, {QStringLiteral("norefreshhighlights"), true}});
    if (!previousId.isEmpty()) {
        // Only the id is captured. The note left behind may be deleted within the 400 ms, so it is
        // looked up again and announced only if it still exists. The board is synced in either
        // case.
        DelayedCall::perform(this, QStringLiteral("showSpaceLeft"), 400, [this, previousId] {
            std::shared_ptr<QlModelTool> tool = modelTool();
            if (QlBookNote *left = tool ? tool->getNoteFromId(previousId) : nullptr)
                post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(left)}});
            board()->syncToExternal(false);
        });
    } else {
        DelayedCall::perform(this, QStringLiteral("showSpaceLeft"), 200, [this] { board()->syncToExternal(false); });
    }
}

// ----- Rename, delete, revert -----

namespace {

// Finds the draft behind a tag by hashing each id in turn; the first match wins. Only child maps
// are searched, so a tag whose draft has since been deleted or reverted gives null, and callers
// stop there.
QlBookNote *noteOfTag(QlModelTool *tool, const QList<QVariantMap> &drafts, quint32 tag)
{
    for (const QVariantMap &d : drafts) {
        const QString id = d.value(QStringLiteral("noteid")).toString();
        if (NoteSearchViewController::spaceTag(id) == tag)
            return tool->getNoteFromId(id);
    }
    return nullptr;
}

} // namespace

void NoteSearchViewController::renameTab(quint32 tag)
{
    dismissPanePopover(true);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? noteOfTag(tool.get(), draftList(), tag) : nullptr;
    if (!note)
        return;
    const QString current = note->notetitle().isEmpty() ? note->firstText() : note->notetitle();
    // A cancelled question returns an empty string, which renameSpace refuses, so no separate test
    // for Cancel is needed.
    renameSpace(tag, askSpaceName(current));
}

// Returns the name as typed, neither trimmed nor put through makeTitle, or an empty string on
// Cancel. If m_renameQuestion is set it answers instead and no dialog appears.
QString NoteSearchViewController::askSpaceName(const QString &current)
{
    if (m_renameQuestion)
        return m_renameQuestion(current);
    QInputDialog dialog(view());
    dialog.setWindowTitle(tr("RenameNotebook"));
    dialog.setLabelText(tr("Input space name"));
    dialog.setTextValue(current);
    dialog.setOkButtonText(tr("OKButton"));
    dialog.setCancelButtonText(tr("CancelButton"));
    // The name chosen whole: what is typed first replaces it.
    if (auto *field = dialog.findChild<QLineEdit *>())
        field->selectAll();
    // OK only while the name is not empty.
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    auto sync = [buttons](const QString &t) {
        if (buttons && buttons->button(QDialogButtonBox::Ok))
            buttons->button(QDialogButtonBox::Ok)->setEnabled(!t.trimmed().isEmpty());
    };
    connect(&dialog, &QInputDialog::textValueChanged, &dialog, sync);
    // The signal fires only when the text changes, so the starting state has to be set by hand.
    // Without this call OK would be enabled on an empty name until the first key press.
    sync(current);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

// Asks for a name right after a child map was made. madeStep is handed on as the undo step to join
// with the rename. A note that is gone or no longer a draft is left alone.
void NoteSearchViewController::nameNewSpace(const QString &noteid, quint64 madeStep)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
    if (!note || !note->draft())
        return;
    const QString made = note->notetitle();
    const QString typed = askSpaceName(made);
    // Escape, or Return on the name as it stood, keeps the name it was made with.
    if (typed.trimmed().isEmpty() || QlNoteMarkup::makeTitle(typed) == made)
        return;
    renameSpace(spaceTag(noteid), typed, madeStep);
}

// Returns true only when the title was written. All checks come before the undo group opens, so
// every path that opens it also closes it. Everything stored, including the copy in the group
// note, changes within that one group, and the notices go out after it has closed.
bool NoteSearchViewController::renameSpace(quint32 tag, const QString &text, quint64 joining)
{
    if (text.trimmed().isEmpty())
        return false;
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? noteOfTag(tool.get(), draftList(), tag) : nullptr;
    if (!note)
        return false;
    QlUndoManager::sharedInstanceWith(tool->managedObjectContext())
        ->beginUndoGroupJoining(joining, QStringLiteral("newGroupNote"),
                                {{QStringLiteral("noteid"), note->noteid()},
                                 {QStringLiteral("topicid"), note->topicid()}});
    note->setNotetitle(QlNoteMarkup::makeTitle(text));
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // A group note keeps a copy of this note's text among its comments. That copy has to be
    // renewed in the same step, or the group would go on showing the old name.
    if (!note->groupnoteid().isEmpty()) {
        if (QlBookNote *group = tool->getNoteFromId(note->groupnoteid())) {
            QVariantList comments = group->notes();
            bool changed = false;
            for (QVariant &c : comments) {
                QVariantMap entry = c.toMap();
                if (entry.value(QStringLiteral("noteid")).toString() == note->noteid()) {
                    // allNoteText() is read after setNotetitle, so that the copy is taken from the
                    // note as renamed.
                    entry.insert(QStringLiteral("q_htext"), note->allNoteText());
                    // toMap() returned a copy; the changed entry must be put back into the list to
                    // count.
                    c = entry;
                    changed = true;
                }
            }
            if (changed) {
                group->setNotesAndUpdateMediaList(comments);
                // The group takes the date just stored on the note instead of reading the clock
                // again, so the two carry the same time.
                group->setNote_date(note->valueForKey(QStringLiteral("note_date")).toDateTime());
            }
        }
    }
    tool->setTopicDirty(note->topicid());
    tool->endUndoGroup();
    post(QStringLiteral("UpdateFromFocusChanged"));
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), note->topicid()}});
    return true;
}

// Deletes a child map with everything under it and returns the pane to the root space. It asks
// first only if something besides the map itself would be lost; an empty child map goes without a
// question.
void NoteSearchViewController::deleteTab(quint32 tag)
{
    saveMapSketch();
    dismissPanePopover(true);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? noteOfTag(tool.get(), draftList(), tag) : nullptr;
    if (!note || note->noteid().isEmpty() || note->topicid().isEmpty())
        return;
    // Copied before the question and the deletion, because the note pointer must not be relied on
    // after either of them.
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    const int tree = int(tool->getAllChildnotesOfNote(note).size());
    QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(topicid, noteid, QString(), 0, false);
    const int sketches = sketch ? int(sketch->notes().size()) : 0;
    if (tree > 1 || sketches > 0) {
        // Counted without the child map itself: the notes under it and the sketch entries.
        const QString message = tr("DeleteNoteTreeWarning %n", nullptr, tree - 1 + sketches);
        bool confirmed = false;
        if (m_deleteQuestion) {
            confirmed = m_deleteQuestion(message);
        } else {
            // The destructive choice is never the default nor the escape: Escape and closing
            // the dialog keep the map.
            QMessageBox box(QMessageBox::Warning, tr("DeleteNoteWarningTitle"), message, QMessageBox::NoButton, view());
            QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
            QPushButton *cancel = box.addButton(tr("CancelButton"), QMessageBox::RejectRole);
            box.setDefaultButton(cancel);
            box.setEscapeButton(cancel);
            box.exec();
            confirmed = box.clickedButton() == remove;
        }
        if (!confirmed)
            return;
        // The question runs its own event loop, during which the note can disappear. It is fetched
        // again so that no undo group is opened for a note that is already gone.
        note = tool->getNoteFromId(noteid);
        if (!note)
            return;
    }
    tool->beginUndoGroup(QStringLiteral("deleteNoteTree"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}});
    QStringList deleted;
    tool->deleteBookNoteTreeAuthorNoteidLstEverMap(noteid, QString(), &deleted, nullptr);
    // Cards tied to the deleted notes are removed in the same undo group. The list filled by the
    // tree deletion is the input here, so this has to come second.
    for (const QVariantMap &card : tool->getCardsAssociatedWithNotes(deleted)) {
        const QString id = card.value(QStringLiteral("noteid")).toString();
        if (!id.isEmpty())
            tool->deleteBookNoteClearTopicHashtags(id, false);
    }
    setTopicFocusNoteId(QString());
    tool->clearHashtagsOfTopic(topicid);
    tool->setTopicDirty(topicid);
    tool->endUndoGroup();
    post(QStringLiteral("UpdateFromFocusChanged"));
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
}

// Turns a child map back into an ordinary branch: the notes stay and only the draft state goes.
// The pane then shows the nearest enclosing child map, or the root if there is none.
void NoteSearchViewController::revertTab(quint32 tag)
{
    saveMapSketch();
    dismissPanePopover(true);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? noteOfTag(tool.get(), draftList(), tag) : nullptr;
    if (!note)
        return;
    // The space that holds the branch afterwards: the nearest enclosing child map.
    QlBookNote *outer = nullptr;
    // Remembers the notes already passed, starting with this one, so that a loop in the parent
    // links ends the walk instead of hanging it. For A inside plain branch B inside child map C,
    // the walk passes B and stops at C.
    QSet<QString> seen{note->noteid()};
    for (QlBookNote *p = note->parentNote(); p && !seen.contains(p->noteid()); p = p->parentNote()) {
        seen.insert(p->noteid());
        if (p->draft()) {
            outer = p;
            break;
        }
    }
    const QString topicid = note->topicid();
    tool->beginUndoGroup(QStringLiteral("RevertDraft"),
                         {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), topicid}});
    note->setGroupMode(false);
    note->setDraft(false);
    note->_setMindClose(false);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    clearDictNotesInfo(note);
    setTopicFocusNoteId(outer ? outer->noteid() : QString());
    tool->setTopicDirty(topicid);
    tool->savedb();
    tool->endUndoGroup();
    post(QStringLiteral("UpdateFromFocusChanged"));
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
    const QString id = note->noteid();
    // Waits 200 ms after the refresh notices before bringing the reverted branch into view. The
    // note is looked up again by id, as it may be gone by then.
    DelayedCall::perform(this, QStringLiteral("showReverted"), 200, [this, id] {
        std::shared_ptr<QlModelTool> t = modelTool();
        if (QlBookNote *n = t ? t->getNoteFromId(id) : nullptr)
            post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(n)}});
    });
}

// Removes the note's entries from the topic's dictNotesInfo option. A note still listed in
// anchorNoteIds keeps its entry, and a topic without the option is not written to.
void NoteSearchViewController::clearDictNotesInfo(QlBookNote *note)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || !note || note->noteid().isEmpty())
        return;
    QlBookNote *current = focusNote();
    QlTopic *topic = tool->getTopicFromId(current ? current->topicid() : note->topicid());
    if (!topic)
        return;
    QVariantMap options = topic->options();
    const QStringList anchored =
        QlModelTool::mindlinksToArray(options.value(QStringLiteral("anchorNoteIds")).toString());
    if (anchored.contains(note->noteid()) || !options.contains(QStringLiteral("dictNotesInfo")))
        return;
    QVariantList kept;
    for (const QVariant &entry : options.value(QStringLiteral("dictNotesInfo")).toList())
        if (entry.toMap().value(QStringLiteral("noteid")).toString() != note->noteid())
            kept << entry;
    // The key is dropped with its last entry, so an empty list is never stored and the contains()
    // test above stays meaningful.
    if (kept.isEmpty())
        options.remove(QStringLiteral("dictNotesInfo"));
    else
        options.insert(QStringLiteral("dictNotesInfo"), kept);
    // options was a copy, so the change reaches the topic only through this call.
    topic->setOptions(options);
}
