// SPDX-License-Identifier: AGPL-3.0-or-later
// Tab in the order controls show: rows from the top, left to right, only what shows.
#include <widgets/VisualTabOrder.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// Tab and Shift+Tab handled by the view, as a board does.
class Board final : public QWidget
{
protected:
    bool focusNextPrevChild(bool next) override
    {
        return visualtab::focusNext(this, next) || QWidget::focusNextPrevChild(next);
    }
};

// A reading bar over the pages with a handle beside them and a player's bar below, each
// control made in an order of its own (as bars filled per mode are), some not showing.
class VisualTabOrder : public testing::Test
{
protected:
    void SetUp() override
    {
        board.resize(1000, 700);
        top = new QWidget(&board);
        top->setGeometry(0, 0, 1000, 40);
        bottom = new QWidget(&board);
        bottom->setGeometry(0, 600, 1000, 100);
        // Made out of their order on screen.
        add("More", top, {950, 0, 44, 40});
        add("Search", top, {900, 0, 44, 40});
        add("Layers", top, {100, 0, 44, 40});
        add("Library", top, {0, 0, 44, 40});
        add("Take notes", top, {50, 0, 44, 40});
        add("Pages", &board, {0, 40, 1000, 560});
        add("Side notes", &board, {950, 40, 50, 44});
        add("Clip", &board, {940, 540, 50, 50});
        add("Zoom", bottom, {800, 2, 180, 30}, new QSlider(Qt::Horizontal, bottom));
        add("Speed", bottom, {10, 6, 220, 22});
        add("Timeline", bottom, {0, 40, 1000, 60});
        // Not showing: hidden, disabled, kept in place at no opacity, or under such a bar.
        add("Hidden", top, {150, 0, 44, 40})->hide();
        add("Disabled", top, {200, 0, 44, 40})->setEnabled(false);
        add("Resume", top, {50, 0, 44, 40})->setProperty("alpha", 0.0);
        auto *faded = new QWidget(&board);
        faded->setGeometry(0, 300, 400, 40);
        auto *effect = new QGraphicsOpacityEffect(faded);
        effect->setOpacity(0);
        faded->setGraphicsEffect(effect);
        add("Under a faded bar", faded, {0, 0, 44, 40});
        board.show();
        QApplication::setActiveWindow(&board);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&board));
    }
    QWidget *add(const char *name, QWidget *parent, QRect frame, QWidget *w = nullptr)
    {
        if (!w)
            w = new QPushButton(QString::fromLatin1(name), parent);
        w->setObjectName(QString::fromLatin1(name));
        w->setFocusPolicy(Qt::StrongFocus);
        w->setGeometry(frame);
        return w;
    }
    static QStringList names(const QList<QWidget *> &widgets)
    {
        QStringList out;
        for (QWidget *w : widgets)
            out << w->objectName();
        return out;
    }

    Board board;
    QWidget *top = nullptr;
    QWidget *bottom = nullptr;
    const QStringList shown{"Library", "Take notes", "Layers", "Search",  "More",    "Pages",
                            "Side notes", "Clip",    "Speed",  "Zoom",    "Timeline"};
};

TEST_F(VisualTabOrder, RowsFromTheTopLeftToRightOnlyWhatShows)
{
    EXPECT_EQ(names(visualtab::order(&board)), shown);
}

TEST_F(VisualTabOrder, TabAndShiftTabWalkThatOrderRound)
{
    board.findChild<QWidget *>(QStringLiteral("Library"))->setFocus(Qt::OtherFocusReason);
    QStringList forward;
    for (int i = 0; i < shown.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(forward, shown.mid(1) + QStringList{"Library"}) << "round from the last to the first";
    QStringList back;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        back << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(back, (QStringList{"Timeline", "Zoom", "Speed"}));
    // The focus on a view inside a stop (a cell of a grid) moves on from that stop.
    auto *cell = new QWidget(board.findChild<QWidget *>(QStringLiteral("Pages")));
    cell->setFocusPolicy(Qt::ClickFocus);
    cell->show();
    cell->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(cell, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("Side notes"));
}

} // namespace
