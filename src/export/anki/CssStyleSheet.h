// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small CSS reader for the style sheets of rich comments: rules with their declarations,
// keyed by selector text, and the simple selectors (type, class, id, universal, and their
// compounds without blanks) that inlining can apply. Re-entrant: no state between calls.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace CssStyleSheet {

using Declarations = QList<QPair<QString, QString>>; // property (lower case) -> value

struct Rule
{
    QString selector; // white space collapsed to single blanks
    Declarations declarations;
};

// The rules of a style sheet in source order, one per selector text: a repeated selector
// replaces the earlier block as a whole (keeping its place). Rules inside at-rules, and
// charset and import statements, are not listed. Values lose a trailing "!important".
QList<Rule> parse(const QString &css);

// A compound of simple selectors that can be matched against one element.
struct SimpleSelector
{
    QString type;          // lower case; empty for any element
    QStringList classes;   // every one must be present
    QStringList ids;       // every one must equal the element's id
};

// False for an empty selector and for anything beyond a simple compound (groups,
// combinators, attributes, pseudo-classes).
bool parseSimpleSelector(const QString &text, SimpleSelector *out);

// Whether an element of that tag name (any case), id and class attribute matches.
bool matches(const SimpleSelector &selector, const QString &tagName, const QString &id,
             const QString &classAttribute);

} // namespace CssStyleSheet
