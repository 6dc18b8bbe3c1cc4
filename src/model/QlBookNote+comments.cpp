// SPDX-License-Identifier: AGPL-3.0-or-later
// The comment list of a note: accessors (with the merged view of a reference note), appending
// and removing comments, and the rebuild of `media_list`, `notes_text` and the notebook's
// hashtags that follows every change.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlLinkNoteEntry_p.h"
#include "QlModelToolApi.h"
#include "QlTopic.h"

#include <platform/text/HtmlText.h>

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using modelkeys::kType;
using modelkeys::kNoteid;
using modelkeys::kText;
using modelkeys::kLinkNote;
using modelkeys::kTextNote;
using modelkeys::kHtmlNote;
using modelkeys::kPaintNote;
// Treats a note's comments as a list of maps whose type entry decides how each is read. The append
// and remove methods take the list from notes(), change that copy and pass it to
// setNotesAndUpdateMediaList(), which stores it and has updateMediaList() derive the dependent
// fields again. For a reference note, mergedReferenceNotes() builds one list from two records and
// splitReferenceNotes() divides such a list again. transLinkNote() turns a text comment that links
// to a note into a link entry; the merge, the note text and the counts all rely on it.
const QString kAudioNote = QStringLiteral("AudioNote");
const QString kSketchNote = QStringLiteral("SketchNote");

using modelkeys::isString;

// Keeps list order and duplicates; a link entry without a note id is skipped.
QStringList linkNoteIds(const QVariantList &list)
{
    QStringList ids;
    for (const QVariant &v : list) {
        const QVariantMap m = v.toMap();
        // Looked up in place: a page's ink holds thousands of entries, none of them links.
        const auto type = m.constFind(kType);
        if (type == m.cend() || type->toString() != kLinkNote)
            continue;
        if (const auto id = m.constFind(kNoteid); id != m.cend())
            ids << id->toString();
    }
    return ids;
}

// Excerpt text without its emphasis markers.
QString plainExcerpt(const QString &text)
{
    QString out = text;
    return out.remove(QStringLiteral("**"));
}

bool isHashtagWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char(':');
}

// Hashtags of a text in order: a "#" at the start or after a non-word character, followed by
// at least one word character (letters, marks, digits, '_' and ':').
QStringList scanHashtags(const QString &text)
{
    QStringList tags;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('#'))
            continue;
        // Refuses a "#" inside a word, so "a#b" has no tag.
        if (i > 0 && isHashtagWordChar(text.at(i - 1)))
            continue;
        int end = i + 1;
        while (end < text.size() && isHashtagWordChar(text.at(end)))
            ++end;
        if (end > i + 1)
            tags << text.mid(i, end - i);
        // One back, because the loop adds one. In "#a#b" the scan goes on at the second "#", which
        // is refused as it follows a word character; in "##a" the first "#" yields nothing and the
        // second gives "#a".
        i = end - 1;
    }
    return tags;
}

// Puts a dash after each value, the last one included: "a" and "b" give "a-b-". An unset value
// adds nothing, not even the dash.
void appendMedia(QString &out, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return;
    const QString s = value.toString();
    out += s;
    out += QLatin1Char('-');
}

// For fields that may hold something other than a string: such a value is passed over instead of
// being converted to text.
void appendMediaString(QString &out, const QVariant &value)
{
    if (isString(value))
        appendMedia(out, value);
}

} // namespace

QVariantList QlBookNote::notes()
{
    return valueForKey(QStringLiteral("notes")).toList();
}

void QlBookNote::setNotes(const QVariantList &list)
{
    // An empty list is stored as no value at all.
    setValueForKey(QStringLiteral("notes"), list.isEmpty() ? QVariant() : QVariant(list));
}

// Lists the referenced note's comments first, without its note links, and then the note links held
// by this note itself. Own entries of other kinds are not shown, which matches
// splitReferenceNotes(): it leaves only note links in this record.
QVariantList QlBookNote::mergedReferenceNotes()
{
    const QVariantList own = primitiveValue(QStringLiteral("notes")).toList();
    // The notes merging on this thread, so a note reached again through the notes it shows
    // answers its own list: a list of the few in a merge, not a flag on every note's record.
    thread_local std::vector<const QlBookNote *> merging;
    if (std::find(merging.begin(), merging.end(), this) != merging.end())
        return own;
    merging.push_back(this);
    // Pops on every way out. Nested merges finish in reverse order, so the last element is this
    // note by then.
    const auto done = qScopeGuard([] { merging.pop_back(); });
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    const QString myId = primitiveValue(QStringLiteral("noteid")).toString();
    const QString myTopic = primitiveValue(QStringLiteral("topicid")).toString();
    QVariantList merged;
    for (const QVariant &v : m_refNote->notes()) {
        const QVariantMap entry = v.toMap();
        if (transLinkNote(entry) != entry)
            continue; // note links belong to the notebook of the note holding them
        if (entry.value(kType).toString() == kLinkNote && lookup) {
            QlBookNote *linked = lookup->getNoteFromId(entry.value(kNoteid).toString());
            // Copies are searched by the id of the original, so a link to a reference note is
            // first followed to the note it refers to.
            if (linked && linked->refNote())
                linked = linked->refNote();
            QVariantMap replaced;
            if (linked) {
                for (QlBookNote *copy : lookup->getNotesByEvernoteId(linked->noteid())) {
                    // Picks the copy that is grouped under this note in this notebook. If the
                    // referenced note links to A and this note has its own copy A2 of it, the
                    // merged entry carries the id of A2.
                    if (copy->groupnoteid() == myId && copy->topicid() == myTopic) {
                        if (!copy->noteid().isEmpty()) {
                            replaced = entry;
                            replaced.insert(kNoteid, copy->noteid());
                        }
                        // The first matching copy decides; if its id is empty, the entry keeps the
                        // original link.
                        break;
                    }
                }
            }
            merged << (replaced.isEmpty() ? entry : replaced);
            continue;
        }
        merged << entry;
    }
    for (const QVariant &v : own) {
        const QVariantMap entry = v.toMap();
        if (transLinkNote(entry) != entry)
            merged << entry;
    }
    return merged;
}

// Divides a merged list between the two records. From a comment T and a note link L of this note,
// T goes to the referenced note and L stays here.
void QlBookNote::splitReferenceNotes(const QVariantList &list)
{
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    QVariantList targetList;
    // The referenced note's own note links are missing from a merged list, so they are collected
    // from its stored list first; without this step the write below would erase them. They end up
    // ahead of the other comments.
    for (const QVariant &v : m_refNote->primitiveValue(QStringLiteral("notes")).toList()) {
        if (m_refNote->transLinkNote(v.toMap()) != v.toMap())
            targetList << v;
    }
    QVariantList ownList;
    for (const QVariant &v : list) {
        QVariantMap entry = v.toMap();
        if (transLinkNote(entry) != entry) {
            ownList << entry;
            continue;
        }
        if (entry.value(kType).toString() == kLinkNote && lookup) {
            QlBookNote *linked = lookup->getNoteFromId(entry.value(kNoteid).toString());
            if (linked) {
                linked->switchReference();
                // Reverses the id swap of mergedReferenceNotes(): the id of a copy becomes that of
                // its original again, so the referenced note does not point into this notebook.
                if (linked->refNote())
                    entry.insert(kNoteid, linked->refNote()->noteid());
            }
        }
        targetList << entry;
    }
    m_refNote->setNotes(targetList);
    // Naming the base class bypasses an override of setValueForKey(), so this part goes directly
    // into the record.
    store::Record::setValueForKey(QStringLiteral("notes"),
                                  ownList.isEmpty() ? QVariant() : QVariant(ownList));
}

void QlBookNote::setNotesAndUpdateMediaList(const QVariantList &list, bool clear)
{
    // Only links the list had can be dropped from it.
    const QStringList before = clear ? linkNoteIds(notes()) : QStringList();
    setNotes(list);
    if (!before.isEmpty()) {
        // Read back instead of taken from the argument, so that both sides of the comparison have
        // the form notes() returns.
        const QStringList afterList = linkNoteIds(notes());
        const QSet<QString> after(afterList.begin(), afterList.end());
        const std::shared_ptr<QlModelToolApi> lookup = tool();
        // With `clear` set, going from links A and B to B alone deletes note A, after emptying its
        // group id. A link that is still present somewhere in the new list is kept.
        for (const QString &id : before) {
            if (after.contains(id) || !lookup)
                continue;
            if (QlBookNote *dropped = lookup->getNoteFromId(id)) {
                dropped->setGroupnoteid({});
                lookup->deleteBookNote(id);
            }
        }
    }
    updateMediaList();
}

// Stores the list without rebuilding `media_list`, `notes_text` or the hashtags. It suits only
// changes that leave all three as they were; otherwise they stay out of date until the next
// updateMediaList(). An emptied list takes the full route, because its media and text are gone.
void QlBookNote::setNotesChangingStrokesOnly(const QVariantList &list)
{
    if (list.isEmpty()) {
        setNotesAndUpdateMediaList(list);
        return;
    }
    setNotes(list);
}

// Joins the media references in a fixed order: highlights, comments, picture, then the recognition
// media. A highlight with paint "p1" and an audio comment with audio "a1" give "p1-a1-". A new
// comment type that holds media needs a branch here, or its media stays off the list.
QString QlBookNote::mediaListOf(const QVariantList &highlightList, const QVariantList &list, const QVariantMap &pic,
                                const QVariant &recognizeMedia)
{
    QString media;
    for (const QVariant &v : highlightList) {
        const QVariantMap h = v.toMap();
        appendMedia(media, h.value(QStringLiteral("paint")));
        appendMedia(media, h.value(QStringLiteral("coords_hash")));
        appendMedia(media, h.value(QStringLiteral("video")));
    }
    for (const QVariant &v : list) {
        const QVariantMap c = v.toMap();
        const QString type = c.value(kType).toString();
        if (type == kHtmlNote) {
            for (const QVariant &m : c.value(QStringLiteral("medialst")).toList())
                appendMedia(media, m.toMap().value(QStringLiteral("hash")));
        } else if (type == kPaintNote) {
            appendMedia(media, c.value(QStringLiteral("paint")));
            appendMedia(media, c.value(QStringLiteral("paintPdfAll")));
            appendMediaString(media, c.value(QStringLiteral("strokes")));
            appendMedia(media, c.value(QStringLiteral("drawing")));
        } else if (type == kAudioNote) {
            appendMedia(media, c.value(QStringLiteral("audio")));
            appendMedia(media, c.value(QStringLiteral("actions")));
        } else if (type == kLinkNote && c.contains(QStringLiteral("q_hpic"))) {
            // The entry carries the picture of the linked note, so that picture's media count as
            // used by this note too.
            const QVariantMap linkPic = c.value(QStringLiteral("q_hpic")).toMap();
            appendMedia(media, linkPic.value(QStringLiteral("paint")));
            appendMedia(media, linkPic.value(QStringLiteral("video")));
            appendMedia(media, linkPic.value(QStringLiteral("mask")));
            appendMediaString(media, linkPic.value(QStringLiteral("strokes")));
            appendMedia(media, linkPic.value(QStringLiteral("drawing")));
        } else if (type == kSketchNote &&
                   c.value(QStringLiteral("subType")).toString() == QLatin1String("PKDrawing")) {
            appendMedia(media, c.value(QStringLiteral("drawing")));
        }
    }
    if (pic.contains(QStringLiteral("paint"))) {
        appendMedia(media, pic.value(QStringLiteral("paint")));
        appendMedia(media, pic.value(QStringLiteral("mask")));
        appendMedia(media, pic.value(QStringLiteral("video")));
        appendMediaString(media, pic.value(QStringLiteral("strokes")));
        appendMedia(media, pic.value(QStringLiteral("drawing")));
    } else {
        // A clip embedded on a text excerpt has no picture beside it; left off the list, the
        // clean-up of unused media would delete it.
        appendMedia(media, pic.value(QStringLiteral("video")));
    }
    appendMedia(media, recognizeMedia);
    return media;
}

// Must follow any change to the comments, the highlights or the picture, as all of them feed
// `media_list`. The text is computed once and serves both `notes_text` and the hashtags.
void QlBookNote::updateMediaList()
{
    const QVariantList list = notes();
    const QString media = mediaListOf(highlights(), list, highlight_pic(), valueForKey(QStringLiteral("recognize_media")));
    const QVariant stored = valueForKey(QStringLiteral("notes"));
    // Turns a stored empty list into no value, the form setNotes() uses for a note without
    // comments.
    if (stored.isValid() && list.isEmpty())
        setNotes({});
    setValueForKey(QStringLiteral("media_list"), media);
    const QString text = getNoteText();
    setValueForKey(QStringLiteral("notes_text"), text);
    updateTopicHashtags(text);
}

// Only adds to the notebook's tags: a tag that leaves the comments stays in the notebook's list,
// since this method looks at one note's text and cannot tell whether another note uses it.
void QlBookNote::updateTopicHashtags(const QString &notesText)
{
    const QStringList found = scanHashtags(notesText);
    if (found.isEmpty())
        return;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    QlTopic *notebook = lookup ? lookup->getTopicFromId(topicid()) : nullptr;
    if (!notebook)
        return;
    static const QRegularExpression separators(QStringLiteral("[\\s\\n]"));
    QStringList tags = notebook->hashtags().split(separators);
    bool added = false;
    for (const QString &tag : found) {
        if (!tags.contains(tag)) {
            tags << tag;
            added = true;
        }
    }
    // Without a new tag the notebook is not written.
    if (!added)
        return;
    QString joined;
    // Splitting an empty string gives one empty piece. Testing `joined` instead of the position
    // drops it: an empty list plus "#a" becomes "#a" with no space in front.
    for (const QString &tag : tags)
        joined = joined.isEmpty() ? tag : joined + QLatin1Char(' ') + tag;
    notebook->setHashtags(joined);
}

// Builds the text stored as `notes_text`, with a blank line between pieces and nothing for empty
// ones. Comments without words, such as audio, add nothing.
QString QlBookNote::getNoteText()
{
    QStringList pieces;
    auto add = [&pieces](const QString &piece) {
        if (!piece.isEmpty())
            pieces << piece;
    };
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        const QString type = c.value(kType).toString();
        // Tags count only in text comments and in HTML comments with an `rtf` entry. Elsewhere the
        // "#" is removed, so updateTopicHashtags() finds no tag there.
        const bool strip =
            !(type == kTextNote || (type == kHtmlNote && c.contains(QStringLiteral("rtf"))));
        const QVariantMap shown = transLinkNote(c, true);
        // A comment that resolves to a link adds two pieces: its text as typed, address included,
        // and below that the linked note's excerpt. allNoteText() takes the address out again.
        if (shown != c && isString(c.value(kText)))
            add(c.value(kText).toString());
        const QString shownType = shown.value(kType).toString();
        QString piece;
        if (shownType == kHtmlNote) {
            if (isString(shown.value(kText)))
                piece = shown.value(kText).toString();
            piece.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
        } else if (shownType == kTextNote) {
            if (isString(shown.value(kText)))
                piece = shown.value(kText).toString();
        } else if (shownType == kLinkNote) {
            piece = plainExcerpt(shown.value(QStringLiteral("q_htext")).toString());
            // The linked note's words are shown here, its tags are its own: counted here they
            // became this note's tags, which no edit of this note could take away.
            piece.remove(QLatin1Char('#'));
        }
        if (strip)
            piece.remove(QLatin1Char('#'));
        add(piece);
    }
    return pieces.join(QStringLiteral("\n\n"));
}

// Chooses what stands for this note where another note links to it. With both text and picture,
// `textFirst` decides; with one of them, that one is used; with neither, the title. A note that
// has none of the three gives an invalid value.
QVariant QlBookNote::questionPart(bool textFirst)
{
    const QString text = highlight_text();
    const QVariantMap pic = highlight_pic();
    const bool hasPicture = pic.contains(QStringLiteral("paint")) ||
                            pic.contains(QStringLiteral("drawing")) ||
                            pic.contains(QStringLiteral("strokes"));
    if (!text.isEmpty() && (textFirst || !hasPicture))
        return text;
    if (hasPicture)
        return pic;
    const QString title = notetitle();
    return title.isEmpty() ? QVariant() : QVariant(title);
}

// Gives back the entry unchanged unless it is a text comment whose link leads to a note that can
// be found. Callers compare the result with their argument to recognise a note link, so a link to
// a missing note is treated as plain text.
QVariantMap QlBookNote::transLinkNote(const QVariantMap &entry, bool textFirst)
{
    if (entry.value(kType).toString() != kTextNote)
        return entry;
    const QVariant held = entry.value(kText);
    QString text = isString(held) ? held.toString() : QString();
    // Both link forms hold this word: most comments are plain text and need no more.
    if (!text.contains(u"corvanelle"))
        return entry;
    // Folds both schemes into one, so a single pattern and a single prefix length serve below.
    text.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
    if (!text.contains(QLatin1String("corvanelle3app")))
        return entry;
    static const QRegularExpression link(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    const QRegularExpressionMatch match = link.match(text);
    if (!match.hasMatch())
        return entry;
    const bool summaryLink = text.mid(match.capturedEnd()).startsWith(QLatin1String("/summary/0"));
    const QString id = match.captured().mid(int(qstrlen("corvanelle3app://note/")));
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    QlBookNote *linked = lookup ? lookup->getNoteFromId(id) : nullptr;
    if (!linked)
        return entry;
    linked->switchReference();
    const QVariant part = linked->questionPart(textFirst);
    const QVariantMap shown =
        linkNoteEntry(part, id, summaryLink, linked->topicid() != topicid());
    // An empty map falls back to the comment itself, which keeps its text visible.
    return shown.isEmpty() ? entry : shown;
}

void QlBookNote::appendTextComment(const QString &text)
{
    QVariantList list = notes();
    QVariantMap entry{{kText, text}, {kType, kTextNote}};
    const QString author = QlAppServices::instance().authorOfEdit(this);
    if (!author.isEmpty())
        entry.insert(QStringLiteral("author"), author);
    list << entry;
    setNotesAndUpdateMediaList(list);
    setNote_date(QDateTime::currentDateTimeUtc());
    // Marks the notebook as changed and asks for a refresh. appendHtmlComment() and
    // removeCommentByIndex() do neither, so their callers have to see to it.
    if (const std::shared_ptr<QlModelToolApi> lookup = tool())
        lookup->setTopicDirty(topicid());
    QlAppServices::instance().refreshTopic(topicid());
}

void QlBookNote::appendHtmlComment(const QString &html, const QString &text, const QSizeF &size,
                                   const QString &tag)
{
    // Null HTML and a size that is not a number add nothing; an empty string is accepted.
    if (html.isNull() || std::isnan(size.width()) || std::isnan(size.height()))
        return;
    QString body = html;
    // HTML with no tags but breaks and paragraphs is reduced to text, so "a<br>b" is stored as two
    // lines.
    if (testHtmlPlain(body))
        body = processPlainText(body);
    QString plain = text;
    // A null text means that the caller has none, so it is derived from the body. An empty string
    // is kept as given.
    if (plain.isNull())
        plain = testHtmlPlain(body) ? body : processPlainText(body);
    QVariantMap entry{{kText, plain},
                      {QStringLiteral("medialst"), QVariantList()},
                      {QStringLiteral("html"), body},
                      {kType, kHtmlNote}};
    const QString author = QlAppServices::instance().authorOfEdit(this);
    if (!author.isEmpty())
        entry.insert(QStringLiteral("author"), author);
    // A default QSizeF is -1 by -1, so a comment without a size gets no `htmlSize` entry.
    if (size.width() > 0 && size.height() > 0)
        entry.insert(QStringLiteral("htmlSize"), size);
    if (!tag.isNull())
        entry.insert(QStringLiteral("tag"), tag);
    QVariantList list = notes();
    list << entry;
    setNotesAndUpdateMediaList(list);
    setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::removeCommentByIndex(qint64 index)
{
    QVariantList list = notes();
    // The index counts in the list notes() returns. One outside it changes nothing, not even the
    // note's date.
    if (index < 0 || index >= list.size())
        return;
    list.removeAt(qsizetype(index));
    setNotesAndUpdateMediaList(list);
    setNote_date(QDateTime::currentDateTimeUtc());
}

// Joins title, excerpt and the stored `notes_text`, with non-breaking spaces made plain. It reads
// the stored text, not the comments, so it is only as current as the last updateMediaList().
QString QlBookNote::allNoteText(bool keepHashtags)
{
    QString result;
    const QString title = notetitle();
    if (!title.isEmpty())
        result = QString(title).replace(QChar::Nbsp, QLatin1Char(' '));
    if (!result.isEmpty())
        result += QLatin1Char('\n');
    const QString excerpt = highlight_text();
    if (!excerpt.isEmpty())
        result += plainExcerpt(excerpt).replace(QChar::Nbsp, QLatin1Char(' '));
    // Tests the whole result, not the excerpt: title "T", no excerpt and text "x" give "T", an
    // empty line, then "x".
    if (!result.isEmpty())
        result += QLatin1Char('\n');
    const QVariant stored = valueForKey(QStringLiteral("notes_text"));
    if (!stored.isValid() || stored.isNull())
        return result;
    QString text = stored.toString();
    if (!keepHashtags) {
        // Removes everything up to the next white space and that space too, which is more than
        // scanHashtags() takes as a tag: "#a,b c" leaves "c".
        static const QRegularExpression hashtag(QStringLiteral("#\\S+\\s*"));
        text.remove(hashtag);
    }
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    static const QRegularExpression link3(
        QStringLiteral("corvanelle3app://note/[a-zA-Z0-9\\-\\$]+"));
    static const QRegularExpression link1(
        QStringLiteral("corvanelleapp://note/[a-zA-Z0-9\\-\\$]+"));
    static const QRegularExpression path(QStringLiteral("/path/[a-zA-Z0-9\\-\\_\\=]+"));
    // The id pattern ends at a slash, so the tails "/path/..." and "/summary/0" outlast the link
    // and are removed separately.
    text.remove(link3);
    text.remove(link1);
    text.remove(path);
    text.remove(QStringLiteral("/summary/0"));
    return result + text;
}

// Accepts at least two comma-separated runs of digits and dots. "12,3.5" passes; "12", "12," and
// ",3" do not, because each run needs a character and there must be a comma. Only the shape is
// checked, not the numbers.
bool QlBookNote::isPagePosition(QStringView startpos)
{
    // Read by every outline row and map node that shows a page: plain code, no pattern.
    qsizetype commas = 0, run = 0;
    for (const QChar c : startpos) {
        if (c == QLatin1Char(',')) {
            if (run == 0)
                return false;
            ++commas;
            run = 0;
        } else if (c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            ++run;
        } else {
            return false;
        }
    }
    return commas > 0 && run > 0;
}

// True when no tag is left once breaks and bare paragraph tags are taken out: "a<br/>b" is plain,
// "<b>a</b>" is not. A paragraph tag with attributes matches neither pattern and counts as markup.
bool QlBookNote::testHtmlPlain(const QString &html)
{
    static const QRegularExpression br(QStringLiteral("<\\s*br\\s*\\/?\\s*>"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression p(QStringLiteral("<\\s*\\/?p\\s*\\/?\\s*>"),
                                      QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString rest = html;
    rest.remove(br);
    rest.remove(p);
    return !tag.match(rest).hasMatch();
}

QString QlBookNote::processPlainText(const QString &html)
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    // The void form "<br>" too: only closing forms break lines in the conversion, and a
    // pasted "a<br>b" must keep its line.
    static const QRegularExpression br(QStringLiteral("<\\s*br\\s*\\/?\\s*>"), ci);
    // Needs the slash before the closing bracket, so it matches "<p/>"; an ordinary "<p>" or
    // "</p>" reaches the converter as it is.
    static const QRegularExpression p(QStringLiteral("<\\s*\\/?p\\s*\\/\\s*>"), ci);
    static const QRegularExpression ol(QStringLiteral("<\\s*ol\\s*>"), ci);
    static const QRegularExpression ul(QStringLiteral("<\\s*ul\\s*>"), ci);
    QString text = html;
    text.replace(br, QStringLiteral("<br></br>"));
    text.replace(p, QStringLiteral("<p></p>"));
    // The break put in front makes a list start on its own line.
    text.replace(ol, QStringLiteral("<br></br><ol>"));
    text.replace(ul, QStringLiteral("<br></br><ul>"));
    return HtmlText::stringByConvertingHTMLToPlainText(text);
}

bool QlBookNote::hasPaint()
{
    for (const QVariant &v : notes()) {
        if (v.toMap().value(kType).toString() == kPaintNote)
            return true;
    }
    return false;
}

bool QlBookNote::hasAudio()
{
    for (const QVariant &v : notes()) {
        if (v.toMap().value(kType).toString() == kAudioNote)
            return true;
    }
    return false;
}

// Collects audio hashes from two places: the media of HTML comments, limited to the three types
// above, and audio comments. Order and duplicates are kept.
QStringList QlBookNote::getAudioLst()
{
    static const QSet<QString> audioTypes = {
        QStringLiteral("audio/wav"), QStringLiteral("audio/mp3"), QStringLiteral("audio/mp4")};
    QStringList hashes;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        const QString type = c.value(kType).toString();
        if (type == kHtmlNote) {
            for (const QVariant &m : c.value(QStringLiteral("medialst")).toList()) {
                const QVariantMap media = m.toMap();
                if (audioTypes.contains(media.value(QStringLiteral("type")).toString()))
                    hashes << media.value(QStringLiteral("hash")).toString();
            }
        } else if (type == kAudioNote && c.contains(QStringLiteral("audio"))) {
            hashes << c.value(QStringLiteral("audio")).toString();
        }
    }
    return hashes;
}

// Returns whole comment maps, not hashes. Paint comments without a `paint` entry are left out.
QVariantList QlBookNote::getPictureLst()
{
    QVariantList pictures;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() == kPaintNote && c.contains(QStringLiteral("paint")))
            pictures << c;
    }
    return pictures;
}

QVariantMap QlBookNote::linkAndCommentCount()
{
    qint64 links = 0;
    qint64 comments = 0;
    const QString children = mindlinks();
    // Splitting an empty string gives one piece, so without this test a note without children
    // would count one link.
    if (!children.isEmpty())
        links += children.split(QLatin1Char('|')).size();
    for (const QVariant &v : notes()) {
        const QVariantMap shown = transLinkNote(v.toMap());
        // Each comment counts once, as a link or as a comment. Children "a|b", one link comment
        // with a note id and one plain text give 3 links and 1 comment.
        if (shown.value(kType).toString() == kLinkNote && shown.contains(kNoteid))
            ++links;
        else
            ++comments;
    }
    return {{QStringLiteral("commentCount"), comments}, {QStringLiteral("linkCount"), links}};
}

// Counts the comments apart from audio ones, entries with `multiquestionindices` and summary
// links. With `linksOutOnly`, a link counts only when it is marked as leading out.
qint64 QlBookNote::noAudioSubNoteCount(bool linksOutOnly)
{
    const bool first = textFirst();
    qint64 count = 0;
    for (const QVariant &v : notes()) {
        const QVariantMap entry = v.toMap();
        if (entry.contains(QStringLiteral("multiquestionindices")))
            continue;
        // Resolved before the tests, because the `summary`, `link` and `out` marks are looked up
        // in the form shown.
        const QVariantMap shown = transLinkNote(entry, first);
        if (shown.value(QStringLiteral("summary")).toBool())
            continue;
        if (linksOutOnly && shown.value(QStringLiteral("link")).toBool() &&
            !shown.value(QStringLiteral("out")).toBool())
            continue;
        if (shown.value(kType).toString() != kAudioNote)
            ++count;
    }
    return count;
}

QImage QlBookNote::getBriefImage(const QImage &image, double maxHeight, double scale)
{
    // Written as a negated comparison so that a scale that is not a number is refused as well.
    if (image.isNull() || !(scale > 0))
        return {};
    const QSizeF scaled = QSizeF(image.size()) * scale;
    const double limit = maxHeight * QlAppServices::instance().getMainScreenScale();
    // Limits the height only. An image of 1000 by 4000 at scale 0.5 with `maxHeight` 300 on a
    // screen of factor 2 gives a canvas of 500 by 600.
    const QSize canvasSize(qRound(scaled.width()), qRound(qMin(scaled.height(), limit)));
    if (canvasSize.isEmpty())
        return {};
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn at its full scaled size, so the canvas cuts off the lower part instead of squeezing
    // the picture.
    painter.drawImage(QRectF(QPointF(0, 0), scaled), image);
    return canvas;
}

// Cuts at Unicode sentence boundaries. Spaces after a sentence stay with it, so the pieces joined
// together give the text again; getBriefText() relies on this when it compares lengths.
QStringList QlBookNote::resolveSentence(const QString &text)
{
    QStringList sentences;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            sentences << text.mid(start, end - start);
        start = end;
    }
    return sentences;
}

QString QlBookNote::getBriefText(const QString &text, int maxLength)
{
    if (text.isNull())
        return {};
    const QStringList sentences = resolveSentence(text);
    QString brief;
    for (const QString &sentence : sentences) {
        // Takes whole sentences only. With lengths 10, 15 and 20 and a limit of 30, the first two
        // fit (25) and the third would make 45, so the result is 25 characters plus the dots.
        if (brief.size() + sentence.size() > maxLength)
            break;
        brief += sentence;
    }
    // A first sentence longer than the limit is taken whole, so the result can exceed `maxLength`;
    // the dots are not counted either.
    if (brief.isEmpty() && !sentences.isEmpty())
        brief = sentences.first();
    if (brief.size() < text.size())
        brief += QStringLiteral("...");
    return brief;
}
