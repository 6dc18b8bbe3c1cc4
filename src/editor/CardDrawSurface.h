// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rows of a note card as the handwriting layer's targets: a stroke lands on the row under
// its start (an eraser on the rows at its box's corners), scaled to the row's picture.

#include "HighlightViewController.h"

#include <QPointer>

class NoteCardView;

class CardDrawSurface final : public DrawSurface
{
public:
    // `paintView` is the layer's canvas, whose points the layer hands over.
    CardDrawSurface(NoteCardView *card, QWidget *paintView);

    std::optional<DrawTarget> targetAt(QPointF paintPoint) override;
    CCMetalView *annotationViewFor(const QVariantMap &where) override;

private:
    QPointF toCard(QPointF paintPoint) const;

    QPointer<NoteCardView> m_card;
    QPointer<QWidget> m_paint;
};
