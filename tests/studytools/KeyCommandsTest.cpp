// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's keyboard and menu commands by name: one matrix of name × board state → enabled,
// checked and what running it reached; and which names an app link from outside must confirm.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <app/CloudDocuments.h>
#include <app/ShellServices.h>
#include <board/BoardKeyCommands.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <studytools/BoardToolCommands.h>
#include <widgets/NotePhotoBrowser.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <app/ShellServices.h>
#include <studytools/KeyCommands.h>
#include <studytools/StudyCommands.h>
#include <studytools/StudyTimers.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kControl = 0x40000;
constexpr int kOption = 0x80000;
constexpr int kCommand = 0x100000;
constexpr int kShift = 0x20000;

struct KeysInstalled
{
    KeysInstalled()
    {
        installStudyCommands();
        installKeyCommands();
        StudyTimers::install(&timers);
    }
    ~KeysInstalled()
    {
        StudyTimers::install(nullptr);
        BoardKeyCommands::install(nullptr);
        BoardStudyCommands::setMaker({});
    }
    ManualTimers timers;
};

// The board's state for one row of the matrix.
struct BoardSetup
{
    int studyMode = 2;
    int displayMode = 1;
    bool pdf = true;
    // The front view shows a book (in place of a PDF).
    bool epub = false;
    // The pane reports no kind for the book its reader has open (the document pane does so).
    bool bookWithoutKind = false;
    // The document's text is recognised on every excerpt.
    bool forceOCR = false;
    int tool = 0;
    bool reviewing = false;
    QString focus{};
    bool hidden = false;
    // The document's contents view shows list `contents` (0 contents, 1 pages, 2 bookmarks).
    bool contentsShown = false;
    int contents = 0;
    // The notebook's outline hides its emphasis as clozes.
    bool outlineMask = false;
};

} // namespace

TEST(KeyCommands, Matrix)
{
    KeysInstalled installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.addTopic(QStringLiteral("T"), QStringLiteral("Notebook"), true);
    b.fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    f.pane->keys = {QStringLiteral("z"), QStringLiteral("BookCorvanelles")};
    UserDefaults &d = f.defaults();

    struct Case
    {
        const char *name;
        int flags;
        BoardSetup setup;
        bool enabled;
        int checked; // -1: left alone
        // After running it: what the document pane recorded last, or a check of the board.
        const char *paneCall;
        std::function<bool()> reached;
    } cases[] = {
        {"ToolRectExcerpt", 0, {.studyMode = 0}, true, 0, "rectHighlight:", [&b] { return b.studyMode() == 1; }},
        {"ToolRectExcerpt", 0, {.studyMode = 0, .tool = 2}, true, 1, "rectHighlight:", {}},
        {"ToolRectExcerpt", 0, {.pdf = false}, false, -1, "", {}},
        {"ToolRectExcerpt", 0, {.studyMode = 3}, false, -1, "", {}},
        {"ToolRectExcerpt", 0, {.displayMode = 0}, false, -1, "", {}},
        {"ToolWritePen", 0, {.studyMode = 1, .tool = 5}, true, 1, "penDraw:", {}},
        {"ToolHighlighterPen", 0, {.studyMode = 1, .tool = 5}, true, 0, "brushDraw:", {}},
        // Organising with the notebook alone, the pens switch handwriting on the map on with
        // their own tool (the one checked), and Select switches it off; reading, the notebook
        // alone has no pen.
        {"ToolWritePen", 0, {.studyMode = 2, .displayMode = 0, .pdf = false}, true, 0, "",
         [&b, &d] { return b.sketchModeInMap() && d.stringForKey("quillon_lastpenmode") == "pen"; }},
        {"ToolHighlighterPen", 0, {.studyMode = 2, .displayMode = 0}, true, 0, "",
         [&b, &d] { return b.sketchModeInMap() && d.stringForKey("quillon_lastpenmode") == "brush"; }},
        {"ToolWritePen", 0, {.studyMode = 2, .displayMode = 0}, true, 1, "",
         [&b, &d] { return b.sketchModeInMap() && d.stringForKey("quillon_lastpenmode") == "pen"; }},
        {"ToolSelect", 0, {.studyMode = 2, .displayMode = 0}, true, 0, "",
         [&b] { return !b.sketchModeInMap(); }},
        {"ToolSelect", 0, {.studyMode = 2, .displayMode = 0}, true, 1, "",
         [&b] { return !b.sketchModeInMap(); }},
        {"ToolWritePen", 0, {.studyMode = 1, .displayMode = 0}, false, -1, "", {}},
        // Beside the document, handwriting on the map has its own switch; the document alone
        // shows no map, and reading has no map handwriting.
        {"MapSketch", 0, {.studyMode = 2, .displayMode = 1}, true, 0, "",
         [&b] { return b.sketchModeInMap(); }},
        {"MapSketch", 0, {.studyMode = 2, .displayMode = 1}, true, 1, "",
         [&b] { return !b.sketchModeInMap(); }},
        {"MapSketch", 0, {.studyMode = 2, .displayMode = 2}, false, -1, "", {}},
        {"MapSketch", 0, {.studyMode = 1, .displayMode = 1}, false, -1, "", {}},
        {"SyncWindowPos", 0, {.studyMode = 2, .displayMode = 1}, true, 0, "",
         [&b] { return b.syncWindowPos(); }},
        {"SyncWindowPos", 0, {.studyMode = 1}, true, 0, "", [&b] { return b.syncWindowPos(); }}, // turned while reading
        // Organising, the notebook changes sides and back; the other modes keep it on the left.
        {"SwapSides", 0, {.studyMode = 2, .displayMode = 1}, true, 0, "", [&b] { return b.rightMapMode(); }},
        {"SwapSides", 0, {.studyMode = 2, .displayMode = 1}, true, 1, "", [&b] { return !b.rightMapMode(); }},
        {"SwapSides", 0, {.studyMode = 1}, false, -1, "", {}},
        {"InsertSelectedNode", 0, {.studyMode = 2, .focus = "N1"}, false, -1, "", {}},
        {"InsertSelectedNode", 0, {.studyMode = 1, .focus = "N1"}, true, 0, "",
         [&d] { return d.boolForKey("quillon_insertafterfocus"); }},
        {"InsertSelectedNode", 0, {.studyMode = 2, .focus = "SEARCH:#OnlyDue#"}, true, 1, "", {}},
        {"NoteSearch", 0, {.studyMode = 3}, false, -1, "", {}},
        {"NoteSearch", 0, {.studyMode = 1}, true, -1, "key:BookCorvanelles", {}},
        {"NoteSearch", kCommand, {.studyMode = 1}, false, -1, "", {}},
        {"BookSearch", kCommand, {.studyMode = 1}, true, 0, "", {}}, // enabled, does nothing
        {"BookSearch", 0, {.studyMode = 3}, false, -1, "", {}},
        {"FlashcardFilterDue", 0, {.studyMode = 3, .displayMode = 0}, true, 0, "",
         [&b] { return b.topicFocusNoteId().contains("#OnlyDue#"); }},
        {"FlashcardFilterDue", 0, {.studyMode = 3, .displayMode = 0, .focus = "SEARCH:#OnlyDue#"}, true, 1, "",
         [&b] { return !b.topicFocusNoteId().contains("#OnlyDue#"); }},
        {"FlashcardFilterClear", 0, {.studyMode = 3, .displayMode = 0, .focus = "SEARCH:#OnlyDue# #ScoreHard#"},
         true, -1, "", [&b] { return b.topicFocusNoteId().isEmpty(); }},
        {"FlashcardFilterDue", 0, {.studyMode = 3, .displayMode = 0, .reviewing = true}, false, -1, "", {}},
        {"ToggleTextLink", 0, {.studyMode = 1}, false, -1, "", {}},
        {"AutoOCR", 0, {.studyMode = 1}, true, 0, "", [&b] { return b.autoOCRMode(); }},
        {"DraftMindMap", 0, {.studyMode = 2}, true, -1, "", {}},  // reaches the draft command
        {"DraftMindMap", 0, {.studyMode = 1}, false, -1, "", {}},
        {"DraftMindMap", 0, {.studyMode = 2, .displayMode = 2}, false, -1, "", {}},
        {"GoStudy", 0, {.studyMode = 3}, false, -1, "", {}},
        {"ToolSelect", 0, {.hidden = true}, false, -1, "", {}},
        {"SyncWindowPos", 0, {.hidden = true}, false, -1, "", {}},
        // The document's lists and bookmarks open through the real document pane: this board's
        // stand-in has none, so they stay refused.
        {"BookTOC", 0, {.studyMode = 1, .contentsShown = true}, false, -1, "", {}},
        {"BookMarkAdd", 0, {.studyMode = 1}, false, -1, "", {}},
        {"ViewHiddenNotes", 0, {.studyMode = 2}, true, 0, "", {}},
        {"ViewHiddenNotes", 0, {.studyMode = 1}, false, -1, "", {}},
        {"FlashcardStarred", 0, {.studyMode = 3, .displayMode = 1}, true, 0, "", {}}, // no card open
        {"FlashcardStarred", 0, {.studyMode = 3, .displayMode = 0}, false, -1, "", {}},
        {"SpeechStop", 0, {.studyMode = 1}, false, -1, "", {}}, // the speech bar is hidden
        {"BookLocal", 0, {.studyMode = 1}, true, 1, "", {}},  // nothing of the notebook is in the drive
        // A book's one text tool goes through its button's switch, and only away from the
        // tool in use; the study mode stays.
        {"ToolTextExcerpt", 0, {.studyMode = 0, .pdf = false, .epub = true}, true, 0, "textHighlight:",
         [&b] { return b.studyMode() == 0; }},
        {"ToolTextExcerpt", 0, {.studyMode = 1, .pdf = false, .epub = true, .tool = 1}, true, 1, "",
         [&f] { return f.pane->calls.isEmpty(); }},
        {"ToolSelect", 0, {.studyMode = 1, .pdf = false, .epub = true, .tool = 1}, true, 0, "panHighlight:", {}},
        {"ToolSelect", 0, {.studyMode = 1, .pdf = false, .epub = true}, true, 1, "",
         [&f] { return f.pane->calls.isEmpty(); }},
        {"ToolSelect", 0, {.studyMode = 1, .pdf = false}, false, -1, "", {}}, // no document
        {"ToolTextExcerpt", 0, {.studyMode = 0, .pdf = false, .epub = true, .bookWithoutKind = true}, true, 0,
         "textHighlight:", {}},
        {"AlwaysOCR", 0, {.studyMode = 1}, true, 0, "", {}},
        {"AlwaysOCR", 0, {.studyMode = 1, .forceOCR = true}, true, 1, "", {}},
        {"FlashcardsCloze", 0, {.studyMode = 3, .displayMode = 0}, true, 0, "", {}},
        {"FlashcardsCloze", 0, {.studyMode = 3, .displayMode = 0, .outlineMask = true}, true, 1, "", {}},
        {"FlashcardsCloze", 0, {.studyMode = 3, .displayMode = 0, .reviewing = true, .outlineMask = true}, false,
         -1, "", {}},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        b.setViewHidden(false);
        b.setStudyMode(c.setup.studyMode);
        b.setDisplayMode(c.setup.displayMode);
        f.pane->pdf = c.setup.pdf;
        f.pane->epub = c.setup.epub;
        f.pane->kind = c.setup.pdf    ? BoardDocumentPane::DocumentKind::Pdf
                       : c.setup.epub && !c.setup.bookWithoutKind ? BoardDocumentPane::DocumentKind::Epub
                                      : BoardDocumentPane::DocumentKind::None;
        f.pane->md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        b.setProOCRMd5Map({{f.pane->md5, QVariantMap{{QStringLiteral("force"), c.setup.forceOCR}}}});
        f.pane->tool = c.setup.tool;
        f.pane->reviewing = c.setup.reviewing;
        b.setTopicFocusNoteId(c.setup.focus);
        f.pane->contentsShown = c.setup.contentsShown;
        f.pane->contents = c.setup.contents;
        if (DigestTableView *outline = b.fSearchViewController()->noteTableView())
            outline->maskMode = c.setup.outlineMask;
        else
            ASSERT_FALSE(c.setup.outlineMask) << "the notebook pane has no outline to mask";
        b.setSyncWindowPos(false);
        d.setObjectForKey(QStringLiteral("pen"), QStringLiteral("quillon_lastpenmode"));
        d.setBoolForKey(false, QStringLiteral("quillon_insertafterfocus"));
        d.setBoolForKey(c.setup.studyMode == 2 && !c.setup.focus.isEmpty(), QStringLiteral("quillon_insertafterfocus"));
        b.setViewHidden(c.setup.hidden);
        const std::string label = std::string(c.name) + " flags " + std::to_string(c.flags) + " mode "
                                  + std::to_string(c.setup.studyMode) + "/" + std::to_string(c.setup.displayMode);
        // A row without a check rule leaves the caller's byte alone.
        bool checked = c.checked < 0;
        EXPECT_EQ(b.canProcessKeyDown(name, c.flags, &checked), c.enabled) << label;
        EXPECT_EQ(checked, c.checked < 0 || c.checked == 1) << label;
        if (!c.enabled)
            continue;
        f.pane->calls.clear();
        b.keyDown(name, c.flags);
        if (*c.paneCall) {
            EXPECT_TRUE(f.pane->calls.contains(QString::fromLatin1(c.paneCall))) << label << " " << f.pane->calls.join(",").toStdString();
        }
        if (c.reached) {
            EXPECT_TRUE(c.reached()) << label;
        }
    }
    b.setViewHidden(false);

    // "z" is undo only with Command alone; with Control+Option it goes to the panes.
    b.setStudyMode(1);
    f.pane->undoable = true;
    f.pane->calls.clear();
    EXPECT_TRUE(b.canProcessKeyDown(QStringLiteral("z"), kCommand, nullptr));
    b.keyDown(QStringLiteral("z"), kControl | kOption);
    EXPECT_EQ(f.pane->calls, QStringList{"key:z"});
    // Unknown names go to the panes; a name nobody takes is refused.
    EXPECT_FALSE(b.canProcessKeyDown(QStringLiteral("NoSuchCommand"), 0, nullptr));

    // While the guidance covers the board the panes take nothing.
    f.pane->keys << QStringLiteral("EditCopy");
    ASSERT_TRUE(b.canProcessKeyDown(QStringLiteral("EditCopy"), 0, nullptr));
    b.popupGuidance();
    EXPECT_FALSE(b.canProcessKeyDown(QStringLiteral("EditCopy"), 0, nullptr));
    b.dismissGuidance();
    // The guidance is reached from the menu while a notebook shows and it is not out already;
    // behind the library it is not offered.
    const QString guidance = QStringLiteral("ShowGuidance");
    ASSERT_TRUE(b.canProcessKeyDown(guidance, 0, nullptr));
    b.keyDown(guidance, 0);
    ASSERT_TRUE(b.backView);
    EXPECT_FALSE(b.backView->isHidden()) << "the guidance did not come out";
    EXPECT_FALSE(b.canProcessKeyDown(guidance, 0, nullptr)) << "offered while out";
    b.dismissGuidance();
    EXPECT_TRUE(b.canProcessKeyDown(guidance, 0, nullptr));
    b.setViewHidden(true);
    EXPECT_FALSE(b.canProcessKeyDown(guidance, 0, nullptr)) << "offered behind the library";
    b.setViewHidden(false);
    // Copy goes to the reader while it has a selection.
    f.pane->selection = true;
    f.pane->calls.clear();
    b.keyDown(QStringLiteral("EditCopy"), 0);
    EXPECT_EQ(f.pane->calls, QStringList{"key:EditCopy"});
    f.pane->selection = false;
    f.pane->contentsShown = false;

    // In organize mode a note search opens the outline for reading and types into it a second
    // later.
    b.setStudyMode(2);
    b.setDisplayMode(1);
    d.setBoolForKey(true, QStringLiteral("quillon_outline_edit"));
    ASSERT_TRUE(b.canProcessKeyDown(QStringLiteral("NoteSearch"), 0, nullptr));
    b.keyDown(QStringLiteral("NoteSearch"), 0);
    EXPECT_FALSE(d.boolForKey(QStringLiteral("quillon_outline_edit")));
    EXPECT_NEAR(installed.timers.dueIn(&b, QStringLiteral("noteSearchFocus")), 1.0, 1e-6);
    installed.timers.advance(1.5);
}

TEST(KeyCommands, PictureViewerTakesPagingKeys)
{
    KeysInstalled installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.addTopic(QStringLiteral("T"), QStringLiteral("Notebook"), false);
    const QVariantMap drawing{{"type", "PaintNote"}, {"paint", "p"}};
    for (int i = 0; i < 3; ++i) {
        QlBookNote *n = f.addNote(QStringLiteral("N%1").arg(i), QStringLiteral("T"),
                                  {{"note_date", QDateTime::fromSecsSinceEpoch(1700000000 + i * 86400, Qt::UTC)},
                                   {"media_list", "p"}});
        n->setNotes({drawing});
    }
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    b.fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    f.pane->keys = {QStringLiteral("UIKeyInputLeftArrow")};
    // Without the viewer the arrows are the panes'.
    EXPECT_TRUE(b.canProcessKeyDown(QStringLiteral("UIKeyInputLeftArrow"), kCommand, nullptr));
    ASSERT_TRUE(b.studyCommandAvailable(QStringLiteral("viewNotePicture:")));
    QCoreApplication::processEvents(); // the board's tools attach on the next pass
    b.studyCommands().performWithInfo(QStringLiteral("viewNotePicture:"),
                                      {{"noteid", "N1"}, {"commentindex", 0}});
    auto *tools = b.findChild<BoardToolCommands *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(tools, nullptr);
    NotePhotoBrowser *viewer = tools->pictureViewer().photoBrowser();
    ASSERT_NE(viewer, nullptr);
    const quint64 start = viewer->currentIndex();
    struct Case
    {
        const char *key;
        int flags;
        bool viewerTakes;
        int step;
    } cases[] = {
        {"UIKeyInputRightArrow", 0, true, 1},       {"UIKeyInputLeftArrow", kCommand, true, -1},
        {"UIKeyInputPageDown", kOption, true, 1},   {"UIKeyInputUpArrow", kControl, true, -1},
        {"UIKeyInputLeftArrow", kShift, false, 0},  {"UIKeyInputLeftArrow", kControl | kOption, false, 0},
        {"a", 0, false, 0},
    };
    for (const Case &c : cases) {
        viewer->setCurrentPhotoIndex(start);
        f.pane->calls.clear();
        const QString key = QString::fromLatin1(c.key);
        if (c.viewerTakes) {
            EXPECT_TRUE(b.canProcessKeyDown(key, c.flags, nullptr)) << c.key;
        }
        b.keyDown(key, c.flags);
        // The viewer slides to the picture; the check below says where it went.
        const qint64 expected = qint64(start) + c.step;
        (void)QTest::qWaitFor([&] { return qint64(viewer->currentIndex()) == expected; }, 2000);
        EXPECT_EQ(qint64(viewer->currentIndex()), expected) << c.key << " " << c.flags;
        EXPECT_EQ(f.pane->calls.isEmpty(), c.viewerTakes || key != QLatin1String("UIKeyInputLeftArrow"))
            << c.key << " " << c.flags;
    }
}

TEST(KeyCommands, NotebookSynchronisationChecksComeInPairs)
{
    KeysInstalled installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    QlTopic *topic = f.addTopic(QStringLiteral("T"), QStringLiteral("Notebook"), true);
    b.fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    const auto checks = [&b] {
        QString shown;
        for (const char *n : {"NotebookLocal", "NotebookiCloud", "NotebookDropbox", "NotebookEvernote"}) {
            bool checked = false;
            EXPECT_TRUE(b.canProcessKeyDown(QString::fromLatin1(n), 0, &checked)) << n;
            shown += checked ? QLatin1Char('x') : QLatin1Char('.');
        }
        return shown;
    };
    bool cloudAccount = false;
    SyncServices::cloudSharing().signedIn = [&cloudAccount] { return cloudAccount; };
    struct Reset { ~Reset() { SyncServices::cloudSharing() = {}; } } reset;
    struct Case
    {
        bool icloud;
        bool account;
        QVariant stored;
        const char *shown; // Local, iCloud, Dropbox, Evernote
    } cases[] = {
        {true, true, 0, ".xx."},   {true, true, 2, ".xx."},   {true, true, 1, "x..."},
        {true, true, QVariant(), ".xx."},
        // Without a cloud account nothing syncs: the notebook shows as kept here.
        {true, false, 0, "x..."},  {true, false, QVariant(), "x..."}, {true, false, 1, "x..."},
        {false, true, 0, "x..."},  {false, false, 2, "x..."}, {false, false, 1, "x..."},
    };
    for (const Case &c : cases) {
        f.defaults().setBoolForKey(c.icloud, QStringLiteral("quillon_useicloudsync"));
        cloudAccount = c.account;
        topic->setSyncmode(c.stored);
        QCoreApplication::processEvents(); // the menu opens in a later pass
        EXPECT_EQ(checks(), QString::fromLatin1(c.shown))
            << c.icloud << " " << c.account << " " << c.stored.toInt();
    }
    cloudAccount = false;
    // Local needs no account: the notebook changes.
    f.defaults().setBoolForKey(false, QStringLiteral("quillon_useicloudsync"));
    topic->setSyncmode(0);
    b.keyDown(QStringLiteral("NotebookLocal"), 0);
    EXPECT_EQ(topic->syncmode().toInt(), 1);
    // The cloud without an account changes nothing and says why.
    f.defaults().setBoolForKey(true, QStringLiteral("quillon_useicloudsync"));
    PostedNotifications posted;
    b.keyDown(QStringLiteral("NotebookiCloud"), 0);
    EXPECT_EQ(topic->syncmode().toInt(), 1);
    EXPECT_EQ(countPosted(posted, "ShowHUD"), 1);

    // The note service signs in first: a failed sign-in changes nothing, one that works moves
    // the notebook once the user agrees.
    f.defaults().setBoolForKey(false, QStringLiteral("quillon_useicloudsync"));
    auto *service = new ScriptedNoteService;
    f.shell.app->setSyncServices(std::unique_ptr<SyncServices>(service));
    b.keyDown(QStringLiteral("NotebookEvernote"), 0);
    EXPECT_EQ(service->signIns, 1);
    EXPECT_EQ(topic->syncmode().toInt(), 1);
    service->signInWorks = true;
    f.shell.prompts->answers = {0};
    b.keyDown(QStringLiteral("NotebookEvernote"), 0);
    EXPECT_EQ(service->signIns, 2);
    EXPECT_EQ(topic->syncmode().toInt(), 2);
}

TEST(KeyCommands, OutsideLinksAskBeforeChangingData)
{
    KeysInstalled installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.pane->keys = {QStringLiteral("EditDeleteNote")};
    BoardKeyCommands *table = BoardKeyCommands::installed();
    ASSERT_NE(table, nullptr);
    struct Case
    {
        const char *name;
        bool asks;
    } cases[] = {
        {"BookSearch", false},      {"NoteSearch", false},      {"GoDocument", false},
        {"ToolSelect", false},      {"BookMode", false},        {"NotebookSearch", false},
        {"FlashcardFilterDue", false},
        {"ExportWord", true},       {"ExportBackup", true},     {"WifiShare", true},
        {"NotebookLocal", true},    {"NotebookEvernote", true}, {"ToggleTextLink", true},
        {"EmphasisCloze", true},    {"EditDeleteNote", true},   // a pane's editing command
        {"NothingTakesThis", false},                            // the shell decides
    };
    for (const Case &c : cases)
        EXPECT_EQ(table->changesData(b, QString::fromLatin1(c.name)), c.asks) << c.name;
    // Every name of the table is either safe or asks: nothing falls between.
    for (const QString &name : keycommands::commandNames())
        EXPECT_NE(keycommands::isSafeFromOutside(name), table->changesData(b, name)) << name.toStdString();
    // Exporting from the keyboard posts for the reader's notebook.
    PostedNotifications posted;
    b.fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    b.keyDown(QStringLiteral("ExportWord"), 0);
    ASSERT_EQ(countPosted(posted, "WordOutlinerExport"), 1);
    EXPECT_EQ(posted.list.last().userInfo.value("arrow").toInt(), 3);
}

// The study menu's cloud, flashcard and layout rows reach what they name.
TEST(KeyCommands, CloudFlashcardAndLayoutRowsReachTheirTargets)
{
    KeysInstalled installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    QlTopic *topic = f.addTopic(QStringLiteral("T"), QStringLiteral("Notebook"), true);
    b.fSearchViewController()->setCurrTopic(QStringLiteral("T"));

    // Flashcards go to the notebook pane's package export, which says when there is nothing
    // to export.
    ASSERT_TRUE(b.canProcessKeyDown(QStringLiteral("ExportAnki"), 0, nullptr));
    f.shell.prompts->asked.clear();
    b.keyDown(QStringLiteral("ExportAnki"), 0);
    EXPECT_EQ(f.shell.prompts->asked.size(), 1);

    // "Notebook and Document" goes between the notebook alone and the document beside it, on
    // either side of the split.
    b.setStudyMode(2);
    struct Split
    {
        bool mapRight;
        int from, to;
    } splits[] = {{false, 1, 0}, {false, 0, 1}, {true, 1, 0}, {true, 0, 1}};
    for (const Split &c : splits) {
        b.setRightMapMode(c.mapRight);
        b.setDisplayMode(c.from);
        bool checked = false;
        ASSERT_TRUE(b.canProcessKeyDown(QStringLiteral("NotebookDoc"), 0, &checked));
        EXPECT_EQ(checked, c.from >= 1);
        b.keyDown(QStringLiteral("NotebookDoc"), 0);
        EXPECT_EQ(b.displayMode(), c.to) << c.mapRight << " from " << c.from;
    }
    b.setRightMapMode(false);

    // The notebook's documents into and out of the cloud drive.
    struct Drive : CloudDocuments
    {
        bool isBooksSynced(QlTopic *) const override { return synced; }
        void syncAllBook(QlTopic *t, bool sync) override { calls << QPair<QlTopic *, bool>(t, sync); }
        bool synced = true;
        QList<QPair<QlTopic *, bool>> calls;
    } drive;
    CloudDocuments::install(&drive);
    // A menu opening reads a notebook's facts once per pass: the drive counts from the next.
    QCoreApplication::processEvents();
    for (const auto &[name, sync] : {std::pair{"BookiCloud", true}, std::pair{"BookLocal", false}}) {
        bool checked = false;
        ASSERT_TRUE(b.canProcessKeyDown(QString::fromLatin1(name), 0, &checked)) << name;
        EXPECT_EQ(checked, sync) << name;
        b.keyDown(QString::fromLatin1(name), 0);
        ASSERT_FALSE(drive.calls.isEmpty()) << name;
        EXPECT_EQ(drive.calls.last(), (QPair<QlTopic *, bool>(topic, sync))) << name;
    }
    CloudDocuments::install(nullptr);

    // The cloud commands ask the cloud's own account, not the note service's (signed out
    // here).
    SyncServices::CloudSharing &cloud = SyncServices::cloudSharing();
    bool signedIn = false;
    int warned = 0;
    QStringList shared;
    cloud.signedIn = [&signedIn] { return signedIn; };
    cloud.warnAboutAccount = [&warned] { ++warned; };
    cloud.shareTopic = [&shared](const QString &id, QWidget *) { shared << id; };
    f.defaults().setBoolForKey(true, QStringLiteral("quillon_useicloudsync"));
    topic->setSyncmode(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.canProcessKeyDown(QStringLiteral("StudyShare"), 0, nullptr));
    b.keyDown(QStringLiteral("NotebookiCloud"), 0);
    EXPECT_EQ(topic->syncmode().toInt(), 1);
    EXPECT_EQ(warned, 1);
    signedIn = true;
    QCoreApplication::processEvents();
    ASSERT_TRUE(b.canProcessKeyDown(QStringLiteral("StudyShare"), 0, nullptr));
    b.keyDown(QStringLiteral("StudyShare"), 0);
    EXPECT_EQ(shared, QStringList{"T"});
    b.keyDown(QStringLiteral("NotebookiCloud"), 0);
    EXPECT_EQ(topic->syncmode().toInt(), 0);
    EXPECT_EQ(warned, 1);
    cloud = {};
}

// Search Notes pressed again while the notes search beside the map slides away opens it again:
// the press came while the closing search still showed, and only put the keys in its field.
TEST(KeyCommands, SearchNotesDuringTheClosingSlideOpensTheSearchAgain)
{
    KeysInstalled installed;
    BoardFixture f;
    f.make(1200, 800);
    f.board->setStudyMode(2);
    f.board->setDisplayMode(1);
    QTest::qWait(300);
    f.board->search(nullptr);
    QTest::qWait(100);
    ASSERT_TRUE(f.board->organizeSearchShown());
    QTest::qWait(400);
    f.board->search(nullptr);
    QTest::qWait(60);
    const QString key = QStringLiteral("NoteSearch");
    ASSERT_TRUE(f.board->canProcessKeyDown(key, 0, nullptr));
    f.board->keyDown(key, 0);
    QTest::qWait(800);
    EXPECT_TRUE(f.board->organizeSearchShown());
    EXPECT_TRUE(f.board->searchOrganizeBtn->isEnabled()) << "the Outline button stays held back";
    QWidget *panel = f.board->quickSearchController(false)->view();
    EXPECT_TRUE(f.board->rootView()->rect().contains(panel->geometry()))
        << "the search lies off the board";
}
