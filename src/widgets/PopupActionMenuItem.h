// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class PopupActionMenuItemView;

// One entry of a popup action menu: what it shows (a title, an image or both, a tooltip) and
// what it does (a block, or an action sent to a target with the tapped item view as sender).
// The target is held weakly: once it dies a tap only closes the menu.
class PopupActionMenuItem
{
public:
    using Action = std::function<void(PopupActionMenuItemView *sender)>;
    using Block = std::function<void()>;

    static std::shared_ptr<PopupActionMenuItem> itemWithTitleTargetAction(const QString &title,
                                                                          QObject *target,
                                                                          Action action);
    static std::shared_ptr<PopupActionMenuItem> itemWithImageTargetAction(const QImage &image,
                                                                          QObject *target,
                                                                          Action action);
    static std::shared_ptr<PopupActionMenuItem>
    itemWithTitleImageTargetAction(const QString &title, const QImage &image, QObject *target,
                                   Action action);
    static std::shared_ptr<PopupActionMenuItem> itemWithTitleBlock(const QString &title,
                                                                   Block block);
    static std::shared_ptr<PopupActionMenuItem> itemWithImageBlock(const QImage &image,
                                                                   Block block);
    static std::shared_ptr<PopupActionMenuItem>
    itemWithTitleImageBlock(const QString &title, const QImage &image, Block block);

    // Our own monochrome picture of a menu command by name ("comment", "trash", ...): its
    // symbol drawn in `colour` on a clear 30-point square at `scale`; a dot for a name not known.
    static QImage symbolImage(const QString &name, const QColor &colour, qreal scale);

    QVariant userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant &info) { m_userInfo = info; }
    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &tooltip) { m_tooltip = tooltip; }
    QObject *target() const { return m_target.data(); }
    void setTarget(QObject *target) { m_target = target; }
    const Action &action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    const Block &actionBlock() const { return m_block; }
    void setActionBlock(Block block) { m_block = std::move(block); }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    // A command that cannot run here is shown greyed and cannot be pressed.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    QVariant m_userInfo;
    QString m_tooltip;
    QPointer<QObject> m_target;
    Action m_action;
    Block m_block;
    QString m_title;
    QImage m_image;
    bool m_enabled = true;
};

using PopupActionMenuItemPtr = std::shared_ptr<PopupActionMenuItem>;
