// SPDX-License-Identifier: AGPL-3.0-or-later
// The card's table: row maps per card kind and mode, review history texts, row heights (the
// edge cases as one table), moving and deleting comments (one undo group each), and choosing
// a flashcard's question again without losing ordinary links, and the hot words of comments.
#include "CardFixture.h"
#include "../app/ShellFixture.h"


#include <cards/NoteCardHost.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/TextAttributes.h>
#include <platform/text/Rtf.h>

#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <TestWait.h>
#include <platform/store/Context.h>

using namespace cardtest;
using namespace dbtest;

namespace {

class CardTable : public CardFixture
{
protected:
    // A source note with a title, an excerpt and comments, and a flashcard made from it.
    QlBookNote *source = nullptr;
    QlBookNote *flash = nullptr;
    void makeFlashcard(int comments = 2, int questionIndex = 1)
    {
        QVariantList list;
        for (int i = 0; i < comments; ++i)
            list << text(QStringLiteral("comment %1").arg(i));
        source = note("S", {{"notetitle", "Source"}, {"highlight_text", "excerpt"}, {"startpage", 1}});
        source->setNotesAndUpdateMediaList(list);
        flash = note("F", {{"topicid", "T"}});
        flash->setFlashcard(true);
        flash->setEvernoteid("S");
        source->copyToFlashcardIndices(flash, {questionIndex});
        save();
    }
    void review(bool visited, const QDateTime &time, const QString &info, const QString &added = {})
    {
        store::Record *r = mainContext()->insertNewObject("Activity");
        r->setValueForKey("noteid", flash->noteid());
        r->setValueForKey("topicid", flash->topicid());
        r->setValueForKey("action", "SpacedRepetition");
        r->setValueForKey("visited", visited);
        r->setValueForKey("time", time);
        r->setValueForKey("info", info);
        if (!added.isEmpty())
            r->setValueForKey("newtext", added);
        save();
    }
    std::vector<int> rowCounts() const
    {
        std::vector<int> out;
        for (int s = 0; s < card->sectionCount(); ++s)
            out.push_back(card->rowCount(s));
        return out;
    }
};

} // namespace

TEST_F(CardTable, RowMapsPerCardKindAndMode)
{
    QlBookNote *n = note("N", {{"notetitle", "A"}, {"mindlinks", "L1|L2"}});
    note("L1", {{"notetitle", "one"}});
    note("L2", {{"notetitle", "two"}});
    n->setNotesAndUpdateMediaList({text("a"), text("b"), text("c")});
    save();

    // An ordinary note: title, excerpt, three comments, add row; no links outside popovers.
    show({n});
    EXPECT_EQ(rowCounts(), std::vector<int>({6}));
    // Reordering: no add row, no links.
    card->setReorderEditing(true);
    EXPECT_EQ(rowCounts(), std::vector<int>({5}));
    card->setReorderEditing(false);
    // A popover card adds the links and a last row for the mind-map parent.
    auto popover = std::make_unique<NoteCardView>();
    popover->setPopoverMode(true);
    popover->setNotes({n});
    EXPECT_EQ(popover->rowCount(0), 6 + 2 + 1);
    EXPECT_FALSE(popover->isNoteEditable(n));
    // Three notes are refused outside popovers.
    card->setNotes({n, n, n});
    EXPECT_EQ(card->notes().size(), 1);

    // Flashcard: question, answer, review history.
    makeFlashcard(2);
    review(true, kBase, R"({"ease":1,"timeInterval":12})");
    show({flash, source});
    EXPECT_EQ(card->sectionCount(), 3);
    EXPECT_EQ(card->rowCount(1), 2 + 2 + 1);
    EXPECT_EQ(card->rowCount(2), 1);
    // Links on the answer side when the study board shows them.
    source->setMindlinks("L1");
    host.linksOnFlashcard = true;
    EXPECT_EQ(card->rowCount(1), 2 + 2 + 1 + 1);
    host.linksOnFlashcard = false;
    // Painting: two sections.
    host.painting = true;
    EXPECT_EQ(card->sectionCount(), 2);
    host.painting = false;

    // Question and answer review: the question side is one section; the answer side shows
    // section 0 empty.
    host.mode = 3;
    host.qa = true;
    EXPECT_EQ(card->sectionCount(), 1);
    host.answer = true;
    host.editorCard = card.get();
    EXPECT_EQ(card->sectionCount(), 2);
    EXPECT_EQ(card->rowCount(0), 0);
}

TEST_F(CardTable, ReviewHistoryTexts)
{
    // The days are counted in English ("1 day", "2 days") by the card itself.
    makeFlashcard(0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    review(true, kBase, R"({"ease":0,"timeInterval":0.4})");
    review(true, kBase.addDays(1), R"({"ease":2,"timeInterval":7.9,"weakReview":true})", "added at review");
    review(true, kBase.addDays(2), "not json");
    review(false, now.addSecs(qint64(1.6 * 86400)), "{}");
    show({flash, source});
    ASSERT_EQ(card->reviewCount(), 4); // three done, the first open one

    const QString when0 = kBase.toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_EQ(card->reviewRecordAtIndex(0).value("text").toString(),
              QString(NoteCardView::localized("Review record template 10")).replace("%1", when0).replace("%2", NoteCardView::localized("Hard")));
    const QString r1 = card->reviewRecordAtIndex(1).value("text").toString();
    EXPECT_TRUE(r1.startsWith(NoteCardView::localized("Review record template 1")
                                  .arg(kBase.addDays(1).toLocalTime().toString("yyyy-MM-dd HH:mm"),
                                       NoteCardView::localized("NONE"), "7")));
    EXPECT_TRUE(r1.endsWith("\nadded at review"));
    // Unreadable info: ease 0 ("Hard"), time 0.
    EXPECT_TRUE(card->reviewRecordAtIndex(2).value("text").toString().contains(NoteCardView::localized("Hard")));
    EXPECT_EQ(card->reviewRecordAtIndex(3).value("text").toString(), "Next review in 2 days");

    // Open reviews due in a day or so, within a day and overdue.
    struct Case { double days; QString text; };
    for (const Case &c : {Case{1.6, "Next review in 2 days"}, Case{1.2, "Next review in 1 day"},
                          Case{0.3, NoteCardView::localized("Review record template 20")},
                          Case{-2, NoteCardView::localized("Review record template 200")}}) {
        for (store::Record *r : tool()->getSpacedRepetitionVisited(flash, false))
            mainContext()->deleteObject(r);
        review(false, QDateTime::currentDateTimeUtc().addSecs(qint64(c.days * 86400)), "{}");
        show({flash, source});
        EXPECT_EQ(card->reviewRecordAtIndex(3).value("text").toString(), c.text) << c.days;
    }

    // Done reviews: an ease that is none of the three leaves no label and no separator for it.
    struct Done { const char *info; QString text; };
    for (const Done &c : {Done{R"({"ease":5,"timeInterval":0.4})", when0},
                          Done{R"({"ease":-1,"timeInterval":3.5})", when0 + " · 3 s"},
                          Done{R"({"ease":1,"timeInterval":3.5})", when0 + " · Good · 3 s"},
                          Done{R"({"ease":9,"timeInterval":3.5,"weakReview":true})", when0 + " · None · 3 s"}}) {
        for (store::Record *r : tool()->getSpacedRepetitionVisited(flash, true))
            mainContext()->deleteObject(r);
        review(true, kBase, c.info);
        show({flash, source});
        EXPECT_EQ(card->reviewRecordAtIndex(0).value("text").toString(), c.text) << c.info;
    }
}

TEST_F(CardTable, RowHeightEdgeCases)
{
    const QVariantMap picture{{"paint", QString(32, 'a')}, {"size", QSizeF(400, 200)}};
    QlBookNote *empty = note("E");
    QlBookNote *pic = note("P", {{"highlight_pic", picture}});
    QlBookNote *clip = note("V", {{"highlight_pic", picture}, {"startpos", "DA3DAVIV,1"}, {"endpos", "DA3DAVIV,9"}});
    QlBookNote *sameClip = note("W", {{"highlight_pic", picture}, {"startpos", "DA3DAVIV,1"}, {"endpos", "DA3DAVIV,1"}});
    QlBookNote *comments = note("C");
    comments->setNotesAndUpdateMediaList(
        {text("<br/>"), QVariantMap{{"type", "TextNote"}}, QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(-400, 100)}},
         QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(0, 100)}}, QVariantMap{{"type", "AudioNote"}, {"audio", "x"}},
         QVariantMap{{"type", "HtmlNote"}, {"text", "x"}, {"rtf", QByteArray("not rtf")}},
         QVariantMap{{"type", "HtmlNote"}, {"text", "x"}}, QVariantMap{{"type", "TextNote"}, {"text", "x"}, {"multiquestionindices", QVariantList{1}}},
         QVariantMap{{"type", "Unknown"}}, QVariantMap{{"type", "HtmlNote"}, {"html", "<p></p>"}},
         QVariantMap{{"type", "HtmlNote"}, {"rtf", Rtf::write(AttributedString(""))}}});
    save();

    struct Case
    {
        const char *name;
        QlBookNote *note;
        int row;
        bool alwaysEditTitle;
        int studyMode;
        double height;
    };
    const Case cases[] = {
        {"empty title", empty, 0, false, -1, 0},
        {"no excerpt", empty, 1, false, -1, 0},
        {"add row", empty, 2, false, -1, 44},
        {"add row, study mode 3", empty, 2, false, 3, 30},
        {"always-edited empty title", empty, 0, true, -1, 44},
        {"always-edited empty title, study mode 3", empty, 0, true, 3, 30},
        {"picture 400 x 200 at 480", pic, 1, false, -1, 210},
        {"video excerpt", clip, 1, false, -1, 240},
        {"clip whose start is its end", sameClip, 1, false, -1, 210},
        {"text comment of only <br/>", comments, 2, false, -1, 30},
        {"text comment without text", comments, 3, false, -1, 26},
        {"drawing with negative width", comments, 4, false, -1, 110},
        {"drawing of width 0", comments, 5, false, -1, 10},
        {"audio", comments, 6, false, -1, 44},
        {"unreadable RTF", comments, 7, false, -1, 2058},
        {"web comment without RTF", comments, 8, false, -1, 64},
        {"multi-question entry", comments, 9, false, -1, 0},
        {"unknown kind", comments, 10, false, -1, 0},
        {"web comment without text", comments, 11, false, -1, 26},
        {"rich comment of no words", comments, 12, false, -1, 26},
    };
    for (const Case &c : cases) {
        host.mode = c.studyMode;
        card->setAlwaysEditTitle(c.alwaysEditTitle);
        show({c.note});
        EXPECT_DOUBLE_EQ(card->heightForRow({0, c.row}), c.height) << c.name;
    }

    // Rich text stored without its plain form is shown, so its row is as tall as with it.
    {
        const AttributedString rich(QString("Words enough to wrap over several lines of a card ").repeated(6));
        QlBookNote *plainless = note("R");
        plainless->setNotesAndUpdateMediaList(
            {QVariantMap{{"type", "HtmlNote"}, {"rtf", Rtf::write(rich)}},
             QVariantMap{{"type", "HtmlNote"}, {"text", rich.string()}, {"rtf", Rtf::write(rich)}}});
        save();
        host.mode = -1;
        card->setAlwaysEditTitle(false);
        show({plainless});
        EXPECT_GT(card->heightForRow({0, 2}), 60);
        EXPECT_DOUBLE_EQ(card->heightForRow({0, 2}), card->heightForRow({0, 3}));
    }

    // With the table editing no row is taller than 80.
    host.mode = -1;
    card->setAlwaysEditTitle(false);
    show({pic});
    card->setEditing(true);
    EXPECT_EQ(card->heightForRow({0, 1}), 80);
    card->setEditing(false);

    // Painting: a last drawing comment extends its row by 1,200 and the add row is 0; a last
    // text comment gives an add row of 1,200.
    QlBookNote *drawn = note("D");
    drawn->setNotesAndUpdateMediaList({QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(440, 220)}}});
    save();
    host.painting = true;
    show({drawn});
    EXPECT_TRUE(card->isExtendIndexPath({0, 2}));
    EXPECT_DOUBLE_EQ(card->heightForRow({0, 2}), 210 + 1200);
    EXPECT_EQ(card->heightForRow({0, 3}), 0);
    QlBookNote *texted = note("X");
    texted->setNotesAndUpdateMediaList({text("words")});
    save();
    show({texted});
    EXPECT_EQ(card->heightForRow({0, 3}), 1200);
}

// A picture comment narrower than the card shows at its own size, not stretched over the
// card's width; a wider one is fitted to the width. Drawn comments and excerpt pictures keep
// filling the width (their ink and page cuts are made at it). The card is 480 wide: 400 of it
// for content.
TEST_F(CardTable, PictureCommentsNarrowerThanTheCardKeepTheirSize)
{
    auto paint = [](QSizeF size) {
        return QVariantMap{{"type", "PaintNote"}, {"paint", QString(32, 'b')}, {"size", size}};
    };
    QlBookNote *n = note("S", {{"highlight_pic", QVariantMap{{"paint", QString(32, 'a')}, {"size", QSizeF(40, 30)}}}});
    n->setNotesAndUpdateMediaList(
        {paint({40, 30}), paint({400, 100}), paint({800, 400}), paint({-40, 30}), paint({40, 0}),
         QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(40, 30)}}});
    save();
    struct Case
    {
        const char *name;
        int row;
        QSizeF shown; // the picture's place in the row
        double height;
    };
    const Case cases[] = {
        {"excerpt picture of 40 x 30", 1, {400, 300}, 310},
        {"picture of 40 x 30", 2, {40, 30}, 40},
        {"picture as wide as the content", 3, {400, 100}, 110},
        {"picture wider than the card", 4, {400, 200}, 210},
        {"picture stored mirrored", 5, {40, 30}, 40},
        {"picture of no height", 6, {40, 0}, 10},
        {"handwriting of 40 x 30", 7, {400, 300}, 310},
    };
    show({n});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(card->heightForRow({0, c.row}), c.height);
        card->scrollToRow({0, c.row}, VirtualTableView::ScrollPosition::None);
        QCoreApplication::processEvents();
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, c.row}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pictureRect().size(), c.shown);
        EXPECT_EQ(cell->pictureRect().topLeft(), cell->contentRect().topLeft());
    }
}

TEST_F(CardTable, TextsWrapAgainWhenTheCardChangesWidth)
{
    const QString words = QString("the mind map shows the same notes as a map of branches ").repeated(3);
    QlBookNote *n = note("N", {{"notetitle", "Mind map"}, {"highlight_text", words}});
    n->setNotesAndUpdateMediaList({text(words)});
    save();
    show({n});
    for (const int width : {1032, 480, 300, 700}) {
        card->resize(width, 700);
        QCoreApplication::processEvents();
        int texts = 0;
        for (NoteCardCell *cell : card->viewport()->findChildren<NoteCardCell *>()) {
            if (!cell->isVisible() || !cell->document || cell->document->isEmpty())
                continue;
            ++texts;
            EXPECT_DOUBLE_EQ(cell->document->textWidth(), card->contentWidth()) << width;
            EXPECT_LE(cell->document->size().width(), cell->contentRect().width() + 1) << width;
            EXPECT_LE(cell->document->size().height(), cell->contentRect().height() + 1) << width;
        }
        EXPECT_GE(texts, 3) << width; // title, excerpt and comment
    }
}

TEST_F(CardTable, MovingAndDeletingCommentsAreOneUndoStepEach)
{
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({text("a"), text("b"), text("c")});
    save();
    show({n});
    card->setReorderEditing(true);
    auto texts = [&] {
        QStringList out;
        for (const QVariant &v : n->notes())
            out << v.toMap().value("text").toString();
        return out;
    };
    // Only comment rows move; a drop on the title lands on the first comment row.
    EXPECT_FALSE(card->canMoveRowAt({0, 0}));
    EXPECT_TRUE(card->canMoveRowAt({0, 3}));
    EXPECT_EQ(card->targetIndexForMove({0, 4}, {0, 0}), TableIndex({0, 2}));
    EXPECT_EQ(card->targetIndexForMove({0, 2}, {0, 9}), TableIndex({0, 4}));

    QlUndoManager *undo = QlUndoManager::sharedInstance();
    const int depth = undo->refCount();
    card->moveCommentRow({0, 4}, card->targetIndexForMove({0, 4}, {0, 0}));
    EXPECT_EQ(texts(), QStringList({"c", "a", "b"}));
    EXPECT_EQ(undo->undoActionName(), "moveSubNote");
    // A drop on its own row writes nothing and leaves no group open.
    card->moveCommentRow({0, 3}, {0, 3});
    EXPECT_EQ(undo->refCount(), depth);
    EXPECT_EQ(texts(), QStringList({"c", "a", "b"}));

    card->deleteCommentRow({0, 3});
    EXPECT_EQ(texts(), QStringList({"c", "b"}));
    EXPECT_EQ(undo->undoActionName(), "delSubNote");
    EXPECT_EQ(undo->refCount(), depth);
    undo->undo();
    EXPECT_EQ(texts(), QStringList({"c", "a", "b"}));
    undo->undo();
    EXPECT_EQ(texts(), QStringList({"a", "b", "c"}));

    // Flashcard comments do not move.
    makeFlashcard(1);
    show({flash, source});
    card->setReorderEditing(true);
    EXPECT_FALSE(card->canMoveRowAt({0, 2}));
}

TEST_F(CardTable, ChoosingTheQuestionAgainKeepsOrdinaryLinks)
{
    // An ordinary link the user added to the flashcard, to an excerpt of its own (a page
    // excerpt stays a note of its own when linked).
    QlBookNote *other = note("LINKED", {{"highlight_text", "other note"}, {"startpage", 2}});
    // The excerpt as question: a part note of its own.
    makeFlashcard(2, 2);
    flash->addNoteLink(other);
    save();
    const QStringList partsBefore = [&] {
        QStringList ids;
        for (const QVariant &v : flash->notes())
            if (v.toMap().contains("questionIndex"))
                ids << v.toMap().value("noteid").toString();
        return ids;
    }();
    ASSERT_EQ(partsBefore.size(), 1);
    ASSERT_NE(tool()->getNoteFromId(partsBefore.first()), nullptr);

    show({flash, source});
    card->setQuestionEditing(true);
    // The current question shows selected; choose the title and second comment instead:
    // question indices 1 and 4.
    EXPECT_EQ(card->selectedRows(), QList<TableIndex>({{1, 1}}));
    card->deselectRow({1, 1});
    card->selectRow({1, 0});
    card->selectRow({1, 3});
    card->updateQuestionFromSelection();

    QList<int> indices;
    bool keptLink = false;
    for (const QVariant &v : flash->notes()) {
        const QVariantMap c = v.toMap();
        if (c.contains("questionIndex"))
            indices << c.value("questionIndex").toInt();
        else if (c.value("noteid").toString() == "LINKED")
            keptLink = true;
    }
    EXPECT_EQ(indices, QList<int>({1, 4}));
    EXPECT_TRUE(keptLink);
    EXPECT_NE(tool()->getNoteFromId("LINKED"), nullptr);
    // The earlier question part's note is gone.
    EXPECT_EQ(tool()->getNoteFromId(partsBefore.first()), nullptr);
}


TEST_F(CardTable, EditButtonNamesItsNoteToThePopupEditor)
{
    // The column reads the note of "PopupEditNote" as a note record; anything else opens the
    // first note of its list instead of the one pressed.
    QlBookNote *first = note("FIRST", {{"highlight_text", "first"}});
    QlBookNote *second = note("SECOND", {{"highlight_text", "second"}});
    show({first, second});
    QObject observer;
    QVariant posted;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("PopupEditNote"), nullptr,
        [&](const Notification &n) { posted = n.userInfo.value(QStringLiteral("note")); });
    // The second note's excerpt row.
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({1, 1}));
    ASSERT_NE(cell, nullptr);
    cell->editButton()->click();
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(posted.value<QlBookNote *>(), second);
}

// A comment's hashtags and the excerpt's note titles stand out on the card as the window's
// board marks them; the excerpt's hashtags and the comment that is the card's question do not;
// the stored texts stay as typed, and with no board to ask the texts show as they are.
TEST_F(CardTable, CommentsAndTheExcerptShowTheirHotWordsButNotInTheQuestion)
{
    const QColor hot(0, 0, 200);
    int asked = 0;
    // Marks "#tag" when hashtags are asked for, and the note title "Title" always.
    NoteCardHost::hotWordMarker() = [&](const QWidget *, const AttributedString &text,
                                        bool hashtags) -> QVariantMap {
        ++asked;
        AttributedString marked = text;
        bool any = false;
        for (const auto &[word, wanted] : {std::pair{QStringLiteral("#tag"), hashtags},
                                           std::pair{QStringLiteral("Title"), true}}) {
            const int at = text.string().indexOf(word);
            if (wanted && at >= 0) {
                marked.addAttributes({{TextAttribute::ForegroundColor, hot}},
                                     TextRange{at, int(word.size())});
                any = true;
            }
        }
        return any ? QVariantMap{{QStringLiteral("attributeString"), QVariant::fromValue(marked)}}
                   : QVariantMap();
    };
    QlBookNote *n = note("N", {{"notetitle", "Tagged"}, {"highlight_text", "a Title and #tag"}});
    QVariantMap asQuestion = text("the #tag asked");
    asQuestion.insert("questionIndex", 1);
    n->setNotesAndUpdateMediaList({text("see #tag here"), asQuestion});
    save();
    const auto marked = [&](int row, int position) {
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, row}));
        if (!cell || !cell->document)
            return false;
        QTextCursor c(cell->document.get());
        c.setPosition(position + 1);
        return c.charFormat().foreground().color() == hot;
    };
    struct Case
    {
        const char *name;
        bool board;
        int row;
        int at; // where the word starts in the row's text
        bool marked;
    };
    const Case cases[] = {{"a comment's hashtag", true, 2, 4, true},
                          {"the question's hashtag", true, 3, 4, false},
                          {"the excerpt's title word", true, 1, 2, true},
                          {"the excerpt's hashtag", true, 1, 12, false},
                          {"no board", false, 2, 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.board)
            NoteCardHost::hotWordMarker() = {};
        show({n});
        EXPECT_EQ(marked(c.row, c.at), c.marked);
        EXPECT_FALSE(marked(c.row, 0)) << "only the hot word";
    }
    EXPECT_GT(asked, 0);
    EXPECT_EQ(n->notes().value(0).toMap(), text("see #tag here")) << "shown, not stored";
    EXPECT_EQ(n->highlight_text(), "a Title and #tag");
    NoteCardHost::hotWordMarker() = {};
}

TEST_F(CardTable, RoomBelowTheLastRowFollowsWhetherNotesMayBeEditedAtEachReload)
{
    // Editing is taken away and given back while the card lives (a review starting and
    // ending); every reload, whatever made it, leaves 200 below the last row for adding when
    // notes may be edited and 44 when not, and never moves the top inset.
    QlBookNote *n = note("N", {{"notetitle", "Title"}, {"highlight_text", "excerpt"}});
    n->setNotesAndUpdateMediaList({text("one"), text("two")});
    save();
    show({n});
    const int top = card->contentInsets().top();
    struct Step
    {
        bool editable;
        const char *reload; // what rebuilds the rows
        int bottom;
    };
    const Step steps[] = {
        {false, "reload", 44},  {true, "reload", 200},      {false, "refresh", 44},
        {false, "reorder", 44}, {true, "end reorder", 200}, {false, "end reorder", 44},
        {true, "refresh", 200},
    };
    for (const Step &s : steps) {
        host.editable = s.editable;
        const QString how = QString::fromLatin1(s.reload);
        if (how == "reload")
            card->reloadData();
        else if (how == "refresh")
            card->refresh();
        else
            card->setReorderEditing(how == "reorder");
        QCoreApplication::processEvents();
        const QMargins m = card->contentInsets();
        EXPECT_EQ(m.bottom(), s.bottom) << s.reload << " editable " << s.editable;
        EXPECT_EQ(m.top(), top) << s.reload;
        EXPECT_EQ(m.left() + m.right(), 0) << s.reload;
        // The laid-out card ends that far below its last row.
        const int last = card->numberOfSections() - 1;
        const QRectF lastRow = card->rectForRow({last, card->numberOfRows(last) - 1});
        const qreal footer = card->tableFooterView() ? card->tableFooterView()->height() : 0;
        EXPECT_DOUBLE_EQ(card->contentHeight(), lastRow.bottom() + footer + s.bottom) << s.reload;
    }

    // A popover card is never editable, whatever the host answers.
    host.editable = true;
    auto popover = std::make_unique<NoteCardView>();
    popover->setHost(&host);
    popover->setPopoverMode(true);
    popover->setNotes({n});
    popover->refresh();
    EXPECT_EQ(popover->contentInsets().bottom(), 44);
}

TEST_F(CardTable, ReviewCardDrawsQuestionAndAnswerAsOutlinedCardsAndLeavesTheHistoryBare)
{
    // In a review (study mode 3) each note section of a flashcard card is one rounded card
    // made of its rows' backgrounds; the review history, the question/answer review and other
    // study modes draw none. Painting and editing flatten the card to the full row width.
    makeFlashcard(2);
    card->setAlwaysEditTitle(true); // as the popup editor shows its cards
    review(true, kBase, R"({"ease":1,"timeInterval":12})");
    review(true, kBase.addDays(12), R"({"ease":2,"timeInterval":30})"); // two history rows: one separator
    const AppDelegate *app = AppDelegate::sharedInstance();
    auto colour = [app](QlTheme::Role r) { return app ? app->color(r) : QlTheme::color(r, QString()); };
    const QColor back = colour(QlTheme::Role::Background);
    using O = NoteCardCell::Outline;
    struct Case
    {
        const char *name;
        int mode;
        bool qa, painting, editing, editable;
        bool outlined;
    };
    const Case cases[] = {
        {"review", 3, false, false, false, true, true},
        {"review, notes not editable", 3, false, false, false, false, true},
        {"review while painting", 3, false, true, false, true, true},
        {"review while reordering", 3, false, false, true, true, true},
        {"question and answer review", 3, true, false, false, true, false},
        {"reading", 1, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        host.mode = c.mode;
        host.qa = c.qa;
        host.painting = c.painting;
        host.editable = c.editable;
        show({flash, source});
        card->setReorderEditing(c.editing);
        QCoreApplication::processEvents();
        const bool flat = c.painting || c.editing;
        int outlinedRows = 0;
        for (int s = 0; s < card->sectionCount(); ++s) {
            std::vector<int> shown; // rows with a height, in order
            for (int row = 0; row < card->rowCount(s); ++row)
                if (card->heightForRow({s, row}) > 0)
                    shown.push_back(row);
            for (const int row : shown) {
                card->scrollToRow({s, row}, VirtualTableView::ScrollPosition::None);
                QCoreApplication::processEvents();
                auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({s, row}));
                ASSERT_NE(cell, nullptr) << c.name << " " << s << "," << row;
                const QString where = QStringLiteral("%1 %2,%3").arg(c.name).arg(s).arg(row);
                // Separators: the history's are light in every mode; a review's note rows part
                // faintly, strongly above the links.
                if (cell->hrLineShown) {
                    const double share = s == 2 || c.mode != 3 ? 0.8 : cell->hrLineThick ? 0.2 : 0.95;
                    EXPECT_EQ(cell->hrLineColor, QlTheme::blend(back, colour(QlTheme::Role::Text), share))
                        << qPrintable(where);
                }
                if (!c.outlined || s == 2) {
                    EXPECT_EQ(cell->outline, O::None) << qPrintable(where);
                    continue;
                }
                ++outlinedRows;
                // The rounded ends go on the first and last rows that show.
                const O expected = shown.size() == 1  ? O::Single
                                   : row == shown.front() ? O::First
                                   : row == shown.back()  ? O::Last
                                                          : O::Middle;
                EXPECT_EQ(cell->outline, expected) << qPrintable(where);
                EXPECT_EQ(cell->outlineInset, flat ? 0 : 20) << qPrintable(where);
                EXPECT_EQ(cell->outlineRadius, flat ? 0 : 8) << qPrintable(where);
                EXPECT_EQ(cell->outlineWidth, c.painting ? 0 : 0.5) << qPrintable(where);
                EXPECT_EQ(cell->outlineFill, c.painting ? colour(QlTheme::Role::BookPage) : back)
                    << qPrintable(where);
                EXPECT_EQ(cell->outlineBorder, QlTheme::blend(back, colour(QlTheme::Role::Text), 0.8))
                    << qPrintable(where);
                EXPECT_EQ(cell->background.alpha(), 0) << qPrintable(where);
            }
        }
        EXPECT_EQ(outlinedRows > 0, c.outlined) << c.name;
        if (c.outlined && !flat && qEnvironmentVariableIsSet("CARD_SHOT_DIR")) {
            card->scrollToTop();
            QCoreApplication::processEvents();
            card->grab().save(qEnvironmentVariable("CARD_SHOT_DIR") + "/card-review-outline-" +
                              QString::number(host.editable) + ".png");
        }
        card->setReorderEditing(false);
    }
}

TEST_F(CardTable, HandwritingCanvasScaleFollowsThePenAndTheWidthAtEachReload)
{
    // The canvas scale is taken again at every reload: the pen may have been taken up or put
    // down, or the card resized, since the last one. Between reloads it keeps its value.
    QlBookNote *n = note("N", {{"notetitle", "Title"}, {"highlight_text", "excerpt"}});
    save();
    show({n});
    EXPECT_EQ(card->canvasZoomScale(), 1);
    struct Step
    {
        bool painting;
        int width;
        double scale;
    };
    const Step steps[] = {{true, 880, 2}, {true, 480, 4},  {false, 880, 1},
                          {true, 80, 1},  {true, 60, 1},   {true, 1680, 1}};
    for (const Step &s : steps) {
        host.painting = s.painting;
        card->resize(s.width, 700);
        card->reloadData();
        EXPECT_DOUBLE_EQ(card->canvasZoomScale(), s.scale) << s.width << " painting " << s.painting;
    }
    // The pen going down changes nothing until the next reload.
    host.painting = false;
    card->resize(880, 700);
    card->reloadData();
    host.painting = true;
    EXPECT_EQ(card->canvasZoomScale(), 1);
    card->refresh();
    EXPECT_DOUBLE_EQ(card->canvasZoomScale(), 2);
    // A popover card never paints.
    auto popover = std::make_unique<NoteCardView>();
    popover->setHost(&host);
    popover->setPopoverMode(true);
    popover->resize(880, 700);
    popover->setNotes({n});
    popover->refresh();
    EXPECT_EQ(popover->canvasZoomScale(), 1);
}

TEST_F(CardTable, DarkThemeBacksRichTextVeilsThePaintingRowAndBlendsPictures)
{
    // In the dark theme a row showing stored rich text is backed by the blend colour, every
    // row takes a veil while the pen is out, pictures are multiplied by the blend colour and
    // a picture comment is backed by white, so ink drawn on white stays readable; the light
    // theme draws none of them over its rows.
    ShellFixture shell;
    shell.app = std::make_unique<AppDelegate>(shell.environment());
    AttributedString rich(QStringLiteral("bold"), {{TextAttribute::Bold, true}});
    QlBookNote *n = note("N", {{"notetitle", "Rich"}, {"highlight_text", "bold"}});
    n->setHighlight_text_rtf(rich);
    n->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "HtmlNote"}, {"text", "r"}, {"rtf", Rtf::write(rich)}},
         QVariantMap{{"type", "HtmlNote"}, {"text", "broken"}, {"rtf", QByteArray("not rtf")}},
         text("plain"),
         QVariantMap{{"type", "PaintNote"}, {"paint", "p"}, {"size", QSizeF(100, 50)}},
         QVariantMap{{"type", "LinkNote"}, {"noteid", "P"}, {"q_htext", "bold"}, {"rtf", Rtf::write(rich)}},
         QVariantMap{{"type", "LinkNote"}, {"noteid", "P"}, {"q_htext", "plain excerpt"}},
         // Handwriting alone: black ink on a clear picture.
         QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(100, 50)},
                     {"strokes", QVariantList{QlStrokeRecord::make({QPointF(10, 10), QPointF(90, 10)},
                                                                   {3, 3}, "0 0 0 1")}}}});
    QlBookNote *plain = note("P", {{"highlight_text", "plain excerpt"}});
    save();
    struct Case
    {
        const char *name;
        QlBookNote *const *note;
        int row;
        bool backed, picture, whiteBacked;
    };
    const Case cases[] = {
        {"excerpt with stored rich text", &n, 1, true, false, false},
        {"excerpt without", &plain, 1, false, false, false},
        {"rich comment that reads", &n, 2, true, false, false},
        {"rich comment that does not read", &n, 3, false, false, false},
        {"plain comment", &n, 4, false, false, false},
        {"picture comment still loading", &n, 5, false, true, true},
        {"linked note's rich text", &n, 6, true, false, false},
        {"linked note's plain text", &n, 7, false, false, false},
        {"handwritten comment", &n, 8, false, true, true},
    };
    for (const QString &theme : {QStringLiteral("Gray"), QStringLiteral("Default")}) {
        shell.app->setCurrentTheme(theme);
        const bool gray = theme == QLatin1String("Gray");
        const QColor blend = shell.app->color(QlTheme::Role::HighlightBlend);
        for (const bool painting : {false, true}) {
            host.painting = painting;
            for (const Case &c : cases) {
                SCOPED_TRACE(qPrintable(QStringLiteral("%1, %2%3").arg(theme, QString::fromLatin1(c.name),
                                                                      painting ? QStringLiteral(", painting") : QString())));
                show({*c.note});
                card->scrollToRow({0, c.row}, VirtualTableView::ScrollPosition::None);
                QCoreApplication::processEvents();
                auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, c.row}));
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->textBackground, gray && c.backed ? blend : QColor());
                EXPECT_EQ(cell->contentBackground,
                          gray && painting ? QlTheme::blend(shell.app->color(QlTheme::Role::Background), blend, 0.4)
                                           : QColor());
                EXPECT_EQ(cell->blendShown, c.picture);
                EXPECT_EQ(cell->pictureBackground, gray && c.whiteBacked ? QColor(Qt::white) : QColor());
                if (c.whiteBacked && gray && !painting) {
                    // The picture's clear parts show white under the blend, not the dark page.
                    if (c.row == 8) {
                        ASSERT_TRUE(testwait::waitUntil([&] { return !cell->image.isNull(); }, 5000));
                    }
                    const QImage shot = cell->grab().toImage();
                    const QPointF middle = cell->pictureRect().center();
                    EXPECT_EQ(QColor(shot.pixel(middle.toPoint())), blend);
                }
                if (c.backed && gray && !painting) {
                    // Drawn: the empty end of the text's line shows the backing.
                    const QImage shot = cell->grab().toImage();
                    const QRectF r = cell->contentRect();
                    EXPECT_EQ(QColor(shot.pixel(int(r.right()) - 3, int(r.top()) + 3)), blend);
                    // and its uncoloured text is dark on it, not the theme's light text.
                    int darkest = 255;
                    for (int y = int(r.top()); y < int(r.bottom()); ++y)
                        for (int x = int(r.left()); x < int(r.right()); ++x)
                            darkest = std::min(darkest, QColor(shot.pixel(x, y)).lightness());
                    EXPECT_LT(darkest, 60);
                }
            }
        }
    }
    host.painting = false;
    shell.app->setCurrentTheme(QStringLiteral("Default"));
}
