// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PopupActionMenuItem.h"

PopupActionMenuItemPtr PopupActionMenuItem::itemWithTitleTargetAction(const QString &title,
                                                                      QObject *target,
                                                                      Action action)
{
    return itemWithTitleImageTargetAction(title, QImage(), target, std::move(action));
}

PopupActionMenuItemPtr PopupActionMenuItem::itemWithImageTargetAction(const QImage &image,
                                                                      QObject *target,
                                                                      Action action)
{
    return itemWithTitleImageTargetAction(QString(), image, target, std::move(action));
}

PopupActionMenuItemPtr PopupActionMenuItem::itemWithTitleImageTargetAction(const QString &title,
                                                                           const QImage &image,
                                                                           QObject *target,
                                                                           Action action)
{
    auto item = std::make_shared<PopupActionMenuItem>();
    item->m_target = target;
    item->m_action = std::move(action);
    item->m_title = title;
    item->m_image = image;
    return item;
}

PopupActionMenuItemPtr PopupActionMenuItem::itemWithTitleBlock(const QString &title, Block block)
{
    return itemWithTitleImageBlock(title, QImage(), std::move(block));
}

PopupActionMenuItemPtr PopupActionMenuItem::itemWithImageBlock(const QImage &image, Block block)
{
    return itemWithTitleImageBlock(QString(), image, std::move(block));
}

PopupActionMenuItemPtr PopupActionMenuItem::itemWithTitleImageBlock(const QString &title,
                                                                    const QImage &image,
                                                                    Block block)
{
    auto item = std::make_shared<PopupActionMenuItem>();
    item->m_block = std::move(block);
    item->m_title = title;
    item->m_image = image;
    return item;
}
