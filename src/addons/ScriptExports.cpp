// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptExports.h"

#include "AddonLog.h"
#include "AddonSandbox.h"
#include "JSExtension.h"
#include "ScriptBridge.h"
#include "ScriptControllers.h"
#include "ScriptPlatform.h"

#include <optional>
#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/SaveNotice.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/NotebookFileImport.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/ZipWriter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJSEngine>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

namespace addons {

using AddonSandbox::Access;

namespace {

// The engine whose script is running now. Values handed back to a script are built here, so with
// several add-on engines alive the answer depends on who is calling and must not be kept between
// calls.
QJSEngine *engineOf()
{
    return VessaScriptingSupport::globalContext();
}

// Wraps a native object and leaves its life to the garbage collector, which deletes it once no
// script value refers to it. The objects passed in are created without a parent, because Qt does
// not let the collector delete a parented object.
QJSValue owned(QObject *object)
{
    QJSEngine *engine = engineOf();
    engine->setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
    return engine->newQObject(object);
}

QJSValue nullValue()
{
    return QJSValue(QJSValue::NullValue);
}

// Presence is decided by the caller and not by the string: an empty text that is present reaches
// the script as an empty string, and only a missing record gives null.
QJSValue text(const QString &s, bool present)
{
    return present ? QJSValue(s) : nullValue();
}

QJSValue variant(const QVariant &v)
{
    return v.isNull() ? nullValue() : engineOf()->toScriptValue(v);
}

// Fetched again for each operation instead of being stored. It may be null, so callers test it
// before use.
std::shared_ptr<QlModelTool> tool()
{
    return QlModelTool::globalInstance();
}

// Anything that is not a window object, including undefined, falls back to the active window. A
// real window object answers with the window it holds, even when that is null, so a command never
// moves to another window by accident.
UIKitBridgeAppDelegate *windowOf(const QJSValue &value)
{
    if (auto *w = qobject_cast<WindowExport *>(VessaScriptingSupport::nativeOf(value)))
        return w->window();
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->activeDelegate() : nullptr;
}

} // namespace

// ---- notes ----

QJSValue NoteExport::make(QlBookNote *note)
{
    // Only the id goes into the wrapper; note() looks the record up again on each access. Every
    // call makes a new object, so two wrappers of one note are not equal under === and scripts
    // have to compare noteId.
    return note ? owned(new NoteExport(note->noteid())) : nullValue();
}

// The record behind the id, or null when there is no database, no id or no such note. The pointer
// is for use within the current call only, since a later call may delete the note.
QlBookNote *NoteExport::note() const
{
    auto t = tool();
    return t && !m_noteid.isEmpty() ? t->getNoteFromId(m_noteid) : nullptr;
}

// Gives the stored id only while the record can still be found, so a wrapper kept after its note
// was deleted answers null and scripts can use this to test whether the note exists.
QJSValue NoteExport::noteId()
{
    QlBookNote *n = note();
    return text(m_noteid, n);
}

QJSValue NoteExport::noteTitle()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("notetitle"))) : nullValue();
}

void NoteExport::setNoteTitle(const QJSValue &title)
{
    // Null and undefined become an empty variant, which clears the title. Passing them through
    // toString() would store the words "null" or "undefined" as the title.
    if (QlBookNote *n = note())
        n->_setNoteTitle(title.isNull() || title.isUndefined() ? QVariant()
                                                               : QVariant(title.toString()));
}

QJSValue NoteExport::excerptText()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("highlight_text"))) : nullValue();
}

void NoteExport::setExcerptText(const QJSValue &value)
{
    if (QlBookNote *n = note())
        n->_setHighlightText(value.isNull() || value.isUndefined() ? QVariant()
                                                                   : QVariant(value.toString()));
}

QJSValue NoteExport::notebookId()
{
    QlBookNote *n = note();
    return n ? text(n->topicid(), true) : nullValue();
}

QJSValue NoteExport::docMd5()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("bookmd5"))) : nullValue();
}

QJSValue NoteExport::startPage()
{
    QlBookNote *n = note();
    return n ? variant(n->startpage()) : nullValue();
}

QJSValue NoteExport::endPage()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("endpage"))) : nullValue();
}

QJSValue NoteExport::notesText()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("notes_text"))) : nullValue();
}

QJSValue NoteExport::comments()
{
    QlBookNote *n = note();
    return n ? engineOf()->toScriptValue(n->comments()) : nullValue();
}

QJSValue NoteExport::createDate()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("highlight_date"))) : nullValue();
}

QJSValue NoteExport::modifiedDate()
{
    QlBookNote *n = note();
    return n ? variant(n->valueForKey(QStringLiteral("note_date"))) : nullValue();
}

QJSValue NoteExport::colorIndex()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->highStyleColorType()) : nullValue();
}

namespace {
// Only the values a style can hold are taken (whole numbers, colours 0-15, fills -1-2);
// anything else would be written as a different colour, so it is ignored.
std::optional<int> wholeIn(const QJSValue &value, int lowest, int highest)
{
    // Strings are refused even when they look like numbers: "3" is ignored while 3 is taken.
    if (!value.isNumber())
        return std::nullopt;
    const double v = value.toNumber();
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined. The condition is written as a negated range so that NaN, which fails every
    // comparison, is refused too. For 0 to 15, 15 passes, while 16 and 3.5 do not.
    if (!(v >= lowest && v <= highest) || v != int(v))
        return std::nullopt;
    return int(v);
}
} // namespace

void NoteExport::setColorIndex(const QJSValue &index)
{
    QlBookNote *n = note();
    // The test is on whether v holds a value, not on the value itself, so colour 0 is written like
    // the others.
    if (const std::optional<int> v = wholeIn(index, 0, 15); n && v)
        n->_setHighStyleColorType(*v);
}

QJSValue NoteExport::fillIndex()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->highStyleFillType()) : nullValue();
}

void NoteExport::setFillIndex(const QJSValue &fill)
{
    QlBookNote *n = note();
    // The range starts at -1, so -1 is stored as a fill of its own and does not mean "no value";
    // -2 and 3 leave the note as it was.
    if (const std::optional<int> v = wholeIn(fill, -1, 2); n && v)
        n->_setHighStyleFillType(*v);
}

namespace {

// Common getter for fields that are read by their stored key. A missing note and a null field both
// give null, so a script cannot tell the two apart here.
QJSValue storedField(QlBookNote *n, const char *key)
{
    return n ? variant(n->valueForKey(QLatin1String(key))) : nullValue();
}

// Builds a script array of note wrappers. The index moves on only for a non-null note, so the
// array has no holes: a list of A, null, B becomes [A, B].
QJSValue noteList(const QList<QlBookNote *> &notes)
{
    QJSValue list = engineOf()->newArray();
    quint32 i = 0;
    for (QlBookNote *n : notes)
        if (n)
            list.setProperty(i++, NoteExport::make(n));
    return list;
}

// The record behind a script's note argument. A value of another kind, a note without an id and a
// note that no longer exists all end as null, so callers need a single test.
QlBookNote *recordOf(const QJSValue &value)
{
    auto *e = qobject_cast<NoteExport *>(value.toQObject());
    auto t = tool();
    return e && t && !e->id().isEmpty() ? t->getNoteFromId(e->id()) : nullptr;
}

} // namespace

QJSValue NoteExport::startPos() { return storedField(note(), "startpos"); }
QJSValue NoteExport::endPos() { return storedField(note(), "endpos"); }
QJSValue NoteExport::excerptPic() { return storedField(note(), "highlight_pic"); }
QJSValue NoteExport::mediaList() { return storedField(note(), "media_list"); }
QJSValue NoteExport::originNoteId() { return storedField(note(), "evernoteid"); }
QJSValue NoteExport::groupNoteId() { return storedField(note(), "groupnoteid"); }

QJSValue NoteExport::mindmapBranchClose()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->_mindclose()) : nullValue();
}

void NoteExport::setMindmapBranchClose(const QJSValue &close)
{
    if (QlBookNote *n = note())
        n->_setMindClose(close.toBool());
}

// A note without a parent gives null through make(), the same answer as for a note that is gone.
QJSValue NoteExport::parentNote()
{
    QlBookNote *n = note();
    return n ? make(n->parentNote()) : nullValue();
}

QJSValue NoteExport::childNotes()
{
    QlBookNote *n = note();
    return n ? noteList(n->childNotes()) : nullValue();
}

QJSValue NoteExport::linkedNotes()
{
    QlBookNote *n = note();
    return n ? engineOf()->toScriptValue(n->linkNotes()) : nullValue();
}

QJSValue NoteExport::summaryLinks()
{
    QlBookNote *n = note();
    if (!n)
        return nullValue();
    // The links come out of a container whose order is not promised to scripts; sorting makes
    // repeated reads of an unchanged note give the same list.
    QStringList ids = n->summaryLinks().values();
    ids.sort();
    return engineOf()->toScriptValue(ids);
}

QJSValue NoteExport::summary()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->hasSummaryLinks()) : nullValue();
}

QJSValue NoteExport::zLevel()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->zLevel()) : nullValue();
}

QJSValue NoteExport::hidden()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->hidden()) : nullValue();
}

QJSValue NoteExport::toc()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->toc()) : nullValue();
}

QJSValue NoteExport::annotation()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->annotation()) : nullValue();
}

QJSValue NoteExport::textFirst()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->textFirst()) : nullValue();
}

QJSValue NoteExport::groupMode()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->groupMode()) : nullValue();
}

QJSValue NoteExport::flashcard()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->flashcard()) : nullValue();
}

QJSValue NoteExport::flagged()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->flagged()) : nullValue();
}

QJSValue NoteExport::textHighlight()
{
    QlBookNote *n = note();
    return n ? engineOf()->toScriptValue(n->textHighlight()) : nullValue();
}

QJSValue NoteExport::options()
{
    QlBookNote *n = note();
    return n ? engineOf()->toScriptValue(n->options()) : nullValue();
}

void NoteExport::paste()
{
    if (QlBookNote *n = note())
        n->paste();
}

void NoteExport::clearFormat()
{
    if (QlBookNote *n = note())
        n->clearFormat();
}

// Joins the other note to this one through addNoteLink, whereas appendNoteLink below goes through
// a different model call; the two are not interchangeable. Does nothing when either note cannot be
// found.
void NoteExport::merge(const QJSValue &other)
{
    QlBookNote *n = note();
    QlBookNote *o = recordOf(other);
    // Two wrappers can stand for the same note, so the records are compared and not the wrappers.
    // This keeps a note from being linked to itself.
    if (n && o && n != o)
        n->addNoteLink(o);
}

void NoteExport::appendTextComment(const QString &comment)
{
    if (QlBookNote *n = note())
        n->appendTextComment(comment);
}

// The size is a plain script object with numeric width and height, turned into a QSizeF for the
// model. The tag is the key under which an add-on can register an editor for such comments.
void NoteExport::appendHtmlComment(const QString &html, const QString &plain,
                                   const QJSValue &size, const QString &tag)
{
    QlBookNote *n = note();
    if (!n)
        return;
    const QSizeF sz(size.property(QStringLiteral("width")).toNumber(),
                    size.property(QStringLiteral("height")).toNumber());
    n->appendHtmlComment(html, plain, sz, tag);
}

void NoteExport::removeCommentByIndex(int index)
{
    if (QlBookNote *n = note())
        n->removeCommentByIndex(index);
}

QJSValue NoteExport::allNoteText()
{
    QlBookNote *n = note();
    return n ? QJSValue(n->allNoteText()) : nullValue();
}

void NoteExport::appendNoteLink(const QJSValue &other)
{
    auto *o = qobject_cast<NoteExport *>(other.toQObject());
    QlBookNote *n = note();
    QlBookNote *target = o ? o->note() : nullptr;
    if (n && target && n != target)
        n->appendNoteLink(target);
}

// Called on the global Note object, whose own id plays no part. The notebook has to exist or the
// answer is null; the document is optional, and a missing one is passed on as a null book.
QJSValue NoteExport::createWithTitleNotebookDocument(const QString &title,
                                                     const QJSValue &notebook,
                                                     const QJSValue &document)
{
    auto t = tool();
    auto *nb = qobject_cast<NotebookExport *>(notebook.toQObject());
    auto *doc = qobject_cast<DocumentExport *>(document.toQObject());
    QlTopic *topic = t && nb ? t->getTopicFromId(nb->id()) : nullptr;
    QlBook *book = t && doc ? t->getBookFromMd5(doc->id()) : nullptr;
    if (!topic)
        return nullValue();
    return make(QlBookNote::createWithTitleNotebookDocument(title, topic, book));
}

// ---- notebooks and documents ----

QJSValue NotebookExport::make(QlTopic *topic)
{
    return topic ? owned(new NotebookExport(topic->topicid())) : nullValue();
}

QlTopic *NotebookExport::topic() const
{
    auto t = tool();
    return t && !m_topicid.isEmpty() ? t->getTopicFromId(m_topicid) : nullptr;
}

QJSValue NotebookExport::topicId()
{
    return text(m_topicid, topic());
}

QJSValue NotebookExport::title()
{
    QlTopic *t = topic();
    return t ? variant(t->valueForKey(QStringLiteral("title"))) : nullValue();
}

void NotebookExport::setTitle(const QJSValue &title)
{
    if (QlTopic *t = topic())
        t->setTopicTitle(title.toString());
}

QJSValue NotebookExport::mainDocMd5()
{
    QlTopic *t = topic();
    return t ? variant(t->valueForKey(QStringLiteral("localbookmd5"))) : nullValue();
}

// Unlike noteList(), this sizes the array first and fills each slot by position, so a null entry
// in the list would keep its place as null.
QJSValue NotebookExport::notes()
{
    auto t = tool();
    if (!t || !topic())
        return nullValue();
    const QList<QlBookNote *> list = t->getTopicNotes(m_topicid);
    QJSValue out = engineOf()->newArray(uint(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        out.setProperty(quint32(i), NoteExport::make(list[i]));
    return out;
}

QJSValue DocumentExport::make(QlBook *book)
{
    // Keyed by md5real(), and book() finds the document again by that value. Two wrappers with the
    // same md5 therefore reach the same record.
    return book ? owned(new DocumentExport(book->md5real())) : nullValue();
}

QlBook *DocumentExport::book() const
{
    auto t = tool();
    return t && !m_md5.isEmpty() ? t->getBookFromMd5(m_md5) : nullptr;
}

// Answers only while the document is still in the database, although the md5 itself is held by the
// wrapper.
QJSValue DocumentExport::docMd5()
{
    return text(m_md5, book());
}

QJSValue DocumentExport::docTitle()
{
    QlBook *b = book();
    return b ? QJSValue(b->bookTitle()) : nullValue();
}

QJSValue DocumentExport::pathFile()
{
    QlBook *b = book();
    return b ? QJSValue(b->pathFile()) : nullValue();
}

QJSValue NotebookExport::lastVisit()
{
    QlTopic *t = topic();
    return t ? variant(t->lastvisit()) : nullValue();
}

QJSValue NotebookExport::historyDate()
{
    QlTopic *t = topic();
    return t ? variant(t->historydate()) : nullValue();
}

QJSValue NotebookExport::syncMode()
{
    QlTopic *t = topic();
    return t ? variant(t->syncmode()) : nullValue();
}

QJSValue NotebookExport::categoryList()
{
    QlTopic *t = topic();
    return t ? text(t->taglist(), true) : nullValue();
}

QJSValue NotebookExport::hashtags()
{
    QlTopic *t = topic();
    return t ? text(t->hashtags(), true) : nullValue();
}

// The model's stored text, not an array. Scripts that want document objects read documents
// instead.
QJSValue NotebookExport::docList()
{
    QlTopic *t = topic();
    return t ? text(t->booklist(), true) : nullValue();
}

QJSValue NotebookExport::options()
{
    QlTopic *t = topic();
    return t ? engineOf()->toScriptValue(t->options()) : nullValue();
}

// Null books in the list are skipped and do not take up an index, so each element of the result is
// a usable document object.
QJSValue NotebookExport::documents()
{
    QlTopic *t = topic();
    if (!t)
        return nullValue();
    QJSValue out = engineOf()->newArray();
    quint32 i = 0;
    for (QlBook *b : t->books())
        if (b)
            out.setProperty(i++, DocumentExport::make(b));
    return out;
}

QJSValue DocumentExport::currentTopicId()
{
    QlBook *b = book();
    return b ? text(b->currenttopicid(), true) : nullValue();
}

QJSValue DocumentExport::lastVisit()
{
    QlBook *b = book();
    return b ? variant(b->lastvisit()) : nullValue();
}

QJSValue DocumentExport::textContentsForPageNo(int pageNo)
{
    QlBook *b = book();
    // Pages count from 1: in a document of 10 pages, 1 and 10 are valid while 0 and 11 give null.
    // The test has to come before the cast to quint32 below, which would turn -1 into 4294967295.
    if (!b || pageNo < 1 || pageNo > b->pageCount())
        return nullValue();
    return QJSValue(b->textContentsForPageNo(quint32(pageNo)));
}

QJSValue DocumentExport::pageCount()
{
    QlBook *b = book();
    return b ? QJSValue(b->pageCount()) : nullValue();
}

// ---- database ----

QJSValue DatabaseExport::sharedInstance()
{
    // Returns this very object, made visible in the calling engine. It was registered with C++
    // ownership in addCorvanelleSupport, so losing the last script reference does not delete it.
    return engineOf()->newQObject(this);
}

QJSValue DatabaseExport::getNoteById(const QString &noteid)
{
    auto t = tool();
    return t ? NoteExport::make(t->getNoteFromId(noteid)) : nullValue();
}

QJSValue DatabaseExport::getNotebookById(const QString &topicid)
{
    auto t = tool();
    return t ? NotebookExport::make(t->getTopicFromId(topicid)) : nullValue();
}

QJSValue DatabaseExport::getDocumentById(const QString &md5)
{
    auto t = tool();
    return t ? DocumentExport::make(t->getBookFromMd5(md5)) : nullValue();
}

// False covers both a failed save and the absence of a database.
bool DatabaseExport::savedb()
{
    auto t = tool();
    return t && t->savedb();
}

QJSValue DatabaseExport::allNotebooks()
{
    auto t = tool();
    if (!t)
        return nullValue();
    const QList<QlTopic *> list = t->allNotebooks();
    QJSValue out = engineOf()->newArray(uint(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        out.setProperty(quint32(i), NotebookExport::make(list[i]));
    return out;
}

QJSValue DatabaseExport::allDocuments()
{
    auto t = tool();
    if (!t)
        return nullValue();
    const QList<QlBook *> list = t->allDocuments();
    QJSValue out = engineOf()->newArray(uint(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        out.setProperty(quint32(i), DocumentExport::make(list[i]));
    return out;
}

// Gives no result, even for an unknown id. A script that needs to know what was removed uses
// deleteBookNoteTree, which returns ids.
void DatabaseExport::deleteBookNote(const QString &noteid)
{
    if (auto t = tool())
        t->deleteBookNote(noteid);
}

// The id is checked first so that a mistyped notebook id does not reach setTopicDirty.
void DatabaseExport::setNotebookSyncDirty(const QString &topicid)
{
    auto t = tool();
    if (t && t->getTopicFromId(topicid))
        t->setTopicDirty(topicid);
}

namespace {

// Turns a script array into records, in order and with duplicates kept. Entries that are not
// living notes are dropped without notice, so the result can be shorter than the array; a value
// that is not an array gives an empty list.
QList<QlBookNote *> notesOf(const QJSValue &array)
{
    QList<QlBookNote *> list;
    const int n = array.isArray() ? array.property(QStringLiteral("length")).toInt() : 0;
    // The cap bounds the work: a sparse script array can claim a huge length while holding almost
    // nothing. Entries from index 100000 on are not read.
    for (int i = 0; i < n && i < 100000; ++i)
        if (QlBookNote *note = recordOf(array.property(quint32(i))))
            list << note;
    return list;
}

QJSValue idList(const QStringList &ids)
{
    return engineOf()->toScriptValue(ids);
}

// A notebook id a script names must be a notebook that exists.
bool notebookExists(const QString &topicid)
{
    auto t = tool();
    return t && !topicid.isEmpty() && t->getTopicFromId(topicid);
}

} // namespace

// Returns the ids the model reports for the deleted tree, or null when the note does not exist.
// Null therefore means that nothing was attempted.
QJSValue DatabaseExport::deleteBookNoteTree(const QString &noteid)
{
    auto t = tool();
    return t && t->getNoteFromId(noteid) ? idList(t->deleteBookNoteTree(noteid)) : nullValue();
}

// The bytes reach the script as an ArrayBuffer. Media of zero length cannot be told from an
// unknown hash, as both give null.
QJSValue DatabaseExport::getMediaByHash(const QString &hash)
{
    auto t = tool();
    const QByteArray bytes = t && !hash.isEmpty() ? t->getMediaFromHash(hash) : QByteArray();
    return bytes.isEmpty() ? nullValue() : engineOf()->toScriptValue(bytes);
}

// Looks for the note that carries noteid as its origin id inside the given notebook. The plural
// form below searches by origin id alone and can return several.
QJSValue DatabaseExport::getFlashcardByNoteId(const QString &noteid, const QString &topicid)
{
    auto t = tool();
    return t && !noteid.isEmpty() ? NoteExport::make(t->getNoteByEvernoteIdTopicid(noteid, topicid))
                                  : nullValue();
}

QJSValue DatabaseExport::getFlashcardsByNoteId(const QString &noteid)
{
    auto t = tool();
    return t && !noteid.isEmpty() ? noteList(t->getNotesByEvernoteId(noteid)) : nullValue();
}

bool DatabaseExport::hasFlashcardByNoteId(const QString &noteid)
{
    auto t = tool();
    return t && !noteid.isEmpty() && t->hasNotesForEvernoteId(noteid);
}

// Returns the ids of the copies and not note objects; scripts pass them to getNoteById. The target
// notebook must exist and at least one entry must be a living note, otherwise nothing is copied
// and the answer is null.
QJSValue DatabaseExport::cloneNotesToTopic(const QJSValue &notes, const QString &topicid)
{
    auto t = tool();
    const QList<QlBookNote *> list = notesOf(notes);
    if (!t || list.isEmpty() || !notebookExists(topicid))
        return nullValue();
    return idList(t->cloneNotesToTopic(list, topicid));
}

QJSValue DatabaseExport::cloneNotesToFlashcardsToTopic(const QJSValue &notes, const QString &topicid)
{
    auto t = tool();
    const QList<QlBookNote *> list = notesOf(notes);
    if (!t || list.isEmpty() || !notebookExists(topicid))
        return nullValue();
    return idList(t->cloneNotesToFlashcardsToTopic(list, topicid));
}

// The key must not be empty and the notebook must exist. Null means the request was turned down
// here, before the model was asked; a list is the model's own answer.
QJSValue DatabaseExport::saveHistoryArchiveKey(const QString &topicid, const QString &key)
{
    auto t = tool();
    return t && notebookExists(topicid) && !key.isEmpty() ? idList(t->saveHistoryArchiveKey(topicid, key))
                                                          : nullValue();
}

QJSValue DatabaseExport::loadHistoryArchiveKey(const QString &topicid, const QString &key)
{
    auto t = tool();
    return t && notebookExists(topicid) && !key.isEmpty() ? idList(t->loadHistoryArchiveKey(topicid, key))
                                                          : nullValue();
}

// The value goes through a native map and back. An argument that is not an object becomes an empty
// map and so does not raise an error.
QJSValue DatabaseExport::transDictionaryToJSCompatible(const QJSValue &dictionary)
{
    return engineOf()->toScriptValue(
        QlModelTool::transDictionaryToJSCompatible(dictionary.toVariant().toMap()));
}

QJSValue DatabaseExport::transArrayToJSCompatible(const QJSValue &array)
{
    return engineOf()->toScriptValue(
        QlModelTool::transArrayToJSCompatible(array.toVariant().toList()));
}

bool DatabaseExport::exportNotebookStorePath(const QString &topicid, const QString &path)
{
    // Everything after this line uses the path the sandbox returned and not the one the script
    // gave. An empty result is the refusal, which is why it is tested before the export starts.
    const QString target = AddonSandbox::allowed(path, Access::Write);
    auto t = tool();
    return !target.isEmpty() && t && t->exportNotebookStorePath(topicid, target);
}

// Needs read access and an ordinary file, so a folder gives null even when it may be read. A
// failed import that yields no notebook also ends as null, through make().
QJSValue DatabaseExport::importNotebookFromStorePathMerge(const QString &path, bool merge)
{
    const QString source = AddonSandbox::allowed(path, Access::Read);
    auto t = tool();
    if (source.isEmpty() || !t || !QFileInfo(source).isFile())
        return nullValue();
    return NotebookExport::make(
        NotebookFileImport::importNotebookFromStorePath(t.get(), source, merge));
}

// ---- study controller and window ----

StudyControllerExport::StudyControllerExport(UIKitBridgeAppDelegate *window, QObject *parent)
    : QObject(parent), m_window(window)
{
}

QJSValue StudyControllerExport::notebookId()
{
    // Asks through the QlStudyBoard interface, which is enough for the topic. The members below
    // need the concrete board class and go through boardOf() instead.
    QlStudyBoard *board = m_window ? m_window->zizidozevuController() : nullptr;
    return board ? QJSValue(board->currTopic()) : nullValue();
}

namespace {

// The window's board as its concrete class; null without a window, without a board or with a board
// of another class. Callers fall back to a neutral answer in all three cases.
QlUIZizidozevuController *boardOf(UIKitBridgeAppDelegate *window)
{
    return dynamic_cast<QlUIZizidozevuController *>(window ? window->zizidozevuController() : nullptr);
}

} // namespace

// A result of 0 is also given when there is no board, so it does not prove that a study is open.
int StudyControllerExport::studyMode()
{
    QlUIZizidozevuController *board = boardOf(m_window);
    return board ? board->studyMode() : 0;
}

bool StudyControllerExport::narrowMode()
{
    QlUIZizidozevuController *board = boardOf(m_window);
    return board && board->isNarrowMode();
}

int StudyControllerExport::docMapSplitMode()
{
    QlUIZizidozevuController *board = boardOf(m_window);
    return board ? board->bookSplitMode() : 0;
}

void StudyControllerExport::setDocMapSplitMode(int mode)
{
    QlUIZizidozevuController *board = boardOf(m_window);
    // Values outside 0 to 2 are ignored instead of being moved to the nearest one, so 3 leaves the
    // split as it is.
    if (board && mode >= 0 && mode <= 2)
        board->setBookSplitMode(mode);
}

bool StudyControllerExport::rightMapMode()
{
    QlUIZizidozevuController *board = boardOf(m_window);
    return board && board->rightMapMode();
}

void StudyControllerExport::setRightMapMode(bool on)
{
    if (QlUIZizidozevuController *board = boardOf(m_window))
        board->setRightMapMode(on);
}

QJSValue StudyControllerExport::notebookController()
{
    QlUIZizidozevuController *board = boardOf(m_window);
    return board ? NotebookControllerExport::make(board->fSearchViewController()) : nullValue();
}

// The cast gives null when the detail pane is of another class, and that null is what make()
// receives.
QJSValue StudyControllerExport::readerController()
{
    QlUIZizidozevuController *board = boardOf(m_window);
    return board ? ReaderControllerExport::make(
                       dynamic_cast<QlUIDetailViewController *>(board->detailController()))
                 : nullValue();
}

void StudyControllerExport::refreshAddonCommands()
{
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(
            m_window ? m_window->zizidozevuController() : nullptr))
        board->refreshAddonCommands(false);
}

void StudyControllerExport::focusNoteInMindMapById(const QString &noteid)
{
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(
            m_window ? m_window->zizidozevuController() : nullptr))
        board->focusNoteInMindMapById(noteid);
}

void StudyControllerExport::focusNoteInDocumentById(const QString &noteid)
{
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(
            m_window ? m_window->zizidozevuController() : nullptr))
        board->focusNoteInDocumentById(noteid);
}

WindowExport::WindowExport(UIKitBridgeAppDelegate *window, QObject *parent)
    : QObject(parent), m_window(window)
{
}

bool WindowExport::isMain() const
{
    return m_window && m_window->isMain();
}

// ---- application ----

EditorCompletion::EditorCompletion(std::function<void(const QVariantMap &)> completion,
                                   const AddonScope &scope)
    : m_completion(std::move(completion)), m_scope(scope)
{
}

// Turns this one-shot object into an ordinary function that an add-on's editor can call with its
// result.
QJSValue EditorCompletion::function()
{
    // Made in the calling add-on's own engine each time: a function kept from another
    // add-on's engine would hand its answer over as nothing.
    QJSEngine *engine = engineOf();
    // The inner function closes over c, so the script function is what keeps this object
    // reachable. A script may therefore store it and call it long after the editor call has
    // returned.
    QJSValue wrap = engine->evaluate(
        QStringLiteral("(function (c) { return function (r) { c.complete(r); }; })"));
    // Once handed over, the object belongs to the collector and goes away with the last copy of
    // the function. Native code must not keep a pointer to it after that.
    engine->setObjectOwnership(this, QJSEngine::JavaScriptOwnership);
    return wrap.call({engine->newQObject(this)});
}

// Delivers the editor's result at most once. A result that is not an object arrives as an empty
// map.
void EditorCompletion::complete(const QJSValue &result)
{
    if (!m_completion)
        return;
    // The callback is taken out before it runs, and the member is cleared explicitly because a
    // moved-from std::function has no defined content. A second call, even one made from inside
    // the completion, then finds nothing to run.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    const QVariantMap map = result.isObject() ? result.toVariant().toMap() : QVariantMap();
    // Runs under the scope saved at construction, because by now the editor's call, and the scope
    // it ran in, may be long over.
    VessaScriptingSupport::withScope(m_scope, [&] { completion(map); });
}

QJSValue ApplicationExport::sharedInstance()
{
    return engineOf()->newQObject(this);
}

QString ApplicationExport::currentTheme() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->currentTheme() : QString();
}

namespace {

// The text form is #AARRGGBB with alpha first: opaque red is #ffff0000. CSS puts alpha last in its
// eight-digit form, so a script has to reorder the digits before using the value in a page.
QString themeColor(QlTheme::Role role)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->color(role).name(QColor::HexArgb) : QString();
}

} // namespace

QString ApplicationExport::tintForDarkBackground() const { return themeColor(QlTheme::Role::TintForDarkBackground); }
QString ApplicationExport::tintForSelected() const { return themeColor(QlTheme::Role::TintForSelected); }
QString ApplicationExport::tint() const { return themeColor(QlTheme::Role::Tint); }
QString ApplicationExport::bookPage() const { return themeColor(QlTheme::Role::BookPage); }
QString ApplicationExport::notebook() const { return themeColor(QlTheme::Role::Notebook); }
QString ApplicationExport::textColor() const { return themeColor(QlTheme::Role::Text); }
QString ApplicationExport::disable() const { return themeColor(QlTheme::Role::Disable); }
QString ApplicationExport::highlightBlend() const { return themeColor(QlTheme::Role::HighlightBlend); }

QString ApplicationExport::dbPath() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->dbPath() : QString();
}

QString ApplicationExport::documentPath() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->documentPath() : QString();
}

// The folder is chosen by the add-on that is calling, so the same property gives different paths
// to different add-ons. It is the same folder as tempPath, and files written through one are seen
// through the other.
QString ApplicationExport::cachePath() const
{
    return AddonSandbox::tempFolder(VessaScriptingSupport::currentScope().addonId);
}

QString ApplicationExport::tempPath() const
{
    return AddonSandbox::tempFolder(VessaScriptingSupport::currentScope().addonId);
}

// Makes a new wrapper on each read, so comparing two results with === is false even for the same
// window.
QJSValue ApplicationExport::focusWindow()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UIKitBridgeAppDelegate *w = app ? app->activeDelegate() : nullptr;
    return w ? owned(new WindowExport(w)) : nullValue();
}

void ApplicationExport::refreshAfterDBChanged(const QString &topicid)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->refreshAfterDBChanged(topicid);
}

// True means the request was accepted and queued, not that anything was opened; the user can still
// decline. Web addresses lead to a question, the program's own scheme goes to the active window,
// and other schemes are logged and refused.
bool ApplicationExport::openURL(const QString &address)
{
    const QUrl url(address);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // The user decides what an extension hands to the browser. Asked once the script's
        // call is over (a dialog inside it would hold the call past its time limit), one
        // question per extension at a time.
        static QSet<QString> asking;
        const QString addon = VessaScriptingSupport::currentScope().addonId;
        if (!app->prompts() || asking.contains(addon))
            return false;
        asking.insert(addon);
        QTimer::singleShot(0, qApp, [url, addon] {
            asking.remove(addon);
            // Fetched again because this runs from the event loop later, when the application
            // object or its prompts may already be gone.
            AppDelegate *app = AppDelegate::sharedInstance();
            AppPrompts *prompts = app ? app->prompts() : nullptr;
            if (!prompts)
                return;
            AlertRequest ask;
            ask.title = QCoreApplication::translate("Addons", "Open in Browser");
            ask.message = QCoreApplication::translate("Addons", "The extension \"%1\" wants to open this "
                                                                "address in your browser.")
                              .arg(addon.isEmpty() ? QCoreApplication::translate("Addons", "unknown") : addon);
            // The address is shown without any password it contains, which toDisplayString()
            // leaves out, and is cut to 2000 characters so that a very long one cannot swell the
            // dialog.
            ask.informative = url.toDisplayString().left(2000);
            ask.buttons = {QCoreApplication::translate("Addons", "Open"),
                           QCoreApplication::translate("Addons", "Cancel")};
            // The result is the position in ask.buttons, so 0 is Open. Reordering the buttons
            // above would make Cancel open the page.
            if (prompts->runAlert(ask) == 0)
                prompts->openUrl(url);
        });
        return true;
    }
    if (scheme == QLatin1String("corvanelle3app")) {
        // The window is the context of the timer below, so if it is destroyed before the event
        // loop gets there the queued call is dropped.
        if (UIKitBridgeAppDelegate *w = app->activeDelegate()) {
            // As a link from another program: what changes data asks first.
            QTimer::singleShot(0, w, [w, url] { w->appCallFromUrl(url, true); });
            return true;
        }
        return false;
    }
    qCInfo(lcAddons) << "address refused:" << scheme;
    return false;
}

// Returns at once and shows the message after the script call is over. Scripts cannot rely on the
// user having read it when the next statement runs.
void ApplicationExport::alert(const QString &message)
{
    QTimer::singleShot(0, this, [message] {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (app && app->prompts())
            app->prompts()->runAlert({QString(), message, {}, {tr("OK")}});
    });
}

namespace {

// The widget a script's view stands for: a window, a study controller, an add-on's view
// controller or one of its controls.
QWidget *viewOf(const QJSValue &value)
{
    // Script instances are tried first for the native object behind them; a value that wraps a
    // native object directly is found by the second attempt. Only then is the class examined.
    QObject *native = VessaScriptingSupport::nativeOf(value);
    if (!native)
        native = value.toQObject();
    UIKitBridgeAppDelegate *w = nullptr;
    // The first three kinds lead to a window and share the return at the end, while a view
    // controller or control returns its own widget. A controller whose view is not loaded gives
    // null, so asking for a message does not touch its view.
    if (auto *e = qobject_cast<WindowExport *>(native))
        w = e->window();
    else if (auto *e = qobject_cast<StudyControllerExport *>(native))
        w = e->window();
    else if (auto *e = qobject_cast<JSExtension *>(native))
        w = e->window();
    else if (auto *c = qobject_cast<ViewController *>(native))
        return c->isViewLoaded() ? c->view() : nullptr;
    else if (auto *c = qobject_cast<ScriptControl *>(native))
        return c->widget();
    return w ? static_cast<QWidget *>(w->window()) : nullptr;
}

QlWindow *qlWindowOf(const QJSValue &window)
{
    UIKitBridgeAppDelegate *w = windowOf(window);
    return w ? w->window() : nullptr;
}

} // namespace

void ApplicationExport::showHUD(const QString &message, const QJSValue &view, double seconds)
{
    // Over the window of the view, as the program's own messages show; a view in no window
    // shows nothing.
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QWidget *widget = viewOf(view); app && widget)
        app->showHUD(message, widget, seconds);
}

void ApplicationExport::waitHUDOnView(const QJSValue &text, const QJSValue &view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *widget = viewOf(view);
    // Only a string is used as the caption. Other values, such as null or a number, become an
    // empty variant, which asks for a wait sign without text.
    if (app && widget)
        app->waitHUD(text.isString() ? QVariant(text.toString()) : QVariant(), widget);
}

void ApplicationExport::stopWaitHUDOnView(const QJSValue &view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QWidget *widget = viewOf(view); app && widget)
        app->stopWaitHUDOnView(widget);
}

// Looks up the state of a command without running it. Null stands for no window, an empty command
// name or an empty status; processCommandWithKeyFlagsInWindow treats that same empty status as a
// reason not to run.
QJSValue ApplicationExport::queryCommandWithKeyFlagsInWindow(const QString &command, int flags,
                                                             const QJSValue &window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = qlWindowOf(window);
    if (!app || !w || command.isEmpty())
        return nullValue();
    const QVariantMap status = app->queryCommandStatus(command, flags, w);
    return status.isEmpty() ? nullValue() : engineOf()->toScriptValue(status);
}

void ApplicationExport::processCommandWithKeyFlagsInWindow(const QString &command, int flags,
                                                           const QJSValue &window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = qlWindowOf(window);
    if (!app || !w || command.isEmpty())
        return;
    // Only what the menu would offer in that window runs.
    const QVariantMap status = app->queryCommandStatus(command, flags, w);
    // An empty status means the command is not known in that window, and a disabled one would be
    // greyed out; both end here without telling the script.
    if (status.isEmpty() || status.value(QStringLiteral("disabled")).toBool())
        return;
    // After the script call: a command may open dialogs or close the window.
    QPointer<QlWindow> target = w;
    QTimer::singleShot(0, app, [command, flags, target] {
        if (AppDelegate *a = AppDelegate::sharedInstance(); a && target)
            a->processCommand(command, flags, target);
    });
}

// Tells whether a notification seen by a script came from the given window. The script's object is
// rebuilt as a native Notification, since the application compares the real sender and not its
// script wrapper.
bool ApplicationExport::checkNotifySenderInWindow(const QJSValue &notification,
                                                  const QJSValue &window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = qlWindowOf(window);
    auto *sender = qobject_cast<SenderExport *>(
        notification.property(QStringLiteral("object")).toQObject());
    // The wrapper can outlast the object it stands for, so the sender inside it is tested as well
    // as the wrapper.
    if (!app || !w || !sender || !sender->sender())
        return false;
    Notification n;
    n.name = notification.property(QStringLiteral("name")).toString();
    n.object = sender->sender();
    return app->checkObjectInWindow(n, w);
}

namespace {

// Comment tag → the add-on that registered its editor.
QHash<QString, QString> &editorOwners()
{
    static QHash<QString, QString> owners;
    return owners;
}

} // namespace

// Removes the editors of one add-on and leaves those of others in place. The stored callbacks hold
// script values from that add-on, so they should not outlive it.
void ApplicationExport::releaseCommentEditors(const QString &addonId)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QHash<QString, QString> &owners = editorOwners();
    for (auto it = owners.begin(); it != owners.end();) {
        if (it.value() == addonId) {
            // The application is told before the entry is erased, because it.key() is no longer
            // valid afterwards. erase() returns the next entry, which is why only the other branch
            // advances the iterator.
            if (app)
                app->unregsiterHtmlCommentEditorWithCommentTag(it.key());
            it = owners.erase(it);
        } else {
            ++it;
        }
    }
}

// Registers an add-on's editor, and optionally its renderer, for comments with the given tag. The
// script functions are wrapped in native callbacks that restore the add-on's scope, because the
// program calls them later, outside any script call.
bool ApplicationExport::regsiterHtmlCommentEditor(const QJSValue &description,
                                                  const QJSValue &htmlEditor,
                                                  const QJSValue &htmlRender, const QString &tag)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const AddonScope scope = VessaScriptingSupport::currentScope();
    if (!app || scope.addonId.isEmpty() || tag.trimmed().isEmpty() || !htmlEditor.isCallable())
        return false;
    // A tag belongs to the first add-on that takes it. The same add-on may register it again to
    // replace its editor; a tag held by another add-on, or known to the application without an
    // owner here, is refused.
    const QString owner = editorOwners().value(tag);
    if ((!owner.isEmpty() && owner != scope.addonId) ||
        (owner.isEmpty() && app->htmlCommentEditor(tag)))
        return false;
    editorOwners().insert(tag, scope.addonId);
    // The add-on's own instance is taken now, while its engine is the current one. When the editor
    // is opened later, another add-on's engine could be current and would supply a different self.
    const QJSValue self = engineOf()->globalObject().property(QStringLiteral("self"));
    AppDelegate::HtmlEditor editor = [scope, self, htmlEditor](
                                         const QString &html, const QString &text,
                                         const QString &folder,
                                         std::function<void(const QVariantMap &)> completion) {
        // A copy is widened for this call, so access to the comment's folder is granted to this
        // one edit and not to the add-on as a whole. The completion gets the same copy, since it
        // may still need the folder after the editor has returned.
        AddonScope call = scope;
        call.granted = folder;
        auto *done = new EditorCompletion(std::move(completion), call);
        QJSValue result;
        VessaScriptingSupport::withScope(call, [&] {
            result = VessaScriptingSupport::call(
                htmlEditor, self, {html, text, folder, done->function()});
        });
        // An empty variant tells the program that the add-on supplied no editor page.
        if (result.isUndefined() || result.isNull())
            return QVariant();
        QVariant answer = result.toVariant();
        // The page is a script instance: the program shows its native controller, which a
        // plain conversion of the script object would have lost.
        const QJSValue page = result.property(QStringLiteral("viewController"));
        if (QObject *controller = page.isObject() ? VessaScriptingSupport::nativeOf(page) : nullptr) {
            QVariantMap map = answer.toMap();
            map.insert(QStringLiteral("viewController"), QVariant::fromValue(controller));
            answer = map;
        }
        return answer;
    };
    // Stays an empty function when no callable renderer was given, and is registered like that.
    AppDelegate::HtmlRender render;
    if (htmlRender.isCallable())
        render = [scope, self, htmlRender](const QString &html, const QString &text,
                                           const QString &folder) {
            AddonScope call = scope;
            call.granted = folder;
            QJSValue result;
            VessaScriptingSupport::withScope(call, [&] {
                result = VessaScriptingSupport::call(htmlRender, self, {html, text, folder});
            });
            // Only a string counts as rendered output; another result, such as undefined after a
            // failed call, gives an empty text.
            return result.isString() ? result.toString() : QString();
        };
    app->regsiterHtmlCommentEditor(description.toVariant().toMap(), std::move(editor),
                                   std::move(render), tag);
    return true;
}

void ApplicationExport::unregsiterHtmlCommentEditor(const QString &tag)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const AddonScope scope = VessaScriptingSupport::currentScope();
    // The empty add-on id has to be refused separately: an unregistered tag looks up as an empty
    // owner, and the two empty strings would otherwise match.
    if (!app || scope.addonId.isEmpty() || editorOwners().value(tag) != scope.addonId)
        return;
    editorOwners().remove(tag);
    app->unregsiterHtmlCommentEditorWithCommentTag(tag);
}

QJSValue ApplicationExport::studyController(const QJSValue &window)
{
    UIKitBridgeAppDelegate *w = windowOf(window);
    return w ? owned(new StudyControllerExport(w)) : nullValue();
}

// Asks the user for a file and calls the block with its path, or with null after a cancel. The
// second argument is not used. The method returns before the dialog opens, so the result exists
// only inside the block.
void ApplicationExport::openFileWithUTIs(const QJSValue &types, const QJSValue &,
                                         const QJSValue &block)
{
    QStringList patterns;
    const int n = types.property(QStringLiteral("length")).toInt();
    // At most 32 types are read, whatever length the script's value claims.
    for (int i = 0; i < n && i < 32; ++i) {
        // The part after the last dot serves as the file ending: public.png becomes *.png and
        // com.example.txt becomes *.txt. A type without a dot is used whole.
        QString ext = types.property(quint32(i)).toString().section(QLatin1Char('.'), -1);
        // Leaves letters and digits only, so a type cannot put wildcards or spaces into the
        // filter. A type such as public.* ends up empty and adds no pattern; with no patterns at
        // all the dialog shows every file.
        ext.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        if (!ext.isEmpty())
            patterns << QStringLiteral("*.") + ext;
    }
    const QJSValue self = engineOf()->globalObject().property(QStringLiteral("self"));
    AddonScope scope = VessaScriptingSupport::currentScope();
    // The dialog waits for the user after the script call has returned.
    QTimer::singleShot(0, this, [patterns, self, scope, block]() mutable {
        const QStringList chosen = runFilePanel(nullptr, [&patterns](QFileDialog &dialog) {
            dialog.setWindowTitle(tr("Open"));
            dialog.setFileMode(QFileDialog::ExistingFile);
            if (!patterns.isEmpty())
                dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        });
        const QString path = chosen.isEmpty() ? QString() : chosen.constFirst();
        // The chosen path is put into the scope before the block runs, which lets the block work
        // with a file the user picked by hand. After a cancel the path is empty and the block
        // still runs, so the script can finish its work.
        scope.picked = path;
        VessaScriptingSupport::withScope(scope, [&] {
            VessaScriptingSupport::call(block, self,
                                        {path.isEmpty() ? nullValue() : QJSValue(path)});
        });
    });
}

// The source is checked now, under the calling add-on's scope, because that scope is no longer the
// current one when the panel opens. The type argument is not used; the ending comes from the file
// itself.
void ApplicationExport::saveFileWithUti(const QString &path, const QString &)
{
    const QString source = AddonSandbox::allowed(path, Access::Read);
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return;
    QTimer::singleShot(0, this, [source] {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app || !app->prompts())
            return;
        // The name is split at the last dot: archive.tar.gz is offered as archive.tar with the
        // ending gz.
        const QFileInfo info(source);
        const QString target = app->prompts()->runSavePanel(
            {info.completeBaseName(), info.suffix(),
             QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)});
        if (target.isEmpty())
            return;
        savenotice::placeAndTell(app->prompts(), source, target, savenotice::Saved::Export);
    });
}

// ---- SQLite ----

namespace {

// Statements may not reach other files or load code.
int sqlAuthorizer(void *, int action, const char *, const char *, const char *, const char *)
{
    // SQLite asks this while a statement is being compiled, so a denied statement already fails in
    // sqlite3_prepare_v2 and does not run in part.
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH)
        return SQLITE_DENY;
    if (action == SQLITE_FUNCTION)
        return SQLITE_OK;
    return SQLITE_OK;
}

// Fills a statement's parameters from an array by position or from an object by name. Without
// either, the parameters stay unbound, which SQLite reads as NULL.
void bindArguments(sqlite3_stmt *statement, const QJSValue &arguments)
{
    if (!arguments.isObject())
        return;
    const int count = sqlite3_bind_parameter_count(statement);
    if (arguments.isArray()) {
        // SQLite numbers parameters from 1, so arguments[0] goes to parameter 1. The loop follows
        // the statement and not the array: surplus elements are ignored, and missing ones read as
        // undefined and are bound as NULL.
        for (int i = 0; i < count; ++i) {
            const QJSValue v = arguments.property(quint32(i));
            if (v.isNumber())
                sqlite3_bind_double(statement, i + 1, v.toNumber());
            else if (v.isBool())
                sqlite3_bind_int(statement, i + 1, v.toBool() ? 1 : 0);
            else if (v.isNull() || v.isUndefined())
                sqlite3_bind_null(statement, i + 1);
            else {
                const QByteArray bytes = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite take its own copy; the byte array is gone at the
                // end of this block, long before the statement is stepped.
                sqlite3_bind_text(statement, i + 1, bytes.constData(), int(bytes.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        return;
    }
    for (int i = 1; i <= count; ++i) {
        // A plain ? has no name and cannot be matched with an object's property, so it is left as
        // NULL.
        const char *name = sqlite3_bind_parameter_name(statement, i);
        if (!name)
            continue;
        // The name includes its leading sign, which is skipped: :title, @title and $title all read
        // the property title.
        const QJSValue v = arguments.property(QString::fromUtf8(name + 1));
        if (v.isNumber())
            sqlite3_bind_double(statement, i, v.toNumber());
        else if (v.isNull() || v.isUndefined())
            sqlite3_bind_null(statement, i);
        else {
            const QByteArray bytes = v.toString().toUtf8();
            sqlite3_bind_text(statement, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
    }
}

} // namespace

// Only remembers the path. Nothing is checked or opened until open() is called, so an object with
// an unusable path can still be created.
SQLiteDatabaseExport::SQLiteDatabaseExport(const QString &path, QObject *parent)
    : QObject(parent), m_path(path)
{
}

SQLiteDatabaseExport::~SQLiteDatabaseExport()
{
    close();
}

QJSValue SQLiteDatabaseExport::databaseWithPath(const QString &path)
{
    return owned(new SQLiteDatabaseExport(path));
}

// Opens or creates the database; calling it again on an open one changes nothing. Write access is
// required even for reading, because the file is opened for writing and may be created. The
// restrictions below are in place before a script can run its first statement.
bool SQLiteDatabaseExport::open()
{
    if (m_db)
        return true;
    const QString file = AddonSandbox::allowed(m_path, Access::Write);
    if (file.isEmpty())
        return false;
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // to be freed. Clearing the pointer keeps goodConnection() false and lets a later open()
        // try again.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // With a limit of 0 no further database can be attached, in addition to the authorizer's
    // refusal.
    sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(m_db, sqlAuthorizer, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    return true;
}

// Can be called repeatedly, and the destructor relies on it as well. sqlite3_close_v2 lets result
// sets that are still open finish: the connection is freed only when the last of their statements
// is finalized.
bool SQLiteDatabaseExport::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    return true;
}

bool SQLiteDatabaseExport::goodConnection()
{
    return m_db != nullptr;
}

// Compiles and binds a statement, which the caller then owns and must finalize. Only the first
// statement in the text is compiled and the rest is ignored. Blank text compiles to no statement,
// so it gives null like an error does.
sqlite3_stmt *SQLiteDatabaseExport::prepare(const QString &sql, const QJSValue &arguments)
{
    if (!m_db)
        return nullptr;
    sqlite3_stmt *statement = nullptr;
    const QByteArray bytes = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, bytes.constData(), int(bytes.size()), &statement, nullptr) !=
        SQLITE_OK)
        return nullptr;
    bindArguments(statement, arguments);
    return statement;
}

bool SQLiteDatabaseExport::executeUpdate(const QString &sql, const QJSValue &arguments)
{
    sqlite3_stmt *statement = prepare(sql, arguments);
    if (!statement)
        return false;
    int rc;
    // Rows are stepped over and dropped, so a statement that returns rows still runs to its end.
    // Only SQLITE_DONE counts as success.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// Runs all the statements in the text in order, without arguments, and stops at the first that
// fails. Those before it keep their effect unless the script has opened a transaction.
bool SQLiteDatabaseExport::executeStatements(const QString &sql)
{
    return m_db && sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) ==
                       SQLITE_OK;
}

// The result set takes over the statement and finalizes it on close or when it is collected. No
// row has been read yet: a script calls next() before asking for the first value.
QJSValue SQLiteDatabaseExport::executeQuery(const QString &sql, const QJSValue &arguments)
{
    sqlite3_stmt *statement = prepare(sql, arguments);
    if (!statement)
        return nullValue();
    return owned(new SQLiteResultSetExport(statement));
}

// Takes the lock at once, so a busy database shows up here; the deferred form below takes no lock
// until the first access. Both fail inside a running transaction, because SQLite does not nest
// BEGIN.
bool SQLiteDatabaseExport::beginTransaction()
{
    return executeStatements(QStringLiteral("BEGIN EXCLUSIVE"));
}

bool SQLiteDatabaseExport::beginDeferredTransaction()
{
    return executeStatements(QStringLiteral("BEGIN DEFERRED"));
}

bool SQLiteDatabaseExport::commit()
{
    return executeStatements(QStringLiteral("COMMIT"));
}

bool SQLiteDatabaseExport::rollback()
{
    return executeStatements(QStringLiteral("ROLLBACK"));
}

QString SQLiteDatabaseExport::lastErrorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

int SQLiteDatabaseExport::lastErrorCode() const
{
    // On a closed connection this gives 0, the same as SQLITE_OK, so goodConnection() is needed to
    // tell the two apart.
    return m_db ? sqlite3_errcode(m_db) : 0;
}

int SQLiteDatabaseExport::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool SQLiteDatabaseExport::inTransaction() const
{
    // SQLite leaves autocommit mode between BEGIN and the matching COMMIT or ROLLBACK. An error
    // that makes SQLite roll back by itself also ends the transaction, and this shows it.
    return m_db && !sqlite3_get_autocommit(m_db);
}

SQLiteResultSetExport::SQLiteResultSetExport(sqlite3_stmt *statement, QObject *parent)
    : QObject(parent), m_statement(statement)
{
}

SQLiteResultSetExport::~SQLiteResultSetExport()
{
    close();
}

// Moves to the next row, and has to be called before the first one is read. False comes at the end
// of the rows, on an error and after close(); the database's lastErrorCode helps to tell an error
// from the end.
bool SQLiteResultSetExport::next()
{
    return m_statement && sqlite3_step(m_statement) == SQLITE_ROW;
}

void SQLiteResultSetExport::close()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

int SQLiteResultSetExport::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

// Accepts a column number from 0 or a column name. The callers treat any negative result as "no
// such column", so a negative number may pass through unchanged.
int SQLiteResultSetExport::indexOf(const QJSValue &column) const
{
    if (!m_statement)
        return -1;
    // With 3 columns, 2 is the last valid number and 3 gives -1.
    if (column.isNumber())
        return column.toInt() < columnCount() ? column.toInt() : -1;
    const QString name = column.toString();
    // Names are compared without regard to case, and the first match wins. When a join returns two
    // columns called id, the second can be reached by number only.
    for (int i = 0; i < columnCount(); ++i)
        if (name.compare(QString::fromUtf8(sqlite3_column_name(m_statement, i)),
                         Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QJSValue SQLiteResultSetExport::objectForColumn(const QJSValue &column)
{
    const int i = indexOf(column);
    if (i < 0)
        return nullValue();
    switch (sqlite3_column_type(m_statement, i)) {
    case SQLITE_INTEGER:
        // A script number holds whole values exactly up to 2 to the power of 53. Larger ones are
        // rounded: 9007199254740993 arrives as 9007199254740992.
        return QJSValue(double(sqlite3_column_int64(m_statement, i)));
    case SQLITE_FLOAT:
        return QJSValue(sqlite3_column_double(m_statement, i));
    case SQLITE_BLOB:
        // The bytes are copied into the array, since SQLite's pointer is valid only until the next
        // step or until the statement is finalized.
        return engineOf()->toScriptValue(QByteArray(
            static_cast<const char *>(sqlite3_column_blob(m_statement, i)),
            sqlite3_column_bytes(m_statement, i)));
    case SQLITE_NULL:
        return nullValue();
    default:
        return QJSValue(QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i))));
    }
}

QJSValue SQLiteResultSetExport::stringForColumn(const QJSValue &column)
{
    const int i = indexOf(column);
    // NULL is singled out so that it stays null for the script. Numbers are not refused; SQLite
    // converts them, so a stored 5 is returned as the text 5.
    if (i < 0 || sqlite3_column_type(m_statement, i) == SQLITE_NULL)
        return nullValue();
    return QJSValue(
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i))));
}

double SQLiteResultSetExport::doubleForColumn(const QJSValue &column)
{
    const int i = indexOf(column);
    // A missing column and a stored NULL both come out as 0; columnIsNull separates NULL from a
    // real zero.
    return i < 0 ? 0 : sqlite3_column_double(m_statement, i);
}

double SQLiteResultSetExport::intForColumn(const QJSValue &column)
{
    const int i = indexOf(column);
    // Returned as a double because the value is read as 64 bits and could exceed an int:
    // 3000000000 arrives unchanged.
    return i < 0 ? 0 : double(sqlite3_column_int64(m_statement, i));
}

bool SQLiteResultSetExport::columnIsNull(const QJSValue &column)
{
    const int i = indexOf(column);
    // An unknown column counts as null too, and so does every column after close().
    return i < 0 || sqlite3_column_type(m_statement, i) == SQLITE_NULL;
}

// The current row as an object with column names as keys. Columns that share a name overwrite each
// other and the last one stays, so such queries need aliases. A closed result set gives an empty
// object.
QJSValue SQLiteResultSetExport::resultDictionary()
{
    QJSValue row = engineOf()->newObject();
    for (int i = 0; i < columnCount(); ++i)
        row.setProperty(QString::fromUtf8(sqlite3_column_name(m_statement, i)), objectForColumn(i));
    return row;
}

// ---- archives ----

bool ZipArchiveExport::unzipFileAtPathToDestination(const QString &archive, const QString &folder)
{
    // Both paths are checked before anything is written, each for the access it needs: the archive
    // is read and the folder is written.
    const QString source = AddonSandbox::allowed(archive, Access::Read);
    const QString target = AddonSandbox::allowed(folder, Access::Write);
    if (source.isEmpty() || target.isEmpty())
        return false;
    const auto result = ArchiveExtract::extractArchive(source, target);
    // Entries listed as refused make the answer false even when the extraction itself succeeded.
    // False therefore does not mean that the folder was left untouched.
    return result.ok() && result->refused.isEmpty();
}

bool ZipArchiveExport::createZipFileAtPathWithContentsOfDirectory(const QString &archive,
                                                                  const QString &folder)
{
    // The roles are the reverse of the argument order: the folder, given second, is the source,
    // and the archive, given first, is written.
    const QString source = AddonSandbox::allowed(folder, Access::Read);
    const QString target = AddonSandbox::allowed(archive, Access::Write);
    if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).isDir())
        return false;
    return ZipWriter::zipFolder(source, target).ok();
}

// Places the global objects into an add-on's engine, once for each engine. Each object has the
// engine as its parent and goes away with it.
void addCorvanelleSupport(QJSEngine *engine)
{
    registerExtensionBase();
    QJSValue global = engine->globalObject();
    auto put = [&](const char *name, QObject *object) {
        // Ownership is set before the object is wrapped. The globals stay in C++ hands, so a
        // script that overwrites or deletes one of these names does not destroy the object behind
        // it.
        engine->setObjectOwnership(object, QJSEngine::CppOwnership);
        global.setProperty(QLatin1String(name), engine->newQObject(object));
    };
    put("Database", new DatabaseExport(engine));
    // The empty id marks an object that stands for no record. Its properties answer null through
    // the check in note(), while calls that do not depend on the id, such as creating a note,
    // still work.
    put("Note", new NoteExport(QString(), engine));
    put("Notebook", new NotebookExport(QString(), engine));
    put("Document", new DocumentExport(QString(), engine));
    put("Application", new ApplicationExport(engine));
    put("SQLiteDatabase", new SQLiteDatabaseExport(QString(), engine));
    put("ZipArchive", new ZipArchiveExport(engine));
    addControllerSupport(engine);
}

} // namespace addons
