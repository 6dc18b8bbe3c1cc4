// SPDX-License-Identifier: AGPL-3.0-or-later
// Mind-map archive import from zips made here (checked with unzip and xmllint): the topic tree,
// titles, shared pictures, notes, relationships; hostile entries and names, entity expansion,
// a 10,000-deep chain and a missing document.
#include "MapFixture.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapImport.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>

#include <algorithm>

#include <minizip/zip.h>

using namespace mindmap;

namespace maptest {
namespace {

// One archive member. For a symlink the bytes are the path it points to, as in zips made on Unix.
struct ZipEntry
{
    QString name;
    QByteArray bytes;
    bool symlink = false;
};

// Returns false when the archive cannot be created, an entry cannot be opened or the closing step
// fails. Names are written as given, so one with "../" reaches the archive unchanged.
bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    for (const ZipEntry &e : entries) {
        zip_fileinfo info{};
        // The upper 16 bits of external_fa hold the Unix mode: 0120777 is a symbolic link, 0100644
        // a regular file. The 3 << 8 passed below names Unix as the making system, which tells
        // readers to take the bits that way.
        info.external_fa = (e.symlink ? 0120777ul : 0100644ul) << 16;
        if (zipOpenNewFileInZip4_64(zip, e.name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                    nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0,
                                    0) != ZIP_OK)
            return false;
        zipWriteInFileInZip(zip, e.bytes.constData(), unsigned(e.bytes.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, without which the file is not a readable zip, so its
    // result decides the return value.
    return zipClose(zip, nullptr) == ZIP_OK;
}

// The picture is 4 by 3, not square, so a swapped width and height would show in the size check on
// the imported comment.
QByteArray png(QColor color)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(color);
    return Archive::imagePng(image);
}

// text is escaped for the attribute, while inner goes in as raw XML so that topics can nest. All
// three values are replaced in one arg() call, so a "%2" inside one of them is not taken for a
// placeholder.
QString topicXml(const QString &oid, const QString &text, const QString &inner = QString())
{
    return QStringLiteral("<ap:Topic OId=\"%1\"><ap:Text PlainText=\"%2\"/>%3</ap:Topic>")
        .arg(oid, text.toHtmlEscaped(), inner);
}

QString imageXml(const QString &uri)
{
    return QStringLiteral("<ap:OneImage><ap:Image><ap:ImageData><cor:Uri>%1</cor:Uri>"
                          "</ap:ImageData></ap:Image></ap:OneImage>")
        .arg(uri);
}

// The fragments from topicXml() and imageXml() use the ap and cor prefixes without declaring them,
// so they depend on the declarations in this root element.
QByteArray documentXml(const QString &central, const QString &relationships = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ap:Map xmlns:ap=\"http://schemas.mindjet.com/MindManager/Application/2003\" "
                          "xmlns:cor=\"http://schemas.mindjet.com/MindManager/Core/2003\">"
                          "<ap:OneTopic>%1</ap:OneTopic>%2</ap:Map>")
        .arg(central, relationships)
        .toUtf8();
}

class ImportTest : public MapFixture
{
protected:
    // Only builds the path and makes no file, which the check of a missing archive relies on.
    QString zipPath(const QString &name) { return m_dir.filePath(name + QStringLiteral(".zip")); }

    // Writes the archive and checks it with unzip (and its document with xmllint).
    QString archive(const QString &name, const QList<ZipEntry> &entries, bool checkXml = true)
    {
        // The checks here are EXPECT_ ones because ASSERT_ needs a function that returns void; the
        // path is returned even after a failed check.
        const QString path = zipPath(name);
        EXPECT_TRUE(writeZip(path, entries));
        QProcess unzip;
        // The -t option reads the entries and checks their CRCs, so a broken fixture is told apart
        // from an importer that refuses a good archive.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        EXPECT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
        for (const ZipEntry &e : entries) {
            // checkXml is false for the entity document and the 10,000-deep one, which are not put
            // through xmllint. Entries with other names are never linted.
            if (!checkXml || e.name != QLatin1String("Document.xml"))
                continue;
            const QString xml = m_dir.filePath(name + QStringLiteral(".xml"));
            QFile f(xml);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(e.bytes);
            f.close();
            QProcess lint;
            lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), xml});
            EXPECT_TRUE(lint.waitForFinished(30000));
            EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        }
        return path;
    }

    QVariantList commentsOf(QlBookNote *n) { return n ? n->comments() : QVariantList(); }
};

TEST_F(ImportTest, TopicsBecomeNotesWithChildrenPicturesNotesAndLinks)
{
    // This text has 150 + 1 + 150 = 301 characters with a line break in the middle, so it covers
    // both the title's length limit and the removal of breaks: 250 characters and no break remain.
    const QString longText = QString(150, QLatin1Char('a')) + QStringLiteral("\n") +
                             QString(150, QLatin1Char('b'));
    const QString notes = QStringLiteral(
        "<ap:NotesGroup><ap:NotesXhtmlData><html xmlns=\"http://www.w3.org/1999/xhtml\"><p>first "
        "line</p><p>second <b>line</b></p></html></ap:NotesXhtmlData></ap:NotesGroup>");
    const QString central = topicXml(
        "C", "Centre",
        "<ap:SubTopics>" + topicXml("A", longText, imageXml("mmarch://bin/pic.png")) +
            topicXml("B", "Second", imageXml("mmarch://bin/pic.png") + notes) +
            topicXml("D", "Third") + "</ap:SubTopics>");
    const QString rel = QStringLiteral(
        "<ap:Relationships><ap:Relationship>"
        "<ap:ConnectionGroup Index=\"0\"><ap:Connection><ap:ObjectReference OIdRef=\"A\"/></ap:Connection></ap:ConnectionGroup>"
        "<ap:ConnectionGroup Index=\"1\"><ap:Connection><ap:ObjectReference OIdRef=\"B\"/></ap:Connection></ap:ConnectionGroup>"
        "</ap:Relationship></ap:Relationships>");
    const QString path = archive("normal", {{"Document.xml", documentXml(central, rel)},
                                            {"bin/pic.png", png(Qt::red)}});
    const MapImportResult r = MindMapImportTool::importFromFile(path, kTopic, tool().get());
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(r.notes, 4);
    EXPECT_EQ(r.links, 1);
    // Child ids are joined with a bar in document order, so 0, 1 and 2 are the topics A, B and D.
    const QStringList children = r.root->mindlinks().split(QLatin1Char('|'));
    ASSERT_EQ(children.size(), 3);
    EXPECT_TRUE(topic()->mindlinks().contains(r.root->noteid()));
    EXPECT_EQ(r.root->notetitle(), QStringLiteral("Centre"));
    EXPECT_EQ(r.root->highlight_style(), QStringLiteral("quills-annotation0"));

    QlBookNote *a = tool()->getNoteFromId(children[0]);
    QlBookNote *b = tool()->getNoteFromId(children[1]);
    QlBookNote *d = tool()->getNoteFromId(children[2]);
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(a->notetitle().size(), 250);
    EXPECT_FALSE(a->notetitle().contains(QLatin1Char('\n')));
    EXPECT_EQ(d->notetitle(), QStringLiteral("Third"));

    // One media record for the shared picture; both comments name it.
    auto paintOf = [](const QVariantList &comments) {
        for (const QVariant &v : comments)
            if (v.toMap().value("type") == QLatin1String("PaintNote"))
                return v.toMap();
        return QVariantMap();
    };
    const QVariantMap pa = paintOf(commentsOf(a)), pb = paintOf(commentsOf(b));
    ASSERT_FALSE(pa.isEmpty());
    // paint is the key by which the media record is looked up; equal keys for A and B mean that
    // one record serves both.
    EXPECT_EQ(pa.value("paint"), pb.value("paint"));
    EXPECT_EQ(pa.value("size").toSizeF(), QSizeF(4, 3));
    EXPECT_FALSE(tool()->getMediaFromHash(pa.value("paint").toString()).isEmpty());

    QVariantMap html;
    for (const QVariant &v : commentsOf(b))
        if (v.toMap().value("type") == QLatin1String("HtmlNote"))
            html = v.toMap();
    // The topic's XHTML note becomes an HtmlNote holding three forms: plain text, HTML with its
    // tags kept, and RTF.
    ASSERT_FALSE(html.isEmpty());
    EXPECT_TRUE(html.value("text").toString().contains(QStringLiteral("first line")));
    EXPECT_TRUE(html.value("html").toString().contains(QStringLiteral("<b>line</b>")));
    EXPECT_TRUE(html.value("rtf").toByteArray().startsWith("{\\rtf"));

    // The relationship links both ways.
    auto linksTo = [](QlBookNote *n, const QString &id) {
        for (const QVariant &v : n->linkNotes())
            if (v.toMap().value("noteid").toString() == id)
                return true;
        return false;
    };
    EXPECT_TRUE(linksTo(a, b->noteid()));
    EXPECT_TRUE(linksTo(b, a->noteid()));
}

// Relationships of another map link their topics' notes both ways, once however often they
// are repeated; in a map marked as this program's own export each relationship is one note's
// link, so it comes back in its direction only, and a link both ways (two relationships) once.
TEST_F(ImportTest, RelationshipsLinkBothWaysUnlessTheMapSaysOneWay)
{
    const QString central = topicXml("C", "Centre", "<ap:SubTopics>" + topicXml("A", "First") +
                                                        topicXml("B", "Second") + topicXml("D", "Third") +
                                                        "</ap:SubTopics>");
    const auto relationship = [](const char *from, const char *to) {
        return QStringLiteral("<ap:Relationship>"
                              "<ap:ConnectionGroup Index=\"0\"><ap:Connection><ap:ObjectReference OIdRef=\"%1\"/></ap:Connection></ap:ConnectionGroup>"
                              "<ap:ConnectionGroup Index=\"1\"><ap:Connection><ap:ObjectReference OIdRef=\"%2\"/></ap:Connection></ap:ConnectionGroup>"
                              "</ap:Relationship>")
            .arg(QLatin1String(from), QLatin1String(to));
    };
    // Four relationships over two pairs: A to B twice, B to A once, A to D once. Read both ways
    // they make 2 links, A-B and A-D; read one way they make 3, A to B, B to A and A to D.
    const QString rels = "<ap:Relationships>" + relationship("A", "B") + relationship("B", "A") +
                         relationship("A", "B") + relationship("A", "D") + "</ap:Relationships>";
    const QString marker = QStringLiteral("<cor:Custom Uri=\"corvanelle3app://map/one-way-links\" Index=\"1\"/>");
    for (const bool oneWay : {false, true}) {
        SCOPED_TRACE(oneWay ? "one way" : "both ways");
        // The marker goes in before the central topic. The searched tag occurs once, as the
        // closing tag begins with "</", so a single marker is added.
        QByteArray xml = documentXml(central, rels);
        if (oneWay)
            xml.replace("<ap:OneTopic>", marker.toUtf8() + "<ap:OneTopic>");
        const QString path = archive(oneWay ? "oneway" : "both", {{"Document.xml", xml}});
        const MapImportResult r = MindMapImportTool::importFromFile(path, kTopic, tool().get());
        ASSERT_NE(r.root, nullptr);
        EXPECT_EQ(r.links, oneWay ? 3 : 2);
        const QStringList children = r.root->mindlinks().split(QLatin1Char('|'));
        ASSERT_EQ(children.size(), 3);
        QList<QlBookNote *> n;
        for (const QString &id : children)
            n << tool()->getNoteFromId(id);
        ASSERT_TRUE(n[0] && n[1] && n[2]);
        // Turns a note's links into positions in n, where 0 is A, 1 is B and 2 is D. Sorting makes
        // the order of links irrelevant, but duplicates stay: a link stored twice would give {1,
        // 1, 2} and fail.
        const auto targets = [&n](QlBookNote *from) {
            QList<int> to;
            for (const QVariant &v : from->linkNotes())
                for (int k = 0; k < n.size(); ++k)
                    if (n[k]->noteid() == v.toMap().value("noteid").toString())
                        to << k;
            std::sort(to.begin(), to.end());
            return to;
        };
        EXPECT_EQ(targets(n[0]), (QList<int>{1, 2}));
        EXPECT_EQ(targets(n[1]), QList<int>{0});
        // D is only a target in the relationships, so it links back to A in the both-ways map and
        // to nothing in the one-way map.
        EXPECT_EQ(targets(n[2]), oneWay ? QList<int>{} : QList<int>{0});
    }
}

TEST_F(ImportTest, HostileEntriesAndNamesAreNeverRead)
{
    // Four picture names that must not load: one climbs out with "..", one is absolute, one names
    // a symlink entry, and one has ".." inside although it would resolve to bin/pic.png, which is
    // in the archive.
    const QString central = topicXml(
        "C", "Centre",
        "<ap:SubTopics>" + topicXml("1", "dots", imageXml("mmarch://../outside.png")) +
            topicXml("2", "absolute", imageXml("mmarch:///etc/passwd")) +
            topicXml("3", "link", imageXml("mmarch://link.png")) +
            topicXml("4", "inner dots", imageXml("mmarch://bin/../bin/pic.png")) + "</ap:SubTopics>");
    const QString path = archive("hostile", {{"Document.xml", documentXml(central)},
                                             {"../outside.png", png(Qt::blue)},
                                             {"link.png", "/etc/passwd", true},
                                             {"bin/pic.png", png(Qt::red)}});
    const MapImportResult r = MindMapImportTool::importFromFile(path, kTopic, tool().get());
    ASSERT_NE(r.root, nullptr);
    // The topics themselves still come in, the centre and its four children; the pictures alone
    // are left out.
    EXPECT_EQ(r.notes, 5);
    for (const QString &id : r.root->mindlinks().split(QLatin1Char('|')))
        EXPECT_TRUE(commentsOf(tool()->getNoteFromId(id)).isEmpty()) << id.toStdString();
    // refused lists entry names as they stand in the archive, here the climbing path and the link.
    EXPECT_TRUE(r.refused.contains(QStringLiteral("../outside.png")));
    EXPECT_TRUE(r.refused.contains(QStringLiteral("link.png")));
}

TEST_F(ImportTest, EntityExpansionMissingDocumentAndDeepChains)
{
    // Entities are never expanded: the document is refused at once.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE ap:Map [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity repeats the one before it ten times: a is 10 characters, b is 100, and j, nine
    // steps after a, would be 10,000,000,000. The title below refers to j.
    for (int i = 1; i < 10; ++i)
        bomb += QStringLiteral("<!ENTITY %1 \"&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;\">")
                    .arg(QChar('a' + i))
                    .arg(QChar('a' + i - 1))
                    .toUtf8();
    bomb += "]><ap:Map xmlns:ap=\"x\"><ap:OneTopic><ap:Topic OId=\"C\"><ap:Text PlainText=\"&j;\"/>"
            "</ap:Topic></ap:OneTopic></ap:Map>";
    MapImportResult r = MindMapImportTool::importFromFile(
        archive("bomb", {{"Document.xml", bomb}}, false), kTopic, tool().get());
    EXPECT_EQ(r.root, nullptr);
    EXPECT_EQ(r.notes, 0);

    // First a readable zip without a Document.xml, then a path where no file was written: both
    // must end with a null root.
    r = MindMapImportTool::importFromFile(archive("nodoc", {{"other.xml", "<a/>"}}), kTopic,
                                          tool().get());
    EXPECT_EQ(r.root, nullptr);
    r = MindMapImportTool::importFromFile(zipPath("missing"), kTopic, tool().get());
    EXPECT_EQ(r.root, nullptr);

    // A chain of 10,000 topics, each the only child of the one before.
    constexpr int kDepth = 10000;
    QString deep;
    // The opening and closing tags of one level come to about 90 characters, so 120 a level lets
    // the string be built without growing again.
    deep.reserve(kDepth * 120);
    for (int i = 0; i < kDepth; ++i)
        deep += QStringLiteral("<ap:Topic OId=\"%1\"><ap:Text PlainText=\"t%1\"/><ap:SubTopics>").arg(i);
    deep += topicXml("leaf", "leaf");
    for (int i = 0; i < kDepth; ++i)
        deep += QStringLiteral("</ap:SubTopics></ap:Topic>");
    // xmllint stops at its own depth limit, so the deep document is not linted.
    r = MindMapImportTool::importFromFile(archive("deep", {{"Document.xml", documentXml(deep)}}, false),
                                          kTopic, tool().get());
    ASSERT_NE(r.root, nullptr);
    // The 10,000 nested topics plus the leaf inside the last of them.
    EXPECT_EQ(r.notes, kDepth + 1);
    int depth = 0;
    // Each note has one child, so mindlinks is a single id with no bar and can be looked up as it
    // is. The leaf's empty mindlinks ends the walk after 10,000 steps; a chain broken higher up
    // would end it sooner with a smaller depth.
    for (QlBookNote *n = r.root; n && !n->mindlinks().isEmpty(); ++depth)
        n = tool()->getNoteFromId(n->mindlinks());
    EXPECT_EQ(depth, kDepth);
}

} // namespace
} // namespace maptest
