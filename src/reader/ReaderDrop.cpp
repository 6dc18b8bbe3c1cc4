// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderDrop.h"

#include <app/HostDragDrop.h>
#include <ink/InkDrawing.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <memory>

namespace ReaderDrop {

namespace {

// Turns what is dropped or pasted on the reader into objects a note can take: pictures, text, ink
// drawings and rich-text maps. sourcesFromInfo runs first and brings an in-process item list or a
// pasteboard into one Sources form with MIME keys; convert then tries each item against a fixed
// order of kinds and falls back to the loose pictures and strings. Named files go through
// readNamedFile, which gives either content or a reason for refusal. HTML meant for a note passes
// through safeHtml, which works by lists of allowed elements and attributes. No state is kept
// between calls; pictures of a page leave through the storeMedia callback.
const QString kUriList = QStringLiteral("text/uri-list");
const QString kRtf = QStringLiteral("text/rtf");
const QString kRtfAlt = QStringLiteral("application/rtf");
const QString kHtml = QStringLiteral("text/html");
const QString kPng = QStringLiteral("image/png");
const QString kPictureItem = QStringLiteral("image/x-public-image");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

QString dropMime(const char *type)
{
    // Goes through the same pasteboardMime call as normalisedKey does for names outside its table,
    // so the keys convert looks up match those of normalised items.
    return pasteboardMime(QString::fromLatin1(type));
}

// Item keys come as MIME types or as the pasteboard type names of in-process item lists.
QString normalisedKey(const QString &key)
{
    // A slash marks a MIME type, which is kept as it is. "public.png" has none and becomes
    // "image/png" through the table, while a name the table lacks is wrapped by pasteboardMime.
    if (key.contains(QLatin1Char('/')))
        return key;
    static const QHash<QString, QString> known{
        {QStringLiteral("public.file-url"), kUriList},
        {QStringLiteral("public.rtf"), kRtf},
        {QStringLiteral("public.png"), kPng},
        {QStringLiteral("public.image"), kPictureItem},
        {QStringLiteral("public.utf8-plain-text"), QStringLiteral("text/plain")},
        {QStringLiteral("Apple Web Archive pasteboard type"),
         pasteboardMime(QStringLiteral("com.apple.webarchive"))},
    };
    return known.value(key, pasteboardMime(key));
}

QVariantMap normalisedItem(const QVariantMap &item)
{
    // Two keys may normalise to the same one. The map is walked in key order and insert replaces,
    // so of "image/png" and "public.png" the value of the latter stays.
    QVariantMap out;
    for (auto it = item.cbegin(); it != item.cend(); ++it)
        out.insert(normalisedKey(it.key()), it.value());
    return out;
}

QByteArray bytesOf(const QVariant &v)
{
    // Binary data must not pass through a QString, which would damage bytes that are not valid
    // text; just the other variant types are converted to UTF-8.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

bool validUtf8(const QByteArray &bytes, QString *out)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call, so a text ending in half a character is rejected. `out` is written on
    // success alone.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *out = text;
    return true;
}

QString pngHash(const QImage &image, QByteArray *png)
{
    // The hash is taken over the newly encoded PNG, not over the bytes that came with the drag, so
    // it belongs to exactly the data left in `png`. `png` must not be null.
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QlDocIdentity::dataMD5(*png);
}

// A QTextDocument that loads nothing: no files, no addresses.
class NoLoadDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    // QTextDocument asks this method for the pictures and style sheets its HTML names; an invalid
    // variant leaves it with nothing to show for them.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

Styled styledFrom(const AttributedString &attr)
{
    // RTF, HTML and plain text are all derived from the same attributed string, so they agree with
    // each other. `runs` lets convert tell styled text from uniform text: it asks for more than
    // one run.
    Styled s;
    s.ok = true;
    s.runs = int(attr.runs().size());
    s.text = plainText(attr);
    s.rtf = Rtf::write(attr);
    s.html = safeHtml(toHtml(attr));
    return s;
}

// ---- libxml2 HTML ----

struct XmlDocFree
{
    // Freeing the document frees its whole tree, so node pointers taken from it must not outlive
    // the owning unique_ptr.
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct XmlBufFree
{
    void operator()(xmlBuffer *b) const { xmlBufferFree(b); }
};

QString xmlString(const xmlChar *s)
{
    // libxml2 keeps its strings in UTF-8; a null pointer, such as a missing attribute gives,
    // becomes a null QString.
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

QString propOf(xmlNode *node, const char *name)
{
    // xmlGetProp returns a copy that the caller owns, hence the xmlFree after converting it.
    xmlChar *value = xmlGetProp(node, BAD_CAST name);
    const QString out = xmlString(value);
    xmlFree(value);
    return out;
}

bool isDroppedElement(const QString &name)
{
    // These elements go together with everything inside them, unlike unknown elements, which lose
    // their tag but keep their content. Names are compared in lower case, which cleanChildren
    // provides. "head" and "title" matter when a document without a body is cleaned from its root.
    static const QSet<QString> dropped{
        QStringLiteral("script"), QStringLiteral("style"),   QStringLiteral("iframe"),
        QStringLiteral("frame"),  QStringLiteral("frameset"), QStringLiteral("object"),
        QStringLiteral("embed"),  QStringLiteral("applet"),  QStringLiteral("form"),
        QStringLiteral("input"),  QStringLiteral("button"),  QStringLiteral("select"),
        QStringLiteral("textarea"), QStringLiteral("option"), QStringLiteral("link"),
        QStringLiteral("meta"),   QStringLiteral("base"),    QStringLiteral("noscript"),
        QStringLiteral("template"), QStringLiteral("svg"),   QStringLiteral("math"),
        QStringLiteral("audio"),  QStringLiteral("video"),   QStringLiteral("source"),
        QStringLiteral("track"),  QStringLiteral("canvas"),  QStringLiteral("title"),
        QStringLiteral("head"),   QStringLiteral("picture"), QStringLiteral("portal")};
    return dropped.contains(name);
}

bool isKeptElement(const QString &name)
{
    // Elements kept as tags, with their attributes filtered. "en-media" is listed so that a
    // picture reference already in the input is not unwrapped. A name in neither this list nor the
    // dropped one is replaced by its children.
    static const QSet<QString> kept{
        QStringLiteral("p"),      QStringLiteral("div"),   QStringLiteral("span"),
        QStringLiteral("br"),     QStringLiteral("hr"),    QStringLiteral("b"),
        QStringLiteral("strong"), QStringLiteral("i"),     QStringLiteral("em"),
        QStringLiteral("u"),      QStringLiteral("s"),     QStringLiteral("strike"),
        QStringLiteral("del"),    QStringLiteral("ins"),   QStringLiteral("sub"),
        QStringLiteral("sup"),    QStringLiteral("small"), QStringLiteral("big"),
        QStringLiteral("font"),   QStringLiteral("h1"),    QStringLiteral("h2"),
        QStringLiteral("h3"),     QStringLiteral("h4"),    QStringLiteral("h5"),
        QStringLiteral("h6"),     QStringLiteral("ul"),    QStringLiteral("ol"),
        QStringLiteral("li"),     QStringLiteral("dl"),    QStringLiteral("dt"),
        QStringLiteral("dd"),     QStringLiteral("blockquote"), QStringLiteral("pre"),
        QStringLiteral("code"),   QStringLiteral("table"), QStringLiteral("thead"),
        QStringLiteral("tbody"),  QStringLiteral("tfoot"), QStringLiteral("tr"),
        QStringLiteral("td"),     QStringLiteral("th"),    QStringLiteral("caption"),
        QStringLiteral("col"),    QStringLiteral("colgroup"), QStringLiteral("a"),
        QStringLiteral("mark"),   QStringLiteral("q"),     QStringLiteral("cite"),
        QStringLiteral("abbr"),   QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("en-media")};
    return kept.contains(name);
}

bool isKeptAttribute(const QString &element, const QString &name, const QString &value)
{
    // These may stand on any kept element, and their values are passed on unchanged once the
    // script test below has let them through.
    static const QSet<QString> plain{
        QStringLiteral("align"),   QStringLiteral("valign"), QStringLiteral("colspan"),
        QStringLiteral("rowspan"), QStringLiteral("color"),  QStringLiteral("face"),
        QStringLiteral("size"),    QStringLiteral("width"),  QStringLiteral("height"),
        QStringLiteral("title"),   QStringLiteral("alt"),    QStringLiteral("dir"),
        QStringLiteral("lang"),    QStringLiteral("class"),  QStringLiteral("start"),
        QStringLiteral("bgcolor")};
    const QString lower = value.toLower();
    // Whitespace and control characters are taken out before the search, so "java", a tab and
    // "script:" is still recognised. The test comes before the list of plain names and applies to
    // them too: a title of "JavaScript: the basics" is dropped.
    const QString squeezed = QString(lower).remove(QRegularExpression(QStringLiteral("[\\s\\x00-\\x1f]")));
    if (squeezed.contains(QLatin1String("javascript:")) || squeezed.contains(QLatin1String("vbscript:")))
        return false;
    if (plain.contains(name))
        return true;
    // A style is kept or dropped as a whole: "color:red;background:url(x)" loses its colour too.
    // The forms refused here are those that load something or run an expression.
    if (name == QLatin1String("style"))
        return !squeezed.contains(QLatin1String("url(")) && !squeezed.contains(QLatin1String("expression("))
            && !squeezed.contains(QLatin1String("@import"));
    // Links keep their target for the listed schemes or for a place within the page: "#top" stays,
    // while the relative "page.html" has no scheme and is removed, since a note has no base
    // address to resolve it against.
    if (element == QLatin1String("a") && name == QLatin1String("href")) {
        const QUrl url(value.trimmed());
        const QString scheme = url.scheme().toLower();
        return url.isValid()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                || scheme == QLatin1String("mailto") || scheme == QLatin1String("corvanelle3app")
                || (scheme.isEmpty() && value.trimmed().startsWith(QLatin1Char('#'))));
    }
    if (element == QLatin1String("en-media"))
        return name == QLatin1String("type") || name == QLatin1String("hash");
    // Whatever was not accepted above is refused, which covers event handlers such as onclick
    // without naming them.
    return false;
}

void cleanAttributes(xmlNode *node, const QString &element)
{
    xmlAttr *attr = node->properties;
    while (attr) {
        // xmlRemoveProp frees the attribute, so its successor has to be read first.
        xmlAttr *next = attr->next;
        const QString name = xmlString(attr->name).toLower();
        // The content is a copy owned by this function, to be released with xmlFree after
        // conversion.
        xmlChar *raw = xmlNodeGetContent(reinterpret_cast<xmlNode *>(attr));
        const QString value = xmlString(raw);
        xmlFree(raw);
        if (!isKeptAttribute(element, name, value))
            xmlRemoveProp(attr);
        attr = next;
    }
}

// Moves the children of `node` before it and removes it.
void unwrap(xmlNode *node)
{
    xmlNode *child = node->children;
    while (child) {
        // Moving the child relinks it, and libxml2 may even merge a text node into its neighbour
        // and free it, so the next child is read beforehand. Inserting each one directly before
        // `node` keeps their order.
        xmlNode *next = child->next;
        xmlUnlinkNode(child);
        xmlAddPrevSibling(node, child);
        child = next;
    }
    // By now the node has no children left, so just the empty wrapper is freed. The sibling
    // cleanChildren saved earlier lies after `node` and is not touched.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// Cleans the nodes below `parent` in place; `parent` itself and its attributes are left alone,
// which suits safeHtml because it writes out just the children of the body. The recursion goes as
// deep as the elements are nested.
void cleanChildren(xmlNode *parent, const std::function<QString(const QString &)> &pictureHash)
{
    xmlNode *node = parent->children;
    while (node) {
        // Each branch below may free or move the node, so the loop takes its successor first.
        xmlNode *next = node->next;
        // Comments, processing instructions, DTDs and CDATA sections carry nothing a note shows.
        // Plain text nodes match neither this test nor the element branch and so stay as they are.
        if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE
            || node->type == XML_DTD_NODE || node->type == XML_CDATA_SECTION_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            const QString name = xmlString(node->name).toLower();
            if (name == QLatin1String("img")) {
                const QString raw = propOf(node, "src");
                // Inline pictures pair by their whole address, others by a decoded name.
                const QString src = raw.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)
                    ? raw
                    : QUrl::fromPercentEncoding(raw.toUtf8());
                // The srcset is handed over as one string, not split into its candidates; the
                // callback convert passes looks for a file name anywhere inside it.
                const QString srcset = QUrl::fromPercentEncoding(propOf(node, "srcset").toUtf8());
                // Calling an empty std::function would throw, so without a lookup the hash stays
                // empty and the picture is removed below.
                QString hash = pictureHash ? pictureHash(src) : QString();
                if (hash.isEmpty() && pictureHash && !srcset.isEmpty())
                    hash = pictureHash(srcset);
                // A picture with no stored counterpart is taken out, so the result keeps no
                // reference to an outside address.
                if (hash.isEmpty()) {
                    xmlUnlinkNode(node);
                    xmlFreeNode(node);
                } else {
                    xmlNodeSetName(node, BAD_CAST "en-media");
                    // Removing the attributes before setting the new ones leaves exactly type and
                    // hash, with no src or event handler from the page.
                    while (node->properties)
                        xmlRemoveProp(node->properties);
                    // The type is fixed because convert stores page pictures as PNG, whatever
                    // format they arrived in.
                    xmlSetProp(node, BAD_CAST "type", BAD_CAST "image/png");
                    xmlSetProp(node, BAD_CAST "hash", BAD_CAST hash.toUtf8().constData());
                }
            } else if (isDroppedElement(name)) {
                xmlUnlinkNode(node);
                xmlFreeNode(node);
            } else {
                // The children have to be cleaned before unwrap moves them up: they land before
                // `node`, where this loop, already holding the next sibling, would not come past
                // them again.
                cleanChildren(node, pictureHash);
                if (isKeptElement(name))
                    cleanAttributes(node, name);
                else
                    unwrap(node);
            }
        }
        node = next;
    }
}

xmlNode *findElement(xmlNode *node, const char *name)
{
    // Searches the node, its following siblings and, depth first, their children, so the first
    // match in document order is returned. A null start simply ends the loop.
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE
            && xmlStrcasecmp(node->name, BAD_CAST name) == 0)
            return node;
        if (xmlNode *inner = findElement(node->children, name))
            return inner;
    }
    return nullptr;
}

// The src values of the <img> elements, in document order.
void collectImageSources(xmlNode *node, QStringList *out)
{
    for (; node; node = node->next) {
        // Text and comments have no attributes or elements of interest; the descent goes through
        // elements alone.
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcasecmp(node->name, BAD_CAST "img") == 0)
            out->append(propOf(node, "src"));
        collectImageSources(node->children, out);
    }
}

std::unique_ptr<xmlDoc, XmlDocFree> parseHtml(const QByteArray &utf8)
{
    // An empty input gives a null pointer, which the callers test in the same way as a failed
    // parse.
    if (utf8.isEmpty())
        return {};
    // The callers pass text encoded with toUtf8, so the encoding is stated here and does not
    // depend on a charset the page declares. NONET forbids network access, and RECOVER still
    // yields a tree for broken markup.
    return std::unique_ptr<xmlDoc, XmlDocFree>(htmlReadMemory(
        utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER
            | HTML_PARSE_NOBLANKS));
}

// Pictures in the HTML itself ("data:image/...;base64,..."): the only pictures of a foreign
// page that travel with the drag. Each source maps to its own PNG.
QList<std::pair<QString, QImage>> inlinePictures(const QString &html)
{
    QList<std::pair<QString, QImage>> out;
    auto doc = parseHtml(html.toUtf8());
    if (!doc)
        return out;
    QStringList sources;
    collectImageSources(xmlDocGetRootElement(doc.get()), &sources);
    // A picture used several times in a page is decoded once; the whole source string is the key.
    QSet<QString> seen;
    for (const QString &src : sources) {
        if (!src.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive) || seen.contains(src))
            continue;
        seen.insert(src);
        const int comma = src.indexOf(QLatin1Char(','));
        // The part before the comma must end in ";base64", as in "data:image/png;base64,". Data
        // written in percent-encoding is passed over, since fromBase64 would make nonsense of it.
        if (comma < 0 || !src.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
            continue;
        const QImage image = decodeImage(QByteArray::fromBase64(src.mid(comma + 1).toLatin1()));
        if (!image.isNull())
            out.append({src, image});
    }
    return out;
}

bool isWebAddress(const QUrl &url)
{
    // Web addresses are told apart from all other schemes here; fileAddresses and webAddresses
    // split a list by this one test.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The addresses of a URI list (RFC 2483: one a line, "#" lines are comments), or of a file
// manager's copied-files list, whose first line says "copy" or "cut".
QList<QUrl> addressesOf(const QByteArray &list, bool copiedFiles)
{
    QList<QUrl> out;
    const QList<QByteArray> lines = list.split('\n');
    // The first line of a copied-files list is the operation and not an address, so the walk
    // starts at 1.
    for (qsizetype i = copiedFiles ? 1 : 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of CRLF line ends left by the split at "\n".
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        // An entry without a scheme, such as a bare "notes.txt", cannot be told to be a file or a
        // web address and is skipped.
        if (url.isValid() && !url.scheme().isEmpty())
            out.append(url);
    }
    return out;
}

QList<QUrl> fileAddresses(const QList<QUrl> &addresses)
{
    // Addresses with other schemes than http and https stay in the list, so that readNamedFile can
    // answer them with a refusal instead of their vanishing without a message.
    QList<QUrl> out;
    for (const QUrl &url : addresses)
        if (!isWebAddress(url))
            out.append(url);
    return out;
}

QString tr(const char *text)
{
    // A free function has no class to supply a translation context, so "ReaderDrop" is given here.
    return QCoreApplication::translate("ReaderDrop", text);
}

// A name as a message shows it: on one line, its middle left out when it is long.
QString shownName(const QString &name)
{
    // A longer name is cut to exactly 60 characters: the first 30, the ellipsis and the last 29,
    // which keeps the extension in view. Line breaks in a name become spaces first.
    constexpr qsizetype kMost = 60;
    const QString line = name.simplified();
    return line.size() <= kMost ? line
                                : line.left(kMost / 2) + QChar(0x2026) + line.right(kMost / 2 - 1);
}

} // namespace

QString NamedFile::refusal() const
{
    using V = Verdict;
    // The shortened name hides the member for the rest of the method, so the messages cannot show
    // the full name by mistake.
    const QString name = shownName(this->name);
    switch (verdict) {
    // An empty answer means the file was accepted.
    case V::Picture:
    case V::Text:
        return {};
    case V::NotLocal:
        return tr("“%1” is not on this computer: only files on it can be added to a note").arg(name);
    case V::Missing:
        return tr("“%1” cannot be found").arg(name);
    case V::Folder:
        return tr("“%1” is a folder: only a picture or a text file can be added to a note").arg(name);
    case V::NotAFile:
        return tr("“%1” is not a regular file, so it is not read").arg(name);
    case V::Empty:
        return tr("“%1” is empty").arg(name);
    case V::PictureTooLarge:
        // The name and the number are passed in one arg call: in two chained calls a "%2" inside a
        // file name would be taken for the placeholder. The shift by 20 turns bytes into MB, and
        // the one by 10 below turns them into KB.
        return tr("“%1” is larger than %2 MB, too large to add").arg(name, QString::number(kFileLimit >> 20));
    case V::TextTooLong:
        return tr("“%1” is longer than %2 KB, too long to add as text").arg(name, QString::number(kTextFileLimit >> 10));
    case V::NotPictureOrText:
        return tr("“%1” is neither a picture nor a text file: only those can be added to a note").arg(name);
    case V::NotAPicture:
        return tr("“%1” cannot be read as a picture").arg(name);
    case V::NotUtf8:
        return tr("“%1” is not text in UTF-8").arg(name);
    case V::Unreadable:
        return tr("“%1” cannot be read").arg(name);
    }
    return {};
}

NamedFile readNamedFile(const QUrl &url)
{
    using V = NamedFile::Verdict;
    // The tests run from cheap to costly: address, kind of directory entry, type by name, size,
    // and just then the content. Each failure sets its verdict and returns, so picture or text is
    // filled in only after those tests have passed.
    NamedFile f;
    f.name = url.fileName();
    // "file://host/…" names another machine's file, whatever a local path of it would say.
    const QString host = url.host();
    // An empty host and "localhost" both mean this computer. Any other host is refused before the
    // path is looked at.
    if (!url.isLocalFile()
        || (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)) {
        // A remote address is shown whole, because its last part alone would not tell the user
        // where it points.
        f.name = url.toDisplayString();
        f.verdict = V::NotLocal;
        return f;
    }
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // An address ending in a slash has no file name. For a folder path such as "/home/notes/"
    // QFileInfo finds none either, so the message shows the path.
    if (f.name.isEmpty())
        f.name = info.fileName().isEmpty() ? path : info.fileName();
    if (!info.exists()) {
        f.verdict = V::Missing;
        return f;
    }
    if (info.isDir()) {
        f.verdict = V::Folder;
        return f;
    }
    // What exists but is neither a folder nor a regular file, such as a pipe or a device, ends
    // here, before anything opens it.
    if (!info.isFile()) {
        f.verdict = V::NotAFile;
        return f;
    }
    // The name says what kind of file it is; only an unknown kind is read to find out.
    static const QMimeDatabase types;
    // MatchExtension decides from the name without opening the file. isDefault below is true when
    // the extension is not known.
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const bool picture = type.name().startsWith(QLatin1String("image/"));
    const bool html = type.inherits(QStringLiteral("text/html"));
    // inherits also accepts types derived from plain text, so HTML and many source files count as
    // text.
    const bool text = type.inherits(QStringLiteral("text/plain"));
    const bool unknown = type.isDefault();
    // A known type that is neither, such as a zip archive, is refused without being read.
    if (!picture && !text && !unknown) {
        f.verdict = V::NotPictureOrText;
        return f;
    }
    // Tested before reading, so that an empty result further down can be taken as a failed read.
    if (info.size() == 0) {
        f.verdict = V::Empty;
        return f;
    }
    bool tooLarge = false;
    // An unknown kind may turn out to be a picture, so it is read under the limit for pictures;
    // the text limit is applied to it later, once decoding has failed.
    const QByteArray bytes = readDroppedFile(path, picture || unknown ? kFileLimit : kTextFileLimit,
                                             &tooLarge);
    if (tooLarge) {
        f.verdict = text ? V::TextTooLong : V::PictureTooLarge;
        return f;
    }
    if (bytes.isEmpty()) {
        f.verdict = V::Unreadable;
        return f;
    }
    if (picture || unknown) {
        f.picture = decodeImage(bytes);
        if (!f.picture.isNull()) {
            f.verdict = V::Picture;
            return f;
        }
        // A file named as a picture is not tried as text. An unknown one goes on to the text tests
        // below.
        if (picture) {
            f.verdict = V::NotAPicture;
            return f;
        }
        // An unknown file was read under the other limit, so its size has to be measured against
        // the text limit here.
        if (bytes.size() > kTextFileLimit) {
            f.verdict = V::NotPictureOrText;
            return f;
        }
    }
    QString decoded;
    if (!validUtf8(bytes, &decoded)) {
        // For an unknown name the bytes were the last hint, so it is reported as neither kind; a
        // file named as text gets the more exact reason.
        f.verdict = unknown ? V::NotPictureOrText : V::NotUtf8;
        return f;
    }
    // A page's words, not its markup, scripts or styles.
    f.text = html ? QlBookNote::processPlainText(safeHtml(decoded)).trimmed() : decoded;
    // Text of nothing but whitespace is reported as empty. The trim is for this test alone: a
    // plain text file keeps its own spacing and final line break.
    f.verdict = f.text.trimmed().isEmpty() ? V::Empty : V::Text;
    return f;
}

QList<QUrl> namedFiles(const QMimeData *mime)
{
    if (!mime)
        return {};
    // The URI list takes precedence. If it holds web addresses alone, the result is empty and the
    // copied-files list is not consulted.
    if (mime->hasFormat(kUriList))
        return fileAddresses(addressesOf(mime->data(kUriList), false));
    if (mime->hasFormat(kCopiedFiles))
        return fileAddresses(addressesOf(mime->data(kCopiedFiles), true));
    return {};
}

QList<QUrl> namedFiles(const QVariantMap &item)
{
    // Works like the overload for QMimeData, but on one item whose keys must already be
    // normalised, as sourcesFromInfo leaves them.
    if (item.contains(kUriList))
        return fileAddresses(addressesOf(bytesOf(item.value(kUriList)), false));
    if (item.contains(kCopiedFiles))
        return fileAddresses(addressesOf(bytesOf(item.value(kCopiedFiles)), true));
    return {};
}

QStringList webAddresses(const QMimeData *mime)
{
    QStringList out;
    // Reads the URI list alone; a null `mime` gives an empty list.
    if (mime && mime->hasFormat(kUriList))
        for (const QUrl &url : addressesOf(mime->data(kUriList), false))
            if (isWebAddress(url))
                out.append(url.toString());
    return out;
}

QString refusalSummary(const QStringList &refusals)
{
    if (refusals.isEmpty())
        return {};
    if (refusals.size() == 1)
        return refusals.first();
    // The first reason stands for all of them: three refusals give the first text followed by
    // "(and 2 more files left out)". One further file has its own sentence so that both forms can
    // be translated.
    const qsizetype more = refusals.size() - 1;
    return more == 1 ? tr("%1 (and 1 more file left out)").arg(refusals.first())
                     : tr("%1 (and %2 more files left out)").arg(refusals.first(), QString::number(more));
}

QImage decodeImage(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit counts the decoded pixels in MB, not the size of the input, because a small
    // compressed file can unfold into a huge picture. Beyond it read() returns a null image, as it
    // does for data it cannot decode.
    reader.setAllocationLimit(kImageLimitMb);
    // Applies the orientation stored in a photograph, so it is not shown lying on its side.
    reader.setAutoTransform(true);
    return reader.read();
}

QByteArray readDroppedFile(const QString &path, qint64 limit, bool *tooLarge)
{
    // The flag is cleared first, so a caller can rely on it after each return. An empty result
    // with the flag unset means the file was missing, not regular, unreadable or empty.
    if (tooLarge)
        *tooLarge = false;
    const QFileInfo info(path);
    // Regular files only: no devices, pipes or sockets, which could block or never end.
    if (!info.exists() || !info.isFile())
        return {};
    if (info.size() > limit) {
        if (tooLarge)
            *tooLarge = true;
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than allowed is enough to notice that the file has grown, without reading all
    // of it: with a limit of 10, a file now 12 long gives 11 bytes and is refused.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) { // grew since it was measured
        if (tooLarge)
            *tooLarge = true;
        return {};
    }
    return bytes;
}

QString safeHtml(const QString &html, const std::function<QString(const QString &)> &pictureHash)
{
    // The HTML is parsed into a tree, cleaned there and written out again, so the result is built
    // from nodes that were examined and not from edited text.
    auto doc = parseHtml(html.toUtf8());
    if (!doc)
        return {};
    xmlNode *root = xmlDocGetRootElement(doc.get());
    xmlNode *body = findElement(root, "body");
    // Without a body element the root takes its place, and its children are cleaned and written
    // instead.
    if (!body)
        body = root;
    if (!body)
        return {};
    cleanChildren(body, pictureHash);
    std::unique_ptr<xmlBuffer, XmlBufFree> buffer(xmlBufferCreate());
    if (!buffer)
        return {};
    // Writing the children one by one leaves the body tag itself out, so the result is a fragment
    // that can be placed inside a note.
    for (xmlNode *child = body->children; child; child = child->next)
        htmlNodeDump(buffer.get(), doc.get(), child);
    return QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

Styled styledFromHtml(const QString &html)
{
    if (html.isEmpty())
        return {};
    // Qt's reader would load pictures and style sheets it names: it reads a safe copy, in a
    // document that loads nothing.
    NoLoadDocument document;
    // The HTML reaches styledFrom by way of a QTextDocument, so styles Qt's reader does not know
    // are lost in the resulting runs.
    document.setHtml(safeHtml(html));
    return styledFrom(fromTextDocument(document));
}

Styled styledFromRtf(const QByteArray &rtf)
{
    // Input that cannot be read as RTF gives a default Styled. convert tests `ok` before using the
    // other fields.
    Result<AttributedString> text = Rtf::read(rtf);
    if (!text)
        return {};
    return styledFrom(text.value());
}

QString currentScheme(const QString &text)
{
    QString s = text;
    // Brings both spellings of the scheme to one, so the patterns in findNoteAddress need to know
    // just that one. An address already in the second form does not contain the first and stays
    // unchanged.
    s.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
    return s;
}

QString findNoteAddress(const QString &text, AddressKind kind)
{
    // The slash after the word separates the kinds: "note/" does not match inside "notecut/" or
    // "noteref/". The closing word boundary leaves out punctuation after an address.
    static const QRegularExpression link(QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    static const QRegularExpression cut(QStringLiteral("\\bcorvanelle3app://notecut/[a-zA-Z0-9\\-\\$]+\\b"));
    static const QRegularExpression copy(QStringLiteral("\\bcorvanelle3app://notecopy/[a-zA-Z0-9\\-\\$]+\\b"));
    static const QRegularExpression ref(QStringLiteral("\\bcorvanelle3app://noteref/[a-zA-Z0-9\\-\\$]+\\b"));
    const QRegularExpression *re = kind == AddressKind::Link ? &link
                                   : kind == AddressKind::Cut ? &cut
                                   : kind == AddressKind::Copy ? &copy
                                                               : &ref;
    const QRegularExpressionMatch m = re->match(currentScheme(text));
    if (!m.hasMatch())
        return {};
    const QString found = m.captured(0);
    return found.mid(found.lastIndexOf(QLatin1Char('/')) + 1);
}

// Accepts two forms of drag information. An item list under "draggingItems" wins and is copied as
// given; otherwise the pasteboard object is taken apart. With neither, the empty Sources is
// returned.
Sources sourcesFromInfo(const QVariantMap &info)
{
    Sources s;
    const QVariant given = info.value(QStringLiteral("draggingItems"));
    if (given.isValid()) {
        // Item lists are built in this process from its own notes and map ink.
        s.own = true;
        const QVariantMap d = given.toMap();
        for (const QVariant &v : d.value(QStringLiteral("images")).toList())
            if (v.canConvert<QImage>())
                s.images.append(v.value<QImage>());
        for (const QVariant &v : d.value(QStringLiteral("strings")).toList())
            s.strings.append(v.toString());
        for (const QVariant &v : d.value(QStringLiteral("items")).toList())
            s.items.append(normalisedItem(v.toMap()));
        return s;
    }
    auto *mime = qobject_cast<const QMimeData *>(
        info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    if (!mime)
        return s;
    // The data counts as our own if it has our item class or if the drag carries a local context
    // object; either one is enough.
    s.own = qobject_cast<const QlPasteboardItems *>(mime) != nullptr
        || info.value(QStringLiteral("draggingLocalContext")).value<QObject *>() != nullptr;
    for (const QVariantMap &item : draggingItems(info, true))
        s.items.append(normalisedItem(item));
    const bool itemised = qobject_cast<const QlPasteboardItems *>(mime) != nullptr;
    for (const QVariantMap &item : s.items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it)
            if (it.key().startsWith(QLatin1String("image/"))) {
                // An item may offer the same picture in several formats. The first entry in key
                // order that decodes is taken and the others are skipped, so an item adds at most
                // one picture.
                const QImage image = decodeImage(bytesOf(it.value()));
                if (!image.isNull()) {
                    s.images.append(image);
                    break;
                }
            }
        // Our own items keep their strings apart.
        if (itemised)
            for (auto it = item.cbegin(); it != item.cend(); ++it)
                if (it.key().startsWith(QLatin1String("text/plain"))) {
                    // The key is matched by its beginning, so "text/plain;charset=utf-8" counts as
                    // well. One string is taken from each item.
                    s.strings.append(QString::fromUtf8(bytesOf(it.value())));
                    break;
                }
    }
    // Pasteboards of other classes give a single string for the whole drag, from the first source
    // that has one: the text, the words of the HTML, then the web addresses.
    if (!itemised) {
        QString text = mime->hasText() ? mime->text() : QString();
        // A web page copied as HTML alone still has words to paste when it is not styled
        // enough to become a rich comment.
        if (text.isEmpty() && mime->hasHtml())
            text = QlBookNote::processPlainText(mime->html()).trimmed();
        // A web address copied alone pastes as its text.
        if (text.isEmpty())
            text = webAddresses(mime).join(QLatin1Char('\n'));
        if (!text.isEmpty())
            s.strings.append(text);
    }
    return s;
}

Converted convert(const Sources &sources, const StoreMedia &storeMedia)
{
    Converted out;
    // Tells whether pictures were already gathered. If so, the page and single-picture branches
    // are skipped, and those pictures are used at the end if no item gave an object.
    const bool noImages = sources.images.isEmpty();
    const QString bindType = dropMime("com.ambrex.quillon.drawingBind");
    const QString linkType = dropMime("com.ambrex.quillon.highlightLink");
    const QString archiveType = dropMime("com.apple.webarchive");

    // Encodes the picture, offers it to the callback and returns its hash. The hash is returned
    // even when no callback is set, so the HTML can refer to the picture in both cases.
    auto storePicture = [&](const QImage &image) {
        QByteArray png;
        const QString hash = pngHash(image, &png);
        if (storeMedia)
            storeMedia(png, hash);
        return hash;
    };

    for (const QVariantMap &item : sources.items) {
        // Files: each its picture or its text, or the reason it gives nothing.
        if (const QList<QUrl> files = namedFiles(item); !files.isEmpty()) {
            // Set even if all the files are refused, because it also keeps the strings from being
            // added at the end. Refusals are collected, and the files after them are still read.
            out.filesNamed = true;
            for (const QUrl &url : files) {
                const NamedFile file = readNamedFile(url);
                if (file.verdict == NamedFile::Verdict::Picture)
                    out.objects.append(file.picture);
                else if (file.verdict == NamedFile::Verdict::Text)
                    out.objects.append(file.text);
                else
                    out.refusedFiles.append(file.refusal());
            }
            continue;
        }
        if (item.contains(bindType)) {
            // Bound drawings go into their own list and do not count as objects, so the fallbacks
            // at the end may still add pictures or strings.
            out.boundDrawings.append(bytesOf(item.value(bindType)));
            continue;
        }
        // Map ink travels as a picture item whose bytes are a drawing, not an image.
        if (const auto ink = item.constFind(kPictureItem); ink != item.cend()) {
            const std::optional<ink::InkDrawing> d = ink::InkDrawing::fromBytes(bytesOf(*ink));
            // Bytes that are not a drawing, or one without width, let the item go on to the cases
            // below, where it may still prove to be an ordinary picture.
            if (d && d->bounds().width() > 0) {
                out.objects.append(QVariant::fromValue(*d));
                out.drawingDropped = true;
                continue;
            }
        }
        if (item.contains(linkType)) {
            out.objects.append(QString::fromUtf8(bytesOf(item.value(linkType))));
            out.linkDropped = true;
            continue;
        }

        // A web page: its HTML with the pictures that travel with it.
        QString archiveHtml;
        if (noImages) {
            QList<std::pair<QString, QImage>> pictures;
            const QVariant archive = item.value(archiveType);
            // An archive arrives as nested maps: the main resource gives the HTML, if its type is
            // exactly text/html, and the subresources that decode as images give the pictures with
            // their addresses. Without an archive, plain HTML brings just its inline pictures.
            if (archive.typeId() == QMetaType::QVariantMap) {
                const QVariantMap a = archive.toMap();
                const QVariantMap main = a.value(QStringLiteral("WebMainResource")).toMap();
                if (main.value(QStringLiteral("WebResourceMIMEType")).toString() == kHtml)
                    archiveHtml = QString::fromUtf8(bytesOf(main.value(QStringLiteral("WebResourceData"))));
                for (const QVariant &v : a.value(QStringLiteral("WebSubresources")).toList()) {
                    const QVariantMap r = v.toMap();
                    if (!r.value(QStringLiteral("WebResourceMIMEType")).toString().startsWith(QLatin1String("image/")))
                        continue;
                    const QImage image = decodeImage(bytesOf(r.value(QStringLiteral("WebResourceData"))));
                    if (!image.isNull())
                        pictures.append({r.value(QStringLiteral("WebResourceURL")).toString(), image});
                }
            } else if (item.contains(kHtml)) {
                archiveHtml = QString::fromUtf8(bytesOf(item.value(kHtml)));
                pictures = inlinePictures(archiveHtml);
            }
            QList<std::pair<QString, QString>> stored; // address -> hash
            // Lists each picture that was stored, in the same order as `stored`, including those
            // the HTML turns out not to mention.
            QVariantList medialst;
            for (const auto &[address, image] : pictures) {
                const QString hash = storePicture(image);
                stored.append({address, hash});
                medialst.append(QVariantMap{{QStringLiteral("hash"), hash},
                                            {QStringLiteral("type"), kPng}});
            }
            if (!stored.isEmpty()) {
                // The lookup safeHtml calls for each img element. The first stored picture that
                // matches gives the hash; no match gives an empty string, which removes the
                // element.
                auto pair = [&stored](const QString &src) -> QString {
                    for (const auto &[address, hash] : stored) {
                        if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                            // A data address contains the picture itself, so it has to match in
                            // full; searching it for a file name would mean nothing.
                            if (src == address)
                                return hash;
                            continue;
                        }
                        // Other addresses pair by file name: a picture stored from "img/cat.png"
                        // is found for a src of "../cat.png?w=200". The name comes out of QUrl
                        // decoded, as cleanChildren decodes the src. An empty name must be
                        // excluded because each string contains it.
                        const QString last = QUrl(address).fileName();
                        if (!last.isEmpty() && src.contains(last))
                            return hash;
                    }
                    return {};
                };
                const QString html = safeHtml(archiveHtml, pair);
                out.objects.append(QVariantMap{{QStringLiteral("html"), html},
                                               {QStringLiteral("medialst"), medialst},
                                               {QStringLiteral("text"), QlBookNote::processPlainText(html)}});
                out.richTextDropped = true;
                continue;
            }
            // HTML without RTF or stored pictures becomes a rich comment if it has more than one
            // style run. Uniform text goes on, and can still arrive as a plain string at the end.
            // The runs decide, but the HTML kept is the cleaned page and not Qt's rendering of it.
            if (!item.contains(kRtf) && !item.contains(kRtfAlt) && !archiveHtml.isEmpty()) {
                const Styled styled = styledFromHtml(archiveHtml);
                if (styled.ok && styled.runs > 1) {
                    const QString html = safeHtml(archiveHtml);
                    out.objects.append(QVariantMap{{QStringLiteral("html"), html},
                                                   {QStringLiteral("rtf"), styled.rtf},
                                                   {QStringLiteral("text"), QlBookNote::processPlainText(html)}});
                    out.richTextDropped = true;
                    continue;
                }
            }
        }

        // Styled text.
        const QString rtfKey = item.contains(kRtf) ? kRtf : kRtfAlt;
        if (item.contains(rtfKey)) {
            // If the item also brought HTML, the styling is taken from that, and the RTF handed on
            // is written anew from it; the item's own RTF is read when there is no HTML.
            const Styled styled = !archiveHtml.isEmpty() ? styledFromHtml(archiveHtml)
                                                        : styledFromRtf(bytesOf(item.value(rtfKey)));
            // Text in a single style gives no object here, so its words come from the plain
            // strings, as long as nothing else was added.
            if (styled.ok && styled.runs > 1 && !styled.rtf.isEmpty() && !styled.html.isEmpty()) {
                out.objects.append(QVariantMap{{QStringLiteral("html"), styled.html},
                                               {QStringLiteral("rtf"), styled.rtf},
                                               {QStringLiteral("text"), styled.text}});
                out.richTextDropped = true;
                continue;
            }
        }
        // The platform's drawing type has no reader here: it yields nothing.
        if (noImages) {
            // Ends the loop after the first entry that decodes, so a picture offered as both JPEG
            // and PNG is added once.
            bool added = false;
            for (auto it = item.cbegin(); it != item.cend() && !added; ++it) {
                if (!it.key().startsWith(QLatin1String("image/")))
                    continue;
                const QImage image = decodeImage(bytesOf(it.value()));
                if (!image.isNull()) {
                    out.objects.append(image);
                    added = true;
                }
            }
        }
    }
    // The fallbacks look at the whole drop, not at one item: a single object from any item rules
    // out the loose pictures, and a picture added here in turn rules out the strings.
    if (out.objects.isEmpty())
        for (const QImage &image : sources.images)
            out.objects.append(image);
    // The text beside a file manager's copy is the files' names, not something to add.
    if (out.objects.isEmpty() && !out.filesNamed)
        for (const QString &s : sources.strings)
            out.objects.append(s);
    return out;
}

} // namespace ReaderDrop
