// SPDX-License-Identifier: AGPL-3.0-or-later
// Presence tests: whether a notebook has notes of a kind. Each stops at the first match and
// fetches object ids only.
#include "QlModelTool.h"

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
    for (const QString &id : topicids) {
        if (id.isNull())
            continue;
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
