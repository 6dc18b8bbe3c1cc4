// SPDX-License-Identifier: AGPL-3.0-or-later
// The drawing pad: fresh defaults, the tool table, colour and palette edits, stored settings
// read strictly, widths, image painting (fitting in, cropping 10 rows below the drawing), and
// page painting (paint rectangle, merging and trimming records, the pinch anchor) over a real
// document page.
#include "ink/PaintPadViewController.h"

#include <engine/fitz/PdfApi.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/store/Model.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/CVColorPickerViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// SetUp removes each of these settings, before a test and again after it. A test that stores under
// another key must add it here, or its value stays behind for the tests that follow.
const char *const kKeys[] = {"quillon_paintercolor_comment", "quillon_brushwidth_comment",
                             "quillon_paintcolortable", "quillon_straightlinemode",
                             "quillon_straightlinemode_brush"};

// Holds at most one pad. A test stores the settings it needs first and then calls open(), so that
// the pad starts from them.
class PaintPad : public testing::Test
{
protected:
    // Also called by hand, by TearDown and between the cases of StoredSettingsAreReadStrictly, to
    // get back to a state with nothing stored.
    void SetUp() override
    {
        for (const char *k : kKeys)
            UserDefaults::standardUserDefaults()->removeObjectForKey(QLatin1String(k));
    }
    void TearDown() override
    {
        // The pad goes first, while the reader source and the settings it was opened with are
        // still in place.
        pad.reset();
        // The source is static and the page tests install lambdas that capture a document local to
        // their body by reference, so none may survive into the next test.
        PaintPadViewController::setReaderSource({});
        SetUp();
    }
    // Page mode, record and note are handed over before view() is first asked for. The returned
    // pointer is good until the next open() or the end of the test, and the fixture does not own
    // the note.
    PaintPadViewController *open(bool pdf = false, const QVariantMap &record = {},
                                 QlBookNote *note = nullptr)
    {
        pad = std::make_unique<PaintPadViewController>();
        pad->setIsPdfPaint(pdf);
        pad->setPaintNote(record);
        pad->setNote(note);
        // ImagePaintingFitsAndCrops relies on this width: it expects a picture stretched to 768
        // and probes it at x 700.
        pad->view()->resize(768, 544);
        pad->view()->show();
        // Delivers the events that showing has queued before a test reads any geometry.
        QCoreApplication::processEvents();
        return pad.get();
    }
    // Colours and palettes are stored as archives, unlike the plain numbers for widths and line
    // modes. It takes any variant, so that tests can also archive values of the wrong type.
    static void storeColor(const char *key, const QVariant &v)
    {
        UserDefaults::standardUserDefaults()->setObjectForKey(Archive::encode(v), QLatin1String(key));
    }
    // Plays one straight stroke in eighths of the way: from (100, 100) to (300, 100) the samples
    // lie 25 apart, at times 1.01 to 1.08.
    void drawStroke(QPointF from, QPointF to)
    {
        PaintGLView *c = pad->canvas();
        c->ccTouchesBeganTimestampForce(from, 1, 0);
        for (int i = 1; i <= 8; ++i) {
            const QPointF p = from + (to - from) * (i / 8.0);
            const QVariantMap s{{"pos", p}, {"force", 0.0}, {"timestamp", 1 + i * 0.01}};
            // The eighth sample is the end point itself. It goes to the ended call alone, so it is
            // not delivered twice.
            if (i < 8)
                c->ccTouchesMoved({s});
            else
                c->ccTouchesEnded({s});
        }
        // Runs the drawing directly instead of waiting for paint events, before the caller looks
        // at the canvas image or fetches the record.
        for (int i = 0; i < 3; ++i)
            c->drawer().draw(nullptr);
    }

    // Null until open(). A second open() builds the new pad before the assignment destroys the old
    // one, so both exist for a moment.
    std::unique_ptr<PaintPadViewController> pad;
};

// QColor compares alpha at 16 bits, where 0.5f and setAlpha(128) give different values. The
// expected colour therefore has to be built from the float.
QColor halfAlpha(QColor c)
{
    c.setAlphaF(0.5f);
    return c;
}

} // namespace

// No setting is stored at this point, so what is seen here are the values the pad falls back on.
TEST_F(PaintPad, FreshDefaults)
{
    open();
    EXPECT_TRUE(pad->penBtn()->isSelected());
    EXPECT_FALSE(pad->eraserBtn()->isSelected());
    EXPECT_EQ(pad->canvas()->brushColor(), QColor(Qt::black));
    EXPECT_EQ(pad->canvas()->lineWidth(), 3);
    EXPECT_EQ(pad->canvas()->eraserWidth(), 30);
    ASSERT_EQ(pad->colorButtonList().size(), 3);
    EXPECT_EQ(pad->colorButtonList()[0].color, QColor(Qt::black));
    EXPECT_EQ(pad->colorButtonList()[1].color, QColor(Qt::yellow));
    EXPECT_EQ(pad->colorButtonList()[2].color, QColor(Qt::green));
    EXPECT_TRUE(pad->colorButtonList()[0].button->isSelected());
    EXPECT_FALSE(pad->colorButtonList()[1].button->isSelected());
    ASSERT_EQ(pad->widthButtonList().size(), 5);
    // Checks both directions: the button of width 3 is selected and the others are not. The exact
    // comparison works because 3 has an exact float value.
    for (const auto &w : pad->widthButtonList())
        EXPECT_EQ(w.button->isSelected(), w.width == 3.0f) << w.width;
    EXPECT_FALSE(pad->widthSelImage().isNull());
    // The palette holds six colours although only the first three have a button.
    EXPECT_EQ(pad->colorLst().size(), 6);
    for (Button *b : {pad->penBtn(), pad->brushBtn(), pad->straightBtn(), pad->eraserBtn(),
                      pad->undoBtn(), pad->redoBtn()})
        EXPECT_FALSE(b->accessibleName().isEmpty());
}

// The rows run in order on one pad, each starting from what the row before left. The eraser keeps
// the current colour, so its expected opaque red comes from the straight row; moved to just after
// the brush it would no longer fit.
TEST_F(PaintPad, ToolTable)
{
    // Stored before opening, and only for the brush. That is why the brush row expects line mode 1
    // while the pen row, whose own setting is absent, expects 0.
    UserDefaults::standardUserDefaults()->setIntegerForKey(1, "quillon_straightlinemode_brush");
    storeColor("quillon_paintercolor_comment", QColor(Qt::red));
    open();
    struct Case
    {
        const char *name;
        // Each action is called with a null sender here, so it has to work without knowing which
        // button was tapped.
        void (PaintPadViewController::*action)(QObject *);
        QColor color;
        bool invar;
        qint64 eraser;
        qint64 straight;
        // Whether the width buttons and the colour view are shown; only the eraser hides them.
        bool strip;
    };
    const Case cases[] = {
        {"brush", &PaintPadViewController::brushMode, halfAlpha(Qt::red), true, 0, 1, true},
        {"straight", &PaintPadViewController::straightMode, Qt::red, false, 0, 1, true},
        {"eraser keeps colour and width", &PaintPadViewController::eraserMode, Qt::red, false, 1, 0, false},
        {"pen", &PaintPadViewController::penMode, Qt::red, false, 0, 0, true},
    };
    for (const Case &c : cases) {
        (pad.get()->*c.action)(nullptr);
        EXPECT_EQ(pad->canvas()->brushColor(), c.color) << c.name;
        EXPECT_EQ(pad->canvas()->invarWidth(), c.invar) << c.name;
        EXPECT_EQ(pad->canvas()->eraserMode(), c.eraser) << c.name;
        EXPECT_EQ(pad->canvas()->straightLineMode(), c.straight) << c.name;
        // isVisibleTo asks about the state relative to the pad's view, so the answer does not
        // depend on the window really being on screen.
        EXPECT_EQ(pad->buttonsView()->isVisibleTo(pad->view()), c.strip) << c.name;
        EXPECT_EQ(pad->colorView()->isVisibleTo(pad->view()), c.strip) << c.name;
        // Adding up the flags catches both no selected tool and two at once.
        int selected = 0;
        for (Button *b : {pad->penBtn(), pad->brushBtn(), pad->straightBtn(), pad->eraserBtn()})
            selected += b->isSelected();
        EXPECT_EQ(selected, 1) << c.name;
        EXPECT_EQ(pad->canvas()->lineWidth(), 3) << c.name;
    }
    // Tapping the selected pen changes nothing but the colour, reset from the setting.
    pad->canvas()->setStraightLineMode(1);
    // Blue is set on the canvas only and never stored, so the red expected next can only come from
    // the setting. The pen is already selected because it is the last row of the table; a real
    // switch to it would have put the line mode back to 0.
    pad->canvas()->setBrushColor(Qt::blue);
    pad->penMode(pad->penBtn());
    EXPECT_EQ(pad->canvas()->brushColor(), QColor(Qt::red));
    EXPECT_EQ(pad->canvas()->straightLineMode(), 1);

    // Brush, then a colour button: the new colour at half alpha; the pen takes it at full.
    pad->brushMode(pad->brushBtn());
    pad->colorClick(pad->colorButtonList()[2].button);
    EXPECT_EQ(pad->canvas()->brushColor(), halfAlpha(Qt::green));
    EXPECT_FALSE(pad->colorButtonList()[0].button->isSelected());
    // Opaque green here shows that the half alpha belongs to the brush and did not stick to the
    // chosen colour.
    pad->penMode(pad->penBtn());
    EXPECT_EQ(pad->canvas()->brushColor(), QColor(Qt::green));
}

// One picked colour has to reach the palette, its button, the canvas, the stored colour and the
// stored palette, so each is checked.
TEST_F(PaintPad, PaletteEditsAndWidths)
{
    open();
    // The selected button decides which palette entry the picker overwrites, here entry 1.
    pad->colorClick(pad->colorButtonList()[1].button);
    const QColor picked(10, 100, 200);
    pad->pickerChangedColor(picked);
    EXPECT_EQ(pad->colorLst()[1], picked);
    EXPECT_EQ(pad->colorButtonList()[1].color, picked);
    EXPECT_EQ(pad->canvas()->brushColor(), picked);
    EXPECT_EQ(PaintPadViewController::storedColor(), picked);
    const QList<QColor> stored = PaintPadViewController::storedPalette();
    // All six entries are written back, not just the three with buttons: blue at 3 and white at 5
    // must survive an edit of entry 1.
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(stored[1], picked);
    EXPECT_EQ(stored[3], QColor(Qt::blue));
    EXPECT_EQ(stored[5], QColor(Qt::white));

    pad->widthClick(pad->widthButtonList()[3].button);
    EXPECT_EQ(pad->canvas()->lineWidth(), 9);
    EXPECT_EQ(PaintPadViewController::storedWidth(), 9);

    // A width no button offers: none selected, no image, the canvas still uses it.
    UserDefaults::standardUserDefaults()->setDoubleForKey(7, "quillon_brushwidth_comment");
    // A new pad is needed for the 7 to be picked up from the settings.
    open();
    for (const auto &w : pad->widthButtonList())
        EXPECT_FALSE(w.button->isSelected());
    EXPECT_TRUE(pad->widthSelImage().isNull());
    EXPECT_EQ(pad->canvas()->lineWidth(), 7);
}

// The picker opens on the colour being drawn with, whichever tool draws it, and Done without a
// tap keeps that colour: a brush's half alpha is the pad's own, not part of the colour.
TEST_F(PaintPad, PickerOpensOnTheColourDrawnWith)
{
    struct Case
    {
        const char *name;
        QColor stored;
        bool brush;
    };
    const Case cases[] = {
        {"penGrey", QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f), false},
        {"brushGrey", QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f), true},
        {"brushOrange", QColor::fromHsvF(1 / 16.0f, 1, 1), true},
        {"brushDarkRed", QColor::fromRgbF(0.4f, 0.05f, 0.1f), true},
        {"brushBlack", QColor(Qt::black), true},
    };
    // The colour is stored and the pad reopened for each row, so no tool or colour carries over
    // from the row before.
    for (const Case &c : cases) {
        storeColor("quillon_paintercolor_comment", c.stored);
        open();
        // Switching comes before the picker opens, so the canvas colour is at half alpha by then
        // and the picker must still report alpha 1.
        if (c.brush)
            pad->brushMode(pad->brushBtn());
        pad->colorPick(nullptr);
        ASSERT_TRUE(pad->popover()) << c.name;
        // The cast gives null for any other content, and the assertion below stops the test before
        // the pointer is used.
        auto *picker = qobject_cast<CVColorPickerBaseViewController *>(
            pad->popover()->contentViewController());
        ASSERT_TRUE(picker) << c.name;
        // rgb() reduces each channel to 8 bits, so a third becomes 85, and tiny shifts from
        // converting between colour models do not count. It also reports full alpha, which is why
        // alpha has its own check.
        EXPECT_EQ(picker->selectedColor().rgb(), c.stored.rgb()) << c.name;
        EXPECT_EQ(picker->selectedColor().alphaF(), 1) << c.name;
        picker->buttonPressDone();
        EXPECT_EQ(PaintPadViewController::storedColor().rgb(), c.stored.rgb()) << c.name;
        // With the brush the canvas colour is at half alpha; rgb() leaves that out and compares
        // the colour alone.
        EXPECT_EQ(pad->canvas()->brushColor().rgb(), c.stored.rgb()) << c.name;
    }
}

// Colour and palette are judged separately: in the third row the palette falls back to the default
// while the stored red is still used.
TEST_F(PaintPad, StoredSettingsAreReadStrictly)
{
    struct Case
    {
        const char *name;
        // An invalid variant, here or in the palette, means that the key is not stored at all.
        QVariant color;
        QVariant palette;
        // Missing entries come from the same position of the default table, and only up to three:
        // red and blue stored give red, blue, green, where green is the default's third entry.
        // Longer palettes stay whole, as the seven cyans show.
        QList<QColor> expected;
        QColor expectedColor;
    };
    const QList<QColor> defaults = PaintPadViewController::defaultPalette();
    const Case cases[] = {
        {"absent", {}, {}, defaults, Qt::black},
        {"a string is not a colour", QString("#ff0000"), QString("red"), defaults, Qt::black},
        {"a list holding a non-colour", QColor(Qt::red), QVariantList{QColor(Qt::red), 5}, defaults, Qt::red},
        // Fewer than three colours: completed from the default table.
        {"two colours", QColor(Qt::red), QVariantList{QColor(Qt::red), QColor(Qt::blue)},
         {Qt::red, Qt::blue, Qt::green}, Qt::red},
        {"seven colours", QColor(Qt::cyan),
         QVariantList{QColor(Qt::cyan), QColor(Qt::cyan), QColor(Qt::cyan), QColor(Qt::cyan),
                      QColor(Qt::cyan), QColor(Qt::cyan), QColor(Qt::cyan)},
         QList<QColor>(7, Qt::cyan), Qt::cyan},
    };
    for (const Case &c : cases) {
        // Clears what the previous row stored; a row with an absent value would otherwise read the
        // old one.
        SetUp();
        if (c.color.isValid())
            storeColor("quillon_paintercolor_comment", c.color);
        if (c.palette.isValid())
            storeColor("quillon_paintcolortable", c.palette);
        EXPECT_EQ(PaintPadViewController::storedPalette(), c.expected) << c.name;
        EXPECT_EQ(PaintPadViewController::storedColor(), c.expectedColor) << c.name;
    }
    // Raw bytes that are no archive at all count as absent too.
    UserDefaults::standardUserDefaults()->setObjectForKey(QByteArray("junk"), "quillon_paintcolortable");
    EXPECT_EQ(PaintPadViewController::storedPalette(), defaults);
    // The pad opens with the completed palette.
    storeColor("quillon_paintcolortable", QVariantList{QColor(Qt::red)});
    open();
    ASSERT_EQ(pad->colorButtonList().size(), 3);
    // Red alone is completed to red, yellow, green.
    EXPECT_EQ(pad->colorButtonList()[2].color, QColor(Qt::green));
}

TEST_F(PaintPad, ImagePaintingFitsAndCrops)
{
    struct Fit
    {
        QSizeF image;
        QRectF expected;
    };
    // Worked through: 100 x 50 grows by 7.68 to 768 x 384, which fits into 500. 100 x 100 would
    // become 768 tall, so it grows by 5 instead. 1000 x 10 shrinks by 0.768 to a height of 7.68.
    const Fit fits[] = {
        {{100, 50}, {0, 0, 768, 384}},   // the canvas width
        {{100, 100}, {0, 0, 500, 500}},  // too tall at that width: fitted to the height
        {{1000, 10}, {0, 0, 768, 7.68}},
    };
    for (const Fit &f : fits) {
        const QRectF r = PaintPadViewController::imageFitRect(f.image, {768, 500});
        EXPECT_NEAR(r.width(), f.expected.width(), 1e-6);
        EXPECT_NEAR(r.height(), f.expected.height(), 1e-6);
        EXPECT_EQ(r.topLeft(), QPointF(0, 0));
    }

    QImage picture(100, 50, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    open(false, {{"uiImage", picture}});
    const QImage loaded = pad->canvas()->uiImage();
    // The canvas image is in device pixels while the probe points are in view points, so they are
    // scaled before use. The picture reaches down to 384: y 300 lies in it and y 450 below it.
    const double dpr = loaded.devicePixelRatio();
    EXPECT_EQ(qAlpha(loaded.pixel(int(700 * dpr), int(300 * dpr))), 255); // fills the width
    EXPECT_EQ(qAlpha(loaded.pixel(int(700 * dpr), int(450 * dpr))), 0);

    // Closing without drawing: no record, the changed flag untouched.
    open();
    bool changed = false;
    EXPECT_TRUE(pad->fetchPaintNote(&changed).isEmpty());
    EXPECT_FALSE(changed);
    // After drawing: the full width, ending 10 rows below the lowest drawn pixel.
    drawStroke({100, 100}, {300, 100});
    const QVariantMap record = pad->fetchPaintNote(&changed);
    EXPECT_TRUE(changed);
    const QImage out = record.value("uiImage").value<QImage>();
    const QImage all = pad->canvas()->uiImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width(), all.width());
    // Rows are scanned from the top, so the last assignment leaves the lowest row with any paint;
    // -1 would mean an empty canvas.
    int lowest = -1;
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x)
            if (qAlpha(all.pixel(x, y)) != 0)
                lowest = y;
    // The rows down to and including the lowest, plus 10: a lowest row of 101 gives a height of
    // 112.
    EXPECT_EQ(out.height(), lowest + 1 + 10);

    bool empty = false;
    QImage nearBottom(50, 40, QImage::Format_ARGB32_Premultiplied);
    nearBottom.fill(Qt::transparent);
    nearBottom.setPixel(3, 35, qRgba(0, 0, 0, 255));
    // 35 + 1 + 10 would be 46 rows, but the image has only 40, so the crop stops at its end.
    EXPECT_EQ(PaintPadViewController::cropBelowDrawing(nearBottom, &empty).height(), 40);
    nearBottom.fill(Qt::transparent);
    // With no painted pixel there is nothing to crop to: the result is a null image and the flag
    // is set.
    EXPECT_TRUE(PaintPadViewController::cropBelowDrawing(nearBottom, &empty).isNull());
    EXPECT_TRUE(empty);

    // Erasing everything drawn, then closing: changed, no record.
    pad->canvas()->setEraserMode(1);
    // Wide enough for a single pass at the stroke's own height to cover it from end to end.
    pad->canvas()->setEraserWidth(400);
    drawStroke({0, 100}, {768, 100});
    // The earlier fetch left this true; without the reset the check below would prove nothing.
    changed = false;
    EXPECT_TRUE(pad->fetchPaintNote(&changed).isEmpty());
    // An empty record with the flag set means the drawing was erased, whereas an untouched pad
    // gives an empty record and leaves the flag alone.
    EXPECT_TRUE(changed);
}

// Page rectangles have y growing upwards, so top() is the lower edge on the page, while image rows
// run downwards. The expected numbers below depend on this flip.
TEST(PaintRecord, CombineAndTrim)
{
    // A picture of 100 x 50 points over a page rectangle of 100 x 50 units, painted in its
    // middle (20..80, 10..40): trimmed to the painted pixels, the bottom edge on the lower page edge.
    QImage a(100, 50, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and trimming looks at alpha, so the image must be
    // cleared first.
    a.fill(Qt::transparent);
    // The temporary painter ends with this statement, so nothing is painting on the image when it
    // is put into the record.
    QPainter(&a).fillRect(20, 10, 60, 30, Qt::red);
    const QVariantMap first = PaintPadViewController::trimImage(
        {{"uiImage", a}, {"pdf_rect", QRectF(0, 100, 100, 50)}, {"pdf_page", 3}});
    // The paint ends at row 40 of 50, leaving 10 rows beneath it, so the lower edge is 100 + 10 =
    // 110. The left edge is 0 + 20.
    EXPECT_EQ(first.value("pdf_rect").toRectF(), QRectF(20, 110, 60, 30));
    EXPECT_EQ(first.value("uiImage").value<QImage>().size(), QSize(60, 30));
    EXPECT_EQ(first.value("pdf_page"), 3);

    // A second painting elsewhere: the union of both, the first kept outside the second.
    QImage b(100, 50, QImage::Format_ARGB32_Premultiplied);
    b.fill(Qt::transparent);
    QPainter(&b).fillRect(0, 0, 10, 10, Qt::blue);
    // The older record comes first and the new painting second; the new one decides wherever its
    // rectangle covers the old.
    const QVariantMap merged = PaintPadViewController::combineImage(
        first, {{"uiImage", b}, {"pdf_rect", QRectF(0, 300, 100, 50)}, {"pdf_page", 3}});
    const QRectF r = merged.value("pdf_rect").toRectF();
    // The blue square trims to x 0 to 10 and y 340 to 350, since it sits at the top of its image.
    // Joined with 20 to 80 by 110 to 140 this gives 0 to 80 by 110 to 350. Untrimmed, the right
    // edge would be 100.
    EXPECT_NEAR(r.left(), 0, 1e-6);
    EXPECT_NEAR(r.top(), 110, 1e-6);
    EXPECT_NEAR(r.right(), 80, 1e-6);
    EXPECT_NEAR(r.bottom(), 350, 1e-6);
    const QImage m = merged.value("uiImage").value<QImage>();
    EXPECT_EQ(m.pixelColor(2, 2), QColor(Qt::blue));       // the new painting, top left
    EXPECT_EQ(m.pixelColor(50, m.height() - 5), QColor(Qt::red)); // the old one, below

    // A union that would exceed 921,600 pixels is scaled down to about that.
    QImage big(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::black);
    // The union spans 2080 x 1990 units, over four million pixels even at one pixel per unit, and
    // the new image has ten per unit.
    const QVariantMap huge = PaintPadViewController::combineImage(
        first, {{"uiImage", big}, {"pdf_rect", QRectF(2000, 2000, 100, 100)}, {"pdf_page", 3}});
    const QImage hi = huge.value("uiImage").value<QImage>();
    ASSERT_FALSE(hi.isNull());
    // The one percent allows for rounding the sides to whole pixels, and the lower bound below
    // rules out an image shrunk to almost nothing.
    EXPECT_LE(double(hi.width()) * hi.height(), 921600 * 1.01);
    EXPECT_GT(double(hi.width()) * hi.height(), 10000);

    // Everything erased: no record.
    QImage clear(100, 50, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    // The clear painting covers the whole of the first record's rectangle, so its transparent
    // pixels replace the old red instead of leaving it in place.
    EXPECT_TRUE(PaintPadViewController::combineImage(
                    first, {{"uiImage", clear}, {"pdf_rect", QRectF(0, 100, 100, 50)}, {"pdf_page", 3}})
                    .isEmpty());
}

namespace {

// A real document page to paint on.
class EngineDoc
{
public:
    // Opens a document from the test corpus with an empty callback table. Users check handle()
    // against 0 before they paint.
    EngineDoc()
    {
        m_api = PDF_CreateAPI();
        PDFViewNotifyCallback cb{};
        const QString path = QStringLiteral(CORVANELLE_CORPUS_DIR) + "/pdf/gnuplot.pdf";
        // Kept in a variable because the call below takes a raw pointer into it. The cast is
        // needed since char16_t and uint16_t are distinct types, though of the same width.
        const std::u16string name = path.toStdU16String();
        m_view = PDF_CreateView(m_api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4,
                                1, 800, 600);
    }
    ~EngineDoc()
    {
        // The view is released before the API object it was created from.
        PDF_UnlockRefView(m_view);
        PDF_DestroyAPI(m_api);
    }
    long handle() const { return m_view; }

private:
    long m_api = 0;
    long m_view = 0;
};

} // namespace

TEST_F(PaintPad, PagePaintingRectanglesAndPinch)
{
    EngineDoc doc;
    ASSERT_NE(doc.handle(), 0);
    PaintPadViewController::setReaderSource([&](QWidget *) {
        PaintPadReader r;
        r.bookmd5 = "doc";
        // Differs from the page in the record on purpose, so that opening on page 1 shows the
        // record's page winning over the reader's.
        r.currentPage = 2;
        r.pdfHandle = doc.handle();
        return r;
    });
    // A record near the top of page 1; "pdf_page" 0 would take the reader's page.
    QImage painted(50, 20, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::red);
    open(true, {{"uiImage", painted}, {"pdf_rect", QRectF(100, 700, 50, 20)}, {"pdf_page", 1}});
    EXPECT_EQ(pad->pdfView()->page(), 1);
    const QRectF m = pad->pdfView()->mediaRect();
    ASSERT_FALSE(m.isEmpty());
    // The page view is laid out at 8 pixels per page unit and the scroll view's zoom scales that
    // down. A page 600 units wide is 4800 pixels, so a 768 wide scroll view would have a minimum
    // zoom of 0.16, which fits the page width.
    EXPECT_EQ(pad->pdfView()->pageBounds().size(), m.size() * 8);
    EXPECT_NEAR(pad->scrollView()->minimumZoomScale(), pad->scrollView()->width() / (m.width() * 8), 1e-9);
    EXPECT_NEAR(pad->scrollView()->maximumZoomScale(), 8 * pad->scrollView()->minimumZoomScale(), 1e-9);

    // Called directly so that the test need not wait for it; the paint rectangle is read only
    // afterwards.
    pad->delayZoomInit();
    EXPECT_EQ(pad->paintMode(), 1);
    QRectF paint = pad->pdfPaintRect();
    // The full page width at the canvas's aspect; the offset clamps at 0 near the top.
    EXPECT_NEAR(paint.x(), m.x(), 0.01);
    EXPECT_NEAR(paint.width(), m.width(), 0.01);
    EXPECT_NEAR(paint.height() / paint.width(),
                double(pad->canvas()->height()) / pad->canvas()->width(), 0.01);
    // bottom() is the upper page edge here, so the paint rectangle is flush with the top of the
    // page.
    EXPECT_NEAR(paint.bottom(), m.bottom(), 0.5);
    // Draw mode shows the part of the record inside the paint rectangle on the canvas.
    EXPECT_TRUE(pad->pdfView()->paintNote().isEmpty());
    EXPECT_TRUE(pad->canvas()->isVisible());

    // Paint, then pinch elsewhere: browse mode merges; the record grows to the union.
    drawStroke({100, 300}, {400, 300});
    // The fingers are 200 apart with their middle at (400, 200), the point the anchor checks below
    // use.
    pad->pinchBegan({300, 200}, {500, 200});
    EXPECT_EQ(pad->paintMode(), 2);
    EXPECT_FALSE(pad->canvas()->isVisible());
    EXPECT_TRUE(pad->padDirty());
    // The new stroke must not push out the old painting, so the centre of the original record,
    // (125, 710), still has to lie inside.
    const QRectF afterFirst = pad->paintNote().value("pdf_rect").toRectF();
    EXPECT_TRUE(afterFirst.contains(QRectF(100, 700, 50, 20).center()));
    // The page point first touched stays under the fingers while zooming.
    const double z0 = pad->scrollView()->zoomScale();
    // Dividing by the zoom turns the mapped position into one that does not depend on the zoom, so
    // the points before and after can be compared.
    const QPointF anchor = pad->pdfView()->mapFrom(pad->view(), QPointF(400, 200)) / z0;
    // The distance goes from 200 to 300 while the middle stays at (400, 200), so any drift of the
    // page point comes from zooming and not from panning.
    pad->pinchChanged({250, 200}, {550, 200}); // fingers spread by half again
    const double z1 = pad->scrollView()->zoomScale();
    EXPECT_NEAR(z1, 1.5 * z0, 1e-4);
    const QPointF under = pad->pdfView()->mapFrom(pad->view(), QPointF(400, 200)) / z1;
    EXPECT_NEAR(under.x(), anchor.x(), 1.0);
    EXPECT_NEAR(under.y(), anchor.y(), 1.0);
    pad->pinchEnded();
    EXPECT_EQ(pad->paintMode(), 1);
    paint = pad->pdfPaintRect();
    const QRectF visible(pad->scrollView()->contentOffset(), QSizeF(pad->scrollView()->size()));
    // The paint rectangle now follows the visible share of the content. At 1.5 times the zoom that
    // showed the full width, that is two thirds of the page width.
    EXPECT_NEAR(paint.width(), m.width() * visible.width() / pad->scrollView()->contentSize().width(), 0.01);
    // A three-finger pinch never begins.
    EXPECT_FALSE(pad->pinchShouldBegin(3));
    bool changed = false;
    // Nothing was drawn after the pinch, so the change reported here is the stroke merged when the
    // pinch began.
    const QVariantMap result = pad->fetchPaintNote(&changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(result.value("pdf_page"), 1);
}

TEST_F(PaintPad, PagePaintingWithoutARecordCentresOnTheNoteOrThePage)
{
    EngineDoc doc;
    PaintPadViewController::setReaderSource([&](QWidget *) {
        PaintPadReader r;
        r.currentPage = 2;
        r.pdfHandle = doc.handle();
        return r;
    });
    // Declared before the note, so that the entity the note is built from outlives it.
    const auto model = QlDataModel::managedObjectModel();
    QlBookNote note(*model->entity(QlBookNote::entityName()));
    struct Case
    {
        const char *name;
        int excerptPage;
        // The middle depends on the page's size, which is known only once the pad is open, so a
        // negative value stands for it.
        double expectedCentre; // page units; < 0: the page's middle
    };
    const Case cases[] = {
        {"excerpts on other pages: the page's middle", 5, -1},
        {"an excerpt on the page: its centre", 2, 325},
    };
    for (const Case &c : cases) {
        // The rectangle runs from y 300 to 350, hence the centre 325. It counts only when its page
        // number equals the reader's page 2.
        note.setUserData(QVariantMap{
            {"selLst", QVariantList{QVariantMap{{"pageNo", c.excerptPage}, {"rect", QRectF(0, 300, 50, 50)}}}}});
        open(true, {}, &note);
        EXPECT_EQ(pad->pdfView()->page(), 2) << c.name; // the reader's page
        pad->delayZoomInit();
        const QRectF m = pad->pdfView()->mediaRect();
        const double expected = c.expectedCentre < 0 ? m.center().y() : c.expectedCentre;
        EXPECT_NEAR(pad->pdfPaintRect().center().y(), expected, 0.5) << c.name;
        EXPECT_NEAR(pad->pdfPaintRect().width(), m.width(), 0.01) << c.name;
        bool changed = false;
        // Opening and centring alone must not count as a change.
        EXPECT_TRUE(pad->fetchPaintNote(&changed).isEmpty()) << c.name;
        EXPECT_FALSE(changed) << c.name;
        // Drops the pad before the next row changes the note, and before the note and the document
        // leave scope.
        pad.reset();
    }
}
