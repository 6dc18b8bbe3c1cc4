// SPDX-License-Identifier: AGPL-3.0-or-later
// A note seen as numbered parts for cards and review: 1 the title, 2 the excerpt, 3 + k the
// comment at inner index k. One part is the question; a complex-question entry (a comment
// with "multiquestionindices", always last) composes several parts into one picture.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlModelToolApi.h"
#include "QlNoteMarkup.h"

namespace {

using modelkeys::kType;
using modelkeys::kText;
using modelkeys::kTextNote;
using modelkeys::kHtmlNote;
using modelkeys::kPaintNote;
using modelkeys::kLinkNote;
using modelkeys::kQText;
using modelkeys::kQPic;

// The presence of the key decides, whatever its value, so an entry with an empty index list still
// counts as complex.
bool isComplex(const QVariantMap &c)
{
    return c.contains(QStringLiteral("multiquestionindices"));
}

using modelkeys::isString;

bool hasPicture(const QVariantMap &pic)
{
    return !pic.isEmpty();
}

} // namespace

// Returns a string for text parts and a map for pictures and paint comments; an invalid variant
// means that there is no such part. textFirst only matters where a part can have both text and
// picture, which are the excerpt and link comments.
QVariant QlBookNote::subnotePartFromIndexTextFirst(qint64 index, bool textFirst)
{
    if (index <= 0)
        return {};
    if (index == 1)
        return notetitle();
    if (index == 2) {
        const QString text = highlight_text();
        const QVariantMap pic = highlight_pic();
        // The preferred form is tried first and the other one is the fallback, so an excerpt with
        // only one of them gives the same result for either order.
        if (textFirst) {
            if (!text.isEmpty())
                return text;
            return hasPicture(pic) ? QVariant(pic) : QVariant();
        }
        if (hasPicture(pic))
            return pic;
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    const QVariantList list = notes();
    // Parts 1 and 2 are the title and the excerpt, so part 5 is inner index 2, the third comment.
    // Complex entries take up a number here too.
    const qint64 k = index - 3;
    if (k >= list.size())
        return {};
    const QVariantMap c = list.at(int(k)).toMap();
    const QString type = c.value(kType).toString();
    // A text comment without a string still yields an empty string and not an invalid variant, so
    // the part exists for the caller.
    if (type == kTextNote || type == kHtmlNote)
        return isString(c.value(kText)) ? c.value(kText).toString() : QLatin1String("");
    if (type == kPaintNote)
        return c;
    if (type == kLinkNote) {
        const QString first = textFirst ? kQText : kQPic;
        const QString second = textFirst ? kQPic : kQText;
        // The choice goes by the presence of the key, not by its content: a preferred text that is
        // present but empty is returned without falling back to the picture.
        if (c.contains(first))
            return c.value(first);
        if (c.contains(second))
            return c.value(second);
    }
    return {};
}

// Picks the first usable part in the order title, excerpt, comments. An invalid variant means
// none, which toLongLong() turns into 0 and subnotePartFromIndexTextFirst() in turn into no part.
QVariant QlBookNote::autoQuestionIndex()
{
    if (!notetitle().isEmpty())
        return 1;
    if (hasPicture(highlight_pic()) || !highlight_text().isEmpty())
        return 2;
    const QVariantList list = notes();
    for (int k = 0; k < list.size(); ++k) {
        const QVariantMap c = list.at(k).toMap();
        // A complex entry is composed from other parts, so it is never chosen automatically; it
        // becomes the question only through a stored index.
        if (isComplex(c))
            continue;
        const QString type = c.value(kType).toString();
        if (type == kTextNote || type == kHtmlNote || type == kPaintNote ||
            (type == kLinkNote && (c.contains(kQPic) || c.contains(kQText))))
            return 3 + k;
    }
    return {};
}

QVariant QlBookNote::questionPartByIndex(bool textFirst)
{
    qint64 index = questionIndex();
    // A stored index of 0 means that no part was chosen, so the automatic one is used.
    if (index == 0)
        index = autoQuestionIndex().toLongLong();
    return subnotePartFromIndexTextFirst(index, textFirst);
}

QVariant QlBookNote::autoQuestionPart(bool textFirst)
{
    return subnotePartFromIndexTextFirst(autoQuestionIndex().toLongLong(), textFirst);
}

// Gives the picture that is actually shown: with textFirst set, an excerpt that has text hides its
// picture and the result is an empty map.
QVariantMap QlBookNote::highlight_pic(bool textFirst)
{
    if (textFirst && !highlight_text().isEmpty())
        return {};
    return highlight_pic();
}

// Follows the order title, excerpt, comments. The excerpt is reduced to plain text, while comment
// texts are returned as stored.
QString QlBookNote::firstText()
{
    const QString title = notetitle();
    if (!title.isEmpty())
        return title;
    const QString text = highlight_text();
    if (!text.isEmpty())
        return QlNoteMarkup::highlightTextPlain(text);
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (isComplex(c))
            continue;
        const QString type = c.value(kType).toString();
        // The first text or html comment ends the search even when its text is empty; a link
        // comment must have text to be taken.
        if (type == kTextNote || type == kHtmlNote)
            return c.value(kText).toString();
        if (type == kLinkNote && !c.value(kQText).toString().isEmpty())
            return c.value(kQText).toString();
    }
    return {};
}

QVariantMap QlBookNote::firstImagePart()
{
    const bool first = textFirst();
    const QVariantMap pic = highlight_pic(first);
    if (hasPicture(pic))
        return pic;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (isComplex(c))
            continue;
        const QString type = c.value(kType).toString();
        if (type == kPaintNote)
            return c;
        // When text goes first, a link comment that has text is shown as text, so its picture is
        // passed over just as the excerpt's is by highlight_pic(first).
        if (type == kLinkNote && c.contains(kQPic) &&
            (!first || c.value(kQText).toString().isEmpty()))
            return c.value(kQPic).toMap();
    }
    return {};
}

namespace {
// The excerpt counts once, whether it has a picture, a text or both: a titled note with picture
// and text gives 2, an untitled one with only text gives 1.
int excerptAndTitleCount(QlBookNote *note)
{
    const bool titled = !note->notetitle().isEmpty();
    if (hasPicture(note->highlight_pic()))
        return titled ? 2 : 1;
    return (note->highlight_text().isEmpty() ? 0 : 1) + (titled ? 1 : 0);
}
} // namespace

// Counts each comment that is not complex, whatever its type, and adds a single part for the mind
// links however many there are.
int QlBookNote::qaPartCount()
{
    int count = excerptAndTitleCount(this);
    for (const QVariant &v : notes()) {
        if (!isComplex(v.toMap()))
            ++count;
    }
    if (!mindlinks().isEmpty())
        ++count;
    return count;
}

// Stricter than qaPartCount(): only comments of a type that can serve as a question count, a link
// comment needs a picture or non-empty text, and mind links are left out.
int QlBookNote::questionPartCount()
{
    int count = excerptAndTitleCount(this);
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (isComplex(c))
            continue;
        const QString type = c.value(kType).toString();
        if (type == kTextNote || type == kHtmlNote || type == kPaintNote)
            ++count;
        else if (type == kLinkNote &&
                 (c.contains(kQPic) || !c.value(kQText).toString().isEmpty()))
            ++count;
    }
    return count;
}

QVariantMap QlBookNote::complexQuestion()
{
    const QVariant part = questionPartByIndex(false);
    if (part.typeId() != QMetaType::QVariantMap)
        return {};
    // An excerpt picture or an ordinary paint comment is a map as well, so the type check alone
    // does not prove that the question is complex.
    const QVariantMap m = part.toMap();
    return isComplex(m) ? m : QVariantMap();
}

QVariantList QlBookNote::notesRemovingComplexQuestion()
{
    QVariantList list;
    for (const QVariant &v : notes()) {
        if (!isComplex(v.toMap()))
            list << v;
    }
    return list;
}

// The list is expected without a complex entry, as notesRemovingComplexQuestion() returns it,
// since the new entry has to be the last and only one. With an empty entry only the comments are
// written and the stored question index stays as it is.
bool QlBookNote::setNotesWithComplexQuestion(const QVariantList &list, const QVariantMap &entry)
{
    QVariantList all = list;
    if (!entry.isEmpty()) {
        all << entry;
        // Checked before anything is written, so a refused record leaves the note as it was.
        const qint64 index = qint64(all.size()) + 2;
        if (index > MaxQuestionIndex)
            return false;
        setQuestionIndex(int(index));
    }
    setNotesAndUpdateMediaList(all);
    return true;
}

// Inner indexes count all comments, display indexes only those that are not complex. With a
// complex entry at inner index 1, inner 2 becomes display 1. A complex entry or an index outside
// the list gives -1.
qint64 QlBookNote::displayIndexFromInnerIndex(qint64 inner)
{
    const QVariantList list = notes();
    if (inner < 0 || inner >= list.size() || isComplex(list.at(int(inner)).toMap()))
        return -1;
    qint64 display = 0;
    for (int i = 0; i < inner; ++i) {
        if (!isComplex(list.at(i).toMap()))
            ++display;
    }
    return display;
}

// The reverse of displayIndexFromInnerIndex(). A negative index or one past the last displayed
// comment matches nothing and gives -1.
qint64 QlBookNote::innerIndexFromDisplayIndex(qint64 display)
{
    const QVariantList list = notes();
    qint64 seen = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (isComplex(list.at(i).toMap()))
            continue;
        if (seen == display)
            return i;
        ++seen;
    }
    return -1;
}

// The order is only a real choice where one part has both forms, so a text and a picture in
// different parts do not count.
bool QlBookNote::canTextFirst()
{
    if (!highlight_text().isEmpty() && hasPicture(highlight_pic()))
        return true;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() == kLinkNote && c.contains(kQPic) &&
            !c.value(kQText).toString().isEmpty())
            return true;
    }
    return false;
}

// Uses the same part numbers as subnotePartFromIndexTextFirst(), plus one more after the last
// comment. With two comments, parts 3 and 4 are comments and 5 is the empty slot.
bool QlBookNote::isEditableSubIndex(qint64 index)
{
    if (index == 1)
        return true;
    const bool first = textFirst();
    // The excerpt can be edited only while it is shown as text, so a picture blocks it unless the
    // text goes first.
    if (index == 2)
        return !hasPicture(highlight_pic(first)) && !highlight_text().isEmpty();
    const QVariantList list = notes();
    const qint64 k = index - 3;
    if (k == list.size())
        return true; // the slot where a new comment is typed
    if (k < 0 || k > list.size())
        return false;
    const QVariantMap stored = list.at(int(k)).toMap();
    // Both forms are needed: the shown one tells whether the user sees text, the stored one
    // whether the comment is a link at all and whether it is a draft.
    const QVariantMap shown = transLinkNote(stored, first);
    const QString type = shown.value(kType).toString();
    if (type == kTextNote || (type == kHtmlNote && shown.contains(QStringLiteral("rtf"))))
        return true;
    if (stored.value(kType).toString() == kLinkNote &&
        !stored.value(QStringLiteral("draft")).toBool()) {
        if (!shown.contains(kQPic))
            return true;
        // A link comment with a picture is editable only when its text is the side on display.
        return first && !shown.value(kQText).toString().isEmpty();
    }
    return false;
}

// Returns the next editable part after index, or 0 when there is none. Anything below 2 starts by
// trying the excerpt, so the title is never a result.
qint64 QlBookNote::nextEditableSubIndex(qint64 index)
{
    const qint64 count = notes().size();
    qint64 i = index;
    if (i < 2) {
        if (isEditableSubIndex(2))
            return 2;
        i = 2;
    }
    for (;;) {
        // Comments occupy parts 3 to count + 2. With two comments, part 4 leads to the new-comment
        // slot 5, and starting from 5 gives 0.
        if (i >= count + 2)
            return i == count + 2 ? count + 3 : 0;
        if (isEditableSubIndex(i + 1))
            return i + 1;
        ++i;
    }
}

// Walks down from index and returns the nearest editable part before it, or 0 when index is below
// 2. endIndex may be null; otherwise it receives the length of the found part's text, and it is
// left untouched when the result is 0.
qint64 QlBookNote::prevEditableSubIndexEndIndex(qint64 index, qint64 *endIndex)
{
    const QVariantList list = notes();
    qint64 i = index;
    for (;;) {
        if (i < 2)
            return 0;
        // The title can always be edited, so reaching the excerpt ends the walk at part 1.
        if (i == 2) {
            if (endIndex)
                *endIndex = notetitle().size();
            return 1;
        }
        if (i == 3) {
            if (isEditableSubIndex(2)) {
                if (endIndex)
                    *endIndex = highlight_text().size();
                return 2;
            }
            i = 2;
            continue;
        }
        // This is the inner index of part i - 1, the one being tested: for i = 5 it is 1, which is
        // part 4. A start beyond the list only steps down until k falls inside it.
        const qint64 k = i - 4;
        if (k >= 0 && k < list.size() && isEditableSubIndex(i - 1)) {
            if (endIndex) {
                const QVariantMap c = list.at(int(k)).toMap();
                // The text of a link comment is measured in its plain form, without the markup.
                if (c.value(kType).toString() == kLinkNote)
                    *endIndex = QlNoteMarkup::highlightTextPlain(c.value(kQText).toString()).size();
                else
                    *endIndex = c.value(kText).toString().size();
            }
            return i - 1;
        }
        --i;
    }
}

// A blank text counts as absent, not as invalid, so only text with visible content can make this
// true.
bool QlBookNote::invalidText()
{
    const QString text = highlight_text();
    return !text.trimmed().isEmpty() && !QlNoteMarkup::validText(text);
}

bool QlBookNote::requireOCR()
{
    if (startpos().startsWith(QLatin1String("DA3DAVIV")))
        return false; // a video note has no picture to read
    // Text that fails the check asks for recognition even if the note has no picture; without
    // text, a picture is required.
    if (invalidText())
        return true;
    return hasPicture(highlight_pic()) && highlight_text().isEmpty();
}

bool QlBookNote::requireOCRForAllSub()
{
    if (requireOCR())
        return true;
    const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(context());
    if (!tool)
        return false;
    for (const QVariant &v : notes()) {
        const QString id = v.toMap().value(QStringLiteral("noteid")).toString();
        if (id.isEmpty())
            continue;
        QlBookNote *linked = tool->getNoteFromId(id);
        // Linked notes are asked through requireOCR(), which does not follow links, so the search
        // goes one level deep and notes that link to each other cannot cause endless recursion.
        if (linked && linked != this && linked->requireOCR())
            return true;
    }
    return false;
}

// Unlike requireOCR(), a picture is needed in each case: recognition is possible where the excerpt
// or a link comment has one and the text beside it does not pass validText().
bool QlBookNote::canOCR()
{
    if (hasPicture(highlight_pic()) && !QlNoteMarkup::validText(highlight_text()))
        return true;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() == kLinkNote && c.contains(kQPic) &&
            !QlNoteMarkup::validText(c.value(kQText).toString()))
            return true;
    }
    return false;
}

bool QlBookNote::canOCRcorrection()
{
    // A note has a usable place when its page is set and its start position exists and differs
    // from its end.
    auto placed = [](QlBookNote *n) {
        return n->startpage().isValid() && !n->startpos().isNull() &&
               n->startpos() != n->endpos();
    };
    if ((hasPicture(highlight_pic()) || !highlight_text().isEmpty()) && placed(this))
        return true;
    const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(context());
    // Without a tool the linked notes cannot be looked up, so only the note's own excerpt could
    // have given true.
    if (!tool)
        return false;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() != kLinkNote ||
            !(c.contains(kQPic) || !c.value(kQText).toString().isEmpty()))
            continue;
        QlBookNote *linked = tool->getNoteFromId(c.value(QStringLiteral("noteid")).toString());
        if (linked && placed(linked))
            return true;
    }
    return false;
}
