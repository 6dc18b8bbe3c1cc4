// SPDX-License-Identifier: AGPL-3.0-or-later
// Export forms of a note: clipboard items and their text, the ENML card with its picture
// files and rich-text comments, the ENML writer's checks, rich text and the export JSON.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlNoteExport.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>

using namespace dbtest;

namespace {

// Puts known content on a fixture note and compares each form it is exported in: clipboard maps,
// plain text, an ENML card with files beside it, RTF and JSON. Most tests go through prepared(),
// which overwrites note 15 in the main context, and then call one export method on that note.
// Pictures and stored arrays are first put in the tool's media store under the MD5 of their bytes,
// because the note holds only hashes and the export looks the bytes up by them. The ENML writer,
// the body reader and the picture element are also tested directly, without a notebook.
const QString kHash1 = QStringLiteral("11111111111111111111111111111111");
const QString kHash2 = QStringLiteral("22222222222222222222222222222222");
const QString H3 = QStringLiteral("33333333333333333333333333333333");
// This and the JPEG constant are only the first bytes of a file, which is enough where a test
// checks file names, extensions and copied bytes. A test that has to decode a picture must build a
// real one, as RichTextCarriesTheCardsPictures does.
const QByteArray PngBytes = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
const QByteArray JpegBytes = QByteArray::fromHex("FFD8FFE000104A4649460001");

QVariantMap textComment(const char *text)
{
    return {{"type", "TextNote"}, {"text", QString::fromUtf8(text)}};
}

} // namespace

// Adds to the shared notebook one note with known content and an output folder that is removed
// with the test. Card tests write into that folder and list it afterwards, so nothing else should
// be put there.
class NoteExport : public NotebookFixture
{
protected:
    // Note 15 (no document) with a title, a marked-up excerpt and the given comments.
    QlBookNote *prepared(const QVariantList &comments, const QString &title = "Title")
    {
        QlBookNote *n = note(15);
        n->setNotetitle(title);
        // The asterisks are there on purpose: the exports should drop them from the excerpt, so
        // their absence can be checked.
        n->setHighlight_text(QStringLiteral("an **important** point"));
        // Clears any excerpt picture of the fixture note, so that a card shows only the pictures a
        // test adds itself.
        n->setHighlight_pic({});
        n->setNotesAndUpdateMediaList(comments);
        return n;
    }
    QTemporaryDir m_out;
};

// --- Clipboard items ---

struct ItemCase
{
    const char *name;
    int mode;             // -1 pasteboardItem, -2 pasteboardItemForCopy, -3 pasteboardItemUrl
    const char *linkPath; // expected path of the note link, nullptr for none
    bool text;
    bool richText;
};
class ClipboardItems : public NoteExport, public testing::WithParamInterface<ItemCase>
{
};

TEST_P(ClipboardItems, CarryTheirLinkTextAndRichText)
{
    const ItemCase &c = GetParam();
    QlBookNote *n = prepared({textComment("a comment")});
    QVariantMap item;
    switch (c.mode) {
    case -1:
        item = n->pasteboardItem();
        break;
    case -2:
        item = n->pasteboardItemForCopy();
        break;
    case -3:
        item = n->pasteboardItemUrl();
        break;
    default:
        item = n->pasteboardItemForMode(c.mode);
        break;
    }
    // Collects every type the row allows. The later comparison is with the complete key list, so a
    // surplus type fails the test just as a missing one does.
    QStringList expectedTypes;
    if (c.linkPath) {
        expectedTypes << QlNoteExport::HighlightLinkType;
        EXPECT_EQ(item.value(QlNoteExport::HighlightLinkType).toByteArray(),
                  QByteArray("corvanelle3app://") + c.linkPath + "/" + nid(15).toUtf8());
    }
    if (c.text)
        expectedTypes << QlNoteExport::PlainTextType;
    if (c.richText) {
        expectedTypes << QlNoteExport::RichTextType;
        EXPECT_TRUE(item.value(QlNoteExport::RichTextType).toByteArray().startsWith("{\\rtf"));
    }
    // Both lists are sorted, so the order in which the types were added above does not matter.
    QStringList types = item.keys();
    types.sort();
    expectedTypes.sort();
    EXPECT_EQ(types, expectedTypes);
}

// Mode 9 is no known mode and gives the same item as mode 0, a plain note link with text. The last
// row has no link path because there the link travels as plain text, not under the link type.
INSTANTIATE_TEST_SUITE_P(Notes, ClipboardItems,
                         testing::Values(ItemCase{"cut", 3, "notecut", false, false},
                                         ItemCase{"reference", 4, "noteref", false, false},
                                         ItemCase{"copyMode", 2, "notecopy", true, false},
                                         ItemCase{"otherMode", 0, "note", true, false},
                                         ItemCase{"unknownMode", 9, "note", true, false},
                                         ItemCase{"linkWithRichText", -1, "note", true, true},
                                         ItemCase{"copyWithRichText", -2, "notecopy", true, true},
                                         ItemCase{"urlAsText", -3, nullptr, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoteExport, UrlItemHoldsTheLinkAsTextAndMimeDataCarriesIt)
{
    QlBookNote *n = prepared({});
    const QVariantMap item = n->pasteboardItemUrl();
    EXPECT_EQ(item.value(QlNoteExport::PlainTextType).toString(),
              "corvanelle3app://note/" + nid(15));
    // The returned QMimeData belongs to the caller here, so the smart pointer deletes it.
    std::unique_ptr<QMimeData> data(QlNoteExport::mimeData(n->pasteboardItemForCut()));
    EXPECT_EQ(data->data(QlNoteExport::HighlightLinkType),
              ("corvanelle3app://notecut/" + nid(15)).toUtf8());
}

TEST_F(NoteExport, NoteWithoutIdHasNoItems)
{
    // Inserted directly, without the noteid that the fixture's notes have. Since a link needs an
    // id, every kind of item comes back empty, even though the note has a title that could serve
    // as text.
    auto *n = dynamic_cast<QlBookNote *>(mainContext()->insertNewObject("BookNote"));
    n->setNotetitle("unsaved");
    EXPECT_TRUE(n->pasteboardItem().isEmpty());
    EXPECT_TRUE(n->pasteboardItemForCut().isEmpty());
    EXPECT_TRUE(n->pasteboardItemForRef().isEmpty());
    EXPECT_TRUE(n->pasteboardItemUrl().isEmpty());
}

// Title and comments go into the note; the excerpt is the same in each row and therefore appears
// in every expected text.
struct TextCase
{
    const char *name;
    const char *title;
    QVariantList comments;
    const char *expected;
};
class ClipboardText : public NoteExport, public testing::WithParamInterface<TextCase>
{
};

TEST_P(ClipboardText, JoinsPlainPartsByEmptyLines)
{
    const TextCase &c = GetParam();
    QlBookNote *n = prepared(c.comments, QString::fromUtf8(c.title));
    EXPECT_EQ(n->pasteboardText(), QString::fromUtf8(c.expected));
}

// Parts without text add nothing, not even an extra empty line: the missing title, the picture
// comment and the empty last comment leave no gap. The link comment gives its q_htext without
// asterisks, and the HTML comment gives its text, not its markup.
INSTANTIATE_TEST_SUITE_P(
    Notes, ClipboardText,
    testing::Values(TextCase{"titleAndExcerpt", "Title", {}, "Title\n\nan important point"},
                    TextCase{"noTitle", "", {}, "an important point"},
                    TextCase{"commentsInOrder",
                             "",
                             {textComment("first"),
                              QVariantMap{
                                  {"type", "HtmlNote"}, {"text", "rich"}, {"html", "<b>rich</b>"}},
                              QVariantMap{{"type", "PaintNote"}, {"paint", kHash1}},
                              QVariantMap{{"type", "LinkNote"},
                                          {"noteid", "elsewhere"},
                                          {"q_htext", "linked **words** here"}},
                              textComment("")},
                             "an important point\n\nfirst\n\nrich\n\nlinked words here"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The card ---

TEST_F(NoteExport, CardIsAnEnmlDocumentWithTitleExcerptAndFrame)
{
    // Without comments or an excerpt picture, the card shows only its fixed frame, which makes the
    // count of divisions below exact.
    QlBookNote *n = prepared({});
    const QString html = n->generateHtml(m_out.path());
    EXPECT_TRUE(
        html.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                        "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
                        "<en-note><div style=\"margin-left:0px;\"><div><hr/></div>"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<a href=\"corvanelle3app://note/" + nid(15) + "\">Title</a>"));
    EXPECT_TRUE(html.contains("border-color: rgb("));
    EXPECT_TRUE(html.contains("important")); // the excerpt's own HTML
    EXPECT_FALSE(html.contains("**"));
    // Two of the four are already in the opening checked above. Any new wrapper in the card's
    // layout changes this number.
    EXPECT_EQ(html.count("<div"), 4); // no comment division without comments
    EXPECT_TRUE(html.trimmed().endsWith("</en-note>"));
}

TEST_F(NoteExport, CommentsOfEveryKindOnTheCard)
{
    // One byte more gives a different MD5, and so a second picture, while the start still marks it
    // as a PNG.
    const QByteArray png3 = PngBytes + "3";
    const QString P1 = QlDocIdentity::dataMD5(PngBytes);
    const QString J2 = QlDocIdentity::dataMD5(JpegBytes);
    const QString P3 = QlDocIdentity::dataMD5(png3);
    tool()->setMediaForHash(PngBytes, P1);
    tool()->setMediaForHash(JpegBytes, J2);
    tool()->setMediaForHash(png3, P3);
    // One comment of each kind, with sizes chosen so that halving shows: the odd width 301 must
    // come out as 150. The paint hash of all fours has no media behind it. In the HTML comment,
    // the hash attribute has single quotes and spaces around its equals sign, so the replacement
    // of en-media has to cope with loose spelling.
    QlBookNote *n = prepared({
        textComment("a < b & c"),
        QVariantMap{{"type", "PaintNote"}, {"paint", P1}, {"size", QSizeF(301, 200)}},
        QVariantMap{{"type", "PaintNote"}, {"paint", J2}, {"size", QSizeF(40, 40)}},
        QVariantMap{{"type", "PaintNote"},
                    {"paint", "44444444444444444444444444444444"},
                    {"size", QSizeF(10, 10)}},
        QVariantMap{
            {"type", "LinkNote"}, {"noteid", "elsewhere"}, {"q_htext", "see **this** <now>"}},
        QVariantMap{
            {"type", "HtmlNote"},
            {"text", "x"},
            {"html", "<html><body><p>Hi <b>there</b></p><en-media type=\"image/png\" hash = '" +
                         P3 + "'/></body></html>"},
            {"medialst", QVariantList{QVariantMap{{"type", "image/png"}, {"hash", P3}}}}},
        QVariantMap{{"type", "AudioNote"}, {"audio", J2}},
    });
    // Uses the same picture as the HTML comment. The excerpt writes it under the hnote_ prefix and
    // the comment under hmedia_, so one hash gives two files.
    n->setHighlight_pic({{"paint", P3}, {"size", QSizeF(100, 50)}});
    const QString html = n->generateHtml(m_out.path());

    EXPECT_TRUE(html.contains("<div>a &lt; b &amp; c</div>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<img width = 150 height = 100 src='hnote_" + P1 + ".png' />"));
    EXPECT_TRUE(html.contains("src='hnote_" + J2 + ".jpg'"));
    // A picture without media keeps its element and its halved size, 10 to 5, but gets an empty
    // source and no file.
    EXPECT_TRUE(html.contains("<img width = 5 height = 5 src='' />")); // no media
    EXPECT_TRUE(html.contains("<img width = 50 height = 25 src='hnote_" + P3 + ".png' />"));
    // Unlike the clipboard text, the card keeps the asterisks of a link comment and only escapes
    // the angle brackets.
    EXPECT_TRUE(html.contains("see **this** &lt;now&gt;")); // marked up, escaped
    EXPECT_TRUE(html.contains("<p>Hi <b>there</b></p>"));
    EXPECT_TRUE(html.contains("src=\"hmedia_" + P3 + ".png\""));
    // The comment's HTML is a whole document; only the content of its body may be put inside the
    // card, where a second body element has no place.
    EXPECT_FALSE(html.contains("<body>"));
    EXPECT_FALSE(html.contains("en-media"));

    const QDir out(m_out.path());
    EXPECT_TRUE(out.exists("hnote_" + P1 + ".png"));
    EXPECT_TRUE(out.exists("hnote_" + J2 + ".jpg"));
    EXPECT_TRUE(out.exists("hnote_" + P3 + ".png"));
    EXPECT_TRUE(out.exists("hmedia_" + P3 + ".png"));
    // Reads the file back to show that the stored bytes are written unchanged, not encoded again.
    QFile jpg(out.filePath("hnote_" + J2 + ".jpg"));
    ASSERT_TRUE(jpg.open(QIODevice::ReadOnly));
    EXPECT_EQ(jpg.readAll(), JpegBytes);
}

TEST_F(NoteExport, MediaNamesFromNoteDataStayInsideTheFolder)
{
    QString html = "<en-media hash=\"../../x\" type=\"image/png\"/>";
    // Both entries would put path parts into a file name, the first through its hash, the second
    // through its type beside a well-formed hash. Neither may produce a file in the folder.
    QlNoteExport::processMediaLst({QVariantMap{{"type", "image/png"}, {"hash", "../../x"}},
                                   QVariantMap{{"type", "image/../../png"}, {"hash", kHash1}}},
                                  html, m_out.path(), tool().get());
    EXPECT_TRUE(QDir(m_out.path()).entryList(QDir::Files).isEmpty());
    QlBookNote *n = prepared({QVariantMap{{"type", "PaintNote"}, {"paint", "../escape"}}});
    n->setHighlight_pic({{"paint", "../../escape"}, {"size", QSizeF(2, 2)}});
    const QString card = n->generateHtml(m_out.path());
    // The unusable name must not show up in the card's markup either, whether it came from the
    // comment or from the excerpt picture.
    EXPECT_FALSE(card.contains("escape"));
    EXPECT_TRUE(QDir(m_out.path()).entryList(QDir::Files).isEmpty());
}

// Refused elements and attributes return false, but a refused element still takes its place on the
// writer's stack. Callers therefore call endElement once for every startElement, whatever it
// returned.
TEST(EnmlWriter, LeavesOutWhatEnmlDoesNotDeclare)
{
    QlNoteExport::EnmlWriter w;
    ASSERT_TRUE(w.hasDocumentType());
    EXPECT_TRUE(w.startElement("en-note"));
    EXPECT_TRUE(w.startElement("div"));
    EXPECT_TRUE(w.writeAttribute("style", "x"));
    EXPECT_FALSE(w.writeAttribute("onclick", "steal()"));
    EXPECT_FALSE(w.startElement("script"));
    // The script element was refused, so this text lands in the div around it, escaped.
    w.writeText("alert(1) & <b>");
    // Ends the refused script and writes nothing. If refused elements were not counted, this call
    // would close the div and the later ones would close en-note too early.
    w.endElement();
    EXPECT_FALSE(w.startElement("form"));
    w.endElement();
    w.endElement(); // div
    // Raw markup goes in unescaped, directly under en-note because the div has just been closed.
    // The en-note element is still open here, and finish() closes it.
    w.writeRaw("<i>raw</i>");
    const QString text = w.finish();
    EXPECT_TRUE(text.endsWith(
        "<en-note><div style=\"x\">alert(1) &amp; &lt;b&gt;</div><i>raw</i></en-note>\n"))
        << text.toStdString();
}

// When parses is false the call must give no value at all, and the body column is not looked at.
struct BodyCase
{
    const char *name;
    const char *html;
    bool parses;
    const char *body;
};
class HtmlBody : public testing::TestWithParam<BodyCase>
{
};

TEST_P(HtmlBody, ReadsTheBodyBack)
{
    const BodyCase &c = GetParam();
    const auto body = QlNoteExport::bodyOfHtml(QString::fromUtf8(c.html));
    // Has to be fatal and come first: it settles whether there is a body to compare in the block
    // below.
    ASSERT_EQ(body.has_value(), c.parses);
    if (body) {
        EXPECT_EQ(*body, QString::fromUtf8(c.body));
    }
}

// A fragment without a body element comes back whole, including text outside any element. The
// accents row guards the way through UTF-8. Empty input counts as not parsed, not as an empty
// body.
INSTANTIATE_TEST_SUITE_P(
    Export, HtmlBody,
    testing::Values(BodyCase{"document",
                             "<html><head><title>t</title></head><body><p>a</p></body></html>",
                             true, "<p>a</p>"},
                    BodyCase{"fragment", "<b>bold</b> text", true, "<b>bold</b> text"},
                    BodyCase{"accents", "<p>Résumé</p>", true, "<p>Résumé</p>"},
                    BodyCase{"empty", "", false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The fraction is cut off before halving and again after it: 301 gives 150, and 3.9 becomes 3 and
// then 1, where rounding would give 4 and then 2. A height of 1.5 becomes 1 and then 0, so very
// small pictures can get a zero size.
TEST(PictureElement, HalvesTheTruncatedSize)
{
    EXPECT_EQ(QlNoteExport::pictureElement(QSizeF(301, 200), "a.png"),
              "<img width = 150 height = 100 src='a.png' />");
    EXPECT_EQ(QlNoteExport::pictureElement(QSizeF(3.9, 1.5), ""),
              "<img width = 1 height = 0 src='' />");
}

// --- Rich text, export JSON, paste ---

TEST_F(NoteExport, RichTextOfTheCard)
{
    QlBookNote *n = prepared({textComment("comment words")});
    const QByteArray rtf = n->rtfData();
    ASSERT_TRUE(rtf.startsWith("{\\rtf"));
    EXPECT_TRUE(rtf.contains("Title"));
    EXPECT_TRUE(rtf.contains("comment words"));
}

// The rich text carries the card's pictures: the excerpt picture and a JPEG picture comment
// (as PNG) come back from the RTF with their bytes and the size the card shows them at.
TEST_F(NoteExport, RichTextCarriesTheCardsPictures)
{
    // Builds a real 6 by 4 picture in the given format. The short byte constants above would not
    // do, since the JPEG has to be decoded to be turned into a PNG.
    const auto encoded = [](const QColor &color, const char *format) {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    const QByteArray png = encoded(Qt::red, "PNG");
    const QByteArray jpeg = encoded(Qt::blue, "JPEG");
    const QString pngHash = QlDocIdentity::dataMD5(png);
    const QString jpegHash = QlDocIdentity::dataMD5(jpeg);
    tool()->setMediaForHash(png, pngHash);
    tool()->setMediaForHash(jpeg, jpegHash);
    QlBookNote *n = prepared({QVariantMap{{"type", "PaintNote"}, {"paint", jpegHash},
                                          {"size", QSizeF(40, 30)}},
                              // No media: a picture element without a file, left out.
                              QVariantMap{{"type", "PaintNote"},
                                          {"paint", "44444444444444444444444444444444"},
                                          {"size", QSizeF(10, 10)}}});
    n->setHighlight_pic({{"paint", pngHash}, {"size", QSizeF(120, 80)}});

    const Result<AttributedString> text = Rtf::read(n->rtfData());
    ASSERT_TRUE(text.ok());
    QList<QVariantMap> pictures;
    // Pictures appear as runs with a PictureData attribute. They are collected in text order, so
    // the excerpt picture comes first and the comment's second.
    for (const AttributeRun &run : text->runs())
        if (run.attributes.contains(Rtf::PictureData))
            pictures << run.attributes;
    ASSERT_EQ(pictures.size(), 2) << text->string().toStdString();
    // The PNG passes through byte for byte. The JPEG is encoded anew as PNG, so below only its
    // format and its pixel size of 6 by 4 can be compared, not its bytes.
    EXPECT_EQ(pictures[0].value(Rtf::PictureData).toByteArray(), png);
    // Shown sizes are half of those in the note, as on the card: 120 by 80 gives 60 by 40, and the
    // comment's 40 by 30 gives 20 by 15. They do not depend on the number of pixels.
    EXPECT_EQ(pictures[0].value(Rtf::PictureSize).toSizeF(), QSizeF(60, 40));
    const QImage comment =
        QImage::fromData(pictures[1].value(Rtf::PictureData).toByteArray(), "PNG");
    ASSERT_FALSE(comment.isNull());
    EXPECT_EQ(comment.size(), QSize(6, 4));
    EXPECT_EQ(pictures[1].value(Rtf::PictureSize).toSizeF(), QSizeF(20, 15));
}

TEST_F(NoteExport, ExportJsonHoldsFieldsAndStoredArrays)
{
    // Media are stored under the digest of their bytes, as everywhere.
    const QVariantList coords{1.5, 2.5, 3.5};
    // Coordinates are stored zipped and strokes as plain JSON, so the export has to read both
    // forms. The hash is taken over the stored bytes, here the zipped ones.
    const QByteArray zipped = QlJsonCompat::zippedData(coords);
    const QString coordsHash = QlDocIdentity::dataMD5(zipped);
    tool()->setMediaForHash(zipped, coordsHash);
    const QVariantList strokes{QVariantMap{{"color", "red"}}};
    const QByteArray plain = *QlJsonCompat::jsonData(strokes);
    const QString strokesHash = QlDocIdentity::dataMD5(plain);
    tool()->setMediaForHash(plain, strokesHash);
    // The first comment names its strokes by hash and the second holds them inline. Only the hash
    // belongs in strokesList(), and likewise the highlight without coords_hash adds nothing to
    // coordsHashList().
    QlBookNote *n =
        prepared({QVariantMap{{"type", "PaintNote"}, {"paint", H3}, {"strokes", strokesHash}},
                  QVariantMap{{"type", "PaintNote"}, {"strokes", QVariantList{1, 2}}}});
    n->setHighlights({QVariantMap{{"coords_hash", coordsHash}}, QVariantMap{{"pdf_page", 1}}});
    EXPECT_EQ(n->coordsHashList(), QStringList{coordsHash});
    EXPECT_EQ(n->strokesList(), QStringList{strokesHash});

    const QString text = n->jsonExportString();
    ASSERT_FALSE(text.isNull());
    EXPECT_TRUE(text.contains("\n    ")); // pretty-printed
    // The root object is keyed by note id, and the entry below it holds the note's fields apart
    // from the arrays that its hashes stand for.
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    const QVariantMap entry = root.value(nid(15)).toObject().toVariantMap();
    const QVariantMap fields = entry.value("fields").toMap();
    EXPECT_EQ(fields.value("noteid").toString(), nid(15));
    EXPECT_EQ(fields.value("notetitle").toString(), "Title");
    EXPECT_FALSE(fields.contains("bookmd5")); // a note without a document exports too
    // JSON has no date type, so a date must be exported as a string or left out.
    EXPECT_TRUE(fields.value("highlight_date").typeId() == QMetaType::QString ||
                !fields.contains("highlight_date"));
    // A list of maps with the hash as key and the unpacked array as value, coordinates before
    // strokes. The strokes are read step by step through value(), so a missing level gives an
    // empty string and a failed check, not a crash.
    const QVariantList hashes = entry.value("hashes").toList();
    ASSERT_EQ(hashes.size(), 2);
    EXPECT_EQ(hashes.at(0).toMap().value(coordsHash).toList(), coords);
    EXPECT_EQ(
        hashes.at(1).toMap().value(strokesHash).toList().value(0).toMap().value("color").toString(),
        "red");
}

// A highlight without a coordinate hash must not add an empty string to the list.
TEST_F(NoteExport, CoordinateListIsEmptyWithoutHashes)
{
    QlBookNote *n = prepared({});
    n->setHighlights({QVariantMap{{"pdf_page", 2}}});
    EXPECT_TRUE(n->coordsHashList().isEmpty());
}

TEST_F(NoteExport, PasteAsksTheReaderWithTheNote)
{
    QObject observer;
    QVariantMap seen;
    // The handler writes to a local variable that is read right after paste() returns, so the test
    // relies on the notification being delivered within that call.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "DragToNote", nullptr, [&seen](const Notification &n) { seen = n.userInfo; });
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard words"));
    note(12)->paste();
    EXPECT_EQ(seen.value("noteid").toString(), nid(12));
    // The reader reads the paste as drag data: the clipboard's data itself.
    const auto *data = qobject_cast<const QMimeData *>(seen.value("draggingPasteboard").value<QObject *>());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("clipboard words"));
    // The notification carries the note's object id beside its note id, which lets a receiver find
    // the note in the store.
    EXPECT_EQ(seen.value("note").value<store::ObjectId>(), note(12)->objectId());
}
