// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StyleInlining.h"

#include "CssStyleSheet.h"
#include "HtmlParserModule.h"

#include <platform/foundation/Modules.h>
#include <platform/text/XmlStreamWriter.h>

#include <QHash>

#include <algorithm>

#include <memory>

namespace {

// The parser's calls, from their module; nullptr (with a warning) when it cannot be loaded.
const HtmlParserTable *parser()
{
    // The static is set up once, on the first call, and C++ makes concurrent first calls wait for
    // it. A failed load is kept as null and not tried again.
    static const HtmlParserTable *const table = loadModuleTable<HtmlParserTable>(
        QStringLiteral("corvanelle_html_parse"), "corvanelle_html_parse", true);
    return table;
}

// An output comes out of the table's own parse call, so parser() is not null by the time one has
// to be destroyed.
struct GumboFree
{
    void operator()(GumboOutput *o) const { parser()->destroy(o); }
};

using StyleMap = CssStyleSheet::Declarations;

QString utf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Gives the name used both for matching selectors and for writing the element. A known tag takes
// the parser's normalized name, an SVG one its proper case where it has one (foreignobject becomes
// foreignObject), and an unknown tag the lower-cased name from its source text.
QString tagNameOf(const GumboElement &e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            // A copy, because tagFromOriginalText cuts the piece down to the bare name in place
            // and the node must stay as parsed.
            GumboStringPiece piece = e.original_tag;
            parser()->tagFromOriginalText(&piece);
            // Null means that the name needs no special case, and the general name below serves.
            if (const char *svg = parser()->normalizeSvgTagname(&piece))
                return utf8(svg);
        }
        return utf8(parser()->normalizedTagname(e.tag));
    }
    GumboStringPiece piece = e.original_tag;
    parser()->tagFromOriginalText(&piece);
    // Without source text there is no name to take, and a nameless element could not be written.
    if (!piece.data || piece.length == 0)
        return QStringLiteral("span");
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// An absent attribute gives a null string, so callers need no check of their own.
QString attributeOf(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = parser()->getAttribute(&e.attributes, name);
    return a ? utf8(a->value) : QString();
}

// The first element of `tag` in the subtree, depth first.
const GumboNode *findFirst(const GumboNode *node, GumboTag tag)
{
    if (!node || node->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    if (node->v.element.tag == tag)
        return node;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        if (const GumboNode *hit = findFirst(static_cast<const GumboNode *>(children.data[i]), tag))
            return hit;
    return nullptr;
}

// Joins the text below a node in document order; comments add nothing. A style element holds its
// rules as a text child, so this also reads the sheet.
QString textContent(const GumboNode *node)
{
    if (!node)
        return {};
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA)
        return utf8(node->v.text.text);
    if (node->type != GUMBO_NODE_ELEMENT)
        return {};
    QString out;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        out += textContent(static_cast<const GumboNode *>(children.data[i]));
    return out;
}

// Adds one rule's declarations to each matching element at or below the node. It is called rule by
// rule in sheet order, so a later rule overwrites an earlier value whatever the selectors' weight,
// while the property keeps its first place: "color:red;margin:0" followed by a rule with
// "color:blue" gives "color:blue;margin:0".
void collectStyles(const GumboNode *node, const CssStyleSheet::SimpleSelector &selector,
                   const StyleMap &declarations, QHash<const GumboNode *, StyleMap> &styles)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement &e = node->v.element;
    if (CssStyleSheet::matches(selector, tagNameOf(e), attributeOf(e, "id"),
                               attributeOf(e, "class"))) {
        StyleMap &map = styles[node];
        for (const auto &[property, value] : declarations) {
            auto it = std::find_if(map.begin(), map.end(),
                                   [&](const auto &p) { return p.first == property; });
            if (it != map.end())
                it->second = value;
            else
                map.append({property, value});
        }
    }
    for (unsigned i = 0; i < e.children.length; ++i)
        collectStyles(static_cast<const GumboNode *>(e.children.data[i]), selector, declarations,
                      styles);
}

void writeElement(const GumboNode *node, XmlStreamWriter &writer,
                  const QHash<const GumboNode *, StyleMap> &styles)
{
    const GumboElement &e = node->v.element;
    QString inlineStyle;
    // An element that no rule matched has no entry; value() then gives an empty list and the style
    // text stays empty.
    for (const auto &[property, value] : styles.value(node))
        inlineStyle += property + QLatin1Char(':') + value + QLatin1Char(';');

    writer.startElement(tagNameOf(e));
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
        const QString name = utf8(a->name);
        // The classes have done their work in collectStyles, and the sheet they refer to is not
        // written.
        if (name == QLatin1String("class"))
            continue;
        QString value = utf8(a->value);
        // Collected declarations replace the element's own style value: style="margin:0" on an
        // element matched by "color:red" becomes "color:red;". Clearing the text keeps the
        // attribute from being written a second time after the loop.
        if (name == QLatin1String("style") && !inlineStyle.isEmpty()) {
            value = inlineStyle;
            inlineStyle.clear(); // written in the attribute's own place
        }
        // The parser has decoded references once already, so an "&#38;" still standing here was
        // escaped twice, as "&amp;#38;" is.
        value.replace(QLatin1String("&#38;"), QLatin1String("&"));
        writer.writeAttribute(name, value);
    }
    // Still filled only when the element had no style attribute to take it.
    if (!inlineStyle.isEmpty())
        writer.writeAttribute(QStringLiteral("style"), inlineStyle);
    for (unsigned i = 0; i < e.children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(e.children.data[i]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            writer.writeText(utf8(child->v.text.text));
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            writeElement(child, writer, styles);
            break;
        default:
            break; // comments and the like are not written
        }
    }
    writer.endElement();
}

} // namespace

// Works in three steps: parse the HTML, gather the declarations per body element, then write the
// body with them. The gathered map is keyed by node address, so it is valid only while the
// parser's output lives.
Result<QString> stringByReplaceStyles(const QString &html)
{
    const HtmlParserTable *const calls = parser();
    if (!calls)
        return Error(QStringLiteral("the HTML parser could not be loaded"));
    // Must outlive the output: the parsed nodes' original_tag pieces point into these bytes, and
    // tagNameOf reads them while writing.
    const QByteArray source = html.toUtf8();
    std::unique_ptr<GumboOutput, GumboFree> output(
        calls->parse(source.constData(), size_t(source.size())));
    if (!output)
        return Error(QStringLiteral("the HTML parser gave no document"));
    const GumboNode *root = output->root;

    const GumboNode *head = findFirst(root, GUMBO_TAG_HEAD);
    // The first style element in the head is the one read. Without it, or without a body, no
    // styles are gathered and the elements keep their own style attributes.
    const GumboNode *style = head ? findFirst(head, GUMBO_TAG_STYLE) : nullptr;
    const GumboNode *body = findFirst(root, GUMBO_TAG_BODY);

    QHash<const GumboNode *, StyleMap> styles;
    if (style && body) {
        for (const CssStyleSheet::Rule &rule : CssStyleSheet::parse(textContent(style))) {
            CssStyleSheet::SimpleSelector selector;
            // A rule whose selector is not a simple one is passed over; the rest of the sheet
            // still applies.
            if (!CssStyleSheet::parseSimpleSelector(rule.selector, &selector))
                continue;
            collectStyles(body, selector, rule.declarations, styles);
        }
    }

    XmlStreamWriter writer(false);
    writer.writeRaw(QStringLiteral("\n"));
    writer.startElement(QStringLiteral("div"));
    if (body) {
        const GumboVector &children = body->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
                writeElement(child, writer, styles);
        }
    }
    writer.endElement();
    writer.endDocument();
    if (!writer.ok())
        return Error(writer.errorText());
    return QString::fromUtf8(writer.data());
}
