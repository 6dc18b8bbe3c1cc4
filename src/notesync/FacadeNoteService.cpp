// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FacadeNoteService.h"
#include "EdamTypes.h"
#include "Evernote.h"

#include <QCryptographicHash>

using SyncError = NoteService::Error;
using edam::qb;
using edam::qs;
using edam::sb;
using edam::ss;

namespace {

SyncError errorOf(const ServiceError &e)
{
    SyncError out;
    switch (e.kind) {
    case ServiceError::Kind::None: return out;
    case ServiceError::Kind::User: out.kind = SyncError::Kind::User; break;
    case ServiceError::Kind::System: out.kind = SyncError::Kind::System; break;
    case ServiceError::Kind::NotFound: out.kind = SyncError::Kind::NotFound; break;
    case ServiceError::Kind::Transport: out.kind = SyncError::Kind::Transport; break;
    case ServiceError::Kind::NotAvailable: out.kind = SyncError::Kind::Other; break;
    }
    out.code = e.code;
    out.rateLimitDuration = e.rateLimitDuration;
    out.message = e.description();
    return out;
}

template<typename T>
SyncError failed(const ServiceReply<T> &reply)
{
    return errorOf(reply.error());
}

// The reply's value, converted, into `out`; or the reply's error, `out` left as it was.
template<typename T, typename Out, typename Convert>
SyncError answer(const ServiceReply<T> &reply, Out *out, Convert convert)
{
    if (!reply)
        return failed(reply);
    *out = convert(reply.value());
    return {};
}

template<typename T, typename Out>
SyncError answer(const ServiceReply<T> &reply, Out *out)
{
    return answer(reply, out, [](const T &v) { return v; });
}

NoteService::Notebook notebookOf(const edam::Notebook &nb)
{
    return {qs(nb.guid), qs(nb.name), qs(nb.stack), nb.updateSequenceNum};
}

NoteService::LinkedNotebook linkedOf(const edam::LinkedNotebook &l)
{
    return {qs(l.guid), qs(l.shareName), qs(l.username), qs(l.uri), l.updateSequenceNum};
}

QMap<QString, QString> mapOf(const edam::LazyMap &map)
{
    QMap<QString, QString> out;
    for (const auto &[key, value] : map.fullMap)
        out.insert(qs(key), qs(value));
    // Keys the service only names: their values are read one by one when needed.
    for (const std::string &key : map.keysOnly)
        if (!out.contains(qs(key)))
            out.insert(qs(key), QString());
    return out;
}

edam::LazyMap lazyMapOf(const QVariantMap &map)
{
    std::map<std::string, std::string> full;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        full[ss(it.key())] = ss(it.value().toString());
    edam::LazyMap out;
    out.__set_fullMap(full);
    return out;
}

Enml::Note noteOf(const edam::Note &n)
{
    Enml::Note out;
    out.guid = qs(n.guid);
    out.title = qs(n.title);
    out.content = qs(n.content);
    out.notebookGuid = qs(n.notebookGuid);
    out.active = !n.__isset.active || n.active;
    out.updateSequenceNum = n.updateSequenceNum;
    out.created = n.created;
    out.updated = n.updated;
    for (const std::string &tag : n.tagNames)
        out.tagNames << qs(tag);
    out.contentClass = qs(n.attributes.contentClass);
    out.applicationData = mapOf(n.attributes.applicationData);
    for (const edam::Resource &r : n.resources) {
        Enml::Resource res;
        res.body = qb(r.data.body);
        res.mime = qs(r.mime);
        res.fileName = qs(r.attributes.fileName);
        const QMap<QString, QString> data = mapOf(r.attributes.applicationData);
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            res.applicationData.insert(it.key(), it.value());
        res.recognition = qb(r.recognition.body);
        res.updateSequenceNum = r.updateSequenceNum;
        out.resources << res;
    }
    return out;
}

edam::Note serviceNoteOf(const Enml::Note &n)
{
    edam::Note out;
    if (!n.guid.isEmpty())
        out.__set_guid(ss(n.guid));
    out.__set_title(ss(n.title));
    out.__set_content(ss(n.content));
    if (!n.notebookGuid.isEmpty())
        out.__set_notebookGuid(ss(n.notebookGuid));
    if (n.created > 0)
        out.__set_created(n.created);
    if (n.updated > 0)
        out.__set_updated(n.updated);
    if (!n.active)
        out.__set_active(false);
    std::vector<std::string> tags;
    for (const QString &tag : n.tagNames)
        tags.push_back(ss(tag));
    if (!tags.empty())
        out.__set_tagNames(tags);
    edam::NoteAttributes attributes;
    bool hasAttributes = false;
    if (!n.contentClass.isEmpty()) {
        attributes.__set_contentClass(ss(n.contentClass));
        hasAttributes = true;
    }
    if (!n.applicationData.isEmpty()) {
        QVariantMap data;
        for (auto it = n.applicationData.cbegin(); it != n.applicationData.cend(); ++it)
            data.insert(it.key(), it.value());
        attributes.__set_applicationData(lazyMapOf(data));
        hasAttributes = true;
    }
    if (hasAttributes)
        out.__set_attributes(attributes);
    std::vector<edam::Resource> resources;
    for (const Enml::Resource &r : n.resources) {
        edam::Resource res;
        edam::Data data;
        data.__set_body(sb(r.body));
        data.__set_bodyHash(sb(QCryptographicHash::hash(r.body, QCryptographicHash::Md5)));
        data.__set_size(int32_t(r.body.size()));
        res.__set_data(data);
        res.__set_mime(ss(r.mime));
        if (r.hasAttributes()) {
            edam::ResourceAttributes ra;
            if (!r.fileName.isEmpty())
                ra.__set_fileName(ss(r.fileName));
            if (!r.applicationData.isEmpty())
                ra.__set_applicationData(lazyMapOf(r.applicationData));
            res.__set_attributes(ra);
        }
        resources.push_back(std::move(res));
    }
    if (!resources.empty())
        out.__set_resources(resources);
    return out;
}

edam::NoteFilter filterOf(const NoteService::NoteFilter &f)
{
    edam::NoteFilter out;
    if (!f.notebookGuid.isEmpty())
        out.__set_notebookGuid(ss(f.notebookGuid));
    if (!f.words.isEmpty())
        out.__set_words(ss(f.words));
    if (f.inactive)
        out.__set_inactive(true);
    if (f.byUpdateSequence) {
        out.__set_order(int32_t(edam::NoteSortOrder::UPDATE_SEQUENCE_NUMBER));
        out.__set_ascending(false);
    }
    return out;
}

Evernote &ev() { return Evernote::sharedInstance(); }

} // namespace

FacadeNoteService::FacadeNoteService(const QVariantMap &userInfo)
    : m_userName(userInfo.value(QStringLiteral("username")).toString()),
      m_userId(userInfo.value(QStringLiteral("userid")).toInt()),
      m_shard(userInfo.value(QStringLiteral("shardid")).toString())
{
}

FacadeNoteService::~FacadeNoteService() = default;

QString FacadeNoteService::consumerKey() { return ev().consumerKey(); }
bool FacadeNoteService::isChina() { return ev().isChina(); }

SyncError FacadeNoteService::getUser(QString *username, QString *email)
{
    auto user = ev().getUser();
    if (!user)
        return failed(user);
    *username = qs(user->username);
    *email = qs(user->email);
    if (m_userName.isEmpty())
        m_userName = *username;
    if (m_userId == 0)
        m_userId = user->id;
    if (m_shard.isEmpty())
        m_shard = qs(user->shardId);
    return {};
}

SyncError FacadeNoteService::listNotebooks(QList<NoteService::Notebook> *out)
{
    return answer(ev().listNotebooks(), out, [](const std::vector<edam::Notebook> &list) {
        QList<NoteService::Notebook> notebooks;
        for (const edam::Notebook &nb : list)
            notebooks.append(notebookOf(nb));
        return notebooks;
    });
}

SyncError FacadeNoteService::listLinkedNotebooks(QList<NoteService::LinkedNotebook> *out)
{
    return answer(ev().listLinkedNotebooks(), out, [](const std::vector<edam::LinkedNotebook> &list) {
        QList<NoteService::LinkedNotebook> linked;
        for (const edam::LinkedNotebook &l : list)
            linked.append(linkedOf(l));
        return linked;
    });
}

SyncError FacadeNoteService::getFilteredSyncChunk(qint32 afterUsn, int maxEntries,
                                              NoteService::SyncChunk *out)
{
    edam::SyncChunkFilter filter;
    filter.__set_includeNotes(true);
    filter.__set_includeNotebooks(true);
    filter.__set_includeResources(true);
    auto chunk = ev().getFilteredSyncChunkMaxEntriesFilter(afterUsn, maxEntries, filter);
    if (!chunk)
        return failed(chunk);
    *out = {};
    out->updateCount = chunk->updateCount;
    out->chunkHighUSN = chunk->chunkHighUSN;
    for (const edam::Note &n : chunk->notes)
        out->noteNotebookGuids << qs(n.notebookGuid);
    for (const edam::Notebook &nb : chunk->notebooks)
        out->notebookGuids << qs(nb.guid);
    for (const edam::Resource &r : chunk->resources)
        out->resourceNoteGuids << qs(r.noteGuid);
    return {};
}

SyncError FacadeNoteService::getNotebook(const QString &guid, NoteService::Notebook *out)
{
    return answer(ev().getNotebook(guid), out, notebookOf);
}

SyncError FacadeNoteService::createNotebook(const NoteService::Notebook &in, NoteService::Notebook *out)
{
    edam::Notebook nb;
    nb.__set_name(ss(in.name));
    if (!in.stack.isEmpty())
        nb.__set_stack(ss(in.stack));
    return answer(ev().createNotebook(nb), out, notebookOf);
}

SyncError FacadeNoteService::updateNotebook(const NoteService::Notebook &in, qint32 *usn)
{
    // The service replaces the whole record: start from what it holds.
    auto nb = ev().getNotebook(in.guid);
    if (!nb)
        return failed(nb);
    nb->__set_name(ss(in.name));
    if (!in.stack.isEmpty())
        nb->__set_stack(ss(in.stack));
    return answer(ev().updateNotebook(nb.value()), usn);
}

SyncError FacadeNoteService::getLinkedNotebook(const QString &guid, NoteService::LinkedNotebook *out)
{
    const std::optional<edam::LinkedNotebook> found = ev().getLinkedNotebook(guid);
    if (!found)
        return SyncError::notFound(QStringLiteral("LinkedNotebook.guid"));
    *out = linkedOf(*found);
    return {};
}

SyncError FacadeNoteService::updateLinkedNotebook(const NoteService::LinkedNotebook &in, qint32 *usn)
{
    std::optional<edam::LinkedNotebook> found = ev().getLinkedNotebook(in.guid);
    if (!found)
        return SyncError::notFound(QStringLiteral("LinkedNotebook.guid"));
    found->__set_shareName(ss(in.shareName));
    return answer(ev().updateLinkedNotebook(*found), usn);
}

SyncError FacadeNoteService::setLinkedNotestore(const QString &linkedGuid, QString *notebookGuid)
{
    auto opened = ev().setLinkedNotestore(linkedGuid);
    if (!opened) {
        notebookGuid->clear();
        return failed(opened);
    }
    *notebookGuid = opened.value();
    return {};
}

SyncError FacadeNoteService::getSyncState(qint32 *updateCount)
{
    return answer(ev().getSyncState(), updateCount, [](const edam::SyncState &s) { return s.updateCount; });
}

SyncError FacadeNoteService::getLinkedSyncState(const QString &linkedGuid, qint32 *updateCount)
{
    const std::optional<edam::LinkedNotebook> found = ev().getLinkedNotebook(linkedGuid);
    if (!found)
        return SyncError::notFound(QStringLiteral("LinkedNotebook.guid"));
    return answer(ev().getLinkedSyncState(*found), updateCount,
                  [](const edam::SyncState &s) { return s.updateCount; });
}

SyncError FacadeNoteService::findNotesMetadata(const NoteService::NoteFilter &filter, int offset,
                                           int max, NoteService::MetaPage *out)
{
    auto page = ev().findNotesMetadataOffsetMaxcnt(filterOf(filter), offset, max);
    if (!page)
        return failed(page);
    out->startIndex = page->startIndex;
    out->totalNotes = page->totalNotes;
    out->notes.clear();
    for (const edam::NoteMetadata &m : page->notes)
        out->notes.append({qs(m.guid), m.updateSequenceNum});
    return {};
}

SyncError FacadeNoteService::findNotes(const NoteService::NoteFilter &filter, int offset, int max,
                                   QList<Enml::Note> *out)
{
    auto list = ev().findNotesOffsetMaxcnt(filterOf(filter), offset, max);
    if (!list)
        return failed(list);
    out->clear();
    for (const edam::Note &n : list->notes)
        out->append(noteOf(n));
    return {};
}

SyncError FacadeNoteService::getNote(const QString &guid, bool withContent, bool withRecognition,
                                 Enml::Note *out)
{
    return answer(ev().getNoteContentRecognition(guid, withContent, withRecognition), out, noteOf);
}

SyncError FacadeNoteService::createNote(const Enml::Note &note, Enml::Note *out)
{
    edam::Note in = serviceNoteOf(note);
    in.__isset.guid = false;
    return answer(ev().createNote(in), out, noteOf);
}

SyncError FacadeNoteService::updateNote(const Enml::Note &note, Enml::Note *out)
{
    return answer(ev().updateNote(serviceNoteOf(note)), out, noteOf);
}

SyncError FacadeNoteService::deleteNote(const QString &guid)
{
    auto done = ev().deleteNote(guid);
    return done ? SyncError{} : failed(done);
}

SyncError FacadeNoteService::getNoteApplicationDataEntry(const QString &guid, const QString &key,
                                                     QString *value)
{
    return answer(ev().getNoteApplicationDataEntryKey(guid, key), value);
}

SyncError FacadeNoteService::setNoteApplicationDataEntry(const QString &guid, const QString &key,
                                                     const QString &value, qint32 *usn)
{
    return answer(ev().setNoteApplicationDataEntryKeyValue(guid, key, value), usn);
}

SyncError FacadeNoteService::getNoteTagNames(const QString &guid, QStringList *names)
{
    return answer(ev().getNoteTagNames(guid), names);
}
