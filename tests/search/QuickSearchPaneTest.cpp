// SPDX-License-Identifier: AGPL-3.0-or-later
#include <search/NoteQuickSearchController.h>
#include <search/QuickSearchLayout.h>
#include <search/SearchTextStore.h>

#include <app/EnglishTexts.h>
#include <app/QlTheme.h>
#include <app/HostDragDrop.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItemView.h>
#include <widgets/QlUIPopoverController.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QTranslator>
#include <QTest>
#include <QApplication>

#include <gtest/gtest.h>

using namespace quicksearch;

// Tests the notes search pane from its plain rules up to the live controller. The first groups
// feed values to layout(), controlRules(), modeOf() and placeholderKey() and compare the results
// with tables. The store tests replace the scheduler and writer of SearchTextStore, whose state is
// static, so that a write happens when the test says. PaneTest builds on that fixture: a PaneHost
// records what the controller asks of its surroundings, delayed steps are held by name until run()
// calls them, and the pane's notifications are collected. PrintTo sits in Qt's namespace so that
// GoogleTest finds it through the argument type.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

LayoutInput sized(double w, double h)
{
    // The safe area equals the bounds, so no inset shifts the expected coordinates. The other
    // fields keep the defaults of LayoutInput, and a test sets just those it is about.
    LayoutInput in;
    in.bounds = QRectF(0, 0, w, h);
    in.safeArea = in.bounds;
    return in;
}

// ---------------------------------------------------------------- layout

TEST(QuickSearchLayout, TopBarByWidthEditingAndZoom)
{
    // Undo and redo appear from a width of 340 and push the export button right by two buttons of
    // 44, from 44 to 132. When zoomed, the search row starts one button further on: 132 + 44 = 176
    // if wide, 44 + 44 = 88 if narrow. While the search is being edited it starts at 44, and the
    // export button gives up its place.
    struct Case
    {
        const char *name;
        double width;
        bool zoom, editing;
        double exportX, exportAlpha, undoAlpha, searchX;
    } cases[] = {
        {"narrow", 339, false, false, 44, 1, 0, 0},
        {"wide", 340, false, false, 132, 1, 1, 0},
        {"wide zoomed", 340, true, false, 132, 1, 1, 176},
        {"narrow zoomed", 300, true, false, 44, 1, 0, 88},
        {"editing zoomed", 400, true, true, 0, 0, 0, 44},
    };
    for (const Case &c : cases) {
        LayoutInput in = sized(c.width, 500);
        in.zoomMode = c.zoom;
        in.searchEditing = c.editing;
        const LayoutResult r = layout(in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.frames.value("exportButton").rect.x(), c.exportX);
        // Alpha tells whether there is room, not whether the mode wants the button. It is 1 here
        // without zoom too, while controlRules() lists the export button in its zoomed case alone.
        EXPECT_EQ(r.frames.value("exportButton").alpha, c.exportAlpha);
        EXPECT_EQ(r.frames.value("undoButton").alpha, c.undoAlpha);
        EXPECT_EQ(r.frames.value("redoButton").alpha, c.undoAlpha);
        EXPECT_EQ(r.frames.value("searchBar").rect.x(), c.searchX);
        // The filter button closes the search row on the right, 44 wide.
        const QRectF bar = r.frames.value("searchBar").rect;
        EXPECT_EQ(r.frames.value("filterButton").rect, QRectF(bar.right(), 0, 44, 40));
        // QRectF::right() is x plus width, so the row and the filter button fill the pane exactly.
        // For "wide zoomed" the row runs from 176 to 296 and the button from 296 to 340.
        EXPECT_EQ(bar.right() + 44, c.width);
    }
}

TEST(QuickSearchLayout, MarginInsetAndSwappedCorners)
{
    // The expected insets are a twentieth of the width, rounded down and held to 30: 599 gives
    // 29.95 and so 29, 600 gives 30, and 1200 would give 60 but stays at 30.
    struct Case
    {
        double width;
        double inset;
    } cases[] = {{300, 15}, {599, 29}, {600, 30}, {1200, 30}, {100, 5}};
    for (const Case &c : cases) {
        LayoutInput in = sized(c.width, 400);
        in.marginMode = true;
        const LayoutResult r = layout(in);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(r.outline.x(), c.inset);
        EXPECT_EQ(r.outline.right(), c.width);
        // Filter in the top-left corner, close at the right end of the search row.
        EXPECT_EQ(r.frames.value("filterButton").rect, QRectF(c.inset, 0, 44, 44));
        EXPECT_EQ(r.frames.value("closeButton").rect.right(), c.width);
        // In margin mode the search row starts after the corner button.
        EXPECT_EQ(r.frames.value("searchBar").rect.x(), c.inset + 44);
        EXPECT_EQ(r.frames.value("sortButton").rect.x(), c.inset + 6);
    }
}

TEST(QuickSearchLayout, ShortPaneHidesBottomButtonsAndShowsGrabber)
{
    // The two heights stand on either side of the limit, and 150 itself already counts as tall
    // enough. The width of 500 leaves room for the whole bottom row, so height alone decides.
    for (double h : {149.0, 150.0}) {
        LayoutInput in = sized(500, h);
        in.outlineReadOnly = false; // editable outline
        in.hasTopic = true;
        const LayoutResult r = layout(in);
        const double expected = h >= 150 ? 1 : 0;
        SCOPED_TRACE(h);
        for (const char *name : {"snippetButton", "zoomButton", "sortButton", "moreButton",
                                 "maskButton", "multiButton", "doneButton", "swipeButton"})
            EXPECT_EQ(r.frames.value(name).alpha, expected) << name;
        // The grabber is the counterpart of the buttons: at 149 they fade out and it shows, at 150
        // they show and it is hidden.
        EXPECT_EQ(r.dragHandlerHidden, h >= 150);
    }
}

TEST(QuickSearchLayout, SizeRulesOfToggleButtons)
{
    // As an organising pane gets narrower, swipe goes first (between 400 and 364), then multi (by
    // 305), then mask (by 239). Zoom keeps all four at 320. For these three buttons the rows show
    // a range and not the exact limit; for the done button while editing, the neighbours 359 and
    // 360 fix it.
    struct Case
    {
        const char *name;
        double width;
        bool organize, zoom, editing;
        double swipe, multi, mask, done;
    } cases[] = {
        {"wide organise", 400, true, false, false, 1, 1, 1, 1},
        {"364 organise", 364, true, false, false, 0, 1, 1, 1},
        {"320 zoomed", 320, true, true, false, 1, 1, 1, 1},
        {"305 organise", 305, true, false, false, 0, 0, 1, 1},
        {"236 reading", 236, false, false, false, 0, 1, 1, 1},
        {"239 organise", 239, true, false, false, 0, 0, 0, 1},
        {"359 editing", 359, false, false, true, 0, 1, 1, 0},
        {"360 editing", 360, false, false, true, 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        LayoutInput in = sized(c.width, 400);
        in.organize = c.organize;
        in.zoomMode = c.zoom;
        in.outlineEditing = c.editing;
        const LayoutResult r = layout(in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.frames.value("swipeButton").alpha, c.swipe);
        EXPECT_EQ(r.frames.value("multiButton").alpha, c.multi);
        EXPECT_EQ(r.frames.value("maskButton").alpha, c.mask);
        EXPECT_EQ(r.frames.value("doneButton").alpha, c.done);
    }
}

TEST(QuickSearchLayout, KeyboardMiniMapOperationBarAndGrabber)
{
    LayoutInput in = sized(300, 600);
    in.keyboard = QRectF();
    EXPECT_EQ(layout(in).container, QRectF(0, 0, 300, 600));
    // The container ends where the keyboard begins, so a keyboard starting at y 400 leaves 400 of
    // the 600. The height of the keyboard plays no part in this result.
    in.keyboard = QRectF(0, 400, 300, 300);
    EXPECT_EQ(layout(in).container, QRectF(0, 0, 300, 400));
    in.keyboard = QRectF(0, 700, 300, 300); // below the pane: the full height stays
    EXPECT_EQ(layout(in).container.height(), 600);

    in = sized(300, 600);
    in.miniMap = true;
    LayoutResult r = layout(in);
    // The top row and the bottom row take 40 each, which leaves 520 of 600. The outline and the
    // map share it equally: 260 from y 40, then 260 from y 300.
    EXPECT_EQ(r.outline, QRectF(0, 40, 300, 260));
    EXPECT_EQ(r.miniMap, QRectF(0, 300, 300, 260));

    r = layout(sized(300, 600));
    EXPECT_EQ(r.operationBar, QRectF(0, 560, 300, 40));
    // The two buttons of the operation bar are 100 wide and meet at the middle of the pane, 150,
    // which leaves 50 free at either end.
    EXPECT_EQ(r.frames.value("cpyButton").rect, QRectF(50, 560, 100, 40));
    EXPECT_EQ(r.frames.value("cancelButton").rect, QRectF(150, 560, 100, 40));
    // The grabber is centred, since (300 - 100) / 2 = 100, and its top lies 17 above the bottom
    // edge.
    EXPECT_EQ(r.dragHandler, QRectF(100, 583, 100, 4));
    EXPECT_EQ(r.frames.value("multiButton").rect.x(), 44 + 124);
    in = sized(300, 600);
    // The input is built anew just before, so that the mini map set earlier has no part in this
    // result. With the mask selected, the button's place is measured from the right edge: 300 -
    // 130 = 170, not 168.
    in.maskSelected = true;
    EXPECT_EQ(layout(in).frames.value("multiButton").rect.x(), 300 - 130);
}

// ---------------------------------------------------------------- control rules

QString shown(const QHash<QString, ControlState> &rules)
{
    QStringList names;
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it)
        if (it->shown)
            names << it.key();
    // QHash iterates in no fixed order. Sorting makes the joined text comparable with the table
    // below, whose names must therefore stand in alphabetical order with one space between them.
    names.sort();
    return names.join(QLatin1Char(' '));
}

TEST(QuickSearchRules, ControlsPerModeAndState)
{
    // RuleInput is filled by position, so a field added among these would shift the values of the
    // rows. After the mode, the rows vary in turn: selecting, read-only, document focus, mask
    // mode, zoomed, margin and the study mode.
    struct Case
    {
        const char *name;
        RuleInput in;
        const char *shownControls;
    } cases[] = {
        {"read-only organising", {Mode::Notes, false, true, false, false, false, false, 2},
         "layersButton moreButton snippetButton"},
        {"editing organising", {Mode::Notes, false, false, false, false, false, false, 2},
         "doneButton layersButton maskButton multiButton snippetButton swipeButton zoomButton"},
        {"margin read-only", {Mode::Notes, false, true, false, false, false, true, 2},
         "closeButton snippetButton"},
        {"margin editing", {Mode::Notes, false, false, false, false, false, true, 1},
         "closeButton maskButton multiButton snippetButton"},
        {"zoomed", {Mode::Notes, false, false, false, false, true, false, 2},
         "closeButton exportButton layersButton maskButton multiButton redoButton "
         "snippetButton swipeButton undoButton zoomButton"},
        {"multi-selection", {Mode::Notes, true, false, false, false, false, false, 2},
         "doneButton layersButton maskButton multiButton toggleAllButton"},
        {"mask mode", {Mode::Notes, false, false, false, true, false, false, 2},
         "layersButton maskButton snippetButton"},
        {"reading", {Mode::Notes, false, true, false, false, false, false, 0},
         "layersButton snippetButton tocButton"},
        {"document focus", {Mode::Notes, false, false, true, false, false, false, 1},
         "doneButton layersButton maskButton multiButton snippetButton swipeButton tocButton "
         "zoomButton"},
        {"all maps", {Mode::AllMaps, false, false, false, false, false, false, 2},
         "operationButton"},
        {"all maps selecting", {Mode::AllMaps, true, false, false, false, false, false, 2},
         "cancelButton cpyButton operationBar operationButton"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so a control that shows when it should not fails the case as
        // surely as one that does not show. For example, moreButton belongs to the read-only
        // outline in study mode 2, but not to the read-only one in mode 0.
        EXPECT_EQ(shown(controlRules(c.in)), QString::fromLatin1(c.shownControls));
    }
}

TEST(QuickSearchRules, MaskButtonEnabledAndSyncTitle)
{
    RuleInput in{Mode::Notes, false, false, false, false, false, false, 2};
    EXPECT_TRUE(controlRules(in).value("maskButton").enabled);
    // The conditions are turned one at a time and turned back before the next, so a failure points
    // to one of them. Editing and a note that cannot be edited disable the button independently of
    // each other.
    in.editing = true;
    EXPECT_FALSE(controlRules(in).value("maskButton").enabled);
    in.editing = false;
    in.noteEditable = false;
    EXPECT_FALSE(controlRules(in).value("maskButton").enabled);
    in.noteEditable = true;
    // The mask selection stays on for the last check too, which shows that margin mode hides the
    // title button even where the selection would show it.
    in.maskSelected = true;
    EXPECT_TRUE(controlRules(in).value("syncTitleButton").shown);
    in.margin = true;
    EXPECT_FALSE(controlRules(in).value("syncTitleButton").shown);
}

TEST(QuickSearchRules, ModesAndPlaceholders)
{
    // The arguments are the indices of the two segment controls. The second counts only while the
    // first is 1, where it separates the document contents (0) from all maps (1). With 0 or 2 in
    // front the result stays Notes.
    EXPECT_EQ(modeOf(0, 0), Mode::Notes);
    EXPECT_EQ(modeOf(0, 1), Mode::Notes);
    EXPECT_EQ(modeOf(1, 0), Mode::BookContents);
    EXPECT_EQ(modeOf(1, 1), Mode::AllMaps);
    EXPECT_EQ(modeOf(2, 1), Mode::Notes);
    // Study modes 1 and 3 share a placeholder, and 2 has its own. The stored text is divided
    // differently: notesSearchKey() puts 3 together with 2.
    EXPECT_EQ(placeholderKey(Mode::Notes, 1), "Search study notes(read mode)");
    EXPECT_EQ(placeholderKey(Mode::Notes, 2), "Search study notes");
    EXPECT_EQ(placeholderKey(Mode::Notes, 3), "Search study notes(read mode)");
    EXPECT_EQ(placeholderKey(Mode::AllMaps, 2), "Search all study notes");
}

// The field shows words, never a key: a key the program's text table does not give words to
// must read as English already.
TEST(QuickSearchRules, PlaceholdersShowWordsNotKeys)
{
    // Matches a text with a bracket anywhere or one made of a single run of letters. "Search study
    // notes(read mode)" therefore has to be given other words by the table, while "Search all
    // study notes" may pass as it stands.
    static const QRegularExpression keyLike(QStringLiteral(R"(\(|\)|^[A-Za-z]+$)"));
    for (Mode mode : {Mode::Notes, Mode::AllMaps}) {
        for (int studyMode = 0; studyMode <= 3; ++studyMode) {
            const QString key = placeholderKey(mode, studyMode);
            // An empty answer means that the table has no words for the key. The key itself would
            // then be on screen, so it is what gets checked.
            QString shown = englishtexts::sharedKeyText(key.toUtf8().constData());
            if (shown.isEmpty())
                shown = key;
            EXPECT_FALSE(keyLike.match(shown).hasMatch()) << shown.toStdString();
        }
    }
}

// ---------------------------------------------------------------- text store

// The store's writes captured, and its clock in the test's hand.
class TextStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The store is static and outlives a test, so texts from an earlier one have to go before
        // the hooks below start counting.
        SearchTextStore::reset();
        // Holds the write back instead of running it. One slot is enough, because the store is
        // expected to ask once for a whole run of changes; the counter shows whether it did.
        SearchTextStore::setScheduler([this](std::function<void()> write) {
            ++scheduled;
            pendingWrite = std::move(write);
        });
        // The store hands over the full map of one key, from notebook to text, so a later write
        // replaces the earlier map here. The counter rises once for each key written.
        SearchTextStore::setWriter(
            [this](const QString &key, const QVariantMap &map) { written[key] = map; ++writes; });
    }
    void TearDown() override
    {
        // Both hooks capture this fixture. Left in place, they would be called on a destroyed
        // object as soon as a later test used the store.
        SearchTextStore::reset();
        SearchTextStore::setScheduler({});
        SearchTextStore::setWriter({});
    }
    void tick()
    {
        // The slot is emptied before the write runs. A write that schedules another can then fill
        // it again without losing it, and a second tick with nothing pending does nothing.
        if (auto write = std::exchange(pendingWrite, {}))
            write();
    }

    std::function<void()> pendingWrite;
    QMap<QString, QVariantMap> written;
    int scheduled = 0;
    int writes = 0;
};

TEST_F(TextStoreTest, PerNotebookAndModeWithOneWritePerPause)
{
    const QString read = notesSearchKey(1), organise = notesSearchKey(2);
    EXPECT_EQ(read, "quillon_searchtext_read");
    EXPECT_EQ(organise, "quillon_searchtext");
    // Study modes 2 and 3 share one text for a notebook, so what is typed in one appears in the
    // other. Mode 1 keeps its own.
    EXPECT_EQ(notesSearchKey(3), organise);

    SearchTextStore::setText(QStringLiteral("a"), read, QStringLiteral("T1"));
    SearchTextStore::setText(QStringLiteral("ab"), read, QStringLiteral("T1"));
    SearchTextStore::setText(QStringLiteral("abc"), read, QStringLiteral("T1"));
    SearchTextStore::setText(QStringLiteral("other"), organise, QStringLiteral("T1"));
    SearchTextStore::setText(QStringLiteral("x"), read, QStringLiteral("T2"));
    // Read back at once, before anything reached the disk.
    EXPECT_EQ(SearchTextStore::text(read, QStringLiteral("T1")), "abc");
    EXPECT_EQ(SearchTextStore::text(organise, QStringLiteral("T1")), "other");
    EXPECT_EQ(SearchTextStore::text(read, QStringLiteral("T2")), "x");
    EXPECT_EQ(writes, 0);
    // Five changes across two keys and two notebooks ask for one write. When it runs, the reading
    // key gets {T1: abc, T2: x} and the organising key {T1: other}, which makes two calls of the
    // writer.
    EXPECT_EQ(scheduled, 1);
    tick();
    EXPECT_EQ(writes, 2); // one per key
    EXPECT_EQ(written[read].value("T1").toString(), "abc");
    EXPECT_EQ(written[read].value("T2").toString(), "x");
    EXPECT_EQ(written[organise].value("T1").toString(), "other");
}

TEST_F(TextStoreTest, EmptyIsKeptNullRemovesAndMissingIdentityIsIgnored)
{
    const QString key = notesSearchKey(2);
    SearchTextStore::setText(QStringLiteral("abc"), key, QStringLiteral("T1"));
    SearchTextStore::setText(QStringLiteral(""), key, QStringLiteral("T1"));
    const QString cleared = SearchTextStore::text(key, QStringLiteral("T1"));
    // Null and empty differ here. Empty means that the user cleared the field, and this is
    // remembered; null means that nothing is stored for the notebook. Code that treats the two
    // alike would lose the difference.
    EXPECT_FALSE(cleared.isNull());
    EXPECT_TRUE(cleared.isEmpty());
    tick();
    EXPECT_TRUE(written[key].contains("T1"));

    // A null text removes the notebook's entry. The next write then sends the map without T1
    // rather than with an empty value for it.
    SearchTextStore::setText(QString(), key, QStringLiteral("T1"));
    EXPECT_TRUE(SearchTextStore::text(key, QStringLiteral("T1")).isNull());
    tick();
    EXPECT_FALSE(written[key].contains("T1"));

    const int before = scheduled;
    SearchTextStore::setText(QStringLiteral("lost"), key, QString());
    SearchTextStore::setText(QStringLiteral("lost"), QString(), QStringLiteral("T1"));
    // A change without a notebook or without a key has nowhere to go. It must not even ask for a
    // write, so the count stays where it was.
    EXPECT_EQ(scheduled, before);
    EXPECT_TRUE(SearchTextStore::text(key, QString()).isNull());
}

// ---------------------------------------------------------------- the pane

class PaneHost : public QuickSearchHost
{
public:
    int studyMode() const override { return mode; }
    QString currentTopic() const override { return topic; }
    void setMindMapSearchText(const QString &text, bool) override { mapTexts << text; }
    // Answers from the last text recorded. Once the pane has sent an empty text, the map counts as
    // unfiltered again, whatever came before.
    bool mindMapHasSearchText() const override { return !mapTexts.isEmpty() && !mapTexts.last().isEmpty(); }
    bool perform(const QString &command, QObject *) override
    {
        // The command is recorded and then refused, so a test sees both that the pane asked and
        // how it behaves when nothing carries the command out.
        commands << command;
        return false;
    }
    bool rightMapMode() const override { return right; }
    bool focusSearch(const QString &text) override
    {
        // Refuses unless a test sets focusAvailable, and records nothing when it refuses. The list
        // therefore holds just the texts that were accepted.
        if (!focusAvailable)
            return false;
        focused << text;
        return true;
    }
    QWidget *documentSummaryView() override { return summary; }
    QWidget *documentSearchField() override { return summaryField; }
    QWidget *summary = nullptr;      // the document pane's results, with its own field
    QLineEdit *summaryField = nullptr;
    // Mode 2 is organising, whose texts are stored under "quillon_searchtext". Tests about reading
    // set it to 1 before they type.
    int mode = 2;
    bool right = false;
    QString topic = QStringLiteral("T1");
    QStringList mapTexts;
    QStringList commands;
    bool focusAvailable = false;
    QStringList focused; // the texts search focus narrowed to
};

// Runs a real controller against the recording host. It inherits the store's hooks, so typing in
// the pane fills the captured maps, and it replaces the pane's timers, so no test has to wait for
// a delay to pass.
class PaneTest : public TextStoreTest
{
protected:
    void SetUp() override
    {
        // The base goes first: the store has to be emptied and hooked before the pane begins to
        // use it.
        TextStoreTest::SetUp();
        // The pane keeps its zoom, swipe and title choices in the process's defaults and reads
        // them when it is made: each test starts from none, not from the last test's choices.
        for (const char *key : {"quillon_outline_zoom", "quillon_outline_swipemode",
                                "quillon_outlinezoom_swipemode", "quillon_synctitleandemphasis"})
            UserDefaults::standardUserDefaults()->removeObjectForKey(QString::fromLatin1(key));
        pane = std::make_unique<NoteQuickSearchController>(&host);
        pane->setScheduler([this](const QString &name, int delay, std::function<void()> step) {
            // Steps are kept by name, so scheduling one again replaces the waiting one, as a
            // restarted timer would. The delay is kept beside the step for tests that check it.
            steps[name] = {delay, std::move(step)};
        });
        pane->setCanceller([this] { steps.clear(); });
        pane->view()->resize(400, 500);
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), nullptr, [this](const Notification &n) {
                // The observer is registered for no particular name or sender, and the centre is
                // shared by the whole process. Posts by other objects, among them those the tests
                // send themselves, are dropped here.
                if (n.object != pane.get())
                    return;
                posted << n.name;
                if (n.name == QLatin1String("ShowHUD"))
                    messages << n.userInfo.value(QStringLiteral("message")).toString();
            });
    }
    void TearDown() override
    {
        // The order matters: the observer goes first, so that nothing is recorded while the pane
        // is taken down, and the store's hooks go last, so that they still stand while the pane is
        // destroyed.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        pane.reset();
        TextStoreTest::TearDown();
    }
    void run(const QString &name)
    {
        // take() removes the step before it runs, so the step may schedule itself again under the
        // same name. For a name that is not waiting it returns an empty function, and the check
        // below reports that. That check leaves run() but not the calling test.
        auto step = steps.take(name).second;
        ASSERT_TRUE(bool(step)) << qPrintable(name);
        step();
    }

    // Declared before the pane, which is given its address, so the host is still there when the
    // pane is destroyed.
    PaneHost host;
    std::unique_ptr<NoteQuickSearchController> pane;
    QMap<QString, std::pair<int, std::function<void()>>> steps;
    QObject observer;
    QStringList posted;
    QStringList messages; // of the "ShowHUD" posts
};

TEST_F(PaneTest, TypingStoresEveryChangeAndReloadsOnceAfterThePause)
{
    host.mode = 1;
    pane->refresh(); // shows the notebook
    // Drops what refresh() scheduled, so that the count below covers the typing alone.
    steps.clear();
    for (const char *text : {"a", "ab", "abc"})
        pane->searchBar()->setText(QString::fromLatin1(text));
    EXPECT_EQ(SearchTextStore::text(QStringLiteral("quillon_searchtext_read"), "T1"), "abc");
    // Three changes leave one waiting step, because they share the name "loadNotes". The store
    // already has "abc" at this point, while the list and the map hear of it when the step runs.
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.value("loadNotes").first, 500);
    EXPECT_TRUE(host.mapTexts.isEmpty());
    run("loadNotes");
    EXPECT_EQ(pane->tableView()->focusSearchText, "abc");
    EXPECT_EQ(host.mapTexts, QStringList{"abc"});
    EXPECT_TRUE(posted.contains("MindMapSelChanged"));
    // Organising keeps its own text for the same notebook.
    EXPECT_TRUE(SearchTextStore::text(QStringLiteral("quillon_searchtext"), "T1").isNull());

    pane->searchBar()->clear();
    EXPECT_EQ(SearchTextStore::text(QStringLiteral("quillon_searchtext_read"), "T1"), "");
    // The button follows the field at once; no step has been run since the text was cleared.
    EXPECT_FALSE(pane->control("focusButton")->isEnabled());
}

// Opened from a menu or a key, the pane takes the keyboard in the field it shows: its own in
// the notes, the document pane's in the documents (its own is hidden there, and typing went
// to the page).
TEST_F(PaneTest, TheKeyboardGoesToTheFieldShown)
{
    QWidget documents;
    auto *documentField = new QLineEdit(&documents);
    host.summary = &documents;
    host.summaryField = documentField;
    host.mode = 1;
    QWidget window;
    pane->view()->setParent(&window);
    window.resize(400, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus can be observed only in an active window, so the test has to stop here if the
    // window does not become one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (bool documentsScope : {false, true}) {
        SCOPED_TRACE(documentsScope ? "in the documents" : "in the notes");
        // Takes the keyboard out of the field of the previous pass, so that this pass shows the
        // pane moving it.
        window.setFocus();
        if (documentsScope) {
            pane->segControl()->setSelectedSegmentIndex(1);
            // The segment is set from code here, so the switch is called by hand, with the control
            // as its sender, to put the pane in the document scope.
            pane->switchMode(pane->segControl());
        }
        QLineEdit *shown = documentsScope ? documentField : pane->searchBar();
        shown->setText(QStringLiteral("typed before"));
        pane->setSelectTextOnAppear(true);
        // The request set above takes effect when the pane appears, so it goes through one full
        // disappearance first. The keyboard moves in a delayed step of its own, which run() then
        // calls.
        pane->beginAppearanceTransition(false, false);
        pane->view()->hide();
        pane->endAppearanceTransition();
        pane->beginAppearanceTransition(true, false);
        pane->view()->show();
        pane->endAppearanceTransition();
        run(QStringLiteral("selectSearchText"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == shown; }, 5000))
            << "the keyboard is in "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                            : "nothing");
        // The old words are selected, so that the next key typed replaces them.
        EXPECT_EQ(shown->selectedText(), QStringLiteral("typed before"));
    }
    // Qt deletes child widgets with their parent. The view is taken out before the local window
    // ends, because the pane still uses it in TearDown.
    pane->view()->setParent(nullptr);
}

// The words left in the field filter the notebook's map again whenever the pane comes back,
// also when it comes back over its own closing slide: going away it let the map show every
// note, and reopened halfway it heard no more of it, so the map stayed unfiltered under the
// words.
TEST_F(PaneTest, TheMapFiltersByTheWordsShownWheneverThePaneComesBack)
{
    SearchTextStore::setText(QStringLiteral("alpha"), notesSearchKey(2), QStringLiteral("T1"));
    QWidget window;
    pane->view()->setParent(&window);
    window.show();
    ASSERT_EQ(pane->searchBar()->text(), QStringLiteral("alpha"));
    // The first pass closes the pane completely before it returns. The second leaves out the hide
    // and the end of the transition, so that the appearance begins while the disappearance is
    // still under way.
    for (const bool turnedBack : {false, true}) {
        SCOPED_TRACE(turnedBack ? "reopened over its closing slide" : "reopened once closed");
        // Starts both passes from a map that is filtered, so the last entry shows what this
        // closing and this return did.
        host.mapTexts = {QStringLiteral("alpha")};
        pane->beginAppearanceTransition(false, true);
        EXPECT_EQ(host.mapTexts.last(), QString()) << "the map shows every note while it goes";
        if (!turnedBack) {
            pane->view()->hide();
            pane->endAppearanceTransition();
        }
        pane->beginAppearanceTransition(true, true);
        pane->view()->show();
        pane->endAppearanceTransition();
        // The empty text sent on leaving must be followed by the stored words again, whichever of
        // the two ways the pane came back.
        EXPECT_EQ(host.mapTexts.last(), QStringLiteral("alpha"));
        EXPECT_TRUE(pane->isAppearing());
    }
}

// Return in the field ends the typing, but the field passes the key on to the panes around it:
// it must still hold the keys when the window sees that Return, which the window otherwise
// takes as its own and makes a new note in the map behind.
TEST_F(PaneTest, AReturnInTheFieldReachesTheWindowAsTyping)
{
    struct Watch : QObject
    {
        QWidget *window = nullptr;
        QList<bool> returnsInField; // one per Return the window got: the field had the keys
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Looks at the focus at the moment the Return arrives at the window, since afterwards
            // the field gives the keys up anyway. Returning false lets the event go on to the
            // window.
            if (watched == window && event->type() == QEvent::KeyPress
                && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return)
                returnsInField << (qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr);
            return false;
        }
    } watch;
    QWidget window;
    watch.window = &window;
    window.installEventFilter(&watch);
    pane->view()->setParent(&window);
    window.resize(400, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit *field = pane->searchBar();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, QStringLiteral("alpha"));
    QTest::keyClick(field, Qt::Key_Return);
    // The list must hold exactly one true: no entry would mean that the Return stopped at the
    // field, false that the field let go of the keys too early, and a second entry that the window
    // got the key twice.
    ASSERT_EQ(watch.returnsInField, QList<bool>{true});
    // The field may give up the focus later than the key press itself, so this waits up to two
    // seconds instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, 2000)) << "Return ends the typing";
    pane->view()->setParent(nullptr);
}

TEST_F(PaneTest, ChangeTextAppliesAtOnceWithoutTouchingTheMap)
{
    pane->changeText(QStringLiteral("#tag"));
    EXPECT_EQ(pane->searchBar()->text(), "#tag");
    EXPECT_EQ(pane->tableView()->focusSearchText, "#tag");
    // Unlike typing, changeText() leaves no step waiting: field, list and store agree on return.
    // The map is not told, which callers that want it filtered have to know.
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(host.mapTexts.isEmpty());
    EXPECT_EQ(SearchTextStore::text(QStringLiteral("quillon_searchtext"), "T1"), "#tag");
}

TEST_F(PaneTest, EditAndViewSwitchTheButtons)
{
    auto visible = [this](const char *name) {
        // Reads the property the pane keeps for its rule. The pane's view is not on screen in this
        // test, so isVisible() would be false for all of the buttons.
        return !pane->control(QString::fromLatin1(name))->property("ruleHidden").toBool();
    };
    pane->refresh();
    // The outline starts read-only, and edit() and done() move between the first two rows of the
    // rules table: moreButton on one side, doneButton on the other.
    EXPECT_TRUE(visible("moreButton"));
    EXPECT_FALSE(visible("doneButton"));
    pane->edit(nullptr);
    EXPECT_FALSE(pane->tableView()->disableEdit);
    EXPECT_FALSE(visible("moreButton"));
    EXPECT_TRUE(visible("doneButton"));
    pane->done();
    EXPECT_TRUE(pane->tableView()->disableEdit);
    EXPECT_TRUE(visible("moreButton"));

    // All maps: no notebook, the flat list order, and "Edit Outline" does nothing.
    pane->segControl()->setSelectedSegmentIndex(1);
    pane->researchSegControl()->setSelectedSegmentIndex(1);
    pane->switchMode(pane->researchSegControl());
    EXPECT_TRUE(pane->tableView()->currTopic.isEmpty());
    EXPECT_EQ(pane->tableView()->sortType, 1);
    EXPECT_EQ(pane->searchBar()->placeholderText(), "Search all study notes");
    // The call is the same one that opened the outline for editing above. Here it must leave the
    // list closed to editing, because the search covers all maps.
    pane->edit(nullptr);
    EXPECT_TRUE(pane->tableView()->disableEdit);
}

// The all-notebooks search's operation button opens its menu: snippet rows and the
// multi-selection with its copy bar; the document contents give it nothing to act on.
TEST_F(PaneTest, TheOperationMenuSwitchesSnippetsAndStartsTheSelection)
{
    // Clicks the button and reads the menu out of the popover. Where no menu opens it returns an
    // empty list, which is what the document contents are expected to give.
    auto rows = [this] {
        static_cast<Button *>(pane->control(QStringLiteral("operationButton")))->click();
        QlUIPopoverController *popover = pane->popover();
        auto *menu = popover ? qobject_cast<QlUIMenuController *>(popover->contentViewController()) : nullptr;
        return menu ? menu->commandTable() : QVariantList();
    };
    pane->refresh();
    pane->segControl()->setSelectedSegmentIndex(1);
    pane->researchSegControl()->setSelectedSegmentIndex(1);
    pane->switchMode(pane->researchSegControl());
    const QVariantList shown = rows();
    ASSERT_EQ(shown.size(), 2);
    const QVariantMap snippets = shown[0].toMap();
    EXPECT_EQ(QlMenuCommands::resolveSelector(snippets.value("selector")), "snippet:");
    EXPECT_TRUE(snippets.value("switch").toBool());
    // The row is ticked while the fold scale is at most 1. The snippet button keeps to the same
    // limit: at 1.5 its image is "compactmode".
    EXPECT_EQ(snippets.value("checked").toBool(), pane->tableView()->foldScale() <= 1);
    const QVariantMap multi = shown[1].toMap();
    ASSERT_EQ(QlMenuCommands::resolveSelector(multi.value("selector")), "multiEdit:");
    // Sends the selector to the object stored in the row, as choosing it in the menu would. This
    // also has to close the popover, which is checked further down.
    ASSERT_TRUE(QlMenuCommands::send(multi.value("object"), multi.value("selector"), {}));
    EXPECT_TRUE(pane->tableView()->isEditing());
    for (const char *name : {"operationBar", "cpyButton", "cancelButton"})
        EXPECT_FALSE(pane->control(QString::fromLatin1(name))->isHidden()) << name;
    EXPECT_EQ(pane->popover(), nullptr); // the row closed the menu
    // Ends the selection started from the menu, so that the scope below is reached without one.
    pane->cancelSelect();

    pane->researchSegControl()->setSelectedSegmentIndex(0);
    pane->switchMode(pane->researchSegControl());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(PaneTest, ARightClickOnTheBarsOpensTheMoreMenuAndItsFocusNarrowsToTheSearch)
{
    host.focusAvailable = true;
    pane->refresh();
    // The click lands on a button of the top bar, which passes it on to the pane's bars.
    auto rightClick = [this] {
        QWidget *button = pane->control(QStringLiteral("filterButton"));
        // The event carries the local and the global position, as a real right click does. A
        // context menu event that a widget ignores goes on to its parent, which is how the click
        // on the button gets to the bars.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(button, &event);
        QlUIPopoverController *popover = pane->popover();
        auto *menu = popover ? qobject_cast<QlUIMenuController *>(popover->contentViewController()) : nullptr;
        QMap<QString, QVariantMap> rows;
        for (const QVariant &row : menu ? menu->commandTable() : QVariantList())
            rows.insert(QlMenuCommands::resolveSelector(row.toMap().value("selector")), row.toMap());
        return rows;
    };
    QMap<QString, QVariantMap> rows = rightClick();
    // The map is ordered by key, so the names come out alphabetically and not in the order of the
    // menu rows.
    ASSERT_EQ(rows.keys(), (QStringList{"focus:", "mask:", "toggleMultiEdit:"}));
    EXPECT_TRUE(rows["focus:"].value("disabled").toBool()); // nothing typed to focus on
    EXPECT_FALSE(rows["toggleMultiEdit:"].value("checked").toBool());

    pane->changeText(QStringLiteral("cell"));
    rows = rightClick();
    ASSERT_FALSE(rows["focus:"].value("disabled").toBool());
    ASSERT_TRUE(QlMenuCommands::send(rows["focus:"].value("object"), rows["focus:"].value("selector"), {}));
    EXPECT_EQ(host.focused, QStringList{"cell"});
    EXPECT_EQ(pane->popover(), nullptr);

    // The menu is opened again, because the previous one was closed by its choice and its rows
    // belong to it.
    rows = rightClick();
    ASSERT_TRUE(QlMenuCommands::send(rows["mask:"].value("object"), rows["mask:"].value("selector"), {}));
    EXPECT_TRUE(pane->tableView()->maskMode);
    EXPECT_EQ(pane->popover(), nullptr);
}

TEST_F(PaneTest, ZoomNeedsAnEditableOutlineWhileOrganising)
{
    pane->toggleZoomMode();
    // The toggle is remembered although it shows no effect yet. edit() alone then turns the zoom
    // on, and changing the study mode turns it off, so zoomMode() depends on the present state and
    // not on the toggle alone.
    EXPECT_FALSE(pane->zoomMode()); // read-only outline
    pane->edit(nullptr);
    EXPECT_TRUE(pane->zoomMode());
    host.mode = 1;
    EXPECT_FALSE(pane->zoomMode());
}

TEST_F(PaneTest, ResizeDragKeepsAtLeast80AndOnlyFromTheBottomEdge)
{
    struct Host : PaneHost
    {
        bool isNotesSearch(const QObject *) const override { return true; }
        double outlineHeight() const override { return height; }
        void setOutlineHeight(double h) override { height = h; }
        double height = 500;
    } resizing;
    NoteQuickSearchController floating(&resizing);
    floating.view()->resize(300, 500);
    // A drag starts only near the bottom edge: in a pane 500 high, y 459 is 41 above it and too
    // far, while y 470 is 30 above it and close enough.
    EXPECT_FALSE(floating.panShouldBegin(QPointF(100, 459)));
    EXPECT_TRUE(floating.panShouldBegin(QPointF(100, 470)));
    floating.panBegan(QPointF(100, 490)); // 10 above the bottom edge
    floating.panChanged(QPointF(100, 300));
    // The distance between pointer and edge is kept through the drag. It began 10 above the edge,
    // so moving to y 300 gives a height of 300 + 10 = 310.
    EXPECT_EQ(resizing.height, 310);
    EXPECT_EQ(floating.view()->height(), 310);
    floating.panChanged(QPointF(100, 20));
    // Moving to y 20 would give 20 + 10 = 30, which is raised to the least height of 80.
    EXPECT_EQ(resizing.height, 80);
    floating.setMarginMode(true);
    // The point is again 10 above the edge, now of a pane 80 high, so it is margin mode and not
    // the position that refuses the drag.
    EXPECT_FALSE(floating.panShouldBegin(QPointF(100, 70)));
    // The search in documents never resizes.
    EXPECT_FALSE(pane->panShouldBegin(QPointF(100, 490)));
}

TEST_F(PaneTest, EveryControlHasAnAccessibleName)
{
    for (const char *name :
         {"layersButton", "filterButton", "sortButton", "segControl", "researchSegControl",
          "toggleAllButton", "focusButton", "snippetButton", "operationButton", "tocButton",
          "splitButton", "moreButton", "zoomButton", "swipeButton", "closeSearchButton",
          "doneButton", "closeButton", "multiButton", "maskButton", "syncTitleButton",
          "exportButton", "undoButton", "redoButton", "cpyButton", "cancelButton", "searchBar"}) {
        QWidget *w = pane->control(QString::fromLatin1(name));
        // Stops at the first name the pane does not know, since the next line would go through a
        // null pointer.
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }
}

TEST_F(PaneTest, BoardCommandsWithoutABoardAreRefused)
{
    static_cast<Button *>(pane->control("undoButton"))->click();
    static_cast<Button *>(pane->control("filterButton"))->click();
    pane->focus();
    // Undo is the one command sent through perform(). The filter and the focus ask the host in
    // other ways, and the three refusals together make the three messages counted below.
    EXPECT_EQ(host.commands, QStringList{"undo:"});
    EXPECT_EQ(posted.count("ShowHUD"), 3);
    // The step that follows a successful focus must not be waiting after a refused one.
    EXPECT_FALSE(steps.contains("activeAfterFocus"));
}

TEST_F(PaneTest, TheFilterButtonOpensTheNotebooksPanelAndSearchesWhatItChooses)
{
    struct Host : PaneHost
    {
        bool showCardFilter(QObject *sender, const QString &topicid, const QString &text,
                            std::function<void(const QString &)> chosen) override
        {
            asked << topicid + QLatin1Char('|') + text;
            senders << sender;
            // Keeps the callback as an open panel would, so that the test can make several choices
            // later, one of them after the pane has gone.
            choose = std::move(chosen);
            return true;
        }
        QStringList asked;
        QList<QObject *> senders;
        std::function<void(const QString &)> choose;
    } filtering;
    auto quick = std::make_unique<NoteQuickSearchController>(&filtering);
    // Drops the delayed steps altogether. What the list and the map show below must therefore come
    // from the choice itself.
    quick->setScheduler([](const QString &, int, std::function<void()>) {});
    quick->view()->resize(400, 500);
    quick->refresh();
    auto *button = static_cast<Button *>(quick->control("filterButton"));
    quick->searchBar()->setText(QStringLiteral("#QA#"));
    button->click();
    ASSERT_EQ(filtering.asked, QStringList{"T1|#QA#"});
    EXPECT_EQ(filtering.senders.value(0), button);

    // A choice shows in the field and is searched at once, the map dimmed with it.
    filtering.choose(QStringLiteral("#QA# #OnlyQueue#"));
    EXPECT_EQ(quick->searchBar()->text(), "#QA# #OnlyQueue#");
    EXPECT_EQ(quick->tableView()->focusSearchText, "#QA# #OnlyQueue#");
    // This is the first text the map receives: the one typed before is still without its delayed
    // load, which was dropped.
    EXPECT_EQ(filtering.mapTexts.value(0), "#QA# #OnlyQueue#");
    EXPECT_TRUE(quick->control("focusButton")->isEnabled());
    filtering.choose(QString());
    EXPECT_FALSE(quick->control("focusButton")->isEnabled());

    // Across all maps the panel offers no notebook's own choices.
    quick->segControl()->setSelectedSegmentIndex(1);
    button->click();
    // Notebook and text are both empty across all maps, so just the separator is left.
    EXPECT_EQ(filtering.asked.value(1), "|");

    // A choice arriving after the pane has gone does nothing.
    quick.reset();
    // The callback is still held here although the controller is destroyed, so it must find out
    // for itself that the pane no longer exists.
    filtering.choose(QStringLiteral("late"));
}

// The close button points to the notebook pane's side once it moved; the snippet button shows
// the outline's fold once a pinch changed it.
TEST_F(PaneTest, ButtonImagesFollowTheNotebookPanesSideAndThePinch)
{
    auto image = [this](const char *name) {
        return pane->control(QString::fromLatin1(name))->property("imageName").toString();
    };
    EXPECT_EQ(image("closeButton"), "lefthide");
    // Changing the host's answer does nothing by itself; the image follows when the notification
    // arrives. It comes from an unrelated object, so the pane must accept it from senders other
    // than itself.
    host.right = true;
    QObject board;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterRightModeChanged"), &board, {});
    EXPECT_EQ(image("closeButton"), "righthide");

    EXPECT_EQ(image("snippetButton"), "fullmode");
    // The new scale is set first and announced afterwards, with the list as sender, in the order a
    // pinch would produce.
    pane->tableView()->setFoldScale(1.5);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("OutlinePinch"),
                                                              pane->tableView(), {});
    EXPECT_EQ(image("snippetButton"), "compactmode");
}

TEST_F(PaneTest, TheListsEmptyAreaTakesThePanesColour)
{
    // Beside the pages the pane takes the notebook's colour, not the page's white; the list's
    // viewport, below its last row, must follow it as the rest of the pane does.
    pane->setMarginMode(true);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"),
                                                              nullptr, {});
    const QColor background = pane->containerView()->palette().color(QPalette::Window);
    // If the pane were white, a list left at the default white would pass the checks below without
    // following anything.
    ASSERT_NE(background, QColor(Qt::white));
    const QPalette list = pane->tableView()->viewport()->palette();
    // Both roles are checked, because a view may fill its empty area with Base or with Window.
    EXPECT_EQ(list.color(QPalette::Base), background);
    EXPECT_EQ(list.color(QPalette::Window), background);
}

// A toggle that is on draws its title in the pane's own colour: without the tinted plate
// behind it, the title of Emphasis, Select or Sync title all but vanished into the pane.
TEST_F(PaneTest, AToggleThatIsOnStandsOnItsPlate)
{
    const QColor plate = QlTheme::color(QlTheme::Role::TintForSelected, QString());
    for (const char *name : {"maskButton", "multiButton", "syncTitleButton"}) {
        auto *b = qobject_cast<Button *>(pane->control(QString::fromLatin1(name)));
        ASSERT_NE(b, nullptr) << name;
        b->resize(80, 30);
        // The theme is applied before the button is switched on, so that the grab shows the
        // colours of the current theme.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"),
                                                                  nullptr, {});
        b->setSelected(true);
        // The sample is taken at half the width and 15 percent of the height. In a grab of 80 by
        // 30 pixels that is the point (40, 4), near the upper edge and clear of the letters.
        const QImage shot = b->grab().toImage();
        // Beside the title, at mid height, the plate shows.
        const QColor beside = shot.pixelColor(shot.width() / 2, int(shot.height() * 0.15));
        // Adds up the differences of the three colour channels and allows a small sum, so slight
        // blending passes while the bare pane colour behind the button does not.
        EXPECT_LT(std::abs(beside.red() - plate.red()) + std::abs(beside.green() - plate.green()) +
                      std::abs(beside.blue() - plate.blue()),
                  30)
            << name << " shows " << qPrintable(beside.name());
        b->setSelected(false);
    }
}

TEST_F(PaneTest, TappedResultPublishesTheSearchAsAShortcutASecondLater)
{
    QVariantMap published;
    QObject listener;
    NotificationCenter::defaultCenter()->addObserver(
        &listener, QStringLiteral("SetShortcutUserActivity"), nullptr,
        [&](const Notification &n) { published = n.userInfo; });
    // From outside the pane: not this pane's result.
    QObject stranger;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshSearchMindMapShortcut"), &stranger, {});
    // The sender decides: a post from an object outside the pane must not even start the delay.
    EXPECT_FALSE(steps.contains("delaySetShortcut"));
    // Without a search text nothing is published.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshSearchMindMapShortcut"), pane->tableView(), {});
    ASSERT_TRUE(steps.contains("delaySetShortcut"));
    EXPECT_EQ(steps.value("delaySetShortcut").first, 1000);
    // The step is scheduled without looking at the text. It finds the search empty when it runs
    // and publishes nothing.
    run("delaySetShortcut");
    EXPECT_TRUE(published.isEmpty());

    pane->changeText(QStringLiteral("cell"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshSearchMindMapShortcut"), pane->tableView(), {});
    run("delaySetShortcut");
    // The listener's callback refers to a local variable, so it is removed before the test
    // function ends.
    NotificationCenter::defaultCenter()->removeObserver(&listener);
    EXPECT_EQ(published.value("type").toString(), "Ambrel.Tamsel.SearchMindMap");
    EXPECT_EQ(published.value("suggestedInvocationPhrase").toString(), "cell");
    const QVariantMap data = published.value("userInfo").toMap();
    EXPECT_EQ(data.value("topicid").toString(), "T1");
    EXPECT_EQ(data.value("keywords").toString(), "cell");
    EXPECT_EQ(data.value("mode").toInt(), 2);
    QStringList keys = published.value("requiredUserInfoKeys").toStringList();
    // The order of the keys carries no meaning, so they are sorted before the comparison.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"allrange", "keywords", "mode", "topicid"}));
}

TEST_F(PaneTest, CopyMenuOffersThreeModesAndNoneActsOnAnEmptySelection)
{
    // The program's words for the keys every context shares, while the test runs.
    struct EnglishWords final : QTranslator
    {
        EnglishWords() { QCoreApplication::installTranslator(this); }
        ~EnglishWords() override { QCoreApplication::removeTranslator(this); }
        // A translator that has loaded no file reports itself as empty. This one answers from the
        // program's own table, so it says that it has texts.
        bool isEmpty() const override { return false; }
        QString translate(const char *, const char *key, const char *, int) const override
        {
            // The context is ignored, so the same key gets the same words wherever it is used. The
            // destructor removes the translator again, and later tests are not affected.
            return englishtexts::sharedKeyText(key);
        }
    } words;
    // Starts the selection with no note chosen, which is why the three entries of the copy menu
    // must be disabled.
    pane->multiEdit();
    // Puts something recognisable on the clipboard. Otherwise a cut that left the clipboard alone
    // could not be told from one that emptied it.
    QGuiApplication::clipboard()->setText(QStringLiteral("left over"));
    static_cast<Button *>(pane->control("cpyButton"))->click();
    PopupActionMenu *menu = pane->copyMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (const PopupActionMenuItemPtr &item : menu->items()) {
        titles << item->title();
        EXPECT_FALSE(item->enabled()) << qPrintable(item->title());
    }
    EXPECT_EQ(titles, (QStringList{"Reference", "Clone", "CUT"}));
    for (PopupActionMenuItemView *row : menu->itemViews())
        EXPECT_FALSE(row->findChild<QAbstractButton *>()->accessibleName().isEmpty());

    // Run anyway (a key or script): the clipboard is emptied, zero is reported and the
    // selection ends.
    menu->items().at(2)->actionBlock()();
    // The plain text put there earlier is not of this type, so a null result would mean that the
    // cut did not replace it.
    auto *items = qobject_cast<const QlPasteboardItems *>(QGuiApplication::clipboard()->mimeData());
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->items().isEmpty());
    EXPECT_EQ(posted.count("ShowHUD"), 1);
    EXPECT_EQ(messages, QStringList{"Notes cut: 0. They move where they are pasted."});
    EXPECT_TRUE(pane->control("cpyButton")->isHidden());
    EXPECT_FALSE(pane->tableView()->isEditing());
}

} // namespace
