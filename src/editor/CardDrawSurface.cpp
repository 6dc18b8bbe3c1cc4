// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardDrawSurface.h"

#include <cards/NoteCardCell.h>
#include <cards/NoteCardView.h>
#include <ink/CCMetalView.h>
#include <model/QlBookNote.h>

// Tells the handwriting layer which card row a canvas point falls on, and finds the view that
// shows the ink of such a row. targetAt() converts the point to card coordinates, picks a row and
// lets DrawTargets compute the placement under the id of the card's first note.
// annotationViewFor() goes the other way and accepts a place only under that same id. Card and
// canvas are held by QPointer, as either widget may be destroyed first.
CardDrawSurface::CardDrawSurface(NoteCardView *card, QWidget *paintView)
    : m_card(card)
    , m_paint(paintView)
{
}

// Goes through global coordinates, so the canvas need not be a parent or child of the viewport.
// The card is dereferenced unchecked: callers test m_card first.
QPointF CardDrawSurface::toCard(QPointF p) const
{
    QWidget *viewport = m_card->viewport();
    if (!m_paint || m_paint == viewport)
        return p;
    return viewport->mapFromGlobal(m_paint->mapToGlobal(p));
}

std::optional<DrawTarget> CardDrawSurface::targetAt(QPointF paintPoint)
{
    if (!m_card || m_card->notes().isEmpty())
        return std::nullopt;
    const QPointF at = toCard(paintPoint);
    // A negative section or row means that no row was hit. The choice then falls to
    // cardRowForPoint(), which is given the last note's section and comments.
    const TableIndex hit = m_card->indexAt(at.toPoint());
    QlBookNote *last = m_card->notes().last();
    const DrawTargets::CardRowAt row = DrawTargets::cardRowForPoint(
        hit.section >= 0 && hit.row >= 0 ? std::optional(DrawTargets::CardRowAt{hit.section, hit.row})
                                         : std::nullopt,
        m_card->lastNoteSection(), last->comments());
    QlBookNote *note = m_card->noteForSection(row.section);
    if (!note)
        return std::nullopt;
    DrawTargets::CardRowNote info;
    info.comments = note->comments();
    info.textFirst = note->textFirst();
    const QVariantMap pic = note->highlight_pic();
    // The picture size stays unset for a note that shows its text first, even if it has a picture.
    if (!pic.isEmpty() && !info.textFirst)
        info.excerptPictureSize = pic.value(QStringLiteral("size")).toSizeF();
    const TableIndex index{row.section, row.row};
    // Rows after the comments may not exist yet: they take ink at the card's width.
    QRectF rect = m_card->isValid(index) ? QRectF(m_card->frameForRow(index))
                                         : QRectF(0, at.y(), m_card->viewport()->width(), 0);
    auto map = [this](QPointF p) { return toCard(p); };
    const auto placement = DrawTargets::cardRowPlacement(map, rect, row.row, info, row.section,
                                                         m_card->notes().first()->noteid());
    if (!placement)
        return std::nullopt;
    return DrawTarget{*placement};
}

CCMetalView *CardDrawSurface::annotationViewFor(const QVariantMap &where)
{
    if (!m_card || m_card->notes().isEmpty())
        return nullptr;
    if (where.value(QStringLiteral("noteid")).toString() != m_card->notes().first()->noteid())
        return nullptr;
    // The path is a section and a row, in that order.
    const QVariantList path = where.value(QStringLiteral("pageIndex")).toList();
    if (path.size() != 2)
        return nullptr;
    // The cast gives null for a row without a widget or with another kind of widget, so callers
    // must expect null.
    auto *cell = qobject_cast<NoteCardCell *>(
        m_card->widgetForRow(TableIndex{path.at(0).toInt(), path.at(1).toInt()}));
    return cell ? cell->metalViewAnnotation.data() : nullptr;
}
