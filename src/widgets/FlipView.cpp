// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FlipView.h"

#include "QlWidgetHost.h"

#include <platform/text/RichText.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

// Turns text or an image into a page picture, cuts it into two halves and paints a stack of such
// pages with their halves turned about a fold line. printText() stores the picture and, for the
// flipping types, adds a frame at the top of both the stack and the drawing order. paintEvent()
// reads the angles, shadows and z positions held in each half and maps the half through
// transform(). While a flip runs, rearrangeLayers() changes the drawing order alone; on completion
// it changes the stack as well, so the two lists agree again.
QTransform FlipHalf::transform() const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // A depth of 0 would divide by zero below; 1e12 makes the perspective term vanish, so the half
    // still narrows with the cosine but its edges stay parallel.
    const double d = perspectiveDepth > 0 ? perspectiveDepth : 1e12;
    QTransform rotation;
    QPointF pivot;
    if (horizontalAxis) {
        pivot = QPointF(rect.center().x(), foldAxis.y1());
        // The third column gives w = 1 - y * s / d, with y measured from the fold. With d = 1000,
        // a point 100 below the fold at 30 degrees gets y = 86.6 and w = 0.95, so it lands about
        // 91.2 below the fold.
        rotation = QTransform(1, 0, 0, 0, c, -s / d, 0, 0, 1);
    } else {
        pivot = QPointF(foldAxis.x1(), rect.center().y());
        rotation = QTransform(c, 0, -s / d, 0, 1, 0, 0, 0, 1);
    }
    // QTransform products apply from left to right: the pivot goes to the origin, the half turns,
    // and the pivot goes back. In another order the fold line would not stay in place.
    return QTransform::fromTranslate(-pivot.x(), -pivot.y()) * rotation *
           QTransform::fromTranslate(pivot.x(), pivot.y());
}

AnimationFrame::AnimationFrame() = default;

// ---- GenericAnimationView ------------------------------------------------------------------

GenericAnimationView::GenericAnimationView(int animationType, const QRectF &frame, QWidget *parent)
    : QWidget(parent)
    , m_type(animationType)
    , m_size(frame.size())
{
    // The widget takes whole pixels, rounded outwards, while m_size keeps the fractional size that
    // the page layout uses.
    setGeometry(frame.toAlignedRect());
}

GenericAnimationView::~GenericAnimationView() = default;

QList<AnimationFrame *> GenericAnimationView::imageStackArray() const
{
    return m_stack;
}

bool GenericAnimationView::printText(const QString &text, const QImage &image,
                                     const QColor &background, const QColor &textColour)
{
    // Only a null string means "no text"; an empty but non-null one goes on and renders a page
    // with the background and image.
    if (text.isNull()) {
        m_templateImage = image;
        return !m_templateImage.isNull();
    }
    const QSize size = m_size.toSize();
    if (size.isEmpty())
        return false;
    QImage page(size, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::transparent);
    QPainter p(&page);
    if (background.isValid())
        p.fillRect(page.rect(), background);
    if (!image.isNull()) {
        // The image keeps its proportions and is centred: 200 x 100 in a 300 x 300 page becomes
        // 300 x 150, placed 75 from the top.
        const QSizeF fit = QSizeF(image.size()).scaled(m_size, Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((m_size.width() - fit.width()) / 2,
                                   (m_size.height() - fit.height()) / 2),
                           fit),
                    image);
    }
    QTextDocument doc;
    QFont f(font.isEmpty() ? QWidget::font().family() : font);
    f.setPointSizeF(fontSize);
    doc.setDefaultFont(f);
    doc.setDocumentMargin(0);
    QTextOption option(fontAlignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    // The markup becomes styles, with cloze masks on, exactly as the note shows it.
    toTextDocument(QlWidgetHost::shared()->highlightTextAttribute(text, f, true), &doc);
    // Set once more after filling, so that the alignment and wrapping hold whatever
    // toTextDocument() did to the document.
    doc.setDefaultTextOption(option);
    // The inset counts on both sides: a page 300 wide with an inset of 10 wraps at 280. textOffset
    // then shifts the text without changing that width.
    const QRectF inner =
        QRectF(QPointF(), m_size)
            .adjusted(textInset.x(), textInset.y(), -textInset.x(), -textInset.y());
    doc.setTextWidth(inner.width());
    p.translate(textOffset + inner.topLeft());
    p.setPen(textColour.isValid() ? textColour : QColor(Qt::black));
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The layout takes the colour of text that has none of its own from this palette, not from the
    // painter's pen.
    ctx.palette.setColor(QPalette::Text, textColour.isValid() ? textColour : QColor(Qt::black));
    ctx.clip = QRectF(QPointF(), inner.size());
    doc.documentLayout()->draw(&p, ctx);
    // Painting must end before the image is assigned, since copying a QImage with an active
    // painter makes a deep copy instead of sharing the pixels.
    p.end();
    m_templateImage = page;
    return true;
}

void GenericAnimationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Halves in drawing order; a turning half (raised z) comes over every page.
    QList<FlipHalf *> halves;
    for (AnimationFrame *f : m_layerOrder)
        halves << f->first() << f->second();
    // The sort has to be stable: halves with equal z keep the page order of m_layerOrder, which
    // decides which resting page covers which.
    std::stable_sort(halves.begin(), halves.end(),
                     [](FlipHalf *a, FlipHalf *b) { return a->zPosition < b->zPosition; });
    for (FlipHalf *h : halves) {
        const QTransform t = h->transform();
        const double c = std::cos(h->angle);
        // Up to a quarter turn the cosine is not negative and the front shows; beyond it the back
        // does.
        if (c >= 0) {
            p.setTransform(t);
            if (!h->front.isNull())
                p.drawImage(h->rect, h->front);
            if (h->frontShadow > 0)
                p.fillRect(h->rect, QColor(0, 0, 0, int(255 * std::min(1.0, h->frontShadow))));
        } else {
            // The back face is turned by pi about the half's own centre line.
            const QPointF centre = h->rect.center();
            // Mirroring comes before the turn, so the back reads upright once the half has gone
            // over. For a lower half at 100 to 200 folding at 100, the back's top edge goes from
            // 100 to 200 by the mirror, then to 0 by a turn of pi, the top of the upper half.
            const QTransform mirror =
                h->horizontalAxis
                    ? QTransform::fromTranslate(0, -centre.y()) * QTransform::fromScale(1, -1) *
                          QTransform::fromTranslate(0, centre.y())
                    : QTransform::fromTranslate(-centre.x(), 0) * QTransform::fromScale(-1, 1) *
                          QTransform::fromTranslate(centre.x(), 0);
            p.setTransform(mirror * t);
            if (!h->back.isNull())
                p.drawImage(h->rect, h->back);
            if (h->backShadow > 0)
                p.fillRect(h->rect, QColor(0, 0, 0, int(255 * std::min(1.0, h->backShadow))));
        }
    }
}

// ---- FlipView ------------------------------------------------------------------------------

FlipView::FlipView(int animationType, const QRectF &frame, QWidget *parent)
    : GenericAnimationView(animationType, frame, parent)
{
    // rearrangeLayers() does nothing unless this is 2, so other types keep their order.
    if (animationType == 0 || animationType == 1)
        m_units = 2;
}

bool FlipView::printText(const QString &text, const QImage &image, const QColor &background,
                         const QColor &textColour)
{
    if (!GenericAnimationView::printText(text, image, background, textColour))
        return false;
    // The page picture is already stored by now, so false here means that no frame was added, not
    // that templateImage() is empty.
    if (m_type != 0 && m_type != 1)
        return false;
    const double w = m_size.width(), h = m_size.height();
    auto frame = std::make_unique<AnimationFrame>();
    FlipHalf *first = frame->first();
    FlipHalf *second = frame->second();
    // This stretches without keeping proportions, which matters when the picture is a bare image
    // of another size. The halves can then be cut in view coordinates.
    const QImage page = m_templateImage.scaled(m_size.toSize());
    if (m_type == 0) {
        first->rect = QRectF(0, 0, w, h / 2);
        second->rect = QRectF(0, h / 2, w, h / 2);
        first->foldAxis = second->foldAxis = QLineF(0, h / 2, w, h / 2);
        first->front = page.copy(QRectF(0, 0, w, h / 2).toRect());
        second->front = page.copy(QRectF(0, h / 2, w, h / 2).toRect());
    } else {
        first->rect = QRectF(0, 0, w / 2, h);
        second->rect = QRectF(w / 2, 0, w / 2, h);
        first->foldAxis = second->foldAxis = QLineF(w / 2, 0, w / 2, h);
        first->horizontalAxis = second->horizontalAxis = false;
        first->front = page.copy(QRectF(0, 0, w / 2, h).toRect());
        second->front = page.copy(QRectF(w / 2, 0, w / 2, h).toRect());
    }
    frame->lastIndex = int(m_layerOrder.size()) * 2 + 2;
    // Moving the pointer into m_frames empties `frame`, so the address is taken first. m_frames
    // owns the page; the other two lists merely point to it.
    AnimationFrame *raw = frame.get();
    m_frames.push_back(std::move(frame));
    m_stack.append(raw);
    m_layerOrder.append(raw);
    update();
    return true;
}

void FlipView::replaceFrame(AnimationFrame *frame, const QImage &image)
{
    m_templateImage = image;
    if (!frame)
        return;
    const QImage page = image.scaled(m_size.toSize());
    const int w = page.width(), h = page.height();
    // Top and bottom halves, as the vertical views that use this need.
    frame->backLayer1() = page.copy(0, 0, w, h / 2);
    // The second half takes the remainder, so an odd height loses no row: 101 splits into 50 and
    // 51.
    frame->backLayer2() = page.copy(0, h / 2, w, h - h / 2);
    update();
}

AnimationFrame *FlipView::currentFrame() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last();
}

void FlipView::moveInOrder(AnimationFrame *frame, AnimationFrame *reference, bool above)
{
    if (frame == reference)
        return;
    // Remove first, then look up the reference, because the removal can shift its index. In [A, B,
    // C], moving A above C leaves [B, C], finds C at 1 and inserts at 2: [B, C, A]. The reference
    // must be in the list.
    m_layerOrder.removeAll(frame);
    const qsizetype at = m_layerOrder.indexOf(reference);
    m_layerOrder.insert(above ? at + 1 : at, frame);
}

void FlipView::rearrangeLayers(int direction, int kind)
{
    if (m_units != 2 || m_stack.size() < 2)
        return;
    AnimationFrame *first = m_stack.first();
    AnimationFrame *current = m_stack.last();
    AnimationFrame *next = m_stack.at(m_stack.size() - 2);
    // Take the stack [A, B, C] with C on top. Starting backward draws [B, A, C], so the bottom
    // page A lies right under C; abandoning restores [A, B, C]; completing gives [B, C, A] in both
    // lists. Completing forward sends C to the bottom: [C, A, B]. With two pages A already lies
    // under the top one, so start and abandon move nothing.
    if (direction == 2 && kind == 1) {
        if (m_stack.size() > 2)
            moveInOrder(first, next, true);
    } else if (direction == 2 && kind == 2) {
        if (m_stack.size() > 2)
            moveInOrder(first, m_stack.at(1), false);
    } else if (direction == 2 && kind == 3) {
        moveInOrder(first, current, true);
        m_stack.removeFirst();
        m_stack.append(first);
    } else if (direction == 1 && kind == 3) {
        moveInOrder(current, first, false);
        m_stack.removeLast();
        m_stack.prepend(current);
    }
    update();
}
