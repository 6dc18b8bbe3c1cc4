// SPDX-License-Identifier: AGPL-3.0-or-later
// The root controller reaches the sharing its window's send dialog turned on and paired: a
// hand-off from the paired device is taken, and while its notebooks come the window's general
// wait display stays off.
#include "RootFixture.h"

#include <library/QlUINotebookShareController.h>
#include <platform/foundation/NotificationCenter.h>
#include <rootwindow/ProgressHud.h>
#include <sharing/NotebookTransfer.h>
#include <sharing/SharingSession.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(RootSharing, AHandOffReachesTheWindowsPairedSharingAndKeepsTheWaitDisplayOffWhileItComes)
{
    RootFixture f;
    QlUIRootViewController *root = f.root();
    ASSERT_TRUE(root);
    QWidget *window = root->view()->window();
    ASSERT_NE(window, root->view());

    // Turned on and paired the way the send dialog does it: for the window.
    SharingSession *desk = QlUINotebookShareController::sessionOfWindow(window);
    ASSERT_TRUE(desk);
    desk->setPorts(0, 0, 0);
    desk->setGraceMs(0);
    desk->setDeviceName(QStringLiteral("desk"));
    ASSERT_TRUE(desk->turnOn(QHostAddress(QHostAddress::LocalHost)));
    SharingSession laptop;
    laptop.setPorts(0, 0, 0);
    laptop.setGraceMs(0);
    laptop.setDeviceName(QStringLiteral("laptop"));
    ASSERT_TRUE(laptop.turnOn(QHostAddress(QHostAddress::LocalHost)));
    laptop.connectToPeer(desk->pairingUrl());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return desk->bonjourConnected() && laptop.bonjourConnected(); }, 15000));

    // The laptop hands a notebook over; the user takes it (and confirms the error at the end:
    // the laptop has no library to answer from).
    f.shell.prompts->answers = {0};
    const QString handOff = QStringLiteral("{\"message\":\"handoff_notebooks\",\"notebooks\":"
                                           "[\"5A000000-0000-4000-8000-0000000000E1\"],\"sharename\":\"Continue\"}");
    root->processShareNotebook(handOff, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(f.shell.prompts->asked.size(), 1) << "the hand-off reached the paired sharing";
    NotebookTransfer *transfer = desk->transfer();
    EXPECT_TRUE(transfer->isTransferringNotebooks());
    EXPECT_TRUE(root->transferringSharedNotebooks());

    const auto postWait = [&] {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), root,
                                                                  {{QStringLiteral("text"), QStringLiteral("Busy")}});
    };
    postWait();
    EXPECT_FALSE(root->HUD()) << "the transfer's own progress stands in for the wait display";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !transfer->isBusy(); }, 15000));
    EXPECT_FALSE(root->transferringSharedNotebooks());
    postWait();
    EXPECT_TRUE(root->HUD());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), root);
    desk->turnOff();
}
