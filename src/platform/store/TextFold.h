// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

struct sqlite3;

namespace store {

// Text matching for the [c] (case-insensitive) and [d] (diacritic-insensitive) options of the
// predicate string operators, shared by the in-memory back-end and the SQL functions below so
// both give the same answer.
//
// Folding: canonical decomposition (NFD), then Unicode simple case folding for [c], then for
// [d] every non-spacing mark (category Mn) dropped: "Résumé" and "RESUME" fold alike, and so
// do "ÉCOLE" and "école". German ß is not expanded to "ss". Hangul syllables are not split
// into their letters (jamo sequences are joined into syllables instead), so "한국어" does
// not contain "하" under any option. A match never ends between a
// character and a combining mark that follows it, so "café" (with its accent) does not
// contain[c] "cafe" while it does contain[cd] it. With neither option the comparison is
// exact, code unit for code unit. An empty needle matches every string.
enum class TextMatch { Contains, BeginsWith, EndsWith };

// The folded form used for [cd]: decomposed, case folded, marks dropped.
QString foldForSearch(const QString &text);
QString foldText(const QString &text, bool caseInsensitive, bool diacriticInsensitive);

bool foldedContains(const QString &haystack, const QString &needle, bool caseInsensitive,
                    bool diacriticInsensitive);
bool foldedMatch(TextMatch match, const QString &haystack, const QString &needle,
                 bool caseInsensitive, bool diacriticInsensitive);

// Installs on `db` the SQL functions that generated predicates call:
//   store_contains(haystack, needle, flags), store_beginswith(...), store_endswith(...)
// flags: 1 case-insensitive, 2 diacritic-insensitive. Each answers 1 or 0 (0 when an argument
// is NULL or not text), is deterministic and has no side effects. Call it on every connection
// that runs predicate SQL; failures are logged.
void registerStoreFunctions(sqlite3 *db);

} // namespace store
