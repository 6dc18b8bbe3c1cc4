// SPDX-License-Identifier: AGPL-3.0-or-later
// A window's own drag and drop views and activity continuation, as the interface delegate builds
// them over its panes: activities reach the study board, the document pane and the library, and
// drops on the window reach its root controller.
#include "NotebookFixture.h"

#include <app/ActivityContinuation.h>
#include <app/AppDocuments.h>
#include <app/HostDragDrop.h>
#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/WindowActivity.h>

#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// The tests launch a real UIKitBridgeAppDelegate over recording panes, so that whatever the window
// passes on can be read back as plain lists and maps. WindowWiring::build() installs a
// RecordingFactory, and the delegate made after it gets its root controller, study board and
// document pane from createPanes(). Activities enter through AppDocuments::continueUserActivity()
// and drags through the delegate's host view; those that are taken end up in calls, restored,
// locations or dropped. The factory is static state, so it has to be set before the delegate
// exists and is cleared in TearDown().
class RecordingRoot : public QlRootController
{
public:
    using QlRootController::QlRootController;
    // Both key overrides are inert, so calls holds nothing but library activities and, in
    // DropRoot, drag exits.
    bool canProcessKeyDown(const QString &, int, bool *) override { return false; }
    void keyDown(const QString &, int) override {}
    // Returning true marks the activity as taken, and continueUserActivity() is expected to hand
    // that answer back to its caller.
    bool libraryContinueUserActivity(const QlUserActivity &activity) override
    {
        calls << QStringLiteral("library ") + activity.type;
        return true;
    }
    // Kept in order of arrival. Cases that must not reach the library expect this list to be
    // empty.
    QStringList calls;
};

// A root controller that also takes drops.
class DropRoot final : public RecordingRoot, public QlDropTarget
{
public:
    using RecordingRoot::RecordingRoot;
    // Accepts a drag whatever its info holds, so the drag source cases test how a drop is
    // described and not whether it is let in.
    QlDropTarget *checkDragging(const QVariantMap &) override { return this; }
    void exitDragging(const QVariantMap &) override { calls << QStringLiteral("exit"); }
    // A new drop replaces the whole map, so dropped describes the latest one only.
    bool performDragOperation(const QVariantMap &info) override
    {
        dropped = info;
        return true;
    }
    QWidget *browserPageOnScreen() const override { return browserPage; }
    QVariantMap dropped;
    // Borrowed from the test. Null means that no browser page is on screen.
    QWidget *browserPage = nullptr;
};

// Keeps what the window hands over instead of opening a notebook, so no notebook view is needed to
// check a restore.
class RecordingBoard final : public QlStudyBoard
{
public:
    using QlStudyBoard::QlStudyBoard;
    bool isViewHidden() const override { return false; }
    void restoreFromBackupInfo(const QVariantMap &info) override { restored = info; }
    void setBookSplitMode(int mode) override { splitMode = mode; }
    QVariantMap restored;
    // Still -1 after an activity if setBookSplitMode() was not called.
    int splitMode = -1;
};

class RecordingPane final : public QlDocumentPane
{
public:
    using QlDocumentPane::QlDocumentPane;
    // Only the book and the page are kept, as in "doc-1 3". The position within the page and the
    // last argument are dropped, so no case here checks them.
    void setHandoffBookLocation(const QString &md5, int page, double, const QString &) override
    {
        locations << QStringLiteral("%1 %2").arg(md5).arg(page);
    }
    bool currentDocumentIsEpub() const override { return epub; }
    // Depends on epub, so a test can set epubPage in every case: with "pdfShown" the pointer is
    // set and null is still returned.
    QWidget *currentEpubPageView() const override { return epub ? epubPage : nullptr; }
    QStringList locations;
    bool epub = false;
    QWidget *epubPage = nullptr;
};

class RecordingFactory final : public QlPaneFactory
{
public:
    explicit RecordingFactory(bool takesDrops)
        : m_takesDrops(takesDrops)
    {}
    // The types created here are the ones that root(), board() and pane() cast to without a check.
    // Change a type here and the accessor has to follow.
    QlWindowPanes createPanes(UIKitBridgeAppDelegate *owner) override
    {
        QlWindowPanes panes;
        // Only DropRoot is a QlDropTarget. With a RecordingRoot the window has a root controller
        // but nothing that can take a drop.
        panes.root = m_takesDrops ? new DropRoot(owner) : new RecordingRoot(owner);
        panes.root->setView(new QWidget);
        panes.studyBoard = new RecordingBoard(owner);
        panes.documentPane = new RecordingPane(owner);
        return panes;
    }

private:
    bool m_takesDrops;
};

class WindowWiring : public NotebookFixture
{
protected:
    // Has to run before root(), board() or pane() is used, since delegate is null until then. The
    // factory goes in first because the delegate gets its panes from it.
    void build(bool takesDrops)
    {
        QlPaneFactory::setInstance(std::make_unique<RecordingFactory>(takesDrops));
        delegate = std::make_unique<UIKitBridgeAppDelegate>();
        delegate->setIsMain(true);
        delegate->sceneDidFinishLaunching();
    }
    void TearDown() override
    {
        // The delegate goes first, while the factory and the base fixture are still in place.
        // Clearing the static factory and activity handler afterwards keeps them from reaching
        // into the next test.
        delegate.reset();
        QlPaneFactory::setInstance(nullptr);
        AppDocuments::setActivityHandler(nullptr);
        NotebookFixture::TearDown();
    }
    // The cast holds because the factory makes either a RecordingRoot or a DropRoot, which derives
    // from it.
    RecordingRoot *root() const { return static_cast<RecordingRoot *>(delegate->rootViewController()); }
    RecordingBoard *board() const
    {
        // Gives back the object that createPanes() put into studyBoard.
        return static_cast<RecordingBoard *>(delegate->zizidozevuController());
    }
    RecordingPane *pane() const { return static_cast<RecordingPane *>(delegate->readerController()); }

    std::unique_ptr<UIKitBridgeAppDelegate> delegate;
};

// One activity with everything it may leave behind in the panes. Expectations for panes that must
// stay untouched are left empty, so each case also checks that nothing went to the wrong pane.
struct SavedActivity
{
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    const char *name;
    QVariantMap activity; // as the main window or a scene file keeps it
    bool taken;
    QStringList rootCalls;
    QString restoredTopic;   // the notebook the study board was restored to, if any
    QStringList locations;   // reading places handed to the document pane
};

class WindowWiringActivity : public WindowWiring, public testing::WithParamInterface<SavedActivity>
{};

TEST_P(WindowWiringActivity, ReachesTheWindowsPanes)
{
    const SavedActivity &c = GetParam();
    build(false);
    EXPECT_EQ(AppDocuments::continueUserActivity(delegate.get(), c.activity), c.taken);
    EXPECT_EQ(root()->calls, c.rootCalls);
    // On an untouched board the key is missing and toString() gives an empty string, which equals
    // a restoredTopic left empty.
    EXPECT_EQ(board()->restored.value(QStringLiteral("topicid")).toString(), c.restoredTopic);
    EXPECT_EQ(pane()->locations, c.locations);
}

// Page 3 of "doc-1" becomes the location "doc-1 3", while contextindex and displaymode reach the
// board as its study context and split mode.
const QVariantMap kNotebookInfo{{"topicid", topicA},
                                {"bookmd5", QStringLiteral("doc-1")},
                                {"currpage", 3},
                                {"currpagepercent", 0.5},
                                {"contextindex", 1},
                                {"displaymode", 1}};

// The library activity needs no more than its type. A notebook activity without "info" names no
// notebook, so it is refused and all the recorders stay empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WindowWiringActivity,
    testing::Values(
        SavedActivity{"notebook",
                      {{"type", QlUserActivity::notebookViewType()}, {"info", kNotebookInfo}},
                      true,
                      {},
                      topicA,
                      {QStringLiteral("doc-1 3")}},
        SavedActivity{"library",
                      {{"type", QlUserActivity::homeLibraryType()}},
                      true,
                      {QStringLiteral("library ") + QlUserActivity::homeLibraryType()},
                      {},
                      {}},
        SavedActivity{"notebookWithoutNotebookId",
                      {{"type", QlUserActivity::notebookViewType()}, {"title", "T"}},
                      false,
                      {},
                      {},
                      {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowWiring, NotebookActivitySetsTheStudyContextAndSplitMode)
{
    // The study board has no view of its own here, so the wide window's width counts.
    build(false);
    ASSERT_TRUE(AppDocuments::continueUserActivity(
        delegate.get(), {{"type", QlUserActivity::notebookViewType()}, {"info", kNotebookInfo}}));
    EXPECT_EQ(board()->contextIndex(), 1);
    // The recorder starts at -1, so a 1 here shows that the displaymode of kNotebookInfo arrived.
    EXPECT_EQ(board()->splitMode, 1);
}

TEST_F(WindowWiring, DropsOnTheWindowReachItsRootController)
{
    build(true);
    QlUIKitView *host = delegate->hostView();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->host(), delegate->rootView());
    ASSERT_NE(delegate->dragSourceView(), nullptr);
    // The drag source names the same host view that receives drops, so both directions of dragging
    // go through one object.
    EXPECT_EQ(delegate->dragSourceView()->uikitBridgeNSView(), host);

    QMimeData mime;
    mime.setText(QStringLiteral("dropped"));
    // A null source is what Qt reports for a drag from another program. The update comes before
    // the drop, as in a real drag.
    EXPECT_TRUE(host->dragUpdated(nullptr, &mime, QPointF(4, 5), Qt::CopyAction));
    EXPECT_TRUE(host->dropPerformed(nullptr, &mime, QPointF(4, 5), Qt::CopyAction));
    // build(true) made the root a DropRoot, which is what makes this downcast valid.
    auto *dropRoot = static_cast<DropRoot *>(root());
    EXPECT_EQ(dropRoot->dropped.value(QStringLiteral("draggingLocation")).toPointF(), QPointF(4, 5));
    EXPECT_FALSE(dropRoot->dropped.value(QStringLiteral("draggingFromSelection")).toBool());
}

// Where a drag of another view of this program started: the in-app browser's page, a reader's
// EPUB page or elsewhere in the window.
struct ForeignSource
{
    const char *name;
    // What the window shows and where the drag starts are set independently, so a drag can come
    // from a page that the window does not count as shown.
    bool browserShown;
    bool epubShown;
    const char *from; // "browser", "epub" or "other"
    bool withImage;
    // The two expected flags exclude each other: no case sets both.
    bool fromWeb;
    bool fromSelection;
};

class WindowDragSources : public WindowWiring, public testing::WithParamInterface<ForeignSource>
{};

TEST_P(WindowDragSources, TellWebAndEpubSelectionsFromOtherDrags)
{
    const ForeignSource &c = GetParam();
    build(true);
    auto *dropRoot = static_cast<DropRoot *>(root());
    QWidget browserPage, epubPage, other;
    // Web views start their drags from a view of their own inside the page.
    auto *browserInner = new QWidget(&browserPage);
    auto *epubInner = new QWidget(&epubPage);
    dropRoot->browserPage = c.browserShown ? &browserPage : nullptr;
    pane()->epub = c.epubShown;
    pane()->epubPage = &epubPage;
    // The drag starts in a child of the page, so it has to be recognised by its ancestors and not
    // by comparing it with the page. The widget called other lies in neither page and must set
    // neither flag.
    QObject *source = QLatin1String(c.from) == QLatin1String("browser") ? browserInner
                      : QLatin1String(c.from) == QLatin1String("epub") ? static_cast<QObject *>(epubInner)
                                                                       : &other;
    QMimeData mime;
    mime.setText(QStringLiteral("words of the page"));
    // "epubText" and "epubPicture" differ only in this image: text alone counts as a selection,
    // text with a picture does not.
    if (c.withImage) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        mime.setImageData(picture);
    }
    QlUIKitView *host = delegate->hostView();
    // Both steps are asserted because a refused drop would leave dropped empty, and the cases that
    // expect false flags would then pass without testing anything.
    ASSERT_TRUE(host->dragUpdated(source, &mime, QPointF(4, 5), Qt::CopyAction));
    ASSERT_TRUE(host->dropPerformed(source, &mime, QPointF(4, 5), Qt::CopyAction));
    EXPECT_EQ(dropRoot->dropped.value(QStringLiteral("draggingFromWeb")).toBool(), c.fromWeb);
    EXPECT_EQ(dropRoot->dropped.value(QStringLiteral("draggingFromSelection")).toBool(),
              c.fromSelection);
    // Only this program's own drag source names the document view it came from.
    EXPECT_FALSE(dropRoot->dropped.contains(QStringLiteral("draggingLocalContext")));
}

// In "pdfShown" the drag does start inside the EPUB widget, but the pane reports no EPUB, so the
// source matches no page and both flags stay false.
INSTANTIATE_TEST_SUITE_P(
    WindowWiring, WindowDragSources,
    testing::Values(
        ForeignSource{"browserPage", true, false, "browser", false, true, false},
        ForeignSource{"browserOverEpub", true, true, "browser", false, true, false},
        // While the browser shows, an EPUB page's drag is not looked at.
        ForeignSource{"epubUnderBrowser", true, true, "epub", false, false, false},
        ForeignSource{"otherViewWithBrowser", true, false, "other", false, false, false},
        ForeignSource{"epubText", false, true, "epub", false, false, true},
        ForeignSource{"epubPicture", false, true, "epub", true, false, false},
        ForeignSource{"otherViewWithEpub", false, true, "other", false, false, false},
        ForeignSource{"pdfShown", false, false, "epub", false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowWiring, AWindowWhoseRootTakesNoDropsRefusesThem)
{
    build(false);
    QMimeData mime;
    mime.setText(QStringLiteral("dropped"));
    // Both steps are tried, so the drop has to be refused by itself and not merely because the
    // update before it was.
    EXPECT_FALSE(delegate->hostView()->dragUpdated(nullptr, &mime, QPointF(1, 1), Qt::CopyAction));
    EXPECT_FALSE(delegate->hostView()->dropPerformed(nullptr, &mime, QPointF(1, 1), Qt::CopyAction));
}

} // namespace
