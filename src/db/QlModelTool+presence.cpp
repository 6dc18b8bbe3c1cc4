// SPDX-License-Identifier: AGPL-3.0-or-later
// Presence tests: whether a notebook has notes of a kind. Each stops at the first match and
// fetches object ids only.
#include "QlModelTool.h"

#include <platform/store/FetchRequest.h>

namespace {

bool any(QlModelTool &tool, const QString &format, const QVariantList &args)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(format, args);
    request.setFetchLimit(1);
    return !tool.fetchIds(request).isEmpty();
}

} // namespace

bool QlModelTool::hasNotesNotHidden(const QString &topicid)
{
    if (topicid.isNull())
        return false;
    return any(*this,
               QStringLiteral("topicid = %@ and ((zindex >= 0 and (zindex & 16384) == 0) or "
                              "((zindex & 8192) != 0 and startpage = nil and notes != nil))"),
               {topicid});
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
