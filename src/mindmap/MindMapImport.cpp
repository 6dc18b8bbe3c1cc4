// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapImport.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/UndoManager.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <minizip/unzip.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

// Turns a zipped mind map into linked notes of one notebook. ArchiveReader lists the archive and
// reads entries into memory, readDocument flattens the XML into numbered topics and relationships,
// and markedParts sorts a topic's notes into title, excerpt and comments. importFromFile drives
// them in that order, and changes the store only after the notebook, the archive and the document
// have been accepted. It makes all notes before it links them, because a relationship may name a
// topic anywhere in the tree.
Q_DECLARE_LOGGING_CATEGORY(lcMindMap)

namespace mindmap {

namespace {

// The upper byte of an entry's "version" field names the system that wrote it, 3 being Unix. For
// those entries the upper 16 bits of the external attributes are a Unix mode, whose file type the
// two masks below pick out.
constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeFile = 0100000;
const QString kArchivePrefix = QStringLiteral("mmarch://");
// Marks a map whose relationships each stand for one note's link (see MindMapExport).
const QString kOneWayLinksUri = QStringLiteral("corvanelle3app://map/one-way-links");

// minizip hands out an untyped pointer that has to go back to unzClose. As the deleter of m_zip
// this closes the archive on early returns too.
struct UnzCloser
{
    void operator()(void *file) const
    {
        if (file)
            unzClose(file);
    }
};

// The entries of a zip archive, read one at a time into memory within the limits.
class ArchiveReader
{
public:
    // Lists the archive without unpacking anything: names and positions go to m_entries, and
    // entries turned away go to `refused`, which may be filled even when the result is false. An
    // archive with no entries still opens; the import then stops when it finds no document.
    bool open(const QString &path, const MapImportLimits &limits, QStringList &refused)
    {
        m_limits = limits;
        m_zip.reset(unzOpen64(QFile::encodeName(path).constData()));
        if (!m_zip)
            return false;
        int count = 0;
        // The loop ends on any code other than UNZ_OK, so the end of the list and a failed step
        // both stop it and keep the entries found so far.
        for (int rc = unzGoToFirstFile(m_zip.get()); rc == UNZ_OK;
             rc = unzGoToNextFile(m_zip.get())) {
            // Folders and refused entries count too, as this comes before they are skipped. With
            // maxEntries 3, the fourth entry of any kind fails the whole open.
            if (++count > m_limits.maxEntries) {
                qCWarning(lcMindMap) << "map archive: more than" << m_limits.maxEntries
                                     << "entries";
                return false;
            }
            unz_file_info64 info{};
            char name[4096];
            if (unzGetCurrentFileInfo64(m_zip.get(), &info, name, sizeof name, nullptr, 0,
                                        nullptr, 0) != UNZ_OK)
                return false;
            const QString entry = QString::fromUtf8(name);
            // For example, a symbolic link with mode 0120777 gives 0120000 here and is refused,
            // while a file with mode 0100644 gives 0100000 and passes. A mode of 0 means no type
            // was recorded and passes as well.
            const unsigned long mode = (info.external_fa >> 16) & kTypeMask;
            const bool unixEntry = (info.version >> 8) == kHostUnix;
            // Only plain files: links and devices are never read.
            if ((unixEntry && mode != 0 && mode != kTypeFile) || entry.endsWith(QLatin1Char('/'))) {
                if (!entry.endsWith(QLatin1Char('/')))
                    refused << entry;
                continue;
            }
            if (!plainEntryName(entry)) {
                refused << entry;
                continue;
            }
            unz64_file_pos pos{};
            unzGetFilePos64(m_zip.get(), &pos);
            // The position lets read() jump straight to the entry instead of searching the archive
            // by name. When two entries share a name, the later one replaces the earlier.
            m_entries.insert(entry, {pos, qint64(info.uncompressed_size)});
        }
        return true;
    }

    // A name that stays inside the archive: relative, without "." or ".." parts or
    // backslashes.
    static bool plainEntryName(const QString &name)
    {
        // The test on the second character catches drive names such as "C:x".
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
            name.contains(QLatin1Char('\\')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
            return false;
        // Empty parts are kept by the split on purpose: "a//b" gives "a", "" and "b", and the
        // empty one refuses the name.
        for (const QString &part : name.split(QLatin1Char('/')))
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
                return false;
        return true;
    }

    // Unpacks one listed entry, or returns nothing when it is unknown, over a limit, damaged or
    // unreadable. Only names that open() accepted can be found here.
    std::optional<QByteArray> read(const QString &name)
    {
        const auto it = m_entries.constFind(name);
        // The declared size is checked first, so an entry that admits to being too large costs no
        // unpacking. With a total limit of 100 bytes and 70 already read, an entry declaring 31 is
        // turned down and one declaring 30 goes on.
        if (it == m_entries.cend() || it->size > m_limits.maxEntryBytes ||
            it->size > m_limits.maxTotalBytes - m_total)
            return std::nullopt;
        unz64_file_pos pos = it->pos;
        if (unzGoToFilePos64(m_zip.get(), &pos) != UNZ_OK ||
            unzOpenCurrentFile(m_zip.get()) != UNZ_OK)
            return std::nullopt;
        QByteArray bytes;
        char buffer[65536];
        int n = 0;
        // The header's size is not trusted: reading stops at the limits whatever it says.
        while ((n = unzReadCurrentFile(m_zip.get(), buffer, sizeof buffer)) > 0) {
            // Tested before the append, so `bytes` never grows past either limit, not even by one
            // buffer.
            if (bytes.size() + n > m_limits.maxEntryBytes ||
                m_total + bytes.size() + n > m_limits.maxTotalBytes) {
                unzCloseCurrentFile(m_zip.get());
                return std::nullopt;
            }
            bytes.append(buffer, n);
        }
        // minizip reports a checksum mismatch only when the fully read entry is closed, so the
        // result of the close decides whether the bytes count.
        const bool crcOk = unzCloseCurrentFile(m_zip.get()) == UNZ_OK;
        if (n < 0 || !crcOk)
            return std::nullopt;
        // Only successful reads use up the total. Reading the same entry twice would count twice;
        // the import avoids that for pictures by caching their hashes.
        m_total += bytes.size();
        return bytes;
    }

private:
    struct Entry
    {
        unz64_file_pos pos;
        qint64 size = 0;
    };
    std::unique_ptr<void, UnzCloser> m_zip;
    QHash<QString, Entry> m_entries;
    MapImportLimits m_limits;
    qint64 m_total = 0;
};

// One topic of the tree. `children` holds indexes into MapDocument::topics, not pointers, because
// that vector moves its elements as it grows. `hasText` tells an empty text from a missing one.
struct Topic
{
    QString oid;
    bool hasText = false;
    QString text;
    QString imageUri;
    QString notesXhtml;
    std::vector<int> children;
};

struct MapDocument
{
    std::vector<Topic> topics; // topics[0] is the central topic when there is one
    std::vector<QStringList> relationships; // per relationship: the OIdRef of each group
    // The map says each relationship is one note's link to another (this program's export
    // writes one relationship per link), not a link both ways.
    bool oneWayLinks = false;
};

// Reads the topic tree and relationships in one pass over the tokens, keeping its own stack
// of open elements. A document type declaration refuses the document: map files have none,
// and entities are how expansion attacks come in.
std::optional<MapDocument> readDocument(const QByteArray &xml, int maxTopics)
{
    QXmlStreamReader reader(xml);
    // With namespace processing off, names are compared as written, prefix included. A document
    // that binds other prefixes to the same namespaces yields no topics.
    reader.setNamespaceProcessing(false);
    MapDocument doc;
    QStringList path;           // qualified names of the open elements
    // An entry of -1 keeps the stack in step with the open ap:Topic elements. Without it, the text
    // of a topic left out would land on the topic around it.
    std::vector<int> topicStack; // index of the topic each open ap:Topic made, or -1
    bool centralSeen = false;
    // Capturing the inner XML of a notes element.
    int captureDepth = -1;
    int captureTopic = -1;
    QString captured;
    std::unique_ptr<QXmlStreamWriter> writer;

    // Matches only the end of the path, so it holds at any depth of the tree. Callers that need
    // one fixed place also test path.size().
    auto under = [&](std::initializer_list<const char *> tail) {
        // Whether the open elements end with `tail` (the element just opened included).
        if (path.size() < qsizetype(tail.size()))
            return false;
        qsizetype i = path.size() - qsizetype(tail.size());
        for (const char *name : tail)
            if (path.at(i++) != QLatin1String(name))
                return false;
        return true;
    };
    auto currentTopic = [&]() -> int {
        return topicStack.empty() ? -1 : topicStack.back();
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            qCWarning(lcMindMap) << "map document: document types and entities are not read";
            return std::nullopt;
        }
        // While a notes element is open its tokens are copied and not interpreted. For the central
        // topic the notes element sits at depth 5: an inner <html> raises the path to 6 and its
        // end tag returns it to 5, so the next end tag met at depth 5 is that of the notes
        // element.
        if (captureDepth >= 0) {
            if (token == QXmlStreamReader::EndElement && path.size() == captureDepth) {
                writer.reset();
                doc.topics[size_t(captureTopic)].notesXhtml = captured;
                // No `continue` here: the end tag falls through to the general handling below,
                // which takes the notes element off the path.
                captureDepth = -1;
            } else {
                writer->writeCurrentToken(reader);
                if (token == QXmlStreamReader::StartElement)
                    path << reader.qualifiedName().toString();
                else if (token == QXmlStreamReader::EndElement)
                    path.removeLast();
                continue;
            }
        }
        if (token == QXmlStreamReader::StartElement) {
            path << reader.qualifiedName().toString();
            const QXmlStreamAttributes attrs = reader.attributes();
            if (path.size() == 2 && path.last() == QLatin1String("cor:Custom") &&
                attrs.value(QStringLiteral("Uri")) == kOneWayLinksUri) {
                // Found directly below the root. It may stand before or after the relationships,
                // since it is looked at only once the whole document has been read.
                doc.oneWayLinks = true;
            } else if (path.last() == QLatin1String("ap:Topic")) {
                const bool central = path.size() == 3 && under({"ap:OneTopic", "ap:Topic"}) &&
                                     !centralSeen;
                // The parent must itself have been kept. Below a topic with index -1 nothing is
                // taken, so a skipped topic loses its whole subtree.
                const bool child = under({"ap:Topic", "ap:SubTopics", "ap:Topic"}) &&
                                   currentTopic() >= 0;
                int index = -1;
                // Past maxTopics the document is still read, only without the extra topics. With a
                // limit of 2, the central topic gets 0, its first subtopic 1 and the second
                // subtopic -1.
                if ((central || child) && int(doc.topics.size()) < maxTopics) {
                    index = int(doc.topics.size());
                    Topic t;
                    t.oid = attrs.value(QStringLiteral("OId")).toString();
                    if (central) {
                        centralSeen = true;
                    } else {
                        // The index is handed out before the descendants are read, so a parent's
                        // number is lower than its children's, and `children` keeps the order of
                        // the file.
                        doc.topics[size_t(currentTopic())].children.push_back(index);
                    }
                    doc.topics.push_back(std::move(t));
                }
                topicStack.push_back(index);
            } else if (under({"ap:Topic", "ap:Text"}) && currentTopic() >= 0) {
                if (attrs.hasAttribute(QStringLiteral("PlainText"))) {
                    Topic &t = doc.topics[size_t(currentTopic())];
                    t.hasText = true;
                    t.text = attrs.value(QStringLiteral("PlainText")).toString();
                }
            } else if (under({"ap:Topic", "ap:OneImage", "ap:Image", "ap:ImageData", "cor:Uri"}) &&
                       currentTopic() >= 0) {
                doc.topics[size_t(currentTopic())].imageUri =
                    reader.readElementText(QXmlStreamReader::SkipChildElements);
                // readElementText has already consumed the end tag, so the loop will not see it;
                // the name has to come off the path here or all later depths would be one too
                // high.
                path.removeLast();
            } else if (under({"ap:Topic", "ap:NotesGroup", "ap:NotesXhtmlData"}) &&
                       currentTopic() >= 0) {
                captureDepth = int(path.size());
                captureTopic = currentTopic();
                captured.clear();
                writer = std::make_unique<QXmlStreamWriter>(&captured);
            } else if (path.size() == 3 && under({"ap:Relationships", "ap:Relationship"})) {
                doc.relationships.emplace_back();
            } else if (path.size() == 4 &&
                       under({"ap:Relationships", "ap:Relationship", "ap:ConnectionGroup"}) &&
                       !doc.relationships.empty()) {
                // Adds an empty place for the group, which its object reference fills in below. A
                // group without a reference stays empty, so the positions of the two ends hold and
                // the import can skip the pair.
                doc.relationships.back() << QString();
            } else if (under({"ap:Relationship", "ap:ConnectionGroup", "ap:Connection",
                              "ap:ObjectReference"}) &&
                       path.size() == 6 && !doc.relationships.empty() &&
                       !doc.relationships.back().isEmpty()) {
                doc.relationships.back().last() = attrs.value(QStringLiteral("OIdRef")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!path.isEmpty()) {
                if (path.last() == QLatin1String("ap:Topic") && !topicStack.empty())
                    topicStack.pop_back();
                path.removeLast();
            }
        }
    }
    // Malformed or cut-off XML refuses the document as a whole, even if topics were read before
    // the error.
    if (reader.hasError()) {
        qCWarning(lcMindMap).noquote() << "map document:" << reader.errorString();
        return std::nullopt;
    }
    return doc;
}

// The parts of a note that a topic's notes hold when this program's map export wrote them:
// each paragraph marked with the part it holds, the part that is the topic's text left as an
// empty paragraph in its place. Notes without the marks (any other map) are read as one
// rich-text comment.
struct MarkedParts
{
    // Set once at least one paragraph had a recognised mark. While it is false the caller ignores
    // the other fields.
    bool marked = false;
    bool textIsTitle = true; // the topic's text is the note's title
    std::optional<QString> title, excerpt;
    QStringList comments; // in order
};

// Collects the marked paragraphs in their order. A repeated title or excerpt replaces the earlier
// one, while comments add up.
MarkedParts markedParts(const QString &xhtml, const Topic &topic)
{
    MarkedParts parts;
    if (!xhtml.contains(QLatin1String("corvanelle-")))
        return parts;
    QXmlStreamReader reader(xhtml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != QLatin1String("p"))
            continue;
        const QStringList classes = reader.attributes().value(QStringLiteral("class")).toString().split(
            QLatin1Char(' '), Qt::SkipEmptyParts);
        // Takes the text of nested elements too and moves the reader past the paragraph's end tag.
        QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        // The question mark comes along with a second class naming the part. For a topic with the
        // text "Why?", an empty paragraph classed "corvanelle-excerpt corvanelle-question" gives
        // the excerpt "Why?", and the topic's text is then not used as the title.
        if (classes.contains(QLatin1String("corvanelle-question"))) {
            parts.textIsTitle = false;
            text = topic.hasText ? topic.text : QString();
        }
        if (classes.contains(QLatin1String("corvanelle-title"))) {
            parts.title = text;
        } else if (classes.contains(QLatin1String("corvanelle-excerpt"))) {
            parts.excerpt = text;
        } else if (classes.contains(QLatin1String("corvanelle-comment")) ||
                   classes.contains(QLatin1String("corvanelle-linked"))) {
            parts.comments << text;
        } else {
            continue;
        }
        parts.marked = true;
    }
    // Notes that merely end early keep the parts found. After any other error all of them are
    // dropped, so the caller falls back to one rich comment holding the full notes.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return MarkedParts();
    return parts;
}

// Decodes from memory, with the format found by QImageReader. The limit concerns the decoded
// image, not the packed bytes: a small file that would unfold beyond maxMegabytes gives a null
// image, as damaged data does.
QImage decodePicture(const QByteArray &bytes, int maxMegabytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(maxMegabytes);
    return reader.read();
}

} // namespace

// Builds the notes in one undo group. The early returns all come before that group is opened, so a
// refused map leaves the store unchanged and the group is closed again at the end.
MapImportResult MindMapImportTool::importFromFile(const QString &path, const QString &topicid,
                                                  QlModelTool *tool, const MapImportLimits &limits)
{
    MapImportResult result;
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return result;
    ArchiveReader archive;
    if (!archive.open(path, limits, result.refused))
        return result;
    QlTopic *notebook = tool->getTopicFromId(topicid);
    if (!notebook)
        return result;
    const std::optional<QByteArray> xml = archive.read(QStringLiteral("Document.xml"));
    if (!xml)
        return result;
    const std::optional<MapDocument> doc = readDocument(*xml, limits.maxTopics);
    if (!doc || doc->topics.empty())
        return result;
    const QString bookmd5 = notebook->localbookmd5();

    store::UndoManager *undo = context->undoManager();
    if (undo) {
        undo->beginUndoGrouping();
        undo->setActionName(QStringLiteral("importMindmap"));
    }
    // Every topic gets its identifier first, so a parent can list its children's.
    std::vector<QString> ids(doc->topics.size());
    // Leads from the document's own topic ids to the new note ids, for the relationships. Topics
    // without an id cannot be linked to, and of two with the same id the later one wins.
    QHash<QString, QString> idMap;
    for (size_t i = 0; i < doc->topics.size(); ++i) {
        ids[i] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!doc->topics[i].oid.isEmpty())
            idMap.insert(doc->topics[i].oid, ids[i]);
    }
    // An empty hash records a picture that could not be used. A picture shared by several topics
    // is thus read once, counted once against the total and refused at most once.
    QHash<QString, QString> pictureHashes; // entry name -> media hash
    QHash<QString, QSizeF> pictureSizes;
    QHash<QString, QlBookNote *> made;
    // Taken once, so that all notes of the import carry the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // File order, depth first: topics were numbered in that order.
    for (size_t i = 0; i < doc->topics.size(); ++i) {
        const Topic &t = doc->topics[i];
        auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
        if (!note)
            continue;
        note->setNoteid(ids[i]);
        note->setTopicid(topicid);
        note->setBookmd5(bookmd5);
        note->setHighlight_style(QStringLiteral("quills-annotation0"));
        note->setHighlight_date(now);
        note->setNote_date(now);
        const MarkedParts marked = markedParts(t.notesXhtml, t);
        if (marked.marked) {
            // The topic's text takes precedence over a title paragraph, as the export leaves that
            // paragraph empty when the topic shows the title. The title paragraph counts only when
            // the text stands for another part or is missing.
            if (marked.textIsTitle && t.hasText)
                note->setNotetitle(QlNoteMarkup::makeTitle(t.text));
            else if (marked.title)
                note->setNotetitle(QlNoteMarkup::makeTitle(*marked.title));
            if (marked.excerpt)
                note->setHighlight_text(*marked.excerpt);
        } else if (t.hasText) {
            note->setNotetitle(QlNoteMarkup::makeTitle(t.text));
        }
        QVariantList comments;
        if (t.imageUri.startsWith(kArchivePrefix)) {
            const QString entry = t.imageUri.mid(kArchivePrefix.size());
            if (!pictureHashes.contains(entry)) {
                std::optional<QByteArray> bytes;
                if (ArchiveReader::plainEntryName(entry))
                    bytes = archive.read(entry);
                const QImage image = bytes ? decodePicture(*bytes, limits.maxImageMegabytes) : QImage();
                if (image.isNull()) {
                    result.refused << t.imageUri;
                    pictureHashes.insert(entry, QString());
                } else {
                    const QByteArray png = Archive::imagePng(image);
                    // The hash is that of the re-encoded picture, not of the archived bytes, so it
                    // matches what is stored under it. Media already present under the hash are
                    // not written again.
                    const QString hash = QlDocIdentity::dataMD5(png);
                    if (!tool->hasMedia(hash))
                        tool->setMediaForHash(png, hash);
                    pictureHashes.insert(entry, hash);
                    pictureSizes.insert(entry, QSizeF(image.size()));
                }
            }
            // Read back from the cache, so topics that reuse a picture take the same path as the
            // first one.
            if (const QString hash = pictureHashes.value(entry); !hash.isEmpty())
                comments << QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                                        {QStringLiteral("paint"), hash},
                                        {QStringLiteral("size"), pictureSizes.value(entry)}};
        }
        for (const QString &text : marked.comments)
            comments << QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                    {QStringLiteral("text"), text}};
        // Notes whose page holds no text and no picture (a topic whose only parts are its text
        // and its links) are empty notes: no rich comment of nothing.
        const QString notesText = t.notesXhtml.trimmed().isEmpty() ? QString()
                                                                   : QlBookNote::processPlainText(t.notesXhtml);
        // Notes such as "<p></p>" have no text and count as empty. A page holding only a picture
        // has no text either, hence the separate look for an image tag.
        const bool notesEmpty = notesText.trimmed().isEmpty()
                                && !t.notesXhtml.contains(QLatin1String("<img"), Qt::CaseInsensitive);
        // Marked notes have already been split into title, excerpt and comments; adding the page
        // as well would show their content twice.
        if (!marked.marked && !notesEmpty) {
            // Kept as data: the XHTML is stored and converted, never shown as a page.
            comments << QVariantMap{
                {QStringLiteral("type"), QStringLiteral("HtmlNote")},
                {QStringLiteral("text"), notesText},
                {QStringLiteral("html"), t.notesXhtml},
                {QStringLiteral("rtf"), Rtf::write(fromHtml(t.notesXhtml))}};
        }
        if (!comments.isEmpty())
            note->setNotesAndUpdateMediaList(comments);
        if (!t.children.empty()) {
            QStringList childIds;
            // Children have higher numbers and their notes do not exist yet, but their ids do, as
            // these were handed out before this loop.
            for (int c : t.children)
                childIds << ids[size_t(c)];
            note->setMindlinks(QlModelTool::arrayToMindlinks(childIds));
        }
        made.insert(ids[i], note);
        ++result.notes;
    }
    // Relationships link their two topics both ways, directly.
    for (const QStringList &groups : doc->relationships) {
        // Only the first two groups count as the ends of a link; further ones are ignored.
        if (groups.size() < 2 || groups.at(0).isEmpty() || groups.at(1).isEmpty())
            continue;
        // A reference to an unknown topic gives an empty id, for which `made` holds no note, so
        // the pair is skipped below.
        QlBookNote *src = made.value(idMap.value(groups.at(0)));
        QlBookNote *dst = made.value(idMap.value(groups.at(1)));
        if (!src || !dst || src == dst)
            continue;
        // A map this program wrote has one relationship per note's link, so a link made one
        // way comes back one way (and one made both ways as two relationships); other maps'
        // relationships link both ways.
        const auto linksTo = [](QlBookNote *from, const QString &id) {
            const QVariantList links = from->linkNotes();
            return std::any_of(links.cbegin(), links.cend(), [&id](const QVariant &v) {
                return v.toMap().value(QStringLiteral("noteid")).toString() == id;
            });
        };
        // Checked before linking, since afterwards the new link itself would be found. In a map
        // with two-way links, A to B followed by B to A counts as one link; in a one-way map the
        // two count separately.
        const bool known = linksTo(src, dst->noteid()) && (doc->oneWayLinks || linksTo(dst, src->noteid()));
        src->addLinkToNotePathSummary(dst, {}, false);
        if (!doc->oneWayLinks)
            dst->addLinkToNotePathSummary(src, {}, false);
        if (!known)
            ++result.links;
    }
    // The first topic read is always the central one, because a subtopic is accepted only below a
    // topic already kept. The vector is not empty here, as an empty document returned earlier.
    result.root = made.value(ids[0]);
    if (result.root)
        tool->updateTopicMindlinksNewNote(topicid, result.root);
    // Still inside the undo group, which has to stay open until the notebook's own list of links
    // has been updated above.
    tool->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGrouping();
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("MindMapImported"), {});
    return result;
}

} // namespace mindmap
