// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <mindmap/MapCoordinates.h>
#include <mindmap/MapEventPass.h>
#include <mindmap/MindMapBuilder.h>
#include <mindmap/MindMapNote_p.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>

#include <ThreadRefusal.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <model/QlAppServices.h>

#include <functional>
#include <thread>

#include <unistd.h>

using namespace mindmap;

namespace maptest {
namespace {

class BuilderTest : public MapFixture
{
protected:
    MapLoadResult load(const QList<int> &ids, bool editable, int mapStyle = 0)
    {
        topic()->setMapStyle(mapStyle);
        QList<QlBookNote *> notes;
        for (int id : ids)
            notes.push_back(note(id));
        MapBuildOptions options;
        options.editable = editable;
        options.canvasSize = QSizeF(102400, 102400);
        return getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());
    }
    static MindMapNote *find(const MapLoadResult &r, int n)
    {
        for (const NodePtr &p : r.notes)
            if (p->noteid() == nid(n))
                return p.get();
        return nullptr;
    }
};

TEST_F(BuilderTest, EmptyInputGivesEmptyResult)
{
    MapLoadResult r = load({}, true);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.links.empty());
    EXPECT_TRUE(r.reverse.isEmpty());
}

TEST_F(BuilderTest, LoopBetweenTwoNotesKeepsTheNewerParentOnEditableMaps)
{
    addNote(1, {{"notetitle", "A"}, {"mindlinks", nid(2)}});
    addNote(2, {{"notetitle", "B"}, {"mindlinks", nid(1) + "|" + nid(9)}});
    addNote(9, {{"notetitle", "unloaded"}});
    save();
    for (bool editable : {false, true}) {
        SCOPED_TRACE(editable);
        MapLoadResult r = load({1, 2}, editable);
        MindMapNote *a = find(r, 1), *b = find(r, 2);
        EXPECT_EQ(a->parentNote(), b);
        EXPECT_EQ(b->parentNote(), nullptr);
        // A's claim on B is the second relation: a loop, repaired on editable maps only.
        EXPECT_EQ(note(1)->mindlinks(), editable ? QString() : nid(2));
        EXPECT_EQ(note(2)->mindlinks(), nid(1) + "|" + nid(9));
        EXPECT_EQ(a->drawState()->look->flags.readOnly, !editable);
    }
}

TEST_F(BuilderTest, LoopRepairKeepsChildrenTheMapDidNotLoad)
{
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2)}});
    addNote(2, {{"notetitle", "child"}, {"mindlinks", nid(8) + "|" + nid(1) + "|" + nid(3)}});
    addNote(3, {{"notetitle", "hidden elsewhere"}});
    addNote(8, {{"notetitle", "outside the focus"}});
    // note 2 also lists a deleted note 77, which goes
    note(2)->setMindlinks(note(2)->mindlinks() + "|" + nid(77));
    note(1)->setNote_date(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    save();
    MapLoadResult r = load({1, 2}, true);
    EXPECT_EQ(find(r, 2)->parentNote(), find(r, 1));
    EXPECT_EQ(note(2)->mindlinks(), nid(8) + "|" + nid(3));
}

TEST_F(BuilderTest, SummariesKeepOnlySiblingsInTheParentsSubtree)
{
    addNote(1, {{"notetitle", "R"}, {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
    addNote(2, {{"notetitle", "sibling"}});
    addNote(3, {{"notetitle", "sibling 2"}});
    QlBookNote *s = addNote(4, {{"notetitle", "summary"}});
    addNote(5, {{"notetitle", "other tree"}});
    s->setNotes(QVariantList{
        QVariantMap{{"type", "TextNote"}, {"text", "corvanelle3app://note/" + nid(2) + "/summary/0"}},
        QVariantMap{{"type", "TextNote"}, {"text", "corvanelle3app://note/" + nid(5) + "/summary/0"}}});
    QlBookNote *rootSummary = addNote(6, {{"notetitle", "root summary"}});
    rootSummary->setNotes(QVariantList{QVariantMap{
        {"type", "TextNote"}, {"text", "corvanelle3app://note/" + nid(5) + "/summary/0"}}});
    save();
    MapLoadResult r = load({1, 2, 3, 4, 5, 6}, true);
    MindMapNote *summary = find(r, 4);
    ASSERT_EQ(summary->summaryLinks().size(), 1u);
    EXPECT_EQ(summary->summaryLinks().front().get(), find(r, 2));
    EXPECT_TRUE(summary->hasSummaryLinks());
    EXPECT_GT(summary->frame().x(), find(r, 2)->frame().right());
    EXPECT_TRUE(find(r, 6)->summaryLinks().empty());
    // Summary links appear among the links, marked as such.
    int summaries = 0;
    for (const LinkPtr &l : r.links)
        summaries += l->summary ? 1 : 0;
    EXPECT_EQ(summaries, 3);
    EXPECT_EQ(r.reverse.value(nid(5)).size(), 2u);
}

TEST_F(BuilderTest, OldSummaryNotesAreMigratedOnEditableMaps)
{
    QlBookNote *old = addNote(1, {{"notetitle", "old summary"}, {"mindlinks", nid(2)}});
    old->setSummary(true);
    addNote(2, {{"notetitle", "x"}});
    save();
    load({1, 2}, true);
    EXPECT_FALSE(note(1)->summary());
    EXPECT_TRUE(note(1)->mindlinks().isEmpty());
    EXPECT_TRUE(note(1)->summaryLinks().contains(nid(2)));
}

TEST_F(BuilderTest, UnplacedRootsStandInARowOnTopDownMaps)
{
    for (int i = 1; i <= 3; ++i)
        addNote(i, {{"notetitle", QStringLiteral("root %1").arg(i)}});
    save();
    MapLoadResult r = load({1, 2, 3}, false, 1);
    const QPointF D = oldPosToNewPos({10000, 10000}, QSizeF(102400, 102400), {});
    MindMapNote *a = find(r, 1), *b = find(r, 2), *c = find(r, 3);
    EXPECT_EQ(a->frame().topLeft(), D);
    EXPECT_DOUBLE_EQ(b->frame().x(), a->frame().right() + 50);
    EXPECT_DOUBLE_EQ(c->frame().x(), b->frame().right() + 50);
    EXPECT_DOUBLE_EQ(c->frame().y(), D.y());
    EXPECT_EQ(a->layoutMode(), 2);
}

TEST_F(BuilderTest, AnUnplacedTreeKeepsClearOfTheTreesAlreadyOnTheMap)
{
    // A notebook's first document node has its place, where new roots start, and three
    // children; a second document's node and its child came without a place.
    addNote(1, {{"notetitle", "first document"}, {"mindpos", "10000,10000"},
                {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
    for (int i = 2; i <= 4; ++i)
        addNote(i, {{"notetitle", QStringLiteral("excerpt %1").arg(i)}});
    addNote(5, {{"notetitle", "second document"}, {"mindlinks", nid(6)}});
    addNote(6, {{"notetitle", "its excerpt"}});
    // A lone unplaced root after it keeps clear of both.
    addNote(7, {{"notetitle", "loose note"}});
    save();
    MapLoadResult r = load({1, 2, 3, 4, 5, 6, 7}, false);
    const QRectF first = find(r, 1)->allBounds();
    const QRectF second = find(r, 5)->allBounds();
    const QRectF loose = find(r, 7)->allBounds();
    EXPECT_FALSE(first.intersects(second)) << "first " << first.y() << "+" << first.height()
                                           << ", second " << second.y();
    EXPECT_FALSE(loose.intersects(first));
    EXPECT_FALSE(loose.intersects(second));
    // They go down, not aside: the unplaced trees still start at the column's left edge.
    EXPECT_DOUBLE_EQ(find(r, 5)->frame().x(), find(r, 1)->frame().x());
    // A child keeps its place beside its own root.
    EXPECT_GT(find(r, 6)->allBounds().left(), find(r, 5)->frame().right());
}

TEST_F(BuilderTest, StoredPositionsAndDrafts)
{
    addNote(1, {{"notetitle", "placed"}, {"mindpos", "123.5,-40"}});
    addNote(2, {{"notetitle", "bad"}, {"mindpos", ",7"}});
    QlBookNote *draft = addNote(3, {{"notetitle", "draft"}});
    draft->setDraft(true);
    addNote(4, {{"notetitle", "sized"}, {"mindpos", "0,0;;;500,1.5"}});
    save();
    MapLoadResult r = load({1, 2, 3, 4}, false);
    const QSizeF size(102400, 102400);
    EXPECT_FLOAT_EQ(find(r, 1)->frame().x(), float(123.5 + 51200 - 20000));
    EXPECT_FLOAT_EQ(find(r, 1)->frame().y(), float(-40 + 51200 - 20000));
    EXPECT_EQ(find(r, 4)->frame().width(), 500);
    EXPECT_DOUBLE_EQ(find(r, 4)->heightScale(), 1.5);
    // The unplaced draft goes 1000 below the lowest visible node, at their left edge.
    QRectF visible;
    for (int n : {1, 2, 4})
        visible = visible.united(find(r, n)->frame());
    EXPECT_DOUBLE_EQ(find(r, 3)->frame().x(), visible.x());
    EXPECT_DOUBLE_EQ(find(r, 3)->frame().y(), visible.bottom() + 1000);
    Q_UNUSED(size)
}

TEST_F(BuilderTest, ReuseTableLendsMeasurements)
{
    addNote(1, {{"highlight_text", "first text"}});
    save();
    MapLoadResult first = load({1}, true);
    note(1)->setHighlight_text(QStringLiteral("changed text that is a good deal longer than before "
                                              "and wraps over more lines than the first one did"));
    MapBuildOptions options;
    options.reuse.insert(nid(1), first.notes.front());
    MapLoadResult reused = getMindMapNotesFromBookNotesEx2(tool(), {note(1)}, options, env());
    EXPECT_DOUBLE_EQ(reused.notes.front()->frame().height(), first.notes.front()->frame().height());
    MapLoadResult fresh = load({1}, true);
    EXPECT_GT(fresh.notes.front()->frame().height(), first.notes.front()->frame().height());
}

// An unchanged note's node lends its whole content; a note written since gets content read
// again (its new title), the measurements still lent.
TEST_F(BuilderTest, ReuseTableLendsWholeContentOfUnchangedNotesOnly)
{
    addNote(1, {{"notetitle", "kept"}, {"highlight_text", "first text"}});
    addNote(2, {{"notetitle", "old title"}, {"highlight_text", "second text"}});
    save();
    MapLoadResult first = load({1, 2}, true);
    note(2)->setNotetitle(QStringLiteral("new title"));
    MapBuildOptions options;
    for (const NodePtr &n : first.notes)
        options.reuse.insert(n->noteid(), n);
    MapLoadResult again = getMindMapNotesFromBookNotesEx2(tool(), {note(1), note(2)}, options, env());
    EXPECT_EQ(find(again, 1)->contentPtr(), find(first, 1)->contentPtr());
    EXPECT_NE(find(again, 2)->contentPtr(), find(first, 2)->contentPtr());
    EXPECT_EQ(find(again, 2)->content().noteString, QStringLiteral("new title"));
    EXPECT_EQ(find(again, 2)->content().noteValues.notetitle, QStringLiteral("new title"));
    EXPECT_DOUBLE_EQ(find(again, 2)->frame().height(), find(first, 2)->frame().height());
    for (int n : {1, 2})
        EXPECT_EQ(find(again, n)->drawState()->content, find(again, n)->contentPtr()) << n;
}

// A reload lending an unchanged note's node still follows the note's reference to a note
// that has come since the earlier load, and shows what it now takes from that note (its
// colour) as a cold load does; a note that refers to none keeps its lent content.
TEST_F(BuilderTest, AReloadFollowsAReferenceToANoteThatCameSince)
{
    addNote(1, {{"notetitle", "reference"}, {"evernoteid", nid(9)}});
    addNote(2, {{"notetitle", "plain"}});
    save();
    MapLoadResult first = load({1, 2}, true);
    EXPECT_EQ(note(1)->refNote(), nullptr);
    QlBookNote *target = addNote(9, {{"notetitle", "the note referred to"}});
    target->setHasReference(true);
    target->setHighlight_style(QlHighlightStyle::getHighlightStyleFromColorTypeFillType(3, 0));
    save();
    MapBuildOptions options;
    options.editable = true;
    options.canvasSize = QSizeF(102400, 102400);
    for (const NodePtr &n : first.notes)
        options.reuse.insert(n->noteid(), n);
    MapLoadResult again = getMindMapNotesFromBookNotesEx2(tool(), {note(1), note(2)}, options, env());
    EXPECT_EQ(note(1)->refNote(), note(9));
    EXPECT_EQ(note(2)->refNote(), nullptr);
    EXPECT_EQ(find(again, 2)->contentPtr(), find(first, 2)->contentPtr());
    MapLoadResult cold = load({1, 2}, true);
    EXPECT_NE(find(cold, 1)->backgroundColor(), find(first, 1)->backgroundColor());
    EXPECT_EQ(find(again, 1)->backgroundColor(), find(cold, 1)->backgroundColor());
}

// A load keeps its nodes' places in one block for all of them. A node held after the rest of
// its load is let go keeps that block, its place and its child's while later loads come and
// go and are laid out, and moving it moves nothing of theirs; the block goes with the last
// node that used it.
TEST_F(BuilderTest, ANodeHeldPastItsLoadKeepsItsPlaceWhileLaterLoadsComeAndGo)
{
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2) + "|" + nid(3)},
                {"mindpos", "20100,20200"}});
    addNote(2, {{"notetitle", "a"}});
    addNote(3, {{"notetitle", "b"}, {"mindlinks", nid(4)}});
    addNote(4, {{"notetitle", "c"}});
    save();
    const QList<int> ids{1, 2, 3, 4};
    const std::size_t runs = geometryRunsHeld();
    NodePtr held;
    QRectF heldFrame, childFrame;
    {
        MapLoadResult first = load(ids, true);
        for (const NodePtr &n : first.notes)
            if (n->noteid() == nid(3))
                held = n;
        heldFrame = held->frame();
        childFrame = held->childNotes().front()->frame();
    }
    ASSERT_EQ(held->parentNote(), nullptr);
    EXPECT_EQ(geometryRunsHeld(), runs + 1);
    std::vector<MapLoadResult> later;
    for (int round = 0; round < 4; ++round) {
        later.push_back(load(ids, true));
        relayoutTrees(later.back().notes);
        EXPECT_EQ(held->frame(), heldFrame) << round;
        EXPECT_EQ(held->childNotes().front()->frame(), childFrame) << round;
        if (round % 2 == 1)
            later.erase(later.begin()); // a block of the same size comes free
        EXPECT_EQ(geometryRunsHeld(), runs + 1 + later.size()) << round;
    }
    std::vector<QRectF> before;
    for (const MapLoadResult &r : later)
        for (const NodePtr &n : r.notes)
            before.push_back(n->frame());
    held->setFrame(heldFrame.translated(500, 0));
    held->layoutChildren();
    EXPECT_EQ(held->childNotes().front()->frame(), childFrame.translated(500, 0));
    std::size_t at = 0;
    for (const MapLoadResult &r : later)
        for (const NodePtr &n : r.notes)
            EXPECT_EQ(n->frame(), before[at++]) << n->noteid().toStdString();
    // The held node outlives the later loads too.
    later.clear();
    EXPECT_EQ(geometryRunsHeld(), runs + 1);
    EXPECT_EQ(held->childNotes().front()->frame(), childFrame.translated(500, 0));
    held.reset();
    EXPECT_EQ(geometryRunsHeld(), runs);
}

// With every new thread refused, a load of notes enough to be measured on the pool measures
// them all where it runs: the nodes of a load measuring one after the other, and no wait for a
// measurement no thread took. This program runs the test again as a child whose threads are
// refused.
TEST_F(BuilderTest, MeasuresOnTheLoadingThreadWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    constexpr int kNotes = 120; // more than two chunks of measurements
    QStringList kids;
    for (int i = 2; i <= kNotes; ++i) {
        addNote(i, {{"notetitle", QStringLiteral("Node %1, with a title long enough to wrap onto "
                                                 "a second line of its node")
                                      .arg(i)}});
        kids << nid(i);
    }
    addNote(1, {{"notetitle", "root"}, {"mindlinks", kids.join('|')}});
    save();
    REFUSE_THREADS_OR_SKIP();
    QList<QlBookNote *> notes;
    for (int i = 1; i <= kNotes; ++i)
        notes.push_back(note(i));
    MapBuildOptions options;
    options.editable = true;
    options.canvasSize = QSizeF(102400, 102400);
    const MapLoadResult pooled = getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());
    options.parallel = false;
    const MapLoadResult inTurn = getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());
    ASSERT_EQ(pooled.notes.size(), size_t(kNotes));
    ASSERT_EQ(inTurn.notes.size(), size_t(kNotes));
    for (int i = 1; i <= kNotes; ++i) {
        const MindMapNote *a = find(pooled, i), *b = find(inTurn, i);
        ASSERT_TRUE(a && b) << i;
        EXPECT_EQ(a->frame().size(), b->frame().size()) << i;
        EXPECT_FALSE(a->frame().size().isEmpty()) << i;
    }
}

// A long build on the main thread serves what is pending between nodes: timers run, with the
// shell's run-loop flag set so views postpone their reloads. A deletion asked for then waits
// for the build to end: what the build works for may be what would go.
TEST_F(BuilderTest, ALongBuildServesPendingWorkAndHoldsDeletionsUntilItEnds)
{
    for (int i = 1; i <= 4; ++i)
        addNote(i, {{"notetitle", QStringLiteral("Node %1").arg(i)}});
    save();
    struct Interval
    {
        Interval() { MapEventPass::setDefaultInterval(-1); } // a pass after every node
        ~Interval() { MapEventPass::setDefaultInterval(1000); }
    } interval;
    QList<bool> flagSeen;
    auto *doomed = new QObject;
    QPointer<QObject> watch(doomed);
    QPointer<QObject> aliveDuringTheBuild;
    QTimer::singleShot(0, [&] {
        flagSeen << QlAppServices::instance().inRunLoop();
        doomed->deleteLater();
    });
    QTimer::singleShot(0, [&] { aliveDuringTheBuild = watch; });
    const MapLoadResult r = load({1, 2, 3, 4}, true);
    EXPECT_EQ(r.notes.size(), size_t(4));
    EXPECT_EQ(flagSeen, QList<bool>{true});
    EXPECT_FALSE(QlAppServices::instance().inRunLoop());
    EXPECT_TRUE(aliveDuringTheBuild);
    EXPECT_TRUE(watch) << "deleted in the middle of the build";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch) << "the held deletion was lost";

    // Off the main thread (a tile, a load on a worker) no pass is made.
    int passes = -1;
    std::thread worker([&] {
        MapEventPass pass(-1);
        pass.check();
        passes = pass.passes();
    });
    worker.join();
    EXPECT_EQ(passes, 0);
}

// A reload lending the nodes of the last load builds the trees, places, colours and links a
// cold load builds, whatever changed on the records in between (or on the canvas, or which
// notes either load took, in which order, and which nodes are lent): nothing read of a record
// is kept past a change of it, and an unchanged record's children are found where they are
// now. A second reload, lending the first reload's nodes, builds them too.
using NoteOf = std::function<QlBookNote *(int)>;
struct ReloadCase
{
    const char *name;
    std::function<void(const NoteOf &note)> change;
    QSizeF canvas{102400, 102400};
    QList<int> first{1, 2, 3, 4, 5}; // the notes of the last load
    QList<int> again{1, 2, 3, 4, 5}; // the notes of the reloads
    QList<int> notLent{};            // notes whose earlier node is not lent
};

class ReloadWithReuse : public BuilderTest, public testing::WithParamInterface<ReloadCase>
{
};

TEST_P(ReloadWithReuse, EqualsAColdLoad)
{
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2) + "|" + nid(3)},
                {"mindpos", "20100,20200"}});
    addNote(2, {{"notetitle", "a"}, {"mindlinks", nid(4)}});
    addNote(3, {{"notetitle", "b"}});
    addNote(4, {{"notetitle", "c"}});
    addNote(5, {{"notetitle", "free"}, {"mindpos", "21000,21000"}});
    save();
    const ReloadCase &param = GetParam();
    MapLoadResult first = load(param.first, true);
    param.change([this](int n) { return note(n); });
    save();

    const QList<int> &ids = param.again;
    QList<QlBookNote *> notes;
    for (int id : ids)
        notes.push_back(note(id));
    MapBuildOptions options;
    options.editable = true;
    options.canvasSize = param.canvas;
    auto reloadLending = [&](const MapLoadResult &earlier) {
        options.reuse.clear();
        for (const NodePtr &n : earlier.notes)
            if (!param.notLent.contains(n->noteid().right(12).toInt()))
                options.reuse.insert(n->noteid(), n);
        return getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());
    };
    MapLoadResult again = reloadLending(first);
    MapLoadResult twice = reloadLending(again);
    options.reuse.clear();
    MapLoadResult cold = getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());

    ASSERT_EQ(again.notes.size(), cold.notes.size());
    ASSERT_EQ(twice.notes.size(), cold.notes.size());
    for (const auto &[id, reload] : {std::pair(1, &again), std::pair(2, &twice)})
        for (const NodePtr &c : cold.notes) {
            MindMapNote *a = find(*reload, c->noteid().right(12).toInt());
            ASSERT_TRUE(a) << id;
            EXPECT_EQ(a->parentNote() ? a->parentNote()->noteid() : QString(),
                      c->parentNote() ? c->parentNote()->noteid() : QString())
                << "reload " << id << ", note " << c->noteid().toStdString();
        }
    for (int id : ids) {
        SCOPED_TRACE(id);
        MindMapNote *a = find(again, id), *c = find(cold, id);
        ASSERT_TRUE(a && c);
        EXPECT_EQ(a->parentNote() ? a->parentNote()->noteid() : QString(),
                  c->parentNote() ? c->parentNote()->noteid() : QString());
        // Sizes are lent by the reuse table, measured or not; places are the records'.
        if (!c->parentNote()) {
            EXPECT_EQ(a->frame().topLeft(), c->frame().topLeft());
        }
        EXPECT_EQ(a->heightScale(), c->heightScale());
        EXPECT_EQ(a->backgroundColor(), c->backgroundColor());
        EXPECT_EQ(a->expandSwitch(), c->expandSwitch());
        EXPECT_EQ(a->flags().textFirst, c->flags().textFirst);
        EXPECT_EQ(a->summaryLinks().size(), c->summaryLinks().size());
    }
    EXPECT_EQ(again.links.size(), cold.links.size());
}

INSTANTIATE_TEST_SUITE_P(
    Builder, ReloadWithReuse,
    testing::Values(
        ReloadCase{"nothing", [](const NoteOf &) {}},
        ReloadCase{"childMoved",
                   [](const NoteOf &note) {
                       note(2)->setMindlinks(QString());
                       note(3)->setMindlinks(nid(4));
                   }},
        ReloadCase{"rootPlaced",
                   [](const NoteOf &note) {
                       note(1)->setValueForKey(QStringLiteral("mindpos"),
                                                 QStringLiteral("20500,20600;;;900,1.5"));
                   }},
        ReloadCase{"colour",
                   [](const NoteOf &note) {
                       note(3)->setHighlight_style(
                           QlHighlightStyle::getHighlightStyleFromColorTypeFillType(3, 0));
                   }},
        ReloadCase{"folded", [](const NoteOf &note) { note(2)->_setMindClose(true); }},
        ReloadCase{"linked",
                   [](const NoteOf &note) {
                       note(5)->setNotesAndUpdateMediaList(
                           {QVariantMap{{"type", "TextNote"},
                                        {"text", QStringLiteral("see corvanelle3app://note/") +
                                                     nid(3)}}});
                   }},
        ReloadCase{"otherCanvas", [](const NoteOf &) {}, QSizeF(204800, 204800)},
        // What the last load found of an unchanged record's children goes only as far as
        // it still holds.
        ReloadCase{"childCameSince", [](const NoteOf &) {}, {102400, 102400}, {1, 2, 3, 5}},
        ReloadCase{"childGoneSince", [](const NoteOf &) {}, {102400, 102400}, {1, 2, 3, 4, 5},
                   {1, 2, 3, 5}},
        ReloadCase{"otherOrder", [](const NoteOf &) {}, {102400, 102400}, {1, 2, 3, 4, 5},
                   {5, 4, 3, 2, 1}},
        ReloadCase{"childNotLent", [](const NoteOf &) {}, {102400, 102400}, {1, 2, 3, 4, 5},
                   {1, 2, 3, 4, 5}, {4}},
        ReloadCase{"parentNotLent", [](const NoteOf &) {}, {102400, 102400}, {1, 2, 3, 4, 5},
                   {4, 3, 1, 2, 5}, {1}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace maptest
