// SPDX-License-Identifier: AGPL-3.0-or-later
// The parts the library's document and project cells share.
#include "CollectionCell.h"

#include <app/AppDelegate.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/WidgetImages.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace cellLook {

// `p` is the weight of `a`, channel by channel: at 0.25, white over black gives 0.25 in each
// channel, and at 1 the result is `a`. The alpha of both inputs is ignored, so a translucent
// colour counts here as if it were solid.
QColor mixOpaque(const QColor &a, const QColor &b, double p)
{
    return QColor::fromRgbF(float(a.redF() * p + b.redF() * (1 - p)), float(a.greenF() * p + b.greenF() * (1 - p)),
                            float(a.blueF() * p + b.blueF() * (1 - p)), 1.f);
}

void paintBack(QWidget *w, const QColor &c)
{
    // The fill flag and the colour must both match before the work is skipped. A widget whose
    // palette already holds the colour but does not fill itself still has to be switched on.
    if (w->autoFillBackground() == (c.alpha() > 0) && w->palette().color(QPalette::Window) == c)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(c.alpha() > 0);
}

void setTextColor(QLabel *label, const QColor &c)
{
    if (label->palette().color(QPalette::WindowText) == c && label->palette().color(QPalette::Text) == c)
        return;
    // Both roles: the cells stand in a list's viewport, whose Base background makes a label draw
    // with the Text role (black whatever the theme) rather than WindowText.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    label->setPalette(p);
}

// The cloud mark: a cloud, or two people for a shared notebook, in one tint.
QPixmap cloudMark(bool shared, const QColor &tint, qreal dpr)
{
    // The pixmap holds 18 × dpr real pixels a side and is then told its ratio, so the painter
    // below works in the 18-point square at any scale. At a ratio of 2 it has 36 pixels a side and
    // the coordinates stay the same.
    QPixmap pm(QSize(18, 18) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (!shared) {
        p.setBrush(tint);
        p.drawEllipse(QRectF(2, 7, 7, 7));
        p.drawEllipse(QRectF(5.5, 3, 8.5, 8.5));
        p.drawEllipse(QRectF(10, 6.5, 6.5, 6.5));
        p.drawRoundedRect(QRectF(2, 9.5, 14.5, 4.5), 2.2, 2.2);
        return pm;
    }
    // The figure behind is drawn first and at 60% of the tint's own alpha, so the front one lies
    // over it and the two stay apart in a single colour. A tint at alpha 0.5 gives a back figure
    // at 0.3.
    QColor back = tint;
    back.setAlphaF(back.alphaF() * 0.6f);
    p.setBrush(back);
    p.drawEllipse(QRectF(9.5, 2.5, 5.5, 5.5));
    // Chord angles count in sixteenths of a degree from three o'clock, so 0 to 180 * 16 fills the
    // upper half of the ellipse: shoulders from 8.5 down to its middle at 14.5.
    p.drawChord(QRectF(7.5, 8.5, 10, 12), 0, 180 * 16);
    p.setBrush(tint);
    p.drawEllipse(QRectF(3.5, 3.5, 6, 6));
    p.drawChord(QRectF(1, 10, 11, 13), 0, 180 * 16);
    return pm;
}

QPixmap selectionMark(bool selected)
{
    return QPixmap::fromImage(WidgetImages::drawnImage(QSize(24, 24), [selected](QPainter &p) {
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 122, 255));
            p.drawEllipse(QRectF(1, 1, 22, 22));
            p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(10.5, 15.5), QPointF(17, 8.5)}));
        } else {
            p.setPen(QPen(QColor(Qt::lightGray), 2));
            p.setBrush(QColor(255, 255, 255, 160));
            // The 2-wide pen straddles the outline, so the ring reaches from 1 to 23, the same
            // outer size as the filled circle. Toggling the mark does not make it appear to grow
            // or shrink.
            p.drawEllipse(QRectF(2, 2, 20, 20));
        }
    }));
}

} // namespace cellLook

// Children made later lie above earlier ones, so the wash comes first to stay beneath the picture
// and the texts. layoutCell() is pure virtual and cannot be called from here; the subclass lays
// out once its own parts exist.
CollectionCell::CollectionCell(const QString &kind, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(kind + QLatin1String("Cell"));
    setAttribute(Qt::WA_Hover);
    m_focusBack = new QWidget(this);
    // Without this the wash, shown while the pointer is over the cell, would itself become the
    // target of presses meant for the cell.
    m_focusBack->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_focusBack->hide();
    m_imageView = new QLabel(this);
    m_imageView->setObjectName(kind + QLatin1String("Image"));
    m_imageView->setAlignment(Qt::AlignCenter);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(kind + QLatin1String("Title"));
    m_titleLabel->setTextFormat(Qt::PlainText); // file and folder names show as text
    m_tagsLabel = new QLabel(this);
    m_tagsLabel->setTextFormat(Qt::PlainText);
}

// Until this has run, the more button, the separator and the selection mark are null, so a
// subclass calls it before its layout touches them.
void CollectionCell::addCellTail()
{
    m_moreButton = new QPushButton(QStringLiteral("⋯"), this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setAccessibleName(tr("More"));
    m_moreButton->setFlat(true);
    // The lambda drops the signal's `checked` argument and leaves the anchor at its null default,
    // which stands for the button itself.
    connect(m_moreButton, &QPushButton::clicked, this, [this] { more(); });
    m_lineView = new QWidget(this);
    m_multiSel = new QLabel(this);
    m_multiSel->setObjectName(QStringLiteral("multiSelView"));
    m_multiSel->setAlignment(Qt::AlignCenter);
    m_multiSel->hide();
}

// Tries the full title first and elides only when that does not fit. The grid measures the
// word-wrapped height against two line spacings, the list the plain width of one line.
void CollectionCell::showFittedTitle(bool list)
{
    const QFontMetrics fm(m_titleLabel->font());
    const int lines = list ? 1 : 2;
    const int lw = std::max(1, m_titleLabel->width());
    auto fits = [&](const QString &t) {
        return list ? fm.horizontalAdvance(t) <= lw
                    : fm.boundingRect(QRect(0, 0, lw, 10000), Qt::TextWordWrap, t).height() <= fm.lineSpacing() * lines;
    };
    QString shown = m_fullTitle;
    // Word wrap can leave gaps at line ends, so a title narrower than two label widths may still
    // need three lines. The budget therefore shrinks until the wrapped text fits: a 120-wide label
    // in the grid starts at 240 and goes down by 20. It stops near four average characters, even
    // if the text still does not fit.
    for (int budget = lw * lines; !fits(shown) && budget > fm.averageCharWidth() * 4; budget -= lw / 6)
        shown = fm.elidedText(m_fullTitle, Qt::ElideMiddle, budget);
    if (m_titleLabel->text() != shown)
        m_titleLabel->setText(shown);
}

// Takes the text as centred in the label and measures what is shown, not the full title. For a
// label at x 10, 100 wide, with 40 of text, the centre is 59 and the band covers 39 to 78. The
// height stays the label's.
QRect CollectionCell::titleTextBand() const
{
    const QFontMetrics fm(m_titleLabel->font());
    const int textWidth = std::min(m_titleLabel->width(), fm.horizontalAdvance(m_titleLabel->text()));
    QRect band = m_titleLabel->geometry();
    band.setLeft(band.center().x() - textWidth / 2);
    band.setWidth(textWidth);
    return band;
}

QRect CollectionCell::titleEditorBox(VirtualTableView *grid) const
{
    // Only the top inset survives; the sides become 0 and the bottom 1000. Nothing here restores
    // the old insets.
    const QMargins kept = grid->contentInsets();
    // Room below so that the box can be scrolled into view near the bottom.
    grid->setContentInsets(QMargins(0, kept.top(), 0, 1000));
    // Measured afresh after each scroll, since moving the content moves the cell and makes the
    // earlier rectangle stale.
    auto titleRect = [&] { return QRect(m_titleLabel->mapTo(grid->viewport(), QPoint(0, 0)), m_titleLabel->size()); };
    QRect r = titleRect();
    if (r.bottom() > grid->viewport()->height()) {
        // A title ending at 650 in a viewport 600 high moves the content on by 50.
        grid->setContentOffset(grid->contentOffset() + (r.bottom() - grid->viewport()->height()));
        r = titleRect();
    }
    // The box's top wins over its bottom where the viewport is lower than the box.
    if (r.top() < 0) {
        grid->setContentOffset(grid->contentOffset() + r.top());
        r = titleRect();
    }
    return r.translated(grid->viewport()->mapTo(grid->parentWidget(), QPoint(0, 0)));
}

void CollectionCell::resizeEvent(QResizeEvent *)
{
    layoutCell();
}

void CollectionCell::enterEvent(QEnterEvent *)
{
    m_focusBack->show();
}

void CollectionCell::leaveEvent(QEvent *)
{
    m_focusBack->hide();
}
