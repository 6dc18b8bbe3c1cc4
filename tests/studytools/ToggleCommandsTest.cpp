// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's excerpt switches and reading toggles with the study commands installed: what
// they store per study mode, what they tell the window and the other windows, and the rules
// behind page jump, insertion and the notebooks popover.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <studytools/ReadingToggles.h>
#include <studytools/StudyCommands.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Installed
{
    Installed() { installStudyCommands(); }
    ~Installed() { BoardStudyCommands::setMaker({}); }
};

void run(QlUIZizidozevuController &b, const char *command, QObject *sender = nullptr)
{
    ASSERT_TRUE(b.runCommandIfAvailable(QString::fromLatin1(command), sender)) << command;
}

void runWith(QlUIZizidozevuController &b, const char *command, const QVariantMap &info)
{
    b.studyCommands().performWithInfo(QString::fromLatin1(command), info);
}

} // namespace

TEST(ExcerptSwitches, EmphasisAndAddToMapPerStudyMode)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    UserDefaults &d = f.defaults();

    // The button speaks; the keyboard command (no sender) switches silently. From reading,
    // the tool takes the board to note-taking.
    {
        PostedNotifications posted;
        run(b, "emphasisHighlight:", b.underlineBtn);
        EXPECT_EQ(b.studyMode(), 1);
        EXPECT_TRUE(b.emphasisMode());
        EXPECT_TRUE(b.underlineBtn->isSelected());
        EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_emphasiswordmode")));
        ASSERT_EQ(countPosted(posted, "ShowHUD"), 1);
        EXPECT_EQ(countPosted(posted, "RefreshSearchResult"), 1);
        run(b, "emphasisHighlight:");
        EXPECT_FALSE(b.emphasisMode());
        EXPECT_EQ(countPosted(posted, "ShowHUD"), 1) << "silent without a sender";
        EXPECT_FALSE(d.boolForKey(QStringLiteral("quillon_emphasiswordmode")));
    }

    // The hidden emphasis answers no while the emphasis tool is on.
    b.setEmphasisAsClozeOnBookFlag(true);
    b.setEmphasisMode(true);
    EXPECT_FALSE(b.emphasisAsClozeOnBook());
    b.setEmphasisMode(false);
    EXPECT_TRUE(b.emphasisAsClozeOnBook());

    // With words hidden by emphasis, the excerpt settings on screen open again with the new
    // state; without it, the emphasis leaves them as they are.
    for (const bool hidden : {true, false}) {
        b.setEmphasisAsClozeOnBookFlag(hidden);
        b.setStudyMode(1);
        run(b, "excerptSetting:", b.addtomapBtn);
        QPointer<QlUIPopoverController> before = b.popover();
        ASSERT_TRUE(before) << hidden;
        run(b, "emphasisHighlight:");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(b.popover()) << hidden;
        EXPECT_EQ(before.isNull(), hidden) << "the settings shown before";
        EXPECT_EQ(b.popover() != before.data(), hidden);
        b.setPopover(nullptr);
        b.setEmphasisMode(false);
    }
    // Hiding the emphasis from the settings while the emphasis tool is on turns the tool off
    // and opens the settings again as they now are.
    b.setEmphasisAsClozeOnBookFlag(false);
    b.setEmphasisMode(true);
    run(b, "excerptSetting:", b.addtomapBtn);
    {
        QPointer<QlUIPopoverController> before = b.popover();
        ASSERT_TRUE(before);
        run(b, "emphasisCloze:");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(b.emphasisMode());
        EXPECT_TRUE(b.emphasisAsClozeOnBookFlag());
        EXPECT_TRUE(before.isNull()) << "the settings shown before";
        EXPECT_TRUE(b.popover()) << "the settings shown again";
        b.setPopover(nullptr);
    }
    b.setEmphasisAsClozeOnBookFlag(true);

    // Add-to-map: each study mode keeps its own key (reading without a notebook starts off).
    struct Case
    {
        int mode;
        const char *written;
        const char *kept;
    } cases[] = {{2, "quillon_addtomapmode", "quillon_addtomapmode_inread"},
                 {1, "quillon_addtomapmode_inread", "quillon_addtomapmode"}};
    for (const Case &c : cases) {
        b.setStudyMode(c.mode);
        d.setBoolForKey(true, QString::fromLatin1(c.written));
        d.setBoolForKey(true, QString::fromLatin1(c.kept));
        PostedNotifications posted;
        b.updateAddMapMode();
        const bool before = b.addToMapMode();
        run(b, "toggleAddMap:");
        EXPECT_EQ(b.addToMapMode(), !before) << c.mode;
        EXPECT_EQ(d.boolForKey(QString::fromLatin1(c.written)), !before) << c.mode;
        EXPECT_TRUE(d.boolForKey(QString::fromLatin1(c.kept))) << c.mode;
        EXPECT_EQ(countPosted(posted, "ShowHUD"), 1) << c.mode;
    }
}

TEST(ReadingToggles, LocksTravelToTheOtherWindowsOnly)
{
    Installed installed;
    BoardFixture one;
    one.make();
    QlWindow other;
    auto *library = new QWidget;
    other.setCentralWidget(library);
    library->setFixedSize(1200, 800);
    QlUIZizidozevuController second(nullptr);
    second.view()->setParent(library);
    second.setViewHidden(false);
    one.board->setStudyMode(2);
    second.setStudyMode(2);

    struct Case
    {
        const char *command;
        const char *key;
        bool (QlUIZizidozevuController::*flag)() const;
    } cases[] = {
        {"toggleLockFocusNote:", "quillon_lockfocusnote", &QlUIZizidozevuController::lockFocusNote},
        {"toggleLockActiveNote:", "quillon_lockactivenote",
         &QlUIZizidozevuController::lockActiveNote},
        {"toggleSyncToWindow:", "quillon_syncwindowpos", &QlUIZizidozevuController::syncWindowPos},
    };
    for (const Case &c : cases) {
        for (bool on : {true, false}) {
            PostedNotifications posted;
            run(*one.board, c.command);
            EXPECT_EQ((one.board.get()->*c.flag)(), on) << c.command;
            EXPECT_EQ(one.defaults().boolForKey(QString::fromLatin1(c.key)), on) << c.command;
            EXPECT_EQ((second.*c.flag)(), on) << c.command << ": the other window follows";
            EXPECT_EQ(countPosted(posted, "SyncLockStatus"), 1) << c.command;
        }
    }
    // The posting window does not reload its own post: a stored value it did not set stays
    // out of it.
    one.defaults().setBoolForKey(true, QStringLiteral("quillon_syncwindowpos"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SyncLockStatus"),
                                                              one.board->view());
    EXPECT_FALSE(one.board->syncWindowPos());
    EXPECT_TRUE(second.syncWindowPos());
}

TEST(ReadingToggles, InsertPositions)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    UserDefaults &d = f.defaults();
    const auto stored = [&d] {
        return std::pair(d.boolForKey(QStringLiteral("quillon_insertafterfocus")),
                         d.boolForKey(QStringLiteral("quillon_disableautotoc")));
    };
    struct Case
    {
        QVariant position;
        bool afterBefore, tocBefore;
        bool after, toc;
    } cases[] = {
        {0, true, true, false, false},
        {1, true, false, false, true},
        {2, false, true, true, true},   // the table-of-contents switch kept
        {2, false, false, true, false},
        {5, true, false, true, false},  // out of range: nothing written
        {QStringLiteral("2"), false, false, false, false}, // not a number
    };
    for (const Case &c : cases) {
        d.setBoolForKey(c.afterBefore, QStringLiteral("quillon_insertafterfocus"));
        d.setBoolForKey(c.tocBefore, QStringLiteral("quillon_disableautotoc"));
        PostedNotifications posted;
        runWith(b, "insertAfterFocus:", {{QStringLiteral("position"), c.position}});
        EXPECT_EQ(stored(), std::pair(c.after, c.toc)) << c.position.toString().toStdString();
        EXPECT_EQ(countPosted(posted, "UpdateInsertButton"), c.position.typeId() == QMetaType::Int)
            << c.position.toString().toStdString();
    }
    // 2 then 0 leaves both off.
    runWith(b, "insertAfterFocus:", {{QStringLiteral("position"), 2}});
    runWith(b, "insertAfterFocus:", {{QStringLiteral("position"), 0}});
    EXPECT_EQ(stored(), std::pair(false, false));
    // The document view's variant touches the table-of-contents switch alone.
    runWith(b, "insertAfterFocusInDocView:", {{QStringLiteral("position"), 1}});
    EXPECT_EQ(stored(), std::pair(false, true));
}

TEST(ReadingToggles, PageJumpIsStrict)
{
    struct Case
    {
        const char *text;
        long long pages;
        int page; // 0: nowhere
    } cases[] = {
        {" 7 ", 7, 7}, {"1", 1, 1},   {"8", 7, 0},   {"0", 7, 0},     {"-3", 7, 0},
        {"7abc", 9, 0}, {"abc", 9, 0}, {"", 9, 0},    {"+4", 9, 0},    {"4 5", 99, 0},
        {"99999999999999", 9, 0},      {"3", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readingtoggles::pageJumpTarget(QString::fromLatin1(c.text), c.pages).value_or(0),
                  c.page)
            << '"' << c.text << "\" of " << c.pages;
}

TEST(ReadingToggles, NotebooksPopoverSize)
{
    EXPECT_EQ(readingtoggles::viewLayersSize(3, 2, 1000), QSizeF(440, 404));
    EXPECT_EQ(readingtoggles::viewLayersSize(20, 0, 1000), QSizeF(440, 794));
    EXPECT_EQ(readingtoggles::viewLayersSize(0, 0, 1000), QSizeF(440, 104));
}

TEST(ReadingToggles, ReadOnlyAndDoubleTapAreStored)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    PostedNotifications posted;
    run(b, "readOnly:");
    EXPECT_TRUE(b.lockRead());
    EXPECT_TRUE(f.defaults().boolForKey(QStringLiteral("quillon_lockreadmode")));
    EXPECT_EQ(posted.names(), (QStringList{QStringLiteral("RefreshAfterStudyModeChanged"),
                                           QStringLiteral("RefreshSearchResult")}));
    run(b, "doubleTapModeChg:");
    EXPECT_EQ(b.doubleTapMode(), 1);
    EXPECT_EQ(f.defaults().integerForKey(QStringLiteral("quillon_doubletapmode")), 1);
    run(b, "doubleTapModeChg:");
    EXPECT_EQ(b.doubleTapMode(), 0);
}

TEST(ReadingToggles, DeckBindingSharingDraftAndBrowser)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    QlTopic *topic = f.addTopic(QStringLiteral("T1"), QStringLiteral("Notes"), false);
    f.addTopic(QStringLiteral("D1"), QStringLiteral("Deck"), true);
    topic->setOptions({{QStringLiteral("reviewTopic"), QStringLiteral("D1")},
                       {QStringLiteral("fontSize"), 15}});
    b.loadTopic(QStringLiteral("T1"), QString());

    // A bound notebook is unbound; its other options stay.
    run(b, "autoreview:");
    EXPECT_FALSE(topic->options().contains(QStringLiteral("reviewTopic")));
    EXPECT_EQ(topic->options().value(QStringLiteral("fontSize")).toInt(), 15);
    // The binding message names the deck, and nothing shows without one.
    {
        PostedNotifications posted;
        run(b, "updateReviewBindingChange");
        EXPECT_EQ(countPosted(posted, "ShowHUD"), 0);
        topic->setOptions({{QStringLiteral("reviewTopic"), QStringLiteral("D1")}});
        run(b, "updateReviewBindingChange");
        ASSERT_EQ(countPosted(posted, "ShowHUD"), 1);
        EXPECT_TRUE(posted.list.last().userInfo.value(QStringLiteral("detail")).toString().contains(
            QStringLiteral("Deck")));
    }

    // Nobody is signed in: sharing says so and shares nothing.
    {
        PostedNotifications posted;
        run(b, "shareNotebook:");
        EXPECT_EQ(countPosted(posted, "ClearCloudSetting"), 1);
        EXPECT_NE(b.view()->findChild<QWidget *>(QStringLiteral("notSignedInAlert")), nullptr);
    }
    // The draft map needs the notebook's map on screen.
    run(b, "draft:");
    EXPECT_EQ(b.draftMindMapController(), nullptr);
    // The web command asks the window for its in-app browser.
    {
        PostedNotifications posted;
        EXPECT_TRUE(b.runCommandIfAvailable(QStringLiteral("webBrowser:"), nullptr));
        EXPECT_EQ(countPosted(posted, "WebDownload"), 1);
    }
    // Without an EPUB document there is no picture view to open, and there are no eraser kinds.
    for (const char *command : {"viewPictures:", "changeEraserType:"})
        EXPECT_FALSE(b.runCommandIfAvailable(QString::fromLatin1(command), nullptr)) << command;
}
