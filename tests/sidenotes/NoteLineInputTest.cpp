// SPDX-License-Identifier: AGPL-3.0-or-later
// Typing into the side-notes column: what becomes a title and what a comment, rich versus
// plain comments, Return, closing on an empty page note, and hashtag suggestions.
#include "InputFixture.h"

#include <TestWait.h>

#include <editor/NoteEditorServices.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>

using namespace dbtest;
using namespace sntest;

namespace {

// Shared id of the note that makeNote creates. Fixing it lets a test ask the store for the note
// again after a delayed deletion, without touching a pointer that may be gone. A test that needs
// two notes has to make its own ids.
const QString kNew = QStringLiteral("5E000000-0000-4000-8000-000000000001");

// Drives a NoteLineInput against the fake host and the fixture's store. A test makes a note,
// registers a view for it with the host, opens the input on that view, types, and closes it again.
// Closing is what saves, so results are read from the note or the host's counters afterwards.
class NoteLineInputTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        // The base runs first because the notebook and the store used below come from it. The host
        // needs no set-up of its own beyond the topic, as it is a plain member built with the test
        // object.
        NotebookFixture::SetUp();
        host.topic = topicA;
        input = std::make_unique<NoteLineInput>(&host);
    }
    void TearDown() override
    {
        // The input goes before the base is torn down, so that its destructor still runs with the
        // host and the fixture in place.
        input.reset();
        NotebookFixture::TearDown();
    }

    // A page note of notebook A with the given values.
    QlBookNote *makeNote(const QVariantMap &values = {})
    {
        // The caller's values are copied first and the fixed keys inserted over them.
        // QVariantMap::insert replaces an existing key, so a noteid, topicid, bookmd5 or startpage
        // passed in by a test has no effect.
        QVariantMap v = values;
        v.insert(QStringLiteral("noteid"), kNew);
        v.insert(QStringLiteral("topicid"), topicA);
        v.insert(QStringLiteral("bookmd5"), docA());
        v.insert(QStringLiteral("startpage"), 2);
        insertNote(mainContext(), v);
        (void)mainContext()->save();
        // Looked up by id after the save, so tests hold the object that the tool hands out, and
        // that is where they look for the saved title and comments.
        return tool()->getNoteFromId(kNew);
    }

    // Appends text to the open field. The input must already be open, since commentInputField() is
    // null once it has closed.
    void type(const QString &text)
    {
        input->commentInputField()->setFocus();
        // textCursor() returns a copy, so the insertion goes straight into the document without
        // key events. A line break in the text therefore stays text and does not act as the Return
        // key. Handing the cursor back at the end puts the caret after the last character, as real
        // typing would.
        QTextCursor c = input->commentInputField()->textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(text);
        input->commentInputField()->setTextCursor(c);
    }

    // Declared before the input, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the host outlives the input even if TearDown did not run.
    FakeInputHost host;
    std::unique_ptr<NoteLineInput> input;
};

struct SaveCase
{
    const char *name;
    const char *title; // the note's title before
    // Stored on the note as zindex -1. The key is left out entirely when this is false.
    bool hidden;
    bool editable;
    QString text;
    bool asTitle; // else the text is added whole as a plain comment
};

// Combines the note fixture with a parameter, so each case gets a new store, host and input and
// may reuse the same note id.
class TitleOrComment : public NoteLineInputTest, public testing::WithParamInterface<SaveCase>
{
};

// Opens the input, types and closes it, then checks both places the text could have gone: the one
// it should reach and the one it must leave alone.
TEST_P(TitleOrComment, SavesTypedText)
{
    const SaveCase &c = GetParam();
    QVariantMap values{{QStringLiteral("notetitle"), QString::fromUtf8(c.title)}};
    if (c.hidden)
        values.insert(QStringLiteral("zindex"), -1);
    QlBookNote *note = makeNote(values);
    // Set before the input is opened, so the answer holds for the whole edit.
    host.editable = c.editable;
    QWidget *view = host.addView(kNew, 300);

    input->setEditingFootNoteView(view);
    type(c.text);
    // Passing null closes the input and saves what was typed; there is no separate save call.
    input->setEditingFootNoteView(nullptr);

    if (c.asTitle) {
        // A title is compared with the trimmed text, while a comment below must match the typed
        // text exactly, line breaks included.
        EXPECT_EQ(note->notetitle(), c.text.trimmed());
        EXPECT_TRUE(note->notes().isEmpty());
    } else {
        EXPECT_EQ(note->notetitle(), QString::fromUtf8(c.title));
        ASSERT_EQ(note->notes().size(), 1);
        // The whole map is compared, not just the text, so any additional key on a plain comment
        // would fail the test.
        const QVariantMap expected{{QStringLiteral("text"), c.text},
                                   {QStringLiteral("type"), QStringLiteral("TextNote")}};
        EXPECT_EQ(note->notes().first().toMap(), expected);
    }
}

// The first case is the base one: an untitled, visible, editable note takes a short line as its
// title. The following cases change one condition at a time and end in a comment. On length, 250
// characters still become the title and 300 do not.
INSTANTIATE_TEST_SUITE_P(
    Input, TitleOrComment,
    testing::Values(
        SaveCase{"untitledGetsTitle", "", false, true, QStringLiteral("A short sentence"), true},
        SaveCase{"titledGetsComment", "Old", false, true, QStringLiteral("A short sentence"),
                 false},
        SaveCase{"webAddressIsComment", "", false, true,
                 QStringLiteral("https://example.org/a"), false},
        SaveCase{"webAddressAnyCase", "", false, true, QStringLiteral("HTTP://example.org"),
                 false},
        SaveCase{"hiddenNoteGetsComment", "", true, true, QStringLiteral("Words"), false},
        SaveCase{"readOnlyNoteGetsComment", "", false, false, QStringLiteral("Words"), false},
        // A title cannot hold these whole: kept as comments rather than cut or joined.
        SaveCase{"overlongTextIsComment", "", false, true, QString(300, QLatin1Char('x')),
                 false},
        SaveCase{"twoLinesAreComment", "", false, true, QStringLiteral("line one\nline two"),
                 false},
        SaveCase{"exactly250IsTitle", "", false, true, QString(250, QLatin1Char('y')), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoteLineInputTest, SaveMarksNotebookDirtyAndPostsRefresh)
{
    // The note already has a title, so the typed text is saved as a comment.
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    QWidget *view = host.addView(kNew, 300);
    QStringList dirty;
    QStringList refreshed;
    QObject observer;
    // A null object means the sender does not matter here. The refresh observer below also listens
    // to any sender, but checks that it was the host's notifier.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("TopicSetDirty"), nullptr,
        [&](const Notification &n) { dirty << n.userInfo.value("topicid").toString(); });
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RefreshAfterDBChange"), nullptr, [&](const Notification &n) {
            EXPECT_EQ(n.object, &host.notifier);
            refreshed << n.userInfo.value("topicid").toString();
        });
    input->setEditingFootNoteView(view);
    type(QStringLiteral("note"));
    input->setEditingFootNoteView(nullptr);
    // The dirty mark may be posted more than once for one save, so this asks for presence. The
    // refresh must arrive exactly once, hence the comparison with a one-item list.
    EXPECT_TRUE(dirty.contains(topicA));
    EXPECT_EQ(refreshed, QStringList{topicA});
    EXPECT_EQ(host.rebuilds, 1);
}

TEST_F(NoteLineInputTest, BoldWordMakesRichCommentButBoldHashtagAloneStaysPlain)
{
    QlBookNote *note = makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    host.author = QStringLiteral("Ann");
    QWidget *view = host.addView(kNew, 300);

    // Opens and closes the input on each call, so every call leaves one comment. The bold part is
    // inserted with its own character format, leaving the plain part before it unformatted.
    auto typeBold = [&](const QString &plain, const QString &bold) {
        input->setEditingFootNoteView(view);
        type(plain);
        QTextCharFormat f;
        f.setFontWeight(QFont::Bold);
        QTextCursor c = input->commentInputField()->textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(bold, f);
        input->setEditingFootNoteView(nullptr);
    };
    typeBold(QStringLiteral("a "), QStringLiteral("bold"));
    // With no plain text in front, the entire comment is a bold hashtag. Bold alone would make it
    // rich, as in the call above, but a lone hashtag is stored as plain text.
    typeBold(QString(), QStringLiteral("#Important"));

    const QVariantList comments = note->notes();
    ASSERT_EQ(comments.size(), 2);
    const QVariantMap rich = comments.at(0).toMap();
    EXPECT_EQ(rich.value("type").toString(), QStringLiteral("HtmlNote"));
    EXPECT_EQ(rich.value("text").toString(), QStringLiteral("a bold"));
    EXPECT_TRUE(rich.value("html").toString().contains(QStringLiteral("bold")));
    EXPECT_EQ(rich.value("htmlSize").toSizeF(), QSizeF(0, 0));
    EXPECT_TRUE(rich.value("rtf").toByteArray().startsWith("{\\rtf"));
    EXPECT_EQ(rich.value("author").toString(), QStringLiteral("Ann"));
    // No author key is expected, although the host names one. The rich comment above carries it;
    // the plain one consists of text and type alone.
    const QVariantMap plain{{QStringLiteral("text"), QStringLiteral("#Important")},
                            {QStringLiteral("type"), QStringLiteral("TextNote")}};
    EXPECT_EQ(comments.at(1).toMap(), plain);
}

// Runs the same key press on two notes. The title decides the outcome: with one, the text will be
// a comment and may be styled; without one, it will become the title, which holds plain text.
TEST_F(NoteLineInputTest, StyleKeysStyleAWordOfACommentButNotOfATitle)
{
    struct Case {
        const char *what;
        QString title;
        bool styled;
    };
    const Case cases[] = {
        {"a comment of a titled note", QStringLiteral("T"), true},
        {"the text that becomes the title", QString(), false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The counter supplies the last digit, giving ids that end in 0100 and 0101. Both notes
        // live in the same store during one test, so they cannot share kNew.
        const QString id = QStringLiteral("5E000000-0000-4000-8000-00000000010%1").arg(i++);
        insertNote(mainContext(), {{QStringLiteral("noteid"), id},
                                   {QStringLiteral("topicid"), topicA},
                                   {QStringLiteral("bookmd5"), docA()},
                                   {QStringLiteral("startpage"), 2},
                                   {QStringLiteral("notetitle"), c.title}});
        (void)mainContext()->save();
        QlBookNote *note = tool()->getNoteFromId(id);
        ASSERT_NE(note, nullptr);
        QWidget *view = host.addView(note->noteid(), 300);
        input->setEditingFootNoteView(view);
        type(QStringLiteral("a bold"));
        QTextEdit *field = input->commentInputField();
        QTextCursor word = field->textCursor();
        // In "a bold" the word starts at position 2 and ends at 6, so this selects its four
        // letters and leaves "a " out.
        word.setPosition(2);
        word.setPosition(6, QTextCursor::KeepAnchor);
        field->setTextCursor(word);
        // Takes the platform's own shortcut for bold instead of naming the keys, then sends it
        // directly to the field. Delivery is immediate and does not depend on which window is
        // active.
        const QKeyCombination combo = QKeySequence(QKeySequence::Bold)[0];
        QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
        QCoreApplication::sendEvent(field, &press);
        QTextCursor inside(field->document());
        // charFormat() describes the character before the cursor, so position 4 reads the "o" of
        // "bold", well inside the selected word.
        inside.setPosition(4);
        EXPECT_EQ(inside.charFormat().fontWeight() >= QFont::Bold, c.styled);
        input->setEditingFootNoteView(nullptr);
        if (c.styled) {
            ASSERT_EQ(note->notes().size(), 1);
            EXPECT_EQ(note->notes().at(0).toMap().value("type").toString(),
                      QStringLiteral("HtmlNote"));
        } else {
            EXPECT_EQ(note->notetitle(), QStringLiteral("a bold"));
            EXPECT_TRUE(note->notes().isEmpty());
        }
    }
}

struct RunCase
{
    const char *name;
    // Alters a blank character format; whatever it leaves unset stays unset on the inserted run.
    std::function<void(QTextCharFormat &)> format;
    bool rich;
};

// Needs no store, host or input, because hasRichRuns is called on the class with a bare document.
class RichRuns : public testing::TestWithParam<RunCase>
{
};

TEST_P(RichRuns, EachAttributeCounts)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    // Unformatted text comes first, so a rich result can only come from the second run. The check
    // must therefore look beyond the start of the document.
    c.insertText(QStringLiteral("plain "));
    QTextCharFormat f;
    GetParam().format(f);
    c.insertText(QStringLiteral("run"), f);
    // 18 and black are the base that runs are measured against. A run that states size 18 or black
    // outright is still plain, while size 24 or red makes the text rich.
    EXPECT_EQ(NoteLineInput::hasRichRuns(doc, 18, QColor(Qt::black)), GetParam().rich);
}

INSTANTIATE_TEST_SUITE_P(
    Input, RichRuns,
    testing::Values(
        RunCase{"nothing", [](QTextCharFormat &) {}, false},
        RunCase{"sameSize", [](QTextCharFormat &f) { f.setFontPointSize(18); }, false},
        RunCase{"sameColour", [](QTextCharFormat &f) { f.setForeground(QColor(Qt::black)); },
                false},
        RunCase{"normalWeight", [](QTextCharFormat &f) { f.setFontWeight(QFont::Normal); },
                false},
        RunCase{"size", [](QTextCharFormat &f) { f.setFontPointSize(24); }, true},
        RunCase{"bold", [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }, true},
        RunCase{"italic", [](QTextCharFormat &f) { f.setFontItalic(true); }, true},
        RunCase{"underline", [](QTextCharFormat &f) { f.setFontUnderline(true); }, true},
        RunCase{"strike", [](QTextCharFormat &f) { f.setFontStrikeOut(true); }, true},
        RunCase{"spacing",
                [](QTextCharFormat &f) {
                    // Absolute spacing makes the 2 below a distance in pixels; with percentage
                    // spacing the same number would mean two percent.
                    f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                    f.setFontLetterSpacing(2);
                },
                true},
        RunCase{"colour", [](QTextCharFormat &f) { f.setForeground(QColor(Qt::red)); }, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoteLineInputTest, ClosingEmptyInputOnEmptyPageNoteDeletesIt)
{
    // No title, excerpt or comment is given, which is what makes this note count as empty.
    makeNote();
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    EXPECT_EQ(host.paneEditingNote, kNew);
    input->doneEditFootNote();
    // The host is asked once to remove null notes at closing, separately from the deletion of this
    // note, which comes later through the event loop.
    EXPECT_EQ(host.removedNullNotes, 1);
    EXPECT_EQ(input->editingFootNoteView(), nullptr);
    EXPECT_EQ(input->commentInputField(), nullptr);
    ASSERT_NE(tool()->getNoteFromId(kNew), nullptr); // not at once
    WAIT_FOR(!tool()->getNoteFromId(kNew), 20000);
    // The fake records an empty string for a null note, so the pane was told that editing has
    // ended. Before any call the value would be "<unset>".
    EXPECT_TRUE(host.paneEditingNote.isEmpty());
}

TEST_F(NoteLineInputTest, ClosingOnNoteWithContentKeepsIt)
{
    // An excerpt is enough to count as content, even with no title and no comments.
    makeNote({{QStringLiteral("highlight_text"), QStringLiteral("excerpt")}});
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    input->setEditingFootNoteView(nullptr);
    // There is no event to wait for when nothing should happen, so the event loop runs for a fixed
    // time to give a delayed deletion the chance to show itself.
    runFor(350);
    EXPECT_NE(tool()->getNoteFromId(kNew), nullptr);
}

TEST_F(NoteLineInputTest, ReturnWithTextSavesAndReopensOnSameNote)
{
    QlBookNote *note = makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QStringLiteral("first"));
    QTest::keyClick(input->commentInputField(), Qt::Key_Return);
    // Checked right after the key press: the text is still there unchanged, because saving and
    // reopening happen later from the event loop.
    EXPECT_EQ(input->commentInputField()->toPlainText(), QStringLiteral("first"))
        << "Return adds no line break";
    // The field is tested for null first, since it can be absent between closing and reopening. An
    // empty field means the input is open again for the next comment.
    WAIT_FOR(input->commentInputField() && input->commentInputField()->toPlainText().isEmpty(),
             20000);
    EXPECT_EQ(input->editingFootNoteView(), view);
    ASSERT_EQ(note->notes().size(), 1);
    EXPECT_EQ(note->notes().first().toMap().value("text").toString(), QStringLiteral("first"));
}

TEST_F(NoteLineInputTest, ReturnOnEmptyInputClosesAndDropsEmptyNote)
{
    makeNote();
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    QTest::keyClick(input->commentInputField(), Qt::Key_Return);
    WAIT_FOR(!tool()->getNoteFromId(kNew), 20000);
    EXPECT_EQ(input->editingFootNoteView(), nullptr);
    EXPECT_EQ(host.removedNullNotes, 1);
}

TEST_F(NoteLineInputTest, TextTypedIsKeptWhenTheColumnDropsTheView)
{
    QlBookNote *note = makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QStringLiteral("still here"));
    // Once the entry is removed, the host can no longer lead from the view to its note. The text
    // must still reach the right note after the view itself is deleted.
    host.viewNotes.remove(view);
    delete view; // a rebuild of the column took the card away
    input->doneEditFootNote();
    ASSERT_EQ(note->notes().size(), 1);
    EXPECT_EQ(note->notes().first().toMap().value("text").toString(), QStringLiteral("still here"));
}

TEST_F(NoteLineInputTest, EscapeDropsTypedText)
{
    // The excerpt keeps the note from counting as empty. It has no title, so saved text would have
    // become one; the checks cover both title and comments.
    QlBookNote *note = makeNote({{QStringLiteral("highlight_text"), QStringLiteral("e")}});
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QStringLiteral("never mind"));
    input->cancelEditing();
    EXPECT_TRUE(note->notetitle().isEmpty());
    EXPECT_TRUE(note->notes().isEmpty());
}

TEST_F(NoteLineInputTest, LayoutPutsInputBelowTheNoteAndButtonsAtTheBottom)
{
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    QWidget *view = host.addView(kNew, 300, 120);
    input->setEditingFootNoteView(view);
    // The following rectangles come from a column of 300 by 800. The note moves to 50 and is 120
    // high, so it ends at 170, where the backing starts and runs 630 down to the bottom edge. The
    // buttons are 50 high and start at 750. The field keeps a margin of 5 around it: from 175 it
    // is 570 high and ends at 745.
    EXPECT_EQ(view->y(), 50); // to the top, below the unlocked tool bar
    EXPECT_EQ(input->voiceCommentButton()->geometry(), QRect(0, 750, 50, 50));
    EXPECT_EQ(input->doneButton()->geometry(), QRect(55, 750, 245, 50));
    EXPECT_EQ(input->commentInputField()->geometry(), QRect(5, 175, 290, 570));
    EXPECT_EQ(input->commentBack()->geometry(), QRect(0, 170, 300, 630));
    EXPECT_FALSE(input->doneButton()->accessibleName().isEmpty());
    EXPECT_FALSE(input->voiceCommentButton()->accessibleName().isEmpty());
}

// ----- Hashtag suggestions -----

TEST_F(NoteLineInputTest, LoneHashOffersTheFourDefaultsAndChoosingReplacesIt)
{
    // Clears any stored tag list so that the built-in defaults are offered, whatever ran before.
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_hashtags"));
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    host.column.show();
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QStringLiteral("see #"));
    EXPECT_EQ(input->suggestions(),
              (QStringList{"#Definition", "#GreatReads", "#Important", "#Question"}));
    // Counted from zero: "see " takes positions 0 to 3, so the hash is at 4. Choosing a tag
    // replaces the text from there on.
    EXPECT_EQ(input->lastHashFlagPosition(), 4);
    ASSERT_NE(input->popoverSuggestion(), nullptr);

    // Stands for a choice in the list. The notification names the field it is meant for in
    // userInfo, and handling it adds a space after the tag so that typing can go on.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("InputSuggestion"), &host.column,
        {{QStringLiteral("text"), QStringLiteral("#Important")},
         {QStringLiteral("userInfo"),
          QVariant::fromValue<QObject *>(input->commentInputField())}});
    EXPECT_EQ(input->commentInputField()->toPlainText(), QStringLiteral("see #Important "));
    EXPECT_EQ(input->popoverSuggestion(), nullptr);
}

struct TagCase
{
    const char *name;
    const char *text;
    // An empty list means that no popover may be open either.
    QStringList offered;
};

class TagTyping : public NoteLineInputTest, public testing::WithParamInterface<TagCase>
{
};

TEST_P(TagTyping, OffersMatchingTags)
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_hashtags"));
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(input->suggestions(), GetParam().offered);
    // The list and the popover must agree: open when there is something to offer, absent
    // otherwise.
    EXPECT_EQ(input->popoverSuggestion() != nullptr, !GetParam().offered.isEmpty());
}

// Matching ignores case and accepts a hash in the middle of a word. A space or full stop after the
// hash ends the tag, so "# " offers nothing although a lone "#" offers the defaults.
INSTANTIATE_TEST_SUITE_P(
    Input, TagTyping,
    testing::Values(TagCase{"partOfTag", "#gre", {"#GreatReads"}},
                    TagCase{"caseIgnored", "#IMP", {"#Important"}},
                    TagCase{"afterLetter", "word#imp", {"#Important"}},
                    TagCase{"spaceBreaks", "# ", {}}, TagCase{"punctuationBreaks", "#im.", {}},
                    TagCase{"noMatch", "#zzz", {}}, TagCase{"noHash", "plain", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoteLineInputTest, SelectingTextClosesSuggestions)
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_hashtags"));
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QStringLiteral("#"));
    ASSERT_NE(input->popoverSuggestion(), nullptr);
    QTextCursor c = input->commentInputField()->textCursor();
    // Anchor at 0 and position at 1 select the hash itself. The popover must be gone as soon as
    // the selection is set, without waiting for the event loop.
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    input->commentInputField()->setTextCursor(c);
    EXPECT_EQ(input->popoverSuggestion(), nullptr);
}

TEST_F(NoteLineInputTest, SuggestionsClosedFromOutsideOpenAgainOnTyping)
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_hashtags"));
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("T")}});
    host.column.show();
    QWidget *view = host.addView(kNew, 300);
    input->setEditingFootNoteView(view);
    type(QStringLiteral("#"));
    ASSERT_NE(input->popoverSuggestion(), nullptr);
    // The note has been moved to 50 from the top, so a click at height 20 lands above it on the
    // bare column.
    QTest::mouseClick(&host.column, Qt::LeftButton, {}, QPoint(150, 20)); // outside the list
    WAIT_FOR(!input->popoverSuggestion(), 20000);                         // the fade-out
    type(QStringLiteral("q"));
    ASSERT_NE(input->popoverSuggestion(), nullptr);
    // A pointer alone could belong to a popover that is still closing, so visibility is checked as
    // well. The text is now "#q", which matches one default.
    EXPECT_TRUE(input->popoverSuggestion()->isPopoverVisible());
    EXPECT_EQ(input->suggestions(), QStringList{"#Question"});
}

} // namespace

namespace {

// With SIDENOTES_SCREENS set to a folder, leaves a picture of the column with a comment being
// typed and the hashtag suggestions open, for a person to look at.
TEST_F(NoteLineInputTest, ScreenshotOfInputWithSuggestions)
{
    const QString folder = qEnvironmentVariable("SIDENOTES_SCREENS");
    if (folder.isEmpty())
        GTEST_SKIP() << "SIDENOTES_SCREENS not set";
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_hashtags"));
    makeNote({{QStringLiteral("notetitle"), QStringLiteral("Photosynthesis")}});
    host.column.resize(320, 640);
    host.column.setAutoFillBackground(true);
    QPalette palette = host.column.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    host.column.setPalette(palette);
    // A label is used so that the picture shows a readable note. It does not come from addView, so
    // its geometry and its entry in viewNotes have to be set by hand before the input is opened on
    // it.
    auto *card = new QLabel(QStringLiteral("  1  Photosynthesis\n     Light reactions happen in "
                                           "the thylakoid membranes."),
                            &host.column);
    card->setAutoFillBackground(true);
    card->setStyleSheet(QStringLiteral("background: #fff8c4; border: 1px solid #d8c870;"));
    card->setGeometry(0, 300, 320, 80);
    host.viewNotes.insert(card, kNew);
    host.column.show();
    input->setEditingFootNoteView(card);
    type(QStringLiteral("Check the figure again #"));
    WAIT_FOR(input->popoverSuggestion(), 20000);
    // Saving does not create missing folders, so the path is made first.
    QDir().mkpath(folder);
    EXPECT_TRUE(host.column.grab().save(folder + QStringLiteral("/inline_input_suggestions.png")));
}

} // namespace
