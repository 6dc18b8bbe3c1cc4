// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes search pane's contents menu over a store made here: its rows, showing the notes
// with the document's table of contents, and organising the notebook in the outline.
#include "../db/OrderingFixture.h"

#include <app/ui/QlMenuCommands.h>
#include <db/QlModelTool.h>
#include <app/ui/QlUIMenuController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/QlUIPopoverController.h>

#include <QMap>

#include <tuple>

#include <gtest/gtest.h>

namespace {

// The pane's host here: it answers from plain fields that a test sets before a call, and it
// records what the pane asked for. The records are not reset between calls, so a test that loops
// sets them back itself.
class ContentsHost final : public QuickSearchHost
{
public:
    int studyMode() const override { return 2; }
    QString currentTopic() const override { return QStringLiteral("T"); }
    QString currentDocument() const override { return dbtest::docA(); }
    bool documentHasContents() const override { return contents; }
    QlBookNote *importContentsNotes() override
    {
        // Counted even when imported is null, so a test can tell an import that gave nothing from
        // one that was never asked for.
        ++imports;
        return imported;
    }
    bool organizeInOutline(QlBookNote *focus) override
    {
        // Recorded before the answer is given, so a refused request leaves an entry too: the size
        // counts requests, not successes.
        organized << focus;
        return canOrganize;
    }
    bool contents = true;
    QlBookNote *imported = nullptr;
    int imports = 0;
    QList<QlBookNote *> organized;
    bool canOrganize = true;
};

// Holds the pane's delayed work back: each step lands in a map under its name with its delay, and
// runs only when a test takes it out. Tests can thus check the moment before a step and the moment
// after it without waiting.
class ContentsMenu : public dbtest::OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        // The choice lives in the shared defaults and would outlast a test, so it is cleared
        // before the pane is made and again in TearDown.
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_displaytocnotes"));
        topic("T");
        save();
        pane = std::make_unique<NoteQuickSearchController>(&host);
        // A step scheduled again under the same name replaces the earlier one, so at most one is
        // pending for each name.
        pane->setScheduler([this](const QString &name, int delay, std::function<void()> step) {
            steps[name] = {delay, std::move(step)};
        });
        pane->setCanceller([this] { steps.clear(); });
        pane->view()->resize(400, 500);
        pane->refresh();
        // Drops whatever the first refresh scheduled, so that a test finds only the steps its own
        // calls caused.
        steps.clear();
    }
    void TearDown() override
    {
        // The pane ends before the base fixture's teardown, and while steps still exists: left to
        // member order, steps would be destroyed first although the canceller refers to it.
        pane.reset();
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_displaytocnotes"));
        OrderingFixture::TearDown();
    }
    // Goes through a real click on the button and reads the rows from the popover the pane then
    // holds. An empty list means no popover, or one with other content.
    QVariantList menuRows()
    {
        static_cast<Button *>(pane->control(QStringLiteral("tocButton")))->click();
        QlUIPopoverController *popover = pane->popover();
        if (!popover)
            return {};
        auto *menu = qobject_cast<QlUIMenuController *>(popover->contentViewController());
        return menu ? menu->commandTable() : QVariantList();
    }
    void run(const QString &name)
    {
        // take removes the step before it runs, so one that schedules itself again under the same
        // name is kept. An unknown name yields an empty function, which the assertion catches
        // before the call.
        auto step = steps.take(name).second;
        ASSERT_TRUE(bool(step)) << qPrintable(name);
        step();
    }

    ContentsHost host;
    std::unique_ptr<NoteQuickSearchController> pane;
    QMap<QString, std::pair<int, std::function<void()>>> steps;
};

} // namespace

TEST_F(ContentsMenu, RowsFollowTheDocumentsContentsAndTheNotebooksVisibleNotes)
{
    struct Case
    {
        const char *what;
        bool contents;
        bool showing;
        bool visibleNote;
        // The contents switch alone makes one row; the outline command, which needs a visible
        // note, makes the second.
        int rows;
    } cases[] = {
        {"no contents, a hidden note", false, false, false, 1},
        {"contents shown, a visible note", true, true, true, 2},
        {"contents not shown, only hidden notes", true, false, false, 1},
    };
    QList<QlBookNote *> earlier;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds one note; the earlier ones are hidden.
        for (QlBookNote *note : earlier)
            note->setHidden(true);
        // The ids come out as N0, N1 and N2, since one note is added to the list in each case.
        QlBookNote *note = add(QStringLiteral("N%1").arg(earlier.size()));
        note->setHidden(!c.visibleNote);
        earlier << note;
        save();
        host.contents = c.contents;
        // Set on the outline directly, not through toggleToc, so that no import and no stored
        // setting plays a part.
        pane->tableView()->displayTocNotes = c.showing;
        const QVariantList rows = menuRows();
        ASSERT_EQ(rows.size(), c.rows);
        const QVariantMap toc = rows[0].toMap();
        EXPECT_EQ(QlMenuCommands::resolveSelector(toc.value("selector")), "toggleToc:");
        EXPECT_EQ(toc.value("checked").toBool(), c.showing);
        // Without contents the row stays in the menu, but disabled.
        EXPECT_EQ(toc.value("disabled").toBool(), !c.contents);
        EXPECT_TRUE(toc.value("switch").toBool());
        if (c.rows == 2) {
            EXPECT_EQ(QlMenuCommands::resolveSelector(rows[1].toMap().value("selector")), "goOutline:");
        }
    }
    // The rows reach the pane's own commands only.
    EXPECT_TRUE(QlMenuCommands::isRegistered(pane.get(), QStringLiteral("toggleToc:")));
    EXPECT_FALSE(QlMenuCommands::isRegistered(pane.get(), QStringLiteral("deleteNote:")));
}

TEST_F(ContentsMenu, ShowingTheContentsImportsThemAndHidesOnlyANewGroup)
{
    // The notebook records the document's contents group "OLD".
    QlTopic *t = QlModelTool::globalInstance()->getTopicFromId(QStringLiteral("T"));
    // The option maps a document to its group's note id. OLD matches the first imported note,
    // which stays visible; NEW does not match and gets hidden.
    t->setOptions({{QStringLiteral("bookGroupNotes"),
                    QVariantMap{{dbtest::docA(), QVariantMap{{QStringLiteral("noteid"), QStringLiteral("OLD")}}}}}});
    QlBookNote *old = add(QStringLiteral("OLD"));
    QlBookNote *fresh = add(QStringLiteral("NEW"));
    save();
    struct Case
    {
        const char *what;
        QlBookNote *imported;
        bool hidden;
    } cases[] = {{"the recorded group comes back", old, false}, {"a new group", fresh, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.imports = 0;
        host.imported = c.imported;
        // Forced off so that the toggle turns the contents on. Otherwise the second case would
        // start with them shown by the first and would import nothing.
        pane->tableView()->displayTocNotes = false;
        pane->toggleToc();
        EXPECT_TRUE(pane->tableView()->displayTocNotes);
        EXPECT_EQ(host.imports, 1);
        EXPECT_EQ(c.imported->hidden(), c.hidden);
        EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_displaytocnotes")));
        ASSERT_TRUE(steps.contains("loadNotes"));
        EXPECT_EQ(steps.value("loadNotes").first, 0);
    }
    // Turning them off imports nothing and is remembered.
    host.imports = 0;
    // The loop ends with the contents shown, so this call turns them off and the one after it
    // turns them on again.
    pane->toggleToc();
    EXPECT_EQ(host.imports, 0);
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_displaytocnotes")));
    // Nothing to import from: the switch still turns, nothing is hidden.
    host.imported = nullptr;
    pane->toggleToc();
    EXPECT_EQ(host.imports, 1);
}

TEST_F(ContentsMenu, OrganizingInTheOutlineGoesThroughTheBoardOnTheNextPass)
{
    // Opens the menu first, so that there is a popover for goOutline to close.
    ASSERT_FALSE(menuRows().isEmpty());
    pane->goOutline();
    EXPECT_EQ(pane->popover(), nullptr);
    EXPECT_TRUE(host.organized.isEmpty());
    run("goOutline");
    EXPECT_EQ(host.organized.size(), 1);

    // Without a board that can, the user is told.
    host.canOrganize = false;
    QStringList posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ShowHUD"), nullptr,
                                                     [&posted](const Notification &n) {
                                                         posted << n.userInfo.value("message").toString();
                                                     });
    pane->goOutline();
    run("goOutline");
    // Removed ahead of the ASSERT, which returns from the test on failure: the callback refers to
    // posted, a local.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].endsWith("not available"));
}

// Leaving edit mode and zooming the outline lay the board out again; the outline's focus note
// is shown once that has settled, half a second and 0.6 s later.
TEST_F(ContentsMenu, ViewAndZoomShowTheFocusNoteAgainAfterTheLayout)
{
    QlBookNote *note = add(QStringLiteral("Kept in view"));
    save();
    // Loaded directly because scheduled steps do not run by themselves here; the note must be in
    // the outline before it can take the focus.
    pane->tableView()->loadBookNotes();
    ASSERT_TRUE(pane->tableView()->focusNote(note));
    QStringList focused;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("FocusNoteInDigestView"), nullptr, [&](const Notification &n) {
            // Counts only posts sent by this pane and aimed at its own outline.
            if (n.object == pane.get() && n.userInfo.value("view").value<QObject *>() == pane->tableView())
                focused << n.userInfo.value("noteid").toString();
        });
    pane->edit(nullptr);
    steps.clear();
    for (const auto &[what, command, delay] :
         {std::tuple{"View", &NoteQuickSearchController::done, 500},
          std::tuple{"zoom", &NoteQuickSearchController::toggleZoomMode, 600}}) {
        SCOPED_TRACE(what);
        focused.clear();
        // The first round's done has left edit mode, so the zoom round enters it again.
        if (command == &NoteQuickSearchController::toggleZoomMode)
            pane->edit(nullptr);
        // Steps scheduled by entering edit mode must not pass for the command's own.
        steps.clear();
        (pane.get()->*command)();
        ASSERT_TRUE(steps.contains("focusAfterLayout"));
        EXPECT_EQ(steps.value("focusAfterLayout").first, delay);
        // The command itself posts nothing; the focus comes from the delayed step alone.
        EXPECT_TRUE(focused.isEmpty());
        run("focusAfterLayout");
        EXPECT_EQ(focused, QStringList{note->noteid()});
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}
