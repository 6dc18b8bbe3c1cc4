// SPDX-License-Identifier: AGPL-3.0-or-later
// Presence tests: whether a notebook has notes of a kind. Each stops at the first match and
// fetches object ids only.
#include "QlModelTool.h"

#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

#include <QSet>

namespace {

bool any(QlModelTool &tool, const QString &format, const QVariantList &args)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(format, args);
    request.setFetchLimit(1);
    return !tool.fetchIds(request).isEmpty();
}

} // namespace

// A note that lists show: not hidden, or a free text note of the notebook itself.
const QString kShownNote = QStringLiteral("((zindex >= 0 and (zindex & 16384) == 0) or "
                                          "((zindex & 8192) != 0 and startpage = nil and notes != nil))");

bool QlModelTool::hasNotesNotHidden(const QString &topicid)
{
    if (topicid.isNull())
        return false;
    return any(*this, QStringLiteral("topicid = %@ and ") + kShownNote, {topicid});
}

QSet<QString> QlModelTool::topicsWithNotesNotHidden(const QStringList &topicids)
{
    QSet<QString> found;
    // The condition is read once; each notebook's test stops at its first such note.
    static const Result<store::Predicate> shown = store::Predicate::parse(kShownNote);
    if (!shown)
        return found;
    QStringList asked;
    asked.reserve(topicids.size());
    for (const QString &id : topicids)
        if (!id.isNull())
            asked << id;
    // With no note waiting unsaved the saved rows answer: one statement finds the notebooks
    // holding a shown note, each probed through the notebook index, instead of a statement
    // made and run per notebook. Only a saved notebook row is found that way; the ids it
    // leaves out are tested one by one, so an id without such a row is answered alike.
    store::Context *context = managedObjectContext();
    if (context && asked.size() > 1 && !context->hasPendingChangesOf(QStringLiteral("BookNote"))) {
        const store::Predicate holdsShown = store::Predicate::inSubquery(
            QStringLiteral("topicid"), store::Subquery{QStringLiteral("BookNote"), QStringLiteral("topicid"), shown.value()});
        // Asked for nearly every notebook (the home's pane), every notebook row is probed and
        // those not asked are left out here, sparing the statement a bound list to look up.
        const QSet<QString> askedSet(asked.begin(), asked.end());
        const Result<qint64> notebooks = context->count(store::FetchRequest(QStringLiteral("Topic")));
        const bool everyNotebook = notebooks && askedSet.size() * 10 >= *notebooks * 9;
        store::FetchRequest request(QStringLiteral("Topic"));
        request.setPredicate(everyNotebook ? holdsShown
                                           : store::Predicate::andOf({store::Predicate::in(
                                                                          QStringLiteral("topicid"),
                                                                          QVariantList(asked.begin(), asked.end())),
                                                                      holdsShown}));
        request.setPropertiesToFetch({QStringLiteral("topicid")});
        const Result<void> read = context->readRows(request, [&](const store::RowCursor &row) {
            QString id = row.text(0);
            if (askedSet.contains(id))
                found.insert(std::move(id));
        });
        if (read) {
            asked.removeIf([&found](const QString &id) { return found.contains(id); });
        } else {
            found.clear();
        }
    }
    for (const QString &id : std::as_const(asked)) {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicate(store::Predicate::andOf(
            {store::Predicate::compare(QStringLiteral("topicid"), store::CompareOp::Equal, id), shown.value()}));
        request.setFetchLimit(1);
        if (!fetchIds(request).isEmpty())
            found.insert(id);
    }
    return found;
}

bool QlModelTool::hasNotesExcludeTOC(const QString &topicid, bool excludeTOC)
{
    if (topicid.isNull())
        return false;
    const QString rest = QStringLiteral(" and not ((zindex & (536870912+8192)) != 0 and notes == "
                                        "nil) and not (zindex < 0 and startpage = nil)");
    return any(*this,
               QStringLiteral("topicid = %@") +
                   (excludeTOC ? QStringLiteral(" and (zindex & 16384) == 0") : QString()) + rest,
               {topicid});
}
