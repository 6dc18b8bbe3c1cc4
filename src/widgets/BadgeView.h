// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

// The rounded count or label badge of list cells and buttons. It sizes itself to its text
// (25 × 25 points for one character, wider for more, times the scale) and draws a filled
// rounded body, an optional border, gloss and frame ring, and the text.
//
// On screen it draws through an image of itself (its layer). When the application renders a
// pane into a PDF (the host's pdfRendering flag) and the badge does not rasterise, it draws
// its shapes and text straight into the PDF painter, so exported pages keep sharp badges.
class BadgeView : public QWidget
{
    Q_OBJECT
public:
    BadgeView(const QString &text, double scale, bool shining, QWidget *parent = nullptr);
    BadgeView(const QString &text, const QColor &textColor, const QColor &insetColor,
              bool frame, const QColor &frameColor, double scale, bool shining,
              QWidget *parent = nullptr);

    static BadgeView *badgeViewWithString(const QString &text, QWidget *parent = nullptr);

    // The size a text takes at a scale, in points.
    static QSizeF badgeSizeForString(const QString &text, double scale);

    QString badgeText() const { return m_text; }
    void setBadgeText(const QString &text);
    QColor badgeTextColor() const { return m_textColor; }
    void setBadgeTextColor(const QColor &c);
    QColor badgeInsetColor() const { return m_insetColor; }
    void setBadgeInsetColor(const QColor &c);
    QColor badgeFrameColor() const { return m_frameColor; }
    void setBadgeFrameColor(const QColor &c);
    bool badgeFrame() const { return m_frame; }
    void setBadgeFrame(bool on);
    bool badgeShining() const { return m_shining; }
    void setBadgeShining(bool on);
    double badgeCornerRoundness() const { return m_roundness; }
    void setBadgeCornerRoundness(double r);
    double badgeScaleFactor() const { return m_scale; }
    void setBadgeScaleFactor(double s);
    bool badgeBorder() const { return m_border; }
    void setBadgeBorder(bool on);
    QColor badgeBorderColor() const { return m_borderColor; }
    void setBadgeBorderColor(const QColor &c);
    // A rasterising badge always draws through its image, also into PDFs.
    bool shouldRasterize() const { return m_rasterize; }
    void setShouldRasterize(bool on) { m_rasterize = on; }

    // Resizes to the text (keeping the origin), stores it and redraws.
    void autoBadgeSizeWithString(const QString &text);
    // Narrows the pill to at most `width` points where its padding allows: the text keeps its
    // size and its room, so a badge given a corner narrower than its padded text shows whole.
    void fitBadgeWidth(double width);
    // The pill's size as drawn, in points.
    QSizeF badgeSize() const { return m_size; }

    // The text's point size as drawn (13.5 × scale, 20 % larger for under two characters).
    double textPointSize() const;
    // The width of the frame ring as drawn.
    double frameLineWidth() const;
    // Draws the badge into `rect` with any painter (image or PDF).
    void drawBadge(QPainter &p, const QRectF &rect) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void init(const QString &text);
    QPainterPath outline(const QRectF &r, double radius) const;

    QString m_text;
    QColor m_textColor{Qt::white};
    QColor m_insetColor{Qt::red};
    QColor m_frameColor{Qt::white};
    bool m_frame = true;
    bool m_shining = true;
    double m_roundness = 0.4;
    double m_scale = 1.0;
    bool m_border = true;
    QColor m_borderColor;
    bool m_rasterize = false;
    QSizeF m_size{25, 25};
};
