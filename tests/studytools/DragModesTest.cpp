// SPDX-License-Identifier: AGPL-3.0-or-later
// The text/image, drag-and-drop and dragging modes kept in step across two windows, the draft
// map's own dragging mode, and the document tab drag with its image rectangle.
#include <studytools/DragModes.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace dragmodes;

namespace {

// One window's board: posts go through the notification centre with the window as object.
struct WindowBoardFake final : DragModeHost
{
    // Serves as the window's identity: post sends its address as the notification's object, and
    // ownWindow compares against it.
    QObject window;
    bool textImage = false;
    bool dragDrop = false;
    // The same value that a missing stored mode falls back to, so a board starts as if nothing had
    // been chosen.
    qint64 dragging = 4;
    bool draft = false;
    qint64 draftDragging = 0;
    int boxSwitches = 0;
    int paneRefreshes = 0;
    int buttonRefreshes = 0;
    QStringList posts;
    StripTabBar *bar = nullptr;
    QVariantList infos;
    QHash<QString, QImage> thumbs;
    QStringList markedBooks;
    // Holds the info of the latest post only, while posts keeps every name.
    QVariantMap lastPost;

    bool textImageMode() const override { return textImage; }
    void takeTextImageMode(bool on) override { textImage = on; }
    void switchBoxTool() override { ++boxSwitches; }
    void showTextImageButton(bool) override { ++buttonRefreshes; }
    bool dragAndDropMode() const override { return dragDrop; }
    void takeDragAndDropMode(bool on) override { dragDrop = on; }
    qint64 ownDraggingCopy() const override { return dragging; }
    void takeOwnDraggingCopy(qint64 mode) override { dragging = mode; }
    bool draftShowing() const override { return draft; }
    qint64 draftDraggingCopy() const override { return draftDragging; }
    void setDraftDraggingCopy(qint64 mode) override { draftDragging = mode; }
    void refreshNotebookDragButton() override { ++paneRefreshes; }
    bool appStarted() const override { return true; }
    // Recorded before it is sent, so a handler that posts in turn would append after it. The tests
    // read the other board straight after a post, so handlers have to run within the call.
    void post(const QString &name, const QVariantMap &info) override
    {
        posts << name;
        lastPost = info;
        NotificationCenter::defaultCenter()->postNotificationName(name, &window, info);
    }
    bool ownWindow(const Notification &n) const override { return n.object == &window; }
    StripTabBar *tabBar() const override { return bar; }
    QVariantList tabInfos() const override { return infos; }
    QImage thumbnailOf(const QString &md5) const override { return thumbs.value(md5); }
    void setCurrentTopicOfBook(const QString &md5) override { markedBooks << md5; }
};

// Two boards share one defaults file, as two windows of an application do. The observers are
// declared last and so are destroyed first, before the command objects their handlers point to.
class DragModes : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The file lies in a new temporary directory for each test, so a mode counts as missing
        // until the test stores it.
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("defaults.plist"));
        m_a = std::make_unique<DragModeCommands>(&m_boardA, m_defaults.get());
        m_b = std::make_unique<DragModeCommands>(&m_boardB, m_defaults.get());
        // Both boards hear both notifications, as every window's board does.
        NotificationCenter *center = NotificationCenter::defaultCenter();
        for (auto [commands, observer] : {std::pair{m_a.get(), &m_observerA},
                                          std::pair{m_b.get(), &m_observerB}}) {
            // The null object means notifications from any sender are heard. A board therefore
            // receives its own posts too, and has to recognise them through ownWindow.
            center->addObserver(observer, "SyncTextImageMode", nullptr,
                                [commands](const Notification &n) { commands->syncTextImageMode(n); });
            center->addObserver(observer, "SyncDragDropMode", nullptr,
                                [commands](const Notification &n) { commands->syncDragDropMode(n); });
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    WindowBoardFake m_boardA, m_boardB;
    std::unique_ptr<DragModeCommands> m_a, m_b;
    QObject m_observerA, m_observerB;
};

TEST_F(DragModes, TextImageModeToldByOneWindowIsReloadedByTheOthersOnly)
{
    // What the board's own setter leaves behind in window A: the mode stored and announced.
    m_boardA.textImage = true;
    // Storing comes before posting: the notification carries no mode, so window B reads it from
    // the defaults.
    m_defaults->setBoolForKey(true, "quillon_textimagemode");
    m_boardA.post("SyncTextImageMode", {});
    EXPECT_TRUE(m_boardB.textImage);
    EXPECT_EQ(m_boardB.boxSwitches, 1);
    EXPECT_EQ(m_boardB.buttonRefreshes, 1);
    EXPECT_TRUE(m_boardB.posts.isEmpty()) << "the other window does not announce it again";
    EXPECT_EQ(m_boardA.boxSwitches, 0) << "its own announcement is not reloaded";
    EXPECT_EQ(m_boardA.buttonRefreshes, 0);

    // Told again with the mode it already has: the button is redrawn, the box tool left alone.
    m_boardA.post("SyncTextImageMode", {});
    // The box tool is switched only when the reloaded mode differs from the one held. B already
    // has true, so the count stays 1 while the button count goes to 2.
    EXPECT_EQ(m_boardB.boxSwitches, 1);
    EXPECT_EQ(m_boardB.buttonRefreshes, 2);
}

TEST_F(DragModes, DragModesReloadFromTheDefaultsInOtherWindowsOnly)
{
    // Each setter stores its value and refreshes A's drag button once. That makes the two
    // refreshes expected below; a third would mean A had reloaded on its own post.
    m_a->setDragAndDropMode(true);
    m_a->setDraggingCopy(2);
    EXPECT_TRUE(m_defaults->boolForKey("quillon_dragdropmode"));
    EXPECT_EQ(m_defaults->integerForKey("quillon_draggingcopymode0"), 2);
    m_boardA.post("SyncDragDropMode", {});
    EXPECT_TRUE(m_boardB.dragDrop);
    EXPECT_EQ(m_boardB.dragging, 2);
    EXPECT_EQ(m_boardA.paneRefreshes, 2); // its own two changes, not its own notification

    // Opening a notebook turns drag and drop off without storing it.
    m_b->setDragAndDropMode(false, false);
    EXPECT_TRUE(m_defaults->boolForKey("quillon_dragdropmode"));
}

TEST_F(DragModes, MissingDraggingModeIsReferenceAndTheDraftMapKeepsItsOwn)
{
    // Nothing is stored in this test's defaults, so the reload finds no mode and replaces the 0
    // with 4 instead of keeping it.
    m_boardA.dragging = 0;
    m_boardB.post("SyncDragDropMode", {});
    EXPECT_EQ(m_boardA.dragging, 4);

    // While the draft map shows, the setter and the getter both go to the draft's copy. The
    // board's own 4 is untouched and the defaults key stays absent, so other windows cannot pick
    // up the draft's mode.
    m_boardA.draft = true;
    m_a->setDraggingCopy(2);
    EXPECT_EQ(m_boardA.draftDragging, 2);
    EXPECT_EQ(m_a->draggingCopy(), 2);
    EXPECT_EQ(m_boardA.dragging, 4);
    EXPECT_FALSE(m_defaults->objectForKey("quillon_draggingcopymode0").isValid());
}

TEST(TabDragImage, IconCentredOnTheTabGrownAndShapedLikeTheThumbnail)
{
    // The result is 100 high and vertically centred on the tab's middle at 30, hence the top of
    // -20. Its width follows the 300 by 400 thumbnail: 100 * 300 / 400 = 75. The left edge of 200
    // is where a 100-wide square centred on the tab's middle at 250 begins.
    const QRectF r = tabImageRect(QRectF(120, 10, 40, 40), QRectF(100, 0, 300, 60), QSizeF(300, 400));
    EXPECT_EQ(r, QRectF(200, -20, 75, 100));
}

class TabDrag : public DragModes
{
protected:
    void SetUp() override
    {
        DragModes::SetUp();
        m_window.resize(600, 100);
        // Owned by m_window through Qt's parent link, so it is not deleted here; the board only
        // borrows the pointer.
        m_bar = new StripTabBar(&m_window);
        m_bar->setGeometry(0, 0, 600, 40);
        m_boardA.bar = m_bar;
        // A tab's tabTag is its index in this list: 0 is back, 1 is front.
        m_boardA.infos = {QVariantMap{{"bookmd5", "back"}}, QVariantMap{{"bookmd5", "front"}}};
        QImage thumb(30, 40, QImage::Format_ARGB32);
        thumb.fill(Qt::red);
        m_boardA.thumbs.insert("back", thumb);
        m_boardA.thumbs.insert("front", thumb);
        m_window.show();
    }
    // Tabs with their index and frame (set once all are in: adding lays the strip out).
    void addTabs(const QList<std::pair<int, QRect>> &tabs)
    {
        QList<StripTab *> made;
        for (const auto &[tag, frame] : tabs)
            made << m_bar->addTabItemWithCompletition(
                [tag](StripTab *tab) { tab->setProperty("tabTag", tag); });
        // Frames are matched to tabs by position, so the tabs list must keep the order in which
        // the tabs were added.
        for (int i = 0; i < made.size(); ++i)
            made.at(i)->setGeometry(tabs.at(i).second);
    }
    QWidget m_window;
    StripTabBar *m_bar = nullptr;
};

TEST_F(TabDrag, TheFrontmostTabUnderTheStartIsDragged)
{
    // The two frames overlap from x 100 to 199, and the start at 150 lies in both. The tab added
    // later is stacked on top, so tag 1 and with it the book front is expected.
    addTabs({{0, QRect(0, 0, 200, 40)}, {1, QRect(100, 0, 200, 40)}});
    ASSERT_TRUE(m_a->handleDrag(QPointF(150, 20)));
    EXPECT_EQ(m_boardA.posts.last(), "StartDraggingBookTab");
    EXPECT_EQ(m_boardA.lastPost.value("data").toByteArray(), "corvanelle3app://book/front");
    EXPECT_EQ(m_boardA.markedBooks, QStringList{"front"});
}

TEST_F(TabDrag, NoDragOutsideTheBarOnAnUnknownTabOrWithoutThumbnail)
{
    // Tag 5 lies past the two entries of infos, so a hit on that tab finds no book. Tag 0 is a
    // known tab, which leaves the cleared thumbnails as the reason for the later refusal at x 350.
    addTabs({{5, QRect(0, 0, 100, 40)}, {0, QRect(300, 0, 100, 40)}});
    EXPECT_FALSE(m_a->handleDrag(QPointF(50, 80)));  // below the bar
    EXPECT_FALSE(m_a->handleDrag(QPointF(50, 20)));  // tag without a tab entry
    m_boardA.thumbs.clear();
    EXPECT_FALSE(m_a->handleDrag(QPointF(350, 20))); // no thumbnail
    m_bar->hide();
    EXPECT_FALSE(m_a->handleDrag(QPointF(350, 20)));
    // A refused drag must also stay silent: no start notification goes out in any of the cases.
    EXPECT_TRUE(m_boardA.posts.isEmpty());
}

} // namespace
