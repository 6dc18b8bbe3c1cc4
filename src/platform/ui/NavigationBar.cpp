// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NavigationBar.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

// Paints a flat bar and places a title label and two rows of buttons on it by hand, with no
// QLayout. Setting a title or items and resizing the bar all end in layoutBar, which places the
// buttons first and gives the title what room they leave. The three colours are kept as members:
// applyColors copies two of them into the palettes of the label and buttons, while paintEvent
// reads the background directly.
NavigationBar::NavigationBar(QWidget *parent) : QWidget(parent), m_title(new QLabel(this))
{
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    font.setBold(true);
    font.setPixelSize(17);
    m_title->setFont(font);
    setFixedHeight(kHeight);
    applyColors();
}

void NavigationBar::setTitle(const QString &title)
{
    // The label keeps the whole title as its name; what it shows is shortened to its room.
    m_title->setAccessibleName(title);
    m_title->setToolTip(title);
    layoutBar();
}

// Read from the accessible name because the label's text may be the shortened form.
QString NavigationBar::title() const { return m_title->accessibleName(); }

QList<QToolButton *> NavigationBar::makeButtons(const QList<QAction *> &items,
                                                QList<QToolButton *> old)
{
    // The old buttons die at once, so pointers got earlier from leftButtons or rightButtons
    // dangle, and the member list too until the caller assigns the result. The actions are not
    // touched.
    qDeleteAll(old);
    QList<QToolButton *> buttons;
    for (QAction *action : items) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        // An item whose action has the property "barImage" shows its icon alone; its text
        // stays its name for screen readers and its tooltip.
        const bool image = action->property("barImage").toBool() && !action->icon().isNull();
        // An action that asks for an image but has no icon falls back to its text, so its button
        // is not blank.
        button->setToolButtonStyle(image ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
        if (image) {
            button->setIconSize(QSize(24, 24));
            button->setToolTip(action->text());
        }
        // A child created after its parent is already on screen stays hidden until it is shown.
        button->show();
        buttons.append(button);
    }
    return buttons;
}

void NavigationBar::setLeftItems(const QList<QAction *> &items)
{
    m_leftButtons = makeButtons(items, m_leftButtons);
    // New buttons start with the default palette, so the tint has to be applied again after each
    // change of items.
    applyColors();
    layoutBar();
}

void NavigationBar::setRightItems(const QList<QAction *> &items)
{
    m_rightButtons = makeButtons(items, m_rightButtons);
    applyColors();
    layoutBar();
}

void NavigationBar::setBarTintColor(const QColor &color)
{
    m_barTint = color;
    update();
}

void NavigationBar::setTintColor(const QColor &color)
{
    m_tint = color;
    applyColors();
}

void NavigationBar::setTitleTextColor(const QColor &color)
{
    // The line at the bottom edge is derived from this colour too, and changes with it.
    m_titleColor = color;
    applyColors();
}

void NavigationBar::applyColors()
{
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, m_titleColor);
    m_title->setPalette(titlePalette);
    for (const auto &list : {m_leftButtons, m_rightButtons}) {
        for (QToolButton *button : list) {
            QPalette p = button->palette();
            p.setColor(QPalette::ButtonText, m_tint);
            p.setColor(QPalette::WindowText, m_tint);
            button->setPalette(p);
        }
    }
    update();
}

void NavigationBar::layoutBar()
{
    const int margin = 8;
    int left = margin;
    for (QToolButton *b : m_leftButtons) {
        const QSize s = b->sizeHint();
        // Centred in height: a button 24 high in the bar of 44 stands at y = 10.
        b->setGeometry(left, (height() - s.height()) / 2, s.width(), s.height());
        left += s.width() + 4;
    }
    int right = width() - margin;
    // This row is filled from the edge inwards, so the first right item stands outermost.
    for (QToolButton *b : m_rightButtons) {
        const QSize s = b->sizeHint();
        right -= s.width();
        b->setGeometry(right, (height() - s.height()) / 2, s.width(), s.height());
        right -= 4;
    }
    // Centred on the bar, narrowed symmetrically so it never runs under an item.
    const int side = qMax(left, width() - right);
    const int room = qMax(0, width() - 2 * side);
    m_title->setGeometry(side, 0, room, height());
    // A title wider than its room ends in an ellipsis instead of being cut at both sides.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(title(), Qt::ElideRight, room));
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barTint);
    QColor line = m_titleColor;
    line.setAlphaF(0.15);
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

void NavigationBar::resizeEvent(QResizeEvent *) { layoutBar(); }
