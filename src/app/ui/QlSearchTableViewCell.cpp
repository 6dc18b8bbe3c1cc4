// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSearchTableViewCell.h"

#include "ShellUiLook.h"

#include <widgets/BadgeView.h>
#include <widgets/WidgetImages.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Shows one search result as a framed picture with optional badges on top and hands clicks to
// stored callbacks. The children let mouse events through, so the cell itself receives them. Their
// geometry is set in innerLayoutSubviews(), which runs on a resize; the badge setters only parent
// and show a badge, so a swap at an unchanged size needs that method called afterwards. The header
// view below paints a tinted band and refits its title on each resize.
QlSearchTableViewCell::QlSearchTableViewCell(QWidget *parent)
    : QWidget(parent)
    , m_image(new QLabel(this))
{
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyBorder();
}

void QlSearchTableViewCell::setPageBadge(BadgeView *badge)
{
    // The cell owns its badge and destroys the old one first, so the argument must be a different
    // badge or nullptr.
    delete m_pageBadge;
    m_pageBadge = badge;
    if (badge) {
        badge->setParent(this);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        // setParent() hides a widget, so it has to be shown again.
        badge->show();
    }
}

void QlSearchTableViewCell::setNoteBadge(BadgeView *badge)
{
    delete m_noteBadge;
    m_noteBadge = badge;
    if (badge) {
        badge->setParent(this);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->show();
    }
}

void QlSearchTableViewCell::setThumbnail(const QImage &image)
{
    m_hasThumbnail = !image.isNull();
    if (image.isNull()) {
        m_image->clear();
        return;
    }
    // Scaled to fit inside the frame.
    m_image->setPixmap(WidgetImages::fittedPixmap(image, m_image->size().expandedTo({1, 1}), Qt::KeepAspectRatio,
                                                  devicePixelRatioF()));
}

void QlSearchTableViewCell::setSelected(bool on)
{
    m_selected = on;
    applyBorder();
}

void QlSearchTableViewCell::applyBorder()
{
    const QColor text = ShellUiLook::color(QlTheme::Role::Text);
    // The colour is written with its alpha (HexArgb), as the faint and the strong border differ in
    // opacity as well as in thickness.
    const QColor border = ShellUiLook::withAlpha(text, m_selected ? 0.5 : 0.1);
    m_image->setStyleSheet(QStringLiteral("QLabel { border: %1px solid %2; background: transparent; }")
                               .arg(m_selected ? 1.5 : 0.5)
                               .arg(border.name(QColor::HexArgb)));
}

void QlSearchTableViewCell::innerLayoutSubviews()
{
    const int W = width(), H = height();
    if (m_pageBadge) {
        // A long page number widens the badge to the left, its right edge kept: at 32 wide
        // "1138" showed as "113".
        const int w = std::max(32, int(std::ceil(BadgeView::badgeSizeForString(
                                       m_pageBadge->badgeText(), m_pageBadge->badgeScaleFactor())
                                                     .width())));
        // In a cell 200 wide, a badge 32 wide starts at 152 and one 40 wide at 144; both end at
        // 184.
        m_pageBadge->setGeometry(W - 16 - w, H - 32, w, 32);
    }
    if (m_noteBadge)
        m_noteBadge->move(W - m_noteBadge->width() - 8, 12);
    m_image->setGeometry(10, 10, W - 20, H - 20);
    // The badges overlap the picture's area and must stay above it.
    if (m_pageBadge)
        m_pageBadge->raise();
    if (m_noteBadge)
        m_noteBadge->raise();
}

void QlSearchTableViewCell::resizeEvent(QResizeEvent *)
{
    innerLayoutSubviews();
}

void QlSearchTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_click)
        m_click();
}

void QlSearchTableViewCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends press, release, double click, release, so the click action has already run once
    // before this one.
    if (event->button() == Qt::LeftButton && m_doubleTap)
        m_doubleTap();
}

ContentsSearchHeaderView::ContentsSearchHeaderView(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    QFont f = m_label->font();
    f.setPixelSize(14);
    m_label->setFont(f);
    m_label->setAlignment(Qt::AlignCenter);
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, ShellUiLook::color(QlTheme::Role::HighlightBlend));
    m_label->setPalette(p);
}

void ContentsSearchHeaderView::resizeEvent(QResizeEvent *)
{
    m_label->setGeometry(rect().adjusted(10, 5, -10, -5));
    // The cut starts from the "fullText" property, not from the shown text, so a wider header
    // regains the words a narrow one lost.
    const QString full = m_label->property("fullText").toString();
    if (!full.isEmpty())
        m_label->setText(m_label->fontMetrics().elidedText(full, Qt::ElideMiddle, m_label->width()));
}

void ContentsSearchHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ShellUiLook::withAlpha(ShellUiLook::color(QlTheme::Role::DarkBookHeader), 0.5));
}
