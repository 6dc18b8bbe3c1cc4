// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PopupActionMenuItemView.h"

#include "FlatLook.h"
#include "PopupActionMenu.h"
#include "QlWidgetHost.h"

#include <platform/ui/Button.h>

#include <QTimer>

// Shows one menu entry as a button that fills the view, and runs the entry's action when the
// button is clicked. setItem copies the title, picture, tooltip and enabled state into the button,
// so a later change to the entry shows only after another setItem. The action is not copied there:
// performAction reads it from the entry at the moment of the tap. The click goes through the
// virtual performAction, so a subclass can replace what a tap does.
PopupActionMenuItemView::PopupActionMenuItemView(const PopupActionMenuItemPtr &item,
                                                 QWidget *parent)
    : QWidget(parent), m_button(new Button(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_button->setTitleFont(FlatLook::systemFont(14));
    QlWidgetHost *host = QlWidgetHost::shared();
    m_button->setTitleColor(host->defaultHighlightBlendColor(), Button::State::Normal);
    m_button->setTitleColor(host->defaultHighlightBlendColor(), Button::State::Highlighted);
    QColor hover = host->defaultBookPageColor();
    hover.setAlphaF(0.2);
    m_button->setHoverBackgroundImage(
        FlatLook::plate(hover, QSizeF(100, 50), QRectF(0, 0, 100, 50), 0));
    connect(m_button, &QAbstractButton::clicked, this, [this] { performAction(); });
    setItem(item);
}

PopupActionMenu *PopupActionMenuItemView::popupMenu() const
{
    // The cast holds because setPopupMenu, the one place that fills this pointer, takes only a
    // PopupActionMenu. The result is null once the menu has been destroyed.
    return static_cast<PopupActionMenu *>(m_popupMenu.data());
}

void PopupActionMenuItemView::setPopupMenu(PopupActionMenu *menu) { m_popupMenu = menu; }

void PopupActionMenuItemView::setItem(const PopupActionMenuItemPtr &item)
{
    m_item = item;
    m_button->setTitle(item ? item->title() : QString());
    m_button->setImage(item ? item->image() : QImage(), Button::State::Normal);
    m_button->setImage(item ? item->image() : QImage(), Button::State::Highlighted);
    m_button->setToolTip(item ? item->tooltip() : QString());
    // Without an item the button stays enabled, which pager views rely on to be pressable.
    m_button->setEnabled(!item || item->enabled());
    // Picture-only items are named by their tooltip for screen readers.
    m_button->setAccessibleName(!item ? QString()
                                : !item->title().isEmpty() ? item->title()
                                                            : item->tooltip());
    // The insets part a picture from its title, so they apply only when both exist: the picture's
    // left inset is -3 and the title's is 6. An entry with just one of them keeps zero insets and
    // stays centred.
    const bool both = item && !item->title().isEmpty() && !item->image().isNull();
    m_button->setTitleEdgeInsets(both ? QMarginsF(6, 0, 0, 0) : QMarginsF());
    m_button->setImageEdgeInsets(both ? QMarginsF(-3, 0, 0, 0) : QMarginsF());
}

QImage PopupActionMenuItemView::image() const
{
    // This is the button's background, the slice of the menu bar, and not the entry's own picture,
    // which setItem puts in the button's image.
    return m_button->backgroundImage(Button::State::Normal);
}

void PopupActionMenuItemView::setImage(const QImage &image)
{
    m_button->setBackgroundImage(image, Button::State::Normal);
}

QImage PopupActionMenuItemView::highlightedImage() const
{
    return m_button->backgroundImage(Button::State::Highlighted);
}

void PopupActionMenuItemView::setHighlightedImage(const QImage &image)
{
    m_button->setBackgroundImage(image, Button::State::Highlighted);
}

QSizeF PopupActionMenuItemView::sizeThatFits() const
{
    const QSizeF fit = m_button->fittingSize();
    return {fit.width() + 20, fit.height()};
}

void PopupActionMenuItemView::performAction()
{
    // Performed by keys, the action runs later still as by keys: a menu it opens takes them.
    const bool keyed = PopupActionMenu::openingByKeys();
    // A block wins over a target and action when an entry has both.
    if (m_item && m_item->actionBlock()) {
        // Copied out because the block runs after this method returns, when the closing menu may
        // already have destroyed this view and its item.
        PopupActionMenuItem::Block block = m_item->actionBlock();
        QlWidgetHost::shared()->asyncTaskManager()->performBlock(
            [keyed, block = std::move(block)] {
                PopupActionMenu::KeyedOpening scope(keyed);
                block();
            },
            0);
    } else if (m_item && m_item->target() && m_item->action()) {
        // The action receives null if this view is gone by the time it runs, so actions must be
        // ready for a null sender.
        QPointer<PopupActionMenuItemView> sender(this);
        // The target is the timer's context object: if it dies before the timer fires, Qt drops
        // the call. The action is captured by copy for the same reason as the block above.
        QTimer::singleShot(0, m_item->target(), [keyed, sender, action = m_item->action()] {
            PopupActionMenu::KeyedOpening scope(keyed);
            action(sender.data());
        });
    }
    // Reached whether or not anything was scheduled, so an entry without a live target or a block
    // still closes the menu.
    if (PopupActionMenu *menu = popupMenu())
        menu->dismissAnimated(true);
}

void PopupActionMenuItemView::resizeEvent(QResizeEvent *) { m_button->setGeometry(rect()); }
