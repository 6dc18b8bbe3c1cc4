// SPDX-License-Identifier: AGPL-3.0-or-later
// Merging notes into each other ("LinkNote" comments), note links in text comments, and the
// link-note cache of value copies that lets link entries be built without the store.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlJsonCompat.h"
#include "QlLinkNoteEntry_p.h"
#include "QlModelToolApi.h"
#include "QlNoteMarkup.h"

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QRegularExpression>

namespace {

using modelkeys::kType;
using modelkeys::kText;
using modelkeys::kNoteid;
using modelkeys::kTextNote;
using modelkeys::kLinkNote;
// The id follows this prefix directly, and linkId cuts it off by length, so the prefix must stay
// the literal start of the link patterns below.
const QString kPrefix = QStringLiteral("corvanelle3app://note/");
const QString kSummarySuffix = QStringLiteral("/summary/0");
const QString kPathSuffix = QStringLiteral("/path/");

// Finds a link that begins and ends at word boundaries. The id's character set has no "/", so a
// match stops before a summary or path suffix, and callers read that suffix from the end of the
// match.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    return re;
}

// Without the word boundaries this also matches a link glued to a preceding word. linkNotes uses
// it to strip links from the visible text, not to decide which note is linked.
const QRegularExpression &anyLinkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("corvanelle3app://note/[a-zA-Z0-9\\-\\$]+"));
    return re;
}

// The characters pathCodeFromArray can produce: base64 with "/" and "+" swapped for "_" and "-",
// and "=" as padding. The pattern isn't anchored, so callers must check that the match starts
// where the code should.
const QRegularExpression &pathCodePattern()
{
    static const QRegularExpression re(QStringLiteral("[a-zA-Z0-9\\-\\_\\=]+"));
    return re;
}

using modelkeys::isString;

// The comment's text with the older scheme read as the current one; empty when not a string.
QString linkText(const QVariantMap &entry)
{
    // Works on a copy: the stored comment keeps its old scheme until something rewrites it.
    QString text = isString(entry.value(kText)) ? entry.value(kText).toString() : QString();
    text.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
    return text;
}

// The first note link of a text comment: the id and the match; false when there is none.
bool firstLink(const QVariantMap &entry, QString *text, QRegularExpressionMatch *match)
{
    if (entry.value(kType).toString() != kTextNote)
        return false;
    *text = linkText(entry);
    // A cheap substring test that spares most comments the regular expression.
    if (!text->contains(QLatin1String("corvanelle3app")))
        return false;
    *match = linkPattern().match(*text);
    // Only the first link of a comment counts for callers. The match's offsets refer to the
    // normalised text handed back, not to the stored one, so the two must be used together.
    return match->hasMatch();
}

QString linkId(const QRegularExpressionMatch &match)
{
    return match.captured().mid(kPrefix.size());
}

using modelkeys::toolOf;

// Gives null when there is no tool, the id is empty or nothing is found, so callers have to check
// the result.
QlBookNote *lookupNote(QlBookNote *from, const QString &noteid)
{
    const std::shared_ptr<QlModelToolApi> tool = toolOf(from);
    return tool && !noteid.isEmpty() ? tool->getNoteFromIdSwitchReference(noteid, false) : nullptr;
}

// The display entry of a link comment. With a cache the linked note's values come from it
// alone; without one the tool looks the note up.
QVariantMap linkDisplay(QlBookNote *self, const QVariantMap &entry, bool textFirst,
                        QlModelToolApi *tool, const QHash<QString, QVariantMap> *cache)
{
    QString text;
    QRegularExpressionMatch match;
    if (!firstLink(entry, &text, &match))
        return entry;
    // The summary flag comes from what directly follows the link; the same words elsewhere in the
    // comment don't set it.
    const bool summaryLink = text.mid(match.capturedEnd()).startsWith(kSummarySuffix);
    const QString id = linkId(match);

    QVariant part;
    QString linkedTopic;
    if (cache) {
        const auto found = cache->constFind(id);
        // An id absent from the cache leaves the comment as it is; the tool is deliberately not
        // asked, since this path must work without the store.
        if (found == cache->constEnd())
            return entry;
        // A detached record over the copied values: it reads them and nothing else.
        QlBookNote copy(self->entity());
        for (auto it = found->constBegin(); it != found->constEnd(); ++it)
            copy.setPrimitiveValue(it.key(), it.value());
        part = copy.questionPartByIndex(textFirst);
        linkedTopic = copy.topicid();
    } else {
        QlBookNote *linked = tool ? tool->getNoteFromId(id) : nullptr;
        if (!linked)
            return entry;
        // Done before reading, so that the question part and the topic are both taken after the
        // switch.
        linked->switchReference();
        part = linked->questionPartByIndex(textFirst);
        linkedTopic = linked->topicid();
    }
    const QVariantMap shown = linkNoteEntry(part, id, summaryLink, linkedTopic != self->topicid());
    // An empty map means the linked part could not be shown as text or picture, so the original
    // comment is returned instead.
    return shown.isEmpty() ? entry : shown;
}

// A note counts when it has a reference itself or when the note named by its evernoteid has one.
// canAutoMergeInto asks this of both sides.
bool hasReferencePart(QlBookNote *note)
{
    if (note->hasReference())
        return true;
    const QString origin = note->evernoteid();
    if (origin.isEmpty())
        return false;
    QlBookNote *target = lookupNote(note, origin);
    return target && target->hasReference();
}

} // namespace

// Builds the entry shown for a link. A string part goes under the text key and a map with paint,
// drawing or strokes goes under the picture key. Anything else gives an empty map, which
// linkDisplay takes as nothing to show.
QVariantMap linkNoteEntry(const QVariant &part, const QString &noteid, bool summaryLink,
                          bool outside)
{
    QString key;
    if (isString(part)) {
        key = QStringLiteral("q_htext");
    } else if (part.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = part.toMap();
        if (m.contains(QStringLiteral("paint")) || m.contains(QStringLiteral("drawing")) ||
            m.contains(QStringLiteral("strokes")))
            key = QStringLiteral("q_hpic");
    }
    if (key.isEmpty())
        return {};
    // Exactly one of "summary" and "link" is present. "out" is 1 when linkDisplay found the linked
    // note in another topic.
    return {{key, part},
            {kType, kLinkNote},
            {kNoteid, noteid},
            {summaryLink ? QStringLiteral("summary") : QStringLiteral("link"), true},
            {QStringLiteral("out"), outside ? 1 : 0}};
}

// Packs a path into text that can stand inside a link. Base64 "ab+/c=" becomes "ab-_c=", because a
// "/" or "+" would end the code early when pathCodePattern reads it back. arrayFromPathCode is the
// inverse.
QString QlBookNote::pathCodeFromArray(const QVariantList &path)
{
    QString code = QString::fromLatin1(QlJsonCompat::zippedData(path).toBase64());
    code.replace(QLatin1Char('/'), QLatin1Char('_'));
    code.replace(QLatin1Char('+'), QLatin1Char('-'));
    return code;
}

QVariant QlBookNote::arrayFromPathCode(const QString &code)
{
    QString base64 = code;
    base64.replace(QLatin1Char('_'), QLatin1Char('/'));
    base64.replace(QLatin1Char('-'), QLatin1Char('+'));
    const QByteArray zipped = QByteArray::fromBase64(base64.toLatin1());
    // An invalid value stands for "no path". It is returned for an empty decode and for data that
    // doesn't unpack to a list, so callers test isValid().
    if (zipped.isEmpty())
        return {};
    const QVariant array = QlJsonCompat::unzippedArray(zipped);
    return array.typeId() == QMetaType::QVariantList ? array : QVariant();
}

// Both notes are first followed to the notes they refer to. They must then be different, share a
// topic, and neither may already belong to a group, so a merged note can't be merged a second
// time.
bool QlBookNote::canAddNoteLink(QlBookNote *note)
{
    if (!note)
        return false;
    switchReference();
    // A note that refers to another leaves the answer to that one, just as the merge itself is
    // passed on.
    if (QlBookNote *target = refNote())
        return target->canAddNoteLink(note);
    note->switchReference();
    QlBookNote *other = note->refNote() ? note->refNote() : note;
    return topicid() == other->topicid() && noteid() != other->noteid() &&
           groupnoteid().isEmpty() && other->groupnoteid().isEmpty();
}

// Merges a note into this one. Its excerpt, title and comments become entries here tagged with its
// id, which is what unmergeAllNoteLinks later uses to hand them back. A note with a start page, or
// a draft, survives as a group member; any other is deleted. Nothing happens if canAddNoteLink
// refuses.
void QlBookNote::addNoteLinkQuestionIndex(QlBookNote *note, int questionIndex, bool temporary)
{
    if (!note)
        return;
    switchReference();
    if (QlBookNote *target = refNote()) {
        target->addNoteLinkQuestionIndex(note, questionIndex, temporary);
        return;
    }
    note->switchReference();
    QlBookNote *merged = note->refNote() ? note->refNote() : note;
    if (!canAddNoteLink(merged))
        return;
    const std::shared_ptr<QlModelToolApi> tool = toolOf(this);
    const QString mergedId = merged->noteid();
    const QString ownId = noteid();
    // Read now because the merged note's comments are emptied further down, while its links are
    // needed afterwards to find the notes it pointed to.
    const QVariantList mergedLinks = merged->linkNotes();

    // The edits gather in this local list, which is stored only at the end. An older merge entry
    // for the same note is taken out first, so merging again replaces it rather than doubling it.
    QVariantList list = notes();
    for (int i = 0; i < list.size(); ++i) {
        const QVariantMap c = list.at(i).toMap();
        if (c.value(kType).toString() == kLinkNote && c.value(kNoteid).toString() == mergedId) {
            list.removeAt(i);
            break;
        }
    }
    // A temporary note made for this merge is nobody's source: no card to drop.
    if (tool && !(temporary && merged == note)) {
        for (QlBookNote *card : tool->getNotesByEvernoteId(mergedId)) {
            if (card->flashcard())
                tool->deleteBookNote(card->noteid());
        }
    }

    QVariantMap entry{{kNoteid, mergedId}, {kType, kLinkNote}};
    // Index 0 is not written, so an entry without the key stands for question 0.
    if (questionIndex != 0)
        entry.insert(QStringLiteral("questionIndex"), questionIndex);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!merged->highlight_text().isEmpty()) {
        entry.insert(QStringLiteral("q_htext"), merged->highlight_text());
        const AttributedString rich = merged->highlight_text_rtf();
        if (!rich.isEmpty())
            entry.insert(QStringLiteral("rtf"), Rtf::write(rich));
    }
    if (!merged->highlight_pic().isEmpty())
        entry.insert(QStringLiteral("q_hpic"), merged->highlight_pic());
    if (merged->hasReference()) {
        // Notes that show the merged note by reference are detached before its title and comments
        // are moved away.
        for (QlBookNote *showing : merged->referencingNoteList())
            showing->breakReference();
    }
    // The container takes over the highlight style only if it has none, so an existing style is
    // never overwritten.
    if (highlight_style().isEmpty())
        setHighlight_style(merged->highlight_style());

    const bool draftNote = merged->draft();
    // A draft keeps its title and comments in its own record. The entry holds only an excerpt: the
    // full text if it has a title, otherwise its first picture and first text.
    if (draftNote) {
        entry.remove(QStringLiteral("q_hpic"));
        if (!merged->notetitle().isEmpty()) {
            entry.insert(QStringLiteral("q_htext"), merged->allNoteText());
        } else {
            const QVariantMap picture = merged->firstImagePart();
            if (!picture.isEmpty())
                entry.insert(QStringLiteral("q_hpic"), picture);
            entry.insert(QStringLiteral("q_htext"), merged->firstText());
        }
        if (entry.value(QStringLiteral("q_htext")).isNull())
            entry.insert(QStringLiteral("q_htext"), QLatin1String(""));
        entry.insert(QStringLiteral("draft"), true);
        list.append(entry);
    } else {
        const QString title = merged->notetitle();
        // An automatic title is not carried over. A real one becomes a text comment marked
        // "istitle", the mark by which unmerging turns it back into a title.
        if (!title.isEmpty() && !merged->autoTitleMode()) {
            QVariantMap titleEntry{{kText, title},
                                   {kType, kTextNote},
                                   {kNoteid, mergedId},
                                   {QStringLiteral("istitle"), true}};
            if (questionIndex != 0)
                titleEntry.insert(QStringLiteral("questionIndex"), questionIndex);
            list.append(titleEntry);
        }
        // A note with no start page, excerpt text or picture gets no merge entry; its title and
        // comments still move over.
        if (merged->startpage().isValid() ||
            !entry.value(QStringLiteral("q_htext")).toString().isEmpty() ||
            entry.contains(QStringLiteral("q_hpic")))
            list.append(entry);
        // Ordinary comments are tagged with the merged note's id. Merge entries keep their own id
        // and their notes are regrouped under this one, so groups stay one level deep: if B holds
        // C and goes into A, then C belongs to A directly.
        for (const QVariant &v : merged->notes()) {
            QVariantMap c = v.toMap();
            if (c.value(kType).toString() == kLinkNote) {
                list.append(c);
                if (QlBookNote *inner = lookupNote(this, c.value(kNoteid).toString()))
                    inner->setGroupnoteid(ownId);
            } else {
                c.insert(kNoteid, mergedId);
                list.append(c);
            }
        }
        merged->setNotetitle(QString());
        merged->setNotes({});
        merged->setNotesAndUpdateMediaList({});
        const QString children = merged->mindlinks();
        if (!children.isEmpty()) {
            // Child lists are joined with "|", so "a|b" and "c" give "a|b|c". The merged note's
            // list is then cleared, so the children hang under one parent only.
            const QString own = mindlinks();
            setMindlinks(own.isEmpty() ? children : own + QLatin1Char('|') + children);
            merged->setMindlinks(QString());
        }
    }

    merged->setNote_date(now);
    // The table of contents and hidden state are settled before a free note is dissolved:
    // the record may be gone after its deletion.
    merged->removeTOC();
    merged->setHidden(hidden());
    // A note on a page, or a draft, still has content of its own, so its record stays and points
    // to the container. Otherwise everything worth keeping has been moved and the record can go.
    if (merged->startpage().isValid() || draftNote) {
        merged->setGroupnoteid(ownId);
    } else {
        // The notes it linked to are asked to drop their links back, which would otherwise name a
        // deleted note.
        for (const QVariant &v : mergedLinks) {
            if (QlBookNote *linked = lookupNote(this, v.toMap().value(kNoteid).toString()))
                linked->removeLink(mergedId);
        }
        if (tool && temporary && merged == note)
            tool->deleteTemporaryNote(merged);
        else if (tool)
            tool->deleteBookNote(mergedId);
    }
    setNotesAndUpdateMediaList(list);
    setNote_date(now);
}

// Takes out the first merge entry for the id and frees its note from the group. Unlike
// unmergeAllNoteLinks, it hands no title or comments back and adds no child. False means there was
// no such entry.
bool QlBookNote::removeNoteLink(const QString &noteid)
{
    QVariantList list = notes();
    for (int i = 0; i < list.size(); ++i) {
        const QVariantMap c = list.at(i).toMap();
        if (c.value(kType).toString() != kLinkNote || c.value(kNoteid).toString() != noteid)
            continue;
        if (QlBookNote *merged = lookupNote(this, noteid))
            merged->setGroupnoteid(QString());
        list.removeAt(i);
        setNotes(list);
        updateMediaList();
        setNote_date(QDateTime::currentDateTimeUtc());
        return true;
    }
    return false;
}

// Splits merged notes off again. Entries without a note id belong to this note and stay; those
// with one go back to the note they name, which becomes a child. An entry whose note can neither
// be found nor made again is kept, so its text is not lost.
void QlBookNote::unmergeAllNoteLinks()
{
    const QVariantList list = notes();
    QVariantList rest;
    const QString ownId = noteid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Frees the note, shows it again and makes it a child. Callers check the group id first; since
    // this clears it, later entries of the same note skip the step and the note is added as a
    // child once.
    auto ungroup = [&](QlBookNote *merged) {
        merged->setGroupnoteid(QString());
        merged->setHidden(false);
        merged->setNote_date(QDateTime::currentDateTimeUtc());
        addChild(merged);
    };
    for (const QVariant &v : list) {
        const QVariantMap entry = v.toMap();
        if (!entry.contains(kNoteid)) {
            rest.append(v);
            continue;
        }
        const QString id = entry.value(kNoteid).toString();
        QlBookNote *merged = lookupNote(this, id);
        if (entry.value(kType).toString() == kLinkNote) {
            if (merged && merged->groupnoteid() == ownId)
                ungroup(merged);
            // A merge entry only holds copies from the merged note, so it is dropped in either
            // case, even when that note is gone.
            continue;
        }
        if (merged && merged->groupnoteid() == ownId) {
            ungroup(merged);
        } else if (!merged && context() && !id.isEmpty()) {
            // The comment outlived its note: the note is made again under the container.
            merged = dynamic_cast<QlBookNote *>(context()->insertNewObject(entityName()));
            if (merged) {
                // The note gets its former id, which the remaining comments with that id still
                // carry, along with the container's book and topic.
                merged->setNoteid(id);
                merged->setBookmd5(bookmd5());
                merged->setTopicid(topicid());
                merged->setHighlight_date(now);
                merged->setNote_date(now);
                merged->setHighlight_style(QStringLiteral("quills-annotation1c"));
                addChild(merged);
            }
        }
        if (!merged) {
            rest.append(v);
            continue;
        }
        // Reverses the merge: the marked title comment becomes the title again and is not added as
        // a comment.
        if (entry.value(kType).toString() == kTextNote &&
            entry.value(QStringLiteral("istitle")).toBool()) {
            merged->setNotetitle(entry.value(kText).toString());
        } else {
            QVariantMap own = entry;
            // The id only said where the comment came from. Left in, it would make the restored
            // note look as if it had merged something, since hasMerged tests for this key.
            own.remove(kNoteid);
            QVariantList theirs = merged->notes();
            theirs.append(own);
            merged->setNotesAndUpdateMediaList(theirs);
        }
        merged->setNote_date(QDateTime::currentDateTimeUtc());
    }
    // The remaining list is shorter only if an entry left, so a note with nothing merged keeps its
    // comments and date.
    if (rest.size() < list.size()) {
        setNotes(rest);
        updateMediaList();
        setNote_date(QDateTime::currentDateTimeUtc());
    }
}

// Copies the current excerpt text and picture of each merged note into its entry, removing a key
// when the note no longer has that part. Entries for ordinary comments are left alone.
void QlBookNote::refreshNotelinks()
{
    QVariantList list = notes();
    bool anyLink = false;
    for (int i = 0; i < list.size(); ++i) {
        QVariantMap c = list.at(i).toMap();
        if (c.value(kType).toString() != kLinkNote)
            continue;
        anyLink = true;
        // An entry whose note is gone keeps the excerpt it cached: it is all that is left.
        QlBookNote *merged = lookupNote(this, c.value(kNoteid).toString());
        if (!merged)
            continue;
        const QString text = merged->highlight_text();
        if (text.isEmpty())
            c.remove(QStringLiteral("q_htext"));
        else
            c.insert(QStringLiteral("q_htext"), text);
        const QVariantMap pic = merged->highlight_pic();
        if (pic.isEmpty())
            c.remove(QStringLiteral("q_hpic"));
        else
            c.insert(QStringLiteral("q_hpic"), pic);
        // The html was made from the earlier excerpt, so it is dropped rather than left to
        // contradict the new text.
        c.remove(QStringLiteral("html"));
        list[i] = c;
    }
    // Set by the presence of a merge entry, not by a difference, so the date moves even if the
    // excerpts were already current.
    if (anyLink) {
        setNotesAndUpdateMediaList(list);
        setNote_date(QDateTime::currentDateTimeUtc());
    }
}

// True for an entry of whatever type that carries a note id, so it still holds when only comments
// of a merged note remain. hasLinkHighlights is narrower and wants a merge entry.
bool QlBookNote::hasMerged()
{
    for (const QVariant &v : notes()) {
        if (v.toMap().contains(kNoteid))
            return true;
    }
    return false;
}

bool QlBookNote::hasLinkHighlights()
{
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() == kLinkNote && c.contains(kNoteid))
            return true;
    }
    return false;
}

// Allows the merge only when a bare highlight meets a container without one. The source may have
// no children, title or comments, the container must not be in group mode or a draft, and neither
// side may involve a reference.
bool QlBookNote::canAutoMergeInto(QlBookNote *container)
{
    if (!container)
        return false;
    if (container->hasHighlight() || container->hasLinkHighlights())
        return false;
    if (!hasHighlight() || !mindlinks().isEmpty() || !notetitle().isEmpty() || !notes().isEmpty())
        return false;
    if (container->groupMode() || container->draft())
        return false;
    return !hasReferencePart(this) && !hasReferencePart(container);
}

// The note's own id if it has a start page, else that of its first merge entry, else empty. The
// merged note isn't looked up, so whether it has a page is not checked here; noteOnBook does
// check.
QString QlBookNote::noteidOnBook()
{
    if (startpage().isValid())
        return noteid();
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() == kLinkNote)
            return c.value(kNoteid).toString();
    }
    return {};
}

// Never returns null: if no merged note with a start page is found, the result is this note, which
// then has no page itself.
QlBookNote *QlBookNote::noteOnBook()
{
    if (startpage().isValid())
        return this;
    const std::shared_ptr<QlModelToolApi> tool = toolOf(this);
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() != kLinkNote || !tool)
            continue;
        QlBookNote *merged = tool->getNoteFromId(c.value(kNoteid).toString());
        if (merged && merged->startpage().isValid())
            return merged;
    }
    return this;
}

// An existing cache takes precedence and the tool is not consulted for the linked note, even for
// an id the cache lacks.
QVariantMap QlBookNote::transLinkNoteTextFirstTool(const QVariantMap &entry, bool textFirst,
                                                   QlModelToolApi *tool)
{
    return linkDisplay(this, entry, textFirst, tool,
                       hasLinkNoteCache() ? &m_rare->linkNoteCache : nullptr);
}

// Stores plain attribute values of the linked and merged notes, keyed by id, so linkDisplay can
// later rebuild them on a detached record. Merge entries are included because linkDisplay returns
// them unchanged, with the type tested here.
void QlBookNote::cacheLinkNotes(QlModelToolApi *tool)
{
    if (hasLinkNoteCache())
        m_rare->linkNoteCache.clear();
    QHash<QString, QVariantMap> collected;
    for (const QVariant &v : notes()) {
        // Resolved through the tool: the cache being rebuilt must not answer for itself.
        const QVariantMap shown = linkDisplay(this, v.toMap(), false, tool, nullptr);
        if (shown.value(kType).toString() != kLinkNote || !tool)
            continue;
        const QString id = shown.value(kNoteid).toString();
        QlBookNote *linked = tool->getNoteFromId(id);
        if (!linked || linked->noteid().isEmpty())
            continue;
        linked->switchReference();
        QVariantMap values;
        for (const QString &name : linked->entity().attributeNames()) {
            const QVariant value = linked->valueForKey(name);
            // Unset attributes are left out, so the detached copy is only given values that exist.
            if (value.isValid())
                values.insert(name, value);
        }
        collected.insert(id, values);
    }
    // With nothing to store, the rarely used data block is not requested.
    if (collected.isEmpty())
        return;
    Rare &r = rare();
    r.hasLinkNoteCache = true;
    r.linkNoteCache.insert(collected);
}

// Lists the links in text comments as id, remaining text and summary flag, plus the path if one
// decodes. One comment gives at most one entry, and identical entries appear once. "see", then a
// summary link to A1, gives id A1, text "see" and summary true.
QVariantList QlBookNote::linkNotes()
{
    QVariantList entries;
    for (const QVariant &v : notes()) {
        QString text;
        QRegularExpressionMatch match;
        if (!firstLink(v.toMap(), &text, &match))
            continue;
        const QString id = linkId(match);
        bool summaryLink = false;
        QVariant path;
        const QString rest = text.mid(match.capturedEnd());
        if (rest.startsWith(QLatin1Char('/'))) {
            if (rest.startsWith(kSummarySuffix)) {
                // Suffixes are removed while the link is still in the text, because the match
                // offsets would no longer fit once it is gone.
                text.remove(kSummarySuffix);
                summaryLink = true;
            } else if (rest.startsWith(kPathSuffix)) {
                const int codeFrom = int(match.capturedEnd() + kPathSuffix.size());
                const QRegularExpressionMatch code = pathCodePattern().match(text, codeFrom);
                // The code must begin right after the path marker. Otherwise the search could pick
                // up a later word of the comment as a path.
                if (code.hasMatch() && code.capturedStart() == codeFrom) {
                    path = arrayFromPathCode(code.captured());
                    text.remove(match.capturedEnd(), code.capturedEnd() - match.capturedEnd());
                }
            }
        }
        text.remove(anyLinkPattern());
        QVariantMap entry{{kNoteid, id},
                          {QStringLiteral("linktext"), text.trimmed()},
                          {QStringLiteral("summary"), summaryLink}};
        if (path.isValid())
            entry.insert(QStringLiteral("path"), path);
        if (!entries.contains(entry))
            entries.append(entry);
    }
    return entries;
}

// Collects the ids of notes linked by summary. It finds the first summary link of a comment even
// when a plain link comes before it, which linkNotes would report instead.
QSet<QString> QlBookNote::summaryLinks()
{
    static const QRegularExpression summary(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+/summary/0"));
    QSet<QString> ids;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() != kTextNote)
            continue;
        const QString text = linkText(c);
        // Most comments hold no link: the pattern is not run on them.
        if (!text.contains(kPrefix))
            continue;
        const QRegularExpressionMatch m = summary.match(text);
        // After the prefix is cut, "A1/summary/0" is left, and its first section is the id "A1".
        if (m.hasMatch())
            ids.insert(m.captured().mid(kPrefix.size()).section(QLatin1Char('/'), 0, 0));
    }
    return ids;
}

bool QlBookNote::hasSummaryLinks()
{
    return summary() || !summaryLinks().isEmpty();
}

// Puts one link to the note at the end of the comments in place of a link already there. The old
// link's text and summary flag are carried over, so the summaryLink argument counts only for a
// first link.
void QlBookNote::addLinkToNotePathSummary(QlBookNote *note, const QVariantList &path,
                                          bool summaryLink)
{
    if (!note || note->noteid().isEmpty())
        return;
    const QString target = note->noteid();
    QString linkTextValue;
    for (const QVariant &v : linkNotes()) {
        const QVariantMap e = v.toMap();
        if (e.value(kNoteid).toString() == target) {
            summaryLink = e.value(QStringLiteral("summary")).toBool();
            linkTextValue = e.value(QStringLiteral("linktext")).toString();
        }
    }
    const std::shared_ptr<QlModelToolApi> tool = toolOf(this);
    QVariantList list;
    for (const QVariant &v : notes()) {
        const QVariantMap shown = transLinkNoteTextFirstTool(v.toMap(), false, tool.get());
        // Only link comments go: a merge entry of the same note is not a link.
        if (shown.value(kNoteid).toString() == target &&
            v.toMap().value(kType).toString() == kTextNote)
            continue;
        list.append(v);
    }
    QString link = kPrefix + target;
    // A summary link takes precedence over a path, so a link carries one suffix at most.
    if (summaryLink)
        link += kSummarySuffix;
    else if (!path.isEmpty())
        link += kPathSuffix + pathCodeFromArray(path);
    const QString text = linkTextValue.isEmpty() ? link : linkTextValue + QLatin1Char(' ') + link;
    QVariantMap entry{{kText, text}, {kType, kTextNote}};
    const QString author = QlAppServices::instance().authorOfEdit(this);
    if (!author.isEmpty())
        entry.insert(QStringLiteral("author"), author);
    list.append(entry);
    setNotesAndUpdateMediaList(list);
    setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::appendNoteLink(QlBookNote *note)
{
    if (!note || note->noteid().isEmpty())
        return;
    appendTextComment(kPrefix + note->noteid());
}

// Removes the whole first comment whose first link names the note, including text written beside
// it. Further links to the same note remain, and false means none was found.
bool QlBookNote::removeLink(const QString &noteid)
{
    QVariantList list = notes();
    for (int i = 0; i < list.size(); ++i) {
        QString text;
        QRegularExpressionMatch match;
        if (!firstLink(list.at(i).toMap(), &text, &match) || linkId(match) != noteid)
            continue;
        list.removeAt(i);
        setNotes(list);
        updateMediaList();
        setNote_date(QDateTime::currentDateTimeUtc());
        return true;
    }
    return false;
}

// Rewrites the first comment linking to the note as the annotation, a space and the link. Other
// text of that comment is replaced, while its remaining keys, such as the author, are kept. An
// empty annotation leaves the bare link.
bool QlBookNote::annotateLinkAnnotext(const QString &noteid, const QString &annotation)
{
    QVariantList list = notes();
    for (int i = 0; i < list.size(); ++i) {
        QString text;
        QRegularExpressionMatch match;
        if (!firstLink(list.at(i).toMap(), &text, &match) || linkId(match) != noteid)
            continue;
        // The summary or path ending is saved first, because the link is rebuilt from the id alone
        // and would otherwise lose where it points. With "new" as annotation, "old" plus a summary
        // link to A1 becomes "new" plus that same summary link.
        QString suffix;
        const QString rest = text.mid(match.capturedEnd());
        if (rest.startsWith(kSummarySuffix)) {
            suffix = kSummarySuffix;
        } else if (rest.startsWith(kPathSuffix)) {
            const int codeFrom = int(match.capturedEnd() + kPathSuffix.size());
            const QRegularExpressionMatch code = pathCodePattern().match(text, codeFrom);
            if (code.hasMatch() && code.capturedStart() == codeFrom)
                suffix = kPathSuffix + code.captured();
        }
        const QString link = kPrefix + noteid + suffix;
        QVariantMap entry = list.at(i).toMap();
        entry.insert(kText, annotation.isEmpty() ? link : annotation + QLatin1Char(' ') + link);
        list[i] = entry;
        setNotes(list);
        updateMediaList();
        setNote_date(QDateTime::currentDateTimeUtc());
        return true;
    }
    return false;
}
