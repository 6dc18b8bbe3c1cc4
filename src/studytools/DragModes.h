// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Three window-wide modes of the study board and one gesture: whether the box tool makes text
// or image boxes ("quillon_textimagemode"), whether a drag on a map note drags it out
// ("quillon_dragdropmode"), what a dropped note becomes ("quillon_draggingcopymode0": 0 one-way
// link, 1 two-way link, 2 copy, 3 move, 4 reference; 4 when unset), and dragging a document
// tab out of the tab bar. The window that changes a mode stores it and posts "Sync..."; the
// boards of the other windows reload it without storing or posting. The text/image mode is set
// by the board itself (QlUIZizidozevuController::setTextImageMode); only its reloading lives
// here. Main thread, except that draggingCopy() may be read anywhere (off the main thread it is
// the board's own value).

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class StripTabBar;
class UserDefaults;
struct Notification;

namespace dragmodes {

// Where the dragged image of a tab starts (window coordinates): the tab's icon centred on the
// tab horizontally, grown by 30 on every side, then as wide as the thumbnail's aspect ratio
// makes it at that height.
QRectF tabImageRect(const QRectF &iconInWindow, const QRectF &tabInWindow, const QSizeF &thumb);

// The board's side of the modes.
class DragModeHost
{
public:
    virtual ~DragModeHost() = default;
    virtual bool textImageMode() const = 0;
    virtual void takeTextImageMode(bool on) = 0; // the field only
    virtual void switchBoxTool() = 0;              // the document pane follows the mode
    virtual void showTextImageButton(bool image) = 0;
    virtual bool dragAndDropMode() const = 0;
    virtual void takeDragAndDropMode(bool on) = 0; // the field only
    virtual qint64 ownDraggingCopy() const = 0;
    virtual void takeOwnDraggingCopy(qint64 mode) = 0;
    // The draft mind map shows and has its own mode.
    virtual bool draftShowing() const = 0;
    virtual qint64 draftDraggingCopy() const = 0;
    virtual void setDraftDraggingCopy(qint64 mode) = 0;
    virtual void refreshNotebookDragButton() = 0;
    virtual bool appStarted() const = 0;
    // Posts a notification with the board as object.
    virtual void post(const QString &name, const QVariantMap &info) = 0;
    // The notification came from this board's window.
    virtual bool ownWindow(const Notification &notification) const = 0;

    // The tab drag: the tab bar shown, the tab infos, a document's thumbnail (null: none) and
    // marking the document as opened from the current notebook.
    virtual StripTabBar *tabBar() const = 0;
    virtual QVariantList tabInfos() const = 0;
    virtual QImage thumbnailOf(const QString &bookmd5) const = 0;
    virtual void setCurrentTopicOfBook(const QString &bookmd5) = 0;
};

class DragModeCommands
{
public:
    DragModeCommands(DragModeHost *host, UserDefaults *defaults);

    void syncTextImageMode(const Notification &notification);
    void setDragAndDropMode(bool on, bool save = true);
    void syncDragDropMode(const Notification &notification);
    void setDraggingCopy(qint64 mode, bool save = true);
    qint64 draggingCopy() const;
    // The drag's start in the tab bar's coordinates: posts "StartDraggingBookTab" for the
    // frontmost tab under it; false when no drag starts.
    bool handleDrag(const QPointF &startInBar);

private:
    DragModeHost *m_host;
    UserDefaults *m_defaults;
};

} // namespace dragmodes
