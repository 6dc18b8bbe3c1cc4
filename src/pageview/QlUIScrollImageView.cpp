// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/QlUIScrollImageView.h"

#include "pageview/PageTheme.h"
#include "pageview/PageViewHosts.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QPainter>

namespace {

// Both layers paint in the one content widget: a multiply blend needs the image beneath it
// in the same painter.
class ImageLayer final : public QWidget
{
public:
    using QWidget::QWidget;
    QImage image;
    void paintEvent(QPaintEvent *) override
    {
        if (image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), image);
    }
};

class BlendLayer final : public QWidget
{
public:
    BlendLayer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    ImageLayer *below = nullptr;
    // White is the neutral tint: multiplied over the image it leaves each pixel as it was, so
    // nothing is coloured before the first setImage.
    QColor color = Qt::white;
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Without an image the tint still fills the layer; with one, the same scaled picture is
        // drawn first as the multiply's backdrop.
        if (below && !below->image.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), below->image);
        }
        // Multiply scales each channel by the tint's: an image value of 200 under a tint value of
        // 128 gives 200 * 128 / 255, about 100.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(rect(), color);
    }
};

} // namespace

QlUIScrollImageView::QlUIScrollImageView(QWidget *parent) : ZoomingScrollView(parent)
{
    // The blend layer is created second because a later sibling stacks above an earlier one.
    auto *image = new ImageLayer(this);
    auto *blend = new BlendLayer(this);
    blend->below = image;
    m_imageView = image;
    m_blendView = blend;
    installPageViewAccessibility();
    // The scroll view is what a pointer drags; it reads as the picture it shows.
    setAccessibleName(tr("Image"));
    image->setAccessibleName(tr("Image"));
    image->resize(0, 0);
    blend->resize(0, 0);
}

QImage QlUIScrollImageView::image() const
{
    // The cast holds because the constructor stores an ImageLayer here and nothing reassigns the
    // pointer.
    return static_cast<ImageLayer *>(m_imageView)->image;
}

void QlUIScrollImageView::setImage(const QImage &image)
{
    static_cast<ImageLayer *>(m_imageView)->image = image;
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString theme = app ? app->currentTheme() : QStringLiteral("Default");
    static_cast<BlendLayer *>(m_blendView)->color =
        QlTheme::color(QlTheme::Role::HighlightBlend, theme);
    m_imageView->update();
    // The blend layer draws the picture too, so a new image needs a repaint here as well.
    m_blendView->update();
}

QColor QlUIScrollImageView::blendColor() const
{
    return static_cast<BlendLayer *>(m_blendView)->color;
}

void QlUIScrollImageView::setSize(QSizeF size)
{
    setContentSize(size);
    // Widgets take whole pixels: 100.6 x 50.2 becomes 101 x 50, while the content size keeps its
    // fractions.
    const QSize s = size.toSize();
    m_imageView->resize(s);
    m_blendView->resize(s);
    setContentPosition(m_imageView, QPointF(0, 0));
    setContentPosition(m_blendView, QPointF(0, 0));
}
