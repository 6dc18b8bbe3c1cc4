// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UIKitBridgeAppDelegate.h"

#include "AppDelegate.h"
#include "CheckNotify.h"
#include "DocumentHooks.h"
#include "MainMenu.h"
#include "QlTheme.h"
#include "QlUICloneController.h"
#include "QlWindow.h"
#include "StudySets.h"
#include "WindowActivity.h"
#include "WindowDragDrop.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/Autoresize.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QThread>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAppPanes, "app.panes", QtInfoMsg)

UIKitBridgeAppDelegate::UIKitBridgeAppDelegate(QObject *parent)
    : QObject(parent)
{}

UIKitBridgeAppDelegate::~UIKitBridgeAppDelegate()
{
    // The panes go while the window stands, the one whose view lies innermost first: a
    // controller's end puts away what it shows (a reader saves its place and lets go of its
    // pages, boxes and video), and a view freed with the window before it would leave it
    // touching freed widgets. Each pane's view goes with its controller.
    for (const QPointer<QObject> &pane : {QPointer<QObject>(m_panes.documentPane),
                                          QPointer<QObject>(m_panes.studyBoard),
                                          QPointer<QObject>(m_panes.root)})
        delete pane.data();
    m_panes = QlWindowPanes();
    if (m_window)
        delete m_window.data();
}

QlWindow *UIKitBridgeAppDelegate::window() const
{
    return m_window.data();
}

QWidget *UIKitBridgeAppDelegate::rootView() const
{
    return m_panes.root ? m_panes.root->view() : nullptr;
}

std::shared_ptr<QlModelTool> UIKitBridgeAppDelegate::dbTool() const
{
    // In stream mode the open package's tool; without one the main store's, so that the
    // window's start-up and its library keep working before a project is chosen.
    return m_stream && m_streamTool ? m_streamTool : QlModelTool::globalInstance();
}

QlUndoManager *UIKitBridgeAppDelegate::cvundoManager() const
{
    if (m_stream && m_streamTool)
        return m_streamUndo.data();
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->existingMainContext() ? QlUndoManager::sharedInstance() : nullptr;
}

bool UIKitBridgeAppDelegate::openStudySet(const QString &packagePath)
{
    if (!m_stream || packagePath.isEmpty() || !studysets::isPackage(packagePath) || !studysets::hasStore(packagePath))
        return false;
    // The open notebook closes first, and with it the package it belongs to.
    if (QlStudyBoard *board = existingZizidozevuController(); board && board->view() && board->view()->isVisible())
        board->goRoot(QVariant());
    closeStudySet();
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = studysets::openForWindow(packagePath, app ? app->defaults() : nullptr);
    if (!tool)
        return false;
    m_storePath = QDir(packagePath).absolutePath();
    m_streamTool = tool;
    // The package's documents lie in the package; records of its store find this tool.
    tool->setDocumentFolder(m_storePath);
    QlModelTool::registerStoreTool(tool);
    m_streamUndo = new QlUndoManager(tool, this);
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("PopulateShelf"), this, {{QStringLiteral("delay"), 0}});
    // The latest live notebook with a visible note that is not a deck.
    for (QlTopic *topic : tool->getTopics()) {
        if (!topic || topic->isFlashcardDeck() || !tool->hasNotesNotHidden(topic->topicid()))
            continue;
        if (QlStudyBoard *board = zizidozevuController())
            board->setContextIndex(1);
        center->postNotificationName(QStringLiteral("ChangeCurrentTopic"), this,
                                     {{QStringLiteral("topicid"), topic->topicid()},
                                      {QStringLiteral("bookmd5"), topic->localbookmd5()}});
        break;
    }
    return true;
}

void UIKitBridgeAppDelegate::closeStudySet()
{
    if (m_streamTool) {
        m_streamTool->savedb();
        QlModelTool::unregisterStoreTool(m_streamTool.get());
    }
    delete m_streamUndo.data();
    m_streamUndo = nullptr;
    m_streamTool.reset();
    m_storePath.clear();
}

void UIKitBridgeAppDelegate::sceneDidFinishLaunching()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    m_window = new QlWindow;
    m_window->setObjectName(m_isMain ? QStringLiteral("mainWindow")
                                     : QStringLiteral("sceneWindow"));
    m_window->setWindowTitle(AppDelegate::bundleName());
    m_window->resize(1200, 800);
    QlPaneFactory &factory = QlPaneFactory::instance();
    m_panes = factory.createPanes(this);
    if (m_panes.root && m_panes.root->view())
        m_window->setCentralWidget(m_panes.root->view());
    if (factory.makesStudyPanesLater() && !m_panes.studyBoard) {
        m_studyPanesWanted = true;
        if (QWidget *library = rootView())
            for (QWidget *child : library->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                m_libraryChildren << child;
        // In the place of the panes' own observers, which a post they must hear makes first.
        NotificationCenter::defaultCenter()->addBuilder(
            this,
            [this, &factory](const QString &name) {
                if (!factory.studyPanesHear(name))
                    return false;
                m_studyPanesFor = name;
                return true;
            },
            [this] { makeStudyPanes(); });
    } else {
        placeStudyBoard(false);
    }
    m_clone = new QlUICloneController(this);
    // Stream mode is read once, when the window starts.
    m_stream = app && app->isStream();
    if (m_stream) {
        NotificationCenter *center = NotificationCenter::defaultCenter();
        center->addObserver(this, QStringLiteral("OpenStudySet"), nullptr, [this](const Notification &n) {
            if (checkNotifyObject(&n))
                openStudySet(n.userInfo.value(QStringLiteral("storePath")).toString());
        });
        center->addObserver(this, QStringLiteral("CloseStudySet"), nullptr, [this](const Notification &n) {
            if (checkNotifyObject(&n))
                closeStudySet();
        });
    }
    // Drag and drop and activities of the window. The main window's start-up continues its
    // saved activity, so the activity handler is in place before the window enters the registry.
    m_activity = std::make_unique<WindowActivity>(this);
    const WindowDragDrop dragDrop =
        WindowDragDrop::attach(this, rootView() ? rootView() : static_cast<QWidget *>(m_window));
    m_hostView = dragDrop.hostView;
    m_dragSource = dragDrop.dragSource;
    if (m_isMain)
        WindowActivity::install();
    if (app) {
        MainMenu::install(m_window, app);
        app->sceneDidStart(this);
    }
    connect(m_window, &QlWindow::closeRequested, this, [this] {
        if (AppDelegate *a = AppDelegate::sharedInstance())
            a->windowWillClose(this);
    });
}

namespace {

// What Qt does for every child, hidden or not, as a window first shows.
void sendPendingGeometry(QWidget *widget)
{
    if (widget->testAttribute(Qt::WA_PendingMoveEvent)) {
        widget->setAttribute(Qt::WA_PendingMoveEvent, false);
        QMoveEvent move(widget->pos(), QPoint());
        QCoreApplication::sendEvent(widget, &move);
    }
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
    }
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            sendPendingGeometry(child);
}

} // namespace

QlDocumentPane *UIKitBridgeAppDelegate::readerController() const
{
    const_cast<UIKitBridgeAppDelegate *>(this)->makeStudyPanes();
    return m_panes.documentPane;
}

QlStudyBoard *UIKitBridgeAppDelegate::zizidozevuController() const
{
    const_cast<UIKitBridgeAppDelegate *>(this)->makeStudyPanes();
    return m_panes.studyBoard;
}

void UIKitBridgeAppDelegate::makeStudyPanes()
{
    // Once; and not again while the panes' own makers ask for them (they are null until made).
    // Widgets are made on the window's thread only: a worker asking finds none yet.
    if (!m_studyPanesWanted || !m_window || QThread::currentThread() != thread())
        return;
    m_studyPanesWanted = false;
    NotificationCenter::defaultCenter()->removeBuilder(this);
    QElapsedTimer timer;
    timer.start();
    QlPaneFactory::instance().createStudyPanes(this, m_panes);
    placeStudyBoard(true);
    m_libraryChildren.clear();
    // What the first notebook or document of a window waits for, and why it came.
    qCInfo(lcAppPanes).noquote() << "board and document pane made in" << timer.elapsed() << "ms"
                                 << (m_studyPanesFor.isEmpty()
                                         ? QStringLiteral("(asked for)")
                                         : QStringLiteral("(for \"%1\")").arg(m_studyPanesFor));
}

void UIKitBridgeAppDelegate::placeStudyBoard(bool late)
{
    // The study board lies over the library and fills it, hidden until a notebook opens.
    QWidget *board = m_panes.studyBoard ? m_panes.studyBoard->view() : nullptr;
    QWidget *library = rootView();
    if (!board || !library)
        return;
    board->setParent(library);
    board->setGeometry(library->rect());
    Autoresize::setMask(board, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
    board->hide();
    // Made later than the window, it still lies under what the library showed over it since.
    if (!late)
        return;
    // And it is laid out as it would have been when the window first showed, which sends a
    // hidden child its size; in a window on screen a hidden one would wait until it shows.
    if (library->isVisible())
        sendPendingGeometry(board);
    for (QWidget *child : library->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != board && !m_libraryChildren.contains(child)) {
            board->stackUnder(child);
            break;
        }
    }
}

void UIKitBridgeAppDelegate::sceneWillTerminate()
{
    // A recording running in the closing window is stored, not lost, and so is a review
    // under way: the comment being typed on its card and the card it stopped at. A window
    // that never made its board has none of them.
    m_studyPanesWanted = false;
    NotificationCenter::defaultCenter()->removeBuilder(this);
    if (QlStudyBoard *board = existingZizidozevuController()) {
        board->releaseRecorder();
        board->endReview();
    }
    // Which documents the pane shows, split how, and where each stands, for the next opening.
    if (auto *pane = dynamic_cast<QlDocumentPaneDocuments *>(existingReaderController()))
        pane->saveBookViewStatus();
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->sceneDidEnd(this);
    if (m_window)
        m_window->hide();
}

bool UIKitBridgeAppDelegate::checkNotifyObject(const Notification *notification) const
{
    return CheckNotify::checkNotifyObjectForDelegate(m_window, notification);
}
