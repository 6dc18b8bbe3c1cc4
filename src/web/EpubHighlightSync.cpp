// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubHighlightSync.h"

#include "EpubChapter.h"

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

Q_LOGGING_CATEGORY(lcEpubSync, "corvanelle.web.epubsync")

namespace EpubHighlightSync {

PageList checkedList(const QJsonValue &list, const QJsonValue &listSeq, const QJsonValue &complete,
                     int currentSeq)
{
    PageList out;
    if (!list.isArray() || !complete.toBool(false) || !listSeq.isDouble() ||
        listSeq.toInt(-1) != currentSeq)
        return out;
    const QJsonArray records = list.toArray();
    for (const QJsonValue &v : records) {
        const QJsonObject r = v.toObject();
        if (!v.isObject() || !r.value(QStringLiteral("_id")).isString() ||
            r.value(QStringLiteral("_id")).toString().isEmpty())
            return out;
    }
    out.usable = true;
    out.records = records;
    return out;
}

namespace {

// The fields of a page record that a refresh reads.
struct Fields
{
    QString id, cssName, startNode, endNode;
    QJsonValue text;
    int startOffset = 0, endOffset = 0;
    double percent = 0;
    bool unplaced = false;
};

// One walk over the record: a lookup by name searches the record's keys again for every field,
// and a refresh reads eight fields of every highlight of the chapter. Absent or mistyped
// fields read as a lookup reads them.
Fields readFields(const QJsonObject &r)
{
    Fields f;
    for (auto it = r.constBegin(); it != r.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == QLatin1String("_id"))
            f.id = v.toString();
        else if (key == QLatin1String("_cssName"))
            f.cssName = v.toString();
        else if (key == QLatin1String("_startNode"))
            f.startNode = v.toString();
        else if (key == QLatin1String("_startOffset"))
            f.startOffset = v.toInt();
        else if (key == QLatin1String("_endNode"))
            f.endNode = v.toString();
        else if (key == QLatin1String("_endOffset"))
            f.endOffset = v.toInt();
        else if (key == QLatin1String("_text"))
            f.text = v;
        else if (key == QLatin1String("_percent"))
            f.percent = v.toDouble(0);
        else if (key == QLatin1String("_unplaced"))
            f.unplaced = v.toBool();
    }
    return f;
}

// "node|offset", and with the percent "node|offset|percent" (six decimals, as
// QString::number(percent, 'f', 6) writes it), made in one string: a refresh writes two
// positions for every highlight of the chapter.
QString position(const QString &node, int offset, const double *percent)
{
    char digits[48];
    char *end = std::to_chars(digits, digits + 16, offset).ptr;
    if (percent) {
        const double p = *percent;
        const double scaled = p * 1e6;
        // The shortest correct digits round a tie to even where Qt rounds it away from zero,
        // and Qt writes a negative zero without its sign: those, and large values, take Qt's
        // own writing.
        if (p == 0 || !(std::fabs(p) < 1e9) || scaled - std::floor(scaled) == 0.5)
            return node + QLatin1Char('|') + QString::number(offset) + QLatin1Char('|') +
                   QString::number(p, 'f', 6);
        *end++ = '|';
        end = std::to_chars(end, digits + sizeof digits, p, std::chars_format::fixed, 6).ptr;
    }
    QString out;
    out.reserve(node.size() + 1 + (end - digits));
    out += node;
    out += QLatin1Char('|');
    out += QLatin1StringView(digits, end - digits);
    return out;
}

} // namespace

Outcome reconcile(QList<QlBookNote *> &notes, const QJsonArray &records, const Hooks &hooks)
{
    Outcome outcome;
    QList<QlBookNote *> unmatched = notes;
    QHash<QString, QlBookNote *> byId;
    byId.reserve(notes.size());
    for (QlBookNote *n : std::as_const(notes)) {
        if (n)
            byId.insert(n->noteid(), n);
    }
    QSet<QlBookNote *> matched;
    matched.reserve(records.size());
    bool created = false;
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Fields r = readFields(records.at(i).toObject());
        const QString &id = r.id;
        QlBookNote *note = byId.value(id);
        if (r.unplaced) {
            // A stored position the page cannot place (another program's): keep it as it is.
            outcome.unplaced.append(id);
            matched.insert(note);
            continue;
        }
        const bool isNew = note == nullptr;
        if (isNew) {
            if (hooks.beginGroup)
                hooks.beginGroup(QStringLiteral("newNote"), id);
            created = true;
            note = hooks.newNote ? hooks.newNote(id) : nullptr;
            if (note) {
                notes.append(note);
                byId.insert(id, note);
                matched.insert(note);
                ++outcome.created;
                if (hooks.counted)
                    hooks.counted((hooks.currentCount ? hooks.currentCount() : 0) + 1);
            }
        } else {
            matched.insert(note);
        }
        if (note) {
            note->setHighlight_style(r.cssName);
            note->setStartpos(position(r.startNode, r.startOffset, &r.percent));
            note->setEndpos(position(r.endNode, r.endOffset, nullptr));
            // The order rarely changes between refreshes: the flag word is written only when
            // it does (or is nil, which the flag queries would not select).
            const QVariant stored = note->valueForKey(QStringLiteral("zindex"));
            const qint32 word = QlNoteFlags::wordFromValue(stored);
            const qint32 ordered = QlNoteFlags::setZLevel(word, int(i));
            if (ordered != word || stored.isNull())
                note->setZindex(ordered);
            if ((created || note->highlight_text().isEmpty()) &&
                note->note_date() == note->highlight_date()) {
                QString joined = EpubChapter::correctSelectionText(r.text.toString());
                joined.replace(lineEnds, QStringLiteral("\n"));
                note->setHighlight_text_title(joined);
            }
        }
        if (isNew && hooks.endGroup)
            hooks.endGroup();
    }
    for (QlBookNote *note : std::as_const(unmatched)) {
        if (!note || matched.contains(note) || note->startpos() == note->endpos())
            continue; // point notes are not listed by the page
        notes.removeOne(note);
        ++outcome.deleted;
        if (hooks.deleteNote)
            hooks.deleteNote(note);
    }
    if (!outcome.unplaced.isEmpty())
        qCInfo(lcEpubSync) << "highlights kept that the page cannot place:" << outcome.unplaced;
    return outcome;
}

} // namespace EpubHighlightSync
