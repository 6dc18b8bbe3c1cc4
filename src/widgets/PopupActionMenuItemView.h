// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PopupActionMenuItem.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

class Button;
class PopupActionMenu;

// The button of one menu entry. Its normal and highlighted backgrounds are slices of the
// menu's drawn bar, so a press shows its part of the bar (arrow included) highlighted.
// A tap schedules the entry's action for the next turn of the main event loop (a block
// through the general task runner) and closes the menu at once.
class PopupActionMenuItemView : public QWidget
{
    Q_OBJECT
public:
    // The item may be null (pager views).
    explicit PopupActionMenuItemView(const PopupActionMenuItemPtr &item, QWidget *parent = nullptr);

    PopupActionMenu *popupMenu() const;
    void setPopupMenu(PopupActionMenu *menu);
    Button *button() const { return m_button; }
    PopupActionMenuItemPtr item() const { return m_item; }
    void setItem(const PopupActionMenuItemPtr &item);

    QImage image() const;
    void setImage(const QImage &image);
    QImage highlightedImage() const;
    void setHighlightedImage(const QImage &image);

    // The button's fitting size widened by 20 points.
    virtual QSizeF sizeThatFits() const;

public slots:
    virtual void performAction();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_popupMenu; // the owning menu, held weakly
    Button *m_button;
    PopupActionMenuItemPtr m_item;
};
