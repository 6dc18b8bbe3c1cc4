// SPDX-License-Identifier: AGPL-3.0-or-later
// Drag and drop of a window: which drop target hears what while a drag moves over the window,
// the drag info panes receive, what the drag source writes for tabs, notes and page selections,
// and the picture of a page selection.
#include <app/HostDragDrop.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ModifierKeys.h>

#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A drop target that accepts inside its rectangle and logs what it hears.
class RecordingTarget final : public QlDropTarget
{
public:
    // The log is borrowed, not owned. Several targets write to the same one, which is what makes
    // the order of events between them visible.
    RecordingTarget(QString name, QRectF area, QStringList *log)
        : m_name(std::move(name)), m_area(area), m_log(log)
    {}
    // Accepts by place alone and keeps no state, so it may be asked for any number of moves.
    // QRectF::contains counts the edges as inside: at x = 200 both halves of the test window
    // accept, and the one asked first wins.
    QlDropTarget *checkDragging(const QVariantMap &info) override
    {
        return m_area.contains(info.value(QStringLiteral("draggingLocation")).toPointF()) ? this
                                                                                        : nullptr;
    }
    void exitDragging(const QVariantMap &) override { *m_log << QStringLiteral("exit ") + m_name; }
    bool performDragOperation(const QVariantMap &info) override
    {
        // Kept only on a drop, so tests read here what the drop delivered, not what an earlier
        // move did.
        lastInfo = info;
        *m_log << QStringLiteral("drop ") + m_name;
        return true;
    }
    QVariantMap lastInfo;

private:
    QString m_name;
    QRectF m_area;
    QStringList *m_log;
};

// The root controller: the first of its panes that accepts.
class Root final : public QlDropTarget
{
public:
    // Returns the accepting pane, not itself. The root therefore never becomes the dragging
    // target, and its own exit and drop methods can stay empty.
    QlDropTarget *checkDragging(const QVariantMap &info) override
    {
        for (QlDropTarget *pane : panes)
            if (QlDropTarget *t = pane->checkDragging(info))
                return t;
        return nullptr;
    }
    void exitDragging(const QVariantMap &) override {}
    bool performDragOperation(const QVariantMap &) override { return false; }
    QList<QlDropTarget *> panes;
};

class HostDragDropTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The width matches the two target rectangles below, which split the host at x = 200.
        host.resize(400, 300);
        panes.panes = {&left, &right};
        view = new QlUIKitView(&host, [this] { return &panes; });
    }

    // sendEvent delivers at once, so the press has been handled when this returns and a drag can
    // be posted right after it.
    void press(QPointF at)
    {
        QMouseEvent e(QEvent::MouseButtonPress, at, host.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
    }

    QStringList log;
    QWidget host;
    RecordingTarget left{QStringLiteral("left"), QRectF(0, 0, 200, 300), &log};
    RecordingTarget right{QStringLiteral("right"), QRectF(200, 0, 200, 300), &log};
    Root panes;
    QlUIKitView *view = nullptr;
    QMimeData mime;
};

TEST_F(HostDragDropTest, TargetsHearExitBeforeTheNextOneTakesOver)
{
    EXPECT_TRUE(view->dragUpdated(nullptr, &mime, {50, 50}, Qt::CopyAction));
    EXPECT_EQ(view->draggingTarget(), &left);
    // A move within the same target must stay silent; an exit here would make the pane drop its
    // feedback at each step.
    EXPECT_TRUE(view->dragUpdated(nullptr, &mime, {60, 50}, Qt::CopyAction));
    EXPECT_TRUE(log.isEmpty());
    // x = 250 lies in the right half. The target has no call for entering, so the change shows as
    // an exit in the log and a new draggingTarget().
    EXPECT_TRUE(view->dragUpdated(nullptr, &mime, {250, 50}, Qt::CopyAction));
    EXPECT_EQ(log, QStringList{QStringLiteral("exit left")});
    EXPECT_EQ(view->draggingTarget(), &right);
    view->dragExited();
    EXPECT_EQ(log.last(), QStringLiteral("exit right"));
    EXPECT_EQ(view->draggingTarget(), nullptr);
    // Nobody accepts: a drop is refused.
    EXPECT_FALSE(view->dropPerformed(nullptr, &mime, {50, 50}, Qt::CopyAction));
}

TEST_F(HostDragDropTest, SourceWithoutCopyIsRefusedAndDropReachesTheTarget)
{
    // The left pane would accept this place, so the refusal comes from the offered action, which
    // lacks copy.
    EXPECT_FALSE(view->dragUpdated(nullptr, &mime, {50, 50}, Qt::MoveAction));
    EXPECT_TRUE(view->dragUpdated(nullptr, &mime, {50, 50}, Qt::CopyAction));
    // Dropped at another place than the last move, so that the position checked below must be the
    // drop's own.
    EXPECT_TRUE(view->dropPerformed(nullptr, &mime, {55, 40}, Qt::CopyAction));
    // The target hears the drop without an exit before it.
    EXPECT_EQ(log, QStringList{QStringLiteral("drop left")});
    // A drag from another application carries no flags, link type 0 and no local context.
    const QVariantMap &info = left.lastInfo;
    EXPECT_EQ(info.value("draggingLocation").toPointF(), QPointF(55, 40));
    EXPECT_FALSE(info.value("draggingFromSelection").toBool());
    EXPECT_FALSE(info.value("draggingFromWeb").toBool());
    EXPECT_EQ(info.value("draggingLinkType").toInt(), 0);
    EXPECT_FALSE(info.contains("draggingLocalContext"));
    // The pasteboard entry is the very mime object of the drag, passed as a QObject pointer.
    EXPECT_EQ(qvariant_cast<QObject *>(info.value("draggingPasteboard")), &mime);
    // The target is still remembered after the drop.
    EXPECT_EQ(view->draggingTarget(), &left);
}

TEST(HostDragDropPlaces, ADragOverAHostBelowAMenuBarReachesThePanesInWindowCoordinates)
{
    // The window's host lies 20 below the window's top, as under a menu bar; the panes read
    // window coordinates. A refused enter still lets the moves that follow reach the panes.
    QWidget window;
    window.resize(400, 320);
    QWidget host(&window);
    host.setGeometry(0, 20, 400, 300);
    QStringList log;
    // Covers y from 100 to 150 in window coordinates, which is 80 to 130 in the host.
    RecordingTarget pane(QStringLiteral("pane"), QRectF(0, 100, 400, 50), &log);
    QlUIKitView view(&host, [&pane] { return &pane; });
    QMimeData mime;
    // Sends real Qt events to the host instead of calling the view's methods, so the conversion of
    // coordinates and the accepting of events are covered too.
    auto send = [&](QEvent::Type type, QPointF at) {
        if (type == QEvent::Drop) {
            QDropEvent e(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&host, &e);
            return e.isAccepted();
        }
        // The constructor takes the event type, so the same class serves for enter and move. It
        // wants whole pixels, hence toPoint().
        QDragMoveEvent e(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier,
                         type);
        QCoreApplication::sendEvent(&host, &e);
        return e.isAccepted() && e.dropAction() == Qt::CopyAction;
    };
    // y = 10 in the host is 30 in the window, above the pane, so the enter is refused.
    EXPECT_FALSE(send(QEvent::DragEnter, {10, 10}));
    // 85 in the host is 105 in the window: inside the pane, which starts at 100.
    EXPECT_FALSE(send(QEvent::DragMove, {10, 75}));
    EXPECT_TRUE(send(QEvent::DragMove, {10, 85}));
    EXPECT_TRUE(send(QEvent::Drop, {12, 90}));
    ASSERT_EQ(log, QStringList{QStringLiteral("drop pane")});
    // The drop at y = 90 in the host is reported as 90 + 20 = 110.
    EXPECT_EQ(pane.lastInfo.value("draggingLocation").toPointF(), QPointF(12, 110));
}

TEST_F(HostDragDropTest, ModifierKeysFollowTheirOwnEvents)
{
    // The press carries no modifier and the release still carries Shift, so the state has to come
    // from the key and the event type. Reading the modifiers would give the opposite answer both
    // times.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &down);
    EXPECT_TRUE(view->shiftPressed());
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&host, &up);
    EXPECT_FALSE(view->shiftPressed());
}

TEST_F(HostDragDropTest, ModifierKeysReachingAPaneOfTheWindowCountAndThoseOfOtherWindowsDoNot)
{
    // The focused pane takes the keys, not the host.
    auto *pane = new QWidget(&host);
    QWidget otherWindow;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &down);
    EXPECT_TRUE(view->shiftPressed());
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    // The view must ignore this release, otherwise a key let go in another window would end a
    // Shift still held here.
    QCoreApplication::sendEvent(&otherWindow, &up);
    EXPECT_TRUE(view->shiftPressed()) << "a key of another window";
    QCoreApplication::sendEvent(pane, &up);
    EXPECT_FALSE(view->shiftPressed());
}

struct HeldKey
{
    const char *name;
    Qt::Key key;
    // Used for both sides: ModifierKeys::of gets it as the application's view of the key, and the
    // release event carries it as still held.
    Qt::KeyboardModifier modifier;
    bool shift, control, option, command;
};

class CommandKey : public HostDragDropTest, public testing::WithParamInterface<HeldKey>
{};

// The view names held keys as the application delegate does: Control is the command key, and
// the key called control is Super.
TEST_P(CommandKey, ViewAndApplicationNameKeysAlike)
{
    const HeldKey &c = GetParam();
    QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &down);
    EXPECT_EQ(view->shiftPressed(), c.shift);
    EXPECT_EQ(view->ctrlPressed(), c.control);
    EXPECT_EQ(view->optionPressed(), c.option);
    EXPECT_EQ(view->cmdPressed(), c.command);
    // The view derives its state from key events and the application from modifier flags. Command
    // and control are compared because those are the two whose names differ from Qt's.
    const ModifierKeys::State app = ModifierKeys::of(c.modifier);
    EXPECT_EQ(app.command, view->cmdPressed());
    EXPECT_EQ(app.control, view->ctrlPressed());
    QKeyEvent up(QEvent::KeyRelease, c.key, c.modifier);
    QCoreApplication::sendEvent(&host, &up);
    EXPECT_FALSE(view->cmdPressed() || view->ctrlPressed() || view->optionPressed() ||
                 view->shiftPressed());
}

// One key is held per row and exactly one of the four flags is expected, so mixing up Control and
// Super would fail the first two rows.
INSTANTIATE_TEST_SUITE_P(
    DragDrop, CommandKey,
    testing::Values(
        HeldKey{"controlIsCommand", Qt::Key_Control, Qt::ControlModifier, false, false, false, true},
        HeldKey{"superIsControl", Qt::Key_Meta, Qt::MetaModifier, false, true, false, false},
        HeldKey{"alt", Qt::Key_Alt, Qt::AltModifier, false, false, true, false},
        HeldKey{"shift", Qt::Key_Shift, Qt::ShiftModifier, true, false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The drag source ---

class DragSourceTest : public HostDragDropTest
{
protected:
    void SetUp() override
    {
        // Has to run first, since the drag source is built on the view that it creates.
        HostDragDropTest::SetUp();
        QlDragSourceView::WindowServices services;
        // Reads the fixture's field when called, so a test can still set the mode or the selection
        // after SetUp.
        services.nodeDragMode = [this](QObject *) { return mode; };
        services.selectionData = [this] { return selection; };
        // The last argument receives the finished QDrag and only records it. No drag loop runs, so
        // posting a notification returns with all results in place.
        source = new QlDragSourceView(view, services, [this](QDrag *drag) {
            ++drags;
            // Other kinds of mime data fail the cast and leave lastItems as it was.
            if (auto *items = qobject_cast<QlPasteboardItems *>(drag->mimeData()))
                lastItems = items->items();
            lastMime = drag->mimeData();
            // A drop target inside the application sees the source's drag info.
            lastInfo = view->dragInfo(drag->source(), drag->mimeData(), {10, 10}, Qt::CopyAction);
            lastPixmapSize = drag->pixmap().size();
            // Empty unless a test sets it, and calling an empty std::function throws.
            if (onDrag)
                onDrag(drag->mimeData());
        });
    }

    // Builds pictures and frames parallel to the ids. Note i lies at x = 10 + 30 * i and is 20
    // wide, so two notes span 10 to 60.
    void postNotes(const QStringList &ids, bool cut, bool ref, QObject *object = nullptr)
    {
        QVariantList rects, images;
        for (int i = 0; i < ids.size(); ++i) {
            rects << QRectF(10 + 30 * i, 10, 20, 20);
            QImage img(20, 20, QImage::Format_ARGB32);
            img.fill(Qt::red);
            images << img;
        }
        // The object is the sender by which the drag source tells its own window's notes from
        // those of others.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("StartDraggingMindMapNote"), object,
            {{"notes", QVariant(ids)}, {"rects", rects}, {"images", images}, {"cutmode", cut},
             {"refmode", ref}});
    }

    int mode = 0;
    QVariantMap selection;
    QlDragSourceView *source = nullptr;
    int drags = 0;
    QList<QVariantMap> lastItems;
    QMimeData *lastMime = nullptr;
    QVariantMap lastInfo;
    QSize lastPixmapSize;
    std::function<void(QMimeData *)> onDrag;
};

struct NoteDragCase
{
    const char *name;
    int mode;
    bool cut;
    bool ref;
    // The part of the link after the scheme, which tells the receiver what to do with the note.
    const char *kind;
    int linkType;
};

class NoteDrags : public DragSourceTest, public testing::WithParamInterface<NoteDragCase>
{};

TEST_P(NoteDrags, OneLinkItemPerNoteInBothTypes)
{
    const NoteDragCase &c = GetParam();
    // Set before the notes are posted, because the drag is made during the post.
    mode = c.mode;
    press({15, 15});
    postNotes({QStringLiteral("A"), QStringLiteral("B")}, c.cut, c.ref);
    // Two notes make one drag with two items, not two drags.
    ASSERT_EQ(drags, 1);
    ASSERT_EQ(lastItems.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The items keep the order of the ids: with the kind "notecopy" the first link ends in
        // notecopy/A and the second in notecopy/B.
        const QByteArray link =
            QStringLiteral("corvanelle3app://%1/%2").arg(QString::fromLatin1(c.kind), i ? "B" : "A").toUtf8();
        EXPECT_EQ(lastItems[i].value("application/x-com.ambrex.quillon.highlightLink").toByteArray(),
                  link);
        EXPECT_EQ(lastItems[i].value("text/plain").toByteArray(), link);
    }
    EXPECT_EQ(lastInfo.value("draggingLinkType").toInt(), c.linkType);
    EXPECT_FALSE(lastInfo.value("draggingFromSelection").toBool());
    // Reports the mode as the window gave it, not the effect of the flags: in "cutFlag" the link
    // says notecut while this stays 0.
    EXPECT_EQ(source->draggingCopy(), c.mode);
    // Both pictures at their own frames: 50 x 20 across.
    EXPECT_EQ(lastPixmapSize, QSize(50, 20));
}

// The mode picks the kind of link, and a flag overrides it: mode 0 with the cut flag gives
// notecut, and the reference flag wins over both mode 3 and the cut flag. Only the two-way link
// reports a link type other than 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, NoteDrags,
    testing::Values(NoteDragCase{"oneWayLink", 0, false, false, "note", 0},
                    NoteDragCase{"twoWayLink", 1, false, false, "note", 2},
                    NoteDragCase{"clone", 2, false, false, "notecopy", 0},
                    NoteDragCase{"move", 3, false, false, "notecut", 0},
                    NoteDragCase{"reference", 4, false, false, "noteref", 0},
                    NoteDragCase{"cutFlag", 0, true, false, "notecut", 0},
                    NoteDragCase{"refFlagWinsOverMove", 3, true, true, "noteref", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DragSourceTest, NoDragWithoutAPressOrFromAnotherWindow)
{
    postNotes({QStringLiteral("A")}, false, false);
    EXPECT_EQ(drags, 0);
    press({5, 5});
    QWidget otherWindow;
    // There is a press now, so it is the foreign sender that stops this drag.
    postNotes({QStringLiteral("A")}, false, false, &otherWindow);
    EXPECT_EQ(drags, 0);
    // A widget inside the host counts as the same window, and the refused attempt before has not
    // used up the press.
    QWidget child(&host);
    postNotes({QStringLiteral("A")}, false, false, &child);
    EXPECT_EQ(drags, 1);
}

TEST_F(DragSourceTest, APressOnAViewInsideTheWindowStartsTheDragUntilItsRelease)
{
    // The map canvas and the outline take their own presses: the host never sees them.
    QWidget pane(&host);
    pane.setGeometry(0, 0, 200, 200);
    // A release must report no button held, as Qt does: its buttons describe the state after the
    // event.
    auto send = [&pane](QEvent::Type type) {
        QMouseEvent e(type, QPointF(15, 15), pane.mapToGlobal(QPointF(15, 15)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&pane, &e);
    };
    send(QEvent::MouseButtonPress);
    EXPECT_TRUE(view->hasMouseDown());
    postNotes({QStringLiteral("A")}, false, false, &pane);
    EXPECT_EQ(drags, 1);
    send(QEvent::MouseButtonRelease);
    EXPECT_FALSE(view->hasMouseDown());
    // The same post as before the release, so the missing press is the only difference and the
    // count stays at 1.
    postNotes({QStringLiteral("A")}, false, false, &pane);
    EXPECT_EQ(drags, 1);
}

TEST_F(DragSourceTest, TabDragCarriesItsLinkAndCountsAsSelection)
{
    // The pages' timed recognisers ask whether a drag runs: only while it does.
    bool runningInside = false;
    // Sampled while the drag is handed over, since the state has ended by the time the post
    // returns.
    onDrag = [&](QMimeData *) { runningInside = QlDragSourceView::dragRunning(); };
    EXPECT_FALSE(QlDragSourceView::dragRunning());
    press({5, 5});
    const QByteArray link = "corvanelle3app://book/abc";
    // The image is null, and the drag still has to start with its data.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("StartDraggingBookTab"), nullptr,
        {{"data", link}, {"rect", QRectF(0, 0, 40, 10)}, {"image", QImage()}});
    ASSERT_EQ(drags, 1);
    ASSERT_EQ(lastItems.size(), 1);
    EXPECT_EQ(lastItems[0].value("application/x-com.ambrex.quillon.bookLink").toByteArray(), link);
    EXPECT_EQ(lastItems[0].value("text/plain").toByteArray(), link);
    EXPECT_TRUE(lastInfo.value("draggingFromSelection").toBool());
    // Present because the source is a view of this application; a drag from outside has no such
    // entry.
    EXPECT_TRUE(lastInfo.contains("draggingLocalContext"));
    EXPECT_FALSE(source->draggingNote());
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(QlDragSourceView::dragRunning());
}

TEST_F(DragSourceTest, SelectionDataIsMadeOnlyWhenAsked)
{
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // The service returns a copy of this map at each call, so replacing it further down affects
    // the next drag only.
    selection = {{"selectionText", QStringLiteral("chosen words")}, {"selectionImage", picture}};
    int asked = 0;
    QByteArray text, png, tiff;
    // The formats are read while the drag is handed over, when its mime data surely still exists.
    onDrag = [&](QMimeData *mime) {
        EXPECT_TRUE(mime->hasFormat("image/png"));
        text = mime->data("text/plain");
        png = mime->data("image/png");
        tiff = mime->data("image/tiff");
        ++asked;
    };
    press({5, 5});
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("StartDraggingPdfSelection"), nullptr, {{"draggingPosition", QPointF(80, 80)}});
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(text, QByteArray("chosen words"));
    EXPECT_EQ(QImage::fromData(png).size(), QSize(40, 20));
    // Whether TIFF can be written depends on the installed image plugins, so the data must be
    // empty exactly when Qt lists no such writer.
    EXPECT_EQ(tiff.isEmpty(), !QImageWriter::supportedImageFormats().contains("tiff"));
    // The drag picture is always the 100 by 100 square here, whatever the size of the selection
    // image, which was 40 by 20.
    EXPECT_EQ(lastPixmapSize, QSize(100, 100));

    // A type whose source is missing gets no data.
    selection = {{"selectionText", QStringLiteral("only text")}};
    // Reads PNG into the variable filled by the first drag, so an empty result shows that it was
    // replaced.
    onDrag = [&](QMimeData *mime) { png = mime->data("image/png"); };
    // No second press is needed, because the first has not been released.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("StartDraggingPdfSelection"), nullptr, {{"draggingPosition", QPointF(80, 80)}});
    EXPECT_TRUE(png.isEmpty());
}

struct ImageRectCase
{
    const char *name;
    QSizeF size;
    QRectF rect;
};

class SelectionPicture : public testing::TestWithParam<ImageRectCase>
{};

TEST_P(SelectionPicture, FillsTheSquareCentred)
{
    EXPECT_EQ(QlDragSourceView::selectionImageRect(GetParam().size), GetParam().rect);
}

// The short side becomes 100 and the long side is centred around the square: (100 - 150) / 2 = -25
// for "wide" and (100 - 250) / 2 = -75 for "tall". A small square is enlarged to fill it, and a
// size with no width gives a null rectangle.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SelectionPicture,
    testing::Values(ImageRectCase{"wide", QSizeF(200, 100), QRectF(-25, 0, 150, 100)},
                    ImageRectCase{"tall", QSizeF(100, 400), QRectF(0, -75, 100, 250)},
                    ImageRectCase{"square", QSizeF(30, 30), QRectF(0, 0, 100, 100)},
                    ImageRectCase{"empty", QSizeF(0, 10), QRectF()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SelectionText, LargestSizeThatFitsElseTwelve)
{
    const QFont font = QApplication::font();
    EXPECT_EQ(QlDragSourceView::selectionFontSize(QStringLiteral("a"), font), 36);
    // A blank after every five letters leaves 800 words that can wrap, so it is the amount of text
    // that fails to fit, not one long word, and the size falls to 12.
    EXPECT_EQ(QlDragSourceView::selectionFontSize(QString(4000, QLatin1Char('w')).replace(
                                                      QRegularExpression("(w{5})"), "\\1 "),
                                                  font),
              12);
}

} // namespace
