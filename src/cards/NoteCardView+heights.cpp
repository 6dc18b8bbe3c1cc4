// SPDX-License-Identifier: AGPL-3.0-or-later
// Row heights from the note alone, before any row exists: every text and picture measured at
// the card width less 80, plus 10; cached per row (the add row never, as it follows the
// card's state); at most 80 while the table is editing.
#include "NoteCardView.h"

#include "CardPicture.h"
#include "CardText_p.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <outline/RowText.h>
#include <model/QlNoteMarkup.h>
#include <platform/text/Rtf.h>

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

using cardtext::kType;

namespace {

// Scales the height with the width and adds 10 of spacing: 400 by 300 shown 200 wide gives 150 +
// 10 = 160. A width of zero or less gives the bare 10 and avoids a division by zero.
double pictureHeight(const QSizeF &size, double width)
{
    return size.width() > 0 ? width * size.height() / size.width() + 10 : 10;
}

} // namespace

// Rounds the text height up to an even number and adds 20: 33.2 becomes 34, then 54. Unlike
// heightFromString it neither trims nor limits the text.
double NoteCardView::boundingHeightForWidth(double width, const AttributedString &text,
                                            const QFont &base)
{
    const double h = cardtext::layoutHeight(rowtext::validateTextForDisplay(text), base, width);
    return 2 * std::ceil(h / 2) + 20;
}

double NoteCardView::heightFromString(const QString &text, const QFont &font, double width)
{
    // Only a truly empty string gives 0. Text of nothing but spaces passes, is trimmed and still
    // gets at least the 20 of margin.
    if (text.isEmpty())
        return 0;
    const QString trimmed = rowtext::validateTextForDisplay(text.trimmed());
    const double h = std::min(cardtext::layoutHeight(AttributedString(trimmed), font, width),
                              rowtext::kMaxPlainHeight);
    return 2 * std::ceil(h / 2) + 20;
}

// True for the row of the last note's last comment if that is a paint comment and the card is
// painting. With 3 comments this is row 4. testTouch sends ink from the add row to this same
// comment, so the two conditions must stay in step.
bool NoteCardView::isExtendIndexPath(TableIndex index) const
{
    QlBookNote *note = lastNote();
    if (!note || index.section != lastNoteSection() || !isPainting())
        return false;
    const QVariantList comments = note->notes();
    if (comments.isEmpty() || index.row != comments.size() + 1)
        return false;
    const QVariantMap last = comments.last().toMap();
    return last.value(kType).toString() == QLatin1String("PaintNote") &&
           !last.contains(QStringLiteral("multiquestionindices"));
}

qreal NoteCardView::heightForRow(TableIndex index)
{
    // The limit is applied on return and not stored, so a cached height of 300 gives 80 while
    // editing and 300 again afterwards.
    const double cap = isEditing() ? 80 : 1e9;
    if (qreal *hit = m_heightCache.object(index))
        return std::min(*hit, cap);
    const double width = contentWidth();
    if (isReviewSection(index.section)) {
        const QVariantMap record = reviewRecordAtIndex(index.row);
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPointSizeF(14);
        // At least 30, so a record without text still has a visible row.
        double h = std::max(heightFromString(record.value(QStringLiteral("text")).toString(), system, width), 30.0);
        if (record.contains(QStringLiteral("drawing"))) {
            // A sketch starts collapsed at 50 and takes a square of the card width when expanded.
            // The cached height includes this choice, so flipping it requires dropping the cached
            // entry.
            if (!m_reviewSketchExpandMap.contains(index))
                m_reviewSketchExpandMap.insert(index, false);
            h += m_reviewSketchExpandMap.value(index) ? width : 50;
        }
        m_heightCache.insert(index, new qreal(h));
        return std::min(h, cap);
    }
    double h = computeHeight(index);
    // Free room to draw below the picture: a row of 160 becomes 1360. The sum is cached, so the
    // entry has to go when painting starts or ends.
    if (isExtendIndexPath(index))
        h += 1200;
    h = std::max(h, 0.0);
    QlBookNote *note = noteForSection(index.section);
    const bool addRow = note && index.row == note->notes().size() + 2;
    // A height of 0 is not cached either, so a row that gains content is measured anew without
    // anyone clearing its entry.
    if (h > 0 && !addRow)
        m_heightCache.insert(index, new qreal(h));
    return std::min(h, cap);
}

// Maps the row to its part of the note. With c = 3, rows 2 to 4 are comments, row 5 is the add row
// and links start at row 6. The result is before the extra drawing room and the editing limit,
// which heightForRow adds.
qreal NoteCardView::computeHeight(TableIndex index)
{
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return 0;
    const double s = fontScale();
    const double B = m_fonts.baseFontSize;
    const double width = contentWidth();
    const int c = int(note->notes().size());
    const int row = index.row;
    const bool board3 = m_host->studyMode() == 3;
    const bool editable = isNoteEditable(note);

    if (row == 0) {
        const QString title = note->notetitle();
        if (!title.isEmpty()) {
            // A title that is always editable is set a quarter larger: with a base of 15 and scale
            // 1, 16 becomes 20. The font measured must match the one shown, or the title is cut.
            const double size = s * (B + 1) * (m_alwaysEditTitle ? 20.0 / 16.0 : 1.0);
            return heightFromString(title, m_fonts.font(m_fonts.titleFontName, size), width) + 10;
        }
        // An empty title gets a row only where it can be typed into.
        if (m_alwaysEditTitle && !isEditing())
            return editable ? (board3 ? 30 : 44) : 0;
        return 0;
    }
    if (row == 1) {
        // A picture takes precedence over the excerpt text; a video excerpt needs 30 more.
        const QVariantMap picture = note->highlight_pic(note->textFirst());
        if (!picture.isEmpty()) {
            return pictureHeight(picture.value(QStringLiteral("size")).toSizeF(), width) +
                   (cardtext::isVideoExcerpt(note) ? 30 : 0);
        }
        const QString text = note->highlight_text();
        if (text.isEmpty())
            return 0;
        const QFont font = m_fonts.font(m_fonts.highlightFontName, s * (B + 1));
        AttributedString rtf = note->highlight_text_rtf();
        // Stored rich text is enlarged with the card but not reduced: at a scale of 0.8 it is
        // passed on at its stored size.
        if (s > 1 && !rtf.isEmpty())
            rtf = cardtext::scaled(rtf, s);
        bool attributed = false;
        const AttributedString built =
            highlightTextFor(note, text, rtf.isEmpty() ? nullptr : &rtf,
                             maskOptionForSection(index.section), s, &attributed);
        return (attributed ? boundingHeightForWidth(width, built, font)
                           : heightFromString(built.string(), font, width)) + 10;
    }
    if (row >= 2 && row < c + 2)
        return commentHeight(note, row - 2, s);
    if (row == c + 2) {
        if (m_reorderEditing || m_questionEditing || !editable)
            return 0;
        // While painting the add row is a blank area of 1200. It closes if the last comment
        // already carries that room, so the space is not offered twice, and also on a flashcard.
        if (isPainting())
            return isExtendIndexPath({index.section, row - 1}) || note->flashcard() ? 0 : 1200;
        // More than c + 3 rows means that link rows follow the add row.
        if (board3 && rowCount(index.section) > c + 3)
            return 50;
        return board3 ? 30 : 44;
    }
    return linkRowHeight(note, row - c - 3, s);
}

qreal NoteCardView::commentHeight(QlBookNote *note, int k, double s)
{
    const QVariantList comments = note->notes();
    const QVariantMap stored = comments.value(k).toMap();
    if (stored.contains(QStringLiteral("multiquestionindices")))
        return 0;
    const bool textFirst = note->textFirst();
    // The type and all content below are read from this translated map, not from the stored
    // comment, which may differ from what is shown.
    const QVariantMap d = note->transLinkNote(stored, textFirst);
    const QString type = d.value(kType).toString();
    const double width = contentWidth();
    const double B = m_fonts.baseFontSize;
    const int mask = note->flashcard() ? 2 : 0;
    if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
        const QString text = cardtext::commentText(d);
        const QFont font = m_fonts.font(m_fonts.commentFontName, s * (B + 1));
        if (type == QLatin1String("TextNote"))
            return text.isEmpty() ? 26 : heightFromString(text, font, width) + 10;
        const bool hasRtf = d.contains(QStringLiteral("rtf"));
        const Result<AttributedString> rtf =
            hasRtf ? Rtf::read(d.value(QStringLiteral("rtf")).toByteArray()) : Result<AttributedString>(AttributedString());
        if (text.isEmpty()) {
            // An empty comment is a short row, but rich text stored without its plain form is
            // shown whole, so it is measured like any rich text rather than cut to that row.
            if (!hasRtf || !rtf || rtf->string().trimmed().isEmpty())
                return 26;
        }
        double h = 0;
        // Rich text that cannot be read has no measurable height and gets 2048.
        if (hasRtf)
            h = rtf ? boundingHeightForWidth(width, cardtext::scaled(*rtf, s), font) : 2048;
        else
            h = 54; // a web comment; its page writes its measured height when loaded
        return h + 10;
    }
    if (type == QLatin1String("PaintNote")) {
        const QSizeF size = d.value(QStringLiteral("size")).toSizeF();
        // Negative sides are made positive first, since pictureHeight would treat a negative width
        // as no picture.
        return pictureHeight(QSizeF(std::abs(size.width()), std::abs(size.height())),
                             CardPicture::shownWidth(d, width));
    }
    if (type == QLatin1String("LinkNote")) {
        double h = 0;
        const QString qtext = d.value(QStringLiteral("q_htext")).toString();
        // The linked picture is measured unless the note puts text first and the link has text.
        // With text first but an empty text, the picture is still used.
        if (d.contains(QStringLiteral("q_hpic")) && !(textFirst && !qtext.isEmpty())) {
            h = pictureHeight(d.value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("size")).toSizeF(), width);
            QlBookNote *linked = modelTool()->getNoteFromId(d.value(QStringLiteral("noteid")).toString());
            if (linked && cardtext::isVideoExcerpt(linked))
                h += 30;
        } else if (d.contains(QStringLiteral("q_htext"))) {
            const QFont font = m_fonts.font(m_fonts.highlightFontName, s * (B + 1));
            std::optional<AttributedString> rtf;
            if (d.contains(QStringLiteral("rtf")))
                if (Result<AttributedString> r = Rtf::read(d.value(QStringLiteral("rtf")).toByteArray()))
                    rtf = cardtext::scaled(*r, s);
            bool attributed = false;
            const AttributedString built = highlightTextFor(note, qtext, rtf ? &*rtf : nullptr, mask, s, &attributed);
            // Break tags become line breaks in the plain text, so each counts as a new line rather
            // than as characters.
            h = (attributed ? boundingHeightForWidth(width, built, font)
                            : heightFromString(QString(qtext).replace(QStringLiteral("<br/>"), QStringLiteral("\n")), font, width)) +
                10;
        }
        // A draft adds a 16:9 area of at most 160: a width of 240 adds 135, a width of 400 would
        // give 225 and adds 160.
        if (d.value(QStringLiteral("draft")).toBool())
            h += std::min(width * 9 / 16, 160.0);
        return h;
    }
    if (type == QLatin1String("AudioNote"))
        return 44;
    return 0;
}

// Linked notes come first and the parent note last: with 2 links, i = 0 and 1 are links and 2 is
// the parent. Any other i finds no note and gives 0, as does a linked note that belongs to a
// group.
qreal NoteCardView::linkRowHeight(QlBookNote *note, int i, double s)
{
    const QStringList links = mindlinksToArray(note);
    auto tool = modelTool();
    QlBookNote *linked = nullptr;
    if (i >= 0 && i < links.size())
        linked = tool->getNoteFromId(links.at(i));
    else if (i == links.size())
        linked = tool->getParentNoteTopicid(note->noteid(), note->topicid());
    if (!linked || !linked->groupnoteid().isEmpty())
        return 0;
    QVariant part = linked->questionPart(linked->textFirst());
    // The popover shows a link by its title alone. Without a title the part is invalid and the row
    // falls through to 0.
    if (m_popoverMode) {
        const QString title = linked->notetitle();
        part = title.isEmpty() ? QVariant() : QVariant(title);
    }
    const double width = contentWidth();
    if (part.typeId() == QMetaType::QString) {
        const QFont font = m_fonts.font(m_fonts.highlightFontName, s * (m_fonts.baseFontSize + 1));
        bool attributed = false;
        const AttributedString built = highlightTextFor(note, part.toString(), nullptr, note->flashcard() ? 2 : 0, s, &attributed);
        double h = (attributed ? boundingHeightForWidth(width, built, font)
                               : heightFromString(part.toString(), font, width)) + 10;
        if (m_popoverMode)
            h -= 16;
        return h;
    }
    if (part.typeId() == QMetaType::QVariantMap)
        return pictureHeight(part.toMap().value(QStringLiteral("size")).toSizeF(), width);
    return 0;
}

AttributedString NoteCardView::highlightTextFor(QlBookNote *, const QString &text,
                                                const AttributedString *rtf, int mask, double scale,
                                                bool *attributed, int peepRow) const
{
    const QFont font = m_fonts.font(m_fonts.highlightFontName, scale * (m_fonts.baseFontSize + 1));
    // Peeping applies only if a row is given and has an entry in m_peep; otherwise the markup gets
    // a null pointer. The height calls here pass no row.
    const auto peeped = peepRow >= 0 ? m_peep.constFind(peepRow) : m_peep.constEnd();
    AttributedString built = QlNoteMarkup::highlightTextAttribute(
        text, font, mask, peeped != m_peep.constEnd() ? &*peeped : nullptr, QColor(), rtf);
    // Tells the caller whether the markup produced any text, which decides between
    // boundingHeightForWidth and the plain measurement. The pointer may be null.
    if (attributed)
        *attributed = !built.isEmpty();
    return built;
}
