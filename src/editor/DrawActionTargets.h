// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Plain-value rules for where a handwriting stroke lands and how it is replayed: the bounding
// box of a draw action, the card row a point belongs to, the drawing rectangle and picture scale
// of a card row, the replay form of stored page actions and the replay's periodic check. The
// handwriting layer applies them to the live page and card views; tests check them as tables.

#include <ink/DrawAction.h>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace DrawTargets {

// The rectangle spanned by the start point and every moved point (end and predicted points do
// not count); null without a start point.
QRectF actionBounds(const QVariantMap &action);

// Card rows: row 0 the title, 1 the excerpt, 2 .. commentCount + 1 the comments, then others.
struct CardRowAt
{
    int section = 0;
    int row = 0;
};

// The row a point of the card belongs to. `hit` is the row under the point, if any; the last
// note's comments decide where a point below every row goes: onto the last comment when that is
// a paint comment (not a card question record), else onto the row after the comments.
CardRowAt cardRowForPoint(std::optional<CardRowAt> hit, int lastNoteSection,
                          const QVariantList &lastNoteComments);

// The part of a row that takes ink: inset 40 on both sides and 5 at top and bottom (0 for a row
// lower than 10).
QRectF cardRowDrawRect(const QRectF &rowRect);

// The width of the picture a row shows, which ink on the row is scaled to; nullopt for a row
// that takes no ink (the title, an excerpt without picture, a text comment). Rows after the
// comments take ink at the drawing rectangle's own width.
struct CardRowNote
{
    QVariantList comments;
    std::optional<QSizeF> excerptPictureSize; // the excerpt picture shown, if any
    bool textFirst = false;
};
std::optional<double> cardRowPictureWidth(int row, const CardRowNote &note, double drawRectWidth);

// The placement of a capture-form action on a card row: points relative to the drawing
// rectangle, scaled to the picture's width. `toCard` maps a paint-view point into the card view.
std::optional<DrawAction::Placement> cardRowPlacement(const std::function<QPointF(QPointF)> &toCard,
                                                      const QRectF &rowRect, int row,
                                                      const CardRowNote &note, int section,
                                                      const QString &firstNoteId);

// Replay: stored page actions back into the paint view's coordinates. `toPaint` maps a page point
// into the paint view and `scale` is paint-view units per page unit; each point gets `bounds`
// and the colour strings turn back into colours.
QVariantMap replayForm(const QVariantMap &stored, const std::function<QPointF(QPointF)> &toPaint,
                       double scale, const QRectF &bounds);

// The first check of a replay started at recording time t: never before the fifth second.
double firstReplayCheckDelay(double t);

// The next point of a stored action at replay time T: the start point while the action has not
// begun, else the first moved point after T, else the last moved point (the start point when it
// has none).
QVariantMap nextReplayPoint(const QVariantMap &action, double T);

// What one periodic check of a replay does. The caller supplies what it can see: whether the
// action's document is the reader's and whether the next point is visible in the paint view.
struct ReplayView
{
    std::function<bool(const QString &bookmd5)> isCurrentDocument;
    // Page loaded and the point (page coordinates) inside the paint view's bounds.
    std::function<bool(const QString &bookmd5, int pageNo, QPointF point)> pointVisible;
};
struct ReplayCheck
{
    QStringList changeDocuments;     // "ChangeCurrentTopic" asked for each (in order)
    bool verifyVisible = false;      // close what hides the pages
    std::optional<int> jumpPage;     // open this page around jumpPoint
    QPointF jumpPoint;
    double nextCheckDelay = 0.2;     // seconds until the next check
    double lastJump = 0;             // updated jump and verify times
    double lastVerify = 0;
};
ReplayCheck checkReplay(const QVariantList &actions, double T, double lastJump, double lastVerify,
                        const ReplayView &view);

} // namespace DrawTargets
