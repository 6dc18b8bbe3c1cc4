// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioButton.h"

#include "QlWidgetHost.h"
#include "WidgetImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Paints a round button in layers: the symbol, the progress ring, two thin circles and, while
// loading, a turning arc. The setters store a value and ask for a repaint, and paintEvent() works
// out the geometry afresh from the widget's size. The ring colour doubles as a switch: startSpin()
// makes it fully transparent, which hides ring and circles, and stopSpin() puts this default back.
const QColor kDefaultRing = QColor::fromRgbF(0.1f, 1.0f, 0.1f, 1.0f);

// A 60-point symbol filled in the tint, without outline, on a clear ground.
template <typename Draw>
QImage symbolImage(const QColor &tint, Draw draw)
{
    // The callbacks draw in coordinates of this 60 by 60 square; paintEvent() stretches the result
    // over the whole widget.
    return WidgetImages::drawnImage(QSize(60, 60), [&tint, &draw](QPainter &p) {
        p.setBrush(tint);
        p.setPen(Qt::NoPen);
        draw(p);
    });
}

// The play symbol, drawn in code: a triangle in a circle, in the theme's tint colour. Lists make
// a button per row, so the last symbol drawn is kept for the next button of the same tint.
QImage playSymbol(QColor tint)
{
    thread_local QColor lastTint;
    thread_local QImage last;
    // The null test makes the first call draw, whatever tint it is given. A different tint
    // replaces the one kept image.
    if (!last.isNull() && tint == lastTint)
        return last;
    const QImage img = symbolImage(tint, [](QPainter &p) {
        p.drawPolygon(QPolygonF({QPointF(23, 17), QPointF(44, 30), QPointF(23, 43)}));
    });
    lastTint = tint;
    last = img;
    return img;
}

// The loading picture: a broken ring that reads as turning when rotated.
void drawLoading(QPainter &p, const QRectF &r)
{
    // The line grows with the size: 4 for a width of 48, and never under 2.
    QPen pen(QColor(120, 120, 120), std::max(2.0, r.width() / 12), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF ring = r.adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF());
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from the right: this starts at
    // the top and runs clockwise for 270 degrees, leaving a quarter open.
    p.drawArc(ring, 90 * 16, -270 * 16);
}

} // namespace

AudioButton::AudioButton(QWidget *parent)
    : Button(parent)
    , m_ring(kDefaultRing)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_image = playSymbol(QlWidgetHost::shared()->defaultTintColor());
}

AudioButton::~AudioButton() = default;

QImage AudioButton::playImage(const QColor &tint)
{
    return playSymbol(tint);
}

QImage AudioButton::pauseImage(const QColor &tint)
{
    return symbolImage(tint, [](QPainter &p) {
        p.drawRoundedRect(QRectF(21, 18, 7, 24), 1.5, 1.5);
        p.drawRoundedRect(QRectF(32, 18, 7, 24), 1.5, 1.5);
    });
}

void AudioButton::showPlaying(bool playing)
{
    const QColor tint = QlWidgetHost::shared()->defaultTintColor();
    setImage(playing ? pauseImage(tint) : playImage(tint));
}

void AudioButton::setProgress(double progress)
{
    // Kept as given; painting treats values above 1 as a full ring and draws no ring for 0 or
    // less.
    m_progress = progress;
    update();
}

void AudioButton::setColour(double r, double g, double b, double a)
{
    m_ring = QColor::fromRgbF(float(r), float(g), float(b), float(a));
    update();
}

void AudioButton::setImage(const QImage &image)
{
    m_image = image;
    update();
}

bool AudioButton::isSpinning() const
{
    return m_spin && m_spin->state() == QAbstractAnimation::Running;
}

void AudioButton::startSpin()
{
    // Made at the first start and reused afterwards; the button owns it as its parent.
    if (!m_spin) {
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(2000);
        m_spin->setLoopCount(-1); // each finished turn starts the next, until stopped
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_spinAngle = v.toDouble();
            update();
        });
    }
    m_ring = QColor(0, 0, 0, 0); // only the symbol and the spinner show
    m_spin->start();
    update();
}

void AudioButton::stopSpin()
{
    if (m_spin)
        m_spin->stop();
    m_spinAngle = 0;
    // Goes back to the default, not to a colour set before the spin; such a colour has to be set
    // again.
    m_ring = kDefaultRing;
    update();
}

void AudioButton::computeCircles()
{
    const double w = width(), h = height();
    // The circles take the largest centred square: a 100 by 60 button gives a side of 60 at x =
    // 20, and an inner circle of 54 at (23, 3).
    const int c = int(std::min(w, h));
    double x = 0, y = 0;
    if (w > h)
        x = int((w - c) / 2);
    else
        y = int((h - c) / 2);
    m_outer = QRectF(x, y, c, c);
    m_inner = QRectF(x + 3, y + 3, c - 6, c - 6);
}

void AudioButton::paintEvent(QPaintEvent *event)
{
    Button::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull())
        p.drawImage(QRectF(rect()), m_image);
    computeCircles();
    const double c = m_outer.width();
    const QPointF centre = m_outer.center();

    if (m_progress > 0 && m_ring.alpha() > 0) {
        // A ring segment 8 points wide from the top, clockwise by the progress.
        const double outerR = c / 2 - 1, innerR = c / 2 - 9;
        // Negative because Qt's angles grow counter-clockwise: a progress of 0.25 sweeps -90
        // degrees, from the top to the right.
        const double sweep = -std::min(1.0, m_progress) * 360.0;
        QPainterPath ring;
        ring.arcMoveTo(QRectF(centre.x() - outerR, centre.y() - outerR, 2 * outerR, 2 * outerR),
                       90);
        ring.arcTo(QRectF(centre.x() - outerR, centre.y() - outerR, 2 * outerR, 2 * outerR), 90,
                   sweep);
        // Runs back along the inner radius from where the outer arc ended, so that closing the
        // path gives a band and not a pie slice.
        ring.arcTo(QRectF(centre.x() - innerR, centre.y() - innerR, 2 * innerR, 2 * innerR),
                   90 + sweep, -sweep);
        ring.closeSubpath();
        QRadialGradient g(m_inner.center(), c / 2, m_inner.center(), (c - 6) / 2);
        auto lighter = [](const QColor &k) {
            return QColor::fromRgbF(
                std::min(1.0f, k.redF() + 0.5f), std::min(1.0f, k.greenF() + 0.5f),
                std::min(1.0f, k.blueF() + 0.5f), std::min(1.0f, k.alphaF() + 0.5f));
        };
        // With a side of 60 this is 27 / 30 = 0.9, so the lighter colour sits at 0.95, between two
        // stops of the plain ring colour.
        const double inner = ((c - 6) / 2) / (c / 2);
        g.setColorAt(inner, m_ring);
        g.setColorAt(inner + (1 - inner) / 2, lighter(m_ring));
        g.setColorAt(1, m_ring);
        p.fillPath(ring, g);
    }
    p.setPen(QPen(m_ring, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m_outer);
    p.drawEllipse(m_inner);

    if (isSpinning()) {
        const QRectF spinner = QRectF(rect()).adjusted(3, 3, -3, -3);
        // Moves the origin to the centre for the turn and back again. The painter stays rotated,
        // so anything that should stand upright must be drawn before this.
        p.translate(spinner.center());
        p.rotate(m_spinAngle);
        p.translate(-spinner.center());
        drawLoading(p, spinner);
    }
}
