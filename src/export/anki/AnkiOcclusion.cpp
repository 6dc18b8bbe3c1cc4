// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiOcclusion.h"

#include <platform/text/XmlStreamWriter.h>

#include <QVariantMap>

#include <bit>
#include <cmath>
#include <cstdint>

namespace AnkiOcclusion {

namespace {

// Chooses which mask or group each card hides and draws the overlay that shows it. Rectangles
// become masks, the step functions advance a per-picture index in the caller's MaskState with
// nextMaskIndex, and generateSVG colours the masks by that index or group. The excerpt picture is
// stepped before linked ones, because `stepped` decides whether a linked picture moves or only
// reports that cards remain. The steps read visitedGroups without adding to it, and set hasMore
// without clearing it.
constexpr std::uint64_t kPow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                    10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                    100000000000ull, 1000000000000ull, 10000000000000ull,
                                    100000000000000ull, 1000000000000000ull, 10000000000000000ull};

int digitCount(std::uint64_t n)
{
    int d = 1;
    while (d < 17 && n >= kPow10[d])
        ++d;
    return d;
}

// Writes the `count` decimal digits of `n` (leading zeros included) at `out`.
void writeDigits(char *out, std::uint64_t n, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + n % 10);
        n /= 10;
    }
}

// The text of `v` rounded to 16 significant digits, without trailing zeros, in fixed form, for
// +0 and magnitudes from 1 to below 10^15: the numbers of an overlay. Exact: the double is
// m * 2^e, scaled by a power of ten in 128-bit integers and rounded half up, as Qt's formatting
// rounds. Writes at most 18 characters into `out` and answers their count; 0 for any other value.
int fixedDecimal(double v, char *out)
{
    if (v == 0)
        return std::signbit(v) ? 0 : (out[0] = '0', 1);
    const double a = std::fabs(v);
    if (!(a >= 1 && a < 1e15))
        return 0; // also NaN
    int n = 0;
    if (v < 0)
        out[n++] = '-';
    const auto whole = std::uint64_t(a);
    const int intDigits = digitCount(whole);
    if (double(whole) == a) {
        writeDigits(out + n, whole, intDigits);
        return n + intDigits;
    }
    // a = mantissa * 2^-shift, shift from 1 to 52: a is at least 1 and not whole.
    const auto bits = std::bit_cast<std::uint64_t>(a);
    // A normal double leaves out its leading 1 bit, so it is put back here. For 2.5 the mantissa
    // is 2.5 * 2^51 and the shift is 1075 - 1024 = 51.
    const std::uint64_t mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 1075 - int(bits >> 52);
    // Scales to 16 digits in all: 2.5 has one integer digit, so it is multiplied by 10^15, becomes
    // 2500000000000000 and is trimmed to 2.5. The product stays below 2^103, which needs the
    // 128-bit type.
    const int decimals = 16 - intDigits;
    const unsigned __int128 scaled = (unsigned __int128)mantissa * kPow10[decimals];
    auto rounded = std::uint64_t(scaled >> shift);
    const unsigned __int128 rest = scaled & ((((unsigned __int128)1) << shift) - 1);
    if (rest >= (((unsigned __int128)1) << (shift - 1)))
        ++rounded;
    // A 17th digit would fit neither the buffer below nor the integer digit count taken before
    // rounding.
    if (rounded >= kPow10[16])
        return 0; // rounds up to the next power of ten
    char digits[16];
    writeDigits(digits, rounded, 16);
    int last = 16;
    // Stopping at the integer part keeps its zeros: 100000000000000.03125 rounds to a fraction of
    // 0 and is written without a point.
    while (last > intDigits && digits[last - 1] == '0')
        --last;
    for (int i = 0; i < intDigits; ++i)
        out[n++] = digits[i];
    if (last > intDigits) {
        out[n++] = '.';
        for (int i = intDigits; i < last; ++i)
            out[n++] = digits[i];
    }
    return n;
}

} // namespace

QString svgNumber(double v)
{
    // Formatting a double the general way costs some thousands of instructions; an overlay
    // writes four numbers a mask, for every card of every occluded picture.
    char text[24];
    if (const int n = fixedDecimal(v, text))
        return QString::fromLatin1(text, n);
    return QString::number(v, 'g', 16);
}

QList<Mask> masksFromRects(const QVariantList &rects)
{
    QList<Mask> masks;
    masks.reserve(rects.size());
    for (const QVariant &v : rects) {
        const QVariantMap m = v.toMap();
        Mask mask;
        mask.rect = m.value(QStringLiteral("rect")).toRectF();
        const QVariant group = m.value(QStringLiteral("group"));
        // Without a group the optional stays empty, which with multiple cards gives the mask a
        // card of its own.
        if (group.isValid() && !group.isNull())
            mask.group = group.toString();
        masks << mask;
    }
    return masks;
}

std::optional<QString> groupOf(const Settings &settings, const Mask &mask)
{
    // One shared name makes nextMaskIndex find a single start, the first mask, and lets
    // generateSVG treat all masks as current together.
    if (!settings.multipleCards)
        return QStringLiteral("Group");
    return mask.group;
}

// Scans forward, skipping masks of the current group and of visited groups; an ungrouped mask
// always starts a card when there are multiple cards. With groups A, A, none, B the starts from -1
// are 0, 2 and 3. With A, B, A the last mask starts a card again unless A is in `visitedGroups`.
int nextMaskIndex(const Settings &settings, int index, const QList<Mask> &masks,
                  std::optional<QString> *foundGroup, const QSet<QString> *visitedGroups)
{
    if (foundGroup)
        foundGroup->reset();
    const int n = int(masks.size());
    // Past the end the index still grows, so the result stays at or above the size and callers
    // test with `< n`.
    if (index >= n)
        return index + 1;
    const std::optional<QString> current =
        index < 0 ? std::nullopt : groupOf(settings, masks.at(index));
    for (int j = index < 0 ? 0 : index + 1; j < n; ++j) {
        const std::optional<QString> group = groupOf(settings, masks.at(j));
        if (settings.multipleCards && !group)
            return j;
        if (group && visitedGroups && visitedGroups->contains(*group))
            continue;
        if (group == current)
            continue;
        if (foundGroup)
            *foundGroup = group;
        return j;
    }
    return n;
}

// Moves the picture to its next card start and records that mask's group, empty for an ungrouped
// mask. The index may land on n when the remaining masks are all skipped; `stepped` is set even
// then.
void stepExcerptPicture(const Settings &settings, MaskState &state, const QString &hash,
                        const QList<Mask> &masks, bool &stepped)
{
    const int n = int(masks.size());
    const int c = state.indexOf(hash);
    if (c < n - 1) {
        std::optional<QString> group;
        const int c1 = nextMaskIndex(settings, c, masks, &group, &state.visitedGroups);
        state.indexes.insert(hash, c1);
        state.group = group;
        // Looks one card further without storing the result, so the caller learns now whether
        // another card must follow this one.
        if (nextMaskIndex(settings, c1, masks, nullptr, &state.visitedGroups) < n)
            state.hasMore = true;
        stepped = true;
    } else if (c == n - 1) {
        // The last mask was already current, so the index moves past the end and no mask matches
        // it; `stepped` and the group are left alone.
        state.indexes.insert(hash, n);
    }
}

void stepLinkedPicture(const Settings &settings, MaskState &state, const QString &hash,
                       const QList<Mask> &masks, bool answer, bool &stepped)
{
    if (answer)
        return;
    if (stepped) {
        // Works on a copy so the state's own set is unchanged. Adding the current group keeps a
        // linked picture from asking for another card only for masks that share the group shown
        // now.
        QSet<QString> visited = state.visitedGroups;
        if (state.group)
            visited.insert(*state.group);
        if (nextMaskIndex(settings, -1, masks, nullptr, &visited) < int(masks.size()))
            state.hasMore = true;
        return;
    }
    stepExcerptPicture(settings, state, hash, masks, stepped);
}

QString generateSVG(const Settings &settings, const QList<Mask> &masks, QSizeF size, bool answer,
                    int maskIndex, const std::optional<QString> &maskGroup)
{
    const bool transparentCurrent = !settings.emphasisRect && !settings.multipleCards;
    XmlStreamWriter w(false);
    w.writeRaw(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"));
    w.startElement(QStringLiteral("svg"));
    w.writeAttribute(QStringLiteral("width"), svgNumber(size.width()));
    w.writeAttribute(QStringLiteral("height"), svgNumber(size.height()));
    w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"));
    w.startElement(QStringLiteral("g"));
    w.writeTextElement(QStringLiteral("title"), QStringLiteral("Masks"));
    for (int k = 0; k < masks.size(); ++k) {
        const Mask &mask = masks.at(k);
        // A group takes precedence over the index, so all its masks are current at once; the index
        // decides only for an ungrouped mask, and -1 or n matches none.
        const bool other = maskGroup ? groupOf(settings, mask) != maskGroup : k != maskIndex;
        QString stroke, fill, opacity;
        if (!answer && !other) {
            stroke = QStringLiteral("#2D2D2D");
            fill = QStringLiteral("#FF0000");
            opacity = transparentCurrent ? QStringLiteral("0") : QStringLiteral("1");
        } else if (!answer) {
            stroke = QStringLiteral("#2D2D2D");
            fill = QStringLiteral("#FFFFFF");
            // On the question side the other masks cover the picture unless only one is hidden (2)
            // or the single card goes without emphasis; on the answer side they cover it only for
            // 0.
            opacity = settings.hideFlags == 2 || transparentCurrent ? QStringLiteral("0")
                                                                    : QStringLiteral("1");
        } else if (!other) {
            stroke = QStringLiteral("#FF0000");
            fill = QStringLiteral("#FFFFFF");
            opacity = QStringLiteral("0");
        } else {
            stroke = QStringLiteral("#2D2D2D");
            fill = QStringLiteral("#FFFFFF");
            opacity = settings.hideFlags == 0 ? QStringLiteral("1") : QStringLiteral("0");
        }
        w.startElement(QStringLiteral("rect"));
        w.writeAttribute(QStringLiteral("stroke"), stroke);
        w.writeAttribute(QStringLiteral("fill"), fill);
        w.writeAttribute(QStringLiteral("fill-opacity"), opacity);
        // Masks are stored as fractions, so an x of 0.25 on a picture 800 wide is written as 200.
        w.writeAttribute(QStringLiteral("x"), svgNumber(mask.rect.x() * size.width()));
        w.writeAttribute(QStringLiteral("y"), svgNumber(mask.rect.y() * size.height()));
        w.writeAttribute(QStringLiteral("width"), svgNumber(mask.rect.width() * size.width()));
        w.writeAttribute(QStringLiteral("height"), svgNumber(mask.rect.height() * size.height()));
        w.endElement();
    }
    w.endElement();
    w.endElement();
    w.endDocument();
    return QString::fromUtf8(w.data());
}

} // namespace AnkiOcclusion
