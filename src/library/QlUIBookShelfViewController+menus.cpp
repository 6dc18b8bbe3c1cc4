// SPDX-License-Identifier: AGPL-3.0-or-later
// The home's more menu and help menu, the user guide, the store review page and the migration
// from the previous major version.
#include "QlUIBookShelfViewController.h"
#include <platform/foundation/ProviderSlot.h>

#include "HomeMenus.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlMenuTableView.h>
#include <app/ui/QlUIMenuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/WidgetImages.h>

#include <QPainter>
#include <QPointer>
#include <QUrl>

namespace {

// Recolours a glyph in the theme's tint. SourceIn keeps the alpha already in the image and
// replaces its colour, so filling the whole rectangle paints the glyph's shape and leaves the
// transparent parts clear.
QImage tintedGlyph(const QString &glyph)
{
    QImage image = WidgetImages::templateImage(glyph, 30, [](QPainter &) { return false; });
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), AppDelegate::themeColor(QlTheme::Role::Tint, QColor(Qt::darkGray)));
    return image;
}

AppDelegate *app()
{
    return AppDelegate::sharedInstance();
}

} // namespace

// Ties the selector strings that menu rows carry to this controller's methods. showMenu puts the
// same controller and a row's selector into each entry, so a selector renamed here must be renamed
// in the rows as well.
void QlUIBookShelfViewController::registerMenuCommands()
{
    const struct
    {
        const char *selector;
        std::function<void()> run;
    } commands[] = {
        {"cloudClick", [this] { cloudClick(); }},
        {"trashClick", [this] { trashClick(); }},
        {"archiveClick", [this] { archiveClick(); }},
        {"bindClick", [this] { bindClick(); }},
        {"ratingClick", [this] { ratingClick(); }},
        {"migrate:", [this] { migrate(); }},
        {"extensionsClick:", [this] { extensionsClick(); }},
        {"helpDesk:", [this] { helpDesk(); }},
        {"goSettings:", [this] { goSettings(); }},
        {"goWebTutorials:", [this] { goWebTutorials(); }},
        {"goUserGuide:", [this] { goUserGuide(); }},
        {"goSupport:", [this] { goSupport(); }},
        {"autoMigrate:", [this] { autoMigrate(); }},
        {"notebookMigrate:", [this] { notebookMigrate(); }},
    };
    for (const auto &c : commands) {
        // Copied out of the table because the table is a local that ends with this function, while
        // the registered command lives on. The command's argument is dropped, as none of these
        // methods takes one.
        std::function<void()> run = c.run;
        QlMenuCommands::registerCommand(this, QString::fromLatin1(c.selector),
                                        [run](const QVariant &) { run(); });
    }
}

// Builds a menu from the rows and shows it in a popover at the anchor. The returned menu belongs
// to the popover, so callers must not delete it or keep it longer than the popover lives.
QlUIMenuController *QlUIBookShelfViewController::showMenu(const QList<homemenus::Row> &rows,
                                                          const QString &title, QWidget *anchor,
                                                          int extraHeight)
{
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(homemenus::kRowHeight);
    const QVariant object = QlMenuCommands::object(this);
    QVariantList table;
    for (const homemenus::Row &row : rows) {
        QVariantMap entry{{QStringLiteral("title"), row.title},
                          {QStringLiteral("object"), object},
                          {QStringLiteral("selector"), QlMenuCommands::boxedSelector(row.selector)}};
        // A row without an image name gets no image entry at all, rather than an empty picture.
        if (!row.image.isEmpty())
            entry.insert(QStringLiteral("image"), tintedGlyph(row.image));
        table << entry;
    }
    menu->setCommandTable(table);
    menu->view()->setAccessibleName(title);
    // The popover is sized to show every row; the popover's border must not bring a scroll bar.
    menu->menuTableView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height follows the row count: five rows with no extra height give five times kRowHeight.
    // As the scroll bar is off, anything a caller adds beside the rows must be counted in
    // extraHeight.
    const QSize size(homemenus::kMenuWidth, homemenus::kRowHeight * int(rows.size()) + extraHeight);
    menu->setPreferredContentSize(size);
    QlUIPopoverController *popover = createPopover(menu);
    // The menu was made without a parent; from here the popover owns it and deletes it with
    // itself.
    menu->setParent(popover);
    popover->setPopoverPreferContentSize(size);
    presentPopover(popover, anchor);
    return menu;
}

void QlUIBookShelfViewController::more()
{
    menuClick();
}

void QlUIBookShelfViewController::menuClick()
{
    UserDefaults *d = app() ? app()->defaults() : nullptr;
    // Without defaults the setting counts as off, and the menu is still shown.
    const bool cloud = d && d->boolForKey(QStringLiteral("quillon_useicloudsync"));
    showMenu(homemenus::moreRows(cloud, m_compact), tr("More"), m_moreBtn, 0);
}

// Closes the open popover before showing the help rows. The compact layout anchors them to the
// more button, the regular one to the help button.
void QlUIBookShelfViewController::helpDesk()
{
    removePopover();
    showMenu(homemenus::helpRows(homemenus::preferredLanguage()), tr("Help"),
             m_compact ? m_moreBtn : m_helpBtn, 0);
}

namespace {
// Holds the screen in a function-local static, built on first use, so it can be set or asked about
// during static initialisation whatever the order of the source files.
std::function<void(QlUIBookShelfViewController *)> &extensionsScreen()
{
    static std::function<void(QlUIBookShelfViewController *)> screen;
    return screen;
}
} // namespace

void QlUIBookShelfViewController::setExtensionsScreen(
    std::function<void(QlUIBookShelfViewController *)> screen)
{
    extensionsScreen() = std::move(screen);
}

// The condition is true while no screen has been set, the same state in which extensionsClick says
// the screen is not available.
PROVIDER_SLOT("QlUIBookShelfViewController::setExtensionsScreen", [] { return !extensionsScreen(); });

void QlUIBookShelfViewController::extensionsClick()
{
    removePopover();
    if (extensionsScreen())
        extensionsScreen()(this);
    else
        notAvailable(tr("The extensions screen"));
}

// Shared by the tutorials, review and support commands. The page is the key the address is looked
// up by, and what is the name shown to the user when there is no address or nothing to open it
// with.
void QlUIBookShelfViewController::openHelpPage(const QString &page, const QString &what)
{
    removePopover();
    const QUrl url = app() ? app()->helpAddress(page) : QUrl();
    // A delegate that is missing leaves the address empty, so the first test ends the condition
    // before app() is used without a check.
    if (url.isEmpty() || !app()->prompts()) {
        notAvailable(what);
        return;
    }
    app()->prompts()->openUrl(url);
}

void QlUIBookShelfViewController::goWebTutorials()
{
    openHelpPage(QStringLiteral("tutorials"), tr("The web tutorials"));
}

void QlUIBookShelfViewController::ratingClick()
{
    openHelpPage(QStringLiteral("review"), tr("The review page"));
}

void QlUIBookShelfViewController::goSupport()
{
    openHelpPage(QStringLiteral("forum"), tr("Support"));
}

void QlUIBookShelfViewController::goSettings()
{
    removePopover();
    if (app())
        app()->openPreferences();
}

// Opens the guide note for the preferred language, importing the sample notebooks first when it is
// missing or hidden. The result is true on both paths and means the request was taken up; the note
// opens later, or the user is then told it is not available.
bool QlUIBookShelfViewController::goUserGuide()
{
    removePopover();
    const QString noteid = homemenus::userGuideNoteId(homemenus::preferredLanguage());
    // Captures just the id and looks the note up at each call, so no note pointer is held across
    // the delays or the import.
    auto guideShown = [noteid] {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlBookNote *note = tool && tool->managedObjectContext() ? tool->getNoteFromId(noteid) : nullptr;
        return note && !note->hidden();
    };
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // The delayed blocks can outlive this controller, so they test this pointer before touching
    // it.
    QPointer<QlUIBookShelfViewController> self(this);
    auto open = [self, noteid, guideShown] {
        if (!self)
            return;
        // Only a guide note that exists is opened; a missing one is said to be missing.
        if (!guideShown()) {
            self->notAvailable(tr("The user guide"));
            return;
        }
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("appCallFromUrl"), self.data(),
            {{QStringLiteral("url"), QUrl(QStringLiteral("corvanelle3app://note/%1").arg(noteid))}});
    };
    // A guide that is already there opens after 0.2 s. Otherwise the wait is 0.2 s, the import,
    // then another 0.2 s.
    if (guideShown()) {
        AsyncTaskManager::performBlockDelay(open, 0.2);
        return true;
    }
    // Posted ahead of the delayed import, which leaves the event loop 0.2 s to put the wait
    // display on screen before the import takes the thread.
    center->postNotificationName(QStringLiteral("WaitHUD"), this,
                                 {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    AsyncTaskManager::performBlockDelay(
        [self, open] {
            if (!self)
                return;
            if (app())
                app()->importSampleNotebooks();
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                      self.data());
            // The same block as on the short path, so the note is checked again after the import
            // and an import that did not bring it ends in the message.
            AsyncTaskManager::performBlockDelay(open, 0.2);
        },
        0.2);
    return true;
}

void QlUIBookShelfViewController::migrate()
{
    removePopover();
    // Stays on the more button, as these rows replace the menu that led here.
    showMenu(homemenus::migrationRows(), tr("Migrate from Corvanelle 2.x"), m_moreBtn, 0);
}

void QlUIBookShelfViewController::autoMigrate()
{
    removePopover();
    AppPrompts *prompts = app() ? app()->prompts() : nullptr;
    if (!prompts)
        return;
    // The previous major version does not exist on this system, so its export cannot be
    // started; the user is told so.
    prompts->runAlert({QString(),
                       tr("Corvanelle 2.x is not installed on this computer, so there is no data to "
                          "migrate from it."),
                       {},
                       {tr("OK")}});
}

void QlUIBookShelfViewController::notebookMigrate()
{
    removePopover();
    // Only announces the request, with this controller as the sender; the guide itself is shown by
    // whoever observes the notification.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("MigrateNotebookGuide"), this);
}
