// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents pane's commands: renaming documents and folders, note counts, new folders,
// deleting, and the cells' action menu.
#include "QlUITopicSwitchController.h"

#include "QlBookCollectionViewCell.h"
#include "QlShelfHost.h"
#include "QlUIFolderViewController.h"
#include "QlUITopicSelectController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/SaveNotice.h>
#include <db/DocumentNotebooks.h>
#include <app/DocumentHooks.h>
#include <app/DocumentImport.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcDocumentsPane, "corvanelle.library.documents")

namespace {

const QString kBookmarkTopic = QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A");

// May be null, and the callers test for that: without it prompts are missing, so deleteItems stops
// before the first document, and requestCount falls back to a task manager of its own.
AppDelegate *docApp()
{
    return AppDelegate::sharedInstance();
}

// An empty relative path stands for the documents folder itself. Cleaning it leaves no trailing
// slash, which docInsideStudy relies on when it adds its own.
QString docStudyFolder()
{
    return QDir::cleanPath(QlModelTool::allPathNameForPathFile(QString()));
}

// Whether an absolute path lies inside the documents folder (the folder itself excluded).
bool docInsideStudy(const QString &absolute)
{
    const QString root = docStudyFolder();
    // Cleaning comes before the comparison so that ".." steps are worked out first: with the root
    // "/docs", the path "/docs/../x" becomes "/x" and is refused.
    const QString clean = QDir::cleanPath(absolute);
    // The slash belongs to the prefix; without it "/docs2/a" would count as lying inside "/docs".
    // This compares text only and does not resolve links.
    return clean.startsWith(root + QLatin1Char('/')) && clean.size() > root.size() + 1;
}

// An empty folder means the top level and must add no slash: "" and "a.pdf" give "a.pdf", while
// "Maths" and "a.pdf" give "Maths/a.pdf".
QString docJoin(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// Files (of any kind, links included) below a folder, never following links.
int docFileCount(const QString &absolute)
{
    int count = 0;
    // Hidden and system entries are included because deleteItems removes a folder without asking
    // when the count is 0; a folder holding just a dot file has to count as 1.
    QDirIterator it(absolute, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The link test is needed beside isDir, which looks through a link and answers true for a
        // link to a folder. Plain subfolders add nothing, so a tree of empty folders counts 0.
        if (info.isSymLink() || !info.isDir())
            ++count;
    }
    return count;
}

} // namespace

// ---- Names ----

void QlUITopicSwitchController::setTitle(const QString &name, QlBook *book, const QString &folder)
{
    QlModelTool *t = tool();
    if (!t || name.isEmpty() || (!book && folder.isEmpty()) || (book && !folder.isEmpty() && false))
        return;
    // A folder name takes precedence over the book. Folders are renamed on disk at once, while a
    // document gets its new title now and its new file name a second later through renameFile.
    if (!folder.isEmpty()) {
        const QString n = doclist::cleanName(name).trimmed();
        // A leading dot would make the folder hidden, and the ".." entry is no folder of its own,
        // so both are refused without a message.
        if (n.isEmpty() || n.startsWith(QLatin1Char('.')) || n == folder || folder == QLatin1String(".."))
            return;
        const QString current = t->currentFolder();
        const QString from = QlModelTool::allPathNameForPathFile(docJoin(current, folder));
        const QString to = QlModelTool::allPathNameForPathFile(docJoin(current, n));
        // Both ends inside the documents folder, and never onto something that exists.
        if (docInsideStudy(from) && docInsideStudy(to) && QFileInfo(from).isDir() && !QFileInfo::exists(to)
            && !QFileInfo(from).isSymLink())
            QDir().rename(from, to);
        post(QStringLiteral("PopulateShelf"), {{QStringLiteral("delay"), 0}});
        return;
    }
    // The book cannot be null here: the first test lets a null book pass only together with a
    // folder, and that branch has returned.
    if (book->file().isEmpty())
        return;
    const QString n = doclist::cleanName(name);
    if (n.isEmpty() || n.startsWith(QLatin1Char('.')) || n == t->getBookTitle(book))
        return;
    const QString s = doclist::sanitizeFileNameString(n);
    if (s.isEmpty())
        return;
    // The title in the config takes the sanitized text, and the file name is built from that same
    // text and the current file name. The two can therefore differ, and the file name may stay as
    // it is while the title changes.
    const QString newFile = doclist::renamedFileName(s, book->file());
    // Read before setConfigTitle runs, because retitleDocumentNodes needs the title the map nodes
    // still carry in order to find them.
    const QString formerTitle = t->getBookTitle(book);
    // Shared by both outcomes below, with and without a file to move. A document without a config
    // record still gets its map nodes retitled, and each notebook touched is announced so that
    // open views can reload it.
    auto setConfigTitle = [&] {
        if (QlBookConfig *config = t->getBookConfigFromMd5(book->md5real()))
            config->setTitle(s);
        // The document's node in its notebooks' maps takes the new name too.
        for (const QString &topicid : retitleDocumentNodes(*t, book->md5real(), formerTitle))
            post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
    };
    // Nothing moves on disk here, so the title is saved and the grid reloaded without queuing a
    // file rename.
    if (newFile == book->file()) {
        setConfigTitle();
        t->savedb();
        post(QStringLiteral("BookMetaDirty"));
        DelayedCall::perform(this, QStringLiteral("renameReload"), 200, [this] { reloadGrid(); });
        return;
    }
    // Both the records and the disk are checked, since a file can exist without a record and a
    // record can name a file that is gone. This happens before any change, so a refused name
    // leaves title, nodes and notebooks as they were.
    if (t->hasBookByFilePath(newFile, book->path())
        || QFileInfo::exists(QlModelTool::allPathNameForPathFile(docJoin(book->path(), newFile)))) {
        if (AppPrompts *prompts = docApp() ? docApp()->prompts() : nullptr)
            prompts->runAlert({tr("New name conflict"), tr("New name conflict"), QString(), {tr("OK")}});
        return;
    }
    // The notebooks and their default title are taken before the config changes; afterwards
    // getDefaultTopicTitle may give the new title, and the comparison below would find no match.
    const QList<QlTopic *> topics = t->getTopicsOfBook(book->md5real());
    const QString oldDefault = t->getDefaultTopicTitle(book);
    setConfigTitle();
    const QString md5 = book->md5real();
    // The latest name wins: a second rename of the same document within the second overwrites the
    // waiting one. The key is the md5 rather than the pointer, since the record may be reloaded or
    // deleted before the call fires.
    m_pendingRenames.insert(md5, newFile);
    DelayedCall::perform(this, QStringLiteral("renameFile:") + md5, 1000, [this, md5] {
        // Taking the entry also removes it, so a call that fires after flushRenames has done the
        // work finds an empty name and does nothing.
        const QString file = m_pendingRenames.take(md5);
        if (!file.isEmpty())
            renameFile(md5, file);
    });
    t->savedb();
    const QString newDefault = t->getDefaultTopicTitle(book);
    for (QlTopic *topic : topics) {
        // Only notebooks still carrying the default title follow the document. If the default goes
        // from "Algebra" to "Geometry", a notebook called "Algebra" is renamed and one called
        // "Exam prep" keeps its title.
        if (topic->title() == oldDefault) {
            topic->setTitle(newDefault);
            t->setTopicDirty(topic->topicid());
        }
    }
    t->savedb();
    post(QStringLiteral("BookMetaDirty"));
    DelayedCall::perform(this, QStringLiteral("renameReload"), 200, [this] { reloadGrid(); });
}

// Carries out the waiting file renames at once instead of after their delay. The map is copied and
// emptied first, because renameFile posts notifications and a handler that queues another rename
// must not disturb the loop.
void QlUITopicSwitchController::flushRenames()
{
    const QHash<QString, QString> pending = m_pendingRenames;
    m_pendingRenames.clear();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        DelayedCall::cancel(this, QStringLiteral("renameFile:") + it.key());
        renameFile(it.key(), it.value());
    }
}

void QlUITopicSwitchController::renameFile(const QString &md5, const QString &newFile)
{
    QlModelTool *t = tool();
    // The record is looked up again because time has passed since setTitle; a document deleted
    // meanwhile ends the rename here.
    QlBook *book = t ? t->getBookFromMd5(md5) : nullptr;
    if (!book)
        return;
    const QString from = QlModelTool::allPathNameForPathFile(book->pathFile());
    const QString to = QlModelTool::allPathNameForPathFile(docJoin(book->path(), newFile));
    // The target is tested again, as another file may have taken the name during the delay. On
    // refusal the record goes on naming the file that is really there.
    if (!docInsideStudy(from) || !docInsideStudy(to) || QFileInfo::exists(to))
        return;
    // The file moves first; the record follows only a move that happened.
    if (!QFile::rename(from, to)) {
        qCWarning(lcDocumentsPane) << "rename failed" << from;
        return;
    }
    // The companion files carry the document's whole name plus a suffix, such as "a.pdf.texts" and
    // "a.pdf.md5", so they have to move along to be found under the new name. The ".texts"
    // companion is moved for PDF names only.
    if (newFile.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
        && QFileInfo::exists(from + QStringLiteral(".texts")))
        QFile::rename(from + QStringLiteral(".texts"), to + QStringLiteral(".texts"));
    if (QFileInfo::exists(from + QStringLiteral(".md5")))
        QFile::rename(from + QStringLiteral(".md5"), to + QStringLiteral(".md5"));
    // Set only now because the old path above is built from the record; changing it sooner would
    // make the source path point at the new name.
    book->setFile(newFile);
    t->savedb();
    post(QStringLiteral("BookMetaDirty"));
}

// ---- Counts ----

qint64 QlUITopicSwitchController::getNoteCount(const QString &md5, QlModelTool &tool, QSet<QString> *checked)
{
    if (md5.isEmpty())
        return 0;
    // Notes may carry the full identity or just its first 32 characters, so both are matched. For
    // an identity of 32 characters or fewer the two values are the same.
    const QString m32 = md5.left(32);
    // Bit 16384 must be clear in either case. From zero upwards that is the only zindex test, so
    // 8192 counts and 16385 does not; a negative zindex also needs bits 536870912 and 8192 clear.
    // Grouped notes and those of the bookmark notebook stay out.
    const QString where = QStringLiteral(
        "(bookmd5 = %@ or bookmd5 = %@) and topicid != %@ and ((zindex >= 0 and (zindex & 16384) == 0) or "
        "((zindex & (536870912+8192)) == 0 && (zindex & 16384) == 0)) and groupnoteid = nil");
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(where, {md5, m32, kBookmarkTopic});
    const qint64 count = tool.fetchCount(request);
    // Without a set the caller gets the bare count and no notebook is touched. A count of zero
    // returns before the document is marked as checked, so its first notes are still picked up by
    // a later call.
    if (count == 0 || !checked || checked->contains(md5))
        return count;
    // The first count of a document: every notebook holding its notes lists it.
    store::FetchRequest grouped(QStringLiteral("BookNote"));
    grouped.setPredicateFormat(where, {md5, m32, kBookmarkTopic});
    grouped.setPropertiesToFetch({QStringLiteral("topicid")});
    // Grouping gives one row for each notebook, however many notes it holds.
    grouped.setPropertiesToGroupBy({QStringLiteral("topicid")});
    QStringList ids;
    for (const QVariantMap &row : tool.fetchRows(grouped)) {
        const QString id = row.value(QStringLiteral("topicid")).toString();
        // Ids with these prefixes are left alone, so backup and deleted notebooks do not have
        // their document lists extended.
        if (!id.isEmpty() && !id.startsWith(QLatin1String("BACKUP$")) && !id.startsWith(QLatin1String("DELETED_")))
            ids << id;
    }
    const QList<QVariantMap> infos = tool.getTopicsInfoInIdList(
        {QStringLiteral("topicid"), QStringLiteral("localbookmd5"), QStringLiteral("booklist")}, ids);
    for (const QVariantMap &info : infos) {
        QSet<QString> docs;
        const QString own = info.value(QStringLiteral("localbookmd5")).toString();
        if (!own.isEmpty())
            docs.insert(own);
        // An empty list splits into one empty string, which is harmless: the md5 looked for was
        // tested as non-empty at the start.
        for (const QString &m : info.value(QStringLiteral("booklist")).toString().split(QLatin1Char('|')))
            docs.insert(m);
        if (docs.contains(md5))
            continue;
        // The full record is loaded only for a notebook that names the document neither as its own
        // nor in its list, so notebooks already in order cost no write.
        QlTopic *topic = tool.getTopicFromId(info.value(QStringLiteral("topicid")).toString());
        if (!topic)
            continue;
        QStringList list = QlModelTool::mindlinksToArray(topic->booklist());
        list << md5;
        topic->setBooklist(QlModelTool::arrayToMindlinks(list));
        tool.savedb();
    }
    checked->insert(md5);
    return count;
}

void QlUITopicSwitchController::requestCount(const QString &md5)
{
    if (md5.isEmpty() || m_countsAsked.contains(md5))
        return;
    // Marks the question as open, so cells that ask again while the count is running start no
    // second one. The mark is lifted when the answer arrives.
    m_countsAsked.insert(md5);
    std::shared_ptr<QlModelTool> shared = QlModelTool::globalInstance();
    if (!shared)
        return;
    // The block may outlive the pane, so it holds a guarded pointer to it and shared ownership of
    // the tool and the checked set. The generation is noted now to recognise an answer that comes
    // too late.
    QPointer<QlUITopicSwitchController> self(this);
    const quint64 generation = m_generation;
    std::shared_ptr<QSet<QString>> checked = m_md5CheckSet;
    auto work = [self, generation, checked, shared, md5] {
        const qint64 count = getNoteCount(md5, *shared, checked.get());
        AsyncTaskManager::performBlockOnMain([self, generation, md5, count] {
            // Tested on the main thread, where the pane lives: an answer for a pane that is gone,
            // or that has moved on to another generation, is dropped before it reaches the cache
            // or a cell.
            if (!self || self->m_generation != generation)
                return;
            self->m_countsAsked.remove(md5);
            // The cache takes ownership of the allocated number and deletes it when the entry is
            // replaced or evicted.
            self->m_countCache.insert(md5, new qint64(count));
            // Cells are found again by md5 because they may have been given to other documents
            // while the count ran.
            for (QlBookCollectionViewCell *cell : self->visibleCells())
                if (cell->md5() == md5)
                    cell->setNoteCount(count);
            emit self->countArrived(md5);
        });
    };
    // A runner set on the pane comes first, then the app's task manager. Failing both, one manager
    // is created on first use, shared by all panes and kept until the program ends.
    if (m_countRunner) {
        m_countRunner(work);
    } else if (AppDelegate *app = docApp(); app && app->asyncTaskManager()) {
        app->asyncTaskManager()->performBlockDbTool(work, shared);
    } else {
        static AsyncTaskManager *own = new AsyncTaskManager(AsyncTaskManager::Quality::Utility);
        own->performBlockDbTool(work, shared);
    }
}

void QlUITopicSwitchController::forgetCovers(const QStringList &md5s)
{
    for (const QString &md5 : md5s) {
        const QString shortId = QlDocIdentity::shortIdentity(md5);
        // keys() returns a separate list, so entries can be removed during the loop. Comparing
        // short identities drops a cover whether it was stored under the long or the short form.
        for (const QString &key : m_thumbCache.keys())
            if (QlDocIdentity::shortIdentity(key) == shortId)
                m_thumbCache.remove(key);
    }
}

QImage QlUITopicSwitchController::thumbnailOf(const QString &md5)
{
    if (const QImage *cached = m_thumbCache.object(md5))
        return *cached;
    QlModelTool *t = tool();
    const QImage image = t ? t->getBookThumb(md5) : QImage();
    // An empty picture is not cached, so the next call asks the store again and finds a cover made
    // in the meantime. The local image is returned because the cache may evict its own copy at any
    // insertion.
    if (!image.isNull())
        m_thumbCache.insert(md5, new QImage(image));
    return image;
}

// ---- Folders ----

void QlUITopicSwitchController::createFolder()
{
    // A tag view has no folder: the new folder goes to the top of the documents folder.
    if (m_host && m_host->shelfCurrentTag() != QLatin1String("$$$Folders")) {
        // The switch is posted before the current folder is reset, so the empty folder is what
        // createFolderNamed finds when it joins the name.
        post(QStringLiteral("SwitchTag"), {{QStringLiteral("folders"), true}});
        if (QlModelTool *t = tool())
            t->setCurrentFolder(QString());
    }
    // The check applies the same rules as createFolderNamed, so an unusable name is held back in
    // the prompt. No value means the prompt was cancelled.
    const std::optional<QString> name = QlUITopicSelectController::promptForText(
        tr("New folder"), tr("Name of the new folder"), [](const QString &text) {
            const QString n = doclist::cleanName(text).trimmed();
            return !n.isEmpty() && !n.startsWith(QLatin1Char('.'));
        });
    if (!name)
        return;
    if (!createFolderNamed(*name).isEmpty())
        loadTopics(m_searchText);
    post(QStringLiteral("RefreshHomeWebView"));
}

QString QlUITopicSwitchController::createFolderNamed(const QString &name)
{
    QlModelTool *t = tool();
    const QString n = doclist::cleanName(name).trimmed();
    if (!t || n.isEmpty() || n.startsWith(QLatin1Char('.')))
        return {};
    // The result is relative to the documents folder: in "Maths", the name "Week 1" gives
    // "Maths/Week 1". An existing file or folder of that name refuses the call, since mkpath alone
    // would report success for a folder already there.
    const QString relative = docJoin(t->currentFolder(), n);
    const QString absolute = QlModelTool::allPathNameForPathFile(relative);
    if (!docInsideStudy(absolute) || QFileInfo::exists(absolute) || !QDir().mkpath(absolute))
        return {};
    return relative;
}

// ---- Deleting ----

void QlUITopicSwitchController::deleteItems(const QList<QlBook *> &books, const QStringList &folders)
{
    removePopover();
    QlModelTool *t = tool();
    AppPrompts *prompts = docApp() ? docApp()->prompts() : nullptr;
    if (!t)
        return;
    for (QlBook *book : books) {
        if (!prompts)
            return;
        // Copied before the alert, as the book pointer may no longer be valid once the alert has
        // closed.
        const QString md5 = book->md5real();
        // The library keeps no deleted document: its file goes with its record, as the words
        // say; the Trash holds the notebooks and notes, which stay.
        const int answer = prompts->runAlert(
            {tr("Delete Document"),
             tr("Delete \"%1\"? Its file is removed from the library's documents folder; its notes "
                "stay in their notebooks.")
                 .arg(t->getBookTitle(book)),
             QString(), {tr("Cancel"), tr("Delete")}});
        // The answer is the index of the button: 0 is Cancel and 1 is Delete. Any other outcome
        // keeps the document and goes on to the next.
        if (answer != 1)
            continue;
        // The answer applies to the document asked about, whatever reloaded meanwhile.
        if (!t->getBookFromMd5(md5))
            continue;
        t->deleteBookByMd5(md5);
        t->savedb();
        post(QStringLiteral("RefreshHomeWebView"));
    }
    bool populate = false;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || folder == QLatin1String(".."))
            continue;
        const QString absolute = QlModelTool::allPathNameForPathFile(folder);
        if (!docInsideStudy(absolute) || !QFileInfo(absolute).isDir())
            continue;
        // Tested before counting and removing, because a link to a folder also passes the isDir
        // test above. Without prompts nobody can agree, and the link stays.
        if (QFileInfo(absolute).isSymLink()) {
            // A linked folder goes as a link; what it points at stays.
            if (prompts && prompts->runAlert({tr("Delete Folder"), tr("Remove the link \"%1\"?").arg(folder),
                                              QString(), {tr("Cancel"), tr("Delete")}}) == 1)
                QFile::remove(absolute);
            populate = true;
            continue;
        }
        const int files = docFileCount(absolute);
        // No files at any depth, hidden ones included, means nothing can be lost, so the folder
        // and its empty subfolders go without a question.
        if (files == 0) {
            QDir(absolute).removeRecursively();
            post(QStringLiteral("RefreshHomeWebView"));
            continue;
        }
        if (!prompts)
            continue;
        const int answer = prompts->runAlert(
            {tr("Delete Folder"),
             tr("Delete the folder \"%1\" with the %n file(s) in it?", nullptr, files)
                 .arg(folder.section(QLatin1Char('/'), -1)),
             QString(), {tr("Cancel"), tr("Delete")}});
        if (answer != 1)
            continue;
        // Links inside are removed as links; what they point at stays.
        if (!QDir(absolute).removeRecursively())
            qCWarning(lcDocumentsPane) << "folder not removed whole" << folder;
        post(QStringLiteral("RefreshHomeWebView"));
        populate = true;
    }
    if (populate)
        post(QStringLiteral("PopulateShelf"), {{QStringLiteral("delay"), 0}});
    loadTopics(m_searchText);
}

// ---- The cell's menu and commands ----

QVariantList QlBookCollectionViewCell::menuItems() const
{
    if (!m_controller || m_folder == QLatin1String(".."))
        return {};
    QlBook *b = book();
    const QVariant object = QlMenuCommands::object(const_cast<QlBookCollectionViewCell *>(this));
    QVariantList rows;
    // Each row pairs a title with a selector that must be spelled exactly as in registerCommands;
    // a change on one side alone leaves the row without its command.
    auto add = [&](const QString &title, const char *selector) {
        rows << QVariantMap{{QStringLiteral("title"), title},
                            {QStringLiteral("object"), object},
                            {QStringLiteral("selector"), QString::fromLatin1(selector)}};
    };
    add(tr("Move to"), "moveBookTo:");
    add(tr("Add to Study"), "addBookToStudy:");
    if (b) {
        add(tr("Document Tags"), "editCategroy:");
        add(tr("Back Up with Notes"), "backup2:");
        add(tr("Back Up Document"), "backup:");
        // The suffix is lowered before the lookup, so "Clip.MOV" is looked up as "mov".
        if (DocumentImport::supportedVideoExtSet().contains(QFileInfo(b->file()).suffix().toLower()))
            add(tr("Save video clips into notes"), "saveVideoNotes:");
    } else if (!m_folder.isEmpty()) {
        add(tr("Back Up with Notes"), "backup2:");
    }
    add(tr("Rename"), "renameBookTitle:");
    add(tr("Delete"), "delHighlight:");
    return rows;
}

void QlBookCollectionViewCell::registerCommands()
{
    // Adapts the plain methods to commands that receive an argument, which is ignored here: each
    // command already knows its cell through the captured pointer.
    auto reg = [this](const char *selector, std::function<void()> run) {
        QlMenuCommands::registerCommand(this, QString::fromLatin1(selector),
                                        [run = std::move(run)](const QVariant &) { run(); });
    };
    reg("moveBookTo:", [this] { moveBookTo(); });
    reg("addBookToStudy:", [this] { addBookToStudy(); });
    reg("editCategroy:", [this] { editCategroy(); });
    reg("backup2:", [this] { backup2(); });
    reg("backup:", [this] { backup(); });
    reg("saveVideoNotes:", [this] { saveVideoNotes(); });
    reg("renameBookTitle:", [this] { renameBookTitle(); });
    reg("delHighlight:", [this] { delHighlight(); });
}

void QlBookCollectionViewCell::more(const QRect &anchorInPane)
{
    if (!m_controller || m_folder == QLatin1String(".."))
        return;
    QlUITopicSwitchController *pane = m_controller;
    QWidget *paneView = pane->view();
    QRect anchor = anchorInPane;
    // Without a given rectangle the menu points at the cell's own button, translated into the
    // pane's coordinates.
    if (anchor.isNull())
        anchor = QRect(m_moreButton->mapTo(paneView, QPoint(0, 0)), m_moreButton->size());
    // Kept in window coordinates for the commands that open something in the same place after the
    // menu has closed; moveBookTo maps it back into the pane.
    m_popoverRect = QRect(paneView->mapTo(paneView->window(), anchor.topLeft()), anchor.size());
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(40);
    const QVariantList rows = menuItems();
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(m_folder.isEmpty() ? tr("Document menu") : tr("Folder menu"));
    QlUIPopoverController *popover = pane->createPopover(menu);
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(
        docApp() ? docApp()->color(QlTheme::Role::Background) : QColor(Qt::white), 9);
    // The height follows the rows at 40 each: a folder's five commands give 200, a document's
    // seven give 280, or 320 with the video command.
    popover->setPopoverPreferContentSize(QSize(280, 40 * int(rows.size())));
    popover->presentPopoverFromRect(anchor, paneView, PopoverArrow::Up | PopoverArrow::Down, true);
}

namespace {

// The documents below a folder of the documents folder that have records.
QList<QlBook *> docBooksBelow(QlModelTool &t, const QString &folder)
{
    QList<QlBook *> books;
    const QString absolute = QlModelTool::allPathNameForPathFile(folder);
    // The documents folder itself is not inside itself, so an empty folder path gives an empty
    // list rather than the whole library.
    if (!docInsideStudy(absolute))
        return books;
    for (const QString &sub : t.subpathsAtPath(folder)) {
        if (!DocumentImport::isExtSupported(QFileInfo(sub).suffix().toLower()))
            continue;
        const QString p = docJoin(folder, sub);
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        // Records are looked up by name and folder separately, hence the cut at the last slash:
        // "Maths/Week 1/a.pdf" becomes "a.pdf" in "Maths/Week 1".
        if (QlBook *b = t.getBookByFilePath(p.mid(slash + 1), slash < 0 ? QString() : p.left(slash)))
            books << b;
    }
    return books;
}

} // namespace

void QlBookCollectionViewCell::moveBookTo()
{
    if (!m_controller)
        return;
    QlUITopicSwitchController *pane = m_controller;
    pane->removePopover();
    QlBook *b = book();
    // The path is copied as text because the chooser opens later, when the cell may already show
    // another item.
    const QString source = b ? b->pathFile() : m_folderPath;
    if (source.isEmpty())
        return;
    QPointer<QlBookCollectionViewCell> self(this);
    // The rectangle was kept in window coordinates.
    const QRect anchor = QRect(pane->view()->mapFrom(pane->view()->window(), m_popoverRect.topLeft()),
                               m_popoverRect.size());
    DelayedCall::perform(pane, QStringLiteral("moveBookTo"), 200, [pane, source, anchor] {
        auto *chooser = new QlUIFolderViewController;
        chooser->setSourceFiles({source});
        chooser->setNotifyObject(pane);
        QPointer<QlUITopicSwitchController> p(pane);
        chooser->setClosePopover([p] {
            if (p) {
                p->removePopover();
                p->loadTopics(p->searchText());
            }
        });
        chooser->refresh();
        // The popover's height depends on the folder rows, so the chooser is refreshed before they
        // are counted. Three rows give 40 * 3 + 44 = 164.
        const int rows = int(chooser->tree().toc().size());
        NavigationController *navigation = chooser->inNavigation();
        QlUIPopoverController *popover = pane->createPopover(navigation);
        navigation->setParent(popover);
        popover->setPopoverPreferContentSize(QSize(300, 40 * rows + 44));
        // If no menu was ever opened the stored rectangle has no size and is still null after
        // mapping, so the chooser points at the middle of the pane.
        popover->presentPopoverFromRect(anchor.isNull() ? QRect(pane->view()->rect().center(), QSize(1, 1)) : anchor,
                                        pane->view(), PopoverArrow::Up | PopoverArrow::Down, true);
    });
}

void QlBookCollectionViewCell::addBookToStudy()
{
    if (!m_controller)
        return;
    m_controller->removePopover();
    std::shared_ptr<QlModelTool> t = QlModelTool::globalInstance();
    if (!t)
        return;
    QStringList ids;
    if (QlBook *b = book())
        ids << b->md5real();
    else if (!m_folderPath.isEmpty())
        for (QlBook *b2 : docBooksBelow(*t, m_folderPath))
            ids << b2->md5real();
    if (ids.isEmpty())
        return;
    // The identities are joined in the same form that getNoteCount writes to a notebook's document
    // list.
    const QString link = QStringLiteral("books://%1").arg(QlModelTool::arrayToMindlinks(ids));
    AppDelegate *app = docApp();
    // The cast fails when the window has no reader or its reader does not offer this interface;
    // both end in the alert below.
    auto *pane = dynamic_cast<QlDocumentPaneDocuments *>(app ? app->readerViewController(window()) : nullptr);
    if (!pane) {
        if (AppPrompts *prompts = app ? app->prompts() : nullptr)
            prompts->runAlert({tr("Add to Study"), tr("Studying documents together is not available here."),
                               QString(), {tr("OK")}});
        return;
    }
    pane->selectTopicOnRect(QRectF(), app->GetUUID(), link);
}

void QlBookCollectionViewCell::editCategroy()
{
    if (m_controller)
        m_controller->removePopover();
    if (!book())
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShelfEditTags"), this,
        {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("kind"), QStringLiteral("book")},
                                                            {QStringLiteral("id"), m_md5}}}},
         {QStringLiteral("sender"), m_popoverRect}});
}

void QlBookCollectionViewCell::backup2()
{
    if (m_controller)
        m_controller->removePopover();
    std::shared_ptr<QlModelTool> t = QlModelTool::globalInstance();
    QStringList ids;
    if (QlBook *b = book())
        ids << b->md5real();
    else if (t && !m_folderPath.isEmpty())
        for (QlBook *b2 : docBooksBelow(*t, m_folderPath))
            if (!ids.contains(b2->md5real()))
                ids << b2->md5real();
    if (ids.isEmpty())
        return;
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BackupDocuments"), this,
                                                              {{QStringLiteral("bookMd5Arr"), ids}});
}

void QlBookCollectionViewCell::backup()
{
    if (m_controller)
        m_controller->removePopover();
    QlBook *b = book();
    AppDelegate *app = docApp();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    if (!b || !prompts)
        return;
    const QString source = QlModelTool::allPathNameForPathFile(b->pathFile());
    const QFileInfo info(source);
    SavePanelRequest request;
    // Only the last suffix is split off: "notes.v2.pdf" proposes "notes.v2" with the extension
    // "pdf".
    request.proposedName = info.completeBaseName();
    request.extension = info.suffix();
    request.folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString target = prompts->runSavePanel(request);
    if (target.isEmpty())
        return;
    // Never onto the document itself, and nothing is removed before the copy is complete.
    if (QFileInfo(target).canonicalFilePath() == info.canonicalFilePath())
        return;
    savenotice::placeAndTell(prompts, source, target, savenotice::Saved::Backup);
}

void QlBookCollectionViewCell::saveVideoNotes()
{
    if (!m_controller)
        return;
    QlUITopicSwitchController *pane = m_controller;
    pane->removePopover();
    QlBook *b = book();
    std::shared_ptr<QlModelTool> t = QlModelTool::globalInstance();
    if (!b || !t)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this, {{QStringLiteral("view"), QVariant::fromValue<QObject *>(pane->view())}});
    QPointer<QlBookCollectionViewCell> self(this);
    t->embedVideoInNotesOfBookBlock(b->md5real(), [self](bool, const QString &) {
        // The stop notice goes out on the main thread whether or not the work succeeded. It is
        // posted even if the cell is gone by then, with a null sender instead of a dangling one.
        AsyncTaskManager::performBlockOnMain([self] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                      self ? static_cast<QObject *>(self) : nullptr);
        });
    });
}

void QlBookCollectionViewCell::delHighlight()
{
    if (!m_controller)
        return;
    // Asking is left to deleteItems, which needs the folder's path relative to the documents
    // folder rather than its bare name.
    if (QlBook *b = book())
        m_controller->deleteItems({b}, {});
    else if (!m_folderPath.isEmpty() && m_folder != QLatin1String(".."))
        m_controller->deleteItems({}, {m_folderPath});
}
