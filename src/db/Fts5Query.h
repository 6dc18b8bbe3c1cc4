// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// User text as FTS5 query syntax that means only "these characters": every piece becomes a
// quoted string, so quotes, stars, brackets, colons, carets, minus signs and the words AND,
// OR, NOT and NEAR inside it are plain text and can neither change the query nor make it fail
// to parse. The result is bound as a value of the MATCH operand, never spliced into SQL.

#include <QString>
#include <QStringList>

namespace fts5 {

// One phrase: the text in double quotes, quotes inside doubled and NUL characters dropped.
QString phrase(const QString &text);
// Phrases joined by blanks (FTS5's implicit AND); empty pieces are left out, and with
// `prefixLast` the last phrase matches as a prefix. Empty when no piece is left.
QString allOf(const QStringList &pieces, bool prefixLast = false);
// The phrases allOf() joins, in order.
QStringList phrases(const QStringList &pieces, bool prefixLast = false);

} // namespace fts5
