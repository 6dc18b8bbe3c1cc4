// SPDX-License-Identifier: AGPL-3.0-or-later
// A continuation request from the paired device reaches the window's board, whose
// "shareOnLocalNetwork:" command asks the user through the shell's alerts and answers only the
// device it is paired with.
#include "../board/BoardFixture.h"
#include "SharingTestSupport.h"

#include <library/QlUINotebookShareController.h>
#include <sharing/SharingSession.h>
#include <studytools/LocalShareHooks.h>
#include <studytools/StudyCommands.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace sharingtest;

TEST(ContinuationCommand, AnsweredToThePairedDeviceOnlyWhenTheUserAllows)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    installStudyCommands();
    // Before the sharing registers its answerer the command is refused.
    EXPECT_FALSE(board.continuationStreamRequested());
    QlUINotebookShareController::install();
    EXPECT_FALSE(board.continuationStreamRequested()) << "no sharing in this window yet";

    SharingSession *desk = QlUINotebookShareController::sessionOfWindow(f.window);
    ASSERT_TRUE(desk);
    desk->setPorts(0, 0, 0);
    desk->setGraceMs(0);
    desk->setDeviceName(QStringLiteral("desk"));
    ASSERT_TRUE(desk->turnOn(QHostAddress(QHostAddress::LocalHost)));
    EXPECT_FALSE(board.continuationStreamRequested()) << "on, but nobody is paired";
    EXPECT_TRUE(f.shell.prompts->asked.isEmpty());

    SharingSession laptop;
    laptop.setPorts(0, 0, 0);
    laptop.setGraceMs(0);
    laptop.setDeviceName(QStringLiteral("laptop"));
    ASSERT_TRUE(laptop.turnOn(QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy answered(&laptop, &SharingSession::continuationAnswered);
    QSignalSpy requested(desk, &SharingSession::continuationRequested);
    laptop.connectToPeer(desk->pairingUrl());
    ASSERT_TRUE(waitFor([&] { return desk->bonjourConnected() && laptop.bonjourConnected(); }));

    // The user refuses: asked once, nothing sent.
    f.shell.prompts->answers = {1};
    ASSERT_TRUE(laptop.requestContinuation());
    ASSERT_TRUE(waitFor([&] { return requested.size() == 1; }));
    ASSERT_EQ(f.shell.prompts->asked.size(), 1);
    EXPECT_TRUE(f.shell.prompts->asked.first().contains(QStringLiteral("laptop")));
    waitFor([&] { return !answered.isEmpty(); }, 500);
    EXPECT_TRUE(answered.isEmpty());

    // The user allows: the paired device hears where to fetch from (its socket's address).
    f.shell.prompts->answers = {0};
    ASSERT_TRUE(laptop.requestContinuation());
    ASSERT_TRUE(waitFor([&] { return answered.size() == 1; }));
    EXPECT_EQ(answered.first().first().toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f.shell.prompts->asked.size(), 2);

    // Sharing off: refused again without a question.
    desk->turnOff();
    EXPECT_FALSE(board.continuationStreamRequested());
    EXPECT_EQ(f.shell.prompts->asked.size(), 2);
    EXPECT_FALSE(laptop.requestContinuation() && waitFor([&] { return answered.size() == 2; }, 500));

    LocalShareAnswerer::setInstance(nullptr);
    BoardStudyCommands::setMaker({});
}
