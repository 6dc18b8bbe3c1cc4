// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReviewFilterToggle.h"

#include <QRegularExpression>
#include <QStringList>

namespace reviewtoggle {

namespace {
const QString kPrefix = QStringLiteral("SEARCH:");
const QString kFlag = QStringLiteral("#OnlyFlag#");
const QString kDue = QStringLiteral("#OnlyDue#");
// Bit 1, 2, 4 in this order.
const QString kScores[] = {QStringLiteral("#ScoreHard#"), QStringLiteral("#ScoreGood#"),
                           QStringLiteral("#ScoreEasy#")};
} // namespace

// For a focus without the prefix, has finds nothing and toggled starts from an empty filter, so
// the result replaces that focus.
QString filterText(const QString &focus)
{
    return focus.startsWith(kPrefix) ? focus.mid(kPrefix.size()) : QString();
}

bool has(const QString &focus, const QString &token)
{
    // The empty token is ruled out first because contains would report it in every text.
    return !token.isEmpty() && filterText(focus).contains(token);
}

// Sorts the words into two switches, a score mask and the rest, flips one, then writes them back
// in fixed order. Toggling "#OnlyFlag#" on "SEARCH:#ScoreEasy# cat" gives "SEARCH:cat #OnlyFlag#
// #ScoreEasy#". Repeated tokens collapse into one.
QString toggled(const QString &focus, const QString &token)
{
    bool flag = false;
    bool due = false;
    int scores = 0;
    QString rest;
    const auto append = [](QString &text, const QString &word) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += word;
    };
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &word : filterText(focus).split(space, Qt::SkipEmptyParts)) {
        int bits = 0;
        for (int i = 0; i < 3; ++i)
            if (word.contains(kScores[i]))
                bits |= 1 << i;
        if (word == kFlag)
            flag = true;
        else if (bits == 0 && word == kDue)
            due = true;
        else if (bits != 0)
            scores |= bits;
        else
            append(rest, word);
    }
    if (token == kFlag)
        flag = !flag;
    else if (token == kDue)
        due = !due;
    // With Hard set the mask is 1; toggling Good gives 3, written "#ScoreHard#|#ScoreGood#", and
    // toggling Hard again leaves 2.
    for (int i = 0; i < 3; ++i)
        if (token == kScores[i])
            scores ^= 1 << i;

    QString text = rest;
    if (flag)
        append(text, kFlag);
    if (due)
        append(text, kDue);
    if (scores) {
        QStringList set;
        for (int i = 0; i < 3; ++i)
            if (scores & (1 << i))
                set << kScores[i];
        append(text, set.join(QLatin1Char('|')));
    }
    // With no word left the prefix is dropped too.
    return text.trimmed().isEmpty() ? QString() : kPrefix + text;
}

} // namespace reviewtoggle
