// SPDX-License-Identifier: AGPL-3.0-or-later
// Peeking at a flashcard's masks on the question side of a review: revealing the next part,
// a group of rectangles, or the part under a tap. Revealed parts stay until the card reloads.
#include "NoteCardView.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <pageview/PDFPageView.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace {

// Text without highlight ranges keeps the default Row, which tapPoint treats as neither text nor
// image. Spans are stored as start and end positions, not as location and length.
CardPeeking::Row textRow(const QString &text)
{
    CardPeeking::Row r;
    const auto ranges = QlNoteMarkup::highlightTextRanges(text);
    if (!ranges)
        return r;
    r.kind = CardPeeking::Row::Kind::Text;
    for (const TextRange &t : *ranges)
        r.spans.append({t.location, t.end()});
    return r;
}

// A null source, such as a link whose note cannot be found, gives the default Row instead of
// dropping the entry.
CardPeeking::Row imageRow(QlBookNote *source)
{
    CardPeeking::Row r;
    if (!source)
        return r;
    r.kind = CardPeeking::Row::Kind::Image;
    for (const QVariant &v : PDFPageView::getTextHighlightRects(source)) {
        const QVariantMap m = v.toMap();
        r.rects.append(m.value(QStringLiteral("rect")).toRectF());
        // rects and groups are read by the same index, so a rectangle without a string group still
        // appends an empty string to keep both lists equally long.
        const QVariant g = m.value(QStringLiteral("group"));
        r.groups.append(g.typeId() == QMetaType::QString ? g.toString() : QString());
    }
    return r;
}

} // namespace

// The guard that peepNext, peepGroup and tapPoint check before they touch m_peep.
bool NoteCardView::peeking() const
{
    return !m_notes.isEmpty() && isQAMode() && isDisplayQuestion();
}

// Builds one entry per table row of section 0, with default entries for rows that have nothing to
// peek at. The list index is therefore the row number, which the results in `changed` and
// tapPoint's lookup rely on.
QList<CardPeeking::Row> NoteCardView::peepRows()
{
    QList<CardPeeking::Row> rows;
    QlBookNote *note = noteForSection(0);
    if (!note)
        return rows;
    const int count = rowCount(0);
    const QVariantList comments = note->notes();
    auto tool = modelTool();
    for (int row = 0; row < count; ++row) {
        CardPeeking::Row r;
        if (row == 1) {
            if (!note->highlight_pic(note->textFirst()).isEmpty())
                r = imageRow(note);
            else
                r = textRow(note->highlight_text());
        } else if (row >= 2 && row - 2 < comments.size()) {
            // Row 0 and the excerpt's row 1 come before the comments, so row 5 reads
            // comments.at(3).
            const QVariantMap stored = comments.at(row - 2).toMap();
            const QVariantMap d = note->transLinkNote(stored, note->textFirst());
            const QString qtext = d.value(QStringLiteral("q_htext")).toString();
            // A linked picture wins unless the note shows text first and the link has text to
            // show; an empty q_htext falls back to the picture.
            const bool picture = d.contains(QStringLiteral("q_hpic")) && !(note->textFirst() && !qtext.isEmpty());
            if (picture) {
                const QString id = d.value(QStringLiteral("noteid")).toString();
                r = imageRow(id.isEmpty() ? nullptr : tool->getNoteFromId(id));
            } else if (d.contains(QStringLiteral("q_htext"))) {
                r = textRow(qtext);
            }
        }
        rows.append(r);
    }
    return rows;
}

// Row numbers here belong to section 0, the same section whose m_peep entries requestPicture
// reads.
void NoteCardView::redrawPeeked(const QList<int> &rows)
{
    QList<TableIndex> indexes;
    for (int r : rows)
        indexes.append(TableIndex{0, r});
    if (!indexes.isEmpty())
        reloadRows(indexes);
}

bool NoteCardView::peepNext(bool testOnly)
{
    if (!peeking())
        return false;
    QList<int> changed;
    const bool found = CardPeeking::peepNext(peepRows(), m_peep, m_maskOptions.maskEmphasis,
                                             m_maskOptions.maskEmphasisRect, testOnly, &changed);
    redrawPeeked(changed);
    return found;
}

bool NoteCardView::peepGroup(const QString &group)
{
    if (!peeking())
        return false;
    QList<int> changed;
    const bool any = CardPeeking::peepGroup(peepRows(), m_peep, group, &changed);
    redrawPeeked(changed);
    return any;
}

// Maps the tap from the viewport to the cell, then to the picture or the text, and returns whether
// a mask was hit.
bool NoteCardView::tapPoint(QPointF viewportPoint)
{
    if (!peeking())
        return false;
    const TableIndex index = indexAt(viewportPoint.toPoint());
    QlBookNote *note = noteForSection(index.section);
    if (index.section != 0 || !note || !note->flashcard())
        return false;
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(index));
    if (!cell)
        return false;
    const QPointF inCell = cell->mapFrom(viewport(), viewportPoint.toPoint());
    const QList<CardPeeking::Row> rows = peepRows();
    // value() returns a default Row for an index outside the list, so such a tap hits nothing.
    const CardPeeking::Row row = rows.value(index.row);
    QList<int> changed;
    bool hit = false;
    if (row.kind == CardPeeking::Row::Kind::Image) {
        const QRectF picture = cell->pictureRect();
        if (picture.width() <= 0 || picture.height() <= 0)
            return false;
        // Position as a fraction of the picture: with the picture at x 20 and 200 wide, a tap at x
        // 70 gives 0.25. The size check above keeps this from dividing by zero.
        const QPointF unit((inCell.x() - picture.x()) / picture.width(),
                           (inCell.y() - picture.y()) / picture.height());
        hit = CardPeeking::tapImage(rows, m_peep, index.row, unit, &changed);
    } else if (row.kind == CardPeeking::Row::Kind::Text && cell->document) {
        const QPointF inText = inCell - cell->contentRect().topLeft();
        // ExactHit yields -1 when the tap is not on a character, so a tap in blank space is not
        // moved to the nearest text.
        const int at =
            cell->document->documentLayout()->hitTest(inText, Qt::ExactHit);
        hit = CardPeeking::tapText(rows, m_peep, index.row, at, &changed);
    }
    redrawPeeked(changed);
    return hit;
}
