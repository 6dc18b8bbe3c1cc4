// SPDX-License-Identifier: AGPL-3.0-or-later
// The registry of windows: which interface delegate serves a window, its controllers and
// services, and which window is active.
#include "AppDelegate.h"

#include "CheckNotify.h"
#include "QlPanes.h"
#include "QlWindow.h"
#include "Reachability.h"
#include "UIKitBridgeAppDelegate.h"
#include "WindowFrame.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

QString AppDelegate::documentPath() const
{
    if (!m_env.documentPath.isEmpty())
        return m_env.documentPath;
    return AppFolders::documentsFolder();
}

QString AppDelegate::cachePath() const
{
    return AppFolders::cacheFolder();
}

QString AppDelegate::tempPath() const
{
    return AppFolders::temporaryFolder();
}

QString AppDelegate::appGroupContainer() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/TQ7WX4N2KD.ambrel.corvanelle");
}

QString AppDelegate::GetUUID() const
{
    return QlAppServices::instance().GetUUID();
}

void AppDelegate::rawSetUppercaseTitle(bool on)
{
    m_uppercaseTitle = on;
    m_defaults->setBoolForKey(!on, QStringLiteral("quillon_nouppercasetitle"));
}

void AppDelegate::setMetalSupported(bool on)
{
    // Stored for the next start; the renderer of this run stays as it was chosen at launch.
    m_defaults->setBoolForKey(on, QStringLiteral("quillon_metalenable"));
}

bool AppDelegate::appInBackground(QlWindow *window)
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    QlWindow *w = d ? d->window() : nullptr;
    // The main window is the one the user last worked in. A dialog of ours or another program
    // in front takes the keyboard from it but leaves it in view, so it stays in front for
    // layout and refreshes (without a window manager the keyboard may never come back to
    // it); another of our windows made main, or hiding or minimising it, puts it behind.
    return !w || !w->isVisible() || w->isMinimized() || w != this->window();
}

QList<QlWindow *> AppDelegate::windowsInActive() const
{
    QList<QlWindow *> out;
    for (UIKitBridgeAppDelegate *d : m_delegates) {
        if (d->window())
            out << d->window();
    }
    return out;
}

namespace {
// The main window's frame, saved under its autosave name.
const QString kMainFrameKey = QStringLiteral("NSWindow Frame Corvanelle Pro");
} // namespace

void AppDelegate::sceneDidStart(UIKitBridgeAppDelegate *delegate)
{
    // The main window comes back where the user left it, and fills its screen the first time;
    // further windows keep the default size (scene windows restore their own state).
    if (delegate->isMain() && delegate->window()) {
        if (!WindowFrame::restore(delegate->window(), m_defaults->objectForKey(kMainFrameKey)))
            WindowFrame::fillScreen(delegate->window());
    }
    if (!m_delegates.contains(delegate)) {
        QList<UIKitBridgeAppDelegate *> set = m_delegates; // replaced whole, never changed in place
        set << delegate;
        m_delegates = set;
    }
    m_activeDelegate = delegate;
    // The main window starts in the theme's colours as a theme change paints them: its menu bar
    // and title bar over the dark header the library shows under them.
    if (delegate->isMain() && delegate->window())
        refreshTheme();
    emit sceneStarted(delegate);
    // The network's state is first wanted after the window is up: its plug-ins load then.
    if (delegate->isMain() && m_reachability)
        QTimer::singleShot(0, m_reachability.get(), &Reachability::watchSystem);
    if (delegate->isMain())
        QTimer::singleShot(0, this, [this] { refreshStoreStatistics(); });
}

void AppDelegate::sceneDidEnd(UIKitBridgeAppDelegate *delegate)
{
    if (delegate->isMain() && delegate->window())
        m_defaults->setObjectForKey(WindowFrame::saved(delegate->window()), kMainFrameKey);
    QList<UIKitBridgeAppDelegate *> set = m_delegates;
    set.removeAll(delegate);
    m_delegates = set;
    if (m_activeDelegate == delegate)
        m_activeDelegate = nullptr;
}

UIKitBridgeAppDelegate *AppDelegate::openNewWindow()
{
    auto *scene = new UIKitBridgeAppDelegate(this);
    scene->sceneDidFinishLaunching();
    if (scene->window())
        scene->window()->show();
    return scene;
}

UIKitBridgeAppDelegate *AppDelegate::sceneDelegateFromWindow(const QObject *window) const
{
    if (!window && m_activeDelegate)
        return m_activeDelegate;
    if (window) {
        for (UIKitBridgeAppDelegate *d : m_delegates) {
            if (d->window() == window)
                return d;
        }
    }
    return m_activeDelegate ? m_activeDelegate.data() : m_mainDelegate.data();
}

QlRootController *AppDelegate::rootViewController(const QObject *window) const
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d ? d->rootViewController() : nullptr;
}

QWidget *AppDelegate::rootView(const QObject *window) const
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d ? d->rootView() : nullptr;
}

QlDocumentPane *AppDelegate::readerViewController(const QObject *window) const
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d ? d->readerController() : nullptr;
}

QlDocumentPane *AppDelegate::madeReaderViewController(const QObject *window) const
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d ? d->existingReaderController() : nullptr;
}

QlStudyBoard *AppDelegate::madeZizidozevuController(const QObject *window) const
{
    if (!qobject_cast<const QlWindow *>(window))
        window = nullptr;
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d ? d->existingZizidozevuController() : nullptr;
}

QlStudyBoard *AppDelegate::zizidozevuController(const QObject *window) const
{
    // Scripts may pass any object: only a window selects a window.
    if (!qobject_cast<const QlWindow *>(window))
        window = nullptr;
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d ? d->zizidozevuController() : nullptr;
}

QObject *AppDelegate::bookshelfController(const QObject *window) const
{
    QlRootController *root = rootViewController(window);
    return root ? root->shelfController() : nullptr;
}

QObject *AppDelegate::bookViewController(const QObject *window) const
{
    QlDocumentPane *pane = readerViewController(window);
    return pane ? pane->currentBookViewController() : nullptr;
}

QObject *AppDelegate::suggestionController(const QObject *window) const
{
    QlDocumentPane *pane = readerViewController(window);
    return pane ? pane->suggestionController() : nullptr;
}

std::shared_ptr<QlModelTool> AppDelegate::dbTool(const QObject *window) const
{
    if (UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window); d && d->streamMode())
        return d->dbTool();
    return QlModelTool::globalInstance();
}

QlUndoManager *AppDelegate::undoManager(const QObject *window) const
{
    if (UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window); d && d->streamMode() && !d->storePath().isEmpty())
        return d->cvundoManager();
    return existingMainContext() ? QlUndoManager::sharedInstance() : nullptr;
}

bool AppDelegate::isStream() const
{
    return m_defaults && m_defaults->boolForKey(QStringLiteral("quillon_streammode"));
}

QString AppDelegate::storePath(const QObject *window) const
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(window);
    return d && d->streamMode() ? d->storePath() : QString();
}

QString AppDelegate::studyPath(const QObject *window) const
{
    const QString package = storePath(window);
    return package.isEmpty() ? documentPath() : package;
}

QString AppDelegate::currentTag(const QObject *window) const
{
    QlRootController *root = rootViewController(window);
    return root ? root->currentTag() : QString();
}

QlRootController *AppDelegate::rootViewController() const
{
    return m_mainDelegate ? m_mainDelegate->rootViewController() : nullptr;
}

QlDocumentPane *AppDelegate::readerViewController() const
{
    return m_mainDelegate ? m_mainDelegate->readerController() : nullptr;
}

QlStudyBoard *AppDelegate::zizidozevuController() const
{
    return m_mainDelegate ? m_mainDelegate->zizidozevuController() : nullptr;
}

QlWindow *AppDelegate::mainWindow() const
{
    return m_mainDelegate ? m_mainDelegate->window() : nullptr;
}

QlWindow *AppDelegate::window() const
{
    if (m_activeDelegate)
        return m_activeDelegate->window();
    if (!m_delegates.isEmpty())
        return m_delegates.first()->window();
    return mainWindow();
}

bool AppDelegate::notePopup() const
{
    QlDocumentPane *pane = readerViewController(nullptr);
    return pane && pane->noteEditorOpen();
}

bool AppDelegate::hasShelf() const
{
    QlStudyBoard *board = zizidozevuController(nullptr);
    return !board || board->isViewHidden();
}

QlWindow *AppDelegate::windowFromRootViewController(const QlRootController *controller) const
{
    if (!controller && !m_activeDelegate)
        return nullptr;
    if (m_activeDelegate && m_activeDelegate->rootViewController() == controller)
        return m_activeDelegate->window();
    for (UIKitBridgeAppDelegate *d : m_delegates) {
        if (d->rootViewController() == controller)
            return d->window();
    }
    return window();
}

void AppDelegate::activateWindow(QlWindow *w)
{
    if (m_activeDelegate && m_activeDelegate->window() == w)
        return;
    for (UIKitBridgeAppDelegate *d : m_delegates) {
        if (d->window() == w) {
            m_activeDelegate = d;
            return;
        }
    }
}

void AppDelegate::pushActiveWindow(QlWindow *w)
{
    if (m_activeDelegate && m_activeDelegate->window())
        m_windowStacks.append(m_activeDelegate->window());
    activateWindow(w);
}

void AppDelegate::popActiveWindow()
{
    if (m_windowStacks.isEmpty())
        return;
    QPointer<QlWindow> last = m_windowStacks.last();
    if (last)
        activateWindow(last);
    m_windowStacks.removeLast();
}

void AppDelegate::goRootHome(const QVariant &object, QlWindow *w)
{
    QlStudyBoard *board = zizidozevuController(w);
    if (!board || board->isViewHidden())
        return;
    board->dismissGuidance();
    goRootInner(object, w);
}

void AppDelegate::goRootInner(const QVariant &object, QlWindow *w)
{
    UIKitBridgeAppDelegate *d = sceneDelegateFromWindow(w);
    QlStudyBoard *board = d ? d->zizidozevuController() : nullptr;
    QlRootController *root = d ? d->rootViewController() : nullptr;
    QlDocumentPane *pane = d ? d->readerController() : nullptr;
    // The library folder of the document being read: its record's folder, relative to the
    // documents folder (a null folder when no document of the library is open).
    const QString md5 = pane ? pane->currentDocumentMd5() : QString();
    QlBook *book = md5.isEmpty() ? nullptr : QlModelTool::globalInstance()->getBookFromMd5(md5);
    const QString folder = book ? QlModelTool::folderInsideDocuments(book->path()) : QString();
    const int context = board ? board->contextIndex() : 0;
    if (board) {
        board->endEditing();
        board->goRoot(object);
    }
    // With no notebook open any more, a crash from here on reopens nothing.
    m_defaults->removeObjectForKey(QStringLiteral("quillon_lastbookmd5"));
    m_defaults->removeObjectForKey(QStringLiteral("quillon_lasttopicid"));
    m_defaults->synchronize();
    if (board)
        board->closeFloatingMindMaps();
    // 1: a card under review keeps the board, its review and the undo groups.
    if (object.typeId() != QMetaType::QString && object.isValid() && object.toInt() == 1)
        return;
    if (QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(w))
        undo->clearAll();
    if (board) {
        board->clearReviewingNote();
        board->closeSearchBooks();
    }
    if (root)
        root->layoutLibrary();
    const QColor header = color(QlTheme::Role::DarkBookHeader);
    // The text colours go with the background: the menu bar is drawn over it, and its titles
    // kept their dark text on the dark header.
    if (d && d->window())
        d->window()->setPalette(QlTheme::windowPalette(d->window()->palette(), header));
    // The study board fades out over the transition; the library pane follows the context
    // the board was in.
    QPointer<QlStudyBoard> guardBoard = board;
    QPointer<QlRootController> guardRoot = root;
    DelayedCall::perform(this, QStringLiteral("goRootInner"), 300,
                         [this, guardBoard, guardRoot, header, context, folder] {
        if (guardBoard)
            guardBoard->setViewHidden(true);
        if (!guardRoot)
            return;
        guardRoot->setStatusViewColor(header);
        switch (context) {
        case 0:
            if (m_defaults->stringForKey(QStringLiteral("quillon_currenttag_book")) ==
                    QLatin1String("$$$Folders") &&
                !folder.isNull())
                QlModelTool::globalInstance()->setCurrentFolder(folder);
            guardRoot->goBook();
            break;
        case 1:
            guardRoot->goNoteBook();
            break;
        case 2:
            guardRoot->goDeck();
            break;
        default:
            break;
        }
        guardRoot->refreshWebView(true);
        if (existingMainContext())
            QlModelTool::globalInstance()->savedb();
    });
}

bool AppDelegate::mainDelegateAccepts(const Notification &notification) const
{
    return m_mainDelegate && m_mainDelegate->checkNotifyObject(&notification);
}

bool AppDelegate::checkObjectInWindow(const Notification &notification, QlWindow *w) const
{
    return CheckNotify::checkObjectInWindow(&notification, w);
}
