// SPDX-License-Identifier: AGPL-3.0-or-later
// The shared editor's fields and the comment edit protocol: the three operations that add,
// change or remove one comment entry, and their common tail (undo group, sync mark, callbacks,
// refresh notifications, hashtag rebuild).
#include "editor/NotePopoverEditor.h"

#include "editor/EditorUndoNames.h"
#include "editor/NoteEditViewController.h"
#include "editor/NoteEditorServices.h"

#include <app/QlCoachTaskManager.h>
#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <reader/BookViewController.h>

#include <QDateTime>
#include <QImage>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextDocument>
#include <QWidget>

// Each save call takes the new content of one comment and compares it with the entry at the
// current index in the note's list. From that it decides to append, replace, remove or do nothing.
// The three setters share this decision and differ in how they build an entry and in what they do
// with link entries. When something changes, they hand a complete new list to one commit step,
// which writes it in an undo group, calls the delegate and posts the notifications. The current
// note and index are shared state, so both must be set before a save.
Q_LOGGING_CATEGORY(lcEditorProtocol, "editor.protocol")

namespace {

// These strings are the keys and type values of the entries in a note's comment list, so renaming
// one leaves existing entries unrecognised. The text, hand and audio keys also serve as the kind
// passed to announceNewComment. In a stored entry the audio key holds a hash, while in the map
// given to setCurrentNoteAudio it holds the bytes themselves.
const QString kType = QStringLiteral("type");
const QString kText = QStringLiteral("text");
const QString kHtml = QStringLiteral("html");
const QString kRtf = QStringLiteral("rtf");
const QString kHtmlSize = QStringLiteral("htmlSize");
const QString kAuthor = QStringLiteral("author");
const QString kPaint = QStringLiteral("paint");
const QString kSize = QStringLiteral("size");
const QString kPdfRect = QStringLiteral("pdf_rect");
const QString kPdfPage = QStringLiteral("pdf_page");
const QString kHand = QStringLiteral("hand");
const QString kAudio = QStringLiteral("audio");
const QString kCompressed = QStringLiteral("compressed");
const QString kQHText = QStringLiteral("q_htext");
const QString kQHPic = QStringLiteral("q_hpic");
const QString kTextNote = QStringLiteral("TextNote");
const QString kHtmlNote = QStringLiteral("HtmlNote");
const QString kPaintNote = QStringLiteral("PaintNote");
const QString kAudioNote = QStringLiteral("AudioNote");
const QString kLinkNote = QStringLiteral("LinkNote");

// The keys that hold a comment's content, of any kind. A changed comment is rebuilt from its
// new content; every other key of the old entry (its author, add-on tag, media list, card
// strokes and masks drawn over a picture…) stays with it.
const QStringList &contentKeys()
{
    // A key that only one kind of entry uses must be listed too. Otherwise it would survive a
    // change of kind, such as a page rectangle left on an entry that has become audio.
    static const QStringList keys{kType,
                                  kText,
                                  kHtml,
                                  kRtf,
                                  kHtmlSize,
                                  kPaint,
                                  kSize,
                                  kPdfRect,
                                  kPdfPage,
                                  kHand,
                                  QStringLiteral("paintPdfAll"),
                                  QStringLiteral("sizePdfAll"),
                                  kAudio,
                                  kCompressed,
                                  QStringLiteral("mp3"),
                                  kQHText,
                                  kQHPic,
                                  QStringLiteral("noteid")};
    return keys;
}

// The old entry without its content: the base a changed entry is built on.
QVariantMap keptKeys(const QVariantMap &old)
{
    // For example, an entry with type TextNote, text "a" and author "x" comes back with only the
    // author. Changed entries therefore keep their first author, and addAuthor runs only for new
    // ones.
    QVariantMap kept = old;
    for (const QString &key : contentKeys())
        kept.remove(key);
    return kept;
}

bool hasMathTex(const QString &html)
{
    static const QRegularExpression re(
        QStringLiteral("<\\s*span\\s+class\\s*=\\s*(\"math-tex\")|('math-tex')\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(html).hasMatch();
}

// The whole of the HTML as RTF data; empty when there is none to make (no HTML, or formulas,
// which RTF cannot hold).
QByteArray rtfFromHtml(const QString &html)
{
    if (html.isEmpty() || hasMathTex(html))
        return {};
    // QTextDocument understands a subset of HTML, so the RTF carries only what survives that
    // parse. The caller stores the HTML unaltered beside it.
    QTextDocument document;
    document.setHtml(html);
    return Rtf::write(fromTextDocument(document));
}

// Null and empty HTML both mean "no HTML".
bool sameHtml(const QString &a, const QString &b)
{
    // Qt's == already treats null and empty strings as equal. The branch spells out the rule that
    // two missing forms match and that one missing form differs from any real HTML.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return a == b;
}

// Adds the author of an edit of this note to a comment entry, when there is one.
void addAuthor(QVariantMap &entry, QlBookNote *note)
{
    const QString author = BookViewController::authorOfEdit(note->author());
    if (!author.isEmpty())
        entry.insert(kAuthor, author);
}

void analyticsEvent(const QString &name, const QString &kind)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(name, {{QStringLiteral("kind"), kind}});
}

void post(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

NotePopoverEditor *NotePopoverEditor::sharedInstance()
{
    // The application object owns the editor and deletes it, and QPointer then turns null by
    // itself. A later call therefore makes a fresh editor and does not return a dangling pointer.
    static QPointer<NotePopoverEditor> shared;
    if (!shared)
        shared = new NotePopoverEditor(QCoreApplication::instance());
    return shared;
}

NotePopoverEditor::NotePopoverEditor(QObject *parent)
    : QObject(parent)
{
    // The handlers capture this, so the destructor has to remove the observer. The null third
    // argument sets no particular sender.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("AudioFileRecorded"), nullptr,
                        [this](const Notification &n) { audioFileRecorded(n); });
    center->addObserver(this, QStringLiteral("SaveTextNote"), nullptr,
                        [this](const Notification &n) { saveTextNote(n); });
    center->addObserver(this, QStringLiteral("InputSuggestion"), nullptr,
                        [this](const Notification &n) { inputSuggestion(n); });
    // "EscapeCommand" has no effect here: the popup note editor closes the editor itself.
}

NotePopoverEditor::~NotePopoverEditor()
{
    // The delayed hashtag update captures this as well, so pending calls must be cancelled before
    // the object goes away.
    DelayedCall::cancelAll(this);
    removeDimmingLayer();
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QWidget *NotePopoverEditor::view() const
{
    return m_view;
}

void NotePopoverEditor::setView(QWidget *view)
{
    m_view = view;
}

QWidget *NotePopoverEditor::window() const
{
    // Null without a view. The result picks the undo manager in commitComments and is passed on
    // when a new excerpt note is made.
    return m_view ? m_view->window() : nullptr;
}

NotePopoverEditorDelegate *NotePopoverEditor::delegate() const
{
    // The cast yields null both when there is no target and when the target does not implement the
    // delegate interface, so callers need only one null check.
    return dynamic_cast<NotePopoverEditorDelegate *>(m_target.data());
}

// False for a missing note as well as a deleted one, but only the deleted case is logged.
bool NotePopoverEditor::noteAlive() const
{
    // A note deleted meanwhile (another window, a sync) takes no comment.
    if (m_note && m_note->isDeleted())
        qCInfo(lcEditorProtocol) << "note gone, comment not saved";
    return m_note && !m_note->isDeleted();
}

bool NotePopoverEditor::validIndex() const
{
    // With three comments, indexes 0 to 2 are valid. An index of -1 or 3 makes the setters treat
    // the content as a new comment, not as a change.
    return m_note && m_currentNoteLinkIndex >= 0 &&
           m_currentNoteLinkIndex < int(m_note->notes().size());
}

// ----- Follow-up steps -----

void NotePopoverEditor::setSyncDirty()
{
    // Marks the whole topic as dirty, not just the note, and stamps the note with the current
    // time. Does nothing without a note.
    if (!m_note)
        return;
    m_note->setNote_date(QDateTime::currentDateTimeUtc());
    QlModelTool::sharedInstance()->setTopicDirty(m_note->topicid());
}

void NotePopoverEditor::refreshDB()
{
    if (!m_note)
        return;
    // The note notification lets receivers update a single note, while the second one concerns the
    // whole topic. Both are sent with the editor's view as their object.
    post(QStringLiteral("ReloadDigestNotes"), m_view,
         {{QStringLiteral("note"), QVariant::fromValue(m_note)},
          {QStringLiteral("noteid"), m_note->noteid()},
          {QStringLiteral("command"), QStringLiteral("modify")}});
    post(QStringLiteral("RefreshAfterDBChange"), m_view,
         {{QStringLiteral("topicid"), m_note->topicid()}});
}

void NotePopoverEditor::UpdateHashtags()
{
    post(QStringLiteral("UpdateHashtags"), m_view);
}

// ----- The common tail -----

void NotePopoverEditor::announceNewComment(const QString &kind)
{
    // Called by the setters before commitComments stores the list. A receiver of this notification
    // must not count on finding the new entry in the note yet.
    QlCoachTaskManager &coach = *QlCoachTaskManager::sharedInstance();
    coach.setTaskNoteCommentCount(coach.taskNoteCommentCount() + 1);
    post(QStringLiteral("CreateSubNote"), m_view,
         {{QStringLiteral("note"), QVariant::fromValue(m_note)},
          {QStringLiteral("noteid"), m_note->noteid()},
          {QStringLiteral("type"), kind}});
}

// Needs a non-null note and a real change: any value other than Add or Change is named as a
// removal, so callers return early while the change is still None. The callback runs before this
// function returns and is not kept, which is why the setters may capture their locals by
// reference.
void NotePopoverEditor::commitComments(
    Change change, const QVariantList &list, const QDateTime &date,
    const std::function<void(NotePopoverEditorDelegate *)> &notify)
{
    const QString &name = change == Change::Add      ? EditorUndoNames::addSubNote
                          : change == Change::Change ? EditorUndoNames::chgSubNote
                                                     : EditorUndoNames::delSubNote;
    m_lastUndoGroup = name;
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
    const QString topicid = m_note->topicid();
    QlTopic *topic = tool->getTopicFromId(topicid);
    // The hashtag state has to be read before the list is replaced, because the check at the end
    // compares against it. A topic that is not found counts as having no tags.
    const qsizetype tagsBefore = topic ? topic->hashtags().size() : 0;
    const QStringList noteTagsBefore = m_note->hashtags();

    QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(window());
    // The list and the date are written in the same group, so one undo step covers both.
    undo->beginUndoGroup(
        name, {{QStringLiteral("noteid"), m_note->noteid()}, {QStringLiteral("topicid"), topicid}});
    m_note->setNotesAndUpdateMediaList(list);
    m_note->setNote_date(date);
    undo->endUndoGroup();

    // The sync mark and the delegate call come after the write, so both work on the updated note.
    // The delegate is told before the refresh notifications go out.
    setSyncDirty();
    if (NotePopoverEditorDelegate *d = delegate())
        notify(d);
    refreshDB();

    // Looked up again, as the write and the callbacks have run since the first lookup. Growth of
    // the count, say from 5 tags to 6, shows a new tag. A removed tag cannot be seen that way, so
    // the note is asked about it separately.
    topic = tool->getTopicFromId(topicid);
    // A tag new to the notebook, or one taken off the note: the notebook's list follows.
    if (topic && (topic->hashtags().size() > tagsBefore || m_note->tookHashtagOff(noteTagsBefore))) {
        tool->clearHashtagsOfTopic(topicid);
        tool->savedb();
        // The rebuild is announced later, after the cleared list has been saved, and is tied to
        // this object so that the destructor can cancel it.
        DelayedCall::perform(this, QStringLiteral("UpdateHashtags"), 2000,
                             [this] { UpdateHashtags(); });
    }
}

// ----- Text -----

void NotePopoverEditor::setCurrentNoteTextHtmlSize(const QString &text, const QString &html,
                                                   QSizeF size)
{
    // Cleared first, so after a call that changed nothing the name is empty. Only commitComments
    // fills it again.
    m_lastUndoGroup.clear();
    if (!noteAlive())
        return;
    const QDateTime date = QDateTime::currentDateTimeUtc();
    const QByteArray rtf = rtfFromHtml(html);
    // This is a working copy. Edits to it do not reach the note until commitComments hands the
    // whole list back.
    QVariantList list = m_note->notes();
    const bool valid = validIndex();
    const bool hasText = !text.isEmpty();

    // A new text entry on the base of the kept keys.
    auto textEntry = [&](QVariantMap entry) {
        // The HTML decides the type, so a plain comment that gains formatting turns from TextNote
        // into HtmlNote, and back when the formatting goes. The RTF key is left out when no RTF
        // could be made, and since the base has lost its content keys, no outdated RTF can remain.
        if (!html.isEmpty()) {
            entry.insert(kType, kHtmlNote);
            entry.insert(kText, text);
            entry.insert(kHtml, html);
            entry.insert(kHtmlSize, size);
            if (!rtf.isEmpty())
                entry.insert(kRtf, rtf);
        } else {
            // An add-on's tag and the media list belong to rich content only.
            entry.remove(QStringLiteral("tag"));
            entry.remove(QStringLiteral("medialst"));
            entry.insert(kType, kTextNote);
            entry.insert(kText, text);
        }
        return entry;
    };

    // A valid index with text changes that entry and a valid index without text removes it. Text
    // without a valid index adds an entry, and neither means there is nothing to do. A change that
    // would store the same content returns before any undo group is opened.
    Change change = Change::None;
    if (valid && hasText) {
        const QVariantMap old = list.at(m_currentNoteLinkIndex).toMap();
        const QString type = old.value(kType).toString();
        // A link keeps its type and its other keys, because only the excerpt text shown for it is
        // edited. Passing it through keptKeys would strip the note id and picture that belong to
        // the link.
        if (type == kLinkNote) {
            if (old.value(kQHText).toString() == text &&
                sameHtml(html, old.value(kHtml).toString()))
                return;
            QVariantMap entry = old;
            entry.insert(kQHText, text);
            // The linked excerpt's rich form follows the edit: new HTML replaces it, a plain
            // edit drops it, so the shown text is always the text just saved.
            entry.remove(kRtf);
            if (html.isEmpty())
                entry.remove(kHtml);
            else
                entry.insert(kHtml, html);
            if (!html.isEmpty() && !rtf.isEmpty())
                entry.insert(kRtf, rtf);
            list[m_currentNoteLinkIndex] = entry;
        } else {
            // The type is compared too, so an entry of another kind is converted even if its text
            // happens to match.
            if ((type == kTextNote || type == kHtmlNote) && old.value(kText).toString() == text &&
                sameHtml(html, old.value(kHtml).toString()))
                return;
            list[m_currentNoteLinkIndex] = textEntry(keptKeys(old));
        }
        change = Change::Change;
    } else if (valid) {
        // Empty text removes the entry whatever its kind, including a link with its picture.
        list.removeAt(m_currentNoteLinkIndex);
        change = Change::Remove;
    } else if (hasText) {
        QVariantMap entry;
        addAuthor(entry, m_note);
        list.append(textEntry(entry));
        // The index moves to the appended entry, so saving again changes this comment and does not
        // add a second one.
        m_currentNoteLinkIndex = int(list.size()) - 1;
        announceNewComment(kText);
        change = Change::Add;
    } else {
        return;
    }

    // Taken after the index has been updated, so for an added comment the delegate receives its
    // new position. After a removal it receives the position the entry used to have.
    const QString noteId = m_popoverEditNoteId;
    const int index = m_currentNoteLinkIndex;
    commitComments(change, list, date, [&](NotePopoverEditorDelegate *d) {
        d->setCurrentNoteTextHtmlNoteIdCurrentIndex(text, html, noteId, index);
    });
}

// ----- Pictures -----

void NotePopoverEditor::setCurrentNoteImage(const QVariantMap &picture)
{
    m_lastUndoGroup.clear();
    // Unlike text and audio, a picture may arrive without a current note, since one can be made
    // for it further down. Only a note that exists but is deleted stops the call here.
    if (m_note && !noteAlive())
        return;
    const QDateTime date = QDateTime::currentDateTimeUtc();
    const QImage image = picture.value(QStringLiteral("uiImage")).value<QImage>();
    QByteArray png;
    QString hash;
    // The hash of the PNG data is both the key the picture is stored under and the value compared
    // to detect an unchanged picture. A null image leaves the hash empty, which later means "no
    // picture".
    if (!image.isNull()) {
        png = Archive::imagePng(image);
        hash = QlDocIdentity::dataMD5(png);
    }
    const bool hasPicture = !hash.isEmpty();
    const bool valid = validIndex();
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();

    // A new picture entry on the base of the kept keys; stores the picture.
    auto paintEntry = [&](QVariantMap entry, bool withAuthor) {
        // The entry refers to the picture only by hash, so the data is stored before the entry is
        // put to use.
        tool->setMediaForHash(png, hash);
        entry.insert(kType, kPaintNote);
        entry.insert(kPaint, hash);
        // This is the size in the image's own pixels, separate from the rectangle on the page.
        entry.insert(kSize, QSizeF(image.size()));
        const bool onPdf = picture.contains(kPdfRect);
        if (onPdf) {
            entry.insert(kPdfRect, picture.value(kPdfRect));
            entry.insert(kPdfPage, picture.value(kPdfPage));
        }
        if (withAuthor)
            addAuthor(entry, m_note);
        if (picture.contains(kHand))
            entry.insert(kHand, picture.value(kHand));
        if (onPdf) {
            // The loader is given the entry itself, so the picture, rectangle and page must
            // already be in it. When it returns no image, the two extra keys are simply left out.
            const QImage all =
                NoteEditorServices::loadImageFromPaintNote(tool.get(), entry, m_note->bookmd5());
            if (!all.isNull()) {
                const QByteArray allPng = Archive::imagePng(all);
                const QString allHash = QlDocIdentity::dataMD5(allPng);
                tool->setMediaForHash(allPng, allHash);
                entry.insert(QStringLiteral("paintPdfAll"), allHash);
                entry.insert(QStringLiteral("sizePdfAll"), QSizeF(all.size()));
            }
        }
        return entry;
    };

    QVariantList list = m_note ? m_note->notes() : QVariantList();
    Change change = Change::None;
    if (valid && hasPicture) {
        const QVariantMap old = list.at(m_currentNoteLinkIndex).toMap();
        const QString type = old.value(kType).toString();
        if (type == kLinkNote) {
            // Only the picture hash inside the nested map is replaced. The link's text and the
            // other keys of that map stay as they were.
            QVariantMap qhpic = old.value(kQHPic).toMap();
            if (qhpic.value(kPaint).toString() == hash)
                return;
            tool->setMediaForHash(png, hash);
            qhpic.insert(kPaint, hash);
            QVariantMap entry = old;
            entry.insert(kQHPic, qhpic);
            list[m_currentNoteLinkIndex] = entry;
        } else {
            // A new picture over a text or audio entry converts it, while the same picture on a
            // picture entry ends the call without an undo step.
            if (type == kPaintNote && old.value(kPaint).toString() == hash)
                return;
            list[m_currentNoteLinkIndex] = paintEntry(keptKeys(old), false);
        }
        change = Change::Change;
    } else if (valid) {
        list.removeAt(m_currentNoteLinkIndex);
        change = Change::Remove;
    } else if (hasPicture) {
        if (!m_note) {
            // A picture drawn over a page region without a note: the excerpt of that region,
            // widened by the picture's margin, becomes the note.
            if (!picture.contains(kPdfRect) || !picture.contains(kPdfPage))
                return;
            const QRectF rect = picture.value(kPdfRect).toRectF();
            // Both are above zero here because a hash exists only for a non-null image, so the
            // divisions below are sound.
            const double w = image.width();
            const double h = image.height();
            const QSizeF grown = NoteEditorServices::GetPanitNoteImageSize(w, h);
            // Converts the growth from image pixels to page units and splits it between both
            // sides. If a 200 pixel wide image grows to 240 and covers 100 units of the page, dx
            // is 40 * 100 / 200 / 2 = 10, and the region becomes 120 wide, the same 1.2 ratio.
            const double dx = (grown.width() - w) * rect.width() / w / 2;
            const double dy = (grown.height() - h) * rect.height() / h / 2;
            QlBookNote *made = NoteEditorServices::makeExcerptNote(
                window(), rect.adjusted(-dx, -dy, dx, dy), picture.value(kPdfPage).toInt());
            if (!made)
                return;
            // The new note becomes the current one before the entry is built, since the author and
            // the book lookup both read it. The list is reloaded from it so that comments it
            // already has are kept.
            m_note = made;
            m_popoverEditNoteId = made->noteid();
            list = made->notes();
        }
        list.append(paintEntry(QVariantMap(), true));
        m_currentNoteLinkIndex = int(list.size()) - 1;
        const bool hand = picture.contains(kHand);
        // The two reports rank the cases differently. A hand-drawn picture with a page rectangle
        // is announced as "hand" but counted as "handwritingOnPdf".
        announceNewComment(hand ? kHand : QStringLiteral("picture"));
        analyticsEvent(QStringLiteral("AddPictureComment"), picture.contains(kPdfRect)
                                                                ? QStringLiteral("handwritingOnPdf")
                                                            : hand ? QStringLiteral("handwriting")
                                                                   : QStringLiteral("picture"));
        change = Change::Add;
    } else {
        return;
    }

    const QString noteId = m_popoverEditNoteId;
    const int index = m_currentNoteLinkIndex;
    commitComments(change, list, date, [&](NotePopoverEditorDelegate *d) {
        d->setCurrentNoteImageNoteIdCurrentIndex(hash, noteId, index);
    });
}

// ----- Audio -----

void NotePopoverEditor::setCurrentNoteAudio(const QVariantMap &audio)
{
    // Follows the same decision as the text setter, with the hash of the audio bytes standing for
    // the content. Empty bytes give an empty hash and so count as no audio.
    m_lastUndoGroup.clear();
    if (!noteAlive())
        return;
    const QDateTime date = QDateTime::currentDateTimeUtc();
    const QByteArray bytes = audio.value(kAudio).toByteArray();
    const QString hash = bytes.isEmpty() ? QString() : QlDocIdentity::dataMD5(bytes);
    const bool hasAudio = !hash.isEmpty();
    const bool valid = validIndex();
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();

    auto audioEntry = [&](QVariantMap entry) {
        tool->setMediaForHash(bytes, hash);
        entry.insert(kType, kAudioNote);
        entry.insert(kAudio, hash);
        // The key is written only if the caller supplied it, so an entry without it differs from
        // one marked false.
        if (audio.contains(kCompressed))
            entry.insert(kCompressed, audio.value(kCompressed).toBool());
        return entry;
    };

    QVariantList list = m_note->notes();
    Change change = Change::None;
    if (valid && hasAudio) {
        const QVariantMap old = list.at(m_currentNoteLinkIndex).toMap();
        // Links get no special handling here. Audio saved over a link replaces it with an audio
        // entry, and the linked text, picture and note id are dropped by keptKeys.
        if (old.value(kType).toString() == kAudioNote && old.value(kAudio).toString() == hash)
            return;
        list[m_currentNoteLinkIndex] = audioEntry(keptKeys(old));
        change = Change::Change;
    } else if (valid) {
        list.removeAt(m_currentNoteLinkIndex);
        change = Change::Remove;
    } else if (hasAudio) {
        QVariantMap entry;
        addAuthor(entry, m_note);
        list.append(audioEntry(entry));
        m_currentNoteLinkIndex = int(list.size()) - 1;
        announceNewComment(kAudio);
        analyticsEvent(QStringLiteral("AddAudioComment"), kAudio);
        change = Change::Add;
    } else {
        return;
    }

    // After a removal the hash passed to the delegate is empty, which tells it apart from an added
    // or changed recording.
    const QString noteId = m_popoverEditNoteId;
    const int index = m_currentNoteLinkIndex;
    commitComments(change, list, date, [&](NotePopoverEditorDelegate *d) {
        d->setCurrentNoteAudioNoteIdCurrentIndex(hash, noteId, index);
    });
}
