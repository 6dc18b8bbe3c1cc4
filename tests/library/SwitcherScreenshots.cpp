// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the study switchers over the fixture store, for a person to look at. Not run by
// default:
//   CORVANELLE_SHOTS=<folder> library_switcher_tests --gtest_also_run_disabled_tests --gtest_filter='*Shots*'
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <app/ui/QlUIMenuController.h>
#include <library/IdeaSwitchController.h>
#include <library/QlUIBookBoardView.h>
#include <platform/foundation/NotificationCenter.h>
#include <library/QlUIBookStyleController.h>
#include <library/QlUIBookSwitchController.h>
#include <library/QlUIUserSwitchController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QPainter>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <TestWait.h>

using namespace dbtest;

namespace {

// Fills a fixture store with books and notebooks, drives the switcher, style and board views
// through small hosts that answer with fixed values, and saves pictures of their states. Both
// cases send their widgets through shoot(), which sizes, shows, waits, grabs and hides, so a
// widget that needs more work on screen has to be shown again afterwards. Map pictures reach the
// views by a SaveMindMapThumbnail notification and not by a direct call. Rows and files are
// inserted and saved before a view loads, because the views read them from the shared store.
class ShotHost final : public BookSwitchHost
{
public:
    bool notesEditable() override { return true; }
    QString readerBookMd5() override { return docA(); }
    QString readerTopicId() override { return topicA; }
    AsyncTaskManager *countQueue() override { return nullptr; }
};

// Stands in for an open reader with fixed font, layout and theme answers. The kind is a public
// field, so one shared host can turn from Epub to Pdf between two refreshes of the same style
// view.
class ShotStyle final : public BookStyleHost
{
public:
    Kind kind() override { return k; }
    int epubFontSize() override { return 126; }
    QString epubFontName() override { return QStringLiteral("Palatino|1.200000"); }
    int pageLayout() override { return 1; }
    QString currentTheme() override { return QStringLiteral("Default"); }
    int rootViewHeight() override { return 900; }
    Kind k = Epub;
};

class SwitcherShots : public NotebookFixture
{
protected:
    void shoot(QWidget *w, const QString &name, QSize size)
    {
        // The size is set before the widget is shown, so the 300 ms that follow are spent laying
        // out and painting at the final size.
        w->resize(size);
        w->show();
        QTest::qWait(300);
        const QString folder = qEnvironmentVariable("CORVANELLE_SHOTS");
        // A failed save ends shoot() here, before the hide, and marks the test as failed. The
        // calling test still goes on to its next picture, since a fatal assertion leaves just the
        // function it stands in.
        ASSERT_TRUE(w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
        w->hide();
    }
};

} // namespace

TEST_F(SwitcherShots, DISABLED_Switchers)
{
    auto *ctx = mainContext();
    // Makes two books, with ids of 64 times e and 64 times f, and a notebook for each: Te, titled
    // "Reading e", and Tf, titled "Reading f". Each notebook points at its book by that
    // 64-character id.
    for (char c : {'e', 'f'}) {
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(QString(64, QLatin1Char(c)));
        // The second name holds a bold tag and an escaped ampersand, so the pictures show whether
        // a file name is drawn as typed or read as markup.
        b->setFile(c == 'e' ? QStringLiteral("Elements of Style.pdf") : QStringLiteral("Field Notes <b>&amp; more.epub"));
        b->setPath(QString());
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(QStringLiteral("T%1").arg(c));
        t->setTitle(QStringLiteral("Reading %1").arg(c));
        t->setLocalbookmd5(QString(64, QLatin1Char(c)));
    }
    QlTopic *a = tool()->getTopicFromId(topicA);
    // The list is joined with a bar. Its second id, 64 times m, belongs to no book inserted by
    // this test, and it is the id passed to reconnect() for the rebind picture.
    a->setBooklist(docB() + "|" + QString(64, QLatin1Char('m')));
    tool()->savedb();
    UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("quillon_showbreak"));
    auto host = std::make_shared<ShotHost>();
    QlUIBookSwitchController plain(host);
    plain.configure(topicA, true);
    plain.willAppear();
    shoot(plain.view(), "switcher-plain", {450, 200});
    QlUIBookSwitchController manage(host);
    manage.configure(topicA, false);
    manage.edit();
    manage.willAppear();
    shoot(manage.view(), "switcher-manage", {500, 400});
    // The library list narrowed by a search typed in its field, then whole again once cleared.
    manage.searchBar()->setText(QStringLiteral("Field"));
    // The handler is called by hand with the text just put in the field. The picture follows 1.4 s
    // later, plus the wait in shoot(), so a list that refreshes with a delay is caught in its
    // narrowed state.
    manage.searchTextChanged(manage.searchBar()->text());
    QTest::qWait(1400);
    shoot(manage.view(), "switcher-manage-search", {500, 400});
    manage.searchBar()->setText(QString());
    manage.searchTextChanged(QString());
    QTest::qWait(1400);
    shoot(manage.view(), "switcher-manage-cleared", {500, 400});
    manage.reconnect(QString(64, QLatin1Char('m')));
    shoot(manage.view(), "switcher-rebind", {450, 400});

    QlUIUserSwitchController users(host);
    users.view();
    users.updateDB(docA());
    users.view()->resize(400, 260);
    users.view()->show();
    // No parent controller shows this view, so the appearance pair is sent by hand. The two calls
    // belong together and in this order.
    users.beginAppearanceTransition(true, false);
    users.endAppearanceTransition();
    QApplication::setActiveWindow(users.view());
    QImage map(320, 320, QImage::Format_ARGB32);
    map.fill(QColor(250, 240, 200));
    {
        // The inner block ends the painter before the image is handed on.
        QPainter p(&map);
        p.setPen(QPen(QColor(60, 110, 170), 14));
        p.drawLine(160, 160, 50, 60);
        p.drawLine(160, 160, 270, 260);
    }
    // The picture travels by notification, tied to its notebook by topicid, so the switcher is
    // built, loaded and shown before this is posted.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SaveMindMapThumbnail"), nullptr,
                                                              {{"topicid", topicA}, {"image", map}});
    shoot(users.view(), "notebook-switcher", {400, 260});

    auto style = std::make_shared<ShotStyle>();
    QlUIBookStyleController epub(style);
    epub.refreshFromReader();
    shoot(epub.view(), "style-epub", {300, 539});
    // The controller keeps the same host, so changing the kind there and refreshing again is
    // enough to get the Pdf form.
    style->k = BookStyleHost::Pdf;
    epub.refreshFromReader();
    shoot(epub.view(), "style-pdf", {300, 539});
}

namespace {
class ShotMapHost final : public IdeaSwitchHost
{
public:
    QString currTopic() override { return topicA; }
    bool notesEditable() override { return true; }
};
class ShotBoardHost final : public BookBoardHost
{
public:
    QString currTopic() override { return topicA; }
    int displayMode() override { return 2; }
    QString readerBookMd5() override { return docA(); }
    bool speaking() override { return false; }
};
} // namespace

TEST_F(SwitcherShots, DISABLED_MapsAndBoard)
{
    QlBookNote *draft = note(2);
    // Notes 2 and 3 get the same zindex, and they are the two entries given a draft flag in the
    // child map list below. Note 4 has neither.
    draft->setValueForKey(QStringLiteral("zindex"), 0x8000000);
    note(3)->setValueForKey(QStringLiteral("zindex"), 0x8000000);
    QlTopic *a = tool()->getTopicFromId(topicA);
    a->setOptions({{"enableTextLinks", true}, {"dictNotesInfo", QVariantList{QVariantMap{{"noteid", nid(2)}, {"index", 2}}}}});
    tool()->savedb();
    auto host = std::make_shared<ShotMapHost>();
    IdeaSwitchController maps(host);
    maps.setChildMindMaps({{{"noteid", nid(2)}, {"title", "Two (child map)"}, {"draft", true}},
                           {{"noteid", nid(4)}, {"title", "Four, inside Two"}},
                           {{"noteid", nid(3)}, {"title", "Three (child map)"}, {"draft", true}}});
    // The focused note is the last of the three entries. Both the list and the focus are in place
    // before prepare().
    maps.setFocusNoteId(nid(3));
    maps.prepare();
    shoot(maps.view(), "map-switcher", {340, 220});
    QlUIMenuController menu;
    menu.setRowHeight(44);
    menu.setCommandTable(maps.cellAt(1, 0)->commandMenuRows());
    // The height follows the number of commands at 44 a row, the row height set above: five
    // commands would give 220.
    shoot(menu.view(), "map-row-menu", {300, int(44 * menu.commandTable().size())});

    QlUIBookBoardView board(std::make_shared<ShotBoardHost>());
    board.resize(320, 900);
    board.show();
    board.loadData(docA());
    // A drawn map picture for the first notebook row.
    QImage picture(320, 320, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 110, 170), 8));
        p.drawLine(160, 160, 60, 70);
        p.drawLine(160, 160, 260, 90);
        p.drawLine(160, 160, 250, 250);
        p.setBrush(QColor(250, 220, 120));
        p.drawRoundedRect(110, 130, 100, 60, 12, 12);
        p.setBrush(QColor(190, 220, 250));
        // The centres are the far ends of the three lines. The ellipses come after the lines and
        // so cover their ends.
        for (QPoint c : {QPoint(60, 70), QPoint(260, 90), QPoint(250, 250)})
            p.drawEllipse(c, 30, 22);
    }
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SaveMindMapThumbnail"), nullptr, {{"topicid", topicA}, {"image", picture}});
    shoot(&board, "board-side-table", {320, 900});
    // Searching: the room for the keyboard below the last row.
    board.show();
    // shoot() left the board hidden and a widget takes keyboard focus only in an active window, so
    // the board is shown and activated before its search field is focused.
    board.activateWindow();
    QApplication::setActiveWindow(&board);
    board.searchBar()->setFocus();
    QTest::qWait(100);
    board.scrollToBottom();
    shoot(&board, "board-searching", {320, 900});
    // A search that narrows the list, one that finds nothing, and a notebook row selected.
    board.searchBar()->setText(QStringLiteral("Beta"));
    board.searchTextChanged();
    // Waits for the list itself to shrink to the one match, for at most 3 s, where a fixed pause
    // could catch the old rows.
    WAIT_FOR_EQ(board.topicInfoList().size(), 1, 3000);
    shoot(&board, "board-search-narrowed", {320, 900});
    board.searchBar()->setText(QStringLiteral("no such notebook"));
    board.searchTextChanged();
    WAIT_FOR(board.topicInfoList().isEmpty(), 3000);
    shoot(&board, "board-search-empty", {320, 900});
    board.searchBar()->setText(QString());
    board.searchTextChanged();
    // The list was empty a moment ago, so more than one row shows that the cleared search has
    // taken effect.
    WAIT_FOR(board.topicInfoList().size() > 1, 3000);
    board.searchBar()->clearFocus();
    QTest::qWait(400);
    board.setFocus();
    // Picks the last row, which exists because the wait above saw a filled list. Making a row
    // current can scroll an item view to it, so the scroll to the top comes afterwards.
    board.setCurrentIndex(board.model()->index(board.model()->rowCount() - 1, 0));
    board.scrollToTop();
    shoot(&board, "board-selected", {320, 900});
}
