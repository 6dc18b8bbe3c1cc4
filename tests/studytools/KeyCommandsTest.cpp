// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's keyboard and menu commands by name: one matrix of name × board state → enabled,
// checked and what running it reached; and which names an app link from outside must confirm.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <board/BoardKeyCommands.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <studytools/KeyCommands.h>
#include <studytools/StudyCommands.h>
#include <studytools/StudyTimers.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

constexpr int kControl = 0x40000;
constexpr int kOption = 0x80000;
constexpr int kCommand = 0x100000;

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
    int tool = 0;
    bool reviewing = false;
    QString focus;
    bool hidden = false;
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
        {"SyncWindowPos", 0, {.studyMode = 2, .displayMode = 1}, true, 0, "",
         [&b] { return b.syncWindowPos(); }},
        {"SyncWindowPos", 0, {.studyMode = 1}, true, 0, "", [&b] { return !b.syncWindowPos(); }}, // enabled, acts not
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
        {"AutoOCR", 0, {.studyMode = 1}, false, -1, "", {}},      // recognition comes later: refused
        {"DraftMindMap", 0, {.studyMode = 2}, true, -1, "", {}},  // reaches the draft command
        {"DraftMindMap", 0, {.studyMode = 1}, false, -1, "", {}},
        {"GoStudy", 0, {.studyMode = 3}, false, -1, "", {}},
        {"ToolSelect", 0, {.hidden = true}, false, -1, "", {}},
        {"SyncWindowPos", 0, {.hidden = true}, false, -1, "", {}},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        b.setViewHidden(false);
        b.setStudyMode(c.setup.studyMode);
        b.setDisplayMode(c.setup.displayMode);
        f.pane->pdf = c.setup.pdf;
        f.pane->kind = c.setup.pdf ? BoardDocumentPane::DocumentKind::Pdf : BoardDocumentPane::DocumentKind::None;
        f.pane->tool = c.setup.tool;
        f.pane->reviewing = c.setup.reviewing;
        b.setTopicFocusNoteId(c.setup.focus);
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
        if (*c.paneCall)
            EXPECT_TRUE(f.pane->calls.contains(QString::fromLatin1(c.paneCall))) << label << " " << f.pane->calls.join(",").toStdString();
        if (c.reached)
            EXPECT_TRUE(c.reached()) << label;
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
    struct Case
    {
        bool icloud;
        QVariant stored;
        const char *shown; // Local, iCloud, Dropbox, Evernote
    } cases[] = {
        {true, 0, ".xx."},  {true, 2, ".xx."}, {true, 1, "x..."},  {true, QVariant(), ".xx."},
        {false, 0, "x..."}, {false, 2, "x..."}, {false, 1, "x..."},
    };
    for (const Case &c : cases) {
        f.defaults().setBoolForKey(c.icloud, QStringLiteral("quillon_useicloudsync"));
        topic->setSyncmode(c.stored);
        QCoreApplication::processEvents(); // the menu opens in a later pass
        EXPECT_EQ(checks(), QString::fromLatin1(c.shown)) << c.icloud << " " << c.stored.toInt();
    }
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
