// SPDX-License-Identifier: AGPL-3.0-or-later
// Recolouring side notes (style strings, several notebooks, defaults, the recent-colour queue,
// the colour popover) and how drags over the column are routed and dropped.
#include "InputFixture.h"

#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/UserDefaults.h>
#include <sidenotes/NoteLineRecolour.h>
#include <widgets/QlWidgetHost.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextEdit>

using namespace dbtest;
using namespace sntest;

namespace {

// Checks NoteLineRecolour against a real notebook store and a fake column host. RecolourTest
// builds the object over FakeDropHost and records the notifications it posts, so a test calls a
// method directly and then compares style strings, user defaults and the recorded lists. Drag
// tests wrap mime data in an info map. checkDragging picks and remembers a target, and
// performDragOperation then delivers to it, except while a comment is being typed, when the drop
// goes to that comment. The user defaults and the notification centre are shared by the process,
// so SetUp clears the keys involved and TearDown removes the observer.
struct FakeNoteView : QlDropTarget
{
    // Cleared in the middle of a test to make this view refuse a drag it took before, so that the
    // search moves on to the next view.
    bool accepts = true;
    int exits = 0;
    int drops = 0;
    QlDropTarget *checkDragging(const QVariantMap &) override { return accepts ? this : nullptr; }
    void exitDragging(const QVariantMap &) override { ++exits; }
    bool performDragOperation(const QVariantMap &) override
    {
        ++drops;
        return true;
    }
};

// Answers every drag with itself, so a test can tell by the address alone that the question was
// handed on to the popup editor.
struct EditorAnswer : QlDropTarget
{
    QlDropTarget *checkDragging(const QVariantMap &) override { return this; }
    void exitDragging(const QVariantMap &) override {}
    bool performDragOperation(const QVariantMap &) override { return false; }
};

// Host whose answers are plain fields: a test sets them before calling, and the next call sees the
// new value. The pointers are borrowed, so what they point to must outlive the calls that use
// them.
struct FakeDropHost : NoteLineDropHost
{
    QWidget column;
    // Stands for the window's identity. belongsToWindow compares pointers, so a notification with
    // a null object counts as coming from another window.
    QObject notifier;
    bool readOnly = false;
    bool hidden = false;
    EditorAnswer editor;
    QList<QlDropTarget *> views;
    QlBookNote *editing = nullptr;
    QTextEdit *input = nullptr;
    QlBookNote *pageNote = nullptr;
    QList<QPointF> pageNotesAsked;

    // The routing cases depend on this size: x = 50 lies inside the 300 wide column and x = 400
    // lies outside it.
    FakeDropHost() { column.resize(300, 800); }
    QWidget *notelineView() const override { return const_cast<QWidget *>(&column); }
    QObject *notifyObject() const override { return const_cast<QObject *>(&notifier); }
    bool belongsToWindow(const Notification &n) const override { return n.object == &notifier; }
    bool notEditable() const override { return readOnly; }
    bool columnHidden() const override { return hidden; }
    QlDropTarget *popupEditorCheckDragging(const QVariantMap &) override { return &editor; }
    QList<QlDropTarget *> dropNoteViews() const override { return views; }
    QlBookNote *editingNote() const override { return editing; }
    QTextEdit *commentInputField() const override { return input; }
    std::function<void()> onPageNote; // what making the page note does besides
    QlBookNote *addPageNoteAt(const QPointF &p) override
    {
        // Recorded before the hook runs and whatever pageNote holds, so a request answered with
        // null still leaves its point in the list.
        pageNotesAsked << p;
        if (onPageNote)
            onPageNote();
        return pageNote;
    }
};

class RecolourTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        recolour = std::make_unique<NoteLineRecolour>(&host);
        // One observer takes in all the names and sorts them itself. Names not listed here are
        // ignored.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), nullptr, [this](const Notification &n) {
                if (n.name == QLatin1String("TopicSetDirty"))
                    dirty << n.userInfo.value("topicid").toString();
                else if (n.name == QLatin1String("RefreshAfterDBChange"))
                    refreshes << n.userInfo;
                else if (n.name == QLatin1String("UpdateColorQueueMenu"))
                    ++queueMenus;
                else if (n.name == QLatin1String("DragToNote"))
                    drags << n.userInfo;
            });
        UserDefaults *d = UserDefaults::standardUserDefaults();
        d->removeObjectForKey(QStringLiteral("default_highlightStyle"));
        d->removeObjectForKey(QStringLiteral("default_highlightStyle_pic"));
        d->removeObjectForKey(QStringLiteral("quillon_colorqueue_lock"));
        // A known starting queue of four: colour 2 is already in it, while 7 and 9 are not, which
        // the queue test relies on.
        QlColorQueue::write(d, {0, 1, 2, 3});
    }
    void TearDown() override
    {
        // The object goes first, while the observer and its lists still exist. The observer must
        // then be removed before the fixture dies, because its callback writes through the
        // captured this.
        recolour.reset();
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        NotebookFixture::TearDown();
    }

    // Declared before recolour, which keeps its address, so the host is also destroyed after it.
    FakeDropHost host;
    std::unique_ptr<NoteLineRecolour> recolour;
    QObject observer;
    // Topic ids in the order they were reported. A notebook may appear more than once, so tests
    // ask with contains() and not by count.
    QStringList dirty;
    QList<QVariantMap> refreshes;
    QList<QVariantMap> drags;
    int queueMenus = 0;
};

TEST_F(RecolourTest, StyleStrings)
{
    // The suffix is the fill digit followed by the colour as one hex digit: fill 1 and colour 12
    // give "1c". A fill of -1 writes no digit, so colour 3 gives just "3", while colour 0 is still
    // written, as in "20".
    EXPECT_EQ(NoteLineRecolour::getHighlightStyleFromColorTypeFillType(12, 1),
              QStringLiteral("quills-annotation1c"));
    EXPECT_EQ(NoteLineRecolour::getHighlightStyleFromColorTypeFillType(3, -1),
              QStringLiteral("quills-annotation3"));
    EXPECT_EQ(NoteLineRecolour::getHighlightStyleFromColorTypeFillType(0, 2),
              QStringLiteral("quills-annotation20"));
}

TEST_F(RecolourTest, SeveralNotesOfTwoNotebooksAllChangeAndBothNotebooksSync)
{
    // Fill 2, colour 1. Recolouring to 12 swaps only the last digit, giving "2c"; the other two
    // notes have no fill digit and become plain "c".
    note(6)->setHighlight_style(QStringLiteral("quills-annotation21"));
    const QList<QlBookNote *> notes{note(6), note(7), note(12)};
    recolour->setColorTypeOfNoteLst(12, notes);
    EXPECT_EQ(note(6)->highlight_style(), QStringLiteral("quills-annotation2c")); // fill kept
    EXPECT_EQ(note(7)->highlight_style(), QStringLiteral("quills-annotationc"));
    EXPECT_EQ(note(12)->highlight_style(), QStringLiteral("quills-annotationc"));
    EXPECT_TRUE(dirty.contains(topicA));
    EXPECT_TRUE(dirty.contains(topicB)) << "the second notebook's change must sync too";
    ASSERT_EQ(refreshes.size(), 1);
    // The whole map is compared, so with several notes the refresh carries no "note" entry. It
    // names topicA only, even though topicB was changed and marked dirty too.
    EXPECT_EQ(refreshes.first(), (QVariantMap{{"topicid", topicA}, {"noupdate", true}}));
    // A change to several notes must not become the default for new ones; only a single note does
    // that.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()
                    ->stringForKey(QStringLiteral("default_highlightStyle"))
                    .isEmpty());
}

TEST_F(RecolourTest, SingleNoteStoresItsStyleAsDefaultByPictureKind)
{
    // One note takes the other path: its resulting style is stored as the default, and the refresh
    // carries the note itself.
    recolour->setColorTypeOfNoteLst(5, {note(6)});
    UserDefaults *d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d->stringForKey(QStringLiteral("default_highlightStyle")),
              QStringLiteral("quills-annotation5"));
    ASSERT_EQ(refreshes.size(), 1);
    EXPECT_EQ(refreshes.first().value("note").value<QlBookNote *>(), note(6));

    note(7)->setHighlight_style(QStringLiteral("quills-annotationf"));
    // Having a highlight_pic value is what makes this a picture note, so its style is stored under
    // the separate "_pic" key.
    note(7)->setValueForKey(QStringLiteral("highlight_pic"),
                            QVariantMap{{QStringLiteral("size"), QSizeF(10, 10)}});
    // The fill number passed in is one higher than the digit written: 2 becomes "1", and colour f
    // is kept, giving "1f".
    recolour->setFillTypeOfNoteLst(2, {note(7)});
    EXPECT_EQ(note(7)->highlight_style(), QStringLiteral("quills-annotation1f"));
    EXPECT_EQ(d->stringForKey(QStringLiteral("default_highlightStyle_pic")),
              QStringLiteral("quills-annotation1f"));
}

TEST_F(RecolourTest, StyleNumberZeroGivesShortStyle)
{
    note(6)->setHighlight_style(QStringLiteral("quills-annotation14"));
    note(7)->setHighlight_style(QStringLiteral("quills-annotation2a"));
    // Number 0 stands for no fill digit at all: "14" shrinks to "4" and "2a" to "a", with the
    // colours untouched.
    recolour->setFillTypeOfNoteLst(0, {note(6), note(7)});
    EXPECT_EQ(note(6)->highlight_style(), QStringLiteral("quills-annotation4"));
    EXPECT_EQ(note(7)->highlight_style(), QStringLiteral("quills-annotationa"));
    ASSERT_EQ(refreshes.size(), 1);
    // A fill change leaves out the noupdate flag that a colour change to several notes sends. It
    // also leaves the colour queue menu alone.
    EXPECT_FALSE(refreshes.first().contains("noupdate"));
    EXPECT_EQ(queueMenus, 0);
}

TEST_F(RecolourTest, RecentColourQueue)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    recolour->setColorTypeOfNoteLst(2, {note(6)});
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{0, 1, 2, 3})) << "known colour does not move";
    EXPECT_EQ(queueMenus, 0);
    // A colour not yet in the queue enters at the front and the last one falls off to keep four:
    // 0, 1, 2, 3 becomes 7, 0, 1, 2. The menu is told only because the queue changed.
    recolour->setColorTypeOfNoteLst(7, {note(6)});
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{7, 0, 1, 2}));
    EXPECT_EQ(queueMenus, 1);
    // With the lock set, a new colour such as 9 neither enters the queue nor triggers the menu
    // notification.
    d->setBoolForKey(true, QStringLiteral("quillon_colorqueue_lock"));
    recolour->setColorTypeOfNoteLst(9, {note(6)});
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{7, 0, 1, 2}));
    EXPECT_EQ(queueMenus, 1);
}

TEST_F(RecolourTest, PopoverOpensForNotesOfItsWindowOnly)
{
    // Fill digit 1 and colour 3. The picker is later expected to show style 2, one above the
    // digit, and colour index 3, both taken from this first note of the list.
    note(6)->setHighlight_style(QStringLiteral("quills-annotation13"));
    host.column.show();
    const QVariantMap info{{"notes", QVariantList{nid(6), nid(7)}},
                           {"rect", QRectF(10, 10, 20, 20)},
                           {"view", QVariant::fromValue<QObject *>(&host.column)}};
    // The object is null, so belongsToWindow is false and the request is dropped although its info
    // is complete.
    recolour->changeNoteColor({QStringLiteral("ChangeNoteColor"), nullptr, info});
    EXPECT_EQ(recolour->popover(), nullptr) << "another window's request";
    recolour->changeNoteColor({QStringLiteral("ChangeNoteColor"), &host.notifier,
                               {{"notes", QVariantList{}}}});
    EXPECT_EQ(recolour->popover(), nullptr) << "no notes";

    recolour->changeNoteColor({QStringLiteral("ChangeNoteColor"), &host.notifier, info});
    // Must stop the test on failure, since the picker is dereferenced right after.
    ASSERT_NE(recolour->popover(), nullptr);
    CVColorPickerViewController *picker = recolour->colorPickerController();
    EXPECT_EQ(picker->selectedStyle(), 2);
    EXPECT_EQ(NoteLineRecolour::colorIndexOf(picker->selectedColor()), 3);

    // A swatch of the grid recolours both notes; a colour of no swatch changes nothing.
    CVColorPickerViewControllerDelegate *asDelegate = picker->delegate();
    // The delegate receives a colour, not an index, so it has to be matched back to a swatch.
    // Taking it from the current theme makes index 9 match. Each note keeps its own fill: "13"
    // becomes "19", and the note without a fill becomes "9".
    asDelegate->colorPickerViewControllerDidChangeColor(
        picker, QlHighlightStyle::colorFromIndex(9, QlWidgetHost::shared()->currentTheme()));
    EXPECT_EQ(note(6)->highlight_style(), QStringLiteral("quills-annotation19"));
    EXPECT_EQ(note(7)->highlight_style(), QStringLiteral("quills-annotation9"));
    asDelegate->colorPickerViewControllerDidChangeColor(picker, QColor(1, 2, 3));
    EXPECT_EQ(note(7)->highlight_style(), QStringLiteral("quills-annotation9"));

    recolour->closePopover(nullptr);
    EXPECT_EQ(recolour->popover(), nullptr);
}

// ----- Drops -----

QVariantMap dragInfo(QPointF at, const QList<QVariantMap> &items, QMimeData **keep)
{
    // Has no parent and the info map holds only a raw pointer. The caller gets it through keep and
    // must own it for as long as the map is used.
    auto *mime = new QlPasteboardItems(items);
    *keep = mime;
    return {{"draggingPasteboard", QVariant::fromValue<QObject *>(mime)},
            {"draggingLocation", at}};
}

// One dragged item with a single representation. The routing tests look only at its type, so the
// default value is a mere filler.
QVariantMap item(const QString &type, const QByteArray &value = "x")
{
    return {{pasteboardMime(type), value}};
}

// One drag and the answer expected for it. The name also becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct RouteCase
{
    const char *name;
    QPointF at;
    const char *type; // the dragged item's pasteboard type
    bool readOnly;
    bool viewAccepts;
    const char *answer; // "none", "column", "view", "editor"
};

class DropRouting : public RecolourTest, public testing::WithParamInterface<RouteCase>
{
};

TEST_P(DropRouting, AnswersTheRightTarget)
{
    const RouteCase &c = GetParam();
    FakeNoteView view;
    view.accepts = c.viewAccepts;
    host.views = {&view};
    host.readOnly = c.readOnly;
    QMimeData *mime = nullptr;
    const QVariantMap info = dragInfo(c.at, {item(QString::fromUtf8(c.type))}, &mime);
    std::unique_ptr<QMimeData> owner(mime);

    QlDropTarget *answer = recolour->checkDragging(info);
    const std::string expected = c.answer;
    // Null means the drag is refused outright, which differs from passing the question on to the
    // editor.
    if (expected == "none") {
        EXPECT_EQ(answer, nullptr);
    } else if (expected == "editor") {
        EXPECT_EQ(answer, &host.editor);
        EXPECT_FALSE(recolour->columnHighlighted());
    } else {
        // For both "column" and "view" the answer is the recolour object itself, which forwards
        // the drop later. Only the highlight and the remembered note view tell the two apart, so
        // both are checked in each case.
        EXPECT_EQ(answer, recolour.get());
        EXPECT_EQ(recolour->columnHighlighted(), expected == "column");
        EXPECT_EQ(recolour->lastDropFootNote(), expected == "view" ? &view : nullptr);
    }
}

// The cases also fix the order of the checks: a read-only board refuses even over a willing view,
// and a note link goes to a view that accepts it but to the editor when the column there is empty.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropRouting,
    testing::Values(
        RouteCase{"readOnlyBoard", {50, 50}, "public.text", true, true, "none"},
        RouteCase{"documentLink", {50, 50}, "com.ambrex.quillon.bookLink", false, true, "none"},
        RouteCase{"drawingBinding", {50, 50}, "com.ambrex.quillon.drawingBind", false, true,
                  "none"},
        RouteCase{"overNoteView", {50, 50}, "public.text", false, true, "view"},
        RouteCase{"noteLinkOverNoteView", {50, 50}, "com.ambrex.quillon.highlightLink", false,
                  true, "view"},
        RouteCase{"emptyColumn", {50, 50}, "public.text", false, false, "column"},
        RouteCase{"noteLinkOverEmptyColumn", {50, 50}, "com.ambrex.quillon.highlightLink",
                  false, false, "editor"},
        RouteCase{"outsideColumn", {400, 50}, "public.text", false, false, "editor"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecolourTest, HiddenColumnAsksTheEditor)
{
    // The same point and item would light the column if it were visible, so the flag alone changes
    // the answer.
    host.hidden = true;
    QMimeData *mime = nullptr;
    const QVariantMap info = dragInfo({50, 50}, {item("public.text")}, &mime);
    std::unique_ptr<QMimeData> owner(mime);
    EXPECT_EQ(recolour->checkDragging(info), &host.editor);
}

TEST_F(RecolourTest, DropOnNoteViewGoesToIt)
{
    FakeNoteView a;
    FakeNoteView b;
    host.views = {&a, &b};
    QMimeData *mime = nullptr;
    const QVariantMap info = dragInfo({50, 50}, {item("public.text")}, &mime);
    std::unique_ptr<QMimeData> owner(mime);
    ASSERT_EQ(recolour->checkDragging(info), recolour.get());
    EXPECT_EQ(recolour->lastDropFootNote(), &a) << "back to front, first answer wins";
    // Once the first view refuses, the next check must tell it that the drag left, exactly once,
    // and remember the second view instead.
    a.accepts = false;
    recolour->checkDragging(info);
    EXPECT_EQ(a.exits, 1);
    EXPECT_EQ(recolour->lastDropFootNote(), &b);
    // The drop goes to the view remembered by the last check. That view handles it, so no
    // DragToNote is posted.
    EXPECT_TRUE(recolour->performDragOperation(info));
    EXPECT_EQ(b.drops, 1);
    EXPECT_TRUE(drags.isEmpty());
}

TEST_F(RecolourTest, DropOnEmptyColumnMakesPageNote)
{
    host.pageNote = note(16);
    QMimeData *mime = nullptr;
    QVariantMap info = dragInfo({40, 60}, {item("public.text")}, &mime);
    std::unique_ptr<QMimeData> owner(mime);
    // Put in so that its absence from the posted notice can be checked below: the flag must not
    // travel on to the page note.
    info.insert("draggingFromSelection", true);
    ASSERT_EQ(recolour->checkDragging(info), recolour.get());
    ASSERT_NE(recolour->dropBorder(), nullptr);
    EXPECT_TRUE(recolour->performDragOperation(info));
    EXPECT_EQ(recolour->dropBorder(), nullptr);
    EXPECT_EQ(host.pageNotesAsked, QList<QPointF>{QPointF(40, 60)});
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags.first().value("note").value<QlBookNote *>(), note(16));
    EXPECT_FALSE(drags.first().contains("draggingFromSelection"));

    host.pageNote = nullptr; // no page under the point: done quietly
    // Without a page note the drop still reports success but posts nothing, so the count of
    // notices stays at one.
    EXPECT_TRUE(recolour->performDragOperation(info));
    EXPECT_EQ(drags.size(), 1);
}

// A drag of the reader's selection renders its words only when asked, and making the page
// note ends the selection: the note still gets the words the drop brought.
TEST_F(RecolourTest, TheSelectionDroppedReachesThePageNoteMadeForIt)
{
    host.pageNote = note(16);
    QString selection = QStringLiteral("words chosen on the page");
    // Imitates the selection ending while the page note is made. Text fetched only after this
    // point would come out empty, so the words must be read from the drag before the note is
    // requested.
    host.onPageNote = [&selection] { selection.clear(); };
    // Announces text/plain but holds no bytes; the callback supplies them on request. It captures
    // selection by reference and therefore sees it being cleared.
    auto *lazy = new QlPasteboardItems({}, {QStringLiteral("text/plain")},
                                       [&selection](const QString &) { return selection.toUtf8(); });
    std::unique_ptr<QMimeData> owner(lazy);
    const QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(lazy)},
                           {"draggingLocation", QPointF(40, 60)},
                           {"draggingFromSelection", true}};
    // The reader reads the drag while the notice is delivered.
    QByteArray carried;
    QObject guard;
    NotificationCenter::defaultCenter()->addObserver(
        &guard, "DragToNote", nullptr, [&carried](const Notification &n) {
            // value() returns a default for a missing item or type, so a lost payload shows up as
            // empty bytes in the comparison below and not as a crash.
            carried = draggingItems(n.userInfo).value(0).value("text/plain").toByteArray();
        });
    ASSERT_EQ(recolour->checkDragging(info), recolour.get());
    EXPECT_TRUE(recolour->performDragOperation(info));
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(carried, QByteArray("words chosen on the page"));
    // The hook refers to a local string, so it is dropped before that string goes out of scope.
    host.onPageNote = nullptr;
}

TEST_F(RecolourTest, DropWhileTypingFeedsTheComment)
{
    QTextEdit input;
    input.setPlainText(QStringLiteral("old"));
    // An edited note together with its input field sends drops to the comment, without a
    // checkDragging call first.
    host.editing = note(3);
    host.input = &input;

    auto *text = new QMimeData;
    text->setText(QStringLiteral("dropped words"));
    std::unique_ptr<QMimeData> textOwner(text);
    QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(text)},
                     {"draggingLocation", QPointF(50, 50)}};
    EXPECT_TRUE(recolour->performDragOperation(info));
    // The dropped text replaces what was in the field: nothing of "old" remains.
    EXPECT_EQ(input.toPlainText(), QStringLiteral("dropped words"));
    EXPECT_TRUE(drags.isEmpty());

    auto *picture = new QMimeData;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    picture->setImageData(image);
    std::unique_ptr<QMimeData> pictureOwner(picture);
    // Overwrites the entry under the same key, so the second drop sees only the picture.
    info.insert("draggingPasteboard", QVariant::fromValue<QObject *>(picture));
    EXPECT_TRUE(recolour->performDragOperation(info));
    ASSERT_EQ(drags.size(), 1);
    // A picture cannot go into the text field, so it is posted as DragToNote for the edited note.
    // No page note is requested.
    EXPECT_EQ(drags.first().value("note").value<QlBookNote *>(), note(3));
    EXPECT_TRUE(host.pageNotesAsked.isEmpty());
}

TEST_F(RecolourTest, ExitClearsFeedback)
{
    QMimeData *mime = nullptr;
    const QVariantMap info = dragInfo({50, 50}, {item("public.text")}, &mime);
    std::unique_ptr<QMimeData> owner(mime);
    recolour->checkDragging(info);
    // Makes sure there is feedback to clear; otherwise the checks after the exit would pass
    // without proving anything.
    ASSERT_TRUE(recolour->columnHighlighted());
    recolour->exitDragging(info);
    recolour->exitDragging(info); // twice, as a moving drag may
    EXPECT_FALSE(recolour->columnHighlighted());
    EXPECT_EQ(recolour->dropBorder(), nullptr);
}

// With SIDENOTES_SCREENS set to a folder, leaves pictures of the colour popover over the column
// and of the column lit as a drop target, for a person to look at.
TEST_F(RecolourTest, ScreenshotsOfColourPopoverAndDropBorder)
{
    const QString folder = qEnvironmentVariable("SIDENOTES_SCREENS");
    // Skipping returns from the test body, so an ordinary run writes no files; TearDown still
    // runs.
    if (folder.isEmpty())
        GTEST_SKIP() << "SIDENOTES_SCREENS not set";
    QDir().mkpath(folder);
    host.column.resize(420, 520);
    host.column.setAutoFillBackground(true);
    host.column.show();
    note(6)->setHighlight_style(QStringLiteral("quills-annotation13"));
    recolour->changeNoteColor({QStringLiteral("ChangeNoteColor"), &host.notifier,
                               {{"notes", QVariantList{nid(6)}},
                                {"rect", QRectF(200, 20, 10, 10)},
                                {"view", QVariant::fromValue<QObject *>(&host.column)}}});
    // Runs the event loop for a moment so that the popover can be shown and painted before the
    // picture is taken.
    QTest::qWait(400);
    ASSERT_NE(recolour->popover(), nullptr);
    EXPECT_TRUE(host.column.grab().save(folder + QStringLiteral("/colour_popover.png")));
    // Closed first so that the second picture shows the drop border without the popover over it.
    recolour->closePopover(nullptr);

    QMimeData *mime = nullptr;
    const QVariantMap info = dragInfo({50, 50}, {item("public.text")}, &mime);
    std::unique_ptr<QMimeData> owner(mime);
    recolour->checkDragging(info);
    QTest::qWait(50);
    EXPECT_TRUE(host.column.grab().save(folder + QStringLiteral("/drop_border.png")));
}

} // namespace
