// SPDX-License-Identifier: AGPL-3.0-or-later
// The manager's maintenance operations: whole-library notebook files, the move of an account
// to the China service, and one current notebook per document.
#include "EverNoteSyncManager.h"
#include "NoteSyncLog.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>

namespace {

QList<QlTopic *> everyTopicRecord(QlModelTool &tool)
{
    QList<QlTopic *> topics;
    for (store::Record *r : tool.fetchRecords(store::FetchRequest(QStringLiteral("Topic"))))
        if (auto *t = dynamic_cast<QlTopic *>(r))
            topics << t;
    return topics;
}

// Trash copies carry this before their ids; deleting one deletes it for good, so housekeeping
// leaves them to the Trash.
bool isTrashCopy(const QString &topicid)
{
    return topicid.startsWith(QLatin1String("DELETED_"));
}

// A notebook id names a file only when it is one plain segment: ids also arrive in notebook
// files and from the services.
bool isPlainFileSegment(const QString &name)
{
    if (name.isEmpty() || name.size() > 200 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    return true;
}

// The notebook a document gets when it has none, marked dirty and made its current one.
QlTopic *giveBookNewTopic(QlModelTool &tool, QlBook *book)
{
    QlTopic *topic = tool.newTopicOfBook(book->md5real(), book->thumbnail(), tool.getDefaultTopicTitle(book));
    if (!topic)
        return nullptr;
    tool.setTopicDirty(topic->topicid());
    book->setCurrenttopicid(topic->topicid());
    return topic;
}

} // namespace

QString EverNoteSyncManager::applicationDocumentsDirectory()
{
    return QlAppServices::instance().dbPath();
}

int EverNoteSyncManager::exportAll()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return 0;
    const QDir folder(applicationDocumentsDirectory());
    if (!folder.exists() && !QDir().mkpath(folder.path()))
        return 0;
    QStringList ids;
    for (QlTopic *t : everyTopicRecord(*tool))
        ids << t->topicid();
    int written = 0;
    for (const QString &id : ids) {
        if (!isPlainFileSegment(id)) {
            qCWarning(lcNoteSync) << "a notebook whose id is no plain file name was not exported";
            continue;
        }
        const QString path = folder.filePath(id + QStringLiteral(".corvanelles"));
        if (tool->exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(id, path, true, false, nullptr))
            ++written;
        else
            qCWarning(lcNoteSync) << "exporting a notebook into the documents folder failed";
    }
    return written;
}

void EverNoteSyncManager::transToChina()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    QStringList drop;
    for (QlTopic *t : everyTopicRecord(*tool)) {
        if (isTrashCopy(t->topicid()))
            continue;
        if (t->author().isEmpty() || t->islink().toBool() || t->valueForKey(QStringLiteral("ischina")).toBool()) {
            drop << t->topicid();
            continue;
        }
        t->setValueForKey(QStringLiteral("ischina"), QVariant());
        t->setValueForKey(QStringLiteral("author"), QVariant());
        t->setValueForKey(QStringLiteral("islink"), QVariant());
        t->setEvernoteid(QString());
        t->setSyncdirty(true);
    }
    // Through the Trash, with the service's notebooks left as they are: this only prepares the
    // local side of the move.
    m_localHousekeeping = true;
    for (const QString &id : drop)
        tool->deleteTopic(id);
    m_localHousekeeping = false;
    tool->savedb();
    if (isAuthenticated())
        logout();
}

void EverNoteSyncManager::refreshBookCurrentTopic()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    m_localHousekeeping = true;

    // Empty notebooks go; the others with a document are remembered by that document.
    QHash<QString, QString> topicOfBook;
    for (QlTopic *t : tool->getTopics()) {
        const QString id = t->topicid();
        if (isTrashCopy(id))
            continue;
        if (!tool->hasNotes(id)) {
            tool->deleteTopicDisableTrash(id, true);
            continue;
        }
        if (!t->localbookmd5().isEmpty())
            topicOfBook.insert(t->localbookmd5(), id);
    }

    // A document without a notebook gets one.
    for (QlBook *book : tool->getBooks())
        if (!topicOfBook.contains(book->md5()) && !topicOfBook.contains(book->md5real()))
            giveBookNewTopic(*tool, book);

    // Document notebooks of this account and of anyone else. A missing China flag counts
    // as "not China", as it does when the passes choose their notebooks.
    const bool knownUser = !m_userInfo.isEmpty();
    const QString user = m_userInfo.value(QStringLiteral("username")).toString();
    const bool china = m_userInfo.value(QStringLiteral("ischina")).toBool();
    QStringList foreign;
    QList<QPair<QString, QString>> own; // topicid, document
    for (QlTopic *t : tool->getTopics()) {
        if (t->localbookmd5().isEmpty() || isTrashCopy(t->topicid()))
            continue;
        const bool linked = t->islink().toBool();
        const QString author = t->author();
        const bool sameService = t->valueForKey(QStringLiteral("ischina")).toBool() == china;
        const bool mine = knownUser ? !author.isEmpty() && author == user && sameService : author.isEmpty();
        if (mine && !linked)
            own.append({t->topicid(), t->localbookmd5()});
        const bool other = knownUser ? author.isEmpty() || author != user || !sameService : !author.isEmpty();
        if (other || linked)
            foreign << t->topicid();
    }

    // A document whose current notebook is someone else's switches to the account's own,
    // which takes over the notes of the document's notebooks that no account holds.
    QSet<QString> gone;
    for (const QString &foreignId : foreign) {
        QlTopic *f = gone.contains(foreignId) ? nullptr : tool->getTopicFromId(foreignId);
        if (!f)
            continue;
        const QString md5 = f->localbookmd5();
        QlBook *book = tool->getBookFromMd5(md5);
        if (!book || book->currenttopicid() != foreignId)
            continue;
        QString target;
        for (const auto &[id, ownMd5] : own)
            if (!gone.contains(id) && QlDocIdentity::isEqualToMd5(ownMd5, md5)) {
                target = id;
                break;
            }
        QlTopic *mine = target.isEmpty() ? nullptr : tool->getTopicFromId(target);
        if (!mine) {
            if (!f->author().isEmpty() || f->islink().toBool())
                giveBookNewTopic(*tool, book);
            continue;
        }
        book->setCurrenttopicid(target);
        bool moved = false;
        QStringList emptied;
        for (QlTopic *other : tool->getTopicsOfBook(md5)) {
            if (other->topicid() == target || !other->author().isEmpty())
                continue;
            for (QlBookNote *note :
                 tool->searchNoteTopicidOffsetMaxcntIncludingNoBook(QString(), other->topicid(), 0, 100000, true)) {
                // A reference note keeps the id of the note it shows.
                note->switchReference();
                if (!note->refNote())
                    note->setEvernoteid(QString());
                note->closeReference();
                note->setValueForKey(QStringLiteral("syncapphash"), QVariant());
                note->setValueForKey(QStringLiteral("synchash"), QVariant());
                note->setTopicid(target);
                moved = true;
            }
            emptied << other->topicid();
        }
        if (moved)
            mine->setSyncdirty(true);
        // Anything the search did not reach goes to the Trash with its notebook.
        for (const QString &id : emptied) {
            tool->deleteTopic(id);
            gone.insert(id);
        }
    }
    m_localHousekeeping = false;

    tool->savedb();
}
