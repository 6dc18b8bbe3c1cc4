// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one line of filter text every note list accepts: plain words, hashtags, control words
// ("#OnlyDue#", "#HIDDEN#" …), score words and typed tokens ("###COLOR3", "###BOOK2:5-9" …).
// The outline, the side notes, the mind map's search, the notes pane, the flashcard settings
// and the model tool's focus query all read it through this parser, so a token means the same
// thing everywhere.
//
// Conditions are predicate formats whose every value is a bound argument: a word in the
// filter never becomes predicate text, so quotes, '%', brackets or "and"/"or" in it only ever
// match themselves.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QlTopic;
namespace store {
class Predicate;
}

namespace notefilter {

// Score bits of "#ScoreHard#", "#ScoreGood#", "#ScoreEasy#": a kept note's last ease e (0 hard,
// 1 good, 2 easy) must have bit (1 << e) set.
enum ScoreBit { ScoreHard = 1, ScoreGood = 2, ScoreEasy = 4 };

struct Alternative
{
    enum Kind { Text, DocHash, MapHash, Book, Color };
    Kind kind = Text;
    QString value;  // the text, the identity suffix or the colour character
    int book = 0;   // Book: the document index in the notebook
    int first = 0;  // Book: the page range, applied only when hasRange()
    int last = 0;
    bool hasRange() const { return first != 0 && std::max(first, last) != 0; }
    bool operator==(const Alternative &) const = default;
};

// One condition word: satisfied when any of its alternatives is.
using Word = QList<Alternative>;

struct Filter
{
    bool onlyTitle = false;
    bool qa = false;
    bool hidden = false;
    bool onlyFlag = false;
    bool onlyDue = false;
    bool onlyQueue = false;
    int scoreBits = 0;
    QStringList searchWords; // plain alternatives in order, for highlighting matches
    QList<Word> words;       // all must hold

    bool hasConditions() const { return !words.isEmpty(); }
};

// Backslashes become spaces, double quotes apostrophes; the trimmed text is split at white
// space, empty pieces dropped.
QStringList splitWords(const QString &text);

// Parses a filter text. "###BOOK" tokens are typed only when the list has a notebook
// (hasNotebook); otherwise they are plain words.
Filter parse(const QString &text, bool hasNotebook);

// The conditions of the condition words, ANDed, as a predicate format whose values are
// appended to args; empty when the filter has none. topic resolves "###BOOK" indexes (a
// document index that names no document matches nothing).
QString conditionFormat(const Filter &filter, QlTopic *topic, QVariantList &args);
// The same conditions as a predicate, made directly rather than parsed from that format: the
// predicate parse(conditionFormat(…)) gives. The true predicate when the filter has none.
store::Predicate conditionPredicate(const Filter &filter, QlTopic *topic);
// Both with the document hash of a "###BOOK" index answered by `bookMd5` (empty: none).
using BookMd5 = std::function<QString(int index)>;
QString conditionFormat(const Filter &filter, const BookMd5 &bookMd5, QVariantList &args);
store::Predicate conditionPredicate(const Filter &filter, const BookMd5 &bookMd5);

// Switches one typed token on or off inside a filter text, keeping every token of its kind
// (its first 10 characters) together in the last word. Tokens of 10 characters or fewer leave
// the text unchanged.
QString toggleHashKeyword(const QString &text, const QString &token);

} // namespace notefilter
