// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlBookNote.h"

#include "QlAppServices.h"
#include "QlBook.h"
#include "QlDocIdentity.h"
#include "QlHighlightStyle.h"
#include "QlModelToolApi.h"
#include "QlNoteFlags.h"
#include "QlTopic.h"

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Store.h>

#include <QSet>
#include <QVarLengthArray>

#include <cstring>
#include <iterator>

namespace {

// Gives a note its attribute access, its flags and its link to another note that it can stand for.
// While m_refNote is resolved, valueForKey and setValueForKey divide the attributes: some live on
// the target, some on this note, and the flag word and the comments are merged on reading and
// split on writing. Without a target, the typed accessors skip that routing and reach the note's
// own storage through a cached attribute index. switchReference resolves the target, syncReference
// copies its content here, and breakReference copies and then cuts the link. Notes, books and
// notebooks are looked up through the tool of the note's context.
const QString kZindex = QStringLiteral("zindex");
const QString kNotes = QStringLiteral("notes");
const QString kNoteDate = QStringLiteral("note_date");
const QString kStyle = QStringLiteral("highlight_style");

// Keys a resolved reference note reads from and writes to its target only.
const QSet<QString> &targetKeys()
{
    // A key added here stops being stored on the referencing note while it forwards, and
    // syncReference copies it too, since that method walks this same set.
    static const QSet<QString> keys = {
        QStringLiteral("bookmd5"),       QStringLiteral("startpage"),
        QStringLiteral("startpos"),      QStringLiteral("endpage"),
        QStringLiteral("endpos"),        QStringLiteral("highlight_text"),
        QStringLiteral("highlight_pic"), QStringLiteral("media_list"),
        QStringLiteral("notes_text"),    QStringLiteral("recognize_text"),
        QStringLiteral("notetitle"),     QStringLiteral("highlights"),
    };
    return keys;
}

// Tests the text form, so a numeric 0 counts as set (it reads "0"), while a null value or an empty
// string does not.
bool hasText(const QVariant &v)
{
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

} // namespace

QlBookNote::QlBookNote(const store::EntityDescription &entity)
    : store::Record(entity)
{}

QlBookNote::~QlBookNote() = default;

// A target counts only while it still has a note id; with a blank one, this note falls back to its
// own storage. The id is read with primitiveValue so that the test cannot itself be forwarded.
bool QlBookNote::forwarding()
{
    return m_refNote && hasText(m_refNote->primitiveValue(QStringLiteral("noteid")));
}

std::shared_ptr<QlModelToolApi> QlBookNote::tool()
{
    return QlModelToolApi::forContext(context());
}

// Asks with the note's own stored id, so a reference note gets its own due date and not its
// target's. Without a tool the date is invalid.
QDateTime QlBookNote::dueDate()
{
    const std::shared_ptr<QlModelToolApi> t = tool();
    if (!t)
        return {};
    return t->getDueDateOfNote(primitiveValue(QStringLiteral("noteid")).toString());
}

void QlBookNote::setStr(const char *key, const QString &value)
{
    // A null string clears the attribute, while an empty but non-null one is stored as an empty
    // string.
    const QVariant v = value.isNull() ? QVariant() : QVariant(value);
    // As the reads: a note that shows no other note writes its own storage by the index found
    // once per literal (a refresh writes several attributes of every note of a chapter); the
    // write hooks around it do nothing for notes.
    if (!forwarding()) {
        if (const int index = attributeIndex(key); index >= 0) {
            setPrimitiveValue(index, v);
            return;
        }
    }
    setValueForKey(QString::fromLatin1(key), v);
}

// Writes several attributes in one batch when the note uses its own storage. A forwarding note
// takes them one by one, because each key may belong to the target, to this note or to both.
void QlBookNote::setValues(const KeyValue *values, qsizetype count)
{
    if (forwarding()) {
        for (qsizetype k = 0; k < count; ++k)
            setValueForKey(QString::fromLatin1(values[k].key), values[k].value);
        return;
    }
    QVarLengthArray<store::Record::Write, 8> writes;
    for (qsizetype k = 0; k < count; ++k) {
        if (const int index = attributeIndex(values[k].key); index >= 0)
            writes.append({index, values[k].value});
        else
            setValueForKey(QString::fromLatin1(values[k].key), values[k].value);   // warns, writes nothing
    }
    setPrimitiveValues(writes.constData(), writes.size());
}

// The typed accessors name their attribute by a literal; a note that shows no other note reads
// its own storage, so the index is found once per literal instead of building and hashing a
// name at every read (a map load reads tens of attributes of every note).
int QlBookNote::attributeIndex(const char *key) const
{
    struct Cached
    {
        const char *key = nullptr;
        const store::EntityDescription *entity = nullptr;
        int index = -1;
        qsizetype length = 0;
    };
    // Per thread: records of other contexts are read on worker threads at the same time. A
    // slot picked by the literal's address answers most look-ups with a few compares; the
    // hash behind it holds every literal.
    thread_local Cached recent[64];
    thread_local QHash<const char *, Cached> cache;
    const store::EntityDescription &e = entity();
    // The name is checked as well: another model may sit where an earlier one was freed.
    auto valid = [&e](const Cached &c) {
        // The range test comes before at(), since a different model at the same address may have
        // fewer attributes. A cached -1 fails here as well, so an unknown name is searched for
        // again at each call.
        return c.entity == &e && c.index >= 0 && c.index < e.attributes().size() &&
               QStringView(e.attributes().at(c.index).name) == QLatin1StringView(c.key, c.length);
    };
    // The slot is the address divided by 8, modulo 64. Addresses 0x1000 and 0x1200 give 512 and
    // 576, both slot 0, so they overwrite each other there; the hash still holds both.
    Cached &slot = recent[(quintptr(key) >> 3) % std::size(recent)];
    if (slot.key == key && valid(slot))
        return slot.index;
    const auto it = cache.constFind(key);
    if (it != cache.constEnd() && valid(*it)) {
        slot = *it;
        return it->index;
    }
    const qsizetype length = qsizetype(std::strlen(key));
    const Cached made{key, &e, e.indexOf(QString::fromLatin1(key, length)), length};
    cache.insert(key, made);
    slot = made;
    return made.index;
}

QVariant QlBookNote::keyedValue(const char *key)
{
    // Passing -1 saves the index search for a note with a target, whose read goes through
    // valueForKey in either case.
    return valueAt(m_refNote ? -1 : attributeIndex(key), key);
}

namespace {

// The read through valueForKey, out of line: the own storage's read that a pass over many
// notes makes for each stays a few instructions.
Q_NEVER_INLINE const QVariant &readForwarded(QlBookNote *note, const char *key, QVariant &into)
{
    into = note->valueForKey(QString::fromLatin1(key));
    return into;
}

} // namespace

// The result may refer to `forwarded`, so the caller has to keep that variable alive for as long
// as it uses the reference.
Q_ALWAYS_INLINE const QVariant &QlBookNote::heldAt(int index, const char *key, QVariant &forwarded)
{
    if (!m_refNote && index >= 0)
        return heldValue(index);
    return readForwarded(this, key, forwarded);
}

// Returns a copy, because the reference from heldAt may point at the local variable.
QVariant QlBookNote::valueAt(int index, const char *key)
{
    QVariant forwarded;
    return heldAt(index, key, forwarded);
}

// Meant for reading one attribute over many notes. For a note with a target the result lies in
// m_forwarded, which the next such read overwrites, so use it before calling again. The kept index
// may then belong to another entity, but heldAt ignores it when a target is set.
const QVariant &QlBookNote::AttributeReader::held(QlBookNote *note)
{
    // The index is kept while the notes are of one entity.
    if (!note->m_refNote && &note->entity() != m_entity) {
        m_entity = &note->entity();
        m_index = note->attributeIndex(m_key);
    }
    return note->heldAt(m_index, m_key, m_forwarded);
}

QString QlBookNote::str(const char *key)
{
    return keyedValue(key).toString();
}

QDateTime QlBookNote::date(const char *key)
{
    return keyedValue(key).toDateTime();
}

QVariant QlBookNote::valueForKey(const QString &key)
{
    if (!forwarding())
        return primitiveValue(key);
    if (targetKeys().contains(key))
        return m_refNote->valueForKey(key);
    // The note's own style wins, and the target's is used only while this note has none.
    if (key == kStyle) {
        const QVariant own = primitiveValue(key);
        return hasText(own) ? own : m_refNote->valueForKey(key);
    }
    if (key == kZindex) {
        const qint32 target = QlNoteFlags::wordFromValue(m_refNote->valueForKey(kZindex));
        const qint32 own = QlNoteFlags::wordFromValue(primitiveValue(kZindex));
        return QlNoteFlags::valueFromWord(QlNoteFlags::mergedReferenceWord(target, own));
    }
    if (key == kNotes)
        return mergedReferenceNotes();
    // Everything else stays with the referencing note, such as its id, its notebook and its place
    // and children in the mind map.
    return primitiveValue(key);
}

void QlBookNote::setValueForKey(const QString &key, const QVariant &value)
{
    if (!forwarding()) {
        store::Record::setValueForKey(key, value);
        return;
    }
    if (targetKeys().contains(key)) {
        m_refNote->setValueForKey(key, value);
    } else if (key == kNoteDate) {
        // Both notes get the date, since a change made through this note may alter the target's
        // content as well.
        m_refNote->setValueForKey(key, value);
        store::Record::setValueForKey(key, value);
    } else if (key == kZindex) {
        // Both new words are worked out from the current ones before either is written; writing
        // one first would feed a changed word into the split.
        const QlNoteFlags::ReferenceWords words = QlNoteFlags::splitReferenceWord(
            QlNoteFlags::wordFromValue(value),
            QlNoteFlags::wordFromValue(m_refNote->valueForKey(kZindex)),
            QlNoteFlags::wordFromValue(primitiveValue(kZindex)));
        m_refNote->setValueForKey(kZindex, QlNoteFlags::valueFromWord(words.target));
        store::Record::setValueForKey(kZindex, QlNoteFlags::valueFromWord(words.own));
    } else if (key == kNotes) {
        splitReferenceNotes(value.toList());
    } else {
        // The style lands here too: restyling a reference note leaves the target alone, and later
        // reads prefer the new own value.
        store::Record::setValueForKey(key, value);
    }
}

void QlBookNote::setHighlight_pic(const QVariantMap &v)
{
    // An empty map is stored as no value at all, so the attribute is cleared.
    setValueForKey(QStringLiteral("highlight_pic"), v.isEmpty() ? QVariant() : QVariant(v));
}

void QlBookNote::setHighlights(const QVariantList &v)
{
    setValueForKey(QStringLiteral("highlights"), v.isEmpty() ? QVariant() : QVariant(v));
}

qint32 QlBookNote::zindex()
{
    return QlNoteFlags::wordFromValue(zindexValue());
}

QVariant QlBookNote::zindexValue()
{
    return keyedValue("zindex");
}

void QlBookNote::setZindex(qint32 word)
{
    setValueForKey(kZindex, QlNoteFlags::valueFromWord(word));
}

bool QlBookNote::hidden()
{
    return QlNoteFlags::hidden(zindex());
}
// Like the flag setters below, this reads the whole word, changes its part and writes the word
// back. On a forwarding note the word read is the merged one, and setValueForKey splits it again
// between the two notes.
void QlBookNote::setHidden(bool on)
{
    setZindex(QlNoteFlags::setHidden(zindex(), on));
}
int QlBookNote::flashcard()
{
    return QlNoteFlags::flashcard(zindex());
}
void QlBookNote::setFlashcard(bool on)
{
    setZindex(QlNoteFlags::setFlashcard(zindex(), on));
}
int QlBookNote::summary()
{
    return QlNoteFlags::summary(zindex());
}
void QlBookNote::setSummary(bool on)
{
    setZindex(QlNoteFlags::setSummary(zindex(), on));
}
int QlBookNote::hasReference()
{
    return QlNoteFlags::hasReference(zindex());
}
void QlBookNote::setHasReference(bool on)
{
    setZindex(QlNoteFlags::setHasReference(zindex(), on));
}
int QlBookNote::flagged()
{
    return QlNoteFlags::flagged(zindex());
}
void QlBookNote::setFlagged(bool on)
{
    setZindex(QlNoteFlags::setFlagged(zindex(), on));
}
bool QlBookNote::draft()
{
    return QlNoteFlags::draft(zindex());
}
void QlBookNote::setDraft(bool on)
{
    setZindex(QlNoteFlags::setDraft(zindex(), on));
}
bool QlBookNote::textFirst()
{
    return QlNoteFlags::textFirst(zindex());
}
void QlBookNote::setTextFirst(bool on)
{
    setZindex(QlNoteFlags::setTextFirst(zindex(), on));
}
int QlBookNote::zLevel()
{
    return QlNoteFlags::zLevel(zindex());
}
void QlBookNote::setZLevel(int level)
{
    setZindex(QlNoteFlags::setZLevel(zindex(), level));
}
int QlBookNote::questionIndex()
{
    return QlNoteFlags::questionIndex(zindex());
}
// An index outside 0 to MaxQuestionIndex is refused with false, and the word is left as it was.
bool QlBookNote::setQuestionIndex(int index)
{
    if (index < 0 || index > MaxQuestionIndex)
        return false;
    setZindex(QlNoteFlags::setQuestionIndex(zindex(), index));
    return true;
}
int QlBookNote::hasHighlightHash()
{
    return QlNoteFlags::hasHighlightHash(zindex());
}
void QlBookNote::setHasHighlightHash(bool on)
{
    setZindex(QlNoteFlags::setHasHighlightHash(zindex(), on));
}
int QlBookNote::groupMode()
{
    return QlNoteFlags::groupMode(zindex());
}
void QlBookNote::setGroupMode(bool on)
{
    setZindex(QlNoteFlags::setGroupMode(zindex(), on));
}
int QlBookNote::mapSketch()
{
    return QlNoteFlags::mapSketch(zindex());
}
void QlBookNote::setMapSketch(bool on)
{
    setZindex(QlNoteFlags::setMapSketch(zindex(), on));
}
int QlBookNote::toc()
{
    return QlNoteFlags::toc(zindex());
}
void QlBookNote::setToc(bool on)
{
    setZindex(QlNoteFlags::setToc(zindex(), on));
}
bool QlBookNote::draftMerge()
{
    return QlNoteFlags::draftMerge(zindex());
}
void QlBookNote::setDraftMerge(bool on)
{
    setZindex(QlNoteFlags::setDraftMerge(zindex(), on));
}
bool QlBookNote::annotation()
{
    return QlNoteFlags::annotation(zindex());
}
void QlBookNote::setAnnotation(bool on)
{
    setZindex(QlNoteFlags::setAnnotation(zindex(), on));
}
bool QlBookNote::wholeWord()
{
    return QlNoteFlags::wholeWord(zindex());
}
void QlBookNote::setWholeWord(bool on)
{
    setZindex(QlNoteFlags::setWholeWord(zindex(), on));
}

QVariantMap QlBookNote::options()
{
    // Text that yields no options gives an empty map, so callers cannot tell it from a note
    // without options.
    return QlNoteFlags::optionsFromJson(optionsJson()).value_or(QVariantMap());
}

void QlBookNote::setOptions(const QVariantMap &options)
{
    if (options.isEmpty()) {
        setOptionsJson({});
        return;
    }
    // If the map cannot be turned into JSON, the stored text stays unchanged.
    if (const std::optional<QString> json = QlNoteFlags::optionsJsonFromOptions(options))
        setOptionsJson(*json);
}

void QlBookNote::removeTOC()
{
    QSet<QString> visited;
    removeTOCVisited(visited);
}

// Takes this note and its contents-list descendants out of the notebook's table of contents,
// parents before children, and clears the toc flag of each note on the way back up.
void QlBookNote::removeTOCVisited(QSet<QString> &visited)
{
    // The visited set ends the walk on child links that loop back.
    if (!toc() || visited.contains(noteid()))
        return;
    visited.insert(noteid());
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    if (QlTopic *notebook = lookup ? lookup->getTopicFromId(topicid()) : nullptr) {
        // Options are read afresh for each note and written back before the children are walked. A
        // child's copy therefore already holds its parent's blanked entry and does not bring it
        // back.
        QVariantMap options = notebook->options();
        const QlNoteFlags::TocEntry entry =
            QlNoteFlags::blankTocEntry(options, bookmd5(), noteid());
        // A note that the notebook does not list ends this branch: its children are not visited
        // and its flag stays set.
        if (entry == QlNoteFlags::TocEntry::NotListed)
            return;
        if (entry == QlNoteFlags::TocEntry::Blanked)
            notebook->setOptions(options);
    }
    if (lookup) {
        QStringList children;
        // Empty pieces and repeats are dropped, so "a||b|a" walks a and then b.
        for (const QString &id : mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (!children.contains(id))
                children << id;
        }
        for (const QString &id : children) {
            QlBookNote *child = lookup->getNoteFromId(id);
            if (child && child->toc())
                child->removeTOCVisited(visited);
        }
    }
    setToc(false);
}

// Allocates the block on first use, so notes that never store such data carry just the pointer.
QlBookNote::Rare &QlBookNote::rare()
{
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

QVariant QlBookNote::userData()
{
    if (forwarding())
        return m_refNote->userData();
    return m_rare ? m_rare->userData : QVariant();
}

void QlBookNote::setUserData(const QVariant &data)
{
    if (forwarding())
        m_refNote->setUserData(data);
    else if (m_rare || data.isValid())
        rare().userData = data;
}

QlBookNote *QlBookNote::createWithTitleNotebookDocument(const QString &title, QlTopic *notebook,
                                                        QlBook *document)
{
    // A null title is refused, but an empty, non-null one is accepted.
    if (title.isNull() || !notebook || !document)
        return nullptr;
    const std::shared_ptr<QlModelToolApi> global = QlModelToolApi::globalTool();
    store::Context *context = global ? global->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    const store::EntityDescription *entity = context->store()->model().entity(entityName());
    if (!entity)
        return nullptr;
    auto made = std::make_unique<QlBookNote>(*entity);
    QlBookNote *note = made.get();
    note->setNoteid(QlAppServices::instance().GetUUID());
    note->setTopicid(notebook->topicid());
    note->setBookmd5(document->md5real());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setNotetitle(title);
    note->setStartpage({});
    note->setEndpage({});
    note->setHighlight_style(QlHighlightStyle::defaultNoteStyle());
    // The context takes ownership here, and `note` stays as a plain pointer to the same object.
    // The ids are set before this because the mind-map update that follows receives the finished
    // note.
    context->insertObject(std::move(made));
    global->updateTopicMindlinksNewNote(notebook->topicid(), note);
    global->setTopicDirty(notebook->topicid());
    return note;
}

void QlBookNote::switchReference()
{
    const QString origin = primitiveValue(QStringLiteral("evernoteid")).toString();
    if (m_refNote) {
        // A resolved target is kept as it is; this method drops it only once evernoteid has been
        // emptied.
        if (origin.isEmpty())
            m_refNote = nullptr;
        return;
    }
    if (origin.isEmpty() || origin == primitiveValue(QStringLiteral("noteid")).toString())
        return;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    if (!lookup)
        return;

    // A chain of references is followed to its end. The visited set ends a chain that loops
    // back on itself, which would otherwise never finish.
    QlBookNote *current = this;
    QSet<QlBookNote *> visited{this};
    bool noResult = false;
    for (;;) {
        if (current->flashcard())
            break;
        QlBookNote *found = lookup->getNoteFromIdSwitchReference(current->evernoteid(), false);
        // With A pointing to B and B back to A, the second step finds A again and stops, leaving B
        // as the target. A missing note likewise ends the chain at the last one found.
        if (!found || visited.contains(found))
            break;
        // A found note without the reference flag cancels the whole result: if A leads to B and B
        // to such a C, no target is set, not even B.
        if (!found->hasReference()) {
            noResult = true;
            break;
        }
        visited.insert(found);
        current = found;
        const QString next = current->evernoteid();
        if (next.isEmpty() || next == current->noteid())
            break;
    }
    // No step was made, for example because this note is a flashcard or its origin was not found,
    // so m_refNote stays null.
    if (current == this)
        return;
    m_refNote = noResult ? nullptr : current;
}

void QlBookNote::syncReference()
{
    switchReference();
    if (!forwarding())
        return;
    // The merged flags and comments are computed from both notes, so they are taken before this
    // note's own storage is overwritten.
    const qint32 mergedWord = zindex();
    const QVariantList mergedNotes = notes();
    QlBookNote *target = m_refNote;
    for (const QString &key : targetKeys()) {
        const QVariant value = target->valueForKey(key);
        willChangeValueForKey(key);
        // Written with setPrimitiveValue because this note still forwards: its own setValueForKey
        // would send the value straight back to the target. The base-class calls below bypass
        // forwarding for the same reason.
        setPrimitiveValue(key, value);
        didChangeValueForKey(key);
    }
    store::Record::setValueForKey(kNoteDate, QDateTime::currentDateTimeUtc());
    store::Record::setValueForKey(kZindex, QlNoteFlags::valueFromWord(mergedWord));
    store::Record::setValueForKey(kNotes,
                                  mergedNotes.isEmpty() ? QVariant() : QVariant(mergedNotes));
    const QVariant targetStyle = target->valueForKey(kStyle);
    // An own style is kept; the target's is copied only when this note has none.
    if (!hasText(primitiveValue(kStyle)) && hasText(targetStyle))
        store::Record::setValueForKey(kStyle, targetStyle);
}

// The copy must come first, while the target can still be read. Emptying evernoteid then keeps
// switchReference from resolving the link again.
void QlBookNote::breakReference()
{
    syncReference();
    closeReference();
    setEvernoteid({});
    setNote_date(QDateTime::currentDateTimeUtc());
}

QlTopic *QlBookNote::topic()
{
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    return lookup ? lookup->getTopicFromId(topicid()) : nullptr;
}

QlBook *QlBookNote::book()
{
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    return lookup ? lookup->getBookFromMd5(bookmd5()) : nullptr;
}

QlBookNote *QlBookNote::containerNote()
{
    const QString group = groupnoteid();
    if (group.isEmpty())
        return nullptr;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    return lookup ? lookup->getNoteFromId(group) : nullptr;
}

int QlBookNote::bookIndex()
{
    return bookIndexfromTopic(topic());
}

// Returns 0 for the notebook's local book, otherwise the place in booklist counted from 1, or -1
// if there is no match. With booklist "a|b", a note of b gets 2. Empty pieces keep their place, so
// in "a||b" it gets 3. The local book wins if it is listed as well.
int QlBookNote::bookIndexfromTopic(QlTopic *notebook)
{
    if (!notebook)
        return -1;
    const QString md5 = bookmd5();
    if (QlDocIdentity::isEqualToMd5(md5, notebook->localbookmd5()))
        return 0;
    const QStringList list = notebook->booklist().split(QLatin1Char('|'));
    for (int i = 0; i < list.size(); ++i) {
        if (QlDocIdentity::isEqualToMd5(md5, list.at(i)))
            return i + 1;
    }
    return -1;
}

// Judges what the note shows, so the title, excerpt and comments of a resolved target count as its
// own.
bool QlBookNote::isEmpty()
{
    return notetitle().isEmpty() && highlight_pic().isEmpty() && highlight_text().isEmpty() &&
           notes().isEmpty();
}

bool QlBookNote::hasHighlight()
{
    return !highlight_pic().isEmpty() || !highlight_text().isEmpty();
}

// Does nothing, so child lists and references held by other notes are not changed from here.
void QlBookNote::prepareForDeletion() {}
