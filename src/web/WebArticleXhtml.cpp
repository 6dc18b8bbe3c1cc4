// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebArticleXhtml.h"

#include <platform/text/XmlStreamWriter.h>
#include <platform/web/WebBrowsing.h>

#include <QFileInfo>
#include <QSet>

#include <libxml/HTMLparser.h>

#include <functional>

namespace {

// Elements dropped with everything inside them.
const QSet<QString> &droppedElements()
{
    // Names stand in lower case because nameOf() lowers a tag before the lookup. The writer and
    // the picture walk both test this set first, so an element listed here goes with its whole
    // subtree, and an img inside a noscript is neither listed nor written.
    static const QSet<QString> set{
        QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
        QStringLiteral("iframe"), QStringLiteral("frame"), QStringLiteral("frameset"),
        QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("applet"),
        QStringLiteral("param"), QStringLiteral("form"), QStringLiteral("input"),
        QStringLiteral("button"), QStringLiteral("select"), QStringLiteral("textarea"),
        QStringLiteral("option"), QStringLiteral("svg"), QStringLiteral("math"),
        QStringLiteral("canvas"), QStringLiteral("video"), QStringLiteral("audio"),
        QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("template"),
        QStringLiteral("head"), QStringLiteral("title"), QStringLiteral("meta"),
        QStringLiteral("link"), QStringLiteral("base"), QStringLiteral("map"),
        QStringLiteral("area"), QStringLiteral("dialog")};
    return set;
}

// Elements written as they are (with the attributes below).
const QSet<QString> &keptElements()
{
    // A name in neither set loses only its tag while its children are still visited. For example,
    // a picture element is unwrapped, its source children are dropped, and the img inside it is
    // written as usual.
    static const QSet<QString> set{
        QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("span"), QStringLiteral("h1"),
        QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"),
        QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("blockquote"),
        QStringLiteral("pre"), QStringLiteral("code"), QStringLiteral("em"), QStringLiteral("strong"),
        QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("s"),
        QStringLiteral("sub"), QStringLiteral("sup"), QStringLiteral("br"), QStringLiteral("hr"),
        QStringLiteral("a"), QStringLiteral("img"), QStringLiteral("figure"), QStringLiteral("figcaption"),
        QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"),
        QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("caption"),
        QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("header"),
        QStringLiteral("footer"), QStringLiteral("aside"), QStringLiteral("small"), QStringLiteral("mark"),
        QStringLiteral("cite"), QStringLiteral("q"), QStringLiteral("abbr"), QStringLiteral("time"),
        QStringLiteral("kbd"), QStringLiteral("samp"), QStringLiteral("var"), QStringLiteral("del"),
        QStringLiteral("ins")};
    return set;
}

// Expects an element node, so callers check the node type first. Lower-casing makes the set
// lookups and literal comparisons independent of how the page spelled its tags.
QString nameOf(const xmlNode *node)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(node->name)).toLower();
}

// A missing attribute and an empty one both satisfy isEmpty(), which is the test callers use.
// xmlGetProp() returns an allocated copy, so it has to be freed here once the text has been
// converted.
QString attributeOf(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return out;
}

// Yields an absolute http or https address with a host, or an empty QUrl. References such as
// "javascript:" or "data:" resolve to their own scheme and therefore come out empty.
QUrl webAddress(const QString &reference, const QUrl &base)
{
    const QString trimmed = reference.trimmed();
    // An empty reference would resolve to the page's own address, so it is turned away before
    // resolving.
    if (trimmed.isEmpty())
        return {};
    const QUrl url = base.resolved(QUrl(trimmed));
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return url;
}

// A picture of a page on this computer may be one of its own files (of its folder), which the
// book carries with it, as the browser showed it; a page of the web never reaches for a file.
QUrl pictureAddress(const QString &reference, const QUrl &base)
{
    if (WebBrowsing::isLocalPageAddress(base)) {
        const QString trimmed = reference.trimmed();
        const QUrl url = trimmed.isEmpty() ? QUrl() : base.resolved(QUrl(trimmed));
        // Once the reference resolves to a local address the decision is final: either that file
        // or nothing. Anything else on a local page, such as a picture with a full web address,
        // falls through to the web rule.
        if (WebBrowsing::isLocalPageAddress(url))
            return WebBrowsing::isFileOfLocalPage(base, url) ? url : QUrl();
    }
    return webAddress(reference, base);
}

// A link of a page on this computer to another of its files keeps that file's address while
// the file is there, as a link of a page of the web keeps its web address: in the book both
// lead to the browser. One to a file that is not there leads nowhere and is no link.
QUrl linkAddress(const QString &reference, const QUrl &base)
{
    if (WebBrowsing::isLocalPageAddress(base)) {
        const QString trimmed = reference.trimmed();
        const QUrl url = trimmed.isEmpty() ? QUrl() : base.resolved(QUrl(trimmed));
        // Only the path is checked on disk, so "b.html#s2" is looked up as b.html and keeps its
        // fragment in the link. A folder is not a file and yields no link.
        if (WebBrowsing::isLocalPageAddress(url))
            return QFileInfo(url.toLocalFile()).isFile() ? url : QUrl();
    }
    return webAddress(reference, base);
}

QString textOf(const xmlNode *node)
{
    xmlChar *content = xmlNodeGetContent(node);
    if (!content)
        return {};
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return out;
}

// Owns the libxml2 tree for the length of one call. Nodes from content() point into that tree and
// must not outlive this object, and it must not be copied, since each copy would free the same
// tree.
struct ParsedHtml
{
    htmlDocPtr doc = nullptr;
    explicit ParsedHtml(const QString &html)
    {
        const QByteArray utf8 = html.toUtf8();
        // The encoding is given explicitly because the bytes were just made as UTF-8, whatever
        // charset the page's own markup names. RECOVER keeps a tree from broken markup, and
        // NOIMPLIED stops the parser from adding html and body around a fragment, which is why
        // content() must cope without a body.
        doc = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                 | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED);
    }
    ~ParsedHtml()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
    // The body when there is one, else the document: its children are the content.
    const xmlNode *content() const
    {
        if (!doc)
            return nullptr;
        // Depth-first search for the first body, not descending into head. The lambda calls
        // itself, so it is held in a named std::function that it captures by reference.
        std::function<const xmlNode *(const xmlNode *)> find = [&](const xmlNode *n) -> const xmlNode * {
            for (const xmlNode *c = n; c; c = c->next) {
                if (c->type == XML_ELEMENT_NODE && nameOf(c) == QLatin1String("body"))
                    return c;
                if (c->type == XML_ELEMENT_NODE && nameOf(c) != QLatin1String("head"))
                    if (const xmlNode *b = find(c->children))
                        return b;
            }
            return nullptr;
        };
        const xmlNode *body = find(doc->children);
        // The cast works because xmlDoc and xmlNode share their leading fields, children among
        // them. Callers may use the result only to reach its children, not as an element.
        return body ? body : reinterpret_cast<const xmlNode *>(doc);
    }
};

// Walks the tree recursively, with children() and write() calling each other, and streams each
// node to the writer as it is met. Whether a link is open travels down as the inLink argument
// rather than as state. The writer and the picture map are held by reference and must outlive this
// object.
class BodyWriter
{
public:
    BodyWriter(XmlStreamWriter &out, const QUrl &base, const QHash<QString, QString> &pictures)
        : m_out(out), m_base(base), m_pictures(pictures)
    {
    }

    void children(const xmlNode *node, bool inLink)
    {
        for (const xmlNode *c = node->children; c; c = c->next)
            write(c, inLink);
    }

private:
    void write(const xmlNode *node, bool inLink)
    {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            m_out.writeText(textOf(node));
            return;
        }
        // Comments, processing instructions and other node types leave nothing behind.
        if (node->type != XML_ELEMENT_NODE)
            return;
        const QString name = nameOf(node);
        if (droppedElements().contains(name))
            return;
        // These give up their tag and keep their content. An a inside an open link is among them,
        // because XHTML does not allow one link within another.
        if (name == QLatin1String("body") || name == QLatin1String("html") || !keptElements().contains(name)
            || (name == QLatin1String("a") && inLink)) {
            children(node, inLink);
            return;
        }
        if (name == QLatin1String("img")) {
            const QUrl src = pictureAddress(attributeOf(node, "src"), m_base);
            // The lookup key is the resolved address as toString() gives it, the same form
            // pictureAddresses() uses to tell pictures apart. A map keyed by the raw src text
            // would find nothing.
            const QString local = src.isEmpty() ? QString() : m_pictures.value(src.toString());
            const QString alt = attributeOf(node, "alt");
            if (local.isEmpty()) {
                m_out.writeText(alt);
                return;
            }
            m_out.startElement(name);
            m_out.writeAttribute(QStringLiteral("src"), local);
            m_out.writeAttribute(QStringLiteral("alt"), alt);
            m_out.endElement();
            return;
        }
        // Stays empty for every element but a, so the href attribute below is written for links
        // only.
        QUrl href;
        if (name == QLatin1String("a")) {
            href = linkAddress(attributeOf(node, "href"), m_base);
            // A link whose address stays behind (a script's, a local file that is not there)
            // would show as a link that leads nowhere: its words stay, as plain text.
            if (href.isEmpty()) {
                // Passing true also unwraps any a nested in this one.
                children(node, true);
                return;
            }
        }
        m_out.startElement(name);
        if (!href.isEmpty())
            m_out.writeAttribute(QStringLiteral("href"), QString::fromUtf8(href.toEncoded()));
        // Spans are parsed and written back as plain numbers from 1 to 999. "2" is kept, while
        // "0", "1000" and "50%" are left out and the cell falls back to a span of one.
        if (name == QLatin1String("td") || name == QLatin1String("th"))
            for (const char *span : {"colspan", "rowspan"}) {
                bool number = false;
                const int n = attributeOf(node, span).toInt(&number);
                if (number && n > 0 && n < 1000)
                    m_out.writeAttribute(QString::fromLatin1(span), QString::number(n));
            }
        const QString title = attributeOf(node, "title");
        if (!title.isEmpty())
            m_out.writeAttribute(QStringLiteral("title"), title);
        // Comes after all attributes, since a streaming writer can add them only while the start
        // tag is still open.
        children(node, inLink || name == QLatin1String("a"));
        m_out.endElement();
    }

    XmlStreamWriter &m_out;
    QUrl m_base;
    const QHash<QString, QString> &m_pictures;
};

} // namespace

namespace webarticle {

// Applies the same dropped set and address rule as BodyWriter, so the list covers the pictures
// toXhtmlBody() will look up. Change both walks together, or pictures will be fetched in vain or
// end up as alternative text.
QList<QUrl> pictureAddresses(const QString &html, const QUrl &base)
{
    ParsedHtml parsed(html);
    QList<QUrl> out;
    QSet<QString> seen;
    std::function<void(const xmlNode *)> walk = [&](const xmlNode *n) {
        for (const xmlNode *c = n; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            const QString name = nameOf(c);
            if (droppedElements().contains(name))
                continue;
            if (name == QLatin1String("img")) {
                const QUrl src = pictureAddress(attributeOf(c, "src"), base);
                // Duplicates are judged after resolving, so "a.png" and "./a.png" on one page give
                // a single entry, at the place of the first.
                if (!src.isEmpty() && !seen.contains(src.toString())) {
                    seen.insert(src.toString());
                    out << src;
                }
            }
            walk(c->children);
        }
    };
    if (const xmlNode *content = parsed.content())
        walk(content->children);
    return out;
}

// An empty result can mean that nothing was parsed, that the writer failed, or that no content was
// left; the caller cannot tell these apart.
QString toXhtmlBody(const QString &html, const QUrl &base, const QHash<QString, QString> &pictures)
{
    ParsedHtml parsed(html);
    const xmlNode *content = parsed.content();
    if (!content)
        return {};
    // A wrapper element keeps the writer's output one element; it is cut off afterwards.
    XmlStreamWriter out(false);
    out.startElement(QStringLiteral("div"));
    BodyWriter(out, base, pictures).children(content, false);
    out.endDocument();
    // Output is read only after the document has been ended and the writer reports no error, so
    // partial markup is not returned.
    if (!out.ok())
        return {};
    // Trimming matters here, as the comparisons below expect the wrapper's tags at the very ends.
    QString xml = QString::fromUtf8(out.data()).trimmed();
    if (xml == QLatin1String("<div/>"))
        return {};
    // The wrapper has no attributes, so its tags are exactly 5 and 6 characters, 11 together.
    // "<div>ab</div>" has 13, and mid(5, 2) leaves "ab".
    if (xml.startsWith(QLatin1String("<div>")) && xml.endsWith(QLatin1String("</div>")))
        xml = xml.mid(5, xml.size() - 11);
    return xml;
}

} // namespace webarticle
