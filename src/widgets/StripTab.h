// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "StripTabsAppearance.h"

#include <platform/ui/Button.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

class QLabel;
class StripNumericBadgeView;
class StripTab;

// What a tab reports to its strip; both optional.
class StripTabDelegate
{
public:
    virtual ~StripTabDelegate() = default;
    virtual void didSelectTab(StripTab *) {}
    virtual void tabDidSelectCloseButton(StripTab *, Button *) {}
};

// One tab of a tab strip: a filled trapezoid with curved flanks and a soft shadow, an optional
// icon, a title and, when closable and selected, a close button. Its look comes from the
// appearance it was given. Frames are in the strip's content coordinates (the strip places
// the widget on screen); sizes in points.
class StripTab : public QWidget
{
    Q_OBJECT
public:
    explicit StripTab(const QRectF &frame, QWidget *parent = nullptr);

    StripTabDelegate *delegate() const { return m_delegate; }
    void setDelegate(StripTabDelegate *delegate) { m_delegate = delegate; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool closable() const { return m_closable; }
    void setClosable(bool closable) { m_closable = closable; }
    QRectF orgFrame() const { return m_orgFrame; }
    void setOrgFrame(const QRectF &frame) { m_orgFrame = frame; }
    // The frame in the strip's content coordinates.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    QLabel *titleLabel() const { return m_titleLabel; }
    Button *closeButton() const { return m_closeButton; }
    QLabel *iconImageView() const { return m_iconView; }
    void setTitle(const QString &title);
    QString title() const;
    QColor innerBackgroundColor() const { return m_innerBackground; }
    void setInnerBackgroundColor(const QColor &c);
    QColor foregroundColor() const { return m_foreground; }
    void setForegroundColor(const QColor &c);
    std::shared_ptr<StripTabsAppearance> appearance() const { return m_appearance; }
    void setAppearance(std::shared_ptr<StripTabsAppearance> appearance);
    QImage iconImage() const { return m_iconImage; }
    void setIconImage(const QImage &image) { m_iconImage = image; }
    QImage iconHighlightedImage() const { return m_iconHighlightedImage; }
    void setIconHighlightedImage(const QImage &image) { m_iconHighlightedImage = image; }
    StripNumericBadgeView *badge() const { return m_badge; }

    // The curvature in use: two thirds of the appearance's for tabs under 100 points.
    double curvature() const;
    // Places title, icon and close button; the strip calls it after each arrangement.
    void layout();

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void ensureCloseButton();

    StripTabDelegate *m_delegate = nullptr;
    bool m_highlighted = false;
    bool m_closable = false;
    QRectF m_orgFrame;
    QRectF m_frame;
    QLabel *m_titleLabel;
    QPointer<Button> m_closeButton;
    QLabel *m_iconView;
    QColor m_innerBackground;
    QColor m_foreground;
    std::shared_ptr<StripTabsAppearance> m_appearance;
    QImage m_iconImage;
    QImage m_iconHighlightedImage;
    StripNumericBadgeView *m_badge;
};
