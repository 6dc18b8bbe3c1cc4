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

// Two numbers of "a,b"; false when fewer than two pieces or either is empty.
bool twoFloats(const QString &piece, float *a, float *b)
{
    const QStringList parts = piece.split(QLatin1Char(','));
    if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return false;
    *a = parts.at(0).trimmed().toFloat();
    *b = parts.at(1).trimmed().toFloat();
    return true;
}

QString twoNumbers(float a, float b)
{
    return QString::asprintf("%f,%f", double(a), double(b));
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
    const QStringList pieces = mindposPieces(valueForKey(QStringLiteral("mindpos")).toString());
    QString value = twoNumbers(x, y);
    if (pieces.size() > 1 && !pieces.at(1).isEmpty())
        value += kSizeSeparator + pieces.at(1);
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
    const QStringList pieces = mindposPieces(mindpos);
    float x = 0;
    float y = 0;
    if (pieces.isEmpty() || !twoFloats(pieces.at(0), &x, &y))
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
    const QStringList pieces = mindposPieces(valueForKey(QStringLiteral("mindpos")).toString());
    float w = 0;
    float h = 0;
    if (pieces.size() < 2 || !twoFloats(pieces.at(1), &w, &h))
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
