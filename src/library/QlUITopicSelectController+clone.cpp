// SPDX-License-Identifier: AGPL-3.0-or-later
// Cloning a notebook into a dated copy, and merging several notebooks into one with the
// group and table-of-contents notes of shared documents joined. Both go through a temporary
// single-notebook store in the process's private folder, on the background task manager
// behind a wait display; the store is deleted after the import, also after a failure.
#include "QlUITopicSelectController.h"

#include "QlShelfHost.h"
#include "TopicViewSources_p.h"

#include <app/AppDelegate.h>
#include <app/AppDocuments.h>
#include <app/AppPrompts.h>
#include <app/ShellServices.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <platform/store/Context.h>
#include <model/QlBookNote.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/VirtualTableView.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace {

// Names the temporary stores, so two jobs on the same notebook don't write to the same file.
QString cloneUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Removes an SQLite store with its side files. The empty first suffix stands for the store itself.
// QFile::remove just returns false for a file that isn't there, so a store that was never written,
// or one without a WAL, needs no check.
void cloneRemoveStore(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

QString cloneExportTitle(QlTopic *topic)
{
    return QlTopic::exportName(topic->title(), QlUITopicSelectController::now().toLocalTime());
}

// Clones `topicid` into the store at `path` and imports it; the first notebook imported.
QString cloneThroughStore(QlModelTool &tool, const QString &topicid, const QString &path, const QString &title)
{
    // Stays empty when the export fails or the import yields no notebook. The callers read an
    // empty id as failure.
    QString imported;
    if (tool.exportNotebookClonedStorePathNewTitle(topicid, path, title)) {
        const QStringList ids = AppDocuments::importNotebookFromStorePath(path);
        if (!ids.isEmpty())
            imported = ids.first();
    }
    // Has to follow the import, which reads the store from this path.
    cloneRemoveStore(path);
    return imported;
}

// Joins the children of an N note into those of an E note: N's contents notes become E's, the
// union without repeats, E's contents notes first in their order.
void cloneMergeChildren(QlBookNote *e, QlBookNote *n, const QHash<QString, QString> &nToE,
                   const QHash<QString, int> &eIndex)
{
    // Example: E has children x, e2, e1 and contents notes e1, e2; N has children n1, y, with n1
    // paired to e1. The union is x, e2, e1, y, and the sort below makes it e1, e2, x, y.
    QStringList children = QlModelTool::mindlinksToArray(e->mindlinks());
    for (QString id : QlModelTool::mindlinksToArray(n->mindlinks())) {
        // An id without a counterpart in E, such as an ordinary card, is kept as it is.
        id = nToE.value(id, id);
        if (!children.contains(id))
            children << id;
    }
    // Children that aren't contents notes all get INT_MAX and so compare equal. Only a stable sort
    // keeps them in their present order behind the contents notes.
    std::stable_sort(children.begin(), children.end(), [&](const QString &a, const QString &b) {
        const int ia = eIndex.value(a, INT_MAX), ib = eIndex.value(b, INT_MAX);
        return ia < ib;
    });
    e->setMindlinks(QlModelTool::arrayToMindlinks(children));
    e->setNote_date(QlUITopicSelectController::now());
}

// Joins two group entries of the same document into e's. The group notes are paired with each
// other and the contents notes by position, so the result means something only when both lists
// describe the same contents. The caller makes sure of equal lengths; the bounds checks here
// merely leave surplus notes unpaired.
QVariantMap cloneJoinEntries(QlModelTool &tool, QVariantMap e, const QVariantMap &n)
{
    const QStringList eToc = e.value(QStringLiteral("tocNoteIds")).toStringList();
    const QStringList nToc = n.value(QStringLiteral("tocNoteIds")).toStringList();
    QHash<QString, QString> nToE;
    QHash<QString, int> eIndex;
    for (int k = 0; k < eToc.size(); ++k) {
        // With eToc A, B and nToc C, D this maps C to A and D to B, so a child C of n's group note
        // turns into A when the children are joined.
        if (k < nToc.size())
            nToE.insert(nToc.at(k), eToc.at(k));
        eIndex.insert(eToc.at(k), k);
    }
    // Notes are deleted only after all pairs are joined, since each join looks its two notes up by
    // id.
    QStringList doomed;
    auto join = [&](const QString &eid, const QString &nid) {
        QlBookNote *en = tool.getNoteFromId(eid);
        QlBookNote *nn = tool.getNoteFromId(nid);
        // A pair with a missing half is left alone, and its n note isn't deleted. The same note on
        // both sides must not be joined with itself, or it would lose its children and then be
        // deleted.
        if (!en || !nn || en == nn)
            return;
        // The joined note is visible if either of the two was.
        if (!nn->hidden())
            en->setHidden(false);
        cloneMergeChildren(en, nn, nToE, eIndex);
        // The children now hang under en, so the doomed note gives up its links before it is
        // deleted.
        nn->setMindlinks(QString());
        doomed << nid;
    };
    join(e.value(QStringLiteral("noteid")).toString(), n.value(QStringLiteral("noteid")).toString());
    for (int k = 0; k < eToc.size() && k < nToc.size(); ++k)
        join(eToc.at(k), nToc.at(k));
    for (const QString &id : std::as_const(doomed))
        tool.deleteBookNote(id);
    e.insert(QStringLiteral("tocNoteIds"), eToc);
    return e;
}

} // namespace

QString QlUITopicSelectController::tempStoreFolder() const
{
    return QlStorePaths::processTempFolder(QStringLiteral("notebookclone"));
}

// Touches nothing of the controller, as it runs in a background job that may outlive it. Answers
// the clone's id, or an empty string when the notebook is unknown, the folder is empty or the copy
// fails.
QString QlUITopicSelectController::cloneTopicWithTool(QlModelTool &tool, const QString &topicid, const QString &folder)
{
    QlTopic *source = tool.getTopicFromId(topicid);
    if (!source || folder.isEmpty())
        return {};
    // The two-argument arg() fills both places in one pass, so a percent sign in the id isn't
    // taken for a place marker.
    const QString path = QDir(folder).filePath(QStringLiteral("%1_%2.corvanelles").arg(topicid, cloneUuid()));
    const QString clone = cloneThroughStore(tool, topicid, path, cloneExportTitle(source));
    tool.savedb();
    return clone;
}

// Picks one notebook: the chooser's selected row if there is one, otherwise the first selected
// notebook in list order. Without either, nothing happens.
void QlUITopicSelectController::cloneCurrent()
{
    QString id;
    if (chooserMode()) {
        const TableIndex row = m_table->selectedRow();
        // Sections are books and each book's rows start at its offset in the flat list: offset 5
        // and row 2 give entry 7. An index past the end yields an empty map, hence an empty id,
        // and the search below takes over.
        if (row.section >= 0 && row.section < m_books.size())
            id = m_topicInfoList.value(m_books.at(row.section).offset + row.row).value(QStringLiteral("topicid")).toString();
    }
    if (id.isEmpty())
        for (const QVariantMap &e : std::as_const(m_topicInfoList))
            if (m_selectTopics.contains(e.value(QStringLiteral("topicid")).toString())) {
                id = e.value(QStringLiteral("topicid")).toString();
                break;
            }
    if (!id.isEmpty())
        cloneTopic(id);
}

// Runs the clone as a job and reports through done, which gets the new id or an empty string. The
// wait display is locked here and unlocked in finish, so each path that starts the job must end
// there.
void QlUITopicSelectController::cloneTopic(const QString &topicid, std::function<void(const QString &)> done)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool || !tool->getTopicFromId(topicid)) {
        if (done)
            done({});
        return;
    }
    tool->savedb();
    // Resolved before the job starts, so that the job carries a plain path and needs no
    // controller.
    const QString folder = tempStoreFolder();
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())},
                                     {QStringLiteral("lock"), true}});
    // The controller can be destroyed while the job runs. Then only the notices are skipped; done
    // is still called.
    QPointer<QlUITopicSelectController> self(this);
    auto finish = [self, done](const QString &clone) {
        if (self) {
            self->post(QStringLiteral("StopWaitHUD"), {{QStringLiteral("unlock"), true}});
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("CloneNotebook"), {});
            self->post(QStringLiteral("saveDatabase"));
            self->post(QStringLiteral("RefreshHomeWebView"));
            if (clone.isEmpty())
                self->post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), tr("The notebook could not be cloned.")},
                                                      {QStringLiteral("duration"), 2.0}});
        }
        if (done)
            done(clone);
    };
    // Holds the tool by shared pointer, which keeps it alive until the job ends. Only the outcome
    // goes back to the main thread, where finish may use the interface.
    auto work = [tool, topicid, folder, finish] {
        const QString clone = cloneTopicWithTool(*tool, topicid, folder);
        AsyncTaskManager::performBlockOnMain([finish, clone] { finish(clone); });
    };
    // Without a task manager the copying runs right here and blocks the caller until it is
    // through.
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->asyncTaskManager())
        app->asyncTaskManager()->performBlockDbTool(work, tool);
    else
        work();
}

// The first notebook is cloned whole and becomes the target; the notes of the others are then
// copied into it one notebook at a time. Hence the order matters: the first gives the title and
// wins where page maps differ. An empty target in the result means failure. Like the clone, this
// uses only its arguments and not the controller.
QlUITopicSelectController::MergeResult QlUITopicSelectController::mergeTopics(QlModelTool &tool,
                                                                            const QStringList &sorted,
                                                                            const QString &folder)
{
    MergeResult result;
    if (sorted.isEmpty() || folder.isEmpty())
        return result;
    QlTopic *base = tool.getTopicFromId(sorted.first());
    if (!base)
        return result;
    const QString path = QDir(folder).filePath(QStringLiteral("%1.corvanelles").arg(cloneUuid()));
    result.target = cloneThroughStore(tool, sorted.first(), path, cloneExportTitle(base));
    QlTopic *target = result.target.isEmpty() ? nullptr : tool.getTopicFromId(result.target);
    if (!target) {
        result.target.clear();
        return result;
    }
    // The target is held by id and looked up again after the steps that change the store, rather
    // than through one pointer kept for the whole loop.
    const QString targetId = result.target;
    QVariantMap options = target->options();
    // These three maps and the roots gather the content of all notebooks. The roots are written
    // back in each round, the maps once after the loop.
    QVariantMap groups = options.value(QStringLiteral("bookGroupNotes")).toMap();
    QVariantMap pages = options.value(QStringLiteral("bookPageMap")).toMap();
    QVariantMap blanks = options.value(QStringLiteral("bookBlankMap")).toMap();
    QStringList roots = QlModelTool::mindlinksToArray(target->mindlinks());

    for (int i = 1; i < sorted.size(); ++i) {
        QlTopic *s = tool.getTopicFromId(sorted.at(i));
        // A notebook that can't be found is passed over, and the merge goes on with the rest.
        if (!s)
            continue;
        const QString main = s->localbookmd5();
        if (!main.isEmpty() && tool.getBookConfigFromMd5AutoCreate(main, false))
            tool.addBookToTopic(main, targetId);
        // Skipping empty parts lets a list such as "a|b|" or an empty one through without adding a
        // document with no name. Documents without a stored configuration aren't added.
        for (const QString &md5 : s->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts))
            if (tool.getBookConfigFromMd5AutoCreate(md5, false))
                tool.addBookToTopic(md5, targetId);

        QlModelTool::CloneMap map;
        const QList<QlBookNote *> notes = tool.getTopicNotes(s->topicid());
        const QStringList clones = tool.cloneNotesToTopicNoteCloneMap(notes, targetId, map);
        tool.setTopicDirty(targetId);
        // The clone map gives a list of copies for each source note; links and options need
        // exactly one, so the first copy stands for the note.
        QHash<QString, QString> direct;
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!it.value().isEmpty())
                direct.insert(it.key(), it.value().first());
        // The copied roots follow those already there, in their own order: roots a, b and a
        // notebook with x, y copied to x1, y1 give a, b, x1, y1. Roots that weren't copied are
        // dropped.
        for (const QString &id : QlModelTool::mindlinksToArray(s->mindlinks()))
            if (direct.contains(id) && !roots.contains(direct.value(id)))
                roots << direct.value(id);
        target = tool.getTopicFromId(targetId);
        if (!target)
            break;
        target->setMindlinks(QlModelTool::arrayToMindlinks(roots));

        // The options still name the source's notes; the translation points them at the copies,
        // which the joins below rely on.
        const QVariantMap translated = QlModelTool::transTopicOptionAfterCloneNoteMap(s->options(), direct);
        // The base's page maps stay: a later notebook's different map for the same document
        // would move the base's notes to other pages. Those notebooks are named afterwards.
        bool differs = false;
        // The first map seen for a document wins. With d1 at A gathered, a notebook with d1 at B
        // and d2 at C adds only d2 and sets differs; an equal map for d1 would not. Both calls
        // share the flag, so a notebook is named once even if both of its maps differ.
        auto takeMaps = [&differs](QVariantMap &into, const QVariantMap &from) {
            for (auto it = from.begin(); it != from.end(); ++it) {
                if (!into.contains(it.key()))
                    into.insert(it.key(), it.value());
                else if (into.value(it.key()) != it.value())
                    differs = true;
            }
        };
        takeMaps(pages, translated.value(QStringLiteral("bookPageMap")).toMap());
        takeMaps(blanks, translated.value(QStringLiteral("bookBlankMap")).toMap());
        if (differs)
            result.mapsNotTaken << s->title();

        // A document new to the target brings its entry along. For a shared one, n's entry
        // replaces e's if only n has contents notes, and equal counts are joined, including none
        // on both sides. With 3 against 4 the positions don't match up, so e's entry stays and n's
        // copies remain as separate notes.
        const QVariantMap sGroups = translated.value(QStringLiteral("bookGroupNotes")).toMap();
        for (auto it = sGroups.begin(); it != sGroups.end(); ++it) {
            const QVariantMap n = it.value().toMap();
            if (!groups.contains(it.key())) {
                groups.insert(it.key(), n);
                continue;
            }
            const QVariantMap e = groups.value(it.key()).toMap();
            const QStringList eToc = e.value(QStringLiteral("tocNoteIds")).toStringList();
            const QStringList nToc = n.value(QStringLiteral("tocNoteIds")).toStringList();
            if (!e.contains(QStringLiteral("tocNoteIds")) && n.contains(QStringLiteral("tocNoteIds")))
                groups.insert(it.key(), n);
            else if (eToc.size() == nToc.size())
                groups.insert(it.key(), cloneJoinEntries(tool, e, n));
        }
        tool.savedb();
        // This notebook's notes and their copies leave memory before the next notebook's
        // load, once saved (a failed save keeps them, with their changes).
        store::Context *context = tool.managedObjectContext();
        if (context && !context->hasChanges()) {
            for (QlBookNote *note : notes)
                context->refreshObject(note, false);
            // Looked up by id again because the joins above may have deleted some of the copies.
            for (QlBookNote *copy : tool.getNotesFromIds(clones))
                context->refreshObject(copy, false);
        }
        target = tool.getTopicFromId(targetId);
        if (!target)
            break;
    }
    // Starts from the target's present options, so that only these three keys are replaced and
    // changes made to others during the loop survive.
    if ((target = tool.getTopicFromId(targetId))) {
        options = target->options();
        options.insert(QStringLiteral("bookGroupNotes"), groups);
        options.insert(QStringLiteral("bookPageMap"), pages);
        options.insert(QStringLiteral("bookBlankMap"), blanks);
        target->setOptions(options);
        tool.setTopicDirty(targetId);
        tool.savedb();
    }
    return result;
}

// Collects the notebooks in three steps: selected ones in list order, then selected ones that the
// list doesn't show, then, if there are none, the chooser's highlighted rows. With a single
// notebook the merge amounts to a clone.
void QlUITopicSelectController::mergeCurrent(std::function<void(const QString &)> done)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    QList<QlTopic *> topics;
    for (const QVariantMap &e : std::as_const(m_topicInfoList)) {
        const QString id = e.value(QStringLiteral("topicid")).toString();
        if (m_selectTopics.contains(id))
            if (QlTopic *t = tool->getTopicFromId(id))
                topics << t;
    }
    for (const QString &id : std::as_const(m_selectTopics)) {
        QlTopic *t = tool->getTopicFromId(id);
        if (t && !topics.contains(t))
            topics << t;
    }
    if (topics.isEmpty() && chooserMode())
        for (const TableIndex &row : m_table->selectedRows())
            if (row.section < m_books.size())
                if (QlTopic *t = tool->getTopicFromId(m_topicInfoList.value(m_books.at(row.section).offset + row.row)
                                                          .value(QStringLiteral("topicid"))
                                                          .toString()))
                    topics << t;
    if (topics.isEmpty()) {
        if (done)
            done({});
        return;
    }
    // Last visited first, which makes that notebook the base of the merge. One without a valid
    // date counts as 1970 and goes last: visits on May 3, never and May 5 are ordered May 5, May
    // 3, never. Ties keep the order they were collected in.
    std::stable_sort(topics.begin(), topics.end(), [](QlTopic *a, QlTopic *b) {
        const QDateTime da = a->lastvisit().isValid() ? a->lastvisit() : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        const QDateTime db = b->lastvisit().isValid() ? b->lastvisit() : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        return da > db;
    });
    QStringList sorted;
    for (QlTopic *t : std::as_const(topics))
        sorted << t->topicid();
    tool->savedb();
    const QString folder = tempStoreFolder();
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())},
                                     {QStringLiteral("lock"), true}});
    QPointer<QlUITopicSelectController> self(this);
    auto finish = [self, sorted, done](const MergeResult &result) {
        // With the controller gone nobody is asked, so the sources are kept and the caller just
        // gets the merged notebook's id.
        if (!self) {
            if (done)
                done(result.target);
            return;
        }
        self->post(QStringLiteral("StopWaitHUD"), {{QStringLiteral("unlock"), true}});
        if (result.target.isEmpty()) {
            self->post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), tr("The notebooks could not be merged.")},
                                                  {QStringLiteral("duration"), 2.0}});
            if (done)
                done({});
            return;
        }
        // From here askMergeKeep has the duty of calling done.
        self->askMergeKeep(sorted, result, done);
    };
    auto work = [tool, sorted, folder, finish] {
        const MergeResult result = mergeTopics(*tool, sorted, folder);
        AsyncTaskManager::performBlockOnMain([finish, result] { finish(result); });
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->asyncTaskManager())
        app->asyncTaskManager()->performBlockDbTool(work, tool);
    else
        work();
}

// Asks what becomes of the sources once the merge has succeeded, then finishes the target
// whichever answer is given.
void QlUITopicSelectController::askMergeKeep(const QStringList &sources, const MergeResult &result,
                                             std::function<void(const QString &)> done)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    QString message = tr("The notebooks were merged into a new notebook. Keep the merged notebooks?");
    if (!result.mapsNotTaken.isEmpty())
        message += QLatin1Char(' ')
                   + tr("The page layout of the documents of these notebooks was kept from the first one: %1")
                         .arg(result.mapsNotTaken.join(QStringLiteral(", ")));
    // The answer is the button's index: 0 is Yes, 1 is No. Only an explicit No removes anything;
    // without prompts the answer is 0 and the sources stay.
    const int answer = prompts ? prompts->runAlert({QString(), message, QString(), {tr("Yes"), tr("No")}}) : 0;
    if (answer == 1 && tool) {
        // The merged notebooks go to the Trash; notes that cards refer to stay hidden.
        for (const QString &id : sources) {
            // Asked before the deletion, as the answer steers both calls below.
            const bool referenced = tool->hasDeckRefBookmd5(id, QString());
            tool->deleteTopicNotesKeepHighlights(id, referenced);
            if (referenced)
                tool->clearAllNotReferenced(id);
        }
        tool->savedb();
        post(QStringLiteral("RefreshTopicFlagMap"));
        post(QStringLiteral("RefreshHomeWebView"));
    }
    // Needed after either answer, since the shelf has a new notebook to show.
    post(QStringLiteral("PopulateShelf"), {{QStringLiteral("nodelay"), true}});
    if (QlTopic *target = tool ? tool->getTopicFromId(result.target) : nullptr) {
        // Clears the target's sync mode and marks it changed, in a save of its own after the
        // sources are dealt with.
        target->setSyncmode(QVariant());
        tool->setTopicDirty(result.target);
        tool->savedb();
    }
    if (done)
        done(result.target);
}
