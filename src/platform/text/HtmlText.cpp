// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HtmlText.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace HtmlText {

namespace {

// Turns HTML into plain text, decodes character references and writes line breaks as HTML breaks,
// each in a forward pass that copies ordinary stretches whole and treats the special characters
// between them. The HTML conversion drops tags and comments first and hands its result to the
// decoder last, so decoded characters are never read as markup. The decoder takes what stands
// between "&" and ";", tries it as a number, then looks it up in a sorted name table, and leaves
// it as it was when both fail.
struct EntityName
{
    const char *name;
    char16_t code;
};

// Sorted by name in byte order for a binary search.
constexpr EntityName kEntityNames[] = {
    {"AElig", 0x00C6}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2}, {"Agrave", 0x00C0},
    {"Alpha", 0x0391}, {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"Auml", 0x00C4},
    {"Beta", 0x0392}, {"Ccedil", 0x00C7}, {"Chi", 0x03A7}, {"Dagger", 0x2021},
    {"Delta", 0x0394}, {"ETH", 0x00D0}, {"Eacute", 0x00C9}, {"Ecirc", 0x00CA},
    {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB},
    {"Gamma", 0x0393}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE}, {"Igrave", 0x00CC},
    {"Iota", 0x0399}, {"Iuml", 0x00CF}, {"Kappa", 0x039A}, {"Lambda", 0x039B},
    {"Mu", 0x039C}, {"Ntilde", 0x00D1}, {"Nu", 0x039D}, {"OElig", 0x0152},
    {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Ograve", 0x00D2}, {"Omega", 0x03A9},
    {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6},
    {"Phi", 0x03A6}, {"Pi", 0x03A0}, {"Prime", 0x2033}, {"Psi", 0x03A8},
    {"Rho", 0x03A1}, {"Scaron", 0x0160}, {"Sigma", 0x03A3}, {"THORN", 0x00DE},
    {"Tau", 0x03A4}, {"Theta", 0x0398}, {"Uacute", 0x00DA}, {"Ucirc", 0x00DB},
    {"Ugrave", 0x00D9}, {"Upsilon", 0x03A5}, {"Uuml", 0x00DC}, {"Xi", 0x039E},
    {"Yacute", 0x00DD}, {"Yuml", 0x0178}, {"Zeta", 0x0396}, {"aacute", 0x00E1},
    {"acirc", 0x00E2}, {"acute", 0x00B4}, {"aelig", 0x00E6}, {"agrave", 0x00E0},
    {"alefsym", 0x2135}, {"alpha", 0x03B1}, {"amp", 0x0026}, {"and", 0x2227},
    {"ang", 0x2220}, {"apos", 0x0027}, {"aring", 0x00E5}, {"asymp", 0x2248},
    {"atilde", 0x00E3}, {"auml", 0x00E4}, {"bdquo", 0x201E}, {"beta", 0x03B2},
    {"brvbar", 0x00A6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0x00E7},
    {"cedil", 0x00B8}, {"cent", 0x00A2}, {"chi", 0x03C7}, {"circ", 0x02C6},
    {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9}, {"crarr", 0x21B5},
    {"cup", 0x222A}, {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020},
    {"darr", 0x2193}, {"deg", 0x00B0}, {"delta", 0x03B4}, {"diams", 0x2666},
    {"divide", 0x00F7}, {"eacute", 0x00E9}, {"ecirc", 0x00EA}, {"egrave", 0x00E8},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x03B5},
    {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0}, {"euml", 0x00EB},
    {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x0192}, {"forall", 0x2200},
    {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"frasl", 0x2044},
    {"gamma", 0x03B3}, {"ge", 0x2265}, {"gt", 0x003E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0x00ED},
    {"icirc", 0x00EE}, {"iexcl", 0x00A1}, {"igrave", 0x00EC}, {"image", 0x2111},
    {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x03B9}, {"iquest", 0x00BF},
    {"isin", 0x2208}, {"iuml", 0x00EF}, {"kappa", 0x03BA}, {"lArr", 0x21D0},
    {"lambda", 0x03BB}, {"lang", 0x2329}, {"laquo", 0x00AB}, {"larr", 0x2190},
    {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A},
    {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039},
    {"lsquo", 0x2018}, {"lt", 0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014},
    {"micro", 0x00B5}, {"middot", 0x00B7}, {"minus", 0x2212}, {"mu", 0x03BC},
    {"nabla", 0x2207}, {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209}, {"nsub", 0x2284},
    {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},
    {"oelig", 0x0153}, {"ograve", 0x00F2}, {"oline", 0x203E}, {"omega", 0x03C9},
    {"omicron", 0x03BF}, {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0x00AA},
    {"ordm", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"otimes", 0x2297},
    {"ouml", 0x00F6}, {"para", 0x00B6}, {"part", 0x2202}, {"permil", 0x2030},
    {"perp", 0x22A5}, {"phi", 0x03C6}, {"pi", 0x03C0}, {"piv", 0x03D6},
    {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"prime", 0x2032}, {"prod", 0x220F},
    {"prop", 0x221D}, {"psi", 0x03C8}, {"quot", 0x0022}, {"rArr", 0x21D2},
    {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0x00BB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0x00AE},
    {"rfloor", 0x230B}, {"rho", 0x03C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A},
    {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x0161}, {"sdot", 0x22C5},
    {"sect", 0x00A7}, {"shy", 0x00AD}, {"sigma", 0x03C3}, {"sigmaf", 0x03C2},
    {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286},
    {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0x00B9}, {"sup2", 0x00B2},
    {"sup3", 0x00B3}, {"supe", 0x2287}, {"szlig", 0x00DF}, {"tau", 0x03C4},
    {"there4", 0x2234}, {"theta", 0x03B8}, {"thetasym", 0x03D1}, {"thinsp", 0x2009},
    {"thorn", 0x00FE}, {"tilde", 0x02DC}, {"times", 0x00D7}, {"trade", 0x2122},
    {"uArr", 0x21D1}, {"uacute", 0x00FA}, {"uarr", 0x2191}, {"ucirc", 0x00FB},
    {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2}, {"upsilon", 0x03C5},
    {"uuml", 0x00FC}, {"weierp", 0x2118}, {"xi", 0x03BE}, {"yacute", 0x00FD},
    {"yen", 0x00A5}, {"yuml", 0x00FF}, {"zeta", 0x03B6}, {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

bool isLineBreakChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0D || u == 0x85 || u == 0x0C || u == 0x2028 || u == 0x2029;
}

// A no-break space (U+00A0) is not in this set, so the HTML conversion copies it like any other
// character instead of folding it into a blank.
bool isWhiteChar(QChar c)
{
    return c.unicode() == 0x20 || c.unicode() == 0x09 || isLineBreakChar(c);
}

// Digits do not count, so the name read from "</h1>" is just "h". That matches no listed tag and
// still separates with a blank.
bool isTagNameLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

enum class ClosingKind { Line, Inline, Other };

// Expects a name already in lower case, since the comparison is exact. Any name in neither list,
// the empty one included, is Other.
ClosingKind closingKind(const QString &lowerName)
{
    static const char *const lineTags[] = {"br", "p", "li"};
    static const char *const inlineTags[] = {"a",    "b",      "i",     "q",    "span",   "em",
                                             "strong", "cite", "abbr", "acronym", "label"};
    for (const char *t : lineTags)
        if (lowerName == QLatin1String(t))
            return ClosingKind::Line;
    for (const char *t : inlineTags)
        if (lowerName == QLatin1String(t))
            return ClosingKind::Inline;
    return ClosingKind::Other;
}

// Index just behind the next ">" from `from`, or the end of the input.
qsizetype behindNextGreater(const QString &s, qsizetype from)
{
    const qsizetype at = s.indexOf(QLatin1Char('>'), from);
    // A tag that is never closed swallows the rest of the input, because callers continue from the
    // index returned here.
    return at < 0 ? s.size() : at + 1;
}

// The UTF-16 unit a numeric reference body ("#65", "#x41") names; 0 when it is not one or
// lies outside 1..65534.
char16_t numericReference(QStringView body)
{
    if (body.size() < 2 || body.front() != QLatin1Char('#'))
        return 0;
    int base = 10;
    qsizetype at = 1;
    if (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X')) {
        base = 16;
        at = 2;
    }
    // "#x" without a digit behind it is no reference.
    if (at >= body.size())
        return 0;
    unsigned value = 0;
    for (; at < body.size(); ++at) {
        const char16_t u = body.at(at).unicode();
        // Stays -1 for anything that is not a digit of the base, so "#4a" is refused as a whole
        // rather than read as 4.
        int d = -1;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        if (d < 0)
            return 0;
        // "#65" goes 6, then 6 * 10 + 5 = 65; "#x41" goes 4, then 4 * 16 + 1 = 65. Both name "A".
        value = value * unsigned(base) + unsigned(d);
        // Checking after every digit keeps the next step at 65534 * 16 + 15 or less, so no number
        // of digits can overflow the value. "#x1F600" is refused here, as it does not fit one
        // UTF-16 unit.
        if (value > 65534)
            return 0;
    }
    // Zero doubles as the sign of failure, so a reference to U+0000 counts as none.
    return value >= 1 ? char16_t(value) : 0;
}

} // namespace

QChar characterOfEntityName(QStringView name)
{
    // The limit matches the key buffer below: 16 characters and the closing zero that its
    // initialisation leaves in place.
    if (name.isEmpty() || name.size() > 16)
        return {};
    char key[17] = {};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        // This must come before the narrowing to char, which would drop the high byte: U+0161
        // would turn into 0x61, the letter "a", and could match a name.
        if (u > 0x7F)
            return {};
        key[i] = char(u);
    }
    const auto *end = std::end(kEntityNames);
    // The comparison must order names as the table does, by byte value with capitals before small
    // letters. A new entry in the wrong place could make itself or others impossible to find.
    const auto *it = std::lower_bound(std::begin(kEntityNames), end, key,
                                      [](const EntityName &e, const char *k) {
                                          return std::strcmp(e.name, k) < 0;
                                      });
    // The search answers the first name not less than the key, which need not be equal: "ampx"
    // lands on "and" and is refused here.
    if (it == end || std::strcmp(it->name, key) != 0)
        return {};
    return QChar(it->code);
}

int entityNameCount()
{
    return int(std::size(kEntityNames));
}

QString stringByDecodingHTMLEntities(const QString &text)
{
    // A forward pass gives what a pass from the last "&" to the first gives: a decoded
    // character lands where its "&" stood, so every candidate ends where it ended before.
    QString out;
    // The input size is always enough, since a decoded reference of at least four units shrinks to
    // one.
    out.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), i);
        if (amp < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, amp - i);
        qsizetype nextAmp = text.indexOf(QLatin1Char('&'), amp + 1);
        if (nextAmp < 0)
            nextAmp = n;
        const qsizetype semi = text.indexOf(QLatin1Char(';'), amp + 1);
        QChar decoded;
        // The ";" must come before the next "&". In "&a&lt;" the first "&" therefore stays as text
        // and only "&lt;" is decoded.
        if (semi >= 0 && semi < nextAmp) {
            const qsizetype length = semi - amp + 1;
            // "&lt;" has the smallest length and "&thetasym;" the largest, which leaves a body of
            // 2 to 8 units.
            if (length >= 4 && length <= 10) {
                const QStringView body = QStringView(text).mid(amp + 1, length - 2);
                // A number that fails falls through to the name table, where no name starts with
                // "#", so it stays undecoded.
                if (const char16_t unit = numericReference(body))
                    decoded = QChar(unit);
                else
                    decoded = characterOfEntityName(body);
            }
        }
        // Neither lookup gives U+0000 as a valid answer, so a null character here can only mean
        // that nothing was decoded.
        if (!decoded.isNull()) {
            out += decoded;
            // Continuing behind the ";" means that output is not decoded twice: "&amp;lt;" becomes
            // "&lt;" and stays so.
            i = semi + 1;
        } else {
            out += QLatin1Char('&');
            // Only the "&" is passed over; the text behind it is copied by the next round, up to
            // the next "&" if there is one.
            i = amp + 1;
        }
    }
    return out;
}

QString stringByConvertingHTMLToPlainText(const QString &html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype runStart = i;
        // This loop stops at "<", at white space or at the end. The branches below consume at
        // least one character in the first two cases, so the outer loop always moves on.
        while (i < n && html.at(i) != QLatin1Char('<') && !isWhiteChar(html.at(i)))
            ++i;
        out += QStringView(html).mid(runStart, i - runStart);
        if (i >= n)
            break;
        if (html.at(i) == QLatin1Char('<')) {
            ++i;
            if (QStringView(html).mid(i).startsWith(QLatin1String("!--"))) {
                // The search starts behind the opening "<!--", so its own dashes cannot serve as
                // the end mark. A comment that is never closed drops the rest of the input.
                const qsizetype close = html.indexOf(QLatin1String("-->"), i + 3);
                i = close < 0 ? n : close + 3;
            } else if (i < n && html.at(i) == QLatin1Char('/')) {
                ++i;
                const qsizetype nameStart = i;
                while (i < n && isTagNameLetter(html.at(i)))
                    ++i;
                const QString name = html.mid(nameStart, i - nameStart).toLower();
                // Separators are written only behind existing text, so the result does not start
                // with one made by a closing tag. Input that breaks off within the tag name adds
                // none either.
                if (!out.isEmpty() && i < n) {
                    switch (closingKind(name)) {
                    case ClosingKind::Line:
                        out += QLatin1Char('\n');
                        break;
                    case ClosingKind::Other:
                        out += QLatin1Char(' ');
                        break;
                    // An inline element may end in the middle of a word: "<b>H</b>ello" has to
                    // stay "Hello".
                    case ClosingKind::Inline:
                        break;
                    }
                }
                // Skips whatever follows the name, such as the digit of "</h1>" or blanks before
                // the ">".
                i = behindNextGreater(html, i);
            } else {
                i = behindNextGreater(html, i);
            }
        } else {
            // White space at the very start or end of the input writes nothing. In "<p>One</p>", a
            // line end, two blanks and "<p>Two</p>", the line feed from the first closing tag
            // already separates, so the result is "One" and "Two" with one line feed behind each.
            while (i < n && isWhiteChar(html.at(i)))
                ++i;
            // A line break already separates: the indentation and line ends that formatted
            // HTML (an editor's output) puts after it would start each line with a blank,
            // and text converted back and forth would gain one more on every round.
            if (!out.isEmpty() && i < n && !out.endsWith(QLatin1Char('\n')))
                out += QLatin1Char(' ');
        }
    }
    // Decoding has to come last: "&lt;b&gt;" ends up as the visible text "<b>", where decoding
    // first would have made it a tag to remove. A blank made from "&nbsp;" likewise escapes the
    // folding of white space.
    return stringByDecodingHTMLEntities(out);
}

QString stringWithNewLinesAsBRs(const QString &text)
{
    static const QLatin1String marker("<br />");
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    qsizetype i = 0;
    // For an empty text the body runs once, copies nothing and leaves at the check for the end.
    do {
        const qsizetype runStart = i;
        while (i < n && !isLineBreakChar(text.at(i)))
            ++i;
        out += QStringView(text).mid(runStart, i - runStart);
        if (i >= n)
            break;
        // The pair is tested before single characters, since CR and LF are each a line break of
        // their own: "a", CR, LF, "b" gives "a<br />b" with one marker, not two. The check of i +
        // 1 keeps a CR at the very end from reading past the text.
        if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
            i += 2;
            out += marker;
        } else {
            while (i < n && isLineBreakChar(text.at(i))) {
                ++i;
                out += marker;
            }
        }
    } while (i < n);
    return out;
}

} // namespace HtmlText
