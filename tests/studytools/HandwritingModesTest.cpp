// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's switches between the excerpt tool and handwriting: when handwriting is in
// effect, what each switch stores, announces and gives back to the readers, the snapshot
// covers and the handwriting options menu.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <TestWait.h>

#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <studytools/HandwritingModes.h>
#include <studytools/StudyCommands.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace hw {

struct Installed
{
    Installed() { installStudyCommands(); }
    ~Installed() { BoardStudyCommands::setMaker({}); }
};

void run(QlUIZizidozevuController &b, const char *command, QObject *sender = nullptr)
{
    ASSERT_TRUE(b.runCommandIfAvailable(QString::fromLatin1(command), sender)) << command;
}

handwriting::Tools &tools(QlUIZizidozevuController &b)
{
    return static_cast<StudyCommands &>(b.studyCommands()).state<handwriting::Tools>();
}

QStringList coverNames(QlUIZizidozevuController &b)
{
    QStringList out;
    for (QWidget *root : {b.view(), b.detailController()->view()})
        for (QWidget *w : root->findChildren<QWidget *>())
            if (w->objectName().startsWith(QLatin1String("tempSwitchView")) && !out.contains(w->objectName()))
                out << w->objectName();
    out.sort();
    return out;
}

// The next pass of the main loop (where the switches take their snapshot).
void nextPass()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace hw


TEST(HandwritingModes, InEffectByStudyAndDisplayMode)
{
    struct Case
    {
        int study, display;
        bool pdf, doc, map;
        bool on;
    } cases[] = {
        {0, 1, true, true, false, true},
        {1, 1, false, true, true, false}, // no reader has a PDF open
        {1, 1, true, false, true, false}, // the map's flag does not count while reading
        {2, 2, true, true, false, true},  // organizing beside the document alone
        {2, 0, false, false, true, true}, // the notebook alone: the map's flag
        {2, 0, true, true, false, false},
        {2, 1, true, true, false, true},  // side by side: either side
        {2, 1, false, true, false, false},
        {2, 1, false, false, true, true},
        {3, 1, true, true, true, false},  // never while reviewing
    };
    for (const Case &c : cases)
        EXPECT_EQ(handwriting::inEffect(c.study, c.display, c.pdf, c.doc, c.map), c.on)
            << c.study << '/' << c.display << " pdf " << c.pdf << " doc " << c.doc << " map "
            << c.map;

    // The scribble button: shown only with handwriting, its shortcut and no edit bar, and
    // then hidden while the side-notes editor is modal.
    EXPECT_FALSE(handwriting::scribbleButtonHidden(true, true, true, false));
    EXPECT_TRUE(handwriting::scribbleButtonHidden(true, true, true, true));
    EXPECT_TRUE(handwriting::scribbleButtonHidden(false, true, true, false));
    EXPECT_TRUE(handwriting::scribbleButtonHidden(true, false, true, false));
    EXPECT_TRUE(handwriting::scribbleButtonHidden(true, true, false, false));
}

TEST(HandwritingModes, SwitchesKeepAndRestoreTheHighlightMode)
{
    hw::Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    UserDefaults &d = f.defaults();
    f.pane->pdf = true;
    f.pane->tool = 2; // the rectangle tool of the excerpt tools

    // From the excerpt tool: the reader's tool is kept, the readers stop excerpting, and on the
    // next pass the board is covered and the panes hear of the switch.
    {
        PostedNotifications posted;
        hw::run(b, "sketch:");
        EXPECT_EQ(d.integerForKey(QStringLiteral("quillon_backhighlightmode0")), 2);
        EXPECT_EQ(f.pane->tool, 0);
        EXPECT_TRUE(b.sketchModeInDoc());
        EXPECT_TRUE(b.sketchModeInMap());
        EXPECT_TRUE(b.docsketchBtn->isSelected());
        EXPECT_EQ(hw::tools(b).tool, handwriting::Tool::Sketch);
        EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_sketchmode")));
        EXPECT_FALSE(d.boolForKey(QStringLiteral("quillon_sketchwritemode")));
        EXPECT_EQ(posted.names(), QStringList{QStringLiteral("ScribbleChanged")});
        hw::nextPass();
        EXPECT_EQ(countPosted(posted, "SketchModeChange"), 1);
        EXPECT_EQ(hw::coverNames(b), QStringList{QStringLiteral("tempSwitchView")});
    }
    // Again while on: the canvas takes the keys again; no snapshot, the readers left alone.
    {
        f.pane->tool = 5;
        PostedNotifications posted;
        hw::run(b, "sketch:");
        hw::nextPass();
        EXPECT_EQ(posted.names(), (QStringList{QStringLiteral("RefreshCanvasResponder"),
                                               QStringLiteral("ScribbleChanged")}));
        EXPECT_EQ(f.pane->tool, 5);
        EXPECT_EQ(d.integerForKey(QStringLiteral("quillon_backhighlightmode0")), 2);
    }
    // Converting to text: its message every time, also while handwriting is on.
    for (int i = 0; i < 2; ++i) {
        PostedNotifications posted;
        hw::run(b, "scribbleToText:");
        EXPECT_EQ(countPosted(posted, "ShowHUD"), 1);
        EXPECT_EQ(countPosted(posted, "SketchModeChange"), 0);
        EXPECT_EQ(hw::tools(b).tool, handwriting::Tool::Scribble);
        EXPECT_TRUE(hw::tools(b).sketchWriteMode);
        EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_preferscribble")));
    }
    // toggleScribble goes back to plain handwriting and forth.
    hw::run(b, "toggleScribble:");
    EXPECT_FALSE(hw::tools(b).sketchWriteMode);
    EXPECT_FALSE(d.boolForKey(QStringLiteral("quillon_preferscribble")));
    hw::run(b, "toggleScribble:");
    EXPECT_TRUE(hw::tools(b).sketchWriteMode);

    // Back to the excerpt tool: the kept tool returns and the panes are covered.
    WAIT_FOR(hw::coverNames(b).isEmpty(), 20000); // the earlier covers close
    {
        PostedNotifications posted;
        hw::run(b, "excerpt:");
        EXPECT_EQ(f.pane->tool, 2);
        EXPECT_FALSE(b.sketchModeInDoc());
        EXPECT_FALSE(b.docsketchBtn->isSelected());
        EXPECT_FALSE(hw::tools(b).sketchWriteMode);
        EXPECT_EQ(d.integerForKey(QStringLiteral("quillon_sketchmode")), 0);
        hw::nextPass();
        EXPECT_EQ(countPosted(posted, "SketchModeChange"), 1);
        EXPECT_FALSE(hw::coverNames(b).isEmpty());
    }
    // The excerpt tool pressed again asks for its settings instead: no snapshot, no switch.
    {
        f.pane->tool = 3;
        PostedNotifications posted;
        hw::run(b, "excerpt:");
        hw::nextPass();
        EXPECT_EQ(posted.names(), QStringList{QStringLiteral("ScribbleChanged")});
        EXPECT_EQ(f.pane->tool, 3);
    }
    WAIT_FOR(hw::coverNames(b).isEmpty(), 20000); // a cover lives 0.7 s after the last capture
}

TEST(HandwritingModes, CoversAndTheOptionsMenu)
{
    hw::Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    b.setStudyMode(2);
    b.setDisplayMode(1);

    // A video shows: only the mind map is covered.
    f.pane->kind = BoardDocumentPane::DocumentKind::Video;
    hw::run(b, "captureMapScreen");
    EXPECT_EQ(hw::coverNames(b), QStringList{QStringLiteral("tempSwitchView")});
    f.pane->kind = BoardDocumentPane::DocumentKind::Pdf;
    hw::run(b, "captureMapScreen");
    EXPECT_EQ(hw::coverNames(b),
              (QStringList{QStringLiteral("tempSwitchView"), QStringLiteral("tempSwitchViewDoc")}));
    hw::run(b, "delayCloseCapture");
    EXPECT_TRUE(hw::coverNames(b).isEmpty());

    // With handwriting off and no conversion, the combined command only switches it on.
    hw::run(b, "sketchOrScribble:", b.mapsketchBtn);
    EXPECT_TRUE(b.sketchModeInMap());
    EXPECT_EQ(b.popover(), nullptr);
    // While on, the options show: three switches, 44 high each, in a 300-wide popover.
    hw::run(b, "sketchOrScribble:", b.mapsketchBtn);
    ASSERT_NE(b.popover(), nullptr);
    EXPECT_EQ(b.popover()->popoverContentSize(), QSize(300, 132));

    // The settings toggles store what they flip (the sketch gesture starts on when unset).
    struct Case
    {
        const char *command, *key;
        bool first;
    } cases[] = {{"toggleSketchGesture:", "quillon_sketchgesture", false},
                 {"scrollWithPencil:", "quillon_pencilscrollmode", true},
                 {"toggleScribbleShortcut:", "quillon_scribbleshortcut", true}};
    for (const Case &c : cases) {
        hw::run(b, c.command);
        EXPECT_EQ(f.defaults().boolForKey(QString::fromLatin1(c.key)), c.first) << c.command;
        hw::run(b, c.command);
        EXPECT_EQ(f.defaults().boolForKey(QString::fromLatin1(c.key)), !c.first) << c.command;
    }
    EXPECT_TRUE(b.sketchGesture());
    EXPECT_FALSE(b.applePencilScroll());
    // The scribble shortcut shows its button while the map is drawn on.
    ASSERT_FALSE(hw::tools(b).scribbleShortcut);
    hw::run(b, "toggleScribbleShortcut:");
    EXPECT_EQ(hw::tools(b).scribbleHidden, !b.organizeEditBar->isHidden());

    hw::run(b, "disableAddMap");
    EXPECT_FALSE(b.addToMapMode());
}

TEST(HandwritingModes, SketchEnableChangedSwitchesHandwritingOff)
{
    hw::Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.pane->pdf = true;
    const auto changed = [&b] {
        b.studyCommands().performWithInfo(QStringLiteral("sketchEnableChanged:"), {});
    };
    // Shown, with handwriting in effect: the board's handwriting switch turns it off.
    hw::run(b, "sketch:");
    {
        PostedNotifications posted;
        changed();
        EXPECT_FALSE(b.sketchModeInDoc());
        EXPECT_FALSE(b.sketchModeInMap());
        EXPECT_EQ(countPosted(posted, "highlightModeChanged"), 1);
        EXPECT_EQ(countPosted(posted, "CancelEditNote"), 1);
    }
    // Hidden: both sides switch off without a layout.
    hw::run(b, "sketch:");
    b.setViewHidden(true);
    changed();
    EXPECT_FALSE(b.sketchModeInDocFlag());
    EXPECT_FALSE(b.sketchModeInMapFlag());
}
