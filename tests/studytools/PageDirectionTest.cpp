// SPDX-License-Identifier: AGPL-3.0-or-later
// Switching the page direction on a board with its real document pane, from the board's menu
// and from the Reading menu's items: every reader turns, the usage event names the direction
// the pages now take, and the notice says it.
#include "../board/DocumentPaneFixture.h"
#include "PostedNotifications.h"

#include <board/QlUIZizidozevuController.h>
#include <reader/BookViewController.h>
#include <studytools/StudyCommands.h>
#include <studytools/StudyTexts.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const QString kDirectionDoc = QStringLiteral("abababababababababababababababab");
const QString kDirectionTopic = QStringLiteral("DIRECTIONTOPIC");

} // namespace

TEST(PageDirection, EverySwitchSendsTheLayoutThePagesNowTake)
{
    installStudyCommands();
    installStudyTexts();
    PaneFixture f(1000, 800);
    ASSERT_TRUE(f.openNotebook(kDirectionDoc, kDirectionTopic));
    QlUIZizidozevuController &b = *f.board;
    b.setStudyMode(1);
    QCoreApplication::processEvents();
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_TRUE(reader);

    // Each way is taken from both layouts; the menu's command also flips from the notebook
    // alone, where it first shows the document.
    struct Way
    {
        const char *name;
        std::function<void(int layoutBefore)> run;
    } const ways[] = {
        {"the board's menu", [&b](int) { ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("togglePagelayout:"), nullptr)); }},
        {"Reading menu items", [&b](int before) {
             b.keyDown(before == 0 ? QStringLiteral("BookPageFlip") : QStringLiteral("BookPageScroll"), 0);
         }},
    };
    for (const Way &way : ways) {
        for (int turn = 0; turn < 2; ++turn) {
            SCOPED_TRACE(std::string(way.name) + " turn " + std::to_string(turn));
            const int before = reader->pageLayout();
            const qsizetype sent = f.shell.usage->names.size();
            PostedNotifications posted;
            way.run(before);
            const int now = reader->pageLayout();
            EXPECT_NE(now, before) << "the pages did not turn";
            ASSERT_EQ(f.shell.usage->names.size(), sent + 1);
            EXPECT_EQ(f.shell.usage->names.last(), QStringLiteral("BookLayoutChange"));
            EXPECT_EQ(f.shell.usage->last.value(QStringLiteral("pageLayout")).toInt(), now);
            QString notice;
            for (const Notification &n : posted.list)
                if (n.name == QLatin1String("ShowHUD"))
                    notice = n.userInfo.value(QStringLiteral("message")).toString();
            EXPECT_TRUE(notice.contains(now != 0 ? QStringLiteral("horizontally") : QStringLiteral("vertically")))
                << qPrintable(notice);
        }
    }
    // Asked for the layout the pages already take, the items change nothing and send nothing.
    const int layout = reader->pageLayout();
    const qsizetype sent = f.shell.usage->names.size();
    b.keyDown(layout == 0 ? QStringLiteral("BookPageScroll") : QStringLiteral("BookPageFlip"), 0);
    EXPECT_EQ(reader->pageLayout(), layout);
    EXPECT_EQ(f.shell.usage->names.size(), sent);
}
