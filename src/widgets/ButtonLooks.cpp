// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ButtonLooks.h"

#include "FlatLook.h"
#include "QlWidgetHost.h"
#include "WidgetImages.h"

#include <platform/ui/Button.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace ButtonLooks {

namespace {

using State = Button::State;
using FlatLook::mix;
using FlatLook::shape;

// Paints a button's icon in theme colours for its states and adds matching backgrounds, hover
// plates, a colour chip and a stacked title. An icon look first stops at a null button or image
// through clearIfNull, then tints the icon with shape, mostly by way of setImages, and adds plates
// drawn at the button's current size. Theme colours are fetched from the shared widget host on
// each call. Nothing is stored here: the results live in the button, or in a child widget for the
// chip.
QlWidgetHost *host() { return QlWidgetHost::shared(); }

QSizeF frameSize(const Button *b) { return QSizeF(b->size()); }

QColor hoverColor()
{
    QColor c = mix(host()->defaultTextColor(), host()->defaultNotebookColor(), 0.2);
    // Set after the mix, so the plate is 30% opaque whatever alpha the theme colours bring.
    c.setAlphaF(0.3);
    return c;
}

// The bounds inset by a sixth of the width and height.
QRectF insetRect(const Button *b)
{
    const QSizeF s = frameSize(b);
    // A 60 by 60 button gives a 40 by 40 rect at (10, 10).
    return QRectF(s.width() / 6, s.height() / 6, s.width() * 2 / 3, s.height() * 2 / 3);
}

// The standard hover, drawn when the pointer first comes over the button.
void setStandardHover(Button *b)
{
    const QRectF e = insetRect(b);
    const QSizeF size = frameSize(b);
    const QColor color = hoverColor();
    // The maker runs after this function has returned, so colour, size and rect are captured by
    // value. The corner radius is a fifth of the rect's height: 8 for a rect 40 high.
    b->setHoverBackgroundMaker([=] { return FlatLook::plate(color, size, e, e.height() / 5); });
}

// Returns true once it has emptied the states for a null image, so that callers can stop there.
// The button is used without a test, which is why callers check it first in the same condition.
bool clearIfNull(Button *b, const QImage &image)
{
    if (!image.isNull())
        return false;
    for (State s : {State::Normal, State::Highlighted, State::Disabled, State::Selected})
        b->setImage(QImage(), s);
    return true;
}

// Draws the Normal picture at once and gives the other states a maker. An invalid disabled or
// selected colour means the look has no picture for that state, and what the button holds there is
// left alone.
void setImages(Button *b, const QImage &image, const QColor &normal, const QColor &highlighted,
               const QColor &disabled, const QColor &selected)
{
    b->setImage(shape(image, normal), State::Normal);
    // The other states' pictures are drawn when first shown.
    auto later = [b, &image](const QColor &color, State state) {
        // The maker needs its own copies, as image and color are references here that may be gone
        // when it runs. Copying a QImage shares its pixels, so this is cheap.
        b->setImageMaker([image, color] { return shape(image, color); }, state);
    };
    later(highlighted, State::Highlighted);
    if (disabled.isValid())
        later(disabled, State::Disabled);
    if (selected.isValid())
        later(selected, State::Selected);
}

// Runs draw on a transparent image of the given size, rounded to whole pixels. If either side
// rounds to zero, the result is a null image and draw is not called.
QImage filledImage(QSizeF size, const std::function<void(QPainter &)> &draw)
{
    const QSize pixels = size.toSize();
    if (pixels.isEmpty())
        return {};
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so what draw leaves untouched must be cleared first.
    out.fill(Qt::transparent);
    FlatLook::paintInto(out, draw);
    return out;
}

// Draws the colour chip over the button.
class ColorShape final : public QWidget
{
public:
    // The button is the parent and so owns the chip. The chip covers the whole button, follows its
    // size through the event filter and lets mouse events pass to it.
    ColorShape(QWidget *parent, QColor fill, bool square)
        : QWidget(parent), m_fill(fill), m_square(square)
    {
        // setColorShape finds an earlier chip by this name, so the two strings must stay equal.
        setObjectName(QStringLiteral("CVColorShape"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // False lets the button go on to handle its own resize.
        return false;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The square runs from 27.5 to 32.5, so both shapes share their centre. The position does
        // not scale with the button.
        if (m_square)
            path.addRect(QRectF(27.5, 27.5, 5, 5));
        else
            path.addEllipse(QPointF(30, 30), 3, 3);
        p.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
    bool m_square;
};

} // namespace

QImage imageNamed(const QString &name) { return WidgetImages::named(name); }
QImage tintImage(const QImage &image) { return shape(image, host()->defaultTintColor()); }
QImage tintImageForSelected(const QImage &image)
{
    return shape(image, host()->defaultTintColorForSelected());
}

void setSimpleImage(Button *b, const QImage &source, double scale)
{
    if (!b || clearIfNull(b, source))
        return;
    // At scale 1 the source is used as it is, without resampling.
    const QImage image = scale != 1.0 ? FlatLook::scaled(source, scale) : source;
    setImages(b, image, host()->defaultTintColor(),
              mix(host()->defaultTintColorForSelected(), host()->defaultHighlightBlendColor(), 0.5),
              host()->defaultDisableColor(), QColor());
    setStandardHover(b);
}

// Uses fixed colours and not the host's, so this look is the same in every theme. It sets no
// hover.
void setVideoPlayerImage(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    setImages(b, image, Qt::black, mix(Qt::black, Qt::white, 0.5), Qt::lightGray, QColor());
    const QSizeF s = frameSize(b);
    // Half the width as radius turns the plate of a square button into a disc: 20 for a 40 by 40
    // button.
    b->setBackgroundImage(FlatLook::plate(QColor(255, 255, 255, 128), s, QRectF(QPointF(), s),
                                          s.width() / 2),
                          State::Normal);
}

void setSimpleImageForEditBar(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    const QColor notebook = host()->defaultNotebookColor();
    setImages(b, image, notebook, mix(notebook, Qt::black, 0.7),
              mix(host()->defaultDisableColor(), host()->defaultTextColor(), 0.7), QColor());
    setStandardHover(b);
}

void setSimpleImageForDarkBackground(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    const QColor dark = host()->defaultTintColorForDarkBackground();
    // This tint also goes into the disabled mix below, so a change to it shifts both states.
    const QColor pressed = mix(dark, host()->defaultTextColor(), 0.5);
    setImages(b, image, dark, pressed, mix(host()->defaultDisableColor(), pressed, 0.5), QColor());
    setStandardHover(b);
}

void setSimpleImageForDarkBackgroundSelect(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    const QColor dark = host()->defaultTintColorForDarkBackground();
    const QColor header = host()->defaultDarkBookHeaderColor();
    // Highlighted and Selected share the header tint here and the plate below, so a pressed button
    // already looks selected.
    setImages(b, image, dark, header,
              mix(host()->defaultDisableColor(), mix(dark, host()->defaultTextColor(), 0.5), 0.5),
              header);
    const QRectF e = insetRect(b);
    // The radius is a quarter of the inset width: a button 60 wide has a rect 40 wide and a radius
    // of 10.
    const QImage plate = FlatLook::plate(host()->defaultHighlightBlendColor(), frameSize(b), e,
                                         e.width() * 0.25);
    b->setBackgroundImage(plate, State::Highlighted);
    b->setBackgroundImage(plate, State::Selected);
    setStandardHover(b);
}

// Sets just the Normal and Highlighted pictures, both drawn at once; pictures held for Disabled
// and Selected stay.
void setSimpleImageInverse(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    b->setImage(shape(image, Qt::white), State::Normal);
    b->setImage(shape(image, mix(Qt::white, host()->defaultTintColor(), 0.3)), State::Highlighted);
    setStandardHover(b);
}

void setSimpleImageForCircleSelect(Button *b, const QString &resourceName)
{
    // An unknown name gives a null image, which then empties the button's states.
    const QImage image = imageNamed(resourceName);
    if (!b || clearIfNull(b, image))
        return;
    const QColor notebook = host()->defaultNotebookColor();
    setImages(b, image, host()->defaultTintColor(), notebook, host()->defaultDisableColor(),
              notebook);
    const QSizeF s = frameSize(b);
    const QRectF bounds(QPointF(), s);
    // Unlike the other select looks, this one gives Normal a background too; the tinted disc takes
    // its place when pressed or selected.
    b->setBackgroundImage(FlatLook::plate(host()->defaultBookPageColor(), s, bounds, s.width() / 2),
                          State::Normal);
    const QImage selected =
        FlatLook::plate(host()->defaultTintColorForSelected(), s, bounds, s.width() / 2);
    b->setBackgroundImage(selected, State::Highlighted);
    b->setBackgroundImage(selected, State::Selected);
}

void setSimpleImageForSelect(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    const QColor notebook = host()->defaultNotebookColor();
    setImages(b, image, host()->defaultTintColor(), notebook, host()->defaultDisableColor(),
              notebook);
    const QRectF e = insetRect(b);
    // The radius follows the rect's width, while the standard hover's follows its height. On a 60
    // by 60 button both are 8.
    const QImage plate =
        FlatLook::plate(host()->defaultTintColorForSelected(), frameSize(b), e, e.width() / 5);
    b->setBackgroundImage(plate, State::Highlighted);
    b->setBackgroundImage(plate, State::Selected);
    setStandardHover(b);
}

void setSimpleImageForUnderlineSelect(Button *b, const QImage &image)
{
    if (!b || clearIfNull(b, image))
        return;
    const QColor selected = host()->defaultTintColorForSelected();
    setImages(b, image, host()->defaultTintColor(), selected, host()->defaultDisableColor(),
              selected);
    const QSizeF s = frameSize(b);
    const QImage underline = filledImage(s, [&](QPainter &p) {
        // Leaves 5 free at either end and touches the bottom edge: a 60 by 40 button gets a bar 50
        // wide and 2 high at (5, 38).
        p.fillRect(QRectF(5, s.height() - 2, s.width() - 10, 2), selected);
    });
    b->setBackgroundImage(underline, State::Highlighted);
    b->setBackgroundImage(underline, State::Selected);
    setStandardHover(b);
}

void setSimpleImageForHomeNaviSelect(Button *b, const QImage &image, bool full, bool phoneIdiom)
{
    if (!b || clearIfNull(b, image))
        return;
    const QColor blend = host()->defaultHighlightBlendColor();
    setImages(b, image, blend, mix(blend, Qt::white, 0.3), host()->defaultDisableColor(),
              QColor());
    const QSizeF s = frameSize(b);
    const QColor darkFill = mix(host()->defaultDarkBookHeaderColor(), Qt::black, 0.8);
    const QImage dark = filledImage(s, [&](QPainter &p) { p.fillRect(QRectF(QPointF(), s), darkFill); });
    // Starts from the same dark fill as the highlighted image and adds the bar, which must be
    // painted second or the fill would cover it.
    const QImage selected = filledImage(s, [&](QPainter &p) {
        p.fillRect(QRectF(QPointF(), s), darkFill);
        const QColor bar = host()->defaultTintColorForSelected();
        if (phoneIdiom) {
            // With full the bar covers the whole button. Without it, a 60 by 50 button gets a
            // strip 60 wide and 5 high at (0, 45).
            const double t = full ? s.height() : 5;
            p.fillRect(QRectF(0, s.height() - t, s.width(), t), bar);
        } else {
            // The bar is as tall as the button is wide.
            const double t = full ? s.width() : 5;
            p.fillRect(QRectF(0, 0, t, s.width()), bar);
        }
    });
    b->setBackgroundImage(dark, State::Highlighted);
    b->setBackgroundImage(selected, State::Selected);
    b->setHoverBackgroundImage(FlatLook::plate(hoverColor(), s, QRectF(QPointF(), s), 0));
}

void setHoverEffect(Button *b)
{
    if (!b)
        return;
    const QSizeF s = frameSize(b);
    // Full width but two thirds of the height: a 90 by 60 button gives a 90 by 40 rect at (0, 10)
    // and a radius of 8.
    const QRectF r(0, s.height() / 6, s.width(), s.height() * 2 / 3);
    b->setHoverBackgroundImage(FlatLook::plate(hoverColor(), s, r, r.height() / 5));
}

void setHoverEffectForGray(Button *b)
{
    if (!b)
        return;
    const QSizeF s = frameSize(b);
    const QRectF r(0, s.height() / 6, s.width(), s.height() * 2 / 3);
    QColor c = host()->defaultBookPageColor();
    c.setAlphaF(0.3);
    b->setHoverBackgroundImage(FlatLook::plate(c, s, r, r.height() / 5));
}

// The rect is in the button's own coordinates, since the plate is made at the button's full size.
void setHoverEffectWithRect(Button *b, const QRectF &rect)
{
    if (!b)
        return;
    b->setHoverBackgroundImage(FlatLook::plate(hoverColor(), frameSize(b), rect, rect.height() / 5));
}

QColor colorShapeFill(const QColor &color)
{
    const QColor c = color.toRgb();
    double r = c.redF(), g = c.greenF(), bl = c.blueF();
    const double a = c.alphaF();
    // Alpha 0 would divide by zero and alpha 1 would change nothing. A red of 0.25 at alpha 0.5
    // becomes 0.5.
    if (a > 0 && a < 1) {
        r /= a;
        g /= a;
        bl /= a;
    }
    const QColor paper = host()->defaultHighlightBlendColor().toRgb();
    // The division can push a component above 1, so the clamp comes after the paper factor: 0.8 at
    // alpha 0.5 is 1.6, and paper of 0.5 brings it to 0.8. Clamped before, it would end at 0.5.
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(unit(r * paper.redF()), unit(g * paper.greenF()),
                            unit(bl * paper.blueF()), 1.0);
}

void setColorShape(Button *b, const QColor &color, bool square)
{
    if (!b)
        return;
    const auto old = b->findChildren<QWidget *>(QStringLiteral("CVColorShape"),
                                                Qt::FindDirectChildrenOnly);
    // Deleted at once, so the old chip is gone before the new one takes its name.
    qDeleteAll(old);
    auto *chip = new ColorShape(b, colorShapeFill(color), square);
    // A child added to a widget already on screen stays hidden until it is shown.
    chip->show();
    chip->raise();
}

// Opposite sides get equal and opposite insets, which shift image and title without resizing them.
// With a 24 by 24 image, a 40 by 16 title and spacing 4, m is 10 and n is 14; their sum, 24, is
// the distance between the centres: 12 + 4 + 8. The Normal image, title and font are measured now,
// so a change to them needs another call.
void alignVerticalWithSpacing(Button *b, double spacing, bool imageTop)
{
    if (!b)
        return;
    const QImage image = b->image(State::Normal);
    // Pixels over the device pixel ratio give the logical size: 48 pixels at ratio 2 count as 24.
    const double iw = image.isNull() ? 0 : image.width() / image.devicePixelRatio();
    const double ih = image.isNull() ? 0 : image.height() / image.devicePixelRatio();
    const QFontMetricsF fm(b->titleFont());
    double tw = fm.horizontalAdvance(b->title(State::Normal));
    // The font's height is not zero for an empty title, so that case is set apart.
    double th = b->title(State::Normal).isEmpty() ? 0 : fm.height();
    // An overlong title counts only as far as it fits, or half its full width would go into the
    // image's insets.
    tw = std::min(tw, b->width() - 4.0);
    th = std::min(th, (b->height() - 4.0) * 0.5);
    const double d = imageTop ? 1 : -1;
    const double m = (th + spacing) / 2;
    const double n = (ih + spacing) / 2;
    b->setImageEdgeInsets(QMarginsF(tw / 2, -m * d, -tw / 2, m * d));
    b->setTitleEdgeInsets(QMarginsF(-iw / 2, n * d, iw / 2, -n * d));
    // In the example above this is (16 + 4) / 2 = 10 at top and bottom.
    const double inset = (std::min(ih, th) + spacing) / 2;
    b->setContentEdgeInsets(QMarginsF(0, inset, 0, inset));
}

} // namespace ButtonLooks
