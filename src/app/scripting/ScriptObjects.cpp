// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptObjects.h"

#include "ScriptCodes.h"
#include "ScriptModelBridge.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlMedia.h>
#include <model/QlNoteMarkup.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/ProviderSlot.h>
#include <platform/foundation/TextLimits.h>
#include <platform/store/FetchRequest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

namespace {

// Turns notes, comments, links, notebooks and documents into the dictionaries, JSON text and
// temporary media files that scripts receive, and applies the few edits scripts may make. A
// comment or link object pairs a note with a copy of one list entry and its position; its kind is
// worked out from that entry and decides which text, picture or note it answers. The property
// builders at the end call these objects and the note functions, and leave out keys whose value is
// null. Pictures come out empty until a composer has been installed, the one piece of state kept
// here. Setters check the value first and change nothing when they refuse it.
QString idOf(QlBookNote *note)
{
    return note ? note->noteid() : QString();
}

QStringList idsOf(const QList<QlBookNote *> &notes)
{
    QStringList ids;
    for (QlBookNote *note : notes)
        if (note)
            ids << note->noteid();
    return ids;
}

// A null string becomes an empty one, for keys that must be present in the answer even when the
// note has no such text.
QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Null means "no such property" and leaves the key out, while an empty string is a real value and
// is written. Callers rely on this to pass on an id or text without testing it first.
void putString(QVariantMap &map, const QString &key, const QString &value)
{
    if (!value.isNull())
        map.insert(key, value);
}

std::shared_ptr<QlModelTool> mainTool()
{
    return QlModelTool::globalInstance();
}

QlBookNote *noteById(const QString &noteid)
{
    // An absent link arrives here as a null or empty id and ends as nullptr without a look-up.
    if (noteid.isEmpty())
        return nullptr;
    return mainTool()->getNoteFromId(noteid);
}

// Marks the note's notebook as changed, then has the application refresh it. The note must not be
// null, so setters call this after their own null test.
void touchNotebook(QlBookNote *note)
{
    const QString topicid = note->topicid();
    mainTool()->setTopicDirty(topicid);
    QlAppServices::instance().refreshTopic(topicid);
}

// Files handed to scripts live in one private folder of this process; without one nothing is
// written (never loose in the shared temporary folder).
QString tempFolder()
{
    return QlStorePaths::processTempFolder(QStringLiteral("Scripts"));
}

// Writes bytes under their byte hash with the extension; an earlier file of that name goes
// first. The path is answered even when writing failed, as a script may still try it.
QString writeTempFile(const QByteArray &bytes, const QString &extension)
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        return {};
    // The name comes from the content, so the same bytes lead to the same path and a repeated
    // request does not pile up files.
    const QString path = folder + QLatin1Char('/') + QlDocIdentity::dataMD5(bytes)
                         + QLatin1Char('.') + extension;
    AppFolders::removeInside(path);
    // QSaveFile writes to a temporary file and puts it under the final name in commit(), so a
    // script does not find a half-written file there.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
    return path;
}

// An image as a PNG file in the temporary folder; empty for a null image.
QString pngTempFile(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return writeTempFile(png, QStringLiteral("png"));
}

// Shared by the whole process and null until setPictureComposer() is called; pictureFile() tests
// it before each use.
notescript::PictureComposer g_composer = nullptr;

// The picture of a picture dictionary (an excerpt's or a comment's) as a PNG file: what is
// pasted, the pen strokes and the ink drawing, as the note shows it. Empty when it holds none of
// them or nothing could be drawn.
QString pictureFile(const QVariantMap &picture)
{
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    const QString drawing = picture.value(QStringLiteral("drawing")).toString();
    std::shared_ptr<QlModelTool> tool = mainTool();
    // Strokes are converted before the test below, because that test needs to know whether any are
    // left to draw.
    const QVariantList strokes = transStrokes(picture.value(QStringLiteral("strokes")), *tool);
    // One of the three layers is enough: a picture with pen strokes but neither paint nor drawing
    // is still composed.
    if (!g_composer || (paint.isEmpty() && drawing.isEmpty() && strokes.isEmpty()))
        return {};
    return pngTempFile(g_composer(tool.get(), paint, strokes, drawing,
                                  picture.value(QStringLiteral("size")).toSizeF()));
}

QString videoFile(const QVariantMap &picture)
{
    const QString hash = picture.value(QStringLiteral("video")).toString();
    if (hash.isEmpty())
        return {};
    // A hash whose media yields no bytes answers an empty path, so no empty video file is handed
    // out.
    const QByteArray bytes = mainTool()->getMediaFromHash(hash);
    if (bytes.isEmpty())
        return {};
    return writeTempFile(bytes, QStringLiteral("mp4"));
}

// Tests the stored type rather than whether the value converts, since QVariant would also turn the
// string "3" or the boolean true into a number. Such values are refused by the colour and fill
// setters.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

// The lambda reads the pointer when it is called, so it reports true until a composer is installed
// and again if a null one is set later.
PROVIDER_SLOT("ScriptPictureComposer", [] { return g_composer == nullptr; });

// --- QlComment ---

QlComment::QlComment(QlBookNote *note, const QVariantMap &subnote, int index)
    : m_note(note)
    , m_subnote(subnote)
    , m_index(index)
{}

// Worked out anew on each call. type(), text() and linkNote() on a text comment therefore each ask
// the note again.
QVariantMap QlComment::displayEntry() const
{
    return m_note ? m_note->transLinkNote(m_subnote) : QVariantMap();
}

// A stored "LinkNote" is never reported as a link comment: with "draft" set it is a child map,
// otherwise an excerpt. A link comment is a stored text or HTML entry whose display form comes out
// as "LinkNote". An unknown kind gives 0, which the switches on this value send to their default
// branch.
quint32 QlComment::type() const
{
    const QString kind = m_subnote.value(QStringLiteral("type")).toString();
    if (kind == QLatin1String("TextNote") || kind == QLatin1String("HtmlNote")) {
        return displayEntry().value(QStringLiteral("type")).toString() == QLatin1String("LinkNote")
                   ? scriptcode::LinkComment
                   : scriptcode::TextComment;
    }
    if (kind == QLatin1String("PaintNote"))
        return scriptcode::ImageComment;
    if (kind == QLatin1String("LinkNote"))
        return m_subnote.value(QStringLiteral("draft")).toBool() ? scriptcode::ChildMapComment
                                                                  : scriptcode::ExcerptComment;
    if (kind == QLatin1String("AudioNote"))
        return scriptcode::AudioComment;
    return 0;
}

// The source of the text depends on the kind: excerpts and child maps carry it in the entry, links
// in the display form, plain text under "text". Image, audio and unknown comments answer a null
// string, so the dictionaries get no "text" key for them.
QString QlComment::text() const
{
    switch (type()) {
    case scriptcode::ChildMapComment:
    case scriptcode::ExcerptComment:
        return m_subnote.value(QStringLiteral("q_htext")).toString();
    case scriptcode::LinkComment:
        return displayEntry().value(QStringLiteral("q_htext")).toString();
    case scriptcode::TextComment:
        return m_subnote.value(QStringLiteral("text")).toString();
    default:
        return {};
    }
}

bool QlComment::setText(const QString &text)
{
    if (!m_note || text.size() > TextLimits::kNoteText)
        return false;
    QVariantList list = m_note->notes();
    // The object holds a copy, so the note's list may have moved on since. If comment 1 was
    // deleted and another slid into its place, index 1 still exists but the entry differs, and the
    // write is refused instead of overwriting the wrong comment. The copy is not updated after a
    // write either, so fetch the comments again before changing the same one twice.
    if (m_index < 0 || m_index >= list.size() || list.at(m_index).toMap() != m_subnote)
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    switch (type()) {
    case scriptcode::TextComment: {
        QVariantMap changed = m_subnote;
        changed.insert(QStringLiteral("text"), text);
        // The rich forms still hold the old words, so they are dropped and the entry becomes a
        // plain "TextNote", even if it was an "HtmlNote".
        changed.remove(QStringLiteral("rtf"));
        changed.remove(QStringLiteral("html"));
        changed.insert(QStringLiteral("type"), QStringLiteral("TextNote"));
        list[m_index] = changed;
        m_note->setNotesAndUpdateMediaList(list);
        m_note->setNote_date(now);
        touchNotebook(m_note);
        return true;
    }
    case scriptcode::ExcerptComment:
        // An excerpt's text belongs to the merged note, so that note is changed and dated, not the
        // entry in this note's list. If the merged note cannot be found, the value is refused.
        if (QlBookNote *merged = excerptNote()) {
            merged->setHighlight_text(text);
            merged->setNote_date(now);
            return true;
        }
        return false;
    // Link, child map, image and audio comments have no text that scripts can set.
    default:
        return false;
    }
}

// This and the next two look-ups each answer for one kind of comment, so at most one of them gives
// a note. A deleted target also ends as nullptr when the look-up finds nothing.
QlBookNote *QlComment::childMindMapNote() const
{
    return type() == scriptcode::ChildMapComment
               ? noteById(m_subnote.value(QStringLiteral("noteid")).toString())
               : nullptr;
}

QlBookNote *QlComment::excerptNote() const
{
    return type() == scriptcode::ExcerptComment
               ? noteById(m_subnote.value(QStringLiteral("noteid")).toString())
               : nullptr;
}

QlBookNote *QlComment::linkNote() const
{
    // The target id is taken from the display form, because the stored entry is ordinary text.
    return type() == scriptcode::LinkComment
               ? noteById(displayEntry().value(QStringLiteral("noteid")).toString())
               : nullptr;
}

QlMedia *QlComment::audioAsset() const
{
    if (type() != scriptcode::AudioComment)
        return nullptr;
    const QString hash = m_subnote.value(QStringLiteral("audio")).toString();
    // An entry without an audio hash is answered without asking the tool.
    return hash.isEmpty() ? nullptr : mainTool()->getMediaObjectFromHash(hash);
}

// An image comment is itself the picture dictionary, while the other kinds nest theirs under
// "q_hpic". Text and audio comments have no picture.
QVariantMap QlComment::picture() const
{
    switch (type()) {
    case scriptcode::ChildMapComment:
    case scriptcode::ExcerptComment:
        return m_subnote.value(QStringLiteral("q_hpic")).toMap();
    case scriptcode::ImageComment:
        return m_subnote;
    case scriptcode::LinkComment:
        return displayEntry().value(QStringLiteral("q_hpic")).toMap();
    default:
        return {};
    }
}

QString QlComment::image() const
{
    const QVariantMap pic = picture();
    return pic.isEmpty() ? QString() : pictureFile(pic);
}

QString QlComment::video() const
{
    // Image comments are left out before picture() would return the whole entry, so they answer no
    // video whatever keys the entry has.
    if (type() == scriptcode::ImageComment)
        return {};
    const QVariantMap pic = picture();
    return pic.isEmpty() ? QString() : videoFile(pic);
}

// --- QlLink ---

QlLink::QlLink(QlBookNote *note, const QVariantMap &link, int index)
    : m_note(note)
    , m_link(link)
    , m_index(index)
{}

QlBookNote *QlLink::linkNote() const
{
    const QString id = m_link.value(QStringLiteral("noteid")).toString();
    if (!m_note || id.isEmpty())
        return nullptr;
    // Uses the tool for the note's own context, not the global one that noteById() uses, so the
    // target is looked up where the linking note lives.
    auto tool = QlModelTool::sharedInstanceWith(m_note->context());
    return tool ? tool->getNoteFromId(id) : nullptr;
}

bool QlLink::summary() const
{
    return m_link.value(QStringLiteral("summary")).toBool();
}

QString QlLink::annotationText() const
{
    return m_link.value(QStringLiteral("linktext")).toString();
}

// --- Note properties ---

namespace notescript {

QList<QlComment> commentsForScript(QlBookNote *note)
{
    QList<QlComment> comments;
    if (!note)
        return comments;
    const QVariantList list = note->notes();
    // The position in the note's list becomes the comment's index. setText() writes back to that
    // position, so entries must not be skipped or reordered here.
    for (int i = 0; i < list.size(); ++i)
        comments.append(QlComment(note, list.at(i).toMap(), i));
    return comments;
}

QList<QlLink> linksForScript(QlBookNote *note)
{
    QList<QlLink> links;
    // A null note gives an empty list in the bridge, so no test is needed before the loop.
    const QVariantList list = scriptmodel::linkNotes(note);
    for (int i = 0; i < list.size(); ++i)
        links.append(QlLink(note, list.at(i).toMap(), i));
    return links;
}

// The note must not be null here or in the fill getter below; only the setters test for it.
int colorTypeForScript(QlBookNote *note)
{
    return note->highStyleColorType();
}

int fillTypeForScript(QlBookNote *note)
{
    return note->highStyleFillType();
}

bool setColorTypeForScript(QlBookNote *note, const QVariant &value)
{
    // The range 0 to 15 is tested on the double, before narrowing to int, so a large number such
    // as 4294967297 is refused rather than wrapped into the range.
    if (!note || !isNumber(value) || value.toDouble() < 0 || value.toDouble() > 15)
        return false;
    note->_setHighStyleColorType(value.toInt());
    touchNotebook(note);
    return true;
}

bool setFillTypeForScript(QlBookNote *note, const QVariant &value)
{
    // Fill types run from -1 to 2, so -1 is a valid value here although the colour setter refuses
    // it.
    if (!note || !isNumber(value) || value.toDouble() < -1 || value.toDouble() > 2)
        return false;
    note->_setHighStyleFillType(value.toInt());
    touchNotebook(note);
    return true;
}

QString notetitle_as(QlBookNote *note)
{
    return note ? note->notetitle() : QString();
}

QString highlight_text_as(QlBookNote *note)
{
    return note ? note->highlight_text() : QString();
}

bool setNotetitle_as(QlBookNote *note, const QVariant &value)
{
    if (!note || value.typeId() != QMetaType::QString)
        return false;
    // Line breaks join the lines and the ends are trimmed, as for any title; a title longer
    // than a note keeps is refused rather than stored cut.
    const QString title = scriptmodel::makeTitle(value.toString());
    // makeTitle() has already cut its result, whose size no longer shows that anything was lost.
    // The length is therefore measured on the joined and trimmed text before the cut.
    if (QlNoteMarkup::joinedLines(value.toString()).trimmed().size() > TextLimits::kTitle)
        return false;
    note->setNotetitle(title);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    touchNotebook(note);
    return true;
}

bool setHighlight_text_as(QlBookNote *note, const QVariant &value)
{
    if (!note || value.typeId() != QMetaType::QString ||
        value.toString().size() > TextLimits::kNoteText)
        return false;
    // Unlike a title, the text is stored as given, with its line breaks and outer spaces.
    note->setHighlight_text(value.toString());
    note->setNote_date(QDateTime::currentDateTimeUtc());
    touchNotebook(note);
    return true;
}

// Answers a number, not a boolean; callers that want a boolean compare it with 1. The group id is
// tested for null, so an empty but non-null id also counts as grouped and gives 0.
int inMindMap(QlBookNote *note)
{
    return (!note->hidden() && note->groupnoteid().isNull()) ? 1 : 0;
}

void setPictureComposer(PictureComposer composer)
{
    // Passing null turns picture files off again.
    g_composer = composer;
}

QlMedia *excerptImageAsset(QlBookNote *note)
{
    const QString paint = note->highlight_pic().value(QStringLiteral("paint")).toString();
    // Refers to the pasted image alone. An excerpt made of strokes or a drawing has no asset here,
    // though excerptImage() can still draw it.
    return paint.isEmpty() ? nullptr : mainTool()->getMediaObjectFromHash(paint);
}

QString excerptImage(QlBookNote *note)
{
    const QVariantMap pic = note->highlight_pic();
    return pic.isEmpty() ? QString() : pictureFile(pic);
}

QString excerptVideo(QlBookNote *note)
{
    const QVariantMap pic = note->highlight_pic();
    return pic.isEmpty() ? QString() : videoFile(pic);
}

namespace {
QString commentTypeName(quint32 code)
{
    switch (code) {
    case scriptcode::TextComment: return QStringLiteral("Text Comment");
    case scriptcode::ImageComment: return QStringLiteral("Image Comment");
    case scriptcode::LinkComment: return QStringLiteral("Link Comment");
    case scriptcode::AudioComment: return QStringLiteral("Audio Comment");
    case scriptcode::ChildMapComment: return QStringLiteral("Child MindMap Comment");
    case scriptcode::ExcerptComment: return QStringLiteral("Excerpt Comment");
    // The null string makes putString() leave out "type" for an unknown kind.
    default: return {};
    }
}
} // namespace

// Builds compact JSON with readable key names. The title and excerpt text are present even when
// the note has none, while pages, positions, colours and comments appear only when the note has
// them. The note must not be null.
QString json(QlBookNote *note)
{
    QVariantMap map{{QStringLiteral("title"), orEmpty(notetitle_as(note))},
                    {QStringLiteral("id"), note->noteid()},
                    {QStringLiteral("notebook id"), note->topicid()},
                    {QStringLiteral("excerpt text"), orEmpty(highlight_text_as(note))},
                    {QStringLiteral("is mindmap node"), inMindMap(note) == 1}};
    // Tests for null and not for zero, so a start page of 0 is still written.
    if (!note->startpage().isNull())
        map.insert(QStringLiteral("start page"), note->startpage().toInt());
    if (!note->endpage().isNull())
        map.insert(QStringLiteral("end page"), note->endpage().toInt());
    putString(map, QStringLiteral("start pos"), note->startpos());
    putString(map, QStringLiteral("end pos"), note->endpos());
    // The colour and fill getters answer a plain number in any case, so the presence of a style
    // decides whether the two keys mean anything.
    if (!note->highlight_style().isNull()) {
        map.insert(QStringLiteral("color index"), colorTypeForScript(note));
        map.insert(QStringLiteral("fill index"), fillTypeForScript(note));
    }
    const QList<QlComment> comments = commentsForScript(note);
    if (!comments.isEmpty()) {
        QVariantList list;
        for (const QlComment &comment : comments) {
            QVariantMap entry;
            putString(entry, QStringLiteral("type"), commentTypeName(comment.type()));
            putString(entry, QStringLiteral("text"), comment.text());
            list << entry;
        }
        map.insert(QStringLiteral("comments"), list);
    }
    return QString::fromUtf8(
        QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

QVariantList commentDictionaries(QlBookNote *note, bool withMedia)
{
    QVariantList list;
    for (const QlComment &comment : commentsForScript(note)) {
        // The kind is written for every comment, as 0 when unknown, so the list keeps one record
        // per comment in the note's order.
        QVariantMap rec{{QStringLiteral("CnPe"), comment.type()}};
        putString(rec, QStringLiteral("text"), comment.text());
        // Asking for an image or video writes a file, so neither is requested unless the caller
        // wants media.
        if (withMedia) {
            const QString image = comment.image();
            const QString video = comment.video();
            if (!image.isEmpty())
                rec.insert(QStringLiteral("IMag"), image);
            if (!video.isEmpty())
                rec.insert(QStringLiteral("Vido"), video);
        }
        // Null ids add no key, so a record names at most one of these three notes, the one that
        // fits its kind.
        putString(rec, QStringLiteral("CmMt"), idOf(comment.childMindMapNote()));
        putString(rec, QStringLiteral("ExMt"), idOf(comment.excerptNote()));
        putString(rec, QStringLiteral("LkMt"), idOf(comment.linkNote()));
        list << rec;
    }
    return list;
}

// The counterpart of json() under four-character keys, with media paths and the JSON text as
// optional extras. Excerpt and comment media follow the same flag. The note must not be null.
QVariantMap record(QlBookNote *note, bool withMedia, bool withJson)
{
    QVariantMap rec{
        {QStringLiteral("TiTl"), orEmpty(notetitle_as(note))},
        {QStringLiteral("ID  "), note->noteid()},
        {QStringLiteral("NoB0"), note->topicid()},
        {QStringLiteral("EcTl"), orEmpty(highlight_text_as(note))},
        {QStringLiteral("InM0"), inMindMap(note) == 1}};
    if (withJson)
        rec.insert(QStringLiteral("JsOn"), json(note));
    if (withMedia) {
        const QString image = excerptImage(note);
        const QString video = excerptVideo(note);
        if (!image.isEmpty())
            rec.insert(QStringLiteral("EcIg"), image);
        if (!video.isEmpty())
            rec.insert(QStringLiteral("EcVd"), video);
    }
    if (!note->startpage().isNull())
        rec.insert(QStringLiteral("PaS0"), note->startpage().toInt());
    if (!note->endpage().isNull())
        rec.insert(QStringLiteral("PaE0"), note->endpage().toInt());
    putString(rec, QStringLiteral("PaS1"), note->startpos());
    putString(rec, QStringLiteral("PaE1"), note->endpos());
    if (!note->highlight_style().isNull()) {
        rec.insert(QStringLiteral("ClIx"), colorTypeForScript(note));
        rec.insert(QStringLiteral("FlIx"), fillTypeForScript(note));
    }
    if (!note->notes().isEmpty())
        rec.insert(QStringLiteral("CmDs"), commentDictionaries(note, withMedia));
    return rec;
}

} // namespace notescript

// --- Property dictionaries ---

namespace scriptprops {

namespace {

QStringList nonEmpty(QStringList list)
{
    list.removeAll(QString());
    list.removeAll(QLatin1String(""));
    return list;
}

QList<QlBookNote *> childMindMaps(QlModelTool &tool, const QString &topicid)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    // 134217728 is 2 to the power 27, so the condition tests one bit of zindex and ignores the
    // others.
    request.setPredicateFormat(QStringLiteral("topicid = %@ and (zindex & 134217728) != 0"),
                               {topicid});
    request.setSortDescriptors({{QStringLiteral("highlight_date"), true}});
    QList<QlBookNote *> notes;
    for (store::Record *record : tool.fetchRecords(request))
        if (auto *note = dynamic_cast<QlBookNote *>(record))
            notes << note;
    return notes;
}

// Lists the notes that belong to the top map: not grouped, not hidden and not below the root of a
// child map.
QStringList noteidsInRootMindMap(QlModelTool &tool, const QString &topicid,
                                 const QList<QlBookNote *> &notes,
                                 const QList<QlBookNote *> &childMaps)
{
    // The link table is read once and lent to each walk below, so more child maps do not mean more
    // reads of it.
    const QlModelTool::NoteLinksMap links = tool.getNoteLinksMapOfTopicId(topicid);
    QSet<QString> inChildMaps;
    for (QlBookNote *root : childMaps) {
        QStringList ids = tool.getAllChildnotesOfNoteNoteLinksMap(root, &links);
        // The first id is the child map's own root, which still shows in the map above it. A walk
        // giving R, A, B excludes A and B and keeps R.
        if (!ids.isEmpty())
            ids.removeFirst();
        for (const QString &id : ids)
            inChildMaps.insert(id);
    }
    QStringList ids;
    for (QlBookNote *note : notes) {
        if (note->groupnoteid().isNull() && !note->hidden() && !inChildMaps.contains(note->noteid()))
            ids << note->noteid();
    }
    return ids;
}

} // namespace

// Builds a notebook's dictionary. The notes and child maps are fetched once and used both for
// their own id lists and for working out the root map.
QVariantMap notebook(QlModelTool &tool, QlTopic *topic)
{
    const QString topicid = topic->topicid();
    QVariantMap map{{QStringLiteral("topicid"), topicid},
                    {QStringLiteral("topicTitle"), topic->topicTitle().isNull() ? QString()
                                                                                : topic->topicTitle()},
                    {QStringLiteral("type"), topic->type()},
                    {QStringLiteral("hashtagList"), nonEmpty(topic->hashtagList())}};
    // A map style that was never set is left out, so scripts can tell it from style 0.
    if (!topic->mapStyle().isNull())
        map.insert(QStringLiteral("mapStyle"), topic->mapStyle().toInt());
    putString(map, QStringLiteral("focusNote"), idOf(topic->focusNote()));
    const QList<QlBookNote *> notes = scriptmodel::notesOfNotebook(tool, topicid);
    const QList<QlBookNote *> childMaps = childMindMaps(tool, topicid);
    map.insert(QStringLiteral("noteids"), idsOf(notes));
    QStringList books;
    for (QlBook *book : topic->books())
        books << book->md5real();
    map.insert(QStringLiteral("books"), books);
    map.insert(QStringLiteral("childMindMaps"), idsOf(childMaps));
    map.insert(QStringLiteral("noteidsInRootMindMap"),
               noteidsInRootMindMap(tool, topicid, notes, childMaps));
    return map;
}

QVariantMap document(QlBook *book)
{
    QVariantMap map{{QStringLiteral("bookMd5"), book->bookMd5()},
                    {QStringLiteral("bookTitle"), book->bookTitle()},
                    {QStringLiteral("pathFile"), book->pathFile()},
                    {QStringLiteral("allPathFile"), book->allPathFile()}};
    putString(map, QStringLiteral("currentTopicId"), book->currentTopicId());
    // A document without a valid visit time gets no such key. Otherwise the time is written in
    // UTC, so it does not depend on the machine's time zone.
    if (book->lastVisit().isValid())
        map.insert(QStringLiteral("lastVisit"), book->lastVisit().toUTC().toString(Qt::ISODate));
    return map;
}

// Takes an optional table of parents for listing a whole notebook. With the table a parent costs
// one hash look-up; with nullptr it is looked up for this note alone.
QVariantMap note(QlModelTool &tool, QlBookNote *note, const QHash<QString, QString> *parents)
{
    QVariantMap map{{QStringLiteral("noteid"), note->noteid()},
                    {QStringLiteral("topicid"), note->topicid()},
                    {QStringLiteral("notetitle_as"), orEmpty(notescript::notetitle_as(note))},
                    {QStringLiteral("highlight_text_as"),
                     orEmpty(notescript::highlight_text_as(note))},
                    {QStringLiteral("colorTypeForScript"), notescript::colorTypeForScript(note)},
                    {QStringLiteral("fillTypeForScript"), notescript::fillTypeForScript(note)},
                    {QStringLiteral("inMindMap"), notescript::inMindMap(note)},
                    {QStringLiteral("isChildMindMap"), note->draft()},
                    {QStringLiteral("_mindclose"),
                     note->valueForKey(QStringLiteral("mindclose")).toBool()}};
    putString(map, QStringLiteral("bookmd5"), note->bookmd5());
    // The table's keys are lower case, so the id is lowered first. A note missing from the table
    // gives a null string and, like a root note, gets no "parentNote".
    putString(map, QStringLiteral("parentNote"),
              parents ? parents->value(note->noteid().toLower())
                      : idOf(scriptmodel::parentNote(tool, note)));
    QStringList children;
    // The linked ids are resolved to notes first, and the answer lists the ids of the notes found
    // rather than the raw links.
    for (QlBookNote *child : tool.getNotesFromIds(QlModelTool::mindlinksToArray(note->mindlinks())))
        children << child->noteid();
    map.insert(QStringLiteral("childNotes"), children);
    QStringList branch = tool.getAllChildnotesOfNoteExcludeDraft(note, false);
    if (!branch.isEmpty())
        branch.removeFirst();
    map.insert(QStringLiteral("noteidsInBranch"), branch);
    // The same id field serves two relations: for a flashcard it names the answer note, and below
    // it may name the note being referenced.
    if (note->flashcard() && !note->evernoteid().isNull())
        putString(map, QStringLiteral("answerNote"), idOf(noteById(note->evernoteid())));
    map.insert(QStringLiteral("questionNoteList"),
               idsOf(tool.getNotesByEvernoteIdOnlyFlashcard(note->noteid(), true)));
    // A source is named only if it is found and itself says it has references; a null id already
    // ends in noteById().
    if (QlBookNote *source = noteById(note->evernoteid()); source && source->hasReference())
        map.insert(QStringLiteral("refrenceSourceNote"), source->noteid());
    // The key is always written, with an empty list when the note has no references, and the
    // search is skipped in that case.
    map.insert(QStringLiteral("referencingNoteList"),
               note->hasReference()
                   ? idsOf(tool.getNotesByEvernoteIdExcludeFlashcard(note->noteid(), true))
                   : QStringList());
    if (QlMedia *picture = notescript::excerptImageAsset(note))
        putString(map, QStringLiteral("excerptImageAsset"), picture->allPathFile());
    return map;
}

// Index and kind are always present. The remaining keys depend on the kind, because the accessors
// answer null where they do not apply.
QVariantMap comment(const QlComment &comment)
{
    QVariantMap map{{QStringLiteral("commentIndex"), comment.commentIndex()},
                    {QStringLiteral("type"), comment.type()}};
    putString(map, QStringLiteral("text"), comment.text());
    putString(map, QStringLiteral("childMindMapNote"), idOf(comment.childMindMapNote()));
    putString(map, QStringLiteral("excerptNote"), idOf(comment.excerptNote()));
    putString(map, QStringLiteral("linkNote"), idOf(comment.linkNote()));
    if (QlMedia *audio = comment.audioAsset())
        putString(map, QStringLiteral("audioAsset"), audio->allPathFile());
    return map;
}

QVariantMap link(const QlLink &link)
{
    QVariantMap map{{QStringLiteral("linkIndex"), link.linkIndex()},
                    {QStringLiteral("summary"), link.summary()},
                    {QStringLiteral("annotationText"), link.annotationText()}};
    // A link whose target cannot be found still gets a dictionary, just without "linkNote".
    putString(map, QStringLiteral("linkNote"), idOf(link.linkNote()));
    return map;
}

// Copies the three known keys and drops the rest. A missing "summary" is answered as false, so the
// entries have the same shape.
QVariantMap linkEntry(const QVariantMap &entry)
{
    return {{QStringLiteral("noteid"), entry.value(QStringLiteral("noteid")).toString()},
            {QStringLiteral("linktext"), entry.value(QStringLiteral("linktext")).toString()},
            {QStringLiteral("summary"), entry.value(QStringLiteral("summary")).toBool()}};
}

} // namespace scriptprops
