// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's more menu and note commands: the rows each study mode offers, the
// rows running their commands, copying links, removing the excerpt, deleting to the trash with
// undo, and the single-task toolbar of comment reordering.
#include "EditorFixture.h"

#include <app/ui/QlMenuCommands.h>
#include <editor/NotePasteboard.h>
#include <model/QlNoteExport.h>
#include <db/QlUndoManager.h>
#include <platform/ui/Button.h>
#include <platform/ui/PopoverWindow.h>
#include <widgets/QlUIPopoverController.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace edtest;

namespace {

// Gives one entry per row in row order. A row without a title yields an empty string instead of
// being skipped, so comparing against the expected list also catches an untitled or surplus row.
QStringList titles(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("title").toString();
    return out;
}

// Expected texts come from the editor's own lookup, so the checks hold whatever wording a key has
// in the language in use.
QString L(const char *key)
{
    return NoteEditView::localized(key);
}

class MoreMenu : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The clipboard is shared by the whole application and outlives a test, so text left by an
        // earlier one could meet or spoil a check here.
        QGuiApplication::clipboard()->clear();
    }
    // One page per note; the first has an excerpt and a comment.
    void openOn(int mode, int count = 1)
    {
        services.mode = mode;
        open(false);
        NoteInfoList list = notes(count);
        // The first note is used without a check, so count must be at least 1. Any further notes
        // stay without excerpt and comment, which the disabled row test relies on.
        list[0].note->setValueForKey("highlight_text", "An excerpt");
        list[0].note->setNotesAndUpdateMediaList(
            QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "A comment"}}});
        save();
        editor->refreshNoteList(list);
        // Runs what the refresh left in the event queue, so that a test starts from a settled
        // card.
        QCoreApplication::processEvents();
    }
};

} // namespace

// One menu to check. The rows are localisation keys, not visible titles, and an empty sections
// list means that the menu must report no sections at all.
struct MenuCase
{
    const char *name;
    int mode;
    // Index passed to moreMenuRows. The two exercise cases ask for 0 and 1 on the same single note
    // and differ only in their closing rows: deleting and linking the card, or the three note
    // copying commands.
    int section;
    bool canEdit;
    QStringList rows;
    QList<QPair<QString, QPair<int, int>>> sections; // title, offset, count
};

class MenuRows : public MoreMenu, public testing::WithParamInterface<MenuCase>
{
};

TEST_P(MenuRows, EachModeOffersItsRows)
{
    const MenuCase &c = GetParam();
    services.editable = c.canEdit;
    openOn(c.mode);
    QVariantList sections;
    const QVariantList rows = editor->moreMenuRows(c.section, &sections);
    QStringList expected;
    // The temporary byte array lives until the end of the whole expression, so the pointer stays
    // valid while L reads it.
    for (const QString &key : c.rows)
        expected << L(key.toLatin1().constData());
    EXPECT_EQ(titles(rows), expected);
    // Must stop the test on a mismatch, because the loop indexes the expected sections by the
    // position in the actual ones.
    ASSERT_EQ(sections.size(), c.sections.size());
    for (int i = 0; i < sections.size(); ++i) {
        const QVariantMap s = sections[i].toMap();
        EXPECT_EQ(s.value("title").toString(), L(c.sections[i].first.toLatin1().constData()));
        EXPECT_EQ(s.value("offset").toInt(), c.sections[i].second.first) << i;
        EXPECT_EQ(s.value("count").toInt(), c.sections[i].second.second) << i;
    }
    // Rows that change the note are disabled when notes cannot be edited; copying never is.
    for (const QVariant &v : rows) {
        const QVariantMap r = v.toMap();
        const QString selector = QlMenuCommands::resolveSelector(r.value("selector"));
        // The split relies on the copying commands having names that begin with "copy". A copying
        // command named otherwise would be expected to be disabled in the read-only case.
        if (selector.startsWith("copy")) {
            // The key itself must be absent; a "disabled" value of 0 would fail too.
            EXPECT_FALSE(r.contains("disabled")) << selector.toStdString();
        } else if (!c.canEdit) {
            EXPECT_EQ(r.value("disabled").toInt(), 1) << selector.toStdString();
        }
    }
}

// Offsets count through the flat row list. In exerciseCard, Question is row 0, Answer is rows 1 to
// 6 and Other is rows 7 and 8, nine in all; exerciseSourceNote has three rows under Other and so
// ends at row 9. A row added to one section moves the offsets of those after it.
INSTANTIATE_TEST_SUITE_P(
    Editor, MenuRows,
    testing::Values(
        MenuCase{"noteTaking", 1, 0, true,
                 {"EvernoteComment", "Remove highlight", "DeleteHighlight", "CopyLink", "CopyReference", "CopyUrl"}, {}},
        MenuCase{"organisingOffersIdeaBox", 2, 0, true,
                 {"Draft", "EvernoteComment", "Remove highlight", "DeleteHighlight", "CopyLink", "CopyReference",
                  "CopyUrl"}, {}},
        MenuCase{"readOnlyHasNoRemoveOrDelete", 1, 0, false, {"EvernoteComment", "CopyLink", "CopyReference", "CopyUrl"}, {}},
        MenuCase{"exerciseCard", 3, 0, true,
                 {"Edit Question", "Edit comments", "PenComment", "AudioComment", "PhotoComment",
                  "ChangeCommentTag", "EvernoteComment", "Delete card", "CopyCardUrl"},
                 {{"Question", {0, 1}}, {"Answer", {1, 6}}, {"Other", {7, 2}}}},
        MenuCase{"exerciseSourceNote", 3, 1, true,
                 {"Edit Question", "Edit comments", "PenComment", "AudioComment", "PhotoComment",
                  "ChangeCommentTag", "EvernoteComment", "CopyLink", "CopyReference", "CopyUrl"},
                 {{"Question", {0, 1}}, {"Answer", {1, 6}}, {"Other", {7, 3}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MoreMenu, EditCommentsIsDisabledForANoteWithoutComments)
{
    openOn(3, 2);
    // openOn gives a comment to the first note only, so paging on brings up a card that has none.
    editor->nextNote();
    QCoreApplication::processEvents();
    for (const QVariant &v : editor->moreMenuRows(0)) {
        const QVariantMap r = v.toMap();
        if (r.value("title") == L("Edit comments")) {
            EXPECT_EQ(r.value("disabled").toInt(), 1);
        }
    }
}

TEST_F(MoreMenu, MenuOpensFromTheMoreButtonAndItsRowsRunTheirCommands)
{
    openOn(1);
    Recorder rec({"ShowHUD"});
    editor->moreButton()->click();
    QlUIPopoverController *popover = editor->menuPopover();
    ASSERT_NE(popover, nullptr);
    const QVariantList rows = editor->moreMenuRows(0);
    // The popover is 280 wide and 40 high for each row: the six rows of this mode make 280 by 240.
    EXPECT_EQ(popover->popoverPreferContentSize(), QSize(280, int(40 * rows.size())));
    EXPECT_EQ(editor->moreButton()->accessibleName(), L("More"));
    const QString folder = qEnvironmentVariable("EDITOR_REVIEW_SCREENS");
    // A picture is saved only when the environment variable names a folder. Nothing is checked on
    // it, and the wait gives the popover time to appear before it is grabbed.
    if (!folder.isEmpty() && popover->popover()) {
        QTest::qWait(300);
        host->grab().save(folder + "/more-menu.png");
    }

    // The last row of mode 1 is CopyUrl, as the noteTaking case lists it. Changing the row order
    // would send another command here.
    const QVariantMap copyUrl = rows.last().toMap();
    // Sends the row's own object, selector and param, so a wrongly wired row fails even when the
    // command itself works.
    ASSERT_TRUE(QlMenuCommands::send(copyUrl.value("object"), copyUrl.value("selector"),
                                     copyUrl.value("param")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "corvanelle3app://note/N00");
    // Running a row also closes the menu, after which the editor no longer reports a popover.
    EXPECT_EQ(editor->menuPopover(), nullptr);
    ASSERT_EQ(rec.named("ShowHUD").size(), 1);
    EXPECT_EQ(rec.named("ShowHUD")[0].userInfo.value("message"), L("LinkCopyied"));

    // A reference and a cut go on the clipboard as the note's own link items, which a paste
    // takes.
    editor->copyReference();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(QlNoteExport::HighlightLinkType), "corvanelle3app://noteref/N00");
    editor->cutNote();
    // Fetched again because the clipboard owns its data and replaces it on each copy; the pointer
    // from the reference must not be used after the cut.
    mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->data(QlNoteExport::HighlightLinkType), "corvanelle3app://notecut/N00");
    EXPECT_TRUE(NotePasteboard::canPaste(mime));
    // The row, the reference and the cut have each posted a notice. Dropping one leaves two, and
    // the call below brings the count back to the three expected at the end.
    rec.posts.removeLast();
    // A section without a note copies nothing, and still says so.
    QGuiApplication::clipboard()->clear();
    // Only one note is open, so section 5 has none behind it.
    editor->copyUrl(5);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(rec.named("ShowHUD").size(), 3);
}

TEST_F(MoreMenu, RemovingTheExcerptIsOneUndoGroup)
{
    openOn(1);
    QlBookNote *n = editor->noteInfoLst()[0].note;
    // Gives the excerpt a position, to show that removal clears the place along with the text. The
    // value must then be unset, not merely 0.
    n->setValueForKey("startpage", 3);
    editor->removeHighlight();
    EXPECT_TRUE(n->highlight_text().isEmpty());
    EXPECT_FALSE(n->valueForKey("startpage").isValid());
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "changeHighlightRange");
    undo->undo();
    // Read through the pointer taken before the removal: the undo has to restore this same note
    // object.
    EXPECT_EQ(n->highlight_text(), "An excerpt");
}

struct DeleteCase
{
    const char *name;
    int pages;
    // Both the page index and the number in the note's id: 0 stands for N00 and 2 for N02.
    int at;
    QString neighbour; // empty: none
};

class DeleteNote : public MoreMenu, public testing::WithParamInterface<DeleteCase>
{
};

TEST_P(DeleteNote, GoesToTheTrashWithUndoAndPagesToANeighbour)
{
    const DeleteCase &c = GetParam();
    openOn(3, c.pages);
    // Pads the number to two decimal digits, so 2 becomes "N02".
    editor->scrollToNote(QStringLiteral("N%1").arg(c.at, 2, 10, QLatin1Char('0')));
    QCoreApplication::processEvents();
    // The id is kept as a string because the note object must not be read once it has been
    // deleted.
    const QString id = editor->noteInfoLst()[c.at].note->noteid();
    Recorder rec({"CancelEditNote", "RefreshAfterDBChange"});
    editor->deleteNote();
    EXPECT_EQ(tool()->getNoteFromId(id), nullptr);
    EXPECT_EQ(rec.named("CancelEditNote").size(), 1);
    EXPECT_EQ(rec.named("RefreshAfterDBChange")[0].userInfo.value("topicid"), "T");
    // With three pages, deleting the first shows the one after it and deleting the last shows the
    // one before, N01 both times. With a single page there is no card content to check.
    if (!c.neighbour.isEmpty()) {
        const NoteCardView *card = editor->noteEditor();
        ASSERT_TRUE(card && !card->notes().isEmpty());
        EXPECT_EQ(card->notes().first()->noteid(), c.neighbour);
    }
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_NE(tool()->getNoteFromId(id), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, DeleteNote,
    testing::Values(DeleteCase{"firstPagesOn", 3, 0, "N01"}, DeleteCase{"lastPagesBack", 3, 2, "N01"},
                    DeleteCase{"onlyPageHasNone", 1, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MoreMenu, ReorderingIsASingleTaskUntilDone)
{
    openOn(1);
    // isVisibleTo asks whether the button would show if the editor did, so the answer does not
    // depend on the state of the window around it.
    ASSERT_TRUE(editor->moreButton()->isVisibleTo(editor.get()));
    editor->reorder();
    EXPECT_TRUE(editor->noteEditor()->reorderEditing());
    EXPECT_TRUE(editor->doneButton()->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->moreButton()->isVisibleTo(editor.get()));
    editor->doneButton()->click();
    EXPECT_FALSE(editor->noteEditor()->reorderEditing());
    EXPECT_FALSE(editor->doneButton()->isVisibleTo(editor.get()));
    EXPECT_TRUE(editor->moreButton()->isVisibleTo(editor.get()));

    // The same Done button must end question editing as well, here after it has already ended a
    // reordering.
    editor->editQuestion();
    EXPECT_TRUE(editor->noteEditor()->questionEditing());
    editor->doneButton()->click();
    EXPECT_FALSE(editor->noteEditor()->questionEditing());
}

// Rows show the named picture in the tint colour, by name for the menu to resolve, or scaled
// to 22 points, as each row is drawn.
TEST_F(MoreMenu, RowPicturesAreTintedNamedOrSmall)
{
    openOn(3);
    QVariantList sections;
    const QVariantList rows = editor->moreMenuRows(0, &sections);
    for (const QVariant &v : rows) {
        const QVariantMap r = v.toMap();
        const QString name = r.value("imageName").toString();
        const QVariant image = r.value("image");
        // Names the picture in failure messages, which would otherwise not tell which row of the
        // loop failed.
        SCOPED_TRACE(name.toStdString());
        if (name == "sketch" || name == "audio" || name == "photo" || name == "tag") {
            EXPECT_EQ(image.toString(), name);
        } else if (name == "evernote64") {
            // Checked before the size, because a value of another type could turn into an empty
            // image, whose size of 0 would pass the limit.
            ASSERT_EQ(image.typeId(), QMetaType::QImage);
            const QImage small = image.value<QImage>();
            // The limit is in points, so it grows with the pixel ratio: at a ratio of 2 the longer
            // side may have 44 pixels.
            EXPECT_LE(qMax(small.width(), small.height()), qRound(22 * small.devicePixelRatio()));
        } else {
            EXPECT_EQ(image.typeId(), QMetaType::QImage);
        }
    }
}

// Actions other panes call: each names the card's notes to its observers.
TEST_F(MoreMenu, UnboundActionsPostTheirRequests)
{
    openOn(1);
    Recorder rec({"NewForumCommentFromStream", "ShareNote", "OpenBookDigestView", "GoNotebook",
                  "GoMindMap", "CancelEditNote", "ChangeNoteColor", "ShowHUD"});
    editor->share();
    editor->shareNote();
    editor->goMargin();
    editor->goTableview();
    editor->goMindmapView();
    editor->changeColor();
    editor->speech();
    QStringList names;
    for (const Notification &n : rec.posts)
        names << n.name;
    // Seven calls make nine posts, since goTableview and goMindmapView each close the editor after
    // their own request. The numbered checks below depend on this order: 7 is the colour request
    // and 8 the notice.
    EXPECT_EQ(names, (QStringList{"NewForumCommentFromStream", "ShareNote", "OpenBookDigestView",
                                  "GoNotebook", "CancelEditNote", "GoMindMap", "CancelEditNote",
                                  "ChangeNoteColor", "ShowHUD"}));
    EXPECT_EQ(rec.posts[0].userInfo.value("noteids").toStringList(), QStringList{"N00"});
    EXPECT_EQ(rec.posts[1].userInfo.value("sender").value<QObject *>(), editor->moreButton());
    EXPECT_EQ(rec.posts[2].userInfo.value("hasNoteLine"), true);
    // Only the size is compared with the button's; the position of the rectangle is left open.
    EXPECT_EQ(rec.posts[7].userInfo.value("rect").toRectF().size(), QSizeF(editor->moreButton()->size()));
    EXPECT_EQ(rec.posts[8].userInfo.value("message"), L("SpeechNotAvailable"));
}
