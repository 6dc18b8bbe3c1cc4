// SPDX-License-Identifier: AGPL-3.0-or-later
// Page text with one rectangle per character, web addresses in that text turned into links,
// and the page's elements (links and text comments).
#include "CPdfEngine.h"

#include "CPdfEngine_p.h"
#include "FitzContext.h"
#include "PageElements.h"

#include <engine/core/Str.h>
#include <engine/runtime/QzOs.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {

// --- MuPDF operations: C values only in these frames ---

fz_stext_page *newTextPage(fz_context *ctx, int flags, fz_device **dev) noexcept
{
    fz_stext_page *text = nullptr;
    // MuPDF's try and catch are built on setjmp, so a local changed inside the try has no
    // dependable value in the catch unless fz_var marks it. Without this the catch could drop a
    // stale pointer and leak the page.
    fz_var(text);
    fz_try(ctx)
    {
        text = fz_new_stext_page(ctx, fz_infinite_rect);
        fz_stext_options options = {};
        options.flags = flags;
        *dev = fz_new_stext_device(ctx, text, &options);
    }
    fz_catch(ctx)
    {
        // When the device cannot be made, the page already created is dropped here, so the caller
        // gets either both objects or two nulls.
        fz_drop_stext_page(ctx, text);
        text = nullptr;
        *dev = nullptr;
    }
    return text;
}

// Links of a page as MuPDF reads them (MuPDF page space), kept for the caller to drop.
fz_link *loadLinks(fz_context *ctx, fz_page *page) noexcept
{
    fz_link *links = nullptr;
    fz_var(links);
    fz_try(ctx) { links = fz_load_links(ctx, page); }
    fz_catch(ctx) { links = nullptr; }
    return links;
}

// The 1-based page a document-internal link goes to, 0 when it names none.
int linkPage(fz_context *ctx, fz_document *doc, const char *uri) noexcept
{
    int page = 0;
    fz_var(page);
    fz_try(ctx)
    {
        float x, y;
        fz_location loc = fz_resolve_link(ctx, doc, uri, &x, &y);
        const int n = fz_page_number_from_location(ctx, doc, loc);
        // MuPDF counts pages from 0 and gives a negative number for an unknown location: 4 becomes
        // page 5, -1 becomes 0.
        page = n >= 0 ? n + 1 : 0;
    }
    fz_catch(ctx) { page = 0; }
    return page;
}

// What forEachAnnot hands to its callback. It lives for one call only, so a callback must copy
// whatever it wants to keep.
struct AnnotInfo
{
    fz_rect rect;
    const char *contents;   // borrowed from the annotation
    int isText;
};

// Calls back for each annotation of a page; the callback must not raise.
int forEachAnnot(fz_context *ctx, fz_page *page, void (*fn)(void *, const AnnotInfo &),
                 void *arg) noexcept
{
    // Turns 0 when MuPDF raises an error part way. Callbacks made before that are not undone, so
    // the receiver may hold a partial list.
    int ok = 1;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_page *p = pdf_page_from_fz_page(ctx, page);
        for (pdf_annot *annot = pdf_first_annot(ctx, p); annot; annot = pdf_next_annot(ctx, annot)) {
            AnnotInfo info;
            info.rect = pdf_bound_annot(ctx, annot);
            info.isText = pdf_annot_type(ctx, annot) == PDF_ANNOT_TEXT;
            // Contents are read for text annotations alone; other kinds pass an empty string,
            // never an unset pointer.
            info.contents = info.isText ? pdf_annot_contents(ctx, annot) : "";
            fn(arg, info);
        }
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// Turns two corners into origin and size, whichever corner comes first: y0 = 700 and y1 = 680 give
// y = 680 and dy = 20.
QlRect<double> normalised(fz_rect r)
{
    return QlRect<double>{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::fabs(r.x1 - r.x0),
                          std::fabs(r.y1 - r.y0)};
}

qz_wchar *toWide(const std::string &utf8)
{
    return Str::ToWideChar(utf8.c_str(), 1);
}

// Besides the ASCII blanks, the no-break space and the ideographic space end a word. The closing
// zero is not a space, so scanning loops need their own length check.
bool isWordSpace(qz_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C
           || c == 0xA0 || c == 0x3000;
}

// The answer for letters outside ASCII depends on the C locale of the process.
bool isAlnum(qz_wchar c)
{
    return std::iswalnum(wint_t(c)) != 0;
}

// Only the text is folded to lower case, so the prefix must be given in lower case. The text's
// closing zero matches no prefix character, which stops the comparison before it reads past the
// end, even when called close to it.
bool startsWithI(const qz_wchar *s, const char *prefix)
{
    for (; *prefix; ++s, ++prefix) {
        qz_wchar c = *s;
        if (c >= 'A' && c <= 'Z')
            c = qz_wchar(c - 'A' + 'a');
        if (c != qz_wchar(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

// Smallest box around both, where a box without width or height counts as absent instead of
// pulling the result towards 0,0. For example {10,20,5,8} and {30,18,5,10} give {10,18,25,10}.
QlRect<double> unionBox(const QlRect<int> &a, const QlRect<int> &b)
{
    const bool ea = a.dx <= 0 || a.dy <= 0, eb = b.dx <= 0 || b.dy <= 0;
    if (ea && eb)
        return QlRect<double>{0, 0, 0, 0};
    if (ea)
        return QlRect<double>{double(b.x), double(b.y), double(b.dx), double(b.dy)};
    if (eb)
        return QlRect<double>{double(a.x), double(a.y), double(a.dx), double(a.dy)};
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.dx, b.x + b.dx), y1 = std::max(a.y + a.dy, b.y + b.dy);
    return QlRect<double>{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
}

// Boxes that lie apart or merely share an edge give a width or height of 0 or less, and so an area
// of 0.
double overlapArea(const QlRect<double> &a, const QlRect<double> &b)
{
    const double w = std::min(a.x + a.dx, b.x + b.dx) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.dy, b.y + b.dy) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The range lies inside a longer text, so it is first copied into a string with its own end for
// the conversion. If the copy or the conversion fails, the result is an empty string.
std::string toUtf8(const qz_wchar *s, int n)
{
    qz_wchar *copy = Str::DupN(s, n);
    char *utf8 = copy ? Str::ToMultiByte(copy, 1) : nullptr;
    std::string out = utf8 ? utf8 : "";
    qz_free(utf8);
    qz_free(copy);
    return out;
}

// --- characters of a ligature ---

// One character of the page text and the part of the page it takes.
struct PageChar
{
    int code;     // code point; -1 for a line separator
    fz_quad quad;
};

// The point at fraction t of the way from a to b: t = 0 gives a, t = 1 gives b.
fz_point along(fz_point a, fz_point b, float t)
{
    return fz_point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Part k of n equal parts of a glyph's quad, cut along the direction the text runs.
fz_quad quadPart(const fz_quad &q, int k, int n)
{
    // With k = 1 and n = 3 the part runs from one third to two thirds of both the top and the
    // bottom edge. Cutting along those edges, not along x, keeps this right for rotated text, and
    // neighbouring parts meet at the same fraction.
    const float t0 = float(k) / float(n), t1 = float(k + 1) / float(n);
    return fz_quad{along(q.ul, q.ur, t0), along(q.ul, q.ur, t1), along(q.ll, q.lr, t0),
                   along(q.ll, q.lr, t1)};
}

// The letters of a ligature code point, or nullptr for any other character.
const char16_t *ligatureLetters(int c)
{
    switch (c) {
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    // This ligature begins with the long s (U+017F), which is kept in the text; the next one has a
    // plain s.
    case 0xFB05: return u"\u017Ft";
    case 0xFB06: return u"st";
    }
    return nullptr;
}

// Only the top edge is measured, but in both directions, so a glyph running vertically is not
// mistaken for one without advance.
bool hasNoAdvance(const fz_quad &q)
{
    return std::fabs(q.ur.x - q.ul.x) < 0.01f && std::fabs(q.ur.y - q.ul.y) < 0.01f;
}

// The characters of one line, each letter of a ligature with its own equal part of the
// ligature's glyph. MuPDF gives a glyph drawn for several letters to its first letter and
// adds the others with no advance at its end, so without this a selection, a search hit or
// a recognised word would begin or end a letter away from the one under the pointer.
void appendLine(const fz_stext_line *line, std::vector<PageChar> &out)
{
    // The vector already holds earlier lines; the second pass starts here so that it never
    // regroups their characters.
    const size_t lineStart = out.size();
    for (const fz_stext_char *c = line->first_char; c; c = c->next) {
        // A ligature that arrives as a single code point is replaced by its letters at once. Their
        // parts normally have an advance of their own, so the second pass leaves them as they are.
        if (const char16_t *letters = ligatureLetters(c->c)) {
            const int n = int(std::char_traits<char16_t>::length(letters));
            for (int k = 0; k < n; ++k)
                out.push_back(PageChar{int(letters[k]), quadPart(c->quad, k, n)});
            continue;
        }
        out.push_back(PageChar{c->c, c->quad});
    }
    // Second pass, for ligatures that arrive as separate letters. A letter with an advance leads a
    // group, joined by the letters without advance that sit at its end. If a glyph from x = 0 to 9
    // stands for "ffi", the first f holds 0 to 9 and the others sit at 9; afterwards they take 0
    // to 3, 3 to 6 and 6 to 9.
    for (size_t i = lineStart; i < out.size(); ++i) {
        // Taken as a copy, because the first step of the split below overwrites this very quad
        // while the later parts still need the whole glyph.
        const fz_quad lead = out[i].quad;
        if (hasNoAdvance(lead) || !u_isalpha(UChar32(out[i].code)))
            continue;
        size_t end = i + 1;
        // The letter test keeps combining marks, which may also have no advance, from taking a
        // share of the glyph. The distance test leaves out letters placed elsewhere on the line.
        while (end < out.size() && hasNoAdvance(out[end].quad) && u_isalpha(UChar32(out[end].code))
               && std::fabs(out[end].quad.ul.x - lead.ur.x) < 0.5f
               && std::fabs(out[end].quad.ul.y - lead.ur.y) < 0.5f)
            ++end;
        const int n = int(end - i);
        for (int k = 0; k < n && n > 1; ++k)
            out[i + size_t(k)].quad = quadPart(lead, k, n);
        // The loop's own increment then moves to the first character after the group.
        i = end - 1;
    }
}

} // namespace

// --- elements ---

PdfLink::PdfLink(LinkKind kind, QlRect<double> rect, std::string target, int destPageNo, int pageNo,
                 int embeddedObject)
    : m_kind(kind), m_rect(rect), m_target(std::move(target)), m_destPageNo(destPageNo),
      m_pageNo(pageNo), m_embeddedObject(embeddedObject)
{
}

// Only web and launch links have a value. A GoTo or Named link gives null; the target of a Named
// link comes out through GetType instead.
qz_wchar *PdfLink::GetValue()
{
    if (m_kind == LinkKind::Uri)
        return toWide(m_target);
    if (m_kind == LinkKind::Launch) {
        std::string path = m_target;
        std::replace(path.begin(), path.end(), '/', '\\');
        return toWide(path);
    }
    return nullptr;
}

// For a Named link the result points into m_target, so it is valid only as long as this link
// exists.
const char *PdfLink::GetType()
{
    switch (m_kind) {
    case LinkKind::GoTo: return "ScrollTo";
    case LinkKind::Uri: return "LaunchURL";
    case LinkKind::Launch: return m_embeddedObject ? "LaunchEmbedded" : "LaunchFile";
    case LinkKind::Named: return m_target.c_str();
    }
    return nullptr;
}

PdfComment::PdfComment(QlRect<double> rect, std::string contents, int pageNo)
    : m_rect(rect), m_contents(std::move(contents)), m_pageNo(pageNo)
{
}

qz_wchar *PdfComment::GetValue()
{
    return toWide(m_contents);
}

// Left and lower edges belong to the rectangle, the opposite edges do not, so a point on a shared
// border hits just one of two neighbours. Negative sizes are turned round first, and a rectangle
// without width or height contains no point.
bool pointInRect(QlPoint<double> pt, QlRect<double> rect)
{
    const double x0 = std::min(rect.x, rect.x + rect.dx), x1 = std::max(rect.x, rect.x + rect.dx);
    const double y0 = std::min(rect.y, rect.y + rect.dy), y1 = std::max(rect.y, rect.y + rect.dy);
    return x0 <= pt.x && pt.x < x1 && y0 <= pt.y && pt.y < y1;
}

// --- text ---

qz_wchar *CPdfEngine::ExtractPageText(int pageNo, const qz_wchar *lineSep, QlRect<int> **coords,
                                      RenderTarget target, int textFlags)
{
    // The result is a zero-terminated text and, if asked for, an array with one rectangle per
    // UTF-16 unit at the same index. The caller owns both: the text goes to qz_free, the array to
    // delete[].
    fz_context *ctx = fitz::threadContext();
    // Cleared before the first check, so every failing return leaves the caller with a null
    // pointer rather than an old one.
    if (coords)
        *coords = nullptr;
    if (!ctx || pageNo < 1 || pageNo > m_pageCount)
        return nullptr;
    fz_device *dev = nullptr;
    fz_stext_page *text = newTextPage(ctx, textFlags, &dev);
    if (!text)
        return nullptr;
    // From PDF page space: character boxes come out in page coordinates, y upward.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    int code = runPage(ctx, pageNo, dev, identity, target, false);
    // The device must be closed before the text is read, since closing is what completes its
    // output. It is dropped afterwards whether or not the run succeeded.
    if (!code)
        code = fitz::closeDevice(ctx, dev);
    fz_drop_device(ctx, dev);
    if (code) {
        fz_drop_stext_page(ctx, text);
        return nullptr;
    }

    int sepLen = 0;
    // A null separator counts as length 0, so the lines then follow each other with nothing
    // between them.
    while (lineSep && lineSep[sepLen])
        ++sepLen;
    std::vector<PageChar> chars;
    // Growing the vector can throw, and the text page is a plain C object that no destructor
    // frees, so it is dropped by hand on that path too.
    try {
        for (fz_stext_block *b = text->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line *l = b->u.t.first_line; l; l = l->next) {
                appendLine(l, chars);
                chars.push_back(PageChar{-1, fz_quad{}});
            }
        }
    } catch (...) {
        fz_drop_stext_page(ctx, text);
        return nullptr;
    }
    fz_drop_stext_page(ctx, text);
    // Count the units first: characters outside the basic plane take two.
    size_t units = 0;
    // A line "ab" with a separator of two units needs 4 units. A code above 0x10FFFF is counted as
    // two but later written as one, so the count can be too high but never too low.
    for (const PageChar &c : chars)
        units += c.code < 0 ? size_t(sepLen) : c.code > 0xFFFF ? 2 : 1;
    // The limit is set by the rectangle, the larger of the two element types, so the byte count of
    // the text also fits the int that qz_malloc is given.
    if (units + 1 > size_t(INT32_MAX) / sizeof(QlRect<int>))
        return nullptr;
    auto *out = static_cast<qz_wchar *>(qz_malloc(int((units + 1) * sizeof(qz_wchar))));
    QlRect<int> *rects = coords ? new (std::nothrow) QlRect<int>[units + 1] : nullptr;
    if (!out || (coords && !rects)) {
        qz_free(out);
        delete[] rects;
        return nullptr;
    }
    size_t at = 0;
    for (const PageChar &c : chars) {
        if (c.code < 0) {
            // Separator units get an empty box, which keeps the array in step with the text and
            // which unionBox ignores.
            for (int i = 0; i < sepLen; ++i) {
                out[at] = lineSep[i];
                if (rects)
                    rects[at] = QlRect<int>{0, 0, 0, 0};
                ++at;
            }
            continue;
        }
        const fz_rect r = fz_rect_from_quad(c.quad);
        // Rounded outwards so that the whole-number box covers the entire glyph: 10.2 to 14.7
        // becomes x = 10 with width 5.
        const int x0 = int(std::floor(std::min(r.x0, r.x1)));
        const int y0 = int(std::floor(std::min(r.y0, r.y1)));
        const int x1 = int(std::ceil(std::max(r.x0, r.x1)));
        const int y1 = int(std::ceil(std::max(r.y0, r.y1)));
        const QlRect<int> box{x0, y0, x1 - x0, y1 - y0};
        // Control characters become spaces, so a newline found in the result can only come from
        // the separator. linkifyPageText relies on this to recognise line ends.
        int code32 = c.code < 32 ? ' ' : c.code;
        if (code32 > 0x10FFFF)
            code32 = 0xFFFD;
        // For U+1F600 the remainder is 0xF600; its upper bits give 0xD83D and its lower ten bits
        // 0xDE00.
        if (code32 > 0xFFFF) {
            // A surrogate pair: both units share the character's box.
            out[at] = qz_wchar(0xD800 + ((code32 - 0x10000) >> 10));
            out[at + 1] = qz_wchar(0xDC00 + ((code32 - 0x10000) & 0x3FF));
            if (rects)
                rects[at] = rects[at + 1] = box;
            at += 2;
        } else {
            out[at] = qz_wchar(code32);
            if (rects)
                rects[at] = box;
            ++at;
        }
    }
    out[at] = 0;
    if (coords)
        *coords = rects;
    return out;
}

// --- links found in the text ---

void CPdfEngine::linkifyPageText(int pageNo, PageElements &elements)
{
    static const qz_wchar kNewline[] = {'\n', 0};
    QlRect<int> *coords = nullptr;
    qz_wchar *text = ExtractPageText(pageNo, kNewline, &coords, Target_View, 0);
    if (!text)
        return;
    const int len = [&] {
        int n = 0;
        while (text[n])
            ++n;
        return n;
    }();
    // Only links present before the search can cover an address. Those added below are left out,
    // so the same address printed twice gets a link in both places.
    const size_t existing = elements.links.size();

    // One address segment: [start, end) after the end rules.
    auto segmentEnd = [&](int start) {
        int end = start;
        while (end < len && !isWordSpace(text[end]))
            ++end;
        if (end > start && (text[end - 1] == '.' || text[end - 1] == ','))
            --end;
        if (end > start && text[end - 1] == ')') {
            bool open = false;
            for (int k = start; k < end - 1; ++k)
                open = open || text[k] == '(';
            if (!open)
                --end;
        }
        return end;
    };
    auto covered = [&](const QlRect<double> &box) {
        for (size_t i = 0; i < existing; ++i) {
            const QlRect<double> &lr = elements.links[i].rect;
            // The share is measured against the existing link, not the address: a link of 100 by
            // 12 has an area of 1200, so an overlap of 300 is enough to cover it.
            const QlRect<double> rounded{std::floor(lr.x), std::floor(lr.y), std::ceil(lr.dx),
                                         std::ceil(lr.dy)};
            const double area = rounded.dx * rounded.dy;
            if (area > 0 && overlapArea(box, rounded) >= 0.25 * area)
                return true;
        }
        return false;
    };

    int i = 0;
    while (i < len) {
        const qz_wchar *p = text + i;
        const bool starts = startsWithI(p, "http://") || startsWithI(p, "https://")
                            || startsWithI(p, "www.");
        if (!starts || (i > 0 && (isAlnum(text[i - 1]) || text[i - 1] == '/'))) {
            ++i;
            continue;
        }
        int end = segmentEnd(i);
        std::vector<std::pair<int, int>> segments{{i, end}};
        // An address broken at a line end continues on the next line.
        while (true) {
            const int last = segments.back().second;
            // The segment must reach right up to the line end. If segmentEnd removed a full stop,
            // comma or bracket, that character stands here instead of the newline and the address
            // is finished.
            if (last >= len || text[last] != '\n' || last == 0)
                break;
            const qz_wchar lastChar = text[last - 1];
            const int next = last + 1;
            // A line ending in a letter or digit is taken as the end of the address; only one
            // ending in another character, such as "/" or "-", may continue.
            if (isAlnum(lastChar) || next >= len || isWordSpace(text[next]))
                break;
            const QlRect<int> &a = coords[last - 1];
            const QlRect<int> &b = coords[next];
            // The two lines must overlap or touch in height. A last character from y = 100 to 110
            // and a next one from 88 to 100 just touch. The next line must also start to the left
            // of where this one ended, and must not begin an address of its own.
            const bool touch = b.y <= a.y + a.dy && a.y <= b.y + b.dy;
            if (!touch || b.x >= a.x + a.dx || startsWithI(text + next, "http"))
                break;
            segments.emplace_back(next, segmentEnd(next));
        }
        std::string address;
        for (const auto &[s, e] : segments)
            address += toUtf8(text + s, e - s);
        // The scheme is found in either case ("HTTPS://…" in a title): such an address is
        // complete as written and takes no second scheme.
        const bool http = startsWithI(text + segments[0].first, "http");
        const QlRect<double> firstBox = unionBox(coords[segments[0].first],
                                                 coords[std::max(segments[0].first, segments[0].second - 1)]);
        // The box on the first line decides for the whole address, including its continuation
        // lines.
        bool skip = covered(firstBox);
        // "www." alone is not an address: a dot must follow its fifth character.
        if (!http && address.find('.', 5) == std::string::npos)
            skip = true;
        if (!skip) {
            const std::string uri = http ? address : "http://" + address;
            // Each line gets its own link rectangle, but all carry the full address, so clicking
            // any part opens the same target. A continuation can shrink to nothing when it was a
            // lone full stop, and is then passed over.
            for (const auto &[s, e] : segments) {
                if (e <= s)
                    continue;
                const QlRect<double> box = unionBox(coords[s], coords[e - 1]);
                elements.links.push_back(LinkRecord{int(LinkKind::Uri), box, uri, 0});
            }
        }
        // Skipped addresses are jumped over as well, so the search does not start again inside
        // them.
        i = std::max(segments.back().second, i + 1);
    }
    delete[] coords;
    qz_free(text);
}

// --- elements ---

namespace {

// Passed through forEachAnnot as its untyped argument; the list is borrowed and must outlive the
// walk.
struct AnnotCollector
{
    fz_matrix toPdf;
    std::vector<CPdfEngine::CommentRecord> *out;
};

void collectComment(void *arg, const AnnotInfo &info)
{
    auto *c = static_cast<AnnotCollector *>(arg);
    if (!info.isText || !info.contents || !*info.contents)
        return;
    // An exception must not travel through the MuPDF try block that is calling this function, as
    // its error stack would not be unwound. On failure just this one comment is lost.
    try {
        c->out->push_back(CPdfEngine::CommentRecord{
            normalised(fz_transform_rect(info.rect, c->toPdf)), info.contents});
    } catch (...) {
    }
}

} // namespace

// Gathers a page's elements on first request and answers from m_elements afterwards. The result
// points into that store, which is why GetElements and GetElementAtPos hold m_pagesLock for as
// long as they read it.
const CPdfEngine::PageElements *CPdfEngine::elementsOf(int pageNo)
{
    fz_context *ctx = fitz::threadContext();
    if (!ctx || pageNo < 1 || pageNo > m_pageCount)
        return nullptr;
    // Callers may already hold this lock, so it has to allow the same thread to enter again. It is
    // taken before m_docLock, and that order must stay the same wherever both are needed.
    SafeLockGuard pages(m_pagesLock);
    auto found = m_elements.find(pageNo);
    if (found != m_elements.end())
        return &found->second;
    fz_page *page = keepPage(ctx, pageNo);
    // Nothing is stored on this path, so a later request tries the page again.
    if (!page)
        return nullptr;
    PageElements elements;
    {
        SafeLockGuard doc(m_docLock);
        fz_matrix toMupdf = fz_identity;
        fitz::pageTransform(ctx, page, &toMupdf);
        // MuPDF reports links and annotations in its own page space, while the character boxes are
        // in PDF page space. Everything is brought into the latter so that overlaps and pointer
        // positions can be compared.
        const fz_matrix toPdf = fz_invert_matrix(toMupdf);
        fz_link *links = loadLinks(ctx, page);
        for (fz_link *l = links; l; l = l->next) {
            if (!l->uri)
                continue;
            const QlRect<double> rect = normalised(fz_transform_rect(l->rect, toPdf));
            // An address written without its scheme ("www.example.org/x", "example.org")
            // reaches us as a file address on that host; it is the address the document's
            // author wrote. A file of this machine has no host ("file:///...").
            const bool bareWeb = fz_strncasecmp(l->uri, "file://", 7) == 0 && l->uri[7] &&
                                 l->uri[7] != '/' &&
                                 fz_strncasecmp(l->uri + 7, "localhost/", 10) != 0;
            if (bareWeb) {
                elements.links.push_back(LinkRecord{int(LinkKind::Uri), rect, l->uri + 7, 0});
            } else if (fz_is_external_link(ctx, l->uri)) {
                // Of the remaining external links, those beginning with "file:" are launched and
                // all others are treated as web addresses.
                const bool file = std::strncmp(l->uri, "file:", 5) == 0;
                elements.links.push_back(LinkRecord{int(file ? LinkKind::Launch : LinkKind::Uri),
                                                    rect, l->uri, 0});
            } else {
                // Inside the document both the original target and its page number are kept; the
                // number is 0 if the target cannot be resolved.
                elements.links.push_back(LinkRecord{int(LinkKind::GoTo), rect, l->uri,
                                                    linkPage(ctx, &m_doc->super, l->uri)});
            }
        }
        fz_drop_link(ctx, links);
        AnnotCollector collector{toPdf, &elements.comments};
        forEachAnnot(ctx, page, collectComment, &collector);
    }
    fz_drop_page(ctx, page);
    // Must come after the document's own links are collected, because those decide which addresses
    // in the text are already covered.
    linkifyPageText(pageNo, elements);
    return &m_elements.emplace(pageNo, std::move(elements)).first->second;
}

// Tells whether the elements have been gathered, not whether there are any: a page without links
// or comments also gives true once elementsOf has handled it.
bool CPdfEngine::HasElements(int pageNo)
{
    SafeLockGuard pages(m_pagesLock);
    return m_elements.count(pageNo) > 0;
}

Vec<PageElement *> *CPdfEngine::GetElements(int pageNo)
{
    // A list is returned even when the page number is invalid or the page cannot be loaded; it is
    // then empty, not null. Its elements are new objects made from the stored records.
    auto *out = new Vec<PageElement *>();
    SafeLockGuard pages(m_pagesLock);
    const PageElements *elements = elementsOf(pageNo);
    if (!elements)
        return out;
    for (const LinkRecord &l : elements->links)
        out->Append(new PdfLink(LinkKind(l.kind), l.rect, l.target, l.destPageNo, pageNo));
    for (const CommentRecord &c : elements->comments)
        out->Append(new PdfComment(c.rect, c.contents, pageNo));
    return out;
}

PageElement *CPdfEngine::GetElementAtPos(int pageNo, QlPoint<double> pt)
{
    SafeLockGuard pages(m_pagesLock);
    const PageElements *elements = elementsOf(pageNo);
    if (!elements)
        return nullptr;
    // The stored edges come from float arithmetic, so the point is rounded the same way. Otherwise
    // a point exactly on a left edge, such as 72.1, could fall just outside it.
    const QlPoint<double> p{double(float(pt.x)), double(float(pt.y))};
    // The first hit wins: links come before comments, and the document's own links before those
    // found in the text.
    for (const LinkRecord &l : elements->links)
        if (pointInRect(p, l.rect))
            return new PdfLink(LinkKind(l.kind), l.rect, l.target, l.destPageNo, pageNo);
    for (const CommentRecord &c : elements->comments)
        if (pointInRect(p, c.rect))
            return new PdfComment(c.rect, c.contents, pageNo);
    return nullptr;
}
