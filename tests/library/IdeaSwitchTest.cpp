// SPDX-License-Identifier: AGPL-3.0-or-later
// The mind-map switcher over a notebook made in the test.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <library/IdeaSwitchController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>
#include <AccessibleTree.h>
#include <TestWait.h>

using namespace dbtest;

namespace {

class MapHost final : public IdeaSwitchHost
{
public:
    QString currTopic() override { return QStringLiteral("MAP"); }
    void changeFocusToNote(QlBookNote *note) override { focused << (note ? note->noteid() : QStringLiteral("root")); }
    void dismissPopover() override { ++dismissed; }
    bool notesEditable() override { return true; }
    QStringList focused;
    int dismissed = 0;
};

class IdeaSwitch : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        host = std::make_shared<MapHost>();
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid("MAP");
        t->setTitle("Map");
        topic = t;
    }
    void mapNote(const QString &id, const QString &links = {}, const QString &group = {})
    {
        QVariantMap values{{"noteid", id}, {"topicid", "MAP"}, {"notetitle", id}, {"mindlinks", links}};
        if (!group.isEmpty())
            values.insert("groupnoteid", group);
        insertNote(mainContext(), values);
    }
    static QVariantMap entry(const QString &id, bool draft = true)
    {
        QVariantMap e{{"noteid", id}, {"title", id}};
        if (draft)
            e.insert("draft", true);
        return e;
    }
    QStringList order(IdeaSwitchController &s)
    {
        QStringList out;
        for (const QVariantMap &e : s.childMindMaps())
            out << e.value("noteid").toString() + "/" + e.value("draftPath").toStringList().join(",");
        return out;
    }
    std::shared_ptr<MapHost> host;
    QlTopic *topic = nullptr;
};

} // namespace

TEST_F(IdeaSwitch, DraftPathsOrderTheRowsDepthFirst)
{
    // root -> A -> x -> B ; root -> C ; D is a member of group B ; E <-> F is a cycle
    mapNote("root", "A|C");
    mapNote("A", "x");
    mapNote("x", "B");
    mapNote("B");
    mapNote("C");
    mapNote("D", {}, "B");
    mapNote("E", "F");
    mapNote("F", "E");
    tool()->savedb();
    IdeaSwitchController s(host);
    // Supplied sorted by title, as the notebook pane does.
    s.setChildMindMaps({entry("A"), entry("B"), entry("C"), entry("D"), entry("E"), entry("F")});
    s.prepare();
    // A cycle ends the walk at the first repeated id.
    EXPECT_EQ(order(s), (QStringList{"A/", "B/A", "D/A,B", "C/", "E/E,F", "F/F,E"}));
    EXPECT_EQ(s.numberOfRows(0), 1);
    EXPECT_EQ(s.numberOfSections(), 3);
    // Rows are indented by their paths; the root row is the focused one.
    EXPECT_EQ(s.cellAt(1, 2)->draftPath, (QStringList{"A", "B"}));
    EXPECT_TRUE(s.isRowSelected(0, 0));
    // The parent map is reused until the notebook changes.
    EXPECT_FALSE(s.isDirty());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MindMapDirty"));
    EXPECT_TRUE(s.isDirty());
}

TEST_F(IdeaSwitch, ReorderingStoresTheGroupsOrder)
{
    mapNote("root", "P|Q|R");
    mapNote("P", "p1|p2");
    mapNote("p1");
    mapNote("p2");
    mapNote("Q");
    mapNote("R");
    tool()->savedb();
    IdeaSwitchController s(host);
    s.setChildMindMaps({entry("P"), entry("Q"), entry("R"), entry("p1"), entry("p2")});
    s.prepare();
    EXPECT_EQ(order(s), (QStringList{"P/", "p1/P", "p2/P", "Q/", "R/"}));
    // Reordering the top group: only its rows show and move.
    s.startReorder({});
    EXPECT_TRUE(s.isEditing());
    EXPECT_EQ(s.heightForRow(1, 1), 0) << "another group's row is hidden";
    EXPECT_FALSE(s.canMoveRow(1, 1));
    EXPECT_TRUE(s.canMoveRow(1, 4));
    EXPECT_EQ(s.heightForRow(0, 0), 0);
    EXPECT_TRUE(s.cellAt(1, 0)->menuBtn()->isHidden()) << "no menus while reordering";
    s.moveRow(4, 0); // R to the top
    EXPECT_EQ(order(s), (QStringList{"R/", "P/", "p1/P", "p2/P", "Q/"}));
    const QVariantMap stored = topic->options().value("draftSortMap").toMap();
    EXPECT_EQ(stored, (QVariantMap{{"R", "00000000"}, {"P", "00000001"}, {"Q", "00000002"}}));
    EXPECT_TRUE(topic->syncdirty().toBool());
    s.doneEditing();
    EXPECT_FALSE(s.isEditing());
    EXPECT_FALSE(s.cellAt(1, 0)->menuBtn()->isHidden());
    // The next opening, supplied in title order again, keeps the stored order.
    IdeaSwitchController again(host);
    again.setChildMindMaps({entry("P"), entry("Q"), entry("R"), entry("p1"), entry("p2")});
    again.prepare();
    EXPECT_EQ(order(again), (QStringList{"R/", "P/", "p1/P", "p2/P", "Q/"}));
}

TEST_F(IdeaSwitch, SelectionFocusesOrOpensTheDraftMap)
{
    mapNote("root", "A|B");
    mapNote("A");
    mapNote("B");
    tool()->savedb();
    QObject watcher;
    QList<Notification> heard;
    for (const char *name : {"OpenDraftMindMap", "CloseDraftMindMap"})
        NotificationCenter::defaultCenter()->addObserver(&watcher, name, nullptr, [&](const Notification &n) { heard << n; });

    IdeaSwitchController s(host);
    s.setChildMindMaps({entry("A"), entry("B")});
    s.setFocusNoteId("A");
    s.prepare();
    EXPECT_TRUE(s.isRowSelected(1, 0));
    EXPECT_FALSE(s.isRowSelected(0, 0));
    s.didSelectRow(1, 1);
    s.didSelectRow(0, 0);
    EXPECT_EQ(host->focused, (QStringList{"B", "root"}));
    EXPECT_EQ(host->dismissed, 2);

    // Opened for the draft-map window beside the main map (which shows B): B is dimmed, and
    // choosing it does nothing; A opens in the draft window.
    IdeaSwitchController draft(host);
    draft.setChildMindMaps({entry("A"), entry("B")});
    draft.setFromDraft(true);
    draft.setSplitMode(true);
    draft.setOtherFocusNoteId("B");
    draft.prepare();
    EXPECT_EQ(draft.numberOfSections(), 2);
    EXPECT_TRUE(draft.cellAt(1, 1)->dimmed);
    EXPECT_FALSE(draft.cellAt(1, 0)->dimmed);
    draft.didSelectRow(1, 1);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(host->dismissed, 2) << "the popover stays";
    draft.didSelectRow(1, 0);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().name, "OpenDraftMindMap");
    EXPECT_TRUE(heard.first().userInfo.value("draft").toBool());
    EXPECT_TRUE(heard.first().userInfo.contains("note"));

    // From the main map in split mode, choosing the draft window's space closes that window
    // first.
    heard.clear();
    IdeaSwitchController split(host);
    split.setChildMindMaps({entry("A"), entry("B")});
    split.setSplitMode(true);
    split.setOtherFocusNoteId("A");
    split.prepare();
    split.didSelectRow(1, 0);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().name, "CloseDraftMindMap");
    EXPECT_EQ(host->focused.last(), "A");
    NotificationCenter::defaultCenter()->removeObserver(&watcher);
}

TEST_F(IdeaSwitch, TitleDictionaryButtonsFollowTheLinksOption)
{
    mapNote("root", "A|B|C");
    mapNote("A");
    mapNote("B");
    mapNote("C");
    struct Case
    {
        const char *name;
        bool links;
        QVariant selfDictionary;
        QList<int> shownColours; // root, A, B, C; -1 hidden
    } cases[] = {
        {"links off", false, QVariant(), {-1, -1, -1, -1}},
        {"links on", true, QVariant(), {2, 1, 0, -1}},
        {"root excluded", true, false, {-1, 1, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap options{{"enableTextLinks", c.links},
                            {"dictIndex", 2},
                            {"dictNotesInfo", QVariantList{QVariantMap{{"noteid", "A"}, {"index", 1}},
                                                           QVariantMap{{"noteid", "B"}, {"index", 7}}}}};
        if (c.selfDictionary.isValid())
            options.insert("selfDictionary", c.selfDictionary);
        topic->setOptions(options);
        tool()->savedb();
        IdeaSwitchController s(host);
        s.setChildMindMaps({entry("A"), entry("B"), entry("C", false)});
        s.prepare();
        QList<int> shown;
        shown << (s.cellAt(0, 0)->titleBtn()->isHidden() ? -1 : s.cellAt(0, 0)->titleBtn()->property("colorIndex").toInt());
        for (int row = 0; row < 3; ++row) {
            QPushButton *b = s.cellAt(1, row)->titleBtn();
            shown << (b->isHidden() ? -1 : b->property("colorIndex").toInt());
        }
        // Colour 7 is out of range and shows colour 0.
        EXPECT_EQ(shown, c.shownColours);
    }
    // The level marker of a row is a dot of 30 × 25; unknown types are empty.
    IdeaSwitchController s(host);
    const QImage dot = s.levelPointImage(0);
    EXPECT_EQ(dot.size(), QSize(30, 25));
    EXPECT_GT(qAlpha(dot.pixel(15, 12)), 0);
    EXPECT_EQ(qAlpha(s.levelPointImage(5).pixel(15, 12)), 0);
}

namespace {

class CommandHost final : public IdeaSwitchHost
{
public:
    QString currTopic() override { return QStringLiteral("MAP"); }
    void changeFocusToNote(QlBookNote *) override {}
    void dismissPopover() override {}
    bool notesEditable() override { return true; }
    void refreshTextLinks(const QString &) override { ++refreshed; }
    void alert(const QString &message) override { alerts << message; }
    bool mapTabCommand(const QString &command, const QString &noteid) override
    {
        commands << command + ":" + noteid;
        return true;
    }
    void refreshTabsBar() override { ++tabsRefreshed; }
    QStringList alerts, commands;
    int refreshed = 0, tabsRefreshed = 0;
};

QStringList menuTitles(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows) {
        const QVariantMap m = r.toMap();
        QString t = m.value("title").toString();
        if (m.value("switch").toBool())
            t += m.value("checked").toBool() ? "[on]" : "[off]";
        if (m.value("disabled").toBool())
            t += "(disabled)";
        out << t;
    }
    return out;
}

} // namespace

TEST_F(IdeaSwitch, RowCommandsChangeTheNotebooksOptions)
{
    mapNote("root", "D|B");
    insertNote(mainContext(), {{"noteid", "D"}, {"topicid", "MAP"}, {"notetitle", "Draft"}, {"mindlinks", "d1"},
                               {"zindex", 0x8000000}});
    mapNote("d1");
    mapNote("B");
    tool()->savedb();
    auto commands = std::make_shared<CommandHost>();
    IdeaSwitchController s(commands);
    s.setChildMindMaps({entry("D"), entry("B", false)});
    s.prepare();
    IdeaSwitchCell *root = s.cellAt(0, 0);
    IdeaSwitchCell *draft = s.cellAt(1, 0);
    IdeaSwitchCell *branch = s.cellAt(1, 1);
    ASSERT_EQ(draft->noteid, "D");
    EXPECT_EQ(draft->kind(), IdeaSwitchCell::ChildMap);
    EXPECT_EQ(branch->kind(), IdeaSwitchCell::Other);
    EXPECT_EQ(root->kind(), IdeaSwitchCell::Root);
    EXPECT_EQ(menuTitles(draft->commandMenuRows()),
              (QStringList{"Open in float view", "Reorder", "Rename", "Revert to a branch", "Delete",
                           "Title Dictionary[off]", "Handwriting at the bottom[off]"}));
    EXPECT_EQ(menuTitles(branch->commandMenuRows()),
              (QStringList{"Reorder", "Anchor[off]", "Title Dictionary[off](disabled)", "Handwriting at the bottom[off]"}));
    EXPECT_EQ(menuTitles(root->commandMenuRows()), (QStringList{"Title Dictionary[off]", "Handwriting at the bottom[off]"}));

    // A branch's dictionary while title links are off turns them on, once.
    draft->branchDictionary();
    QVariantMap o = topic->options();
    EXPECT_TRUE(o.value("enableTextLinks").toBool());
    EXPECT_EQ(commands->alerts.size(), 1);
    EXPECT_EQ(o.value("dictNotesInfo").toList().size(), 1);
    // Colour 7 stored elsewhere shows colour 0, and no colour row is checked.
    o.insert("dictNotesInfo", QVariantList{QVariantMap{{"noteid", "D"}, {"index", 7}}});
    topic->setOptions(o);
    s.refreshTextLinks();
    draft = s.cellAt(1, 0);
    EXPECT_EQ(draft->titleBtn()->property("colorIndex").toInt(), 0);
    for (const QVariant &r : draft->colorMenuRows())
        EXPECT_FALSE(r.toMap().value("checked").toBool());
    draft->switchColorIndex(2);
    EXPECT_EQ(topic->options().value("dictNotesInfo").toList().first().toMap().value("index").toInt(), 2);
    // Removing the last entry: links stay on while the root's own dictionary counts as on...
    draft->branchDictionary();
    EXPECT_TRUE(topic->options().value("enableTextLinks").toBool());
    EXPECT_FALSE(topic->options().contains("dictNotesInfo"));
    // ...and go off when the root's own dictionary is off and nothing else is listed.
    root = s.cellAt(0, 0);
    draft = s.cellAt(1, 0);
    draft->branchDictionary();
    root->branchDictionary(); // root off (links on): entries remain, links stay
    EXPECT_FALSE(topic->options().value("selfDictionary").toBool());
    EXPECT_TRUE(topic->options().value("enableTextLinks").toBool());
    draft->branchDictionary();
    EXPECT_FALSE(topic->options().value("enableTextLinks").toBool());
    // The root turned on while links are off turns both on.
    root->branchDictionary();
    EXPECT_TRUE(topic->options().value("selfDictionary").toBool());
    EXPECT_TRUE(topic->options().value("enableTextLinks").toBool());
    // The root's colour goes to its own key; no branch list is made for it.
    ASSERT_FALSE(topic->options().contains("dictNotesInfo"));
    s.cellAt(0, 0)->switchColorIndex(3);
    EXPECT_EQ(topic->options().value("dictIndex").toInt(), 3);
    EXPECT_FALSE(topic->options().contains("dictNotesInfo"));

    // Anchoring: the first creates the key; un-anchoring drops the branch's dictionary entry.
    branch = s.cellAt(1, 1);
    branch->anchor();
    EXPECT_EQ(topic->options().value("anchorNoteIds").toString(), "B");
    branch->branchDictionary();
    EXPECT_EQ(menuTitles(branch->commandMenuRows())[2], "Title Dictionary[on]");
    branch->anchor();
    EXPECT_FALSE(topic->options().contains("anchorNoteIds"));
    EXPECT_EQ(menuTitles(branch->commandMenuRows())[2], "Title Dictionary[off](disabled)");

    // Handwriting placement on a branch without its own value stores the inverse of the
    // notebook's.
    o = topic->options();
    o.insert("mindmapBottom", true);
    topic->setOptions(o);
    branch->toggleSketchBottom();
    EXPECT_EQ(tool()->getNoteFromId("B")->options().value("mindmapBottom"), QVariant(false));
    EXPECT_TRUE(topic->options().value("mindmapBottom").toBool());
    root->toggleSketchBottom();
    EXPECT_FALSE(topic->options().value("mindmapBottom").toBool());
    // The table of contents list gains and loses the child map.
    draft->asTOC();
    EXPECT_EQ(topic->options().value("tocChildMindMapList").toString(), "D");
    draft->asTOC();
    EXPECT_FALSE(topic->options().contains("tocChildMindMapList"));
    // Map-tab commands go to the notebook pane.
    draft->renameTab();
    draft->revertTab();
    EXPECT_EQ(commands->commands, (QStringList{"rename:D", "revert:D"}));
    EXPECT_EQ(commands->tabsRefreshed, 1);
    // Opened for the draft window: no float row.
    s.setFromDraft(true);
    EXPECT_FALSE(menuTitles(draft->commandMenuRows()).contains("Open in float view"));
}

// A screen reader finds every row as a button named by its space, the current one marked,
// with the row's command button inside it; pressing a row chooses its space, pressing the
// command button opens the row's menu. While reordering, a row dragged onto another takes
// its place.
TEST_F(IdeaSwitch, RowsAndTheirCommandsAreReachableAndRowsDragIntoPlace)
{
    mapNote("root", "P|Q|R");
    mapNote("P");
    mapNote("Q");
    mapNote("R");
    tool()->savedb();
    IdeaSwitchController s(host);
    s.setChildMindMaps({entry("P"), entry("Q"), entry("R")});
    s.setFocusNoteId("Q");
    s.view()->resize(360, 4 * 44);
    s.prepare();
    s.view()->show();
    QCoreApplication::processEvents();
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(s.view());
    auto buttons = testsupport::accessibleByRole(tree, QAccessible::Button);
    for (const char *row : {"Map", "P", "Q (current)", "R"})
        EXPECT_TRUE(buttons.contains(row)) << row << " in " << buttons.keys().join(u',').toStdString();
    QAccessibleInterface *commands = nullptr;
    for (QAccessibleInterface *b : buttons.values("Commands of this map"))
        if (testsupport::accessibleAncestorNamed(b, "R"))
            commands = b;
    ASSERT_NE(commands, nullptr) << "the command button stands in its row";
    buttons.value("P")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    WAIT_FOR_EQ(host->focused, QStringList{"P"}, 2000);
    ASSERT_EQ(s.popover(), nullptr);
    commands->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    WAIT_FOR(s.popover() != nullptr, 2000);
    // The row's menu goes with the list.
    s.beginAppearanceTransition(false, false);
    s.endAppearanceTransition();
    EXPECT_EQ(s.popover(), nullptr);

    s.startReorder({});
    QCoreApplication::processEvents();
    auto send = [](QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    IdeaSwitchCell *from = s.cellAt(1, 2), *onto = s.cellAt(1, 0);
    ASSERT_TRUE(from && onto && from->isVisible() && onto->isVisible());
    const QPoint start = from->rect().center();
    const QPoint end = from->mapFromGlobal(onto->mapToGlobal(onto->rect().center()));
    send(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(from, QEvent::MouseMove, (start + end) / 2, Qt::LeftButton);
    send(from, QEvent::MouseMove, end, Qt::LeftButton);
    send(from, QEvent::MouseButtonRelease, end, Qt::NoButton);
    EXPECT_EQ(order(s), (QStringList{"R/", "P/", "Q/"}));
    EXPECT_EQ(host->focused, QStringList{"P"}) << "a drag chooses nothing";
}

// A child map's row shows a bulb, a branch shown by itself a target, the whole map neither.
TEST_F(IdeaSwitch, RowIconsTellChildMapsFromBranches)
{
    mapNote("root", "D|B");
    mapNote("D");
    mapNote("B");
    tool()->savedb();
    IdeaSwitchController s(host);
    s.setChildMindMaps({entry("D"), entry("B", false)});
    s.prepare();
    const struct
    {
        int section, row;
        const char *icon; // null: none
    } rows[] = {{0, 0, nullptr}, {1, 0, "idea"}, {1, 1, "focus"}};
    for (const auto &r : rows) {
        IdeaSwitchCell *cell = s.cellAt(r.section, r.row);
        ASSERT_NE(cell, nullptr);
        QLabel *icon = cell->iconView();
        if (!r.icon) {
            EXPECT_TRUE(icon->pixmap().isNull()) << r.section;
            continue;
        }
        EXPECT_FALSE(icon->pixmap().isNull()) << r.icon;
        EXPECT_EQ(icon->objectName(), r.icon);
    }
    EXPECT_NE(s.rowIconImage(true), s.rowIconImage(false));
}

// Rows indent by their draft paths, each step five sixths of the one above it, the icon first
// and the title after it; the root row has no icon, so its title starts where an icon would.
// The level marker is laid out but stays hidden.
TEST_F(IdeaSwitch, RowsIndentByFiveSixthsOfTheStepAbove)
{
    mapNote("root", "A");
    mapNote("A", "B");
    mapNote("B", "C");
    mapNote("C");
    tool()->savedb();
    IdeaSwitchController s(host);
    s.setChildMindMaps({entry("A"), entry("B"), entry("C")});
    s.prepare();
    s.view()->resize(340, 300);
    s.view()->show();
    QApplication::processEvents();
    const struct
    {
        int section, row;
        int iconX, textX; // textX of a row without icon: where its icon would be
    } rows[] = {
        {0, 0, 20, 20},           // the root: no icon
        {1, 0, 20, 56},           // A: no ancestor among the rows
        {1, 1, 40, 76},           // B under A: one step of 20
        {1, 2, 57, 93},           // C under B: 20 + 16.67
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        IdeaSwitchCell *cell = s.cellAt(r.section, r.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->iconView()->x(), r.iconX);
        EXPECT_EQ(cell->iconView()->size(), QSize(25, 25));
        EXPECT_EQ(cell->textLabel()->x(), r.textX);
        EXPECT_TRUE(cell->levelView()->isHidden());
        EXPECT_EQ(cell->menuBtn()->geometry().right(), cell->width() - 7);
    }
}
