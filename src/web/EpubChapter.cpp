// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubChapter.h"

#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/text/LanguageGuesser.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Turns the bytes of a chapter into a page and the notes on it into records for the page's script.
// rewrite() cuts the text into head and body and passes both through sanitizeFragment(), which
// parses them, prunes the tree and writes it out again. templateValues() lists those parts with
// fonts, colours and the layout's measures in placeholder order, and formatTemplate() puts them
// into the template by number. On the note side, highlightRecordsJson() writes the records and
// jsonAsScriptString() quotes JSON as a script literal. The functions share no changing state, so
// calls depend on their arguments alone.
struct XmlDocFree
{
    // Frees the whole tree with the document, so node pointers taken from it are borrowed and end
    // with it.
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct XmlBufferFree
{
    void operator()(xmlBuffer *buffer) const { xmlBufferFree(buffer); }
};

// Names compare without regard to letter case. A match costs the element its whole content too,
// since cleanTree() frees the subtree.
bool isDroppedElement(const xmlChar *name)
{
    static const char *const dropped[] = {"script", "iframe", "frame", "frameset", "object",
                                          "embed", "applet", "base", "noscript", "portal"};
    for (const char *d : dropped) {
        if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>(d)) == 0)
            return true;
    }
    return false;
}

// Tests the start of the value after squeezing: "Java Script:x" with a tab or space inside becomes
// "javascript:x" and matches. Other data: addresses, such as data:image/png, do not match.
bool isScriptAddress(const QString &value)
{
    // Browsers ignore control characters and white space inside a scheme name.
    QString squeezed;
    for (const QChar c : value) {
        if (c.unicode() > 0x20)
            squeezed += c.toLower();
    }
    return squeezed.startsWith(QLatin1String("javascript:")) ||
           squeezed.startsWith(QLatin1String("vbscript:")) ||
           squeezed.startsWith(QLatin1String("data:text/html"));
}

// Walks the tree depth first and edits it in place. The node passed in is not checked itself, just
// what lies below it; sanitizeFragment() starts at the root, whose own tag is not written out.
void cleanTree(xmlNodePtr node)
{
    for (xmlNodePtr child = node->children; child;) {
        // Taken before the child is looked at, because the child may be freed below and its next
        // pointer with it.
        xmlNodePtr next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            bool drop = isDroppedElement(child->name);
            if (!drop && xmlStrcasecmp(child->name, BAD_CAST "meta") == 0) {
                // The mere presence of http-equiv drops the meta, whatever its value: such a tag
                // acts like a response header and can reload or redirect the page. xmlGetProp
                // returns a copy, which has to be freed here.
                xmlChar *equiv = xmlGetProp(child, BAD_CAST "http-equiv");
                drop = equiv != nullptr;
                xmlFree(equiv);
            }
            if (drop) {
                // xmlFreeNode does not detach the node, so without the unlink first the parent's
                // child list would point at freed memory. It frees the descendants as well, hence
                // no recursion into a dropped element.
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                child = next;
                continue;
            }
            for (xmlAttrPtr attr = child->properties; attr;) {
                // Read ahead for the same reason as with the children: xmlRemoveProp frees the
                // attribute.
                xmlAttrPtr nextAttr = attr->next;
                const QString name = QString::fromUtf8(reinterpret_cast<const char *>(attr->name)).toLower();
                // Goes by prefix, so onclick, onload and every other name that begins with "on" is
                // removed without a list to maintain.
                bool remove = name.startsWith(QLatin1String("on")) || name == QLatin1String("formaction");
                if (!remove) {
                    // Gives the value as an allocated copy with entities resolved, so an address
                    // spelled with character references is tested in its plain form.
                    xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
                    remove = value && isScriptAddress(QString::fromUtf8(reinterpret_cast<const char *>(value)));
                    xmlFree(value);
                }
                if (remove)
                    xmlRemoveProp(attr);
                attr = nextAttr;
            }
            cleanTree(child);
        }
        child = next;
    }
}

// Looks at direct children, not deeper, and returns the first match. A null node gives null, so
// calls can be chained on a failed search.
xmlNodePtr childElement(xmlNodePtr node, const char *name)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcasecmp(child->name, BAD_CAST name) == 0)
            return child;
    }
    return nullptr;
}

// Writes what is inside the node but not its own tags, so the result can be placed within the
// template's own head or body. A null node gives an empty string.
QString dumpChildren(xmlDoc *doc, xmlNodePtr node)
{
    std::unique_ptr<xmlBuffer, XmlBufferFree> buffer(xmlBufferCreate());
    if (!buffer || !node)
        return {};
    for (xmlNodePtr child = node->children; child; child = child->next)
        htmlNodeDump(buffer.get(), doc, child);
    return QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

// The page shown for a chapter that is itself a picture. The name is escaped since it lands inside
// a quoted attribute: "a&b.jpg" is written as "a&amp;b.jpg".
QString coverPage(const QString &fileName)
{
    QString name = fileName.toHtmlEscaped();
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"zh-CN\"><head>"
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>"
               "<title>Cover</title><style type=\"text/css\">@page{padding:0;margin:0;}"
               "body{text-align:center;padding:0;margin:0;}</style></head><body>"
               "<div><img src=\"%1\" alt=\"cover\" style=\"height: 100%\"/></div></body></html>")
        .arg(name);
}

// Six decimals with a point in every locale, as style sheets and scripts need: 1.5 becomes
// "1.500000".
QString fixed(double v)
{
    return QString::number(v, 'f', 6);
}

} // namespace

namespace EpubChapter {

QString sanitizeFragment(const QString &markup, bool headPart)
{
    // The fragment is parsed inside a minimal document, with the other part left empty, so that
    // the parser reads head markup as head content and body markup as body content.
    const QString wrapped = headPart ? QStringLiteral("<html><head>") + markup +
                                           QStringLiteral("</head><body></body></html>")
                                     : QStringLiteral("<html><head></head><body>") + markup +
                                           QStringLiteral("</body></html>");
    const QByteArray bytes = wrapped.toUtf8();
    // The bytes were just encoded as UTF-8, so the encoding is stated outright instead of being
    // detected. NONET bars network access while parsing, and NOIMPLIED keeps the parser from
    // adding html or body elements of its own.
    std::unique_ptr<xmlDoc, XmlDocFree> doc(htmlReadMemory(
        bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED));
    if (!doc)
        return {};
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (!root)
        return {};
    cleanTree(root);
    // A missing head is passed on as null and yields an empty string; a missing body takes the
    // branch below instead.
    xmlNodePtr part = childElement(root, headPart ? "head" : "body");
    if (!part && !headPart) {
        // Without implied elements an odd fragment may sit beside the body: keep all of it.
        return dumpChildren(doc.get(), root);
    }
    return dumpChildren(doc.get(), part);
}

// Decides first whether the bytes are text or a picture, then cuts out head and body by pattern
// and cleans each apart. The tags of html, head and body themselves are left behind, attributes
// included, because the template brings its own.
Rewritten rewrite(const QByteArray &bytes, const QString &fileName)
{
    Rewritten out;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding runs when the result is turned into a QString, so hasError() has a meaning from
    // the next line on, not before.
    QString text = decoder.decode(bytes);
    // Invalid UTF-8 or a zero byte marks the content as a picture: a JPEG fails at its first byte,
    // 0xFF. The generated cover page then takes the same path as a text chapter.
    if (decoder.hasError() || bytes.contains('\0')) {
        text = coverPage(fileName);
        out.cover = true;
    } else {
        // Whole script elements go, over any number of lines and in any letter case: removing
        // only the opening tag would leave the script's code (and a CDATA wrapper) as page text.
        // Self-closing ones first, or they would pair with the next element's end tag and take
        // the text between.
        constexpr auto options = QRegularExpression::CaseInsensitiveOption
                                 | QRegularExpression::DotMatchesEverythingOption;
        static const QRegularExpression selfClosing(QStringLiteral("<script\\b[^>]*/\\s*>"), options);
        static const QRegularExpression paired(QStringLiteral("<script\\b[^>]*>.*?<\\/script\\s*>"),
                                               options);
        static const QRegularExpression stray(QStringLiteral("<\\/?script\\b[^>]*>"), options);
        text.remove(selfClosing);
        text.remove(paired);
        text.remove(stray);
    }
    // A bullet escaped twice would show as the literal text "&#8226;", so it becomes the character
    // itself.
    text.replace(QStringLiteral("&amp;#8226;"), QStringLiteral("\u2022"));
    // HTML reads a self-closed title as an opening tag, and the text after it would then count as
    // the title.
    text.remove(QStringLiteral("<title/>"));

    static const QRegularExpression bodyOpen(QStringLiteral("<[\\s]*?body[^>]*?>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bodyClose(QStringLiteral("<[\\s]*?\\/body[\\s]*?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headOpen(QStringLiteral("<[\\s]*?head[^>]*?>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headClose(QStringLiteral("<[\\s]*?\\/head[\\s]*?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = bodyOpen.match(text);
    // Without a body tag the body starts at 0. The closing tag is searched from this point on, and
    // without one the body runs to the end: "<body class='a'>Hi</body>" gives "Hi".
    const qsizetype bodyStart = open.hasMatch() ? open.capturedEnd() : 0;
    const QRegularExpressionMatch close = bodyClose.match(text, bodyStart);
    const qsizetype bodyEnd = close.hasMatch() ? close.capturedStart() : text.size();
    QString body = text.mid(bodyStart, bodyEnd - bodyStart);
    if (!open.hasMatch()) {
        // The whole document is the body; drop a prologue the HTML parser would keep as text.
        static const QRegularExpression prologue(QStringLiteral("^\\s*(<\\?xml[^>]*\\?>\\s*)?(<!DOCTYPE[^>]*>\\s*)?"),
                                                 QRegularExpression::CaseInsensitiveOption);
        body.remove(prologue);
    }

    // Stays empty unless both an opening and a closing head tag are found.
    QString head;
    const QRegularExpressionMatch hOpen = headOpen.match(text);
    if (hOpen.hasMatch()) {
        const QRegularExpressionMatch hClose = headClose.match(text, hOpen.capturedEnd());
        if (hClose.hasMatch())
            head = text.mid(hOpen.capturedEnd(), hClose.capturedStart() - hOpen.capturedEnd());
    }
    // Checked on the head before cleaning. The double quotes belong to the match, and a link
    // element with that type counts as much as a style element. If set, templateValues() leaves
    // the default style sheet out; the generated cover page sets it too.
    out.declaresStyle = head.contains(QStringLiteral("\"text/css\""), Qt::CaseInsensitive);
    out.head = sanitizeFragment(head, true);
    out.body = sanitizeFragment(body, false);
    return out;
}

// A marginPro other than 0 is used as it stands. Otherwise the shape decides: taller than wide
// gives 90, or 36 when narrow, and anything else, a square included, gives 66 or 26.
double margin(const Layout &layout)
{
    if (layout.marginPro != 0)
        return layout.marginPro;
    if (layout.bounds.height() > layout.bounds.width())
        return layout.narrowMargins ? 36 : 90;
    return layout.narrowMargins ? 26 : 66;
}

// Raises small margins to 55 and leaves larger ones: 36 becomes 55, while 66 stays.
double clampedMargin(const Layout &layout)
{
    return std::max(margin(layout), 55.0);
}

// A layout in columns pins the height and the other one pins the width. The fraction is cut, not
// rounded: 767.5 gives 767.
QString viewportText(const Layout &layout)
{
    if (layout.pageLayout != 0)
        return QStringLiteral("height=%1").arg(qint64(layout.bounds.height()));
    return QStringLiteral("width=%1").arg(qint64(layout.bounds.width()));
}

// Splits the width in two when it is at least 1.33 times the height and each half still holds
// kMinColumnText after its two margins. At 1000 by 800 the limit is 1064, so the page stays one
// column 1000 wide; 1200 by 800 passes this first test.
double pageColumnWidth(double width, double height, double sideMargin)
{
    if (width < 1.33 * height || width / 2 - 2 * sideMargin < kMinColumnText)
        return width;
    return width / 2;
}

QString layoutStyle(const Layout &layout)
{
    // The clamped margin sets the space above and below. For columns at 1200 by 800 with margin
    // 66, the height is 800 - 132 = 668 and the top margin 66.
    const double m = clampedMargin(layout);
    const double w = layout.bounds.width();
    const double h = layout.bounds.height();
    auto whole = [](double v) { return QString::number(std::round(v), 'f', 0); };
    if (layout.pageLayout != 0) {
        // The text's own margins are the unclamped ones (the template's margin inside the book).
        const double column = pageColumnWidth(w, h, margin(layout));
        // With no gap the columns tile the width exactly, two of 600 filling 1200, so whole pages
        // line up with the view. The side space has to come from the text's own margins.
        return QStringLiteral("height: %1px !important;width: %2px !important;margin-top: %3px "
                              "!important;-webkit-column-width: %4px !important;-webkit-column-gap: "
                              "0px !important;")
            .arg(whole(h - 2 * m), whole(w), whole(m), whole(column));
    }
    // No height is set here, so the page grows with its text.
    return QStringLiteral("width: %1px !important;margin-top: %2px !important;margin-bottom: %3px "
                          "!important;")
        .arg(whole(w), whole(m), whole(m));
}

// Entry n of the list fills placeholder {{n}}, so the order is a contract with the template: an
// entry added or removed in the middle shifts all later ones. formatTemplate() also reads the head
// and body by their position.
QStringList templateValues(const TemplateInput &in)
{
    const bool chinese = in.fullLanguage.startsWith(QLatin1String("zh"));
    const QString family = in.fontName.isEmpty() ? QStringLiteral("Avenir Next")
                                                 : in.fontName.section(QLatin1Char('|'), 0, 0);
    bool ok = false;
    // fontName may carry a factor after a bar: "Songti|1.2" gives the family "Songti" and 1.2,
    // which makes value 7 equal 1.2 * 1.8 = 2.16 for Chinese and 1.2 * 1.5 = 1.8 otherwise. No
    // bar, or no number after it, means 1.
    double factor = in.fontName.section(QLatin1Char('|'), 1, 1).toDouble(&ok);
    if (!ok || !in.fontName.contains(QLatin1Char('|')))
        factor = 1;
    const double m = margin(in.layout);
    return {
        viewportText(in.layout),                                   // 1
        QString(),                                                 // 2: scripts run apart
        QString::number(in.layout.pageLayout),                     // 3
        fixed(clampedMargin(in.layout)),                           // 4
        fixed(0),                                                  // 5
        fixed(in.fontSize),                                        // 6
        fixed(factor * (chinese ? 1.8 : 1.5)),                     // 7
        fixed(40),                                                 // 8
        fixed(1),                                                  // 9
        fixed(1),                                                  // 10
        fixed(m),                                                  // 11
        QStringLiteral("#7F7F7F"),                                 // 12
        in.chapter.head,                                           // 13
        in.chapter.declaresStyle ? QString() : in.defaultStyleSheet, // 14
        in.formatStyleSheet,                                       // 15
        in.backgroundColor,                                        // 16
        in.textColor,                                              // 17
        in.textColor,                                              // 18
        QStringLiteral("#0000FF"),                                 // 19
        QStringLiteral("#FFFF00"),                                 // 20
        QStringLiteral("#FFFBB5"),                                 // 21
        in.phoneIdiom ? QStringLiteral("left") : QStringLiteral("justify"), // 22
        family,                                                    // 23
        fixed(m),                                                  // 24
        layoutStyle(in.layout),                                    // 25
        QStringLiteral("#FFFFFF"),                                 // 26
        QStringLiteral("#FFFF00"),                                 // 27
        QStringLiteral("#FFFF00"),                                 // 28
        QStringLiteral("#FFFF00"),                                 // 29
        in.chapter.body,                                           // 30
    };
}

// Fills the template in one pass from left to right. Inserted values are not scanned again, so a
// chapter whose text contains "{{3}}" keeps it as text.
QString formatTemplate(const QString &templateText, const QStringList &values,
                       const QString &fullLanguage)
{
    QString tpl = templateText;
    // Done on the template before any value goes in, so the chapter's own markup is not touched.
    if (fullLanguage == QLatin1String("zh-Hant"))
        tpl.replace(QStringLiteral("\"STHeitiSC"), QStringLiteral("\"STHeitiTC"));
    QString out;
    // Indexes 29 and 12 are the chapter's body and head, which can be long; reserving for them
    // avoids repeated growth. value() gives an empty string if the list is shorter.
    out.reserve(tpl.size() + values.value(29).size() + values.value(12).size() + 4096);
    qsizetype at = 0;
    while (at < tpl.size()) {
        const qsizetype open = tpl.indexOf(QLatin1String("{{"), at);
        if (open < 0)
            break;
        const qsizetype close = tpl.indexOf(QLatin1String("}}"), open + 2);
        // An opening mark without an end stops the search, and the rest is copied as it is after
        // the loop.
        if (close < 0)
            break;
        bool ok = false;
        const int n = QStringView(tpl).mid(open + 2, close - open - 2).toInt(&ok);
        out += QStringView(tpl).mid(at, open - at);
        // Numbers count from 1. A mark that is no number or is out of range is copied with its
        // braces: with 30 values, "{{31}}" stays "{{31}}".
        if (ok && n >= 1 && n <= values.size())
            out += values.at(n - 1);
        else
            out += QStringView(tpl).mid(open, close + 2 - open);
        at = close + 2;
    }
    out += QStringView(tpl).mid(at);
    return out;
}

QString correctSelectionText(const QString &text)
{
    // Most selections are one line: such a text reads as itself trimmed, without running the
    // pattern (a refresh corrects the text of every new or empty note of the chapter).
    const auto isBreak = [](QChar c) {
        // These are the single characters that \R matches. The set must not be smaller than the
        // pattern's, or a text with such a break would take the short way and keep it.
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    if (!text.isEmpty() && std::none_of(text.cbegin(), text.cend(), isBreak))
        return text.trimmed();
    static const QRegularExpression lineBreak(QStringLiteral("\\R"));
    const QStringList lines = text.split(lineBreak);
    // Average line length, with the break characters counted in. It tells prose from very short
    // lines: "One.\nTwo." has 9 / 2 = 4.5 and keeps its break, while "a.\nb." has 2.5 and is
    // joined to "a.b.".
    const double average = lines.isEmpty() ? 0 : double(text.size()) / lines.size();
    QString result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!result.isEmpty()) {
            // Finds the last visible character, past a space or line break added in an earlier
            // round, so an empty line does not hide the full stop before it.
            qsizetype k = result.size() - 1;
            while (k > 0 && result.at(k).isSpace())
                --k;
            const QChar last = result.at(k);
            if (last != QLatin1Char('.') && last != QChar(0x3002)) {
                const QChar veryLast = result.back();
                // A line that does not end a sentence is joined to the next: "Hello\nworld"
                // becomes "Hello world". Characters from 256 up, such as Chinese ones, get no
                // space, and an existing one is not doubled.
                if (!veryLast.isSpace() && veryLast.unicode() < 256)
                    result += QLatin1Char(' ');
            } else if (i > 0 && average > 4) {
                result += QLatin1Char('\n');
            }
        }
        result += lines.at(i).trimmed();
    }
    return result;
}

// Reads the last character as a hex digit: a style ending in "2a" has colour 10. An empty style,
// one just as long as the prefix, or a last character that is no hex digit gives -1.
int highStyleColorType(const QString &style)
{
    if (style.size() == QlHighlightStyle::prefix().size() || style.isEmpty())
        return -1;
    bool ok = false;
    const int v = style.right(1).toInt(&ok, 16);
    return ok ? v : -1;
}

// Reads the decimal digit before the colour, so an ending of "2a" means fill type 2. A style
// without room for both digits after the prefix gives -1.
int highStyleFillType(const QString &style)
{
    if (style.size() < QlHighlightStyle::prefix().size() + 2)
        return -1;
    bool ok = false;
    const int v = style.mid(style.size() - 2, 1).toInt(&ok);
    return ok ? v : -1;
}

namespace {

// A JSON string of `text`: quotes, backslashes and control characters escaped, the rest as
// UTF-8.
void appendJsonString(QByteArray &out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Identifiers and styles need no escape: they go as they are, without a look at each byte.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\');
    });
    if (plain) {
        out += text.toUtf8();
        out += '"';
        return;
    }
    for (const char c : text.toUtf8()) {
        // Needs to be unsigned: where char is signed, the bytes of non-ASCII characters are
        // negative and would pass the test for control characters below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The two parts of a position "node|offset[|…]"; false without both.
bool splitPosition(const QString &pos, QStringView *node, int *offset)
{
    // Splits "/1/4|12|x" into the node "/1/4" and the offset 12. The node is a view into pos, so
    // the caller's string has to outlive it. An offset that is no number reads as 0.
    const qsizetype bar = pos.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return false;
    const qsizetype next = pos.indexOf(QLatin1Char('|'), bar + 1);
    *node = QStringView(pos).left(bar);
    *offset = QStringView(pos).mid(bar + 1, next < 0 ? -1 : next - bar - 1).toInt();
    return true;
}

} // namespace

// Writes one object for each note that has a usable range, in the order given. Null notes, notes
// whose start equals their end and notes with a position lacking a bar are left out, so the array
// can be shorter than the list.
QByteArray highlightRecordsJson(const QList<QlBookNote *> &notes, bool embeddedComments,
                                const std::function<QJsonArray(QlBookNote *)> &noteLinks)
{
    // Written as text: building an object per note and serialising them cost the reader a few
    // milliseconds per chapter with a few hundred highlights.
    QByteArray out;
    out.reserve(256 * notes.size() + 2);
    out += '[';
    bool first = true;
    for (QlBookNote *note : notes) {
        if (!note)
            continue;
        // Kept as named strings because startNode and endNode below point into them until the
        // record is written.
        const QString start = note->startpos();
        const QString end = note->endpos();
        QStringView startNode, endNode;
        int startOffset = 0, endOffset = 0;
        if (start == end || !splitPosition(start, &startNode, &startOffset) ||
            !splitPosition(end, &endNode, &endOffset))
            continue;
        const QString style = note->highlight_style();
        // The mask keeps the result within one hex digit; a style without a colour (-1) becomes
        // 15, so its class names end in "f".
        const int colour = highStyleColorType(style) & 0xf;
        // The comma depends on what has been written, not on the index, since the first notes of
        // the list may have been skipped.
        if (!first)
            out += ',';
        first = false;
        out += "{\"_id\":";
        appendJsonString(out, note->noteid());
        out += ",\"_cssName\":";
        appendJsonString(out, style);
        out += embeddedComments ? ",\"_onoff\":true" : ",\"_onoff\":false";
        out += ",\"_startNode\":";
        appendJsonString(out, startNode);
        out += ",\"_startOffset\":" + QByteArray::number(startOffset);
        out += ",\"_endNode\":";
        appendJsonString(out, endNode);
        out += ",\"_endOffset\":" + QByteArray::number(endOffset);
        out += ",\"_title\":";
        appendJsonString(out, note->notetitle());
        out += ",\"_borderstyle\":\"quills-annotation-border" + QByteArray::number(colour, 16) + '"';
        out += ",\"_backgroundstyle\":\"quills-annotation-background" + QByteArray::number(colour, 16) + '"';
        // The callback is optional: an empty std::function throws when called, so it is tested
        // first and no links are assumed.
        const QJsonArray links = noteLinks ? noteLinks(note) : QJsonArray();
        out += ",\"_noteLinks\":";
        out += links.isEmpty() ? QByteArray("[]") : QJsonDocument(links).toJson(QJsonDocument::Compact);
        // A note counts as linked when it has a group note id. This piece also closes the object.
        out += note->groupnoteid().isEmpty() ? ",\"_islink\":false}" : ",\"_islink\":true}";
    }
    out += ']';
    return out;
}

// Parses the written text back instead of building the objects itself, so both forms share the
// same fields and skipping rules.
QJsonArray highlightRecords(const QList<QlBookNote *> &notes, bool embeddedComments,
                            const std::function<QJsonArray(QlBookNote *)> &noteLinks)
{
    return QJsonDocument::fromJson(highlightRecordsJson(notes, embeddedComments, noteLinks)).array();
}

QString jsonAsScriptString(const QByteArray &json)
{
    // In single quotes: JSON text quotes every key and string in double quotes, and holds a
    // single quote or backslash only inside its strings' text, so little needs escaping. It has
    // no raw line breaks; line and paragraph separators are escaped for script engines that end
    // lines there. Done on the UTF-8 bytes, converted once.
    QByteArray out;
    out.reserve(json.size() + json.size() / 64 + 2);
    out += '\'';
    const char *p = json.constData(), *end = p + json.size(), *run = p;
    // Runs without a character to escape go whole.
    for (; p < end; ++p) {
        // 0xE2 is the first byte of both separators in UTF-8, but also of many other characters,
        // so it is a mere candidate here.
        const char c = *p;
        if (c != '\'' && c != '\\' && c != '\n' && c != '\r' && c != '\xE2')
            continue;
        const char *escape = nullptr;
        qsizetype skip = 1;
        if (c == '\'')
            escape = "\\'";
        else if (c == '\\')
            escape = "\\\\";
        else if (c == '\n')
            escape = "\\n";
        else if (c == '\r')
            escape = "\\r";
        else if (end - p >= 3 && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9')) {
            // The separators are E2 80 A8 and E2 80 A9, and all three bytes are replaced. Another
            // character starting with E2, such as the bullet E2 80 A2, gets no escape and stays in
            // the run.
            escape = p[2] == '\xA8' ? "\\u2028" : "\\u2029";
            skip = 3;
        }
        if (!escape)
            continue;
        // Copies the pending run, then the escape, and starts the next run behind the replaced
        // bytes. A JSON \" becomes \\" here, which the script engine reads back as \".
        out.append(run, p - run);
        out.append(escape);
        p += skip - 1;
        run = p + 1;
    }
    // The text after the last escape, or all of it when nothing needed one.
    out.append(run, end - run);
    out += '\'';
    return QString::fromUtf8(out);
}

// Guesses from the plain text of the first 400 characters. If markup leaves fewer than 200 of them
// and the source is longer than 1000, the first 1000 are taken instead; a source of 900 characters
// keeps its short sample.
QString languageForString(const QString &html)
{
    QString sample = QlBookNote::processPlainText(html.left(400));
    if (sample.size() < 200 && html.size() > 1000)
        sample = QlBookNote::processPlainText(html.left(1000));
    return LanguageGuesser::guessFull(sample);
}

} // namespace EpubChapter
