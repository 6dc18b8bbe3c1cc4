// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's review, document and more menus in its popover: the board's state read once when
// a menu opens, the rows of BoardMenus.cpp made into menu dictionaries whose commands reach the
// board or the notebook pane, and the rebuild of an open more menu.
#include "BoardMenus.h"
#include "MenuHooks.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlMenuTableView.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <reader/BookViewController.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

namespace menucmd {

using B = QlUIZizidozevuController;
using Call = const StudyCommandCall &;
using boardmenus::Menu;
using boardmenus::MenuState;

// A button the board did not create counts as hidden, so the state can be read whichever buttons
// exist.
bool hidden(QWidget *w)
{
    return !w || w->isHidden();
}

// A button on a bar that is put away (the study bar while notes are taken) is as unreachable as
// a hidden one, though its own flag says shown.
bool outOfSight(QWidget *w)
{
    // isVisibleTo follows the parents up to the window without asking whether the window itself is
    // shown, so the answer is the same before the window appears.
    return !w || !w->isVisibleTo(w->window());
}

// A missing button counts as disabled, which keeps undo and redo off where the board has no such
// button.
bool enabled(QWidget *w)
{
    return w && w->isEnabled();
}

// Builds a snapshot by value: the menu made from it does not follow later changes on the board. A
// value whose source is missing (no topic, no detail controller, no reader) keeps the default
// MenuState gives it.
MenuState stateOf(B &b)
{
    MenuState s;
    s.studyMode = b.studyMode();
    s.displayMode = b.displayMode();
    s.narrow = b.isNarrowMode();
    s.rightMapMode = b.rightMapMode();
    s.lockActiveNote = b.lockActiveNote();
    s.lockFocusNote = b.lockFocusNote();
    s.syncWindowPos = b.syncWindowPos();
    s.lockRead = b.lockRead();
    s.docModeReviewBtnHidden = hidden(b.docModeReviewBtn);
    s.studyModeReviewBtnHidden = hidden(b.studyModeReviewBtn);
    s.undoBtnHidden = hidden(b.undoBtn);
    s.undoEnabled = enabled(b.undoBtn);
    s.redoBtnHidden = hidden(b.redoBtn);
    s.redoEnabled = enabled(b.redoBtn);
    s.undoBtn2Hidden = hidden(b.undoBtn2);
    s.redoBtn2Hidden = hidden(b.redoBtn2);
    s.searchBookNotetakeBtnHidden = hidden(b.searchBookNotetakeBtn);
    s.searchBookBtnHidden = hidden(b.searchBookBtn);
    s.exportBtnHidden = hidden(b.exportBtn);
    s.contentsNotetakeBtnHidden = hidden(b.contentsNotetakeBtn);
    s.contentsBtnHidden = hidden(b.contentsBtn);
    s.layersBtnHidden = outOfSight(b.layersBtn);
    NoteLineViewController *column = b.sideNotesColumn();
    s.noteEditorOpen = column && column->noteEditView();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    // The conditional covers both tests: without a tool or with an empty topic id the lookup is
    // skipped and the notebook fields stay at their defaults.
    if (QlTopic *topic = tool && !b.currTopic().isEmpty() ? tool->getTopicFromId(b.currTopic()) : nullptr) {
        s.notebookShared = !topic->valueForKey(QStringLiteral("forumid")).toString().isEmpty();
        s.notebookOptions = topic->options();
    }
    BoardDocumentPane *pane = b.documentPane();
    s.pdf = pane->hasPdf();
    // The reader's open book counts where the pane reports no kind for it.
    s.epub = pane->isEpub() || (!s.pdf && pane->epubOpen());
    s.hasDocument = pane->documentKind() != BoardDocumentPane::DocumentKind::None;
    s.video = pane->documentKind() == BoardDocumentPane::DocumentKind::Video;
    s.highlightMode = pane->highlightMode();
    s.editable = pane->noteEditable();
    // The cast yields null for another kind of detail controller, and the reader may be absent
    // too, so the page and pencil fields are filled in two guarded steps.
    if (auto *detail = qobject_cast<QlUIDetailViewController *>(b.detailController())) {
        s.pdfEditMode = detail->pdfEditMode();
        s.applePencilMode = detail->applePencilMode();
        if (BookViewController *reader = detail->fBookViewController()) {
            s.pageLayout = reader->pageLayout();
            s.canTwoPageMode = reader->canTwoPageMode();
            s.disableTwoPage = reader->disableTwoPage();
            s.bookmarking = reader->isCurrentPageBookmarking();
        }
    }
    s.marginListAvailable = b.canProcessKeyDown(QStringLiteral("BookCorvanelles"), 0, nullptr);
    // The organize rows come from the notebook pane and are fetched in study mode 2 alone; in the
    // other modes the list stays as MenuState made it.
    if (s.studyMode == 2 && b.fSearchViewController())
        s.organizeRows = b.fSearchViewController()->moreMenuForNotebook();
    // Runs last so that the hook sees the finished state and can overwrite each field read above.
    // An empty hook is skipped, since calling an empty std::function throws.
    if (const menuhooks::StateAdjust &adjust = menuhooks::stateAdjust())
        adjust(b, s);
    return s;
}

// Turns the button name in a row's param into the widget that the command gets as its sender. An
// unknown name gives null, so a new param value needs a branch here.
QWidget *boardButton(B &b, const QString &name)
{
    if (name == QLatin1String("notetakeMoreBtn"))
        return b.notetakeMoreBtn;
    if (name == QLatin1String("sortBtn"))
        return b.sortBtn;
    return nullptr;
}

// The board's own actions, then its study commands.
bool boardAction(B &b, const QString &selector, QObject *sender, bool run)
{
    // These selectors count as available without asking the study commands. The last one has no
    // test of its own below: a selector added here without a branch would fall through to
    // searchInBooks.
    static const QStringList own{"read:", "goMindMap:", "undo:", "redo:", "searchInBooks:"};
    if (!own.contains(selector)) {
        // With run false nothing is executed and the answer alone matters; dictionaries asks that
        // way to decide whether a row is greyed.
        if (run)
            b.runCommandIfAvailable(selector, sender);
        return b.studyCommandAvailable(selector);
    }
    if (!run)
        return true;
    if (selector == QLatin1String("read:"))
        b.read();
    else if (selector == QLatin1String("goMindMap:"))
        b.goMindMap();
    else if (selector == QLatin1String("undo:"))
        b.undo(sender);
    else if (selector == QLatin1String("redo:"))
        b.redo(sender);
    else
        b.searchInBooks(sender);
    return true;
}

// Makes exactly one table entry for each row, in order. The offsets and counts of the sections are
// passed on unchanged, so skipping or adding an entry here would shift rows into the wrong
// section.
QVariantList dictionaries(B &b, const Menu &menu)
{
    QVariantList table;
    // The commands run later, when a row is chosen, and the board may be gone by then. The guarded
    // pointer turns such a call into nothing.
    QPointer<B> board(&b);
    for (const boardmenus::Row &r : menu.rows) {
        // A row that brings its own dictionary goes in as it is: no translation, picture or
        // command registration is applied to it.
        if (!r.extra.isEmpty()) {
            table << r.extra;
            continue;
        }
        // The title is translated while the menu is built, with the row's own text as the key, so
        // a title without a translation appears as written in the row.
        QVariantMap d{{QStringLiteral("title"), QCoreApplication::translate("StudyCommands", r.title.toUtf8())}};
        const QString selector = r.selector;
        // Notebook rows bypass boardAction: whatever selector they carry, the command calls
        // newGroup on the pane, and no availability check greys them.
        if (r.target == QLatin1String("notebook")) {
            NoteSearchViewController *pane = b.fSearchViewController();
            QPointer<NoteSearchViewController> target(pane);
            QlMenuCommands::registerCommand(pane, selector, [target](const QVariant &arg) {
                if (target)
                    target->newGroup(arg.value<QObject *>());
            });
            d.insert(QStringLiteral("object"), QlMenuCommands::object(pane));
        } else {
            // Copied out of the row because the lambda outlives the menu it was built from.
            const QString param = r.param;
            QlMenuCommands::registerCommand(&b, selector, [board, selector, param](const QVariant &arg) {
                if (!board)
                    return;
                // A named button replaces the object the menu passes along, so whatever the
                // command opens can be anchored to a button on the board instead of the menu row.
                QObject *sender = param.isEmpty() ? arg.value<QObject *>() : boardButton(*board, param);
                boardAction(*board, selector, sender, true);
            });
            d.insert(QStringLiteral("object"), QlMenuCommands::object(&b));
            // A row whose command this version lacks is shown greyed.
            if (!boardAction(b, selector, nullptr, false))
                d.insert(QStringLiteral("disabled"), true);
        }
        d.insert(QStringLiteral("selector"), selector);
        // The key is left out when there is no picture, so the menu does not receive a null image.
        if (const QImage image = menuhooks::menuImage(r.image); !image.isNull())
            d.insert(QStringLiteral("image"), image);
        // Separate from the availability test above: a command that exists can still be disabled
        // by its row, and either reason is enough.
        if (r.disabled)
            d.insert(QStringLiteral("disabled"), true);
        if (r.isSwitch) {
            d.insert(QStringLiteral("switch"), true);
            d.insert(QStringLiteral("checked"), r.checked);
        }
        // A height of 0 means the row has none of its own; the key is then absent and the row
        // height set in fill is the one the controller holds.
        if (r.height > 0)
            d.insert(QStringLiteral("height"), r.height);
        table << d;
    }
    return table;
}

// Section titles use the same translation context as the row titles. The noheader key is present
// only when it is true.
QVariantList sectionDictionaries(const Menu &menu)
{
    QVariantList out;
    for (const boardmenus::Section &s : menu.sections) {
        QVariantMap d{{QStringLiteral("title"), QCoreApplication::translate("StudyCommands", s.title.toUtf8())},
                      {QStringLiteral("offset"), s.offset},
                      {QStringLiteral("count"), s.count}};
        if (s.noheader)
            d.insert(QStringLiteral("noheader"), true);
        out << d;
    }
    return out;
}

// Read while a popover is being presented. updateMoreMenu does not come through here, so a menu
// rebuilt in place keeps the colour it was opened with.
QColor background()
{
    return AppDelegate::themeColor(QlTheme::Role::Background, QColor(Qt::white));
}

// Shared by the first build and by the rebuild of an open menu, so it sets all four properties
// each time and leaves nothing over from the previous contents.
void fill(B &b, QlUIMenuController *controller, const Menu &menu)
{
    controller->setCommandTable(dictionaries(b, menu));
    // An empty list is set rather than skipped, because a refilled controller may still hold the
    // sections of its last fill.
    controller->setSections(menu.sections.isEmpty() ? QVariantList() : sectionDictionaries(menu));
    controller->setRowHeight(menu.rowHeight);
    controller->setSecHeight(menu.headerHeight);
}

// Expects a controller that fill has already given its rows. Ownership of the controller passes to
// the popover here, so the callers do not delete it.
void present(B &b, QlUIMenuController *controller, const Menu &menu, QObject *sender, const char *name)
{
    // The old popover is dropped before the new one is built, so two are not held at once. Callers
    // read the board's state before this point.
    b.setPopover(nullptr);
    controller->view()->setObjectName(QString::fromLatin1(name));
    controller->view()->setAccessibleName(QCoreApplication::translate("StudyCommands", "More"));
    QPalette p = controller->view()->palette();
    p.setColor(QPalette::Window, background());
    controller->view()->setPalette(p);
    // Without this a child widget does not paint its palette's window colour, and the colour set
    // above would have no effect.
    controller->view()->setAutoFillBackground(true);
    auto *popover = QlUIPopoverController::initWithContentViewController(controller, &b);
    // Parented to the popover so that it is deleted together with it.
    controller->setParent(popover);
    b.setPopover(popover);
    // The width is fixed; the height comes from the menu and loses its fraction, so 401.5 becomes
    // 401. updateMoreMenu computes the size the same way and must stay in step.
    const QSize size(300, int(menu.height));
    controller->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    popover->presentPopoverFromAnchor(sender, b.view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

// The menu is built and checked before a controller is created or the popover touched, which is
// what lets an empty menu return without side effects.
void reviewMore(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    const Menu menu = boardmenus::reviewMenu(stateOf(b));
    if (menu.rows.isEmpty())
        return; // no note editor: the current popover stays
    auto *controller = new QlUIMenuController;
    fill(b, controller, menu);
    present(b, controller, menu, sender, "reviewMenu");
}

// Unlike reviewMore it presents whatever rows documentMenu returns, without a test for an empty
// list.
void bookMore(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    const Menu menu = boardmenus::documentMenu(stateOf(b));
    auto *controller = new QlUIMenuController;
    fill(b, controller, menu);
    present(b, controller, menu, sender, "documentMenu");
}

// The menu controller of the open popover, and whether it sits under a navigation bar.
QlUIMenuController *openMoreMenu(B &b, bool *underNavigation)
{
    QlUIPopoverController *popover = b.popover();
    ViewController *content = popover ? popover->contentViewController() : nullptr;
    *underNavigation = false;
    if (auto *menu = qobject_cast<QlUIMenuController *>(content))
        return menu;
    if (auto *nav = qobject_cast<NavigationController *>(content)) {
        // The menu is the bottom of the stack; pages opened from it lie above. Taking the first
        // controller finds the menu even while such a page is showing.
        const QList<ViewController *> stack = nav->viewControllers();
        if (auto *menu = stack.isEmpty() ? nullptr : qobject_cast<QlUIMenuController *>(stack.first())) {
            *underNavigation = true;
            return menu;
        }
    }
    return nullptr;
}

// Refills the open controller in place instead of presenting again, so the popover stays where it
// is and a page pushed over the menu is not thrown away. Does nothing when no menu is open.
void updateMoreMenu(StudyCommands &c)
{
    B &b = c.board();
    bool underNavigation = false;
    QlUIMenuController *controller = openMoreMenu(b, &underNavigation);
    if (!controller)
        return;
    // Whether a navigation bar is above the menu is passed on, so that moreMenu can take it into
    // account in the layout.
    const Menu menu = boardmenus::moreMenu(stateOf(b), underNavigation);
    controller->setTitle(QCoreApplication::translate("StudyCommands", "More"));
    fill(b, controller, menu);
    // Comes after fill so that the view is rebuilt from the new rows.
    controller->reloadData();
    const QSize size(300, int(menu.height));
    controller->setPreferredContentSize(size);
    // The popover cannot be null here: openMoreMenu found the controller inside it.
    b.popover()->setPopoverPreferContentSize(size);
}

// Sets a title, unlike the other two menus, for the case where the menu sits in a navigation
// controller, the second arrangement openMoreMenu looks for.
void more(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    const Menu menu = boardmenus::moreMenu(stateOf(b));
    auto *controller = new QlUIMenuController;
    fill(b, controller, menu);
    controller->setTitle(QCoreApplication::translate("StudyCommands", "More"));
    present(b, controller, menu, sender, "moreMenu");
}

} // namespace menucmd

namespace menuhooks {

// Draws a picture once and answers from the cache afterwards. The cache has no lock, so calls must
// stay on one thread.
QImage menuImage(const QString &name)
{
    static QHash<QString, QImage> cache;
    if (name.isEmpty())
        return {};
    if (auto it = cache.constFind(name); it != cache.cend())
        return *it;
    QImage image;
    QSvgRenderer renderer(QStringLiteral(":/board/images/%1.svg").arg(name));
    if (renderer.isValid()) {
        image = QImage(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be cleared before anything is drawn over
        // it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Painting must end before the image is copied into the cache, since a QImage should not
        // be shared while a painter is active on it.
        painter.end();
        // 48 pixels at ratio 2 show as 24 logical units, sharp on dense screens. Set after
        // painting, so the drawing is laid out over the full 48 pixels.
        image.setDevicePixelRatio(2);
    }
    // A name without a usable picture is stored as a null image, so the resource is not searched
    // for again at each menu.
    cache.insert(name, image);
    return image;
}

// Returns the single process-wide hook by reference: assigning to the result installs it, and
// assigning an empty function removes it. Until then it is empty and stateOf skips it.
StateAdjust &stateAdjust()
{
    static StateAdjust adjust;
    return adjust;
}

} // namespace menuhooks

// The three opening commands pass the sender on as the popover's anchor. The update needs none, as
// it works on the popover already open.
void addMenuCommands(StudyCommandTable &table)
{
    using namespace menucmd;
    table.add(QStringLiteral("reviewmore:"), [](StudyCommands &c, Call call) { reviewMore(c, call.sender); });
    table.add(QStringLiteral("bookmore:"), [](StudyCommands &c, Call call) { bookMore(c, call.sender); });
    table.add(QStringLiteral("more:"), [](StudyCommands &c, Call call) { more(c, call.sender); });
    table.add(QStringLiteral("updateMoreMenu"), [](StudyCommands &c, Call) { updateMoreMenu(c); });
}
