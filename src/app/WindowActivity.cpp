// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowActivity.h"

#include "AppDelegate.h"
#include "AppDocuments.h"
#include "QlPanes.h"
#include "QlWindow.h"
#include "SceneDocument.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/DelayedCall.h>

#include <QWidget>

// Answers what the activity continuation asks of a window by passing each call on to that window's
// root controller, study board or document pane. The pane is looked up again on every call through
// the guarded delegate pointer, so a delegate or pane that is gone turns the call into no action
// or a neutral answer such as false, zero or an empty string. install() works at the level of the
// program: its handlers receive a window as argument, then either hand an activity to that
// window's continuation or describe the window's present activity for its scene file.
WindowActivity::WindowActivity(UIKitBridgeAppDelegate *delegate)
    : m_delegate(delegate)
    , m_continuation(*this)
{}

WindowActivity::~WindowActivity() = default;

// Neither handler captures anything, so they stay valid whichever windows open and close after the
// installation.
void WindowActivity::install()
{
    AppDocuments::setActivityHandler([](UIKitBridgeAppDelegate *window, const QVariantMap &map) {
        // A null window, or one without a WindowActivity, answers false: the activity counts as
        // not continued.
        WindowActivity *activity = window ? window->windowActivity() : nullptr;
        return activity
               && activity->continuation().continueUserActivity(QlUserActivity::fromDictionary(map));
    });
    // Scene files keep the activity their window shows; a window that never published one
    // reopens on the library.
    SceneDocument::setActivityProvider([](UIKitBridgeAppDelegate *window) {
        // Without the application, the window or its widget there is no activity to look up, so
        // the library stands in for it.
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app || !window || !window->window())
            return QlUserActivity::homeLibrary().dictionary();
        QlUserActivity activity = app->userActivityForWindow(window->window());
        // The board writes what the window shows now into a notebook view before it is kept.
        if (activity.type == QlUserActivity::notebookViewType()) {
            if (QlStudyBoard *board = window->zizidozevuController()) {
                board->updateUserActivityState(activity);
                // Stored back under the window as well as returned, so the application and the
                // scene file hold the same state.
                app->setUserActivityForWindow(activity, window->window());
            }
        }
        // An empty type marks a window that never published an activity; any other type is kept as
        // it is.
        return (activity.type.isEmpty() ? QlUserActivity::homeLibrary() : activity).dictionary();
    });
}

void WindowActivity::activateWindow()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && m_delegate && m_delegate->window())
        app->activateWindow(m_delegate->window());
}

bool WindowActivity::libraryContinueUserActivity(const QlUserActivity &activity)
{
    // False when there is no root controller, the same answer as a library that did not take the
    // activity.
    QlRootController *root = m_delegate ? m_delegate->rootViewController() : nullptr;
    return root && root->libraryContinueUserActivity(activity);
}

QObject *WindowActivity::rootController()
{
    return m_delegate ? m_delegate->rootViewController() : nullptr;
}

namespace {

// The callers pass a QPointer, which reads as null once the delegate is destroyed, so testing the
// returned board covers both a closed window and a window without a board.
QlStudyBoard *boardOf(UIKitBridgeAppDelegate *delegate)
{
    return delegate ? delegate->zizidozevuController() : nullptr;
}

// The document pane's counterpart of boardOf(), with the same single null test for its callers.
QlDocumentPane *paneOf(UIKitBridgeAppDelegate *delegate)
{
    return delegate ? delegate->readerController() : nullptr;
}

} // namespace

void WindowActivity::restoreFromBackupInfo(const QVariantMap &info)
{
    if (QlStudyBoard *board = boardOf(m_delegate))
        board->restoreFromBackupInfo(info);
}

void WindowActivity::setScrollPosOfTopic(const QString &topicid, const QVariantMap &scrollPos)
{
    if (QlStudyBoard *board = boardOf(m_delegate))
        board->setScrollPosOfTopic(topicid, scrollPos);
}

QString WindowActivity::studyBoardTopicId()
{
    QlStudyBoard *board = boardOf(m_delegate);
    return board ? board->currTopic() : QString();
}

void WindowActivity::loadScrollPos()
{
    if (QlStudyBoard *board = boardOf(m_delegate))
        board->loadScrollPos();
}

double WindowActivity::studyBoardWidth()
{
    QlStudyBoard *board = boardOf(m_delegate);
    // The width comes from the board's own view when it has one, else from the window, and is 0.0
    // only without a window to measure or when the measured width is itself zero.
    if (board && board->view())
        return board->view()->width();
    // A study board without a view of its own spans the window.
    return m_delegate && m_delegate->window() ? m_delegate->window()->width() : 0.0;
}

int WindowActivity::displayMode()
{
    QlStudyBoard *board = boardOf(m_delegate);
    // A window without a board reports 0 here, and so does contextIndex().
    return board ? board->displayMode() : 0;
}

void WindowActivity::setBookSplitMode(int mode)
{
    if (QlStudyBoard *board = boardOf(m_delegate))
        board->setBookSplitMode(mode);
}

int WindowActivity::contextIndex()
{
    QlStudyBoard *board = boardOf(m_delegate);
    return board ? board->contextIndex() : 0;
}

void WindowActivity::setContextIndex(int index)
{
    if (QlStudyBoard *board = boardOf(m_delegate))
        board->setContextIndex(index);
}

bool WindowActivity::studyBoardVisible()
{
    QlStudyBoard *board = boardOf(m_delegate);
    // A missing board counts as not visible.
    return board && !board->isViewHidden();
}

void WindowActivity::goRoot()
{
    if (QlStudyBoard *board = boardOf(m_delegate))
        board->goRoot(QVariant());
}

void WindowActivity::setHandoffBookLocation(const QString &bookmd5, int page, double percent,
                                            const QString &mark)
{
    if (QlDocumentPane *pane = paneOf(m_delegate))
        pane->setHandoffBookLocation(bookmd5, page, percent, mark);
}

QString WindowActivity::currentDocumentMd5()
{
    QlDocumentPane *pane = paneOf(m_delegate);
    return pane ? pane->currentDocumentMd5() : QString();
}

QString WindowActivity::currentDocumentTopicId()
{
    QlDocumentPane *pane = paneOf(m_delegate);
    return pane ? pane->currentDocumentTopicId() : QString();
}

bool WindowActivity::currentDocumentIsEpub()
{
    QlDocumentPane *pane = paneOf(m_delegate);
    return pane && pane->currentDocumentIsEpub();
}

void WindowActivity::openEpubPage(int page, double percent)
{
    if (QlDocumentPane *pane = paneOf(m_delegate))
        pane->openEpubPage(page, percent);
}

void WindowActivity::setPageAtIndex(int index)
{
    if (QlDocumentPane *pane = paneOf(m_delegate))
        pane->setPageAtIndex(index);
}

void WindowActivity::delayFocusNote(const QString &noteid)
{
    // A second later, once the notebook opened by the same continuation shows the note.
    QPointer<UIKitBridgeAppDelegate> delegate = m_delegate;
    // The lambda holds its own guarded pointer instead of this object, because the window may
    // close during the wait. The delegate is tested twice for that reason: now, as it carries the
    // delayed call, and again when the call runs.
    if (delegate)
        DelayedCall::perform(delegate, QStringLiteral("delayFocusNote"), 1000, [delegate, noteid] {
            if (delegate)
                delegate->delayFocusNote(noteid);
        });
}

void WindowActivity::processShareNotebook(const QString &messageBody, const QString &address)
{
    if (QlRootController *root = m_delegate ? m_delegate->rootViewController() : nullptr)
        root->processShareNotebook(messageBody, address);
}
