// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Image-occlusion cards: which mask (or group of masks) a card hides, how the mask state
// carries from card to card of one note, and the SVG overlay laid over the picture.

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <optional>

namespace AnkiOcclusion {

struct Mask
{
    QRectF rect;                  // fractions of the picture's width and height
    std::optional<QString> group; // masks of one group are hidden and revealed together
};
// From the highlight rectangles of a note ({"rect", optional "group"}).
QList<Mask> masksFromRects(const QVariantList &rects);

struct Settings
{
    bool multipleCards = true; // one card per mask or group; otherwise one card for all
    int hideFlags = 0;         // 0 hide all reveal one, 1 hide all reveal all, 2 hide one reveal all
    bool emphasisRect = true;  // the current mask filled on the question side
};

// What carries from card to card of one note.
struct MaskState
{
    QHash<QString, int> indexes; // per picture hash; missing means -1
    std::optional<QString> group;
    QSet<QString> visitedGroups;
    bool hasMore = false;

    int indexOf(const QString &hash) const { return indexes.value(hash, -1); }
};

// The group a mask counts in: its own with multiple cards, one shared group otherwise.
std::optional<QString> groupOf(const Settings &settings, const Mask &mask);

// The next mask after `index` (-1: before the first) that starts a card; `masks.size()` when
// none does. `foundGroup` receives its group.
int nextMaskIndex(const Settings &settings, int index, const QList<Mask> &masks,
                  std::optional<QString> *foundGroup, const QSet<QString> *visitedGroups);

// The question half's step for the excerpt picture `hash`; sets `stepped` when it moved.
void stepExcerptPicture(const Settings &settings, MaskState &state, const QString &hash,
                        const QList<Mask> &masks, bool &stepped);
// The step for a linked picture: nothing on the answer side; after the excerpt (or an earlier
// linked picture) stepped, only whether another card must follow.
void stepLinkedPicture(const Settings &settings, MaskState &state, const QString &hash,
                       const QList<Mask> &masks, bool answer, bool &stepped);

// A number of the overlay as text, byte for byte as QString::number(v, 'g', 16) writes it: at
// most 16 significant digits, no trailing zeros.
QString svgNumber(double v);

// The overlay: an "svg" of the picture's size with a "g" holding "title" ("Masks") and one
// "rect" per mask, coloured for the side and the current mask or group.
QString generateSVG(const Settings &settings, const QList<Mask> &masks, QSizeF size, bool answer,
                    int maskIndex, const std::optional<QString> &maskGroup);

} // namespace AnkiOcclusion
