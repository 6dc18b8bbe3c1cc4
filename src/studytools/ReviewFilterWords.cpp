// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReviewFilterWords.h"

#include <QRegularExpression>

#include <optional>

namespace reviewfilter {

namespace {

const QString kDue = QStringLiteral("#OnlyDue#");
const QString kFlag = QStringLiteral("#OnlyFlag#");
const QString kHidden = QStringLiteral("#HIDDEN#");
const QString kBook = QStringLiteral("###BOOK");
const QString kColor = QStringLiteral("###COLOR");
// A score's position here is its row number in a Pick, for reading and writing alike, so
// reordering the list changes what the rows mean.
const QStringList kScores = {QStringLiteral("#ScoreHard#"), QStringLiteral("#ScoreGood#"),
                             QStringLiteral("#ScoreEasy#")};

void appendSpaced(QString &text, const QString &word)
{
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += word;
}

void appendAlternative(QString &text, const QString &piece)
{
    if (!text.isEmpty())
        text += QLatin1Char('|');
    text += piece;
}

// The row a piece names, if it names one.
std::optional<Pick> pickOf(const QString &piece, const QStringList &hashtags)
{
    if (piece == kHidden)
        return Pick{Hidden, 0};
    if (piece == kDue)
        return Pick{Due, 0};
    if (const qsizetype score = kScores.indexOf(piece); score >= 0)
        return Pick{Score, int(score)};
    if (piece == kFlag)
        return Pick{Favorites, 0};
    // Eight characters means at least one after the prefix: "###BOOK12" gives row 12.
    if (piece.size() >= 8 && piece.startsWith(kBook)) {
        const QString rest = piece.mid(kBook.size());
        // A page range ("###BOOK2:5-9") is a finer condition than a row can hold: not ours.
        if (rest.contains(QLatin1Char(':')))
            return std::nullopt;
        qsizetype digits = 0;
        // isDigit also accepts digits of other scripts, so the range check limits the count to
        // ASCII.
        while (digits < rest.size() && rest.at(digits).isDigit() && rest.at(digits).unicode() < 128)
            ++digits;
        bool ok = false;
        const int n = digits > 0 ? rest.left(digits).toInt(&ok) : 0;
        if (digits > 0 && !ok)
            return std::nullopt; // too many digits for any row
        return Pick{Books, n};
    }
    // The prefix has eight characters and one hexadecimal digit follows: "###COLORA" is row 10.
    // Lower case is read too, though compose writes upper case.
    if (piece.size() == 9 && piece.startsWith(kColor)) {
        bool ok = false;
        const int c = piece.right(1).toInt(&ok, 16);
        if (ok)
            return Pick{Colors, c};
        return std::nullopt;
    }
    if (piece.startsWith(QLatin1Char('#'))) {
        // Only an exact match counts, and its index becomes the row, so read and compose must be
        // given the same hashtag list.
        if (const qsizetype i = hashtags.indexOf(piece); i >= 0)
            return Pick{Tags, int(i)};
    }
    return std::nullopt;
}

} // namespace

// Relies on the set's order by section, then row. Colours sort last but are written before tags
// and books, so these three are gathered apart and added after the loop.
QString compose(const Picks &picks, const QStringList &hashtags)
{
    QString main, colors, tags, books;
    bool scoreWritten = false;
    for (const Pick &p : picks) {
        switch (p.section) {
        case Due:
            appendSpaced(main, kDue);
            break;
        case Score:
            if (p.row < 0 || p.row >= kScores.size())
                break;
            // The first score follows a space and later ones a "|". Rows of one section are
            // neighbours in the set, so due with score rows 0 and 2 gives "#OnlyDue#
            // #ScoreHard#|#ScoreEasy#".
            if (!main.isEmpty())
                main += scoreWritten ? QStringLiteral("|") : QStringLiteral(" ");
            main += kScores.at(p.row);
            scoreWritten = true;
            break;
        case Favorites:
            appendSpaced(main, kFlag);
            break;
        case Hidden:
            appendSpaced(main, kHidden);
            break;
        case Tags:
            if (p.row >= 0 && p.row < hashtags.size())
                appendAlternative(tags, hashtags.at(p.row));
            break;
        case Books:
            appendAlternative(books, kBook + QString::number(p.row));
            break;
        case Colors:
            appendAlternative(colors, kColor + QString::number(p.row, 16).toUpper());
            break;
        default:
            break;
        }
    }
    for (const QString &word : {colors, tags, books})
        if (!word.isEmpty())
            appendSpaced(main, word);
    return main;
}

Reading read(const QString &text, const QStringList &hashtags)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    Reading reading;
    for (const QString &word : text.split(space, Qt::SkipEmptyParts)) {
        // Collected per word first, so that "#OnlyDue#|cat" is kept whole and does not select the
        // due row.
        Picks picks;
        bool owned = true;
        // Empty pieces are not skipped: a doubled or trailing "|" yields one that names no row,
        // and the word is kept as typed.
        for (const QString &piece : word.split(QLatin1Char('|'))) {
            const std::optional<Pick> pick = pickOf(piece, hashtags);
            if (!pick) {
                owned = false;
                break;
            }
            picks.insert(*pick);
        }
        if (owned)
            reading.picks.insert(picks.begin(), picks.end());
        else
            reading.keptWords << word;
    }
    return reading;
}

// With no kept words the composed text starts without a space, and with neither the result is
// empty.
QString join(const QStringList &keptWords, const QString &composed)
{
    QString text = keptWords.join(QLatin1Char(' '));
    if (!composed.isEmpty())
        appendSpaced(text, composed);
    return text;
}

} // namespace reviewfilter
