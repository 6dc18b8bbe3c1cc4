// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteDocumentText.h"

#include <platform/text/TextAttributes.h>

#include <QHash>
#include <QStringList>
#include <QVarLengthArray>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace NoteDocumentText {

namespace {

// What this reading follows of a character format; colours are left to the caller.
struct Format
{
    int weight = 0; // 0: not set
    int italic = -1, underline = -1, strike = -1; // -1: not set
    QString href;   // set on a link and inherited by what it holds

    // As Qt merges a format into another: what this one sets wins.
    void merge(const Format &o)
    {
        if (o.weight)
            weight = o.weight;
        if (o.italic >= 0)
            italic = o.italic;
        if (o.underline >= 0)
            underline = o.underline;
        if (o.strike >= 0)
            strike = o.strike;
        if (!o.href.isEmpty())
            href = o.href;
    }

    // The attributes fromTextDocument() reads from the same format.
    QVariantMap attributes() const
    {
        QVariantMap a;
        if (weight >= 600)
            a.insert(TextAttribute::Bold, true);
        if (italic > 0)
            a.insert(TextAttribute::Italic, true);
        if (underline > 0)
            a.insert(TextAttribute::UnderlineStyle, int(LineStyle::Single));
        if (strike > 0)
            a.insert(TextAttribute::Strikethrough, int(LineStyle::Single));
        if (!href.isEmpty())
            a.insert(TextAttribute::Link, href);
        return a;
    }
};

enum class Align { Unset, Left, Center, Right };

// One declaration of a style this reading follows.
struct Declaration
{
    enum Kind { Weight, Italic, Decoration, TextAlign } kind;
    int value = 0; // Decoration: bit 1 underline, bit 2 line-through (0: none)
};

// Reads one declaration list; false when it holds a property or value whose effect on the
// text this reading does not follow.
bool readDeclarations(QStringView text, std::vector<Declaration> *out)
{
    for (QStringView part : text.split(u';')) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype colon = part.indexOf(u':');
        if (colon <= 0)
            return false;
        const QString name = part.first(colon).trimmed().toString().toLower();
        const QString value = part.sliced(colon + 1).trimmed().toString().toLower();
        if (value.contains(u'!') || value.contains(u'\\'))
            return false;
        if (name == u"font-weight") {
            bool number = false;
            const int n = value.toInt(&number);
            if (value == u"bold")
                out->push_back({Declaration::Weight, 700});
            else if (value == u"normal")
                out->push_back({Declaration::Weight, 400});
            else if (number && n >= 100 && n <= 900)
                out->push_back({Declaration::Weight, n});
            else
                return false;
        } else if (name == u"font-style") {
            if (value == u"italic" || value == u"oblique")
                out->push_back({Declaration::Italic, 1});
            else if (value == u"normal")
                out->push_back({Declaration::Italic, 0});
            else
                return false;
        } else if (name == u"text-decoration") {
            int flags = 0;
            for (QStringView word : QStringView(value).split(u' ', Qt::SkipEmptyParts)) {
                if (word == u"underline")
                    flags |= 1;
                else if (word == u"line-through")
                    flags |= 2;
                else if (word != u"none")
                    return false;
            }
            out->push_back({Declaration::Decoration, flags});
        } else if (name == u"text-align") {
            if (value == u"left")
                out->push_back({Declaration::TextAlign, int(Align::Left)});
            else if (value == u"center")
                out->push_back({Declaration::TextAlign, int(Align::Center)});
            else if (value == u"right")
                out->push_back({Declaration::TextAlign, int(Align::Right)});
            else if (value != u"justify") // which Qt's reader of HTML passes over
                return false;
        } else if (name == u"font-size") {
            // Qt's reading of HTML leaves relative sizes out; any other size would count.
            if (!value.endsWith(u'%'))
                return false;
        } else if (name == u"width" || name == u"height" || name == u"max-width" || name == u"max-height") {
            // A picture takes an absolute size from these.
            if (value != u"auto" && !value.endsWith(u'%'))
                return false;
        } else if (name == u"color" || name == u"background" || name == u"background-color" ||
                   name == u"line-height" || name == u"clear" || name.startsWith(u"margin") ||
                   name.startsWith(u"padding") || name.startsWith(u"border")) {
            // Colours go in the folder's files; boxes and spacing are not text attributes.
        } else {
            return false;
        }
    }
    return true;
}

// A rule of the sheet whose selectors are all a tag and classes (or either).
struct Rule
{
    QString tag;         // empty: any
    QStringList classes; // all needed
    int specificity = 0;
    int order = 0;
    std::vector<Declaration> declarations;
};

// Reads the sheet's rules; false when it holds anything whose effect this reading does not
// follow (at-rules, other selectors with declarations that count, unknown properties).
bool readSheet(const QString &css, std::vector<Rule> *rules)
{
    QString text = css;
    for (qsizetype at = text.indexOf(QLatin1String("/*")); at >= 0; at = text.indexOf(QLatin1String("/*"), at)) {
        const qsizetype end = text.indexOf(QLatin1String("*/"), at + 2);
        if (end < 0)
            return false;
        text.remove(at, end + 2 - at);
    }
    if (text.contains(u'@') || text.contains(u'"') || text.contains(u'\'') || text.contains(u'\\'))
        return false;
    int order = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'{', at);
        if (open < 0)
            return QStringView(text).sliced(at).trimmed().isEmpty();
        const qsizetype close = text.indexOf(u'}', open);
        if (close < 0 || QStringView(text).sliced(open + 1, close - open - 1).contains(u'{'))
            return false;
        const QStringView prelude = QStringView(text).sliced(at, open - at);
        std::vector<Declaration> declarations;
        if (!readDeclarations(QStringView(text).sliced(open + 1, close - open - 1), &declarations))
            return false;
        at = close + 1;
        if (declarations.empty())
            continue; // nothing of it reaches the text
        for (QStringView selector : prelude.split(u',')) {
            selector = selector.trimmed();
            Rule rule;
            const QStringList parts = selector.toString().split(u'.');
            rule.tag = parts.front().toLower();
            for (qsizetype i = 1; i < parts.size(); ++i)
                rule.classes << parts[i];
            auto simpleName = [](const QString &name) {
                return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
                    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_';
                });
            };
            if (selector.isEmpty() || (!rule.tag.isEmpty() && !simpleName(rule.tag)) ||
                !std::all_of(rule.classes.cbegin(), rule.classes.cend(), simpleName))
                return false; // descendants, pseudo-classes, attributes, '*'
            rule.specificity = int(rule.classes.size()) * 10 + (rule.tag.isEmpty() ? 0 : 1);
            rule.order = order++;
            rule.declarations = declarations;
            rules->push_back(std::move(rule));
        }
    }
}

enum class Tag { Root, Html, Body, Div, Span, A, Bold, Italic, Underline, Strike, Br, Img, Text };

// The elements this reading follows; any other is left to Qt's reader.
struct TagName
{
    const char *name;
    Tag tag;
};
constexpr TagName kTags[] = {
    {"html", Tag::Html}, {"body", Tag::Body},        {"div", Tag::Div},     {"span", Tag::Span},
    {"a", Tag::A},       {"b", Tag::Bold},           {"strong", Tag::Bold}, {"i", Tag::Italic},
    {"em", Tag::Italic}, {"u", Tag::Underline},      {"s", Tag::Strike},    {"br", Tag::Br},
    {"img", Tag::Img},
};

// The attributes it follows, on any element or on one only; any other is left to Qt's reader.
struct AttributeName
{
    const char *name;
    std::optional<Tag> only;
    enum Role { Class, Style, Source, Ignored } role;
};
constexpr AttributeName kAttributes[] = {
    {"class", std::nullopt, AttributeName::Class}, {"style", std::nullopt, AttributeName::Style},
    {"href", Tag::A, AttributeName::Source},       {"src", Tag::Img, AttributeName::Source},
    {"alt", Tag::Img, AttributeName::Ignored},
};

// What the sheet's rules gave an element or its nearest ancestor of the properties Qt's reader
// takes as inherited. Qt gives each element these again from its ancestors' rules before its
// own tag, rules and style, so they win over a style or tag in between: a break or a picture
// in a span whose style undoes its block's bold class is bold, the span's text is not. Of one
// element's rules the first to set a property counts, as Qt puts them ahead in reverse.
struct FromSheet
{
    int weight = 0;  // 0: none
    int italic = -1; // -1: none
    Align align = Align::Unset;
};

struct Node
{
    Tag tag = Tag::Text;
    int parent = -1;
    QString text;
    Format format;
    Align align = Align::Unset;
    FromSheet fromSheet; // elements only
    bool hasChildren = false;
    QString src;

    bool isBlock() const { return tag == Tag::Html || tag == Tag::Body || tag == Tag::Div; }
};

QString textOf(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

// Builds the node list Qt's HTML reader makes of a document: an element's text up to its
// first child in the element's node, the text after each child in a node of its own.
class Builder
{
public:
    explicit Builder(const std::vector<Rule> &rules) : m_rules(rules) {}

    std::vector<Node> nodes;

    bool element(xmlNodePtr e, int parent)
    {
        if (++m_depth > 64)
            return false;
        Node node;
        node.parent = parent;
        const Node &up = nodes[size_t(parent)];
        node.format = up.format;
        node.align = up.align;
        node.fromSheet = up.fromSheet;
        if (up.fromSheet.weight)
            node.format.weight = up.fromSheet.weight;
        if (up.fromSheet.italic >= 0)
            node.format.italic = up.fromSheet.italic;
        if (up.fromSheet.align != Align::Unset)
            node.align = up.fromSheet.align;
        // The parser gives HTML names in lower case.
        const char *name = reinterpret_cast<const char *>(e->name);
        const auto *known = std::find_if(std::begin(kTags), std::end(kTags),
                                         [name](const TagName &t) { return std::strcmp(t.name, name) == 0; });
        if (known == std::end(kTags))
            return false;
        node.tag = known->tag;
        QString style, classes;
        for (xmlAttrPtr a = e->properties; a; a = a->next) {
            const char *attribute = reinterpret_cast<const char *>(a->name);
            const auto *role = std::find_if(std::begin(kAttributes), std::end(kAttributes), [&](const AttributeName &k) {
                return (!k.only || *k.only == node.tag) && std::strcmp(k.name, attribute) == 0;
            });
            if (role == std::end(kAttributes))
                return false;
            if (role->role == AttributeName::Ignored)
                continue;
            xmlChar *v = xmlNodeListGetString(e->doc, a->children, 1);
            QString &into = role->role == AttributeName::Class   ? classes
                            : role->role == AttributeName::Style ? style
                                                                 : node.src;
            into = textOf(v);
            xmlFree(v);
        }
        if ((node.tag == Tag::Html) != (parent == 0) || (node.tag == Tag::Body && up.tag != Tag::Html))
            return false;
        // A block inside text, links in links: the two readers' repairs may differ.
        if (node.isBlock() && !up.isBlock())
            return false;
        if (node.tag == Tag::A) {
            if (node.src.isEmpty() || !up.format.href.isEmpty())
                return false;
            node.format.href = node.src;
            node.format.underline = 1;
        }
        if (node.tag == Tag::Img && node.src.isEmpty())
            return false;
        if ((node.tag == Tag::Html || node.tag == Tag::Body) && !(classes.isEmpty() && style.isEmpty()))
            return false;
        switch (node.tag) {
        case Tag::Bold:
            node.format.weight = 700;
            break;
        case Tag::Italic:
            node.format.italic = 1;
            break;
        case Tag::Underline:
            node.format.underline = 1;
            break;
        case Tag::Strike:
            node.format.strike = 1;
            break;
        default:
            break;
        }
        // The sheet's rules by specificity, then their order; the element's own style last.
        // Held on the stack: an element has a few classes and matches a few rules, and lists of
        // them made for each element were a good part of reading a note.
        // Qt parts the names at spaces only: a tab or line end stays in the name, which then
        // matches no rule.
        QVarLengthArray<QStringView, 8> own;
        for (qsizetype i = 0; i < classes.size();) {
            while (i < classes.size() && classes.at(i) == u' ')
                ++i;
            const qsizetype start = i;
            while (i < classes.size() && classes.at(i) != u' ')
                ++i;
            if (i > start)
                own.append(QStringView(classes).sliced(start, i - start));
        }
        QVarLengthArray<const Rule *, 16> matched;
        for (const Rule &rule : m_rules)
            if ((rule.tag.isEmpty() || rule.tag == QLatin1StringView(name)) &&
                std::all_of(rule.classes.cbegin(), rule.classes.cend(), [&own](const QString &c) {
                    return std::find(own.cbegin(), own.cend(), QStringView(c)) != own.cend();
                }))
                matched.append(&rule);
        // In order of specificity, rules of equal specificity in the sheet's order.
        for (qsizetype i = 1; i < matched.size(); ++i)
            for (qsizetype j = i; j > 0 && matched[j - 1]->specificity > matched[j]->specificity; --j)
                std::swap(matched[j - 1], matched[j]);
        FromSheet taken;
        for (const Rule *rule : matched) {
            if (!apply(rule->declarations, node))
                return false;
            for (const Declaration &d : rule->declarations) {
                if (d.kind == Declaration::Weight && !taken.weight)
                    taken.weight = node.fromSheet.weight = d.value;
                else if (d.kind == Declaration::Italic && taken.italic < 0)
                    taken.italic = node.fromSheet.italic = d.value;
                else if (d.kind == Declaration::TextAlign && taken.align == Align::Unset)
                    taken.align = node.fromSheet.align = Align(d.value);
            }
        }
        if (!style.isEmpty()) {
            std::vector<Declaration> declarations;
            if (!readDeclarations(style, &declarations) || !apply(declarations, node))
                return false;
        }
        const int index = int(nodes.size());
        nodes[size_t(parent)].hasChildren = true;
        nodes.push_back(node);
        if (node.tag == Tag::Br) {
            nodes.back().text = QString(QChar::LineSeparator);
        }
        // The element's content: text before the first child in its own node.
        bool afterChild = false;
        Tag lastChild = Tag::Text;
        for (xmlNodePtr c = e->children; c; c = c->next) {
            switch (c->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: {
                if (node.tag == Tag::Br || node.tag == Tag::Img)
                    return false;
                const QString t = textOf(c->content);
                if (!afterChild) {
                    nodes[size_t(index)].text += t;
                } else if (nodes.back().tag == Tag::Text && nodes.back().parent == index && m_openText) {
                    nodes.back().text += t;
                } else {
                    Node text;
                    text.parent = index;
                    text.format = nodes[size_t(index)].format;
                    text.align = nodes[size_t(index)].align;
                    text.text = t;
                    nodes[size_t(index)].hasChildren = true;
                    nodes.push_back(text);
                    m_openText = true;
                }
                break;
            }
            case XML_ELEMENT_NODE:
                closeText(lastChild, index);
                if (!element(c, index))
                    return false;
                lastChild = nodes[size_t(childOf(index))].tag;
                afterChild = true;
                m_openText = false;
                break;
            case XML_COMMENT_NODE:
            default:
                return false;
            }
        }
        closeText(lastChild, index);
        m_openText = false;
        --m_depth;
        return true;
    }

private:
    // Qt gives the text after a block child that is one white-space character to the next
    // tag's node instead (it disappears).
    void closeText(Tag lastChild, int parent)
    {
        if (!m_openText)
            return;
        const Node &last = nodes.back();
        if (last.tag == Tag::Text && last.parent == parent && last.text.size() == 1 && last.text[0].isSpace() &&
            (lastChild == Tag::Div))
            nodes.pop_back();
        m_openText = false;
    }

    // The direct child of `parent` that was added last.
    int childOf(int parent) const
    {
        int i = int(nodes.size()) - 1;
        while (nodes[size_t(i)].parent != parent)
            i = nodes[size_t(i)].parent;
        return i;
    }

    static bool apply(const std::vector<Declaration> &declarations, Node &node)
    {
        for (const Declaration &d : declarations) {
            switch (d.kind) {
            case Declaration::Weight:
                node.format.weight = d.value;
                break;
            case Declaration::Italic:
                node.format.italic = d.value;
                break;
            case Declaration::Decoration:
                // "none" takes every line away; a line named is added to those inherited.
                if (d.value == 0) {
                    node.format.underline = 0;
                    node.format.strike = 0;
                }
                if (d.value & 1)
                    node.format.underline = 1;
                if (d.value & 2)
                    node.format.strike = 1;
                break;
            case Declaration::TextAlign:
                if (!node.isBlock())
                    return false;
                node.align = Align(d.value);
                break;
            }
        }
        return true;
    }

    const std::vector<Rule> &m_rules;
    int m_depth = 0;
    bool m_openText = false;
};

struct Block
{
    Align align = Align::Unset;
    Format format;
    AttributedString text;
};

QVariantMap withAlignment(QVariantMap a, Align align)
{
    switch (align) {
    case Align::Center:
        a.insert(TextAttribute::Alignment, int(TextAlignment::Center));
        break;
    case Align::Right:
        a.insert(TextAttribute::Alignment, int(TextAlignment::Right));
        break;
    case Align::Unset:
    case Align::Left:
        break;
    }
    return a;
}

// Lays the nodes out into blocks as QTextDocument's HTML importer does.
class Layout
{
public:
    explicit Layout(const std::vector<Node> &nodes) : m_nodes(nodes) { m_blocks.push_back({}); }

    Read run()
    {
        for (int i = 1; i < int(m_nodes.size()); ++i) {
            const Node &node = m_nodes[size_t(i)];
            if (i > 1 && node.parent != i - 1) {
                // Past the end of elements: a closed block ends the block for an element after
                // it; before a block or text it only takes their alignment.
                m_blockTagClosed = closeTag(i);
                if (m_blockTagClosed && !node.isBlock() && node.tag != Tag::Text)
                    m_hasBlock = false;
                else if (m_blockTagClosed && m_hasBlock)
                    m_blocks.back().align = node.align;
            }
            if (node.isBlock()) {
                if (m_hasBlock) {
                    m_blocks.back().format.merge(node.format);
                    if (node.align != Align::Unset)
                        m_blocks.back().align = node.align;
                } else {
                    appendBlock(node.align, node.format);
                }
                m_hasBlock = true;
                m_blockTagClosed = false;
            } else if (node.tag == Tag::Img) {
                insert(QString(QChar::ObjectReplacementCharacter), node.format);
                m_read.pictures.push_back({node.src, 0, 0});
                m_compress = Compress::Collapse;
                m_hasBlock = false;
                continue;
            }
            if (m_blockTagClosed && !m_hasBlock && !node.isBlock() && !onlyWhiteSpace(node.text)) {
                appendBlock(node.align, node.format);
                m_hasBlock = true;
            }
            if (appendText(node))
                m_hasBlock = false;
        }
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            if (b > 0)
                m_read.text.append(QStringLiteral("\n"),
                                   withAlignment(m_blocks[b].format.attributes(), m_blocks[b - 1].align));
            for (const AttributeRun &run : m_blocks[b].text.runs())
                m_read.text.append(m_blocks[b].text.string().sliced(run.range.location, run.range.length),
                                   withAlignment(run.attributes, m_blocks[b].align));
        }
        return std::move(m_read);
    }

private:
    enum class Compress { Preserve, Collapse, Remove };

    // A line break counts as content here, as in Qt's importer.
    static bool onlyWhiteSpace(const QString &text)
    {
        return std::all_of(text.cbegin(), text.cend(),
                           [](QChar c) { return c.isSpace() && c != QChar::LineSeparator; });
    }

    int depth(int i) const
    {
        int d = 0;
        for (; i > 0; i = m_nodes[size_t(i)].parent)
            ++d;
        return d;
    }

    bool closeTag(int current)
    {
        int closed = current - 1;
        const int endDepth = depth(current) - 1;
        bool blockTagClosed = false;
        for (int d = depth(closed); d > endDepth; --d) {
            const Node &node = m_nodes[size_t(closed)];
            if (node.tag == Tag::Div) {
                if (m_position > 0 && node.hasChildren && m_lastChar != QChar::LineSeparator)
                    blockTagClosed = true;
            } else if (node.isBlock()) {
                blockTagClosed = true;
            }
            closed = node.parent;
        }
        return blockTagClosed;
    }

    void appendBlock(Align align, const Format &format)
    {
        m_blocks.push_back({align, format, {}});
        ++m_position;
        m_lastChar = QChar::ParagraphSeparator;
        m_compress = Compress::Remove;
    }

    void insert(const QString &text, const Format &format)
    {
        m_blocks.back().text.append(text, format.attributes());
        m_position += int(text.size());
        m_lastChar = text.back();
    }

    bool appendText(const Node &node)
    {
        QString out;
        out.reserve(node.text.size());
        for (QChar c : node.text) {
            if (c == QChar::LineSeparator) {
                out += c;
                m_compress = Compress::Remove;
            } else if (c.isSpace() && c != QChar::Nbsp) {
                if (m_compress == Compress::Remove)
                    continue;
                m_compress = Compress::Remove;
                out += u' ';
            } else {
                m_compress = Compress::Preserve;
                out += c;
            }
        }
        if (out.isEmpty())
            return false;
        insert(out, node.format);
        return true;
    }

    const std::vector<Node> &m_nodes;
    std::vector<Block> m_blocks;
    Read m_read;
    bool m_hasBlock = true;
    bool m_blockTagClosed = false;
    Compress m_compress = Compress::Remove;
    int m_position = 0;
    QChar m_lastChar;
};

// Characters and references the two readers may read differently.
bool plainCharacters(QStringView document)
{
    for (qsizetype i = 0; i < document.size(); ++i) {
        const char16_t c = document[i].unicode();
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0x7f && c < 0xa0) || c == 0x2028 ||
            c == 0x2029 || c == 0xfffc || c == 0xfeff)
            return false;
        if (c == u'&') {
            qsizetype end = i + 1;
            while (end < document.size() && end - i < 12 && document[end].isLetterOrNumber())
                ++end;
            const QStringView name = document.sliced(i + 1, end - i - 1);
            if (end < document.size() && document[end] == u'#') {
                // A numeric reference: a character of the kinds allowed above, spelled plainly.
                qsizetype at = end + 1;
                const bool hex = at < document.size() && (document[at] == u'x' || document[at] == u'X');
                if (hex)
                    ++at;
                qsizetype digits = at;
                while (digits < document.size() && digits - at < 8 &&
                       (hex ? document[digits].isLetterOrNumber() : document[digits].isDigit()))
                    ++digits;
                bool ok = false;
                const uint code = document.sliced(at, digits - at).toUInt(&ok, hex ? 16 : 10);
                if (!ok || digits >= document.size() || document[digits] != u';' || code < 0x20 ||
                    (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029 || code == 0xfffc ||
                    (code >= 0xd800 && code < 0xe000) || code > 0x10ffff)
                    return false;
                i = digits;
                continue;
            }
            if (end >= document.size() || document[end] != u';' ||
                !(name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"nbsp"))
                return false;
            i = end;
        }
    }
    return true;
}

struct DocFree
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

// The start of a note document up to its sheet, and what follows the sheet.
constexpr char kFrameHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>  <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML "
    "1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">  "
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">  <head><style type=\"text/css\">";
constexpr char kFrameBody[] = "</style></head><body>";
// What the parser is given before a note document's markup when its sheet is read apart: the
// declaration, document type and the html element's namespace make no node it reads.
constexpr char kParseHead[] = "<html><head><style type=\"text/css\">";
constexpr char kFrameEnd[] = "</body>";

// Whether Qt's reader takes the attributes of every tag as libxml2 takes them. It takes a value
// in single quotes as it stands, references and all, and does not end it at a quote after a
// backslash (in double quotes or bare it reads references as libxml2 does); and it gives up on
// a tag's attributes where one lacks a name, or after a "/" not closing the tag, or when no
// blank follows the tag's name, where libxml2 may take them. The tags are walked as Qt walks
// them, a quote opening a word only at its start.
bool attributesReadAlike(QStringView markup)
{
    // Walked on the characters themselves: it runs over every note's markup.
    const char16_t *p = markup.utf16();
    const char16_t *const end = p + markup.size();
    // As Qt's reader skips blanks in a tag.
    const auto blank = [](char16_t c) {
        return c == u' ' || (c >= u'\t' && c <= u'\r') || (c > 127 && c != QChar::ParagraphSeparator && QChar::isSpace(c));
    };
    const auto skipBlanks = [&] {
        while (p < end && blank(*p))
            ++p;
    };
    const auto closing = [&] { return *p == u'/' && p + 1 < end && p[1] == u'>'; };
    // One word from p, false when Qt reads it otherwise; `empty` when there is none.
    const auto word = [&](bool *empty) {
        const char16_t *const start = p;
        if (p < end && *p == u'\'') {
            for (++p; p < end && !(*p == u'\'' && p[-1] != u'\\'); ++p)
                if (*p == u'&' || *p == u'\\')
                    return false;
            p += p < end;
        } else if (p < end && *p == u'"') {
            ++p;
            while (p < end && *p != u'"')
                ++p;
            p += p < end;
        } else {
            while (p < end && *p != u'>' && *p != u'<' && *p != u'=' && !blank(*p) && !closing())
                ++p;
        }
        *empty = p == start;
        return true;
    };
    while (true) {
        while (p < end && *p != u'<')
            ++p;
        if (p >= end)
            return true;
        ++p;
        skipBlanks();
        if (p < end && (*p == u'!' || *p == u'/'))
            continue; // nothing in them is read
        bool empty = false;
        if (!word(&empty))
            return false;
        if (p < end && *p != u'>' && !closing() && !blank(*p))
            return false;
        while (true) {
            skipBlanks();
            if (p >= end || *p == u'>')
                break;
            if (*p == u'/') {
                if (!closing())
                    return false;
                break;
            }
            if (!word(&empty) || empty)
                return false;
            skipBlanks();
            if (p < end && *p == u'=') {
                ++p;
                skipBlanks();
                if (!word(&empty))
                    return false;
            }
        }
    }
}

// Whether markup outside the sheet reads here as Qt's reader reads it.
bool readsAlike(QStringView markup)
{
    return plainCharacters(markup) && attributesReadAlike(markup);
}

// Whether the parser takes a sheet's text into the style element as it is, so that the sheet
// can be cut out before parsing: no tag can end it early, and the text needs no conversion.
bool inertSheet(QStringView sheet)
{
    return std::none_of(sheet.cbegin(), sheet.cend(),
                        [](QChar c) { return c == u'<' || c == u'\r' || c.isSurrogate(); });
}

} // namespace

QString document(const QString &styleSheet, const QString &noteHtml)
{
    QString out;
    out.reserve(qsizetype(sizeof kFrameHead + sizeof kFrameBody + sizeof kFrameEnd) + styleSheet.size() +
                noteHtml.size());
    out += QLatin1StringView(kFrameHead);
    out += styleSheet;
    out += QLatin1StringView(kFrameBody);
    out += noteHtml;
    out += QLatin1StringView(kFrameEnd);
    return out;
}

namespace {

// A sheet as this reading takes it, once a thread for each text: the notes of one export carry a
// few sheets between them.
struct Sheet
{
    bool plain = false; // plainCharacters()
    bool followed = false;
    std::vector<Rule> rules;
};

std::shared_ptr<const Sheet> sheetOf(const QString &css)
{
    thread_local QHash<QString, std::shared_ptr<const Sheet>> sheets;
    std::shared_ptr<const Sheet> sheet = sheets.value(css);
    if (!sheet) {
        auto made = std::make_shared<Sheet>();
        made->plain = plainCharacters(css);
        made->followed = readSheet(css, &made->rules);
        if (sheets.size() >= 32)
            sheets.clear();
        sheets.insert(css, made);
        sheet = std::move(made);
    }
    return sheet;
}

// Reads a whole document, or with `apart` the markup after a note document's sheet (from its
// closing style tag on): the parser takes that as it takes it in the whole document.
std::optional<Read> readParsed(QStringView document, std::shared_ptr<const Sheet> apart)
{
    QByteArray utf8;
    if (apart) {
        utf8.reserve(qsizetype(sizeof kParseHead) + document.size() * 3);
        utf8 += kParseHead;
        utf8 += document.toUtf8();
    } else {
        utf8 = document.toUtf8();
    }
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                            HTML_PARSE_NONET | HTML_PARSE_NODEFDTD));
    if (!doc)
        return std::nullopt;
    xmlNodePtr html = xmlDocGetRootElement(doc.get());
    if (!html || textOf(html->name).toLower() != u"html")
        return std::nullopt;
    // The head holds the style sheets and nothing else that shows.
    QString css;
    xmlNodePtr body = nullptr;
    for (xmlNodePtr c = html->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            if (!textOf(c->content).trimmed().isEmpty())
                return std::nullopt;
            continue;
        }
        if (c->type != XML_ELEMENT_NODE)
            return std::nullopt;
        const QString name = textOf(c->name).toLower();
        if (name == u"head" && !body) {
            for (xmlNodePtr h = c->children; h; h = h->next) {
                if (h->type == XML_TEXT_NODE && textOf(h->content).trimmed().isEmpty())
                    continue;
                if (h->type != XML_ELEMENT_NODE || textOf(h->name).toLower() != u"style")
                    return std::nullopt;
                xmlChar *content = xmlNodeGetContent(h);
                css += textOf(content);
                xmlFree(content);
            }
        } else if (name == u"body" && !body) {
            body = c;
        } else {
            return std::nullopt;
        }
    }
    const std::shared_ptr<const Sheet> sheet = apart ? std::move(apart) : sheetOf(css);
    if (!sheet->followed)
        return std::nullopt;
    Builder builder(sheet->rules);
    // The root, html, then body straight below it: the head does not show.
    Node rootNode;
    rootNode.tag = Tag::Root;
    builder.nodes.push_back(rootNode);
    Node htmlNode;
    htmlNode.tag = Tag::Html;
    htmlNode.parent = 0;
    builder.nodes.push_back(htmlNode);
    if (body && !builder.element(body, 1))
        return std::nullopt;
    return Layout(builder.nodes).run();
}

} // namespace

std::optional<Read> read(const QString &document)
{
    // The sheet of a note document is most of its head and the same for many notes: cut out
    // when the parser takes it as it is, it is checked, converted and parsed once a thread
    // instead of with every note. The frame around it is plain.
    const QLatin1StringView head(kFrameHead);
    if (document.startsWith(head)) {
        const qsizetype close = document.indexOf(QLatin1StringView(kFrameBody), head.size());
        if (close >= 0) {
            const QStringView sheetText = QStringView(document).sliced(head.size(), close - head.size());
            if (inertSheet(sheetText)) {
                std::shared_ptr<const Sheet> sheet = sheetOf(sheetText.toString());
                const QStringView rest = QStringView(document).sliced(close);
                if (!sheet->plain || !readsAlike(rest))
                    return std::nullopt;
                return readParsed(rest, std::move(sheet));
            }
        }
    }
    if (!readsAlike(document))
        return std::nullopt;
    return readParsed(document, nullptr);
}

} // namespace NoteDocumentText
