// SPDX-License-Identifier: AGPL-3.0-or-later
// Hashtags are read from the comment text each time; adding or removing one edits comments.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlModelToolApi.h"
#include "QlNoteMarkup.h"

#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

using modelkeys::kType;
using modelkeys::kText;
using modelkeys::kTextNote;
using modelkeys::kRtf;

// The tag as literal text, ending where the tag's own word characters end: "#a" matches in
// "#a b" and "#A" but not in "#ab" or "#a:x". The tag is user text, never a pattern.
QRegularExpression tagPattern(const QString &tag)
{
    // Escaping keeps characters such as "+" or "." in a tag from acting as pattern syntax. The
    // lookahead consumes nothing, so removing a match leaves the character after the tag in place.
    return QRegularExpression(QRegularExpression::escape(tag) +
                                  QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_:])"),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

// A comment qualifies only when its first hashtag sits at position 0: "#x later" does, "see #x"
// does not. addHashtag uses this to avoid appending tags to ordinary prose.
bool isTagComment(const QVariantMap &c)
{
    if (c.value(kType).toString() != kTextNote)
        return false;
    const QList<TextRange> tags = QlNoteMarkup::hashtagRangesInText(c.value(kText).toString());
    return !tags.isEmpty() && tags.first().location == 0;
}

} // namespace

QStringList QlBookNote::hashtags()
{
    return QlNoteMarkup::hashtagsInText(notes_text());
}

// The caller passes the tags as they were before an edit. Going from "#a #b" to "#b #c" gives true
// because "#a" is gone; going from "#a" to "#a #b" gives false, as additions don't count.
bool QlBookNote::tookHashtagOff(const QStringList &before)
{
    if (before.isEmpty())
        return false;
    const QStringList now = hashtags();
    return std::any_of(before.begin(), before.end(),
                       [&now](const QString &tag) { return !now.contains(tag); });
}

QString QlBookNote::hashtagListString()
{
    QStringList tags = hashtags();
    tags.removeAll(QString());
    return tags.join(QLatin1Char(' '));
}

// False means the exact tag was already present and neither the comments nor the date were
// touched.
bool QlBookNote::addHashtag(const QString &tag)
{
    if (hashtags().contains(tag))
        return false;
    QVariantList list = notes();
    bool added = false;
    for (int i = 0; i < list.size(); ++i) {
        QVariantMap c = list.at(i).toMap();
        if (!isTagComment(c))
            continue;
        // A separator goes in only when needed, so "#x" plus "#y" becomes "#x #y" and the two stay
        // separate tags.
        QString text = c.value(kText).toString();
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        c.insert(kText, text + tag);
        // The map is a copy of the list element, so it has to be written back before the list is
        // stored.
        list[i] = c;
        added = true;
        break;
    }
    // With no tag comment to extend, the tag gets a text comment of its own at the end.
    if (!added)
        list.append(QVariantMap{{kText, tag}, {kType, kTextNote}});
    setNotesAndUpdateMediaList(list);
    setNote_date(QDateTime::currentDateTimeUtc());
    return true;
}

// The comments are rebuilt into a new list: untouched ones pass through as they were, edited ones
// are replaced, and ones left blank are dropped. Removing "#a" from "#a b #a:x" leaves " b #a:x".
bool QlBookNote::removeHashtag(const QString &tag)
{
    if (tag.isEmpty())
        return false;
    const QRegularExpression pattern = tagPattern(tag);
    QVariantList list;
    bool changed = false;
    for (const QVariant &v : notes()) {
        QVariantMap c = v.toMap();
        const QString type = c.value(kType).toString();
        if (type == kTextNote) {
            QString text = c.value(kText).toString();
            if (!text.contains(pattern)) {
                list << v;
                continue;
            }
            text.remove(pattern);
            changed = true;
            if (text.trimmed().isEmpty())
                continue;
            c.insert(kText, text);
            list << c;
        } else if (type == QLatin1String("HtmlNote") && c.contains(kRtf)) {
            // Rich comments are searched in their decoded text. If decoding fails the comment is
            // kept whole, since its formatting could not be written back.
            Result<AttributedString> read = Rtf::read(c.value(kRtf).toByteArray());
            if (!read.ok()) {
                list << v;
                continue;
            }
            AttributedString rich = read.value();
            QList<TextRange> found;
            QRegularExpressionMatchIterator it = pattern.globalMatch(rich.string());
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                found.append({int(m.capturedStart()), int(m.capturedLength())});
            }
            if (found.isEmpty()) {
                list << v;
                continue;
            }
            // Ranges are removed from last to first, so the positions of those still waiting stay
            // valid.
            for (int i = int(found.size()) - 1; i >= 0; --i)
                rich.remove(found.at(i));
            changed = true;
            const QString plain = plainText(rich);
            if (plain.trimmed().isEmpty())
                continue;
            // The three stored forms are rewritten together from the same edited text, so they
            // can't disagree about the tag.
            c.insert(kRtf, Rtf::write(rich));
            c.insert(QStringLiteral("html"), toHtml(rich));
            c.insert(kText, plain);
            list << c;
        } else {
            list << v;
        }
    }
    // Nothing matched. If the two note texts agree the note stays untouched; otherwise the current
    // comments are stored again, the date moves and the result is true.
    if (!changed) {
        if (getNoteText() == notes_text())
            return false;
        list = notes();
    }
    setNote_date(QDateTime::currentDateTimeUtc());
    setNotesAndUpdateMediaList(list);
    return true;
}

// Makes the note's tags follow the given list by adding what is missing and removing what is not
// wanted. An empty list therefore sends each current tag to removeHashtag.
void QlBookNote::setHashtags(const QStringList &tags)
{
    QStringList wanted;
    for (const QString &tag : tags) {
        if (tag.isEmpty())
            continue;
        // Tags may come with or without the leading mark: "x" and "#x" both become "#x" and count
        // once.
        const QString full = tag.startsWith(QLatin1Char('#')) ? tag : QLatin1Char('#') + tag;
        if (!wanted.contains(full))
            wanted << full;
    }
    // This snapshot is taken before the edits, so both loops compare against the tags the note
    // started with.
    const QStringList current = hashtags();
    for (const QString &tag : wanted) {
        if (!current.contains(tag))
            addHashtag(tag);
    }
    for (const QString &tag : current) {
        if (!wanted.contains(tag))
            removeHashtag(tag);
    }
    // The topic is marked and refreshed once after the whole batch, also when no tag had to
    // change.
    if (const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(context()))
        tool->setTopicDirty(topicid());
    QlAppServices::instance().refreshTopic(topicid());
}
