// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlPanes.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

struct Notification;
class QlModelTool;
class QlUndoManager;
class QlUICloneController;
class QlWindow;
class QMenuBar;
class QlDragSourceView;
class QlUIKitView;
class WindowActivity;
namespace store {
class UndoManager;
}

// The interface delegate of one window: builds the window and its panes and owns them for the
// window's life. There is one notebook database, so every window's model tool is the
// process-wide one and its undo manager the main context's; no window opens a store of its own.
// Main thread only.
class UIKitBridgeAppDelegate final : public QObject
{
    Q_OBJECT
public:
    explicit UIKitBridgeAppDelegate(QObject *parent = nullptr);
    ~UIKitBridgeAppDelegate() override;

    bool isMain() const { return m_isMain; }
    void setIsMain(bool main) { m_isMain = main; }

    // Builds the window and its panes, enters the registry and becomes the active window.
    void sceneDidFinishLaunching();
    // Leaves the registry and closes the window.
    void sceneWillTerminate();

    QlWindow *window() const;
    QlRootController *rootViewController() const { return m_panes.root; }
    // The board and the document pane are made the first time they are asked for or a post
    // they must hear comes (a notebook or document opening, a command of theirs).
    QlDocumentPane *readerController() const;
    QlStudyBoard *zizidozevuController() const;
    // The same when made, without making them: for questions an absent pane answers by
    // itself (nothing open, nothing to save).
    QlDocumentPane *existingReaderController() const { return m_panes.documentPane; }
    QlStudyBoard *existingZizidozevuController() const { return m_panes.studyBoard; }
    QWidget *rootView() const;
    std::shared_ptr<QlModelTool> dbTool() const;
    QlUndoManager *cvundoManager() const;
    // The open project package's folder (stream mode), empty while none is open.
    QString storePath() const { return m_storePath; }

    // Stream mode, fixed when the window starts: the window works on one project package at a
    // time, with a model tool and an undo manager of its own over the package's store.
    bool streamMode() const { return m_stream; }
    // "OpenStudySet" {"storePath"}: closes the open package and notebook, binds the window to
    // the package's store and opens its latest notebook. Answers whether it opened.
    bool openStudySet(const QString &packagePath);
    // "CloseStudySet": saves and drops the package's tool, undo manager and path.
    void closeStudySet();
    QlUICloneController *cloneController() const { return m_clone; }

    // The delegate's routing rule.
    bool checkNotifyObject(const Notification *notification) const;

    // Interprets an app link in this window. Links that change data or run maintenance ask the
    // user first when `fromOutside` (another program handed them over).
    void appCallFromUrl(const QUrl &url, bool fromOutside);
    // Posts "FocusNoteInDigestView" for the note.
    void delayFocusNote(const QString &noteid);

    // Drag and drop and activities of the window (nullptr before the window is built).
    QlUIKitView *hostView() const;
    QlDragSourceView *dragSourceView() const;
    WindowActivity *windowActivity() const { return m_activity.get(); }

signals:
    // The window is about to close: `lastWindow` when closing it quits the application, so
    // the window is still open at the end and reopens at the next start; otherwise it is
    // closed for good. Sent once the shell has decided, before the window leaves the registry.
    void sceneWillClose(bool lastWindow);

private:
    void fixNotebook(const QString &topicid);
    void recoverLostNotebooks();
    // After the repair: the panes showing a notebook it made again take its record.
    void showRecoveredNotebooks(const QStringList &topicids);
    void openNotebook(const QString &topicid);
    void openNote(const QString &noteid);
    void makeStudyPanes();
    void placeStudyBoard(bool late);

    bool m_isMain = false;
    QPointer<QlWindow> m_window;
    QlWindowPanes m_panes;
    bool m_studyPanesWanted = false; // the board and document pane are still to be made
    QString m_studyPanesFor;         // the post that made them, if one did
    // The library's child views when the window was built: the board goes above them and
    // under any made later, as if it had been made with the window.
    QList<QPointer<QObject>> m_libraryChildren;
    QlUICloneController *m_clone = nullptr;
    // Drag and drop and activities of the window; the two views belong to the host widget.
    QPointer<QObject> m_hostView;
    QPointer<QObject> m_dragSource;
    std::unique_ptr<WindowActivity> m_activity;
    bool m_stream = false;
    QString m_storePath;
    std::shared_ptr<QlModelTool> m_streamTool;
    QPointer<QlUndoManager> m_streamUndo;
};
