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
    QVariantList asked;
    asked.reserve(topicids.size());
    for (const QString &id : topicids)
        if (!id.isNull())
            asked << id;
    // With no note waiting unsaved the saved rows answer: one statement finds the asked
    // notebooks holding a shown note, each probed through the notebook index, instead of a
    // statement made and run per notebook. Only a saved notebook row is found that way; the
    // ids it leaves out are tested one by one, so an id without such a row is answered alike.
    store::Context *context = managedObjectContext();
    if (context && asked.size() > 1 && !context->hasPendingChangesOf(QStringLiteral("BookNote"))) {
        store::FetchRequest request(QStringLiteral("Topic"));
        request.setPredicate(store::Predicate::andOf(
            {store::Predicate::in(QStringLiteral("topicid"), asked),
             store::Predicate::inSubquery(QStringLiteral("topicid"),
                                          store::Subquery{QStringLiteral("BookNote"), QStringLiteral("topicid"),
                                                          shown.value()})}));
        request.setPropertiesToFetch({QStringLiteral("topicid")});
        if (context->readRows(request, [&found](const store::RowCursor &row) { found.insert(row.text(0)); })) {
            QVariantList rest;
            for (const QVariant &id : std::as_const(asked))
                if (!found.contains(id.toString()))
                    rest << id;
            asked = rest;
        } else {
            found.clear();
        }
    }
    for (const QVariant &v : std::as_const(asked)) {
        const QString id = v.toString();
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
