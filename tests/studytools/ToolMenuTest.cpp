// SPDX-License-Identifier: AGPL-3.0-or-later
// The Tools menu's drawing tools on a board with its real document pane: the drawing bar
// shows the tool chosen from the menu whichever tool was on before, and the rectangle cut
// gives the hint its button gives.
#include "../board/DocumentPaneFixture.h"
#include "PostedNotifications.h"

#include <board/BoardKeyCommands.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/ui/Button.h>
#include <studytools/KeyCommands.h>
#include <studytools/StudyCommands.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const QString kToolsDoc = QStringLiteral("efefefefefefefefefefefefefefefef");
const QString kToolsTopic = QStringLiteral("TOOLSTOPIC");
const QString kCutHint = QStringLiteral("Drag the screen to select annotations and move them.");

struct KeysInstalled
{
    KeysInstalled()
    {
        installStudyCommands();
        installKeyCommands();
    }
    ~KeysInstalled() { BoardKeyCommands::install(nullptr); }
};

} // namespace

TEST(ToolMenu, TheDrawingBarFollowsTheToolChosenFromTheMenu)
{
    KeysInstalled keys;
    PaneFixture f(1000, 800, 2);
    ASSERT_TRUE(f.openNotebook(kToolsDoc, kToolsTopic));
    QlUIZizidozevuController &b = *f.board;
    b.setStudyMode(1);
    QCoreApplication::processEvents();
    auto button = [&b](const char *name) { return qobject_cast<Button *>(b.viewNamed(QString::fromLatin1(name))); };
    // The bar's buttons that show a drawing tool as chosen.
    const char *const bar[] = {"penBtn0", "brushBtn0", "eraserBtn", "textBtn", "rectCutBtn"};
    struct Tool
    {
        const char *command;
        const char *shown; // the button that shows it
    } const tools[] = {
        {"ToolWritePen", "penBtn0"}, {"ToolHighlighterPen", "brushBtn0"}, {"ToolEraser", "eraserBtn"},
        {"ToolTextbox", "textBtn"},  {"ToolImagebox", "textBtn"},         {"ToolRectCut", "rectCutBtn"},
    };
    for (const Tool &before : tools) {
        for (const Tool &chosen : tools) {
            if (QLatin1String(before.shown) == QLatin1String(chosen.shown))
                continue;
            const std::string label = std::string(before.command) + " then " + chosen.command;
            b.keyDown(QString::fromLatin1(before.command), 0);
            PostedNotifications posted;
            b.keyDown(QString::fromLatin1(chosen.command), 0);
            QCoreApplication::processEvents();
            for (const char *name : bar) {
                Button *shown = button(name);
                ASSERT_NE(shown, nullptr) << name;
                EXPECT_EQ(shown->isSelected(), QLatin1String(name) == QLatin1String(chosen.shown))
                    << label << ": " << name;
            }
            const bool hinted = std::any_of(posted.list.cbegin(), posted.list.cend(), [](const Notification &n) {
                return n.name == QLatin1String("ShowHUD")
                       && n.userInfo.value(QStringLiteral("message")).toString() == kCutHint;
            });
            EXPECT_EQ(hinted, QLatin1String(chosen.command) == QLatin1String("ToolRectCut")) << label;
        }
    }
    b.keyDown(QStringLiteral("ToolSelect"), 0);
}
