// SPDX-License-Identifier: AGPL-3.0-or-later
// The mind-map switcher's row menus and commands: title dictionary and its colour, anchoring,
// handwriting placement, floating, reordering and the notebook pane's map-tab commands.
#include "IdeaSwitchController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QPushButton>

namespace {

// Builds the menus of the switcher's rows and carries out the commands chosen in them. A click
// turns the state of the row's note and topic into row maps; showMenu() registers the handlers
// those rows name and opens a popover that the controller keeps. Most commands edit a copy of a
// topic's or note's options, write it back, mark the topic dirty and save, then refresh or notify.
// Tab commands go through the host to the notebook pane instead. An empty noteid stands for the
// root row throughout.
constexpr qint32 kDraftFlag = 0x8000000;

// Looks up the source text for a key and translates that, so "RenameNotebook" shows as "Rename". A
// key not in the table serves as its own text.
QString cmdText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"Blue", "Blue"},
        {"Green", "Green"},
        {"Red", "Red"},
        {"Purple", "Purple"},
        {"Open in float view", "Open in float view"},
        {"Reorder", "Reorder"},
        {"RenameNotebook", "Rename"},
        {"Revert to a branch", "Revert to a branch"},
        {"DeleteNotebook", "Delete"},
        {"Anchor", "Anchor"},
        {"Title Dictionary", "Title Dictionary"},
        {"Handwriting at the bottom", "Handwriting at the bottom"},
        {"Title Link is enabled", "Title links are now on for this notebook."},
        {"OKButton", "OK"},
    };
    return QCoreApplication::translate("StudySwitchers", texts.value(QString::fromLatin1(key), key));
}

// Null when there is no application delegate or the window's controller is not of this class;
// callers have to check.
QlUIZizidozevuController *cmdBoard(QWidget *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window)) : nullptr;
}

// Skipping empty parts matters: an empty string gives no ids rather than one empty id, which would
// match the root row's empty noteid and make it look anchored.
QStringList cmdIds(const QString &mindlinks)
{
    return mindlinks.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// Removes the first entry of `noteid` from the list under "dictNotesInfo" (the key goes with
// its last entry); true when one was there.
bool cmdRemoveDictEntry(QVariantMap &options, const QString &noteid)
{
    QVariantList list = options.value(QStringLiteral("dictNotesInfo")).toList();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toMap().value(QStringLiteral("noteid")).toString() == noteid) {
            list.removeAt(i);
            // The key is removed rather than left with an empty list because branchDictionary()
            // tests for its presence.
            if (list.isEmpty())
                options.remove(QStringLiteral("dictNotesInfo"));
            else
                options.insert(QStringLiteral("dictNotesInfo"), list);
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Host ----

void IdeaSwitchHost::refreshTextLinks(const QString &topicid)
{
    if (QlUIZizidozevuController *board = cmdBoard(window))
        board->refreshTextLinks(topicid);
}

void IdeaSwitchHost::alert(const QString &message)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (AppPrompts *prompts = app ? app->prompts() : nullptr)
        prompts->runAlert({message, QString(), QString(), {cmdText("OKButton")}});
}

// True means that the pane has a map tab for this note, not that a command ran: an unknown command
// name also returns true. Without a board, a pane, a tab bar or a noteid it returns false and does
// nothing.
bool IdeaSwitchHost::mapTabCommand(const QString &command, const QString &noteid)
{
    QlUIZizidozevuController *board = cmdBoard(window);
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    StripTabBar *bar = pane ? pane->mapsTabBar() : nullptr;
    if (!bar || noteid.isEmpty())
        return false;
    // Tabs are matched by a number derived from the note id, and the pane's tab methods take that
    // same number.
    const quint32 tag = NoteSearchViewController::spaceTag(noteid);
    bool found = false;
    for (StripTab *tab : bar->items())
        found = found || tab->property("spaceTag").toUInt() == tag; // the pane tags its map tabs
    if (!found)
        return false;
    if (command == QLatin1String("rename"))
        pane->renameTab(tag);
    else if (command == QLatin1String("delete"))
        pane->deleteTab(tag);
    else if (command == QLatin1String("revert"))
        pane->revertTab(tag);
    return true;
}

void IdeaSwitchHost::refreshTabsBar()
{
    QlUIZizidozevuController *board = cmdBoard(window);
    if (NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr)
        pane->refreshTabsBar();
}

// ---- Popover ----

void IdeaSwitchController::setPopover(QlUIPopoverController *popover)
{
    // Replaces the pointer without closing the popover it held, so dismissMenu() has to be called
    // first, as showMenu() does.
    m_popover = popover;
}

void IdeaSwitchController::dismissMenu(bool animated)
{
    if (QlUIPopoverController *p = m_popover.data()) {
        // Cleared before dismissing, so a nested call finds no popover and does nothing.
        m_popover = nullptr;
        p->dismissPopoverAnimated(animated);
        // Commands call this while the popover's own menu may still be handling the click, so
        // deletion waits for the event loop. The menu is the popover's child and goes with it.
        p->deleteLater();
    }
}

// ---- Row kinds and menus ----

IdeaSwitchCell::Kind IdeaSwitchCell::kind() const
{
    // The root has no note. Otherwise one bit of zindex decides: 0x8000003 has the kDraftFlag bit
    // and gives ChildMap, 3 does not and gives Other. A note that can't be found also counts as
    // Other.
    if (noteid.isEmpty())
        return Root;
    auto tool = QlModelTool::globalInstance();
    QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
    return note && (note->zindex() & kDraftFlag) ? ChildMap : Other;
}

// The param of each row is its position in the names, from 0 for Blue to 3 for Purple, and comes
// back as the index in switchColorIndex(). The cast drops const because the row must carry the
// cell as a plain QObject pointer.
QVariantList IdeaSwitchCell::colorMenuRows() const
{
    QVariantList rows;
    const char *names[] = {"Blue", "Green", "Red", "Purple"};
    for (int i = 0; i < 4; ++i)
        rows << QVariantMap{{QStringLiteral("title"), cmdText(names[i])},
                            {QStringLiteral("object"), QVariant::fromValue<QObject *>(const_cast<IdeaSwitchCell *>(this))},
                            {QStringLiteral("selector"), QStringLiteral("switchColorIndex:")},
                            {QStringLiteral("param"), i},
                            {QStringLiteral("checked"), colorIndex == i}};
    return rows;
}

// Only reads state, so anchor() can call it again to refresh an open menu. The root gets 2 rows, a
// plain branch 4, and a child map 5 to 7, depending on whether floating and reverting are offered.
QVariantList IdeaSwitchCell::commandMenuRows() const
{
    auto tool = QlModelTool::globalInstance();
    IdeaSwitchController *c = controller;
    if (!tool || !c)
        return {};
    const Kind k = kind();
    QlBookNote *note = k == Root ? nullptr : tool->getNoteFromId(noteid);
    // A note's own topic is used; the controller's current topic stands in for the root row or a
    // note that can't be found.
    QlTopic *t = note ? tool->getTopicFromId(note->topicid()) : c->currentTopic();
    const QVariantMap topicOptions = t ? t->options() : QVariantMap();
    const QVariantMap noteOptions = note ? note->options() : QVariantMap();
    // The note's own value wins whenever the key is present, even when it is false; only a note
    // without the key takes over the topic's value.
    const bool bottom = noteOptions.contains(QStringLiteral("mindmapBottom"))
                            ? noteOptions.value(QStringLiteral("mindmapBottom")).toBool()
                            : topicOptions.value(QStringLiteral("mindmapBottom")).toBool();
    const bool anchored = cmdIds(topicOptions.value(QStringLiteral("anchorNoteIds")).toString()).contains(noteid);
    bool inDictionary = false;
    // An entry without "noteid" reads as an empty string, which would match the root row if empty
    // ids were not ruled out.
    for (const QVariant &v : topicOptions.value(QStringLiteral("dictNotesInfo")).toList())
        inDictionary = inDictionary || (!noteid.isEmpty() && v.toMap().value(QStringLiteral("noteid")).toString() == noteid);
    // The two defaults differ: a missing "enableTextLinks" means off, a missing "selfDictionary"
    // means on. branchDictionary() reads them the same way.
    const bool ownDictionary = topicOptions.value(QStringLiteral("enableTextLinks")).toBool()
                               && topicOptions.value(QStringLiteral("selfDictionary"), true).toBool();
    const QVariant self = QVariant::fromValue<QObject *>(const_cast<IdeaSwitchCell *>(this));
    // Takes the extra keys by value and adds the three that every row needs; a title, object or
    // selector among the extras would be overwritten.
    auto row = [&](const char *title, const char *selector, QVariantMap more = {}) {
        more.insert(QStringLiteral("title"), cmdText(title));
        more.insert(QStringLiteral("object"), self);
        more.insert(QStringLiteral("selector"), QString::fromLatin1(selector));
        return more;
    };
    QVariantList rows;
    // The map that has the focus keeps this row, but disabled.
    if (k == ChildMap && !c->fromDraft())
        rows << row("Open in float view", "floatTab:", {{QStringLiteral("disabled"), noteid == c->focusNoteId()}});
    if (k != Root)
        rows << row("Reorder", "reorder:");
    if (k == ChildMap) {
        rows << row("RenameNotebook", "renameTab:");
        if (note && !note->mindlinks().isEmpty())
            rows << row("Revert to a branch", "revertTab:");
        rows << row("DeleteNotebook", "deleteTab:");
    }
    if (k == Other)
        rows << row("Anchor", "anchor:", {{QStringLiteral("switch"), true}, {QStringLiteral("checked"), anchored}});
    // A plain branch can use this switch only while anchored, which matches anchor() dropping its
    // dictionary entry along with the anchor. The root and child maps have no such condition.
    if (k == Root)
        rows << row("Title Dictionary", "branchDictionary:", {{QStringLiteral("switch"), true}, {QStringLiteral("checked"), ownDictionary}});
    else
        rows << row("Title Dictionary", "branchDictionary:",
                    {{QStringLiteral("switch"), true}, {QStringLiteral("checked"), inDictionary},
                     {QStringLiteral("disabled"), k == Other && !anchored}});
    // The sketch feature is off in this system: no sketch background row.
    rows << row("Handwriting at the bottom", "toggleSketchBottom:", {{QStringLiteral("switch"), true}, {QStringLiteral("checked"), bottom}});
    return rows;
}

void IdeaSwitchCell::showMenu(const QVariantList &rows, int width, QWidget *from)
{
    IdeaSwitchController *c = controller;
    if (!c)
        return;
    // The old popover has to go before setPopover() below overwrites the only pointer to it kept
    // by the controller.
    c->dismissMenu(false);
    // All handlers are registered on each showing, whichever rows are passed. The names must match
    // the "selector" strings of the row builders, and a new command needs an entry in both places.
    QlMenuCommands::registerCommand(this, QStringLiteral("switchColorIndex:"), [this](const QVariant &v) { switchColorIndex(v.toInt()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("floatTab:"), [this](const QVariant &) { floatTab(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("reorder:"), [this](const QVariant &) { reorder(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("renameTab:"), [this](const QVariant &) { renameTab(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("revertTab:"), [this](const QVariant &) { revertTab(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteTab:"), [this](const QVariant &) { deleteTab(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("anchor:"), [this](const QVariant &) { anchor(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("branchDictionary:"), [this](const QVariant &) { branchDictionary(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("toggleSketchBottom:"), [this](const QVariant &) { toggleSketchBottom(); });
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(44);
    menu->setCommandTable(rows);
    // The height follows from the row count and the row height set above: 4 rows give 176. Change
    // both 44s together.
    const QSize size(width, int(rows.size()) * 44);
    menu->setPreferredContentSize(size);
    auto *popover = new QlUIPopoverController(menu, 2, c);
    // The popover owns the menu, so deleting the popover in dismissMenu() frees both.
    menu->setParent(popover);
    popover->setPopoverPreferContentSize(size);
    c->setPopover(popover);
    QWidget *host = c->view();
    const QRect anchor = QlUIPopoverController::anchorRect(from, host);
    // With a hidden view the popover is still built and stored, only not presented.
    if (host->window() && host->isVisible())
        popover->presentPopoverFromRect(anchor, host, PopoverArrow::Up | PopoverArrow::Down, true);
}

void IdeaSwitchCell::titleClick()
{
    showMenu(colorMenuRows(), 200, m_title);
}

void IdeaSwitchCell::menuClick()
{
    showMenu(commandMenuRows(), 300, m_menu);
}

// ---- Commands ----

void IdeaSwitchCell::storeTopicOptions(QlTopic *topic, const QVariantMap &options)
{
    // Replaces the whole option map, so callers pass a full, edited copy and not just the changed
    // keys. The topic must not be null, and it is marked dirty before the save.
    auto tool = QlModelTool::globalInstance();
    topic->setOptions(options);
    tool->setTopicDirty(topic->topicid());
    tool->savedb();
}

void IdeaSwitchCell::switchColorIndex(int index)
{
    IdeaSwitchController *c = controller;
    QlTopic *t = c ? c->currentTopic() : nullptr;
    if (!t)
        return;
    c->dismissMenu(true);
    QVariantMap options = t->options();
    QVariantList list = options.value(QStringLiteral("dictNotesInfo")).toList();
    // The root's colour is kept in the topic's own "dictIndex", a branch's colour in its
    // dictionary entry. A branch without an entry has nowhere to store one, so its colour stays
    // unset.
    if (noteid.isEmpty()) {
        options.insert(QStringLiteral("dictIndex"), index);
    } else {
        for (QVariant &v : list) {
            QVariantMap e = v.toMap();
            if (e.value(QStringLiteral("noteid")).toString() == noteid) {
                e.insert(QStringLiteral("index"), index);
                // toMap() returned a copy, so the edited map has to be put back into the list.
                v = e;
            }
        }
    }
    // An empty list is no list: the key is not stored for the root's colour alone.
    if (!list.isEmpty())
        options.insert(QStringLiteral("dictNotesInfo"), list);
    storeTopicOptions(t, options);
    // Two separate refreshes: the host's reaches the board, the controller's own follows.
    c->host()->refreshTextLinks(t->topicid());
    c->refreshTextLinks();
}

// Flips the row's place in the title dictionary. Title links are switched on, with an alert, when
// the first user of them appears. They are switched off again only when the root is off, no branch
// entry remains and "dicTopics" is empty.
void IdeaSwitchCell::branchDictionary()
{
    IdeaSwitchController *c = controller;
    QlTopic *t = c ? c->currentTopic() : nullptr;
    if (!t)
        return;
    QVariantMap o = t->options();
    const QString self = QStringLiteral("selfDictionary"), links = QStringLiteral("enableTextLinks");
    const bool noTopics = o.value(QStringLiteral("dicTopics")).toList().isEmpty();
    if (!noteid.isEmpty()) {
        // The attempt to remove doubles as the test: true means that the branch was listed and is
        // now out, false means that it has to be added.
        if (cmdRemoveDictEntry(o, noteid)) {
            // A missing "selfDictionary" counts as on, so only an explicit false lets the links be
            // switched off here.
            const bool rootOff = o.contains(self) && !o.value(self).toBool();
            if (rootOff && !o.contains(QStringLiteral("dictNotesInfo")) && noTopics)
                o.insert(links, false);
        } else {
            if (!o.value(links).toBool()) {
                o.insert(links, true);
                c->host()->alert(cmdText("Title Link is enabled"));
            }
            QVariantList list = o.value(QStringLiteral("dictNotesInfo")).toList();
            list << QVariantMap{{QStringLiteral("noteid"), noteid}};
            o.insert(QStringLiteral("dictNotesInfo"), list);
        }
    } else {
        // With links on and "selfDictionary" missing, s becomes false and is stored, and the links
        // go off if nothing else uses them. With links on and the value false, it simply becomes
        // true.
        const bool s = !o.value(self, true).toBool();
        const bool on = o.value(links).toBool();
        o.insert(self, s);
        if (!s && on) {
            if (o.value(QStringLiteral("dictNotesInfo")).toList().isEmpty() && noTopics)
                o.insert(links, false);
        } else if (!on) {
            // With links off, the flipped value does not count: the click means "turn on", so both
            // keys are set to true, overwriting the s stored just above.
            o.insert(links, true);
            o.insert(self, true);
            c->host()->alert(cmdText("Title Link is enabled"));
        }
    }
    storeTopicOptions(t, o);
    c->host()->refreshTextLinks(t->topicid());
    c->refreshTextLinks();
}

// Adds the note to its topic's anchors or takes it out. It works on the topic the note belongs to,
// and the root row, having no note, does nothing.
void IdeaSwitchCell::anchor()
{
    IdeaSwitchController *c = controller;
    auto tool = QlModelTool::globalInstance();
    QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    QlTopic *t = note ? tool->getTopicFromId(note->topicid()) : nullptr;
    if (!c || !t)
        return;
    QVariantMap o = t->options();
    QStringList ids = cmdIds(o.value(QStringLiteral("anchorNoteIds")).toString());
    if (ids.contains(noteid)) {
        ids.removeAll(noteid);
        // A plain branch leaves the dictionary with its anchor; a child map keeps its entry.
        if (!(note->zindex() & kDraftFlag))
            cmdRemoveDictEntry(o, noteid);
    } else {
        ids << noteid;
    }
    // An absent key and an empty list read the same through cmdIds(), so no empty value is stored.
    if (ids.isEmpty())
        o.remove(QStringLiteral("anchorNoteIds"));
    else
        o.insert(QStringLiteral("anchorNoteIds"), QlModelTool::arrayToMindlinks(ids));
    t->setOptions(o);
    tool->setTopicDirty(note->topicid());
    tool->savedb();
    // The menu stays open after this switch, and its rows are rebuilt because the anchor decides
    // whether a plain branch may use the Title Dictionary row.
    if (QlUIPopoverController *p = c->popover()) {
        if (auto *menu = qobject_cast<QlUIMenuController *>(p->contentViewController())) {
            menu->setCommandTable(commandMenuRows());
            menu->reloadData();
        }
    }
}

void IdeaSwitchCell::toggleSketchBottom()
{
    IdeaSwitchController *c = controller;
    auto tool = QlModelTool::globalInstance();
    QlTopic *t = c ? c->currentTopic() : nullptr;
    if (!t || !tool)
        return;
    QlBookNote *note = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid);
    const QString key = QStringLiteral("mindmapBottom");
    QVariantMap noteOptions = note ? note->options() : QVariantMap();
    QVariantMap topicOptions = t->options();
    // The value in effect is flipped but written at the row's own level. With the topic at true
    // and no value on the note, the note gets false and from then on no longer follows the topic.
    const bool v = noteOptions.contains(key) ? noteOptions.value(key).toBool() : topicOptions.value(key).toBool();
    if (note) {
        noteOptions.insert(key, !v);
        note->setOptions(noteOptions);
        note->setNote_date(QDateTime::currentDateTimeUtc());
    } else if (noteid.isEmpty()) {
        topicOptions.insert(key, !v);
        t->setOptions(topicOptions);
    }
    tool->setTopicDirty(t->topicid());
    tool->savedb();
    // Posted after the save, so observers that read the database find the new value.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                                              {{QStringLiteral("topicid"), t->topicid()}});
}

void IdeaSwitchCell::toggleDisplayRoot()
{
    IdeaSwitchController *c = controller;
    auto tool = QlModelTool::globalInstance();
    QlTopic *t = c ? c->currentTopic() : nullptr;
    if (!t || !tool)
        return;
    // A missing "displayRoot" reads as false, so the first call sets it to true. For the root row
    // no option changes, but the topic is still saved and the notification posted.
    if (QlBookNote *note = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid)) {
        QVariantMap o = note->options();
        o.insert(QStringLiteral("displayRoot"), !o.value(QStringLiteral("displayRoot")).toBool());
        note->setOptions(o);
        note->setNote_date(QDateTime::currentDateTimeUtc());
    }
    tool->setTopicDirty(t->topicid());
    tool->savedb();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                                              {{QStringLiteral("topicid"), t->topicid()}});
}

// Adds the note's id at the end of its topic's "tocChildMindMapList" or removes it, so the list
// keeps the order in which notes were added. Needs no controller, only a note with a topic.
void IdeaSwitchCell::asTOC()
{
    auto tool = QlModelTool::globalInstance();
    QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    QlTopic *t = note ? tool->getTopicFromId(note->topicid()) : nullptr;
    if (!t)
        return;
    QVariantMap o = t->options();
    QStringList ids = cmdIds(o.value(QStringLiteral("tocChildMindMapList")).toString());
    if (ids.contains(noteid))
        ids.removeAll(noteid);
    else
        ids << noteid;
    if (ids.isEmpty())
        o.remove(QStringLiteral("tocChildMindMapList"));
    else
        o.insert(QStringLiteral("tocChildMindMapList"), QlModelTool::arrayToMindlinks(ids));
    storeTopicOptions(t, o);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTocList"), this);
}

void IdeaSwitchCell::floatTab()
{
    IdeaSwitchController *c = controller;
    auto tool = QlModelTool::globalInstance();
    if (!c || !tool)
        return;
    QVariantMap info{{QStringLiteral("topic"), c->host()->currTopic()},
                     {QStringLiteral("draft"), true},
                     {QStringLiteral("nofocus"), true}};
    // For the root row the "note" key is left out, so an observer has to cope with its absence.
    if (QlBookNote *note = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid))
        info.insert(QStringLiteral("note"), QVariant::fromValue(note));
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("OpenDraftMindMap"), this, info);
    // The row's own menu is closed here, after the map was asked for; the second notification is
    // for other popovers' observers.
    c->dismissMenu(false);
    center->postNotificationName(QStringLiteral("DismissPopover"), this);
}

// Closes the menu, then hands the row's draftPath to the controller, which runs the reordering.
void IdeaSwitchCell::reorder()
{
    if (IdeaSwitchController *c = controller) {
        c->dismissMenu(true);
        c->startReorder(draftPath);
    }
}

// The menu is closed before the pane is asked to rename. A note without a map tab is passed over
// by mapTabCommand(), whose result is not used, and the tab bar is refreshed either way.
void IdeaSwitchCell::renameTab()
{
    if (IdeaSwitchController *c = controller) {
        c->dismissMenu(false);
        c->host()->mapTabCommand(QStringLiteral("rename"), noteid);
        c->host()->refreshTabsBar();
    }
}

// Follows the same steps as renameTab(); the pane does the deleting, and no note or topic is
// touched here.
void IdeaSwitchCell::deleteTab()
{
    if (IdeaSwitchController *c = controller) {
        c->dismissMenu(false);
        c->host()->mapTabCommand(QStringLiteral("delete"), noteid);
        c->host()->refreshTabsBar();
    }
}

// The row for this is offered only for a child map whose note has mindlinks; that condition is
// checked in commandMenuRows(), not here.
void IdeaSwitchCell::revertTab()
{
    if (IdeaSwitchController *c = controller) {
        c->dismissMenu(false);
        c->host()->mapTabCommand(QStringLiteral("revert"), noteid);
    }
}
