// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the hashtag popover, the home notes pane, the Trash, the History Archive and the
// lost notes over the fixture store, for a person to look at. Not run by default:
//   CORVANELLE_SHOTS=<folder> library_notes_tests --gtest_also_run_disabled_tests --gtest_filter='*Shots*'
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <library/LostNotesViewController.h>
#include <library/QlUIHashtagViewController.h>
#include <library/QlUIHomeNotesController.h>
#include <library/TrashViewController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// Adds one helper to the notebook fixture, so the test body only has to bring each view into the
// state to be pictured and hand it over with a name and a size.
class Shots : public NotebookFixture
{
protected:
    // Shows the widget, grabs it and writes name.png. The ASSERT leaves only this helper, so after
    // a failed save the test is marked failed but still goes on to the later pictures.
    void shoot(QWidget *w, const QString &name, QSize size)
    {
        w->resize(size);
        w->show();
        // Runs the event loop so that pending layout, show and paint events are handled before the
        // grab.
        QTest::qWait(150);
        const QString folder = qEnvironmentVariable("CORVANELLE_SHOTS");
        // The folder must already exist, as save does not create it. With the variable unset the
        // path is empty, which QDir takes as the working directory.
        ASSERT_TRUE(w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
};

} // namespace

TEST_F(Shots, DISABLED_NotesHashtagsAndTrash)
{
    QlBookNote *a = note(16), *b = note(17);
    a->addHashtag("#Question");
    tool()->getTopicFromId(topicA)->setHashtags("#Question #Vocabulary");
    tool()->savedb();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#Question", "#Vocabulary", "#Grammar", "#Exam:June", "#Later"}, {a, b});
    popover.willAppear();
    shoot(popover.view(), "hashtag-tick", {300, 420});
    popover.manageHashtags();
    shoot(popover.view(), "hashtag-manage", {300, 420});

    QlUIHomeNotesController home;
    // Switched off before loadNotes, so the picture does not depend on rows that arrive after the
    // short wait in shoot.
    home.tableView()->disableAsyncLoad = true;
    home.setSearchContextIndex(0);
    home.setDeckTopic(topicC);
    home.searchBar()->setText("");
    home.loadNotes(QString());
    home.selectAll();
    shoot(home.view(), "home-notes", {600, 500});

    // A trashed notebook, a trashed note and a history copy.
    tool()->backupNotebookKeyRestore(topicB, "2026-03-01-12-00-00", false);
    tool()->moveNoteToTrash(note(3));
    // The history copy above has to be taken before this call, while topicB still has its notes.
    tool()->deleteTopicNotesDisableTrash(topicB, false);
    tool()->savedb();
    TrashViewController trash(false);
    trash.setSectionIndex(0);
    shoot(trash.view(), "trash-notes", {600, 600});
    trash.setSectionIndex(1);
    if (trash.tableView()->topLevelItemCount() == 0)
        trash.setSectionIndex(2);
    // Section 2 may be empty as well, and topLevelItem(0) would then return null.
    if (trash.tableView()->topLevelItemCount() > 0)
        trash.tableView()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    shoot(trash.view(), "trash-notebooks", {600, 600});
    TrashViewController archive(true);
    archive.setSectionIndex(0);
    if (archive.tableView()->topLevelItemCount() == 0)
        archive.setSectionIndex(1);
    shoot(archive.view(), "history-archive", {600, 600});

    // Both notes share one bookmd5, for which this test adds no document.
    insertNote(mainContext(), {{"noteid", "lost-1"}, {"topicid", topicA}, {"bookmd5", QString(32, QLatin1Char('e'))},
                               {"startpage", 3}, {"notetitle", "lost"}});
    insertNote(mainContext(), {{"noteid", "lost-2"}, {"topicid", topicA}, {"bookmd5", QString(32, QLatin1Char('e'))},
                               {"startpage", 4}, {"notetitle", "lost too"}});
    tool()->savedb();
    LostNotesViewController lost;
    lost.reload();
    shoot(lost.view(), "lost-notes", {600, 600});
}
