// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PopupActionMenuItem.h"

#include <QFont>
#include <QHash>
#include <QPainter>

// Builds the entries of a popup menu and draws the small symbol pictures they can carry. The
// shorter factories fill in an empty title or a null image and forward to one of two full ones, so
// a new entry holds either a target with an action or a block, never both. PopupActionMenuItemView
// later reads the entry to label its button and to decide what a tap runs.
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
    // Kept in a QPointer, so the entry neither owns the target nor keeps it alive. A null target
    // is accepted, but the action then has nowhere to go and is not run.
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
    // The target and action stay unset. A tap looks at the block first, so a target and action
    // added later have no effect while this block is set.
    item->m_block = std::move(block);
    item->m_title = title;
    item->m_image = image;
    return item;
}

QImage PopupActionMenuItem::symbolImage(const QString &name, const QColor &colour, qreal scale)
{
    // Built once on the first call and shared by later ones.
    static const QHash<QString, QString> symbols{
        {QStringLiteral("drag"), QStringLiteral("\u2725")},
        {QStringLiteral("comment"), QStringLiteral("\u270e")},
        {QStringLiteral("sketch"), QStringLiteral("\u270f")},
        {QStringLiteral("audio"), QStringLiteral("\u266b")},
        {QStringLiteral("speech"), QStringLiteral("\u266a")},
        {QStringLiteral("dictionary"), QStringLiteral("\u2630")},
        {QStringLiteral("share"), QStringLiteral("\u21ea")},
        {QStringLiteral("editcard"), QStringLiteral("\u270e")},
        {QStringLiteral("color"), QStringLiteral("\u25d0")},
        {QStringLiteral("tag"), QStringLiteral("#")},
        {QStringLiteral("mindmap"), QStringLiteral("\u2637")},
        {QStringLiteral("cut"), QStringLiteral("\u2702")},
        {QStringLiteral("copy"), QStringLiteral("\u2750")},
        {QStringLiteral("paste"), QStringLiteral("\u21e9")},
        {QStringLiteral("indent_left"), QStringLiteral("\u21e4")},
        {QStringLiteral("indent_right"), QStringLiteral("\u21e5")},
        {QStringLiteral("reviewmenu"), QStringLiteral("\u2605")},
        {QStringLiteral("reviewadd"), QStringLiteral("\u2606")},
        {QStringLiteral("trash"), QStringLiteral("\u2716")},
        {QStringLiteral("plus"), QStringLiteral("\u271a")}};
    // The side is 30 points times the scale: 30 pixels at scale 1, 60 at scale 2.
    QImage image(QSize(30, 30) * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that drawing below is in points and the 30 by 30
    // rectangle covers the whole image at any scale.
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined pixels, so without this the ground around the symbol would be
    // noise.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("DejaVu Sans"));
    // Counted in the painter's units, so the glyph grows with the picture: 20 becomes 40 device
    // pixels at scale 2.
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(colour);
    // The lookup is exact and case-sensitive: "Trash" is not "trash" and gets the dot.
    p.drawText(QRectF(0, 0, 30, 30), Qt::AlignCenter, symbols.value(name, QStringLiteral("\u2022")));
    return image;
}
