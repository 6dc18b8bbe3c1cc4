// SPDX-License-Identifier: AGPL-3.0-or-later
// The edit bar's actions on the selected items (study together, back up, move, delete, tags,
// merge) and the library screens the more menu opens.
#include "QlUIBookShelfViewController.h"

#include <app/CloudDocuments.h>
#include "TrashViewController.h"
#include "LostNotesViewController.h"

#include "QlShelfHost.h"
#include "QlUIFolderViewController.h"
#include "QlUITopicSelectController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/DocumentHooks.h>
#include <app/DocumentImport.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

// Carries out edit-bar commands on m_selItems, the list of selected shelf items shared by the
// methods here. A command either reads the raw items or goes through selectedBooks(), which turns
// books and the contents of folders into QlBook records. Results leave mostly as notifications, or
// through a popover of which the controller keeps one at a time in m_popover. Deleting runs in two
// steps: deleteItem() asks and settles the cloud drive, then deleteSelection() removes files and
// records under the delete lock and announces what changed.
Q_LOGGING_CATEGORY(lcShelfActions, "corvanelle.library.actions")

namespace {

// A selected item is either a plain string, which is a folder path relative to the study folder,
// or a map with "kind" and "id". For a folder string toMap() gives an empty map, so the kind comes
// back empty and matches neither "book" nor "topic".
QString itemKind(const QVariant &item)
{
    return item.toMap().value(QStringLiteral("kind")).toString();
}

QString itemId(const QVariant &item)
{
    return item.toMap().value(QStringLiteral("id")).toString();
}

bool isFolderItem(const QVariant &item)
{
    return item.typeId() == QMetaType::QString;
}

// Empty without an application delegate; folderOnDisk() then resolves nothing, so folder items are
// skipped rather than looked up against some other directory.
QString studyFolder()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->documentPath() : QString();
}

// The folder a folder item names, only when it lies inside the study folder (a relative path
// that climbs out of it, or names the study folder itself, names nothing).
QString folderOnDisk(const QString &root, const QString &relative)
{
    if (root.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative))
        return {};
    // Canonical paths have symbolic links resolved and are empty for something that does not
    // exist, so a missing folder is refused here as well.
    const QString base = QFileInfo(root).canonicalFilePath();
    const QString path = QDir::cleanPath(QDir(root).filePath(relative));
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // The added slash makes this a test for a real descendant. With the base /data/Study, the
    // relative path "../Study2" resolves to /data/Study2, which begins with the base but not with
    // "/data/Study/", and is refused.
    if (base.isEmpty() || resolved.isEmpty() || !resolved.startsWith(base + QLatin1Char('/')))
        return {};
    return path;
}

} // namespace

// Books in selection order, with each folder replaced by the supported documents below it that the
// library knows. A book selected both by itself and through its folder appears twice, so callers
// that need distinct books must filter.
QList<QlBook *> QlUIBookShelfViewController::selectedBooks() const
{
    QList<QlBook *> books;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool || !tool->managedObjectContext())
        return books;
    const QString root = studyFolder();
    for (const QVariant &item : m_selItems) {
        if (isFolderItem(item)) {
            const QString folder = item.toString();
            if (folderOnDisk(root, folder).isEmpty())
                continue;
            for (const QString &sub : tool->subpathsAtPath(folder)) {
                const QFileInfo info(sub);
                if (!DocumentImport::isExtSupported(info.suffix().toLower()))
                    continue;
                // The lookup takes a file name and its folder relative to the study folder. For
                // the folder "Math", the subpath "Algebra/x.pdf" gives the folder "Math/Algebra",
                // while "x.pdf" has the path "." and stays in "Math".
                const QString dir = info.path() == QLatin1String(".")
                                        ? folder
                                        : QDir::cleanPath(folder + QLatin1Char('/') + info.path());
                if (QlBook *book = tool->getBookByFilePath(info.fileName(), dir))
                    books << book;
            }
        } else if (itemKind(item) == QLatin1String("book")) {
            if (QlBook *book = tool->getBookFromMd5(itemId(item)))
                books << book;
        }
    }
    return books;
}

void QlUIBookShelfViewController::studyItem()
{
    QStringList ids;
    for (QlBook *book : selectedBooks())
        ids << book->md5real();
    if (ids.isEmpty())
        return;
    const QString link = QStringLiteral("books://%1").arg(QlModelTool::arrayToMindlinks(ids));
    AppDelegate *app = AppDelegate::sharedInstance();
    // A null from a missing application, a missing pane or a pane of another type all ends in the
    // same check below, since dynamic_cast passes null through.
    auto *pane = dynamic_cast<QlDocumentPaneDocuments *>(app ? app->readerViewController(this) : nullptr);
    if (!pane) {
        notAvailable(tr("Studying documents together"));
        return;
    }
    pane->selectTopicOnRect(QRectF(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), link);
}

// Asks for a backup of the selected documents by md5. The contains() test drops books that
// selectedBooks() reports twice, and nothing is posted for an empty list.
void QlUIBookShelfViewController::uploadItem()
{
    QStringList ids;
    for (QlBook *book : selectedBooks()) {
        if (!ids.contains(book->md5real()))
            ids << book->md5real();
    }
    if (!ids.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("BackupDocuments"), this, {{QStringLiteral("bookMd5Arr"), ids}});
}

void QlUIBookShelfViewController::moveItem(QWidget *sender)
{
    removePopover();
    QStringList sources;
    // Only books need the model tool to find their path. Folder items already are paths, so they
    // are still collected when the library is not open.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    for (const QVariant &item : std::as_const(m_selItems)) {
        if (isFolderItem(item)) {
            sources << item.toString();
        } else if (itemKind(item) == QLatin1String("book") && tool && tool->managedObjectContext()) {
            if (QlBook *book = tool->getBookFromMd5(itemId(item)))
                sources << book->pathFile();
        }
    }
    auto *chooser = new QlUIFolderViewController;
    chooser->setSourceFiles(sources);
    chooser->setNotifyObject(this);
    chooser->setClosePopover([this] { removePopover(); });
    // The chooser gets its sources and callbacks before it refreshes, and its rows are counted
    // only afterwards because the popover's height depends on that count.
    chooser->refresh();
    const int rows = int(chooser->tree().toc().size());
    NavigationController *navigation = chooser->inNavigation();
    QlUIPopoverController *popover = createPopover(navigation);
    navigation->setParent(popover);
    // The height is 40 per folder row plus 44 on top, so 5 rows ask for 244.
    popover->setPopoverPreferContentSize(QSize(300, 40 * rows + 44));
    presentPopover(popover, sender);
}

// Folders are left out of the tag request; books and notebooks go along as the maps they are. The
// sender travels as a QObject pointer, so whoever receives it must cast it back to a widget.
void QlUIBookShelfViewController::categoryItem(QWidget *sender)
{
    QVariantList items;
    for (const QVariant &item : std::as_const(m_selItems)) {
        if (!isFolderItem(item))
            items << item;
    }
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShelfEditTags"), this,
        {{QStringLiteral("items"), items},
         {QStringLiteral("sender"), QVariant::fromValue<QObject *>(sender)}});
}

void QlUIBookShelfViewController::mergeItem()
{
    // The notebooks pane merges the notebooks selected in it.
    m_topics->mergeCurrent();
}

// Only the first selected item is offered for renaming, however many are selected.
void QlUIBookShelfViewController::renameItem()
{
    if (m_selItems.isEmpty())
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RenameShelfItem"), this, {{QStringLiteral("item"), m_selItems.first()}});
}

// Without a prompt service nothing is deleted, because the user could not be asked.
void QlUIBookShelfViewController::deleteItem()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    if (!prompts || m_selItems.isEmpty())
        return;
    // Documents kept in the cloud drive: deleted here only (the drive keeps them and does not
    // bring them back by itself), or in the drive too.
    CloudDocuments &drive = CloudDocuments::instance();
    // Gathered before the question, since it decides which buttons are offered. It stays empty
    // outside the documents home, and it includes books found inside selected folders.
    QList<QlBook *> inDrive;
    if (m_currentHomeIndex == shelf::Documents && drive.available())
        for (QlBook *book : selectedBooks())
            if (drive.containsBook(book))
                inDrive << book;
    AlertRequest ask;
    ask.title = tr("Delete");
    ask.message = m_currentHomeIndex == shelf::Documents
                      ? tr("The selected documents and folders will be deleted with their files.")
                      : tr("The selected notebooks will be moved to the Trash.");
    ask.buttons = {tr("Cancel"), tr("Delete")};
    if (!inDrive.isEmpty()) {
        ask.informative = tr("Some of them are kept in the cloud drive.");
        ask.buttons = {tr("Cancel"), tr("Delete Here Only"), tr("Delete Here and in the Cloud Drive")};
    }
    // The answer is the index of the pressed button: 0 is Cancel, 1 is Delete or Delete Here Only,
    // and 2 exists only when inDrive has books. Reordering the buttons changes what the numbers
    // below mean.
    const int pressed = prompts->runAlert(ask);
    if (pressed < 1)
        return;
    // The drive calls take QlBook records, so they must come before deleteSelection(), which
    // deletes those records.
    for (QlBook *book : std::as_const(inDrive)) {
        if (pressed == 1)
            drive.removeLocalCacheOfBook(book);
        else
            drive.cloudModeSwitchOfBook(book, false, {});
    }
    deleteSelection();
}

// Deletes without asking; the question belongs to deleteItem(). Items that cannot be resolved are
// skipped one by one, so one bad entry does not stop the others.
void QlUIBookShelfViewController::deleteSelection()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool || !tool->managedObjectContext())
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    const QString root = studyFolder();
    // While it is set, the documents-folder watcher leaves the library alone.
    tool->setDeleteLockFlag(true);
    bool deletedBook = false;
    bool deletedFolder = false;
    for (const QVariant &item : std::as_const(m_selItems)) {
        if (isFolderItem(item)) {
            const QString folder = folderOnDisk(root, item.toString());
            if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
                qCWarning(lcShelfActions) << "folder outside the study folder left alone:" << item;
                continue;
            }
            if (!QDir(folder).removeRecursively())
                qCWarning(lcShelfActions) << "folder could not be removed completely:" << folder;
            // Set even after an incomplete removal, because part of the folder may be gone and the
            // shelf has to be read again.
            deletedFolder = true;
        } else if (itemKind(item) == QLatin1String("book")) {
            const QString md5 = itemId(item);
            if (!md5.isEmpty() && tool->getBookFromMd5(md5)) {
                tool->deleteBookByMd5(md5);
                deletedBook = true;
            }
        } else if (itemKind(item) == QLatin1String("topic")) {
            const QString topicid = itemId(item);
            if (topicid.isEmpty() || !tool->hasTopic(topicid))
                continue;
            // Notes that cards of a deck still show stay, hidden; the rest go to the Trash.
            const bool referenced = tool->hasDeckRefBookmd5(topicid, QString());
            tool->deleteTopicNotesKeepHighlights(topicid, referenced);
            if (referenced)
                tool->clearAllNotReferenced(topicid);
            // The notebook's copy is in the Trash now; the notebook itself leaves the library.
            if (QlTopic *topic = tool->getTopicFromId(topicid); topic && !topic->isDeleted())
                tool->managedObjectContext()->deleteObject(topic);
            // Each notebook is saved before its notification goes out, so listeners do not run
            // ahead of the stored state.
            tool->savedb();
            center->postNotificationName(QStringLiteral("RefreshTopicFlagMap"), this,
                                         {{QStringLiteral("topicid"), topicid}});
        }
    }
    // The loop above leaves an item only with continue, so this line is reached whenever the lock
    // was set. An early return added in between would leave the watcher switched off.
    tool->setDeleteLockFlag(false);
    if (deletedBook) {
        // Cancelling the pending call first folds quick deletions into one update: deletions at 0
        // ms and 300 ms post UpdateBooks once, at about 800 ms.
        DelayedCall::cancel(this, QStringLiteral("updateBooks"));
        DelayedCall::perform(this, QStringLiteral("updateBooks"), 500, [this] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateBooks"), this);
        });
    }
    // Takes in the book deletions, which have no save of their own in the loop.
    tool->savedb();
    center->postNotificationName(QStringLiteral("UpdateHashtags"), this);
    if (deletedFolder)
        center->postNotificationName(QStringLiteral("PopulateShelf"), this);
    center->postNotificationName(QStringLiteral("RefreshHomeWebView"), this);
}

// True when the drive holds every selected book; the first one it lacks settles the answer. A
// selection without books also gives true, as there is nothing to refuse it.
bool QlUIBookShelfViewController::isBooksSynced() const
{
    CloudDocuments &drive = CloudDocuments::instance();
    for (QlBook *book : selectedBooks())
        if (!drive.containsBook(book))
            return false;
    return true;
}

void QlUIBookShelfViewController::trashClick()
{
    removePopover();
    TrashViewController::present(view() ? view()->window() : nullptr, false);
}

// Opens the same controller as trashClick(); the second argument is what sets the archive apart
// from the Trash.
void QlUIBookShelfViewController::archiveClick()
{
    removePopover();
    TrashViewController::present(view() ? view()->window() : nullptr, true);
}

void QlUIBookShelfViewController::bindClick()
{
    removePopover();
    LostNotesViewController::present(view() ? view()->window() : nullptr);
}

// The popover closes in any case, but the cloud screen is asked for only when the sync preference
// is on.
void QlUIBookShelfViewController::cloudClick()
{
    removePopover();
    UserDefaults *d = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->defaults() : nullptr;
    if (d && d->boolForKey(QStringLiteral("quillon_useicloudsync")))
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("iCloudManage"), this);
}

void QlUIBookShelfViewController::notAvailable(const QString &what)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this, {{QStringLiteral("message"), tr("%1 is not available yet").arg(what)}});
}

// --- The home's popover ---

QlUIPopoverController *QlUIBookShelfViewController::popover() const
{
    return m_popover;
}

// Creating a popover closes the previous one, so m_popover refers to one at most. The caller still
// has to set the size and call presentPopover().
QlUIPopoverController *QlUIBookShelfViewController::createPopover(ViewController *content)
{
    removePopover();
    auto *popover = new QlUIPopoverController(content, 0, this);
    popover->configureFlatPopoverWithBackgroundColor(
        AppDelegate::themeColor(QlTheme::Role::Background, QColor(Qt::white)), 9);
    popover->setPreferDialogPresent(m_compact);
    m_popover = popover;
    return popover;
}

void QlUIBookShelfViewController::presentPopover(QlUIPopoverController *popover, QWidget *sender)
{
    QWidget *home = view();
    const QRect anchor = QlUIPopoverController::anchorRect(sender, home);
    popover->presentPopoverFromRect(anchor, home, PopoverArrow::Any, true);
}

// Does nothing when no popover is open, so callers need not check first.
void QlUIBookShelfViewController::removePopover()
{
    if (QlUIPopoverController *p = m_popover) {
        // Cleared before the dismissal, so a removePopover() reached again while the popover
        // closes finds nothing left to dismiss.
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(p, false);
    }
}
