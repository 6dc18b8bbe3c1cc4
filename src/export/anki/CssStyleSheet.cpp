// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CssStyleSheet.h"

#include <QRegularExpression>

namespace CssStyleSheet {

namespace {

// The text without comments; strings keep their content.
QString withoutComments(const QString &css)
{
    QString out;
    out.reserve(css.size());
    const qsizetype n = css.size();
    QChar quote;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = css.at(i);
        if (!quote.isNull()) {
            out += c;
            // An escaped character is copied along with its backslash, so an escaped quote does
            // not end the string.
            if (c == QLatin1Char('\\') && i + 1 < n)
                out += css.at(++i);
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('/') && i + 1 < n && css.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = css.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed comment swallows the rest of the text; otherwise the loop's own step
            // moves on from the closing slash.
            i = end < 0 ? n : end + 1;
            // A blank keeps the words on both sides apart: without it, a comment between two names
            // would join them into one.
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

// Index of the next `target` at nesting depth 0 outside strings, from `from`; -1 if none.
qsizetype findTopLevel(const QString &s, qsizetype from, QChar target, bool stopAtBrace = false)
{
    // Round and square brackets share one counter; the semicolon in "url(a;b)" sits at depth 1 and
    // is passed over.
    int depth = 0;
    QChar quote;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (depth == 0 && c == target) {
            return i;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if ((c == QLatin1Char(')') || c == QLatin1Char(']')) && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, so the depth never drops below zero
            // and later targets are still found.
            --depth;
        } else if (stopAtBrace && depth == 0 && (c == QLatin1Char('{') || c == QLatin1Char('}'))) {
            // Lets parse see that an at-rule reaches a brace before any semicolon.
            return -1;
        }
    }
    return -1;
}

// Index just behind the block opened at `open` ("{"), braces balanced; the end when unclosed.
qsizetype behindBlock(const QString &s, qsizetype open)
{
    // For "{a{b}c}" the depth runs 1, 2, 1, 0 and the result is 7, the length of the text.
    int depth = 0;
    QChar quote;
    for (qsizetype i = open; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && --depth == 0)
            return i + 1;
    }
    return s.size();
}

// Text that differs only in line breaks or runs of blanks becomes equal, which lets parse compare
// selectors as plain strings.
QString collapsed(const QString &text)
{
    return text.simplified();
}

// Splits a block's body at its top-level semicolons, then each item at its first colon. "Color:
// red; margin: 0; color: blue !important" gives color blue, then margin 0.
Declarations parseDeclarations(const QString &block)
{
    static const QRegularExpression important(QStringLiteral("\\s*!\\s*important\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    Declarations out;
    qsizetype at = 0;
    while (at < block.size()) {
        qsizetype end = findTopLevel(block, at, QLatin1Char(';'));
        // The last declaration needs no semicolon.
        if (end < 0)
            end = block.size();
        const QString item = block.mid(at, end - at);
        at = end + 1;
        // The first colon alone splits, so a value such as "url(data:x)" keeps its own. An item
        // without a colon, or with nothing before it, is dropped.
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = item.left(colon).trimmed().toLower();
        QString value = item.mid(colon + 1);
        value.remove(important);
        value = collapsed(value);
        // A value that held nothing but the important mark is empty by now and is dropped as well.
        if (name.isEmpty() || value.isEmpty())
            continue;
        bool replaced = false;
        // A repeated property takes the later value in its earlier place, so a name stands once in
        // the list.
        for (auto &d : out)
            if (d.first == name) {
                d.second = value;
                replaced = true;
            }
        if (!replaced)
            out.append({name, value});
    }
    return out;
}

// Any UTF-16 unit above 0x7F counts, so both halves of a surrogate pair pass. A backslash does
// not, so parseSimpleSelector refuses selectors with escapes.
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
           c.unicode() > 0x7F;
}

} // namespace

QList<Rule> parse(const QString &cssText)
{
    // Comments go first, because the scanners used below know strings and brackets but not
    // comments.
    const QString css = withoutComments(cssText);
    QList<Rule> rules;
    qsizetype at = 0;
    const qsizetype n = css.size();
    while (at < n) {
        // A leftover closing brace or semicolon would otherwise become part of the next selector.
        while (at < n && (css.at(at).isSpace() || css.at(at) == QLatin1Char(';') ||
                          css.at(at) == QLatin1Char('}')))
            ++at;
        if (at >= n)
            break;
        if (css.at(at) == QLatin1Char('@')) {
            // A statement ends at ";" unless a block comes first; either way nothing applies.
            const qsizetype semi = findTopLevel(css, at, QLatin1Char(';'), true);
            const qsizetype open = css.indexOf(QLatin1Char('{'), at);
            // An import ends at its semicolon; a media rule reaches its brace first, so
            // behindBlock passes over it together with the rules nested in it.
            if (semi >= 0 && (open < 0 || semi < open))
                at = semi + 1;
            else if (open >= 0)
                at = behindBlock(css, open);
            else
                at = n;
            continue;
        }
        const qsizetype open = findTopLevel(css, at, QLatin1Char('{'));
        // Trailing text without a block is no rule, so reading ends.
        if (open < 0)
            break;
        const qsizetype close = behindBlock(css, open);
        const QString selector = collapsed(css.mid(at, open - at));
        // behindBlock returns the text's size both for a block closed by the last character and
        // for an unclosed one, so that character decides. In "p{color:red}" close is 12 and the
        // body ends at 11; without the brace both are 11.
        const qsizetype bodyEnd = close > open && close <= n && css.at(close - 1) == QLatin1Char('}')
                                      ? close - 1
                                      : close;
        Declarations decls = parseDeclarations(css.mid(open + 1, bodyEnd - open - 1));
        at = close;
        bool replaced = false;
        // For "p{color:red} b{margin:0} p{margin:1px}" the list is p with its margin alone, then
        // b.
        for (Rule &r : rules)
            if (r.selector == selector) {
                r.declarations = decls;
                replaced = true;
            }
        if (!replaced)
            rules.append({selector, std::move(decls)});
    }
    return rules;
}

// "p.note#x" gives type p, class note and id x; "p b", "p>b" and "p:hover" stop at a character
// that is neither "." nor "#" and are refused.
bool parseSimpleSelector(const QString &text, SimpleSelector *out)
{
    SimpleSelector sel;
    const qsizetype n = text.size();
    if (n == 0)
        return false;
    qsizetype i = 0;
    // A universal selector leaves the type empty, which matches takes as any element.
    if (text.at(0) == QLatin1Char('*')) {
        i = 1;
    } else if (isIdentChar(text.at(0))) {
        while (i < n && isIdentChar(text.at(i)))
            ++i;
        sel.type = text.left(i).toLower();
    }
    while (i < n) {
        const QChar mark = text.at(i);
        if (mark != QLatin1Char('.') && mark != QLatin1Char('#'))
            return false;
        const qsizetype start = ++i;
        while (i < n && isIdentChar(text.at(i)))
            ++i;
        // A mark with no name behind it, as in "p." or "p..a", is refused.
        if (i == start)
            return false;
        (mark == QLatin1Char('.') ? sel.classes : sel.ids) << text.mid(start, i - start);
    }
    // Written on success alone; a null `out` just asks whether the text is simple.
    if (out)
        *out = std::move(sel);
    return true;
}

// An empty part of the selector sets no condition. Tag names compare without regard to case, ids
// and classes with it.
bool matches(const SimpleSelector &selector, const QString &tagName, const QString &id,
             const QString &classAttribute)
{
    if (!selector.type.isEmpty() && selector.type.compare(tagName, Qt::CaseInsensitive) != 0)
        return false;
    // Two different ids, as in "#a#b", match nothing, as the element is given with one id.
    for (const QString &want : selector.ids)
        if (want != id)
            return false;
    if (!selector.classes.isEmpty()) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QStringList have = classAttribute.split(blanks, Qt::SkipEmptyParts);
        for (const QString &want : selector.classes)
            if (!have.contains(want))
                return false;
    }
    return true;
}

} // namespace CssStyleSheet
