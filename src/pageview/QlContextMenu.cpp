// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlContextMenu.h"
#include <platform/foundation/ProviderSlot.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlWidgetHost.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

// Builds a pen palette once for a controller's draw mode, then turns presses into controller
// calls, user-defaults writes and notifications. startOption() creates the buttons and records the
// colour and width ones with their values in two variant lists. The click handlers walk those
// lists to move the selection and find the value to pass on. Reports from the colour picker
// rewrite the selected button's record, the colour list and the stored table together. Handlers
// ask the controller for its mode at each action, while the set of buttons stays as it was built.
// A timer polls the window's pencil state, because that can change outside the palette.
const QString kPenTable = QStringLiteral("quillon_highlightcolortable_3");
const QString kBrushTable = QStringLiteral("quillon_highlightcolortable_brush_3");
const QString kPartialEraser = QStringLiteral("quillon_patialeraser");
const QString kStraight = QStringLiteral("quillon_straightlinemode");
const QString kStraightBrush = QStringLiteral("quillon_straightlinemode_brush");
const QString kBallPen = QStringLiteral("quillon_ballpenmode");
const QString kPencilMode = QStringLiteral("quillon_applepencilmode");
// Side of a square button and of its picture, in logical pixels. The drawing code uses 18 as the
// centre, so it depends on this value being 36.
constexpr double kSide = 36;

UserDefaults *defaults()
{
    return UserDefaults::standardUserDefaults();
}

double screenScale()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? qMax(1.0, s->devicePixelRatio()) : 1.0;
}

// Sizes are logical. At a scale of 1.5 a 36 x 36 canvas holds 54 x 54 pixels, and the device pixel
// ratio lets painters keep using 0 to 36. Rounding up keeps a fractional size from losing its last
// row or column.
QImage canvas(double w = kSide, double h = kSide)
{
    const double s = screenScale();
    QImage image(int(std::ceil(w * s)), int(std::ceil(h * s)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(s);
    // A new QImage has uninitialised memory, so it must be cleared before shapes are drawn over
    // it.
    image.fill(Qt::transparent);
    return image;
}

void selectionRing(QPainter &p, double diameter)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 0.5, 1, 1), 3));
    const double d = diameter + 4;
    p.drawEllipse(QRectF(18 - d / 2, 18 - d / 2, d, d));
}

// The pen-kind pictures: monochrome templates the button looks tint.
QImage kindImage(const QString &name)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::black);
    // A name that matches no branch leaves the canvas transparent.
    if (name == u"horizontal50") {
        p.drawLine(QPointF(8, 18), QPointF(28, 18));
    } else if (name == u"vline50") {
        p.drawLine(QPointF(18, 8), QPointF(18, 28));
    } else if (name == u"ballpen") {
        QPainterPath wave;
        wave.moveTo(8, 22);
        wave.cubicTo(14, 10, 20, 28, 28, 14);
        // Without this the path would be filled between the curve and the chord joining its ends.
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    } else if (name == u"waterpen") {
        QPainterPath stroke;
        stroke.moveTo(8, 24);
        stroke.cubicTo(14, 8, 22, 30, 28, 12);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(stroke);
    } else if (name == u"colordropper50") {
        QConicalGradient wheel(18, 18, 0);
        // Seven stops, one every sixth of a turn. fmod brings the last hue back to 0, the same red
        // as the first, so the wheel closes without a seam.
        for (int i = 0; i <= 6; ++i)
            wheel.setColorAt(i / 6.0, QColor::fromHsvF(std::fmod(i / 6.0, 1.0), 0.8, 1));
        p.setPen(Qt::NoPen);
        p.setBrush(wheel);
        p.drawEllipse(QRectF(8, 8, 20, 20));
    }
    return image;
}

// Compares red, green and blue only; alpha is ignored. The limit of 2^-23 is far below one step of
// a 16-bit channel (1/65535), so for such colours this amounts to equality.
bool sameColour(const QColor &a, const QColor &b)
{
    const double dr = a.redF() - b.redF(), dg = a.greenF() - b.greenF(), db = a.blueF() - b.blueF();
    return std::sqrt(dr * dr + dg * dg + db * db) < std::ldexp(1.0, -23);
}

// t is the weight of the first colour: 1 gives a, 0 gives b. Alpha is blended as well.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() * t + b.redF() * (1 - t)),
                            float(a.greenF() * t + b.greenF() * (1 - t)),
                            float(a.blueF() * t + b.blueF() * (1 - t)),
                            float(a.alphaF() * t + b.alphaF() * (1 - t)));
}

// The normal image, and the ringed one for the selected and highlighted states.
void setStateImages(Button *b, const std::function<QImage(bool selected)> &image)
{
    // The function is called here, once per picture, and is not kept. A later colour change
    // therefore has to call setStateImages() again.
    b->setImage(image(false), Button::State::Normal);
    const QImage ringed = image(true);
    b->setImage(ringed, Button::State::Selected);
    b->setImage(ringed, Button::State::Highlighted);
}

void setTitleColours(Button *b)
{
    QlWidgetHost *host = QlWidgetHost::shared();
    b->setTitleColor(host->defaultTintColor(), Button::State::Normal);
    b->setTitleColor(host->defaultDisableColor(), Button::State::Disabled);
    b->setTitleColor(mix(host->defaultTintColorForSelected(), host->defaultHighlightBlendColor(), 0.5),
                     Button::State::Highlighted);
}

} // namespace

// ---- QlMenuContainerView ----

QlMenuContainerView::QlMenuContainerView(QWidget *parent)
    : QWidget(parent)
{
}

// Drops the guarded pointers only; the list does not own the views.
QlMenuContainerView::~QlMenuContainerView()
{
    m_outerViews.clear();
}

// Views deleted since setOuterViews() have become null in their QPointer and are left out.
QList<QWidget *> QlMenuContainerView::outerViews() const
{
    QList<QWidget *> out;
    for (const auto &v : m_outerViews)
        if (v)
            out.append(v);
    return out;
}

// Replaces the whole list. The order matters, because hitTest() returns the first view that
// matches.
void QlMenuContainerView::setOuterViews(const QList<QWidget *> &views)
{
    m_outerViews.clear();
    for (QWidget *v : views)
        m_outerViews.append(v);
}

QWidget *QlMenuContainerView::hitTest(const QPoint &point) const
{
    if (rect().contains(point)) {
        // childAt() gives null on bare background, and then the container itself is the hit. The
        // outer views are not consulted for a point inside the bounds.
        QWidget *child = childAt(point);
        return child ? child : const_cast<QlMenuContainerView *>(this);
    }
    for (const auto &v : m_outerViews) {
        // isHidden() is true for a view that was itself hidden, so of two views sharing one place
        // the hidden one does not take the hit.
        if (!v || v->isHidden())
            continue;
        // Outer views are not inside the container: map through their common window.
        if (v->window() != window())
            continue;
        const QPoint local = v->mapFrom(window(), mapTo(window(), point));
        if (v->rect().contains(local))
            return v;
    }
    return nullptr;
}

// ---- QlContextMenu ----

QlContextMenu::Hosts &QlContextMenu::hosts()
{
    // Created on first use, so code that registers functions during static initialisation does not
    // depend on the order of source files.
    static Hosts h;
    return h;
}

// Each test is true while its function is still empty.
PROVIDER_SLOT("QlContextMenu::Hosts.applePencilMode", [] { return !QlContextMenu::hosts().applePencilMode; });
PROVIDER_SLOT("QlContextMenu::Hosts.setApplePencilMode", [] { return !QlContextMenu::hosts().setApplePencilMode; });
PROVIDER_SLOT("QlContextMenu::Hosts.studyBoardView", [] { return !QlContextMenu::hosts().studyBoardView; });
PROVIDER_SLOT("QlContextMenu::Hosts.controller", [] { return !QlContextMenu::hosts().controller; });

// The buttons sit in rows of 36: three rows make 108. Pens and brushes need a fourth row, starting
// at y 108, for Clone and Delete.
int QlContextMenu::panelHeight(const QString &drawMode)
{
    return drawMode == u"penMode" || drawMode == u"brushMode" ? 144 : 108;
}

// A null controller gives a panel 108 high without any controls, since startOption() returns
// before building.
QlContextMenu *QlContextMenu::create(PenToolController *controller, QWidget *parent)
{
    const QString mode = controller ? controller->drawMode() : QString();
    auto *menu = new QlContextMenu(QRect(0, 0, 234, panelHeight(mode)), parent);
    menu->startOption(controller);
    return menu;
}

QlContextMenu::QlContextMenu(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QlContextMenu"));
    setAccessibleName(tr("Pen palette"));
    setGeometry(frame);
    // Runs from construction on, but checkApplePencilTimer() does nothing until startOption() has
    // made the pencil button.
    m_pencilTimer = new QTimer(this);
    m_pencilTimer->setInterval(200);
    connect(m_pencilTimer, &QTimer::timeout, this, &QlContextMenu::checkApplePencilTimer);
    m_pencilTimer->start();
}

// The popover has this palette as its delegate, so it is dismissed here, while the palette's
// members still exist.
QlContextMenu::~QlContextMenu()
{
    if (m_popover)
        m_popover->dismissPopoverAnimated(false);
}

// Asks the controller each time, so the answer follows a replaced controller or a changed mode. It
// is false without a controller.
bool QlContextMenu::brush() const
{
    return m_controller && m_controller->drawMode() == u"brushMode";
}

bool QlContextMenu::eraser() const
{
    return m_controller && m_controller->drawMode() == u"eraserMode";
}

void QlContextMenu::post(const QString &name, QObject *object)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object);
}

QList<QColor> QlContextMenu::defaultColorTable()
{
    return {QColor(0, 0, 0),      QColor(253, 208, 47), QColor(83, 215, 105),
            QColor(18, 126, 252), QColor(253, 47, 67),  QColor(255, 255, 255)};
}

// The result has six entries whatever is stored, so startOption() can index it without checking
// its size.
QList<QColor> QlContextMenu::colorTable(bool brush)
{
    const QVariant stored = defaults()->objectForKey(brush ? kBrushTable : kPenTable);
    QList<QColor> table;
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : stored.toList()) {
            // One entry that is not a valid colour discards those already read. Reading stops at
            // six, so entries after the sixth are not examined.
            if (v.typeId() != QMetaType::QColor || !v.value<QColor>().isValid()) {
                table.clear(); // not a table of colours: the default applies
                break;
            }
            table.append(v.value<QColor>());
            if (table.size() == 6)
                break;
        }
    }
    // A short table is completed from the default one, so every button has a colour.
    const QList<QColor> fallback = defaultColorTable();
    // Missing places are filled by position: with four stored colours, the fifth and sixth come
    // from the default table.
    for (qsizetype i = table.size(); i < fallback.size(); ++i)
        table.append(fallback.at(i));
    return table;
}

// Each list has six widths in ascending order. startOption() relies on both: it makes six buttons
// and takes the last width as the largest. A mode that is neither brush nor eraser gets the pen
// widths.
QList<double> QlContextMenu::widthsForMode(const QString &mode)
{
    if (mode == u"brushMode")
        return {6, 12, 17, 22, 27, 40};
    if (mode == u"eraserMode")
        return {17, 22, 27, 32, 40, 50};
    return {1, 2, 3, 5, 7, 9};
}

// Undoes getPreAlphaColorAlpha(): a red of 0.24 at alpha 0.3 becomes 0.8 at alpha 1. Channels are
// capped at 1 because rounding, or a colour that was not premultiplied, can push the quotient
// above it. With alpha 0 there is nothing to divide by, so the channels are kept as they are.
QColor QlContextMenu::getOpaqueColor(const QColor &c)
{
    const double a = c.alphaF();
    if (a <= 0)
        return QColor::fromRgbF(float(c.redF()), float(c.greenF()), float(c.blueF()), 1);
    return QColor::fromRgbF(float(qMin(1.0, c.redF() / a)), float(qMin(1.0, c.greenF() / a)),
                            float(qMin(1.0, c.blueF() / a)), 1);
}

// Multiplies the channels by the given alpha and ignores the colour's own. Opaque (1, 0.5, 0) at
// 0.3 becomes (0.3, 0.15, 0) with alpha 0.3.
QColor QlContextMenu::getPreAlphaColorAlpha(const QColor &c, float alpha)
{
    return QColor::fromRgbF(float(c.redF() * alpha), float(c.greenF() * alpha),
                            float(c.blueF() * alpha), alpha);
}

QImage QlContextMenu::getColorImageSelected(const QColor &colour, bool selected)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // About 20.5 across. With the ring the picture reaches about 13.7 from the centre, inside the
    // 18 available.
    const double d = 25.0 * 36 / 44;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(18 - d / 2, 18 - d / 2, d, d));
    if (selected)
        selectionRing(p, d);
    return image;
}

QImage QlContextMenu::getWidthImageSelected(float diameter, bool selected)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaled by 36/44 like the colour discs. The largest diameter startOption() passes, 32,
    // becomes about 26.2, and its ring ends about 16.6 from the centre, still inside the button.
    const double d = double(diameter) * 36 / 44;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(18 - d / 2, 18 - d / 2, d, d));
    if (selected)
        selectionRing(p, d);
    return image;
}

// The button is a child of m_subContainer, which must therefore exist first. The title may carry
// spaces as padding, so they are trimmed for the accessible name.
Button *QlContextMenu::makeTitleButton(const QString &title, const QRectF &frame)
{
    auto *b = new Button(m_subContainer);
    b->setGeometry(frame.toRect());
    b->setTitle(title);
    b->setAccessibleName(title.trimmed());
    QFont font = b->titleFont();
    font.setPixelSize(14);
    b->setTitleFont(font);
    setTitleColours(b);
    return b;
}

void QlContextMenu::startOption(PenToolController *controller)
{
    // The controller is replaced even when the palette is already built. In that case selections,
    // enabled states and the choice of visible buttons stay as they were first made.
    m_controller = controller;
    if (m_subContainer || !controller)
        return;
    QlWidgetHost *host = QlWidgetHost::shared();
    const QString mode = controller->drawMode();
    const bool isBrush = mode == u"brushMode";
    const bool isEraser = mode == u"eraserMode";
    // The toolbar layout is a single row: colours from 10, the picker at 190, widths from 226 and
    // pen kinds from 442. The panel layout stacks the widths at y 36 and the kinds at y 72. The
    // choice is read only here, so setToolBarMode() has to come before the first startOption()
    // with a controller.
    const double kindX = m_toolBarMode ? 442 : 10;
    const double widthX = m_toolBarMode ? 226 : 10;
    const double kindY = m_toolBarMode ? 0 : 72;
    const double widthY = m_toolBarMode ? 0 : 36;

    m_subContainer = new QlMenuContainerView(this);
    // Takes the palette's size at this moment.
    m_subContainer->setGeometry(rect());
    m_subContainer->lower();
    m_subContainer->setAutoFillBackground(true);
    QPalette pal = m_subContainer->palette();
    pal.setColor(QPalette::Window, host->defaultNotebookColor());
    m_subContainer->setPalette(pal);

    m_colorButtonList.clear();
    m_colorLst = colorTable(isBrush);

    m_eraserModeSeg = new FlatSegmentedControl(QVariantList{tr("Whole"), tr("Patial")}, false,
                                               m_subContainer);
    m_eraserModeSeg->setAccessibleName(tr("Eraser kind"));
    m_eraserModeSeg->setGeometry(5, 5, width() - 10, 26);
    m_eraserModeSeg->setSelectedSegmentIndex(defaults()->boolForKey(kPartialEraser) ? 1 : 0);
    // Connected after the stored segment has been set, so building the palette cannot run
    // eraserModeChg() and write the setting back.
    connect(m_eraserModeSeg, &FlatSegmentedControl::valueChanged, this,
            [this] { eraserModeChg(); });

    if (!isEraser) {
        // Five buttons for a table of six: the sixth place in the row, x 190, belongs to the
        // colour picker. The sixth colour stays in the table and is saved with it.
        for (int i = 0; i < 5; ++i) {
            const QColor stored = m_colorLst.at(i);
            // The table holds a brush's colour at full strength, while the controller works with
            // it premultiplied at alpha 0.3. The comparison with lineColor() below needs the
            // second form.
            const QColor applied = isBrush ? getPreAlphaColorAlpha(stored, 0.3f) : stored;
            auto *b = new Button(m_subContainer);
            b->setGeometry(int(10 + kSide * i), 0, int(kSide), int(kSide));
            b->setAccessibleName(tr("Colour %1").arg(i + 1));
            b->setSelected(sameColour(applied, controller->lineColor()));
            // The button shows the colour at full strength; otherwise a brush's discs would look
            // almost black, their channels being scaled to 0.3.
            const QColor opaque = getOpaqueColor(applied);
            setStateImages(b, [opaque](bool on) { return getColorImageSelected(opaque, on); });
            connect(b, &QAbstractButton::pressed, this, [this, b] { colorClick(b); });
            ButtonLooks::setHoverEffect(b);
            // The record keeps the form that goes to the controller, not the one drawn on the
            // button. colorClick() passes it on unchanged.
            m_colorButtonList.append(QVariantMap{{QStringLiteral("button"),
                                                  QVariant::fromValue<QObject *>(b)},
                                                 {QStringLiteral("color"), applied}});
        }
        m_eraserModeSeg->hide();
    }

    m_colorPickerButton = new Button(m_subContainer);
    m_colorPickerButton->setGeometry(190, 0, int(kSide), int(kSide));
    m_colorPickerButton->setAccessibleName(tr("Pick a colour"));
    m_colorPickerButton->setImage(kindImage(QStringLiteral("colordropper50")));
    connect(m_colorPickerButton, &QAbstractButton::clicked, this, [this] { colorPick(); });
    m_colorPickerButton->setHidden(isEraser);

    auto kindButton = [this](const QString &image, const QString &name, double x, double y) {
        auto *b = new Button(m_subContainer);
        b->setGeometry(int(x), int(y), int(kSide), int(kSide));
        b->setAccessibleName(name);
        ButtonLooks::setSimpleImageForSelect(b, kindImage(image));
        return b;
    };
    m_hLineButton = kindButton(QStringLiteral("horizontal50"), tr("Straight line"), kindX, kindY);
    m_vLineButton = kindButton(QStringLiteral("vline50"), tr("Vertical line"), kindX + 36, kindY);
    // Shares its place with the vertical-line button, which is hidden further down.
    m_ballLineButton = kindButton(QStringLiteral("ballpen"), tr("Ball pen"), kindX + 36, kindY);
    m_penLineButton = kindButton(QStringLiteral("waterpen"), tr("Pen line"), kindX + 72, kindY);
    connect(m_hLineButton, &QAbstractButton::pressed, this, [this] { hLine(); });
    connect(m_ballLineButton, &QAbstractButton::pressed, this, [this] { ballLine(); });
    connect(m_penLineButton, &QAbstractButton::pressed, this, [this] { penLine(); });

    m_applePencilButton = makeTitleButton(tr("Stop Apple Pencil"), QRectF(kindX + 108, kindY, 108, 36));
    connect(m_applePencilButton, &QAbstractButton::clicked, this, [this] { stopApplePencil(); });
    const auto &pencil = hosts().applePencilMode;
    // The same test as in checkApplePencilTimer(): without a registered function the button stays
    // hidden.
    m_applePencilButton->setHidden(!(pencil && pencil(this)));

    // Takes the place of the three pen-kind buttons, 3 x 36 = 108 wide. The two never show
    // together, as those are hidden for the eraser and this one for the other modes.
    m_autoDeselectButton =
        makeTitleButton(QStringLiteral(" %1 ").arg(tr("Auto Deselect")), QRectF(kindX, kindY, 108, 36));
    m_autoDeselectButton->setTitleColor(host->defaultNotebookColor(), Button::State::Selected);
    ButtonLooks::setHoverEffect(m_autoDeselectButton);
    {
        QImage plate = canvas(108, 36);
        QPainter p(&plate);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(host->defaultTintColorForSelected());
        p.drawRoundedRect(QRectF(0, 3.6, 108, 36 - 7.2), 3.6, 3.6);
        // Ends painting before the image is handed over; copying a QImage that is still being
        // painted on makes a deep copy.
        p.end();
        m_autoDeselectButton->setBackgroundImage(plate, Button::State::Highlighted);
        m_autoDeselectButton->setBackgroundImage(plate, Button::State::Selected);
    }
    connect(m_autoDeselectButton, &QAbstractButton::clicked, this, [this] { autoDeselect(); });
    m_autoDeselectButton->setSelected(controller->autoDeselectEraser());

    const int pens = controller->penCount(isBrush);
    // With kindX 10 the two 108-wide frames start at 6.67 and 121.33, which leaves 6.67 before the
    // first and between them. The adjustment then makes each button 104 x 26 within its row.
    const QRectF cloneFrame = QRectF(kindX * 2 / 3, kindY + 36, 108, 36).adjusted(2, 5, -2, -5);
    const QRectF deleteFrame =
        QRectF(kindX * 4 / 3 + 108, kindY + 36, 108, 36).adjusted(2, 5, -2, -5);
    m_cloneButton = makeTitleButton(tr("Clone"), cloneFrame);
    m_deleteButton = makeTitleButton(tr("Delete"), deleteFrame);
    for (Button *b : {m_cloneButton, m_deleteButton}) {
        b->setAutoFillBackground(true);
        QPalette bp = b->palette();
        bp.setColor(QPalette::Button, host->defaultBookPageColor());
        bp.setColor(QPalette::Window, host->defaultBookPageColor());
        b->setPalette(bp);
    }
    connect(m_cloneButton, &QAbstractButton::clicked, this, [this] { clonePen(); });
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] { deletePen(); });
    // Deleting needs at least two pens, so one is left, and cloning stops at four. With one pen
    // only Clone is enabled, with two or three both, with four only Delete. The count is taken
    // once, while building.
    m_deleteButton->setEnabled(pens >= 2);
    m_cloneButton->setEnabled(pens < 4);
    m_cloneButton->setHidden(isEraser);
    m_deleteButton->setHidden(isEraser);
    m_autoDeselectButton->setHidden(!isEraser);

    // The toolbar layout's close button sits after the pencil button, where it covers no other.
    m_closeButton = makeTitleButton(tr("Close"), QRectF(kindX + 216, kindY, 36, 36));
    m_closeButton->setHidden(!m_toolBarMode);

    m_vLineButton->hide();
    if (isEraser) {
        m_hLineButton->hide();
        m_ballLineButton->hide();
        m_penLineButton->hide();
    }
    // These are children of the container, so the list matters only for points outside its bounds,
    // such as pen kinds at x 442 and beyond in the toolbar layout when the palette is narrower
    // than that.
    m_subContainer->setOuterViews({m_colorPickerButton, m_hLineButton, m_vLineButton,
                                   m_applePencilButton, m_ballLineButton, m_penLineButton,
                                   m_cloneButton, m_deleteButton});

    m_widthButtonList.clear();
    const QList<double> widths = widthsForMode(mode);
    // Scales the dots so that the widest fits in 32. Pen widths stay as they are (9 gives 9). For
    // the brush 40 gives 32 and 6 gives 4.8; for the eraser 50 gives 32 and 17 gives 10.88.
    const double divisor = qMax(32.0, widths.last());
    const double current = isEraser ? controller->eraserWidth() : controller->lineWidth();
    for (int i = 0; i < 6; ++i) {
        const float w = float(widths.at(i));
        auto *b = new Button(m_subContainer);
        b->setGeometry(int(widthX + kSide * i), int(widthY), int(kSide), int(kSide));
        b->setAccessibleName(tr("Width %1").arg(double(w)));
        // An exact comparison works because the listed widths are whole numbers, which float holds
        // exactly. A current width that is not listed, such as 4 for a pen, leaves every button
        // unselected.
        b->setSelected(double(w) == current);
        const float diameter = float(double(w) * 32 / divisor);
        setStateImages(b, [diameter](bool on) { return getWidthImageSelected(diameter, on); });
        connect(b, &QAbstractButton::pressed, this, [this, b] { widthClick(b); });
        ButtonLooks::setHoverEffect(b);
        m_widthButtonList.append(QVariantMap{{QStringLiteral("button"),
                                              QVariant::fromValue<QObject *>(b)},
                                             {QStringLiteral("width"), w}});
    }
    // Comes after the kind buttons are made and hidden for the mode, since it sets their selection
    // and decides whether the pen-line button shows.
    refreshHVButton();
    m_subContainer->show();
}

// Shows the stored pen kind; it changes no setting. Callers write the defaults first and then call
// this. It does nothing before the palette is built.
void QlContextMenu::refreshHVButton()
{
    if (!m_penLineButton)
        return;
    const bool isBrush = brush();
    const qlonglong value = defaults()->integerForKey(isBrush ? kStraightBrush : kStraight);
    const bool ball = defaults()->boolForKey(kBallPen);
    m_penLineButton->setEnabled(!isBrush);
    // Invisible, not merely dimmed, for the brush.
    m_penLineButton->setVisible(!isBrush && !eraser());
    // Both 1 and 2 appear as the straight-line button, and the ball-pen setting is then ignored. A
    // value outside 0 to 2 leaves the selection as it was.
    if (value == 1 || value == 2) {
        m_hLineButton->setSelected(true);
        m_vLineButton->setSelected(false);
        m_ballLineButton->setSelected(false);
        m_penLineButton->setSelected(false);
    } else if (value == 0) {
        m_hLineButton->setSelected(false);
        m_vLineButton->setSelected(false);
        // The brush has no pen-line button, so freehand drawing is shown by the ball-pen button
        // whatever kBallPen says. For a pen the flag decides between the two.
        m_ballLineButton->setSelected(isBrush || ball);
        m_penLineButton->setSelected(!isBrush && !ball);
    }
}

// Leaves straight-line mode as well as choosing the kind. Both values are written before the
// refresh, which reads them back, and before observers are told.
void QlContextMenu::ballLine()
{
    defaults()->setIntegerForKey(0, brush() ? kStraightBrush : kStraight);
    defaults()->setBoolForKey(true, kBallPen);
    refreshHVButton();
    post(QStringLiteral("RefreshStraightMode"), m_controller->notificationObject());
}

void QlContextMenu::penLine()
{
    defaults()->setIntegerForKey(0, brush() ? kStraightBrush : kStraight);
    defaults()->setBoolForKey(false, kBallPen);
    refreshHVButton();
    post(QStringLiteral("RefreshStraightMode"), m_controller->notificationObject());
}

// Not a toggle: pressing again stores 1 again, and the way back to freehand is ballLine() or
// penLine(). kBallPen is left alone.
void QlContextMenu::hLine()
{
    defaults()->setIntegerForKey(1, brush() ? kStraightBrush : kStraight);
    refreshHVButton();
    post(QStringLiteral("RefreshStraightMode"), m_controller->notificationObject());
}

// One pass selects the sender, deselects the others and picks up the sender's colour. For a button
// that is not in the list the colour stays invalid and the controller is not touched.
void QlContextMenu::colorClick(Button *sender)
{
    QColor colour;
    for (const QVariant &v : std::as_const(m_colorButtonList)) {
        const QVariantMap record = v.toMap();
        auto *b = qobject_cast<Button *>(record.value(QStringLiteral("button")).value<QObject *>());
        if (!b)
            continue;
        b->setSelected(b == sender);
        if (b == sender)
            colour = record.value(QStringLiteral("color")).value<QColor>();
    }
    if (colour.isValid() && m_controller)
        m_controller->setLineColor(colour);
}

void QlContextMenu::widthClick(Button *sender)
{
    // Stays negative when the sender is not among the recorded buttons, and then no width is set.
    double width = -1;
    for (const QVariant &v : std::as_const(m_widthButtonList)) {
        const QVariantMap record = v.toMap();
        auto *b = qobject_cast<Button *>(record.value(QStringLiteral("button")).value<QObject *>());
        if (!b)
            continue;
        b->setSelected(b == sender);
        if (b == sender)
            width = record.value(QStringLiteral("width")).toFloat();
    }
    if (width < 0 || !m_controller)
        return;
    // The same buttons serve the eraser, whose width the controller keeps apart from the line
    // width.
    if (eraser())
        m_controller->setEraserWidth(width);
    else
        m_controller->setLineWidth(width);
}

void QlContextMenu::eraserModeChg()
{
    // Has to be stored before eraserMode() is called, because the controller takes the kind from
    // this setting. Segment 0 stores false and segment 1 true.
    defaults()->setBoolForKey(m_eraserModeSeg->selectedSegmentIndex() != 0, kPartialEraser);
    if (eraser())
        m_controller->eraserMode();
    post(QStringLiteral("AnnotationLineSettingChanged"), m_controller->notificationObject());
}

void QlContextMenu::autoDeselect()
{
    // The button's selected state is flipped here by hand, and the controller is then given the
    // new state.
    m_autoDeselectButton->setSelected(!m_autoDeselectButton->isSelected());
    m_controller->setAutoDeselectEraser(m_autoDeselectButton->isSelected());
}

void QlContextMenu::clonePen()
{
    post(QStringLiteral("ClonePen"), m_controller->notificationObject());
}

void QlContextMenu::deletePen()
{
    post(QStringLiteral("DeletePen"), m_controller->notificationObject());
}

void QlContextMenu::stopApplePencil()
{
    // The window's state is switched off first; otherwise the next timer tick would find pencil
    // mode still on and show the button again.
    if (const auto &set = hosts().setApplePencilMode)
        set(this, false);
    m_applePencilButton->hide();
    post(QStringLiteral("ApplePencilDirty"), this);
    // The stored mode is removed and synchronised before the last notification, so observers that
    // read the setting find it gone.
    defaults()->removeObjectForKey(kPencilMode);
    defaults()->synchronize();
    post(QStringLiteral("highlightModeChanged"), this);
}

void QlContextMenu::checkApplePencilTimer()
{
    if (!m_applePencilButton)
        return;
    const auto &pencil = hosts().applePencilMode;
    const bool hide = !(pencil && pencil(this));
    // Acts only on a change, so observers get one notification rather than five a second.
    // isHidden() is used because isVisible() would also be false while the whole palette is
    // hidden.
    if (m_applePencilButton->isHidden() != hide) {
        m_applePencilButton->setHidden(hide);
        post(QStringLiteral("ApplePencilDirty"), this);
    }
}

void QlContextMenu::colorPick()
{
    QWidget *host = hosts().studyBoardView ? hosts().studyBoardView(this) : nullptr;
    if (!host)
        host = window();
    // The host is the study board's view, which need not contain the menu.
    const QRect rect = QlUIPopoverController::anchorRect(m_colorPickerButton, host);
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        m_popover->deleteLater();
    }
    auto *picker = new CVColorPickerViewController(this);
    // The controller's colour may be premultiplied, as a brush's is, so the picker is given the
    // opaque form. Its reports are scaled back in colorPickerViewControllerDidChangeColor().
    picker->setSelectedColor(getOpaqueColor(m_controller->lineColor()));
    picker->setDelegate(this);
    m_picker = picker;
    m_popover = QlUIPopoverController::initWithContentViewController(picker, this);
    m_popover->setDelegate(this);
    m_popover->setPreferDialogPresent(!QlWidgetHost::shared()->isTabletIdiom());
    m_popover->setPopoverPreferContentSize(QSize(320, 480));
    m_popover->presentPopoverFromRect(rect, host, PopoverArrows(PopoverArrow::Up) | PopoverArrow::Down,
                                      true);
}

// Writes a list of QColor values, the only form colorTable() accepts, under the key of the
// controller's current tool. The colours are those of the table, without the brush's alpha.
void QlContextMenu::storeColorTable()
{
    QVariantList table;
    for (const QColor &c : std::as_const(m_colorLst))
        table.append(c);
    defaults()->setObjectForKey(table, brush() ? kBrushTable : kPenTable);
}

void QlContextMenu::colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *,
                                                            const QColor &picked)
{
    if (!m_controller || !picked.isValid())
        return;
    bool anySelected = false;
    for (int i = 0; i < m_colorButtonList.size(); ++i) {
        QVariantMap record = m_colorButtonList.at(i).toMap();
        auto *b = qobject_cast<Button *>(record.value(QStringLiteral("button")).value<QObject *>());
        // Only the selected button takes the picked colour; the others keep theirs.
        if (!b || !b->isSelected())
            continue;
        anySelected = true;
        setStateImages(b, [picked](bool on) { return getColorImageSelected(picked, on); });
        // Buttons and table share their index, so button i edits entry i. The table takes the
        // picked colour itself, without the brush's alpha.
        if (i < m_colorLst.size())
            m_colorLst[i] = picked;
        // The alpha comes from the button's previous colour, so a brush stays at 0.3 and an opaque
        // pen colour at 1.
        const float a = getAlpha(record.value(QStringLiteral("color")).value<QColor>());
        const QColor colour = getPreAlphaColorAlpha(picked, a);
        record.insert(QStringLiteral("color"), colour);
        // toMap() returned a copy, so the changed record must be put back, or colorClick() would
        // go on using the old colour.
        m_colorButtonList[i] = record;
        m_controller->setLineColor(colour);
    }
    // Happens when the line colour matched none of the five buttons. The controller gets the
    // colour, but the table keeps its entries.
    if (!anySelected)
        m_controller->setLineColor(brush() ? getPreAlphaColorAlpha(picked, 0.3f) : picked);
    storeColorTable();
}

void QlContextMenu::colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *picker,
                                                            const QColor &colour)
{
    // Applies the final colour before closing, since a selection need not have been preceded by a
    // change report.
    colorPickerViewControllerDidChangeColor(picker, colour);
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        m_popover->deleteLater();
        // Cleared by hand because the QPointer becomes null only when the deferred deletion takes
        // place.
        m_popover = nullptr;
    }
}

void QlContextMenu::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    // A report from a popover that colorPick() has since replaced does not match and leaves the
    // current one open. Deletion is deferred because the popover is still running the code that
    // called this.
    if (popover == m_popover) {
        m_popover->deleteLater();
        m_popover = nullptr;
    }
}

void QlContextMenu::mousePressEvent(QMouseEvent *event)
{
    // Presses on the palette's background stay with it (they do not reach the page beneath).
    event->accept();
}
