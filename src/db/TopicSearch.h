// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Predicate.h>

// The notebook search without words or a tag, over the notebooks that have a document, decks
// left out and, unless `includingHidden`, hidden notebooks too. The model tool's search asks
// this predicate then, and lists that read the same notebooks their own way (the study board's
// side table, the document switcher's library list) build their requests on it, so they stay
// the search's. Kept for the process: the store reuses the SQL of a request read again with
// the same predicate.
class TopicSearch
{
public:
    static const store::Predicate &wordless(bool includingHidden);
};
