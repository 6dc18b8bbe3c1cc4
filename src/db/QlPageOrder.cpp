// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlPageOrder_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>

#include <charconv>
#include <cmath>

namespace pageorder {

namespace {

// A C-style number at `pos` (optional sign, digits, fraction, exponent), whitespace skipped
// first; false when no digit is there. `pos` moves past it.
bool scanNumber(QStringView text, qsizetype &pos, double &out)
{
    // `pos` and `out` are written only on success, so a failed scan leaves the caller's values as
    // they were.
    qsizetype i = pos;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    bool digits = false;
    while (i < text.size() && text.at(i).isDigit()) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        while (i < text.size() && text.at(i).isDigit()) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        // The exponent is looked at ahead and taken only if a digit follows: "2em" reads as 2 and
        // leaves `pos` at the "e".
        qsizetype j = i + 1;
        if (j < text.size() && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        if (j < text.size() && text.at(j).isDigit()) {
            while (j < text.size() && text.at(j).isDigit())
                ++j;
            i = j;
        }
    }
    // The scanned text is plain ASCII: converted in place (correctly rounded, as the general
    // conversion below), which matters when every note of a notebook is read for sorting.
    double value = 0;
    bool ok = false;
    // std::from_chars accepts a leading minus but no plus, so a plus is left out of the buffer.
    const qsizetype begin = start < text.size() && text.at(start) == u'+' ? start + 1 : start;
    char buffer[64];
    bool ascii = i - begin < qsizetype(sizeof buffer);
    for (qsizetype k = begin; ascii && k < i; ++k) {
        // Digits of other scripts count as digits above; they take the general conversion.
        ascii = text.at(k).unicode() < 0x80;
        buffer[k - begin] = char(text.at(k).unicode());
    }
    if (ascii) {
        const auto [end, error] = std::from_chars(buffer, buffer + (i - begin), value);
        ok = error == std::errc() && end == buffer + (i - begin);
    }
    if (!ok)
        value = text.mid(start, i - start).toDouble(&ok);
    // A number too large for a double, such as "1e999", counts as unreadable.
    if (!ok || !std::isfinite(value))
        return false;
    out = value;
    pos = i;
    return true;
}

// "[%d]|%d" from a byte offset of a step; an unreadable field stays 0.
void readIndexOffset(const QByteArray &step, qsizetype from, long long &index, long long &offset)
{
    index = 0;
    offset = 0;
    // For "p[3]|5|0.25" with `from` at the bracket, index becomes 3 and offset 5; the text after
    // that is not read.
    const QString tail = QString::fromUtf8(step.mid(from));
    qsizetype pos = 0;
    if (!tail.startsWith(u'['))
        return;
    pos = 1;
    double v = 0;
    if (!scanNumber(tail, pos, v))
        return;
    index = static_cast<long long>(v);
    if (!tail.mid(pos).startsWith(QLatin1String("]|")))
        return;
    pos += 2;
    if (scanNumber(tail, pos, v))
        offset = static_cast<long long>(v);
}

int sign(double v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

double leadingDouble(QStringView text)
{
    qsizetype pos = 0;
    double value = 0;
    return scanNumber(text, pos, value) ? value : 0.0;
}

void readPoint(const QString &text, double &x, double &y)
{
    qsizetype pos = 0;
    double v = 0;
    if (!scanNumber(text, pos, v))
        return;
    // x is stored before the comma is looked for, so "12" sets x and leaves y at its default,
    // while "a,5" changes neither.
    x = v;
    if (pos >= text.size() || text.at(pos) != u',')
        return;
    ++pos;
    if (scanNumber(text, pos, v))
        y = v;
}

int compareSteps(const QByteArray &a, const QByteArray &b)
{
    for (qsizetype j = 0;; ++j) {
        // Bytes are compared as signed whatever the platform's plain char is: those of non-ASCII
        // UTF-8 text are negative and sort before ASCII, and even before the end of a step.
        const signed char ca = j < a.size() ? static_cast<signed char>(a.at(j)) : 0;
        const signed char cb = j < b.size() ? static_cast<signed char>(b.at(j)) : 0;
        if (ca != cb)
            return int(ca) - int(cb);
        if (ca == 0)
            return 0;
        // From a bracket on, numbers decide instead of bytes: "p[9]" comes before "p[10]", though
        // the byte "1" is less than "9". Equal numbers end the comparison as a tie, whatever
        // follows them.
        if (ca == '[') {
            long long ia = 0, oa = 0, ib = 0, ob = 0;
            readIndexOffset(a, j, ia, oa);
            readIndexOffset(b, j, ib, ob);
            if (ia != ib)
                return ia < ib ? -1 : 1;
            if (oa != ob)
                return oa < ob ? -1 : 1;
            return 0;
        }
    }
}

Key keyOf(QlBookNote *note, QlBookNote *anchor)
{
    Key key = headOf(note, anchor);
    completeKey(key, note, anchor);
    return key;
}

Key headOf(QlBookNote *note, QlBookNote *anchor)
{
    Key key;
    if (!anchor)
        anchor = note;
    key.doc = QlDocIdentity::shortIdentity(anchor->bookmd5());
    // An unreadable page becomes 0, which completeKey() treats as having no position.
    key.page = anchor->startpage().toInt();
    return key;
}

bool headsDiffer(const Key &a, const Key &b, bool *aFirst)
{
    // These two tests must stay the same as the first two in less(), or a sort working from heads
    // would disagree with one on full keys.
    if (const int c = a.doc.compare(b.doc); c != 0) {
        *aFirst = c < 0;
        return true;
    }
    if (a.page != b.page) {
        *aFirst = a.page < b.page;
        return true;
    }
    return false;
}

void completeKey(Key &key, QlBookNote *note, QlBookNote *anchor)
{
    if (!anchor)
        anchor = note;
    // Id and date come from the note, the position from its anchor, so notes that share an anchor
    // can still be told apart.
    key.noteid = note->noteid();
    key.date = note->highlight_date();
    const QString pos = anchor->startpos();
    // Reads the page set by headOf(), which therefore has to run first.
    if (key.page == 0 || pos.isEmpty()) {
        key.kind = 0;
        return;
    }
    if (pos.contains(u'/')) {
        key.kind = 1;
        const QStringList fields = pos.split(u'|');
        if (fields.size() >= 3) {
            key.hasFraction = true;
            key.fraction = leadingDouble(fields.at(2));
        }
        // The whole text is split, so the last step keeps its offset: "body/p[3]|5|0.25" gives
        // "body" and "p[3]|5|0.25", and compareSteps() reads 3 and 5 from the latter.
        for (const QString &step : pos.split(u'/'))
            key.steps << step.toUtf8();
        return;
    }
    key.kind = 2;
    // With larger y sorting first, the default of 10000 puts a point without a readable y ahead of
    // those with smaller values.
    double x = 0, y = 10000;
    readPoint(pos, x, y);
    // Flooring gives each note a fixed unit, which keeps the order transitive: 12.1 and 12.9 tie
    // at 12, while 12.9 and 13.0 differ.
    key.xUnit = std::floor(x);
    key.yUnit = std::floor(y);
    return;
}

bool less(const Key &a, const Key &b)
{
    if (const int c = a.doc.compare(b.doc); c != 0)
        return c < 0;
    if (a.page != b.page)
        return a.page < b.page;
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == 0)
        return b.noteid < a.noteid; // the greater id first
    if (a.kind == 1) {
        // Keys with a fraction form a group ahead of those without. Comparing fractions only where
        // both have one, with no such split, could make the order circular.
        if (a.hasFraction != b.hasFraction)
            return a.hasFraction;
        if (a.hasFraction && a.fraction != b.fraction)
            return a.fraction < b.fraction;
        const qsizetype n = std::min(a.steps.size(), b.steps.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (const int c = compareSteps(a.steps.at(i), b.steps.at(i)); c != 0)
                return c < 0;
        }
        // When all common steps tie, the shorter path comes first, so an element precedes what
        // lies inside it.
        if (a.steps.size() != b.steps.size())
            return a.steps.size() < b.steps.size();
    } else {
        // The operands are swapped to put the larger y first: for units 700 and 650 the sign of
        // 650 - 700 is -1, so the note at 700 leads.
        if (const int c = sign(b.yUnit - a.yUnit); c != 0)
            return c < 0;
        if (const int c = sign(a.xUnit - b.xUnit); c != 0)
            return c < 0;
    }
    if (a.date.isValid() != b.date.isValid())
        return !a.date.isValid();
    if (a.date != b.date)
        return a.date < b.date;
    // Equal ids give false, so a key is never less than itself, as a sort requires.
    return a.noteid < b.noteid;
}

} // namespace pageorder
