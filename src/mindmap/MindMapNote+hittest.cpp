// SPDX-License-Identifier: AGPL-3.0-or-later
// What lies under a point inside a node: its text parts, the character, hot words and linked
// notes. Map thread only, like the rest of the node.
#include "MediaGeometry.h"
#include "MindMapNote.h"
#include "TextMeasure.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <platform/text/Rtf.h>

namespace mindmap {

namespace {

const QString kType = QStringLiteral("type");

// A hot word's range: {"range": {"location", "length"}} or the two keys on the entry itself.
TextRange rangeOfEntry(const QVariantMap &entry)
{
    // A nested "range" map wins over keys on the entry itself. Missing or non-numeric keys read as
    // 0.
    const QVariantMap r = entry.contains(QStringLiteral("range"))
                              ? entry.value(QStringLiteral("range")).toMap()
                              : entry;
    return {r.value(QStringLiteral("location")).toInt(), r.value(QStringLiteral("length")).toInt()};
}

// The first entry with a rectangle of its "rectList" (unit coordinates of `area`) holding p.
const QVariantMap *hotWordOverArea(const QVariantList &entries, const QRectF &area, QPointF p,
                                   QVariantMap &storage)
{
    // The rectangles are fractions of the area, so the point is made relative to its corner and
    // each rectangle is scaled up. In an area 200 wide and 100 high, (0.5, 0.2, 0.25, 0.1) becomes
    // (100, 20, 50, 10).
    const QPointF local = p - area.topLeft();
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        for (const QVariant &r : e.value(QStringLiteral("rectList")).toList()) {
            const QRectF u = r.toRectF();
            const QRectF scaled(u.x() * area.width(), u.y() * area.height(),
                                u.width() * area.width(), u.height() * area.height());
            if (scaled.contains(local)) {
                // The entry is a local of this loop pass, so it is copied out. The returned
                // pointer refers to the caller's storage and holds only until that variable is
                // reused or goes away.
                storage = e;
                return &storage;
            }
        }
    }
    return nullptr;
}

} // namespace

// Finds what measuring kept for one comment. The callers pass the map through transLinkNote first,
// and index is the comment's place in the note's list, which also indexes subRectArr. Types other
// than the three below have no entry.
std::optional<CommentEntry> MindMapNote::commentEntry(const QVariantMap &e, int index) const
{
    const QString type = e.value(kType).toString();
    QString key;
    if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote"))
        key = e.value(QStringLiteral("text")).toString();
    else if (type == QLatin1String("LinkNote"))
        key = e.value(QStringLiteral("q_htext")).toString();
    else
        return std::nullopt;
    // The lookup goes by text, not by index, so two comments with the same text share one entry.
    const auto it = m_content->heightMap.constFind(key);
    if (it != m_content->heightMap.cend())
        return it.value();
    // A plain text comment keeps no entry; it is the one its measuring would have kept.
    const std::vector<QRectF> &rects = m_content->subRectArr;
    if (type != QLatin1String("TextNote") || index < 0 || size_t(index) >= rects.size() ||
        isNullRect(rects[size_t(index)]))
        return std::nullopt;
    return plainCommentEntry(e.value(QStringLiteral("text")), rects[size_t(index)].height());
}

// Rebuilds the entry from the text and the height already laid out, without measuring again.
CommentEntry MindMapNote::plainCommentEntry(const QVariant &text, double height) const
{
    CommentEntry entry;
    entry.height = height;
    entry.fontSize = subnoteFontSize() * fontScale();
    // A value that is not a string gives empty text here; it is not converted.
    entry.attrString = AttributedString(text.typeId() == QMetaType::QString ? text.toString() : QString());
    entry.hasAttrString = true;
    return entry;
}

AttributedString MindMapNote::attributedTextOfText(const QString &text, const QFont &font) const
{
    return AttributedString(text, TextMeasure::defaultAttributes(font, m_common->env->textColor));
}

// Maps a sub index to its text, font and rectangle in map coordinates: 1 is the title, 2 the
// excerpt, 3 + k the comment k, and the index after the last comment a strip at the foot of the
// node. Question mode has just one part. Callers must look at valid, since an early return can
// leave other fields already filled.
NodeLabel MindMapNote::labelOfSubIndex(int subIndex) const
{
    const NodeContent &c = *m_content;
    const double s = fontScale();
    NodeLabel label;
    // An excerpt that carries its own attributes keeps them, and the font passed in then plays no
    // role.
    auto excerptText = [&](const QFont &font) {
        return c.highlightIsAttributed ? c.highlightString
                                       : attributedTextOfText(c.highlightString.string(), font);
    };
    const QString title = m_note ? m_note->notetitle() : QString();
    if (m_flags.questionMode) {
        if (subIndex > 1)
            return label;
        // The single part of question mode lies over the excerpt's frame. Its text is the title
        // while attrText is the excerpt, and character lookup reads attrText.
        label.valid = true;
        label.rect = highlightTextFrame();
        label.text = title;
        label.font = MapEnvironment::font(m_common->env->commentFontName, c.highlightFontSize0 * s);
        label.attrText = excerptText(label.font);
        return label;
    }
    if (subIndex <= 1) {
        label.valid = true;
        label.rect = titleFrame();
        label.text = title;
        label.font = MapEnvironment::font(m_common->env->commentFontName, noteFontSize() * s);
        label.attrText = attributedTextOfText(c.noteString, label.font);
        return label;
    }
    if (subIndex == 2) {
        label.valid = true;
        label.rect = highlightTextFrame();
        label.text = m_note ? m_note->highlight_text() : QString();
        label.font = MapEnvironment::font(m_common->env->highlightFontName, c.highlightFontSize0 * s);
        label.attrText = excerptText(label.font);
        return label;
    }
    const QVariantList comments = m_note ? m_note->comments() : QVariantList();
    const int k = subIndex - 3;
    // The strip starts 40 above the bottom edge and is 60 high, so it reaches 20 below the node:
    // for a frame from y 100 to 400 it runs from 360 to 420. Its text stays empty.
    if (k >= comments.size()) {
        const QRectF F = frame();
        label.valid = true;
        label.rect = QRectF(F.x() + 48, F.y() + F.height() - 40, F.width() - 96, 60);
        label.font = MapEnvironment::font(m_common->env->commentFontName, subnoteFontSize() * s);
        return label;
    }
    const QVariantMap e = m_note->transLinkNote(comments.at(k).toMap(), m_flags.textFirst);
    const std::optional<CommentEntry> entry = commentEntry(e, k);
    // A null rectangle marks a comment that has no place in the node, so the label is not made
    // valid and the part cannot be hit.
    if (!entry || size_t(k) >= c.subRectArr.size() || isNullRect(c.subRectArr.at(size_t(k))))
        return label;
    const QString type = e.value(kType).toString();
    label.font = MapEnvironment::font(entry->fontName(*m_common->env), entry->fontSize);
    // subRectArr is relative to the node's corner, so moving the node leaves it untouched and the
    // shift is added on reading.
    label.rect = c.subRectArr.at(size_t(k)).translated(frame().topLeft());
    if (type == QLatin1String("TextNote")) {
        label.text = e.value(QStringLiteral("text")).toString();
        label.attrText = attributedTextOfText(label.text, label.font);
    } else if (type == QLatin1String("HtmlNote")) {
        const QByteArray rtf = e.value(QStringLiteral("rtf")).toByteArray();
        // Without RTF data the part is not valid, although its font and rectangle are set. Data
        // that fails to parse is different: the label stays valid with an empty attrText.
        if (rtf.isEmpty())
            return label;
        label.text = e.value(QStringLiteral("text")).toString();
        Result<AttributedString> rich = Rtf::read(rtf);
        if (rich.ok())
            label.attrText = TextMeasure::withFontScale(rich.value(), 2.5 * s);
    } else {
        label.text = e.value(QStringLiteral("q_htext")).toString();
        if (entry->hasAttrString)
            label.attrText = entry->attrString;
        else
            label.attrText = QlNoteMarkup::highlightTextAttribute(label.text, label.font);
        // Last resort for a linked note: if neither the entry nor the markup gave any text, the
        // plain string is used, so that a character can still be found under the point.
        if (label.attrText.isEmpty() && !label.text.isEmpty())
            label.attrText = attributedTextOfText(label.text, label.font);
    }
    label.valid = true;
    return label;
}

// Answers the label's text and, if asked, its height when wrapped to the label's width. Empty text
// counts as one line, measured with a "T".
AttributedString MindMapNote::attributedTextOfLabel(const NodeLabel &label, double *height) const
{
    const double width = label.rect.width();
    double h;
    if (!label.attrText.isEmpty())
        h = TextMeasure::boundingHeightForWidth(width, label.attrText, label.font).height() - 4;
    else
        h = TextMeasure::heightFromString(QStringLiteral("T"), label.font, width).height();
    if (height)
        *height = h;
    return label.attrText;
}

// Takes a point relative to the label's top left corner. The text is treated as centred
// vertically: with a rectangle 100 high and a height of 40 the offset is (100 - 40) / 2 - 2 = 28.
// Text taller than its rectangle starts at 0, not above it.
int MindMapNote::checkTapCharIndexTextLabel(const QPointF &point, const NodeLabel &label) const
{
    double h = 0;
    const AttributedString text = attributedTextOfLabel(label, &h);
    const double offset = std::max(0.0, (label.rect.height() - h) / 2 - 2);
    return TextMeasure::characterIndexAt(text, label.font, label.rect.width(),
                                         point - QPointF(0, offset));
}

// The hit area of every candidate part, by sub index (index 0 unused); an empty rectangle for a
// part the node does not have.
QVector<QRectF> MindMapNote::hitAreas() const
{
    // With two comments the last index is 5: title, excerpt, two comments and the foot strip.
    // Without a note it is 3, the strip directly after the excerpt.
    const int last = m_flags.questionMode ? 1 : int(m_note ? m_note->comments().size() : 0) + 3;
    QVector<QRectF> areas(last + 1);
    const bool hasTitle = m_note && !m_note->notetitle().isEmpty();
    for (int sub = 1; sub <= last; ++sub) {
        const NodeLabel label = labelOfSubIndex(sub);
        if (!label.valid)
            continue;
        // A part of zero height must get no vertical margin: it then stays empty and is skipped,
        // where a margin of 20 on both sides would make it a target 40 high. A title part without
        // title text keeps its bare height too.
        const bool flat = label.rect.height() == 0 || (sub == 1 && !hasTitle);
        areas[sub] = label.rect.adjusted(-24, flat ? 0 : -20, 24, flat ? 0 : 20);
    }
    return areas;
}

// The reference is to the stored click, which the next tap overwrites in place; copy it to keep
// it. Before the first tap it is a shared blank one.
const NodeClick &MindMapNote::lastClick() const
{
    static const NodeClick none;
    return m_rare && m_rare->lastClick ? *m_rare->lastClick : none;
}

void MindMapNote::setLastClick(const NodeClick &click)
{
    // rare() has to run first, because m_rare may be null until then and both branches dereference
    // it. Overwriting an existing click keeps references from lastClick() valid.
    if (rare().lastClick)
        *m_rare->lastClick = click;
    else
        m_rare->lastClick = std::make_unique<NodeClick>(click);
}

// Records the click for a given part without testing that the point lies in it; checkTapCharIndex
// does that beforehand.
void MindMapNote::checkTapCharIndexSubIndex(const QPointF &point, int subIndex)
{
    NodeClick click;
    click.subIndex = subIndex;
    click.label = labelOfSubIndex(subIndex);
    click.charIndex = checkTapCharIndexTextLabel(point - click.label.rect.topLeft(), click.label);
    setLastClick(click);
}

bool MindMapNote::checkTapCharIndex(const QPointF &point)
{
    // Cleared before the search, so a tap that misses leaves a blank click and not the previous
    // one. Nothing is allocated if there was none.
    if (m_rare && m_rare->lastClick)
        *m_rare->lastClick = NodeClick();
    const QVector<QRectF> areas = hitAreas();
    // Margins can make neighbouring areas overlap; the lowest sub index then wins.
    for (int sub = 1; sub < areas.size(); ++sub) {
        if (areas.at(sub).isEmpty() || !areas.at(sub).contains(point))
            continue;
        checkTapCharIndexSubIndex(point, sub);
        return true;
    }
    return false;
}

// The title, the foot strip and question mode have no hot words and give an empty list.
QVariantList MindMapNote::rangesOfHotWords(int subIndex) const
{
    if (m_flags.questionMode || subIndex < 2 || !m_note)
        return {};
    if (subIndex == 2)
        return m_content->highlightHotwords();
    const QVariantList comments = m_note->comments();
    const int k = subIndex - 3;
    if (k >= comments.size())
        return {};
    const std::optional<CommentEntry> entry =
        commentEntry(m_note->transLinkNote(comments.at(k).toMap(), m_flags.textFirst), k);
    return entry ? entry->rangesOfHotWords() : QVariantList();
}

// The text that hot word ranges are cut from. For a comment it comes from the same entry that
// supplies its ranges, so the positions fit.
QString MindMapNote::partPlainText(int subIndex) const
{
    if (subIndex == 2)
        return m_content->highlightString.string();
    const QVariantList comments = m_note ? m_note->comments() : QVariantList();
    const int k = subIndex - 3;
    if (k < 0 || k >= comments.size())
        return {};
    const std::optional<CommentEntry> entry =
        commentEntry(m_note->transLinkNote(comments.at(k).toMap(), m_flags.textFirst), k);
    return entry ? entry->attrString.string() : QString();
}

// Looks in the text parts first, then in the excerpt's picture, then in the linked notes' areas.
// Records the tap as the last click on the way, and writes hotWord only when a word is found.
std::optional<QString> MindMapNote::checkTapHotWords(const QPointF &point, int *hotWord)
{
    if (checkTapCharIndex(point)) {
        const NodeClick &click = lastClick();
        const int index = click.charIndex;
        for (const QVariant &v : rangesOfHotWords(click.subIndex)) {
            const QVariantMap e = v.toMap();
            const TextRange r = rangeOfEntry(e);
            // The character at end() is already outside the word. If ranges overlap, the first in
            // the list answers.
            if (index < r.location || index >= r.end())
                continue;
            if (hotWord)
                *hotWord = e.value(QStringLiteral("hotWord")).toInt();
            return partPlainText(click.subIndex).mid(r.location, r.length);
        }
        // A tap on a text part is settled there, even without a hot word: pictures beneath its
        // margins are not tried.
        return std::nullopt;
    }
    QVariantMap found;
    auto answer = [&](const QVariantMap *e) -> std::optional<QString> {
        if (hotWord)
            *hotWord = e->value(QStringLiteral("hotWord")).toInt();
        return e->value(QStringLiteral("string")).toString();
    };
    const QRectF pic = highlightPicFrame();
    // A tap on the picture that meets no hot word goes on to the linked notes.
    if (pic.contains(point)) {
        if (const QVariantMap *e = hotWordOverArea(m_content->highlightHotwords(), pic, point, found))
            return answer(e);
    }
    for (auto it = m_content->linkNotesMap().cbegin(); it != m_content->linkNotesMap().cend(); ++it) {
        const QRectF area = it.value().translated(frame().topLeft());
        // Areas whose note the tool cannot find are passed over, even if hot words are stored for
        // them.
        if (!area.contains(point) || !m_common->tool || !m_common->tool->getNoteFromId(it.key()))
            continue;
        const QVariantList words =
            m_content->lnkMap().value(it.key()).value(QStringLiteral("highlightHotwords")).toList();
        if (const QVariantMap *e = hotWordOverArea(words, area, point, found))
            return answer(e);
    }
    return std::nullopt;
}

// Lists every part the rectangle touches, as note id and sub index: the first comment of note N
// gives "N|3". One rectangle can yield several parts, in ascending order.
QStringList MindMapNote::checkScribbleElements(const QRectF &rect) const
{
    QStringList out;
    const QVector<QRectF> areas = hitAreas();
    for (int sub = 1; sub < areas.size(); ++sub)
        if (!areas.at(sub).isEmpty() && areas.at(sub).intersects(rect))
            out.append(QStringLiteral("%1|%2").arg(noteid()).arg(sub));
    return out;
}

QRectF MindMapNote::rectForLinkNote(QlBookNote *target) const
{
    if (!target)
        return nullRect();
    // Tested before question mode, so the node's own note gets its picture frame there as well.
    if (target->noteid() == noteid())
        return highlightPicFrame();
    if (m_flags.questionMode || !m_note)
        return nullRect();
    const QVariantList comments = m_note->comments();
    for (int k = 0; k < comments.size(); ++k) {
        const QVariantMap e = m_note->transLinkNote(comments.at(k).toMap(), m_flags.textFirst);
        if (e.value(kType).toString() != QLatin1String("LinkNote") ||
            e.value(QStringLiteral("noteid")).toString() != target->noteid())
            continue;
        if (size_t(k) < m_content->subRectArr.size() && !isNullRect(m_content->subRectArr.at(size_t(k))))
            return m_content->subRectArr.at(size_t(k)).translated(frame().topLeft());
        // The first comment linking to the target decides. If it has no place in the node the
        // answer is null, and later links to the same note are not tried.
        return nullRect();
    }
    return nullRect();
}

} // namespace mindmap
