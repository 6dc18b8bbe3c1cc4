// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EnmlNote.h"

#include <model/QlDocIdentity.h>
#include <platform/text/XmlStreamWriter.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace Enml {


// Computed from the body at each call and not kept, so it follows a changed body but costs a pass
// over all of its bytes. Callers in a loop should hold on to the answer.
QString Resource::hashHex() const
{
    return QlDocIdentity::dataMD5(body);
}

// Opens the en-note element that footer() closes; the content between them has to be ENML already.
QString header()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
                          "<en-note>");
}

QString getENMLText(const QString &text)
{
    if (text.isNull())
        return QString(QLatin1String(""));
    QString t = text;
    // Existing "<br/>" marks become line feeds before the escaping, or their brackets would be
    // escaped and shown as text. They are written back as the last step.
    t.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    // The ampersand goes first. After the others it would escape their results again and make
    // "&lt;" into "&amp;lt;". Example: "a<br/>b & c" ends as "a<br/>b &amp; c".
    t.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    t.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    t.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    t.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    // Dropping the carriage return makes "\r\n" one break instead of two.
    t.remove(QLatin1Char('\r'));
    // Control characters cannot stand in XML at all: a note holding one would never upload.
    t.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'); });
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

QString md5HexOfText(const QString &text)
{
    return QlDocIdentity::dataMD5(text.toUtf8());
}

namespace {

// Names are in lower case, as reduceMarkupNode lowers a name before it looks here. An element in
// neither this set nor the dropped one loses its tags and keeps its content, so adding a name here
// changes what is written for existing notes.
const QSet<QString> &enmlAllowedElements()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char *e :
             {"a", "abbr", "acronym", "address", "area", "b", "bdo", "big", "blockquote", "br",
              "caption", "center", "cite", "code", "col", "colgroup", "dd", "del", "dfn", "div",
              "dl", "dt", "em", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "img",
              "ins", "kbd", "li", "map", "ol", "p", "pre", "q", "s", "samp", "small", "span",
              "strike", "strong", "sub", "sup", "table", "tbody", "td", "tfoot", "th", "thead",
              "tr", "tt", "u", "ul", "var", "en-media", "en-todo", "en-crypt"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return set;
}

// Elements dropped with everything inside: code, page furniture and forms, not the user's text.
const QSet<QString> &enmlDroppedWithContent()
{
    static const QSet<QString> set{
        QStringLiteral("script"), QStringLiteral("style"),  QStringLiteral("iframe"),
        QStringLiteral("object"), QStringLiteral("embed"),  QStringLiteral("applet"),
        QStringLiteral("form"),   QStringLiteral("input"),  QStringLiteral("button"),
        QStringLiteral("select"), QStringLiteral("textarea"), QStringLiteral("head"),
        QStringLiteral("title"),  QStringLiteral("meta"),   QStringLiteral("link"),
        QStringLiteral("frame"),  QStringLiteral("frameset"), QStringLiteral("noscript"),
        QStringLiteral("base"),   QStringLiteral("param"),  QStringLiteral("svg"),
        QStringLiteral("math"),   QStringLiteral("template")};
    return set;
}

// An attribute passes when it is allowed on all elements or listed for this one. Everything else
// is refused, among it "class", "id" and event handlers such as "onclick". An element without an
// entry gets an empty set and so has the general ones alone. Both names must arrive in lower case.
bool enmlAttributeAllowed(const QString &element, const QString &attribute)
{
    static const QSet<QString> global{QStringLiteral("style"), QStringLiteral("title"),
                                      QStringLiteral("lang"), QStringLiteral("dir"),
                                      QStringLiteral("align")};
    static const QHash<QString, QSet<QString>> own{
        {QStringLiteral("a"), {"href", "name", "target"}},
        {QStringLiteral("img"), {"src", "alt", "width", "height", "border", "hspace", "vspace", "usemap"}},
        {QStringLiteral("font"), {"size", "color", "face"}},
        {QStringLiteral("table"), {"summary", "width", "border", "cellspacing", "cellpadding", "bgcolor"}},
        {QStringLiteral("td"), {"colspan", "rowspan", "valign", "nowrap", "bgcolor", "width", "height"}},
        {QStringLiteral("th"), {"colspan", "rowspan", "valign", "nowrap", "bgcolor", "width", "height"}},
        {QStringLiteral("tr"), {"valign", "bgcolor"}},
        {QStringLiteral("col"), {"span", "width", "valign"}},
        {QStringLiteral("colgroup"), {"span", "width", "valign"}},
        {QStringLiteral("ol"), {"type", "start"}},
        {QStringLiteral("ul"), {"type"}},
        {QStringLiteral("li"), {"type", "value"}},
        {QStringLiteral("blockquote"), {"cite"}},
        {QStringLiteral("q"), {"cite"}},
        {QStringLiteral("del"), {"cite", "datetime"}},
        {QStringLiteral("ins"), {"cite", "datetime"}},
        {QStringLiteral("hr"), {"noshade", "size", "width"}},
        {QStringLiteral("br"), {"clear"}},
        {QStringLiteral("map"), {"name"}},
        {QStringLiteral("area"), {"shape", "coords", "href", "alt"}},
        {QStringLiteral("en-media"), {"type", "hash", "width", "height", "alt", "border", "hspace", "vspace", "longdesc", "usemap"}},
        {QStringLiteral("en-todo"), {"checked"}},
        {QStringLiteral("en-crypt"), {"hint", "cipher", "length"}},
    };
    return global.contains(attribute) || own.value(element).contains(attribute);
}

// The address must begin with one of the listed schemes, after trimming and in any letter case.
// Relative addresses such as "pic/a.png" or "#top" have no scheme and are refused.
bool enmlAddressAllowed(const QString &value)
{
    const QString v = value.trimmed().toLower();
    for (const char *scheme : {"http:", "https:", "mailto:", "corvanelle3app:", "evernote:", "ftp:"})
        if (v.startsWith(QLatin1String(scheme)))
            return true;
    return false;
}

// Copies the text, so the answer stays valid after the libxml2 document is freed. A null pointer,
// as for an attribute without a value, gives a null string.
QString xmlString(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

// Appends the reduced markup of a node, its following siblings and their children to `out`.
// Example: '<div class="x"><custom>Hi</custom></div>' becomes "<div>Hi</div>": the class is
// refused, and the unknown element gives way to its text.
void reduceMarkupNode(xmlNode *node, QString &out)
{
    for (xmlNode *n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            // The parser has already decoded the entities, so the text must be escaped again to
            // stay well-formed.
            out += XmlStreamWriter::escaped(withoutXmlInvalidCharacters(xmlString(n->content)));
            continue;
        }
        // Comments, processing instructions and the other node types vanish here.
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QString name = xmlString(n->name).toLower();
        // Tested before the allowed set: an element found here takes its children with it, while
        // one that is merely not allowed is replaced by its children below.
        if (enmlDroppedWithContent().contains(name))
            continue;
        if (!enmlAllowedElements().contains(name)) {
            reduceMarkupNode(n->children, out);
            continue;
        }
        out += QLatin1Char('<') + name;
        for (xmlAttr *a = n->properties; a; a = a->next) {
            const QString attribute = xmlString(a->name).toLower();
            if (!enmlAttributeAllowed(name, attribute))
                continue;
            // libxml2 hands over a newly allocated string that the caller has to free. It is freed
            // right after the copy, ahead of the tests that can leave this round of the loop.
            xmlChar *raw = xmlNodeListGetString(n->doc, a->children, 1);
            QString value = withoutXmlInvalidCharacters(xmlString(raw));
            xmlFree(raw);
            // A refused address removes the attribute alone; the link or picture element and its
            // content stay.
            if ((attribute == QLatin1String("href") || attribute == QLatin1String("src"))
                && !enmlAddressAllowed(value))
                continue;
            // Styles may not fetch or run anything in the web views that show the markup.
            if (attribute == QLatin1String("style")
                && (value.contains(QLatin1String("url("), Qt::CaseInsensitive)
                    || value.contains(QLatin1String("expression("), Qt::CaseInsensitive)))
                continue;
            out += QLatin1Char(' ') + attribute + QStringLiteral("=\"")
                   + XmlStreamWriter::escaped(value) + QLatin1Char('"');
        }
        // Childless elements are closed in place, which keeps "<br/>" and "<hr/>" valid XML.
        if (!n->children) {
            out += QStringLiteral("/>");
            continue;
        }
        out += QLatin1Char('>');
        reduceMarkupNode(n->children, out);
        out += QStringLiteral("</") + name + QLatin1Char('>');
    }
}

} // namespace

QString withoutXmlInvalidCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A proper pair is one character outside the 16-bit range and is kept whole, stepping over
        // both halves. A surrogate that reaches the next test therefore has no partner and is
        // dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        out += c;
    }
    return out;
}

namespace {

// Text with line breaks only, its "&" all starting XML's five named entities: already the markup the
// service takes, so the parser is not needed (most excerpts look like this).
bool isPlainEnmlText(const QString &html)
{
    QString rest = html;
    rest.remove(QLatin1String("<br/>"));
    rest.remove(QLatin1String("<br>"));
    if (rest.contains(QLatin1Char('<')) || rest.contains(QLatin1Char('>')))
        return false;
    static const QRegularExpression entity(
        QStringLiteral("&(?!(amp|lt|gt|quot|apos);)"));
    return !rest.contains(entity);
}

} // namespace

QString reduceToNoteMarkup(const QString &html)
{
    if (html.trimmed().isEmpty())
        return {};
    if (isPlainEnmlText(html)) {
        QString plain = withoutXmlInvalidCharacters(html);
        // HTML's open form of the break would not be well-formed XML.
        plain.replace(QLatin1String("<br>"), QLatin1String("<br/>"));
        return plain;
    }
    // The fragment gets a document of its own that names UTF-8, so the parser does not have to
    // guess the encoding and the content is found under the body element.
    const QByteArray bytes = QByteArrayLiteral("<html><head><meta charset=\"utf-8\"></head><body>")
                             + html.toUtf8() + QByteArrayLiteral("</body></html>");
    // Broken markup is repaired instead of refused, nothing is printed, and the parser may not use
    // the network.
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                        | HTML_PARSE_NONET);
    // Without a tree the input is kept as escaped text, so the user sees the tags rather than
    // losing the words.
    if (!doc)
        return XmlStreamWriter::escaped(withoutXmlInvalidCharacters(html));
    QString out;
    // The root belongs to the document, so the walk has to finish before xmlFreeDoc. What the
    // parser put outside the body is not taken.
    xmlNode *root = xmlDocGetRootElement(doc);
    for (xmlNode *n = root ? root->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlString(n->name).toLower() == QLatin1String("body"))
            reduceMarkupNode(n->children, out);
    xmlFreeDoc(doc);
    return out;
}

} // namespace Enml
