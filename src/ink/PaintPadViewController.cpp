// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/PaintPadViewController.h"
#include <platform/foundation/ProviderSlot.h>

#include "ink/InkIcons.h"

#include <app/AppDelegate.h>
#include <model/QlBookNote.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/WidgetAnchor.h>
#include <widgets/ButtonLooks.h>

#include <QPainter>
#include <QTimer>
#include <QtMath>

#include <cmath>

namespace {

const QString kColorKey = QStringLiteral("quillon_paintercolor_comment");
const QString kWidthKey = QStringLiteral("quillon_brushwidth_comment");
const QString kPaletteKey = QStringLiteral("quillon_paintcolortable");
const QString kStraightKey = QStringLiteral("quillon_straightlinemode");
const QString kStraightBrushKey = QStringLiteral("quillon_straightlinemode_brush");
const QString kImage = QStringLiteral("uiImage");
const QString kRect = QStringLiteral("pdf_rect");
const QString kPage = QStringLiteral("pdf_page");

std::function<PaintPadReader(QWidget *)> &readerSource()
{
    // Created on the first call, so the source can be set or tested during static initialisation,
    // whatever order the files are initialised in.
    static std::function<PaintPadReader(QWidget *)> source;
    return source;
}

UserDefaults *defaults()
{
    return UserDefaults::standardUserDefaults();
}

// A rectangle of the page (y up) inside an image covering `outer` (y down), in pixels.
QRectF imageRectFor(const QRectF &r, const QRectF &outer, const QSizeF &size)
{
    // Scales by the share of `outer` and flips y, measuring down from the top edge, which is
    // bottom() in a y-up rectangle. With outer (0, 100, 200 × 100), r (50, 150, 100 × 50) and a
    // size of 400 × 200 the result is (100, 0, 200 × 100): the upper half. `outer` must have a
    // width and height above zero.
    return QRectF((r.x() - outer.x()) / outer.width() * size.width(),
                  (outer.bottom() - r.bottom()) / outer.height() * size.height(),
                  r.width() / outer.width() * size.width(),
                  r.height() / outer.height() * size.height());
}

// The rounded grey frame around the canvas and the page (input passes through it).
class PadFrame : public QWidget
{
public:
    explicit PadFrame(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1), 1));
        p.setBrush(Qt::NoBrush);
        // The half pixel inset centres the 1 pixel line on whole pixels and keeps it inside the
        // widget, where it would otherwise be cut in half.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};

QImage transparentImage(QSize size)
{
    // At least 1 × 1, because an empty size would give a null image that a QPainter cannot paint
    // on.
    QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

PaintPadViewController::PaintPadViewController(QObject *parent) : ViewController(parent)
{
    m_paintController = new PaintEditViewController(this);
    m_undoTimer = new QTimer(this);
    // The buttons are kept current by polling five times a second; the timer runs only between
    // viewWillAppear() and viewWillDisappear().
    m_undoTimer->setInterval(200);
    connect(m_undoTimer, &QTimer::timeout, this, &PaintPadViewController::checkUndoRedo);
}

PaintPadViewController::~PaintPadViewController()
{
    // The scroll view can outlast this destructor body, so it must stop calling back into a
    // controller that is going away.
    if (m_scrollView)
        m_scrollView->setDelegate(nullptr);
    dismissPopover();
}

void PaintPadViewController::setReaderSource(std::function<PaintPadReader(QWidget *)> source)
{
    readerSource() = std::move(source);
}

PROVIDER_SLOT("PaintPadViewController::setReaderSource", [] { return !readerSource(); });

PaintGLView *PaintPadViewController::canvas() const
{
    return m_paintController->canvas();
}

double PaintPadViewController::lineWidthScale() const
{
    return canvas()->lineWidthScale();
}

void PaintPadViewController::setLineWidthScale(double scale)
{
    canvas()->setLineWidthScale(scale);
}

// --- Stored settings ---

QList<QColor> PaintPadViewController::defaultPalette()
{
    return {Qt::black, Qt::yellow, Qt::green, Qt::blue, Qt::red, Qt::white};
}

// Falls back to black when the setting is missing, cannot be decoded as a colour or holds an
// invalid one, so callers can use the result unchecked.
QColor PaintPadViewController::storedColor()
{
    const QByteArray bytes = defaults()->dataForKey(kColorKey);
    const auto value = Archive::decodeAs(bytes, Archive::Type::Color, Archive::Type::Color);
    if (value) {
        const QColor c = value->value<QColor>();
        if (c.isValid())
            return c;
    }
    return Qt::black;
}

double PaintPadViewController::storedWidth()
{
    const QVariant v = defaults()->objectForKey(kWidthKey);
    bool ok = false;
    const double w = v.toDouble(&ok);
    // Missing, non-numeric, infinite, zero and negative values all give 3. Passing through float
    // gives the value the same precision as the widths of the buttons it is later compared with.
    return v.isValid() && ok && std::isfinite(w) && w > 0 ? double(float(w)) : 3.0;
}

QList<QColor> PaintPadViewController::storedPalette()
{
    const QByteArray bytes = defaults()->dataForKey(kPaletteKey);
    const auto value = Archive::decodeAs(bytes, Archive::Type::List,
                                         Archive::Types(Archive::Type::List) | Archive::Type::Color);
    QList<QColor> palette;
    if (value)
        for (const QVariant &v : value->toList()) {
            const QColor c = v.value<QColor>();
            // One invalid entry discards the whole stored palette rather than leaving a gap, as
            // positions in the list correspond to buttons.
            if (!c.isValid())
                return defaultPalette();
            palette.append(c);
        }
    if (!value || palette.isEmpty())
        return defaultPalette();
    // Three buttons read the first three entries: a shorter palette is completed.
    const QList<QColor> defaults = defaultPalette();
    // A stored palette of two colours gets the third default, green, at index 2. Longer palettes
    // keep their extra entries.
    for (qsizetype i = palette.size(); i < 3; ++i)
        palette.append(defaults[i]);
    return palette;
}

// --- Views ---

void PaintPadViewController::loadView()
{
    auto *root = new QWidget;
    root->setGeometry(0, 0, 768, 294);
    root->setAccessibleName(tr("Drawing pad"));
    root->setAutoFillBackground(true);
    setView(root);

    m_scrollView = new ZoomingScrollView(root);
    m_scrollView->setObjectName(QStringLiteral("padScrollView"));
    m_scrollView->setDelegate(this);
    m_scrollView->hide();
    // The page view is a child of the scroll view, which finds it through
    // viewForZoomingInScrollView().
    m_pdfView = new PDFPageViewCG(m_scrollView);

    // Created after the scroll view and thus stacked above it. It later holds the canvas, and
    // having no background it lets the page show through.
    m_pane = new QWidget(root);
    m_pane->setGeometry(0, 0, 768, 294);
    m_pane->setAttribute(Qt::WA_NoSystemBackground);

    m_frame = new PadFrame(root);
    m_bar = new QWidget(root);
    // These frames describe the initial 768 × 294 size; viewDidLayoutSubviews() replaces those of
    // the bar and its button row when the pad changes size.
    m_bar->setGeometry(0, 250, 768, 44);
    auto makeButton = [](QWidget *parent, QRect frame, const QString &name) {
        auto *b = new Button(parent);
        b->setGeometry(frame);
        b->setAccessibleName(name);
        return b;
    };
    m_straightBtn = makeButton(m_bar, {0, 0, 44, 44}, tr("Straight line"));
    m_penBtn = makeButton(m_bar, {50, 0, 44, 44}, tr("Pen"));
    m_brushBtn = makeButton(m_bar, {100, 0, 44, 44}, tr("Brush"));
    m_eraserBtn = makeButton(m_bar, {150, 0, 44, 44}, tr("Eraser"));
    m_undoBtn = makeButton(m_bar, {200, 0, 44, 44}, tr("Undo"));
    m_redoBtn = makeButton(m_bar, {250, 0, 44, 44}, tr("Redo"));
    connect(m_straightBtn, &QAbstractButton::clicked, this, [this] { straightMode(m_straightBtn); });
    connect(m_penBtn, &QAbstractButton::clicked, this, [this] { penMode(m_penBtn); });
    connect(m_brushBtn, &QAbstractButton::clicked, this, [this] { brushMode(m_brushBtn); });
    connect(m_eraserBtn, &QAbstractButton::clicked, this, [this] { eraserMode(m_eraserBtn); });
    connect(m_undoBtn, &QAbstractButton::clicked, this, &PaintPadViewController::undo);
    connect(m_redoBtn, &QAbstractButton::clicked, this, &PaintPadViewController::redo);
    m_buttonsView = new QWidget(m_bar);
    m_buttonsView->setGeometry(316, 0, 452, 44);

    m_colorView = new QWidget(m_bar);
    m_colorView->setObjectName(QStringLiteral("colorView"));
    m_colorView->setGeometry(298, 12, 14, 20);
    m_colorView->setAutoFillBackground(true);
    m_stopPencilBtn = makeButton(root, {0, 0, 44, 44}, tr("Stop pencil only"));
    connect(m_stopPencilBtn, &QAbstractButton::clicked, this, &PaintPadViewController::stopPencil);
    m_closeBtn = makeButton(root, {0, 0, 64, 32}, tr("Close"));
    m_closeBtn->setTitle(tr("Close"));
    m_closeBtn->setTitleColor(AppDelegate::themeColor(QlTheme::Role::Tint, QColor(20, 111, 225)));
    connect(m_closeBtn, &QAbstractButton::clicked, this, &PaintPadViewController::closeRequested);
}

void PaintPadViewController::viewDidLoad()
{
    PaintGLView *c = canvas();
    // Changing the parent of a widget hides it, hence the explicit show().
    c->setParent(m_pane);
    c->show();
    // Run by hand because the canvas has only just joined the pane and still has its own initial
    // size.
    viewDidLayoutSubviews();
    c->setEraserMode(0);
    c->setEraserWidth(30);

    // Two fingers (or a touchpad pinch, or Ctrl and the wheel) move about the page.
    m_pinchG = new PinchGestureRecognizer;
    GestureRouter::routerForView(view())->addGestureRecognizer(m_pinchG);
    // Asked before a pinch starts; a yes also drops the stroke that the first finger may have
    // begun.
    m_pinchG->setShouldBegin([this](GestureRecognizer *g) {
        return pinchShouldBegin(g->numberOfPointers());
    });
    connect(m_pinchG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        const auto &pts = g->pointers();
        const auto state = g->state();
        if (state == GestureRecognizer::State::Began) {
            // The recogniser's scale is relative to the start of the gesture, so the starting zoom
            // is kept: from 1.5, a scale of 2 leads to 3.
            m_pinchStartZoom = m_scrollView->zoomScale();
            // Both branches enter browse mode. pinchBegan() first records where the two fingers
            // lie on the page, which a touchpad or wheel gesture cannot supply.
            if (pts.size() == 2)
                pinchBegan(pts[0].pos, pts[1].pos);
            else
                switchBrowseMode();
        } else if (state == GestureRecognizer::State::Changed) {
            if (pts.size() == 2)
                pinchChanged(pts[0].pos, pts[1].pos);
            else if (pts.isEmpty()) // a touchpad pinch or Ctrl with the wheel
                m_scrollView->zoomAroundPoint(m_pinchStartZoom * m_pinchG->scale(),
                                              m_scrollView->mapFrom(view(), g->locationInView(view())));
        } else if (state == GestureRecognizer::State::Ended ||
                   state == GestureRecognizer::State::Cancelled ||
                   state == GestureRecognizer::State::Failed) {
            // Every ending, a failure included, goes back to drawing; the canvas is hidden and
            // ignores input during browsing and would stay so.
            pinchEnded();
        }
    });

    // Only the look of the pen is selected here. The drawing mode itself is applied by
    // penMode(nullptr) once the pad has appeared.
    selectTool(m_penBtn);
    // 0 is neither drawing (1) nor browsing (2), so the first switch to either mode is carried out
    // instead of being taken for a repeat.
    m_paintMode = 0;
    const QColor stored = storedColor();
    const double width = storedWidth();
    applyBrushColor(stored);
    c->setLineWidth(width);
    QPalette pal = m_colorView->palette();
    pal.setColor(QPalette::Window, stored);
    m_colorView->setPalette(pal);

    ButtonLooks::setSimpleImageForSelect(m_penBtn, ink::toolImage(QStringLiteral("pen50")));
    ButtonLooks::setSimpleImageForSelect(m_eraserBtn, ink::toolImage(QStringLiteral("eraser50")));
    ButtonLooks::setSimpleImageForSelect(m_straightBtn, ink::toolImage(QStringLiteral("horizontal50")));
    ButtonLooks::setSimpleImageForSelect(m_brushBtn, ink::toolImage(QStringLiteral("chisel_tip_marker50")));
    ButtonLooks::setSimpleImage(m_undoBtn, ink::toolImage(QStringLiteral("undo50")));
    ButtonLooks::setSimpleImage(m_redoBtn, ink::toolImage(QStringLiteral("redo50")));
    ButtonLooks::setSimpleImage(m_stopPencilBtn, ink::toolImage(QStringLiteral("stoppencil")));
    m_stopPencilBtn->hide();

    m_colorLst = storedPalette();
    // Reading three entries is within bounds because storedPalette() never returns fewer.
    for (int i = 0; i < 3; ++i) {
        auto *b = new Button(m_buttonsView);
        b->setGeometry(10 + 44 * i, 0, 44, 44);
        b->setAccessibleName(tr("Colour %1").arg(i + 1));
        const QColor color = m_colorLst[i];
        b->setSelected(color == stored);
        // Only the icon uses the opaque form. The entry kept for the click and the comparison with
        // the stored colour use the palette colour as it is.
        b->setImage(getColorImage(getOpaqueColor(color), false));
        b->setImage(getColorImage(getOpaqueColor(color), true), Button::State::Selected);
        b->setImage(getColorImage(getOpaqueColor(color), true), Button::State::Highlighted);
        connect(b, &QAbstractButton::clicked, this, [this, b] { colorClick(b); });
        // Entry i here belongs to m_colorLst[i]; pickerChangedColor() relies on the two lists
        // having the same order.
        m_colorButtons.append({b, color});
    }
    m_pickerBtn = new Button(m_buttonsView);
    m_pickerBtn->setGeometry(142, 0, 44, 44);
    m_pickerBtn->setAccessibleName(tr("Pick a colour"));
    ButtonLooks::setSimpleImage(m_pickerBtn, ink::toolImage(QStringLiteral("colordropper50")));
    connect(m_pickerBtn, &QAbstractButton::clicked, this, [this] { colorPick(m_pickerBtn); });
    const float widths[] = {1, 3, 5, 9, 11};
    for (int i = 0; i < 5; ++i) {
        auto *b = new Button(m_buttonsView);
        b->setGeometry(186 + 44 * i, 0, 44, 44);
        b->setAccessibleName(tr("Width %1").arg(double(widths[i])));
        // A stored width that matches no button, such as 4, leaves all five unselected, yet the
        // canvas still draws with it.
        b->setSelected(double(widths[i]) == width);
        b->setImage(getWidthImage(widths[i], false));
        b->setImage(getWidthImage(widths[i], true), Button::State::Selected);
        b->setImage(getWidthImage(widths[i], true), Button::State::Highlighted);
        connect(b, &QAbstractButton::clicked, this, [this, b] { widthClick(b); });
        m_widthButtons.append({b, widths[i]});
    }
}

void PaintPadViewController::viewDidLayoutSubviews()
{
    // The child widgets exist only after loadView() has built them, and this can be called before
    // that.
    if (!m_pane)
        return;
    const int w = view()->width();
    const int h = view()->height();
    m_pane->setGeometry(0, 0, w, h);
    m_bar->setGeometry(0, h - 44, w, 44);
    m_buttonsView->setGeometry(316, 0, std::max(0, w - 316), 44);
    // The canvas takes what the 44 pixel bar leaves: a pad of 768 × 294 gives 768 × 250. The
    // height never falls below 1, even if the pad is lower than the bar.
    const QRect canvasFrame(0, 0, w, std::max(1, h - 44));
    // A canvas not loaded yet is skipped; viewDidLoad() runs the layout again after attaching it.
    if (m_paintController->isViewLoaded())
        canvas()->setGeometry(canvasFrame);
    m_scrollView->setGeometry(canvasFrame);
    m_frame->setGeometry(canvasFrame);
    // Stacking order matters here: the frame goes over page and canvas, then the two buttons over
    // the frame.
    m_frame->raise();
    m_closeBtn->move(w - 70, 4);
    m_stopPencilBtn->move(w - 120, 0);
    m_closeBtn->raise();
    m_stopPencilBtn->raise();
}

void PaintPadViewController::viewWillAppear(bool)
{
    m_undoTimer->start();
}

void PaintPadViewController::viewWillDisappear(bool)
{
    m_undoTimer->stop();
}

void PaintPadViewController::viewDidAppear(bool)
{
    PaintGLView *c = canvas();
    // A plain pad shows the stored picture, or starts empty, and is ready at once. The page
    // variant below needs a second step, delayZoomInit().
    if (!m_isPdfPaint) {
        const QImage picture = m_paintNote.value(kImage).value<QImage>();
        if (!picture.isNull()) {
            const double scale = c->devicePixelRatioF();
            // The image has one pixel for each device pixel, rounded up. Setting the ratio on it
            // lets the drawing below use the canvas's logical coordinates: 101 units at a ratio of
            // 1.5 need 152 pixels.
            QImage img(QSize(qCeil(c->width() * scale), qCeil(c->height() * scale)),
                       QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(scale);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(imageFitRect(picture.deviceIndependentSize(), QSizeF(c->size())), picture);
            // Painting has to be finished before the image is handed to the canvas.
            p.end();
            c->setUiImage(img);
        } else {
            c->clear();
        }
        // A null sender gets past the early return in penMode(), which would otherwise stop
        // because viewDidLoad() has already selected the pen button.
        penMode(nullptr);
        return;
    }
    // Page painting: the record's page, or the reader's current one.
    const PaintPadReader reader =
        readerSource() ? readerSource()(view()->window()) : PaintPadReader();
    // A record without a page reads as 0, and 0 means that the reader's current page is taken.
    int page = m_paintNote.value(kPage).toInt();
    if (page == 0)
        page = reader.currentPage;
    m_scrollView->show();
    m_pdfView->setBookPageNote(reader.bookmd5, page, m_note, reader.pdfHandle);
    // Without a focus point of the reader the page's middle is taken.
    m_hasFocusPoint = reader.hasFocusPoint;
    if (reader.hasFocusPoint)
        m_pdfView->setPdfFocusPoint(reader.focusPdfPoint);
    // Zoom is pinned to 1 while the unscaled page size is set as base and content size. Only then
    // are the real limits worked out, and the page opens at the smallest zoom, where its width
    // fills the view.
    m_scrollView->setMinimumZoomScale(1);
    m_scrollView->setMaximumZoomScale(1);
    m_scrollView->setZoomScale(1);
    m_scrollView->setZoomViewBaseSize(m_pdfView->pageBounds().size());
    m_scrollView->setContentSize(m_pdfView->pageBounds().size());
    m_scrollView->setContentOffset(QPointF(0, 0));
    setMaxMinZoomScalesForCurrentBounds();
    m_scrollView->setZoomScale(m_scrollView->minimumZoomScale());
    m_pdfView->setZoomScale(m_scrollView->zoomScale());
    // The paint rectangle is set up 100 ms later. Passing `this` as context cancels the call if
    // the controller is destroyed before then.
    QTimer::singleShot(100, this, [this] { delayZoomInit(); });
    m_pdfView->setNeedsDisplay();
}

// --- Tools ---

void PaintPadViewController::selectTool(Button *tool)
{
    for (Button *b : {m_penBtn, m_brushBtn, m_straightBtn, m_eraserBtn})
        b->setSelected(b == tool);
}

void PaintPadViewController::applyBrushColor(const QColor &c)
{
    QColor color = c;
    // Invariant width is what brushMode() switches on, so it serves here as the sign that the
    // colour has to be applied at half alpha.
    if (canvas()->invarWidth())
        color.setAlphaF(0.5f);
    canvas()->setBrushColor(color);
}

void PaintPadViewController::penMode(QObject *sender)
{
    view();
    // Set before the early return, so clicking a pen that is already selected still puts the
    // stored colour back on the canvas.
    canvas()->setBrushColor(storedColor());
    const qint64 straight = defaults()->integerForKey(kStraightKey);
    if (m_penBtn->isSelected() && sender)
        return;
    m_colorView->show();
    canvas()->setEraserMode(0);
    canvas()->setInvarWidth(false);
    // Pen and brush read their straight line setting from separate keys, while straightMode()
    // always uses 1 and the eraser 0.
    canvas()->setStraightLineMode(straight);
    selectTool(m_penBtn);
    m_buttonsView->show();
    updateTool();
    switchDrawMode();
}

void PaintPadViewController::brushMode(QObject *)
{
    view();
    // The half alpha replaces whatever alpha is stored and goes only to the canvas; the setting
    // itself is left alone.
    QColor c = storedColor();
    c.setAlphaF(0.5f);
    canvas()->setBrushColor(c);
    m_colorView->show();
    canvas()->setEraserMode(0);
    canvas()->setInvarWidth(true);
    canvas()->setStraightLineMode(defaults()->integerForKey(kStraightBrushKey));
    selectTool(m_brushBtn);
    m_buttonsView->show();
    updateTool();
    switchDrawMode();
}

void PaintPadViewController::straightMode(QObject *)
{
    view();
    canvas()->setBrushColor(storedColor());
    m_colorView->show();
    canvas()->setEraserMode(0);
    canvas()->setInvarWidth(false);
    canvas()->setStraightLineMode(1);
    selectTool(m_straightBtn);
    m_buttonsView->show();
    updateTool();
    switchDrawMode();
}

void PaintPadViewController::eraserMode(QObject *)
{
    view();
    m_colorView->hide();
    canvas()->setEraserMode(1);
    canvas()->setStraightLineMode(0);
    selectTool(m_eraserBtn);
    m_buttonsView->hide();
    updateTool();
    switchDrawMode();
}

void PaintPadViewController::updateTool()
{
    dismissPopover();
}

void PaintPadViewController::dismissPopover()
{
    if (m_popover) {
        QlUIPopoverController *p = m_popover;
        // The member is cleared first, so that a callback arriving during the dismissal, or a
        // second call, finds no popover and cannot release it twice.
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(p, false);
    }
}

void PaintPadViewController::popoverControllerDidDismissPopover(QlUIPopoverController *)
{
    // The popover has closed by itself here, so the pointer is only forgotten and dismissPopover()
    // will not touch it again.
    m_popover = nullptr;
}

void PaintPadViewController::colorClick(Button *sender)
{
    // Set explicitly so that clicking the selected button leaves it selected; together with the
    // loop this makes the buttons exclusive.
    sender->setSelected(true);
    for (const ColorButton &entry : std::as_const(m_colorButtons)) {
        if (entry.button == sender) {
            applyBrushColor(entry.color);
            // The chosen colour is stored, not the half transparent one that applyBrushColor() may
            // have sent to the canvas.
            defaults()->setObjectForKey(Archive::encode(QVariant(entry.color)), kColorKey);
        } else {
            entry.button->setSelected(false);
        }
    }
}

void PaintPadViewController::widthClick(Button *sender)
{
    dismissPopover();
    sender->setSelected(true);
    for (const WidthButton &entry : std::as_const(m_widthButtons)) {
        if (entry.button == sender) {
            canvas()->setLineWidth(entry.width);
            defaults()->setObjectForKey(double(entry.width), kWidthKey);
        } else {
            entry.button->setSelected(false);
        }
    }
}

void PaintPadViewController::colorPick(QObject *sender)
{
    const QRect rect = anchorRectIn(sender, view());
    dismissPopover();
    auto *picker = new CVColorPickerViewController;
    // The canvas holds a plain colour (the brush's is the chosen one at half alpha), not a
    // premultiplied one: dividing it by its alpha would open the picker on a paler colour, which
    // Done would then store in place of the one chosen.
    QColor start = canvas()->brushColor();
    start.setAlphaF(1);
    picker->setSelectedColor(start);
    picker->setDelegate(this);
    auto *popover = QlUIPopoverController::initWithContentViewController(picker, this);
    // The picker becomes a child of the popover and is thereby deleted together with it.
    picker->setParent(popover);
    popover->setDelegate(this);
    m_popover = popover;
    popover->presentPopoverFromRect(rect, view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

// Recolours the selected button and its palette entry. If no button is selected, the palette stays
// as it was, but the colour is still applied to the brush and stored as the current one.
void PaintPadViewController::pickerChangedColor(const QColor &c)
{
    bool any = false;
    for (qsizetype i = 0; i < m_colorButtons.size(); ++i) {
        ColorButton &entry = m_colorButtons[i];
        if (!entry.button->isSelected())
            continue;
        any = true;
        entry.button->setImage(getColorImage(c, false));
        entry.button->setImage(getColorImage(c, true), Button::State::Selected);
        entry.button->setImage(getColorImage(c, true), Button::State::Highlighted);
        m_colorLst[i] = c;
        entry.color = c;
    }
    Q_UNUSED(any)
    applyBrushColor(c);
    defaults()->setObjectForKey(Archive::encode(QVariant(c)), kColorKey);
    QVariantList palette;
    // The whole list is written, including entries beyond the three that have buttons, so these
    // survive a change.
    for (const QColor &color : std::as_const(m_colorLst))
        palette.append(color);
    defaults()->setObjectForKey(Archive::encode(palette), kPaletteKey);
}

void PaintPadViewController::colorPickerViewControllerDidChangeColor(
    CVColorPickerBaseViewController *, const QColor &c)
{
    pickerChangedColor(c);
}

void PaintPadViewController::colorPickerViewControllerDidSelectColor(
    CVColorPickerBaseViewController *, const QColor &c)
{
    // Applied once more before closing, so the final choice is stored even if no change was
    // reported before it.
    pickerChangedColor(c);
    dismissPopover();
}

void PaintPadViewController::undo()
{
    canvas()->undo();
}

void PaintPadViewController::redo()
{
    canvas()->redo();
}

bool PaintPadViewController::canUndo() const
{
    return canvas()->canUndo();
}

bool PaintPadViewController::canRedo() const
{
    return canvas()->canRedo();
}

void PaintPadViewController::checkUndoRedo()
{
    m_undoBtn->setEnabled(canUndo());
    m_redoBtn->setEnabled(canRedo());
    // The button appears by itself after a stylus touch, since the canvas sets the mode at
    // touch-down and this poll picks it up.
    m_stopPencilBtn->setVisible(canvas()->applePencilMode());
}

void PaintPadViewController::stopPencil()
{
    canvas()->setApplePencilMode(false);
    m_stopPencilBtn->hide();
}

QImage PaintPadViewController::widthSelImage() const
{
    for (const WidthButton &entry : m_widthButtons)
        if (entry.button->isSelected())
            return entry.button->image();
    return {};
}

QColor PaintPadViewController::getOpaqueColor(const QColor &c)
{
    // Divides each channel by the alpha and caps it at 1: at alpha 0.5 a red of 0.25 becomes 0.5
    // and one of 0.8 becomes 1. A fully transparent colour is divided by 1, which avoids a
    // division by zero.
    const double a = c.alphaF() > 0 ? c.alphaF() : 1;
    return QColor::fromRgbF(float(std::min(1.0, c.redF() / a)), float(std::min(1.0, c.greenF() / a)),
                            float(std::min(1.0, c.blueF() / a)), 1.0f);
}

QImage PaintPadViewController::getWidthImage(double w, bool selected)
{
    // 88 pixels at a ratio of 2 make 44 logical units, the size of the buttons, so 22 is the
    // centre.
    QImage img(88, 88, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(22 - w / 2, 22 - w / 2, w, w));
    if (selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(1, 0.5f, 1, 1), 3));
        // The ring is 4 wider than the dot and its 3 wide line is centred on that edge. For w = 5
        // the dot ends at radius 2.5 and the ring starts at 3, leaving a gap of 0.5.
        p.drawEllipse(QRectF(22 - (w + 4) / 2, 22 - (w + 4) / 2, w + 4, w + 4));
    }
    return img;
}

QImage PaintPadViewController::getColorImage(const QColor &c, bool selected)
{
    QImage img(88, 88, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(9.5, 9.5, 25, 25));
    if (selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(1, 0.5f, 1, 1), 3));
        // Same centre as the disc: 7.5 + 14.5 and 9.5 + 12.5 both give 22. The ring begins 0.5
        // outside the disc.
        p.drawEllipse(QRectF(7.5, 7.5, 29, 29));
    }
    return img;
}

// --- Closing ---

bool PaintPadViewController::isDirty() const
{
    // The canvas flag stands for strokes not yet merged into the record. saveToPaintNote() clears
    // it and sets m_dirty instead, so a merge during browsing does not hide that the record has
    // changed.
    return canvas()->dirty() || m_dirty;
}

// Fits the image to the canvas width first and shrinks it only if it is then too high, keeping
// proportions and the top left corner. An image of 400 × 300 on a canvas of 200 × 100 becomes 200
// × 150 and then about 133 × 100. Small images are enlarged.
QRectF PaintPadViewController::imageFitRect(const QSizeF &image, const QSizeF &canvas)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    double w = canvas.width();
    double h = image.height() * canvas.width() / image.width();
    if (h > canvas.height()) {
        w *= canvas.height() / h;
        h = canvas.height();
    }
    return QRectF(0, 0, w, h);
}

QImage PaintPadViewController::cropBelowDrawing(const QImage &picture, bool *empty)
{
    // The cast to QRgb below needs 32 bit pixels with an alpha channel, whatever format the
    // picture came in.
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int bottom = 0;
    for (int y = img.height() - 1; y >= 0 && bottom == 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) != 0) {
                // Stored as one past the row, so that 0 can mean that nothing was found and also
                // end the outer loop.
                bottom = y + 1;
                break;
            }
    }
    *empty = bottom == 0;
    if (*empty)
        return {};
    // Keeps 10 rows below the last painted one, as far as the picture has them: with row 99 last,
    // 110 rows remain. The top and the sides are not cropped, so the strokes keep their position.
    QImage out = picture.copy(0, 0, picture.width(), std::min(bottom + 10, picture.height()));
    out.setDevicePixelRatio(picture.devicePixelRatio());
    return out;
}

// `changed` is only ever set to true, so the caller must start it at false. In a plain pad an
// empty map with it set means that the drawing is now blank; without it, that nothing was altered.
// Page painting returns its record in either case.
QVariantMap PaintPadViewController::fetchPaintNote(bool *changed)
{
    if (m_isPdfPaint) {
        if (isDirty()) {
            *changed = true;
            saveToPaintNote();
        }
        return m_paintNote;
    }
    if (!isDirty())
        return {};
    *changed = true;
    bool empty = false;
    const QImage cropped = cropBelowDrawing(canvas()->uiImage(), &empty);
    if (empty)
        return {};
    return {{kImage, cropped}};
}

// --- Page painting ---

QRectF PaintPadViewController::pageToView(const QRectF &pageRect) const
{
    return m_pdfView->viewRectFromPageRect(pageRect);
}

QWidget *PaintPadViewController::viewForZoomingInScrollView(ZoomingScrollView *scrollView)
{
    return scrollView == m_scrollView ? m_pdfView : nullptr;
}

void PaintPadViewController::scrollViewDidZoom(ZoomingScrollView *)
{
    m_pdfView->setZoomScale(m_scrollView->zoomScale());
    syncPaintRect();
}

void PaintPadViewController::scrollViewDidScroll(ZoomingScrollView *)
{
    m_pdfView->layoutTiles();
    syncPaintRect();
}

void PaintPadViewController::setMaxMinZoomScalesForCurrentBounds()
{
    const double pageWidth = m_pdfView->pageBounds().width();
    if (pageWidth <= 0)
        return;
    // The smallest zoom lets the page width fill the view and the largest is eight times that. A
    // view of 768 over a page 600 wide allows 1.28 to 10.24.
    const double minimum = m_scrollView->width() / pageWidth;
    m_scrollView->setMinimumZoomScale(minimum);
    m_scrollView->setMaximumZoomScale(8 * minimum);
}

void PaintPadViewController::delayZoomInit()
{
    const QRectF m = m_pdfView->mediaRect();
    if (m.isEmpty())
        return;
    const QSizeF cf = canvas()->size();
    // The page height that the canvas shows at full page width. A canvas of 800 × 250 on a page
    // 600 wide covers 187.5 units.
    const double h = cf.height() * m.width() / std::max(1.0, cf.width());
    double c = m.y() + m.height() / 2;
    // The vertical centre comes from the saved drawing if there is one, else from the note's
    // selections on this page, else from the reader's focus point. The page's middle set above
    // remains when none of them supplies a value.
    if (m_paintNote.contains(kRect)) {
        c = m_paintNote.value(kRect).toRectF().center().y();
    } else if (m_pdfView->note()) {
        QRectF box;
        const QVariantList sel = m_pdfView->note()->userData().toMap().value(QStringLiteral("selLst")).toList();
        for (const QVariant &v : sel) {
            const QVariantMap e = v.toMap();
            // A note may have selections on several pages; only those on the shown page are united
            // into the box.
            if (e.value(QStringLiteral("pageNo")).toInt() == m_pdfView->page())
                box = box.isNull() ? e.value(QStringLiteral("rect")).toRectF()
                                   : box.united(e.value(QStringLiteral("rect")).toRectF());
        }
        if (!box.isNull())
            c = box.center().y();
    } else if (m_hasFocusPoint) {
        c = m_pdfView->pdfFocusPoint().y();
    }
    m_pdfPaintRect = QRectF(m.x(), c - h / 2, m.width(), h);
    zoomToRect(pageToView(m_pdfPaintRect));
    // Comes last because it leads to switchDrawMode(), which loads the saved picture for the paint
    // rectangle set just before.
    penMode(nullptr);
}

// `r` is in page view units at zoom 1, which is why its origin is multiplied by the zoom for the
// content offset. A view of 768 and a rectangle 384 wide ask for a zoom of 2.
void PaintPadViewController::zoomToRect(const QRectF &r)
{
    if (r.width() <= 0)
        return;
    m_scrollView->setZoomScale(m_scrollView->width() / r.width());
    // Read back instead of reusing the quotient, because the scroll view has limits on its zoom.
    const double s = m_scrollView->zoomScale();
    m_pdfView->setZoomScale(s);
    // Kept inside the page at both ends, so the canvas always lies over the page.
    const QPointF most = m_scrollView->maximumContentOffset();
    m_scrollView->setContentOffset(QPointF(std::max(0.0, std::min(r.x() * s, most.x())),
                                           std::max(0.0, std::min(r.y() * s, most.y()))));
    syncPaintRect();
}

// Works out which part of the page lies under the view. Content runs down and the page runs up, so
// the lower edge is what remains below offset and view height. With a page of 600 × 800 at the
// origin, content of 1200 × 1600, a view of 1200 × 400 and an offset of (0, 400), y is 800 × (1 −
// 0.25 − 0.25) = 400 and the height 200.
void PaintPadViewController::syncPaintRect()
{
    if (!m_isPdfPaint || !m_pdfView)
        return;
    const QRectF m = m_pdfView->mediaRect();
    const QPointF o = m_scrollView->contentOffset();
    const QSizeF s = m_scrollView->contentSize();
    const QSizeF v = m_scrollView->size();
    if (s.width() <= 0 || s.height() <= 0)
        return;
    m_pdfPaintRect = QRectF(float(o.x() * m.width() / s.width() + m.x()),
                            float(m.height() * (1 - o.y() / s.height() - v.height() / s.height()) + m.y()),
                            float(m.width() * v.width() / s.width()),
                            float(m.height() * v.height() / s.height()));
}

void PaintPadViewController::switchDrawMode()
{
    // Page painting only; a call while already drawing does nothing, so the canvas picture is not
    // reloaded over strokes in progress.
    if (!m_isPdfPaint || m_paintMode == 1)
        return;
    m_scrollView->setContentOffset(m_scrollView->contentOffset());
    m_paintMode = 1;
    canvas()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Loaded before the canvas is shown, so the old picture from another position does not flash
    // up.
    loadImageFromNote();
    canvas()->show();
    zoomToRect(pageToView(m_pdfPaintRect));
    // The canvas now shows the strokes, so the page view gives them up; otherwise they would
    // appear twice.
    m_pdfView->setPaintNote({});
    m_pdfView->update();
}

void PaintPadViewController::switchBrowseMode()
{
    if (!m_isPdfPaint || m_paintMode == 2)
        return;
    m_paintMode = 2;
    canvas()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    canvas()->hide();
    // Has to run before the zoom below: the strokes belong to the current paint rectangle, which
    // syncPaintRect() rewrites as soon as the page moves.
    saveToPaintNote();
    zoomToRect(pageToView(m_pdfPaintRect));
}

bool PaintPadViewController::pinchShouldBegin(int touches)
{
    // Two fingers on a touch screen; touchpads and Ctrl with the wheel report none.
    if (!m_isPdfPaint || (touches != 2 && touches != 0))
        return false;
    // The first finger may have begun a stroke before the second came down, and that stroke must
    // not remain as a mark.
    canvas()->cancelTempDraw();
    return true;
}

void PaintPadViewController::pinchBegan(QPointF a, QPointF b)
{
    // Dividing by the zoom gives positions on the unzoomed page, which stay valid while the zoom
    // changes. They are taken before switchBrowseMode(), which can move the page.
    const QPointF pa = m_pdfView->mapFrom(view(), a) / m_scrollView->zoomScale();
    const QPointF pb = m_pdfView->mapFrom(view(), b) / m_scrollView->zoomScale();
    m_pinchRadius = std::hypot(pa.x() - pb.x(), pa.y() - pb.y()) / 2;
    m_pinchCenterPoint = (pa + pb) / 2;
    switchBrowseMode();
}

void PaintPadViewController::pinchChanged(QPointF a, QPointF b)
{
    // Zero when both fingers began on the same spot, or when no two-finger start was recorded; it
    // is the divisor below.
    if (m_pinchRadius <= 0)
        return;
    const float r = float(std::hypot(a.x() - b.x(), a.y() - b.y()) / 2);
    // The zoom is the finger radius on screen over the radius on the page, not a factor on the old
    // zoom. With 50 page units at the start and fingers now 300 apart, the radius is 150 and the
    // zoom 3.
    m_scrollView->setZoomScale(float(r / m_pinchRadius));
    const double s = m_scrollView->zoomScale();
    m_pdfView->setZoomScale(s);
    // The page point first touched stays under the fingers.
    const QPointF mid = m_pdfView->mapFrom(view(), (a + b) / 2) / s;
    // How far the page has slipped under the fingers, in zoomed pixels. If the point below them is
    // 10 units right of the first one at zoom 2, the offset drops by 20 and the page moves right
    // to meet them.
    const QPointF d = (mid - m_pinchCenterPoint) * s;
    QPointF offset = m_scrollView->contentOffset() - d;
    const QSizeF content = m_scrollView->contentSize();
    const QSizeF bounds = m_scrollView->size();
    // The outer max() wins when the content is smaller than the view, so the offset is then 0
    // rather than negative.
    offset.setX(std::max(0.0, std::min(offset.x(), content.width() - bounds.width())));
    offset.setY(std::max(0.0, std::min(offset.y(), content.height() - bounds.height())));
    m_scrollView->setContentOffset(offset);
    syncPaintRect();
}

void PaintPadViewController::pinchEnded()
{
    switchDrawMode();
}

void PaintPadViewController::saveToPaintNote()
{
    // Without new strokes the record is left alone, which avoids resampling its picture for
    // nothing. It is still passed to the page view below, because drawing mode had emptied it
    // there.
    if (canvas()->dirty()) {
        const QVariantMap current{{kImage, canvas()->uiImage()},
                                  {kRect, m_pdfPaintRect},
                                  {kPage, m_pdfView->page()}};
        m_paintNote = combineImage(m_paintNote, current);
        canvas()->setDirty(false);
        m_dirty = true;
    }
    m_pdfView->setPaintNote(m_paintNote);
    m_pdfView->update();
}

void PaintPadViewController::loadImageFromNote()
{
    PaintGLView *c = canvas();
    if (m_paintNote.isEmpty() || m_pdfPaintRect.isEmpty()) {
        c->clear();
        return;
    }
    // One pixel for each logical unit of the view; the part of the page it covers is
    // m_pdfPaintRect.
    const QSize v = m_scrollView->size();
    QImage img = transparentImage(v);
    const QImage picture = m_paintNote.value(kImage).value<QImage>();
    const QRectF r = m_paintNote.value(kRect).toRectF();
    {
        // The inner block ends the painter before the image is passed on.
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // The saved picture is placed by its page rectangle, so it lands in the right spot at any
        // zoom; whatever falls outside the view is cut off.
        p.drawImage(imageRectFor(r, m_pdfPaintRect, QSizeF(v)), picture);
    }
    c->setUiImage(img);
}

QVariantMap PaintPadViewController::combineImage(const QVariantMap &old, const QVariantMap &cur)
{
    const bool hasOld = !old.isEmpty() && old.contains(kRect);
    const QRectF ra = hasOld ? old.value(kRect).toRectF() : QRectF();
    const QImage ia = old.value(kImage).value<QImage>();
    const QRectF rn = cur.value(kRect).toRectF();
    const QImage in = cur.value(kImage).value<QImage>();
    // Without a usable new picture the old record is returned trimmed, or an empty map if there is
    // none.
    if (rn.width() <= 0 || rn.height() <= 0 || in.isNull())
        return hasOld ? trimImage(old) : QVariantMap();
    // Pixels per page unit of the new picture. The whole union is rendered at this density, so
    // fresh strokes keep their sharpness and the old picture is scaled to match.
    const float k = float(in.deviceIndependentSize().width() / rn.width());
    const QRectF u = hasOld ? ra.united(rn) : rn;
    double w = k * u.width();
    double h = k * u.height();
    // Never more than about 921,600 pixels: a larger union loses resolution.
    if (w * h > 921600) {
        // The square root, because both sides are divided by it. With k = 2 a union of 400 × 600
        // wants 800 × 1200, or 960,000 pixels; f is about 1.021 and the result about 784 × 1176.
        const float f = std::sqrt(float(w * h / 921600));
        w /= f;
        h /= f;
    }
    const QSizeF out(w, h);
    QImage img = transparentImage(QSize(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h)))));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (hasOld && !ia.isNull())
            p.drawImage(imageRectFor(ra, u, out), ia);
        // Inside the new rectangle the new picture replaces the old one.
        const QRectF target = imageRectFor(rn, u, out);
        // In source mode this really erases. The new picture already contains the old strokes that
        // were loaded onto the canvas, so what the eraser removed there must not survive from the
        // old one.
        p.fillRect(target, Qt::transparent);
        p.drawImage(target, in);
    }
    return trimImage({{kImage, img}, {kRect, u}, {kPage, cur.value(kPage)}});
}

// Cuts the picture down to its painted pixels and shrinks the page rectangle by the same share, so
// the strokes stay where they are on the page. A missing or fully transparent picture gives an
// empty map.
QVariantMap PaintPadViewController::trimImage(const QVariantMap &record)
{
    const QImage picture = record.value(kImage).value<QImage>();
    const QRectF r = record.value(kRect).toRectF();
    if (picture.isNull())
        return {};
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = img.width();
    const int height = img.height();
    int bottom = 0;
    int right = 0;
    int top = -1;
    // Starts at the far edge so that the first painted pixel lowers it, just as `top` starts at -1
    // to mark that no row has been found.
    int left = width;
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(row[x]) != 0) {
                // Rows run downwards, so the last assignment wins and leaves `bottom` one past the
                // lowest painted row.
                bottom = y + 1;
                right = std::max(right, x + 1);
                left = std::min(left, x);
                if (top < 0)
                    top = y;
            }
    }
    if (bottom == 0)
        return {}; // nothing painted: no record
    QImage cropped = img.copy(left, top, right - left, bottom - top);
    cropped.setDevicePixelRatio(1);
    // Image rows count from the top and page y from the bottom, so the lower edge comes from the
    // rows left below. For 100 × 100 pixels over (0, 0, 200 × 200) with paint in columns 20 to 59
    // and rows 10 to 29, the result is (40, 140, 80 × 40).
    const QRectF rect(r.x() + left * r.width() / width,
                      r.y() + (height - bottom) * r.height() / height,
                      (right - left) * r.width() / width, (bottom - top) * r.height() / height);
    return {{kImage, cropped}, {kRect, rect}, {kPage, record.value(kPage)}};
}
