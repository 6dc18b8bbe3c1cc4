// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PackageOpener.h"

#include "AppPrompts.h"
#include "StudySets.h"

#include "AppDelegate.h"
#include "AppDocuments.h"
#include "AppLog.h"
#include "DocumentHooks.h"
#include "DocumentImport.h"
#include "QlPanes.h"
#include "ShellDatabase.h"
#include "UIKitBridgeAppDelegate.h"
#include "QlWindow.h"

#include <db/AsyncTaskManager.h>
#include <db/NotebookImportJob.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace PackageOpener {

namespace {

// Accepts a URL or a plain string. A file URL for /a/b.pdf and the bare text /a/b.pdf both give
// /a/b.pdf, the second through the branch for an empty scheme. Anything with another scheme comes
// back as its full text, and an invalid variant gives an empty string.
QString pathOfUrl(const QVariant &url)
{
    if (url.canConvert<QUrl>()) {
        const QUrl u = url.toUrl();
        if (u.isLocalFile())
            return u.toLocalFile();
        if (u.scheme().isEmpty())
            return u.path();
    }
    return url.toString();
}

// Book and topic are forgotten together, so that no remembered pair half matches the document
// about to be opened. Without an application delegate nothing happens.
void clearLastDocument()
{
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        app->defaults()->removeObjectForKey(QStringLiteral("quillon_lastbookmd5"));
        app->defaults()->removeObjectForKey(QStringLiteral("quillon_lasttopicid"));
        app->defaults()->synchronize();
    }
}

// Closes the study board unless it already shows the notebook in that notebook's context.
void closeBoardUnlessShowing(QlStudyBoard *board, int context, const QString &topicid)
{
    // With the board showing topic A in context 1, a request for A in context 1 leaves it open,
    // while A in context 0 or B in context 1 sends it to its root. A hidden or null board is left
    // alone.
    if (board && !board->isViewHidden() &&
        !(context == board->contextIndex() && board->currTopic() == topicid))
        board->goRoot(QVariant());
}

} // namespace

// Copies the supported documents of an extracted package into the documents folder and returns
// their paths relative to it. Notebook files are not in that list, since they are only scheduled
// for opening here. The extracted folder must outlive the call, because the scheduled openings
// still read from it.
QStringList installExtracted(UIKitBridgeAppDelegate *window, const QString &folder)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QStringList written;
    if (!app)
        return written;
    const QString documents = app->documentPath();
    // The window may be closed before a delayed block runs; the guarded pointer then reads as
    // null.
    QPointer<UIKitBridgeAppDelegate> guard = window;
    // Links are left out, so a link in the package is not followed to a file elsewhere and copied
    // as if it belonged to the package.
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString ext = QFileInfo(file).suffix().toLower();
        if (ext == QLatin1String("corvanelles")) {
            // The delay lets this loop finish installing documents before the notebook that may
            // refer to them is imported.
            AsyncTaskManager::performBlockDelay(
                [guard, file] {
                    if (guard)
                        openNotebookAtURL(guard, file);
                },
                0.2);
            continue;
        }
        if (!DocumentImport::isExtSupported(ext))
            continue;
        // The package's subfolders are kept: folder/a/b.pdf is installed as a/b.pdf under the
        // documents folder.
        QString relative = QDir(folder).relativeFilePath(file);
        QString target = documents + QLatin1Char('/') + relative;
        const QString targetDir = QFileInfo(target).path();
        QDir().mkpath(targetDir);
        // A different document of the same path stays; the package's copy takes a free name.
        if (QFileInfo::exists(target) &&
            QlDocIdentity::BookMd5FromPath(target) != QlDocIdentity::BookMd5FromPath(file)) {
            const QString name = DocumentImport::freeFileName(targetDir, QFileInfo(file).fileName());
            target = targetDir + QLatin1Char('/') + name;
            // The relative path has to follow the new name, as the cloud update and the returned
            // list both use it.
            relative = QDir(documents).relativeFilePath(target);
        }
        // QFile::copy() refuses to overwrite, so the target is cleared first. A file that is still
        // there at this point has the same identity as the package's copy.
        QFile::remove(target);
        // A side file kept under the target's name goes with the file it was made for.
        QFile::remove(target + QStringLiteral(".md5"));
        if (!QFile::copy(file, target)) {
            qCWarning(lcApp) << "package document not installed:" << relative;
            continue;
        }
        // The old side file is removed even if the package brings none; in that case the copy
        // fails quietly and the PDF stands without one.
        if (ext == QLatin1String("pdf")) {
            QFile::remove(target + QStringLiteral(".texts"));
            QFile::copy(file + QStringLiteral(".texts"), target + QStringLiteral(".texts"));
        }
        AppDocuments::forceUpdateFileInCloud(relative);
        written << relative;
    }
    return written;
}

// Chooses the route by the file's suffix, whatever its case; other suffixes are ignored.
void openNotebook(UIKitBridgeAppDelegate *window, const QVariantMap &info)
{
    const QString path = pathOfUrl(info.value(QStringLiteral("url")));
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("corvanelles")) {
        openNotebookAtURL(window, path);
    } else if (ext == QLatin1String("corvanellepkg")) {
        // The wait display is put up before the delayed block so that the window has time to draw
        // it. openNotebookPkgAtURL() posts the matching "StopWaitHUD" when its work ends.
        AppDocuments::post(QStringLiteral("WaitHUD"), window->rootViewController(),
                           {{QStringLiteral("view"), QVariant::fromValue<QObject *>(
                                                         static_cast<QObject *>(window->window()))}});
        QPointer<UIKitBridgeAppDelegate> guard = window;
        AsyncTaskManager::performBlockDelay(
            [guard, path] {
                if (guard)
                    openNotebookPkgAtURL(guard, path);
            },
            0.2);
    }
}

namespace {

// The end of a notebook file's import: a refused file is named with the reason (not only in
// the log), and the main notebook imported opens.
void showImported(UIKitBridgeAppDelegate *window, const QString &path, const QStringList &imported,
                  const QString &refusal)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !window)
        return;
    // A refusal ends the matter: nothing is opened, even if the list of imported topics is not
    // empty.
    if (!refusal.isEmpty()) {
        if (AppPrompts *prompts = app->prompts()) {
            AlertRequest alert;
            alert.message = QObject::tr("The notebook file “%1” could not be opened.")
                                .arg(QFileInfo(path).fileName());
            alert.informative = refusal;
            alert.buttons = {QObject::tr("OK")};
            prompts->runAlert(alert);
        }
        return;
    }
    std::shared_ptr<QlModelTool> tool = window->dbTool();
    QlStudyBoard *board = window->zizidozevuController();
    // Ids without a topic are passed over. Each topic found is announced in turn, so with several
    // the last one is left as current.
    for (const QString &topicid : imported) {
        QlTopic *topic = tool->getTopicFromId(topicid);
        if (!topic)
            continue;
        const int context = ShellDatabase::contextIndexFromTopicId(*tool, topicid);
        // This must come before setContextIndex(): the test compares the board's present context
        // with the wanted one, and setting it first would make them equal every time.
        closeBoardUnlessShowing(board, context, topicid);
        if (board)
            board->setContextIndex(context);
        AppDocuments::post(QStringLiteral("ChangeCurrentTopic"), window->rootViewController(),
                           {{QStringLiteral("topicid"), topic->topicid()},
                            {QStringLiteral("bookmd5"), topic->localbookmd5()}});
    }
}

// A notebook file may hold hundreds of thousands of notes: it is read and imported on a worker
// while the window answers, with its progress shown and a way to cancel.
void importInBackground(UIKitBridgeAppDelegate *window, const QString &path,
                        AsyncTaskManager *worker)
{
    auto *job = new NotebookImportJob(path, worker, window);
    auto *progress = new QProgressDialog(
        QObject::tr("Importing “%1”…").arg(QFileInfo(path).fileName()), QObject::tr("Cancel"), 0,
        1000, window->window());
    progress->setObjectName(QStringLiteral("notebookImportProgress"));
    progress->setWindowTitle(QObject::tr("Import Notebook"));
    progress->setWindowModality(Qt::WindowModal);
    // With Qt's defaults the dialog would reset and close itself on reaching 1000, before the job
    // has reported that it finished.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // An import expected to be over within 400 ms shows no dialog at all.
    progress->setMinimumDuration(400);
    progress->setValue(0);
    // As a child of the dialog the timer dies with it, so no tick reaches a deleted dialog.
    auto *tick = new QTimer(progress);
    // The job's progress is a fraction scaled to the dialog's range of 1000: 0.253 shows as 253.
    QObject::connect(tick, &QTimer::timeout, progress,
                     [progress, job] { progress->setValue(int(job->progress() * 1000)); });
    tick->start(100);
    QObject::connect(progress, &QProgressDialog::canceled, job, &NotebookImportJob::cancel);
    // The progress would show itself over the question whether to replace or merge a notebook
    // that exists here, hiding it behind a bar at nought and a Cancel that the question blocks:
    // it stays away while the question is up, and comes back once it is answered.
    QObject::connect(job, &NotebookImportJob::asking, progress, [progress, tick] {
        // The timer stops first, since a further setValue() could bring the dialog back over the
        // question.
        tick->stop();
        progress->reset(); // stops its own timer to show itself
        progress->hide();
    });
    QObject::connect(job, &NotebookImportJob::answered, progress, [progress, tick] {
        progress->setValue(0); // shows it again should the import last
        tick->start(100);
    });
    QPointer<UIKitBridgeAppDelegate> guard = window;
    QObject::connect(job, &NotebookImportJob::finished, job,
                     [guard, path, job, progress](const NotebookImportJob::Outcome &outcome) {
                         // Both are released before the test below, so a cancelled import is
                         // cleaned up too. The job is still emitting this signal, which is why it
                         // is deleted later and not at once.
                         progress->deleteLater();
                         job->deleteLater();
                         // A cancelled import ends silently, without showing a refusal.
                         if (!guard || outcome.cancelled)
                             return;
                         // An empty main topic id becomes an empty list, so showImported() looks
                         // up no topic.
                         showImported(guard, path,
                                      outcome.mainTopicId.isEmpty() ? QStringList()
                                                                    : QStringList{outcome.mainTopicId},
                                      outcome.refusal);
                     });
    // Started only after the connections are made, so that no signal of a very short import is
    // missed.
    job->start();
}

} // namespace

// Imports by one of two routes. In the background route true means only that the import was
// started; a refusal is shown later by showImported(). In the direct route the result tells
// whether the file was accepted.
bool openNotebookAtURL(UIKitBridgeAppDelegate *window, const QString &path)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return false;
    QlStudyBoard *board = window->zizidozevuController();
    // The board is closed before the import, whichever notebook it shows.
    if (board && !board->isViewHidden())
        board->goRoot(QVariant());
    // An importer set in its place (tests) runs as it is, on this thread.
    if (!AppDocuments::hasNotebookImporter() && app->asyncTaskManager()) {
        importInBackground(window, path, app->asyncTaskManager());
        return true;
    }
    const QString temp = app->tempPath();
    if (temp.isEmpty())
        return false;
    // The direct route imports from a copy in the temporary folder, so the importer is given that
    // copy and not the user's file.
    const QString copy = temp + QLatin1Char('/') + QFileInfo(path).fileName();
    // A file that already lies there under this name is used as it is; clearing the copy's place
    // would delete the source itself.
    if (QFileInfo(copy).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
        // QFile::copy() does not overwrite, so an earlier file of the same name would otherwise be
        // imported in place of this one.
        AppFolders::removeInside(copy);
        QFile::copy(path, copy);
    }
    QString refusal;
    const QStringList imported = AppDocuments::importNotebookFromStorePath(copy, &refusal);
    showImported(window, path, imported, refusal);
    return refusal.isEmpty();
}

// In stream mode the package is turned into a project on the calling thread. Otherwise it is
// extracted, on a worker if there is one, and its content is installed on the main thread.
void openNotebookPkgAtURL(UIKitBridgeAppDelegate *window, const QString &path)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || app->tempPath().isEmpty())
        return;
    if (window && window->streamMode()) {
        // Stream mode: the package becomes a project in the current folder, then opens.
        std::shared_ptr<QlModelTool> main = QlModelTool::globalInstance();
        // The current folder is taken relative to the documents folder; an empty one means the
        // documents folder itself.
        const QString current = main ? main->currentFolder() : QString();
        const QString folder = QDir(app->documentPath()).filePath(current);
        AppPrompts *prompts = app->prompts();
        // The answer is the index of the button: 0 is cancel, 1 is replace. Without prompts the
        // callback says no, so an existing project is not replaced unasked.
        Result<QString> made = studysets::fromNotebookPackage(path, folder, [prompts](const QString &name) {
            return prompts && prompts->runAlert({QObject::tr("Replace Project"),
                                                 QObject::tr("A project named \"%1\" exists here. Replace it?").arg(name),
                                                 QString(), {QObject::tr("CancelButton"), QObject::tr("Replace")}}) == 1;
        });
        if (made)
            AppDocuments::post(QStringLiteral("OpenStudySet"), window,
                               {{QStringLiteral("storePath"), made.value()}, {QStringLiteral("open"), true}});
        else
            qCWarning(lcApp) << "project not made:" << made.error().message;
        // Posted for success and failure alike, or the wait display would stay up after a failed
        // conversion.
        AppDocuments::post(QStringLiteral("StopWaitHUD"), window->rootViewController());
        return;
    }
    // A fresh id gives each package its own folder. installExtracted() walks everything it finds
    // there, so a shared folder would mix in files of earlier packages.
    const QString folder = app->tempPath() + QLatin1Char('/') +
                           app->GetUUID();
    QPointer<UIKitBridgeAppDelegate> guard = window;
    // The block may run on a worker, so it touches only paths; whatever concerns the window waits
    // for the main thread block inside it.
    auto extractAndInstall = [guard, path, folder] {
        // A failed extraction or refused entries are only logged. The step on the main thread
        // follows in either case, installs what the folder holds and takes down the wait display.
        Result<Extraction> extracted = extractArchive(path, folder);
        if (!extracted)
            qCWarning(lcApp) << "package not extracted:" << extracted.error().message;
        else if (!extracted->refused.isEmpty())
            qCWarning(lcApp) << "package entries refused:" << extracted->refused;
        AsyncTaskManager::performBlockOnMain([guard, folder] {
            if (!guard)
                return;
            installExtracted(guard, folder);
            // The list is refreshed after the documents are in place, so that it can include them.
            // A root controller without this interface gives null and is skipped.
            if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(guard->rootViewController()))
                opening->populate();
            AppDocuments::post(QStringLiteral("StopWaitHUD"), guard->rootViewController());
        });
    };
    // Without a worker the same block runs on the calling thread, which waits for the extraction.
    if (AsyncTaskManager *worker = app->asyncTaskManager())
        worker->performBlock(extractAndInstall);
    else
        extractAndInstall();
}

void openMindmap(UIKitBridgeAppDelegate *window, const QVariantMap &info)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = dynamic_cast<QlDocumentPaneDocuments *>(window->readerController());
    if (!app || !pane)
        return;
    // The mind map is opened under a newly made topic id, with an empty rectangle because there is
    // no selection behind it.
    pane->selectTopicOnRect(QRectF(), app->GetUUID(),
                            pathOfUrl(info.value(QStringLiteral("url"))));
}

// The reader hands over the note records themselves; a link or script may name them by id.
static QlBookNote *noteOfInfo(QlModelTool &tool, const QVariant &value)
{
    // A variant that holds no note record gives null here and is then read as an id; an empty id
    // finds nothing.
    if (QlBookNote *note = value.value<QlBookNote *>())
        return note;
    const QString noteid = value.toString();
    return noteid.isEmpty() ? nullptr : tool.getNoteFromId(noteid);
}

// Turns a note into a request to open its book at the right page and topic. A note that cannot be
// found, or one without a book, opens nothing and leaves the remembered last document as it was.
void openBookByNote(UIKitBridgeAppDelegate *window, const QVariantMap &info)
{
    std::shared_ptr<QlModelTool> tool = window->dbTool();
    if (!tool)
        return;
    QlBookNote *note = noteOfInfo(*tool, info.value(QStringLiteral("booknote")));
    if (!note || note->bookmd5().isEmpty())
        return;
    QVariantMap request{{QStringLiteral("bookmd5"), note->bookmd5()},
                        {QStringLiteral("noteid"), note->noteid()},
                        {QStringLiteral("delaytime"), 0}};
    QString topicid = note->topicid();
    // The card's topic wins over the note's: a note in topic A with a card in topic B opens B. A
    // card without a topic changes nothing.
    if (QlBookNote *card = noteOfInfo(*tool, info.value(QStringLiteral("cardnote")));
        card && !card->topicid().isEmpty())
        topicid = card->topicid();
    if (!topicid.isEmpty())
        request.insert(QStringLiteral("topicid"), topicid);
    // The page comes from the first source that has one. A note starting on page 12 gives 12;
    // without a start page, a book last at page 7 gives 7; with neither it is 1.
    QVariant page = note->startpage();
    if (!page.isValid() || page.isNull()) {
        QlBookConfig *config = tool->getBookConfigFromMd5(note->bookmd5());
        page = config ? config->currpage() : QVariant();
        if (!page.isValid() || page.isNull())
            page = 1;
    }
    request.insert(QStringLiteral("page"), page);
    // The key is passed on only when the caller gave it, so the receiver can tell an absent
    // controller from an empty value.
    if (info.contains(QStringLiteral("bookViewController")))
        request.insert(QStringLiteral("bookViewController"),
                       info.value(QStringLiteral("bookViewController")));
    clearLastDocument();
    if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(window->rootViewController()))
        opening->delayOpenBook(request);
}

// Passes the caller's request on as it is, except that any delay in it is overwritten with 0.
void openBookByInfo(UIKitBridgeAppDelegate *window, const QVariantMap &info)
{
    clearLastDocument();
    QVariantMap request = info;
    request.insert(QStringLiteral("delaytime"), 0);
    if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(window->rootViewController()))
        opening->delayOpenBook(request);
}

void openFile(UIKitBridgeAppDelegate *window, const QString &path, const QString &topicid)
{
    // A failed import returns without a message from here, and the board and current topic stay
    // unchanged.
    Result<QString> identity = DocumentImport::importBook(path, topicid, window->window(), 0);
    if (!identity)
        return;
    std::shared_ptr<QlModelTool> tool = window->dbTool();
    QlStudyBoard *board = window->zizidozevuController();
    // Compared with the board before its context is changed below, as in showImported().
    closeBoardUnlessShowing(board, ShellDatabase::contextIndexFromTopicId(*tool, topicid), topicid);
    if (board)
        board->setContextIndex(0);
    AppDocuments::post(QStringLiteral("ChangeCurrentTopic"), window->rootViewController(),
                       {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), *identity}});
}

// Gives an empty string when no book has this identity or the book has no file, so callers have to
// test for it.
QString getBookFileNameFromMd5(const QString &md5)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlBook *book = QlModelTool::globalInstance()->getBookFromMd5(md5);
    if (!app || !book || book->file().isEmpty())
        return {};
    // A stored path that leads outside the documents folder names no library file.
    return book->absolutePathIn(app->documentPath());
}

} // namespace PackageOpener
