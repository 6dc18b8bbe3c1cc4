// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PopupActionMenuItem.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QPainter;
class QPainterPath;
class PopupActionMenu;
class PopupActionMenuItemView;
class PopupActionMenuPagenatorView;

enum PopupActionMenuArrowDirection : quint64 {
    PopupActionMenuArrowDirectionDefault = 0,
    PopupActionMenuArrowDirectionUp = 1,    // arrow on top, menu below the target
    PopupActionMenuArrowDirectionDown = 2,  // arrow at the bottom, menu above the target
    PopupActionMenuArrowDirectionLeft = 3,  // arrow on the left, menu right of the target
    PopupActionMenuArrowDirectionRight = 4, // arrow on the right, menu left of the target
};

// Appearance callbacks; every method is optional. Borrowed by the menu.
class PopupActionMenuDelegate
{
public:
    virtual ~PopupActionMenuDelegate() = default;
    virtual void popupMenuWillAppear(PopupActionMenu *) {}
    virtual void popupMenuDidAppear(PopupActionMenu *) {}
    virtual void popupMenuWillDisappear(PopupActionMenu *) {}
    virtual void popupMenuDidDisappear(PopupActionMenu *) {}
};

// The horizontal context menu: a dark rounded bar of buttons with an arrow pointing at a
// target rectangle of a host view. Items that do not fit the room are split into pages with
// pager arrows at the ends. One menu is on screen at a time: showing one closes the current
// one, and the class remembers the tag and time of the last dismissal of the current menu.
// A press outside the current menu closes it unless lockDate lies in the future.
//
// Geometry is in points in the host view's coordinates; frames are rounded to whole points.
// The menu is a child widget of the host while shown and leaves it (unparented, hidden) when
// dismissed; whoever made it owns it then. Main thread only.
class PopupActionMenu : public QWidget
{
    Q_OBJECT
public:
    explicit PopupActionMenu(const QList<PopupActionMenuItemPtr> &items, QWidget *parent = nullptr);
    ~PopupActionMenu() override;

    static PopupActionMenu *currentMenu();
    // The shell's exceptions to closing on an outside press (a guided tour playing, a range
    // drag): while the guard answers false for a press, the current menu stays open.
    static void setOutsidePressGuard(std::function<bool(QWidget *pressed)> guard);
    static qint64 dismissingViewTag();
    static double dismissingDate(); // seconds since 1970, 0 before any dismissal

    bool isVisible() const { return m_visible; }
    PopupActionMenuDelegate *delegate() const { return m_delegate; }
    void setDelegate(PopupActionMenuDelegate *delegate) { m_delegate = delegate; }
    QList<PopupActionMenuItemPtr> items() const { return m_items; }
    void setItems(const QList<PopupActionMenuItemPtr> &items);
    double height() const { return m_height; }
    void setHeight(double height);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r) { m_cornerRadius = r; }
    double arrowSize() const { return m_arrowSize; }
    void setArrowSize(double s) { m_arrowSize = s; }
    quint64 arrowDirection() const { return m_arrowDirection; }
    void setArrowDirection(quint64 d) { m_arrowDirection = d; }
    double margin() const { return m_margin; }
    void setMargin(double m) { m_margin = m; }
    QColor color() const { return m_color; }
    void setColor(const QColor &c) { m_color = c; }
    QColor highlightedColor() const { return m_highlightedColor; }
    void setHighlightedColor(const QColor &c) { m_highlightedColor = c; }
    QDateTime lockDate() const { return m_lockDate; }
    void setLockDate(const QDateTime &date) { m_lockDate = date; }
    std::function<void()> dimissBlock() const { return m_dismissBlock; }
    void setDimissBlock(std::function<void()> block) { m_dismissBlock = std::move(block); }
    QWidget *view() const { return m_view.data(); }
    quint64 page() const { return m_page; }
    quint64 actualArrorDirection() const { return m_actualDirection; }
    QList<PopupActionMenuItemView *> itemViews() const { return m_itemViews; }
    QList<QList<PopupActionMenuItemView *>> groupedItemViews() const { return m_grouped; }
    QList<PopupActionMenuItemView *> visibleItemViews() const { return m_visibleViews; }
    QPointF arrowPoint() const { return m_arrowPoint; }
    QMarginsF popupMenuInsets() const { return m_insets; }
    void setPopupMenuInsets(const QMarginsF &insets) { m_insets = insets; }
    QRectF targetRect() const { return m_targetRect; }
    QRectF targetWinRect() const;
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    // The frame the menu was given, in host coordinates (kept in doubles).
    QRectF menuFrame() const { return m_frame; }

    void showInView(QWidget *host, const QRectF &targetRect, bool animated);
    void dismissAnimated(bool animated);
    void updateWithTargetRect(const QRectF &targetRect);
    void showPage(quint64 page);
    void showPreviousPage();
    void showNextPage();

    // The keys. A menu shown while it is asked for by keys (the Menu key or Shift+F10 in the
    // same turn, or inside a KeyedOpening) takes them at once on its first entry, shown pressed
    // and its button focused; takeKeys does so for a menu already shown. While they are in it,
    // Left, Right, Tab and Shift+Tab move along the entries that can act, across pages, Home
    // and End go to the first and last of the page, Return, Enter or Space performs the entry and Escape
    // closes the menu, each giving the keys back to the control that had them. A menu opened
    // by a click takes no key at all. handleKey answers whether the key was the menu's.
    void takeKeys();
    bool handleKey(const QKeyEvent *key);
    // The entry the keys are on, or null when they are not in the menu.
    PopupActionMenuItemView *keyedItemView() const;
    // A key the menu answers while the keys are in it.
    static bool isMenuKey(const QKeyEvent *key);
    // Watches the application for context menus asked for by keys (installed once, by the
    // composition).
    static void watchKeyboardOpenings();
    static bool openingByKeys();
    // While one stands with `keyed` true, a menu shown takes the keys.
    class KeyedOpening
    {
    public:
        explicit KeyedOpening(bool keyed = true);
        ~KeyedOpening();
        KeyedOpening(const KeyedOpening &) = delete;
        KeyedOpening &operator=(const KeyedOpening &) = delete;

    private:
        bool m_keyed;
    };

    // Drawing: the whole bar in one state, as the item views' backgrounds are cut from it.
    QImage popupMenuImageWithHighlighted(bool highlighted);
    // The outline of the bar and its arrow, in the menu's coordinates: the menu fills it in
    // the page colour under its item views, so that what lies beneath never shows through.
    QPainterPath backdropPath() const;

protected:
    // A dialog that blocks the menu's window closes the menu: its commands act on what the
    // dialog is about to change, and it would stand beside the dialog over the page.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // The views the menu makes; a subclass may make its own kinds.
    virtual PopupActionMenuItemView *createItemView(const PopupActionMenuItemPtr &item);
    virtual PopupActionMenuPagenatorView *createPagenatorView(int direction);

    virtual void drawHeadInRect(QPainter &p, const QRectF &rect, double radius, bool highlighted);
    virtual void drawTailInRect(QPainter &p, const QRectF &rect, double radius, bool highlighted);
    virtual void drawBodyInRect(QPainter &p, const QRectF &rect, bool first, bool last,
                                bool highlighted);
    virtual void drawArrowInRect(QPainter &p, const QRectF &rect, quint64 direction,
                                 bool highlighted);
    void drawSeparatorInRect(QPainter &p, const QRectF &rect);
    void drawArrowAtPoint(QPainter &p, QPointF point, double size, quint64 direction,
                          bool highlighted);

public:
    // Paths of the pieces, in the menu's coordinates.
    static QPainterPath headPathInRect(const QRectF &rect, double radius);
    static QPainterPath tailPathInRect(const QRectF &rect, double radius);
    static QPainterPath bodyPathInRect(const QRectF &rect);
    static QPainterPath arrowPathInRect(const QRectF &rect, quint64 direction);
    // The arrow's rectangle for an arrow point, kept clear of the rounded ends.
    QRectF arrowRectAtPoint(QPointF point, double size, quint64 direction) const;

    // The direction Default resolves to, and the width the pages may take, for a host size.
    // The fallback to the sides takes the side with more room and bounds the pages by that
    // same room, so the menu never runs out of the host.
    static quint64 resolveDirection(quint64 asked, const QRectF &target, const QSizeF &host,
                                    double height, double arrowSize, const QMarginsF &insets);
    static double widthBudget(quint64 direction, const QRectF &target, const QSizeF &host,
                              double margin, const QMarginsF &insets);

private:
    void groupItemViewsWithMaximumWidth(double budget);
    void layoutVisibleItemViews();
    void updatePopupMenuFrameAndArrowPosition();
    void updatePopupMenuImage();
    void resetView(PopupActionMenuItemView *view);
    void finishDismiss();
    void unregisterOutsideFilter();
    QList<PopupActionMenuItemView *> keyableViews() const;
    void keyTo(PopupActionMenuItemView *view);
    void leaveKeys(bool giveBack);
    void moveKeys(int step);

    bool m_visible = false;
    PopupActionMenuDelegate *m_delegate = nullptr;
    QList<PopupActionMenuItemPtr> m_items;
    double m_height = 36;
    double m_cornerRadius = 8;
    double m_arrowSize = 9;
    quint64 m_arrowDirection = PopupActionMenuArrowDirectionDefault;
    double m_margin = 2;
    QColor m_color{0, 0, 0, 204};
    QColor m_highlightedColor;
    QDateTime m_lockDate;
    std::function<void()> m_dismissBlock;
    QPointer<QWidget> m_view;
    quint64 m_page = 0;
    quint64 m_actualDirection = 0;
    QList<PopupActionMenuItemView *> m_itemViews;
    QList<QList<PopupActionMenuItemView *>> m_grouped;
    QList<PopupActionMenuItemView *> m_visibleViews;
    QList<QRectF> m_visibleFrames;
    QPointF m_arrowPoint;
    QMarginsF m_insets{10, 10, 10, 10};
    QRectF m_targetRect;
    QRectF m_frame;
    qint64 m_tag = 0;
    int m_filterToken = 0;
    QObject *m_wheelWatch = nullptr; // closes the menu when a scroll starts; child of the menu
    QPointer<PopupActionMenuItemView> m_keyed;
    QPointer<QWidget> m_keysFrom; // had the keys before they came into the menu
};

