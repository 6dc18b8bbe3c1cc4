// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FakeNoteService.h"

#include <QUuid>

#include <libxml/parser.h>
#include <libxml/valid.h>

using SvcError = NoteService::Error;

namespace {

// Guids are random and serve as the map keys, so walking m_notes, m_links or m_notebooks gives no
// creation order. Code that needs an order sorts by updateSequenceNum instead.
QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}


// Returns true when content parses as XML and also validates against the local DTD. Text that does
// not parse is refused first, before a validation context exists, so that early return has nothing
// to free.
bool validEnml(const QString &content)
{
    // The DTD is parsed once, on the first call, and kept for the rest of the process. If it
    // cannot be loaded the pointer stays null and the check below refuses each note, so a wrong
    // source path shows up as validation errors from createNote and updateNote.
    static xmlDtdPtr dtd = xmlParseDTD(nullptr, BAD_CAST(CORVANELLE_SOURCE_DIR "/src/model/enml2.dtd"));
    const QByteArray bytes = content.toUtf8();
    // The length passed is the UTF-8 byte count, not the QString length, which differ as soon as
    // the text has non-ASCII characters. The flags forbid network access and keep parse errors off
    // stderr.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xmlValidCtxtPtr ctx = xmlNewValidCtxt();
    ctx->error = nullptr;
    ctx->warning = nullptr;
    const bool ok = dtd && xmlValidateDtd(ctx, doc, dtd) == 1;
    xmlFreeValidCtxt(ctx);
    xmlFreeDoc(doc);
    return ok;
}

} // namespace

FakeNoteService::FakeNoteService() = default;
FakeNoteService::~FakeNoteService() = default;

// Decides whether a call may go through and uses up one call of the rate limit. m_callsLeft is -1
// for no limit, 0 for exhausted, and positive while calls remain: after rateLimitAfter(2) two
// calls pass, taking it to 1 and then 0, and the third fails. It stays at 0 until a test sets it
// again.
SvcError FakeNoteService::gate()
{
    // The offline test comes first, so calls that fail this way do not use up the rate limit.
    if (m_offline)
        return SvcError::of(SvcError::Kind::Transport, 0, QStringLiteral("offline"));
    if (m_callsLeft == 0) {
        SvcError e = SvcError::of(SvcError::Kind::System, NoteService::RateLimitReached, QStringLiteral("rate limit"));
        e.rateLimitDuration = 30;
        return e;
    }
    if (m_callsLeft > 0)
        --m_callsLeft;
    return {};
}

// Gate for calls that change data. It runs gate() first, so offline and rate-limit errors win over
// the read-only refusal, and a refused write still uses up one call.
SvcError FakeNoteService::writeGate()
{
    SvcError e = gate();
    if (!e.ok())
        return e;
    // Read-only depends on the linked store opened last through setLinkedNotestore, not on the
    // notebook being written to. With no store open, this test is skipped.
    if (!m_current.isEmpty() && m_links.value(m_current).readOnly)
        return SvcError::of(SvcError::Kind::User, NoteService::PermissionDenied, QStringLiteral("read only"));
    // Counted before the caller checks its arguments, so a createNote later refused for its
    // content still raises writes().
    ++m_writes;
    return {};
}

// Sets up data directly: no gate, no write count and no check for a name already in use, unlike
// createNotebook. It therefore works while the service is offline or rate limited.
QString FakeNoteService::addNotebook(const QString &name, const QString &stack)
{
    NoteService::Notebook nb;
    nb.guid = newGuid();
    nb.name = name;
    nb.stack = stack;
    nb.updateSequenceNum = bump();
    m_notebooks.insert(nb.guid, nb);
    return nb.guid;
}

// Returns the guid of the link, which differs from notebookGuid. Several links may point to one
// notebook, and the notebook is not looked up here.
QString FakeNoteService::addLinkedNotebook(const QString &notebookGuid, const QString &shareName,
                                           bool readOnly)
{
    Link l;
    l.linked.guid = newGuid();
    l.linked.shareName = shareName;
    l.linked.username = QStringLiteral("owner");
    l.linked.updateSequenceNum = bump();
    l.notebookGuid = notebookGuid;
    l.readOnly = readOnly;
    m_links.insert(l.linked.guid, l);
    return l.linked.guid;
}

QString FakeNoteService::addNote(const QString &notebookGuid, const QString &title,
                                 const QString &body, const QList<Enml::Resource> &resources)
{
    Enml::Note n;
    n.guid = newGuid();
    n.notebookGuid = notebookGuid;
    n.title = title;
    // The body is wrapped in the ENML header and footer but not validated, so callers pass just
    // the inner markup.
    n.content = Enml::header() + body + Enml::footer();
    n.resources = resources;
    // Times come from the counter rather than the clock, so they rise from note to note and stay
    // repeatable. The counter is read before bump() here: with m_usn at 100 the time ends in 100
    // while the note gets update number 101.
    n.created = 1600000000000 + m_usn;
    n.updated = n.created;
    n.updateSequenceNum = bump();
    m_notes.insert(n.guid, n);
    return n.guid;
}

void FakeNoteService::touchNote(const QString &guid, const std::function<void(Enml::Note &)> &change)
{
    Enml::Note &n = m_notes[guid];
    change(n);
    // Assigned after the callback, so a number set by the callback is overwritten. The new number
    // is what makes the edit show up in getFilteredSyncChunk.
    n.updateSequenceNum = bump();
}

// The note stays in m_notes with active cleared and a fresh update number, so a sync sees the
// deletion as a change. deleteNote ends here too.
void FakeNoteService::trashNote(const QString &guid)
{
    touchNote(guid, [](Enml::Note &n) { n.active = false; });
}

// Results follow guid order, so tests should not rely on the position of a note in the list.
QList<Enml::Note> FakeNoteService::notesIn(const QString &notebookGuid, bool includeInactive) const
{
    QList<Enml::Note> out;
    for (const Enml::Note &n : m_notes)
        if (n.notebookGuid == notebookGuid && (n.active || includeInactive))
            out.append(n);
    return out;
}

SvcError FakeNoteService::getUser(QString *username, QString *email)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    *username = m_user;
    *email = m_user + QStringLiteral("@example.org");
    return {};
}

SvcError FakeNoteService::listNotebooks(QList<NoteService::Notebook> *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    *out = m_notebooks.values();
    return {};
}

SvcError FakeNoteService::listLinkedNotebooks(QList<NoteService::LinkedNotebook> *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    out->clear();
    // Broken links are listed as well; the failure appears when setLinkedNotestore tries to open
    // them.
    for (const Link &l : m_links)
        out->append(l.linked);
    return {};
}

// Reports what changed after afterUsn, at most maxEntries entries, lowest update number first. A
// changed note is reported by the guid of its notebook, so several changed notes give the same
// guid several times.
SvcError FakeNoteService::getFilteredSyncChunk(qint32 afterUsn, int maxEntries,
                                               NoteService::SyncChunk *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    // Entries in update order, as the service hands them out.
    QList<std::pair<qint32, std::pair<int, QString>>> entries;
    // The pair holds 0 for a note and 1 for a notebook, which later picks the output list. Trashed
    // notes are included, while notes whose notebook is unknown are left out.
    for (const Enml::Note &n : m_notes)
        if (n.updateSequenceNum > afterUsn && m_notebooks.contains(n.notebookGuid))
            entries.append({n.updateSequenceNum, {0, n.notebookGuid}});
    for (const NoteService::Notebook &nb : m_notebooks)
        if (nb.updateSequenceNum > afterUsn)
            entries.append({nb.updateSequenceNum, {1, nb.guid}});
    std::sort(entries.begin(), entries.end());
    *out = {};
    // This is the counter of the whole account even when the chunk is cut short. With changes 101,
    // 102 and 103, afterUsn 100 and maxEntries 2, the chunk ends with chunkHighUSN 102 while
    // updateCount is 103, so the caller can go on from 102.
    out->updateCount = m_usn;
    for (const auto &[usn, entry] : entries) {
        if (out->entries() >= maxEntries)
            break;
        (entry.first == 0 ? out->noteNotebookGuids : out->notebookGuids).append(entry.second);
        out->chunkHighUSN = usn;
    }
    return {};
}

SvcError FakeNoteService::getNotebook(const QString &guid, NoteService::Notebook *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    if (!m_notebooks.contains(guid))
        return SvcError::notFound(QStringLiteral("Notebook.guid"));
    *out = m_notebooks.value(guid);
    return {};
}

SvcError FakeNoteService::createNotebook(const NoteService::Notebook &in, NoteService::Notebook *out)
{
    if (SvcError e = writeGate(); !e.ok())
        return e;
    // Names are compared without case, so "Notes" clashes with "notes".
    for (const NoteService::Notebook &nb : m_notebooks)
        if (nb.name.compare(in.name, Qt::CaseInsensitive) == 0)
            return SvcError::of(SvcError::Kind::User, NoteService::DataConflict, QStringLiteral("Notebook.name"));
    NoteService::Notebook nb = in;
    // The guid and update number of the input are replaced; the stored result goes back through
    // out.
    nb.guid = newGuid();
    nb.updateSequenceNum = bump();
    m_notebooks.insert(nb.guid, nb);
    *out = nb;
    return {};
}

SvcError FakeNoteService::updateNotebook(const NoteService::Notebook &in, qint32 *usn)
{
    if (SvcError e = writeGate(); !e.ok())
        return e;
    // The notebook itself is left out of the comparison, so it can keep its name or change just
    // its case.
    for (const NoteService::Notebook &nb : m_notebooks)
        if (nb.guid != in.guid && nb.name.compare(in.name, Qt::CaseInsensitive) == 0)
            return SvcError::of(SvcError::Kind::User, NoteService::DataConflict, QStringLiteral("Notebook.name"));
    NoteService::Notebook &nb = m_notebooks[in.guid];
    // The name is the one field taken from the input; a changed stack is ignored.
    nb.name = in.name;
    nb.updateSequenceNum = bump();
    *usn = nb.updateSequenceNum;
    return {};
}

SvcError FakeNoteService::getLinkedNotebook(const QString &guid, NoteService::LinkedNotebook *out)
{
    if (!m_links.contains(guid))
        return SvcError::notFound(QStringLiteral("LinkedNotebook.guid"));
    *out = m_links.value(guid).linked;
    return {};
}

SvcError FakeNoteService::updateLinkedNotebook(const NoteService::LinkedNotebook &in, qint32 *usn)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    Link &l = m_links[in.guid];
    l.linked.shareName = in.shareName;
    l.linked.updateSequenceNum = bump();
    *usn = l.linked.updateSequenceNum;
    return {};
}

// Opens the store of a link, which then steers writeGate() and findNotes(). An empty guid closes
// it. An unknown or broken link also closes it and still returns success, so callers must
// recognise the failure by the empty notebookGuid.
SvcError FakeNoteService::setLinkedNotestore(const QString &linkedGuid, QString *notebookGuid)
{
    if (linkedGuid.isEmpty() || !m_links.contains(linkedGuid) || m_links.value(linkedGuid).broken) {
        m_current.clear();
        notebookGuid->clear();
        return {};
    }
    m_current = linkedGuid;
    *notebookGuid = m_links.value(linkedGuid).notebookGuid;
    return {};
}

SvcError FakeNoteService::getSyncState(qint32 *updateCount)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    *updateCount = m_usn;
    return {};
}

SvcError FakeNoteService::getLinkedSyncState(const QString &linkedGuid, qint32 *updateCount)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    if (!m_links.contains(linkedGuid))
        return SvcError::notFound(QStringLiteral("LinkedNotebook.guid"));
    const Link l = m_links.value(linkedGuid);
    // The count is the highest update number among the link and the notes of its notebook, trashed
    // ones included. A link at 105 with notes at 103 and 108 gives 108; without notes it gives
    // 105.
    qint32 count = l.linked.updateSequenceNum;
    for (const Enml::Note &n : m_notes)
        if (n.notebookGuid == l.notebookGuid)
            count = std::max(count, n.updateSequenceNum);
    *updateCount = count;
    return {};
}

SvcError FakeNoteService::findNotesMetadata(const NoteService::NoteFilter &filter, int offset, int max,
                                         NoteService::MetaPage *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    QList<Enml::Note> matching;
    // The filter picks one state, not both: inactive false matches live notes, inactive true
    // matches trashed ones.
    for (const Enml::Note &n : m_notes)
        if (n.notebookGuid == filter.notebookGuid && n.active != filter.inactive)
            matching.append(n);
    std::sort(matching.begin(), matching.end(), [](const Enml::Note &a, const Enml::Note &b) {
        return a.updateSequenceNum > b.updateSequenceNum;
    });
    out->startIndex = offset;
    // The total is taken before paging. With 6 matches, offset 4 and max 3, the page holds the
    // last 2 notes and totalNotes is 6.
    out->totalNotes = int(matching.size());
    out->notes.clear();
    for (int i = offset; i < matching.size() && i < offset + max; ++i)
        out->notes.append({matching[i].guid, matching[i].updateSequenceNum});
    return {};
}

SvcError FakeNoteService::findNotes(const NoteService::NoteFilter &filter, int offset, int max,
                                 QList<Enml::Note> *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    // Takes everything after the first colon, so "x:abc" gives "abc". Words without a colon give
    // an empty class, which matches notes of any class.
    const QString cls = filter.words.section(QLatin1Char(':'), 1);
    QList<Enml::Note> found;
    for (const Enml::Note &n : m_notes) {
        // An empty notebook in the filter means the notebook of the open linked store, if there is
        // one. An explicit guid wins over the open store.
        const QString nb = filter.notebookGuid.isEmpty() && !m_current.isEmpty()
                               ? m_links.value(m_current).notebookGuid
                               : filter.notebookGuid;
        if (n.notebookGuid == nb && n.active && (cls.isEmpty() || n.contentClass == cls)) {
            // Content and resources are cleared on a copy, so the stored note keeps them.
            // Application data and tags stay in the result.
            Enml::Note meta = n;
            meta.content.clear();
            meta.resources.clear();
            found.append(meta);
        }
    }
    *out = found.mid(offset, max);
    return {};
}

SvcError FakeNoteService::getNote(const QString &guid, bool withContent, bool withRecognition,
                               Enml::Note *out)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    if (!m_notes.contains(guid))
        return SvcError::notFound(QStringLiteral("Note.guid"));
    Enml::Note n = m_notes.value(guid);
    // Without content the resources are still listed, but with empty bodies. Recognition data is
    // controlled separately below.
    if (!withContent) {
        n.content.clear();
        for (Enml::Resource &r : n.resources)
            r.body.clear();
    }
    if (!withRecognition)
        for (Enml::Resource &r : n.resources)
            r.recognition.clear();
    *out = n;
    return {};
}

SvcError FakeNoteService::createNote(const Enml::Note &note, Enml::Note *out)
{
    if (SvcError e = writeGate(); !e.ok())
        return e;
    // Content is checked before the notebook, so a note wrong in both ways reports the validation
    // error.
    if (!validEnml(note.content))
        return SvcError::of(SvcError::Kind::User, NoteService::EnmlValidation, QStringLiteral("Note.content"));
    if (!m_notebooks.contains(note.notebookGuid))
        return SvcError::of(SvcError::Kind::User, NoteService::BadDataFormat, QStringLiteral("Note.notebookGuid"));
    Enml::Note n = note;
    n.guid = newGuid();
    n.updateSequenceNum = bump();
    // Read after bump(), so the time ends in the same number as the update number of the note.
    n.created = n.updated = 1600000000000 + m_usn;
    for (Enml::Resource &r : n.resources)
        r.updateSequenceNum = n.updateSequenceNum;
    m_notes.insert(n.guid, n);
    *out = n;
    // Runs once the note is stored and copied to out, so a hook can edit this very note through
    // touchNote while the caller holds the earlier state.
    if (m_onWrite) {
        const auto hook = m_onWrite; // the hook may replace itself
        hook(m_writes);
    }
    return {};
}

SvcError FakeNoteService::updateNote(const Enml::Note &note, Enml::Note *out)
{
    if (SvcError e = writeGate(); !e.ok())
        return e;
    if (!m_notes.contains(note.guid))
        return SvcError::notFound(QStringLiteral("Note.guid"));
    if (!validEnml(note.content))
        return SvcError::of(SvcError::Kind::User, NoteService::EnmlValidation, QStringLiteral("Note.content"));
    Enml::Note &n = m_notes[note.guid];
    // Empty application data in the input means keep what is stored, so an update cannot clear it.
    const QMap<QString, QString> data = note.applicationData.isEmpty() ? n.applicationData
                                                                       : note.applicationData;
    // Saved before the assignment because n refers to the stored note and is overwritten. An
    // update therefore cannot move a note to another notebook.
    const QString notebook = n.notebookGuid;
    n = note;
    n.notebookGuid = notebook;
    n.applicationData = data;
    n.updateSequenceNum = bump();
    for (Enml::Resource &r : n.resources)
        r.updateSequenceNum = n.updateSequenceNum;
    *out = n;
    return {};
}

SvcError FakeNoteService::deleteNote(const QString &guid)
{
    if (SvcError e = writeGate(); !e.ok())
        return e;
    if (!m_notes.contains(guid))
        return SvcError::notFound(QStringLiteral("Note.guid"));
    trashNote(guid);
    return {};
}

SvcError FakeNoteService::getNoteApplicationDataEntry(const QString &guid, const QString &key,
                                                   QString *value)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    // An unknown guid yields a default note, so it ends in the same not-found error as a missing
    // key.
    const Enml::Note n = m_notes.value(guid);
    if (!n.applicationData.contains(key))
        return SvcError::notFound(QStringLiteral("NoteAttributes.applicationData"));
    *value = n.applicationData.value(key);
    return {};
}

SvcError FakeNoteService::setNoteApplicationDataEntry(const QString &guid, const QString &key,
                                                   const QString &value, qint32 *usn)
{
    if (SvcError e = writeGate(); !e.ok())
        return e;
    // Needed before the lookup below, since operator[] would insert an empty note for an unknown
    // guid.
    if (!m_notes.contains(guid))
        return SvcError::notFound(QStringLiteral("Note.guid"));
    Enml::Note &n = m_notes[guid];
    n.applicationData.insert(key, value);
    n.updateSequenceNum = bump();
    *usn = n.updateSequenceNum;
    return {};
}

// An unknown guid is not an error here; the tags of a default note are returned.
SvcError FakeNoteService::getNoteTagNames(const QString &guid, QStringList *names)
{
    if (SvcError e = gate(); !e.ok())
        return e;
    *names = m_notes.value(guid).tagNames;
    return {};
}
