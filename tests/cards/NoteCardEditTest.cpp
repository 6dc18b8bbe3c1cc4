// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving card edits (the rules as a table), the rule for items changed elsewhere during an
// edit, the keys a replaced comment keeps, and MP3 import.
#include "CardFixture.h"

#include <TestWait.h>

#include <app/QlCoachTaskManager.h>
#include <platform/foundation/Archive.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/TextAttributes.h>
#include <platform/ui/ModifierKeys.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTemporaryDir>

#include <optional>

using namespace cardtest;
using namespace dbtest;

namespace {

// Adds nothing to its base, so the tests here share one suite name and find the card, the host and
// the helpers ready made. An index such as {0, 2} names the shown note first and then its row: 0
// is the title, 1 the excerpt, comments start at 2 and the add row follows the last comment. With
// one comment the add row is therefore 3, with none it is 2.
class CardEdit : public CardFixture
{
};

AttributedString plain(const QString &t)
{
    return AttributedString(t);
}

// Builds text in which the middle piece alone carries the attributes. withRun("one ", "two", "",
// bold) reads "one two" with characters 4 to 6 bold.
AttributedString withRun(const QString &before, const QString &run, const QString &after,
                         const QVariantMap &attributes)
{
    AttributedString s(before);
    s.append(run, attributes);
    s.append(after);
    return s;
}

} // namespace

TEST_F(CardEdit, SaveRules)
{
    // Cleared before the cases run, since the first case expects the title save to turn it on; a
    // true left from elsewhere would let that check pass without the save.
    UserDefaults::standardUserDefaults()->setBoolForKey(false, "quillon_lasttitlefirst");
    // One edit and its outcome: the note gets values and comments, edited is typed into row, and
    // check reads the note after the save. The row has to fit the comments: with {text("a")} row 2
    // replaces "a" and row 3 is the add row.
    struct Case
    {
        const char *name;
        QVariantMap values;
        QVariantList comments;
        int row;
        AttributedString edited;
        std::function<void(QlBookNote *)> check;
    };
    // 150 + 1 + 150 = 301 characters, so the cut at 250 falls among the b's. The line break at
    // index 150 lies inside the part that is kept, which gives the check for '\n' something to
    // find.
    const QString longTitle = QString(150, 'a') + "\n" + QString(150, 'b');
    const Case cases[] = {
        {"title trimmed and cut at 250", {}, {}, 0, plain("  " + longTitle + "  "),
         [&](QlBookNote *n) {
             EXPECT_EQ(n->notetitle().size(), 250);
             EXPECT_FALSE(n->notetitle().contains('\n'));
             EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_lasttitlefirst"));
         }},
        {"spaces only leave the title unset", {}, {}, 0, plain("   "),
         [](QlBookNote *n) { EXPECT_TRUE(n->notetitle().isEmpty()); }},
        {"bold in the excerpt is ** emphasis, no RTF", {{"highlight_text", "one two"}}, {}, 1,
         withRun("one ", "two", "", {{TextAttribute::Bold, true}}),
         [](QlBookNote *n) {
             // Bold has a mark of its own and so fits into the stored string. Italic in the next
             // case has none: there the string stays "one two" and the style survives in the RTF
             // copy alone.
             EXPECT_EQ(n->highlight_text(), "one **two**");
             EXPECT_TRUE(n->highlight_text_rtf().isEmpty());
         }},
        {"italic in the excerpt keeps RTF", {{"highlight_text", "one two"}}, {}, 1,
         withRun("one ", "two", "", {{TextAttribute::Italic, true}}),
         [](QlBookNote *n) {
             EXPECT_EQ(n->highlight_text(), "one two");
             EXPECT_FALSE(n->highlight_text_rtf().isEmpty());
         }},
        {"a bold word turns a text comment into rich text", {}, {text("plain words")}, 2,
         withRun("plain ", "words", "", {{TextAttribute::Bold, true}}),
         [](QlBookNote *n) {
             // The type changes along with the keys: html and rtf carry the style, while text
             // keeps the bare words without ** marks, unlike the excerpt.
             const QVariantMap c = n->notes().value(0).toMap();
             EXPECT_EQ(c.value("type").toString(), "HtmlNote");
             EXPECT_TRUE(c.contains("html"));
             EXPECT_EQ(c.value("htmlSize").toSizeF(), QSizeF(0, 0));
             EXPECT_TRUE(c.contains("rtf"));
             EXPECT_EQ(c.value("text").toString(), "plain words");
         }},
        {"an emptied comment is removed", {}, {text("a"), text("b")}, 2, plain("  \n "),
         [](QlBookNote *n) {
             // Spaces and a line break count as empty. The list shrinks from two to one, so "b"
             // moves from index 1 to index 0.
             ASSERT_EQ(n->notes().size(), 1);
             EXPECT_EQ(n->notes().value(0).toMap().value("text").toString(), "b");
         }},
        {"an emptied link comment stays", {},
         {QVariantMap{{"type", "LinkNote"}, {"noteid", "M"}, {"q_htext", "merged text"}}}, 2, plain(""),
         [](QlBookNote *n) { EXPECT_EQ(n->notes().size(), 1); }},
        {"a replaced comment keeps keys it does not set", {},
         {QVariantMap{{"type", "TextNote"}, {"text", "old"}, {"author", "someone"}, {"tag", "t1"}, {"questionIndex", 3}}},
         2, plain("new"),
         [](QlBookNote *n) {
             // The save writes over the old map rather than starting a new one. The author stays
             // "someone" although the host's author is "other user" by then; a name is filled in
             // for new comments, as the add row case shows.
             const QVariantMap c = n->notes().value(0).toMap();
             EXPECT_EQ(c.value("text").toString(), "new");
             EXPECT_EQ(c.value("author").toString(), "someone");
             EXPECT_EQ(c.value("tag").toString(), "t1");
             EXPECT_EQ(c.value("questionIndex").toInt(), 3);
         }},
        {"a new comment in the add row", {}, {text("a")}, 3, plain("added"),
         [](QlBookNote *n) {
             ASSERT_EQ(n->notes().size(), 2);
             const QVariantMap c = n->notes().value(1).toMap();
             // Compares the whole map, so a key added to fresh comments by a later change fails
             // here and has to be listed.
             EXPECT_EQ(c, QVariantMap({{"text", "added"}, {"type", "TextNote"}, {"author", "other user"}}));
         }},
        {"an empty add row stores nothing", {}, {}, 2, plain(""),
         [](QlBookNote *n) { EXPECT_TRUE(n->notes().isEmpty()); }},
    };
    // Has to be set before the loop, because the add row case expects this name in the comment it
    // creates.
    host.author = "other user";
    int i = 0;
    for (const Case &c : cases) {
        // A fresh id per case (N0, N1 and so on) keeps one case's title and comments out of the
        // next.
        QlBookNote *n = note(QStringLiteral("N%1").arg(i++), c.values);
        // The link comment names note "M", which must exist with the same excerpt and be grouped
        // under n. It can't be made in the table, because n's id is known only here. The
        // std::string makes this a comparison of characters; two const char pointers would compare
        // addresses.
        if (c.name == std::string("an emptied link comment stays"))
            note("M", {{"highlight_text", "merged text"}, {"groupnoteid", n->noteid()}});
        n->setNotesAndUpdateMediaList(c.comments);
        save();
        show({n});
        // The title cases type into row 0 of notes that have no title yet. The setting comes
        // before the refresh, so that the rows are built with it in force.
        card->setAlwaysEditTitle(true);
        card->refresh();
        edit({0, c.row}, c.edited);
        SCOPED_TRACE(c.name);
        // An ASSERT that fails inside a check leaves that lambda alone, so the remaining cases
        // still run.
        c.check(n);
    }
}

TEST_F(CardEdit, GuidanceCountersFollowFirstTitlesNewCommentsAndCommentSaves)
{
    RecordingShell shell;
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    // titles, comments and writes are the expected rises, 0 or 1, not totals. A changed comment
    // raises writes; an added one raises comments as well, so 5 becomes 6 and 7 becomes 8.
    struct Case
    {
        const char *name;
        const char *title; // before the edit
        int row;
        const char *typed;
        int titles, comments, writes; // counters raised
    };
    const Case cases[] = {
        {"a first title", "", 0, "Named", 1, 0, 0},
        {"a renamed title", "Old", 0, "New", 0, 0, 0},
        {"a title cleared", "Old", 0, "", 0, 0, 0},
        {"an untouched title", "Same", 0, "Same", 0, 0, 0},
        {"a comment changed", "T", 2, "changed", 0, 0, 1},
        {"a comment left as it was", "T", 2, "first", 0, 0, 0},
        {"a comment added", "T", 3, "added", 0, 1, 1},
        {"an empty add row", "T", 3, "", 0, 0, 0},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Three different starting values make a rise in the wrong counter visible, and setting
        // them anew keeps the cases independent. The last case raises no title, which is why the
        // archived count read after the loop is 3.
        coach->setTaskNoteTitleCount(3);
        coach->setTaskNoteCommentCount(5);
        coach->setTaskOutlineWriteCount(7);
        QlBookNote *n = note(QStringLiteral("G%1").arg(i++), {{"notetitle", c.title}});
        n->setNotesAndUpdateMediaList({text("first")});
        save();
        show({n});
        card->setAlwaysEditTitle(true);
        card->refresh();
        edit({0, c.row}, plain(c.typed));
        EXPECT_EQ(coach->taskNoteTitleCount(), 3 + c.titles);
        EXPECT_EQ(coach->taskNoteCommentCount(), 5 + c.comments);
        EXPECT_EQ(coach->taskOutlineWriteCount(), 7 + c.writes);
    }
    // The counters live in the application's defaults; no title reached a sixteenth.
    EXPECT_EQ(Archive::decode(shell.defaults.dataForKey("quillon_coachtaskstatus"))
                  .valueOr({}).toMap().value("taskNoteTitleCount").toInt(),
              3);
    EXPECT_TRUE(shell.analytics->names.isEmpty());

    // Every sixteenth first title is reported in sixteens: at 16 with 1, at 32 with 2.
    for (int start : {14, 30}) {
        // Starts two below a multiple of sixteen and goes one past it: 14 gives 15, 16, 17 and 30
        // gives 31, 32, 33. Two reports in total show that the neighbours of 16 and 32 stay
        // silent. The notes are new and untitled, so their titles count as first ones.
        coach->setTaskNoteTitleCount(start);
        for (int k = 0; k < 3; ++k) {
            QlBookNote *n = note(QStringLiteral("S%1_%2").arg(start).arg(k));
            show({n});
            card->setAlwaysEditTitle(true);
            card->refresh();
            edit({0, 0}, plain("A title"));
        }
        EXPECT_EQ(coach->taskNoteTitleCount(), start + 3);
    }
    EXPECT_EQ(shell.analytics->names, (QStringList{"AddNoteTitle0x10", "AddNoteTitle0x10"}));
    // The recorder's last holds the newest report, here the one at 32: 32 / 16 = 2.
    EXPECT_EQ(shell.analytics->last, (QVariantMap{{"count", 2}}));
}

TEST_F(CardEdit, NewHashtagsRebuildTheNotebookList)
{
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({text("no tags")});
    save();
    show({n});
    edit({0, 2}, plain("now #tagged"));
    EXPECT_TRUE(n->notes_text().contains("#tagged"));
    // Checks that the rebuild is scheduled, not its result: the delayed call is registered under
    // the card and this name, and the test ends without waiting for it.
    EXPECT_TRUE(DelayedCall::isPending(card.get(), "UpdateHashtags"));
}

// The notebook's list follows an edit of a comment: a tag taken off its only note left the list
// naming it (the chooser, the notebook's search and a synced device kept offering it).
TEST_F(CardEdit, TheNotebooksTagListFollowsACommentEdit)
{
    // listed is what the notebook's own list must hold after the edit, in sorted order. gathered
    // is true where the set of tags changed and false where just the words around them did.
    const struct
    {
        const char *name;
        const char *before;
        const char *after;
        QStringList listed;
        bool gathered; // the list of all tags is gathered again
    } cases[] = {
        {"a tag taken off its only note", "about #old and #kept", "about #kept", {"#kept"}, true},
        {"every tag taken off", "about #old", "about nothing", {}, true},
        {"a new tag", "about #kept", "about #kept and #new", {"#kept", "#new"}, true},
        {"the tags kept, the words changed", "about #kept", "more about #kept", {"#kept"}, false},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QlBookNote *n = note(QStringLiteral("H%1").arg(++k));
        n->setNotesAndUpdateMediaList({text(c.before)});
        save();
        show({n});
        edit({0, 2}, plain(c.after));
        // Stops here if the edit was not stored, since the list checked below is derived from this
        // text.
        ASSERT_EQ(n->notes_text(), QString::fromLatin1(c.after));
        QlTopic *topic = tool()->getTopicFromId(n->topicid());
        ASSERT_NE(topic, nullptr);
        // The list is one string with spaces between tags. Skipping empty parts turns an empty
        // string into an empty list, which the case with every tag taken off needs; sorting keeps
        // the order of storage out of the comparison.
        QStringList listed = topic->hashtags().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        listed.sort();
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(DelayedCall::isPending(card.get(), "UpdateHashtags"), c.gathered);
        // Clears what the next case would inherit. A call still pending from the third case would
        // break the fourth, which expects none, and tags left in the topic or on the old note
        // would show up in the next list.
        DelayedCall::cancelAll(card.get());
        mainContext()->deleteObject(n);
        topic->setHashtags(QString());
        save();
    }
}

TEST_F(CardEdit, AnItemChangedElsewhereDuringTheEditIsKeptAndTheTextBecomesAComment)
{
    QlBookNote *n = note("N", {{"notetitle", "Title"}});
    n->setNotesAndUpdateMediaList({text("first")});
    save();
    show({n});

    // Something else (an audio add) changes the note but not the edited comment: the edit saves.
    NoteTextView *view = card->beginEditingRow({0, 2});
    // The edit is opened by hand instead of through edit(), because the note has to change between
    // the start of the edit and its save.
    ASSERT_NE(view, nullptr);
    view->setAttributedText(plain("first, edited"));
    QVariantList list = n->notes();
    list << QVariantMap{{"type", "AudioNote"}, {"audio", QString(32, 'c')}};
    n->setNotesAndUpdateMediaList(list);
    // Moves the date clearly past the one the note had when the edit began; without the 5 seconds
    // a fast run could leave the two too close to tell apart.
    n->setNote_date(QDateTime::currentDateTimeUtc().addSecs(5));
    card->resignTextView();
    EXPECT_EQ(n->notes().value(0).toMap().value("text").toString(), "first, edited");
    // Both changes survive: the typed text in place at index 0 and the audio comment after it. The
    // save must therefore work on the current list, not on a copy from the start of the edit.
    EXPECT_EQ(n->notes().size(), 2);
    EXPECT_TRUE(card->lastSaveMessage().isEmpty());
    // Lets work queued by the finished edit run before the next one begins.
    QCoreApplication::processEvents();

    // The edited title itself changes elsewhere: it stays, and the typed text is a new comment.
    view = card->beginEditingRow({0, 0});
    ASSERT_NE(view, nullptr);
    view->setAttributedText(plain("My title"));
    n->setNotetitle("Their title");
    // 10 seconds rather than 5 again, so that this date is later than the one the first half of
    // the test has already set.
    n->setNote_date(QDateTime::currentDateTimeUtc().addSecs(10));
    card->resignTextView();
    EXPECT_EQ(n->notetitle(), "Their title");
    // The typed title is not lost but goes to the end of the list, behind the edited comment and
    // the audio. The save message, empty after the first half, now tells the user.
    EXPECT_EQ(n->notes().last().toMap().value("text").toString(), "My title");
    EXPECT_FALSE(card->lastSaveMessage().isEmpty());
}

// Editing a deck card's answer rebuilds its question from it. The card then draws the answer
// from the question's new parts (the answer's title as the question shows it), not the old.
TEST_F(CardEdit, EditingAFlashcardsAnswerShowsTheRebuiltQuestion)
{
    QlBookNote *source = note("S", {{"notetitle", "Source"}, {"highlight_text", "the **secret** word"}, {"startpage", 1}});
    QlBookNote *flash = note("F");
    // The link from the card to its answer is the answer's note id. It is set before
    // copyToFlashcardNew, which fills the card's comments with the question parts read below.
    flash->setEvernoteid("S");
    source->copyToFlashcardNew(flash);
    save();
    show({flash, source});
    // Reads the card's comments afresh at each call, so the same helper serves before and after
    // the edit. Entries without q_htext are no question parts and are skipped; the emphasis marks
    // are taken off.
    auto questionTexts = [&] {
        QStringList texts;
        for (const QVariant &v : flash->notes())
            if (v.toMap().contains("q_htext"))
                texts << QlNoteMarkup::highlightTextPlain(v.toMap().value("q_htext").toString()).trimmed();
        return texts;
    };
    ASSERT_EQ(questionTexts(), QStringList{"Source"});
    ASSERT_NE(card->maskMap(), nullptr);
    EXPECT_TRUE(card->maskMap()->texts.contains("Source"));

    // Section 1 is the second note passed to show, the answer; row 0 is its title.
    edit({1, 0}, plain("Renamed"));
    EXPECT_EQ(source->notetitle(), "Renamed");
    ASSERT_EQ(questionTexts(), QStringList{"Renamed"});
    // The question's data is new as soon as the edit returns, but the map of what is drawn may
    // follow later, hence the wait. The pointer is tested first because there may be no map in
    // between.
    WAIT_FOR(card->maskMap() && card->maskMap()->texts.contains("Renamed"), 2000);
    // Finding the new title is not enough: a map that had merely gained it would still hold the
    // old one.
    EXPECT_FALSE(card->maskMap()->texts.contains("Source"));
}

TEST_F(CardEdit, ReturnEndsATitleAndCommandReturnAComment)
{
    QlBookNote *n = note("N", {{"notetitle", "Title"}});
    n->setNotesAndUpdateMediaList({text("first")});
    save();
    show({n});
    struct Case {
        const char *what;
        int row;
        Qt::KeyboardModifiers held;
        bool ends;
    };
    const Case cases[] = {
        {"Return in the title", 0, Qt::NoModifier, true},
        {"Return in a comment starts a new line", 2, Qt::NoModifier, false},
        {"Command-Return in a comment", 2, ModifierKeys::kCommand, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one note and run in order, so the row must still be there when the next
        // case opens it.
        NoteTextView *view = card->beginEditingRow({0, c.row});
        ASSERT_NE(view, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, c.held);
        QCoreApplication::sendEvent(view, &press);
        EXPECT_EQ(card->editingTextView() == nullptr, c.ends);
        // Closes the edit that a plain Return in a comment leaves open, so that the next case
        // starts with none.
        card->resignTextView();
        QCoreApplication::processEvents();
    }
}

TEST_F(CardEdit, StyleKeysFormatTheSelectionInEveryRowButTheTitle)
{
    // The keys are pressed in order on the same selection, so bold twice tests that the second
    // press takes back the first.
    struct Case {
        const char *what;
        int row;
        QList<QKeySequence::StandardKey> keys;
        bool styled;
    };
    const Case cases[] = {
        {"bold in a comment", 2, {QKeySequence::Bold}, true},
        {"italic in a comment", 2, {QKeySequence::Italic}, true},
        {"underline in a comment", 2, {QKeySequence::Underline}, true},
        {"bold twice is plain again", 2, {QKeySequence::Bold, QKeySequence::Bold}, false},
        {"the title takes no style", 0, {QKeySequence::Bold}, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QlBookNote *n = note(QStringLiteral("S%1").arg(i++), {{"notetitle", "plain words"}});
        n->setNotesAndUpdateMediaList({text("plain words")});
        save();
        show({n});
        NoteTextView *view = card->beginEditingRow({0, c.row});
        ASSERT_NE(view, nullptr);
        QTextCursor words(view->document());
        // Selects "words" in "plain words": the word starts at index 6 and ends before 11. The
        // view gets the cursor through setTextCursor, since changing this copy alone selects
        // nothing.
        words.setPosition(6);
        words.setPosition(11, QTextCursor::KeepAnchor);
        view->setTextCursor(words);
        for (QKeySequence::StandardKey key : c.keys) {
            const QKeyCombination combo = QKeySequence(key)[0];
            QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
            QCoreApplication::sendEvent(view, &press);
        }
        // A separate cursor inside the word, without a selection: charFormat gives the format of
        // the character before it, index 7.
        QTextCursor inside(view->document());
        inside.setPosition(8);
        const QTextCharFormat f = inside.charFormat();
        EXPECT_EQ(f.fontWeight() >= QFont::Bold || f.fontItalic() || f.fontUnderline(), c.styled);
        card->textViewDidChange(view);
        card->resignTextView();
        QCoreApplication::processEvents();
        // The title must come through unchanged and leave the comment below it alone. The continue
        // skips the checks for an edited comment, which don't apply here.
        if (c.row == 0) {
            EXPECT_EQ(n->notetitle(), "plain words");
            EXPECT_EQ(n->notes().value(0).toMap().value("type").toString(), "TextNote");
            continue;
        }
        // The comment's type may change some time after the edit ends, so it is waited for. The
        // plain text must hold no ** marks whichever type results.
        WAIT_FOR_EQ(n->notes().value(0).toMap().value("type").toString(),
                    QString::fromLatin1(c.styled ? "HtmlNote" : "TextNote"), 20000);
        EXPECT_EQ(n->notes().value(0).toMap().value("text").toString(), "plain words");
    }
}

TEST_F(CardEdit, Mp3FilesBecomeAudioCommentsEachItsOwnUndoStep)
{
    QlBookNote *n = note("N");
    show({n});
    QTemporaryDir dir;
    // The length is passed because the data holds a zero byte after the first four; without it the
    // array would end there.
    const QByteArray mp3("ID3\x03\x00 fake frames", 18);
    QFile a(dir.filePath("a.mp3"));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(mp3);
    a.close();
    QFile empty(dir.filePath("empty.mp3"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    const int added = card->importAudioFiles({dir.filePath("a.mp3"), dir.filePath("empty.mp3"),
                                              dir.filePath("missing.mp3"), dir.filePath("a.mp3")});
    // Four paths, two comments: the empty and the missing file are skipped without stopping the
    // import, and the file named twice is added twice under the same hash.
    EXPECT_EQ(added, 2);
    // The comment refers to its sound by the MD5 of the file's bytes, and the media object is
    // found by the same string.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(mp3, QCryptographicHash::Md5).toHex());
    ASSERT_EQ(n->notes().size(), 2);
    EXPECT_EQ(n->notes().value(0).toMap(),
              QVariantMap({{"type", "AudioNote"}, {"audio", hash}, {"mp3", true}}));
    ASSERT_NE(tool()->getMediaObjectFromHash(hash), nullptr);
    EXPECT_EQ(tool()->getMediaObjectFromHash(hash)->data(), mp3);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(undo->undoActionName(), "audioSubNote");
    undo->undo();
    EXPECT_EQ(n->notes().size(), 1);
    // One undo took back one of the two comments although a single call added both. The card
    // follows: one comment plus the title, excerpt and add rows makes 4.
    EXPECT_EQ(card->rowCount(0), 1 + 3);
}

TEST_F(CardEdit, MovingToAnotherRowSavesTheFirstAndKeepsEditingTheSecond)
{
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({text("first"), text("second")});
    save();
    show({n});
    NoteTextView *one = card->beginEditingRow({0, 2});
    ASSERT_NE(one, nullptr);
    one->setAttributedText(plain("first, edited"));
    card->textViewDidChange(one);
    // Opening this row ends the first edit, and that save could rebuild the rows and delete the
    // new editor. A QPointer turns null in that case, where a plain pointer would dangle.
    QPointer<NoteTextView> two = card->beginEditingRow({0, 3});
    ASSERT_NE(two, nullptr);
    QTest::qWait(50); // time to lose the second row's editor, were it to go
    WAIT_FOR_EQ(n->notes().value(0).toMap().value("text").toString(),
                QStringLiteral("first, edited"), 20000);
    ASSERT_FALSE(two.isNull());
    // It has to be the very same editor, not a new one for the same row, or typed text and caret
    // would be lost.
    EXPECT_EQ(card->editingTextView(), two.data());
    two->setAttributedText(plain("second, edited"));
    card->textViewDidChange(two);
    card->resignTextView();
    WAIT_FOR_EQ(n->notes().value(1).toMap().value("text").toString(),
                QStringLiteral("second, edited"), 20000);
}

TEST_F(CardEdit, RowsAreNamedByTheirWordsAndTheAddRowTakesANewComment)
{
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({text("first")});
    save();
    show({n});
    // Row 2 the comment, row 3 the add row (the empty title and excerpt rows take no room).
    for (int row = 2; row <= 3; ++row) {
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, row}));
        ASSERT_NE(cell, nullptr) << row;
        // A screen reader reads a comment by its words.
        EXPECT_EQ(cell->accessibleName(), row == 3 ? "Add a comment" : "first") << row;
    }
    NoteTextView *adding = card->beginEditingRow({0, 3});
    ASSERT_NE(adding, nullptr);
    adding->setAttributedText(plain("first comment ✓ Ärger 学习"));
    card->textViewDidChange(adding);
    card->resignTextView();
    WAIT_FOR_EQ(n->notes().value(1).toMap().value("text").toString(),
                QStringLiteral("first comment ✓ Ärger 学习"), 20000);
    // The row that held the add row now shows the new comment and is named by its words.
    const auto former = [&] { return qobject_cast<NoteCardCell *>(card->widgetForRow({0, 3})); };
    WAIT_FOR(former() && former()->accessibleName() == QStringLiteral("first comment ✓ Ärger 学习"),
             20000);
}

// A refresh while a comment is typed (a sync, a new tag elsewhere) reloads the card and gives
// the comment its caret and selection back; the editor around the card is told to refresh its
// buttons, a popover card's host is not.
TEST_F(CardEdit, ARefreshGivesTheTypedCommentItsSelectionBack)
{
    QlBookNote *n = note("N", {{"notetitle", "Title"}});
    n->setNotesAndUpdateMediaList({text("first comment")});
    save();
    show({n});
    // hasFocus, which the wait below relies on, is true only in an active window.
    card->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(card.get()));
    NoteTextView *view = card->beginEditingRow({0, 2});
    ASSERT_NE(view, nullptr);
    QTextCursor cursor = view->textCursor();
    // Anchor 2 and caret 7 select "rst c" in "first comment". Neither end lies at the edge of the
    // text, so a caret reset to the start or the end can't pass for a restored one.
    cursor.setPosition(2);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    host.itemsRefreshed = 0;
    card->refresh();
    EXPECT_EQ(host.itemsRefreshed, 1);
    // The selection comes back a moment after the reload (later under load).
    WAIT_FOR(card->editingTextView() && card->editingTextView()->hasFocus(), 10000);
    // Asked for again, since the reload may have put a new editor in place of the one opened
    // above.
    NoteTextView *again = card->editingTextView();
    // Typing goes on in the comment's own row.
    EXPECT_EQ(again->parentWidget(), card->widgetForRow({0, 2}));
    EXPECT_EQ(again->indexPath, (TableIndex{0, 2}));
    EXPECT_EQ(again->textCursor().anchor(), 2);
    EXPECT_EQ(again->textCursor().position(), 7);
    EXPECT_EQ(again->toPlainText(), "first comment");

    card->resignTextView();
    QCoreApplication::processEvents();
    card->setPopoverMode(true);
    host.itemsRefreshed = 0;
    card->refresh();
    EXPECT_EQ(host.itemsRefreshed, 0);
}

// An excerpt edited on its card is shown in the colour excerpts are drawn in; that colour is
// no formatting, so only what plain text cannot keep makes a rich copy.
TEST_F(CardEdit, AnExcerptKeepsARichCopyOnlyForFormattingItsMarksCannotCarry)
{
    // key is the style pressed on "words"; without one, "!" is typed at the end. stored is the
    // excerpt's string afterwards, and rich tells whether an RTF copy is kept beside it.
    struct Case {
        const char *what;
        std::optional<QKeySequence::StandardKey> key;
        QString stored;
        bool rich;
    };
    const Case cases[] = {
        {"words typed", std::nullopt, "plain words!", false},
        {"a bold word", QKeySequence::Bold, "plain **words**", false},
        {"an italic word", QKeySequence::Italic, "plain words", true},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QlBookNote *n = note(QStringLiteral("X%1").arg(i++), {{"notetitle", "t"}, {"highlight_text", "plain words"}});
        save();
        show({n});
        NoteTextView *view = card->beginEditingRow({0, 1});
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->toPlainText(), "plain words");
        QTextCursor words(view->document());
        if (c.key) {
            words.setPosition(6);
            words.setPosition(11, QTextCursor::KeepAnchor);
            view->setTextCursor(words);
            const QKeyCombination combo = QKeySequence(*c.key)[0];
            QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
            QCoreApplication::sendEvent(view, &press);
        } else {
            words.movePosition(QTextCursor::End);
            view->setTextCursor(words);
            QTest::keyClicks(view, "!");
        }
        card->textViewDidChange(view);
        card->resignTextView();
        QCoreApplication::processEvents();
        WAIT_FOR_EQ(n->highlight_text(), c.stored, 5000);
        // Bold gives false because its ** marks are already in the string; italic leaves the
        // string as it was, so without the copy the style would be lost.
        EXPECT_EQ(!n->highlight_text_rtf().isEmpty(), c.rich);
    }
}
