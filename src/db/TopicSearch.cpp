// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TopicSearch.h"

#include <model/QlTopic.h>

namespace {

// Builds the two predicates for a notebook search without words and hands out the same two objects
// for the life of the process; only the `historydate = nil` test, which drops hidden notebooks,
// tells them apart.
store::Predicate makeWordless(bool includingHidden)
{
    const QString format = includingHidden
                               ? QStringLiteral("localbookmd5 != nil and not (forumowner contains %@)")
                               : QStringLiteral("localbookmd5 != nil and historydate = nil and not (forumowner contains %@)");
    return store::Predicate::parse(format, {QlTopic::deckOptionKey()}).value();
}

} // namespace

const store::Predicate &TopicSearch::wordless(bool includingHidden)
{
    static const store::Predicate all = makeWordless(true);
    static const store::Predicate live = makeWordless(false);
    return includingHidden ? all : live;
}
