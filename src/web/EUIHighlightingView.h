// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The overlay over a chapter page that shows a highlight while it is dragged out: the
// rectangles the page reports for the words passed over, filled and underlined as the
// default highlight style will draw them, so the user sees the colour before letting go.
// It takes no input; the chapter view fills it, shows it and hides it. Main thread only.

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class EPubWebView;

class EUIHighlightingView : public QWidget
{
    Q_OBJECT
public:
    explicit EUIHighlightingView(QWidget *parent = nullptr);

    EPubWebView *webView() const { return m_webView; }
    void setWebView(EPubWebView *view) { m_webView = view; }

    // Colour index and fill type of the default highlight style ("default_highlightStyle").
    static int highStyleColorType();
    static int highStyleFillType();

    // Draws rectangles given in page pixels: divided by the scales, filled at 0.3 of the
    // colour's alpha for fill types up to 1, underlined 2 points wide at 0.8 for fill types up
    // to 0 and for 2.
    static void drawRects(QPainter &painter, const QList<QRectF> &pageRects, double scaleX,
                          double scaleY, const QColor &colour, int fillType);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<EPubWebView> m_webView;
};
