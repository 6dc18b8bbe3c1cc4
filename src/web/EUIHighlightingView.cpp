// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EUIHighlightingView.h"
#include "EPubWebView.h"

#include <model/QlHighlightStyle.h>
#include <widgets/QlWidgetHost.h>

#include <QPainter>

// Paints the live highlight over the page from state the chapter view holds: each paint reads that
// view's rectangles and scales along with the default style, and no copy is kept here. setWebView
// has to name a view first, as nothing is drawn without one. The widget starts hidden and lets the
// mouse through to the page.
EUIHighlightingView::EUIHighlightingView(QWidget *parent) : QWidget(parent)
{
    // The drag goes on in the page below: presses and moves must reach it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Highlight being drawn"));
    hide();
}

int EUIHighlightingView::highStyleColorType()
{
    return QlHighlightStyle::highStyleColorTypeForStyle(EPubWebView::defaultHighlightStyle());
}

int EUIHighlightingView::highStyleFillType()
{
    return QlHighlightStyle::highStyleFillTypeForStyle(EPubWebView::defaultHighlightStyle());
}

void EUIHighlightingView::drawRects(QPainter &painter, const QList<QRectF> &pageRects, double scaleX,
                                    double scaleY, const QColor &colour, int fillType)
{
    // A scale of zero or less counts as 1, which avoids dividing by zero; at scale 2 a rectangle
    // 100 wide is drawn 50 wide.
    const double kx = scaleX > 0 ? scaleX : 1, ky = scaleY > 0 ? scaleY : 1;
    QColor fill = colour, line = colour;
    fill.setAlphaF(colour.alphaF() * 0.3);
    line.setAlphaF(colour.alphaF() * 0.8);
    painter.save();
    for (const QRectF &r : pageRects) {
        const QRectF v(r.left() / kx, r.top() / ky, r.width() / kx, r.height() / ky);
        // Fill types up to 0 get fill and underline, 1 the fill alone, 2 the underline alone, 3
        // and up neither.
        if (fillType <= 1)
            painter.fillRect(v, fill);
        if (fillType <= 0 || fillType == 2) {
            painter.setPen(QPen(line, 2, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(QPointF(v.left(), v.bottom()), QPointF(v.right(), v.bottom()));
        }
    }
    painter.restore();
}

void EUIHighlightingView::paintEvent(QPaintEvent *)
{
    if (!m_webView)
        return;
    QPainter p(this);
    // Source mode replaces pixels, so painting transparent erases; with SourceOver the same fill
    // would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int index = highStyleColorType();
    const QColor colour = index >= 0 && index <= 15
                              ? QlHighlightStyle::colorFromIndex(index, QlWidgetHost::shared()->currentTheme())
                              : QColor(0, 0, 0, 0);
    drawRects(p, m_webView->highlightingRects(), m_webView->webViewScaleX(), m_webView->webViewScaleY(),
              colour, highStyleFillType());
}
