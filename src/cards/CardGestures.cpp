// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardGestures.h"

#include <QRectF>
#include <QVariantMap>

namespace CardGestures {

namespace {

// The creating recognisers start on a row with a picture (or the new-comment row and later,
// which take new ink) and never on the frame of the cut being edited or its handle.
bool createStart(const Situation &s)
{
    if (!s.hasCell)
        return false;
    if (!s.imageShown && s.beforeAddRow)
        return false;
    if (!s.editingCut)
        return true;
    return !s.inFrame && !s.onFrameHandle;
}

// Single and double taps outside review mode: only on picture rows, and not while something
// else owns the press.
bool tapStart(Recognizer r, const Situation &s)
{
    if (s.onPlayerAudio || s.onSectionHeader)
        return false;
    if (!s.hasCell || !s.imageShown)
        return false; // text rows are left to their text editors
    if (s.tableEditing || s.onOpButton)
        return false;
    if (r == Recognizer::Tap && s.menuShown)
        return false;
    if (s.painting)
        return false;
    if (r == Recognizer::Tap)
        return true;
    return s.addRowOrLater || s.imageComment;
}

} // namespace

bool shouldBegin(Recognizer r, const Situation &s)
{
    if (s.reviewMode) {
        switch (r) {
        case Recognizer::PanRectCut:
        case Recognizer::TapRectCut:
        case Recognizer::CreateRectCut:
        case Recognizer::CreateRectCutLong:
        case Recognizer::DoubleTap:
            return false;
        case Recognizer::Tap:
            return !s.onHotText && !s.onAudioView && !s.onPlayerAudio;
        case Recognizer::LongPress:
            return true;
        }
        return true;
    }
    switch (r) {
    case Recognizer::PanRectCut:
        return s.painting && s.rectcutMode && s.panRowShowsImage && s.editingCut;
    case Recognizer::TapRectCut:
        return s.painting && s.rectcutMode && s.editingCut;
    case Recognizer::CreateRectCut:
        return s.painting && s.rectcutMode && createStart(s);
    case Recognizer::CreateRectCutLong:
        return s.painting && createStart(s);
    case Recognizer::Tap:
    case Recognizer::DoubleTap:
        return tapStart(r, s);
    case Recognizer::LongPress:
        return false; // a long press belongs to reviews
    }
    return true;
}

std::optional<HotWord> hotWordAt(const QVariantList &ranges, const QSizeF &imageSize, QPointF p)
{
    for (const QVariant &v : ranges) {
        const QVariantMap entry = v.toMap();
        for (const QVariant &rv : entry.value(QStringLiteral("rectList")).toList()) {
            const QRectF f = rv.toRectF();
            const QRectF r(f.x() * imageSize.width(), f.y() * imageSize.height(),
                           f.width() * imageSize.width(), f.height() * imageSize.height());
            if (r.contains(p))
                return HotWord{entry.value(QStringLiteral("hotWord")).toInt(),
                               entry.value(QStringLiteral("string")).toString()};
        }
    }
    return std::nullopt;
}

QStringList imageMenuActions(bool full, bool canRecognize)
{
    if (!full)
        return {QStringLiteral("copyImage")};
    QStringList actions{QStringLiteral("editImage"), QStringLiteral("copyImage")};
    if (canRecognize)
        actions << QStringLiteral("ocrImage");
    return actions;
}

int tapCharIndex(int index, double fraction)
{
    return fraction > 0.5 ? index + 1 : index;
}

} // namespace CardGestures
