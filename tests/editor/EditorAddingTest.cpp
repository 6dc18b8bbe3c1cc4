// SPDX-License-Identifier: AGPL-3.0-or-later
// Adding to a note from the popup note editor: rich comments of add-on editors (which
// completions are saved and how, the text and size they store, one undo step each, a fresh
// working folder for every editor call), the anchor of the adding popovers, and idea boxes.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <editor/AddonComments.h>
#include <editor/EditorAdding.h>
#include <model/QlBookNote.h>

#include <QDir>
#include <QPushButton>
#include <QFileInfo>
#include <QSizeF>

using namespace dbtest;
using AddonComments::Saved;

namespace {

// Both the tag that rich() gives its comments and the tag of the editor whose completion is
// applied. A completion replaces or removes a comment only where the two match.
const QString kTag = QStringLiteral("org.example.sketch");

// Builds a stored rich comment for the state before a completion. The html also serves as its
// text, so a comment that stays untouched must come back with the markup still in "text".
QVariantMap rich(const QString &html, const QString &tag = kTag)
{
    return {{"type", "HtmlNote"}, {"tag", tag}, {"html", html}, {"text", html}, {"medialst", QVariantList()}};
}

class AddonComment : public NotebookFixture
{
};

} // namespace

// Each case puts a comment list on the same note, applies one completion and checks both the
// reported outcome and the whole list, so a wrong position or a lost neighbour shows as well.
TEST_F(AddonComment, CompletionRules)
{
    const QVariantMap text{{"type", "TextNote"}, {"text", "typed"}};
    struct Case
    {
        const char *name;
        QVariantList before;
        // Position in `before` of the comment being edited. -1 stands for a new comment, and so
        // does a position past the end: 7 with one comment stored appends.
        int index;
        QVariant result;
        Saved saved;
        QVariantList after; // empty with Saved::Nothing: unchanged
    };
    // The size arrives as a map of width and height and is stored as a QSizeF. The maps are
    // compared whole, so an extra key, such as an author when none was given, would fail the case.
    const QVariantMap sized{{"text", "x"},
                            {"medialst", QVariantList()},
                            {"html", "<b>x</b>"},
                            {"type", "HtmlNote"},
                            {"tag", kTag},
                            {"htmlSize", QSizeF(100, 50)}};
    // What "a<br>b" without a text of its own becomes: the break turns into a newline in both the
    // text and the html. Its size of 0 by 120 is dropped, so there is no htmlSize.
    const QVariantMap plainBreaks{{"text", "a\nb"},
                                  {"medialst", QVariantList()},
                                  {"html", "a\nb"},
                                  {"type", "HtmlNote"},
                                  {"tag", kTag}};
    // This completion brings html alone, so the text "y" is what remains of "<i>y</i>" without its
    // tags.
    const QVariantMap replaced{{"text", "y"},
                               {"medialst", QVariantList()},
                               {"html", "<i>y</i>"},
                               {"type", "HtmlNote"},
                               {"tag", kTag}};
    const QList<Case> cases = {
        {"newWithSize", {text}, -1,
         QVariantMap{{"dirty", true}, {"html", "<b>x</b>"}, {"text", "x"},
                     {"size", QVariantMap{{"width", 100}, {"height", 50}}}},
         Saved::Added, {text, sized}},
        {"indexPastTheEndIsNew", {text}, 7,
         QVariantMap{{"dirty", true}, {"html", "<b>x</b>"}, {"text", "x"},
                     {"size", QVariantMap{{"width", 100}, {"height", 50}}}},
         Saved::Added, {text, sized}},
        {"zeroWidthNoSize", {}, -1,
         QVariantMap{{"dirty", true}, {"html", "a<br>b"}, {"size", QVariantMap{{"width", 0}, {"height", 120}}}},
         Saved::Added, {plainBreaks}},
        {"notDirty", {}, -1, QVariantMap{{"dirty", false}, {"html", "<b>x</b>"}}, Saved::Nothing, {}},
        {"noDirtyKey", {}, -1, QVariantMap{{"html", "<b>x</b>"}}, Saved::Nothing, {}},
        {"htmlNotString", {}, -1, QVariantMap{{"dirty", true}, {"html", 5}}, Saved::Nothing, {}},
        {"emptyHtmlForNew", {}, -1, QVariantMap{{"dirty", true}, {"html", ""}}, Saved::Nothing, {}},
        {"notADictionary", {}, -1, QVariant(QStringLiteral("<b>x</b>")), Saved::Nothing, {}},
        {"existingReplaced", {text, rich("<b>old</b>")}, 1,
         QVariantMap{{"dirty", true}, {"html", "<i>y</i>"}}, Saved::Replaced, {text, replaced}},
        {"existingEmptyRemoved", {rich("<b>old</b>"), text}, 0,
         QVariantMap{{"dirty", true}, {"html", ""}}, Saved::Removed, {text}},
        {"otherTagIsNew", {rich("<b>old</b>", "org.other")}, 0,
         QVariantMap{{"dirty", true}, {"html", "<i>y</i>"}}, Saved::Added,
         {rich("<b>old</b>", "org.other"), replaced}},
    };
    for (const Case &c : cases) {
        QlBookNote *n = note(16);
        n->setNotesAndUpdateMediaList(c.before);
        // Read back from the note instead of reusing c.before, so the unchanged cases compare with
        // the list as the note returns it after setting.
        const QVariantList before = n->notes();
        const Saved saved = AddonComments::applyCompletion(
            tool().get(), QlUndoManager::sharedInstance(), {nid(16), c.index, kTag, {}}, c.result, nullptr);
        EXPECT_EQ(saved, c.saved) << c.name;
        // A case that saves nothing leaves `after` empty, which would read as "all comments gone",
        // so the list from before is expected there.
        EXPECT_EQ(n->notes(), c.saved == Saved::Nothing ? before : c.after) << c.name;
    }
}

// The author travels with the editor call, not with the result, and ends up in the stored comment.
TEST_F(AddonComment, AuthorIsKeptAndEachSaveIsOneUndoStep)
{
    QlBookNote *n = note(16);
    const Saved saved = AddonComments::applyCompletion(
        tool().get(), QlUndoManager::sharedInstance(), {nid(16), -1, kTag, QStringLiteral("Ada")},
        QVariantMap{{"dirty", true}, {"html", "<b>x</b>"}}, nullptr);
    ASSERT_EQ(saved, Saved::Added);
    EXPECT_EQ(n->notes().value(0).toMap().value("author"), "Ada");
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // The name shows that the save is the newest undo step. A single undo then empties the note,
    // so adding the comment took no second step.
    EXPECT_EQ(undo->undoActionName(), "htmlEditNote");
    undo->undo();
    EXPECT_TRUE(note(16)->notes().isEmpty());

    // A note that went away meanwhile saves nothing.
    EXPECT_EQ(AddonComments::applyCompletion(tool().get(), undo, {"11111111-2222-4333-8444-555555555555", -1, kTag, {}},
                                             QVariantMap{{"dirty", true}, {"html", "<b>x</b>"}}, nullptr),
              Saved::Nothing);
}

// Two calls in a row must not share a folder, or the files of one editor call would turn up in the
// next.
TEST_F(AddonComment, EveryEditorCallGetsAFreshEmptyFolder)
{
    const QString a = AddonComments::freshWorkFolder();
    const QString b = AddonComments::freshWorkFolder();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).isDir());
    EXPECT_TRUE(QDir(a).isEmpty());
    // The folders are siblings under one parent, and the check after this shows that a folder is
    // not the temporary directory itself.
    EXPECT_EQ(QFileInfo(a).dir().canonicalPath(), QFileInfo(b).dir().canonicalPath());
    EXPECT_NE(QFileInfo(a).canonicalFilePath(), QDir::temp().canonicalPath());
    // Other users of the machine may neither list the folder nor write into it.
    EXPECT_TRUE((QFileInfo(a).permissions() & (QFile::ReadOther | QFile::WriteOther)) == 0);
}

TEST(EditorAdding, AnchorAndIdeaBoxDocument)
{
    // The first two candidates count only if they are buttons. menuRow is a plain QObject, so it
    // is passed over for the sender of the more menu and, if that is no button either, for the
    // more button.
    QPushButton pressed, moreSender, more;
    QObject menuRow;
    EXPECT_EQ(EditorAdding::anchorButton(&pressed, &moreSender, &more), &pressed);
    EXPECT_EQ(EditorAdding::anchorButton(&menuRow, &moreSender, &more), &moreSender);
    EXPECT_EQ(EditorAdding::anchorButton(&menuRow, &menuRow, &more), &more);
    EXPECT_EQ(EditorAdding::anchorButton(nullptr, nullptr, &more), &more);

    struct Case
    {
        const char *name;
        int mode;
        const char *reader, *pane, *own, *expected;
    };
    // Mode 1 prefers the reader's identity and falls back to the pane's when it is empty. Modes 0
    // and 2 ignore the reader, and an empty pane leaves the notebook's own: mode 2 with "R", ""
    // and "L" gives "L".
    const Case cases[] = {
        {"sideNotesTakeTheReader", 1, "R", "P", "L", "R"},
        {"sideNotesWithoutRealIdentity", 1, "", "P", "L", "P"},
        {"notebookModeTakesThePane", 0, "R", "P", "L", "P"},
        {"nothingElseTakesTheNotebook", 2, "R", "", "L", "L"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EditorAdding::ideaBoxBookMd5(c.mode, c.reader, c.pane, c.own), c.expected) << c.name;
}

// The idea box is a note of its own, and the card's note gets a LinkNote comment carrying its id.
// Both sides are marked as drafts.
TEST_F(AddonComment, IdeaBoxIsADraftNoteLinkedFromTheCardNote)
{
    QlBookNote *first = note(16);
    QlBookNote *box = EditorAdding::addIdeaBox(first, docB(), tool().get(), QlUndoManager::sharedInstance());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->draft());
    EXPECT_EQ(box->topicid(), topicA);
    EXPECT_EQ(box->bookmd5(), docB());
    EXPECT_EQ(box->highlight_style(), "quills-annotation1c");
    // The box takes the document's identity but no place in it, so its start page stays unset.
    EXPECT_FALSE(box->startpage().isValid());
    ASSERT_EQ(first->notes().size(), 1);
    const QVariantMap link = first->notes().value(0).toMap();
    EXPECT_EQ(link.value("type"), "LinkNote");
    EXPECT_EQ(link.value("noteid"), box->noteid());
    EXPECT_TRUE(link.value("draft").toBool());
    EXPECT_FALSE(mainContext()->hasChanges()); // saved at once
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "ideaAtNote");
    // Without a note to link from nothing is made, and the missing undo manager does not matter.
    EXPECT_EQ(EditorAdding::addIdeaBox(nullptr, docB(), tool().get(), nullptr), nullptr);
}
