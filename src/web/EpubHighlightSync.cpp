// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubHighlightSync.h"

#include "EpubChapter.h"

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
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
    QCborValue text;
    int startOffset = 0, endOffset = 0;
    double percent = 0;
    bool unplaced = false;
};

// The keys a refresh reads, in the order a JSON object keeps its keys.
enum Key { CssName, EndNode, EndOffset, Id, Percent, StartNode, StartOffset, Text, Unplaced, KeyCount };

const QCborValue *keyNames()
{
    static const QCborValue names[KeyCount] = {
        QCborValue(QLatin1StringView("_cssName")),   QCborValue(QLatin1StringView("_endNode")),
        QCborValue(QLatin1StringView("_endOffset")), QCborValue(QLatin1StringView("_id")),
        QCborValue(QLatin1StringView("_percent")),   QCborValue(QLatin1StringView("_startNode")),
        QCborValue(QLatin1StringView("_startOffset")), QCborValue(QLatin1StringView("_text")),
        QCborValue(QLatin1StringView("_unplaced")),
    };
    return names;
}

// One walk over the record that compares each key where it is stored: making each key a string
// (as a JSON object's iterator does) was most of what reading a record cost, and a refresh
// reads every highlight of the chapter. The keys usually come in the order above, so the one
// expected next is tried first; any order reads the same. Absent or mistyped fields read as
// a JSON value reads them; a record that is not an object reads as an empty one.
Fields readFields(const QCborValue &record)
{
    Fields f;
    const QCborMap r = record.toMap();
    const QCborValue *names = keyNames();
    int expected = 0;
    for (auto it = r.constBegin(); it != r.constEnd(); ++it) {
        const QCborValue key = it.key();
        int k = expected;
        if (k == KeyCount || key != names[k]) {
            k = 0;
            while (k < KeyCount && key != names[k])
                ++k;
            if (k == KeyCount)
                continue;
        }
        expected = k + 1;
        const QCborValueConstRef v = it.value();
        switch (Key(k)) {
        case Id:
            f.id = v.toString();
            break;
        case CssName:
            f.cssName = v.toString();
            break;
        case StartNode:
            f.startNode = v.toString();
            break;
        case EndNode:
            f.endNode = v.toString();
            break;
        case StartOffset:
            f.startOffset = v.toJsonValue().toInt();
            break;
        case EndOffset:
            f.endOffset = v.toJsonValue().toInt();
            break;
        case Percent:
            f.percent = v.toJsonValue().toDouble(0);
            break;
        case Text:
            f.text = v;
            break;
        case Unplaced:
            f.unplaced = v.toJsonValue().toBool();
            break;
        case KeyCount:
            break;
        }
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
    QString out(node.size() + 1 + (end - digits), Qt::Uninitialized);
    QChar *put = std::copy_n(node.constData(), node.size(), out.data());
    *put++ = QLatin1Char('|');
    for (const char *c = digits; c != end; ++c)
        *put++ = QLatin1Char(*c);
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
    // The same records, read through their stored form (nothing is copied).
    const QCborArray list = QCborArray::fromJsonArray(records);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Fields r = readFields(list.at(i));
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
            QlBookNote::KeyValue values[] = {
                {"highlight_style", r.cssName},
                {"startpos", position(r.startNode, r.startOffset, &r.percent)},
                {"endpos", position(r.endNode, r.endOffset, nullptr)},
                {"zindex", {}},
            };
            qsizetype written = 3;
            // The order rarely changes between refreshes: the flag word is written only when
            // it does (or is nil, which the flag queries would not select).
            const QVariant stored = note->zindexValue();
            const qint32 word = QlNoteFlags::wordFromValue(stored);
            const qint32 ordered = QlNoteFlags::setZLevel(word, int(i));
            if (ordered != word || stored.isNull())
                values[written++].value = QlNoteFlags::valueFromWord(ordered);
            note->setValues(values, written);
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
