// SPDX-License-Identifier: AGPL-3.0-or-later
// The document pane's drop zones for document links and its excerpt-picture refreshAndWait.
#include "DocumentPaneFixture.h"

#include <app/HostDragDrop.h>
#include <board/ExcerptRefresh.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <reader/BookViewController.h>

#include <QImage>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the pane through document link drags and through redrawing of excerpt pictures, and
// checks the outcome in the pane, the store and the notifications posted. For drags, LinkDrag
// imitates the drag information, checkDragging shows a drop zone and performDragOperation turns
// the drop into a request to change the document. For pictures, a fake renderer replaces the real
// one, refreshAndWait posts the request and waits until none is pending, and the note is then read
// back from the store. The renderer is shared state that points into a test's local object, so it
// is cleared before that object goes.
const QString kDropP = QStringLiteral("11111111111111111111111111111111");
const QString kDropQ = QStringLiteral("2222222222222222222222222222222222222222222222222222222222222222");
const QString kDropT = QStringLiteral("T");

QByteArray bookLinkBytes(const QString &md5)
{
    return (QStringLiteral("corvanelle3app://book/") + md5).toUtf8();
}

// Offers the same bytes under the app's own link type and as plain text. The map from at() carries
// a bare pointer to items, so the LinkDrag must outlive every call that uses such a map.
struct LinkDrag
{
    explicit LinkDrag(const QByteArray &bytes)
        : items({QVariantMap{{pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink")), bytes},
                             {QStringLiteral("text/plain"), bytes}}})
    {}
    // Takes a point in the pane and hands it over in window coordinates, so the cases can be
    // written in the pane's own numbers wherever the pane lies in the window.
    QVariantMap at(QWidget *pane, QPointF p)
    {
        return {{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&items)},
                {QStringLiteral("draggingLocation"),
                 QPointF(pane->mapTo(pane->window(), p.toPoint()))}};
    }
    QlPasteboardItems items;
};

} // namespace

TEST(DocumentLinks, OnlyOurLinkFormWithAPlainIdentity)
{
    struct Case
    {
        QVariant value;
        // Empty means that the value is refused.
        QString md5;
    };
    const QString hex32 = kDropP, hex64 = kDropQ;
    // Identities of 32 and 64 characters pass, as text or as bytes. One character short, capital
    // letters, anything after the identity, another scheme or no identity at all give an empty
    // result. The trailing newline has its own row because a pattern ending in "$" can match just
    // before one.
    const Case cases[] = {
        {QString::fromUtf8(bookLinkBytes(hex32)), hex32},
        {bookLinkBytes(hex64), hex64}, // as bytes
        {QStringLiteral("corvanelle3app://book/") + QString(32, QLatin1Char('A')), QString()},
        {QStringLiteral("corvanelle3app://book/") + QString(32, QLatin1Char('a')), QString(32, QLatin1Char('a'))},
        {QStringLiteral("corvanelle3app://book/") + hex32.left(31), QString()},
        {QStringLiteral("corvanelle3app://book/") + hex32 + QStringLiteral("/../x"), QString()},
        {QStringLiteral("corvanelle3app://book/") + hex32 + QStringLiteral("\n"), QString()},
        {QStringLiteral("https://book/") + hex32, QString()},
        {QStringLiteral("corvanelle3app://book/"), QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QlUIDetailViewController::bookLinkIdentity(c.value), c.md5)
            << c.value.toString().toStdString();
}

// One pointer position over an unsplit pane with the zone it must light up. The tag has two uses:
// it names the half, and after the drop it is the index of the view that received the document.
struct ZoneCase
{
    bool sideBySide;
    QPointF point; // in the pane's view of 1000 x 800
    int tag;
    QRect frame;
};

class DropZones : public testing::TestWithParam<ZoneCase>
{};

// Hovers first, to check the zone, and then drops at the same point, to check that the pane splits
// in two and asks for the document in the half that was shown.
TEST_P(DropZones, HalvesOfASingleViewAndTheDropSplits)
{
    const ZoneCase c = GetParam();
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kDropP, kDropT));
    f.addBook(kDropQ);
    // Mode 2 is one in which the pane takes links itself; in mode 1 it leaves them to others, and
    // there would be no zone to measure.
    f.board->setStudyMode(2);
    QlUIDetailViewController *pane = f.pane;
    // The pane fills 1000 x 800 again after the mode's layout.
    pane->view()->setGeometry(0, 0, 1000, 800);
    pane->viewWillLayoutSubviews();
    // Chooses the direction of the halves: side by side gives left and right zones 500 wide, the
    // other gives upper and lower ones 400 high.
    if (c.sideBySide)
        pane->horizonalSplitCommand();
    else
        pane->verticalSplit();
    LinkDrag drag(bookLinkBytes(kDropQ));
    // Returning the pane itself means that it accepts the drag; nullptr would mean that it does
    // not.
    EXPECT_EQ(pane->checkDragging(drag.at(pane->view(), c.point)), pane);
    ASSERT_NE(pane->dropFrameView(), nullptr);
    EXPECT_EQ(pane->dropFrameTag(), c.tag);
    EXPECT_EQ(pane->dropFrameView()->geometry(), c.frame);

    // Created after the hover, so the single record expected below has to come from the drop.
    NotificationRecorder change(QStringLiteral("ChangeCurrentTopic"));
    EXPECT_TRUE(pane->performDragOperation(drag.at(pane->view(), c.point)));
    EXPECT_EQ(pane->dropFrameView(), nullptr);
    ASSERT_EQ(pane->bookViewControllers().size(), 2);
    // The half dropped on becomes the active view. With tag 0 that is the first view, so the
    // dropped document does not simply go to the last one.
    EXPECT_EQ(pane->fBookViewController(), pane->bookViewControllers().at(c.tag));
    ASSERT_EQ(change.infos.size(), 1);
    // The drop is announced as a ChangeCurrentTopic request: the dropped document, the notebook
    // already open, and switchinview set.
    EXPECT_EQ(change.infos.first().value(QStringLiteral("bookmd5")).toString(), kDropQ);
    EXPECT_EQ(change.infos.first().value(QStringLiteral("topicid")).toString(), f.board->currTopic());
    EXPECT_TRUE(change.infos.first().value(QStringLiteral("switchinview")).toBool());
}

// The points sit at the boundary: x = 500 of 1000 still counts as left and 501 is right, while y =
// 401 of 800 is already the lower half.
INSTANTIATE_TEST_SUITE_P(
    Table, DropZones,
    testing::Values(ZoneCase{true, {500, 300}, 0, QRect(0, 0, 500, 800)}, // the middle: left
                    ZoneCase{true, {501, 300}, 1, QRect(500, 0, 500, 800)},
                    ZoneCase{false, {200, 401}, 1, QRect(0, 400, 1000, 400)},
                    ZoneCase{false, {200, 100}, 0, QRect(0, 0, 1000, 400)}));

TEST(DocumentLinkDrops, ThreeViewsOutsideOtherModesAndForeignText)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kDropP, kDropT));
    f.board->setStudyMode(2);
    QlUIDetailViewController *pane = f.pane;
    pane->threeView();
    const QList<BookViewController *> views = pane->bookViewControllers();
    ASSERT_EQ(views.size(), 3);
    LinkDrag drag(bookLinkBytes(kDropQ));
    // The zone is the frame of the view under the pointer.
    for (int i = 0; i < 3; ++i) {
        QWidget *v = views.at(i)->view();
        const QPointF inside = v->mapTo(pane->view(), v->rect().center());
        EXPECT_EQ(pane->checkDragging(drag.at(pane->view(), inside)), pane);
        EXPECT_EQ(pane->dropFrameTag(), i);
        // The zone is compared with the view's shadow view, mapped into the pane, and not with the
        // view whose centre was used for the pointer.
        EXPECT_EQ(pane->dropFrameView()->geometry(),
                  QRect(pane->shadowViewOf(views.at(i))->mapTo(pane->view(), QPoint()),
                        pane->shadowViewOf(views.at(i))->size()));
    }
    // Outside every view: no zone and the pane does not take it.
    EXPECT_EQ(pane->checkDragging(drag.at(pane->view(), QPointF(-50, -50))), nullptr);
    // The last hover left the third view's zone up, so this also shows that moving out removes it.
    EXPECT_EQ(pane->dropFrameView(), nullptr);
    // In and out again leaves nothing behind.
    pane->checkDragging(drag.at(pane->view(), QPointF(10, 10)));
    pane->exitDragging({});
    EXPECT_EQ(pane->dropFrameView(), nullptr);

    // Text that only looks like a bookLinkBytes opens nothing.
    NotificationRecorder change(QStringLiteral("ChangeCurrentTopic"));
    LinkDrag forged("corvanelle3app://book/../../etc/passwd");
    pane->checkDragging(forged.at(pane->view(), QPointF(10, 10)));
    // Returning true says only that the drop was dealt with. That nothing opens is shown by the
    // next line, where no request was recorded.
    EXPECT_TRUE(pane->performDragOperation(forged.at(pane->view(), QPointF(10, 10))));
    EXPECT_TRUE(change.infos.isEmpty());

    // Note-taking mode: the bookLinkBytes passes through to the column and the views.
    f.board->setStudyMode(1);
    // The same point was accepted in mode 2 above, so the mode alone makes the difference.
    EXPECT_EQ(pane->checkDragging(drag.at(pane->view(), QPointF(10, 10))), nullptr);
    EXPECT_EQ(pane->dropFrameView(), nullptr);
}

namespace {

// Notes which notes it was asked to draw and with which highlights, and returns a plain picture.
// The mutex lets it be called from another thread, and the function it returns captures this, so
// the object must live as long as that function is installed.
struct FakeExcerptRenderer
{
    QMutex lock;
    QStringList rendered;
    QList<QVariantList> highlights;

    ExcerptRefresh::Renderer renderer()
    {
        return [this](QlBookNote *excerptNote, const QVariantList &h, QVariantList *newLst,
                      ExcerptRefresh::OpenDocuments &, QlModelTool *) {
            QMutexLocker locker(&lock);
            rendered << excerptNote->noteid();
            highlights << h;
            *newLst = {QVariantMap{{QStringLiteral("imgRect"), QRectF(0, 0, 10, 20)}}};
            // 10 x 20 is repeated in the stored size the test expects, and the plain red makes the
            // stored picture easy to compare pixel by pixel.
            QImage image(10, 20, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return QVariantMap{{QStringLiteral("image"), image}};
        };
    }
};

// Adds a note of notebook kDropT over document kDropP, with the other values set by key. It does
// not save; a test that needs the note in the store saves afterwards.
QlBookNote *excerptNote(PaneFixture &f, const QString &id, const QVariantMap &values)
{
    store::Context *main = f.shell.app->managedObjectContext();
    auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
    n->setPrimitiveValue(QStringLiteral("noteid"), id);
    n->setPrimitiveValue(QStringLiteral("topicid"), kDropT);
    n->setPrimitiveValue(QStringLiteral("bookmd5"), kDropP);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        n->setValueForKey(it.key(), it.value());
    return n;
}

// Goes through the notification, as a request from elsewhere in the app would, and returns when
// the pane has no refresh pending or fails after 10 seconds.
void refreshAndWait(PaneFixture &f, const QStringList &ids, const std::function<void()> &meanwhile = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UpdateAnnotationOfNotes"), f.pane,
        {{QStringLiteral("updateNoteIds"), ids}});
    // Runs after the request is posted and before the wait starts, which is the gap in which an
    // edit can overtake the picture being drawn.
    if (meanwhile)
        meanwhile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pane->annotationRefreshesPending() == 0; }, 10000));
}

} // namespace

TEST(ExcerptPictures, RenderedAgainIntoTheNoteAndItsGroupLinks)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kDropP, kDropT));
    FakeExcerptRenderer fake;
    ExcerptRefresh::setRenderer(fake.renderer());
    // Besides the old picture it holds masks and a drawing, which belong to the user and must
    // survive the new rendering.
    const QVariantMap oldPic{{QStringLiteral("paint"), QStringLiteral("old")},
                             {QStringLiteral("maskRects"), QVariantList{QRectF(1, 1, 2, 2)}},
                             {QStringLiteral("drawing"), QStringLiteral("ink")}};
    const QVariantList own{QVariantMap{{QStringLiteral("type"), 1}}};
    excerptNote(f, QStringLiteral("N1"), {{QStringLiteral("highlight_pic"), oldPic},
                                   {QStringLiteral("highlights"), own},
                                   {QStringLiteral("groupnoteid"), QStringLiteral("G")}});
    excerptNote(f, QStringLiteral("PLAIN"), {}); // no excerpt picture: not rendered
    QlBookNote *group = excerptNote(f, QStringLiteral("G"), {});
    // Three links tell the cases apart: N1 with a picture is updated, N1 without one must not gain
    // one, and OTHER must keep its own.
    group->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "LinkNote"}, {"noteid", "N1"}, {"q_hpic", oldPic}},
         QVariantMap{{"type", "LinkNote"}, {"noteid", "N1"}},
         QVariantMap{{"type", "LinkNote"}, {"noteid", "OTHER"}, {"q_hpic", oldPic}}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());

    NotificationRecorder posted(QStringLiteral("RefreshNoteAnnotation"));
    // An empty list does nothing at all.
    EXPECT_FALSE(f.pane->updateAnnotationOfNotes({{QStringLiteral("updateNoteIds"), QStringList()}}));
    // Three ids but one rendering: N1 has a picture, PLAIN has none, and GONE names a note that
    // was not created.
    refreshAndWait(f, {QStringLiteral("N1"), QStringLiteral("PLAIN"), QStringLiteral("GONE")});
    EXPECT_EQ(fake.rendered, QStringList{QStringLiteral("N1")});
    ASSERT_EQ(fake.highlights.size(), 1);
    // Looks at the last entry alone: the note's own highlight must come at the end, whatever the
    // pane puts before it.
    EXPECT_EQ(fake.highlights.first().mid(fake.highlights.first().size() - 1), own);

    auto tool = QlModelTool::globalInstance();
    QlBookNote *n1 = tool->getNoteFromId(QStringLiteral("N1"));
    const QVariantMap pic = n1->highlight_pic();
    QImage expected(10, 20, QImage::Format_ARGB32);
    expected.fill(Qt::red);
    // The picture is stored under the hash of its own bytes.
    const QString hash = pic.value(QStringLiteral("paint")).toString();
    const QByteArray stored = tool->getMediaFromHash(hash);
    EXPECT_EQ(QlDocIdentity::dataMD5(stored), hash);
    // Both sides are brought to ARGB32 because decoding may give another pixel format, and QImage
    // compares unequal when the formats differ.
    EXPECT_EQ(QImage::fromData(stored).convertToFormat(QImage::Format_ARGB32), expected);
    EXPECT_EQ(pic.value(QStringLiteral("size")).toSizeF(), QSizeF(10, 20));
    EXPECT_EQ(pic.value(QStringLiteral("selLst")).toList().size(), 1);
    EXPECT_EQ(pic.value(QStringLiteral("maskRects")), oldPic.value(QStringLiteral("maskRects")));
    EXPECT_EQ(pic.value(QStringLiteral("drawing")), oldPic.value(QStringLiteral("drawing")));
    // The old picture had neither of these keys, so the refresh must not invent them.
    EXPECT_FALSE(pic.contains(QStringLiteral("mask")));
    EXPECT_FALSE(pic.contains(QStringLiteral("strokes")));

    const QVariantList comments = tool->getNoteFromId(QStringLiteral("G"))->notes();
    ASSERT_EQ(comments.size(), 3);
    EXPECT_EQ(comments.at(0).toMap().value(QStringLiteral("q_hpic")).toMap(), pic);
    EXPECT_FALSE(comments.at(1).toMap().contains(QStringLiteral("q_hpic")));
    EXPECT_EQ(comments.at(2).toMap().value(QStringLiteral("q_hpic")).toMap(), oldPic);
    // The group excerptNote stands for its member.
    ASSERT_EQ(posted.infos.size(), 1);
    // N1 is in group G, so the view to redraw is the group's: G is announced and N1 is not.
    EXPECT_EQ(posted.infos.first().value(QStringLiteral("noteIdSet")).toList(),
              QVariantList{QStringLiteral("G")});
    ExcerptRefresh::setRenderer({});
}

// A refresh works from the note as it was when requested. If the note has changed by the time the
// picture is ready, the result must be dropped without a notification, since it shows a state that
// is gone.
TEST(ExcerptPictures, APictureOfAnOlderStateNeverOverwritesAnEdit)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kDropP, kDropT));
    FakeExcerptRenderer fake;
    ExcerptRefresh::setRenderer(fake.renderer());
    const QVariantMap oldPic{{QStringLiteral("paint"), QStringLiteral("old")}};
    excerptNote(f, QStringLiteral("N1"), {{QStringLiteral("highlight_pic"), oldPic}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    auto tool = QlModelTool::globalInstance();
    NotificationRecorder posted(QStringLiteral("RefreshNoteAnnotation"));
    struct Edit
    {
        const char *what;
        // Applied to the live note while the refresh is pending; each one changes a different
        // field that the check has to notice.
        std::function<void(QlBookNote *)> edit;
    };
    const Edit edits[] = {
        {"highlights", [](QlBookNote *n) { n->setHighlights({QVariantMap{{"type", 2}}}); }},
        {"user data", [](QlBookNote *n) { n->setUserData(QVariantMap{{"selLst", QVariantList{1}}}); }},
    };
    for (const Edit &e : edits) {
        refreshAndWait(f, {QStringLiteral("N1")}, [&] { e.edit(tool->getNoteFromId(QStringLiteral("N1"))); });
        EXPECT_EQ(tool->getNoteFromId(QStringLiteral("N1"))->highlight_pic(), oldPic) << e.what;
        EXPECT_TRUE(posted.infos.isEmpty()) << e.what;
    }
    // Unchanged since the request: applied.
    refreshAndWait(f, {QStringLiteral("N1")});
    // The note still carries both earlier edits, yet the picture is replaced: what counts is a
    // change since this request, not that the note was ever edited.
    EXPECT_NE(tool->getNoteFromId(QStringLiteral("N1"))->highlight_pic(), oldPic);
    EXPECT_EQ(posted.infos.size(), 1);
    ExcerptRefresh::setRenderer({});
}

// A document open in a view gets a new object at each call, while closed ones share a small cache
// that drops the oldest of these four.
TEST(ExcerptPictures, EngineAccessObjectsAreCachedForClosedDocumentsOnly)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kDropP, kDropT));
    QlUIDetailViewController *pane = f.pane;
    const QString others[] = {QStringLiteral("33333333333333333333333333333333"),
                              QStringLiteral("44444444444444444444444444444444"),
                              QStringLiteral("55555555555555555555555555555555"),
                              QStringLiteral("66666666666666666666666666666666")};
    for (const QString &md5 : others)
        f.addBook(md5);
    // Open in a view: a fresh object each time.
    auto open1 = pane->pdfApiFromMd5(kDropP, kDropT);
    auto open2 = pane->pdfApiFromMd5(kDropP, kDropT);
    ASSERT_TRUE(open1 && open2);
    // Both objects are still held here, so differing pointers cannot come from one address being
    // used twice.
    EXPECT_NE(open1, open2);
    // Closed: nothing without loading, then one cached object.
    EXPECT_EQ(pane->pdfApiFromMd5(others[0], kDropT, false), nullptr);
    auto closed = pane->pdfApiFromMd5(others[0], kDropT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(pane->pdfApiFromMd5(others[0], kDropT), closed);
    // With false as the last argument the call only looks in the cache: null a few lines above,
    // the cached object now.
    EXPECT_EQ(pane->pdfApiFromMd5(others[0], kDropT, false), closed);
    // After three others it is opened again.
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(pane->pdfApiFromMd5(others[i], kDropT));
    // Asked with false so that the check does not load the document again and hide that it was
    // dropped.
    EXPECT_EQ(pane->pdfApiFromMd5(others[0], kDropT, false), nullptr);
    // Loading is allowed here, but no document was added under this identity, so there is nothing
    // to open.
    EXPECT_EQ(pane->pdfApiFromMd5(QStringLiteral("77777777777777777777777777777777"), kDropT), nullptr);
}

TEST(ExcerptText, AScriptsEmphasisReachesTheMasksOnThePage)
{
    // An add-on script sets an excerpt's text with its middle word between "**": with a pane
    // reading the document the page masks that word, as an edit in the outline would; a text
    // whose words changed leaves the masks alone.
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kDropP, kDropT));
    QlBookNote *n = excerptNote(f, QStringLiteral("E1"),
                                {{QStringLiteral("startpage"), 1}, {QStringLiteral("endpage"), 1},
                                 {QStringLiteral("startpos"), QStringLiteral("36,600")},
                                 {QStringLiteral("endpos"), QStringLiteral("236,700")},
                                 {QStringLiteral("highlight_text"), QStringLiteral("alpha beta gamma")}});
    const QString words = QStringLiteral("alpha beta gamma");
    AttributedString letters;
    // Gives each letter a box 6 wide on page 1, so letter i starts at x = 36 + 6 * i; the "b" of
    // beta, at index 6, starts at 72.
    for (int i = 0; i < words.size(); ++i)
        letters.append(QString(words.at(i)),
                       {{QStringLiteral("char_rect"), QRectF(36 + 6 * i, 600, 6, 10)},
                        {QStringLiteral("char_page"), 1}});
    // Supplies the letters with their places on the page, which the mask needs in order to map the
    // emphasised word back to the document's text.
    PDFPageView::setSelectionData(n, {{QStringLiteral("attributedText"), QVariant::fromValue(letters)},
                                      {QStringLiteral("hasTextCoords"), true},
                                      {QStringLiteral("texSelMode"), true}});
    // Reads the note at each call, so the same lambda shows the masks after either edit.
    auto masks = [n] { return n->textHighlight().value(QStringLiteral("maskList")).toList(); };
    n->_setHighlightText(QStringLiteral("alpha **beta** gamma"));
    // Position and length are counted without the asterisks: "alpha " is 6 characters and "beta"
    // is 4, hence {6, 4}.
    EXPECT_EQ(masks(), QVariantList{QStringLiteral("{6, 4}")});
    n->_setHighlightText(QStringLiteral("alpha **beta** delta"));
    EXPECT_EQ(n->highlight_text(), QStringLiteral("alpha **beta** delta"));
    // "delta" no longer matches the page's "gamma", so the new text is stored but the mask list
    // stays as the first edit left it.
    EXPECT_EQ(masks(), QVariantList{QStringLiteral("{6, 4}")});
}
