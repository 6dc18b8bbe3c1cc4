// SPDX-License-Identifier: AGPL-3.0-or-later
// The inline input inside a real side-notes column: a footnote card's request to comment
// opens the input on that card, typing saves into the note, and the column comes back.
#include "ColumnWindow.h"
#include "../db/NotebookFixture.h"

#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <sidenotes/FootNoteHost.h>
#include <sidenotes/FootNoteView.h>
#include <sidenotes/NoteLineInput.h>
#include <sidenotes/NoteLineListing.h>
#include <sidenotes/NoteLineViewController.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// The number is padded with zeros to twelve digits, which completes the 8-4-4-4-12 form of a UUID:
// noteId(2) ends in 000000000002. The same n therefore names a note in addNote, its line in show
// and its card in commentOn.
QString noteId(int n)
{
    return QStringLiteral("33333333-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Joins a test notebook to a real column window. A test adds notes, saves them, has show()
// announce their lines, then uses commentOn() to open the input on one card. Lines and cards are
// tied only by the note id, so a note must be added before its line is shown.
class InputWiringTest : public NotebookFixture, protected ColumnWindow
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // Drops any stored hashtags before the column opens, so that the suggestions do not depend
        // on what an earlier test or run left in the defaults.
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_hashtags"));
        openColumnWindow();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the column goes while the notebook it shows still exists.
        closeColumnWindow();
        NotebookFixture::TearDown();
    }
    // Every note lands in the same topic, document and page, so that one column can show them all.
    // The number is also appended to the style name: note 2 gets quills-annotation12.
    void addNote(int n, const QString &title, const QString &excerpt)
    {
        insertNote(mainContext(), {{QStringLiteral("noteid"), noteId(n)},
                                   {QStringLiteral("topicid"), topicA},
                                   {QStringLiteral("bookmd5"), docA()},
                                   {QStringLiteral("notetitle"), title},
                                   {QStringLiteral("highlight_text"), excerpt},
                                   {QStringLiteral("highlight_style"),
                                    QStringLiteral("quills-annotation1%1").arg(n)},
                                   {QStringLiteral("startpage"), 1}});
    }
    // Each pair is a note number and the position of its line in the column. The note id doubles
    // as the line's key, which is why commentOn can find a card by noteId(n).
    void show(const QList<std::pair<int, double>> &lines)
    {
        QVariantList list;
        for (const auto &[n, pos] : lines)
            list << QVariantMap{{QStringLiteral("note"), noteId(n)},
                                {QStringLiteral("key"), noteId(n)},
                                {QStringLiteral("pos"), pos},
                                {QStringLiteral("xoff"), 40.0}};
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateNoteline"), sender, {{QStringLiteral("noteline"), list}});
        // Runs the events already queued, so that the cards can be looked up as soon as show
        // returns.
        QApplication::processEvents();
    }
    // The card of a note asks to take a comment, as its comment control does.
    NoteLineInput *commentOn(int n)
    {
        // The cast gives null both when the key has no card and when its widget is of another
        // class. EXPECT does not leave the function, and ASSERT cannot be used in one that returns
        // a value, hence the explicit null return that callers check with ASSERT_NE.
        auto *card = qobject_cast<FootNoteView *>(controller->cardWidget(noteId(n)));
        EXPECT_NE(card, nullptr);
        if (!card)
            return nullptr;
        EXPECT_TRUE(FootNoteHost::forView(card)->setEditingFootNoteView(card));
        return controller->input();
    }

};

TEST_F(InputWiringTest, CommentTypedBesideThePageIsSaved)
{
    addNote(1, QStringLiteral("Cells"), QStringLiteral("The cell is the unit of life."));
    addNote(2, QStringLiteral("Membranes"), QStringLiteral("Membranes keep the inside in."));
    (void)mainContext()->save();
    show({{1, 120}, {2, 400}});
    NoteLineInput *input = commentOn(2);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->commentInputField(), nullptr);
    EXPECT_TRUE(input->commentInputField()->isVisible());
    // Two lines were shown, yet only the key of the commented note remains among the entries while
    // the input is open.
    EXPECT_EQ(controller->entryKeys(), QStringList{noteId(2)}) << "the other card steps aside";

    input->commentInputField()->setPlainText(QStringLiteral("see chapter 3"));
    // Ending the edit is what stores the comment; the test calls no save of its own and then reads
    // the note back through the tool.
    input->doneEditFootNote();
    QlBookNote *note = tool()->getNoteFromId(noteId(2));
    ASSERT_EQ(note->notes().size(), 1);
    EXPECT_EQ(note->notes().first().toMap().value("text").toString(),
              QStringLiteral("see chapter 3"));
    // The input object outlasts the edit but lets go of its card and its field. Code that needs
    // the field must use it before doneEditFootNote, and must not keep the pointer afterwards.
    EXPECT_EQ(input->editingFootNoteView(), nullptr);
    EXPECT_EQ(input->commentInputField(), nullptr);
}

TEST_F(InputWiringTest, NotebookPaneFollowsTheNoteCommentedInline)
{
    addNote(1, QStringLiteral("Cells"), QStringLiteral("The cell is the unit of life."));
    (void)mainContext()->save();
    QList<QString> followed; // note ids the pane was told of; empty: none
    const QWidget *askedFor = nullptr;
    // The hook belongs to the class, not to one column, and this one writes to the test's local
    // variables by reference. A null note, which means the pane should let go, is recorded as a
    // null string.
    NoteLineListing::setNotebookPaneEditingNoteHook([&](const QWidget *view, QlBookNote *note) {
        askedFor = view;
        followed << (note ? note->noteid() : QString());
    });
    show({{1, 120}});
    NoteLineInput *input = commentOn(1);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(followed, QList<QString>{noteId(1)});
    ASSERT_NE(askedFor, nullptr);
    // The hook may be handed any widget of the column, so the windows are compared rather than the
    // widgets themselves.
    EXPECT_EQ(askedFor->window(), controller->view()->window()) << "asked for the column's window";

    input->doneEditFootNote();
    // No events have run since the edit ended, so the delayed release cannot have arrived yet.
    EXPECT_EQ(followed.size(), 1) << "the pane lets go a moment after input ends";
    // A moment: its timer, however late a loaded machine runs it.
    EXPECT_TRUE(QTest::qWaitFor([&followed] { return followed.size() > 1; }, 20000));
    // The full sequence: first the note being commented on, then the release once the timer has
    // run.
    EXPECT_EQ(followed, (QList<QString>{noteId(1), QString()}));
    // Taken out before the locals it refers to go out of scope; otherwise a later column would
    // call into them.
    NoteLineListing::setNotebookPaneEditingNoteHook(nullptr);
}

TEST_F(InputWiringTest, RichCommentOnSomeoneElsesNoteNamesItsAuthor)
{
    addNote(1, QStringLiteral("Shared"), QStringLiteral("From a shared notebook."));
    // The note belongs to bob while the current user is set to ann below, so the author found on
    // the comment shows which of the two was used.
    tool()->getNoteFromId(noteId(1))->setValueForKey(QStringLiteral("author"),
                                                     QStringLiteral("bob"));
    (void)mainContext()->save();
    UserDefaults::standardUserDefaults()->setStringForKey(
        QStringLiteral("ann"), QStringLiteral("quillon_icloudcurrentuser"));
    show({{1, 120}});
    NoteLineInput *input = commentOn(1);
    ASSERT_NE(input, nullptr);
    // The bold format makes the comment rich text. This is what leads to the HtmlNote type checked
    // below; the first test's plain text is read back from the text value alone.
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    input->commentInputField()->textCursor().insertText(QStringLiteral("agreed"), bold);
    input->doneEditFootNote();
    // Removed before the checks on the comment, so that a failure there does not leave ann as the
    // current user for later tests.
    UserDefaults::standardUserDefaults()->removeObjectForKey(
        QStringLiteral("quillon_icloudcurrentuser"));
    const QVariantList comments = tool()->getNoteFromId(noteId(1))->notes();
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(comments.first().toMap().value("type").toString(), QStringLiteral("HtmlNote"));
    EXPECT_EQ(comments.first().toMap().value("author").toString(), QStringLiteral("ann"));
}

// With SIDENOTES_SCREENS set to a folder, leaves a picture of the column with a comment being
// typed under a note and the hashtag suggestions open, for a person to look at.
TEST_F(InputWiringTest, ScreenshotOfInputWithSuggestions)
{
    const QString folder = qEnvironmentVariable("SIDENOTES_SCREENS");
    if (folder.isEmpty())
        GTEST_SKIP() << "SIDENOTES_SCREENS not set";
    addNote(1, QStringLiteral("Photosynthesis"),
            QStringLiteral("Light reactions happen in the thylakoid membranes."));
    addNote(2, QStringLiteral("Calvin cycle"), QStringLiteral("Carbon fixation in the stroma."));
    (void)mainContext()->save();
    show({{1, 150}, {2, 420}});
    NoteLineInput *input = commentOn(1);
    ASSERT_NE(input, nullptr);
    // Sends real key events instead of setting the text, because the suggestions are to open in
    // answer to typing; the closing # is what asks for them.
    QTest::keyClicks(input->commentInputField(), QStringLiteral("Compare with figure 4 #"));
    QTest::qWait(400);
    ASSERT_NE(input->popoverSuggestion(), nullptr);
    QDir().mkpath(folder);
    // The suggestions float over the window, so the window's part under the column is taken.
    const QRect column(controller->view()->mapTo(window.get(), QPoint(-200, 0)),
                       controller->view()->size() + QSize(200, 0));
    // The captured area begins 200 pixels left of the column and is 200 wider than it, so its
    // right edge is still the column's. The save call picks PNG from the file name and returns
    // false if the file cannot be written.
    EXPECT_TRUE(window->grab(column).save(folder + QStringLiteral("/column_input.png")));
}

} // namespace
