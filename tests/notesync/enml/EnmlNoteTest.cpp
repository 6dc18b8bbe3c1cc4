// SPDX-License-Identifier: AGPL-3.0-or-later
// Notes written as service notes and read back: the ENML of each comment kind (valid against
// our ENML document type by xmllint), resources and their display sizes, escaping and page
// texts; the reader's sections (pictures, recordings, rich text, linked notes), the merge with
// the last-synced copy, tags, recognition, and what outside content may not bring in.
#include "../../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <notesync/enml/EnmlNote.h>
#include <notesync/enml/EnmlNoteReader.h>
#include <notesync/enml/EnmlNoteWriter.h>
#include <platform/store/Context.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <functional>

using namespace dbtest;

namespace {

// Encodes a picture of one flat colour in memory. Size, format and colour together fix the bytes
// and so the digest, which is why pictures that must count as different resources are given a
// different size or colour. The format has to be one Qt can write; otherwise the result stays
// empty.
QByteArray imageBytes(int w, int h, const char *format, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so filling it is what makes the
    // bytes, and the hash made from them, repeatable from run to run.
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// xmllint's verdict on the document against the program's ENML document type.
QString enmlProblems(const QString &content)
{
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("no temporary file");
    file.write(content.toUtf8());
    // xmllint is a separate process that opens the file by name and would miss anything still in
    // this process's write buffer. The file object must also outlive the run, since it deletes the
    // file when it goes out of scope.
    file.flush();
    QProcess lint;
    // The dtdvalid option validates against the document type in the source tree instead of the
    // one the document itself declares, and nonet keeps the parser from fetching anything over the
    // network.
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"),
                QStringLiteral(CORVANELLE_SOURCE_DIR "/src/model/enml2.dtd"), file.fileName()});
    lint.waitForFinished(30000);
    if (lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0)
        return {};
    // The joining text and the document are appended to the messages, so the result is non-empty
    // even when xmllint fails without printing a word.
    return QString::fromUtf8(lint.readAllStandardError()) + QStringLiteral(" in ") + content;
}

// Shared steps of the writing tests, used in a fixed order: media() puts bytes into the store and
// returns their key, newNote() makes a note whose values name that key, and write() turns the note
// into ENML. Media must be stored before write(), because a hash the store does not know yields no
// resource.
class EnmlNotes : public NotebookFixture
{
protected:
    QString media(const QByteArray &bytes)
    {
        // The key is the MD5 of the content, so storing the same bytes twice gives the same key,
        // and tests can compare it directly with the hash in an en-media element.
        const QString hash = QlDocIdentity::dataMD5(bytes);
        tool()->setMediaForHash(bytes, hash);
        return hash;
    }
    QlBookNote *newNote(const QVariantMap &values)
    {
        QVariantMap v = values;
        // The identifier and topic are inserted after the caller's values and replace any given
        // there, so a case cannot choose its own. The counter is raised first: the first note of a
        // test is NEW-1, the next NEW-2.
        v.insert(QStringLiteral("noteid"), QStringLiteral("NEW-%1").arg(++m_count));
        v.insert(QStringLiteral("topicid"), topicA);
        QlBookNote *note = insertNote(mainContext(), v);
        note->updateMediaList(); // the comment text, as edits keep it
        return note;
    }
    Enml::Note write(QlBookNote *note, const QString &links = {})
    {
        return EnmlNoteWriter(tool().get()).generateENMLFromNote(note, links);
    }
    // Starts again at 0 for each test, since GoogleTest builds a new fixture object every time;
    // within one test it keeps the identifiers distinct.
    int m_count = 0;
};

int countOf(const QString &text, const QString &part)
{
    return int(text.count(part));
}

// The parts must appear in this order.
void expectInOrder(const QString &text, const QStringList &parts)
{
    qsizetype at = 0;
    for (const QString &part : parts) {
        const qsizetype found = text.indexOf(part, at);
        ASSERT_GE(found, 0) << "missing after " << at << ": " << part.toStdString() << "\nin "
                            << text.toStdString();
        // The search goes on behind the match, so a part listed twice must occur twice. Other text
        // may stand between the parts: a part of 5 characters found at 10 makes the next search
        // start at 15.
        at = found + part.size();
    }
}

} // namespace

// Input counts as plain text, so an entity already in it is escaped once more and &amp; comes out
// as &amp;amp;. The one piece of markup let through is the line break. A carriage return with its
// line feed makes a single break, not two.
TEST(EnmlText, EscapesAndBreaksLines)
{
    struct Case
    {
        QString in, out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("a < b & \"c\" > d"), QStringLiteral("a &lt; b &amp; &quot;c&quot; &gt; d")},
        {QStringLiteral("one\r\ntwo"), QStringLiteral("one<br/>two")},
        {QStringLiteral("one<br/>two"), QStringLiteral("one<br/>two")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Enml::getENMLText(c.in), c.out) << c.in.toStdString();
    // Qt treats a null and an empty QString as equal, so the comparison in the table cannot tell
    // them apart; this check asks for a string that is not null.
    EXPECT_FALSE(Enml::getENMLText(QString()).isNull());
}

// One reducer serves what we write and what we read back into our web views: the service's
// elements and our safe attributes stay, everything that could run or fetch goes, text stays.
TEST(EnmlText, MarkupIsReducedToTheServicesElements)
{
    struct Case
    {
        const char *name;
        QString in;
        QString out;
    };
    // Three outcomes are kept apart: an unknown element loses its tags but keeps its text, a
    // script, frame or form goes with its content, and a refused attribute goes while its element
    // stays. The upper-case URL and the blank before the javascript address hold the reducer to
    // matching without regard to case or leading blanks. A bare br comes out self-closed, as XML
    // needs.
    const Case cases[] = {
        {"media kept, events dropped", "<div><en-media type=\"image/png\" hash=\"abc\" onclick=\"x()\"/></div>",
         "<div><en-media type=\"image/png\" hash=\"abc\"/></div>"},
        {"to-do box kept", "<div><en-todo checked=\"true\"/>done</div>", "<div><en-todo checked=\"true\"/>done</div>"},
        {"style that fetches", "<span style=\"background:URL(http://x/y)\">t</span>", "<span>t</span>"},
        {"plain style kept", "<span style=\"color:red\">t</span>", "<span style=\"color:red\">t</span>"},
        {"data picture", "<img src=\"data:image/png;base64,AA\" alt=\"a\"/>", "<img alt=\"a\"/>"},
        {"script address", "<a href=\" javascript:go()\">x</a>", "<a>x</a>"},
        {"web address", "<a href=\"https://example.org/?a=1&amp;b=2\">x</a>",
         "<a href=\"https://example.org/?a=1&amp;b=2\">x</a>"},
        {"unknown elements give up their tags", "<section><custom>kept</custom></section>", "kept"},
        {"scripts, frames and forms go whole",
         "a<script>alert(1)</script><iframe src=\"https://x\">f</iframe><form><input value=\"v\"/></form>b", "ab"},
        {"text escaped", "a & b < c", "a &amp; b &lt; c"},
        {"control characters dropped", QStringLiteral("a\u0001b<br>c"), "ab<br/>c"},
        {"nothing", "  ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Enml::reduceToNoteMarkup(c.in), c.out) << c.name;
}

// The third part of the position is a fraction. On a page it becomes two digits cut off, not
// rounded: 0.375 gives 37 and the text 12:37. In the video cases it is multiplied by the second
// part to give seconds: 120 times 0.5 is 60, or 1:00, and 7322 times 0.5 is 3661, or 1:01:01. A
// position without bars leaves the page number alone, while one with only two parts gives no text.
TEST_F(EnmlNotes, PageTexts)
{
    struct Case
    {
        const char *name;
        QVariantMap values;
        QString page;
    } cases[] = {
        {"video", {{"startpage", 1}, {"startpos", "DA3DAVIV|120|0.5"}}, QStringLiteral("1:00")},
        {"page12", {{"startpage", 12}, {"startpos", "x|y|0.375"}}, QStringLiteral("12:37")},
        {"pagePosition", {{"startpage", 7}, {"startpos", "12.5,30"}}, QStringLiteral("7")},
        {"twoParts", {{"startpage", 7}, {"startpos", "a|b"}}, QString()},
        {"longVideo", {{"startpage", 1}, {"startpos", "DA3DAVIV|7322|0.5"}}, QStringLiteral("1:01:01")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EnmlNoteWriter::pageNoString(newNote(c.values)), c.page) << c.name;
}

TEST_F(EnmlNotes, EachCommentKindIsWrittenAsValidEnml)
{
    const QByteArray cutPng = imageBytes(40, 20, "PNG");
    const QByteArray pagePng = imageBytes(600, 800, "PNG", Qt::blue);
    const QByteArray jpeg = imageBytes(30, 30, "JPG");
    // These bytes are never decoded here; they only have to be hashed and attached. The type
    // audio/mp4 expected below goes with the compressed flag of the comment entry.
    const QByteArray audio("not really mp4 but bytes");
    const QString cut = media(cutPng), page = media(pagePng), jpg = media(jpeg), rec = media(audio);
    // Both link targets must exist before the table is built, because its entries take their
    // identifiers. The first has no page and adds only its data resource; the second also brings
    // its picture and its quoted text.
    QlBookNote *plainLinked = newNote({{"notetitle", "target"}});
    QlBookNote *excerptLinked = newNote(
        {{"startpage", 3}, {"highlight_text", "quoted"}, {"highlight_pic", QVariantMap{{"paint", cut}, {"size", QSizeF(40, 20)}}}});

    struct Case
    {
        const char *name;
        QVariantMap values;
        // Checked with expectInOrder, so these are fragments in writing order and not the complete
        // content.
        QStringList parts;
        // The excerpt closes with a separator just as a written comment does, so a note with an
        // excerpt and no comments counts 1.
        int separators;
        int resources;
    };
    // Display sizes are half the stored ones with fractions cut off: 40 by 21 becomes 20 by 10. A
    // highlight picture without a size gets 1 by 1 pixel, and so does the cut-out when the whole
    // page is present, which is then shown at 300 by 400 for 600 by 800. A sketch writes neither
    // content nor separator, so four comments give 3 separators, whereas a picture missing from
    // the store still leaves its separator.
    const Case cases[] = {
        {"excerpt",
         {{"startpage", 12},
          {"startpos", "x|y|0.375"},
          {"bookmd5", docA()},
          {"highlight_text", "a < b & \"c\"\r\nd"},
          {"highlight_pic", QVariantMap{{"paint", cut}, {"size", QSizeF(40, 21)}}},
          {"highlights", QVariantList{QVariantMap{{"paint", page}}}}},
         {"<en-note>",
          "<en-media type=\"image/png\" hash=\"" + cut + "\" style=\"width: 20px; height: 10px;\" />",
          "<en-media type=\"image/png\" hash=\"" + page + "\" style=\"width: 1px; height: 1px;\" />",
          "a &lt; b &amp; &quot;c&quot;<br/>d", "<div><hr/></div>",
          "[----&lt;alpha&gt; - 12:37----]<br/>", "</en-note>"},
         1, 2},
        {"paintPdfAll",
         {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"},
                                             {"paint", cut},
                                             {"size", QSizeF(40, 20)},
                                             {"paintPdfAll", page},
                                             {"sizePdfAll", QSizeF(600, 800)}}}}},
         {"<en-media type=\"image/png\" hash=\"" + cut + "\" style=\"width: 1px; height: 1px;\" />",
          "<en-media type=\"image/png\" hash=\"" + page + "\" style=\"width: 300px; height: 400px;\" />",
          "<div><hr/></div>"},
         1, 2},
        {"jpegPaintTypedBySignature",
         {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"}, {"paint", jpg}, {"size", QSizeF(30, 30)}}}}},
         {"<en-media type=\"image/jpeg\" hash=\"" + jpg + "\" style=\"width: 15px; height: 15px;\" />"},
         1, 1},
        {"sketchWithoutSeparator",
         {{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "one"}},
                                 QVariantMap{{"type", "SketchNote"}, {"sketch", "x"}},
                                 QVariantMap{{"type", "TextNote"}, {"text", "two"}},
                                 QVariantMap{{"type", "AudioNote"}, {"audio", rec}, {"compressed", true}}}}},
         {"one<div><hr/></div>two<div><hr/></div>",
          "<en-media type=\"audio/mp4\" hash=\"" + rec + "\"/><div><hr/></div>"},
         3, 1},
        {"missingMediaKeepsSeparator",
         {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"}, {"paint", QString(32, 'f')}}}}},
         {"<en-note><div><hr/></div></en-note>"},
         1, 0},
        {"linkedNoteWithoutPage",
         {{"notes", QVariantList{QVariantMap{{"type", "LinkNote"}, {"noteid", plainLinked->noteid()}}}}},
         {"<en-media type=\"application/corvanelle\" hash=\""},
         1, 1},
        {"linkedExcerpt",
         {{"notes", QVariantList{QVariantMap{{"type", "LinkNote"}, {"noteid", excerptLinked->noteid()}}}}},
         {"<en-media type=\"application/corvanelle\" hash=\"",
          "<en-media type=\"image/png\" hash=\"" + cut + "\" style=\"width: 20px; height: 10px;\" />",
          "quoted<div><hr/></div>"},
         1, 2},
        {"richTextMadeSafe",
         {{"notes", QVariantList{QVariantMap{
                        {"type", "HtmlNote"},
                        {"html", "<html><head><style>b{}</style></head><body><p id=\"x\" onclick=\"go()\">"
                                 "rich <b>bold</b><br>line</p><script>alert(1)</script>"
                                 "<a href=\"javascript:go()\">link</a><iframe src=\"x\"></iframe></body></html>"},
                        {"medialst", QVariantList{QVariantMap{{"hash", jpg}, {"type", "image/jpeg"}}}}}}}},
         {"<p>rich <b>bold</b><br/>line</p><a>link</a><div><hr/></div>"},
         1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Enml::Note out = write(newNote(c.values));
        expectInOrder(out.content, c.parts);
        EXPECT_EQ(countOf(out.content, QStringLiteral("<div><hr/></div>")), c.separators);
        EXPECT_EQ(out.resources.size(), c.resources);
        // Applies to every case, so no text, title or file type added to the table may contain
        // this word, even inside a longer one.
        EXPECT_FALSE(out.content.contains(QLatin1String("script")));
        EXPECT_FALSE(out.content.contains(QLatin1String("onclick")));
        EXPECT_EQ(enmlProblems(out.content), QString());
        // A resource has to be named by an element in the content. The rich text case is exempt
        // because its picture is only listed in medialst and the html does not show it, yet it is
        // still attached. Making one side a std::string compares the characters; two plain char
        // pointers would compare addresses.
        for (const Enml::Resource &r : out.resources)
            EXPECT_TRUE(out.content.contains(r.hashHex()) || c.name == std::string("richTextMadeSafe"));
    }
}

// A picture the note shows twice is one resource named twice, as the service keeps one
// resource per content; the tags are the note's own hashtags, not those of a note it links to.
TEST_F(EnmlNotes, RepeatedMediaIsOneResourceAndTagsAreTheNotesOwn)
{
    const QByteArray pngBytes = imageBytes(40, 20, "PNG");
    const QString pic = media(pngBytes);
    const QString other = media(imageBytes(10, 10, "PNG", Qt::green));
    // The target carries hashtags in both its title and its excerpt, so a tag leaking into a note
    // that links to it would show up in the expected tag lists.
    QlBookNote *target = newNote({{"notetitle", "#linked Target"},
                                  {"startpage", 2},
                                  {"highlight_text", "quoted #excerpted"},
                                  {"highlight_pic", QVariantMap{{"paint", pic}, {"size", QSizeF(40, 20)}}}});
    const QVariantMap paintPic{{"type", "PaintNote"}, {"paint", pic}, {"size", QSizeF(40, 20)}};
    const QVariantMap linkTarget{{"type", "LinkNote"}, {"noteid", target->noteid()}};
    QlBookNote *titled = newNote({{"notetitle", "#linked Titled"}});
    // Here the note's address is mere text, inside a sentence or standing alone. Unlike a LinkNote
    // it is expected to bring no media element, no resource and no tag.
    const QVariantMap textLink{{"type", "TextNote"},
                               {"text", "see corvanelle3app://note/" + target->noteid()}};
    const QVariantMap titleLink{{"type", "TextNote"},
                                {"text", "corvanelle3app://note/" + titled->noteid()}};

    struct Case
    {
        const char *name;
        QVariantMap values;
        int mediaElements;   // en-media written
        QStringList hashes;  // the distinct resources, in writing order
        QStringList tags;
    };
    // Elements are counted per showing and resources per content. Two links to one note write its
    // data and its picture twice, which makes 4 elements but 2 hashes. The digest of the target's
    // data is taken while this table is built, so the target must not be changed before the notes
    // are written.
    const Case cases[] = {
        {"excerptPictureAmongItsHighlights",
         {{"startpage", 1},
          {"highlight_text", "text"},
          {"highlight_pic", QVariantMap{{"paint", pic}, {"size", QSizeF(40, 20)}}},
          {"highlights", QVariantList{QVariantMap{{"paint", pic}}, QVariantMap{{"paint", other}}}}},
         3, {pic, other}, {}},
        {"samePictureInTwoComments",
         {{"notes", QVariantList{paintPic, QVariantMap{{"type", "TextNote"}, {"text", "#own"}}, paintPic}}},
         2, {pic}, {"own"}},
        {"twoLinksToOneNote",
         {{"notes", QVariantList{linkTarget, linkTarget}}},
         4, {QlDocIdentity::dataMD5(target->jsonData()), pic}, {}},
        {"titleAndCommentTagsAndATextLink",
         {{"notetitle", "#titled Note"},
          {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "#own and #two"}}, textLink, titleLink}}},
         0, {}, {"own", "two"}},
    };
    // Accepts only the attribute order and spacing the writer uses and a hash of 32 lower-case hex
    // digits. An element of any other shape is not matched and shows as a count that is too low.
    static const QRegularExpression element(QStringLiteral("<en-media type=\"([^\"]+)\" hash=\"([0-9a-f]{32})\""));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QlBookNote *note = newNote(c.values);
        const Enml::Note out = write(note);
        // Filled in the order of out.resources, so an index found here is also valid there.
        QStringList held;
        for (const Enml::Resource &r : out.resources)
            held << r.hashHex();
        EXPECT_EQ(held.join(' ').toStdString(), c.hashes.join(' ').toStdString());
        int elements = 0;
        for (auto it = element.globalMatch(out.content); it.hasNext(); ++elements) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype at = held.indexOf(m.captured(2));
            // Has to stop the test, because the next check uses the index and indexOf gives -1 for
            // a hash that is not held.
            ASSERT_GE(at, 0) << "an element names no resource: " << m.captured(0).toStdString();
            EXPECT_EQ(m.captured(1), out.resources[at].mime) << "the element's type is its resource's";
        }
        EXPECT_EQ(elements, c.mediaElements);
        EXPECT_EQ(out.tagNames.join(' ').toStdString(), c.tags.join(' ').toStdString());
        // The program's own list keeps the leading hash sign while the names sent to the service
        // come without it, so the sign is put back before comparing.
        QStringList ownTags;
        for (const QString &t : c.tags)
            ownTags << "#" + t;
        EXPECT_EQ(note->hashtags().join(' ').toStdString(), ownTags.join(' ').toStdString())
            << "the note's tags in the program are those it sends";
        EXPECT_EQ(enmlProblems(out.content), QString());
    }
}

TEST_F(EnmlNotes, TitleTagsLinksAndResourceAttributes)
{
    // One tag is repeated on purpose: the expected names hold alpha once, in the order of first
    // appearance.
    QlBookNote *note = newNote({{"notes", QVariantList{QVariantMap{{"type", "TextNote"},
                                                                   {"text", "#alpha and #beta_2 #alpha"}}}}});
    const QString links = QStringLiteral("<div><a href=\"evernote:///view/1/s1/g/g/\">c</a></div>");
    Enml::Note out = write(note, links);
    EXPECT_FALSE(out.title.isEmpty()); // the default title stands in for an empty one
    EXPECT_EQ(out.tagNames, (QStringList{"alpha", "beta_2"}));
    EXPECT_FALSE(out.content.contains(links)) << "a note not yet on the service links nothing";
    note->setEvernoteid(QStringLiteral("guid-1"));
    out = write(note, links);
    // The links block is appended unchanged as the last thing inside the note, so it must itself
    // be valid ENML, which the next check confirms.
    EXPECT_TRUE(out.content.endsWith(links + "</en-note>"));
    EXPECT_EQ(enmlProblems(out.content), QString());

    QList<Enml::Resource> resources;
    QString enml;
    // The output pointer may be null: then the resource is added to the list and no element is
    // written. With a pointer given but no size, the element carries no style attribute.
    EXPECT_TRUE(EnmlNoteWriter::addMedia("{}", Enml::NotebookType, {}, &enml, resources));
    EXPECT_TRUE(EnmlNoteWriter::addMedia("x", "image/png", {{"k", "v"}}, nullptr, resources));
    EXPECT_TRUE(EnmlNoteWriter::addMedia("y", "image/png", {}, nullptr, resources));
    // One byte above the limit is refused with false and leaves the list as it was, which is why 3
    // resources are expected after 4 calls.
    EXPECT_FALSE(EnmlNoteWriter::addMedia(QByteArray(Enml::MaxResourceBytes + 1, 'z'), "image/png",
                                          {}, nullptr, resources));
    ASSERT_EQ(resources.size(), 3);
    EXPECT_EQ(resources[0].fileName, Enml::NotebookFileName);
    EXPECT_TRUE(resources[1].hasAttributes());
    EXPECT_FALSE(resources[2].hasAttributes());
    EXPECT_EQ(enml, "<en-media type=\"application/corvanelles\" hash=\"" + QlDocIdentity::dataMD5("{}") + "\"/>");
}

TEST_F(EnmlNotes, ApplicationDataCarriesSizesTaggedUnderTheTextDigest)
{
    // The text and the html differ on purpose: the size must be filed under the digest of the
    // plain text, and a digest of the html would not be found.
    QlBookNote *note = newNote({{"startpage", 4},
                                {"notes", QVariantList{QVariantMap{{"type", "HtmlNote"},
                                                                   {"text", "rich"},
                                                                   {"html", "<b>rich</b>"},
                                                                   {"htmlSize", QSizeF(20, 10)}}}}});
    const QByteArray json = EnmlNoteWriter::appDataJson(note);
    EXPECT_TRUE(json.contains("\"" + Enml::md5HexOfText("rich").toUtf8() + "\""));
    EXPECT_TRUE(json.contains("CGSize"));
    const auto back = QlJsonCompat::dictionaryFromJSONData(json);
    ASSERT_TRUE(back.has_value());
    // QVariant gives an invalid size for anything that is not a size type, so this passes only if
    // the tagged value was turned back into a real size and not left as a map or string.
    EXPECT_EQ(back->value("htmlsizemap").toMap().value(Enml::md5HexOfText("rich")).toSizeF(),
              QSizeF(20, 10));
}

// --- Reading ---

TEST(EnmlReading, ContentLinksMediaAndSeparators)
{
    QStringList links;
    // G1 is linked twice and G2 in upper case with odd spacing; each is expected once, in order of
    // first appearance. The short address lacks the parts that hold an identifier and adds nothing
    // to the list, but its anchor is removed like the others, together with the link text and the
    // div left empty. The separator is brought to the form without a blank.
    const QString enml = Enml::header()
                         + "first<div><hr /></div><div><a href=\"evernote:///view/1/s1/G1/G1/\">x</a></div>"
                           "<a  href = \"EVERNOTE:///view/1/s1/G2/G2/\" style=\"c\">y</a>"
                           "<a href=\"evernote:///view/1/s1/G1/G1/\">again</a><a href=\"evernote:///view/short\">z</a>"
                           "</en-note>";
    const QString body = EnmlNoteReader::processENML(enml, &links);
    EXPECT_EQ(links, (QStringList{"G1", "G2"}));
    EXPECT_EQ(body, "first<div><hr/></div>");
    EXPECT_EQ(EnmlNoteReader::processENML(QStringLiteral("no note here")), QString());

    // Two of the four elements are dropped, one without a type and one whose type contains a
    // blank. Names match in any case, and the hash is lowered so that it equals the lower-case
    // keys of the media store.
    const QVariantList media = EnmlNoteReader::findMedia(
        "<en-media type=\"image/png\" hash=\"ABC123\"/><en-media hash=\"x\"/>"
        "<EN-MEDIA TYPE = \"audio/mp4\" HASH = \"def\" /><en-media type=\"bad type\" hash=\"h\"/>");
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0].toMap().value("hash").toString(), "abc123");
    EXPECT_EQ(media[1].toMap().value("type").toString(), "audio/mp4");

    // One list for each separator, naming the elements still open around it from the inside out.
    // The last separator stands at the top level, so its list is empty although other elements
    // were opened and closed before it.
    EXPECT_EQ(EnmlNoteReader::getHRParents("a<div><hr/></div><ul><li><b><hr/></b></li></ul>&nbsp;<hr/>"),
              (QList<QStringList>{{"div"}, {"b", "li", "ul"}, {}}));
    EXPECT_EQ(EnmlNoteReader::cleanTitle(" [draft] Title [2] "), "Title");
}

TEST(EnmlReading, HashtagNamesAndRecognition)
{
    struct Case
    {
        QString name;
        bool taken;
    } cases[] = {{"plain", true}, {"with_under:colon", true}, {"hy-phen", false},
                 {"", false},     {"späť", true},            {"a b", false}};
    for (const Case &c : cases)
        EXPECT_EQ(EnmlNoteReader::isHashtagName(c.name), c.taken) << c.name.toStdString();

    Enml::Note note;
    Enml::Resource a;
    // Each item offers alternative readings, and the text is put together one alternative at a
    // time: he and llo, then ho and use, giving hellohouse. The text of the next resource follows
    // after a line feed.
    a.recognition = "<?xml version=\"1.0\"?><!DOCTYPE recoIndex SYSTEM \"x.dtd\"><recoIndex>"
                    "<item><t>he</t><t>ho</t></item><item><t>llo</t><t>use</t></item></recoIndex>";
    a.updateSequenceNum = 9;
    Enml::Resource b;
    b.updateSequenceNum = 50; // no recognition: its number does not count
    Enml::Resource c;
    c.recognition = "<recoIndex><item><t>x</t></item></recoIndex>";
    c.updateSequenceNum = 4;
    note.resources = {a, b, c};
    const EnmlNoteReader::Recognition r = EnmlNoteReader::recognitionOf(note);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.text, "hellohouse\nx");
    // The 50 of the resource without recognition is passed over, and the 4 that comes later does
    // not replace the 9.
    EXPECT_EQ(r.updateSequenceNum, 9);
    EXPECT_FALSE(r.indexes.contains("<?xml"));
    EXPECT_FALSE(EnmlNoteReader::recognitionOf(Enml::Note{}).found);
}

// Adds the service's side to the writing fixture: serviceNote() and resource() build what a
// download would hold, and apply() reads it into a local note in place and returns the comments
// that note then has.
class EnmlReader : public EnmlNotes
{
protected:
    Enml::Note serviceNote(const QString &body, const QList<Enml::Resource> &resources = {})
    {
        Enml::Note n;
        n.guid = QStringLiteral("G-1");
        n.title = QStringLiteral("Service title [x]");
        n.content = Enml::header() + body + Enml::footer();
        n.resources = resources;
        // Both times are milliseconds since 1970, with the update 500 seconds after the creation.
        // They differ so that a test can tell which of them ended up in which date.
        n.created = 1600000000000;
        n.updated = 1600000500000;
        return n;
    }
    static Enml::Resource resource(const QByteArray &bytes, const QString &mime)
    {
        Enml::Resource r;
        r.body = bytes;
        r.mime = mime;
        return r;
    }
    static QString mediaTag(const Enml::Resource &r)
    {
        return "<en-media type=\"" + r.mime + "\" hash=\"" + r.hashHex() + "\"/>";
    }
    // A null base stands for a note with no last-synced copy, and empty application data for one
    // that brought none. Document B is handed over as the notebook's, so finding it on a note
    // shows that the fallback was used.
    QVariantList apply(QlBookNote *note, const Enml::Note &full, const QVariantMap &appData = {},
                       store::Record *base = nullptr)
    {
        EnmlNoteReader(tool().get()).applyNote(note, base, appData, full, docB());
        return note->notes();
    }
};

TEST_F(EnmlReader, SectionsBecomeComments)
{
    const Enml::Resource bigJpeg = resource(imageBytes(1200, 600, "JPG"), "image/jpeg");
    const Enml::Resource clip = resource("mp4 bytes", "audio/mp4");
    const Enml::Resource picture = resource(imageBytes(10, 10, "PNG"), "image/png");
    // Each separator closes a section, and the one at the end opens no further comment, so four
    // sections give four comments. A section holding only a picture or only a recording becomes
    // that kind of comment; text mixed with a picture becomes rich text.
    const Enml::Note full = serviceNote(
        "plain text<div><hr/></div>" + mediaTag(bigJpeg) + "<div><hr/></div>" + mediaTag(clip)
            + "<div><hr/></div><p style=\"color:red\">text and " + mediaTag(picture)
            + "<script>x()</script></p><div><hr/></div>",
        {bigJpeg, clip, picture});
    QlBookNote *note = newNote({});
    const QVariantList comments = apply(note, full);
    ASSERT_EQ(comments.size(), 4) << QVariant(comments).toString().toStdString();
    EXPECT_EQ(comments[0].toMap(), (QVariantMap{{"text", "plain text"}, {"type", "TextNote"}}));

    const QVariantMap paint = comments[1].toMap();
    EXPECT_EQ(paint.value("type").toString(), "PaintNote");
    // The longer side is limited to 1024: a width of 1200 is scaled by 1024/1200, which takes the
    // height from 600 to 512. The picture is stored anew as PNG, so its key must be the digest of
    // the new bytes and not the hash the service sent.
    EXPECT_EQ(paint.value("size").toSizeF(), QSizeF(1024, 512));
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(tool()->getMediaFromHash(paint.value("paint").toString()), "PNG"));
    EXPECT_EQ(stored.width(), 1024);
    EXPECT_EQ(QlDocIdentity::dataMD5(tool()->getMediaFromHash(paint.value("paint").toString())),
              paint.value("paint").toString());

    // Compares the entire map, so an additional key would fail too. The recording keeps the
    // service's hash, as its bytes are stored unchanged.
    EXPECT_EQ(comments[2].toMap(),
              (QVariantMap{{"audio", clip.hashHex()}, {"type", "AudioNote"}, {"compressed", true}}));

    const QVariantMap rich = comments[3].toMap();
    EXPECT_EQ(rich.value("type").toString(), "HtmlNote");
    // The picture stays in the html as an element and is listed beside it, so the comment records
    // which media it needs.
    EXPECT_EQ(rich.value("medialst").toList().size(), 1);
    EXPECT_FALSE(rich.value("html").toString().contains("script"));
    EXPECT_TRUE(rich.value("html").toString().contains("en-media"));

    EXPECT_EQ(note->notetitle(), "Service title");
    EXPECT_EQ(note->bookmd5(), docB()) << "a note without its own document takes the notebook's";
    EXPECT_EQ(note->note_date(), QDateTime::fromMSecsSinceEpoch(1600000500000, Qt::UTC))
        << "without application data the service's times stand in, not 1970";
    EXPECT_EQ(note->highlight_date(), QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC));
}

TEST_F(EnmlReader, WrittenNotesReadBackTheSame)
{
    const QString cut = media(imageBytes(40, 20, "PNG"));
    const QString painted = media(imageBytes(30, 40, "PNG", Qt::yellow));
    const QString whole = media(imageBytes(60, 80, "PNG", Qt::green));
    const QString rec = media("mp3 bytes");
    // The values are chosen for what a round trip could lose: characters that are escaped, a line
    // break inside a comment, a style and a rectangle that the markup does not show, and a cut-out
    // written at 1 by 1 pixel because its whole page is there.
    QlBookNote *original = newNote(
        {{"startpage", 2},
         {"startpos", "1.5,2.5"},
         {"bookmd5", docA()},
         {"highlight_text", "quoted & <kept>"},
         {"highlight_style", "3"},
         {"highlight_pic", QVariantMap{{"paint", cut}, {"size", QSizeF(40, 20)}}},
         {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "line one\nline two"}},
                                QVariantMap{{"type", "PaintNote"},
                                            {"paint", painted},
                                            {"size", QSizeF(30, 40)},
                                            {"pdf_rect", QRectF(1, 2, 30, 40)},
                                            {"pdf_page", 2},
                                            {"paintPdfAll", whole},
                                            {"sizePdfAll", QSizeF(60, 80)}},
                                QVariantMap{{"type", "AudioNote"}, {"audio", rec}, {"mp3", true}}}}});
    const Enml::Note written = write(original);
    Enml::Note full = written;
    full.guid = QStringLiteral("G-2");
    // The application data travels beside the ENML, so it is made from the same note and handed to
    // the reader separately. Without it the reader would have only the markup and the service's
    // fields to go by.
    const auto appData = QlJsonCompat::dictionaryFromJSONData(EnmlNoteWriter::appDataJson(original));
    ASSERT_TRUE(appData.has_value());

    QlBookNote *copy = newNote({});
    const QVariantList comments = apply(copy, full, *appData);
    EXPECT_EQ(copy->highlight_text(), "quoted & <kept>");
    EXPECT_EQ(copy->startpos(), "1.5,2.5");
    EXPECT_EQ(copy->highlight_style(), "3");
    // apply() offers document B, but the note's own document, which came with the application
    // data, takes precedence.
    EXPECT_EQ(copy->bookmd5(), docA());
    EXPECT_EQ(copy->highlight_pic().value("paint").toString(), cut);
    // The element in the content says 20 by 10, so the displayed size must not be taken for the
    // stored one.
    EXPECT_EQ(copy->highlight_pic().value("size").toSizeF(), QSizeF(40, 20));
    EXPECT_EQ(copy->highlight_date(), original->highlight_date());
    ASSERT_EQ(comments.size(), 3) << QVariant(comments).toString().toStdString();
    EXPECT_EQ(comments[0].toMap().value("text").toString(), "line one\nline two");
    const QVariantMap paint = comments[1].toMap();
    EXPECT_EQ(paint.value("paint").toString(), painted);
    EXPECT_EQ(paint.value("size").toSizeF(), QSizeF(30, 40));
    EXPECT_EQ(paint.value("paintPdfAll").toString(), whole);
    EXPECT_EQ(paint.value("pdf_rect").toRectF(), QRectF(1, 2, 30, 40));
    EXPECT_EQ(paint.value("pdf_page").toInt(), 2);
    EXPECT_TRUE(comments[2].toMap().value("mp3").toBool());
}

TEST_F(EnmlReader, MergeKeepsWhatChangedHere)
{
    // A three-way merge: a field that still equals the base takes the service's value, and one
    // that differs from it stays. The title differs from the base, the position equals it, and the
    // comments are changed further down.
    QlBookNote *note = newNote({{"notetitle", "Local title"}, {"startpos", "base pos"}});
    store::Record *base = mainContext()->insertNewObject(QStringLiteral("BookNoteSync"));
    base->setValueForKey("noteid", note->noteid());
    base->setValueForKey("notetitle", "Base title");
    base->setValueForKey("startpos", "base pos");
    const QVariantList baseComments{QVariantMap{{"type", "TextNote"}, {"text", "local"}}};
    base->setValueForKey("notes", baseComments);
    // Comments are merged as one value: once the list differs from the base the local list stays
    // whole, and the service's text is not added beside it, hence the size of 1 below.
    note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "changed here"}}});

    apply(note, serviceNote("theirs<div><hr/></div>"), {{"startpos", "their pos"}}, base);
    EXPECT_EQ(note->notetitle(), "Local title") << "changed only here";
    EXPECT_EQ(note->startpos(), "their pos") << "changed only there";
    ASSERT_EQ(note->notes().size(), 1);
    EXPECT_EQ(note->notes()[0].toMap().value("text").toString(), "changed here");

    // Setting the title back to the base value makes it count as unchanged, so the same service
    // title that was refused before is now taken.
    note->setNotetitle("Base title");
    apply(note, serviceNote(""), {}, base);
    EXPECT_EQ(note->notetitle(), "Service title");
}

TEST_F(EnmlReader, LinkedNotesAreMergedUnderTheirOwnIdentifiers)
{
    QlBookNote *owner = newNote({});
    // A linked note of this notebook, one naming a note of another notebook, and one with a
    // made-up identifier.
    QlBookNote *source = newNote({{"notetitle", "linked"}, {"highlight_text", "quote"}});
    // The data is the note's own JSON, identifier included, and that identifier decides whether
    // the reader finds an existing note or has to make one.
    const QByteArray own = source->jsonData();
    QlBookNote *foreign = note(12); // notebook B
    const QByteArray other = foreign->jsonData();
    const Enml::Resource r1 = resource(own, Enml::LinkedNoteType);
    const Enml::Resource r2 = resource(other, Enml::LinkedNoteType);
    const QVariantList comments =
        apply(owner, serviceNote(mediaTag(r1) + "<div><hr/></div>" + mediaTag(r2) + "<div><hr/></div>",
                                 {r1, r2}));
    ASSERT_EQ(comments.size(), 2) << QVariant(comments).toString().toStdString();
    EXPECT_EQ(comments[0].toMap().value("noteid").toString(), source->noteid());
    EXPECT_EQ(comments[0].toMap().value("q_htext").toString(), "quote");
    // The linked note is joined to the note that shows it, while keeping its identifier because it
    // already belongs to this notebook.
    EXPECT_EQ(source->groupnoteid(), owner->noteid());
    const QString newId = comments[1].toMap().value("noteid").toString();
    EXPECT_NE(newId, foreign->noteid());
    EXPECT_EQ(foreign->topicid(), topicB) << "a note of another notebook is never taken over";
    // The comment must point to a note that really exists: a copy made under a fresh identifier in
    // the owner's notebook and grouped under the owner.
    QlBookNote *made = tool()->getNoteFromId(newId);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->topicid(), topicA);
    EXPECT_EQ(made->groupnoteid(), owner->noteid());
}
