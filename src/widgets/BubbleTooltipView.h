// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class Button;
class FlatSegmentedControl;
class QLabel;

// A speech-bubble tooltip: a rounded body with a curved arrow pointing at a view or a point of
// a host view, a multi-line text and, on request, a button or a two-segment choice below it.
// It grows in when shown and shrinks away when tapped (unless dismissOnTouch is off).
//
// Arrow directions: 0 points up (bubble below the point), 1 right (bubble to the left),
// 2 down (bubble above), 3 left (bubble to the right). The arrow tip sits on the target
// point; the bubble is kept inside the host sideways (for directions 0 and 2) or vertically
// (1 and 3), and the arrow slides along the body towards the target when the body had to move.
// Geometry is in the host view's coordinates. Main thread only.
class BubbleTooltipView : public QWidget
{
    Q_OBJECT
public:
    BubbleTooltipView(QWidget *targetView, QWidget *hostView, const QString &text,
                      int arrowDirection, double width, std::function<void()> showCompletion = {},
                      std::function<void()> hideCompletion = {});
    BubbleTooltipView(QPointF targetPoint, QWidget *hostView, const QString &text,
                      int arrowDirection, double width, std::function<void()> showCompletion = {},
                      std::function<void()> hideCompletion = {});

    static constexpr double arrowHeight() { return 14; }
    static constexpr double arrowWidth() { return 14; }
    static constexpr double minimumArrowPadding() { return 10; }
    static constexpr double labelPadding() { return 20; }
    static constexpr double minimumPaddingToSuperview() { return 5; }
    static double arrowAngle(int direction);

    QString tooltipText() const { return m_text; }
    void setTooltipText(const QString &text);
    QString tooltipButtonTitle() const { return m_buttonTitle; }
    void setTooltipButtonTitle(const QString &title);
    QFont font() const;
    void setFont(const QFont &font);
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor &c);
    QColor tooltipBackgroundColour() const { return m_background; }
    void setTooltipBackgroundColour(const QColor &c);
    QColor buttonTintColor() const { return m_buttonTint; }
    void setButtonTintColor(const QColor &c) { m_buttonTint = c; }
    QLabel *tooltipTextLabel() const { return m_label; }
    Button *tooltipButton() const { return m_button; }
    FlatSegmentedControl *tooltipSegment() const { return m_segment; }
    int arrowDirection() const { return m_direction; }
    void setArrowDirection(int d) { m_direction = d; }
    QPointF arrowPoint() const { return m_arrowPoint; }
    void setArrowPoint(QPointF p) { m_arrowPoint = p; }
    double requestedWidth() const { return m_width; }
    QWidget *tooltipSuperview() const { return m_host; }
    QWidget *targetView() const { return m_target; }
    bool dismissOnTouch() const { return m_dismissOnTouch; }
    void setDismissOnTouch(bool on) { m_dismissOnTouch = on; }
    bool shadowEnabled() const { return m_shadowEnabled; }
    void setShadowEnabled(bool on);
    QColor shadowColour() const { return m_shadowColour; }
    void setShadowColour(const QColor &c);
    void setShowCompletionBlock(std::function<void()> b) { m_showDone = std::move(b); }
    void setHideCompletionBlock(std::function<void()> b) { m_hideDone = std::move(b); }
    // One more callback run on a tap of the bubble (not on its button or segment).
    void addTapTarget(std::function<void()> callback);

    void show();
    void showInView(QWidget *view);
    void showAtPoint(QPointF point, QWidget *view, double width, int direction);
    void hideAnimated(bool animated);
    void setTooltipNeedsLayoutWithHostViewSize(QSizeF size);

    // The point of the target's frame (in host coordinates) an arrow direction aims at.
    QPointF pointForTargetView(QWidget *target, int direction) const;
    // The bubble's frame for an arrow point; also places a visible button or segment.
    QRectF tooltipFrameForArrowPoint(QPointF point, double width, int direction,
                                     QSizeF hostSize);
    static double overflowAdjustmentForFrame(const QRectF &frame, QSizeF hostSize);
    // Slides the arrow point along the body so it stays on it.
    void sanitiseArrowPoint();
    // Whether a tap at a point (bubble coordinates) dismisses rather than reaching a control.
    bool tapShouldBegin(QPointF pos) const;
    // The frame the bubble ends up with once its show animation is done.
    QRectF targetFrame() const { return m_targetFrame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void commonInit(QWidget *host, const QString &text, int direction, double width);
    void handleTap();

    QString m_text;
    QString m_buttonTitle;
    QColor m_textColour{Qt::white};
    QColor m_background{Qt::darkGray};
    QColor m_buttonTint{Qt::black};
    QLabel *m_label = nullptr;
    Button *m_button = nullptr;
    FlatSegmentedControl *m_segment = nullptr;
    int m_direction = 0;
    QPointF m_arrowPoint;
    double m_width = 0;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_target;
    bool m_dismissOnTouch = true;
    bool m_shadowEnabled = false;
    bool m_shadowOn = true; // the look starts with a shadow although the flag reads NO
    QColor m_shadowColour{Qt::gray};
    std::function<void()> m_showDone;
    std::function<void()> m_hideDone;
    QList<std::function<void()>> m_tapTargets;
    QRectF m_targetFrame;
    bool m_hiding = false;
};

// Frame and label-measuring helpers.
namespace BubbleTooltips {
void setFrameWidth(QWidget *view, double width);
void setFrameHeight(QWidget *view, double height);
void centerHorizontallyInSuperview(QWidget *view);
void centerVerticallyInSuperview(QWidget *view);
void centerInSuperview(QWidget *view);
// Height (width) the label's text needs at its present width (height), rounded up; 0 when empty.
double requiredHeightToFitContents(const QLabel *label);
double requiredWidthToFitContents(const QLabel *label);
void resizeHeightToFitTextContents(QLabel *label);
void resizeWidthToFitTextContents(QLabel *label);
} // namespace BubbleTooltips
