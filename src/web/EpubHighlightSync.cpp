// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubHighlightSync.h"

#include "EpubChapter.h"

#include <model/QlBookNote.h>

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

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
    bool created = false;
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject r = records.at(i).toObject();
        const QString id = r.value(QStringLiteral("_id")).toString();
        QlBookNote *note = byId.value(id);
        if (r.value(QStringLiteral("_unplaced")).toBool()) {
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
            const QString startNode = r.value(QStringLiteral("_startNode")).toString();
            const int startOffset = r.value(QStringLiteral("_startOffset")).toInt();
            const QString endNode = r.value(QStringLiteral("_endNode")).toString();
            const int endOffset = r.value(QStringLiteral("_endOffset")).toInt();
            const double percent = r.value(QStringLiteral("_percent")).toDouble(0);
            note->setHighlight_style(r.value(QStringLiteral("_cssName")).toString());
            // Joined directly: chained arg() calls each rescan and copy the whole string, and
            // a refresh writes two positions for every highlight of the chapter.
            const QChar bar(QLatin1Char('|'));
            note->setStartpos(startNode + bar + QString::number(startOffset) + bar +
                              QString::number(percent, 'f', 6));
            note->setEndpos(endNode + bar + QString::number(endOffset));
            note->setZLevel(int(i));
            if ((created || note->highlight_text().isEmpty()) &&
                note->note_date() == note->highlight_date()) {
                QString joined = EpubChapter::correctSelectionText(r.value(QStringLiteral("_text")).toString());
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
