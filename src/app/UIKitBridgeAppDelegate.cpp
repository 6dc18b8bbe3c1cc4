// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UIKitBridgeAppDelegate.h"

#include "AppDelegate.h"
#include "CheckNotify.h"
#include "MainMenu.h"
#include "QlTheme.h"
#include "QlUICloneController.h"
#include "QlWindow.h"
#include "WindowActivity.h"
#include "WindowDragDrop.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <platform/store/Context.h>
#include <platform/ui/Autoresize.h>

#include <QWidget>

UIKitBridgeAppDelegate::UIKitBridgeAppDelegate(QObject *parent)
    : QObject(parent)
{}

UIKitBridgeAppDelegate::~UIKitBridgeAppDelegate()
{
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
    return QlModelTool::globalInstance();
}

QlUndoManager *UIKitBridgeAppDelegate::cvundoManager() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->undoManager(nullptr) : nullptr;
}

void UIKitBridgeAppDelegate::sceneDidFinishLaunching()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    m_window = new QlWindow;
    m_window->setObjectName(m_isMain ? QStringLiteral("mainWindow")
                                     : QStringLiteral("sceneWindow"));
    m_window->setWindowTitle(AppDelegate::bundleName());
    m_window->resize(1200, 800);
    m_panes = QlPaneFactory::instance().createPanes(this);
    if (m_panes.root && m_panes.root->view())
        m_window->setCentralWidget(m_panes.root->view());
    // The study board lies over the library and fills it, hidden until a notebook opens.
    if (QWidget *board = m_panes.studyBoard ? m_panes.studyBoard->view() : nullptr;
        board && m_panes.root && m_panes.root->view()) {
        QWidget *library = m_panes.root->view();
        board->setParent(library);
        board->setGeometry(library->rect());
        Autoresize::setMask(board, Autoresize::Flag::FlexibleWidth
                                       | Autoresize::Flag::FlexibleHeight);
        board->hide();
    }
    m_clone = new QlUICloneController(this);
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

void UIKitBridgeAppDelegate::sceneWillTerminate()
{
    // A recording running in the closing window is stored, not lost.
    if (QlStudyBoard *board = zizidozevuController())
        board->releaseRecorder();
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->sceneDidEnd(this);
    if (m_window)
        m_window->hide();
}

bool UIKitBridgeAppDelegate::checkNotifyObject(const Notification *notification) const
{
    return CheckNotify::checkNotifyObjectForDelegate(m_window, notification);
}
