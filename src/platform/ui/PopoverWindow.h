// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;
class ViewController;
class PopoverWindow;

// Directions the arrow may point in. Up means the arrow sits on the popover's top edge and
// points up at the rectangle, so the popover lies below it.
enum class PopoverArrow : unsigned {
    None = 0,
    Up = 1,
    Down = 2,
    Left = 4,
    Right = 8,
    Any = 15,
};
Q_DECLARE_FLAGS(PopoverArrows, PopoverArrow)
Q_DECLARE_OPERATORS_FOR_FLAGS(PopoverArrows)

// Callbacks of a popover; every method has a default. Borrowed by the popover.
class PopoverWindowDelegate
{
public:
    virtual ~PopoverWindowDelegate() = default;
    // Asked before a dismissal the user started (an outside press).
    virtual bool popoverShouldDismiss(PopoverWindow *) { return true; }
    virtual void popoverDidPresent(PopoverWindow *) {}
    // Reported after a dismissal the user started; dismiss() called by code reports nothing.
    virtual void popoverDidDismiss(PopoverWindow *) {}
};

// Where a popover goes: its frame in window coordinates (arrow included), the direction of
// its arrow and the arrow tip's offset along the edge that carries it.
struct PopoverPlacement
{
    QRect frame;
    PopoverArrow arrow = PopoverArrow::None;
    int arrowOffset = 0;
};

// A popover drawn inside the anchor's window: a rounded panel with an arrow pointing at a
// rectangle, or a centred dialog over a dimmed window with a fade-and-scale entrance. The
// panel is a child widget of the window, so it is clipped to it and moves with it.
// An outside press closes it (asking the delegate first) unless it lands on a passthrough
// widget. The content controller is borrowed; its view is re-parented into the panel while
// shown and given back (unparented) when the popover closes. Main thread only.
// Before a panel holding the keys hides, hands them back to `before` (where they were when it
// showed) when that can take them, else to no control: hidden with them, the panel would pass
// them on along the window's Tab chain to whatever control comes next, wherever it stands.
void returnFocusFrom(QWidget *closing, QWidget *before);
// Tab and Shift+Tab inside a panel laid over its window: the keys go round the panel's own
// controls in the window's tab order, wrapping at its ends, and never on to the panes behind
// it. False (nothing moved) when the keys are not inside `scope`.
bool moveFocusWithin(QWidget *scope, bool next);
// A panel laid over its window as a popover (a popover's panel, the root's own popover, a
// menu of buttons) carries this property, true.
inline constexpr char kPopoverPanelProperty[] = "popoverPanel";
// Whether `focus` lies in a shown popover panel: while it does, the keys a control types or
// presses with (Tab, Return, Space, arrows) are the popover's, not the window's commands.
bool popoverHoldsFocus(const QWidget *focus);

class PopoverWindow final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kArrowDepth = 13;
    static constexpr int kArrowWidth = 26;
    static constexpr int kCornerRadius = 9;
    static constexpr int kWindowMargin = 6;

    explicit PopoverWindow(ViewController *content, QObject *parent = nullptr);
    ~PopoverWindow() override;

    ViewController *contentViewController() const { return m_content; }
    void setDelegate(PopoverWindowDelegate *delegate) { m_delegate = delegate; }
    PopoverWindowDelegate *delegate() const { return m_delegate; }

    // Empty: the content's preferred size, else 320 × 480.
    QSize contentSize() const;
    void setContentSize(QSize size);
    QList<QWidget *> passthroughViews() const;
    void setPassthroughViews(const QList<QWidget *> &views);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    // Nothing when `view` is not a live widget.
    void presentFromRect(const QRect &rect, QWidget *view, PopoverArrows permitted, bool animated);
    // Centred in the window of `host`, without an arrow or a dimmed backdrop: for a popover
    // whose anchor is gone or lies outside that window.
    void presentInWindow(QWidget *host, bool animated);
    // Centred in the window of `host` (or the active window when null), always animated
    // unless `animated` is false.
    void presentAsDialog(QWidget *host, bool animated);
    void dismiss(bool animated);
    bool isVisible() const { return m_visible; }
    bool isDialog() const { return m_dialog; }

    // The panel on screen (null while hidden); for layout checks and screenshots.
    QWidget *panel() const;
    PopoverPlacement placement() const { return m_placement; }

    // The hairline a popover's body is outlined with, over `background`; a sheet of its own
    // window draws the same, so that a white sheet does not run into a white page under it.
    static QColor edgeColor(const QColor &background);
    // Dims `window` behind `sheet` (a window-modal sheet of its own) as it dims the window
    // behind a dialog-form popover, until the sheet hides or goes; follows the window's size.
    static void dimWindowBehind(QWidget *window, QWidget *sheet);
    // Shows `sheet` as a window-modal sheet over the middle of `window`: the window behind is
    // dimmed (unless `dimBehind` is false, for a caller that lays its own dimming) and the sheet
    // is outlined with the popovers' hairline, so that it stands apart from the page under it.
    // Every sheet of its own window is shown this way.
    static void presentSheet(QWidget *sheet, QWidget *window, bool dimBehind = true);
    // Outlines `sheet` with the hairline, over whatever its content paints; once a sheet.
    static void outlineSheet(QWidget *sheet);

    // The placement rule: tries the permitted directions in the order Up (below the anchor),
    // Down (above), Left (right of it), Right (left of it), taking the first where the whole
    // content fits inside the window less a margin; else the one with the most room, with
    // the content shrunk to that room. The arrow stays clear of the rounded corners.
    static PopoverPlacement place(const QRect &anchor, QSize content, QSize window,
                                  PopoverArrows permitted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(QWidget *window, bool animated);
    void finishDismiss(bool reportToDelegate, bool animated);
    void watchAnchor(bool on);
    void layoutPanel();
    // Gives the keys to the panel as it shows and keeps them there while it stays.
    void takeKeys();

    QPointer<ViewController> m_content;
    PopoverWindowDelegate *m_delegate = nullptr;
    QSize m_contentSize;
    QList<QPointer<QWidget>> m_passthrough;
    QColor m_background{Qt::white};
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_backdrop;
    QPointer<QWidget> m_anchorView;
    // Where the keys were when the popover showed: they go back there when it closes.
    QPointer<QWidget> m_returnFocus;
    QList<QPointer<QWidget>> m_anchorChain;
    QRect m_anchorRect;
    PopoverArrows m_permitted;
    PopoverPlacement m_placement;
    QMetaObject::Connection m_focusWatch;
    int m_filterToken = 0;
    bool m_visible = false;
    bool m_dialog = false;
};
