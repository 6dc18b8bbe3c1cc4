// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteFilter.h"

#include <model/QlTopic.h>
#include <platform/store/Predicate.h>

#include <QRegularExpression>

#include <algorithm>

namespace notefilter {

namespace {

// Turns the text of a note search into a condition on notes. parse() splits it into words, takes
// the marker words out as flags and keeps the others as lists of alternatives separated by "|".
// conditionFormat() and conditionPredicate() express the same condition, one as a format string
// with its arguments, the other as a predicate tree; words are joined by "and", alternatives by
// "or". The two must be changed together. toggleHashKeyword() works on the text itself, before any
// parsing.
const QString kOnlyTitle = QStringLiteral("#OnlyTitle#");
const QString kQA = QStringLiteral("#QA#");
const QString kHidden = QStringLiteral("#HIDDEN#");
const QString kOnlyFlag = QStringLiteral("#OnlyFlag#");
const QString kOnlyDue = QStringLiteral("#OnlyDue#");
const QString kOnlyQueue = QStringLiteral("#OnlyQueue#");
// The lengths tested in alternativeOf() follow from these prefixes: 10 characters for the two
// hashes, 7 for the book and 8 for the color. toggleHashKeyword() cuts at 10 as well, so a changed
// prefix needs those numbers changed too.
const QString kDocHash = QStringLiteral("###DOCHASH");
const QString kMapHash = QStringLiteral("###MAPHASH");
const QString kBook = QStringLiteral("###BOOK");
const QString kColor = QStringLiteral("###COLOR");

// The integer the text starts with; 0 when it does not start with a digit. Saturates instead
// of overflowing on absurdly long digit runs.
int leadingInt(QStringView text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Clamped at every digit, so the next product still fits in 64 bits. "12a" gives 12, and
        // "99999999999" gives 2147483647.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), std::numeric_limits<int>::max());
    }
    return int(value);
}

// Looks for the markers anywhere in the word, so "#ScoreHard#|#ScoreGood#" sets two bits at once.
// 0 tells parse() that this is no score word; otherwise the whole word is used up, including any
// other text in it.
int scoreBitsOf(const QString &word)
{
    int bits = 0;
    if (word.contains(QLatin1String("#ScoreHard#")))
        bits |= ScoreHard;
    if (word.contains(QLatin1String("#ScoreGood#")))
        bits |= ScoreGood;
    if (word.contains(QLatin1String("#ScoreEasy#")))
        bits |= ScoreEasy;
    return bits;
}

// A prefix counts only with something after it; a bare "###DOCHASH" is kept as an ordinary value.
Alternative alternativeOf(const QString &alt, bool hasNotebook)
{
    Alternative a;
    if (alt.size() > 10 && alt.startsWith(kDocHash)) {
        a.kind = Alternative::DocHash;
        a.value = alt.mid(kDocHash.size());
    } else if (alt.size() > 10 && alt.startsWith(kMapHash)) {
        a.kind = Alternative::MapHash;
        a.value = alt.mid(kMapHash.size());
    } else if (hasNotebook && alt.size() > 7 && alt.startsWith(kBook)) {
        // "###BOOK2:10-20" gives book 2, first 10 and last 20. "###BOOK2:10" gives first 10 and
        // last 0, which the condition later raises to 10. Without a colon the range fields are not
        // touched, and without a notebook the token never gets here.
        a.kind = Alternative::Book;
        const QString rest = alt.mid(kBook.size());
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        a.book = leadingInt(colon < 0 ? QStringView(rest) : QStringView(rest).left(colon));
        if (colon >= 0) {
            const QStringView range = QStringView(rest).mid(colon + 1);
            const qsizetype dash = range.indexOf(QLatin1Char('-'));
            a.first = leadingInt(dash < 0 ? range : range.left(dash));
            a.last = dash < 0 ? 0 : leadingInt(range.mid(dash + 1));
        }
    } else if (alt.size() == 9 && alt.startsWith(kColor)) {
        // Exactly one character may follow the prefix: "###COLOR3" has the value "3", while
        // "###COLOR12" falls through to the last branch.
        a.kind = Alternative::Color;
        a.value = alt.right(1);
    } else {
        a.value = alt;
    }
    return a;
}

} // namespace

QStringList splitWords(const QString &text)
{
    // Words end at the ASCII blanks (space, tab, line ends, vertical tab, form feed) and at a
    // backslash; a no-break or other Unicode space stays inside its word. Scanned by hand, not
    // by a regular expression: every search splits its text twice, and the expression's engine
    // was code of its own each search had to bring in.
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
               c == u'\\';
    };
    QStringList words;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        while (i < n && blank(text.at(i).unicode()))
            ++i;
        const qsizetype start = i;
        while (i < n && !blank(text.at(i).unicode()))
            ++i;
        // False only when blanks ended the text, so no empty word is ever added.
        if (i > start) {
            QString word = text.mid(start, i - start);
            // No word leaves here with a double quote: say"hi" becomes say'hi'.
            word.replace(QLatin1Char('"'), QLatin1Char('\''));
            words << word;
        }
    }
    return words;
}

// Except for the scores, a marker must be a whole word to act as a flag: "#QA#|cat" becomes a
// condition with two alternatives instead. "cat|dog red" gives two conditions, the first with two
// alternatives, and the search words cat, dog and red.
Filter parse(const QString &text, bool hasNotebook)
{
    Filter filter;
    const QStringList words = splitWords(text);
    // Read from the whole list, so the marker works at any position; the loop then only has to
    // skip it.
    filter.onlyTitle = words.contains(kOnlyTitle);
    for (const QString &word : words) {
        if (word == kOnlyTitle)
            continue;
        if (word == kQA) {
            filter.qa = true;
        } else if (word == kHidden) {
            filter.hidden = true;
        } else if (word == kOnlyFlag) {
            filter.onlyFlag = true;
        } else if (const int bits = scoreBitsOf(word)) {
            // Collected over all words, so scores given in separate words add up.
            filter.scoreBits |= bits;
        } else if (word == kOnlyDue) {
            filter.onlyDue = true;
        } else if (word == kOnlyQueue) {
            filter.onlyQueue = true;
        } else {
            Word condition;
            for (const QString &alt : word.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                condition << alternativeOf(alt, hasNotebook);
                if (condition.last().kind == Alternative::Text)
                    filter.searchWords << alt;
            }
            // A word made only of "|" has no alternatives. Kept, it would become the empty group
            // "()" in the format string.
            if (!condition.isEmpty())
                filter.words << condition;
        }
    }
    return filter;
}

namespace {

// Without a topic every index gives an empty string, which turns a book alternative into a
// condition that is never true. The function holds the bare pointer, so it must not outlive the
// topic.
BookMd5 bookMd5Of(QlTopic *topic)
{
    return [topic](int index) { return topic ? topic->bookmd5FromIndex(index) : QString(); };
}

} // namespace

QString conditionFormat(const Filter &filter, QlTopic *topic, QVariantList &args)
{
    return conditionFormat(filter, bookMd5Of(topic), args);
}

store::Predicate conditionPredicate(const Filter &filter, QlTopic *topic)
{
    return conditionPredicate(filter, bookMd5Of(topic));
}

// Each "%@" takes the next entry of `args`, so every branch has to append its values in the order
// in which its clause names them. `args` is appended to, not cleared. "cat|###COLOR3" gives one
// group with four placeholders and the arguments cat, cat, cat and 3. A filter without words gives
// an empty string.
QString conditionFormat(const Filter &filter, const BookMd5 &bookMd5, QVariantList &args)
{
    QStringList clauses;
    for (const Word &word : filter.words) {
        QStringList alternatives;
        for (const Alternative &a : word) {
            switch (a.kind) {
            case Alternative::DocHash:
                alternatives << QStringLiteral("bookmd5 endswith[cd] %@");
                args << a.value;
                break;
            case Alternative::MapHash:
                alternatives << QStringLiteral("topicid endswith[cd] %@");
                args << a.value;
                break;
            case Alternative::Color:
                alternatives << QStringLiteral("highlight_style endswith[c] %@");
                args << a.value;
                break;
            case Alternative::Book: {
                const QString md5 = bookMd5(a.book);
                if (md5.isEmpty()) {
                    // An unknown book matches nothing, but other alternatives of the same word
                    // still can. No argument is added, as this text has no placeholder.
                    alternatives << QStringLiteral("FALSEPREDICATE");
                    break;
                }
                QString clause = QStringLiteral("(bookmd5 = %@ or bookmd5 = %@)");
                // Matches the full value or its first 32 characters; for a value no longer than
                // that, both comparisons are the same.
                args << md5 << md5.left(32);
                if (a.hasRange()) {
                    // arg() replaces only "%" followed by a number, so the "%@" marks survive. The
                    // book clause comes first, which keeps its two values ahead of the pages in
                    // `args`.
                    clause = QStringLiteral("(%1 and startpage >= %@ and endpage <= %@)").arg(clause);
                    // An end page below the first one is raised to it: "10" alone covers 10 to 10,
                    // and "20-10" covers 20 to 20.
                    args << a.first << std::max(a.first, a.last);
                }
                alternatives << clause;
                break;
            }
            case Alternative::Text:
                if (filter.onlyTitle) {
                    alternatives << QStringLiteral("notetitle contains[cd] %@");
                    args << a.value;
                } else {
                    alternatives << QStringLiteral("(notetitle contains[cd] %@ or highlight_text "
                                                   "contains[cd] %@ or notes_text contains[cd] %@)");
                    args << a.value << a.value << a.value;
                }
                break;
            }
        }
        // The parentheses are needed because "and" binds more tightly than "or".
        clauses << QLatin1Char('(') + alternatives.join(QLatin1String(" or ")) + QLatin1Char(')');
    }
    return clauses.join(QLatin1String(" and "));
}

// Mirrors conditionFormat node for node: each parenthesised group there is one node here,
// and a run of "or"s or "and"s one node of all its terms, as the parser makes them.
store::Predicate conditionPredicate(const Filter &filter, const BookMd5 &bookMd5)
{
    using store::Predicate;
    constexpr unsigned cd = store::CaseInsensitive | store::DiacriticInsensitive;
    QList<Predicate> clauses;
    for (const Word &word : filter.words) {
        QList<Predicate> alternatives;
        for (const Alternative &a : word) {
            switch (a.kind) {
            case Alternative::DocHash:
                alternatives << Predicate::endsWith(QStringLiteral("bookmd5"), a.value, cd);
                break;
            case Alternative::MapHash:
                alternatives << Predicate::endsWith(QStringLiteral("topicid"), a.value, cd);
                break;
            case Alternative::Color:
                alternatives << Predicate::endsWith(QStringLiteral("highlight_style"), a.value,
                                                    store::CaseInsensitive);
                break;
            case Alternative::Book: {
                const QString md5 = bookMd5(a.book);
                if (md5.isEmpty()) {
                    alternatives << Predicate::falsePredicate();
                    break;
                }
                const QString key = QStringLiteral("bookmd5");
                // Stays a node of its own, like the parenthesised pair in the format string, also
                // when a page range is added around it.
                Predicate clause = Predicate::orOf({Predicate::compare(key, store::CompareOp::Equal, md5),
                                                    Predicate::compare(key, store::CompareOp::Equal, md5.left(32))});
                if (a.hasRange()) {
                    clause = Predicate::andOf(
                        {clause,
                         Predicate::compare(QStringLiteral("startpage"), store::CompareOp::GreaterOrEqual, a.first),
                         Predicate::compare(QStringLiteral("endpage"), store::CompareOp::LessOrEqual,
                                            std::max(a.first, a.last))});
                }
                alternatives << clause;
                break;
            }
            case Alternative::Text:
                if (filter.onlyTitle) {
                    alternatives << Predicate::contains(QStringLiteral("notetitle"), a.value, cd);
                } else {
                    alternatives << Predicate::orOf({Predicate::contains(QStringLiteral("notetitle"), a.value, cd),
                                                     Predicate::contains(QStringLiteral("highlight_text"), a.value, cd),
                                                     Predicate::contains(QStringLiteral("notes_text"), a.value, cd)});
                }
                break;
            }
        }
        // A single alternative stands for itself; wrapping it would add an "or" node that the
        // format string has no counterpart for.
        clauses << (alternatives.size() == 1 ? alternatives.constFirst() : Predicate::orOf(alternatives));
    }
    // No words means no restriction, so every note matches. The format version answers an empty
    // string in this case.
    if (clauses.isEmpty())
        return Predicate::truePredicate();
    return clauses.size() == 1 ? clauses.constFirst() : Predicate::andOf(clauses);
}

// Adds the token to the text, or removes it when it is already there, and gathers all tokens of
// its kind into one last word, where "|" makes them alternatives. Toggling "###DOCHASHb" in "cat
// ###DOCHASHa|dog" gives "cat dog ###DOCHASHa|###DOCHASHb"; toggling "###DOCHASHa" after that
// leaves "cat dog ###DOCHASHb".
QString toggleHashKeyword(const QString &text, const QString &token)
{
    static const QRegularExpression blanksAtEnds(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    const QString trimmed = QString(token).remove(blanksAtEnds);
    // A token of ten characters or fewer has nothing beyond its kind, and the text is returned
    // exactly as it came. This also holds for "###COLOR3", which has nine.
    if (trimmed.size() <= 10)
        return text;
    const QString kind = trimmed.left(10);

    QStringList result;
    QStringList collected;
    for (const QString &word : text.split(blanks, Qt::SkipEmptyParts)) {
        QStringList kept;
        for (const QString &alt : word.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (alt.startsWith(kind))
                collected << alt;
            else
                kept << alt;
        }
        // A word that held nothing but tokens of this kind disappears here.
        if (!kept.isEmpty())
            result << kept.join(QLatin1Char('|'));
    }
    // removeAll() also clears duplicates, so one toggle is enough to switch a repeated token off.
    if (collected.contains(trimmed))
        collected.removeAll(trimmed);
    else
        collected << trimmed;
    if (!collected.isEmpty())
        result << collected.join(QLatin1Char('|'));
    // Runs of spaces and tabs shrink to one space, also in the parts that were not toggled.
    return result.join(QLatin1Char(' '));
}

} // namespace notefilter
