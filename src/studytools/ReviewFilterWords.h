// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The words of the card filter panel: which rows a filter text selects and the filter text a
// selection writes. The panel owns only the words it can write back; every other word of a
// host's text (typed words, "#QA#", "#OnlyQueue#", "###DOCHASH…", page ranges, hashtags the
// panel does not offer) is kept as it stands, in order, ahead of the panel's own words, so a
// click on a row never drops what the user typed. The text reaches queries only through the
// shared filter parser (db/NoteFilter), which binds every word as a value.

#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <set>

namespace reviewfilter {

// The panel's sections, in table order.
enum Section { Due = 0, Score = 1, Favorites = 2, Hidden = 3, Tags = 4, Books = 5, Colors = 6 };
inline constexpr int kSectionCount = 7;
inline constexpr int kColorCount = 16;

// One selected row.
struct Pick
{
    int section = 0;
    int row = 0;
    auto operator<=>(const Pick &) const = default;
};
using Picks = std::set<Pick>; // ordered by section, then row

// The panel's words for a selection: "#OnlyDue#", the score word, "#OnlyFlag#", "#HIDDEN#",
// the colour word, the hashtag word, the document word, single spaces between them and "|"
// between the alternatives of one word. Tag rows at or past the end of `hashtags` write
// nothing.
QString compose(const Picks &picks, const QStringList &hashtags);

// A filter text read back: the rows it selects and the words the panel does not own.
struct Reading
{
    Picks picks;
    QStringList keptWords;
};

// Splits at white space and each word at "|". A word whose every piece names a row is the
// panel's (its pieces select their rows); any other word is kept whole and selects nothing.
Reading read(const QString &text, const QStringList &hashtags);

// The text a host gets: the kept words, then the panel's words.
QString join(const QStringList &keptWords, const QString &composed);

} // namespace reviewfilter
