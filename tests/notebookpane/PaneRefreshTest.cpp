// SPDX-License-Identifier: AGPL-3.0-or-later
// Refresh after database changes (routing, origin flags, reload counts of a burst) and the
// routes that open a note.
#include "PaneFixture.h"

#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

using mindmap::MindMapScrollView;

namespace {

// The object tells the pane where a change came from. Tests choose a route by passing a view of
// the same window, a widget inside the pane's own views or a widget of another window.
void post(const QString &name, QObject *object, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// A pane showing outline and map side by side, with its first loads done.
NoteSearchViewController &sideBySide(PaneFixture &f)
{
    // Set before the pane is made, so that its first loads already run with both views present.
    f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
    NoteSearchViewController &pane = f.make();
    // These checks are EXPECT because a fatal ASSERT needs a function returning void. A failure
    // here is recorded and the calling test still goes on.
    EXPECT_TRUE(f.settle());
    EXPECT_TRUE(pane.noteTableView() && pane.noteMindMap());
    return pane;
}

// A snapshot of the pane's running counters. The first loads already raise them, so tests compare
// differences against a snapshot and not absolute numbers.
struct Counts
{
    int outline, map, scrolls;
};

// Polls every 10 ms and gives up silently after 10 seconds, so the caller must check the outcome
// itself afterwards. The condition is tested before the clock, so one that already holds returns
// without waiting.
template <typename Done>
void waitFor(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        PaneFixture::wait(10);
}

// The values fill the struct by position, so their order must follow the fields: outline, map,
// scrolls.
Counts counts(const NoteSearchViewController &pane)
{
    return {pane.outlineReloads(), pane.mapReloads(), pane.mapScrolls()};
}

} // namespace

// The loop makes notes 10 to 59, which is where the 50 pending notes and the final selection of
// note 59 come from.
TEST(PaneRefresh, ABurstAboutManyNotesCostsOneReloadOfEachView)
{
    PaneFixture f;
    for (int n = 10; n < 60; ++n)
        f.addNote(n, QStringLiteral("Excerpt %1").arg(n), PaneFixture::nid(1));
    NoteSearchViewController &pane = sideBySide(f);
    // Taken after the first loads have settled, so that whatever is counted from here on belongs
    // to the burst.
    const Counts before = counts(pane);
    // Posted by the reader's views (another object of the same window) as excerpts are made.
    for (int n = 10; n < 60; ++n)
        post(QStringLiteral("RefreshAfterDBChange"), f.board->view(),
             {{QStringLiteral("topicid"), PaneFixture::kTopic},
              {QStringLiteral("note"), QVariant::fromValue(f.note(n))}});
    EXPECT_EQ(pane.outlineReloads(), before.outline); // nothing at once
    // Each post names a different note, and the pane collects them until the reload instead of
    // keeping just the latest.
    EXPECT_EQ(pane.updateMindMapNotes().size(), 50);  // the map goes to all of them
    // Wait for the outcome, not for a fixed time: on a loaded machine the reloads and the
    // later scroll may all fall due within one wait.
    waitFor([&] { return pane.mapScrolls() > before.scrolls; });
    // Without this second wait a surplus reload arriving after the scroll would go unnoticed, and
    // the exact counts below would prove nothing.
    ASSERT_TRUE(f.settle()); // anything still to come is pending now
    EXPECT_EQ(pane.outlineReloads(), before.outline + 1);
    EXPECT_EQ(pane.mapReloads(), before.map + 1);
    EXPECT_EQ(pane.lastOutlineSelection(), PaneFixture::nid(59)); // the last one is selected
    EXPECT_EQ(pane.mapScrolls(), before.scrolls + 1);
    // The reload uses up the collected notes, so a later burst starts from an empty list.
    EXPECT_TRUE(pane.updateMindMapNotes().isEmpty());
}

TEST(PaneRefresh, OnceItsLoadsRestTheStoresCachedPagesGo)
{
    // Enough stored text that reading the notebook fills SQLite's cache of file pages.
    PaneFixture f;
    // 390 notes of at least 1500 characters make 585,000 characters, more than twice the 256 KiB
    // the cache is expected to exceed below.
    for (int n = 10; n < 400; ++n)
        f.addNote(n, QStringLiteral("Note %1 ").arg(n) + QString(1500, QLatin1Char('x')), PaneFixture::nid(1));
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    // Saving and then releasing comes before the pane is made, so that the pages measured
    // afterwards are those its own loading brought in.
    ASSERT_TRUE(ctx->save().ok());
    ctx->releaseCachedPages();
    NoteSearchViewController &pane = sideBySide(f);
    // This is 65,536 bytes. Below it the pages count as gone, above four times as much they count
    // as held; the gap between keeps the test from depending on an exact cache size.
    constexpr qint64 kLetGo = 64 << 10;
    // Loaded, the pages are still held for a while; then they go, and the views show the same.
    EXPECT_GT(ctx->cachedPageBytes(), 4 * kLetGo);
    waitFor([&] { return ctx->cachedPageBytes() < kLetGo; });
    EXPECT_LT(ctx->cachedPageBytes(), kLetGo);
    // A reload reads the pages again and lets them go again once it rests.
    const Counts before = counts(pane);
    post(QStringLiteral("RefreshAfterDBChange"), f.board->view(),
         {{QStringLiteral("topicid"), PaneFixture::kTopic}, {QStringLiteral("note"), QVariant::fromValue(f.note(200))}});
    // Both conditions are needed: the reload must have been counted and its pages must be in the
    // cache, or the wait for their release below could end before there was anything to release.
    waitFor([&] { return pane.outlineReloads() > before.outline && ctx->cachedPageBytes() > 4 * kLetGo; });
    EXPECT_GT(ctx->cachedPageBytes(), 4 * kLetGo);
    waitFor([&] { return ctx->cachedPageBytes() < kLetGo; });
    EXPECT_LT(ctx->cachedPageBytes(), kLetGo);
    // Note 399 is the last one added. Finding it in the outline after the pages went shows that
    // the rows outlive the cache.
    EXPECT_EQ(pane.noteTableView()->indexOfNote(f.note(399)) >= 0, true);
}

// Each row of the table is one change with the reloads and scrolls it should cause. A view that
// posted the change itself is not reloaded, while the other one is.
TEST(PaneRefresh, RoutingOfDatabaseChanges)
{
    struct Case
    {
        const char *name;
        int from; // 0 another view of the window, 1 the outline, 2 the map
        // Merged over the basic info, so an entry can add a key or replace one: the row "no note"
        // overwrites the note with an invalid value.
        QVariantMap extra;
        // An empty string means the key "topicid" is left out of the post altogether.
        QString topic;
        // Expected increases over the snapshot, not totals.
        int outline, map, scrolls;
        bool selects;
    } cases[] = {
        {"a new excerpt", 0, {}, PaneFixture::kTopic, 1, 1, 1, true},
        {"no note", 0, {{"note", QVariant()}}, PaneFixture::kTopic, 1, 1, 0, false},
        {"noupdate reloads without moving", 0, {{"noupdate", true}}, PaneFixture::kTopic, 1, 1, 0, false},
        {"from inside the outline", 1, {}, PaneFixture::kTopic, 0, 1, 1, false},
        {"from inside the map", 2, {}, PaneFixture::kTopic, 1, 0, 0, true},
        {"another notebook", 0, {}, QStringLiteral("OTHER"), 0, 0, 0, false},
        {"no notebook named: this one", 0, {}, QString(), 1, 1, 1, true},
        {"onlyOthers from this window", 0, {{"onlyOthers", true}}, PaneFixture::kTopic, 0, 0, 0, false},
    };
    // Every case gets its own fixture and pane, so no counter, selection or pending reload carries
    // over from the row before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        NoteSearchViewController &pane = sideBySide(f);
        const Counts before = counts(pane);
        // For the two inner origins the object is a widget within the view, not the view the pane
        // hands out, so the pane has to recognise what lies inside its views. The casts give the
        // branches a common pointer type.
        QObject *object = c.from == 1 ? static_cast<QObject *>(pane.noteTableView()->viewport())
                          : c.from == 2 ? static_cast<QObject *>(pane.noteMindMap()->mindmapView())
                                        : f.board->view();
        // The note is given by its id here, while the burst test passes the note object; the pane
        // takes either form.
        QVariantMap info{{QStringLiteral("note"), PaneFixture::nid(2)}};
        if (!c.topic.isEmpty())
            info.insert(QStringLiteral("topicid"), c.topic);
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            info.insert(it.key(), it.value());
        post(QStringLiteral("RefreshAfterDBChange"), object, info);
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(pane.outlineReloads() - before.outline, c.outline);
        EXPECT_EQ(pane.mapReloads() - before.map, c.map);
        EXPECT_EQ(pane.mapScrolls() - before.scrolls, c.scrolls);
        // The last selection says something about this post only if the outline was reloaded, so
        // the rows expecting no outline reload skip it, whatever their "selects" says.
        if (c.outline) {
            EXPECT_EQ(pane.lastOutlineSelection(), c.selects ? PaneFixture::nid(2) : QString());
        }
    }
}

TEST(PaneRefresh, LockedFocusAndOtherWindows)
{
    PaneFixture f;
    NoteSearchViewController &pane = sideBySide(f);
    // Set once the first loads are done. With the focus locked the change still reloads the
    // outline, but it neither selects the note nor scrolls the map to it.
    f.board->lockFocus = true;
    Counts before = counts(pane);
    post(QStringLiteral("RefreshAfterDBChange"), f.board->view(),
         {{QStringLiteral("topicid"), PaneFixture::kTopic}, {QStringLiteral("note"), PaneFixture::nid(3)}});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(pane.outlineReloads() - before.outline, 1);
    EXPECT_EQ(pane.lastOutlineSelection(), QString());
    EXPECT_EQ(pane.mapScrolls(), before.scrolls);

    // "RefreshMap" is for the posting window only; a database change of another window's
    // views still concerns this pane.
    QlWindow other;
    auto *elsewhere = new QWidget;
    other.setCentralWidget(elsewhere);
    before = counts(pane);
    post(QStringLiteral("RefreshMap"), elsewhere, {});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(pane.outlineReloads(), before.outline);
    post(QStringLiteral("RefreshMap"), f.board->view(), {{QStringLiteral("flags"), 1}});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(pane.outlineReloads(), before.outline);
    // The snapshot was taken before the post from the other window, so an increase of exactly one
    // also shows that the earlier post left the map alone.
    EXPECT_EQ(pane.mapReloads(), before.map + 1);
    post(QStringLiteral("RefreshAfterDBChange"), elsewhere, {{QStringLiteral("topicid"), PaneFixture::kTopic}});
    ASSERT_TRUE(f.settle());
    // Still measured from the same snapshot: of the three posts, only this last one reloads the
    // outline.
    EXPECT_EQ(pane.outlineReloads(), before.outline + 1);
}

TEST(PaneRefresh, HiddenNotesAreCountedAgainAfterAChange)
{
    PaneFixture f;
    NoteSearchViewController &pane = sideBySide(f);
    EXPECT_FALSE(pane.hasHiddenNotes());
    // Hidden after the pane has loaded, so its answer stays at the old value until a reload counts
    // again.
    f.note(3)->setHidden(true);
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    post(QStringLiteral("RefreshAfterDBChange"), f.board->view(), {{QStringLiteral("topicid"), PaneFixture::kTopic}});
    EXPECT_FALSE(pane.hasHiddenNotes()); // with the burst's reloads, not at each post
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(pane.hasHiddenNotes());
}

TEST(PaneRefresh, ReloadDigestNotesOnlyForThisNotebook)
{
    PaneFixture f;
    NoteSearchViewController &pane = sideBySide(f);
    Counts before = counts(pane);
    // The post names no notebook, so the pane must go by the note's own "topicid".
    post(QStringLiteral("ReloadDigestNotes"), f.board->view(), {{QStringLiteral("note"), PaneFixture::nid(2)}});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(pane.outlineReloads(), before.outline + 1);
    EXPECT_EQ(pane.mapReloads(), before.map + 1);
    // Moves note 3 to another notebook. The same kind of post about it then leaves the outline as
    // it is.
    f.note(3)->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("OTHER"));
    before = counts(pane);
    post(QStringLiteral("ReloadDigestNotes"), f.board->view(), {{QStringLiteral("note"), PaneFixture::nid(3)}});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(pane.outlineReloads(), before.outline);
}

// Each row gives a request and the full list of posts it should lead to, in order; an extra or
// swapped post fails the comparison.
TEST(PaneOpening, RoutesOfANoteRequest)
{
    struct Case
    {
        const char *name;
        QVariantMap request;
        // The two card rows differ only in this value: with 2 the card opens without the popup
        // editor, with 3 the editor is posted too.
        int study;
        QStringList posts;
        // The side-notes column's popup editor, open without a note line, pages to the note.
        bool editorPages = false;
    } cases[] = {
        {"a click opens the document and the popup editor",
         {{"noteid", PaneFixture::nid(2)}, {"NoteClick", true}}, 2,
         {"openLinkWithNote", "DismissSummary", "PopupEditNote"}},
        {"no click: the document only", {{"noteid", PaneFixture::nid(2)}}, 2,
         {"openLinkWithNote", "DismissSummary"}},
        {"nodismiss keeps the summary", {{"noteid", PaneFixture::nid(2)}, {"nodismiss", true}}, 2,
         {"openLinkWithNote"}},
        {"to the map", {{"noteid", PaneFixture::nid(2)}, {"MindMap", true}}, 2,
         {"openLinkWithNote", "DismissSummary", "GoMindMap"}},
        {"to the map, unknown note", {{"noteid", "missing"}, {"MindMap", true}}, 2,
         {"openLinkWithNote", "DismissSummary"}},
        {"noaction", {{"noteid", PaneFixture::nid(2)}, {"noaction", true}}, 2, {}},
        {"a card outside exercise", {{"noteid", PaneFixture::nid(4)}, {"NoteClick", true}}, 2,
         {"openLinkWithNote", "DismissSummary"}},
        {"a card in exercise", {{"noteid", PaneFixture::nid(4)}, {"NoteClick", true}}, 3,
         {"openLinkWithNote", "DismissSummary", "PopupEditNote"}},
        {"the open editor pages to the note", {{"noteid", PaneFixture::nid(2)}, {"NoteClick", true}},
         2, {"openLinkWithNote", "DismissSummary"}, true},
        {"a note line asked for: the editor is opened anew",
         {{"noteid", PaneFixture::nid(2)}, {"NoteClick", true}, {"hasNoteLine", true}}, 2,
         {"openLinkWithNote", "DismissSummary", "PopupEditNote"}, true},
        {"forced: the editor is opened anew",
         {{"noteid", PaneFixture::nid(2)}, {"NoteClick", true}, {"forceUpdate", true}}, 2,
         {"openLinkWithNote", "DismissSummary", "PopupEditNote"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        f.addNote(4, QStringLiteral("Card"))->setFlashcard(true);
        f.make();
        f.board->study = c.study;
        f.board->editorPages = c.editorPages;
        // Created after the pane, so posts made while it was set up are not recorded. It listens
        // for these four names only.
        PostRecorder rec({"openLinkWithNote", "DismissSummary", "PopupEditNote", "GoMindMap"});
        post(QStringLiteral("OpenBookDigestView"), f.board->view(), c.request);
        EXPECT_LE(rec.posts.size(), 2); // the editor and the map wait 0.2 s
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(rec.names(), c.posts);
        // The names alone would not show that the right note was sent, so the contents of the
        // delayed posts are checked too.
        for (const Notification &n : rec.posts) {
            if (n.name == QLatin1String("PopupEditNote")) {
                EXPECT_EQ(n.userInfo.value(QStringLiteral("note")).value<QlBookNote *>()->noteid(),
                          c.request.value(QStringLiteral("noteid")).toString());
            }
            if (n.name == QLatin1String("GoMindMap")) {
                EXPECT_EQ(n.userInfo.value(QStringLiteral("notes")).toList().size(), 1);
            }
        }
        // Paging and posting exclude each other. With the editor open, a plain click pages it to
        // note 2 and posts no "PopupEditNote"; asking for a note line posts it and leaves the
        // paged id empty.
        if (c.posts.contains("PopupEditNote") || !c.editorPages)
            EXPECT_TRUE(f.board->editorPagedTo.isEmpty());
        else
            EXPECT_EQ(f.board->editorPagedTo, c.request.value(QStringLiteral("noteid")).toString());
    }
}

TEST(PaneOpening, OtherWindowsAndDecks)
{
    PaneFixture f;
    f.make();
    PostRecorder rec({"openLinkWithNote", "PopupEditNote"});
    QlWindow other;
    auto *elsewhere = new QWidget;
    other.setCentralWidget(elsewhere);
    post(QStringLiteral("OpenBookDigestView"), elsewhere,
         {{QStringLiteral("noteid"), PaneFixture::nid(2)}, {QStringLiteral("NoteClick"), true}});
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(rec.posts.isEmpty());
    // In a deck, a note that has no card there opens nothing.
    f.board->setContextIndex(2);
    post(QStringLiteral("OpenBookDigestView"), f.board->view(),
         {{QStringLiteral("noteid"), PaneFixture::nid(2)}, {QStringLiteral("NoteClick"), true}});
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(rec.posts.isEmpty());
    // A card of the deck opened while the deck is off screen is where its review goes on.
    f.addNote(5, QStringLiteral("Card"))->setFlashcard(true);
    f.board->viewHidden = true;
    post(QStringLiteral("OpenBookDigestView"), f.board->view(),
         {{QStringLiteral("noteid"), PaneFixture::nid(5)}, {QStringLiteral("NoteClick"), true}});
    ASSERT_TRUE(f.settle());
    const QVariantMap progress =
        UserDefaults::standardUserDefaults()->dictionaryForKey("quillon_flashcards_progressmap");
    // Progress is stored under the compact JSON text of the deck's filter, here one list of
    // topics, so the key built here must match the pane's character for character. The value is
    // the card's id.
    EXPECT_EQ(progress.value(QString::fromUtf8(compactJson(
                  QVariantMap{{"topics", QStringList{PaneFixture::kTopic}}}))).toString(),
              PaneFixture::nid(5));
    f.board->viewHidden = false;
    // Drops what opening the card has posted, so that the next comparison sees one request alone.
    rec.posts.clear();
    // "FocusInPopupEdit" opens the editor at once.
    post(QStringLiteral("FocusInPopupEdit"), f.board->view(),
         {{QStringLiteral("noteid"), PaneFixture::nid(2)}, {QStringLiteral("NoteClick"), true}});
    // Checked without settling, as the post must already be there. The deck is still the context
    // and note 2 has no card in it, so this route does not demand a card as "OpenBookDigestView"
    // does.
    EXPECT_EQ(rec.names(), QStringList{QStringLiteral("PopupEditNote")});
}

TEST(PanePlacing, ANewNoteGetsAPlaceInViewOnlyWithTheMapOnScreen)
{
    PaneFixture f;
    NoteSearchViewController &pane = f.make();
    // Waits for the map's first load, not for a time: a loaded busy machine takes longer.
    for (int i = 0; i < 500 && pane.mapReloads() < 1; ++i)
        PaneFixture::wait(10);
    ASSERT_GE(pane.mapReloads(), 1);
    QlBookNote *fresh = f.addNote(20, QStringLiteral("New excerpt"), PaneFixture::nid(1));
    // Clears any position the note already has, so that a valid point later can come only from the
    // placing under test.
    fresh->setPrimitiveValue(QStringLiteral("mindpos"), QVariant());
    f.board->display = 2; // the document alone
    // A refusal must also leave the note without a position, which the next check reads back.
    EXPECT_FALSE(pane.initMindmapPosition(fresh));
    EXPECT_FALSE(fresh->pointValueFromMindposWithSizeMindmapOffset(pane.noteMindMap()->mindmapSize(),
                                                                   pane.noteMindMap()->mindmapOffset())
                     .isValid());
    f.board->display = 0;
    ASSERT_TRUE(pane.initMindmapPosition(fresh));
    MindMapScrollView *map = pane.noteMindMap();
    const QVariant p = fresh->pointValueFromMindposWithSizeMindmapOffset(map->mindmapSize(), map->mindmapOffset());
    ASSERT_TRUE(p.isValid());
    // The middle of what the map shows, in canvas units whatever the zoom.
    const QRectF visible = map->visibleCanvasRect();
    // The place is shifted from the centre by fixed canvas amounts: a centre of (400, 300) gives
    // (150, 400). A deviation of one unit is allowed.
    EXPECT_NEAR(p.toPointF().x(), visible.center().x() - 250, 1);
    EXPECT_NEAR(p.toPointF().y(), visible.center().y() + 100, 1);
    // A note made in the outline beside the map gets its place the same way.
    QlBookNote *typed = f.addNote(21, QStringLiteral("Typed in the outline"), PaneFixture::nid(1));
    typed->setPrimitiveValue(QStringLiteral("mindpos"), QVariant());
    // Goes through the host interface the outline uses, not through the pane's own method. The
    // view has not moved, so this note lands on the very same point as the first.
    static_cast<OutlineHost &>(pane).placeNewNoteOnMap(typed);
    EXPECT_EQ(typed->pointValueFromMindposWithSizeMindmapOffset(map->mindmapSize(), map->mindmapOffset()),
              p);
    pane.switchOutline();
    // The note still has its position from before; the result tells whether a map was there to
    // place it on, not whether the note has a place.
    EXPECT_FALSE(pane.initMindmapPosition(fresh)); // no map
}

// A change made elsewhere (another view of the window, a sync) reloads the outline: a reader
// scrolled into the notebook stays at the note read, though a note above it went.
TEST(PaneRefresh, AChangeFromElsewhereKeepsTheOutlineAtTheNoteInView)
{
    PaneFixture f;
    for (int n = 10; n < 210; ++n)
        f.addNote(n, QStringLiteral("Note %1").arg(n));
    NoteSearchViewController &pane = sideBySide(f);
    DigestTableView *outline = pane.noteTableView();
    ASSERT_TRUE(outline);
    // The rows must be there before scrolling, or row 150 would not exist yet.
    waitFor([&] { return outline->totalRows() >= 200; });
    outline->scrollToRow({0, 150}, VirtualTableView::ScrollPosition::Top);
    const QList<TableIndex> before = outline->indexesForVisibleRows();
    ASSERT_FALSE(before.isEmpty());
    const QString read = outline->rowFromIndexPath(before.first())->noteid;
    // The distance of the row from the upper edge of the view. If the row lies at 3000 and the
    // view is scrolled to 2990, it is 10, and it stays 10 when both shrink by the height of a
    // removed row.
    const qreal top = outline->rectForRow(before.first()).top() - outline->contentOffset();
    // Row 20 lies well above the rows in view, so its removal shifts every visible row up by one
    // index.
    const QString above = outline->rowFromIndexPath({0, 20})->noteid;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    tool->managedObjectContext()->deleteObject(tool->getNoteFromId(above));
    ASSERT_TRUE(tool->managedObjectContext()->save().ok());
    const int reloads = pane.outlineReloads();
    // Read before the post: the outline still shows the deleted note until it reloads, and the
    // wait below looks for one row fewer.
    const int rows = outline->totalRows();
    post(QStringLiteral("RefreshAfterDBChange"), f.board->view(),
         {{QStringLiteral("topicid"), PaneFixture::kTopic}});
    waitFor([&] { return pane.outlineReloads() > reloads && outline->totalRows() == rows - 1; });
    // Needed although the wait asked the same, since that wait ends without a word when its time
    // runs out.
    ASSERT_EQ(outline->totalRows(), rows - 1);
    const QList<TableIndex> after = outline->indexesForVisibleRows();
    ASSERT_FALSE(after.isEmpty());
    // Compared by id, because the index of the first visible row has changed with the deletion. As
    // std::string the ids appear as plain text in a failure message.
    EXPECT_EQ(outline->rowFromIndexPath(after.first())->noteid.toStdString(), read.toStdString());
    EXPECT_EQ(outline->rectForRow(after.first()).top() - outline->contentOffset(), top);
}
