// SPDX-License-Identifier: AGPL-3.0-or-later
// Removing rows that share a key which must be unique (two notes with one id, two media rows
// with one hash ...), which sync and imports can leave behind.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <platform/store/Context.h>
#include <platform/store/Record.h>

// Works in two passes: a grouped count finds the key values held by more than one row, then the
// full rows with those values are walked in key order and each run is cut down to one row. With a
// time stamp name the latest row of a run stays; with an empty name the last one fetched stays.
// Deletions are left pending in the context, so the caller has to save.
void QlModelTool::checkDuplicateOfEntityKeyNameTimeStampName(const QString &entity,
                                                             const QString &key,
                                                             const QString &timeStamp)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    store::FetchRequest groups(entity);
    groups.setPropertiesToFetch({key});
    groups.setPropertiesToGroupBy({key});
    groups.addCount(key, QStringLiteral("count"));
    QVariantList shared;
    for (const QVariantMap &row : fetchRows(groups)) {
        if (row.value(QStringLiteral("count")).toLongLong() > 1)
            shared << row.value(key);
    }
    if (shared.isEmpty())
        return;
    // Saved rows only: a row with unsaved changes is left to the next clean-up.
    store::FetchRequest request =
        dbquery::request(entity, QStringLiteral("%K in %@"), {key, QVariant(shared)});
    request.setIncludesPendingChanges(false);
    // The loop compares a row only with the one kept before it, so rows with equal keys must
    // arrive next to each other.
    request.setSortDescriptors({{key, false}});
    store::Record *previous = nullptr;
    for (store::Record *current : fetchRecords(request)) {
        if (current->isDeleted())
            continue;
        if (!previous ||
            current->valueForKey(key).toString() != previous->valueForKey(key).toString()) {
            previous = current;
            continue;
        }
        // Stamps 10:00, 12:00, 11:00 in one run: the second row replaces the first, the third is
        // older than the second and goes, and 12:00 stays. On equal stamps the row met later wins.
        if (!timeStamp.isEmpty() && current->valueForKey(timeStamp).toDateTime() <
                                        previous->valueForKey(timeStamp).toDateTime()) {
            context->deleteObject(current);
            continue;
        }
        context->deleteObject(previous);
        previous = current;
    }
}

// The deletions of all these passes are written by the one save at the end.
void QlModelTool::checkDuplicate()
{
    checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("BookNote"), QStringLiteral("noteid"),
                                               QStringLiteral("note_date"));
    checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("BookNoteSync"),
                                               QStringLiteral("noteid"), {});
    checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("BookConfig"),
                                               QStringLiteral("md5long"), {});
    checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("BookTag"), QStringLiteral("tagid"),
                                               {});
    checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("Media"), QStringLiteral("md5"), {});
    checkDuplicateOfEntityKeyNameTimeStampName(QStringLiteral("Topic"), QStringLiteral("topicid"),
                                               {});
    savedb();
}
