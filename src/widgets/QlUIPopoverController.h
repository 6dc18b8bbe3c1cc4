// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>

#include <QObject>
#include <QPointer>

class QlUIPopoverController;

// Callbacks re-sent by the popover facade with the facade as argument; all optional.
class QlUIPopoverControllerDelegate
{
public:
    virtual ~QlUIPopoverControllerDelegate() = default;
    // Asked before the user closes the popover by pressing outside it.
    virtual bool popoverControllerShouldDismissPopover(QlUIPopoverController *) { return true; }
    virtual void popoverControllerDidPresentPopover(QlUIPopoverController *) {}
    virtual void popoverControllerDidDismissPopover(QlUIPopoverController *) {}
};

// The one class through which panes show popovers. It wraps one popover for its whole life,
// chosen at creation: the system kind (mode 0 or below) or the arrow kind (mode 1 and above).
// On this platform both kinds are drawn by PopoverWindow; they differ in that only the arrow
// kind honours preferDialogPresent. The popover's background and navigation content take the
// shell's background, header, tint and text colours at creation and again on every
// "RefreshTheme". The content controller is borrowed.
class QlUIPopoverController final : public QObject, private PopoverWindowDelegate
{
    Q_OBJECT
public:
    // Chooses the kind by the screen: arrow when the host window is narrower than 640 points
    // or the device is not tablet-sized, system otherwise.
    static QlUIPopoverController *initWithContentViewController(ViewController *content,
                                                                QObject *parent = nullptr);
    static QlUIPopoverController *initWithContentViewControllerWyMode(ViewController *content,
                                                                      bool wyMode,
                                                                      QObject *parent = nullptr);
    // The form scripts get: always the arrow kind.
    static QlUIPopoverController *initForScript(ViewController *content, QObject *parent = nullptr);
    QlUIPopoverController(ViewController *content, qint64 exWyMode, QObject *parent = nullptr);
    ~QlUIPopoverController() override;

    bool usesArrowPopover() const { return m_arrowMode; }
    PopoverWindow *popover() const { return m_popover; }

    QlUIPopoverControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QlUIPopoverControllerDelegate *delegate) { m_delegate = delegate; }
    bool preferDialogPresent() const { return m_preferDialog; }
    void setPreferDialogPresent(bool on) { m_preferDialog = on; }
    qint64 preferScrollViewMode() const { return m_preferScrollViewMode; }
    void setPreferScrollViewMode(qint64 mode) { m_preferScrollViewMode = mode; }
    QWidget *contentScrollView() const { return m_contentScrollView; }
    void setContentScrollView(QWidget *view) { m_contentScrollView = view; }
    ViewController *parentController() const { return m_parentController; }
    void setParentController(ViewController *c) { m_parentController = c; }
    ViewController *presentController() const { return m_presentController; }
    void setPresentController(ViewController *c) { m_presentController = c; }

    ViewController *contentViewController() const;
    QSize popoverContentSize() const;
    void setPopoverContentSize(QSize size);
    QList<QWidget *> passthroughViews() const;
    void setPassthroughViews(const QList<QWidget *> &views);
    bool isPopoverVisible() const;

    // A `view` that is not a live widget (deleted, or never one) anchors to the host window:
    // the popover stands centred in it.
    void presentPopoverFromRect(const QRect &rect, QWidget *view, PopoverArrows directions,
                                bool animated);
    // Points at `anchor`'s bounds when it is a live widget of `view`'s window. Any other anchor
    // (none, a menu action, another window's widget, a deleted one) anchors to the window.
    void presentPopoverFromAnchor(const QObject *anchor, QWidget *view, PopoverArrows directions,
                                  bool animated);
    // A bar item is a widget on this platform; the popover points at its whole rectangle.
    void presentPopoverFromBarButtonItem(QWidget *item, PopoverArrows directions, bool animated);
    // `anchor`'s bounds in `view`'s coordinates, or a null rectangle when it is not a live
    // widget of that window: the safe way to turn a command's sender into a rectangle.
    static QRect anchorRect(const QObject *anchor, const QWidget *view);
    void dismissPopoverAnimated(bool animated);
    // Closes a popover its owner has already let go of: no delegate call reaches the owner
    // any more, and the facade is deleted once the close has run. Nothing for nullptr.
    static void dismissAndRelease(QlUIPopoverController *popover, bool animated);

    // Accepted and ignored: the popover keeps its own colours and corners.
    void configureFlatPopoverWithBackgroundColor(const QColor &color, double cornerRadius);
    void setPopoverPreferContentSize(QSize size);
    QSize popoverPreferContentSize() const;

private:
    void applyTheme();
    bool popoverShouldDismiss(PopoverWindow *) override;
    void popoverDidPresent(PopoverWindow *) override;
    void popoverDidDismiss(PopoverWindow *) override;

    PopoverWindow *m_popover = nullptr; // child
    bool m_arrowMode = false;
    QlUIPopoverControllerDelegate *m_delegate = nullptr;
    bool m_preferDialog = false;
    qint64 m_preferScrollViewMode = 0;
    QPointer<QWidget> m_contentScrollView;
    QPointer<ViewController> m_parentController;
    QPointer<ViewController> m_presentController;
};
