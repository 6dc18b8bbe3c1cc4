// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PenBrushLists.h"

#include <editor/HighlightViewController.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <cmath>

namespace pentools {

namespace {

// Turns stored pen and brush lists into checked entries and back, and runs the palette's clone,
// delete and settings-copy commands. Stored values pass through decodeList, readEntry and the
// colour, width and flag readers, so each entry leaves with a colour and a width in range.
// PenBrushCommands keeps no list of its own: it reads list and index from the host, changes them
// through the host, then reads the list again to archive it in the user defaults. The commands do
// not call accepts themselves, so the caller has to ask it first.
const QString kColor = QStringLiteral("color");
const QString kWidth = QStringLiteral("width");
const QString kBallpen = QStringLiteral("ballpen");
const QString kStraight = QStringLiteral("straight");

struct SettingKeys
{
    QString color, width, ballpen, straight;
};

const SettingKeys &settingKeys(Kind kind)
{
    static const SettingKeys pen{QStringLiteral("quillon_paintercolor"),
                                 QStringLiteral("quillon_painterwidth"),
                                 QStringLiteral("quillon_ballpenmode"),
                                 QStringLiteral("quillon_straightlinemode")};
    // A brush has no ballpen setting; entryFromSettings tests for the missing key and skips that
    // field.
    static const SettingKeys brush{QStringLiteral("quillon_brushcolor_ex"),
                                   QStringLiteral("quillon_brushwidth"), QString(),
                                   QStringLiteral("quillon_straightlinemode_brush")};
    return kind == Kind::Pen ? pen : brush;
}

std::optional<double> widthOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::LongLong
        && type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::ULongLong)
        return std::nullopt;
    const double w = value.toDouble();
    // Both limits are allowed. A width outside them is refused, not clamped, so 200.5 ends up as
    // the kind's default and not as 200.
    if (!std::isfinite(w) || w < kMinWidth || w > kMaxWidth)
        return std::nullopt;
    return w;
}

// Any non-zero number counts as true, 0.5 included; a string reads as false whatever it says.
bool flagOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool || type == QMetaType::LongLong || type == QMetaType::Int
        || type == QMetaType::Double)
        return value.toDouble() != 0;
    return false;
}

} // namespace

QColor defaultColor(Kind kind)
{
    return kind == Kind::Pen ? QColor(Qt::black) : QColor::fromRgbF(0.3f, 0.3f, 0.0f, 0.3f);
}

double defaultWidth(Kind kind)
{
    return kind == Kind::Pen ? 3.0 : 22.0;
}

QVariantMap defaultEntry(Kind kind)
{
    return {{kWidth, defaultWidth(kind)}, {kColor, defaultColor(kind)}};
}

std::optional<QColor> colorOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QColor)
        return std::nullopt;
    const QColor c = value.value<QColor>().toRgb();
    if (!c.isValid())
        return std::nullopt;
    return c;
}

std::optional<QColor> decodeColor(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const Result<QVariant> value =
        Archive::decodeAs(bytes, Archive::Type::Color, Archive::Type::Color);
    return value ? colorOf(*value) : std::nullopt;
}

std::optional<QVariantMap> readEntry(const QVariant &stored, Kind kind)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap in = stored.toMap();
    // The entry is built afresh, so unknown keys are dropped. Colour and width are always written,
    // while a flag that was absent stays absent.
    QVariantMap out;
    out.insert(kColor, colorOf(in.value(kColor)).value_or(defaultColor(kind)));
    out.insert(kWidth, widthOf(in.value(kWidth)).value_or(defaultWidth(kind)));
    if (kind == Kind::Pen && in.contains(kBallpen))
        out.insert(kBallpen, flagOf(in.value(kBallpen)));
    if (in.contains(kStraight))
        out.insert(kStraight, flagOf(in.value(kStraight)));
    return out;
}

QVariantList decodeList(const QVariant &stored, Kind kind)
{
    QVariantList out;
    if (stored.typeId() == QMetaType::QByteArray) {
        // Only the shapes an entry list has: anything else refuses the whole value.
        const Archive::Types allowed = Archive::Type::List | Archive::Type::Map
                                       | Archive::Type::Color | Archive::Type::Double
                                       | Archive::Type::Integer | Archive::Type::Bool;
        const Result<QVariant> list =
            Archive::decodeAs(stored.toByteArray(), Archive::Type::List, allowed);
        if (list) {
            for (const QVariant &v : list->toList()) {
                // The limit counts accepted entries, not stored ones: of five entries with an
                // unreadable second, the other four are all kept.
                if (out.size() == kMaxEntries)
                    break;
                if (std::optional<QVariantMap> entry = readEntry(v, kind))
                    out.append(*entry);
            }
        }
    }
    // Covers a wrong type, a failed decode and a list with no readable entry, so callers can rely
    // on an entry at position 0.
    if (out.isEmpty())
        out.append(defaultEntry(kind));
    return out;
}

QByteArray encodeList(const QVariantList &list)
{
    return Archive::encode(list);
}

int position(qint64 index, int count)
{
    // The comparison is made in 64 bits before narrowing, so a huge index becomes 0 instead of
    // wrapping. With a count of 4, index 3 stays 3 and index 4 gives 0.
    return index >= 0 && index < count ? int(index) : 0;
}

// Works on its own copy of the base entry, so keys not overwritten here survive.
QVariantMap entryFromSettings(UserDefaults *d, Kind kind, QVariantMap base)
{
    const SettingKeys &k = settingKeys(kind);
    base.insert(kColor, decodeColor(d->dataForKey(k.color)).value_or(defaultColor(kind)));
    base.insert(kWidth, widthOf(d->objectForKey(k.width)).value_or(defaultWidth(kind)));
    if (!k.ballpen.isEmpty())
        base.insert(kBallpen, d->boolForKey(k.ballpen));
    // The setting may be held as a number or as a boolean; either reading being true turns it on.
    base.insert(kStraight, d->integerForKey(k.straight) != 0 || d->boolForKey(k.straight));
    return base;
}

QString listKey(Kind kind)
{
    return kind == Kind::Pen ? QStringLiteral("quillon_peninfolist")
                             : QStringLiteral("quillon_brushinfolist");
}

QString indexKey(Kind kind)
{
    return kind == Kind::Pen ? QStringLiteral("quillon_penindex")
                             : QStringLiteral("quillon_brushindex");
}

PenBrushCommands::PenBrushCommands(PenToolHost *host, UserDefaults *defaults)
    : m_host(host)
    , m_defaults(defaults)
{
}

// A null sender, or one that is not a highlight controller, skips the first test and is decided by
// ink mode alone.
bool PenBrushCommands::accepts(const QObject *sender) const
{
    // A note editor's palette edits the editor's own pens; a document's layer, the board's.
    if (sender && qobject_cast<const HighlightViewController *>(sender) && !m_host->documentPenTools(sender))
        return false;
    return m_host->inkMode();
}

// Archives the list as the host holds it now, so it must run after the change. The index is not
// written here.
void PenBrushCommands::store(Kind kind)
{
    m_defaults->setObjectForKey(encodeList(m_host->infoList(kind)), listKey(kind));
}

void PenBrushCommands::clonePen()
{
    for (Kind kind : {Kind::Pen, Kind::Brush}) {
        if (!m_host->buttonSelected(kind))
            continue;
        const QVariantList list = m_host->infoList(kind);
        if (list.size() >= kMaxEntries)
            continue;
        const int i = position(m_host->toolIndex(kind), int(list.size()));
        // The copy goes in before the index moves, so the index never points past the list. With
        // three entries and index 1, the copy lands at 2 and becomes the selected one.
        m_host->insertEntry(kind, i + 1, list.value(i).toMap());
        m_host->setToolIndex(kind, i + 1);
        m_host->closePalette();
        // Layout comes before the palette reopens, because the palette is placed at the new
        // entry's button.
        m_host->layout();
        m_host->updateFocus();
        m_host->openPalette(kind, i + 1);
        m_host->refreshColors(kind);
        store(kind);
    }
}

void PenBrushCommands::deletePen()
{
    for (Kind kind : {Kind::Pen, Kind::Brush}) {
        if (!m_host->buttonSelected(kind))
            continue;
        const QVariantList list = m_host->infoList(kind);
        // Skips this kind only; the loop still goes on to the other one.
        if (list.size() <= 1)
            continue;
        const int i = position(m_host->toolIndex(kind), int(list.size()));
        m_host->closePalette();
        m_host->removeEntry(kind, i);
        // The list was read before the removal, so its size still counts the removed entry. Of
        // three entries, deleting index 2 selects 1; deleting index 0 leaves the index alone, and
        // the next entry slides into its place.
        if (i == list.size() - 1)
            m_host->setToolIndex(kind, i - 1);
        m_host->layout();
        m_host->updateFocus();
        // The selected entry is now a different one, so the pane's tool has to be set again from
        // it.
        m_host->drawWith(kind);
        m_host->refreshColors(kind);
        store(kind);
    }
}

void PenBrushCommands::refreshDrawChanged()
{
    for (Kind kind : {Kind::Pen, Kind::Brush}) {
        if (!m_host->buttonSelected(kind))
            continue;
        const QVariantList list = m_host->infoList(kind);
        const int i = position(m_host->toolIndex(kind), int(list.size()));
        // The old entry serves as the base, and only the fields the settings describe are
        // replaced.
        m_host->replaceEntry(kind, i, entryFromSettings(m_defaults, kind, list.value(i).toMap()));
        m_host->refreshColors(kind);
        store(kind);
    }
}

} // namespace pentools
