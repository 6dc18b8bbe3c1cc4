// SPDX-License-Identifier: AGPL-3.0-or-later
// Pointer input on cards: which recogniser may begin where, what taps, double taps and long
// presses do on each kind of row (the image menu, draft maps, drawing, peeking and flipping in
// a review), clips played over their pictures, and rectangle cuts dragged out, moved and deleted
// on a picture.
#include "CardFixture.h"

#include <TestWait.h>

#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <cards/CardGestures.h>
#include <cards/NoteCardHost.h>
#include <db/StrokeStorage.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/ui/ViewController.h>
#include <widgets/PopupActionMenu.h>

#include <QGraphicsDropShadowEffect>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using cardtest::CardFixture;
using CardGestures::Recognizer;
using CardGestures::Situation;

TEST(CardGestureRules, WhichRecognizerMayBegin)
{
    Situation review;
    review.reviewMode = true;
    Situation imageRow; // outside review, on a shown picture
    imageRow.hasCell = imageRow.imageShown = imageRow.beforeAddRow = true;
    Situation imageComment = imageRow;
    imageComment.imageComment = true;
    Situation drawing = imageRow;
    drawing.painting = true;
    Situation cutting = drawing;
    cutting.rectcutMode = true;
    Situation editingCut = cutting;
    editingCut.editingCut = true;
    editingCut.panRowShowsImage = true;

    auto with = [](Situation s, auto change) {
        change(s);
        return s;
    };
    struct Case
    {
        const char *name;
        Situation s;
        Recognizer r;
        bool begins;
    } cases[] = {
        {"review: a tap anywhere", review, Recognizer::Tap, true},
        {"review: a tap on a link or hot word is the text's", with(review, [](Situation &s) { s.onHotText = true; }), Recognizer::Tap, false},
        {"review: a tap on the row's audio control", with(review, [](Situation &s) { s.onAudioView = true; }), Recognizer::Tap, false},
        {"review: a tap on the player's audio controls", with(review, [](Situation &s) { s.onPlayerAudio = true; }), Recognizer::Tap, false},
        {"review: a long press", review, Recognizer::LongPress, true},
        {"review: no double tap", with(review, [](Situation &s) { s.imageComment = true; }), Recognizer::DoubleTap, false},
        {"review: no cut even while drawing", with(review, [](Situation &s) { s.painting = s.rectcutMode = true; }), Recognizer::CreateRectCut, false},
        {"review: no cut tap", with(review, [](Situation &s) { s.editingCut = true; }), Recognizer::TapRectCut, false},
        {"a tap on a picture row", imageRow, Recognizer::Tap, true},
        {"a tap on a text row is the text's", with(imageRow, [](Situation &s) { s.imageShown = false; }), Recognizer::Tap, false},
        {"a tap beside the rows", Situation{}, Recognizer::Tap, false},
        {"a tap on a section header", with(imageRow, [](Situation &s) { s.onSectionHeader = true; }), Recognizer::Tap, false},
        {"a tap while reordering", with(imageRow, [](Situation &s) { s.tableEditing = true; }), Recognizer::Tap, false},
        {"a tap on the row's button", with(imageRow, [](Situation &s) { s.onOpButton = true; }), Recognizer::Tap, false},
        {"a tap while a menu shows", with(imageRow, [](Situation &s) { s.menuShown = true; }), Recognizer::Tap, false},
        {"a double tap while a menu shows", with(imageComment, [](Situation &s) { s.menuShown = true; }), Recognizer::DoubleTap, true},
        {"a tap while drawing", drawing, Recognizer::Tap, false},
        {"a double tap on an image comment", imageComment, Recognizer::DoubleTap, true},
        {"a double tap on the excerpt picture", imageRow, Recognizer::DoubleTap, false},
        {"a double tap on the new-comment row", with(imageRow, [](Situation &s) { s.addRowOrLater = true; }), Recognizer::DoubleTap, true},
        {"a long press outside reviews", imageRow, Recognizer::LongPress, false},
        {"a cut starts on a picture", cutting, Recognizer::CreateRectCut, true},
        {"no cut without the cut tool", drawing, Recognizer::CreateRectCut, false},
        {"no cut on a text row", with(cutting, [](Situation &s) { s.imageShown = false; }), Recognizer::CreateRectCut, false},
        {"a cut on the new-comment row", with(cutting, [](Situation &s) { s.imageShown = false; s.beforeAddRow = false; }), Recognizer::CreateRectCut, true},
        {"a new cut beside the frame", editingCut, Recognizer::CreateRectCut, true},
        {"no new cut inside the frame", with(editingCut, [](Situation &s) { s.inFrame = true; }), Recognizer::CreateRectCut, false},
        {"no new cut on the frame's handle", with(editingCut, [](Situation &s) { s.onFrameHandle = true; }), Recognizer::CreateRectCut, false},
        {"the long-press cut needs no cut tool", drawing, Recognizer::CreateRectCutLong, true},
        {"the frame pans on its row", editingCut, Recognizer::PanRectCut, true},
        {"the frame does not pan from another row", with(editingCut, [](Situation &s) { s.panRowShowsImage = false; }), Recognizer::PanRectCut, false},
        {"no frame pan without a cut", cutting, Recognizer::PanRectCut, false},
        {"taps reach the frame", editingCut, Recognizer::TapRectCut, true},
        {"no frame tap without the cut tool", with(editingCut, [](Situation &s) { s.rectcutMode = false; }), Recognizer::TapRectCut, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardGestures::shouldBegin(c.r, c.s), c.begins) << c.name;
}

TEST(CardGestureRules, HotWordsMenusAndCarets)
{
    const QVariantList ranges{
        QVariantMap{{"hotWord", 7}, {"string", "alpha"}, {"rectList", QVariantList{QRectF(0, 0, 0.5, 0.5)}}},
        QVariantMap{{"hotWord", 9}, {"rectList", QVariantList{QRectF(0.25, 0.25, 0.5, 0.5)}}},
    };
    // Rectangles scale with the picture; where two overlap the first in the list wins.
    const auto overlap = CardGestures::hotWordAt(ranges, {200, 100}, {60, 30});
    ASSERT_TRUE(overlap);
    EXPECT_EQ(overlap->code, 7);
    EXPECT_EQ(overlap->string, "alpha");
    const auto second = CardGestures::hotWordAt(ranges, {200, 100}, {140, 70});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code, 9);
    EXPECT_TRUE(second->string.isEmpty());
    EXPECT_FALSE(CardGestures::hotWordAt(ranges, {200, 100}, {190, 10}));

    EXPECT_EQ(CardGestures::imageMenuActions(false, true), QStringList{"copyImage"});
    EXPECT_EQ(CardGestures::imageMenuActions(true, false), (QStringList{"editImage", "copyImage"}));
    EXPECT_EQ(CardGestures::imageMenuActions(true, true),
              (QStringList{"editImage", "copyImage", "ocrImage"}));

    EXPECT_EQ(CardGestures::tapCharIndex(4, 0.51), 5);
    EXPECT_EQ(CardGestures::tapCharIndex(4, 0.5), 4);
    EXPECT_EQ(CardGestures::tapCharIndex(0, 0.1), 0);
}

QVariantMap strokeRecord(QVector<QPointF> points)
{
    return QlStrokeRecord::make(points, QVector<double>(points.size(), 2.0), "0 0 0 1");
}

class CardPointer : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        QlUndoManager::sharedInstance()->clearAll();
    }
    void TearDown() override
    {
        if (PopupActionMenu *m = PopupActionMenu::currentMenu())
            m->dismissAnimated(false);
        CardFixture::TearDown();
    }
    GestureRouter *router() { return GestureRouter::routerForView(card->viewport()); }
    static GesturePointerSet at(QPointF p)
    {
        GesturePointer g;
        g.pos = p;
        return {g};
    }
    void tap(QPointF p)
    {
        m_time += 1000;
        router()->pointersBegan(at(p), m_time);
        router()->pointersEnded(at(p), m_time + 40);
        QCoreApplication::processEvents();
    }
    void doubleTap(QPointF p)
    {
        m_time += 1000;
        router()->pointersBegan(at(p), m_time);
        router()->pointersEnded(at(p), m_time + 40);
        router()->pointersBegan(at(p), m_time + 120);
        router()->pointersEnded(at(p), m_time + 160);
        QCoreApplication::processEvents();
    }
    void drag(QPointF from, QPointF to)
    {
        m_time += 1000;
        router()->pointersBegan(at(from), m_time);
        for (int i = 1; i <= 4; ++i)
            router()->pointersMoved(at(from + (to - from) * i / 4.0), m_time + 20 * i);
        router()->pointersEnded(at(to), m_time + 100);
        QCoreApplication::processEvents();
    }
    // The card shows the note as the deck's review shows it: question side, taps answer.
    void reviewCard(QlBookNote *n)
    {
        show({n});
        host.mode = 3;
        host.qa = true;
        host.editorCard = card.get();
        host.studying = true;
        host.review = 1;
        card->refresh();
        QCoreApplication::processEvents();
    }
    NoteCardCell *cell(TableIndex row)
    {
        card->scrollToRow(row, VirtualTableView::ScrollPosition::Top);
        QCoreApplication::processEvents();
        return qobject_cast<NoteCardCell *>(card->widgetForRow(row));
    }
    // A point of a row's picture in the viewport.
    QPointF onPicture(TableIndex row, QPointF inPicture)
    {
        NoteCardCell *c = cell(row);
        EXPECT_NE(c, nullptr) << row.section << "," << row.row;
        if (!c)
            return {};
        return c->mapTo(card->viewport(), (c->pictureRect().topLeft() + inPicture).toPoint());
    }
    QStringList menuTitles()
    {
        QStringList titles;
        if (PopupActionMenu *m = card->imageMenu(); m && m->isVisible())
            for (const PopupActionMenuItemPtr &item : m->items())
                titles << item->title();
        return titles;
    }
    static QVariantMap paint(const QVariantList &strokes, QSizeF size = {400, 300})
    {
        QVariantMap p{{"type", "PaintNote"}, {"size", size}};
        if (!strokes.isEmpty())
            p.insert("strokes", strokes);
        return p;
    }
    qint64 m_time = 100000;
};

TEST_F(CardPointer, TheImageMenuOffersWhatTheTappedPictureAllows)
{
    QlBookNote *n = note("n", {{"highlight_pic", QVariantMap{{"size", QSizeF(400, 200)}}},
                               {"notes", QVariantList{text("words"), paint({})}}});
    show({n});
    const QString annotate = NoteCardView::localized("Annotate");
    const QString copy = NoteCardView::localized("CopyHighlight");
    const QString ocr = NoteCardView::localized("Handwriting OCR");
    struct Case
    {
        const char *name;
        TableIndex row;
        bool editable;
        bool recognizer;
        QStringList titles;
    } cases[] = {
        {"the excerpt picture", {0, 1}, true, true, {copy}},
        {"an image comment", {0, 3}, true, false, {annotate, copy}},
        {"an image comment with a recogniser", {0, 3}, true, true, {annotate, copy, ocr}},
        {"an image comment of a note not to be edited", {0, 3}, false, true, {copy}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (PopupActionMenu *m = PopupActionMenu::currentMenu())
            m->dismissAnimated(false);
        host.editable = c.editable;
        host.recognizer = c.recognizer;
        tap(onPicture(c.row, {20, 20}));
        EXPECT_EQ(menuTitles(), c.titles);
        EXPECT_EQ(card->tapIndexPath(), c.row);
    }
    // While the menu shows, a single tap on another picture does not reach the card.
    tap(onPicture({0, 1}, {30, 30}));
    EXPECT_EQ(card->tapIndexPath(), (TableIndex{0, 3}));
    PopupActionMenu::currentMenu()->dismissAnimated(false);
    // A text comment is its text editor's.
    const TableIndex before = card->tapIndexPath();
    tap(onPicture({0, 2}, {5, 5}));
    EXPECT_TRUE(menuTitles().isEmpty());
    EXPECT_EQ(card->tapIndexPath(), before);
}

TEST_F(CardPointer, ADraftCommentOpensItsMapWhenOrganizing)
{
    QlBookNote *draft = note("draft");
    QlBookNote *n = note("n", {{"notes", QVariantList{QVariantMap{
                                   {"type", "LinkNote"}, {"noteid", draft->noteid()}, {"draft", true},
                                   {"q_hpic", QVariantMap{{"size", QSizeF(400, 100)}}}}}}});
    show({n});
    QList<QVariantMap> opened;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "OpenDraftMindMap", nullptr, [&](const Notification &note) { opened << note.userInfo; });
    host.mode = 2;
    tap(onPicture({0, 2}, {20, 20}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().value("note").value<QlBookNote *>(), draft);
    EXPECT_TRUE(menuTitles().isEmpty());
    host.mode = 1;
    tap(onPicture({0, 2}, {20, 20}));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(menuTitles().isEmpty());
}

TEST_F(CardPointer, ADoubleTapOnAnImageCommentOpensDrawing)
{
    QlBookNote *n = note("n", {{"highlight_pic", QVariantMap{{"size", QSizeF(400, 200)}}},
                               {"notes", QVariantList{paint({})}}});
    show({n});
    doubleTap(onPicture({0, 1}, {20, 20}));
    EXPECT_EQ(host.drawingStarted, 0);
    doubleTap(onPicture({0, 2}, {20, 20}));
    EXPECT_EQ(host.drawingStarted, 1);
    EXPECT_TRUE(menuTitles().isEmpty()) << "the first tap's picture menu stays over the drawing";
    host.painting = true; // already drawing
    doubleTap(onPicture({0, 2}, {20, 20}));
    EXPECT_EQ(host.drawingStarted, 1);
    host.painting = false;
    card->setPopoverMode(true);
    card->handleDTapGesture();
    EXPECT_EQ(host.drawingStarted, 1);
}

TEST_F(CardPointer, ReviewTapsRevealPartsInOrderThenFlip)
{
    QlBookNote *n = add("n", {{"highlight_text", "a **first** and a **second** word"}});
    n->setFlashcard(true);
    save();
    reviewCard(n);
    // Below the last row: nothing to toggle, so the next part shows.
    const QPointF below(100, card->viewport()->height() - 20);
    tap(below);
    EXPECT_EQ(card->peepIndexList(1), QList<int>{0});
    EXPECT_EQ(host.flips, 0);
    // The last part: the card turns half a second later.
    tap(below);
    EXPECT_EQ(card->peepIndexList(1), (QList<int>{0, 1}));
    EXPECT_EQ(host.flips, 0);
    WAIT_FOR_EQ(host.flips, 1, 20000);
    // Nothing left to reveal: it turns at once.
    tap(below);
    QTest::qWait(50);
    EXPECT_EQ(host.flips, 2);
    // Not the editor's card, or the editor no longer on the question: no flip.
    host.studying = false;
    tap(below);
    QTest::qWait(50);
    EXPECT_EQ(host.flips, 2);

    // The release of a long press masks every part again.
    card->handleLongPress(GestureRecognizer::State::Ended, below);
    EXPECT_TRUE(card->peepIndexList(1).isEmpty());
}

// A player that only remembers what it was told. One made while `startsLate` is set has not
// begun when asked to play, as a real pipeline takes a moment to.
struct FakePlayer final : ClipVideoPlayer
{
    using ClipVideoPlayer::ClipVideoPlayer;
    void setUrlNote(const QString &p, QlBookNote *) override { path = p; }
    void play() override { isPlaying = true; }
    void pause() override { isPlaying = false; }
    bool playing() const override { return isPlaying && begun; }
    bool playingOrStarting() const override { return isPlaying; }
    static inline bool startsLate = false;
    QString path;
    bool isPlaying = false;
    bool begun = !startsLate;
};

class CardVideo : public CardPointer
{
protected:
    void SetUp() override
    {
        CardPointer::SetUp();
        ClipVideoPlayer::installFactory([](bool, QWidget *parent) { return new FakePlayer(parent); });
    }
    void TearDown() override
    {
        ClipVideoPlayer::installFactory({});
        FakePlayer::startsLate = false;
        CardPointer::TearDown();
    }
    // A clip from 30 s to 60 s of a 120 s video.
    static QVariantMap clip(const QVariantMap &more = {})
    {
        QVariantMap v{{"startpos", "DA3DAVIV|120|0.25"}, {"endpos", "DA3DAVIV|120|0.5"},
                      {"highlight_pic", QVariantMap{{"size", QSizeF(400, 200)}}}};
        v.insert(more);
        return v;
    }
};

TEST_F(CardVideo, AClipPlaysOverItsPictureMovesOnAndStopsOnASecondTap)
{
    // The card note is a clip with a second clip merged into it as a comment.
    QlBookNote *first = note("first", clip());
    QlBookNote *second = note("second", clip({{"groupnoteid", "first"}}));
    first->setNotesAndUpdateMediaList({QVariantMap{{"type", "LinkNote"}, {"noteid", "second"},
                                                   {"q_hpic", QVariantMap{{"size", QSizeF(400, 100)}}}}});
    save();
    show({first});
    host.editorCard = card.get();

    tap(onPicture({0, 1}, {20, 20}));
    auto *player = dynamic_cast<FakePlayer *>(card->playerView());
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(QRectF(player->geometry()), card->rectForLinkNote(first));
    EXPECT_FALSE(card->rectForLinkNote(first).isEmpty());
    EXPECT_EQ(player->starttime, 30);
    EXPECT_EQ(player->endtime, 60);
    EXPECT_EQ(player->nextNoteId, "second");
    // Its shadow is the theme's at 0.8: the default theme's is a mid grey, never black.
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(player->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    const AppDelegate *app = AppDelegate::sharedInstance();
    const QColor themeShadow = app ? app->color(QlTheme::Role::Shadow)
                                   : QlTheme::color(QlTheme::Role::Shadow, {});
    EXPECT_NE(themeShadow.rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(shadow->color().rgb(), themeShadow.rgb());
    EXPECT_NEAR(shadow->color().alphaF(), themeShadow.alphaF() * 0.8, 0.01);
    EXPECT_TRUE(menuTitles().isEmpty()); // no menu over a clip
    EXPECT_TRUE(card->isClickingVideo(onPicture({0, 1}, {20, 20})));
    EXPECT_FALSE(card->isClickingVideo(QPointF(5, 5))); // beside every picture

    // A second tap on the clip playing stops it.
    tap(onPicture({0, 1}, {20, 20}));
    EXPECT_EQ(card->playerView(), nullptr);

    // The merged clip plays over its comment, the last of the card: no next one.
    tap(onPicture({0, 2}, {20, 20}));
    player = dynamic_cast<FakePlayer *>(card->playerView());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->noteId, "second");
    EXPECT_EQ(QRectF(player->geometry()), card->rectForLinkNote(second));
    EXPECT_TRUE(player->nextNoteId.isEmpty());

    // Another pane starting a clip stops this one.
    NotificationCenter::defaultCenter()->postNotificationName("StopPlayVideo", nullptr);
    EXPECT_EQ(card->playerView(), nullptr);

    // Without a player in the build the picture offers its menu.
    ClipVideoPlayer::installFactory({});
    tap(onPicture({0, 1}, {20, 20}));
    EXPECT_EQ(card->playerView(), nullptr);
    EXPECT_FALSE(menuTitles().isEmpty());
}

// In a review a tap on the clip's picture plays the clip and the next stops it, neither turning
// the card; a tap beside the picture still turns it.
TEST_F(CardVideo, InAReviewATapOnTheClipPlaysAndStopsIt)
{
    QlBookNote *n = note("n", clip());
    n->setFlashcard(true);
    save();
    reviewCard(n);
    const QPointF picture = onPicture({0, 1}, {20, 20});
    ASSERT_TRUE(card->isClickingVideo(picture));

    tap(picture);
    auto *player = dynamic_cast<FakePlayer *>(card->playerView());
    ASSERT_NE(player, nullptr) << "the tap on the clip played nothing";
    EXPECT_TRUE(player->playing());
    EXPECT_TRUE(menuTitles().isEmpty());
    tap(picture);
    EXPECT_EQ(card->playerView(), nullptr) << "the second tap left the clip playing";
    QTest::qWait(50);
    EXPECT_EQ(host.flips, 0) << "a tap on the clip turned the card";

    tap(QPointF(100, card->viewport()->height() - 20));
    WAIT_FOR_EQ(host.flips, 1, 20000);
    EXPECT_EQ(card->playerView(), nullptr);
}

// A second tap on the clip before it has begun playing stops it, in a review and outside one,
// as a tap on the clip playing does; it never starts the clip again from its start.
TEST_F(CardVideo, ASecondTapBeforeTheClipHasBegunStopsIt)
{
    QlBookNote *n = note("n", clip());
    n->setFlashcard(true);
    save();
    show({n});
    host.editorCard = card.get();
    FakePlayer::startsLate = true;
    const QPointF picture = onPicture({0, 1}, {20, 20});
    for (bool review : {false, true}) {
        SCOPED_TRACE(review ? "in a review" : "outside a review");
        if (review) {
            host.mode = 3;
            host.qa = true;
            host.studying = true;
            host.review = 1;
            card->refresh();
            QCoreApplication::processEvents();
        }
        tap(picture);
        auto *player = dynamic_cast<FakePlayer *>(card->playerView());
        ASSERT_NE(player, nullptr);
        ASSERT_FALSE(player->playing()) << "the fake is to be still starting";
        tap(picture);
        EXPECT_EQ(card->playerView(), nullptr) << "the second tap started the clip again";
        // Once stopped, the next tap plays it.
        tap(picture);
        ASSERT_NE(card->playerView(), nullptr);
        tap(picture);
        EXPECT_EQ(card->playerView(), nullptr);
    }
    QTest::qWait(50);
    EXPECT_EQ(host.flips, 0) << "a tap on the clip turned the card";
}

// With two windows open, a pane of the other window (a controller, not a view inside the card)
// neither moves this card's player on to a clip nor closes it.
TEST_F(CardVideo, PlayAndCloseRequestsOfAnotherWindowLeaveThePlayer)
{
    QlWindow mine, other;
    for (QlWindow *w : {&mine, &other}) {
        w->resize(520, 760);
        w->show();
    }
    card->setParent(&mine);
    card->show();
    // The window gives the card back before it goes, so the fixture still owns it.
    auto giveBack = qScopeGuard([this] { card->setParent(nullptr); });
    ViewController minePane, otherPane;
    minePane.view()->setParent(&mine);
    otherPane.view()->setParent(&other);
    QCoreApplication::processEvents();

    QlBookNote *first = note("first", clip());
    note("second", clip({{"groupnoteid", "first"}}));
    first->setNotesAndUpdateMediaList({QVariantMap{{"type", "LinkNote"}, {"noteid", "second"},
                                                   {"q_hpic", QVariantMap{{"size", QSizeF(400, 100)}}}}});
    save();
    show({first});
    host.editorCard = card.get();
    tap(onPicture({0, 1}, {20, 20}));
    ASSERT_NE(card->playerView(), nullptr);
    ASSERT_EQ(card->playerView()->noteId, "first");

    auto post = [](const char *name, QObject *from, const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(name), from, info);
    };
    post("PlayNoteVideo", &otherPane, {{"noteid", "second"}});
    ASSERT_NE(card->playerView(), nullptr);
    EXPECT_EQ(card->playerView()->noteId, "first");
    post("PlayNoteVideo", &minePane, {{"noteid", "second"}});
    ASSERT_NE(card->playerView(), nullptr);
    EXPECT_EQ(card->playerView()->noteId, "second");

    card->playerView()->pause();
    post("CloseNoteVideo", &otherPane, {{"delay", 0}});
    QTest::qWait(50);
    EXPECT_NE(card->playerView(), nullptr);
    post("CloseNoteVideo", &minePane, {{"delay", 0}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->playerView() == nullptr; }, 2000));
}

class CardCuts : public CardPointer
{
protected:
    void SetUp() override
    {
        CardPointer::SetUp();
        host.painting = true;
        host.rectcut = true;
    }
    QVariantList strokesOf(QlBookNote *n, int comment)
    {
        return transStrokes(n->comments().value(comment).toMap().value("strokes"), *card->modelTool());
    }
    const QVariantMap a = strokeRecord({{50, 50}, {100, 60}});
    const QVariantMap b = strokeRecord({{300, 240}, {350, 250}});
};

TEST_F(CardCuts, ADraggedCutLiftsItsStrokesAndOnlyARealMoveIsStored)
{
    QlBookNote *n = note("n", {{"notes", QVariantList{paint({a, b})}}});
    show({n});
    drag(onPicture({0, 2}, {40, 40}), onPicture({0, 2}, {120, 80}));
    ASSERT_TRUE(card->editingRectCut());
    EXPECT_EQ(card->rectCutStrokes(), QVariantList{a});
    EXPECT_EQ(card->rectCutRect(), QRectF(40, 40, 80, 40));
    ASSERT_NE(card->rectCutFrame(), nullptr);
    EXPECT_TRUE(card->rectCutFrame()->isVisible());
    // With CARD_SHOT_DIR set to a folder, the card with its cut frame is left there.
    if (const QString screens = qEnvironmentVariable("CARD_SHOT_DIR"); !screens.isEmpty())
        card->grab().save(screens + "/rect-cut.png");

    // A pan beside the frame on its row moves nothing and records nothing.
    const QVariant stored = n->comments().at(0).toMap().value("strokes");
    drag(onPicture({0, 2}, {200, 150}), onPicture({0, 2}, {260, 200}));
    EXPECT_FALSE(QlUndoManager::sharedInstance()->canUndo());
    EXPECT_EQ(n->comments().at(0).toMap().value("strokes"), stored);
    EXPECT_TRUE(card->editingRectCut());

    // Dragging inside the frame moves the strokes by as much, stored in one step.
    drag(onPicture({0, 2}, {60, 50}), onPicture({0, 2}, {160, 150}));
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "cardPaint_moveAnnotation");
    const QVariantList after = strokesOf(n, 0);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(QlStrokeRecord::points(after.at(0).toMap()), (QVector<QPointF>{{150, 150}, {200, 160}}));
    EXPECT_EQ(QlStrokeRecord::points(after.at(1).toMap()), QlStrokeRecord::points(b));
    EXPECT_EQ(card->rectCutRect(), QRectF(140, 140, 80, 40));
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(strokesOf(n, 0), (QVariantList{a, b}));
}

TEST_F(CardCuts, TapsOnTheFrameDeleteOrClose)
{
    QlBookNote *n = note("n", {{"notes", QVariantList{text("keep"), paint({a, b})}}});
    show({n});
    const TableIndex row{0, 3};
    // A tap beside the frame closes the cut.
    drag(onPicture(row, {40, 40}), onPicture(row, {120, 80}));
    ASSERT_TRUE(card->editingRectCut());
    tap(onPicture(row, {300, 100}));
    EXPECT_FALSE(card->editingRectCut());
    EXPECT_EQ(strokesOf(n, 1).size(), 2);
    // A tap inside it does nothing; one just beside the delete button deletes.
    drag(onPicture(row, {40, 40}), onPicture(row, {120, 80}));
    ASSERT_TRUE(card->editingRectCut());
    tap(onPicture(row, {80, 60}));
    EXPECT_TRUE(card->editingRectCut());
    tap(onPicture(row, {124, 43})); // 4 right of the button and 3 below it, beside the frame
    EXPECT_FALSE(card->editingRectCut());
    ASSERT_EQ(strokesOf(n, 1).size(), 1);
    EXPECT_EQ(QlStrokeRecord::points(strokesOf(n, 1).first().toMap()), QlStrokeRecord::points(b));
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "cardPaint_moveAnnotation");
    // Deleting the last stroke of a comment without a picture removes the comment.
    drag(onPicture(row, {280, 220}), onPicture(row, {390, 290}));
    ASSERT_TRUE(card->editingRectCut());
    const QRectF frame = card->rectCutRect();
    tap(onPicture(row, frame.topRight() + QPointF(-15, -15)));
    EXPECT_EQ(n->comments().size(), 1);
}

TEST_F(CardCuts, ADragFromTheNewCommentRowCutsThePictureAboveIt)
{
    // A text comment last: the new-comment row takes new ink below it.
    QlBookNote *n = note("n", {{"notes", QVariantList{paint({a, b}, {400, 100}), text("after")}}});
    show({n});
    const TableIndex addRow{0, 4};
    NoteCardCell *add = cell(addRow);
    ASSERT_NE(add, nullptr);
    card->scrollToRow({0, 2}, VirtualTableView::ScrollPosition::Top);
    QCoreApplication::processEvents();
    const QPointF start = add->mapTo(card->viewport(), QPoint(200, 10));
    // Staying on the new-comment row cuts nothing.
    drag(start, start + QPointF(30, 5));
    EXPECT_FALSE(card->editingRectCut());
    drag(start, onPicture({0, 2}, {40, 40}));
    ASSERT_TRUE(card->editingRectCut());
    EXPECT_EQ(card->rectCutRow(), (TableIndex{0, 2}));
    EXPECT_EQ(card->rectCutStrokes(), QVariantList{a});
}

} // namespace

// A hashtag of a comment the card does not edit (a note that may not change, a review) opens
// where it was clicked, as in the outline; on an editable comment the click edits, and a click
// beside the word opens nothing.
TEST_F(CardPointer, AHotWordOfATextNotEditedOpensWhereClicked)
{
    NoteCardHost::hotWordMarker() = [](const QWidget *, const AttributedString &text,
                                       bool) -> QVariantMap {
        const int at = text.string().indexOf(QLatin1Char('#'));
        if (at < 0)
            return {};
        const QVariantMap range{{"location", at}, {"length", 4}};
        return {{"attributeString", QVariant::fromValue(text)},
                {"rangeList", QVariantList{QVariantMap{{"hotWord", 1}, {"range", range}}}}};
    };
    QlBookNote *n = note("N", {{"notetitle", "Tagged"}});
    n->setNotesAndUpdateMediaList({text("#tag and words after it")});
    save();
    struct Case
    {
        const char *name;
        bool editable;
        int review;
        int character; // the tap lands on this character of the comment's first line
        bool opens;
    };
    const Case cases[] = {{"read-only, on the tag", false, 0, 2, true},
                          {"in a review, on the tag", true, 1, 2, true},
                          {"editable, on the tag", true, 0, 2, false},
                          {"read-only, beside it", false, 0, 12, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.editable = c.editable;
        host.review = c.review;
        show({n});
        NoteCardCell *row = cell({0, 2});
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->document);
        row->document->size(); // laid out, as for painting
        const QTextLine line = row->document->firstBlock().layout()->lineAt(0);
        ASSERT_TRUE(line.isValid());
        const double x = (line.cursorToX(c.character) + line.cursorToX(c.character + 1)) / 2;
        const QPointF inCell = row->contentRect().topLeft() + QPointF(x, line.y() + line.height() / 2);
        QStringList opened;
        QObject guard;
        NotificationCenter::defaultCenter()->addObserver(
            &guard, "OpenHotword", nullptr,
            [&](const Notification &note) { opened << note.userInfo.value("string").toString(); });
        QTest::mouseClick(row, Qt::LeftButton, {}, inCell.toPoint());
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.opens ? QStringList{"#tag"} : QStringList{});
        card->resignTextView();
    }
    host.editable = true;
    host.review = 0;
    NoteCardHost::hotWordMarker() = {};
}

TEST_F(CardCuts, AnOpenCutOutlivesWritesWhileItsToolIsChosen)
{
    // The editor writes the card's ink on layout, zoom and scrolling; a cut open with its tool
    // chosen stays through them, and the first write after another tool was chosen ends it.
    QlBookNote *n = note("n", {{"notes", QVariantList{paint({a, b})}}});
    show({n});
    drag(onPicture({0, 2}, {40, 40}), onPicture({0, 2}, {120, 80}));
    ASSERT_TRUE(card->editingRectCut());
    EXPECT_FALSE(card->closeDraw());
    EXPECT_TRUE(card->editingRectCut());
    card->closeDrawInternal();
    EXPECT_TRUE(card->editingRectCut());
    host.rectcut = false;
    card->closeDraw();
    EXPECT_FALSE(card->editingRectCut());
    EXPECT_EQ(strokesOf(n, 0), (QVariantList{a, b}));
}

TEST_F(CardPointer, TheLinkButtonOpensTheLinkedNoteForWhereTheCardIs)
{
    topic("D", "");
    QlBookNote *linked = note("L", {{"notetitle", "Linked"}, {"highlight_text", "linked words"}});
    note("U", {{"highlight_text", "untitled"}});
    note("Z", {{"notetitle", "Idea"}, {"highlight_text", "idea words"}})->setDraft(true);
    QlBookNote *made = note("M", {{"topicid", "D"}, {"evernoteid", "L"}, {"highlight_text", "linked words"}});
    made->setFlashcard(true);
    QlBookNote *deckCard = note("F", {{"topicid", "D"}, {"highlight_text", "a card"}});
    deckCard->setFlashcard(true);
    save();
    struct Case
    {
        const char *name;
        const char *target;
        bool popover = false;
        int mode = 1;
        int context = 0;
        const char *paneTopic = "";
        bool flashcardFirst = false;
        // What is posted: the name and its one telling value ("" posts nothing).
        const char *posted = "";
        const char *value = "";
        bool reviewingSet = false;
    };
    const Case cases[] = {
        {"a plain card opens the note", "L", false, 1, 0, "", false, "appCallFromUrl", "corvanelle3app://note/L"},
        {"a popover opens the title as a hot word", "L", true, 1, 0, "", false, "OpenHotword", "Linked"},
        {"a popover has nothing to open without a title", "U", true, 1, 0, "", false, "", ""},
        {"organising opens an idea box's map", "Z", false, 2, 0, "", false, "OpenDraftMindMap", "Z"},
        {"reading opens an idea box as a note", "Z", false, 1, 0, "", false, "appCallFromUrl", "corvanelle3app://note/Z"},
        {"a deck opens its own card made from the note", "L", false, 1, 2, "D", false, "appCallFromUrl",
         "corvanelle3app://note/M"},
        {"a deck without one keeps the review to come back to", "U", false, 1, 2, "D", true, "appCallFromUrl",
         "corvanelle3app://note/U", true},
        {"a deck from a plain card leaves the review alone", "U", false, 1, 2, "D", false, "appCallFromUrl",
         "corvanelle3app://note/U"},
    };
    QList<std::pair<QString, QVariantMap>> posted;
    QObject observer;
    for (const char *name : {"appCallFromUrl", "OpenHotword", "OpenDraftMindMap"})
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString::fromLatin1(name), nullptr,
            [&](const Notification &n) { posted.push_back({n.name, n.userInfo}); });
    int holder = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QlBookNote *n = add(QStringLiteral("N%1").arg(++holder), {{"highlight_text", "holder"}});
        n->setNotesAndUpdateMediaList(
            {QVariantMap{{"type", "TextNote"}, {"text", QStringLiteral("corvanelle3app://note/%1").arg(c.target)}}});
        n->setFlashcard(c.flashcardFirst);
        save();
        host.mode = c.mode;
        host.context = c.context;
        host.paneTopic = QString::fromLatin1(c.paneTopic);
        host.reviewing = nullptr;
        card->setPopoverMode(c.popover);
        show({n});
        // The comment row carries the link.
        const TableIndex row{0, 2};
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow(row));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->opButton()->isVisibleTo(cell));
        posted.clear();
        cell->opButton()->click();
        if (!*c.posted) {
            EXPECT_TRUE(posted.isEmpty());
            continue;
        }
        ASSERT_EQ(posted.size(), 1);
        const auto &[name, info] = posted.first();
        EXPECT_EQ(name, QString::fromLatin1(c.posted));
        if (name == "appCallFromUrl") {
            EXPECT_EQ(info.value("url").toString(), c.value);
        } else if (name == "OpenHotword") {
            EXPECT_EQ(info.value("string").toString(), c.value);
            EXPECT_EQ(info.value("hotWord").toInt(), 3);
        } else {
            ASSERT_NE(info.value("note").value<QlBookNote *>(), nullptr);
            EXPECT_EQ(info.value("note").value<QlBookNote *>()->noteid(), c.value);
            EXPECT_EQ(info.value("topic").toString(), "T");
            EXPECT_TRUE(info.value("draft").toBool());
        }
        EXPECT_EQ(host.reviewing != nullptr, c.reviewingSet);
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    Q_UNUSED(linked);
    Q_UNUSED(deckCard);
}
