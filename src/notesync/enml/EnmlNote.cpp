// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EnmlNote.h"

#include <QCryptographicHash>
#include <QSet>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>

namespace Enml {

namespace {

struct EnmlDocFree
{
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct EnmlBufferFree
{
    void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};

// Removed with everything inside: code, styling and embedded documents.
const QSet<QByteArray> &droppedWhole()
{
    static const QSet<QByteArray> names{"script", "style", "iframe", "frame", "frameset",
                                        "object", "embed", "applet", "param", "head",
                                        "title", "meta", "link", "base", "noscript",
                                        "noframes", "select", "option", "optgroup",
                                        "textarea", "input", "button", "xml", "svg",
                                        "math", "template"};
    return names;
}

// Not ENML, but their text is content: the element goes, its children stay.
const QSet<QByteArray> &unwrapped()
{
    static const QSet<QByteArray> names{"html", "body", "form", "fieldset", "legend",
                                        "label", "basefont", "bgsound", "blink", "dir",
                                        "ilayer", "isindex", "layer", "marquee", "menu",
                                        "plaintext", "article", "section", "nav", "aside",
                                        "header", "footer", "main", "figure", "figcaption",
                                        "mark", "time"};
    return names;
}

bool unsafeAddress(const xmlChar *value)
{
    const QString v = QString::fromUtf8(reinterpret_cast<const char *>(value))
                          .remove(QChar(' '))
                          .remove(QChar('\t'))
                          .remove(QChar('\n'))
                          .remove(QChar('\r'))
                          .toLower();
    return v.startsWith(QLatin1String("javascript:")) || v.startsWith(QLatin1String("vbscript:"))
           || v.startsWith(QLatin1String("data:"));
}

void cleanAttributes(xmlNodePtr node)
{
    for (xmlAttrPtr attr = node->properties; attr;) {
        xmlAttrPtr next = attr->next;
        const QByteArray name = QByteArray(reinterpret_cast<const char *>(attr->name)).toLower();
        bool drop = name.startsWith("on") || name == "id" || name == "class" || name == "accesskey"
                    || name == "data" || name == "dynsrc" || name == "tabindex"
                    || name.contains(':');
        if (!drop && (name == "href" || name == "src" || name == "action" || name == "style")) {
            xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
            if (value) {
                const QByteArray v = QByteArray(reinterpret_cast<const char *>(value)).toLower();
                drop = name == "style" ? (v.contains("expression(") || v.contains("url("))
                                       : unsafeAddress(value);
                xmlFree(value);
            }
        }
        if (drop)
            xmlRemoveProp(attr);
        attr = next;
    }
}

void cleanChildren(xmlNodePtr parent)
{
    for (xmlNodePtr node = parent->children; node;) {
        xmlNodePtr next = node->next;
        if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE
            || node->type == XML_DTD_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            const QByteArray name = QByteArray(reinterpret_cast<const char *>(node->name)).toLower();
            if (droppedWhole().contains(name)) {
                xmlUnlinkNode(node);
                xmlFreeNode(node);
            } else {
                cleanAttributes(node);
                cleanChildren(node);
                if (unwrapped().contains(name)) {
                    // Move the children in front of the element, then drop it.
                    for (xmlNodePtr child = node->children; child;) {
                        xmlNodePtr following = child->next;
                        xmlUnlinkNode(child);
                        xmlAddPrevSibling(node, child);
                        child = following;
                    }
                    xmlUnlinkNode(node);
                    xmlFreeNode(node);
                }
            }
        }
        node = next;
    }
}

xmlNodePtr findBody(xmlNodePtr node)
{
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "body") == 0)
            return n;
        if (xmlNodePtr inner = findBody(n->children))
            return inner;
    }
    return nullptr;
}

} // namespace

QString Resource::hashHex() const
{
    return md5Hex(body);
}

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
    t.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    t.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    t.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    t.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    t.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    t.remove(QLatin1Char('\r'));
    // Control characters cannot stand in XML at all: a note holding one would never upload.
    t.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'); });
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString md5HexOfText(const QString &text)
{
    return md5Hex(text.toUtf8());
}

QString safeBodyXml(const QString &html, bool *ok)
{
    if (ok)
        *ok = false;
    const QByteArray bytes = html.toUtf8();
    if (bytes.trimmed().isEmpty())
        return {};
    std::unique_ptr<xmlDoc, EnmlDocFree> doc(
        htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                           | HTML_PARSE_NOIMPLIED));
    if (!doc)
        return {};
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr body = findBody(root);
    // Without implied elements a fragment has no body: its top-level nodes are the content.
    xmlNodePtr container = body ? body : reinterpret_cast<xmlNodePtr>(doc.get());
    cleanChildren(container);
    std::unique_ptr<xmlBuffer, EnmlBufferFree> buffer(xmlBufferCreate());
    if (!buffer)
        return {};
    for (xmlNodePtr child = container->children; child; child = child->next) {
        if (child->type == XML_DTD_NODE)
            continue;
        xmlNodeDump(buffer.get(), doc.get(), child, 0, 0);
    }
    if (ok)
        *ok = true;
    return QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

} // namespace Enml
