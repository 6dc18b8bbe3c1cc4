// SPDX-License-Identifier: AGPL-3.0-or-later
// The RTF reader: one pass over the bytes with an explicit group stack (no recursion), so
// nesting costs memory only up to maxGroupDepth and output grows only with the input.
#include "Rtf.h"

#include "AttributedString.h"
#include "TextAttributes.h"
#include "TextLogging.h"

#include <QColor>
#include <QHash>
#include <QSizeF>
#include <QStringDecoder>

#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9f; its five holes map to the C1 controls
// as Windows itself does.
constexpr char16_t kCp1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

// Byte 0x93 reads entry 0x13 of the table, U+201C; byte 0xe9 lies outside the special range and
// stands for U+00E9 directly.
char16_t cp1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xa0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

// Sizes outside this range are damage; Word's own limit is 1638 points.
constexpr int kMinFontHalfPoints = 2;
// In half points, as \fs counts: 3276 is 1638 points. The same number bounds baseline offsets in
// both directions.
constexpr int kMaxFontHalfPoints = 3276;

// Where the characters of the current group go; putText() branches on it. Nested groups inherit
// it, so a skipped group takes all its inner groups with it.
enum class Dest : unsigned char { Text, Skip, FontTable, ColorTable, FieldInst, Picture };

// Character formatting as the reader tracks it: table indexes, not values, so comparing two
// states is cheap. -1 / 0 mean "not set".
struct Format
{
    // The number the document gave the font, not a position in a list. The name is looked up in
    // attributes(), and a number without an entry yields no family.
    int font = -1;
    // Half points keep sizes such as 10.5 points (21) whole numbers.
    int sizeHalf = 0;
    bool bold = false;
    bool italic = false;
    int underline = LineStyle::None;
    // This and the two colours below are positions in m_colors, resolved when the paragraph ends.
    int underlineColor = -1;
    int strike = LineStyle::None;
    int fg = -1;
    int bg = -1;
    // Positive raises the text, negative lowers it.
    int baselineHalf = 0;
    // Set from the field's instruction when its result group starts, and kept by \plain.
    QString link;
    QByteArray picture;  // PNG bytes, only on the U+FFFC of a picture
    QSizeF pictureSize;  // points
    bool operator==(const Format &) const = default;
};

// Alignment is part of the key because attributes() writes it into the same map as the character
// formatting.
struct FormatKey
{
    Format fmt;
    TextAlignment align;
    bool operator==(const FormatKey &) const = default;
};

// The picture bytes and size are left out of the hash to spare hashing large data. Equality still
// compares them, so two pictures may share a bucket but not an entry.
size_t qHash(const FormatKey &k, size_t seed = 0)
{
    const Format &f = k.fmt;
    return qHashMulti(seed, f.font, f.sizeHalf, f.bold, f.italic, f.underline, f.underlineColor,
                      f.strike, f.fg, f.bg, f.baselineHalf, f.link, int(k.align));
}

// Everything a closing brace must restore. openGroup() copies the parent's state, and closeGroup()
// drops the copy with all changes made inside the group.
struct GroupState
{
    Format fmt;
    TextAlignment align = TextAlignment::Left;
    int uc = 1;
    // Position in m_fieldInstructions, or -1 outside a field. The instruction and result groups
    // inherit it from the \field group, which ties them together.
    int field = -1;
    Dest dest = Dest::Text;
};

// What a control word means to the reader. Words with the same effect share a value: \par, \sect
// and \page are all Par.
enum class Kw {
    // destinations
    FontTable,
    ColorTable,
    Field,
    FieldInst,
    FieldResult,
    SkipDest,
    Picture,
    // picture properties
    PngBlip,
    PictureWidthGoal,
    PictureHeightGoal,
    // text
    Par,
    Line,
    Tab,
    Cell,
    Row,
    Unicode,
    UnicodeSkip,
    Bin,
    Special,
    // character formatting
    Plain,
    Font,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    UnderlineColor,
    Strike,
    StrikeDouble,
    Foreground,
    Background,
    Up,
    Down,
    // paragraph formatting
    Pard,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustified,
    // colour table
    Red,
    Green,
    Blue,
};

struct KwInfo
{
    Kw kw;
    int value = 0; // underline style for Underline, code unit for Special
};

// Built on first use and only read afterwards. The keys view string literals, so they stay valid
// for the whole run. Lookup is case-sensitive, as RTF control words are.
const std::unordered_map<std::string_view, KwInfo> &keywords()
{
    static const std::unordered_map<std::string_view, KwInfo> table = {
        {"fonttbl", {Kw::FontTable}},
        {"colortbl", {Kw::ColorTable}},
        {"field", {Kw::Field}},
        {"fldinst", {Kw::FieldInst}},
        {"fldrslt", {Kw::FieldResult}},
        // Destinations whose content is not text of the document.
        {"stylesheet", {Kw::SkipDest}},
        {"info", {Kw::SkipDest}},
        {"pict", {Kw::Picture}},
        {"pngblip", {Kw::PngBlip}},
        {"picwgoal", {Kw::PictureWidthGoal}},
        {"pichgoal", {Kw::PictureHeightGoal}},
        {"object", {Kw::SkipDest}},
        {"header", {Kw::SkipDest}},
        {"headerl", {Kw::SkipDest}},
        {"headerr", {Kw::SkipDest}},
        {"headerf", {Kw::SkipDest}},
        {"footer", {Kw::SkipDest}},
        {"footerl", {Kw::SkipDest}},
        {"footerr", {Kw::SkipDest}},
        {"footerf", {Kw::SkipDest}},
        {"footnote", {Kw::SkipDest}},
        {"listtable", {Kw::SkipDest}},
        {"listoverridetable", {Kw::SkipDest}},
        {"listtext", {Kw::SkipDest}},
        {"pntext", {Kw::SkipDest}},
        {"pntxta", {Kw::SkipDest}},
        {"pntxtb", {Kw::SkipDest}},
        {"rsidtbl", {Kw::SkipDest}},
        {"revtbl", {Kw::SkipDest}},
        {"filetbl", {Kw::SkipDest}},
        {"xmlnstbl", {Kw::SkipDest}},
        {"themedata", {Kw::SkipDest}},
        {"colorschememapping", {Kw::SkipDest}},
        {"latentstyles", {Kw::SkipDest}},
        {"datastore", {Kw::SkipDest}},
        {"generator", {Kw::SkipDest}},
        {"private", {Kw::SkipDest}},
        {"annotation", {Kw::SkipDest}},
        {"atnid", {Kw::SkipDest}},
        {"atnauthor", {Kw::SkipDest}},
        {"nonshppict", {Kw::SkipDest}},
        {"shp", {Kw::SkipDest}},
        {"mmathPr", {Kw::SkipDest}},
        {"template", {Kw::SkipDest}},
        {"txe", {Kw::SkipDest}},
        {"par", {Kw::Par}},
        {"sect", {Kw::Par}},
        {"page", {Kw::Par}},
        {"line", {Kw::Line}},
        {"tab", {Kw::Tab}},
        {"cell", {Kw::Cell}},
        {"nestcell", {Kw::Cell}},
        {"row", {Kw::Row}},
        {"nestrow", {Kw::Row}},
        {"u", {Kw::Unicode}},
        {"uc", {Kw::UnicodeSkip}},
        {"bin", {Kw::Bin}},
        {"emdash", {Kw::Special, 0x2014}},
        {"endash", {Kw::Special, 0x2013}},
        {"emspace", {Kw::Special, 0x2003}},
        {"enspace", {Kw::Special, 0x2002}},
        {"qmspace", {Kw::Special, 0x2005}},
        {"bullet", {Kw::Special, 0x2022}},
        {"lquote", {Kw::Special, 0x2018}},
        {"rquote", {Kw::Special, 0x2019}},
        {"ldblquote", {Kw::Special, 0x201c}},
        {"rdblquote", {Kw::Special, 0x201d}},
        {"zwj", {Kw::Special, 0x200d}},
        {"zwnj", {Kw::Special, 0x200c}},
        {"ltrmark", {Kw::Special, 0x200e}},
        {"rtlmark", {Kw::Special, 0x200f}},
        {"plain", {Kw::Plain}},
        {"f", {Kw::Font}},
        {"fs", {Kw::FontSize}},
        {"b", {Kw::Bold}},
        {"i", {Kw::Italic}},
        {"ul", {Kw::Underline, LineStyle::Single}},
        {"uld", {Kw::Underline, LineStyle::Dotted}},
        {"uldb", {Kw::Underline, LineStyle::Double}},
        {"ulth", {Kw::Underline, LineStyle::Thick}},
        {"ulthd", {Kw::Underline, LineStyle::Thick | LineStyle::PatternDot}},
        {"ulw", {Kw::Underline, LineStyle::Single | LineStyle::ByWord}},
        {"uldash", {Kw::Underline, LineStyle::Single | LineStyle::PatternDash}},
        {"ulthdash", {Kw::Underline, LineStyle::Thick | LineStyle::PatternDash}},
        {"uldashd", {Kw::Underline, LineStyle::Single | LineStyle::PatternDashDot}},
        {"ulthdashd", {Kw::Underline, LineStyle::Thick | LineStyle::PatternDashDot}},
        {"uldashdd", {Kw::Underline, LineStyle::Single | LineStyle::PatternDashDotDot}},
        {"ulthdashdd", {Kw::Underline, LineStyle::Thick | LineStyle::PatternDashDotDot}},
        {"ulwave", {Kw::Underline, LineStyle::Single}},
        {"ulnone", {Kw::UnderlineNone}},
        {"ulc", {Kw::UnderlineColor}},
        {"strike", {Kw::Strike}},
        {"striked", {Kw::StrikeDouble}},
        {"cf", {Kw::Foreground}},
        {"cb", {Kw::Background}},
        {"highlight", {Kw::Background}},
        {"chcbpat", {Kw::Background}},
        {"up", {Kw::Up}},
        {"dn", {Kw::Down}},
        {"pard", {Kw::Pard}},
        {"ql", {Kw::AlignLeft}},
        {"qc", {Kw::AlignCenter}},
        {"qr", {Kw::AlignRight}},
        {"qj", {Kw::AlignJustified}},
        {"red", {Kw::Red}},
        {"green", {Kw::Green}},
        {"blue", {Kw::Blue}},
    };
    return table;
}

// ASCII only and independent of the locale, unlike isalpha().
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Returns -1 for a character that is not a hex digit, which controlSymbol() uses to spot a broken
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The URL of a field instruction such as: HYPERLINK "https://x" \l "anchor".
QString hyperlinkTarget(const QString &instruction)
{
    // Splits the instruction into arguments, quoted or not. For the example above, the first
    // argument becomes the URL, \l announces an anchor, and the next argument is joined on with
    // '#'. Anything but a HYPERLINK field gives an empty string.
    QStringView rest = QStringView(instruction).trimmed();
    if (!rest.startsWith(u"HYPERLINK", Qt::CaseInsensitive))
        return {};
    rest = rest.mid(9);
    QString url, anchor;
    bool anchorNext = false;
    while (true) {
        rest = rest.trimmed();
        if (rest.isEmpty())
            break;
        QString arg;
        if (rest.front() == u'"') {
            qsizetype i = 1;
            for (; i < rest.size() && rest[i] != u'"'; ++i) {
                if (rest[i] == u'\\' && i + 1 < rest.size())
                    ++i; // field syntax escapes a quote or backslash with a backslash
                arg += rest[i];
            }
            // Steps past the closing quote. If the quote is missing, i already equals the size,
            // and qMin keeps the index within the text.
            rest = rest.mid(qMin(i + 1, rest.size()));
        } else {
            qsizetype i = 0;
            while (i < rest.size() && !rest[i].isSpace())
                ++i;
            // Quoted arguments do not come this way, so a quoted text that starts with a backslash
            // is not mistaken for a switch.
            arg = rest.left(i).toString();
            rest = rest.mid(i);
            if (arg.startsWith(u'\\')) { // a switch
                anchorNext = arg == u"\\l";
                continue;
            }
        }
        // The first argument that is not an anchor is the URL. Later ones, such as the tooltip
        // after a \o switch, are dropped once the URL is set.
        if (anchorNext)
            anchor = arg;
        else if (url.isEmpty())
            url = arg;
        anchorNext = false;
    }
    // A link to a place within the document has no URL and becomes '#' plus the anchor.
    if (!anchor.isEmpty())
        url += u'#' + anchor;
    return url;
}

// Turns bytes into text with a stack of group states. run() dispatches on the next byte; control
// words change the top state, and characters pass through put() or putText() to the paragraph in
// progress. endParagraph() then moves the paragraph to m_out. The reader points into the caller's
// data, which must outlive it, and serves for one run.
class Reader
{
public:
    Reader(const QByteArray &data, Rtf::ReadReport *report)
        : m_p(data.constData())
        , m_end(data.constData() + data.size())
        , m_report(report)
    {}

    Result<AttributedString> run();

private:
    // A stretch of the paragraph in one format. Attributes are not built yet, because the
    // alignment is known only where the paragraph ends.
    struct Segment
    {
        QString text;
        Format fmt;
    };

    // Needs a non-empty stack. The reference is good until the next push or pop.
    GroupState &state() { return m_stack.back(); }
    void problem(const QString &what);
    bool openGroup();
    void closeGroup();
    void controlWord();
    void controlSymbol(char c);
    void keyword(std::string_view name, bool hasParam, int param);
    void plainText();
    void highBytes();
    void put(char16_t unit);
    void putText(QStringView text);
    void appendToParagraph(QStringView text);
    void endParagraph();
    void commitFontName();
    void commitPicture();
    QVariantMap attributes(const Format &fmt, TextAlignment align) const;
    QVariantMap cachedAttributes(const Format &fmt, TextAlignment align);
    bool consumeSkip();

    const char *m_p;
    const char *m_end;
    Rtf::ReadReport *m_report;
    std::vector<GroupState> m_stack;
    AttributedString m_out;
    std::vector<Segment> m_paragraph; // text since the last paragraph end
    int m_paragraphLength = 0;
    char16_t m_highSurrogate = 0;
    int m_skip = 0; // fallback characters still to skip after \uN
    // True from an opening brace until the first word, symbol or text after it; line ends leave it
    // alone. "\*" and the word after it mark a destination only in this place.
    bool m_groupStart = false;
    bool m_ignorable = false; // "\*" seen at the start of this group
    QHash<int, QString> m_fonts;
    // The entry being read, or -1 before the first \f of the table; a name without a number is not
    // stored.
    int m_fontNumber = -1;
    QString m_fontName;
    // In the order of the table, since \cf and its like refer to positions. An invalid colour
    // stands for the automatic one.
    QList<QColor> m_colors;
    int m_rgb[3] = {0, 0, 0};
    // Tells an empty entry from black: \red0\green0\blue0; sets it, a lone semicolon does not.
    bool m_colorSet = false;
    // One instruction per \field, referred to by index, so a field nested in another does not
    // overwrite the outer one's text.
    QList<QString> m_fieldInstructions;
    QByteArray m_pictureHex;
    bool m_picturePng = false;
    int m_pictureGoal[2] = {0, 0}; // twips
    // The alignment of the outermost group, saved before its state is popped, because the last
    // paragraph is finished after that.
    TextAlignment m_lastAlign = TextAlignment::Left;
    // Documents reuse a few formats over and over: sharing one map per format saves both
    // time and memory. Bounded, since a hostile document may use a new format every run.
    QHash<FormatKey, QVariantMap> m_attributeCache;
};

void Reader::problem(const QString &what)
{
    if (!m_report)
        return;
    m_report->repaired = true;
    // One line per kind: hostile input must not grow the report without bound.
    if (!m_report->problems.contains(what))
        m_report->problems.append(what);
}

Result<AttributedString> Reader::run()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\r' || *m_p == '\n' || *m_p == '\t'))
        ++m_p;
    // The length is compared first, so shorter data is not read past its end. m_p stays on the
    // brace, and the loop below opens the outer group with it.
    if (m_end - m_p < 5 || std::string_view(m_p, 5) != "{\\rtf")
        return Error(QStringLiteral("not an RTF document"), int(Rtf::ReadError::NotRtf));
    m_stack.reserve(64);

    // Each branch consumes at least one byte, so the loop ends. The first byte is the opening
    // brace checked above, so the stack is not empty for the bytes that follow it.
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == '{') {
            ++m_p;
            if (!openGroup())
                return Error(
                    QStringLiteral("RTF groups nested deeper than %1").arg(Rtf::maxGroupDepth),
                    int(Rtf::ReadError::TooDeep));
        } else if (c == '}') {
            ++m_p;
            // The outer state is popped here rather than in closeGroup(), and its alignment saved
            // first.
            if (m_stack.size() == 1) {
                m_lastAlign = state().align;
                m_stack.pop_back();
                break; // the document ends with its outer group; trailing bytes are ignored
            }
            closeGroup();
        } else if (c == '\\') {
            ++m_p;
            if (m_p >= m_end) {
                problem(QStringLiteral("truncated control word"));
                break;
            }
            // A control word is read from its first letter, so m_p stays there; a symbol is a
            // single character and is consumed before the call, which leaves m_p on what follows
            // it.
            if (isLetter(*m_p))
                controlWord();
            else
                controlSymbol(*m_p++);
        } else if (c == '\r' || c == '\n') {
            ++m_p; // line ends in RTF source are not text
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            highBytes();
        } else {
            plainText();
        }
    }

    // Finish in a plain text state; the last paragraph takes the alignment in force at the end.
    GroupState finish;
    finish.align = m_stack.empty() ? m_lastAlign : m_stack.back().align;
    if (!m_stack.empty())
        problem(QStringLiteral("missing closing braces"));
    // put() and endParagraph() need a state on the stack even after the outer group has closed. A
    // fresh one also discards a font table, picture or skipped group that a truncated document
    // left open.
    m_stack.assign(1, finish);
    // Cleared before put(), which would otherwise find the same half pending and write a second
    // replacement character.
    if (m_highSurrogate) {
        m_highSurrogate = 0;
        problem(QStringLiteral("unpaired surrogate"));
        put(0xfffd);
    }
    // Moves out the text after the last \par; nothing adds a line feed to it.
    endParagraph();
    if (m_report && m_report->repaired)
        qCWarning(lcText) << "repaired damaged RTF:"
                          << m_report->problems.join(QStringLiteral("; "));
    return m_out;
}

// 256 open groups are accepted; the brace that would open the 257th makes run() fail with TooDeep.
bool Reader::openGroup()
{
    if (int(m_stack.size()) >= Rtf::maxGroupDepth)
        return false;
    m_skip = 0; // a group ends the skipping of \uN fallback text
    // The outer group starts from the defaults, and later ones from a copy of their parent.
    // push_back() may be given an element of its own vector, even when the vector has to grow.
    if (m_stack.empty())
        m_stack.emplace_back();
    else
        m_stack.push_back(m_stack.back());
    m_groupStart = true;
    m_ignorable = false;
    return true;
}

// Font names and pictures are completed before the pop because both still need the group's state.
// For a font entry this catches a name with no closing semicolon.
void Reader::closeGroup()
{
    m_skip = 0;
    m_groupStart = false;
    m_ignorable = false;
    if (state().dest == Dest::FontTable)
        commitFontName();
    if (state().dest == Dest::Picture)
        commitPicture();
    m_stack.pop_back();
}

bool Reader::consumeSkip()
{
    if (m_skip <= 0)
        return false;
    --m_skip;
    return true;
}

// Reads letters, an optional signed number and one space. "\b0 x" gives the name "b" with
// parameter 0, and the text goes on at "x".
void Reader::controlWord()
{
    const char *start = m_p;
    while (m_p < m_end && isLetter(*m_p))
        ++m_p;
    const std::string_view name(start, size_t(m_p - start));
    bool negative = false;
    // A minus sign belongs to the word only when a digit follows; otherwise it stays in the input
    // and is read as text.
    if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && isDigit(m_p[1])) {
        negative = true;
        ++m_p;
    }
    bool hasParam = false;
    long long value = 0;
    bool overflow = false;
    while (m_p < m_end && isDigit(*m_p)) {
        hasParam = true;
        // Keep reading digits so none of them turns into text; clamp the value.
        if (value <= INT_MAX)
            value = value * 10 + (*m_p - '0');
        else
            overflow = true;
        ++m_p;
    }
    // The last digit can carry the value past the limit after the loop's own test: 9999999999 has
    // no eleventh digit to raise the flag, so it is caught here.
    if (value > INT_MAX)
        overflow = true;
    if (overflow) {
        problem(QStringLiteral("number out of range"));
        value = INT_MAX;
    }
    if (m_p < m_end && *m_p == ' ')
        ++m_p; // the delimiting space belongs to the control word
    // The value is at most INT_MAX here, so its negative fits an int as well.
    const int param = int(negative ? -value : value);

    // Handled before keyword(), which returns early in skipped groups. The raw bytes may contain
    // braces and backslashes, and reading them as RTF would upset the group stack.
    if (name == "bin") {
        // Binary data of any destination is skipped whole, even while skipping fallback text.
        const long long n = hasParam ? qMax(0, param) : 0;
        // A count beyond the end of the data skips what is left; a missing or negative count skips
        // nothing.
        if (n > m_end - m_p)
            problem(QStringLiteral("truncated binary data"));
        m_p += qMin<long long>(n, m_end - m_p);
        m_groupStart = false;
        return;
    }
    if (consumeSkip())
        return;
    keyword(name, hasParam, param);
}

// Works in two steps. Inside a table, picture or field instruction the first switch handles the
// few words that matter there and returns; in ordinary text the second switch changes the state or
// adds characters.
void Reader::keyword(std::string_view name, bool hasParam, int param)
{
    const bool groupStart = m_groupStart;
    const bool ignorable = m_ignorable;
    // Copied and then cleared first, so that whatever this word turns out to be, the next one no
    // longer counts as the start of the group.
    m_groupStart = false;
    m_ignorable = false;
    GroupState &s = state();
    if (s.dest == Dest::Skip)
        return;

    const auto &table = keywords();
    const auto it = table.find(name);
    if (it == table.end()) {
        // An unknown destination marked ignorable is skipped with all it holds; any other
        // unknown word is ignored and its group's text is kept.
        if (ignorable && groupStart)
            s.dest = Dest::Skip;
        return;
    }
    const KwInfo info = it->second;
    // A toggle without a number is on: \b and \b1 switch bold on, \b0 switches it off.
    const bool on = !hasParam || param != 0;

    switch (s.dest) {
    case Dest::FontTable:
        // A new \f also ends the previous entry, for tables that leave out the semicolon.
        if (info.kw == Kw::Font) {
            commitFontName();
            m_fontNumber = param;
        } else if (info.kw == Kw::Unicode) {
            // Font names can hold Unicode escapes too; since the destination is not text, put()
            // passes the character on to m_fontName.
            put(char16_t(param < 0 ? param + 65536 : param));
            m_skip = s.uc;
        } else if (info.kw == Kw::SkipDest || (ignorable && groupStart)) {
            s.dest = Dest::Skip; // \panose, \falt and the like inside an entry
        }
        return;
    case Dest::ColorTable:
        if (info.kw == Kw::Red || info.kw == Kw::Green || info.kw == Kw::Blue) {
            const int i = info.kw == Kw::Red ? 0 : info.kw == Kw::Green ? 1 : 2;
            // Components are clamped to a byte without being reported: \red300 counts as 255.
            m_rgb[i] = qBound(0, param, 255);
            m_colorSet = true;
        } else if (ignorable && groupStart) {
            s.dest = Dest::Skip;
        }
        return;
    case Dest::Picture:
        // Words for other picture kinds are not in the table, so for those m_picturePng stays
        // false and commitPicture() drops the data.
        if (info.kw == Kw::PngBlip)
            m_picturePng = true;
        else if (info.kw == Kw::PictureWidthGoal)
            m_pictureGoal[0] = param;
        else if (info.kw == Kw::PictureHeightGoal)
            m_pictureGoal[1] = param;
        else if (ignorable && groupStart)
            s.dest = Dest::Skip;
        return;
    case Dest::FieldInst:
        if (info.kw == Kw::Unicode) {
            put(char16_t(param < 0 ? param + 65536 : param));
            m_skip = s.uc;
        } else if (ignorable && groupStart) {
            s.dest = Dest::Skip;
        }
        return;
    case Dest::Skip:
    case Dest::Text:
        break;
    }

    Format &f = s.fmt;
    switch (info.kw) {
    case Kw::FontTable:
        s.dest = Dest::FontTable;
        m_fontNumber = -1;
        m_fontName.clear();
        break;
    case Kw::ColorTable:
        s.dest = Dest::ColorTable;
        break;
    case Kw::Field:
        // The index is set on the \field group itself, before its inner groups open and copy it.
        m_fieldInstructions.append(QString());
        s.field = int(m_fieldInstructions.size()) - 1;
        break;
    case Kw::FieldInst:
        s.dest = Dest::FieldInst;
        break;
    case Kw::FieldResult:
        if (s.field >= 0) {
            // Works on the instruction gathered so far, so it has to precede the result. The link
            // is set on the result group and ends with its closing brace.
            const QString url = hyperlinkTarget(m_fieldInstructions[s.field]);
            if (!url.isEmpty())
                f.link = url;
        }
        break;
    case Kw::SkipDest:
        s.dest = Dest::Skip;
        break;
    case Kw::Picture:
        s.dest = Dest::Picture;
        m_pictureHex.clear();
        m_picturePng = false;
        m_pictureGoal[0] = m_pictureGoal[1] = 0;
        break;
    case Kw::PngBlip:
    case Kw::PictureWidthGoal:
    case Kw::PictureHeightGoal:
        break; // they mean something only inside a picture group, handled above
    case Kw::Par:
        // The line feed is added first, so it belongs to the paragraph it ends and gets that
        // paragraph's alignment.
        put(u'\n');
        endParagraph();
        break;
    case Kw::Line:
        // A line separator breaks the line without ending the paragraph.
        put(0x2028);
        break;
    // Tables are flattened: a tab follows each cell, and the end of a row ends a paragraph.
    case Kw::Tab:
    case Kw::Cell:
        put(u'\t');
        break;
    case Kw::Row:
        put(u'\n');
        endParagraph();
        break;
    case Kw::Special:
        put(char16_t(info.value));
        break;
    case Kw::Unicode:
        if (!hasParam) {
            problem(QStringLiteral("\\u without a number"));
            break;
        }
        if (param < -32768 || param > 65535) {
            problem(QStringLiteral("bad \\u value"));
            put(0xfffd);
        } else {
            put(char16_t(param < 0 ? param + 65536 : param));
        }
        // Also set after a bad value, because its fallback characters follow all the same and
        // would otherwise appear beside the replacement character.
        m_skip = s.uc;
        break;
    case Kw::UnicodeSkip:
        // Part of the group state, so the former count returns at the closing brace.
        s.uc = qMax(0, param);
        break;
    case Kw::Plain: {
        const QString link = f.link;
        f = Format();
        f.link = link; // a link belongs to the field, not to character formatting
        break;
    }
    case Kw::Font:
        f.font = param;
        break;
    case Kw::FontSize:
        // Zero, a negative number or no number at all means that no size is chosen.
        if (!hasParam || param <= 0) {
            f.sizeHalf = 0;
        } else {
            // Damaged sizes are kept but pulled into range: \fs1 becomes 2 half points, \fs4000
            // becomes 3276.
            if (param < kMinFontHalfPoints || param > kMaxFontHalfPoints)
                problem(QStringLiteral("font size out of range"));
            f.sizeHalf = qBound(kMinFontHalfPoints, param, kMaxFontHalfPoints);
        }
        break;
    case Kw::Bold:
        f.bold = on;
        break;
    case Kw::Italic:
        f.italic = on;
        break;
    case Kw::Underline:
        f.underline = on ? info.value : LineStyle::None;
        break;
    case Kw::UnderlineNone:
        f.underline = LineStyle::None;
        break;
    case Kw::UnderlineColor:
        f.underlineColor = param;
        break;
    case Kw::Strike:
        f.strike = on ? LineStyle::Single : LineStyle::None;
        break;
    case Kw::StrikeDouble:
        f.strike = on ? LineStyle::Double : LineStyle::None;
        break;
    case Kw::Foreground:
        f.fg = param;
        break;
    case Kw::Background:
        f.bg = param;
        break;
    case Kw::Up:
        f.baselineHalf = hasParam ? qBound(-kMaxFontHalfPoints, param, kMaxFontHalfPoints) : 6;
        break;
    case Kw::Down:
        f.baselineHalf = hasParam ? -qBound(-kMaxFontHalfPoints, param, kMaxFontHalfPoints) : -6;
        break;
    case Kw::Pard:
        // Of the paragraph properties the reader tracks only alignment, so that is all there is to
        // reset; character formatting stays as it was.
        s.align = TextAlignment::Left;
        break;
    case Kw::AlignLeft:
        s.align = TextAlignment::Left;
        break;
    case Kw::AlignCenter:
        s.align = TextAlignment::Center;
        break;
    case Kw::AlignRight:
        s.align = TextAlignment::Right;
        break;
    case Kw::AlignJustified:
        s.align = TextAlignment::Justified;
        break;
    // \bin is dealt with in controlWord(), and colour components mean nothing outside the colour
    // table.
    case Kw::Bin:
    case Kw::Red:
    case Kw::Green:
    case Kw::Blue:
        break;
    }
}

// Handles a backslash followed by a character that is not a letter. That character is already
// consumed, so m_p stands on the one after it.
void Reader::controlSymbol(char c)
{
    const bool groupStart = m_groupStart;
    m_groupStart = false;
    if (c == '*') {
        // Meaningful just after an opening brace. The group start is handed on, so keyword() sees
        // both marks on the next word and can skip an unknown destination.
        m_ignorable = groupStart;
        m_groupStart = groupStart;
        return;
    }
    if (c == '\'') {
        // In \'e9 the digits are 14 and 9, giving 14 * 16 + 9 = 233, or U+00E9. With a bad digit
        // only the quote is consumed, and what follows is read as usual.
        int hi = m_p < m_end ? hexValue(m_p[0]) : -1;
        int lo = m_p + 1 < m_end ? hexValue(m_p[1]) : -1;
        if (hi < 0 || lo < 0) {
            problem(QStringLiteral("bad \\' escape"));
            return;
        }
        m_p += 2;
        if (!consumeSkip())
            put(cp1252(static_cast<unsigned char>(hi * 16 + lo)));
        return;
    }
    // An escaped symbol counts as one fallback character, like a \'hh escape.
    if (consumeSkip())
        return;
    switch (c) {
    case '\\':
    case '{':
    case '}':
        put(char16_t(c));
        break;
    // With a CR LF pair the CR arrives here and run() ignores the LF, so the pair ends one
    // paragraph and not two.
    case '\r':
    case '\n':
        put(u'\n'); // a backslash before a line end is a paragraph end
        endParagraph();
        break;
    case '~':
        put(0x00a0);
        break;
    case '-':
        put(0x00ad);
        break;
    case '_':
        put(0x2011);
        break;
    case '\t':
        put(u'\t');
        break;
    default:
        break; // \| \: and unknown symbols
    }
}

// Takes ASCII text in one stretch up to the next byte with a meaning of its own, which is much
// cheaper than going character by character through put().
void Reader::plainText()
{
    m_groupStart = false;
    const char *start = m_p;
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n' ||
            static_cast<unsigned char>(c) >= 0x80)
            break;
        ++m_p;
    }
    const char *p = start;
    while (p < m_p && m_skip > 0) {
        ++p;
        --m_skip;
    }
    QString chunk;
    chunk.reserve(m_p - p);
    for (; p < m_p; ++p) {
        const char c = *p;
        // Control bytes other than the tab are dropped.
        if (c == '\t' || static_cast<unsigned char>(c) >= 0x20)
            chunk += QLatin1Char(c);
    }
    putText(chunk);
}

void Reader::highBytes()
{
    m_groupStart = false;
    const char *start = m_p;
    while (m_p < m_end && static_cast<unsigned char>(*m_p) >= 0x80)
        ++m_p;
    const char *p = start;
    while (p < m_p && m_skip > 0) {
        ++p;
        --m_skip;
    }
    if (p == m_p)
        return;
    // Unescaped 8-bit text is not standard RTF, but some writers put UTF-8 there.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArrayView bytes(p, m_p - p);
    QString text = utf8(bytes);
    // The choice holds for the whole stretch of high bytes: C3 A9 is valid UTF-8 and gives U+00E9,
    // while a lone E9 is not, and is read again as Windows-1252 with the same result. A sequence
    // cut off at the end counts as an error, as the decoder keeps no state.
    if (utf8.hasError()) {
        text.clear();
        for (char b : bytes)
            text += QChar(cp1252(static_cast<unsigned char>(b)));
    }
    putText(text);
}

// Sends characters to wherever the current group wants them. Text may arrive in several pieces, so
// the tables, instructions and picture data gather it in members.
void Reader::putText(QStringView text)
{
    if (text.isEmpty())
        return;
    GroupState &s = state();
    switch (s.dest) {
    case Dest::Text:
        // The waiting half must meet the very next unit. put() pairs it or replaces it, and the
        // rest of the text then takes the normal route.
        if (m_highSurrogate) {
            put(text.front().unicode());
            text = text.mid(1);
            if (!text.isEmpty())
                putText(text);
            return;
        }
        for (QChar ch : text) {
            if (ch.isSurrogate()) { // rare: go unit by unit to pair them
                for (QChar u : text)
                    put(u.unicode());
                return;
            }
        }
        appendToParagraph(text);
        return;
    case Dest::FontTable:
        // A semicolon ends an entry; until then the name grows across calls, so an escape in the
        // middle does not split it.
        for (QChar ch : text) {
            if (ch == u';')
                commitFontName();
            else
                m_fontName += ch;
        }
        return;
    case Dest::ColorTable:
        // The components come in through keyword(), so only semicolons matter here. In
        // {\colortbl;\red255\green0\blue0;} the first one stores an invalid colour at 0 and the
        // second red at 1, so \cf1 is red.
        for (QChar ch : text) {
            if (ch == u';') {
                m_colors.append(m_colorSet ? QColor(m_rgb[0], m_rgb[1], m_rgb[2]) : QColor());
                m_rgb[0] = m_rgb[1] = m_rgb[2] = 0;
                m_colorSet = false;
            }
        }
        return;
    case Dest::FieldInst:
        if (s.field >= 0)
            m_fieldInstructions[s.field] += text;
        return;
    case Dest::Picture:
        // Hex digits are gathered with whatever stands between them; QByteArray::fromHex() passes
        // over characters that are not hex digits.
        m_pictureHex += text.toLatin1();
        return;
    case Dest::Skip:
        return;
    }
}

// Adds one UTF-16 unit and pairs surrogates, so no lone half reaches the paragraph. In other
// destinations it hands the unit to putText(), whose branches for them do not call back.
void Reader::put(char16_t unit)
{
    GroupState &s = state();
    if (s.dest != Dest::Text) {
        const QChar ch(unit);
        putText(QStringView(&ch, 1));
        return;
    }
    if (m_highSurrogate) {
        const char16_t high = m_highSurrogate;
        m_highSurrogate = 0;
        if (QChar::isLowSurrogate(unit)) {
            const char16_t pair[2] = {high, unit};
            appendToParagraph(QStringView(pair, 2));
            return;
        }
        // The waiting half got no partner. It becomes U+FFFD, and the current unit is then judged
        // on its own.
        problem(QStringLiteral("unpaired surrogate"));
        const char16_t replacement = 0xfffd;
        appendToParagraph(QStringView(&replacement, 1));
    }
    if (QChar::isHighSurrogate(unit)) {
        m_highSurrogate = unit;
        return;
    }
    if (QChar::isLowSurrogate(unit)) {
        problem(QStringLiteral("unpaired surrogate"));
        unit = 0xfffd;
    }
    appendToParagraph(QStringView(&unit, 1));
}

// Compares formats rather than groups: "a{b}c" stays one segment, while "a{\b b}c" makes three.
void Reader::appendToParagraph(QStringView text)
{
    const Format &fmt = state().fmt;
    if (m_paragraph.empty() || !(m_paragraph.back().fmt == fmt))
        m_paragraph.push_back(Segment{QString(), fmt});
    m_paragraph.back().text += text;
    m_paragraphLength += int(text.size());
}

// Moves the finished paragraph to the output. Font numbers and colour positions are turned into
// names and colours here.
void Reader::endParagraph()
{
    // A paragraph takes the alignment in force where it ends.
    const TextAlignment align = state().align;
    for (const Segment &seg : m_paragraph)
        m_out.append(seg.text, cachedAttributes(seg.fmt, align));
    m_paragraph.clear();
    m_paragraphLength = 0;
}

void Reader::commitPicture()
{
    // Only PNG pictures are kept; other kinds (metafiles, bitmaps, JPEG) would need
    // converting and are skipped like the rest of what the reader does not show.
    GroupState &s = state();
    // Lets put() below write to the paragraph instead of to the picture data. closeGroup() pops
    // this state straight afterwards.
    s.dest = Dest::Text;
    const QByteArray png = QByteArray::fromHex(m_pictureHex);
    m_pictureHex.clear();
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    // Both the \pngblip word and the signature at the start of the data are required; otherwise
    // the picture leaves no character behind.
    if (!m_picturePng || !png.startsWith(QByteArrayView(signature, 8)))
        return;
    int width = m_pictureGoal[0];
    int height = m_pictureGoal[1];
    // If either measure is missing, both are taken from the image, so the proportions fit.
    if (width <= 0 || height <= 0) {
        // No shown size: one point per pixel, from the PNG header.
        const auto be32 = [&png](int at) {
            const auto *b = reinterpret_cast<const unsigned char *>(png.constData() + at);
            return int(((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) |
                        b[3]) & 0x7fffffff);
        };
        // Width and height sit at bytes 16 and 20 of a PNG, so 24 bytes must be there. Times 20
        // gives twips: 100 pixels become 2000 twips, shown as 100 points.
        width = png.size() >= 24 ? be32(16) * 20 : 0;
        height = png.size() >= 24 ? be32(20) * 20 : 0;
    }
    s.fmt.picture = png;
    s.fmt.pictureSize = QSizeF(width / 20.0, height / 20.0);
    put(0xfffc);
    s.fmt.picture.clear();
}

// Called at a semicolon, at the next \f and at the end of a group, so often with nothing gathered,
// in which case it stores nothing. The first name given to a number wins.
void Reader::commitFontName()
{
    QString name = m_fontName.trimmed();
    m_fontName.clear();
    if (m_fontNumber >= 0 && !name.isEmpty() && !m_fonts.contains(m_fontNumber))
        m_fonts.insert(m_fontNumber, name);
}

QVariantMap Reader::cachedAttributes(const Format &fmt, TextAlignment align)
{
    const FormatKey key{fmt, align};
    if (const auto it = m_attributeCache.constFind(key); it != m_attributeCache.cend())
        return *it;
    // A full cache is emptied whole; the formats still in use are simply built again.
    if (m_attributeCache.size() >= 1024)
        m_attributeCache.clear();
    return *m_attributeCache.insert(key, attributes(fmt, align));
}

// Writes only what is set, so a character without formatting in a left-aligned paragraph gets an
// empty map.
QVariantMap Reader::attributes(const Format &fmt, TextAlignment align) const
{
    QVariantMap a;
    if (fmt.font >= 0) {
        const QString family = m_fonts.value(fmt.font);
        if (!family.isEmpty())
            a.insert(TextAttribute::FontFamily, family);
    }
    if (fmt.sizeHalf > 0)
        a.insert(TextAttribute::FontSize, fmt.sizeHalf / 2.0);
    if (fmt.bold)
        a.insert(TextAttribute::Bold, true);
    if (fmt.italic)
        a.insert(TextAttribute::Italic, true);
    // A position outside the table gives an invalid colour, like an automatic entry, and the
    // attribute is then left out.
    const auto color = [this](int index) {
        return index >= 0 && index < m_colors.size() ? m_colors[index] : QColor();
    };
    if (fmt.underline != LineStyle::None) {
        a.insert(TextAttribute::UnderlineStyle, fmt.underline);
        if (const QColor c = color(fmt.underlineColor); c.isValid())
            a.insert(TextAttribute::UnderlineColor, c);
    }
    if (fmt.strike != LineStyle::None)
        a.insert(TextAttribute::Strikethrough, fmt.strike);
    if (const QColor c = color(fmt.fg); c.isValid())
        a.insert(TextAttribute::ForegroundColor, c);
    if (const QColor c = color(fmt.bg); c.isValid())
        a.insert(TextAttribute::BackgroundColor, c);
    if (!fmt.link.isEmpty())
        a.insert(TextAttribute::Link, fmt.link);
    if (fmt.baselineHalf != 0)
        a.insert(TextAttribute::BaselineOffset, fmt.baselineHalf / 2.0);
    if (!fmt.picture.isEmpty()) {
        a.insert(Rtf::PictureData, fmt.picture);
        a.insert(Rtf::PictureSize, fmt.pictureSize);
    }
    if (align != TextAlignment::Left)
        a.insert(TextAttribute::Alignment, int(align));
    return a;
}

} // namespace

namespace Rtf {

Result<AttributedString> read(const QByteArray &data, ReadReport *report)
{
    // Used when the caller wants no report, so that damage is still noticed and logged by run().
    ReadReport local;
    Reader reader(data, report ? report : &local);
    return reader.run();
}

} // namespace Rtf
