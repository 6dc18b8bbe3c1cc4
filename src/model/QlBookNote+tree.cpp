// SPDX-License-Identifier: AGPL-3.0-or-later
// The mind-map tree kept on the notes: child lists in `mindlinks` ("|"-joined ids), the node's
// place and size in `mindpos`, its folded state in `mindclose`; and the card and reference
// neighbours of a note.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlModelToolApi.h"

#include <QPointF>
#include <QSet>
#include <QSizeF>

#include <charconv>
#include <cmath>

namespace {

const QString kBar = QStringLiteral("|");
const QString kSizeSeparator = QStringLiteral(";;;");
constexpr float kBias = 20000.0f;

using modelkeys::toolOf;

// Split at "|", empty pieces and repeats dropped, first place kept.
QStringList childIds(const QString &mindlinks)
{
    QStringList ids;
    for (const QString &id : mindlinks.split(kBar)) {
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids;
}

// The pieces of a `mindpos` text at ";;;"; none for a null text.
QStringList mindposPieces(const QString &mindpos)
{
    if (mindpos.isNull())
        return {};
    return mindpos.split(kSizeSeparator);
}

// The piece at `index` of a `mindpos` text split at ";;;", without splitting it all: a map
// reads every note's place on each load. False when the text is null or has fewer pieces.
bool mindposPiece(const QString &mindpos, int index, QStringView *piece)
{
    if (mindpos.isNull())
        return false;
    QStringView rest(mindpos);
    for (int i = 0;; ++i) {
        const qsizetype at = rest.indexOf(kSizeSeparator);
        if (i == index) {
            *piece = at < 0 ? rest : rest.first(at);
            return true;
        }
        if (at < 0)
            return false;
        rest = rest.sliced(at + kSizeSeparator.size());
    }
}

// A number as QString::toFloat reads it. Plain decimal texts (what this file writes) are
// read straight from their characters; anything else goes through Qt's own reading.
float readFloat(QStringView text)
{
    char buffer[32];
    const qsizetype n = text.size();
    if (n > 0 && n < qsizetype(sizeof buffer)) {
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i) {
            const char16_t c = text[i].unicode();
            plain = c < 0x80;
            buffer[i] = char(c);
        }
        if (plain && buffer[0] != '+') {
            double d = 0;
            const auto [end, error] = std::from_chars(buffer, buffer + n, d);
            // Out of single precision's normal range Qt reports overflow and underflow its
            // own way: leave those to it.
            if (error == std::errc() && end == buffer + n && std::isfinite(d) &&
                std::fabs(d) <= 1e30 && (d == 0 || std::fabs(d) >= 1e-30))
                return float(d);
        }
    }
    return text.toFloat();
}

// Two numbers of "a,b"; false when fewer than two pieces or either is empty.
bool twoFloats(QStringView piece, float *a, float *b)
{
    const qsizetype comma = piece.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    const QStringView first = piece.first(comma);
    QStringView second = piece.sliced(comma + 1);
    if (const qsizetype next = second.indexOf(QLatin1Char(',')); next >= 0)
        second = second.first(next);
    if (first.isEmpty() || second.isEmpty())
        return false;
    *a = readFloat(first.trimmed());
    *b = readFloat(second.trimmed());
    return true;
}

// One number as QString::asprintf("%f") writes it: six decimals, halves rounded away from
// zero, and no sign on a zero. False (nothing written) outside the range handled here.
bool appendFixed6(QString &out, float f)
{
    if (!std::isfinite(f) || std::fabs(f) >= 1e12f)
        return false;
    // Exact: a float's 24 significant bits times 10^6's 20 fit in a double.
    const long long q = std::llround(std::fabs(double(f) * 1e6));
    char buffer[40];
    char *at = buffer;
    if (std::signbit(f) && f != 0)
        *at++ = '-';
    at = std::to_chars(at, buffer + 24, q / 1000000).ptr;
    *at++ = '.';
    long long fraction = q % 1000000;
    for (int i = 5; i >= 0; --i) {
        at[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    out += QLatin1String(buffer, at + 6 - buffer);
    return true;
}

// "a,b" with both numbers as "%f" writes them.
QString twoNumbers(float a, float b)
{
    QString out;
    out.reserve(32);
    if (!appendFixed6(out, a))
        return QString::asprintf("%f,%f", double(a), double(b));
    out += QLatin1Char(',');
    if (!appendFixed6(out, b))
        return QString::asprintf("%f,%f", double(a), double(b));
    return out;
}

} // namespace

void QlBookNote::removeFromParent()
{
    removeTOC();
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    const QString id = noteid();
    QlBookNote *parent = lookup && !id.isEmpty() ? lookup->getParentNoteTopicid(id, topicid())
                                                 : nullptr;
    if (!parent)
        return;
    QString links = parent->mindlinks();
    if (links.isNull())
        links = QLatin1String("");
    links.replace(id + kBar, QString(), Qt::CaseInsensitive);
    links.replace(kBar + id, QString(), Qt::CaseInsensitive);
    links.replace(id, QString(), Qt::CaseInsensitive);
    parent->setMindlinks(links);
    parent->setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::addChild(QlBookNote *child)
{
    if (!child || child->noteid().isEmpty())
        return;
    const QString id = child->noteid();
    if (summary()) {
        // A summary lists notes without taking them from their parents.
        if (child->summary() || mindlinks().contains(id))
            return;
    } else {
        child->removeFromParent();
    }
    const QString links = mindlinks();
    if (links.split(kBar).contains(id))
        return;
    setMindlinks(links.isEmpty() ? id : links + kBar + id);
    setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::insertChildBefore(QlBookNote *child, QlBookNote *sibling)
{
    if (!child || child->noteid().isEmpty())
        return;
    if (!sibling || sibling->noteid().isEmpty()) {
        addChild(child);
        return;
    }
    const QString id = child->noteid();
    if (summary()) {
        if (child->summary() || mindlinks().contains(id))
            return;
    } else {
        child->removeFromParent();
    }
    QString links = mindlinks();
    const qsizetype at = links.indexOf(sibling->noteid());
    if (at < 0) {
        addChild(child);
        return;
    }
    links.insert(at, id + kBar);
    setMindlinks(links);
    setNote_date(QDateTime::currentDateTimeUtc());
}

QlBookNote *QlBookNote::parentNote()
{
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    const QString id = noteid();
    return lookup && !id.isEmpty() ? lookup->getParentNoteTopicid(id, topicid()) : nullptr;
}

QlBookNote *QlBookNote::parentDraft()
{
    QSet<QString> visited{noteid()};
    QlBookNote *parent = parentNote();
    while (parent) {
        const QString id = parent->noteid();
        if (visited.contains(id))
            return nullptr; // the links loop back
        visited.insert(id);
        if (parent->draft())
            return parent;
        parent = parent->parentNote();
    }
    return nullptr;
}

QList<QlBookNote *> QlBookNote::childNotes()
{
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    const QStringList ids = childIds(mindlinks());
    if (!lookup || ids.isEmpty())
        return {};
    return lookup->getNotesFromIds(ids);
}

QStringList QlBookNote::noteidsInBranch()
{
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    if (!lookup)
        return {};
    QStringList ids = lookup->getAllChildnotesOfNoteExcludeDraft(this, false);
    ids.removeAll(noteid());
    return ids;
}

QList<QlBookNote *> QlBookNote::notesInBranch()
{
    const QStringList ids = noteidsInBranch();
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    if (!lookup || ids.isEmpty())
        return {};
    return lookup->getNotesFromIds(ids);
}

int QlBookNote::inMindMap()
{
    return !hidden() && groupnoteid().isEmpty() ? 1 : 0;
}

bool QlBookNote::_mindclose()
{
    return valueForKey(QStringLiteral("mindclose")).toBool();
}

void QlBookNote::_setMindClose(bool close)
{
    setValueForKey(QStringLiteral("mindclose"), close);
    setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::setMindposByPointMindmapSizeMindmapOffset(const QPointF &point,
                                                           const QSizeF &size,
                                                           const QPointF &offset)
{
    const float x = float(point.x() - offset.x() - size.width() * 0.5 + kBias);
    const float y = float(point.y() - offset.y() - size.height() * 0.5 + kBias);
    const QString stored = valueForKey(QStringLiteral("mindpos")).toString();
    QString value = twoNumbers(x, y);
    if (QStringView size; mindposPiece(stored, 1, &size) && !size.isEmpty()) {
        value += kSizeSeparator;
        value += size;
    }
    setValueForKey(QStringLiteral("mindpos"), value);
}

void QlBookNote::setMindsizeBySize(const QSizeF &size)
{
    const QStringList pieces = mindposPieces(valueForKey(QStringLiteral("mindpos")).toString());
    const QString sizePart = twoNumbers(float(size.width()), float(size.height()));
    const QString value = !pieces.isEmpty() && !pieces.at(0).isEmpty()
                              ? pieces.at(0) + kSizeSeparator + sizePart
                              : kSizeSeparator + sizePart;
    setValueForKey(QStringLiteral("mindpos"), value);
}

QVariant QlBookNote::pointValueFromMindposWithSizeMindmapOffset(const QSizeF &size,
                                                                const QPointF &offset)
{
    return pointValueFromMindposWithSizeMindmapOffsetMindpos(
        size, offset, valueForKey(QStringLiteral("mindpos")).toString());
}

QVariant QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(const QSizeF &size,
                                                                       const QPointF &offset,
                                                                       const QString &mindpos)
{
    QStringView place;
    float x = 0;
    float y = 0;
    if (!mindposPiece(mindpos, 0, &place) || !twoFloats(place, &x, &y))
        return {};
    // Each step in single precision, as the value was stored.
    x = x - kBias;
    x = x + float(size.width() * 0.5);
    x = x + float(offset.x());
    y = y - kBias;
    y = y + float(size.height() * 0.5);
    y = y + float(offset.y());
    return QPointF(x, y);
}

QVariant QlBookNote::sizeValueFromMindpos()
{
    const QString stored = valueForKey(QStringLiteral("mindpos")).toString();
    QStringView size;
    float w = 0;
    float h = 0;
    if (!mindposPiece(stored, 1, &size) || !twoFloats(size, &w, &h))
        return {};
    return QSizeF(w, h);
}

QlBookNote *QlBookNote::answerNote()
{
    const QString origin = evernoteid();
    if (!flashcard() || origin.isEmpty())
        return nullptr;
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    return lookup ? lookup->getNoteFromId(origin) : nullptr;
}

QList<QlBookNote *> QlBookNote::questionNoteList()
{
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    const QString id = noteid();
    if (!lookup || id.isEmpty())
        return {};
    QList<QlBookNote *> cards = lookup->getNotesByEvernoteIdOnlyFlashcard(id, true);
    for (QlBookNote *card : cards)
        card->switchReference();
    return cards;
}

QlBookNote *QlBookNote::refrenceSourceNote()
{
    const QString origin = evernoteid();
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    if (origin.isEmpty() || !lookup)
        return nullptr;
    QlBookNote *source = lookup->getNoteFromIdSwitchReference(origin, false);
    return source && source->hasReference() ? source : nullptr;
}

QList<QlBookNote *> QlBookNote::referencingNoteList()
{
    const std::shared_ptr<QlModelToolApi> lookup = toolOf(this);
    const QString id = noteid();
    if (!hasReference() || !lookup || id.isEmpty())
        return {};
    QList<QlBookNote *> notes = lookup->getNotesByEvernoteIdExcludeFlashcard(id, true);
    for (QlBookNote *note : notes)
        note->switchReference();
    return notes;
}
