// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing on the page: image views and their media, the in-place text-box editor, drops onto
// the page and the page sketch in its form without platform ink, against a fake reader that
// records what it is asked.

#include "NotebookFixture.h"
#include "PageEditFakes.h"
#include "PageViewFakes.h"

#include <db/QlModelTool.h>
#include <mindmap/MediaImageLoader.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <pageview/AnnotTextBackView.h>
#include <platform/ui/ZoomingScrollView.h>
#include <pageview/HighlightImageView.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageEditHosts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QBuffer>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// An in-memory side-notes cache that the page both reads and fills. Tests seed it to provide an
// image without a media load, and look into it afterwards to see that a loaded image was put
// there.
class FakeCache final : public PageImageCache
{
public:
    QHash<QString, QImage> images;
    mutable int asked = 0;
    QImage image(const QString &hash) const override
    {
        ++asked;
        // An unknown hash gives a null image, which is how a miss is told from a hit.
        return images.value(hash);
    }
    void setImage(const QString &hash, const QImage &image) override { images.insert(hash, image); }
};

// Encodes a plain picture as PNG bytes in memory, so a test can hash them and store them as a
// medium. The default 8 x 6 matches the size that box() writes into its entries.
QByteArray png(const QColor &colour, QSize size = QSize(8, 6))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Base of the editing tests. A test makes its notes, calls open() for a scroll view showing one
// engine page, hands the notes to that page and then looks at the page, at what m_reader recorded
// or at m_checked. The page reaches the cache and the missing-media report through the shared
// PageEditHosts, which SetUp fills and TearDown empties.
class PageEdit : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        dbtest::NotebookFixture::SetUp();
        ASSERT_TRUE(m_pdfDir.isValid());
        // Pictures come through the note-media loader the application installs.
        mindmap::installMediaImageLoader();
        // Both hooks capture this fixture and sit in a process-wide object, so they must be taken
        // out before the fixture is destroyed. The widget argument is ignored: whichever view asks
        // gets the same cache.
        PageEditHosts::shared().imageCache = [this](const QWidget *) { return &m_cache; };
        PageEditHosts::shared().checkMedia = [this](const QString &id, const QString &hash) {
            m_checked.append(id + QLatin1Char('/') + hash);
        };
    }
    void TearDown() override
    {
        // The scroll view goes first because its page was given the engine's handle; the hooks are
        // replaced only after that, so a page being torn down still finds them. The notebook base
        // goes last.
        m_scroll.reset();
        m_engine.reset();
        PageEditHosts::shared() = PageEditHosts();
        // The typing attributes live in the user defaults, not in the fixture; left behind, they
        // would change the font a later test's editor opens with.
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_textbox_attributes");
        dbtest::NotebookFixture::TearDown();
    }
    // Shows one page of the three-page document and returns its page view, which the scroll view
    // owns. The index counts from zero: 0 is the upright page 1, 1 is page 2, which is turned by
    // 90 degrees. The page is fitted to the given size without keeping its proportions, so a
    // letter page is squeezed into 600 x 600 by default.
    PDFPageView *open(int index = 0, QSizeF size = QSizeF(600, 600))
    {
        m_engine = std::make_unique<pvtest::EngineView>(pvtest::writeThreePages(m_pdfDir.path()));
        m_reader.handle = m_engine->handle();
        m_scroll = std::make_unique<PDFPageScrollView>();
        m_scroll->setReader(&m_reader);
        // The 20 extra units leave a margin of 10 on each side of the page, which the drop test
        // subtracts again when it works out where a box should land.
        m_scroll->resize(size.toSize() + QSize(20, 20));
        m_scroll->setIndex(index);
        m_scroll->show();
        m_scroll->displayImagePdfViewHasAnno(size, m_engine->handle(), true);
        m_reader.readerWidget = m_scroll.get();
        return m_scroll->imageView();
    }
    // Inserts a note on page 1 of the test document. The number sets both its id and its date, so
    // notes with different numbers are distinct and a higher number is later.
    QlBookNote *note(int n, const QVariantMap &values)
    {
        QVariantMap all{{"noteid", dbtest::nid(400 + n)},
                        {"topicid", dbtest::topicA},
                        {"bookmd5", dbtest::docA()},
                        {"startpage", 1},
                        {"endpage", 1},
                        {"startpos", "1,1"},
                        {"endpos", "2,2"},
                        {"highlight_style", "quills-annotation5x1c"},
                        {"note_date", QDateTime::fromSecsSinceEpoch(1700000000 + n)}};
        // The caller's values come last and overwrite the defaults of the same key.
        for (auto it = values.begin(); it != values.end(); ++it)
            all.insert(it.key(), it.value());
        return insertNote(mainContext(), all);
    }
    // One image-box entry for a note's highlights. An invalid page variant leaves the pdf_page key
    // out altogether, which is different from naming a page: such a box is shown without a page
    // match.
    static QVariantMap box(const QString &hash, const QRectF &rect, QVariant page = 1)
    {
        QVariantMap b{{"pdf_rect", rect}, {"paint", hash}, {"size", QSizeF(8, 6)}};
        if (page.isValid())
            b.insert("pdf_page", page);
        return b;
    }
    // Picks the image views out of the page's highlight items, in their order there. The pointers
    // are borrowed from that list, so fetch them again after a call that rebuilds it.
    QList<HighlightImageView *> imageViews(PDFPageView *page)
    {
        QList<HighlightImageView *> out;
        for (const auto &item : page->highlightsView().items())
            if (auto *v = dynamic_cast<HighlightImageView *>(item.get()))
                out.append(v);
        return out;
    }
    // Turns a point in PDF page units, with y going up, into window pixels as a drag reports them.
    // On the default 600 x 600 page, (300, 100) becomes x = 300 * 600 / 612 = 294.1 and y = (792 -
    // 100) * 600 / 792 = 524.2. The width ratio then applies the zoom, and mapTo adds the page's
    // place in the window.
    QPoint windowPointOf(PDFPageView *page, QPointF pagePoint)
    {
        const QPointF v = page->cvtToView(pagePoint) * (page->width() / page->pageSize().width());
        return page->mapTo(page->window(), v.toPoint());
    }

    QTemporaryDir m_pdfDir;
    std::unique_ptr<pvtest::EngineView> m_engine;
    pvtest::FakeEditReader m_reader;
    std::unique_ptr<PDFPageScrollView> m_scroll;
    FakeCache m_cache;
    QStringList m_checked;
};

// ---- Image views ----

TEST_F(PageEdit, ImageViewsComeFromShownImagesCacheThenMediaAndReportMissingMedia)
{
    // Three hashes cover the three sources: red is a stored medium under its real MD5, the run of
    // d has no medium anywhere, and the run of c exists in the cache alone.
    const QByteArray red = png(Qt::red);
    const QString redHash = QlDocIdentity::dataMD5(red);
    tool()->setMediaForHash(red, redHash);
    const QString missing = QString(32, QLatin1Char('d'));
    const QString cached = QString(32, QLatin1Char('c'));
    m_cache.images.insert(cached, QImage(4, 4, QImage::Format_RGB32));
    // The position in this list is the box's subIndex: 0 is red, 1 is missing, 2 is cached and
    // names no page, 3 belongs to page 2. The hide and resize checks at the end of the test rely
    // on these numbers.
    QlBookNote *boxes = note(1, {{"highlights", QVariantList{box(redHash, {10, 10, 40, 30}),
                                                             box(missing, {60, 10, 40, 30}),
                                                             box(cached, {10, 60, 40, 30}, QVariant()),
                                                             box(redHash, {60, 60, 40, 30}, 2)}}});
    QlBookNote *paint = note(2, {});
    // The handwriting entry uses the missing hash too, so the report checked below shows which of
    // its two users asked for it.
    paint->setNotes({QVariantMap{{"type", "PaintNote"}, {"pdf_rect", QRectF(100, 100, 20, 20)},
                                 {"pdf_page", 1}, {"paint", missing}, {"size", QSizeF(8, 6)}}});
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    page->setBookNotes({boxes, paint});
    page->refreshPaintViews();

    QList<HighlightImageView *> views = imageViews(page);
    ASSERT_EQ(views.size(), 4); // the page-2 box is left out, the page-less one is shown
    EXPECT_EQ(views[0]->noteid, boxes->noteid());
    EXPECT_TRUE(views[3]->noteid.isEmpty()); // a handwriting comment has no note id
    EXPECT_FALSE(views[2]->image().isNull()) << "taken from the side notes' cache at once";
    // Red comes from the media store through a loader that finishes later, unlike the cached
    // image, which had to be there straight after the refresh.
    ASSERT_TRUE(pvtest::waitFor([&] { return !views[0]->image().isNull(); }));
    ASSERT_TRUE(pvtest::waitFor([&] { return !m_checked.isEmpty(); }));
    // Lets reports still in the queue arrive, so that an unwanted second one would show up in the
    // exact comparison that follows.
    QCoreApplication::processEvents();
    // Only the image box's missing medium is asked for: handwriting has no note id.
    EXPECT_EQ(m_checked, QStringList{boxes->noteid() + "/" + missing});
    EXPECT_FALSE(m_cache.images.value(redHash).isNull()) << "a loaded image joins the cache";

    // A rebuild reuses the images shown: no load, no wait.
    m_cache.images.clear();
    page->refreshPaintViews();
    views = imageViews(page);
    ASSERT_EQ(views.size(), 4);
    EXPECT_FALSE(views[0]->image().isNull());
    EXPECT_EQ(page->highlightImageFromHash(redHash).size(), QSize(8, 6));

    // The box the reader resizes stays hidden; a dragged one is left out.
    m_reader.imageBox = {{"editing", true}, {"subIndex", 1}, {"noteid", boxes->noteid()}};
    page->setHighlightsHide({QVariantMap{{"noteid", boxes->noteid()}, {"subIndex", 0}}});
    page->refreshPaintViews();
    views = imageViews(page);
    ASSERT_EQ(views.size(), 3);
    EXPECT_TRUE(views[0]->isHidden());
    EXPECT_EQ(views[0]->imghash, missing);
}

TEST_F(PageEdit, FocusFrameAndUserLayerKeepOwnedShapeLayers)
{
    QlBookNote *excerpt = note(3, {});
    // Gives the note a selection of one rectangle on page 1, in page units; that rectangle is what
    // the focus frame is taken from.
    PDFPageView::setSelectionData(excerpt,
                                  {{"selLst", QVariantList{QVariantMap{{"pageNo", 1},
                                                                        {"rect", QRectF(72, 600, 100, 20)}}}}});
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    page->setBookNotes({excerpt});
    // The frame follows the note the reader names as open in its excerpt editor, so this must be
    // set before the refresh.
    m_reader.editorNote = excerpt;
    page->refreshPaintViews();
    // On the 600 x 600 page the rectangle comes to about x 70.6, y 130.3, width 98.0 and height
    // 15.2; y is measured from its top edge, (792 - 620) * 600 / 792.
    EXPECT_EQ(page->focusNoteFrame(), page->cvtRectToView(QRectF(72, 600, 100, 20)));

    // Without notes, selection or hits the user layer drops every shape layer but the owned.
    page->setBookNotes({});
    // DropSel is added by hand and has no state behind it, whereas BlankLine comes from the line
    // list set next. After the refresh the first is gone and the second remains.
    page->addShapeLayer({"DropSel", QPainterPath(), Qt::red, Qt::red, 1});
    page->setBlankLineList({100.0});
    page->refreshUserLayer();
    QStringList names;
    for (const PageShapeLayer &l : page->shapeLayers())
        names.append(l.name);
    EXPECT_EQ(names, QStringList{"BlankLine"});
}

// ---- The text-box editor ----

struct EditorSetUp
{
    // The reader's widget for the box and its two controls. Qt parentage owns them, page to view
    // to controls, so these are plain pointers that last as long as the page.
    QWidget *editingView;
    QWidget *handle;
    QWidget *remove;
};

// Adds the reader's part in opening a text box. A test calls prepare(), then beginEditTextBox(),
// types into editingTextView() and ends with resignTextBox(), after which the text is in
// m_reader.storedTexts.
class TextBoxEditor : public PageEdit
{
protected:
    // Plays the reader that has just made a box: publishes its rectangle and RTF, then a widget
    // lying over that rectangle. It opens no editor itself. A second call replaces what the reader
    // reports but leaves the first widget under the page.
    EditorSetUp prepare(PDFPageView *page, const AttributedString &text,
                        const QRectF &rect = QRectF(100, 500, 200, 40))
    {
        m_reader.textBox = {{"rect", rect}, {"rtf", Rtf::write(text)}};
        // The conversion gives coordinates of the unzoomed page, while a child widget needs the
        // page's real pixels; at zoom 2 both origin and size double.
        const double z = page->width() / page->pageSize().width();
        const QRectF v = page->cvtRectToView(rect);
        auto *view = new QWidget(page);
        view->setGeometry(QRectF(v.topLeft() * z, v.size() * z).toRect());
        auto *handle = new QWidget(view);
        // The controls are told apart by object name alone, so these names must match what the
        // page looks for when it hides them during editing.
        handle->setObjectName("resizeHandler");
        auto *remove = new QWidget(view);
        remove->setObjectName("deleteButton");
        view->show();
        m_reader.textBoxView = view;
        return {view, handle, remove};
    }
};

TEST_F(TextBoxEditor, PlaceholderSelectedOtherTextCaretAtEndHandlesHiddenWhileEditing)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    EditorSetUp s = prepare(page, AttributedString(AnnotTextBackView::placeholderText()));
    page->beginEditTextBox();
    ASSERT_TRUE(page->isEditingTextBox());
    QTextCursor c = page->editingTextView()->textCursor();
    EXPECT_EQ(c.selectionStart(), 0);
    // The placeholder is 8 characters long, so 0 to 8 covers it whole and the first key typed
    // replaces it.
    EXPECT_EQ(c.selectionEnd(), 8);
    EXPECT_TRUE(s.handle->isHidden());
    EXPECT_TRUE(s.remove->isHidden());

    // Opening another editor ends the first one: its text reaches the reader first.
    prepare(page, AttributedString("abc"));
    page->beginEditTextBox();
    ASSERT_EQ(m_reader.storedTexts.size(), 1);
    EXPECT_EQ(m_reader.storedTexts[0].string(), AnnotTextBackView::placeholderText());
    c = page->editingTextView()->textCursor();
    EXPECT_EQ(c.position(), 3);
    EXPECT_FALSE(c.hasSelection());
    page->resignTextBox();
    EXPECT_FALSE(page->isEditingTextBox());
    // These are the controls of the first box, hidden when its editor opened; they must be back
    // after it ended.
    EXPECT_FALSE(s.handle->isHidden());
}

// The editor holds the keys as it opens, with no turn of the event loop between: the letters
// typed right after the click that made the box go into it, not onto the page.
TEST_F(TextBoxEditor, TakesTheKeysAsItOpens)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    // Puts the focus on the page first, so the check can't pass merely because nothing else held
    // it.
    page->setFocus();
    prepare(page, AttributedString("abc"));
    page->beginEditTextBox();
    QTextEdit *text = page->editingTextView();
    ASSERT_TRUE(text);
    // Asks the window for its focus widget instead of asking the editor for hasFocus(), which
    // would also need the window to be the active one.
    EXPECT_EQ(text->window()->focusWidget(), text);
}

// Escape ends the box as a click beside it does: the words typed reach the reader and the
// editor goes; other keys are the text's.
TEST_F(TextBoxEditor, EscapeEndsTheBoxKeepingWhatWasTyped)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    prepare(page, AttributedString("ab"));
    page->beginEditTextBox();
    QTextEdit *text = page->editingTextView();
    ASSERT_TRUE(text);
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "cd");
    // Escape with a modifier must leave the editor open; the plain key right after it shows that
    // the modifier made the difference.
    QTest::keyClick(text, Qt::Key_Escape, Qt::ShiftModifier); // not alone: the text's
    EXPECT_TRUE(page->isEditingTextBox());
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(page->isEditingTextBox());
    // One entry shows that closing by key delivers the text once, not again as the editor goes.
    ASSERT_EQ(m_reader.storedTexts.size(), 1);
    EXPECT_EQ(m_reader.storedTexts[0].string(), QStringLiteral("abcd"));
}

TEST_F(TextBoxEditor, GrowsAndShrinksWithItsLinesAndScalesWithTheZoom)
{
    // A letter page at its natural size (a point a unit), zoomed to twice that.
    PDFPageView *page = open(0, QSizeF(612, 792));
    ASSERT_TRUE(page);
    m_scroll->setZoomScale(2);
    // Lets the layout caused by the zoom settle before the ratio is read; the box geometry in
    // prepare() depends on it.
    QCoreApplication::processEvents();
    ASSERT_NEAR(page->width() / page->pageSize().width(), 2.0, 1e-6);
    EditorSetUp s = prepare(page, AttributedString("one"));
    page->beginEditTextBox();
    AnnotTextBackView *editor = page->editBackView();
    ASSERT_TRUE(editor);
    EXPECT_NEAR(editor->scale(), 2.0, 0.02);

    QTextEdit *text = page->editingTextView();
    text->moveCursor(QTextCursor::End);
    // Measures the single line after an edit, not as opened, so both heights compared below come
    // from the same fitting to the text.
    text->insertPlainText("x");
    const int oneLine = s.editingView->height();
    text->insertPlainText("\nline two\nline three");
    const int threeLines = s.editingView->height();
    EXPECT_GT(threeLines, oneLine + 20);
    text->moveCursor(QTextCursor::End);
    // The inserted text is 20 characters long: 1 + 8 + 1 + 10, counting the two line breaks.
    // Deleting exactly that many leaves "onex", one line again, so the height must return to the
    // value measured before.
    for (int i = 0; i < 20; ++i)
        text->textCursor().deletePreviousChar();
    EXPECT_EQ(s.editingView->height(), oneLine);
}

TEST_F(TextBoxEditor, RemembersTypingAttributesAndHandsBackPageUnits)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    // A size and a bold flag that differ from what is typed later, to see that the existing
    // letters keep theirs through the conversion to screen size and back.
    AttributedString bold("abc", {{TextAttribute::Bold, true}, {TextAttribute::FontSize, 14.0}});
    prepare(page, bold);
    page->beginEditTextBox();
    QTextEdit *text = page->editingTextView();
    // A 20-point font (page units, shown at the page's scale) then a typed character.
    const double screenPoints = 20 * page->editBackView()->scale() * 72.0 / text->logicalDpiY();
    text->moveCursor(QTextCursor::End);
    QTextCharFormat big;
    big.setFontPointSize(screenPoints);
    text->mergeCurrentCharFormat(big);
    text->insertPlainText("d");
    const QVariantMap typing = AnnotTextBackView::rememberedAttributes();
    // The remembered size must be in page units again, whatever the zoom or screen, since the next
    // box may open under a different one.
    EXPECT_NEAR(typing.value(TextAttribute::FontSize).toDouble(), 20.0, 0.01);
    page->resignTextBox();
    ASSERT_EQ(m_reader.storedTexts.size(), 1);
    const AttributedString back = m_reader.storedTexts[0];
    EXPECT_EQ(back.string(), "abcd");
    EXPECT_EQ(back.attributeAt(TextAttribute::Bold, 0).toBool(), true);
    // The first letters went to the screen scaled and came back; the tolerance covers the rounding
    // on that way, not a change of size.
    EXPECT_NEAR(back.attributeAt(TextAttribute::FontSize, 0).toDouble(), 14.0, 0.01);

    // The next box opens in the remembered size, shown at the page's scale.
    prepare(page, AttributedString());
    page->beginEditTextBox();
    const double expected = typing.value(TextAttribute::FontSize).toDouble()
        * page->editBackView()->scale();
    // The font is held in whole pixels, so it may differ from the scaled size by up to one.
    EXPECT_NEAR(page->editingTextView()->document()->defaultFont().pixelSize(), expected, 1.0);
    page->resignTextBox();
}

TEST_F(TextBoxEditor, UnreadableStoredAttributesCountAsAbsent)
{
    // A word where a number belongs and a number where a colour belongs: each is dropped by
    // itself, which leaves the map empty.
    UserDefaults::standardUserDefaults()->setObjectForKey(
        QVariantMap{{TextAttribute::FontSize, "huge"}, {TextAttribute::ForegroundColor, 7}},
        "quillon_textbox_attributes");
    EXPECT_TRUE(AnnotTextBackView::rememberedAttributes().isEmpty());
    // Here the stored value as a whole has the wrong type, so there are no entries to look at.
    UserDefaults::standardUserDefaults()->setObjectForKey(QStringLiteral("not a map"),
                                                          "quillon_textbox_attributes");
    EXPECT_TRUE(AnnotTextBackView::rememberedAttributes().isEmpty());
}

// Words dropped on the page are stored in the font a box typed at that moment is stored in:
// the remembered typing size, else the size a new box opens with; a text that brings its own
// size keeps it.
TEST_F(TextBoxEditor, DroppedWordsTakeTheFontOfATypedBox)
{
    const struct
    {
        const char *name;
        QVariantMap remembered;
    } cases[] = {{"nothingRemembered", {}},
                 {"sizeRemembered", {{TextAttribute::FontSize, 20.0}}}};
    // The same comparison runs without and with a remembered size. The test doesn't fix the
    // default size; it only asks that dropping and typing agree on it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standardUserDefaults()->setObjectForKey(c.remembered,
                                                              "quillon_textbox_attributes");
        PDFPageView *page = open();
        ASSERT_TRUE(page);
        // The reader lives across both rounds, so its list is emptied for the indices below to
        // start at zero again.
        m_reader.storedTexts.clear();
        const QPoint bare = windowPointOf(page, {300, 100});
        QMimeData words;
        words.setText("dropped words");
        page->dropObjectsAtPos(PDFPageView::dropObjectsFromMimeData(&words), QPointF(bare));
        ASSERT_EQ(m_reader.storedTexts.size(), 1);

        // The placeholder opens selected, so inserting the typed words replaces it and the stored
        // text starts with them at position 0.
        prepare(page, AttributedString(AnnotTextBackView::placeholderText()));
        page->beginEditTextBox();
        page->editingTextView()->insertPlainText("typed words");
        page->resignTextBox();
        ASSERT_EQ(m_reader.storedTexts.size(), 2);
        const AttributedString dropped = m_reader.storedTexts[0], typed = m_reader.storedTexts[1];
        // A typed box must name a size of its own; without this check two absent sizes would
        // compare as equal zeros.
        const QVariant size = typed.attributeAt(TextAttribute::FontSize, 0);
        ASSERT_TRUE(size.isValid());
        EXPECT_NEAR(dropped.attributeAt(TextAttribute::FontSize, 0).toDouble(), size.toDouble(), 0.05);
        EXPECT_EQ(dropped.attributeAt(TextAttribute::FontFamily, 0),
                  typed.attributeAt(TextAttribute::FontFamily, 0));
    }
    // Text that names its size keeps it.
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    m_reader.storedTexts.clear();
    // The round before left 20 as the remembered size, so getting 9 back shows that the text's own
    // size wins over it.
    const AttributedString small("small", {{TextAttribute::FontSize, 9.0}});
    page->dropObjectsAtPos({QVariantMap{{"rtf", Rtf::write(small)}}},
                           QPointF(windowPointOf(page, {300, 100})));
    ASSERT_EQ(m_reader.storedTexts.size(), 1);
    EXPECT_NEAR(m_reader.storedTexts[0].attributeAt(TextAttribute::FontSize, 0).toDouble(), 9.0, 0.01);
}

TEST_F(TextBoxEditor, TextIsDroppedWhenThePageLeftItsWindow)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    prepare(page, AttributedString("kept?"));
    page->beginEditTextBox();
    // The scroll view is the window here, so hiding it takes the page off screen while the editor
    // is still open. Ending the edit must then close the editor without storing its text.
    m_scroll->hide();
    page->resignTextBox();
    EXPECT_TRUE(m_reader.storedTexts.isEmpty());
    EXPECT_FALSE(page->isEditingTextBox());
}

// ---- Drops ----

class Drops : public PageEdit
{
protected:
    // Builds the drag description the page reads. The mime object is passed as a bare pointer and
    // stays the caller's, so it must outlive the call that uses this map.
    QVariantMap info(QMimeData *mime, QPoint at, bool fromSelection = false, bool notes = false)
    {
        return {{"draggingPasteboard", QVariant::fromValue<QObject *>(mime)},
                {"draggingLocation", QPointF(at)},
                {"draggingFromSelection", fromSelection},
                {"draggingNotes", notes}};
    }
    // A note whose excerpt covers x 72 to 272 and y 600 to 640 in page units. A point such as
    // (150, 620) lies on it, and (300, 100) is bare page.
    QlBookNote *excerptAt(int n)
    {
        QlBookNote *e = note(n, {});
        PDFPageView::setSelectionData(
            e, {{"selLst", QVariantList{QVariantMap{{"pageNo", 1}, {"rect", QRectF(72, 600, 200, 40)}}}}});
        return e;
    }
};

TEST_F(Drops, NoteLinksOfTheSameNoteAndDocumentsAreRefused)
{
    QlBookNote *target = excerptAt(5);
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    page->setBookNotes({target});
    const QPoint over = windowPointOf(page, {150, 620});
    const QPoint bare = windowPointOf(page, {300, 100});
    QStringList posted;
    QObject observer;
    // Writes down whether a posted request names a note or just the page, so the order and number
    // of requests can be compared as a list.
    NotificationCenter::defaultCenter()->addObserver(&observer, "DragToNote", nullptr,
                                                     [&](const Notification &n) {
                                                         posted.append(n.userInfo.contains("note") ? "note" : "page");
                                                     });
    const QString link = pasteboardMime("com.ambrex.quillon.highlightLink");
    // The link carries the id of the very note under the pointer, so accepting it would link the
    // note to itself.
    QlPasteboardItems self({QVariantMap{{link, QByteArray("corvanelle3app://note/") + target->noteid().toUtf8()}}});
    // checkDragging answers the view that would take the drop, or null to refuse it; the highlight
    // has to agree with that answer.
    EXPECT_EQ(page->checkDragging(info(&self, over, false, true)), nullptr);
    EXPECT_FALSE(page->hasDropHighlight());
    EXPECT_FALSE(page->performDragOperation(info(&self, over, false, true)));
    // Over bare page space a note link is not dropped either.
    EXPECT_FALSE(page->performDragOperation(info(&self, bare, false, true)));
    EXPECT_TRUE(posted.isEmpty());

    QlPasteboardItems book({QVariantMap{{pasteboardMime("com.ambrex.quillon.bookLink"), QByteArray("x")}}});
    EXPECT_EQ(page->checkDragging(info(&book, bare)), nullptr);
    EXPECT_EQ(page->checkDragging(info(&book, over)), nullptr);

    // The reader's own selection: highlighted over a note, no target over bare space.
    QMimeData text;
    text.setText("words");
    // The same text is moved on and then off the note: the second call must also clear the
    // highlight the first one set.
    EXPECT_EQ(page->checkDragging(info(&text, over, true)), page);
    EXPECT_TRUE(page->hasDropHighlight());
    EXPECT_EQ(page->checkDragging(info(&text, bare, true)), nullptr);
    EXPECT_FALSE(page->hasDropHighlight());
    EXPECT_TRUE(page->performDragOperation(info(&text, over, true)));
    // A single entry: of all the drags in this test, just the last one led to a request.
    EXPECT_EQ(posted, QStringList{"note"});
}

TEST_F(Drops, TextAndImagesOnBarePageBecomeBoxesAtThePointer)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    const QPoint bare = windowPointOf(page, {300, 100});
    QMimeData text;
    text.setText("dropped words");
    QVariantMap request;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "DragToNote", nullptr,
                                                     [&](const Notification &n) { request = n.userInfo; });
    EXPECT_EQ(page->checkDragging(info(&text, bare)), page);
    // On bare page the view takes the drag but answers false to the drop itself; the work is
    // passed on as a request carrying the page view, checked next.
    EXPECT_FALSE(page->performDragOperation(info(&text, bare)));
    ASSERT_TRUE(request.contains("destPageView"));

    // The reader converts the drag and hands the objects back.
    const QVariantList objects = PDFPageView::dropObjectsFromMimeData(&text);
    page->dropObjectsAtPos(objects, QPointF(bare));
    const double W = m_scroll->width();
    // The pointer in the scroll view's own coordinates, less the margin of 10 that open() leaves
    // around the page.
    const QPointF P = QPointF(m_scroll->mapFrom(page->window(), bare)) - QPointF(10, 10);
    ASSERT_EQ(m_reader.textBoxes.size(), 1);
    // Sized from the scroll view's width, not from the text: at open()'s default, W is 620, so the
    // box is 310 wide and about 68.9 high, with its top left at the pointer.
    EXPECT_EQ(m_reader.textBoxes[0], QRectF(P.x(), P.y(), W / 2, W / 9));
    ASSERT_EQ(m_reader.storedTexts.size(), 1);
    EXPECT_EQ(m_reader.storedTexts[0].string(), "dropped words");

    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    page->dropObjectsAtPos({image, image}, QPointF(bare));
    ASSERT_EQ(m_reader.imageBoxes.size(), 2);
    EXPECT_EQ(m_reader.imageBoxes[0], QRectF(P.x(), P.y(), W / 3, W / 9));
    // Two images in one drop are not staggered: both boxes get the same rectangle.
    EXPECT_EQ(m_reader.imageBoxes[1], m_reader.imageBoxes[0]);

    // RTF from elsewhere that does not read gives no text (the reader deletes the box).
    page->dropObjectsAtPos({QVariantMap{{"rtf", QByteArray("not rtf")}}}, QPointF(bare));
    ASSERT_EQ(m_reader.storedTexts.size(), 2);
    EXPECT_TRUE(m_reader.storedTexts[1].isEmpty());
}

TEST_F(Drops, ForeignImagesDecodeWithinALimit)
{
    QMimeData mime;
    mime.setData("image/png", png(Qt::green, QSize(20, 10)));
    const QVariantList objects = PDFPageView::dropObjectsFromMimeData(&mime);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].value<QImage>().size(), QSize(20, 10));

    // A header that claims a huge picture is refused, and the text is offered instead.
    QByteArray huge = png(Qt::green, QSize(20, 10));
    // IHDR width and height at bytes 16..23: 60000 x 60000.
    const char dims[8] = {0, 0, char(0xEA), char(0x60), 0, 0, char(0xEA), char(0x60)};
    // The length is given because the array starts with zero bytes, which would otherwise end it
    // as an empty string. Eight bytes replace eight, so the later chunks keep their places.
    huge.replace(16, 8, QByteArray(dims, 8));
    QMimeData bad;
    bad.setData("image/png", huge);
    bad.setText("fallback");
    const QVariantList fallback = PDFPageView::dropObjectsFromMimeData(&bad);
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_EQ(fallback[0].toMap().value("text").toString(), "fallback");
}

// ---- The page sketch without platform ink ----

TEST_F(PageEdit, SketchTransformRoundTripsOnUprightAndTurnedPages)
{
    // Index 0 is the upright page and 1 the one turned by 90 degrees, so both the plain and the
    // side-swapping form of the transform are run.
    for (int index : {0, 1}) {
        PDFPageView *page = open(index);
        ASSERT_TRUE(page) << index;
        const QRectF stored(100, 200, 50, 30);
        const QRectF shown = m_scroll->sketchRectToView(stored);
        const QRectF back = m_scroll->sketchRectToPage(shown, false);
        EXPECT_NEAR(back.x(), stored.x(), 1e-6) << index;
        EXPECT_NEAR(back.y(), stored.y(), 1e-6) << index;
        EXPECT_NEAR(back.width(), stored.width(), 1e-6) << index;
        EXPECT_NEAR(back.height(), stored.height(), 1e-6) << index;
        // The page view is the page's rectangle at its scale; a turned page swaps the sides.
        const QRectF media = page->cvtPageRect();
        const QSizeF size = page->pageSize();
        // The media box is not turned, but the view is: on page 2 the page's width runs along the
        // view's height. With the 600 x 600 view the factor is 600 / 612 in both cases, so the 50
        // units measure about 49.02, as a width upright and as a height when turned.
        const double sx = (index == 1 ? size.height() / media.width() : size.width() / media.width());
        EXPECT_NEAR(index == 1 ? shown.height() : shown.width(), 50 * sx, 1e-6) << index;
    }
}

TEST_F(PageEdit, SketchSavesStoreNothingAndLeaveOtherDevicesDrawings)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    QlBookNote *sketch = note(9, {{"startpos", "0,0"}, {"endpos", "0,0"}});
    // The sketch holds a drawing and a stroke; the test keeps this list to compare against at the
    // end, so a change to either entry would show.
    const QVariantList entries{
        QVariantMap{{"type", "SketchNote"}, {"subType", "PKDrawing"}, {"drawing", QString(32, 'e')},
                    {"rect", QRectF(1, 2, 3, 4)}},
        QVariantMap{{"type", "SketchNote"}, {"subType", "Stroke"}, {"rect", QRectF(0, 0, 5, 5)}}};
    sketch->setNotes(entries);
    QVariantMap hud;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "ShowHUD", nullptr,
                                                     [&](const Notification &n) { hud = n.userInfo; });
    // A note that can't be edited refuses the save and tells the user with a message lasting 2
    // seconds. Had nothing been posted, the missing key would read as 0 and fail the check.
    m_reader.editable = false;
    EXPECT_FALSE(m_scroll->saveBookSketchDrawingFromCanvas(true, QByteArray("ink"), false));
    EXPECT_EQ(hud.value("duration").toFloat(), 2.0f);
    // Emptied so that the next check sees only what the second save posts.
    hud.clear();
    m_reader.editable = true;
    // With editing allowed the save still answers false, but silently: the lack of ink here is not
    // reported to the user as an error.
    EXPECT_FALSE(m_scroll->saveBookSketchDrawingFromCanvas(true, QByteArray("ink"), false));
    EXPECT_TRUE(hud.isEmpty());
    m_scroll->loadBookSketch();
    // Loading must not make a drawing object from the stored entries either, and the entries
    // themselves must come through both saves and the load unchanged.
    EXPECT_FALSE(page->drawingObj().isValid());
    EXPECT_EQ(sketch->notes(), entries);
}

} // namespace

namespace {

// A screenshot of the text-box editor on a page zoomed to twice its size, written when
// PAGEVIEW_SHOTS names a folder.
TEST_F(TextBoxEditor, Screenshot)
{
    const QString dir = qEnvironmentVariable("PAGEVIEW_SHOTS");
    // Skipped, not failed, in an ordinary run: the picture is for looking at, and the folder is
    // named just when somebody wants it.
    if (dir.isEmpty())
        GTEST_SKIP() << "PAGEVIEW_SHOTS names no folder";
    PDFPageView *page = open(0, QSizeF(612, 792));
    ASSERT_TRUE(page);
    // Set after open() to make the window smaller than the zoomed page, so there is something to
    // scroll.
    m_scroll->resize(700, 500);
    m_scroll->setZoomScale(2);
    QCoreApplication::processEvents();
    AttributedString text("A text box on a zoomed page\n", {{TextAttribute::FontSize, 14.0}});
    text.append("second line in red", {{TextAttribute::FontSize, 14.0},
                                       {TextAttribute::ForegroundColor, QColor(Qt::red)}});
    // Beside the page's black block, so the editor shows on white; the zoomed page is scrolled
    // first so the box sits near the view's top left.
    const QRectF box(300, 640, 220, 60);
    const QRectF V = page->cvtRectToView(box);
    const double z = page->width() / page->pageSize().width();
    // Where the box lies in the scroll view now. Adding that to the offset and taking off 120
    // scrolls by the difference: a box at (620, 400) needs (500, 280) more and ends up at (120,
    // 120).
    const QPoint boxAt = page->mapTo(m_scroll.get(), (V.topLeft() * z).toPoint());
    m_scroll->setContentOffset(m_scroll->contentOffset() + QPointF(boxAt) - QPointF(120, 120));
    QCoreApplication::processEvents();
    // Called after zooming and scrolling, since the widget's geometry is worked out from the zoom
    // at this moment.
    prepare(page, text, box);
    page->beginEditTextBox();
    QTextEdit *editor = page->editingTextView();
    ASSERT_TRUE(editor);
    // The editor's overlay belongs to the window's root view, which never scrolls; here the
    // scroll view is the window itself, so the overlay is pinned as a root view's would be.
    ZoomingScrollView::setFixedOverlay(page->editBackView());
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(".");
    // The page picture is rendered in the background; without the wait the grab could show an
    // empty page behind the editor.
    pvtest::waitFor([&] { return !page->backImage().isNull(); }, 5000);
    QCoreApplication::processEvents();
    // Checks that the editor's corner really is within the grabbed area, so the picture can't
    // silently miss what it is meant to show.
    ASSERT_TRUE(m_scroll->rect().contains(editor->mapTo(m_scroll.get(), QPoint(0, 0))));
    // Saving an image doesn't create missing folders, so the path is made first.
    QDir().mkpath(dir);
    EXPECT_TRUE(m_scroll->window()->grab().save(QDir(dir).filePath("textbox-zoomed.png")));
    page->resignTextBox();
}

} // namespace
