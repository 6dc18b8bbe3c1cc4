// SPDX-License-Identifier: AGPL-3.0-or-later
// A page's notes: the render-info record, the annotation note that takes new ink, completing a
// note before drawing, the note hit test, the live selection's shape layers, and screenshots of
// excerpts on a corpus page.

#include "NotebookFixture.h"
#include "PageViewFakes.h"
#include "TestSupport.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlStrokeRecord.h>
#include <pageview/ExcerptRanges.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <pageview/PageViewHosts.h>
#include <platform/store/Context.h>
#include <platform/text/LanguageGuesser.h>

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Answers the page's questions about the notebook from public fields. A test changes a field, and
// the page sees the new value the next time it asks, with no call to announce it.
class FakeNotesReader final : public PageNotesReader
{
public:
    QString topic = dbtest::topicA;
    QlBookNote *lastFocus = nullptr;
    // A note that is not in this set counts as read-only, so with the empty default no note can be
    // edited.
    QSet<QlBookNote *> editable;
    // An edit in progress that moves strokes: the page view it happens on under "pageView", and
    // under "strokes" the moved strokes, each with the id of its note.
    QVariantMap rectCut;
    // The text box being edited: its note, the index of the box among the note's comments as
    // "subIndex", and "editingView" once an editor is open on it.
    QVariantMap textBox;
    QString currTopicId() const override { return topic; }
    QlBookNote *lastFocusNote() const override { return lastFocus; }
    bool isNoteEditableInBookView(QlBookNote *note) const override
    {
        return editable.contains(note);
    }
    QVariantMap editingRectCut() const override { return rectCut; }
    QVariantMap editingTextBox() const override { return textBox; }
    QString documentPathForPageNo(int) const override { return QStringLiteral("/tmp/doc.pdf"); }
    // Counts the requested refreshes and runs none, so a test can tell that a mask edit asked for
    // exactly one.
    int refreshes = 0;
    void delayRefreshDBForMask() override { ++refreshes; }
};

// Stands for the pane's tool modes, which are all off until a test turns one on, and for its
// search hits.
class FakePane final : public PageNotesPane
{
public:
    bool pencil = false, textbox = false, imagebox = false, rectcut = false;
    QVariantList hits;
    bool applePencilMode() const override { return pencil; }
    bool textboxMode() const override { return textbox; }
    bool imageboxMode() const override { return imagebox; }
    bool rectcutMode() const override { return rectcut; }
    // Filters the hits by page number and ignores the book. A hit without a "page" key reads as
    // page 0 and so does not show on page 1.
    QVariantList getSearchHighlightsBookmd5(int pageNo, const QString &) const override
    {
        QVariantList out;
        for (const QVariant &v : hits)
            if (v.toMap().value("page").toInt() == pageNo)
                out.append(v);
        return out;
    }
};

// The study board with everything off except what a test sets. Tests install it through
// PageViewHosts, which this fixture does not reset, so each of them clears that host itself before
// the board goes out of scope.
class FakeBoard final : public StudyBoardHost
{
public:
    bool cloze = false;
    QString language; // what every document is set to be recognised in
    bool ocrOnTurnPage() const override { return false; }
    bool presentationDisplay() const override { return false; }
    bool emphasisAsClozeOnBook() const override { return cloze; }
    QString languageForBookMd5(const QString &) const override { return language; }
};

// settleMs: for the picture only, the page's layers drawing what they were just given.
void shot(QWidget &w, const QString &name, int settleMs = 0)
{
    // Without PAGEVIEW_SHOTS nothing is waited for or written, so an ordinary run does not pay for
    // the pictures.
    const QString dir = qEnvironmentVariable("PAGEVIEW_SHOTS");
    if (!dir.isEmpty()) {
        // The condition is never true, so the whole settling time passes while events are handled.
        pvtest::waitFor([] { return false; }, settleMs);
        w.repaint();
        QDir().mkpath(dir);
        w.grab().save(QDir(dir).filePath(name + ".png"));
    }
}

// Puts one page of a real PDF on a notebook database. open() builds the engine view and the scroll
// view and returns the page; excerpt() and annotation() insert notes and give them their content;
// setBookNotes() then hands them to the page. The page reaches the fakes through the shared hosts,
// so a test steers it by changing m_notes, m_pane and m_reader.
class PageNotes : public dbtest::NotebookFixture
{
protected:
    // The base class goes first because it provides the database the notes are inserted into. The
    // host functions ignore the widget they are asked about and return this fixture's fakes.
    void SetUp() override
    {
        dbtest::NotebookFixture::SetUp();
        ASSERT_TRUE(m_pdfDir.isValid());
        PageNoteHosts::shared().reader = [this](const QWidget *) { return &m_notes; };
        PageNoteHosts::shared().pane = [this](const QWidget *) { return &m_pane; };
    }
    // The order matters: the scroll view goes before the engine view whose handle it shows, and
    // the hosts are reset because their functions hold a pointer to this fixture. The database
    // goes last.
    void TearDown() override
    {
        m_scroll.reset();
        m_engine.reset();
        PageNoteHosts::shared() = PageNoteHosts();
        dbtest::NotebookFixture::TearDown();
    }
    // Shows the first page and returns its view, which belongs to the scroll view and is gone
    // after TearDown. Without a path a three-page document is written. Each test calls this once.
    PDFPageView *open(const QString &path = QString(), QSizeF size = QSizeF(600, 600))
    {
        m_engine = std::make_unique<pvtest::EngineView>(
            path.isEmpty() ? pvtest::writeThreePages(m_pdfDir.path()) : path);
        m_reader.handle = m_engine->handle();
        m_scroll = std::make_unique<PDFPageScrollView>();
        m_scroll->setReader(&m_reader);
        // The window is 20 larger than the page each way, so the page fits with room around it.
        m_scroll->resize(size.toSize() + QSize(20, 20));
        m_scroll->setIndex(0);
        m_scroll->show();
        m_scroll->displayImagePdfViewHasAnno(size, m_engine->handle(), true);
        return m_scroll->imageView();
    }
    // Inserts a note with ready selection data, so the page has nothing to compute. n sets both
    // the id (200 + n) and the date, so a larger n is a newer note; below 100 it stays clear of
    // the ids of annotation(). text chooses between a text and an area excerpt.
    QlBookNote *excerpt(int n, QVariantList entries, bool text = true,
                        const QVariantMap &values = {})
    {
        QVariantMap all{{"noteid", dbtest::nid(200 + n)},
                        {"topicid", dbtest::topicA},
                        {"bookmd5", dbtest::docA()},
                        {"startpage", 1},
                        {"endpage", 1},
                        {"startpos", "1,1"},
                        {"endpos", "2,2"},
                        {"highlight_style", "quills-annotation5x1c"},
                        {"note_date", QDateTime::fromSecsSinceEpoch(1700000000 + n)}};
        // insert() replaces an existing key, so the values of a test win over the defaults above.
        for (auto it = values.begin(); it != values.end(); ++it)
            all.insert(it.key(), it.value());
        QlBookNote *note = insertNote(mainContext(), all);
        PDFPageView::setSelectionData(note, {{"selLst", entries}, {"texSelMode", text}});
        return note;
    }
    // Inserts a note that holds ink, text boxes and pictures instead of a selection: start and end
    // are both "0,0" and it gets no selection data. Its date begins 1,000 seconds after those of
    // excerpt(), so by default it is the newer note. boxes adds that many small picture boxes on
    // page 1.
    QlBookNote *annotation(int n, const QVariantList &comments, int boxes = 0)
    {
        QVariantList images;
        for (int i = 0; i < boxes; ++i)
            images.append(QVariantMap{{"pdf_page", 1}, {"pdf_rect", QRectF(i, i, 5, 5)}});
        QlBookNote *note = insertNote(
            mainContext(), {{"noteid", dbtest::nid(300 + n)},
                            {"topicid", dbtest::topicA},
                            {"bookmd5", dbtest::docA()},
                            {"startpage", 1},
                            {"endpage", 1},
                            {"startpos", "0,0"},
                            {"endpos", "0,0"},
                            {"highlight_style", "quills-annotation1c"},
                            {"note_date", QDateTime::fromSecsSinceEpoch(1700001000 + n)}});
        note->setHidden(true);
        note->setAnnotation(true);
        note->setNotesAndUpdateMediaList(comments);
        // Without boxes the highlights stay unset instead of being set to an empty list.
        if (!images.isEmpty())
            note->setHighlights(images);
        return note;
    }
    // One piece of a selection: a page number counted from 1 and a rectangle in page units.
    static QVariantMap entry(QRectF r, int page = 1) { return {{"pageNo", page}, {"rect", r}}; }
    // A horizontal line from x 100 to x 300 at height y, with width 4 at both points.
    static QVariantMap stroke(double y, const QColor &c = Qt::black)
    {
        return QlStrokeRecord::make({{100, y}, {300, y}}, {4, 4}, QlStrokeRecord::colorString(c));
    }
    // The box always lies at (50, 50) with size 200 by 40. The text goes into the RTF unescaped,
    // so a brace or backslash in it would be read as markup.
    static QVariantMap textBox(const QString &text)
    {
        return {{"type", "SketchNote"},
                {"subType", "TextBox"},
                {"rect", QRectF(50, 50, 200, 40)},
                {"rtf", QByteArray("{\\rtf1\\ansi ") + text.toUtf8() + "}"}};
    }

    // Declared before the engine view, so the folder outlives the document opened from it.
    QTemporaryDir m_pdfDir;
    std::unique_ptr<pvtest::EngineView> m_engine;
    pvtest::FakeReader m_reader;
    std::unique_ptr<PDFPageScrollView> m_scroll;
    FakeNotesReader m_notes;
    FakePane m_pane;
};

TEST_F(PageNotes, RenderInfoRecordsWhatTheLayersDraw)
{
    PDFPageView *page = open();
    ASSERT_TRUE(page);
    const QVariantMap empty = *page->calcRenderInfo();
    // Pins the number of keys in the record; adding or removing one has to be reflected here.
    EXPECT_EQ(empty.size(), 17);
    EXPECT_FALSE(empty.value("marksAsAnnotations").toBool()) << "a page on screen draws every mark";
    for (const char *key :
         {"notesInfo", "searchRectInfo", "strokes", "strokesFloat", "texts", "selList"})
        EXPECT_TRUE(empty.value(key).toList().isEmpty()) << key;
    // toList() is empty for a missing value too, so the type is checked to tell an empty list from
    // no value.
    EXPECT_EQ(empty.value("selList").metaType(), QMetaType::fromType<QVariantList>());

    QlBookNote *focus = excerpt(1, {entry({10, 10, 50, 10})});
    // The focus mark is part of the selection data, so the data is read, extended and written
    // back.
    QVariantMap data = PDFPageView::selectionData(focus);
    data.insert("isFocus", true);
    PDFPageView::setSelectionData(focus, data);
    QlBookNote *other = excerpt(2, {entry({10, 100, 50, 10})}, true, {{"notetitle", "Titled"}});
    const QVariantMap s1 = stroke(200), s2 = stroke(220);
    // The positions in this list are the comment indices used below: 0 and 1 the strokes, 2
    // "live", 3 "framed".
    QlBookNote *ink = annotation(1, {s1, s2, textBox("live"), textBox("framed")});
    QlBookNote *plain =
        insertNote(mainContext(), {{"noteid", dbtest::nid(399)}, {"topicid", dbtest::topicA}});
    page->setBookNotes({focus, ink, other, plain});
    // The cut names this page and the second stroke, which therefore moves from "strokes" to
    // "strokesFloat".
    m_notes.rectCut = {
        {"pageView", QVariant::fromValue<QObject *>(page)},
        {"strokes", QVariantList{QVariantMap{{"noteid", ink->noteid()}, {"stroke", s2}}}}};
    // Index 3 is the "framed" box, so that box gets the border and "live" does not.
    m_notes.textBox = {{"note", QVariant::fromValue(ink)}, {"subIndex", 3}};
    m_notes.lastFocus = other;
    m_notes.editable = {other};
    // The hit on page 2 must not show up on page 1.
    m_pane.hits = {QVariantMap{{"page", 1}, {"rect", QRectF(0, 0, 10, 10)}},
                   QVariantMap{{"page", 2}, {"rect", QRectF(0, 0, 10, 10)}}};

    QVariantMap info = *page->calcRenderInfo();
    const QVariantList notes = info.value("notesInfo").toList();
    ASSERT_EQ(notes.size(), 2); // notes without selection data are not drawn
    EXPECT_EQ(notes.at(0).toMap().value("style").toString(),
              QStringLiteral("quills-annotation5x1c"));
    // The focus note was handed in first but comes last in the record. It is read-only because
    // only the other note is in the editable set.
    const QVariantMap last = notes.at(1).toMap();
    EXPECT_TRUE(last.value("userData").toMap().value("isFocus").toBool());
    EXPECT_EQ(last.size(), 8);
    EXPECT_TRUE(last.value("readonly").toBool());
    EXPECT_FALSE(notes.at(0).toMap().value("readonly").toBool());
    EXPECT_TRUE(notes.at(0).toMap().value("lastFocus").toBool());
    EXPECT_TRUE(notes.at(0).toMap().value("hasComments").toBool());
    EXPECT_EQ(info.value("strokes").toList(), QVariantList{s1});
    EXPECT_EQ(info.value("strokesFloat").toList(), QVariantList{s2});
    const QVariantList texts = info.value("texts").toList();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_FALSE(texts.at(0).toMap().contains("border"));
    EXPECT_TRUE(texts.at(1).toMap().value("border").toBool());
    EXPECT_EQ(info.value("searchRectInfo").toList().size(), 1);
    EXPECT_EQ(info.value("mediaRect").toRectF(), page->cvtPageRect());
    // A live editor hides its box; the cut on another page view moves nothing here.
    m_notes.textBox.insert("editingView", true);
    m_notes.rectCut.insert("pageView", QVariant::fromValue<QObject *>(nullptr));
    // The framed box is left out while its editor is open, which leaves one text. With no page
    // view named in the cut, both strokes are back in the ordinary list.
    info = *page->calcRenderInfo();
    EXPECT_EQ(info.value("texts").toList().size(), 1);
    EXPECT_EQ(info.value("strokes").toList().size(), 2);

    // Drawing modes: read-only unless pencil mode alone is on; then editability decides.
    m_reader.highlight = 4;
    // Collects the flags in drawing order: first the editable note, then the focus note, which
    // cannot be edited.
    auto readonly = [&] {
        QList<bool> out;
        for (const QVariant &v : page->calcRenderInfo()->value("notesInfo").toList())
            out.append(v.toMap().value("readonly").toBool());
        return out;
    };
    EXPECT_EQ(readonly(), (QList<bool>{true, true}));
    m_pane.pencil = true;
    // Only the editable note opens up in pencil mode.
    EXPECT_EQ(readonly(), (QList<bool>{false, true}));
    m_pane.textbox = true;
    // Text box mode on top of pencil mode locks both notes again.
    EXPECT_EQ(readonly(), (QList<bool>{true, true}));

    // Under "Gray" the note colour is the dark-theme one.
    page->setTheme(PageTheme::named("Gray"));
    const QColor dark = page->calcRenderInfo()
                            ->value("notesInfo")
                            .toList()
                            .at(0)
                            .toMap()
                            .value("pencolor")
                            .value<QColor>();
    EXPECT_EQ(dark,
              QlHighlightStyle::highlightColorForDark("quills-annotation5x1c", Qt::black, "Gray"));
}

TEST_F(PageNotes, ActiveAnnotationNoteHasRoomOrIsMade)
{
    PDFPageView *page = open();
    // The fuller note is also the newer one, so being newest is not enough: its 30 picture boxes
    // leave no room, and the older note with a single stroke is taken.
    QlBookNote *full = annotation(2, {}, 30);
    QlBookNote *room = annotation(1, {stroke(10)});
    page->setBookNotes({room, full});
    EXPECT_EQ(page->activeAnnotateNote(), room);

    // Neither of the two newest is an annotation note: a new one, although an older has room.
    QlBookNote *a = excerpt(50, {entry({0, 0, 5, 5})}, true,
                            {{"note_date", QDateTime::fromSecsSinceEpoch(1800000000)}});
    QlBookNote *b = excerpt(51, {entry({0, 0, 5, 5})}, true,
                            {{"note_date", QDateTime::fromSecsSinceEpoch(1800000001)}});
    // Both excerpts are dated long after the annotation notes, so they are the two newest and hide
    // the one with room.
    page->setBookNotes({room, a, b});
    QlBookNote *made = page->activeAnnotateNote();
    ASSERT_TRUE(made);
    EXPECT_NE(made, room);
    EXPECT_TRUE(PDFPageView::isPageAnnotationNote(made));
    EXPECT_EQ(made->hasHighlightHash(), 1);
    EXPECT_EQ(made->topicid(), dbtest::topicA);
    // The new note is already on the page, at the end of its list, without another setBookNotes().
    EXPECT_EQ(page->bookNotes().last(), made);
}

TEST_F(PageNotes, CompletingANoteBeforeDrawing)
{
    PDFPageView *page = open();
    // A point note has no selection: nothing changes.
    QlBookNote *point = annotation(3, {});
    page->calcSelList(point);
    EXPECT_FALSE(PDFPageView::hasSelectionData(point));
    // A note reaching past page 65,536 is cut back to its first page and computed again.
    QlBookNote *far = insertNote(mainContext(), {{"noteid", dbtest::nid(260)},
                                                 {"topicid", dbtest::topicA},
                                                 {"startpage", 1},
                                                 {"endpage", 65537},
                                                 {"startpos", "10,700"},
                                                 {"endpos", "200,500"},
                                                 {"highlight_text", "old"}});
    page->calcSelList(far);
    EXPECT_EQ(far->endpage().toInt(), 1);
    EXPECT_TRUE(PDFPageView::hasSelectionData(far));
    // A current text excerpt is left alone.
    QlBookNote *current = excerpt(4, {entry({1, 1, 5, 5})});
    // A copy taken before the call, so the comparison covers the whole record.
    const QVariantMap before = PDFPageView::selectionData(current);
    page->calcSelList(current);
    EXPECT_EQ(PDFPageView::selectionData(current), before);
}

TEST_F(PageNotes, HitTestPrefersSmallNotesAndTheFocusWhenAsked)
{
    PDFPageView *page = open();
    // The small note lies wholly inside the big one: 150 to 170 within 100 to 300 on both axes.
    QlBookNote *big = excerpt(10, {entry({100, 100, 200, 200})});
    QlBookNote *small = excerpt(11, {entry({150, 150, 20, 20})});
    QlBookNote *titled = excerpt(12, {entry({400, 400, 50, 10})}, true, {{"notetitle", "t"}});
    QlBookNote *bare = excerpt(13, {entry({400, 100, 50, 10})});
    // A triangle with its tip at (150, 550). At height 500 it spans x 125 to 175, at height 545
    // only 147.5 to 152.5, so (105, 545) is in its rectangle but outside its outline.
    QlBookNote *outline =
        excerpt(14, {QVariantMap{{"pageNo", 1},
                                 {"rect", QRectF(100, 450, 100, 100)},
                                 {"path", QVariantList{QPointF(100, 450), QPointF(200, 450),
                                                       QPointF(150, 550)}}}});
    page->setBookNotes({big, small, titled, bare, outline});
    // For the big note the left edge at 100 grows to 97, so 97.5 hits and 96.9 misses. The titled
    // note ends at x 450, or 453 when grown, so a hit at 456 can only come from its comment mark.
    struct Case
    {
        const char *name;
        QPointF point;
        QlBookNote *expected;
    } cases[] = {
        {"nested: smallest", {160, 160}, small},
        {"outer only", {120, 120}, big},
        {"grown by 3, more than 2 wide", {97.5, 200}, big},
        {"just outside", {96.9, 200}, nullptr},
        {"comment mark of a titled note", {456, 400}, titled},
        {"no mark without title or comment", {456, 100}, nullptr},
        {"inside an outline", {150, 500}, outline},
    };
    for (const Case &c : cases)
        EXPECT_EQ(page->hitNoteForceRect(c.point, false), c.expected) << c.name;
    // Force-rect tests the outline's rectangle: a corner outside the outline still hits.
    EXPECT_EQ(page->hitNoteForceRect({105, 545}, false), nullptr);
    EXPECT_EQ(page->hitNoteForceRect({105, 545}, true), outline);
    // The focus note again: another note under the tap wins unless the focus is preferred.
    EXPECT_EQ(page->hitNoteForceRectCurrFocusPreferCurrFocus({160, 160}, false, small, false), big);
    // Nothing else lies under this point, so the focus note is returned again.
    EXPECT_EQ(page->hitNoteForceRectCurrFocusPreferCurrFocus({120, 120}, false, big, false), big);
    // Preferring the focus beats the rule of the smallest note.
    EXPECT_EQ(page->hitNoteForceRectCurrFocusPreferCurrFocus({160, 160}, false, big, true), big);
    // Exactly 100 square units uses the smallest-note rule; larger, the overlap rule.
    EXPECT_EQ(page->hitNoteWithRectForceRectCurrFocusPreferCurrFocusIncludeCorner(
                  QRectF(150, 150, 10, 10), false, nullptr, false, true),
              small);
    // This square covers 10,000 units of the big note but only the 400 of the small one, so the
    // overlap rule picks the big note.
    EXPECT_EQ(page->hitNoteWithRectForceRectCurrFocusPreferCurrFocusIncludeCorner(
                  QRectF(100, 100, 100, 100), false, nullptr, false, true),
              big);
    // Taps after a note's selection moved, or a note left the page, see the change.
    QVariantMap moved = PDFPageView::selectionData(bare);
    // Moves the excerpt from (400, 100) to (500, 600) through its selection data alone. The page
    // gets no setBookNotes() call and must still forget the old place.
    moved.insert("selLst", QVariantList{entry({500, 600, 50, 10})});
    PDFPageView::setSelectionData(bare, moved);
    EXPECT_EQ(page->hitNoteForceRect({420, 105}, false), nullptr);
    EXPECT_EQ(page->hitNoteForceRect({520, 605}, false), bare);
    // With the small note gone, the point that found it before now finds the big one.
    page->setBookNotes({big, titled, bare, outline});
    EXPECT_EQ(page->hitNoteForceRect({160, 160}, false), big);
}

// The page's own preview of a selection: the page inside the selection, white around it, over
// the selection's view rectangle grown by 10; accurate previews take the zoomed size.
TEST_F(PageNotes, SelectionPreviewOfThePageShowsOnlyTheSelection)
{
    PDFPageView *page = open();
    // Inside the dark box at the page's top left, (36, 656)-(236, 756) in page units.
    const QRectF band(60, 690, 120, 30);
    // The piece on page 2 must neither be drawn nor widen the preview's rectangle.
    const QVariantList entries{entry(band), entry({10, 10, 50, 50}, 2)};
    // A selection that lies only on another page gives an empty result, just like no selection at
    // all.
    EXPECT_TRUE(
        page->previewSelectionAccurateTextSelMode({entry(band, 2)}, false, false).isEmpty());
    EXPECT_TRUE(page->previewSelectionAccurateTextSelMode({}, true, true).isEmpty());

    const QVariantMap plain = page->previewSelectionAccurateTextSelMode(entries, false, false);
    const QRectF R = plain.value("rect").toRectF();
    // The rectangle is in view units. The conversion from page units can turn it over, hence
    // normalized() before it grows by 10 on each side.
    EXPECT_EQ(R, page->cvtRectToView(band).normalized().adjusted(-10, -10, 10, 10));
    const QImage image = plain.value("image").value<QImage>();
    ASSERT_FALSE(image.isNull());
    image.save(QDir::temp().filePath(QStringLiteral("pageview-selection-preview.png")));
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_NEAR(image.deviceIndependentSize().width(), R.width(), 1);
    EXPECT_NEAR(image.deviceIndependentSize().height(), R.height(), 1);
    // Image pixels per view unit. The image may be denser than the view, so points measured inside
    // R are scaled by this before a pixel is read.
    const double px = image.width() / R.width();
    auto at = [&](double x, double y) { return qGray(image.pixel(int(x * px), int(y * px))); };
    // The box shows inside the selection; the margin around it stays white although the box
    // lies under it too.
    EXPECT_LT(at(R.width() / 2, R.height() / 2), 64);
    // Three units from the edge lies well inside the margin of 10.
    EXPECT_GT(at(3, R.height() / 2), 240);
    EXPECT_GT(at(R.width() / 2, 3), 240);

    // Text mode draws the same pieces.
    const QImage text = page->previewSelectionAccurateTextSelMode(entries, false, true)
                            .value("image")
                            .value<QImage>();
    EXPECT_EQ(text.size(), image.size());
    EXPECT_LT(qGray(text.pixel(text.width() / 2, text.height() / 2)), 64);

    // Zoomed in, an accurate preview is as large as the rectangle on the screen; zoomed out it
    // keeps the view size.
    m_scroll->setZoomScale(2);
    const QImage zoomed = page->previewSelectionAccurateTextSelMode(entries, true, false)
                              .value("image")
                              .value<QImage>();
    EXPECT_NEAR(zoomed.deviceIndependentSize().width(), 2 * R.width(), 2);
    EXPECT_LT(qGray(zoomed.pixel(zoomed.width() / 2, zoomed.height() / 2)), 64);
    // Without the accurate flag the zoom of 2 has no effect on the size.
    EXPECT_EQ(page->previewSelectionAccurateTextSelMode(entries, false, false)
                  .value("image")
                  .value<QImage>()
                  .size(),
              image.size());
    m_scroll->setZoomScale(0.5);
    EXPECT_EQ(page->previewSelectionAccurateTextSelMode(entries, true, false)
                  .value("image")
                  .value<QImage>()
                  .size(),
              image.size());
}

TEST_F(PageNotes, SelectionShapesAndOwnedLayers)
{
    PDFPageView *page = open();
    // Adds a layer from outside the selection code, to see that clearing the selection leaves it
    // alone.
    page->addShapeLayer({QStringLiteral("BlankLine"), QPainterPath(), Qt::red, Qt::red, 1});
    // The inner list is wrapped in a QVariant so that it stays one element of the outer list.
    page->setOcrVectors(
        QVariantList{QVariant(QVariantList{QVariantMap{{"rect", QRectF(0, 0, 1, 1)}}})});
    page->updateOCRVectorLayer();
    QlBookNote *focus = excerpt(20, {entry({100, 100, 100, 20})});
    QVariantMap data = PDFPageView::selectionData(focus);
    data.insert("isFocus", true);
    PDFPageView::setSelectionData(focus, data);
    QlBookNote *last = excerpt(21, {entry({100, 300, 100, 20})});
    m_notes.lastFocus = last;
    // Only the focus note can be edited, and it is the one expected to show handles; the last
    // focus note is there to show that it adds none.
    m_notes.editable = {focus};
    page->setBookNotes({focus, last});
    page->setSelTempMode(true);
    page->setSelTextMode(true);
    page->setSelList({entry({300, 300, 100, 20})});
    page->calcRenderInfo();
    QList<PageShapeLayer> layers = page->shapeLayers();
    auto named = [&](const QString &n) {
        return std::count_if(layers.begin(), layers.end(),
                             [&](const PageShapeLayer &l) { return l.name == n; });
    };
    EXPECT_EQ(named("BlankLine"), 1);
    EXPECT_EQ(named("OCRLayer"), 1);
    // The OCR rectangle (0, 0, 1, 1) covers the page.
    for (const PageShapeLayer &l : layers) {
        if (l.name == "OCRLayer") {
            EXPECT_EQ(l.path.boundingRect(), page->bounds());
        }
    }
    // The focus note's handles (bar and knob twice) and the temporary selection's yellow fill.
    bool yellow = false;
    int knobs = 0;
    for (const PageShapeLayer &l : layers) {
        // Any layer with this fill proves the temporary selection is drawn.
        yellow = yellow || l.fillColor == QColor(253, 235, 117, 128);
        // Adds 1 for each layer with the knob colour. The bars are not counted, so the focus
        // note's two ends give 2.
        knobs += l.fillColor == QColor::fromRgbF(20 / 255.f, 111 / 255.f, 225 / 255.f, 1);
    }
    EXPECT_TRUE(yellow);
    EXPECT_EQ(knobs, 2);

    // No notes and no selection: the selection shapes go, the owners' layers stay.
    page->setBookNotes({});
    page->setSelList({});
    layers = page->shapeLayers();
    // The two left are "BlankLine" and "OCRLayer".
    EXPECT_EQ(layers.size(), 2);
}

// "one two three" on page 1: "one two" on a line, "three" wrapping onto the next line.
AttributedString clozeText()
{
    AttributedString s;
    const QString t = QStringLiteral("one two three");
    // Characters are 10 wide and the line breaks at index 10: "one two th" runs from x 100 at
    // height 500, and "ree" starts again at x 100 at height 480. The word "three" is the range {8,
    // 5} and "two" is {4, 3}.
    for (int i = 0; i < t.size(); ++i) {
        QRectF r =
            i < 10 ? QRectF(100 + 10 * i, 500, 10, 12) : QRectF(100 + 10 * (i - 10), 480, 10, 12);
        s.append(QString(t.at(i)), {{"char_rect", r}, {"char_page", 1}});
    }
    return s;
}

TEST_F(PageNotes, MaskTapsRevealMaskAndUnmask)
{
    PDFPageView *page = open();
    // One rectangle from 480 to 512 that covers both lines of text.
    QlBookNote *note = excerpt(70, {entry({100, 480, 130, 32})});
    QVariantMap data = PDFPageView::selectionData(note);
    data.insert("attributedText", QVariant::fromValue(clozeText()));
    data.insert("hasTextCoords", true);
    // Masks "three", the word that is split between the lines.
    data.insert("maskRangeList", variantFromRangeList({{8, 5}}));
    PDFPageView::setSelectionData(note, data);
    PDFPageView::textCoordsToHighlightsApi(note, nullptr);
    page->setBookNotes({note});
    m_notes.editable = {note};
    // Taps arrive in view points, while the character rectangles are in page units.
    auto at = [&](double x, double y) { return page->cvtToView(QPointF(x, y)); };
    // Reads the selection data anew each time, so it shows the masks after the latest edit.
    auto masks = [&] {
        return rangeListFromVariant(PDFPageView::selectionData(note).value("maskRangeList"));
    };

    // A word that wraps is hit on either line; two taps toggle the tap object.
    m_pane.hits.clear();
    m_reader.highlight = 0;
    QlUndoManager::sharedInstance();
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(note, at(185, 506), false));
    // x 185 on the upper line is character 8, the "t" of "three"; the tap object is the whole
    // masked range, not the character.
    EXPECT_EQ(page->tapObject(), QVariant::fromValue(TextRange{8, 5}));
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(note, at(115, 486), false));
    EXPECT_FALSE(page->tapObject().isValid());
    // The prepared edit holds the masks that would remain without the tapped one, here none. It is
    // still there although the second tap cleared the tap object.
    EXPECT_EQ(rangeListFromVariant(page->deleteMaskDic().value("maskRanges")), QList<TextRange>{});
    // Outside every mask: nothing changes.
    EXPECT_FALSE(page->tapMaskAtPosWordSelect(note, at(105, 506), false));
    // The key itself is checked because an empty list is a real prepared edit: remove the last
    // mask.
    EXPECT_TRUE(page->deleteMaskDic().contains("maskRanges"));

    // Removing the prepared mask is one "HighlightMask" step and reaches the stored form.
    page->deleteMask();
    EXPECT_TRUE(masks().isEmpty());
    // Once no mask is left the key is taken out of the stored form, not kept with an empty list.
    EXPECT_FALSE(note->textHighlight().contains("maskList"));
    EXPECT_TRUE(page->deleteMaskDic().isEmpty());
    EXPECT_EQ(m_notes.refreshes, 1);
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), QStringLiteral("HighlightMask"));

    // Word select masks a tapped word and unmasks it again, each one undo step.
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(note, at(145, 506), true));
    // x 145 is character 4, so the word found is "two": location 4, length 3.
    EXPECT_EQ(masks(), (QList<TextRange>{{4, 3}}));
    // The stored form keeps each range as text, and the excerpt's text marks the masked word with
    // asterisks.
    EXPECT_EQ(note->textHighlight().value("maskList").toList(), QVariantList{"{4, 3}"});
    EXPECT_EQ(note->highlight_text(), QStringLiteral("one **two** three"));
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(note, at(145, 506), true));
    EXPECT_TRUE(masks().isEmpty());
    // A blank between words is never hit.
    EXPECT_FALSE(page->tapMaskAtPosWordSelect(note, at(135, 506), true));
}

TEST_F(PageNotes, MaskTapsInClozeModeAndLookUps)
{
    PDFPageView *page = open();
    FakeBoard board;
    board.cloze = true;
    PageViewHosts::shared().studyBoard = [&](const QWidget *) { return &board; };
    // An area excerpt has no characters; its masks are rectangles in page units, kept in
    // highlight_pic.
    QlBookNote *area = excerpt(71, {entry({100, 100, 200, 200})}, false);
    const QVariantMap mask{{"pageNo", 1}, {"rect", QRectF(150, 150, 50, 50)}};
    area->setHighlight_pic({{"maskRects", QVariantList{mask}}});
    page->setBookNotes({area});
    const QPointF inside = page->cvtToView(QPointF(175, 175));
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(area, inside, false));
    // For an area excerpt the tap object is the mask record itself, where a text excerpt gives a
    // text range.
    EXPECT_EQ(page->tapObject(), QVariant(mask));
    EXPECT_EQ(page->deleteMaskDic().value("maskRects").toList(), QVariantList{});
    // In cloze mode the tap prepares the edit without opening a menu.
    EXPECT_FALSE(PopupActionMenu::currentMenu());
    page->deleteMask();
    EXPECT_TRUE(area->highlight_pic().value("maskRects").toList().isEmpty());
    // The host function refers to the board on this test's stack and is not reset by TearDown.
    PageViewHosts::shared().studyBoard = nullptr;

    // The in-app browser in look-up mode follows the tapped word; no edit is left pending.
    QlBookNote *text = excerpt(72, {entry({100, 480, 130, 32})});
    QVariantMap data = PDFPageView::selectionData(text);
    data.insert("attributedText", QVariant::fromValue(clozeText()));
    data.insert("hasTextCoords", true);
    data.insert("maskRangeList", variantFromRangeList({{4, 3}}));
    PDFPageView::setSelectionData(text, data);
    QStringList posted;
    QVariantMap info;
    QObject observer;
    // Both names are observed, so a look-up posted under the wrong one would show in the list.
    for (const char *name : {"ResearchOnWeb", "UpdateResearchOnWeb"})
        NotificationCenter::defaultCenter()->addObserver(&observer, name, nullptr,
                                                         [&](const Notification &n) {
                                                             posted.append(n.name);
                                                             info = n.userInfo;
                                                         });
    PageNoteHosts::shared().browserMode = [](const QWidget *) { return 2; };
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(text, page->cvtToView(QPointF(145, 506)), false));
    // An open browser is told to update; no request to open one is posted.
    EXPECT_EQ(posted, QStringList{"UpdateResearchOnWeb"});
    EXPECT_EQ(info.value("text").toString(), QStringLiteral("two"));
    EXPECT_TRUE(page->deleteMaskDic().isEmpty());
    // Study mode 3: the tap object and the pending edit, no menu.
    PageNoteHosts::shared().browserMode = nullptr;
    PageNoteHosts::shared().studyMode = [](const QWidget *) { return 3; };
    // Starts from no tap object, because a tap on a mask that is already the tap object would
    // clear it.
    page->setTapObject({});
    EXPECT_TRUE(page->tapMaskAtPosWordSelect(text, page->cvtToView(QPointF(145, 506)), false));
    EXPECT_FALSE(PopupActionMenu::currentMenu());
    EXPECT_TRUE(page->deleteMaskDic().contains("maskRanges"));
    // Looks up the mask of the pending edit and then drops that edit, so the mask itself stays.
    page->researchMask();
    EXPECT_EQ(posted.last(), QStringLiteral("ResearchOnWeb"));
    EXPECT_EQ(info.value("text").toString(), QStringLiteral("two"));
    // The mode is 2 although no browser mode host is set at this point, so it comes from the
    // look-up itself.
    EXPECT_EQ(info.value("browserMode").toInt(), 2);
    EXPECT_TRUE(page->deleteMaskDic().isEmpty());
}

// The look-up of a masked word names the excerpt's language, whatever the documents are set to
// be recognised in: an English, a German and a French excerpt each ask in their own.
TEST_F(PageNotes, MaskLookUpsNameTheExcerptsLanguage)
{
    // The expected languages are guessed from the text, so without the models the test stops here
    // instead of failing row by row.
    ASSERT_TRUE(LanguageGuesser::available()) << "language models not installed";
    PDFPageView *page = open();
    FakeBoard board;
    // None of the excerpts is in this language, so a look-up that used the document's setting
    // would fail in all three rounds.
    board.language = "ja";
    PageViewHosts::shared().studyBoard = [&](const QWidget *) { return &board; };
    PageNoteHosts::shared().browserMode = [](const QWidget *) { return 2; };
    struct Case
    {
        const char *text;
        const char *lan;
    };
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog while the farmer watches from the window "
         "of his house and thinks about the harvest of the coming year.", "en"},
        {"Der schnelle braune Fuchs springt über den faulen Hund, während der Bauer aus dem "
         "Fenster seines Hauses schaut und an die Ernte des kommenden Jahres denkt.", "de"},
        {"Le renard brun rapide saute par-dessus le chien paresseux pendant que le fermier "
         "regarde par la fenêtre de sa maison et pense à la récolte de l'année prochaine.", "fr"},
    };
    QVariantMap info;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "UpdateResearchOnWeb", nullptr, [&](const Notification &n) { info = n.userInfo; });
    int id = 90;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString t = QString::fromUtf8(c.text);
        AttributedString line;
        // Character i starts at x 20 + 3 * i on a single line, however long the sentence is.
        for (int i = 0; i < t.size(); ++i)
            line.append(QString(t.at(i)), {{"char_rect", QRectF(20 + 3 * i, 500, 3, 12)}, {"char_page", 1}});
        QlBookNote *note = excerpt(id++, {entry({20, 500, 3.0 * t.size(), 12})});
        QVariantMap data = PDFPageView::selectionData(note);
        data.insert("attributedText", QVariant::fromValue(line));
        data.insert("hasTextCoords", true);
        // The range takes no account of words: it masks "quick b" in the English text and
        // "schnell" in the German one. The tap below lands on character 6, inside it.
        data.insert("maskRangeList", variantFromRangeList({{4, 7}}));
        PDFPageView::setSelectionData(note, data);
        page->setBookNotes({note});
        // Cleared so that a round without a notification fails instead of passing on the previous
        // round's values.
        info.clear();
        EXPECT_TRUE(page->tapMaskAtPosWordSelect(note, page->cvtToView(QPointF(20 + 3 * 6, 506)), false));
        EXPECT_EQ(info.value("text").toString(), t.mid(4, 7));
        EXPECT_EQ(info.value("lan").toString(), QString::fromLatin1(c.lan));
        // The next excerpt is masked at the same range, so a tap object left over could be taken
        // for its own mask.
        page->setTapObject({});
    }
    // The observer and the hosts refer to locals of this test, so they are taken down before it
    // returns.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    PageNoteHosts::shared().browserMode = nullptr;
    PageViewHosts::shared().studyBoard = nullptr;
}

TEST_F(PageNotes, InkChangesFindTheAreaExcerptsTheyTouch)
{
    PDFPageView *page = open();
    // The excerpt has a piece on this page and one at the same place on page 2, and its id must
    // still be reported once.
    QlBookNote *area =
        excerpt(80, {entry({100, 100, 100, 100}), entry({100, 100, 100, 100}, 2)}, false);
    // Lies exactly where the area excerpt does, which shows that ink does not concern text
    // excerpts.
    QlBookNote *text = excerpt(81, {entry({100, 100, 100, 100})}, true);
    // Starts on page 1, but its only piece is on page 2, so ink at the same place on page 1 does
    // not touch it.
    QlBookNote *otherPage = excerpt(82, {entry({300, 300, 50, 50}, 2)}, false, {{"endpage", 2}});
    const QVariantMap through = stroke(150); // crosses the area excerpt
    // Runs up at x 90 and then right at y 250, passing left of and above the area, which ends at
    // 200.
    const QVariantMap beside = QlStrokeRecord::make({{90, 90}, {90, 250}, {210, 250}}, {2, 2, 2},
                                                    QlStrokeRecord::colorString(Qt::black));
    const QVariantMap dot =
        QlStrokeRecord::make({{150, 150}}, {5}, QlStrokeRecord::colorString(Qt::black));
    QlBookNote *ink = annotation(8, {through, beside});
    page->setBookNotes({area, text, otherPage, ink});

    EXPECT_EQ(page->updateNotesFromRect({150, 150, 10, 10}), QStringList{area->noteid()});
    EXPECT_EQ(page->updateNotesFromRect({320, 320, 10, 10}), QStringList{});
    EXPECT_EQ(page->updateNotesFromStroke(through), QStringList{area->noteid()});
    EXPECT_EQ(page->updateNotesFromStroke(beside),
              QStringList{}); // its box overlaps, its segments do not
    // A single point has no segment that could cross the area, even though it lies in the middle
    // of it.
    EXPECT_EQ(page->updateNotesFromStroke(dot), QStringList{});
    EXPECT_EQ(page->updateNotesFromStroke(textBox("x")),
              QStringList{}); // box at (50, 50, 200, 40) misses
    QVariantMap box = textBox("x");
    box.insert("rect", QRectF(180, 180, 100, 100));
    // The moved box covers the corner of the area from 180 to 200 on both axes.
    EXPECT_EQ(page->updateNotesFromStroke(box), QStringList{area->noteid()});
    // A record that is neither a stroke nor a text box gives no list at all, which is not the same
    // as an empty list.
    EXPECT_FALSE(page->updateNotesFromStroke({{"type", "TextNote"}}));
    EXPECT_TRUE(page->updateNotesFromDrawing(QByteArray("ink")).isEmpty());

    // A tap on a stroke: with check only the answer; without, a toggle of the tap object.
    const QPointF on = page->cvtToView(QPointF(200, 150));
    EXPECT_TRUE(page->tapSketchAtPosCheck(on, true));
    EXPECT_FALSE(page->tapObject().isValid());
    EXPECT_TRUE(page->tapSketchAtPos(on));
    EXPECT_EQ(page->tapObject(), QVariant(through));
    EXPECT_TRUE(page->tapSketchAtPos(on));
    EXPECT_FALSE(page->tapObject().isValid());
    // Twenty units from the line, whose width is 4.
    EXPECT_FALSE(page->tapSketchAtPos(page->cvtToView(QPointF(200, 170))));
}

TEST_F(PageNotes, ScreenshotsOfExcerptsOnACorpusPage)
{
    PDFPageView *page = open(testsupport::corpusPath("pdf/gnuplot.pdf"), QSizeF(612, 792));
    ASSERT_TRUE(page);
    // The page image arrives later than the page, and the blur pictures at the end are drawn over
    // it.
    ASSERT_TRUE(pvtest::waitFor([&] { return !page->backImage().isNull(); }));
    // Positions are taken from the page rectangle, since its origin in a corpus document need not
    // be (0, 0).
    const QRectF m = page->cvtPageRect();
    QList<QlBookNote *> notes;
    // Every fill type, text and area, down the page.
    int n = 0;
    const QStringList styles{QlHighlightStyle::getHighlightStyleFromColorTypeFillType(2, 1),
                             QlHighlightStyle::getHighlightStyleFromColorTypeFillType(4, 0),
                             QString(""),
                             QlHighlightStyle::getHighlightStyleFromColorTypeFillType(6, 3)};
    for (const QString &style : styles) {
        for (bool text : {true, false}) {
            // Rows start 120 below the top and are 70 apart. With eight excerpts the last one
            // starts 610 below the top.
            const double y = m.top() + m.height() - 120 - 70 * n;
            notes.append(excerpt(30 + n, {entry({m.left() + 60, y, 300, text ? 14.0 : 50.0})}, text,
                                 {{"highlight_style", style}}));
            ++n;
        }
    }
    // A cloze-masked text excerpt and an area excerpt with a masked rectangle.
    QlBookNote *cloze = excerpt(
        50, {entry({m.left() + 60, m.top() + 80, 200, 14})}, true,
        {{"highlight_style", QlHighlightStyle::getHighlightStyleFromColorTypeFillType(3, 1)}});
    QVariantMap data = PDFPageView::selectionData(cloze);
    AttributedString text;
    // Ten letters of width 20 fill the excerpt's 200. The masks below hide "cde" ({2, 3}) and "hi"
    // ({7, 2}).
    for (int i = 0; i < 10; ++i)
        text.append(QString(QChar('a' + i)),
                    {{"char_rect", QRectF(m.left() + 60 + 20 * i, m.top() + 80, 20, 14)},
                     {"char_page", 1}});
    data.insert("attributedText", QVariant::fromValue(text));
    data.insert("maskRangeList", variantFromRangeList({{2, 3}, {7, 2}}));
    data.insert("isFocus", true);
    PDFPageView::setSelectionData(cloze, data);
    notes.append(cloze);
    QlBookNote *ink = annotation(
        5, {stroke(m.top() + 300, Qt::darkGreen), stroke(m.top() + 320, QColor(255, 0, 0, 90))});
    notes.append(ink);
    page->setBookNotes(notes);
    page->setSelList({});
    page->selView()->setNeedsDisplay();
    page->selViewAnnotation()->setNeedsDisplay();
    shot(*m_scroll, "excerpts-light", 600);
    // Grabbed whether or not pictures are wanted, so the drawing code runs in every test run.
    const QImage light = m_scroll->grab().toImage();
    EXPECT_FALSE(light.isNull());

    auto board = std::make_unique<FakeBoard>();
    board->cloze = true;
    PageViewHosts::shared().studyBoard = [&](const QWidget *) { return board.get(); };
    page->refreshFilter();
    // Makes the second mask the tapped one, so the picture holds both a plain and a tapped mask.
    page->setTapObject(QVariant::fromValue(TextRange{7, 2}));
    page->selView()->setNeedsDisplay();
    page->selViewAnnotation()->setNeedsDisplay();
    shot(*m_scroll, "excerpts-cloze", 600);
    // Cleared while the board still exists, because the host function returns a pointer to it.
    PageViewHosts::shared().studyBoard = nullptr;

    page->setTheme(PageTheme::named("Gray"));
    page->selView()->setNeedsDisplay();
    page->selViewAnnotation()->setNeedsDisplay();
    shot(*m_scroll, "excerpts-gray", 600);

    // Blur mode, drawn over the page image as the layer's own pixels show it.
    page->setTheme(PageTheme::named("Default"));
    m_reader.blur = true;
    // Paints the page image and then the selection layer into one image, with the render info
    // computed at that moment, so a note revealed in between is taken into account.
    auto blurShot = [&](const QString &name) {
        QImage img(page->bounds().size().toSize(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.drawImage(page->bounds(), page->backImage());
        const QVariantMap info = *page->calcRenderInfo();
        // Beneath a layer that multiplies, the page view lays the covers over the page itself.
        const bool beneath = info.value("blurBeneath").toBool();
        // The covers go down before the layer: a multiplied layer can only darken and could not
        // hide the text itself.
        if (beneath)
            drawExcerptBlurCovers(p, info, page->excerptGeometry(), PageTheme::named("Default"),
                                  page->blurImage());
        p.setCompositionMode(beneath ? QPainter::CompositionMode_Multiply
                                     : QPainter::CompositionMode_SourceOver);
        page->drawSelLayerLayerIndexInContextRenderInfo(page->bounds(), 0, p, info);
        // The painter has to be finished before the image is saved or returned.
        p.end();
        if (const QString dir = qEnvironmentVariable("PAGEVIEW_SHOTS"); !dir.isEmpty())
            img.save(QDir(dir).filePath(name + ".png"));
        return img;
    };
    const QImage covered = blurShot("excerpts-blur");
    // Note 4 is the text excerpt without a style. Its row starts 120 + 70 * 4 = 400 below the page
    // top, which is where the compared area comes from.
    page->clearNoteOnBlurImage(notes.at(4));
    const QImage revealed = blurShot("excerpts-blur-reveal");
    // That note's area was covered by the page colour and shows the page's text again.
    const QRect area =
        page->cvtRectToView(QRectF(m.left() + 60, m.top() + m.height() - 400, 300, 14)).toRect();
    EXPECT_NE(covered.copy(area), revealed.copy(area));
    // The same patch 200 lower has to stay identical, so only the one note was revealed.
    EXPECT_EQ(covered.copy(area.translated(0, 200)), revealed.copy(area.translated(0, 200)));
}

} // namespace
