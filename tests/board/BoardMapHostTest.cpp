// SPDX-License-Identifier: AGPL-3.0-or-later
// What the map views of a shell-made window reach through its study board: the notebook
// pane's cut, copy, reference and link of the map's selection, and the comment editor's
// recorder; a closing window lets go of its board's recorder.
#include "BoardFixture.h"

#include <TestWait.h>

#include <app/HostDragDrop.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/BoardServices.h>
#include <db/QlModelTool.h>
#include <editor/CardMiniMap.h>
#include <editor/NoteEditorServices.h>
#include <editor/NotePopoverEditor.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MapBoardHost.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlNoteExport.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <pageview/PageViewHosts.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/ZoomingScrollView.h>
#include <reader/ReaderServices.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kMapHostTopic = QStringLiteral("MAPHOST-T");

QString hostNid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// A root note with two children, saved.
void addMapHostNotebook(store::Context *ctx)
{
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(kMapHostTopic);
    topic->setTitle(QStringLiteral("Map host"));
    QStringList children;
    QlBookNote *root = nullptr;
    for (int n = 1; n <= 3; ++n) {
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), hostNid(n));
        note->setPrimitiveValue(QStringLiteral("topicid"), kMapHostTopic);
        note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(n));
        note->setPrimitiveValue(QStringLiteral("note_date"),
                                QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
        if (n == 1) {
            root = note;
            note->setPrimitiveValue(QStringLiteral("mindpos"), QStringLiteral("0,0"));
        } else {
            children << hostNid(n);
        }
    }
    root->setPrimitiveValue(QStringLiteral("mindlinks"), children.join(QLatin1Char('|')));
    ASSERT_TRUE(ctx->save().ok());
}

void selectMapHostNodes(mindmap::MindMapScrollView *map, const QStringList &ids)
{
    std::vector<mindmap::MapSelEntry> sel;
    for (const auto &node : map->mindmapView()->notes())
        if (ids.contains(node->noteid()))
            sel.push_back({node});
    map->mindmapView()->setSelViewLst(sel);
}

QStringList mapHostClipboardLinks()
{
    QStringList links;
    const auto *items = qobject_cast<const QlPasteboardItems *>(QApplication::clipboard()->mimeData());
    if (items)
        for (const QVariantMap &item : items->items())
            links << QString::fromUtf8(item.value(QlNoteExport::HighlightLinkType).toByteArray());
    return links;
}

struct MapHostRecorder : CommentVoiceRecorder
{
    explicit MapHostRecorder(int *records, QString path) : records(records), path(std::move(path)) {}
    ViewController controllerObject;
    int *records;
    QString path;
    ViewController *controller() override { return &controllerObject; }
    bool canRecord() override { return true; }
    QString recordFilePath() const override { return path; }
    void reloadFile() override {}
    void record() override { ++*records; }
    void resignActive() override {}
    bool hasNewRecord() const override { return false; }
};

// The study board's pane makers for one test, taken away again at its end.
struct MapHostMakers
{
    MapHostMakers() { installStudyBoardMakers(); }
    ~MapHostMakers()
    {
        forgetStudyBoardMakers();
    }
    MapHostMakers(const MapHostMakers &) = delete;
    MapHostMakers &operator=(const MapHostMakers &) = delete;
};

// The launched shell's window's study board, or null (the failure said) when the shell does
// not start or has no board.
QlUIZizidozevuController *launchMapHostBoard(ShellFixture &shell)
{
    if (!shell.launch(true)) {
        ADD_FAILURE() << "the shell did not launch";
        return nullptr;
    }
    QTest::qWait(50);
    UIKitBridgeAppDelegate *scene = shell.app->uikitBridgeApp();
    if (!scene) {
        ADD_FAILURE() << "the shell has no window scene";
        return nullptr;
    }
    return dynamic_cast<QlUIZizidozevuController *>(shell.app->zizidozevuController(scene->window()));
}

// The board launched, the notebook of three notes made and opened, organising.
QlUIZizidozevuController *organisingMapHostBoard(ShellFixture &shell)
{
    QlUIZizidozevuController *board = launchMapHostBoard(shell);
    if (!board)
        return nullptr;
    addMapHostNotebook(shell.app->managedObjectContext());
    board->loadTopic(kMapHostTopic, QString());
    board->setViewHidden(false);
    board->setStudyMode(2);
    return board;
}

} // namespace

TEST(BoardMapHost, TheMapsSelectionCommandsAndRecordingReachItsWindowsPanes)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = organisingMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        NoteSearchViewController *pane = board->fSearchViewController();
        ASSERT_EQ(pane->currTopic(), kMapHostTopic);
        mindmap::MindMapScrollView *map = pane->noteMindMap();
        ASSERT_NE(map, nullptr);
        WAIT_FOR(map->mindmapView()->notes().size() >= 3, 20000);
        ASSERT_EQ(map->mindmapView()->notes().size(), 3u);
        mindmap::MapBoardHost *host = mindmap::MapBoardHost::installed();
        // The map's menus stand within the board, not over the window's menu bar.
        EXPECT_EQ(host->boardView(map), board->view());
        EXPECT_EQ(map->mindmapView()->boardView(), board->view());

        const struct
        {
            int mode;
            const char *path;
        } cases[] = {{1, "notecut"}, {0, "notecopy"}, {2, "noteref"}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.path);
            selectMapHostNodes(map, {hostNid(2), hostNid(3)});
            EXPECT_TRUE(host->cutOrCopySelection(map, c.mode));
            const QStringList links = mapHostClipboardLinks();
            ASSERT_EQ(links.size(), 2);
            EXPECT_EQ(links[0], QStringLiteral("corvanelle3app://%1/%2").arg(QLatin1String(c.path), hostNid(2)));
        }
        // An unknown mode changes nothing.
        selectMapHostNodes(map, {hostNid(2)});
        EXPECT_FALSE(host->cutOrCopySelection(map, 3));
        EXPECT_EQ(mapHostClipboardLinks().size(), 2);

        // The link starts a drag of the selected note from the pane.
        NotificationRecorder drags(QStringLiteral("CreateDraggingAtPoint"));
        EXPECT_TRUE(host->startLinking(map, hostNid(2)));
        EXPECT_EQ(mapHostClipboardLinks(), QStringList{QStringLiteral("corvanelle3app://note/") + hostNid(2)});
        EXPECT_EQ(drags.infos.size(), 1);

        // Recording needs a recorder; with one, the editor's recorder opens and starts.
        const QRectF anchor(40, 40, 10, 10);
        NoteEditorServices::setVoiceRecorderMaker({});
        EXPECT_FALSE(host->recordAudio(map, hostNid(2), anchor));
        int records = 0;
        QTemporaryDir dir;
        NoteEditorServices::setVoiceRecorderMaker([&records, &dir] {
            return std::make_unique<MapHostRecorder>(&records, dir.filePath(QStringLiteral("r.m4a")));
        });
        EXPECT_FALSE(host->recordAudio(map, QStringLiteral("no-such-note"), anchor));
        EXPECT_TRUE(host->recordAudio(map, hostNid(2), anchor));
        EXPECT_TRUE(NotePopoverEditor::sharedInstance()->editing());
        EXPECT_TRUE(testwait::waitUntil([&] { return records > 0; }, 20000));
        EXPECT_EQ(records, 1);
        NotePopoverEditor::sharedInstance()->dismiss();
        NoteEditorServices::setVoiceRecorderMaker({});

        // Closing a window (not the last) lets go of its board's recorder, storing it.
        UIKitBridgeAppDelegate *second = shell.app->openNewWindow();
        ASSERT_NE(second, nullptr);
        QObject *secondBoard = shell.app->zizidozevuController(second->window());
        ASSERT_NE(secondBoard, nullptr);
        QList<QObject *> released;
        BoardRecorder::setRelease([&released](QObject *b) { released << b; });
        shell.app->windowWillClose(second);
        EXPECT_EQ(released, QList<QObject *>{secondBoard});
        BoardRecorder::setRelease({});
        shell.end();
    }
}

// When the notebook pane takes a new width (the notebook alone, or beside the document again)
// a map scrolled away from all of its notes brings them back into view; a map that shows its
// notes keeps its place.
TEST(BoardMapHost, TheMapFindsItsNotesAgainWhenThePaneChangesWidth)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = organisingMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        board->setDisplayMode(1);
        mindmap::MindMapScrollView *map = board->fSearchViewController()->noteMindMap();
        ASSERT_NE(map, nullptr);
        WAIT_FOR(map->mindmapView()->notes().size() >= 3, 20000);
        auto anyInView = [map] {
            const QRectF seen = map->visibleCanvasRect();
            for (const auto &node : map->mindmapView()->notes())
                if (node->frame().intersects(seen))
                    return true;
            return false;
        };
        WAIT_FOR(anyInView(), 20000);
        const struct
        {
            const char *name;
            bool away;
            int mode;
        } cases[] = {{"away, notebook alone", true, 0},
                     {"away, beside the document", true, 1},
                     {"in view, notebook alone", false, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            if (board->displayMode() == c.mode)
                board->setDisplayMode(c.mode == 0 ? 1 : 0);
            QTest::qWait(700);
            ZoomingScrollView *inner = map->innerScrollView();
            if (c.away) {
                // Far from every note, at the zoom the map has.
                const QRectF notes = map->mindmapView()->notes().front()->frame();
                inner->setContentOffset((notes.topLeft() + QPointF(30000, 30000)) * inner->zoomScale());
                ASSERT_FALSE(anyInView());
            }
            const QPointF offset = inner->contentOffset();
            board->setDisplayMode(c.mode);
            if (c.away) {
                EXPECT_TRUE(testwait::waitUntil(anyInView, 20000));
            } else {
                QTest::qWait(700);
                EXPECT_TRUE(anyInView());
                EXPECT_EQ(inner->contentOffset(), offset);
            }
        }
        shell.end();
    }
}

// A view of the whole map keeps clear of the label of where new excerpts go while the pane
// shows it, faded out too: it fades in over the same place at the next excerpt, and the fit
// made while it was faded had its lowest node under it.
TEST(BoardMapHost, TheMapsFitKeepsClearOfTheExcerptLabelFadedOrNot)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = organisingMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        board->setDisplayMode(0);
        NoteSearchViewController *pane = board->fSearchViewController();
        mindmap::MindMapScrollView *map = pane->noteMindMap();
        ASSERT_NE(map, nullptr);
        WAIT_FOR(map->mindmapView()->notes().size() >= 3, 20000);
        QWidget *label = pane->insertBtn();
        ASSERT_NE(label, nullptr);
        map->window()->show();
        WAIT_FOR(map->isVisible() && map->height() > 0, 20000);
        pane->viewWillLayoutSubviews();
        const QRect over(map->mapFromGlobal(label->mapToGlobal(QPoint())), label->size());
        ASSERT_TRUE(over.top() > 0 && over.top() < map->height()) << "the label over the map's bottom";
        const struct
        {
            const char *name;
            bool shown;
            double alpha;
            bool keptClear;
        } cases[] = {{"drawn", true, 1, true},
                     {"faded out", true, 0, true},
                     {"hidden", false, 1, false}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            label->setVisible(c.shown);
            ViewAnimation::setAlpha(label, c.alpha);
            if (c.keptClear)
                EXPECT_DOUBLE_EQ(map->coveredBottom(), map->height() - over.top());
            else
                EXPECT_EQ(map->coveredBottom(), 0);
        }
        shell.end();
    }
}

// A mini map closing gives the notebook pane's multi-edit button back the pane's edit mode,
// whatever was shown on it while the map was up.
TEST(BoardMapHost, AClosingMiniMapRestoresThePanesMultiEditButton)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = organisingMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        NoteSearchViewController *pane = board->fSearchViewController();
        ASSERT_EQ(pane->currTopic(), kMapHostTopic);
        const QColor spoilt(1, 2, 3);
        // The note card's map page is made as the note editor makes it, inside the window.
        mindmap::installCardMiniMap();
        std::unique_ptr<CardMiniMap> card;
        enum class Map { Floating, Draft, Card };
        const struct
        {
            const char *name;
            Map map;
            bool editing;
        } cases[] = {{"floating map, pane editing", Map::Floating, true},
                     {"draft map, pane not editing", Map::Draft, false},
                     {"note card map, pane editing", Map::Card, true},
                     {"note card map, pane not editing", Map::Card, false}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            if (pane->isEditing() != c.editing)
                pane->edit();
            ASSERT_EQ(pane->isEditing(), c.editing);
            switch (c.map) {
            case Map::Draft:
                board->openDraftMindMap({{QStringLiteral("note"), hostNid(1)},
                                         {QStringLiteral("nofocus"), true}});
                ASSERT_TRUE(board->draftMapView());
                break;
            case Map::Floating:
                board->openFloatMindMap({{QStringLiteral("note"), hostNid(1)}});
                ASSERT_TRUE(board->floatMapView());
                break;
            case Map::Card:
                card = CardMiniMap::make(board->view());
                ASSERT_TRUE(card && card->view());
                card->setNote(QlModelTool::sharedInstance()->getNoteFromId(hostNid(1)));
                card->viewWillAppear();
                break;
            }
            pane->snippetBtn()->setSelected(!c.editing);
            QPalette spoil = pane->snippetBack()->palette();
            spoil.setColor(QPalette::Window, spoilt);
            pane->snippetBack()->setPalette(spoil);
            switch (c.map) {
            case Map::Draft:
                board->closeDraftMindMap({{QStringLiteral("nodelete"), true}});
                break;
            case Map::Floating:
                board->closeFloatMindMap();
                break;
            case Map::Card:
                card.reset();
                break;
            }
            ASSERT_EQ(pane->isEditing(), c.editing);
            // Later, not while the window goes.
            EXPECT_EQ(pane->snippetBtn()->isSelected(), !c.editing);
            EXPECT_TRUE(testwait::waitUntil(
                [&] { return pane->snippetBtn()->isSelected() == c.editing; }, 5000));
            const QColor back = pane->snippetBack()->palette().color(QPalette::Window);
            EXPECT_NE(back.rgb(), spoilt.rgb());
            EXPECT_NEAR(back.alphaF(), 0.7, 0.01);
        }
        shell.end();
    }
}

// An idea box (the draft map) takes the map's commands while it is open: the notebook's own
// map lets go of its selection; closed, the map selects the note the draft belongs to.
TEST(BoardMapHost, TheDraftMapTakesTheSelectionAndGivesItToItsNote)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = launchMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        store::Context *ctx = shell.app->managedObjectContext();
        addMapHostNotebook(ctx);
        auto *draft = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        draft->setPrimitiveValue(QStringLiteral("noteid"), hostNid(9));
        draft->setPrimitiveValue(QStringLiteral("topicid"), kMapHostTopic);
        draft->setPrimitiveValue(QStringLiteral("groupnoteid"), hostNid(2));
        draft->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Idea"));
        ASSERT_TRUE(ctx->save().ok());
        board->loadTopic(kMapHostTopic, QString());
        board->setViewHidden(false);
        board->setStudyMode(2);
        mindmap::MindMapScrollView *map = board->fSearchViewController()->noteMindMap();
        ASSERT_NE(map, nullptr);
        WAIT_FOR(map->mindmapView()->notes().size() >= 3, 20000);
        auto selected = [map] {
            QStringList ids;
            for (const mindmap::MapSelEntry &e : map->mindmapView()->selViewLst())
                ids << (e.note ? e.note->noteid() : QString());
            return ids;
        };
        selectMapHostNodes(map, {hostNid(3)});
        ASSERT_EQ(selected(), QStringList{hostNid(3)});
        board->openDraftMindMap({{QStringLiteral("note"), hostNid(9)},
                                 {QStringLiteral("nofocus"), true}});
        ASSERT_TRUE(board->draftMapView());
        WAIT_FOR(selected().isEmpty(), 3000);
        board->closeDraftMindMap({});
        EXPECT_FALSE(board->draftMapView());
        EXPECT_EQ(selected(), QStringList{hostNid(2)});
        shell.end();
    }
}

// The members of a shared notebook, once they arrive, name the authors of its notes in the
// outline's rows at once, not at the next reload.
TEST(BoardMapHost, TheOutlineNamesAuthorsAsSoonAsTheMembersArrive)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = launchMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        store::Context *ctx = shell.app->managedObjectContext();
        addMapHostNotebook(ctx);
        QlBookNote *written = QlModelTool::sharedInstance()->getNoteFromId(hostNid(1));
        ASSERT_NE(written, nullptr);
        written->setPrimitiveValue(QStringLiteral("author"), QStringLiteral("u2"));
        ASSERT_TRUE(ctx->save().ok());
        board->loadTopic(kMapHostTopic, QString());
        board->setViewHidden(false);
        board->setStudyMode(2);
        NoteSearchViewController *pane = board->fSearchViewController();
        pane->switchOutline();
        auto badgeOf = [pane](const QString &noteid) -> std::optional<QString> {
            DigestTableView *outline = pane->noteTableView();
            if (!outline)
                return std::nullopt;
            for (QWidget *w : outline->visibleRowWidgets()) {
                auto *cell = qobject_cast<DigestTableViewCell *>(w);
                if (cell && cell->note() && cell->note()->noteid() == noteid)
                    return cell->pageBadgeText();
            }
            return std::nullopt;
        };
        WAIT_FOR(badgeOf(hostNid(1)).has_value(), 20000);
        QTest::qWait(300);
        EXPECT_EQ(badgeOf(hostNid(1)).value_or(QStringLiteral("?")), QString());
        board->participantsArrived({QVariantMap{{QStringLiteral("id"), QStringLiteral("u1")},
                                                {QStringLiteral("name"), QStringLiteral("Ann Lee")}},
                                    QVariantMap{{QStringLiteral("id"), QStringLiteral("u2")},
                                                {QStringLiteral("name"), QStringLiteral("Bob Ray")}}});
        const QString bob = board->userGroupMap().value(QStringLiteral("u2")).toMap()
                                .value(QStringLiteral("shortName")).toString();
        ASSERT_FALSE(bob.isEmpty());
        EXPECT_TRUE(testwait::waitUntil([&] { return badgeOf(hostNid(1)) == bob; }, 5000))
            << badgeOf(hostNid(1)).value_or(QStringLiteral("no row")).toStdString();
        shell.end();
    }
}

// What the map and the notebook pane's outline ask of the board of a shell-made window is the
// board's answer, not a stand-in's: the pasteboard by what it holds (outline paste included),
// the state of a notebook shown as it was on a day of its history, the short names of a
// shared notebook's members, and the title-dictionary list of the notebook when a node stops
// being one.
TEST(BoardMapHost, TheMapAndTheOutlineHearTheBoardsAnswers)
{
    MapHostMakers makers;
    {
        ShellFixture shell;
        QlUIZizidozevuController *board = launchMapHostBoard(shell);
        ASSERT_NE(board, nullptr);
        store::Context *ctx = shell.app->managedObjectContext();
        addMapHostNotebook(ctx);
        board->loadTopic(kMapHostTopic, QString());
        board->setViewHidden(false);
        board->setStudyMode(2);
        NoteSearchViewController *pane = board->fSearchViewController();
        mindmap::MindMapScrollView *map = pane->noteMindMap();
        ASSERT_NE(map, nullptr);
        WAIT_FOR(map->mindmapView()->notes().size() >= 3, 20000);
        mindmap::MapBoardHost *host = mindmap::MapBoardHost::installed();
        OutlineHost *outline = pane;

        // The pasteboard: a text, a picture, a note link or HTML with words can be pasted;
        // another program's private type cannot, and neither can nothing.
        const struct
        {
            const char *what;
            std::function<QMimeData *()> make;
            bool pastable;
        } boards[] = {
            {"a text", [] { auto *m = new QMimeData; m->setText(QStringLiteral("words")); return m; }, true},
            {"a picture", [] { auto *m = new QMimeData; QImage i(4, 4, QImage::Format_RGB32); i.fill(Qt::red); m->setImageData(i); return m; }, true},
            {"a note link", [] { auto *m = new QMimeData; m->setData(QlNoteExport::HighlightLinkType, "corvanelle3app://note/" + hostNid(2).toUtf8()); return m; }, true},
            {"a web page's HTML alone", [] { auto *m = new QMimeData; m->setHtml(QStringLiteral("<p>Some <b>words</b></p>")); return m; }, true},
            {"HTML without words", [] { auto *m = new QMimeData; m->setHtml(QStringLiteral("<p> </p>")); return m; }, false},
            {"a foreign type", [] { auto *m = new QMimeData; m->setData(QStringLiteral("application/x-foreign-thing"), "x"); return m; }, false},
            {"nothing", [] { return new QMimeData; }, false},
        };
        for (const auto &b : boards) {
            SCOPED_TRACE(b.what);
            QApplication::clipboard()->setMimeData(b.make());
            EXPECT_EQ(host->pastable(map), b.pastable);
            EXPECT_EQ(outline->pastable(), b.pastable);
        }
        // Research on the web is the board's to offer, and is on.
        EXPECT_TRUE(outline->enableWiki());
        EXPECT_TRUE(host->enableWiki(map));
        EXPECT_EQ(outline->cardHasNoteLine(), board->cardHasNoteLine());

        // The rows of a shared notebook name their author by the member's short name.
        board->participantsArrived({QVariantMap{{QStringLiteral("id"), QStringLiteral("u1")},
                                                {QStringLiteral("name"), QStringLiteral("Ann Lee")}},
                                    QVariantMap{{QStringLiteral("id"), QStringLiteral("u2")},
                                                {QStringLiteral("name"), QStringLiteral("Bob Ray")}}});
        const QString ann = board->userGroupMap().value(QStringLiteral("u1")).toMap()
                                .value(QStringLiteral("shortName")).toString();
        ASSERT_FALSE(ann.isEmpty());
        EXPECT_EQ(outline->userShortName(QStringLiteral("u1")), ann);
        EXPECT_TRUE(outline->userShortName(QStringLiteral("stranger")).isEmpty());

        // A title dictionary no longer one leaves the notebook's list, unless it is anchored.
        QlTopic *topic = QlModelTool::sharedInstance()->getTopicFromId(kMapHostTopic);
        ASSERT_NE(topic, nullptr);
        QVariantMap options = topic->options();
        options.insert(QStringLiteral("dictNotesInfo"),
                       QVariantList{QVariantMap{{QStringLiteral("noteid"), hostNid(2)}},
                                    QVariantMap{{QStringLiteral("noteid"), hostNid(3)}}});
        options.insert(QStringLiteral("anchorNoteIds"), hostNid(3));
        topic->setOptions(options);
        host->clearDictNotesInfo(map, hostNid(2));
        host->clearDictNotesInfo(map, hostNid(3));
        const QVariantList left = topic->options().value(QStringLiteral("dictNotesInfo")).toList();
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(left[0].toMap().value(QStringLiteral("noteid")).toString(), hostNid(3));

        // The outline's paste hands a text to the reader for the note under the cursor, and
        // says there is nothing to paste only when there is nothing. (The map closes as the
        // outline takes its place.)
        pane->showTableView({});
        DigestTableView *list = pane->noteTableView();
        ASSERT_NE(list, nullptr);
        WAIT_FOR(list->numberOfRows(0) >= 1, 20000);
        for (bool text : {true, false}) {
            SCOPED_TRACE(text ? "a text to paste" : "nothing to paste");
            auto *m = new QMimeData;
            if (text)
                m->setText(QStringLiteral("pasted words"));
            QApplication::clipboard()->setMimeData(m);
            NotificationRecorder pastes(QStringLiteral("DragToNote"));
            NotificationRecorder huds(QStringLiteral("ShowHUD"));
            list->paste();
            EXPECT_EQ(pastes.infos.size(), text ? 1 : 0);
            EXPECT_EQ(huds.infos.size(), text ? 0 : 1);
        }
        // A notebook shown as it was on a day of its history: the map and the outline take no
        // edits the board refuses.
        EXPECT_FALSE(host->notEditable(pane->view()));
        EXPECT_FALSE(outline->boardNotEditable());
        EXPECT_TRUE(outline->isNoteEditable(nullptr));
        topic->setHistorydate(QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(ctx->save().ok());
        board->loadTopic(kMapHostTopic, QString());
        ASSERT_TRUE(board->notEditable());
        EXPECT_TRUE(host->notEditable(pane->view()));
        EXPECT_TRUE(outline->boardNotEditable());
        EXPECT_FALSE(outline->isNoteEditable(nullptr));
        shell.end();
    }
}
