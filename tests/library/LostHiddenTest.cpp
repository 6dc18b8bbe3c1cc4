// SPDX-License-Identifier: AGPL-3.0-or-later
// The lost-notes list and the hidden-notes dialog over the fixture store.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <library/HiddenNotesController.h>
#include <library/LostNotesViewController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <TestWait.h>

using namespace dbtest;

namespace {

// Exercises two library screens over a real store: the list of notes whose document is missing,
// and the dialog that brings hidden notes back. The helpers put notebooks and notes into the main
// context, and each test saves them before it builds its screen. The first test compares the
// groups computed from the store with the rows, accessible names and rebind buttons the screen
// makes of them. The other two drive the dialog's list, by selection and by mouse clicks, and
// follow its Unhide button. The rebinder is shared state that the first test installs and must
// clear.
class LostAndHidden : public NotebookFixture
{
protected:
    // The notebook starts on docA(), and the option key makes it a deck. The object stays unsaved
    // until the caller's savedb.
    QlTopic *notebook(const QString &id, const QString &title, bool deck = false)
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(title);
        t->setLocalbookmd5(docA());
        if (deck)
            t->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});
        return t;
    }
    // The id doubles as the title. Without a page, startpage is left out rather than stored as
    // zero.
    void paged(const QString &id, const QString &topicid, const QString &bookmd5, bool page = true)
    {
        QVariantMap values{{"noteid", id}, {"topicid", topicid}, {"bookmd5", bookmd5}, {"notetitle", id}};
        if (page)
            values.insert("startpage", 2);
        insertNote(mainContext(), values);
    }
    // Counts records that a mere listing could create as a side effect, for a comparison before
    // and after.
    qint64 configCount()
    {
        return tool()->fetchCount(store::FetchRequest(QStringLiteral("BookConfig")));
    }
};

} // namespace

TEST_F(LostAndHidden, LostGroupsPerNotebookAndMissingDocument)
{
    const QString gone1(32, QLatin1Char('c')), gone2(32, QLatin1Char('d'));
    QlTopic *older = notebook("LA", "Older");
    QlTopic *newer = notebook("LB", "Newer");
    // The visit times fix the expected order: LB, visited now, comes before LA, visited two days
    // ago.
    older->setLastvisit(QDateTime::currentDateTimeUtc().addDays(-2));
    newer->setLastvisit(QDateTime::currentDateTimeUtc());
    paged("la1", "LA", gone1);
    paged("la2", "LA", gone1);
    paged("la3", "LA", gone2);
    paged("la4", "LA", gone2, false); // without a page: never lost
    paged("lb1", "LB", gone1);
    paged("lb2", "LB", docA()); // present by its long identity
    // A deck with a paged note on a missing document. LD passes the filter below, so a group made
    // for it would fail the comparison.
    notebook("LD", "Deck", true);
    paged("ld1", "LD", gone1);
    tool()->savedb();
    // Counted after the save and before the first listing, so that the later check covers
    // grouping, reloading and title lookup together.
    const qint64 configs = configCount();
    QList<QVariantMap> groups = LostNotesViewController::lostGroups(*tool());
    QStringList shown;
    for (const QVariantMap &g : groups) {
        const QString topicid = g.value("topicid").toString();
        if (topicid != "LA" && topicid != "LB" && topicid != "LD")
            continue; // the fixture's own notebooks
        shown << QStringLiteral("%1 %2 %3").arg(topicid, g.value("bookmd5").toString().left(1)).arg(g.value("count").toInt());
    }
    // la1 and la2 fold into "c 2", while "d 1" is la3 alone because la4 has no page. lb2 and the
    // deck's ld1 give no group.
    EXPECT_EQ(shown, (QStringList{"LB c 1", "LA c 2", "LA d 1"}));
    LostNotesViewController screen;
    screen.reload();
    ASSERT_EQ(screen.rows().size(), groups.size());
    EXPECT_EQ(LostNotesViewController::bookTitle(*tool(), gone1), gone1) << "no title: the identity";
    EXPECT_EQ(configCount(), configs) << "listing creates no reading-state records";

    // Rebinding goes to the document pane's switcher; without one it is not available.
    QString asked;
    LostNotesViewController::setRebinder([&](QWidget *, const QString &t, const QString &m) {
        asked = t + "/" + m.left(1);
        return true;
    });
    // The row is looked up in the unfiltered groups, because the screen's rows may include the
    // fixture's own notebooks too.
    const int row = int(std::find_if(groups.begin(), groups.end(), [](const QVariantMap &g) {
                            return g.value("topicid") == "LB";
                        }) - groups.begin());
    EXPECT_TRUE(screen.rebind(row, nullptr));
    EXPECT_EQ(asked, "LB/c");
    // A screen reader meets each row named by its notebook and document, holding its rebind
    // button, and presses it as the mouse does.
    screen.view()->show();
    QStringList expected, reached;
    for (const QVariantMap &g : groups) {
        const QString id = g.value("topicid").toString();
        QlTopic *topic = tool()->getTopicFromId(id);
        // For LB this gives "Newer, " and the 32 letters of gone1, as a document without a title
        // goes by its identity.
        expected << (topic ? topic->title() : id) + ", " +
                        LostNotesViewController::bookTitle(*tool(), g.value("bookmd5").toString());
    }
    QList<QAccessibleInterface *> buttons;
    // A std::function, because the lambda calls itself. The walk is depth first in child order, so
    // the names must come out in row order to match the expected list.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *it) {
        if (it->role() == QAccessible::Button && it->text(QAccessible::Name).startsWith("Rebind")) {
            buttons << it;
            reached << it->parent()->text(QAccessible::Name);
        }
        for (int i = 0; i < it->childCount(); ++i)
            walk(it->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(screen.view()));
    EXPECT_EQ(reached, expected);
    // The direct rebind left the same text here; without clearing it, the button check would pass
    // unpressed.
    asked.clear();
    ASSERT_EQ(buttons.size(), groups.size());
    buttons.at(row)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == "LB/c"; }, 2000)) << asked.toStdString();
    // The installed lambda refers to the local variable asked, so it must not outlive this test.
    // With an empty rebinder, rebind returns false.
    LostNotesViewController::setRebinder({});
    EXPECT_FALSE(screen.rebind(row, nullptr));
}

TEST_F(LostAndHidden, UnhidingSendsTheTickedNotesToTheMap)
{
    notebook("HN", "Hidden notes");
    for (int i = 0; i < 3; ++i) {
        QlBookNote *n = insertNote(mainContext(), {{"noteid", QStringLiteral("hn%1").arg(i)}, {"topicid", "HN"},
                                                   {"notetitle", QStringLiteral("hidden %1").arg(i)}});
        n->setHidden(true);
    }
    // A visible note in the same notebook; the list size of 3 shows that it is left out.
    insertNote(mainContext(), {{"noteid", "shown"}, {"topicid", "HN"}, {"notetitle", "shown"}});
    tool()->savedb();
    HiddenNotesController dialog("HN");
    dialog.willAppear();
    DigestTableView *list = dialog.hiddenContentsView();
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->infoLst().size(), 3);
    EXPECT_FALSE(dialog.unhideButton()->isEnabled());
    // Section 0, row 1: one note of the three, so exactly one must be sent.
    list->selectRow({0, 1});
    WAIT_FOR(dialog.unhideButton()->isEnabled(), 20000);
    QVariantList sent;
    QObject observer;
    // The handler copies the posted notes, so they can be checked after unhide returns.
    NotificationCenter::defaultCenter()->addObserver(&observer, "SendNoteToMap", nullptr,
                                                     [&](const Notification &n) { sent = n.userInfo.value("notes").toList(); });
    dialog.unhide();
    ASSERT_EQ(sent.size(), 1);
    // Unhide hands the note on with its hidden flag still set; posting the notification does not
    // clear it.
    EXPECT_TRUE(sent.at(0).value<QlBookNote *>()->hidden());
    dialog.selAll();
    EXPECT_EQ(dialog.allButton()->text(), "NONE");
    // selAll is a toggle: the first call ticks everything and turns the label to NONE, the second
    // undoes both.
    dialog.selAll();
    EXPECT_EQ(dialog.allButton()->text(), "ALL");
}

TEST_F(LostAndHidden, EachHiddenNoteShowsATickBoxThatAClickTicks)
{
    notebook("HT", "Hidden ticks");
    for (int i = 0; i < 3; ++i) {
        QlBookNote *n = insertNote(mainContext(), {{"noteid", QStringLiteral("ht%1").arg(i)}, {"topicid", "HT"},
                                                   {"notetitle", QStringLiteral("hidden %1").arg(i)}});
        n->setHidden(true);
    }
    tool()->savedb();
    HiddenNotesController dialog("HT");
    // The view gets a real size and is shown, because the clicks below need laid-out cells to land
    // on.
    dialog.view()->resize(500, 600);
    dialog.view()->show();
    dialog.willAppear();
    DigestTableView *list = dialog.hiddenContentsView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.view()));
    // Gives null while the row has no cell widget yet, so callers wait or assert before using it.
    auto rowOf = [&](int row) { return qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, row})); };
    auto checked = [](DigestTableViewCell *cell) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(cell);
        return read && read->state().checkable && read->state().checked;
    };
    WAIT_FOR(rowOf(2) != nullptr, 5000);
    for (int row = 0; row < 3; ++row) {
        DigestTableViewCell *cell = rowOf(row);
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_TRUE(cell->showsTickBox()) << row;
        EXPECT_FALSE(cell->ticked()) << row;
        EXPECT_FALSE(checked(cell)) << row;
    }
    // A click on the second row's box ticks it alone, and Unhide follows.
    DigestTableViewCell *second = rowOf(1);
    // The point is in the cell's own coordinates, at the middle of the box rather than of the row.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->tickBoxFrame().center().toPoint());
    WAIT_FOR(second->ticked(), 2000);
    EXPECT_TRUE(checked(second));
    EXPECT_FALSE(rowOf(0)->ticked());
    EXPECT_FALSE(rowOf(2)->ticked());
    WAIT_FOR(dialog.unhideButton()->isEnabled(), 2000);
    // A second click takes the tick back.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->tickBoxFrame().center().toPoint());
    WAIT_FOR(!second->ticked(), 2000);
    WAIT_FOR(!dialog.unhideButton()->isEnabled(), 2000);
    // ALL ticks every box.
    dialog.selAll();
    // Read without waiting, so selAll has to update the visible cells before it returns.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(rowOf(row)->ticked()) << row;
}
