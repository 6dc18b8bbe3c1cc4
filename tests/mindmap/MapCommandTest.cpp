// SPDX-License-Identifier: AGPL-3.0-or-later
// The map as a full editor: creating nodes, the node commands, grouping, merging and summaries,
// the selection's operations and neighbours, the keyboard table with its sibling lock, node
// modes and links, the popup menus and arranging free nodes; every edit checked in the store
// and undone.
#include "MapViewFixture.h"
#include "../support/RecordingShell.h"

#include <TestWait.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/ClipVideoPlayer.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/StyledTextEditor.h>
#include <mindmap/NoteTitleBackView.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QTextDocument>

#include <cmath>
#include <functional>

// GoogleTest finds a PrintTo by argument-dependent lookup in the namespace of the printed type, so
// these two stand in Qt's namespace and not in maptest. Without them a failed comparison would
// print a string as a container of characters instead of its text. The quotes make an empty string
// visible in the message.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
// Prints a list on one line, so {"02", "new"} shows as [02, new]. The link lists compared below
// are read this way when a test fails.
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

using namespace mindmap;

namespace maptest {
namespace {

// Modifier bits for the flags argument of canProcessKeyDown. KeyTableAnswers passes them one at a
// time together with Tab; 0 there means no modifier.
constexpr int kShiftFlag = 0x20000;
constexpr int kCmdFlag = 0x100000;

// Answers the canvas's dialogs from alertAnswer and textAnswer instead of showing them, keeps what
// they asked, and collects notifications in posted. A test can so run a command without a modal
// dialog blocking it, and afterwards look at the store, the questions and the posts.
class MapCommandTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        // The base goes first, since the lines after it use what it sets up. The undo stack is
        // cleared after it, so that steps registered while setting up are not taken for steps of
        // the test.
        MapViewTest::SetUp();
        undo()->clearAll();
        // The handler is set on the class, not on one canvas, and captures this fixture, so
        // TearDown has to take it off again. The returned number is the index of the chosen button
        // in buttons; cancel is the index of the button that stands for cancelling.
        MindMapCanvas::setAlertAsk([this](const QString &, const QString &message,
                                          const QStringList &buttons, int cancel) {
            alerts << message;
            alertButtons = buttons;
            alertCancel = cancel;
            return alertAnswer;
        });
        // An empty optional returned here stands for a cancelled dialog. textAnswer starts empty,
        // so a test that expects a text to be entered must set it first. The text offered for
        // editing is kept in askedText.
        MindMapCanvas::setTextAsk(
            [this](const QString &, const QString &, const QString &text) -> std::optional<QString> {
                askedText = text;
                return textAnswer;
            });
        // The clipboard belongs to the whole process, so text left by an earlier test would still
        // be there. PasteAtPointNeedsSomethingToPaste counts on finding it empty.
        QGuiApplication::clipboard()->clear();
        UserDefaults *d = UserDefaults::standardUserDefaults();
        // The colour queue and its lock live in the user defaults, which outlast a single test.
        // Both are put back to a known state here, because a colour command may reorder the queue
        // and another test may have left the lock on.
        QlColorQueue::write(d, {0, 1, 2, 3});
        d->setBoolForKey(false, QStringLiteral("quillon_colorqueue_lock"));
    }
    void TearDown() override
    {
        // A test may end, or fail, with its popup still open. It is closed without the fade, so no
        // animation is left running while the base takes the map apart.
        if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
            menu->dismissAnimated(false);
        // Both handlers hold this fixture, so they are emptied before it is destroyed. The tests
        // that install a handler of their own over these rely on the same two lines to remove it.
        MindMapCanvas::setAlertAsk({});
        MindMapCanvas::setTextAsk({});
        MapViewTest::TearDown();
    }
    QlUndoManager *undo() { return QlUndoManager::sharedInstance(); }
    // Replaces the selection with the nodes of these notes, in the order given; GroupTest depends
    // on that order. The numbers are looked up at the time of the call, so it can be used again
    // after a reload has replaced the nodes. An empty list clears the selection.
    void select(std::initializer_list<int> ns)
    {
        std::vector<MindMapNote *> nodes;
        for (int n : ns)
            nodes.push_back(node(n));
        canvas()->setSelNodes(nodes, false);
    }
    void focus(int n) { canvas()->setFocusNote(node(n)); }
    // Types into the open title editor and ends the edit (an empty new title would delete
    // its node).
    void typeAndEnd(const QString &text)
    {
        // The text goes into the editor's document and not through key events, replacing what
        // stood there. With no editor open just endEditing runs, so the helper can also be called
        // after a key that was refused, as SiblingLockAllowsOneNodePerHeldKey does.
        if (StyledTextEditor *editor = canvas()->editingTextView())
            editor->document()->setPlainText(text);
        canvas()->endEditing();
    }
    // Reads the child list from the note in the store and not from the drawn nodes, so a test that
    // uses it checks what was written, whatever the canvas shows at that moment.
    QStringList links(int n) { return QlModelTool::mindlinksToArray(note(n)->mindlinks()); }
    QStringList shortIds(const QStringList &ids)
    {
        QStringList out;
        // The ids the tests give begin with eight zeros and end in the note's number; ids made by
        // the map do not. So the id of note 3 becomes "03" and a made one "new", which lets a list
        // with an unpredictable id be compared with a fixed one.
        for (const QString &id : ids)
            out << (id.startsWith(QLatin1String("00000000")) ? id.right(2) : QStringLiteral("new"));
        return out;
    }
    // The stored notes the map made (its nodes whose notes no test made).
    QList<QlBookNote *> newNotes()
    {
        // Walks the nodes on the canvas, so a note that has no node is not listed. A node whose
        // note has left the store is skipped, and a note shown by several nodes is taken once.
        QList<QlBookNote *> out;
        for (const NodePtr &n : canvas()->notes())
            if (!n->noteid().startsWith(QLatin1String("00000000")))
                if (QlBookNote *note = tool()->getNoteFromId(n->noteid()); note && !out.contains(note))
                    out << note;
        return out;
    }
    // An item without a title is named by its tooltip instead, as "Add to Review" is in the node
    // menu. No menu at all gives an empty list, so a missing menu fails the comparison rather than
    // crashing.
    QStringList menuTitles(PopupActionMenu *menu)
    {
        QStringList out;
        if (!menu)
            return out;
        for (const PopupActionMenuItemPtr &item : menu->items())
            out << (item->title().isEmpty() ? item->tooltip() : item->title());
        return out;
    }
    // A parent with three children (2, 3, 4) and a free leaf.
    void addSiblings()
    {
        // The children are listed in mindlinks, in order, separated by "|". Just the two roots, 1
        // and 5, have a mindpos; 2, 3 and 4 are placed by their parent. A test that changes notes
        // after this call saves again before it loads the map.
        addNote(1, {{"notetitle", "parent"}, {"mindpos", "0,0"},
                    {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
        addNote(2, {{"notetitle", "B"}});
        addNote(3, {{"notetitle", "C"}});
        addNote(4, {{"notetitle", "D"}});
        addNote(5, {{"notetitle", "free"}, {"mindpos", "0,3000"}});
        save();
    }
    // The note ids carried by the recorded posts of one name, in the order they came. A post
    // without a noteid still adds an empty string, so the size of the list is the number of posts.
    QStringList captured(const QString &name)
    {
        QStringList out;
        for (const auto &p : posted)
            if (p.first == name)
                out << p.second.value(QStringLiteral("noteid")).toString();
        return out;
    }
    // Appends to posted and never empties it; a test that looks at one command at a time clears it
    // itself. The name is captured by value, since the loop variable is gone by the time a
    // notification arrives. The member observer is the key by which the registrations can be
    // removed.
    void listen(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(
                &observer, name, nullptr,
                [this, name](const Notification &n) { posted.append({name, n.userInfo}); });
    }
    // The message of each alert asked so far, in order. The buttons and the cancel index below are
    // those of the last alert.
    QStringList alerts;
    QStringList alertButtons;
    // Stays -1 until an alert has been asked. Tests use it as an index into alertButtons to check
    // that cancelling is tied to the button named Cancel.
    int alertCancel = -1;
    // The index of the button that the alert handler reports as pressed. 0 is the button that
    // carries the command out in the deletes below, and 1 leaves the notes alone there.
    int alertAnswer = 0;
    std::optional<QString> textAnswer;
    QString askedText;
    QObject observer;
    QList<QPair<QString, QVariantMap>> posted;
};

// ---- Creating nodes ----

struct CreateCase
{
    // Shown by PrintTo in the output, so that a failing row can be told from the others.
    const char *name;
    // The number of the one note selected before the command.
    int selected;
    // True makes a child of the selected node, false a sibling of it.
    bool child;
    // True makes an idea box instead of an ordinary note; it is also the state expected of draft
    // and _mindclose afterwards.
    bool draft;
    int parent;           // whose link list takes the new note
    QStringList expected; // that list afterwards
    // The width the new node's frame is expected to have: 700 for a note and 600 for an idea box
    // in the rows below.
    double width;
};
// Names the row in GoogleTest's output; without an overload the library would print the bytes of
// the struct. It stands in the same namespace as CreateCase so that lookup finds it. The other
// case structs have theirs for the same reason.
void PrintTo(const CreateCase &c, std::ostream *os)
{
    *os << c.name;
}

class NewNodeTest : public MapCommandTest, public testing::WithParamInterface<CreateCase>
{
};

// Runs one creation for each row and follows it through the store, the selection, the editor and
// the undo stack. The child list is read before and after, so the same test shows that the note
// landed in the right place and that one undo restores the list exactly.
TEST_P(NewNodeTest, LandsWhereTheSelectionSays)
{
    const CreateCase &c = GetParam();
    addSiblings();
    loaded();
    // Loading comes before this, so that the step named and undone further down is the creation
    // and nothing earlier.
    undo()->clearAll();
    const QStringList before = links(c.parent);
    select({c.selected});
    MindMapNote *made = canvas()->newChildOrSibling(c.child, c.draft);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(shortIds(links(c.parent)), c.expected);
    QlBookNote *n = made->note();
    EXPECT_EQ(n->topicid(), kTopic);
    // The style ends in "c", which is how index 12 is written (see ColourCommandsFollowTheQueue).
    // SetUp leaves 0, 1, 2 and 3 in the queue, so the colour of a new note is not taken from
    // there.
    EXPECT_EQ(n->highlight_style(), QStringLiteral("quills-annotation1c"));
    EXPECT_EQ(n->highlight_date(), n->note_date());
    EXPECT_EQ(n->draft(), c.draft);
    // An idea box starts folded and an ordinary note open, so one flag gives the expected value of
    // both properties.
    EXPECT_EQ(n->_mindclose(), c.draft);
    // No place is stored, because a node in a child list is laid out by its parent. A node made at
    // a point does get one; see NodeAtPointKeepsThePointAndTheFocusId.
    EXPECT_TRUE(n->valueForKey(QStringLiteral("mindpos")).isNull());
    EXPECT_DOUBLE_EQ(made->frame().width(), c.width);
    // The new node has to be the whole selection, not an addition to it. This is why tests that
    // create several nodes select their starting node again before each one.
    ASSERT_EQ(canvas()->selViewLst().size(), 1u);
    EXPECT_EQ(canvas()->selViewLst().front().note.get(), made);
    EXPECT_NE(canvas()->editBackView(), nullptr) << "title editing starts";
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("newSibling"));
    undo()->undo();
    EXPECT_EQ(links(c.parent), before);
    EXPECT_EQ(tool()->getNoteFromId(made->noteid()), nullptr);
}

// A sibling goes directly behind the selected node: with 3 selected, 2|3|4 becomes 2|3|new|4. A
// root has no parent list for a sibling to go in, so the new note becomes the first child of the
// root itself. An ordinary child goes to the end of the list, an idea box to its front.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewNodeTest,
    testing::Values(
        CreateCase{"sibling in the middle", 3, false, false, 1, {"02", "03", "new", "04"}, 700},
        CreateCase{"sibling of the last", 4, false, false, 1, {"02", "03", "04", "new"}, 700},
        CreateCase{"sibling of a root", 1, false, false, 1, {"new", "02", "03", "04"}, 700},
        CreateCase{"child lands last", 1, true, false, 1, {"02", "03", "04", "new"}, 700},
        CreateCase{"idea box lands first", 1, true, true, 1, {"new", "02", "03", "04"}, 600},
        CreateCase{"child of a leaf root", 5, true, false, 5, {"new"}, 700}));

// A node made and named is one step: one Undo takes back the node with its title, Redo brings
// both back. Only the first title joins the step that made the node: a later one is a step of
// its own.
TEST_F(MapCommandTest, OneUndoTakesBackANewNodeWithItsFirstTitle)
{
    struct Case
    {
        const char *name;
        // Makes the node and leaves its title editor open. It is a function because the node has
        // to be made inside the loop, after the undo stack has been cleared.
        std::function<MindMapNote *()> make;
        bool renamed; // a second title given after the first
    };
    // Shared by the first two rows, which differ in whether a second title follows.
    const auto child = [this] {
        select({1});
        return canvas()->newChildOrSibling(true);
    };
    const std::vector<Case> cases = {
        {"child", child, false},
        {"child renamed", child, true},
        {"sibling",
         [this] {
             select({3});
             return canvas()->newChildOrSibling(false);
         },
         false},
        {"node at a point",
         [this] { return canvas()->createNewGroup(QPointF(2000, 2000)); }, true},
    };
    addSiblings();
    loaded();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round begins with an empty stack, so canUndo and canRedo further down speak of this
        // round's steps alone.
        undo()->clearAll();
        const QStringList before = links(1);
        MindMapNote *made = c.make();
        ASSERT_NE(made, nullptr);
        ASSERT_NE(canvas()->editBackView(), nullptr);
        // The id is kept as a string, because the note itself goes and comes back with undo and
        // redo and has to be looked up afresh each time.
        const QString id = made->noteid();
        // Looks the note up by its id at every call and answers "(gone)" when the store has none.
        // One comparison therefore checks both that the note exists and what it is called.
        auto title = [&] {
            QlBookNote *n = tool()->getNoteFromId(id);
            return n ? n->notetitle() : QStringLiteral("(gone)");
        };
        typeAndEnd(QStringLiteral("Named at once"));
        EXPECT_EQ(title(), QStringLiteral("Named at once"));
        if (c.renamed) {
            // The second title is committed directly, without opening the editor. The undo that
            // follows must return to the first title and leave the node in place, which shows that
            // the rename is a step of its own.
            canvas()->commitEditedText(AttributedString(QStringLiteral("Renamed")), made, 1);
            EXPECT_EQ(title(), QStringLiteral("Renamed"));
            undo()->undo();
            EXPECT_EQ(title(), QStringLiteral("Named at once"));
        }
        undo()->undo();
        EXPECT_EQ(title(), QStringLiteral("(gone)")) << "the node goes with its title";
        EXPECT_EQ(links(1), before);
        // Nothing may be left on the stack here. Had the creation and the first title been two
        // steps, one of them would still wait to be undone.
        EXPECT_FALSE(undo()->canUndo());
        undo()->redo();
        EXPECT_EQ(title(), QStringLiteral("Named at once"));
        // In a renamed round two steps were undone and one was redone, so the rename is still
        // waiting. In the other rounds there was one step, and it has been redone.
        EXPECT_EQ(undo()->canRedo(), c.renamed);
        // Takes the node away again, so the next round starts from the child list that addSiblings
        // gave.
        undo()->undo();
    }
}

TEST_F(MapCommandTest, NewSiblingsTitleEditorStaysOnItsNodeWhileFollowingIt)
{
    // The editor box follows its label for two seconds after opening, a step every 0.05 s;
    // at zooms where the label falls between pixels no step may add to the box.
    addSiblings();
    loaded();
    // At 0.37, for example, a label edge at 1001 falls on 370.37, between two pixels. Rounding
    // such an edge outwards at each step is what could make the box creep.
    for (double z : {0.2, 0.37, 1.0, 1.3}) {
        SCOPED_TRACE(z);
        // The corner of node 3 is scaled by the zoom and 100 is taken off both ways to get the
        // offset, so the node is brought to the same spot of the view at each of the four zooms.
        setZoom(z, node(3)->frame().topLeft() * z - QPointF(100, 100));
        select({3});
        MindMapNote *made = canvas()->newChildOrSibling(false);
        ASSERT_NE(made, nullptr);
        NoteTitleBackView *back = canvas()->editBackView();
        ASSERT_NE(back, nullptr);
        // The rectangle is copied before the steps run, and both the steps and the expected box
        // use this copy. What is measured is therefore drift of the editor alone.
        const QRectF label = made->labelOfSubIndex(1).rect;
        // A start time ten seconds back lies past the two seconds for which the editor follows its
        // label. The loop makes the steps by hand instead: 40 steps of 0.05 s are the full two
        // seconds.
        const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() - 10000;
        for (int step = 0; step < 40; ++step)
            canvas()->delayRefreshEdit(longAgo, label);
        // The label is in canvas coordinates and the editor box in widget pixels, so the label is
        // converted before they are compared. One pixel of tolerance covers rounding to whole
        // pixels; a single pixel added per step would show up as 40.
        const QRectF expected = canvas()->canvasRectToWidget(label, back);
        const QRect box = back->containerView()->geometry();
        EXPECT_NEAR(box.y(), expected.y(), 1);
        EXPECT_NEAR(box.height(), expected.height(), 1);
        EXPECT_NEAR(box.width(), expected.width(), 1);
        // Inside the new node, clear of the sibling after it.
        EXPECT_LE(box.bottom(), canvas()->canvasRectToWidget(made->frame(), back).bottom() + 1);
        // Node 4 is the sibling after the new one, so an editor grown too tall would cover it
        // first.
        EXPECT_LT(box.bottom(), canvas()->canvasRectToWidget(node(4)->frame(), back).top());
        back->endEditing(); // untitled: the node goes again
    }
}

TEST_F(MapCommandTest, NewChildNeedsExactlyOneSelectedNodeAndSkipsIdeaBoxParents)
{
    addSiblings();
    // The flag is set after addSiblings has saved, so another save is needed before the map is
    // loaded.
    note(5)->setDraft(true);
    save();
    loaded();
    undo()->clearAll();
    // Neither an empty selection nor one of two nodes says where the new note should go, so both
    // are refused with a null result.
    select({});
    EXPECT_EQ(canvas()->newChildOrSibling(true), nullptr);
    select({2, 3});
    EXPECT_EQ(canvas()->newChildOrSibling(false), nullptr);
    // The two refusals must leave no trace, not even an empty undo step. The stack was cleared
    // just before them.
    EXPECT_FALSE(undo()->canUndo());
    // An idea box takes no child on its parent map: the new note stays a root.
    select({5});
    MindMapNote *made = canvas()->newChildOrSibling(true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parentNote(), nullptr);
    // The node was made all the same, but the idea box's child list stays as it was, and that list
    // is what the next load would read.
    EXPECT_TRUE(note(5)->mindlinks().isEmpty());
}

// A tree grown by new children, or by their titles once typed, pushes the tree without a
// place below it further down, as the next load would place it, instead of lying over it
// until then.
struct GrowCase
{
    const char *name;
    int selected; // chosen again before each new node
    bool child;
    // Goes through QString::arg with the round number, so "new %1" becomes "new 1", "new 2" and
    // "new 3". The long title needs the same marker.
    const char *title; // typed into each new node
};
void PrintTo(const GrowCase &c, std::ostream *os)
{
    *os << c.name;
}

// The first document's node has its place and a branch of two; the second document's node and
// its two levels below came without one, so the load put them below.
class TwoDocumentsTest : public MapCommandTest
{
protected:
    void addTwoDocuments()
    {
        // The trees are 1 with 2, 3 and 4, where 4 holds 8 and 9, and 6 with 7, which holds 10.
        // Note 1 alone has a mindpos. Nothing is saved here, because the tests add or fold further
        // notes first and then save once.
        addNote(1, {{"notetitle", "first document"}, {"mindpos", "10000,10000"},
                    {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
        addNote(2, {{"notetitle", "B"}});
        addNote(3, {{"notetitle", "C"}});
        addNote(4, {{"notetitle", "branch"}, {"mindlinks", nid(8) + "|" + nid(9)}});
        addNote(8, {{"notetitle", "leaf one"}});
        addNote(9, {{"notetitle", "leaf two"}});
        addNote(6, {{"notetitle", "second document"}, {"mindlinks", nid(7)}});
        addNote(7, {{"notetitle", "its excerpt"}, {"mindlinks", nid(10)}});
        addNote(10, {{"notetitle", "a comment on it"}});
    }
};

class GrowingTreeTest : public TwoDocumentsTest, public testing::WithParamInterface<GrowCase>
{
};

// Adds three nodes one after the other and checks after each that the two trees stay apart, so a
// tree that is cleared late, or once only, is caught in the round where it happens.
TEST_P(GrowingTreeTest, KeepsClearOfTheTreeBelow)
{
    const GrowCase &c = GetParam();
    addTwoDocuments();
    save();
    loaded();
    const QRectF root = node(1)->frame();
    // Kept so that the end of the test can tell a tree that moved straight down from one that also
    // moved sideways.
    const double secondX = node(6)->frame().x();
    // Collects a node and everything below it level by level: node 1 gives 1, 2, 3, 4, 8, 9 before
    // anything is added. The loop goes by index because push_back may move the vector's storage,
    // which would invalidate an iterator.
    auto tree = [this](MindMapNote *top) {
        std::vector<MindMapNote *> out{top};
        for (size_t i = 0; i < out.size(); ++i)
            for (const NodePtr &ch : out[i]->childNotes())
                out.push_back(ch.get());
        return out;
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The node made in the round before has become the selection. Without choosing the
        // starting node again, the second child would go under the first instead of beside it.
        select({c.selected});
        ASSERT_NE(canvas()->newChildOrSibling(c.child), nullptr);
        // The title is typed and stored before the frames are compared, because a long one makes
        // the node taller and the tree grows once more at that moment.
        typeAndEnd(QString::fromUtf8(c.title).arg(round));
        for (MindMapNote *a : tree(node(1)))
            for (MindMapNote *b : tree(node(6)))
                EXPECT_FALSE(a->frame().intersects(b->frame()))
                    << a->noteid().toStdString() << " over " << b->noteid().toStdString();
        // Stronger than the comparison of single frames above: the bounds of each whole tree must
        // be apart, so a node may not slip into a gap of the other tree either.
        EXPECT_FALSE(node(1)->allBounds().intersects(node(6)->allBounds()));
    }
    // The placed tree stays where it was stored; the other went straight down.
    EXPECT_EQ(node(1)->frame(), root);
    EXPECT_DOUBLE_EQ(node(6)->frame().x(), secondX);
    // The second tree has moved on screen, but the move is a result of the layout. Storing it
    // would turn a tree without a place into a placed one.
    EXPECT_TRUE(note(6)->valueForKey(QStringLiteral("mindpos")).isNull()) << "nothing stored";
}

INSTANTIATE_TEST_SUITE_P(Cases, GrowingTreeTest,
                         testing::Values(GrowCase{"children of the branch", 4, true, "new %1"},
                                         GrowCase{"siblings of a leaf", 8, false, "new %1"},
                                         GrowCase{"a long title", 4, true,
                                                  "a title %1 that runs over many lines of the "
                                                  "node, so that the node grows taller once "
                                                  "the title is stored and measured again, "
                                                  "line after line after line"}));

// The other ways a tree grows in place, each from the pointer or a key as a user does it: the
// tree below keeps clear in the same way, and has its place stored only where a drop stores
// the places of every tree without one.
class GrowingTreeWayTest;
// One way for a tree to grow, as a pair of functions. The table of ways is built before a fixture
// exists, so the functions take the running test as an argument instead of capturing it; that
// needs the class declared ahead of this struct.
struct GrowWay
{
    const char *name;
    std::function<void(GrowingTreeWayTest &)> arrange; // before the map is shown
    // Performs the gesture, key or commands that must make the first document's tree taller. The
    // test fails at once if the tree has not grown.
    std::function<void(GrowingTreeWayTest &)> grow;
    // Whether note 6 is expected to have a stored place afterwards.
    bool storesPlaces;
    // The tree below has a stored place, as an earlier drop stores one for every tree: it
    // moves off the grown tree all the same, and its new place is stored.
    bool belowPlaced = false;
};
void PrintTo(const GrowWay &w, std::ostream *os)
{
    *os << w.name;
}

// The helpers are public because the functions in the table call them from outside the class.
class GrowingTreeWayTest : public TwoDocumentsTest, public testing::WithParamInterface<GrowWay>
{
public:
    // A free tree of three: `placed` gives it a place right of the first document.
    void addDropped(bool placed)
    {
        // Node 11 is the top of the dropped tree, and 12 and 13 lie below it. Without a mindpos
        // the load decides where the tree stands.
        QVariantMap values{{"notetitle", "dropped"}, {"mindlinks", nid(12) + "|" + nid(13)}};
        if (placed)
            values.insert("mindpos", "12000,10000");
        addNote(11, values);
        addNote(12, {{"notetitle", "its first"}});
        addNote(13, {{"notetitle", "its second"}});
    }
    // A pointer drag from the middle of one node onto the middle of another.
    void drop(int n, int onto)
    {
        // Both centres are read before the drag begins, so the later steps aim at fixed points
        // even if a frame changes during the gesture. The step halfway makes the pointer arrive
        // over the target from elsewhere, as a real drag does.
        const QPointF a = node(n)->innerFrame().center(), b = node(onto)->innerFrame().center();
        canvas()->dragBegan(a);
        canvas()->dragChanged((a + b) / 2);
        canvas()->dragChanged(b);
        canvas()->dragEnded(b);
        // Lets work that the drop left in the event queue run before the bounds are measured.
        QCoreApplication::processEvents();
    }
    // Marks the branch folded in the note itself. The table uses it in arrange, before the notes
    // are saved, so the map loads with the branch already closed.
    void fold(int n) { note(n)->_setMindClose(true); }
    void newChildren(int n)
    {
        for (int round = 1; round <= 3; ++round) {
            select({n});
            // An ASSERT leaves just the function it stands in. A failure here ends this helper,
            // and the caller carries on to its own checks with the failure already recorded.
            ASSERT_NE(canvas()->newChildOrSibling(true), nullptr);
            typeAndEnd(QStringLiteral("new %1").arg(round));
        }
    }
    // Goes through the same entry point as a pointer click, at the middle of the node's fold
    // switch, in canvas coordinates.
    void clickSwitch(int n) { canvas()->tapPoint(node(n)->switchBound().center(), true, false); }
    // The key acts on the selection, so the node is selected first. This way passes through the
    // view's key handling and not through the canvas's click handling.
    void toggleKey(int n)
    {
        canvas()->setSelNodes({node(n)});
        m_view->keyDown("ToggleExpand", 0);
    }
};

TEST_P(GrowingTreeWayTest, KeepsClearOfTheTreeBelow)
{
    const GrowWay &w = GetParam();
    addTwoDocuments();
    // Comes after the two documents exist, so it may change their notes, and before the save, so
    // the load sees the result.
    w.arrange(*this);
    save();
    loaded();
    // At a tenth of the size the nodes take up little of the window, so both trees and the dropped
    // one can lie in or near the view while the pointer is moved between them.
    setZoom(0.1, node(1)->frame().topLeft() * 0.1 - QPointF(100, 100));
    // Stores the place at which the load has just drawn the tree. The tree is then a placed one
    // without having moved, and the check on its new position stays the same for both kinds.
    if (w.belowPlaced)
        node(6)->saveNotePosWithSize(m_view->mindmapSize(), m_view->mindmapOffset());
    undo()->clearAll();
    const QPointF root = node(1)->frame().topLeft();
    const QPointF second = node(6)->frame().topLeft();
    // The trees must start apart. If they touched already, an overlap at the end would say nothing
    // about the growth.
    ASSERT_FALSE(node(1)->allBounds().intersects(node(6)->allBounds()));
    const double before = node(1)->allBounds().height();
    w.grow(*this);
    // Without this check a gesture that missed its target would leave the trees apart and the test
    // would pass for the wrong reason.
    ASSERT_GT(node(1)->allBounds().height(), before) << "the first document's tree grew";
    EXPECT_FALSE(node(1)->allBounds().intersects(node(6)->allBounds()))
        << "the grown tree ends at " << node(1)->allBounds().bottom() << ", the one below begins at "
        << node(6)->allBounds().top();
    // The placed tree stays where it was stored; the other went straight down.
    EXPECT_EQ(node(1)->frame().topLeft(), root);
    EXPECT_DOUBLE_EQ(node(6)->frame().x(), second.x());
    // The tree below may stay where it is when there was room enough, but it may not go up.
    EXPECT_GE(node(6)->frame().y(), second.y());
    // A stored place is relative to the map's size and offset, so it is converted with the current
    // ones before it is compared with a frame. An invalid value means that no place is stored.
    const QVariant stored = note(6)->pointValueFromMindposWithSizeMindmapOffset(
        m_view->mindmapSize(), m_view->mindmapOffset());
    if (w.storesPlaces) {
        ASSERT_TRUE(stored.isValid());
        EXPECT_NEAR(stored.toPointF().y(), node(6)->frame().y(), 1) << "stored where it is drawn";
    } else {
        EXPECT_FALSE(stored.isValid()) << "nothing stored";
    }
}

// In the first four ways the tree below has no stored place to begin with, and just the drop of a
// tree that has none either stores one for it. The last three give it a place beforehand and
// expect its new place to be stored each time.
INSTANTIATE_TEST_SUITE_P(
    Ways, GrowingTreeWayTest,
    testing::Values(
        GrowWay{"a placed tree dropped on a leaf",
                [](GrowingTreeWayTest &t) { t.addDropped(true); },
                [](GrowingTreeWayTest &t) { t.drop(11, 8); }, false},
        GrowWay{"a tree without a place dropped on a leaf",
                [](GrowingTreeWayTest &t) { t.addDropped(false); },
                [](GrowingTreeWayTest &t) { t.drop(11, 8); }, true},
        GrowWay{"a folded branch opened by a click on its switch",
                [](GrowingTreeWayTest &t) { t.fold(4); },
                [](GrowingTreeWayTest &t) { t.clickSwitch(4); }, false},
        GrowWay{"a folded branch opened with its key", [](GrowingTreeWayTest &t) { t.fold(4); },
                [](GrowingTreeWayTest &t) { t.toggleKey(4); }, false},
        GrowWay{"a placed tree dropped on a leaf, the tree below placed",
                [](GrowingTreeWayTest &t) { t.addDropped(true); },
                [](GrowingTreeWayTest &t) { t.drop(11, 8); }, true, true},
        GrowWay{"a folded branch opened by a click, the tree below placed",
                [](GrowingTreeWayTest &t) { t.fold(4); },
                [](GrowingTreeWayTest &t) { t.clickSwitch(4); }, true, true},
        GrowWay{"new children of the branch, the tree below placed", [](GrowingTreeWayTest &) {},
                [](GrowingTreeWayTest &t) { t.newChildren(4); }, true, true}));

// A placed tree above the growing one moves up off it; one the user had laid over it before
// it grew stays where it was put.
TEST_F(TwoDocumentsTest, AGrowingTreeMovesThePlacedTreesItRunsIntoOnly)
{
    addTwoDocuments();
    // Starts far from both documents, so that loading and the first measurements are not affected
    // by it. The loop below then moves it to where each case needs it.
    addNote(20, {{"notetitle", "a tree of its own"}, {"mindpos", "20000,20000"}});
    save();
    loaded();
    setZoom(0.1, node(1)->frame().topLeft() * 0.1 - QPointF(100, 100));
    // The offsets are measured from the top of the growing tree. If that top is at 9000, the first
    // case puts the other tree's node at 8800, just above, and the second at 9040, inside the
    // tree's bounds.
    const struct
    {
        const char *name;
        double top; // where the other tree's top is put, from the grown tree's top
        bool moves;
    } cases[] = {{"above, clear of it", -200, true}, {"over it already", 40, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MindMapNote *other = node(20);
        // Measured afresh for each case, because the second runs on the tree that the first has
        // already made three nodes larger.
        const QRectF grown = node(1)->allBounds();
        QRectF f = other->frame();
        f.moveTopLeft({grown.left(), grown.top() + c.top});
        // The frame and the stored place are set together, as after a drag by the user. With the
        // frame alone, the note would still hold the old place.
        other->setFrame(f);
        other->saveNotePosWithSize(m_view->mindmapSize(), m_view->mindmapOffset());
        const QRectF before = other->frame();
        for (int round = 1; round <= 3; ++round) {
            select({4});
            ASSERT_NE(canvas()->newChildOrSibling(true), nullptr);
            typeAndEnd(QStringLiteral("%1 %2").arg(QString::fromUtf8(c.name)).arg(round));
        }
        // The first case depends on the tree growing upwards. If it grew down only, the tree above
        // would have no reason to move.
        ASSERT_LT(node(1)->allBounds().top(), grown.top()) << "the tree grew upwards";
        if (c.moves) {
            EXPECT_LT(other->allBounds().bottom(), node(1)->allBounds().top());
            // It has to move straight up, without a shift to the side.
            EXPECT_DOUBLE_EQ(other->frame().x(), before.x());
            const QVariant stored = note(20)->pointValueFromMindposWithSizeMindmapOffset(
                m_view->mindmapSize(), m_view->mindmapOffset());
            ASSERT_TRUE(stored.isValid());
            EXPECT_NEAR(stored.toPointF().y(), other->frame().y(), 1) << "stored where it is drawn";
        } else {
            EXPECT_EQ(other->frame(), before);
        }
    }
}

// Placed trees close below a growing one, one under the other: they move down off it and off
// one another, none left over another.
TEST_F(TwoDocumentsTest, PlacedTreesMovedOffAGrowingTreeStackBelowIt)
{
    addTwoDocuments();
    addNote(20, {{"notetitle", "close below"}, {"mindpos", "20000,20000"}});
    addNote(21, {{"notetitle", "under that"}, {"mindpos", "20000,21000"}});
    save();
    loaded();
    setZoom(0.1, node(1)->frame().topLeft() * 0.1 - QPointF(100, 100));
    // Makes the second document a placed tree too, so the four trees compared at the end all have
    // a stored place.
    node(6)->saveNotePosWithSize(m_view->mindmapSize(), m_view->mindmapOffset());
    // The two trees are laid 10 below the growing one and 10 below each other, so a little growth
    // already runs into the first. Moving that one down pushes it into the next, and this chain is
    // what the test is about.
    double y = node(1)->allBounds().bottom() + 10;
    for (int n : {20, 21}) {
        QRectF f = node(n)->frame();
        f.moveTopLeft({node(1)->allBounds().left(), y});
        node(n)->setFrame(f);
        node(n)->saveNotePosWithSize(m_view->mindmapSize(), m_view->mindmapOffset());
        y = node(n)->allBounds().bottom() + 10;
    }
    // Six new children rather than three, so that the growth is well beyond the small gaps left
    // above.
    for (int round = 1; round <= 6; ++round) {
        select({4});
        ASSERT_NE(canvas()->newChildOrSibling(true), nullptr);
        typeAndEnd(QStringLiteral("new %1").arg(round));
    }
    const int trees[] = {1, 6, 20, 21};
    for (int a : trees) {
        for (int b : trees) {
            // Takes each pair once and leaves out comparing a tree with itself: four trees give
            // six pairs.
            if (a < b) {
                EXPECT_FALSE(node(a)->allBounds().intersects(node(b)->allBounds()))
                    << a << " over " << b;
            }
        }
    }
    // Being apart is not enough, since the two could have changed places on the way down.
    EXPECT_GT(node(21)->frame().y(), node(20)->frame().y()) << "in the order they lay";
}

TEST_F(MapCommandTest, NodeAtPointKeepsThePointAndTheFocusId)
{
    addSiblings();
    loaded();
    // A focus id is set while focus mode is switched off. Making a node at a point must leave that
    // id as it is; it is compared after the creation.
    m_view->disableFocusMode = true;
    m_view->setTopicFocusNoteId(nid(1));
    undo()->clearAll();
    // Well away from the free node 5, so the new node lands in empty space.
    const QPointF p = node(5)->frame().topLeft() + QPointF(2000, 500);
    MindMapNote *made = canvas()->createNewGroup(p, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->frame().topLeft(), p);
    EXPECT_DOUBLE_EQ(made->frame().width(), 700);
    // Shows that the point was stored and not just drawn: the stored value is turned back into
    // canvas coordinates and has to agree with the point within half a unit.
    const QVariant stored = made->note()->pointValueFromMindposWithSizeMindmapOffset(
        m_view->mindmapSize(), m_view->mindmapOffset());
    ASSERT_TRUE(stored.isValid());
    EXPECT_NEAR(stored.toPointF().x(), p.x(), 0.5);
    EXPECT_NEAR(stored.toPointF().y(), p.y(), 0.5);
    EXPECT_EQ(m_view->topicFocusNoteId(), nid(1));
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("newGroupNote"));
    undo()->undo();
    EXPECT_TRUE(newNotes().isEmpty());
}

// The width passed in is not used for the frame drawn now, which keeps the usual 700 or 600. It is
// stored with the note as 1250 by 0, the size that a later build reads.
TEST_F(MapCommandTest, AWidthGivenToANodeAtAPointIsStoredForTheNextBuild)
{
    addSiblings();
    loaded();
    const QPointF p = node(5)->frame().topLeft() + QPointF(0, 900);
    for (const bool draft : {false, true}) {
        SCOPED_TRACE(draft ? "idea box" : "note");
        MindMapNote *made = canvas()->createNewGroup(p, false, draft, 1250);
        ASSERT_NE(made, nullptr);
        EXPECT_DOUBLE_EQ(made->frame().width(), draft ? 600 : 700);
        EXPECT_EQ(made->note()->sizeValueFromMindpos().toSizeF(), QSizeF(1250, 0));
    }
}

// One combination of an open side-notes editor and the note the map is bound to, with the number
// of times the board should be asked to close the editor.
struct EditorCase
{
    const char *name;
    bool editorOpen;   // the side-notes editor shows note 2 first
    int boundTo;       // the note the map is bound to (0: none)
    bool boundMerged;  // that note is merged into note 2
    int closes;
};
void PrintTo(const EditorCase &c, std::ostream *os)
{
    *os << c.name;
}

class NodeAtPointEditorTest : public MapCommandTest, public testing::WithParamInterface<EditorCase>
{
};

TEST_P(NodeAtPointEditorTest, ClosesAnEditorThatDoesNotShowTheMapsNote)
{
    const EditorCase &c = GetParam();
    addSiblings();
    // Merging is written as the id of the containing note in groupnoteid. The editor then shows
    // note 2, which contains the map's note 3, and that counts as showing the map's note.
    if (c.boundMerged)
        note(c.boundTo)->setGroupnoteid(nid(2));
    save();
    loaded();
    if (c.boundTo)
        m_view->setCurrNote(nid(c.boundTo));
    // An empty id stands for no editor being open.
    m_board->editorNoteId = c.editorOpen ? nid(2) : QString();
    MindMapNote *made = canvas()->createNewGroup(node(5)->frame().topLeft() + QPointF(0, 900));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(m_board->editorCloses, c.closes);
}

// With the map bound to note 3 and the editor on note 2, the editor is closed once. When note 3 is
// merged into note 2 the same editor shows the map's own note and stays open.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeAtPointEditorTest,
    testing::Values(EditorCase{"no editor", false, 0, false, 0},
                    EditorCase{"editor, map bound to no note", true, 0, false, 1},
                    EditorCase{"editor, map bound to another note", true, 3, false, 1},
                    EditorCase{"editor shows the map's note", true, 3, true, 0}));

TEST_F(MapCommandTest, NewChildHoldsTheSideNotesEditorStillWhileThePanesRefresh)
{
    addSiblings();
    loaded();
    // The lock lasts just as long as the command, so it cannot be seen once the call has returned.
    // The observer writes down its state at the moment of the post.
    QList<bool> lockedWhenPosted;
    QObject watcher;
    NotificationCenter::defaultCenter()->addObserver(
        &watcher, QStringLiteral("RefreshAfterDBChange"), nullptr,
        [&](const Notification &) { lockedWhenPosted << m_board->editorScrollLocked; });
    select({2});
    ASSERT_NE(canvas()->newChildOrSibling(true), nullptr);
    // Comparing the whole list checks two things: the refresh was posted exactly once, and the
    // editor was locked at that time.
    EXPECT_EQ(lockedWhenPosted, QList<bool>{true});
    EXPECT_FALSE(m_board->editorScrollLocked);
}

TEST_F(MapCommandTest, PasteAtPointNeedsSomethingToPaste)
{
    addSiblings();
    loaded();
    listen({"ShowHUD", "DragToNote"});
    const int before = int(canvas()->notes().size());
    // The point at which to paste comes from the last context menu, so one is set although no menu
    // was opened.
    canvas()->setLastContextMenuRect(QRectF(100, 100, 20, 20));
    // The clipboard is still empty from SetUp. The user gets a notice, and no node is made.
    canvas()->pasteToPoint();
    EXPECT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.front().first, QStringLiteral("ShowHUD"));
    EXPECT_EQ(int(canvas()->notes().size()), before);

    posted.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted text"));
    canvas()->pasteToPoint();
    ASSERT_EQ(captured("DragToNote").size(), 1);
    QlBookNote *made = tool()->getNoteFromId(captured("DragToNote").front());
    ASSERT_NE(made, nullptr);
    // Pasted text becomes a note in group mode without a highlight style, unlike a note made by
    // the new-note commands, which is given a colour.
    EXPECT_TRUE(made->groupMode());
    EXPECT_TRUE(made->highlight_style().isEmpty());
}

TEST_F(MapCommandTest, IdeaMapButtonMergesADraftAndAsksToOpenIt)
{
    addSiblings();
    loaded();
    listen({"OpenDraftMindMap"});
    canvas()->ideaAtNote(node(2));
    ASSERT_EQ(captured("OpenDraftMindMap").size(), 1);
    QlBookNote *idea = tool()->getNoteFromId(captured("OpenDraftMindMap").front());
    ASSERT_NE(idea, nullptr);
    EXPECT_TRUE(idea->draft());
    // The idea note is merged into note 2 rather than linked below it, so the node keeps its place
    // and its children.
    EXPECT_EQ(idea->groupnoteid(), nid(2));
    EXPECT_TRUE(note(2)->hasMerged());
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("ideaAtNote"));
}

TEST_F(MapCommandTest, EveryWayToAnIdeaBoxNamesItsNoteToTheBoard)
{
    // The board opens the draft window on the note the notification's "note" names; without it
    // the window shows the notebook's root space.
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    // The rows use nodes 2, 3 and 4 in turn, so an idea box left by one row does not change what
    // the next one finds.
    const Case cases[] = {
        {"the idea map button", [&] { canvas()->ideaAtNote(node(2)); }},
        {"the draft command on a node with an idea box",
         [&] {
             select({3});
             ASSERT_NE(canvas()->newChildOrSibling(true, true), nullptr);
             typeAndEnd(QStringLiteral("ideas"));
             // Giving the idea box its first title posts the same notification, as the last row
             // shows. The wait lets that post arrive before the list is cleared, so what is seen
             // afterwards comes from the draft command.
             QTest::qWait(400);
             posted.clear();
             focus(3);
             canvas()->draftCurrentNote();
         }},
        {"a first title given to a new idea box",
         [&] {
             select({4});
             ASSERT_NE(canvas()->newChildOrSibling(true, true), nullptr);
             typeAndEnd(QStringLiteral("more ideas"));
         }},
    };
    addSiblings();
    loaded();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listen({"OpenDraftMindMap"});
        c.act();
        // The post may come after the call has returned, so the test waits for it with the event
        // loop running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, 2000));
        QlBookNote *idea = tool()->noteFromValue(posted.front().second.value(QStringLiteral("note")));
        ASSERT_NE(idea, nullptr);
        EXPECT_TRUE(idea->draft());
        // The next round calls listen again, so this round's registration is taken off first.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        posted.clear();
    }
}

// ---- Keys ----

TEST_F(MapCommandTest, KeyTableAnswers)
{
    addSiblings();
    loaded();
    // The style ends in 5, so colour index 5 must be shown as checked and index 4 must not.
    note(1)->setValueForKey(QStringLiteral("highlight_style"), QStringLiteral("quills-annotation15"));
    // Asks whether a key or command is allowed, without running it and without wanting the check
    // mark.
    auto can = [&](const QString &c, int flags = 0) {
        return m_view->canProcessKeyDown(c, flags, nullptr);
    };
    select({1});
    EXPECT_TRUE(can("\t"));
    EXPECT_TRUE(can("\t", kShiftFlag)) << "Shift+Tab makes a parent";
    EXPECT_FALSE(can("\t", kCmdFlag));
    EXPECT_TRUE(can("EditMergeChildren"));
    bool checked = false;
    EXPECT_TRUE(m_view->canProcessKeyDown("EditColorNoteIndex5", 0, &checked));
    EXPECT_TRUE(checked);
    // The call before has left this true, so it is reset; otherwise a call that never writes it
    // would look checked.
    checked = false;
    EXPECT_TRUE(m_view->canProcessKeyDown("EditColorNoteIndex4", 0, &checked));
    EXPECT_FALSE(checked);
    // Merging the children is refused for two different reasons, a collapsed node and a node
    // without children. Each is tried on its own node.
    node(1)->setExpandSwitch(false);
    EXPECT_FALSE(can("EditMergeChildren")) << "collapsed";
    select({5});
    EXPECT_FALSE(can("EditMergeChildren")) << "no children";
    EXPECT_TRUE(can("EditArrangeNotes"));
    EXPECT_TRUE(can("UIKeyInputLeftArrow"));
    // Read-only refuses deleting, cutting and arranging, while copying changes nothing and stays
    // allowed.
    m_view->readOnly = true;
    EXPECT_FALSE(can("EditDeleteNote"));
    EXPECT_FALSE(can("EditCut"));
    EXPECT_TRUE(can("EditCopy"));
    EXPECT_FALSE(can("EditArrangeNotes"));
}

TEST_F(MapCommandTest, NoNewNoteKeyWhereNotesCannotBeEdited)
{
    addSiblings();
    loaded();
    // With node 1 selected both a child and a sibling could be made, so a refusal comes from the
    // board and not from a missing selection.
    select({1});
    // A read-only shared notebook, an archived copy: the reader says no note may be edited.
    m_board->editable = false;
    for (const char *key : {"\t", "NewChildNote", "NewSiblingNote"}) {
        EXPECT_FALSE(m_view->canProcessKeyDown(QString::fromLatin1(key), 0, nullptr)) << key;
        // Sent anyway (a menu validated before the notebook changed), it adds nothing.
        m_view->keyDown(QString::fromLatin1(key), 0);
        EXPECT_TRUE(newNotes().isEmpty()) << key;
    }
}

TEST_F(MapCommandTest, EveryKeyPutsTheBookTipsAwayFirst)
{
    addSiblings();
    loaded();
    select({1});
    // A key that changes nothing on the map, one that moves the selection, one that zooms.
    for (const char *key : {"ZoomToFit", "UIKeyInputRightArrow", "="}) {
        const int before = m_board->tipsDismissed;
        m_view->keyDown(QString::fromLatin1(key), 0);
        EXPECT_EQ(m_board->tipsDismissed, before + 1) << key;
    }
}

TEST_F(MapCommandTest, SiblingLockAllowsOneNodePerHeldKey)
{
    addSiblings();
    loaded();
    // Keys are sent as a held key would send them: the first makes a node, and the repeats arrive
    // while the new node is selected.
    select({2});
    ASSERT_TRUE(m_view->canProcessKeyDown("NewSiblingNote", 0, nullptr));
    m_view->keyDown("NewSiblingNote", 0);
    typeAndEnd("sibling");
    EXPECT_EQ(newNotes().size(), 1);
    // The new node is selected; a repeat of the held key is refused and does nothing.
    EXPECT_FALSE(m_view->canProcessKeyDown("NewSiblingNote", 0, nullptr));
    // Tab is refused as well, so the lock covers both keys that make nodes and not just the one
    // held.
    EXPECT_FALSE(m_view->canProcessKeyDown("\t", 0, nullptr));
    m_view->keyDown("NewSiblingNote", 0);
    typeAndEnd("sibling");
    EXPECT_EQ(newNotes().size(), 1);
    // The lock ends by itself after a while. Asking repeatedly with a generous limit avoids tying
    // the test to the exact time.
    WAIT_FOR(m_view->canProcessKeyDown("NewSiblingNote", 0, nullptr), 20000);
    m_view->keyDown("NewSiblingNote", 0);
    typeAndEnd("sibling");
    EXPECT_EQ(newNotes().size(), 2);
}

// ---- Node commands ----

TEST_F(MapCommandTest, ColourCommandsFollowTheQueue)
{
    addSiblings();
    loaded();
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // Four colours, most recent first. The expected queues below can be followed from here.
    QlColorQueue::write(d, {4, 7, 9, 2});
    note(2)->setHighlight_style(QStringLiteral("quills-annotation10"));
    focus(2);
    struct Case
    {
        const char *name;
        std::function<void()> run;
        QString style;
        QList<int> queue;
        bool lock;
    };
    // Index 12 is not in 4, 7, 9, 2, so it goes to the front and the last entry drops out: 12, 4,
    // 7, 9. Position 2, counted from 0, is then 7, which gives the style ending in 17 and leaves
    // the order alone. With the lock on, colour 3 is applied but not queued. Position 4 is past
    // the end.
    const QList<Case> cases{
        {"raw index 12 is written as c", [&] { canvas()->doCommand("EditColorNoteIndex12"); },
         "quills-annotation1c", {12, 4, 7, 9}, false},
        {"a colour in the queue keeps the order", [&] { canvas()->highStyleColor(2); },
         "quills-annotation17", {12, 4, 7, 9}, false},
        {"the lock keeps new colours out", [&] { canvas()->setColorType(3, true); },
         "quills-annotation13", {12, 4, 7, 9}, true},
        {"a position beyond the queue does nothing", [&] { canvas()->highStyleColor(4); },
         "quills-annotation13", {12, 4, 7, 9}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each row, so that the lock of the third row does not stay on for the fourth.
        d->setBoolForKey(c.lock, QStringLiteral("quillon_colorqueue_lock"));
        c.run();
        EXPECT_EQ(note(2)->highlight_style(), c.style);
        EXPECT_EQ(QlColorQueue::read(d), c.queue);
    }
    // With -1 as the second argument the digit in front of the colour is left out: 5 gives
    // "annotation5" and not "annotation15".
    EXPECT_EQ(MindMapCanvas::getHighlightStyleFromColorType(5, -1),
              QStringLiteral("quills-annotation5"));
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("changeNoteStyle"));
    // The last row changed nothing and so left no step. Undo therefore takes back colour 3 and
    // returns to the style of the second row.
    undo()->undo();
    EXPECT_EQ(note(2)->highlight_style(), QStringLiteral("quills-annotation17"));
}

TEST_F(MapCommandTest, DeletingOneCardLetsItsChildrenTakeItsPlace)
{
    addSiblings();
    // The links may name notes 6 and 7 before these exist, because they are plain ids; they have
    // to exist by the time the map is loaded.
    note(3)->setMindlinks(nid(6) + "|" + nid(7));
    addNote(6, {{"notetitle", "c1"}});
    addNote(7, {{"notetitle", "c2"}});
    save();
    loaded();
    focus(3);
    canvas()->deleteCard();
    EXPECT_EQ(tool()->getNoteFromId(nid(3)), nullptr);
    // The two children move into the position their parent had, in their own order, between 2 and
    // 4, and not to the end of the list.
    EXPECT_EQ(shortIds(links(1)), (QStringList{"02", "06", "07", "04"}));
    undo()->undo();
    ASSERT_NE(tool()->getNoteFromId(nid(3)), nullptr);
    EXPECT_EQ(shortIds(links(1)), (QStringList{"02", "03", "04"}));
    // The undo has to restore both lists: the grandparent's, and the deleted note's own list of
    // children.
    EXPECT_EQ(shortIds(links(3)), (QStringList{"06", "07"}));
}

TEST_F(MapCommandTest, DeletingARootKeepsItsChildrenWhereTheyStand)
{
    addSiblings();
    loaded();
    // Copied before the delete, since the node may be rebuilt by it.
    const QRectF child = node(2)->frame();
    focus(1);
    canvas()->deleteCard();
    // Until now the child was placed by its parent and had no place of its own. When the parent
    // goes it becomes a root, so the place where it was drawn has to be written into its note.
    QlBookNote *freed = note(2);
    const QVariant p = freed->pointValueFromMindposWithSizeMindmapOffset(m_view->mindmapSize(),
                                                                         m_view->mindmapOffset());
    ASSERT_TRUE(p.isValid());
    EXPECT_NEAR(p.toPointF().x(), child.x(), 0.5);
    EXPECT_NEAR(p.toPointF().y(), child.y(), 0.5);
}

TEST_F(MapCommandTest, DeleteCommandAsksByKindOfNode)
{
    addSiblings();
    // Builds a branch of four notes under 1: note 3 with 6 and 7, and 8 below 6. The number in the
    // question has to count all of them.
    note(3)->setMindlinks(nid(6) + "|" + nid(7));
    addNote(6, {{"notetitle", "c1"}, {"mindlinks", nid(8)}});
    addNote(7, {{"notetitle", "c2"}});
    addNote(8, {{"notetitle", "g"}});
    save();
    loaded();
    // A node with children offers the choice.
    focus(3);
    canvas()->delHighlight();
    ASSERT_NE(PopupActionMenu::currentMenu(), nullptr);
    EXPECT_EQ(menuTitles(PopupActionMenu::currentMenu()),
              (QStringList{"Delete card", "Delete tree"}));
    PopupActionMenu::currentMenu()->dismissAnimated(false);
    // The branch delete counts the node itself and asks; cancelling changes nothing.
    alertAnswer = 1;
    canvas()->deleteTree();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains("4")) << alerts.front().toStdString();
    EXPECT_EQ(alertButtons.at(alertCancel), QStringLiteral("Cancel"));
    EXPECT_NE(tool()->getNoteFromId(nid(8)), nullptr);
    alertAnswer = 0;
    canvas()->deleteTree();
    for (int n : {3, 6, 7, 8})
        EXPECT_EQ(tool()->getNoteFromId(nid(n)), nullptr) << n;
    EXPECT_EQ(shortIds(links(1)), (QStringList{"02", "04"}));
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("deleteNoteTree"));
    undo()->undo();
    for (int n : {3, 6, 7, 8})
        EXPECT_NE(tool()->getNoteFromId(nid(n)), nullptr) << n;
    // A leaf goes at once.
    alerts.clear();
    // A leaf has no branch to keep or delete, so neither the menu nor the alert appears.
    focus(2);
    canvas()->delHighlight();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(tool()->getNoteFromId(nid(2)), nullptr);
}

TEST_F(MapCommandTest, ResearchTextIsDataWithoutTheResearchedPart)
{
    addNote(1, {{"notetitle", "Title"}, {"highlight_text", "photosynthesis"}, {"mindpos", "0,0"}});
    save();
    loaded();
    listen({"ResearchOnWeb"});
    // Splits the note's text into the part to be researched and the rest. The rest must not repeat
    // the first part, as a reader of both would get it twice.
    const MindMapCanvas::ResearchText r = MindMapCanvas::researchText(note(1));
    EXPECT_FALSE(r.text.isEmpty());
    EXPECT_FALSE(r.otherText.contains(r.text));
    focus(1);
    canvas()->goWikiNote();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.front().second.value("text").toString(), r.text);
    EXPECT_EQ(posted.front().second.value("browserMode").toInt(), 2);
    EXPECT_EQ(posted.front().second.value("lan").toString().size(), 2);
}

TEST_F(MapCommandTest, CommandNamesReachTheirReceivers)
{
    addSiblings();
    // The commands run on note 3, so it gets an excerpt to work with and not just a title.
    note(3)->setValueForKey("highlight_text", "an excerpt");
    save();
    loaded();
    listen({"EditTagOfNote", "ChangeNoteColor", "AddToReview", "ReviewNote", "ResearchOnWeb",
            "OCRForNote", "NoteEditCommand", "OpenBookDigestView"});
    struct Case
    {
        const char *command;
        QStringList names;
    };
    // Adding a text posts two names, and their order counts. An unknown command name must be
    // ignored without a post.
    const QList<Case> cases{
        {"EditTagNote", {"EditTagOfNote"}},
        {"EditColorNote", {"ChangeNoteColor"}},
        {"EditReviewNote", {"AddToReview"}},
        {"Research", {"ResearchOnWeb"}},
        {"EditOCRNote", {"OCRForNote"}},
        {"EditAddText", {"NoteEditCommand", "OpenBookDigestView"}},
        {"NoSuchCommand", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        posted.clear();
        focus(3);
        canvas()->doCommand(QString::fromLatin1(c.command));
        const auto postedNames = [&] {
            QStringList names;
            for (const auto &p : posted)
                names << p.first;
            return names;
        };
        // Opening the note elsewhere is posted 0.1 s later, later still on a loaded machine;
        // then a while more for anything that should not come.
        WAIT_FOR_EQ(postedNames(), c.names, 20000);
        QTest::qWait(150);
        EXPECT_EQ(postedNames(), c.names);
        // Not each of these posts carries a note id, but one that does must name the focused note.
        for (const auto &p : posted) {
            if (p.second.contains("noteid")) {
                EXPECT_EQ(p.second.value("noteid").toString(), nid(3));
            }
        }
    }
    // The text-first switch flips the flag in one named step.
    const bool before = note(3)->textFirst();
    canvas()->textFirstForNote();
    EXPECT_NE(note(3)->textFirst(), before);
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("changeTextFirst"));
}

TEST_F(MapCommandTest, TextFirstTellsThePanesThatListTheNotesParts)
{
    addSiblings();
    save();
    loaded();
    listen({"RefreshAfterDBChange"});
    // A plain widget is enough here: the board's outline pointer being set is what stands for the
    // search list being shown.
    QWidget searchList;
    struct Case
    {
        bool sideEditor;
        bool searchListShown;
        bool told;
    };
    // The flag changes in all three rows. A refresh is posted only when the side editor or the
    // search list is there to show the change.
    const QList<Case> cases{{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sideEditor << c.searchListShown);
        m_board->sideEditor = c.sideEditor;
        m_board->outline = c.searchListShown ? &searchList : nullptr;
        posted.clear();
        focus(3);
        const bool before = note(3)->textFirst();
        canvas()->textFirstForNote();
        EXPECT_NE(note(3)->textFirst(), before);
        EXPECT_EQ(posted.size(), c.told ? 1 : 0);
    }
    // The widget is local to this test and the board belongs to the fixture, so the pointer is
    // cleared before the widget is destroyed.
    m_board->sideEditor = false;
    m_board->outline = nullptr;
}

TEST_F(MapCommandTest, AnEditBesideTheOutlineReloadsTheOutlineOnceABurst)
{
    addSiblings();
    save();
    loaded();
    listen({"MindMapDirty", "RefreshMap"});
    for (const bool mix : {false, true}) {
        SCOPED_TRACE(mix);
        m_board->mixMode = mix;
        posted.clear();
        // Two edits directly after one another. Without the outline each is reported at once;
        // beside the outline the two are joined into one delayed reload.
        canvas()->refreshDBIfNeeded();
        canvas()->refreshDBIfNeeded();
        if (mix) {
            // Waits for the delayed post first. The further wait below then gives a second,
            // unwanted one the time to appear.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, 5000));
        }
        QTest::qWait(300);
        QStringList names;
        for (const auto &p : posted)
            names << p.first;
        if (mix) {
            ASSERT_EQ(names, QStringList{"RefreshMap"}) << "one outline reload for two edits";
            EXPECT_EQ(posted.front().second.value("flags").toInt(), 2) << "the map keeps itself";
        } else {
            EXPECT_EQ(names, (QStringList{"MindMapDirty", "MindMapDirty"}));
        }
    }
    m_board->mixMode = false;
}

TEST_F(MapCommandTest, AudioCommentPutsTheBookTipsAwayBeforeRecording)
{
    addSiblings();
    loaded();
    focus(3);
    const int before = m_board->tipsDismissed;
    canvas()->addAudio();
    EXPECT_EQ(m_board->audioNote, nid(3));
    // The board notes how many times the tips had been dismissed when the recorder was asked for.
    // A count already one higher proves the order; a count read after the call could not.
    EXPECT_EQ(m_board->tipsAtAudio, before + 1) << "the tips would cover the recorder";
}

TEST_F(MapCommandTest, SelectionCopiesAndRecolourGoToTheirPickers)
{
    addSiblings();
    note(2)->setMindlinks(nid(6));
    addNote(6, {{"notetitle", "under B"}});
    save();
    loaded();
    listen({"ChangeNoteColor"});
    // Note 6 lies below note 2, so the selection holds a branch's top, a node inside that branch,
    // and a node elsewhere.
    select({2, 6, 5});
    canvas()->multiCopyTo(nullptr);
    canvas()->multiCopyToFlashcards(nullptr);
    canvas()->multiColor(nullptr);
    ASSERT_EQ(m_board->picked.size(), 2);
    // Copying works on branches: 6 goes along with 2 and is not named again. Flashcards get all
    // three notes together with the two tops, and recolouring takes the three notes one by one.
    EXPECT_EQ(shortIds(m_board->picked.at(0).noteids), (QStringList{"02", "05"}));
    EXPECT_FALSE(m_board->picked.at(0).flashcards);
    EXPECT_EQ(shortIds(m_board->picked.at(1).noteids), (QStringList{"02", "06", "05"}));
    EXPECT_EQ(shortIds(m_board->picked.at(1).tops), (QStringList{"02", "05"}));
    EXPECT_TRUE(m_board->picked.at(1).flashcards);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(shortIds(posted.front().second.value("noteids").toStringList()),
              (QStringList{"02", "06", "05"}));
}

TEST_F(MapCommandTest, MergeLeavesTheFocusFrameAndSaysSo)
{
    addSiblings();
    // Gives the two notes a start page, which makes them excerpts. An excerpt stays a note of its
    // own when merged, so its groupnoteid can still be looked at afterwards.
    for (int n : {3, 4})
        note(n)->setStartpage(1);
    save();
    loaded();
    listen({"ShowHUD"});
    // The flags are read as a copy, changed and set back, so the node's other flags keep their
    // values.
    NodeFlags flags = node(4)->flags();
    flags.focusGroupMode = true;
    node(4)->setFlags(flags);
    select({2, 3, 4});
    canvas()->multiGroup(true);
    // The framing node is not merged (as a top node it still counts for the new note).
    EXPECT_EQ(note(3)->groupnoteid().isEmpty(), false);
    // The notice comes after a delay; a loaded machine may run it late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, 5000));
    // The first wait ends with the first notice. This one leaves time for a second, so the count
    // of one means that the notice came once.
    QTest::qWait(250);
    ASSERT_EQ(posted.size(), 1);
}

// ---- Grouping, merging and summaries ----

class GroupTest : public MapCommandTest, public testing::WithParamInterface<bool>
{
};

TEST_P(GroupTest, GroupAndNewParentGatherSiblingsInSelectionOrder)
{
    const bool parentmode = GetParam();
    addSiblings();
    loaded();
    undo()->clearAll();
    // Finds the smallest index that the three selected nodes have in the canvas's list, starting
    // from a value past the end. The group's node has to take that index, so that the order of the
    // list around it is kept.
    size_t lowest = canvas()->notes().size();
    for (size_t i = 0; i < canvas()->notes().size(); ++i)
        for (int n : {2, 3, 4})
            if (canvas()->notes()[i].get() == node(n))
                lowest = std::min(lowest, i);
    // Deliberately not in map order. The group's child list must come out as 3, 2, 4, which shows
    // that the order of selecting decides.
    select({3, 2, 4});
    canvas()->multiGroup(false, parentmode);
    ASSERT_EQ(newNotes().size(), 1);
    QlBookNote *group = newNotes().front();
    EXPECT_EQ(group->notetitle(), QStringLiteral("Group"));
    // The same command makes a group box or, in parent mode, an ordinary parent node. Apart from
    // this flag the two results are the same.
    EXPECT_EQ(bool(group->groupMode()), !parentmode);
    EXPECT_EQ(shortIds(links(1)), (QStringList{"new"}));
    EXPECT_EQ(shortIds(QlModelTool::mindlinksToArray(group->mindlinks())),
              (QStringList{"03", "02", "04"}));
    EXPECT_EQ(canvas()->notes()[lowest]->noteid(), group->noteid());
    EXPECT_TRUE(canvas()->selViewLst().empty());
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("groupMultiNotes"));
    const QString id = group->noteid();
    undo()->undo();
    EXPECT_EQ(shortIds(links(1)), (QStringList{"02", "03", "04"}));
    EXPECT_EQ(tool()->getNoteFromId(id), nullptr);
}

INSTANTIATE_TEST_SUITE_P(GroupOrNewParent, GroupTest, testing::Bool());

TEST_F(MapCommandTest, GroupingRootsTakesTheFirstRootsPlace)
{
    addNote(1, {{"notetitle", "one"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "two"}, {"mindpos", "0,2000"}});
    addNote(3, {{"notetitle", "three"}, {"mindpos", "0,4000"}});
    // The topic has a list too, which gives the order of the roots. Grouping 2 and 3 must put the
    // group where 2 stood and take 3 out, so 1|2|3 becomes 1|new.
    topic()->setMindlinks(nid(1) + "|" + nid(2) + "|" + nid(3));
    save();
    loaded();
    select({2, 3});
    canvas()->multiGroup(false);
    ASSERT_EQ(newNotes().size(), 1);
    EXPECT_EQ(shortIds(QlModelTool::mindlinksToArray(topic()->mindlinks())),
              (QStringList{"01", "new"}));
    EXPECT_EQ(shortIds(QlModelTool::mindlinksToArray(newNotes().front()->mindlinks())),
              (QStringList{"02", "03"}));
}

TEST_F(MapCommandTest, SummaryLinksTheSelectionWithoutMovingIt)
{
    addSiblings();
    loaded();
    select({2, 3});
    canvas()->multiGroup(false, false, true);
    ASSERT_EQ(newNotes().size(), 1);
    QlBookNote *summary = newNotes().front();
    EXPECT_EQ(summary->notetitle(), QStringLiteral("Summary"));
    // The summary comes in front of the first selected node and takes no children. It points to
    // the nodes by comments, one link for each selected note.
    EXPECT_EQ(shortIds(links(1)), (QStringList{"new", "02", "03", "04"}));
    QStringList texts;
    for (const QVariant &c : summary->comments())
        texts << c.toMap().value("text").toString();
    EXPECT_EQ(texts, (QStringList{"corvanelle3app://note/" + nid(2) + "/summary/0",
                                  "corvanelle3app://note/" + nid(3) + "/summary/0"}));
}

TEST_F(MapCommandTest, MergeIntoOneTopNodeOrIntoANewNote)
{
    addSiblings();
    note(2)->setMindlinks(nid(6));
    addNote(6, {{"notetitle", "child"}, {"mindlinks", nid(7)}});
    // Excerpts stay notes of their own when merged (free notes dissolve into the target).
    addNote(7, {{"notetitle", "grandchild"}, {"startpage", 1}});
    for (int n : {4, 5})
        note(n)->setStartpage(1);
    note(4)->setTextFirst(true);
    save();
    loaded();
    // One top node: the selected nodes below it are merged into it.
    select({2, 7});
    canvas()->multiGroup(true);
    EXPECT_TRUE(newNotes().isEmpty());
    EXPECT_EQ(note(7)->groupnoteid(), nid(2));
    undo()->undo();
    EXPECT_TRUE(note(7)->groupnoteid().isEmpty());
    // Unrelated nodes go into a new untitled note taking the first's text-first flag.
    select({4, 5});
    canvas()->multiGroup(true);
    ASSERT_EQ(newNotes().size(), 1);
    QlBookNote *made = newNotes().front();
    EXPECT_TRUE(made->notetitle().isEmpty());
    // Note 4 was selected first and has the flag, and note 5 does not, so the value comes from the
    // first one.
    EXPECT_TRUE(made->textFirst());
    EXPECT_EQ(note(4)->groupnoteid(), made->noteid());
    EXPECT_EQ(note(5)->groupnoteid(), made->noteid());
}

TEST_F(MapCommandTest, MergeChildrenAndUnmerge)
{
    addSiblings();
    note(2)->setMindlinks(nid(6));
    addNote(6, {{"notetitle", "child"}});
    // Excerpts keep their own notes when merged, so each can be asked afterwards where it went.
    for (int n : {2, 3, 4, 6})
        note(n)->setStartpage(1);
    save();
    loaded();
    select({1});
    canvas()->mergeChildren();
    EXPECT_TRUE(note(1)->mindlinks().isEmpty());
    // Note 6 was a child of 2, not of 1. It too is merged straight into 1, so no chain of merged
    // notes is left.
    for (int n : {2, 3, 4, 6})
        EXPECT_EQ(note(n)->groupnoteid(), nid(1)) << n;
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("mergeChildren"));
    focus(1);
    canvas()->unmerge();
    EXPECT_FALSE(note(1)->hasMerged());
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("unmergeNote"));
}

// ---- The selection ----

TEST_F(MapCommandTest, SelectionDeleteAsksOnlyForSeveralNotes)
{
    addSiblings();
    loaded();
    select({2});
    canvas()->multiDelete();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(tool()->getNoteFromId(nid(2)), nullptr);
    select({3, 4});
    // With answer 1 the question is asked and both notes stay. The selection stays as well, so the
    // second call needs no new select.
    alertAnswer = 1;
    canvas()->multiDelete();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_NE(tool()->getNoteFromId(nid(3)), nullptr);
    alertAnswer = 0;
    canvas()->multiDelete();
    EXPECT_EQ(tool()->getNoteFromId(nid(3)), nullptr);
    EXPECT_EQ(tool()->getNoteFromId(nid(4)), nullptr);
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("deleteMultiNotes"));
    undo()->undo();
    EXPECT_NE(tool()->getNoteFromId(nid(4)), nullptr);
}

TEST_F(MapCommandTest, HidingABranchKeepsItWhole)
{
    addSiblings();
    note(3)->setMindlinks(nid(6) + "|" + nid(7));
    addNote(6, {{"notetitle", "c1"}, {"mindlinks", nid(8)}});
    addNote(7, {{"notetitle", "c2"}});
    addNote(8, {{"notetitle", "g"}});
    save();
    loaded();
    // An expanded node hides alone; its children move up.
    select({6});
    canvas()->multiHide();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(note(6)->hidden());
    // Note 8 takes the position of its hidden parent 6, in front of 7, in the same way as when a
    // single card is deleted.
    EXPECT_EQ(shortIds(links(3)), (QStringList{"08", "07"}));
    undo()->undo();
    // A collapsed branch leaves the lists outside it and keeps its own structure.
    note(3)->_setMindClose(true);
    save();
    // The map is loaded again so that the node is drawn folded; whether a branch hides as a whole
    // depends on that state.
    m_view->refreshFromDB();
    select({3});
    canvas()->multiHide();
    for (int n : {3, 6, 7, 8})
        EXPECT_TRUE(note(n)->hidden()) << n;
    EXPECT_EQ(shortIds(links(1)), (QStringList{"02", "04"}));
    // The lists inside the hidden branch stay untouched, so the branch can later be shown again in
    // its old shape.
    EXPECT_EQ(shortIds(links(3)), (QStringList{"06", "07"}));
    EXPECT_EQ(shortIds(links(6)), (QStringList{"08"}));
}

TEST_F(MapCommandTest, NeighboursFollowTheTreeThenTheWeightedDistance)
{
    addSiblings();
    loaded();
    MindMapCanvas *c = canvas();
    struct Case
    {
        const char *name;
        int from;
        int dir;
        int expected;
    };
    // The directions are 0 for left, 1 for right, 2 for up and 3 for down. In these rows the tree
    // answers, and distances are not needed.
    const QList<Case> cases{
        {"left goes to the parent", 3, 0, 1},
        {"right goes to the first child", 1, 1, 2},
        {"up goes to the previous sibling", 3, 2, 2},
        {"down goes to the next sibling", 3, 3, 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(c->neighborOf(node(k.from), k.dir), node(k.expected));
    }
    // A search finding nothing in its direction answers the reference node itself.
    EXPECT_EQ(c->leftNeighborOf(node(5)), node(5));
}

TEST_F(MapCommandTest, CrossAxisDistanceWeighsFourTimes)
{
    // Same-sized nodes: their centres differ as their corners do. For the left arrow a node
    // 100 straight to the left (10,000) beats one 50 left and 50 below (2,500 + 4 x 2,500).
    addNote(1, {{"notetitle", "aaaa"}, {"mindpos", "5000,5000"}});
    addNote(2, {{"notetitle", "bbbb"}, {"mindpos", "4950,5050"}});
    addNote(3, {{"notetitle", "cccc"}, {"mindpos", "4900,5000"}});
    save();
    loaded();
    EXPECT_EQ(canvas()->leftNeighborOf(node(1)), node(3));
    // Arrow keys select the neighbour alone.
    select({1});
    m_view->keyDown("UIKeyInputLeftArrow", 0);
    EXPECT_EQ(selectedIds(), (QStringList{"03"}));
}


// ---- Menus ----

TEST_F(MapCommandTest, NodeMenuItemsFollowTheNode)
{
    addSiblings();
    addNote(6, {{"notetitle", "idea"}, {"mindpos", "4000,0"}, {"mindlinks", nid(7)}});
    addNote(7, {{"notetitle", "inside"}});
    note(6)->setDraft(true);
    note(1)->setGroupMode(true);
    save();
    loaded();
    // The note is given the focus before its menu is built, as it would have when the user opens
    // it. The menu is not shown, so the caller deletes it.
    auto titles = [&](int n) {
        focus(n);
        PopupActionMenu *menu = canvas()->createMenuForNote(note(n));
        QStringList out = menuTitles(menu);
        delete menu;
        return out;
    };
    const QStringList editable{"Edit the card", "Color", "Hashtag", "Cut", "Copy", "Paste",
                               "Add to Review", "Delete", "Link to another note", "Research",
                               "Focus"};
    EXPECT_EQ(titles(2), editable) << "a plain leaf";
    // "Add to Review" is greyed until the board can run the study command behind it.
    auto reviewEnabled = [&] {
        focus(2);
        // Held by a unique_ptr because the function returns from the middle of the loop.
        std::unique_ptr<PopupActionMenu> menu(canvas()->createMenuForNote(note(2)));
        for (const PopupActionMenuItemPtr &item : menu->items())
            if (item->tooltip() == QLatin1String("Add to Review"))
                return item->enabled();
        ADD_FAILURE() << "no Add to Review item";
        return true;
    };
    EXPECT_FALSE(reviewEnabled());
    m_board->studyCommands = {"addToReview:"};
    EXPECT_TRUE(reviewEnabled());
    // Built from the leaf's list, so it states just the difference: "New child" in front, and
    // "Group style" before the link item.
    QStringList group = editable;
    group.prepend("New child");
    group.insert(group.indexOf("Link to another note"), "Group style");
    EXPECT_EQ(titles(1), group) << "a group box with children";
    const QStringList idea = titles(6);
    EXPECT_FALSE(idea.contains("New child"));
    EXPECT_TRUE(idea.contains("Revert to a branch"));
    EXPECT_TRUE(idea.contains("Draft"));
    EXPECT_FALSE(idea.contains("Focus"));
    EXPECT_FALSE(idea.contains("Add to Review"));
    // The node framing the focus group is neither deleted, linked nor focused from its menu.
    NodeFlags flags = node(2)->flags();
    flags.focusGroupMode = true;
    node(2)->setFlags(flags);
    const QStringList framing = titles(2);
    for (const char *absent : {"Delete", "Link to another note", "Focus"})
        EXPECT_FALSE(framing.contains(absent)) << absent;
    // A note that may not be edited keeps the card, copy and focus items.
    m_board->editable = false;
    // Uses node 3, since node 2 now carries the framing flag, which would remove further items.
    EXPECT_EQ(titles(3), (QStringList{"Edit the card", "Copy", "Research", "Focus"}));
    // Research needs the board's research switch.
    m_board->wiki = false;
    EXPECT_FALSE(titles(3).contains("Research"));
}

TEST_F(MapCommandTest, EmptySpaceMenuByMapState)
{
    addSiblings();
    loaded();
    auto titles = [&] {
        PopupActionMenu *menu = canvas()->createEmptyMenu();
        QStringList out = menuTitles(menu);
        delete menu;
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"New note", "Paste", "Arrange", "Zoom To Fit", "Collapse all"}));
    // Node 1 is the one node with children, so closing it is enough to turn the last item from
    // "Collapse all" into "Expand all".
    node(1)->setExpandSwitch(false);
    EXPECT_EQ(titles(), (QStringList{"New note", "Paste", "Arrange", "Zoom To Fit", "Expand all"}));
    node(1)->setExpandSwitch(true);
    m_view->readOnly = true;
    EXPECT_EQ(titles(), (QStringList{"Zoom To Fit", "Collapse all"}));
    m_view->readOnly = false;
    // Focused on a note: its own node does not count for expanding and collapsing.
    m_view->setTopicFocusNoteId(nid(1));
    EXPECT_EQ(titles(), (QStringList{"Exit Focus", "Zoom To Fit"}));
}

TEST_F(MapCommandTest, EmptyMapMenuAndNodeAtTheMenuPoint)
{
    loaded();
    PopupActionMenu *menu = canvas()->createEmptyMenu();
    // With no nodes there is nothing to arrange, expand or collapse, so those items are missing.
    EXPECT_EQ(menuTitles(menu), (QStringList{"New note", "Paste", "Zoom To Fit"}));
    delete menu;
    // The empty-space click shows it; "New note" makes a node at the click.
    const QPointF p = m_view->visibleCanvasRect().center();
    canvas()->tapPoint(p, true, false);
    ASSERT_NE(PopupActionMenu::currentMenu(), nullptr);
    // Runs the item's action directly. The first item is "New note", as checked on the menu above.
    PopupActionMenu::currentMenu()->items().at(0)->actionBlock()();
    ASSERT_EQ(canvas()->notes().size(), 1u);
    EXPECT_NEAR(canvas()->notes().front()->frame().x(), p.x(), 1);
    EXPECT_NEAR(canvas()->notes().front()->frame().y(), p.y(), 1);
}

TEST_F(MapCommandTest, ConnectorMenuOffersOneDeleteAndAnAnnotatePerDirection)
{
    addNote(1, {{"notetitle", "left"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "right"}, {"mindpos", "3000,0"}});
    // A connector comes from a comment that holds a link to the other note. With one on each side
    // the line has two directions, and the menu must treat them separately.
    note(1)->appendTextComment("corvanelle3app://note/" + nid(2));
    note(2)->appendTextComment("corvanelle3app://note/" + nid(1));
    save();
    loaded();
    // The connector runs between the two nodes, so the middle of their centres is a point on it.
    // The check that follows makes sure of a hit before the click relies on it.
    const QPointF middle = (node(1)->innerFrame().center() + node(2)->innerFrame().center()) / 2;
    ASSERT_FALSE(canvas()->tapLinks(middle).empty());
    canvas()->tapPoint(middle, true, false);
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    ASSERT_NE(menu, nullptr);
    const QStringList titles = menuTitles(menu);
    ASSERT_EQ(titles.size(), 3) << titles.join(", ").toStdString();
    EXPECT_EQ(titles.at(0), QStringLiteral("Delete"));
    EXPECT_TRUE(titles.contains("Annotate the link (From left to right)"));
    EXPECT_TRUE(titles.contains("Annotate the link (From right to left)"));
    // Deleting asks which direction: one direction removes one comment.
    alertAnswer = 2;
    menu->items().at(0)->actionBlock()();
    ASSERT_EQ(alertButtons.size(), 4);
    EXPECT_EQ(alertButtons.at(alertCancel), QStringLiteral("Cancel"));
    // Counts the comments of both notes together, because which of the two goes depends on the
    // order in which the directions were found.
    const int left = int(note(1)->comments().size()) + int(note(2)->comments().size());
    EXPECT_EQ(left, 1);
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("removeLink"));
}

TEST_F(MapCommandTest, DeletingANodesSketchIsOneUndoStep)
{
    addSiblings();
    loaded();
    // Makes a sketch note attached to note 2, which the sketch menu then works on.
    QlBookNote *sketch = tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
        kTopic, nid(2), QString(), 0, true);
    ASSERT_NE(sketch, nullptr);
    const QString id = sketch->noteid();
    save();
    // Making the sketch may have left steps of its own. With an empty stack, one undo that brings
    // the sketch back shows that the delete was a single step.
    undo()->clearAll();
    PopupActionMenu *menu = canvas()->createSketchMenu(node(2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTitles(menu), (QStringList{"Focus", "Unbind", "Hide", "Delete"}));
    // Index 3 is "Delete", by the list checked just above.
    menu->items().at(3)->actionBlock()();
    delete menu;
    EXPECT_EQ(tool()->getNoteFromId(id), nullptr);
    ASSERT_TRUE(undo()->canUndo());
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("deleteSketch"));
    undo()->undo();
    EXPECT_NE(tool()->getNoteFromId(id), nullptr);
}

// ---- Modes and links ----

TEST_F(MapCommandTest, StyleMenuAndStyleChanges)
{
    addSiblings();
    note(2)->setMindlinks(nid(6));
    addNote(6, {{"notetitle", "inner"}, {"mindlinks", nid(7)}});
    addNote(7, {{"notetitle", "leaf"}});
    save();
    loaded();
    focus(1);
    canvas()->toggleGroupMode();
    ASSERT_NE(PopupActionMenu::currentMenu(), nullptr);
    // The tick marks the style the node has now, which is a tree branch since no group mode has
    // been set.
    EXPECT_EQ(menuTitles(PopupActionMenu::currentMenu()),
              (QStringList{"Rect space", QStringLiteral("Tree branch \u2713"), "Rect space all",
                           "Tree branch all", "Fold the branch into an Idea Box"}));
    PopupActionMenu::currentMenu()->dismissAnimated(false);
    // "Rect space all" turns the node and its inner nodes into group boxes, not the leaves.
    canvas()->setRectSpaceAll();
    EXPECT_TRUE(note(1)->groupMode());
    EXPECT_TRUE(note(2)->groupMode());
    EXPECT_TRUE(note(6)->groupMode());
    EXPECT_FALSE(note(7)->groupMode());
    EXPECT_FALSE(note(3)->groupMode());
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("toggleGroupMode"));
    // The focus is set again before each command, because the edit before it may have changed the
    // focus or rebuilt the nodes.
    focus(1);
    canvas()->setTreeBranchAll();
    for (int n : {1, 2, 6})
        EXPECT_FALSE(note(n)->groupMode()) << n;
    // Folding a never-arranged branch asks for an arrangement; turning it back opens it.
    focus(1);
    canvas()->setDraft();
    EXPECT_TRUE(note(1)->draft());
    EXPECT_TRUE(note(1)->_mindclose());
    EXPECT_TRUE(note(1)->options().value("draftNeedsArrange").toBool());
    focus(1);
    // On an idea box this command turns the node back at once, where on an ordinary node it opened
    // the style menu.
    canvas()->toggleGroupMode();
    EXPECT_FALSE(note(1)->draft());
    EXPECT_FALSE(note(1)->_mindclose());
    undo()->undo();
    EXPECT_TRUE(note(1)->draft());
}

TEST_F(MapCommandTest, LinkLabelCancelledChangesNothing)
{
    // Records the names and the last values sent to analytics, which are compared at the end of
    // the test.
    RecordingShell shell;
    addNote(1, {{"notetitle", "left"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "right"}, {"mindpos", "3000,0"}});
    note(1)->appendTextComment("corvanelle3app://note/" + nid(2));
    save();
    loaded();
    ASSERT_FALSE(canvas()->links().empty());
    // Holds the ends of the link as a value and not a pointer to the drawn link, which a reload
    // would replace.
    const MindMapCanvas::LinkEnds link = MindMapCanvas::LinkEnds::of(*canvas()->links().front());
    textAnswer.reset();
    canvas()->annotateLink(link);
    EXPECT_FALSE(undo()->canUndo());
    textAnswer = QStringLiteral("because");
    canvas()->annotateLink(link);
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("annotateLink"));
    // Looks for the label wherever it may be kept, in the note's text or in a field of a comment,
    // so the test does not depend on how it is stored.
    EXPECT_TRUE(note(1)->allNoteText().contains("because") ||
                QVariant(note(1)->comments()).toString().contains("because") ||
                [&] {
                    for (const QVariant &c : note(1)->comments())
                        for (const QVariant &v : c.toMap())
                            if (v.toString().contains("because"))
                                return true;
                    return false;
                }());
    // A single link goes in both directions without asking. The annotation's save loaded the
    // map again; the link held since still names the same notes.
    canvas()->deleteLink({{link, QStringLiteral("From left to right")}});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(note(1)->comments().isEmpty());
    // The cancelled label is not counted; the label and the deletion are.
    EXPECT_EQ(shell.analytics->names, (QStringList{"AnnotateLink", "DeleteLink"}));
    // Deleting a link that has one direction removes it completely, and this is reported as
    // "both".
    EXPECT_EQ(shell.analytics->last.value("both"), QVariant(true));
}

// A connector's dialog lets the event loop run, and a sync arriving meanwhile loads the map
// again: the command acts on the notes as they are then, or not at all when one has gone.
class ConnectorReloadTest : public MapCommandTest
{
protected:
    void annotateWhileTheMapReloads(bool removeTarget)
    {
        addNote(1, {{"notetitle", "left"}, {"mindpos", "0,0"}});
        addNote(2, {{"notetitle", "right"}, {"mindpos", "3000,0"}});
        note(1)->appendTextComment("corvanelle3app://note/" + nid(2));
        save();
        loaded();
        const QPointF middle =
            (node(1)->innerFrame().center() + node(2)->innerFrame().center()) / 2;
        canvas()->tapPoint(middle, true, false);
        PopupActionMenu *menu = PopupActionMenu::currentMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_GE(menu->items().size(), 2);
        // Replaces the handler from SetUp. The map is reloaded from inside the dialog's callback,
        // so the command continues after its nodes have been rebuilt, as when a sync arrives while
        // the user is typing.
        MindMapCanvas::setTextAsk([&](const QString &, const QString &, const QString &)
                                      -> std::optional<QString> {
            // Either the target is deleted, or it is renamed; the new name lets the test see that
            // the reload took place.
            if (removeTarget)
                tool()->managedObjectContext()->deleteObject(note(2));
            else
                note(2)->setValueForKey(QStringLiteral("notetitle"), QStringLiteral("renamed"));
            save();
            m_view->refreshFromDB();
            QCoreApplication::processEvents();
            return QStringLiteral("because");
        });
        // Item 0 is "Delete", so item 1 is the annotation of the one direction this connector has.
        menu->items().at(1)->actionBlock()();
    }
    // Searches the values of each comment of a note, so it finds a label and a link address alike
    // without knowing the field's name.
    bool commentsSay(int n, const QString &word)
    {
        for (const QVariant &v : note(n)->comments())
            for (const QVariant &f : v.toMap())
                if (f.toString().contains(word))
                    return true;
        return false;
    }
};

TEST_F(ConnectorReloadTest, AnnotationAfterAReloadReachesTheSameNotes)
{
    annotateWhileTheMapReloads(false);
    EXPECT_EQ(node(2)->note()->notetitle(), QStringLiteral("renamed"));
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("annotateLink"));
    EXPECT_TRUE(commentsSay(1, QStringLiteral("because")));
}

TEST_F(ConnectorReloadTest, AnnotationWhoseTargetWentMeanwhileChangesNothing)
{
    annotateWhileTheMapReloads(true);
    EXPECT_EQ(node(2), nullptr);
    // The dialog was answered with a text, yet no step may be left. The annotation has to notice
    // that its target is gone before it writes.
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(commentsSay(1, QStringLiteral("because")));
}

// A connector menu left open while a sync loads the map again: its commands run after every
// node they were made from is gone, and act on the notes by id or, when one went, not at all.
struct OpenMenuCase
{
    const char *command;  // the menu item run after the reload
    const char *deleting; // the alert's button chosen for Delete, else empty
    bool leftToRight;     // the link 1 -> 2 still there
    bool rightToLeft;     // the link 2 -> 1 still there
    int annotated;        // the note whose link took the annotation, 0 for none
};

class ConnectorMenuReloadTest : public ConnectorReloadTest,
                                public ::testing::WithParamInterface<OpenMenuCase>
{
protected:
    // The ids are part of the link text, so a search for "note/" and the id tells one direction
    // from the other.
    bool linksTo(int from, int to)
    {
        return commentsSay(from, QStringLiteral("note/") + nid(to));
    }
    // Opens the menu of a two-way connector, reloads the map under it (removing note 2 when
    // asked) and runs the case's command from the items the menu showed.
    void runAfterAReload(bool removeTarget)
    {
        const OpenMenuCase c = GetParam();
        addNote(1, {{"notetitle", "left"}, {"mindpos", "0,0"}});
        addNote(2, {{"notetitle", "right"}, {"mindpos", "3000,0"}});
        note(1)->appendTextComment("corvanelle3app://note/" + nid(2));
        note(2)->appendTextComment("corvanelle3app://note/" + nid(1));
        save();
        loaded();
        const QPointF middle =
            (node(1)->innerFrame().center() + node(2)->innerFrame().center()) / 2;
        canvas()->tapPoint(middle, true, false);
        PopupActionMenu *menu = PopupActionMenu::currentMenu();
        ASSERT_NE(menu, nullptr);
        // The copied list shares ownership of the items, so their actions can still be run after
        // the reload, whatever happens to the menu.
        const QList<PopupActionMenuItemPtr> items = menu->items();
        // The two directions come in the order the hit test found them.
        QStringList titles = menuTitles(menu);
        titles.sort();
        ASSERT_EQ(titles, (QStringList{"Annotate the link (From left to right)",
                                       "Annotate the link (From right to left)", "Delete"}));
        // A weak pointer can watch the node without keeping it alive. The loop finds the owning
        // pointer for it by reference, so no extra owner is left behind.
        std::weak_ptr<MindMapNote> before;
        for (const NodePtr &n : canvas()->notes())
            if (n.get() == node(1))
                before = n;
        if (removeTarget)
            tool()->managedObjectContext()->deleteObject(note(2));
        else
            for (int n : {1, 2})
                note(n)->setValueForKey(QStringLiteral("notetitle"), QStringLiteral("renamed"));
        save();
        m_view->refreshFromDB();
        QCoreApplication::processEvents();
        // The point of the test: had the old node survived, a command holding on to it would seem
        // to work.
        ASSERT_TRUE(before.expired()) << "the reload kept the node the menu was made from";
        textAnswer = QStringLiteral("because");
        // Picks the button by its text, so the cases can name it instead of counting on the order
        // of the buttons. The annotate cases have no such button and leave the text empty.
        MindMapCanvas::setAlertAsk([&](const QString &, const QString &,
                                       const QStringList &buttons, int) {
            alertButtons = buttons;
            return int(buttons.indexOf(QString::fromUtf8(c.deleting)));
        });
        for (const PopupActionMenuItemPtr &item : items)
            if (item->title() == QString::fromUtf8(c.command))
                item->actionBlock()();
    }
};

TEST_P(ConnectorMenuReloadTest, CommandActsOnTheNotesAsTheyAreNow)
{
    const OpenMenuCase c = GetParam();
    runAfterAReload(false);
    EXPECT_EQ(node(1)->note()->notetitle(), QStringLiteral("renamed"));
    EXPECT_EQ(linksTo(1, 2), c.leftToRight);
    EXPECT_EQ(linksTo(2, 1), c.rightToLeft);
    for (int n : {1, 2})
        EXPECT_EQ(commentsSay(n, QStringLiteral("because")), c.annotated == n) << n;
}

TEST_P(ConnectorMenuReloadTest, CommandWhoseNoteWentMeanwhileChangesNothing)
{
    runAfterAReload(true);
    EXPECT_EQ(node(2), nullptr);
    EXPECT_FALSE(undo()->canUndo());
    // The comment in note 1 still links to the deleted note. The chosen command must leave even
    // that alone, also when it was a delete.
    EXPECT_TRUE(linksTo(1, 2));
    EXPECT_FALSE(commentsSay(1, QStringLiteral("because")));
}

// "From left to right" is the link kept in note 1. Deleting that direction leaves 2 to 1, hence
// false, true; an annotation keeps both links and goes to the note that holds the chosen one.
INSTANTIATE_TEST_SUITE_P(
    EachMenuCommand, ConnectorMenuReloadTest,
    ::testing::Values(
        OpenMenuCase{"Delete", "Delete both directions", false, false, 0},
        OpenMenuCase{"Delete", "Delete one direction (From left to right)", false, true, 0},
        OpenMenuCase{"Delete", "Delete one direction (From right to left)", true, false, 0},
        OpenMenuCase{"Annotate the link (From left to right)", "", true, true, 1},
        OpenMenuCase{"Annotate the link (From right to left)", "", true, true, 2}));

// ---- Arranging ----

TEST_F(MapCommandTest, ArrangeStacksRootsInColumnsInOneUndoStep)
{
    // The roots start on a diagonal, from 1500,900 for the first to 9000,5400 for the sixth, so
    // none of them is already in a column.
    for (int n = 1; n <= 6; ++n)
        addNote(n, {{"notetitle", QStringLiteral("root %1").arg(n)},
                    {"mindpos", QStringLiteral("%1,%2").arg(n * 1500).arg(n * 900)}});
    save();
    loaded();
    std::vector<MindMapNote *> all;
    double area = 0;
    QPointF centres;
    for (int n = 1; n <= 6; ++n) {
        all.push_back(node(n));
        const QRectF b = node(n)->allBounds();
        area += b.width() * b.height();
        centres += b.center();
    }
    QStringList before;
    for (int n = 1; n <= 6; ++n)
        before << note(n)->valueForKey("mindpos").toString();
    // The square is given one and a half times the area of the boxes, to leave room for the gaps.
    // Six boxes of 700 by 100 have an area of 420000, times 1.5 is 630000, and the side is about
    // 794.
    const double side = std::sqrt(1.5 * area);
    // The square is centred on the mean of the six centres, so the arranged nodes stay around
    // where they were.
    const QPointF start = centres / 6 - QPointF(side / 2, side / 2);
    canvas()->arrangeNotes(all);
    EXPECT_EQ(undo()->undoActionName(), QStringLiteral("mindmapArrange"));
    // Notebook order here is creation order: 1 first, at the top-left of the square.
    QRectF prev = node(1)->allBounds();
    EXPECT_NEAR(prev.x(), start.x(), 0.5);
    EXPECT_NEAR(prev.y(), start.y(), 0.5);
    double columnX = prev.x();
    double columnWidth = prev.width();
    int columns = 1;
    for (int n = 2; n <= 6; ++n) {
        const QRectF b = node(n)->allBounds();
        // The same x means the same column, where a box stands 50 below the one before. Otherwise
        // a new column starts at the top again, 100 to the right of the widest box of the last
        // column.
        if (std::abs(b.x() - columnX) < 0.5) {
            EXPECT_NEAR(b.y(), prev.bottom() + 50, 0.5) << n;
            columnWidth = std::max(columnWidth, b.width());
        } else {
            EXPECT_NEAR(b.x(), columnX + columnWidth + 100, 0.5) << n;
            EXPECT_NEAR(b.y(), start.y(), 0.5) << n;
            // A column may end only when the next box would not have fitted: its top, 50 below the
            // last bottom, plus its height has to pass the lower edge of the square.
            EXPECT_GT(prev.bottom() + 50 + b.height(), start.y() + side) << n;
            columnX = b.x();
            columnWidth = b.width();
            ++columns;
        }
        prev = b;
    }
    // Makes sure that a change of column happened, so that the checks for it above were run.
    EXPECT_GT(columns, 1);
    // One undo has to restore all six places; the stored strings are compared, not the frames.
    undo()->undo();
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(note(n)->valueForKey("mindpos").toString(), before.at(n - 1)) << n;
}

// ---- Note video ----

class FakeVideoPlayer final : public ClipVideoPlayer
{
public:
    using ClipVideoPlayer::ClipVideoPlayer;
    // Remembers which note the clip came from instead of loading a video; no note gives an empty
    // id.
    void setUrlNote(const QString &, QlBookNote *note) override { clip = note ? note->noteid() : QString(); }
    void play() override { isPlaying = true; }
    void pause() override { isPlaying = false; }
    // True only once the playback has really begun, while playingOrStarting is true as soon as it
    // was asked for. The canvas needs the second to toggle off a clip that is still starting.
    bool playing() const override { return isPlaying && begun; }
    bool playingOrStarting() const override { return isPlaying; }
    QString clip;
    bool isPlaying = false;
    // Cleared, it stands for a pipeline asked to play that has not begun yet.
    bool begun = true;

protected:
    // Draws the time range as text, so that the pictures show which clip is on top of the node.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 20, 30));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u25B6 %1 s to %2 s").arg(starttime).arg(endtime));
    }
};

class MapVideoTest : public MapCommandTest
{
protected:
    void SetUp() override
    {
        MapCommandTest::SetUp();
        // The factory is set for the whole process, so TearDown empties it again. The player is
        // created with the widget it lies on as its parent.
        ClipVideoPlayer::installFactory(
            [](bool, QWidget *parent) { return new FakeVideoPlayer(parent); });
    }
    void TearDown() override
    {
        ClipVideoPlayer::installFactory({});
        MapCommandTest::TearDown();
    }
    // The cast holds because the factory above makes nothing but this type. With no clip open the
    // result is null.
    FakeVideoPlayer *player() { return static_cast<FakeVideoPlayer *>(canvas()->playerView()); }
    // Note 1 holds two merged clips, 10-20 s and 30-45 s.
    void addClips()
    {
        addNote(1, {{"notetitle", "lecture"}, {"mindpos", "0,0"}});
        // The two numbers behind the prefix multiply to seconds: 1 x 10 is 10, 1 x 20 is 20, and
        // 4.5 x 10 is 45.
        addNote(2, {{"startpos", "DA3DAVIV|1|10"}, {"endpos", "DA3DAVIV|1|20"},
                    {"highlight_text", "the first clip"}, {"groupnoteid", nid(1)},
                    {"startpage", 1}});
        addNote(3, {{"startpos", "DA3DAVIV|3|10"}, {"endpos", "DA3DAVIV|4.5|10"},
                    {"highlight_text", "the second clip"}, {"groupnoteid", nid(1)},
                    {"startpage", 1}});
        // The list gives the order in which the clips play. Each entry names a merged note, and
        // its rectangle on the node is where the player is laid.
        note(1)->setNotesAndUpdateMediaList(
            {QVariantMap{{"type", "LinkNote"}, {"noteid", nid(2)}, {"q_htext", "the first clip"}},
             QVariantMap{{"type", "LinkNote"}, {"noteid", nid(3)}, {"q_htext", "the second clip"}}});
        save();
    }
};

// A screen reader finds the clip playing over its node after the map's nodes, under its own
// name, and no longer once it stops.
TEST_F(MapVideoTest, AScreenReaderFindsThePlayingClipAfterTheNodes)
{
    addClips();
    loaded();
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(canvas());
    ASSERT_NE(map, nullptr);
    // Counted before the clip opens. Children are numbered from 0, so the clip, coming after the
    // nodes, has exactly this index.
    const int nodes = map->childCount();
    canvas()->playWithNote(note(1));
    ASSERT_NE(player(), nullptr);
    ASSERT_EQ(map->childCount(), nodes + 1);
    QAccessibleInterface *clip = map->child(nodes);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->object(), player());
    EXPECT_EQ(clip->text(QAccessible::Name), QStringLiteral("Video clip"));
    EXPECT_EQ(map->indexOfChild(clip), nodes);
    EXPECT_EQ(clip->parent(), map);
    canvas()->stopPlayVideo();
    EXPECT_EQ(map->childCount(), nodes);
}

TEST_F(MapVideoTest, ClipsPlayOverTheirItemsInTurnAndClose)
{
    addClips();
    loaded();
    canvas()->playWithNote(note(1));
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(player()->clip, nid(2));
    EXPECT_TRUE(player()->isPlaying);
    EXPECT_DOUBLE_EQ(player()->starttime, 10);
    EXPECT_DOUBLE_EQ(player()->endtime, 20);
    // The player is told the next clip in advance, so that it can ask for it at its end.
    EXPECT_EQ(player()->nextNoteId, nid(3));
    const QRectF item = node(1)->rectForLinkNote(note(2));
    ASSERT_FALSE(item.isEmpty());
    EXPECT_LT(item.bottom(), node(1)->rectForLinkNote(note(3)).top() + 1);
    const double z = zoom();
    // The item's rectangle is in canvas units and the player's in pixels, so one is multiplied by
    // the zoom before comparing.
    EXPECT_NEAR(player()->geometry().x(), item.x() * z, 1);
    EXPECT_NEAR(player()->geometry().width(), item.width() * z, 1);
    // Zooming keeps it over the item.
    setZoom(z * 2, offset());
    QCoreApplication::processEvents();
    EXPECT_NEAR(player()->geometry().x(), item.x() * zoom(), 1);

    // At the end of the first clip its player asks for the next one.
    FakeVideoPlayer *first = player();
    // The fake does not end by itself, so the end of the clip is acted out: playback is stopped
    // and the request for the next clip is posted with the values the player was given.
    first->isPlaying = false;
    NotificationCenter::defaultCenter()->postNotificationName(
        "PlayNoteVideo", first, {{"noteid", first->nextNoteId}, {"containerid", first->nextContainerNoteId}});
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(player()->clip, nid(3));
    EXPECT_DOUBLE_EQ(player()->endtime, 45);
    EXPECT_TRUE(player()->nextNoteId.isEmpty());
    EXPECT_NEAR(player()->geometry().y(), node(1)->rectForLinkNote(note(3)).y() * zoom(), 1);

    // After its end it closes; playing the playing clip again toggles it off.
    player()->isPlaying = false;
    NotificationCenter::defaultCenter()->postNotificationName("CloseNoteVideo", player(),
                                                              {{"delay", 0}});
    WAIT_FOR(!player(), 20000);
    canvas()->playWithNote(note(3));
    ASSERT_NE(player(), nullptr);
    // The second request for the clip that is playing closes it, and it is gone when the call
    // returns.
    canvas()->playWithNote(note(3));
    EXPECT_EQ(player(), nullptr);
    // So does a second request before the clip has begun, rather than starting it again.
    canvas()->playWithNote(note(3));
    ASSERT_NE(player(), nullptr);
    // Now playing() is false while playingOrStarting() is still true, the state in which a second
    // request might be mistaken for a first one.
    player()->begun = false;
    canvas()->playWithNote(note(3));
    EXPECT_EQ(player(), nullptr);
}

TEST_F(MapVideoTest, NothingPlaysWithoutPlayerOrInQuestionMode)
{
    addClips();
    note(3)->setEndpos("DA3DAVIV|1|10"); // ends before it starts: no clip
    save();
    loaded();
    canvas()->playWithNote(note(3));
    EXPECT_EQ(player(), nullptr);
    QVariantMap status = QlModelTool::getUiStatus();
    // Question mode is set per topic in the shared interface status. The test's own topic is
    // switched on, and playing must then do nothing.
    status.insert("QuestionModeMap", QVariantMap{{kTopic, true}});
    QlModelTool::setUiStatus(status);
    canvas()->playWithNote(note(1));
    EXPECT_EQ(player(), nullptr);
    // Question mode is switched off again first, so that the next refusal can only come from the
    // missing player. It also leaves the shared status without this entry for later tests.
    status.insert("QuestionModeMap", QVariantMap{});
    QlModelTool::setUiStatus(status);
    ClipVideoPlayer::installFactory({});
    canvas()->playWithNote(note(1));
    EXPECT_EQ(player(), nullptr) << "no video playback installed";
}

// ---- Pictures to look at ----

// Saves pictures of the menus, the results of grouping, merging and summing up, the video
// overlay, the editor, a drop highlight and a dimmed search into $CORVANELLE_MAP_SHOTS, each
// taken after the map's tiles have drawn. Skipped without that folder.
TEST_F(MapVideoTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANELLE_MAP_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "no CORVANELLE_MAP_SHOTS folder";
    addSiblings();
    addNote(6, {{"notetitle", "a linked note"}, {"mindpos", "2200,2600"}});
    note(6)->appendTextComment("corvanelle3app://note/" + nid(5));
    note(5)->appendTextComment("corvanelle3app://note/" + nid(6));
    note(3)->setHighlight_style(QStringLiteral("quills-annotation13"));
    save();
    loaded(1200, 800);
    // Runs the event loop until no tile is being drawn and the last one was finished at least 300
    // ms ago. After six seconds it gives up, and the picture is taken as it is.
    auto waitTiles = [&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 6000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            MindMapTiledViewCV *tiled = canvas()->tiledView();
            if (tiled && tiled->mapLayer().renderRef() == 0 &&
                tiled->mapLayer().lastRenderDate().isValid() &&
                tiled->mapLayer().lastRenderDate().msecsTo(QDateTime::currentDateTimeUtc()) >= 300)
                break;
        }
    };
    auto shot = [&](const QString &name) {
        QTest::qWait(600); // menus fade in
        waitTiles();
        m_window->grab().save(dir + "/" + name + ".png");
    };
    // Fits the whole map into the window with a margin of 200 on each side, and lets the events
    // run before the next picture.
    auto frameAll = [&] {
        m_view->zoomToRect(m_view->wholeMapRect().adjusted(-200, -200, 200, 200), false);
        QCoreApplication::processEvents();
    };
    frameAll();
    shot("map");
    focus(1);
    // The menu is placed by this rectangle, which a click would have set, so it is given here in
    // the window's coordinates.
    canvas()->setLastContextMenuRect(canvas()->canvasRectToWidget(node(1)->frame(), m_window.get()));
    canvas()->showNodeMenu(node(1));
    shot("menu-node");
    PopupActionMenu::currentMenu()->dismissAnimated(false);
    focus(3);
    canvas()->delHighlight();
    shot("menu-delete-leaf");
    note(2)->setMindlinks(QString());
    focus(1);
    canvas()->delHighlight();
    shot("menu-delete");
    PopupActionMenu::currentMenu()->dismissAnimated(false);
    canvas()->showEmptyMenu(node(5)->frame().bottomRight() + QPointF(300, 300));
    shot("menu-empty");
    PopupActionMenu::currentMenu()->dismissAnimated(false);
    const QPointF middle = (node(5)->innerFrame().center() + node(6)->innerFrame().center()) / 2;
    canvas()->tapPoint(middle, true, false);
    shot("menu-connector");
    if (PopupActionMenu::currentMenu())
        PopupActionMenu::currentMenu()->dismissAnimated(false);
    canvas()->showSketchMenu(node(5));
    shot("menu-sketch");
    if (PopupActionMenu::currentMenu())
        PopupActionMenu::currentMenu()->dismissAnimated(false);
    focus(1);
    canvas()->toggleGroupMode();
    shot("menu-style");
    PopupActionMenu::currentMenu()->dismissAnimated(false);

    // Search dims what does not match; a drop target shows the red frame.
    m_view->setSearchText(QStringLiteral("free"), false);
    shot("search-dimmed");
    m_view->setSearchText(QString(), false);
    // The picture is taken in the middle of a drag, with node 4 held over node 5. The drag then
    // ends at its starting point instead of on the target.
    canvas()->dragBegan(node(4)->innerFrame().center());
    canvas()->dragChanged(node(5)->innerFrame().center());
    shot("drag-drop-frame");
    canvas()->dragEnded(node(4)->innerFrame().center());
    // The editor over a new child.
    select({1});
    canvas()->newChildOrSibling(true);
    shot("editor-new-child");
    typeAndEnd("a new child");

    // Grouped, summed up and merged.
    m_view->refreshFromDB();
    select({3, 4});
    canvas()->multiGroup(false);
    m_view->refreshFromDB();
    frameAll();
    shot("grouped");
    select({2});
    canvas()->multiGroup(false, false, true);
    m_view->refreshFromDB();
    frameAll();
    shot("summarised");
    // Makes both notes excerpts, so that they stay visible as parts of the merged note and do not
    // dissolve into it.
    note(5)->setStartpage(1);
    note(6)->setStartpage(1);
    select({5, 6});
    canvas()->multiGroup(true);
    m_view->refreshFromDB();
    frameAll();
    shot("merged");
}

TEST_F(MapVideoTest, ScreenshotOfTheVideoOverlay)
{
    const QString dir = qEnvironmentVariable("CORVANELLE_MAP_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "no CORVANELLE_MAP_SHOTS folder";
    addClips();
    loaded(1200, 800);
    m_view->zoomToRect(m_view->wholeMapRect().adjusted(-300, -300, 300, 300), false);
    QCoreApplication::processEvents();
    canvas()->playWithNote(note(1));
    // Asks for the second clip directly, so the picture shows the player having moved on to the
    // later item.
    NotificationCenter::defaultCenter()->postNotificationName(
        "PlayNoteVideo", player(), {{"noteid", nid(3)}});
    QElapsedTimer t;
    t.start();
    // Runs the event loop for a fixed three seconds, so that the tiles and the overlay are drawn
    // before the window is grabbed.
    while (t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m_window->grab().save(dir + "/video-overlay.png");
}

} // namespace
} // namespace maptest
