// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentImport.h"
#include "QlCoachTaskManager.h"
#include "ShellServices.h"

#include "AppDelegate.h"
#include "AppDocuments.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include "CloudDocuments.h"
#include "DocumentCheck.h"
#include "DocumentHooks.h"
#include "QlPanes.h"
#include "RestoreFromBackup.h"
#include "UIKitBridgeAppDelegate.h"
#include "WindowStartup.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace DocumentImport {

namespace {

// Holds the identities registered at run time, filled by addSampleIdentities() and read by
// isSampleIdentity() beside the fixed list below. The set is built at the first call, so it does
// not depend on the order in which static objects are set up.
QSet<QString> &sampleSet()
{
    static QSet<QString> set;
    return set;
}

// Identities of the sample and guide documents shipped with the application.
const char *const kSampleIdentities[] = {
    "3a3b192bf43d9db65e54fb7940d1cbe47e48b8afe1801bce95774f06dc0590b8",
};

// Compared with the window's current tag. When they are equal, imports go to the library's current
// folder, and a known document is moved there; under another tag new files go to the top.
const QString kFolders = QStringLiteral("$$$Folders");

// Null when there is no application object. A dynamic_cast of that null gives null too, so callers
// that look for an interface skip their call. Deferred work asks for the root again when it runs
// instead of keeping a pointer.
QObject *activeRoot()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->rootViewController(nullptr) : nullptr;
}

// The library's current folder when it stays inside the documents folder; else the top.
QString safeCurrentFolder(QlModelTool &tool, const QString &documents)
{
    const QString folder = tool.currentFolder();
    if (folder.isEmpty())
        return {};
    // Cleaning folds ".." before the test: with documents "/d/Docs" and folder "../x" the result
    // is "/d/x", which is refused.
    const QString full = QDir::cleanPath(documents + QLatin1Char('/') + folder);
    // The slash at the end of the prefix matters: without it a neighbour such as "/d/Docs-old"
    // would pass as inside "/d/Docs". A folder of "." cleans to the documents folder itself, fails
    // the test and also ends at the top.
    if (!full.startsWith(QDir::cleanPath(documents) + QLatin1Char('/'))) {
        qCWarning(lcApp) << "current folder outside the documents folder ignored:" << folder;
        return {};
    }
    // Answers the cleaned form, "a/b" for "a/./b", because importBook() compares it as text with
    // the path stored in the record.
    return QDir(documents).relativeFilePath(full);
}

// Does nothing while there is no application object or no prompts, so callers cannot rely on the
// user having been told and still report the failure through their own result.
void tellCopyFailed(const QString &source, const QString &why)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !app->prompts())
        return;
    AlertRequest alert;
    alert.message = QObject::tr("\"%1\" could not be added to the library.")
                        .arg(QFileInfo(source).fileName());
    alert.informative = why;
    alert.buttons = {QObject::tr("OK")};
    // Not modal: an import often runs from a deferred open or a scan, and a failure that
    // comes in a burst (no free file handles) must not freeze the window behind a dialog.
    app->prompts()->showNotice(alert);
}

// Moves an existing document into the library's current folder (folder view).
void moveIntoCurrentFolder(QlModelTool &tool, QlBook *book, const QString &documents,
                           const QString &current)
{
    const QString from = documents + QLatin1Char('/') + book->pathFile();
    const QString toDir = current.isEmpty() ? documents : documents + QLatin1Char('/') + current;
    const QString to = toDir + QLatin1Char('/') + book->file();
    QDir().mkpath(toDir);
    const bool pdf = book->file().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    // QFile::rename does not replace an existing file: when the target folder already has this
    // name, the document stays where it is.
    const bool moved = QFile::rename(from, to);
    if (pdf)
        QFile::rename(from + QStringLiteral(".texts"), to + QStringLiteral(".texts"));
    // The record changes only after the file has moved; after a failed rename it still names the
    // place where the file lies.
    if (moved) {
        // The drive copy follows, or the drive would bring the document back to its old
        // folder as a second copy.
        const QString oldRelative = book->pathFile();
        // Relative to the documents folder, without a leading slash: "a.pdf" moved into "Physics"
        // becomes "Physics/a.pdf", and at the top just "a.pdf". The old name is read before
        // setPath() changes the record.
        const QString newRelative = current.isEmpty() ? book->file()
                                                      : current + QLatin1Char('/') + book->file();
        CloudDocuments &drive = CloudDocuments::instance();
        drive.renameInCloud(oldRelative, newRelative);
        if (pdf)
            drive.renameInCloud(oldRelative + QStringLiteral(".texts"),
                                newRelative + QStringLiteral(".texts"));
        book->setPath(current);
        book->setBookurl(to);
        tool.savedb();
    }
}

} // namespace

// Takes the extension without its dot, in upper or lower case; an empty one is not supported. A
// kind added here also needs its branch in DocumentCheck::check(), which treats whatever it does
// not name as sound or video and would refuse it for having no duration.
bool isExtSupported(const QString &extension)
{
    static const QSet<QString> kinds = {QStringLiteral("epub"), QStringLiteral("pdf"),
                                        QStringLiteral("mp4"),  QStringLiteral("mov"),
                                        QStringLiteral("m4v"),  QStringLiteral("m4a"),
                                        QStringLiteral("mp3"),  QStringLiteral("cvvlink")};
    return kinds.contains(extension.toLower());
}

// Sound kinds (m4a, mp3) count as video here. The entries are lower case and QSet compares
// exactly, so a caller lowers the extension before looking it up.
QSet<QString> supportedVideoExtSet()
{
    return {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
            QStringLiteral("m4a"), QStringLiteral("mp3")};
}

void addSampleIdentities(const QStringList &identities)
{
    for (const QString &id : identities) {
        // An empty entry would make isSampleIdentity() answer true for a document without an
        // identity.
        if (!id.isEmpty())
            sampleSet().insert(id);
    }
}

void countAddedFile()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = coach->taskAddFileCount() + 1;
    coach->setTaskAddFileCount(count);
    // Reports one event for each sixteen files: a stored count of 15 becomes 16 and sends 1, and
    // 32 sends 2. The new count is stored even when no event is due.
    if (count % 16 == 0) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("AddFile0x10"), {{QStringLiteral("count"), count / 16}});
    }
}

bool isSampleIdentity(const QString &identity)
{
    for (const char *fixed : kSampleIdentities) {
        if (QlDocIdentity::isEqualToMd5(identity, QLatin1String(fixed)))
            return true;
    }
    // Registered identities must match character for character, while the fixed ones above go
    // through QlDocIdentity's own comparison.
    return sampleSet().contains(identity);
}

// Documents are recognised by identity, not by file name: importing a known one adds neither a
// file nor a record, and at most moves it and changes its notebook. Mode 1 puts a new file into
// "Imported Pages"; otherwise the library's view decides. The error codes are 1 no database, 2
// unreadable, 3 copy failed, 4 no record, 5 refused by the check. Codes 2, 3 and 5 are also shown
// to the user; 1 and 4 only reach the caller.
Result<QString> importBook(const QString &source, const QString &topicid, QObject *window,
                           int mode)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    if (!app || !context)
        return Error(QStringLiteral("the notebook database is not open"), 1);
    // Nothing joins the library that its reader cannot open.
    if (Result<void> readable = DocumentCheck::check(source); !readable) {
        tellCopyFailed(source, readable.error().message);
        return Error(QStringLiteral("refused ") + source + QStringLiteral(": ") +
                         readable.error().message,
                     5);
    }
    const QString identity = QlDocIdentity::BookMd5FromPath(source);
    if (identity.isEmpty()) {
        tellCopyFailed(source, QObject::tr("The file cannot be read."));
        return Error(QStringLiteral("cannot read ") + source, 2);
    }
    const QString documents = app->documentPath();
    const QString tag = app->currentTag(window);
    const QString current = safeCurrentFolder(*tool, documents);
    QlBook *book = tool->getBookFromMd5(identity);
    if (book) {
        // Outside the folder view a known document stays in its folder, since no folder is chosen
        // there.
        if (tag == kFolders && book->path() != current) {
            moveIntoCurrentFolder(*tool, book, documents, current);
            // The library is refreshed only when no study board covers it.
            QlStudyBoard *board = app->zizidozevuController(nullptr);
            if (!board || board->isViewHidden())
                AppDocuments::post(QStringLiteral("RefreshHomeWebView"), activeRoot());
        }
    } else {
        QString path;
        QString folder = documents;
        // `path` is what the record stores, relative to the documents folder, and `folder` is the
        // same place on disk. With the folder view at "Physics" they are "Physics" and
        // documents/Physics; under another tag `path` stays empty and the file goes to the top.
        if (mode == 1) {
            path = QStringLiteral("Imported Pages");
            folder = documents + QLatin1Char('/') + path;
        } else if (tag == kFolders && !current.isEmpty()) {
            path = current;
            folder = documents + QLatin1Char('/') + path;
        }
        QDir().mkpath(folder);
        // QFile::copy refuses to write over an existing file, so the copy needs a name that is
        // free in the target folder. The record takes this name, which can differ from the
        // source's.
        const QString name = freeFileName(folder, QFileInfo(source).fileName());
        const QString destination = folder + QLatin1Char('/') + name;
        // A record without its file would show a document that cannot open.
        if (!QFile::copy(source, destination)) {
            QFile::remove(destination);
            tellCopyFailed(source, QObject::tr("The file could not be copied into the documents "
                                               "folder. Check the free space and permissions."));
            return Error(QStringLiteral("cannot copy ") + source + QStringLiteral(" to ") +
                                destination, 3);
        }
        // A checksum file left by an earlier document of this name would describe other content
        // than the copy just made.
        QFile::remove(destination + QStringLiteral(".md5"));
        book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
        if (!book) {
            // Takes the copy back, so that no document file is left without a record.
            QFile::remove(destination);
            return Error(QStringLiteral("cannot create the document record"), 4);
        }
        book->setAuthor(QString());
        book->setIdentity(identity);
        book->setFile(name);
        book->setPath(path);
        book->setLastvisit(app->now());
        book->setBookurl(destination);
        // A configuration that already has tags keeps them. The current tag is given only to one
        // without tags, and a tag that getBookTag() does not find leaves the list empty.
        if (QlBookConfig *config = tool->getConfigOfBook(book); config && config->taglist().isEmpty()) {
            QlBookTag *libraryTag = tool->getBookTag(tag);
            config->setTaglist(libraryTag ? libraryTag->tagid() : QString());
        }
        const QString relative = path.isEmpty() ? name : path + QLatin1Char('/') + name;
        // Shipped samples are neither counted as files the user added nor offered to the cloud
        // decision.
        if (!isSampleIdentity(identity)) {
            countAddedFile();
            if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(activeRoot())) {
                opening->addBookCloudJudge({{QStringLiteral("file"), relative},
                                            {QStringLiteral("md5"), identity},
                                            {QStringLiteral("new"), true},
                                            {QStringLiteral("bookurl"), destination}});
            }
        }
        AppDocuments::forceUpdateFileInCloud(relative);
        // A document deleted earlier and imported again leaves the deleted list.
        tool->forgetDeletedBook(identity);
    }
    // A notebook named by the caller replaces the document's current one; an empty topicid leaves
    // it alone.
    if (!topicid.isEmpty())
        book->setCurrenttopicid(topicid);
    // Falls back to the document's own notebook when none is set or the one set no longer exists,
    // for instance after it was deleted.
    if (book->currenttopicid().isEmpty() || !tool->getTopicFromId(book->currenttopicid()))
        book->setCurrenttopicid(tool->getMyTopicOfBook(book));
    // Callers look the document up again by this value, as panelResult() does with
    // getBookFromMd5().
    const QString answer = book->md5real();
    tool->savedb();
    return answer;
}

namespace {

// Decides only how soon a mind map opens: at once from the file panel, a second later when the
// system handed it over.
enum class Origin { Panel, System };

void copyMindmapAndOpen(const QString &path, Origin origin)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString temp = app->tempPath();
    if (temp.isEmpty())
        return;
    const QString copy = temp + QLatin1Char('/') + QFileInfo(path).fileName();
    // QFile::copy does not overwrite, so without this step a second map of the same name would
    // open the earlier copy.
    AppFolders::removeInside(copy);
    QFile::copy(path, copy);
    const QVariantMap info{{QStringLiteral("url"), QUrl::fromLocalFile(copy)}};
    if (origin == Origin::Panel) {
        AppDocuments::post(QStringLiteral("openMindmap"), activeRoot(), info);
        return;
    }
    AsyncTaskManager::performBlockDelay(
        [info] { AppDocuments::post(QStringLiteral("openMindmap"), activeRoot(), info); }, 1.0);
}

// One file: answers the identity when it was imported as a document.
QString handleFile(const QString &path, Origin origin)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    // A folder named like a document, say "x.pdf", is not imported. It falls through to the last
    // branch, where the check refuses it as unreadable and the user is told.
    if (isExtSupported(ext) && !QFileInfo(path).isDir()) {
        Result<QString> id = importBook(path, QString(), nullptr, 0);
        return id ? *id : QString();
    }
    // Nothing from here on is a library document, so the answer stays empty and callers have
    // nothing to open or add to a notebook. An unknown kind ends at DocumentCheck::check(), used
    // here for the reason it gives.
    const QVariantMap byUrl{{QStringLiteral("url"), QUrl::fromLocalFile(path)}};
    if (ext == QLatin1String("mmap"))
        copyMindmapAndOpen(path, origin);
    else if (ext == QLatin1String("corvanelles") || ext == QLatin1String("corvanellepkg"))
        AppDocuments::post(QStringLiteral("openNotebook"), activeRoot(), byUrl);
    else if (ext == QLatin1String("cvaddon"))
        AppDocuments::post(QStringLiteral("OpenAddon"), activeRoot(), byUrl);
    else if (ext == QLatin1String("corvanellebackup") || ext == QLatin1String("corvanellebackupall"))
        RestoreFromBackup::restoreFromBackup(path);
    else if (Result<void> kind = DocumentCheck::check(path); !kind)
        tellCopyFailed(path, kind.error().message);
    return {};
}

// A folder opened from the system is mirrored into the library; the library scan makes the
// records later.
void mirrorFolder(const QString &folder)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString documents = app->documentPath();
    QString destination = documents;
    // Chooses the place as importBook() does: the current folder in the folder view, the top
    // otherwise.
    if (app->currentTag(nullptr) == kFolders) {
        const QString current = safeCurrentFolder(*tool, documents);
        if (!current.isEmpty())
            destination += QLatin1Char('/') + current;
    }
    const QString name = QFileInfo(folder).fileName();
    // Without a name of its own (the file system's root) the copies would land among the
    // library's documents, replacing those of the same name.
    if (name.isEmpty() || name == QLatin1String("..")) {
        qCWarning(lcApp) << "a folder without a name of its own is not copied:" << folder;
        return;
    }
    destination += QLatin1Char('/') + name;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!isExtSupported(QFileInfo(file).suffix()))
            continue;
        // Keeps the layout below the folder: "x/b.pdf" inside "Notes" lands at "Notes/x/b.pdf"
        // under the destination.
        const QString target = destination + QLatin1Char('/') + QDir(folder).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        QFile::remove(target + QStringLiteral(".md5"));
        QFile::copy(file, target);
    }
}

void openAlone(const QString &identity)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QlStudyBoard *board = app->zizidozevuController(nullptr)) {
        if (!board->isViewHidden())
            board->goRoot(QVariant());
        board->setContextIndex(0);
    }
    // The delay of 0 is passed on purpose, as leaving the key out means a wait of one second.
    if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(activeRoot())) {
        opening->delayOpenBook({{QStringLiteral("bookmd5"), identity},
                                {QStringLiteral("clearhis"), false},
                                {QStringLiteral("delaytime"), 0}});
    }
}

// `chosen` counts the files picked and `imported` holds only those that became documents. With two
// picked and one refused, nothing is opened, although one identity came back.
void panelResult(const QStringList &imported, int chosen)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlStudyBoard *board = app->zizidozevuController(nullptr);
    const bool organising = board && !board->isViewHidden() && board->studyMode() == 2;
    if (chosen == 1 && imported.size() == 1 && !organising) {
        if (QlBook *book = tool->getBookFromMd5(imported.first());
            book && tool->getTopicsOfBook(imported.first()).isEmpty())
            book->setCurrenttopicid(tool->getMyTopicOfBook(book));
        openAlone(imported.first());
        return;
    }
    // Outside the board's mode 2, several imported documents just stay in the library.
    if (imported.isEmpty() || !organising)
        return;
    const QString topicid = board->currTopic();
    QStringList added;
    for (const QString &id : imported) {
        if (tool->getBookFromMd5(id)) {
            tool->addBookToMapToTopicWindow(id, topicid, app->window());
            added << id;
        }
    }
    // Saved before the messages go out, so that views refreshing on them find the documents
    // already in the notebook.
    tool->savedb();
    QObject *root = activeRoot();
    AppDocuments::post(QStringLiteral("RefreshTopicBooks"), root);
    AppDocuments::post(QStringLiteral("RefreshAfterDBChange"), root,
                       {{QStringLiteral("topicid"), topicid}});
    AppDocuments::post(QStringLiteral("RefreshBookTabs"), root, {{QStringLiteral("reload"), true}});
    const QString first = imported.first();
    // Both deferred steps run after this function has returned and therefore capture copies. The
    // view is fitted and switched at 0.2 s, before the question about importable notes at 0.4 s.
    AsyncTaskManager::performBlockDelay(
        [topicid, first] {
            AppDocuments::post(QStringLiteral("ZoomToFit"), activeRoot());
            AppDocuments::post(QStringLiteral("ChangeCurrentTopic"), activeRoot(),
                               {{QStringLiteral("topicid"), topicid},
                                {QStringLiteral("bookmd5"), first}});
        },
        0.2);
    AsyncTaskManager::performBlockDelay(
        [added] {
            AppDocuments::post(QStringLiteral("QueryImportableNotes"), activeRoot(),
                               {{QStringLiteral("bookList"), added}});
        },
        0.4);
}

// Once set it stays true until the process ends: nothing here clears it, and other files cannot
// reach the variable.
bool g_openingAtLaunch = false;

} // namespace

// A file panel picks files, not folders: a library backup, which is a folder, is chosen by its
// notebook database inside it, which stands for the whole folder.
static QString backupFolderOf(const QString &path)
{
    // "/b/My.corvanellebackupall/Corvanelles.sqlite" becomes "/b/My.corvanellebackupall". The
    // database name must match exactly, the folder's extension in any case. A database of that
    // name in another folder comes back unchanged, and handleFile() then refuses its kind.
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (info.fileName() == QLatin1String("Corvanelles.sqlite")
        && folder.suffix().toLower() == QLatin1String("corvanellebackupall"))
        return folder.absoluteFilePath();
    return path;
}

void importChosenFiles(const QStringList &paths)
{
    QStringList imported;
    for (const QString &chosen : paths) {
        const QString path = backupFolderOf(chosen);
        const QString id = handleFile(path, Origin::Panel);
        if (!id.isEmpty())
            imported << id;
    }
    panelResult(imported, int(paths.size()));
}

void importBooks(QWidget *asking)
{
    // This list is kept apart from isExtSupported(): a new document kind must be added to both, or
    // the panel will not offer it.
    const QString filter =
        QObject::tr("Documents and notebooks") +
        QStringLiteral(" (*.pdf *.epub *.corvanelles *.corvanellepkg *.corvanellebackup "
                       "*.corvanellebackupall Corvanelles.sqlite *.mmap *.cvaddon *.mp4 *.mov *.m4v "
                       "*.m4a *.mp3 *.cvvlink)");
    const QStringList chosen = runFilePanel(asking, [&filter](QFileDialog &dialog) {
        dialog.setWindowTitle(QObject::tr("Import"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(filter);
    });
    if (!chosen.isEmpty())
        importChosenFiles(chosen);
}

void delayOpenFiles(const QStringList &paths)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    UIKitBridgeAppDelegate *main = app->uikitBridgeApp();
    if (!main || !main->window()) {
        // Tries again every 0.2 s until the main window exists. The paths are copied into each
        // attempt, as the caller's list may be gone by then.
        AsyncTaskManager::performBlockDelay([paths] { delayOpenFiles(paths); }, 0.2);
        return;
    }
    QString imported;
    for (const QString &given : paths) {
        // "Notes/" or "Notes/." names the folder Notes: its name places the copy, and a
        // backup folder is known by its extension.
        const QString path = QDir::cleanPath(given);
        const QFileInfo info(path);
        const QString ext = info.suffix().toLower();
        if (info.isDir() && ext != QLatin1String("corvanellebackup") &&
            ext != QLatin1String("corvanellebackupall")) {
            mirrorFolder(path);
            continue;
        }
        const QString id = handleFile(path, Origin::System);
        // Only a single file is opened after its import: one PDF appears in the reader, two PDFs
        // are just added to the library.
        if (paths.size() == 1)
            imported = id;
    }
    // Copies handed over through the library's "Inbox" go once their imports have read them.
    if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(main->rootViewController()))
        opening->clearInbox();
    if (!imported.isEmpty())
        openAlone(imported);
}

void openFiles(const QStringList &paths)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || paths.isEmpty())
        return;
    UIKitBridgeAppDelegate *main = app->uikitBridgeApp();
    if (!main || !main->window()) {
        // The main window must not reopen the last document over these.
        if (main)
            WindowStartup::of(main)->setHasOpenFiles(true);
        g_openingAtLaunch = true;
        // The wait gives start-up time to finish; if the window is still missing after two
        // seconds, delayOpenFiles() goes on waiting by itself.
        AsyncTaskManager::performBlockDelay([paths] { delayOpenFiles(paths); }, 2.0);
        return;
    }
    // Files go to the window the user works in: opening one never adds a window of its own.
    delayOpenFiles(paths);
}

bool openingFilesAtLaunch()
{
    return g_openingAtLaunch;
}

// Raises the same flag as openFiles(), for a caller that has no paths to pass yet.
void setOpeningAtLaunch()
{
    g_openingAtLaunch = true;
}

} // namespace DocumentImport
