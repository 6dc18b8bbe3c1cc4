// SPDX-License-Identifier: AGPL-3.0-or-later
// Key routing: presses at the window become commands for the root, the board and the library.
#include "QlUIRootViewController.h"

#include "TagChooser.h"
#include "RootTimers.h"

#include <app/AddonLoader.h>
#include <app/QlCoachTaskManager.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlUIKeyProcess.h>
#include <app/QlWindow.h>
#include <app/ShellServices.h>
#include <board/BoardKeyCommands.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <editor/NoteEditView.h>
#include <editor/NotePopoverEditor.h>
#include <library/QlUIBookShelfViewController.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <outline/OutlineHost.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopoverWindow.h>
#include <widgets/FlatSegmentedControl.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>

using namespace RootKeys;

namespace {

bool is(const QString &command, const char *name)
{
    return command == QLatin1String(name);
}

const char *const kPages[] = {"OpenTrash", "OpenHistory", "OpenExtensions", "OpenLostNotes"};

// An add-on's answer for a key: both "disabled" and "checked" must be there.
bool addonTakes(const QVariant &answer, bool *checked)
{
    const QVariantMap state = answer.toMap();
    if (!state.contains(QStringLiteral("disabled")) || !state.contains(QStringLiteral("checked")) ||
        state.value(QStringLiteral("disabled")).toBool())
        return false;
    if (checked)
        *checked = state.value(QStringLiteral("checked")).toBool();
    return true;
}

bool isPage(const QString &command)
{
    for (const char *page : kPages) {
        if (is(command, page))
            return true;
    }
    return false;
}

// Whether an action of the window's menus holds the key: the menu then keeps it, so nothing
// runs twice. Menu items are brought up to date when their menu opens; the one a key would
// fire is brought up to date now, as opening its menu would, so that a key pressed after the
// window changed (Undo after an edit, Copy once a node is selected) neither does nothing
// because the item was disabled at the last look nor fires an item that no longer applies.
bool menuHolds(QlWindow *window, const QKeyEvent &event)
{
    if (!window || !window->menuBar())
        return false;
    const QKeySequence pressed(event.keyCombination());
    for (QAction *action : window->menuBar()->findChildren<QAction *>()) {
        // Keys an item only shows (bound to the item alone) are the window's own: left to the
        // menu, nothing would run them.
        if (action->shortcutContext() == Qt::WidgetShortcut)
            continue;
        for (const QKeySequence &keys : action->shortcuts()) {
            if (keys.matches(pressed) != QKeySequence::ExactMatch)
                continue;
            AppDelegate *app = AppDelegate::sharedInstance();
            if (app && (action->property("Command").isValid() || action->property("Role").isValid()))
                app->validateMenuItem(action);
            // A disabled item lets the key through to the window's own commands.
            return action->isEnabled();
        }
    }
    return false;
}

} // namespace

bool QlUIRootViewController::keyboardShowing() const
{
    // A desktop has no on-screen keyboard: a text widget of this window with the focus types.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !view() || focus->window() != view()->window())
        return false;
    if (!focus->testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    // Asked as the input method asks: a web page (a book's chapter) keeps the flag set all
    // the time and answers yes only while one of its fields has the caret, so its reader's
    // keys stay the window's.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    const QVariant enabled = query.value(Qt::ImEnabled);
    return !enabled.isValid() || enabled.toBool();
}

RootKeys::State QlUIRootViewController::keyState() const
{
    State state;
    state.keyboardShowing = keyboardShowing();
    if (QlStudyBoard *board = madeStudyBoard())
        state.displayMode = board->displayMode();
    // What the side-notes column's note editor shows decides what Space and Command-Return
    // mean; the popover editor's comment ends with Command-Return too.
    state.commenting = NotePopoverEditor::sharedInstance()->editing();
    auto *board = dynamic_cast<QlUIZizidozevuController *>(madeStudyBoard());
    if (!board)
        return state;
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(board->detailController())) {
        if (SideNotesColumn *column = pane->fNoteLineController()) {
            if (auto *editor = qobject_cast<NoteEditView *>(column->noteEditView())) {
                state.commenting = state.commenting || editor->isCommenting();
                state.studyQuestion = editor->studyQuestion();
                state.studyAnswer = editor->studyAnswer();
            }
        }
    }
    if (NoteSearchViewController *notebook = board->fSearchViewController())
        state.notebookEditing = notebook->isEditing();
    return state;
}

namespace {

// The outline's inline editor locks the keys of its own window while it moves between items.
class RootOutlineServices final : public OutlineWindowServices
{
public:
    void setLockKeyprocess(QWidget *view, bool on, double delay) override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *root = app && view ? dynamic_cast<QlUIRootViewController *>(app->rootViewController(view->window()))
                                 : nullptr;
        if (root)
            root->setLockKeyprocess(on, delay);
    }
};

} // namespace

void registerRootOutlineServices()
{
    static RootOutlineServices services;
    OutlineWindowServices::registerInstance(&services);
}

void QlUIRootViewController::setLockKeyprocess(bool on, double delay)
{
    m_timers->cancel(this, QStringLiteral("delayLockDelay"));
    if (delay != 0) { // also not-a-number
        m_timers->perform(this, QStringLiteral("delayLockDelay"), delay,
                          [this, on] { m_lockKeyprocess = on; });
        return;
    }
    m_lockKeyprocess = on;
}

bool QlUIRootViewController::cloudSyncSignedIn() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app ? app->defaults() : nullptr;
    return defaults && defaults->boolForKey(QStringLiteral("quillon_useicloudsync"))
           && app->syncServices().isCloudAuthenticated();
}

bool QlUIRootViewController::notebookSwitcherShown() const
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(madeStudyBoard());
    return board && board->documentPane() && board->documentPane()->notebookSwitcherShown();
}

bool QlUIRootViewController::sideNotesReviewing() const
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(madeStudyBoard());
    return board && board->documentPane() && board->documentPane()->sideNotesReviewing();
}

bool QlUIRootViewController::textOrInkEntering() const
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(madeStudyBoard());
    if (!board)
        return false;
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(board->detailController())) {
        if (SideNotesColumn *column = pane->fNoteLineController()) {
            if (!column->editingFootNoteNoteId().isEmpty())
                return true;
            if (auto *editor = qobject_cast<NoteEditView *>(column->noteEditView());
                editor && editor->writing())
                return true;
        }
    }
    if (NoteSearchViewController *notebook = board->fSearchViewController()) {
        mindmap::MindMapScrollView *map = notebook->noteMindMap();
        if (map && map->mindmapView() && map->mindmapView()->editBackView())
            return true;
        if (DigestTableView *outline = notebook->noteTableView(); outline && outline->writing())
            return true;
    }
    return false;
}

bool QlUIRootViewController::pagingKeyHeldBack(const Press &press) const
{
    static const QStringList keys{kPageUp, kPageDown, kUpArrow, kDownArrow, kLeftArrow,
                                  kRightArrow, kHome, kEnd, QStringLiteral(" "),
                                  QStringLiteral("="), QStringLiteral("-")};
    const bool zoom = press.input == QLatin1String("=") || press.input == QLatin1String("-");
    const bool shiftSpace = press.input == QLatin1String(" ") && press.flags == kShift;
    if (!keys.contains(press.input)
        || (press.flags != 0 && !(zoom && press.flags == kCommand) && !shiftSpace))
        return false;
    // A control with the focus that the arrows move (a slider, a segmented choice such as the
    // playback speed) keeps them, Home and End, as it does anywhere else.
    static const QStringList stepping{kUpArrow, kDownArrow, kLeftArrow, kRightArrow, kHome, kEnd};
    if (press.flags == 0 && stepping.contains(press.input)) {
        QWidget *focus = QApplication::focusWidget();
        if (qobject_cast<QAbstractSlider *>(focus) || qobject_cast<FlatSegmentedControl *>(focus))
            return true;
    }
    // The built-in browser's page with the focus scrolls itself, as a browser's page does:
    // taken by the window, they turned the document's pages behind the browser instead.
    if (QWidget *page = browserPageOnScreen()) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == page || page->isAncestorOf(focus)))
            return true;
    }
    return textOrInkEntering();
}

bool QlUIRootViewController::popoverKeepsKey(const Press &press) const
{
    // Escape closes the popover, and a key with Ctrl or Alt is a command of the window's.
    if (press.input == kEscape || (press.flags & ~kShift))
        return false;
    // The root's own popover has its own rules (canProcessKeyDown): Return confirms the note
    // service's export there.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (m_popover && m_popover->isAncestorOf(focus)))
        return false;
    // A board's popover with the keys keeps them: Tab moves between its controls, Return and
    // Space press the one with the focus. Taken by the window, Tab indented the outline's row
    // behind the hashtag chooser.
    return popoverHoldsFocus(focus);
}

bool QlUIRootViewController::tabMovesFocus(const Press &press) const
{
    if (press.input != QLatin1String("\t") || (press.flags & ~kShift))
        return false;
    // Tab makes a child node in the map and indents a row in the outline, but only there:
    // taken by the window wherever the keys were, Tab on the pages or a bar's button made a
    // child of the node chosen in the map behind, and never moved on to the next control.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !(focus->focusPolicy() & Qt::TabFocus))
        return false;
    // A button of a row or a node is a control like any other: taken by the pane, Tab on a
    // row's "Show related notes" indented the chosen row again and again, the keys left there.
    if (qobject_cast<QAbstractButton *>(focus))
        return true;
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<mindmap::MindMapScrollView *>(w) || qobject_cast<DigestTableView *>(w))
            return false;
    }
    return true;
}

bool QlUIRootViewController::noteServiceChooserShown() const
{
    // The panel's navigation shows the chooser once it holds more than its settings page.
    QWidget *panel = m_noteServicePanel.data();
    if (!panel || !m_popover || !m_popover->isAncestorOf(panel))
        return false;
    const auto *navigation = panel->findChild<NavigationController *>();
    return navigation && navigation->viewControllers().size() > 1;
}

bool QlUIRootViewController::isDestructiveCommand(const QString &command) const
{
    if (is(command, "ClearTemp") || is(command, "ClearOCR") ||
        QlRootController::isDestructiveCommand(command))
        return true;
    // The study board's commands that store, share, export or edit.
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    BoardKeyCommands *table = BoardKeyCommands::installed();
    return board && table && table->changesData(*board, command);
}

bool QlUIRootViewController::canProcessKeyDown(const QString &input, int flags, bool *checked)
{
    if (m_lockKeyprocess)
        return false;
    const Translation t = translate(input, flags, keyState());
    if (t.refused)
        return false;
    const QString &c = t.command;
    if (c == kEscape && t.flags == 0)
        return true;
    if (m_popover)
        return is(c, "NewSiblingNote") && noteServiceChooserShown();
    if (is(c, "GoLibrary") && boardShowing())
        return true;
    if (is(c, "ClearTemp") || is(c, "ClearOCR") || is(c, "ImportEvernote") || is(c, "ImportWeb"))
        return true;
    if (isPage(c))
        return m_home && m_home->offersPage(c);
    // The cloud sync page, while the cloud is used and its account signed in.
    if (is(c, "GoiCloud"))
        return cloudSyncSignedIn();
    // The cloud drive's import and the research browser are the window's own outside a
    // side-notes review; in one, the panes may still take them.
    if ((is(c, "ImportFromDropbox") || is(c, "StudyResearch")) && !sideNotesReviewing())
        return true;
    // While the document's notebook list shows, a command would act on the board behind it.
    if (notebookSwitcherShown())
        return false;
    // The board takes key commands through its shell interface (the study board is no
    // QlUIKeyProcess of its own; its panes are). One not made yet shows nothing and takes
    // none: a command of the library that opens it makes it as it runs.
    if (QlStudyBoard *board = madeStudyBoard();
        board && board->canProcessKeyDown(c, t.flags, checked))
        return true;
    if (m_home && m_home->canProcessKeyDown(c, t.flags, checked))
        return true;
    // Then the window's add-ons in order: the first that takes the key answers for it.
    for (AddonInstance *addon : AddonLoader::extensionsOf(window())) {
        if (addonTakes(addon->queryShortcutKeyWithKeyFlags(input, flags), checked))
            return true;
    }
    return false;
}

QKeySequence QlUIRootViewController::keysOfCommand(const QString &command) const
{
    return RootKeys::keysOf(command);
}

void QlUIRootViewController::keyDown(const QString &input, int flags)
{
    if (m_lockKeyboard)
        return;
    const Translation t = translate(input, flags, keyState());
    if (t.refused)
        return;
    // Return in the note-service panel's notebook chooser confirms the export, and that is all
    // it does: passed on to the panes it also made a new note in the notebook being exported.
    if (m_popover && noteServiceChooserShown() &&
        (input == QLatin1String("\r") || is(t.command, "NewSiblingNote"))) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("AcceptNotebookExport"), this);
        return;
    }
    if (t.stopComment) {
        m_lockKeyboard = true;
        m_timers->perform(this, QStringLiteral("delayUnlockKeyboard"), 0.5,
                          [this] { m_lockKeyboard = false; });
    }
    const QString &c = t.command;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    if (isPage(c)) {
        if (m_home && m_home->offersPage(c))
            m_home->openPage(c);
    } else if (is(c, "ClearTemp")) {
        clearTempStorage(true);
    } else if (is(c, "ClearOCR")) {
        clearOCRBuffer();
    } else if (is(c, "GoLibrary")) {
        center->postNotificationName(QStringLiteral("DismissPopover"), this);
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->goRootHome(QVariant(false), window());
    } else if (c == kEscape && t.flags == 0) {
        if (m_popover) {
            dismissPopover();
            return;
        }
        center->postNotificationName(QStringLiteral("EscapeCommand"), this);
    } else if (is(c, "ImportEvernote")) {
        center->postNotificationName(QStringLiteral("BookImportFromEvernote"), this);
    } else if (is(c, "ImportWeb")) {
        // The browser that makes the page it shows into a document of the library.
        center->postNotificationName(QStringLiteral("WebDownload"), this,
                                     {{QStringLiteral("Web2Doc"), true}});
    } else if (is(c, "GoiCloud")) {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (app && app->defaults() && app->defaults()->boolForKey(QStringLiteral("quillon_useicloudsync")))
            center->postNotificationName(QStringLiteral("iCloudManage"), this);
    } else if (is(c, "ImportFromDropbox")) {
        center->postNotificationName(QStringLiteral("DropboxSelect"), this);
    } else if (is(c, "StudyResearch")) {
        center->postNotificationName(QStringLiteral("WebDownload"), this);
    }
    if (QlStudyBoard *board = fZizidozevuController();
        board && board->canProcessKeyDown(c, t.flags, nullptr))
        board->keyDown(c, t.flags);
    if (m_home && m_home->canProcessKeyDown(c, t.flags, nullptr))
        m_home->keyDown(c, t.flags);
    // Every add-on that takes the key gets it, in order.
    for (AddonInstance *addon : AddonLoader::extensionsOf(window())) {
        if (addonTakes(addon->queryShortcutKeyWithKeyFlags(input, flags), nullptr))
            addon->processShortcutKeyWithKeyFlags(input, flags);
    }
    if (canProcessKeyDown(c, t.flags, nullptr))
        center->postNotificationName(QStringLiteral("CommandPosted"), this,
                                     {{QStringLiteral("command"), c},
                                      {QStringLiteral("flags"), qlonglong(t.flags)}});
}

QList<Press> QlUIRootViewController::keyCommands()
{
    QList<Press> list;
    const QStringList arrows{kUpArrow, kDownArrow, kLeftArrow, kRightArrow};
    list << Press{QStringLiteral("z"), kCommand} << Press{QStringLiteral("z"), kCommand | kShift};
    for (int modifier : {kCommand, kOption, kControl, kShift}) {
        for (const QString &arrow : arrows)
            list << Press{arrow, modifier};
    }
    // Text or ink being entered keeps the page, arrow and zoom keys for itself.
    if (!textOrInkEntering()) {
        list << Press{kPageUp, 0} << Press{kPageDown, 0} << Press{kHome, 0} << Press{kEnd, 0}
             << Press{QStringLiteral(" "), kShift};
        for (const QString &arrow : arrows)
            list << Press{arrow, 0};
        list << Press{QStringLiteral("="), 0} << Press{QStringLiteral("-"), 0};
        if (!keyboardShowing())
            list << Press{QStringLiteral("="), kCommand} << Press{QStringLiteral("-"), kCommand};
    }
    list << Press{kEscape, 0} << Press{QStringLiteral("\t"), 0}
         << Press{QStringLiteral("\t"), kShift} << Press{QStringLiteral("\r"), 0}
         << Press{QStringLiteral("1"), 0} << Press{QStringLiteral("2"), 0}
         << Press{QStringLiteral("3"), 0} << Press{QStringLiteral(" "), 0};
    // The add-ons' own keys: a record with an input and numeric flags.
    for (AddonInstance *addon : AddonLoader::extensionsOf(window())) {
        for (const QVariant &record : addon->additionalShortcutKeys()) {
            const QVariantMap key = record.toMap();
            const QString input = key.value(QStringLiteral("input")).toString();
            const QVariant flags = key.value(QStringLiteral("flags"));
            bool numeric = flags.typeId() == QMetaType::Double || flags.typeId() == QMetaType::Int ||
                           flags.typeId() == QMetaType::LongLong;
            int value = numeric ? flags.toInt() : 0;
            if (!numeric && flags.typeId() == QMetaType::QString)
                value = flags.toString().toInt(&numeric);
            if (!input.isEmpty() && numeric)
                list << Press{input, value};
        }
    }
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (!canProcessKeyDown(list.at(i).input, list.at(i).flags, nullptr))
            list.removeAt(i);
    }
    return list;
}

bool QlUIRootViewController::handleKeyEvent(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !view() || widget->window() != view()->window())
        return false;
    // The menu bar held by the keyboard (Alt) moves between its menus and opens them with the
    // arrows and Return, which would otherwise turn the book's pages. Only while one of its
    // menus is marked: a bar left with the focus after a command chosen through a screen
    // reader's action marks none, and the keys are the window's again.
    if (auto *bar = qobject_cast<QMenuBar *>(widget); bar && bar->activeAction())
        return false;
    // A guided tour on screen takes the keys it steps with.
    if (QlCoachTaskManager::sharedInstance()->isPlaying())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Press press = fromKeyEvent(*key);
    if (press.input.isEmpty() || menuHolds(window(), *key) || pagingKeyHeldBack(press))
        return false;
    if (popoverKeepsKey(press) || tabMovesFocus(press))
        return false;
    if (!canProcessKeyDown(press.input, press.flags, nullptr))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The press comes to the window as a key press instead of a shortcut.
        event->accept();
        return true;
    }
    keyDown(press.input, press.flags);
    return true;
}
