// SPDX-License-Identifier: AGPL-3.0-or-later
// The split-view menu: how many document views, how they split and, with two or more views,
// which document each view shows. The documents list of a view opens inside the menu.
#include "QlUIDetailViewController.h"

#include "DocumentPaneParts.h"
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <reader/BookViewController.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QLoggingCategory>

// Builds the split-view menu as rows that each name a registered command, and shows it in a
// popover as the bottom page of a navigation stack. Choosing a number of views or a split mode
// closes the popover and then runs the command on this controller. Choosing a view's row keeps the
// popover open and pushes the documents list over the menu; coming back rebuilds the rows. The
// menu is not stored: it is found again through m_popover, which the activity feed also uses, so a
// popover with other content counts as no menu.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

// The menu's texts are the study commands' (their English table names them).
QString menuText(const char *key)
{
    // The lookup names its context because tr() would search under this class instead. A key
    // without a translation comes back unchanged.
    return QCoreApplication::translate("StudyCommands", key);
}

constexpr int kMenuWidth = 300;
constexpr int kDocumentsWidth = 450;
constexpr int kBackBarHeight = 44;

} // namespace

// Takes the bottom of the stack, not the top, so the menu is found even while a documents list
// covers it. Null means that no split-view menu is open.
QlUIMenuController *QlUIDetailViewController::splitViewMenu() const
{
    auto *nav = m_popover ? qobject_cast<NavigationController *>(m_popover->contentViewController())
                          : nullptr;
    const QList<ViewController *> stack = nav ? nav->viewControllers() : QList<ViewController *>{};
    return stack.isEmpty() ? nullptr : qobject_cast<QlUIMenuController *>(stack.first());
}

// An index out of range, a view without a document, a document without a record and an empty title
// all end in the same "No document" text, so a row is never blank.
QString QlUIDetailViewController::splitViewDocumentTitle(int index) const
{
    const QList<BookViewController *> views = bookViewControllers();
    BookViewController *view = index >= 0 && index < views.size() ? views.at(index) : nullptr;
    const QString md5 = view ? view->currBookMd5Real() : QString();
    auto tool = QlModelTool::globalInstance();
    QlBook *book = tool && !md5.isEmpty() ? tool->getBookFromMd5(md5) : nullptr;
    // The stored title, or the file's name when none is stored.
    const QString title = book ? tool->getBookTitle(book) : QString();
    return title.isEmpty() ? tr("No document") : title;
}

// Refills the menu from the current views and the stored split mode. The rows form one flat list
// and the sections are windows on it: with two views, rows 0 to 2 are the view counts, 3 to 5 the
// split modes and 6 to 7 the documents.
void QlUIDetailViewController::updateMenuControllerForMultiViews(QlUIMenuController *menu)
{
    if (!menu)
        return;
    QPointer<QlUIDetailViewController> self(this);
    const auto choice = [this, self](const QString &title, const char *selector, bool checked,
                                     std::function<void(QlUIDetailViewController &)> run) {
        const QString name = QString::fromLatin1(selector);
        // The command stays registered after this call returns, so it holds a guarded pointer and
        // does nothing once the controller is gone.
        QlMenuCommands::registerCommand(this, name, [self, run](const QVariant &) {
            // A choice closes the menu: its checks would otherwise stay with the choice before.
            if (!self)
                return;
            if (QlUIZizidozevuController *board = self->studyBoard())
                board->setPopover(nullptr);
            self->dismissPopover();
            run(*self);
        });
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("object"), QlMenuCommands::object(this)},
                           {QStringLiteral("selector"), name},
                           {QStringLiteral("checked"), checked}};
    };
    const int views = int(bookViewControllers().size());
    // 0 is automatic, 1 vertical and 2 horizontal; with another stored value none of the three
    // rows is checked.
    const int splitMode = int(defaults()->integerForKey(QStringLiteral("quillon_splitmode")));
    QVariantList rows{
        choice(menuText("1"), "oneView:", views == 1, [](QlUIDetailViewController &d) { d.oneView(); }),
        choice(menuText("2"), "twoView:", views == 2, [](QlUIDetailViewController &d) { d.twoView(); }),
        choice(menuText("3"), "threeView:", views == 3,
               [](QlUIDetailViewController &d) { d.threeView(); }),
        choice(menuText("Auto"), "autoSplit:", splitMode == 0,
               [](QlUIDetailViewController &d) { d.autoSplitCommand(); }),
        choice(menuText("Vertical split"), "verticalSplit:", splitMode == 1,
               [](QlUIDetailViewController &d) { d.verticalSplit(); }),
        choice(menuText("Horizonal split"), "horizonalSplit:", splitMode == 2,
               [](QlUIDetailViewController &d) { d.horizonalSplitCommand(); }),
    };
    // Offsets and counts are positions in the rows above. Adding or removing a row there means
    // changing them here, and the documents' offset of 6 below.
    QVariantList sections{QVariantMap{{QStringLiteral("title"), menuText("Split View")},
                                      {QStringLiteral("offset"), 0},
                                      {QStringLiteral("count"), 3}},
                          QVariantMap{{QStringLiteral("offset"), 3}, {QStringLiteral("count"), 3}}};
    // With several views, each view's row lists the notebook's documents for that view, inside
    // the menu.
    if (views >= 2) {
        // One command serves all the documents rows; the row's param tells it which view was
        // meant.
        QlMenuCommands::registerCommand(this, QStringLiteral("manageBooks:"),
                                        [self](const QVariant &index) {
                                            if (self)
                                                self->manageBooks(index.toInt());
                                        });
        // The label counts from 1 but param from 0: "View 2" sends 1. The title is filled in last,
        // so a percent sign followed by a digit in it is not taken for a placeholder.
        for (int i = 0; i < views; ++i)
            rows << QVariantMap{{QStringLiteral("title"),
                                 tr("View %1: %2").arg(i + 1).arg(splitViewDocumentTitle(i))},
                                {QStringLiteral("object"), QlMenuCommands::object(this)},
                                {QStringLiteral("selector"), QStringLiteral("manageBooks:")},
                                {QStringLiteral("param"), i},
                                {QStringLiteral("checked"), bookViewControllers().at(i) == m_active}};
        sections << QVariantMap{{QStringLiteral("title"), tr("Documents")},
                                {QStringLiteral("offset"), 6},
                                {QStringLiteral("count"), views}};
    }
    menu->setRowHeight(50);
    menu->setSecHeight(24);
    menu->setSections(sections);
    menu->setCommandTable(rows);
    menu->reloadData();
    // The height is read last, when the row heights, sections and rows it depends on are in place.
    menu->setPreferredContentSize(QSize(kMenuWidth, int(menu->contentHeight())));
}

void QlUIDetailViewController::updateMultiviewMenu()
{
    if (QlUIMenuController *menu = splitViewMenu()) {
        updateMenuControllerForMultiViews(menu);
        refreshPopoverSize();
    }
}

// The rectangle belongs to the widget it is presented from: without a host, that is the board's
// view, or the root view when there is no board.
void QlUIDetailViewController::multiView(const QRect &from, QWidget *host)
{
    // The present layout and reading places are recorded before a choice in the menu can change
    // the views.
    saveBookViewStatus();
    releasePopover(m_popover, true);
    if (!host)
        host = m_board ? m_board->view() : m_root;
    auto *menu = new QlUIMenuController;
    menu->setObjectName(QStringLiteral("multiViewMenu"));
    auto *nav = new NavigationController(menu);
    // The bar is only for the way back from a view's documents list.
    nav->navigationBar()->hide();
    QPointer<QlUIDetailViewController> self(this);
    QPointer<NavigationController> guardedNav(nav);
    connect(nav, &NavigationController::topViewControllerChanged, this,
            [self, guardedNav](ViewController *top) {
                if (!self || !guardedNav)
                    return;
                // Whatever is not the menu itself gets the bar, since it needs a way back.
                const bool atMenu = qobject_cast<QlUIMenuController *>(top) != nullptr;
                guardedNav->navigationBar()->setVisible(!atMenu);
                // Back from the documents list: the rows name what each view shows now.
                if (atMenu)
                    self->updateMultiviewMenu();
            });
    auto *popover = QlUIPopoverController::initWithContentViewController(nav, this);
    // The navigation controller was made without a parent; from here it is deleted with the
    // popover.
    nav->setParent(popover);
    if (QlWidgetHost *widgets = QlWidgetHost::shared())
        popover->configureFlatPopoverWithBackgroundColor(widgets->defaultBackgroundColor(), 9);
    m_popover = popover;
    // Filling the menu sets its preferred size, so this must come before the popover takes that
    // size.
    updateMenuControllerForMultiViews(menu);
    popover->setPopoverContentSize(menu->preferredContentSize());
    popover->presentPopoverFromRect(from, host, PopoverArrow::Up | PopoverArrow::Down, true);
}

// Makes the chosen view the subject of the documents list. The announcement goes out first, so it
// is sent even when no menu is open or no list can be made.
void QlUIDetailViewController::manageBooks(int index)
{
    const QList<BookViewController *> views = bookViewControllers();
    if (index < 0 || index >= views.size())
        return;
    post(QStringLiteral("ActiveBookViewController"),
         {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(views.at(index))}});
    QlUIMenuController *menu = splitViewMenu();
    // A menu found implies a live m_popover, so it is used here without a check of its own.
    auto *nav = menu ? qobject_cast<NavigationController *>(m_popover->contentViewController())
                     : nullptr;
    if (!nav || !m_active)
        return;
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    DocumentSwitchList *list = makers.bookSwitch ? makers.bookSwitch() : nullptr;
    // Without a list the menu simply stays as it is.
    if (!list) {
        qCInfo(lcDocumentPane) << "the documents list of a notebook is not available";
        return;
    }
    list->configureInMenu(m_active->currTopicId());
    list->navigationItem().leftBarItems = {};
    // The list becomes the top controller, and the handler connected in multiView() then shows the
    // bar.
    nav->pushViewController(list, true);
    // The popover takes the list's size (its own height and the bar that leads back to the
    // menu), follows it while the list asks for others ("RefreshPopoverSize") and shrinks back
    // to the menu when the list goes.
    list->setPreferredContentSize(
        QSize(kDocumentsWidth, list->documentCount() * 30 + 110 + kBackBarHeight));
    // With four documents the size just set is 450 by 4 * 30 + 110 + 44 = 274.
    refreshPopoverSize();
}
