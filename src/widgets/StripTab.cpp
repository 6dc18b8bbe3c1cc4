// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StripTab.h"

#include "StripBadgeView.h"

#include <platform/ui/Button.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// Draws one tab and arranges its icon, title, close button and badge. State is kept by the
// setters, turned into fonts, colours and geometry by layout(), and painted as a filled outline by
// paintEvent(), which also creates the close button when there is none. Both work from m_frame,
// not from the widget's own size. Clicks go to the delegate, and setHighlighted() changes only how
// the tab looks.
StripTab::StripTab(const QRectF &frame, QWidget *parent)
    : QWidget(parent)
    , m_orgFrame(frame)
    , m_titleLabel(new QLabel(this))
    , m_iconView(new QLabel(this))
    , m_appearance(std::make_shared<StripTabsAppearance>())
    , m_badge(new StripNumericBadgeView(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_titleLabel->setText(QCoreApplication::translate("StripTab", "New tab is what it is"));
    m_titleLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_iconView->setAttribute(Qt::WA_TranslucentBackground);
    m_badge->hide();
    setFrame(frame);
}

void StripTab::setFrame(const QRectF &frame)
{
    // Stored before resize(), because a resize event runs layout(), which reads m_frame. Only the
    // size reaches the widget here; the strip sets its position.
    m_frame = frame;
    resize(frame.size().toSize());
}

void StripTab::setTitle(const QString &title) { m_titleLabel->setText(title); }
QString StripTab::title() const { return m_titleLabel->text(); }

void StripTab::setAppearance(std::shared_ptr<StripTabsAppearance> appearance)
{
    // Null is replaced by a default appearance, so the rest of the class can use m_appearance
    // without a check.
    m_appearance = appearance ? std::move(appearance) : std::make_shared<StripTabsAppearance>();
    setInnerBackgroundColor(m_highlighted ? m_appearance->tabBackgroundColorHighlighted
                                          : m_appearance->tabBackgroundColorEnabled);
    layout(); // the title's colour and font
    update();
}

void StripTab::setHighlighted(bool highlighted)
{
    setInnerBackgroundColor(highlighted ? m_appearance->tabBackgroundColorHighlighted
                                        : m_appearance->tabBackgroundColorEnabled);
    // Has to be set before layout() runs, which picks the font, the icon and the close button's
    // visibility by it.
    m_highlighted = highlighted;
    // Title, icon and close button follow at the next layout; run it now rather than wait for
    // the strip's next arrangement.
    layout();
}

void StripTab::setInnerBackgroundColor(const QColor &c)
{
    if (m_innerBackground == c)
        return;
    m_innerBackground = c;
    update();
}

void StripTab::setForegroundColor(const QColor &c)
{
    if (m_foreground == c)
        return;
    m_foreground = c;
    update();
}

double StripTab::curvature() const
{
    const double curve = m_appearance->tabCurvature;
    // A curvature of 30 becomes 20 on a tab 90 wide and stays 30 from a width of 100 upwards.
    return m_frame.width() < 100 ? curve * 2 / 3 : curve;
}

void StripTab::ensureCloseButton()
{
    // The pointer is a QPointer, so it turns null if the button is deleted, and the next paint
    // makes a new one.
    if (m_closeButton)
        return;
    const QImage image = m_appearance->tabCloseButtonImage;
    // An image's size is in device pixels: 32 pixels at a ratio of 2 take 16 points.
    const QSizeF size = image.isNull() ? QSizeF(16, 16) : QSizeF(image.size()) / image.devicePixelRatio();
    const double side = m_appearance->tabSideOffset;
    const double top = m_appearance->tabTopOffset;
    const double contentHeight = m_frame.height() - top;
    const double curveStart = m_frame.width() - side - curvature();
    auto *button = new Button(this);
    // The button's right edge touches the point where the right flank starts to curve down, and it
    // is centred in the height below the top offset.
    button->setGeometry(QRectF(curveStart - size.width(), top + (contentHeight - size.height()) / 2,
                               size.width(), size.height())
                            .toRect());
    button->setVisible(m_closable && m_highlighted);
    connect(button, &QAbstractButton::clicked, this, [this] {
        // The delegate is looked up at the click, so one set or cleared after the button was made
        // is respected.
        if (m_delegate)
            m_delegate->tabDidSelectCloseButton(this, m_closeButton);
    });
    m_closeButton = button;
}

void StripTab::layout()
{
    const StripTabsAppearance &a = *m_appearance;
    const double side = a.tabSideOffset;
    const double top = a.tabTopOffset;
    const double curve = curvature();
    const double W = m_frame.width();
    const double H = m_frame.height();
    const double contentHeight = H - top;

    m_titleLabel->setFont(m_highlighted ? a.tabLabelFontHighlighted : a.tabLabelFontEnabled);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText,
                     m_highlighted ? a.tabLabelColorHighlighted : a.tabLabelColorEnabled);
    m_titleLabel->setPalette(palette);

    double iconSpace = 0;
    // Runs twice, first for the appearance's default icon and then for the tab's own. A null image
    // changes nothing, so the tab's own icon wins where there is one, and the default stays
    // otherwise. With neither, iconSpace remains 0 and the icon view is hidden.
    auto placeIcon = [&](const QImage &image) {
        if (image.isNull())
            return;
        const QSizeF s = QSizeF(image.size()) / image.devicePixelRatio();
        m_iconView->setPixmap(QPixmap::fromImage(image));
        m_iconView->setGeometry(
            QRectF(side + curve, top + (contentHeight - s.height()) / 2, s.width(), s.height())
                .toRect());
        iconSpace = s.width() + 8;
    };
    m_iconView->clear();
    placeIcon(m_highlighted ? a.tabDefaultIconHighlightedImage : a.tabDefaultIconImage);
    placeIcon(m_highlighted ? m_iconHighlightedImage : m_iconImage);
    m_iconView->setVisible(iconSpace > 0);

    double closeSpace = 0;
    if (m_highlighted && m_closable)
        closeSpace = (m_closeButton ? m_closeButton->width() : 0) + 3;
    if (m_closeButton)
        m_closeButton->setVisible(m_closable && m_highlighted);

    // For W = 150, side 5, curve 20, a 16-point icon (24 with its gap) and a close space of 19,
    // the title gets 150 - 10 - 40 - 24 - 19 = 57.
    const double titleWidth = W - 2 * side - 2 * curve - iconSpace - closeSpace;
    m_titleLabel->setGeometry(QRectF(side + curve + iconSpace, 3, std::max(0.0, titleWidth), H).toRect());
    // Below 20 points the title is hidden instead of showing a sliver of text. The width can be
    // negative here, which is why the geometry above clamps it to 0.
    m_titleLabel->setVisible(titleWidth >= 20);

    if (!m_frame.isEmpty() && !m_badge->sizeThatFits().isEmpty()) {
        const QSizeF b = m_badge->sizeThatFits();
        // Aligned with the tab's right edge and lifted by a quarter of its height: a badge 28 high
        // starts at y = -7.
        m_badge->setGeometry(QRectF(W - b.width(), -b.height() / 4, b.width(), b.height()).toRect());
    } else {
        m_badge->hide();
    }
}

void StripTab::resizeEvent(QResizeEvent *) { layout(); }

void StripTab::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The position check lets the user drag off the tab to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        if (m_delegate)
            m_delegate->didSelectTab(this);
    }
}

void StripTab::paintEvent(QPaintEvent *)
{
    const StripTabsAppearance &a = *m_appearance;
    // A tab that never got a background colour through a setter takes the unselected one at its
    // first paint.
    if (!m_innerBackground.isValid())
        m_innerBackground = a.tabBackgroundColorEnabled;
    const double side = a.tabSideOffset;
    const double top = a.tabTopOffset;
    const double curve = curvature();
    const double W = m_frame.width();
    const double H = m_frame.height();
    const double rightEnd = W - side;
    const double curveStart = W - side - curve;

    // Has to come before the two calls below, which use the button unchecked. The images are set
    // again at each paint, so a changed appearance reaches an existing button.
    ensureCloseButton();
    m_closeButton->setImage(a.tabCloseButtonImage, Button::State::Normal);
    m_closeButton->setImage(a.tabCloseButtonHighlightedImage, Button::State::Highlighted);

    QPainterPath path;
    path.moveTo(0, H);
    path.lineTo(side, H);
    // Both control points lie halfway across the flank, one at each height, so the curve leaves
    // the base and meets the top edge horizontally. With side 5 and curve 20 it runs from x = 5 to
    // 25 with both controls at 15. The right flank mirrors it.
    path.cubicTo(side + curve / 2, H, side + curve / 2, top, side + curve, top);
    path.lineTo(curveStart, top);
    path.cubicTo(rightEnd - curve / 2, top, rightEnd - curve / 2, H, rightEnd, H);
    path.lineTo(W, H);
    path.closeSubpath();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: the shape spread by the blur in the shadow colour, under the fill.
    if (a.tabShadowColor.alpha() > 0) {
        const QPainterPath shadow = path.translated(a.tabShadowWidthOffset, a.tabShadowHeightOffset);
        // A stroke is centred on its outline, so the pen is twice the blur wide to reach the full
        // blur outwards: a blur of 3 needs a pen of 6. The fill that follows is drawn over the
        // inner part.
        p.strokePath(shadow, QPen(a.tabShadowColor, a.tabShadowBlur * 2));
    }
    p.fillPath(path, m_innerBackground);
}
