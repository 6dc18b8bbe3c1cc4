// SPDX-License-Identifier: AGPL-3.0-or-later
// The tool commands on a real board: the palette's clone and delete change the draw bar's
// buttons with the lists, a note editor's palette and requests outside ink mode change nothing,
// damaged stored lists read as defaults, and the selection bar's overflow menu.
#include "../board/BoardFixture.h"

#include <studytools/BoardToolCommands.h>

#include <app/QlWindow.h>

#include <editor/HighlightViewController.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>

#include <QColor>

#include <QGraphicsOpacityEffect>

#include <memory>

#include <gtest/gtest.h>

namespace {

QVariantMap penOf(double width, QColor color)
{
    return {{"width", width}, {"color", color}};
}

void post(const char *name, QObject *object)
{
    NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(name), object);
}

TEST(BoardToolCommandsOnBoard, PaletteClonesAndDeletesPensWithTheirButtons)
{
    BoardFixture f;
    f.defaults().setObjectForKey(
        Archive::encode(QVariantList{penOf(2, Qt::red), penOf(4, Qt::blue)}), "quillon_peninfolist");
    QlUIZizidozevuController &board = f.make();
    auto *commands = new BoardToolCommands(&board);
    ASSERT_EQ(board.penBtnList().size(), 2);
    board.setPenIndex(1);
    board.penBtnList().at(1)->setSelected(true);

    // Outside ink mode nothing happens.
    post("ClonePen", &board);
    EXPECT_EQ(board.penInfoList().size(), 2);

    f.pane->tool = 5;
    post("ClonePen", &board);
    ASSERT_EQ(board.penInfoList().size(), 3);
    ASSERT_EQ(board.penBtnList().size(), 3);
    EXPECT_EQ(board.penIndex(), 2);
    EXPECT_EQ(board.penInfoList().at(2).toMap().value("color").value<QColor>(), QColor(Qt::blue));
    const QVariantList stored = pentools::decodeList(
        f.defaults().objectForKey("quillon_peninfolist"), pentools::Kind::Pen);
    EXPECT_EQ(stored.size(), 3);

    // A note editor's palette keeps its own pens.
    HighlightViewController editorPalette;
    post("DeletePen", &editorPalette);
    EXPECT_EQ(board.penInfoList().size(), 3);

    post("DeletePen", &board);
    post("DeletePen", &board);
    post("DeletePen", &board);
    EXPECT_EQ(board.penInfoList().size(), 1);
    EXPECT_EQ(board.penBtnList().size(), 1);
    EXPECT_EQ(board.penInfoList().first().toMap().value("color").value<QColor>(), QColor(Qt::red));
    delete commands;
}

TEST(BoardToolCommandsOnBoard, DamagedStoredEntriesReadAsDefaults)
{
    BoardFixture f;
    f.defaults().setObjectForKey(
        Archive::encode(QVariantList{QVariantMap{{"width", 1e12}, {"color", QColor(Qt::green)}},
                                     7.0}),
        "quillon_brushinfolist");
    QlUIZizidozevuController &board = f.make();
    BoardToolCommands commands(&board);
    ASSERT_EQ(board.brushInfoList().size(), 1);
    EXPECT_EQ(board.brushBtnList().size(), 1);
    const QVariantMap brush = board.brushInfoList().first().toMap();
    EXPECT_DOUBLE_EQ(brush.value("width").toDouble(), 22.0);
    EXPECT_EQ(brush.value("color").value<QColor>(), QColor(Qt::green));
}

TEST(BoardToolCommandsOnBoard, TextImageModeFromOneBoardReachesTheOther)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    BoardToolCommands commands(&board);
    // A second window with its own board, its box tool in use.
    QlWindow otherWindow;
    auto *otherPane = new FakeDocumentPane;
    QlUIZizidozevuController other(otherPane);
    other.view()->setParent(&otherWindow);
    BoardToolCommands otherCommands(&other);
    otherPane->boxes.textbox = true;
    f.pane->boxes.textbox = true;
    NotificationRecorder syncs(QStringLiteral("SyncTextImageMode"));
    const auto boxSwitches = [](const FakeDocumentPane *pane) {
        return pane->calls.count(QStringLiteral("textImageDraw:"));
    };

    // As the document pane's box chooser sets it.
    board.setTextImageMode(true);
    EXPECT_TRUE(board.textImageMode());
    EXPECT_TRUE(f.defaults().boolForKey("quillon_textimagemode"));
    EXPECT_EQ(boxSwitches(f.pane), 1);
    EXPECT_TRUE(other.textImageMode());
    EXPECT_EQ(boxSwitches(otherPane), 1) << "the other window's box tool follows";
    EXPECT_EQ(syncs.infos.size(), 1) << "the other window does not post it again";

    // The same mode again is still stored and told, but switches no box tool.
    f.defaults().setBoolForKey(false, "quillon_textimagemode");
    board.setTextImageMode(true);
    EXPECT_TRUE(f.defaults().boolForKey("quillon_textimagemode"));
    EXPECT_EQ(syncs.infos.size(), 2);
    EXPECT_EQ(boxSwitches(f.pane), 1);
    EXPECT_EQ(boxSwitches(otherPane), 1);

    // A window reading with a pen takes the mode and keeps its pen.
    otherPane->boxes = {};
    board.setTextImageMode(false);
    EXPECT_FALSE(other.textImageMode());
    EXPECT_EQ(boxSwitches(otherPane), 1);
    EXPECT_EQ(boxSwitches(f.pane), 2);
    delete otherPane;
}

TEST(BoardToolCommandsOnBoard, TheWindowsDragSourceReadsTheDraggingMode)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    BoardToolCommands commands(&board);
    const QlStudyBoard &asShell = board;
    EXPECT_EQ(asShell.nodeDragMode(), 4) << "a reference when nothing is stored";
    commands.dragModes().setDraggingCopy(2);
    EXPECT_EQ(asShell.nodeDragMode(), 2);
    EXPECT_EQ(f.defaults().integerForKey("quillon_draggingcopymode0"), 2);

    // A note dragged out of the floating map is moved, cloned or linked as that map says,
    // whatever the board's own mode; anything else the board posts keeps the board's mode.
    board.openFloatMindMap({{QStringLiteral("topic"), QStringLiteral("T")}});
    ForumMindMapController *mini = board.floatMindMapController();
    ASSERT_TRUE(mini && mini->mindmapView());
    mini->setDraggingCopy(3);
    QObject *canvas = mini->mindmapView()->mindmapView();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(asShell.nodeDragModeFrom(canvas), 3);
    EXPECT_EQ(asShell.nodeDragModeFrom(board.rootView()), 2);
    EXPECT_EQ(asShell.nodeDragModeFrom(nullptr), 2);
    board.closeFloatMindMap();
}

// The player's state picks Resume or Pause only where the bar offers them: beside a PDF (or
// while no document is known) the two stay hidden and Take notes keeps its place alone.
TEST(BoardToolCommandsOnBoard, PlayStateShowsResumeOrPauseOnlyWhereTheBarOffersThem)
{
    using Kind = BoardDocumentPane::DocumentKind;
    struct Case
    {
        Kind kind;
        bool playing;
        bool resume, pause, takeNotes;
    };
    const Case cases[] = {
        {Kind::Pdf, false, false, false, true},
        {Kind::Pdf, true, false, false, true},
        {Kind::None, false, false, false, false},
        {Kind::Video, false, true, false, false},
        {Kind::Video, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind) * 10 + int(c.playing));
        BoardFixture f;
        QlUIZizidozevuController &board = f.make();
        auto *commands = new BoardToolCommands(&board);
        f.pane->kind = c.kind;
        f.pane->playing = c.playing;
        board.refreshClipAndAnnotate();
        commands->performWithInfo(QStringLiteral("playStateChanged:"), {});
        EXPECT_EQ(!f.hidden("videoPlayBtn"), c.resume);
        EXPECT_EQ(!f.hidden("videoPauseBtn"), c.pause);
        if (c.kind != Kind::None) {
            EXPECT_EQ(!f.hidden("notetakeBtn"), c.takeNotes);
        }
        delete commands;
    }

    // A video paused when the bar was laid out, then played: its Pause shows, and not clear,
    // as the bar had left it beside the Resume it showed.
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    auto commands = std::make_unique<BoardToolCommands>(&board);
    f.pane->kind = Kind::Video;
    board.refreshClipAndAnnotate();
    for (bool playing : {true, false, true}) {
        SCOPED_TRACE(playing);
        f.pane->playing = playing;
        commands->performWithInfo(QStringLiteral("playStateChanged:"), {});
        QWidget *shown = playing ? board.videoPauseBtn : board.videoPlayBtn;
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->isHidden());
        const auto *look = qobject_cast<QGraphicsOpacityEffect *>(shown->graphicsEffect());
        EXPECT_TRUE(!look || look->opacity() == 1) << "shown clear";
        EXPECT_FALSE(shown->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
}

// In a review with the document shown, a card's clip plays in the side-notes column's editor
// when that editor's card holds the note, also as its second note (a flashcard's page holds the
// note it was made from), unless the review shows the card in its document.
TEST(BoardToolCommandsOnBoard, AClipPlaysInTheEditorWhoseCardHoldsItsNote)
{
    const struct
    {
        const char *held;
        bool reviewing, bookView, inEditor;
    } cases[] = {
        {"CARD|CLIP", true, false, true}, {"CLIP", false, false, true},
        {"CARD|CLIP", false, true, true}, {"CARD|CLIP", true, true, false},
        {"CARD", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << (c.reviewing ? ", reviewing" : "")
                                        << (c.bookView ? ", in its document" : ""));
        BoardFixture f;
        QlUIZizidozevuController &board = f.make();
        auto *commands = new BoardToolCommands(&board);
        board.setStudyMode(3);
        board.setDisplayMode(2);
        QlBookNote *clip = f.addNote(QStringLiteral("CLIP"), QStringLiteral("T"),
                                     {{"startpos", "DA3DAVIV|20|0.25"}, {"endpos", "DA3DAVIV|20|0.5"}});
        f.pane->editorOpen = true;
        f.pane->editorNoteIds = QString::fromLatin1(c.held).split(QLatin1Char('|'));
        f.pane->reviewing = c.reviewing;
        f.pane->editorInBookView = c.bookView;
        NotificationRecorder played(QStringLiteral("PlayNoteVideo"));
        commands->media().playVideoOrAudio(clip);
        if (c.inEditor) {
            ASSERT_EQ(played.objects.size(), 1);
            EXPECT_EQ(played.objects.first(), board.detailController());
            EXPECT_EQ(played.infos.first().value("noteid").toString(), QStringLiteral("CLIP"));
        } else {
            EXPECT_TRUE(played.objects.isEmpty());
        }
        EXPECT_EQ(commands->media().playingNoteId(), QStringLiteral("CLIP"));
        delete commands;
    }
}

} // namespace
