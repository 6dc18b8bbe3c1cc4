// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WordExport.h"

#include "ExportNotes.h"
#include "ExportXml.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <platform/text/AttributedString.h>
#include <platform/text/TextAttributes.h>

#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// Builds the text parts of a .docx package, spools them with the rendered pictures and zips them
// with a folder of prepared parts. writeFormat drives the work: it gathers and arranges the notes,
// calls writeNote for each and finishes the XML writers afterwards. The helpers share one Package,
// whose markup buffer they append to in reading order, so the order of calls is the order of the
// text. Pictures take a side path, since each new one also adds a relationship and a spool entry.
// Failures there are kept in firstError, which writeFormat checks after each note.
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kRelationships = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// Serves both as the namespace bound to the r prefix and as the stem of relationship types, such
// as this text followed by /styles or /image.
const QString kOfficeRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// The fixed shading of comment runs and link fields.
const QString kShade = QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFEEBF\"/>");

// The fixed markup around texts goes to the writer as prepared UTF-8 (names, numbers and
// letters only); texts and values from notes go through the writer's escaping.
#define WORD_SHADE "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFEEBF\"/>"
// Adjacent string literals are joined at compile time, so the argument must itself be a literal. A
// complex field needs begin, separate and end in that order: the instruction stands between the
// first two, the visible result between the last two.
#define WORD_FIELD_CHAR(type) "<w:r><w:rPr>" WORD_SHADE "</w:rPr><w:fldChar w:fldCharType=\"" type "\"/></w:r>"
constexpr QByteArrayView kFieldBegin = WORD_FIELD_CHAR("begin");
constexpr QByteArrayView kFieldSeparate = WORD_FIELD_CHAR("separate");
constexpr QByteArrayView kFieldEnd = WORD_FIELD_CHAR("end");
constexpr QByteArrayView kBreakRun = "<w:r><w:br/></w:r>";
constexpr QByteArrayView kShadedRunStart = "<w:r><w:rPr>" WORD_SHADE "</w:rPr>";
constexpr QByteArrayView kRunEnd = "</w:r>";
constexpr QByteArrayView kTextStart = "<w:t xml:space=\"preserve\">";
constexpr QByteArrayView kTextEnd = "</w:t>";
// Used both for the w:num element that writeFormat defines and for the w:numId of each heading.
// The two must agree, or the headings refer to a numbering that does not exist.
constexpr QByteArrayView kNumberingId = "1";
// The quotes around the address are entities because the whole instruction is XML text.
// writeNoteLink puts the note id directly after this piece and closes the quote with
// kLinkInstructionEnd.
constexpr QByteArrayView kLinkInstructionStart =
    "<w:r><w:rPr>" WORD_SHADE "</w:rPr><w:instrText xml:space=\"preserve\"> HYPERLINK &quot;corvanelle3app://note/";
constexpr QByteArrayView kLinkInstructionEnd = "&quot; </w:instrText></w:r>";
#undef WORD_FIELD_CHAR
#undef WORD_SHADE

// Makes the instruction run of a field, to be placed between kFieldBegin and kFieldSeparate. The
// text is cleaned first and escaped second, so callers pass it unescaped; escaping it beforehand
// would show the entities literally.
QString instruction(const QString &text)
{
    return QStringLiteral("<w:r><w:rPr>") + kShade + QStringLiteral("</w:rPr><w:instrText xml:space=\"preserve\">") +
           ExportXml::clean(text).toHtmlEscaped() + QStringLiteral("</w:instrText></w:r>");
}

// Writes one w:t element and no run around it, so the caller must already have opened a w:r. The
// preserve attribute keeps spaces at either end, which would otherwise be lost where neighbouring
// runs meet.
void writeLine(QByteArray &m, QStringView line)
{
    m += kTextStart;
    ExportXml::appendText(m, line);
    m += kTextEnd;
}

// Text in one run: line breaks become <w:br/> between <w:t> pieces.
void writeTexts(QByteArray &m, const QString &text)
{
    // Text without line ends, which needs no copy or split, goes straight out.
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        writeLine(m, text);
        return;
    }
    QString normal = text;
    // The pairs must be replaced before the single carriage returns. "a\r\nb\rc" becomes
    // "a\nb\nc", three lines and two breaks; the other way round the pair would count as two line
    // ends.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normal.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // The break goes before each line but the first, so a trailing line end still gives a
        // break followed by an empty w:t.
        if (i > 0)
            m += "<w:br/>";
        writeLine(m, lines[i]);
    }
}

// A template's text split at its "%@" slots, "%%" made "%" (as fillTemplate reads it): one
// piece more than it has slots.
QList<QByteArray> templatePieces(const QString &format)
{
    QList<QByteArray> pieces;
    QString piece;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A percent sign as the last character has no partner and falls through to the plain
        // branch. For "a%@b%%c" the pieces are "a" and "b%c".
        if (c == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            piece.append(QLatin1Char('%'));
            ++i;
        } else if (c == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('@')) {
            pieces << piece.toUtf8();
            piece.clear();
            ++i;
        } else {
            piece.append(c);
        }
    }
    // The text after the last slot is added even when empty. This keeps the count at slots plus
    // one, which writeImage relies on when it puts values between pieces.
    pieces << piece.toUtf8();
    return pieces;
}

// Adds a line break in a run of its own, for use between runs; inside an open run writeTexts
// writes the bare break element instead.
void writeBreakRun(QByteArray &m)
{
    m += kBreakRun;
}

// The last 8 characters of a note id as a bookmark name part (letters and digits only).
QString bookmarkPart(const QString &noteid)
{
    // An id shorter than 8 characters is taken whole. An id ending in 41D4-A716 gives 1D4_A716.
    // Heading bookmarks and the REF fields of link comments both go through here, so that a link
    // names its target's bookmark exactly.
    QString tail = noteid.right(8);
    for (QChar &c : tail)
        if (!(c.unicode() < 0x80 && c.isLetterOrNumber()))
            c = QLatin1Char('_');
    return tail;
}

} // namespace

// The state of one export run, created in writeFormat and passed by reference to the methods that
// write notes, comments and pictures.
struct WordExportOperation::Package
{
    explicit Package(const QString &spoolPath) : pictures(spoolPath) {}
    ExportXml document, relationships, numbering;
    Spool pictures; // "word/media/..." and the made parts until the archive is made
    // Its size also determines the next relationship number, so entries must not be removed during
    // an export.
    QHash<QString, int> images; // picture name -> relationship number
    QByteArray markup;          // one note's markup, made here and written at once
    QString root;
    QList<QByteArray> imagePieces; // the drawing template's text around its slots, as UTF-8
    // Empty means no failure so far. The first message is kept, as later failures may just follow
    // from it.
    QString firstError;
};

WordExportOperation::WordExportOperation(QString topicid, QVariantMap config, QString focusBook)
    : ExportOperation(std::move(topicid), std::move(config)), m_focusBook(std::move(focusBook))
{
    m_exportColor = configFlag(QStringLiteral("exportColor"));
}

// Prepares the folder tree and the templates, writes the notes, then finishes the XML parts and
// zips everything. Each failing step returns its error at once; on success the result is the path
// of the finished .docx.
Result<QString> WordExportOperation::writeFormat(QlTopic &topic, const QString &workFolder)
{
    const QString stem = safeStem(topic.topicExportNameWithFocus(onlyFocus()));
    // The spool lies beside the package folder, not in it, so it is not one of the files under the
    // root handed to zipPackage.
    Package p(workFolder + QStringLiteral("/pictures.spool"));
    p.root = workFolder + QLatin1Char('/') + stem;
    for (const char *folder : {"word/media", "word/_rels", "docProps", "_rels"})
        if (auto made = makeFolder(p.root + QLatin1Char('/') + QLatin1String(folder)); !made)
            return made.error();
    struct Copied
    {
        const char *resource, *part;
    };
    // These parts do not depend on the notes and are copied unchanged from the resources to their
    // place in the package.
    for (const Copied &c : {Copied{"[Content_Types].xml", "[Content_Types].xml"}, Copied{"app.xml", "docProps/app.xml"},
                            Copied{"core.xml", "docProps/core.xml"}, Copied{"settings.xml", "word/settings.xml"},
                            Copied{"styles.xml", "word/styles.xml"}}) {
        Result<QString> text = resourceText(QString::fromLatin1(c.resource));
        if (!text)
            return text.error();
        if (auto w = writeFile(p.root + QLatin1Char('/') + QLatin1String(c.part), text.value().toUtf8()); !w)
            return w.error();
    }
    Result<QString> numberingTemplate = resourceText(QStringLiteral("numbering.xml"));
    if (!numberingTemplate)
        return numberingTemplate.error();
    Result<QString> imageTemplate = resourceText(QStringLiteral("imagetemplate.xml"));
    if (!imageTemplate)
        return imageTemplate.error();
    // Split once here, so that each picture needs just the joining of pieces and values instead of
    // another scan of the template.
    p.imagePieces = templatePieces(imageTemplate.value().trimmed());

    const QByteArray declaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    // The document's declaration goes first into its writer: the finished text, megabytes for a
    // large notebook, is then not copied again behind it.
    p.document.rawUtf8(declaration);
    p.document.startDocument();
    p.relationships.startDocument();
    p.numbering.startDocument();
    // The notes' markup is added as raw text, so the prefixes it uses, such as w, must be declared
    // on this root element.
    p.document.open(QStringLiteral("w:document"),
                    {{QStringLiteral("xmlns:mv"), QStringLiteral("urn:schemas-microsoft-com:mac:vml")},
                     {QStringLiteral("xmlns:mo"), QStringLiteral("http://schemas.microsoft.com/office/mac/office/2008/main")},
                     {QStringLiteral("xmlns:ve"), QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006")},
                     {QStringLiteral("xmlns:o"), QStringLiteral("urn:schemas-microsoft-com:office:office")},
                     {QStringLiteral("xmlns:r"), kOfficeRel},
                     {QStringLiteral("xmlns:m"), QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/math")},
                     {QStringLiteral("xmlns:v"), QStringLiteral("urn:schemas-microsoft-com:vml")},
                     {QStringLiteral("xmlns:w10"), QStringLiteral("urn:schemas-microsoft-com:office:word")},
                     {QStringLiteral("xmlns:w"), kW},
                     {QStringLiteral("xmlns:wne"), QStringLiteral("http://schemas.microsoft.com/office/word/2006/wordml")},
                     {QStringLiteral("xmlns:wp"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")}});
    p.document.open(QStringLiteral("w:body"));
    p.relationships.open(QStringLiteral("Relationships"),
                         {{QStringLiteral("xmlns"), kRelationships}, {QStringLiteral("xmlns:w"), kW}});
    // These take relationship ids 1 to 3; writeImage starts its numbers at 4 for that reason. A
    // further fixed entry here must move that start and the drawing number derived from it.
    const char *fixed[][3] = {{"rId1", "styles", "styles.xml"},
                              {"rId2", "numbering", "numbering.xml"},
                              {"rId3", "settings", "settings.xml"}};
    for (const auto &r : fixed)
        p.relationships.empty(QStringLiteral("Relationship"),
                              {{QStringLiteral("Id"), QLatin1String(r[0])},
                               {QStringLiteral("Type"), kOfficeRel + QLatin1Char('/') + QLatin1String(r[1])},
                               {QStringLiteral("Target"), QLatin1String(r[2])}});

    // The notes in outline order, one heading each.
    const QList<QlBookNote *> notes = ExportOrder::gather(tool(), topicid(), onlyFocus(), m_focusBook);
    const QList<ExportEntry> entries = ExportOrder::arrange(tool(), notes, topic.mindlinks());
    // Without entries no heading refers to the numbering instance, so none is defined. The
    // abstract numbering it points to, number 1, has to come from the numbering.xml template.
    if (!entries.isEmpty()) {
        QByteArray shared("<w:num w:numId=\"");
        shared.append(kNumberingId).append("\"><w:abstractNumId w:val=\"1\"/></w:num>");
        p.numbering.rawUtf8(shared);
    }
    for (int i = 0; i < entries.size(); ++i) {
        writeNote(i, entries, p);
        // writeNote returns nothing, so a picture that could not be stored shows up here. The
        // export stops after that note instead of delivering a document with a dangling picture
        // reference.
        if (!p.firstError.isEmpty())
            return Error(p.firstError);
    }

    // This writer holds no root element, merely the w:num text; the result is filled into the slot
    // of the numbering template below.
    const QString numbers = p.numbering.finish();
    p.document.close(); // w:body
    p.document.close(); // w:document
    const QByteArray document = p.document.finishUtf8();
    const QByteArray relationships = p.relationships.finishUtf8();
    // Checked after the writers are finished, so that errors raised while finishing count too.
    if (!p.document.ok() || !p.relationships.ok() || !p.numbering.ok())
        return Error(QObject::tr("The document text could not be written."));
    struct Part
    {
        const char *path;
        QByteArray text;
    };
    // The parts made here go to the archive from memory.
    Part parts[] = {
        {"word/numbering.xml", fillTemplate(numberingTemplate.value(), {numbers}).toUtf8()},
        {"word/document.xml", document},
        {"word/_rels/document.xml.rels", declaration + relationships},
        {"_rels/.rels",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"%1\">"
                        "<Relationship Id=\"rId3\" Type=\"%2/extended-properties\" Target=\"docProps/app.xml\"/>"
                        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                        "<Relationship Id=\"rId1\" Type=\"%2/officeDocument\" Target=\"word/document.xml\"/>"
                        "</Relationships>")
             .arg(kRelationships, kOfficeRel)
             .toUtf8()},
    };
    // The paths are relative to the package root, matching the names the pictures are spooled
    // under. The texts are moved, so parts must not be read after this loop.
    for (Part &part : parts)
        p.pictures.keep(QString::fromLatin1(part.path), std::move(part.text));
    const QString zipPath = workFolder + QLatin1Char('/') + stem + QStringLiteral(".docx");
    if (auto zipped = zipPackage(p.root, zipPath, {QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels")},
                                 &p.pictures);
        !zipped)
        return zipped.error();
    return zipPath;
}

// Appends one note to the document: the heading paragraph, a paragraph of comments if there are
// any, and a spacer. The index doubles as the bookmark id, which keeps ids distinct within the
// document and pairs each start with its end.
void WordExportOperation::writeNote(int index, const QList<ExportEntry> &entries, Package &p)
{
    QlBookNote *note = entries[index].note;
    const int level = entries[index].level;
    // Word carries list and outline levels 0-8 only.
    const int wordLevel = std::min(level, kMaxWordLevel);
    // Every heading shares the one numbering instance, whose levels count as an outline does:
    // an instance per heading made word processors take minutes to open a large notebook.
    const QByteArrayView numId = kNumberingId;
    const bool textFirst = note->textFirst();
    // The note's markup is put together here, its texts escaped as the writer escapes them,
    // and goes to the writer in one piece: a call into the writer for every element and text
    // was most of what a note cost.
    QByteArray &m = p.markup;
    m.truncate(0); // keeps its room for the next note
    // In twentieths of a point. Level 2 gives 2 * 240 + 320 = 800; from level 13 on it stays at
    // 3440, so deep notes keep some width for their text.
    const QByteArray indent = QByteArray::number(std::min(level, 13) * 240 + 320);
    // The start of a paragraph of comments or the spacer after them.
    auto noteParagraph = [&] {
        m += "<w:p><w:pPr><w:pStyle w:val=\"NoteStyle\"/><w:ind w:left=\"";
        m += indent;
        m += "\"/></w:pPr>";
    };

    m += "<w:p><w:pPr><w:pStyle w:val=\"Heading";
    // The style number and the list level have different caps. Level 0 gives Heading1 with list
    // level 0, level 8 gives Heading9 with 8, and level 20 gives Heading14 while the list level
    // stays at 8.
    m += QByteArray::number(std::min(level + 1, 14));
    m += "\"/><w:numPr><w:ilvl w:val=\"";
    m += QByteArray::number(wordLevel);
    m += "\"/><w:numId w:val=\"";
    m += numId;
    m += "\"/></w:numPr><w:spacing w:line=\"264\" w:lineRule=\"auto\"/><w:jc w:val=\"left\"/><w:outlineLvl w:val=\"";
    m += QByteArray::number(wordLevel);
    m += "\"/><w:rPr/></w:pPr><w:bookmarkStart w:id=\"";
    m += QByteArray::number(index);
    m += "\" w:name=\"_Ref";
    m += bookmarkPart(note->noteid()).toLatin1();
    m += "\"/>";

    // The title's emphasis is bold, its marks gone, as the outline and the map show it.
    const QString title = ExportNotes::spaced(note->notetitle());
    if (!title.isEmpty()) {
        // The transparent colour has alpha 0, which writeRuns takes as no shading.
        writeRuns(title, m, QColor(Qt::transparent), false, true);
        writeNoteLink(note, m);
    }
    // A picture takes precedence over the excerpt text. If it renders to nothing the heading gets
    // neither, because the text branch is entered just when the note has no picture at all.
    const QVariantMap picture = note->highlight_pic(textFirst);
    if (!picture.isEmpty()) {
        const Picture rendered = renderPicture(picture);
        if (!rendered.png.isEmpty())
            writeImage(rendered, note, level, p);
    } else if (!note->highlight_text().isEmpty()) {
        // Separates the excerpt from the title and its link; without a title the excerpt begins
        // the paragraph and needs no break.
        if (!title.isEmpty())
            writeBreakRun(m);
        writeRuns(note->highlight_text(), m, ExportNotes::blend(ExportNotes::exportColor(note), Qt::white), false);
    }
    // An untitled note gets its link after the excerpt or picture, so each heading has exactly one
    // link, whichever branch ran.
    if (title.isEmpty())
        writeNoteLink(note, m);
    m += "<w:bookmarkEnd w:id=\"";
    m += QByteArray::number(index);
    m += "\"/></w:p>";

    const QVariantList comments = note->notes();
    if (!comments.isEmpty()) {
        noteParagraph();
        for (int k = 0; k < comments.size(); ++k) {
            // Written before the comment is looked at, so a comment that yields no output still
            // leaves its break.
            if (k > 0)
                writeBreakRun(m);
            writeComment(comments[k].toMap(), note, level, p);
        }
        m += "</w:p>";
    }
    noteParagraph();
    m += "<w:r/></w:p>";
    // The buffer is balanced at this point, with each paragraph closed. Nothing may be sent to the
    // document writer earlier in the note, or it would land ahead of the note's own text.
    p.document.rawUtf8(m);
}

// Appends one comment to the paragraph that writeNote has open. Types other than the text, HTML,
// paint and link notes handled below add nothing.
void WordExportOperation::writeComment(const QVariantMap &comment, QlBookNote *note, int level, Package &p)
{
    // The same buffer that writeImage appends to, so pictures and text stay in sequence.
    QByteArray &m = p.markup;
    const bool textFirst = note->textFirst();
    const QVariantMap form = note->transLinkNote(comment, textFirst);
    if (form.contains(QStringLiteral("multiquestionindices")))
        return;
    const QString type = form.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
        m += kShadedRunStart;
        writeTexts(m, form.value(QStringLiteral("text")).toString());
        m += kRunEnd;
    } else if (type == QLatin1String("PaintNote")) {
        const Picture rendered = renderPicture(form);
        if (!rendered.png.isEmpty())
            writeImage(rendered, note, level, p);
    } else if (type == QLatin1String("LinkNote")) {
        QlBookNote *linked = tool().getNoteFromId(form.value(QStringLiteral("noteid")).toString());
        // A cross-reference is made if the linked note exists, belongs to the same topic and has
        // no group note id. Otherwise the excerpt or picture is written without a field around it.
        const bool field = linked && linked->topicid() == note->topicid() && linked->groupnoteid().isEmpty();
        if (field) {
            m += kFieldBegin;
            // The \n switch asks for the paragraph number of the bookmarked heading and \h makes
            // the result clickable. What follows the separator is the result shown until the field
            // is updated.
            m += instruction(QStringLiteral(" REF _Ref%1 \\n \\h ").arg(bookmarkPart(linked->noteid()))).toUtf8();
            m += kFieldSeparate;
        }
        const QString text = form.value(QStringLiteral("q_htext")).toString();
        // Text is written if there is no picture, or if the note puts text first and has some.
        // With a picture and an empty text the picture is used even when text comes first.
        if (!form.contains(QStringLiteral("q_hpic")) || (textFirst && !text.isEmpty())) {
            if (!text.isEmpty())
                writeRuns(text, m, ExportNotes::blend(ExportNotes::exportColor(linked), Qt::white), field);
        } else {
            const Picture rendered = renderPicture(form.value(QStringLiteral("q_hpic")).toMap());
            if (!rendered.png.isEmpty())
                writeImage(rendered, note, level, p);
        }
        // Must mirror the condition that opened the field, including when the content above wrote
        // nothing; an unclosed field would swallow the text after it.
        if (field)
            m += kFieldEnd;
    }
}

// Splits the text into runs of equal weight and writes each with its own properties. The link flag
// just sets the look, blue with a dashed underline; the field itself is the caller's job.
void WordExportOperation::writeRuns(const QString &text, QByteArray &m, const QColor &color, bool link, bool title)
{
    const QString spacedText = ExportNotes::spaced(text);
    // Three conditions must hold: the text is not a title, the export was configured with colours,
    // and the colour is not fully transparent.
    const bool shade = !title && m_exportColor && color.alpha() != 0;
    // A title's runs carry nothing but their emphasis; an excerpt's are set in Georgia.
    QByteArray runStart = title ? "<w:r><w:rPr>" : "<w:r><w:rPr><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\"/>";
    const qsizetype plainLength = runStart.size();
    auto run = [&](const QString &piece, bool bold) {
        // Cuts the buffer back to the fixed prefix, so properties of the previous run do not leak
        // into this one. The properties are appended in the order the format's schema prescribes:
        // fonts, bold, colour, underline, shading.
        runStart.truncate(plainLength);
        if (bold)
            runStart += "<w:b w:val=\"1\"/>";
        if (link)
            runStart += "<w:color w:val=\"0000FF\"/><w:u w:val=\"dash\"/>";
        if (shade)
            runStart += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + ExportNotes::hexRgb(color).toLatin1() + "\"/>";
        runStart += "</w:rPr>";
        m += runStart;
        writeTexts(m, piece);
        m += kRunEnd;
    };
    const ExportNotes::Emphasis emphasis = ExportNotes::emphasisOf(spacedText);
    // Text without emphasis has no styled form and goes out as a single run.
    if (emphasis.styled.isEmpty()) {
        run(emphasis.plain, false);
        return;
    }
    const AttributedString &styled = emphasis.styled;
    // One run per stretch of equal font: emphasised spans are set bold in the text's own
    // size, so the face counts as well as the size.
    const auto boldOf = [](const QVariantMap &a) {
        // A missing size counts as 14, the size of unemphasised text, so any other size marks a
        // span as emphasised even without a bold face.
        return a.value(TextAttribute::Bold).toBool() || a.value(TextAttribute::FontSize, 14.0).toDouble() != 14.0;
    };
    const QString &all = styled.string();
    int start = 0;
    std::optional<bool> bold;
    const QList<AttributeRun> runs = styled.runs();
    for (const AttributeRun &r : runs) {
        const bool b = boldOf(r.attributes);
        // Neighbouring stretches of equal weight are merged, and text is written when the weight
        // changes. For "abcdef" with "cd" bold, the change at 2 writes "ab", the change at 4
        // writes "cd" in bold, and "ef" is left for after the loop.
        if (bold && b != *bold) {
            run(all.mid(start, r.range.location - start), *bold);
            start = r.range.location;
        }
        bold = b;
    }
    // The last stretch has no change after it to trigger its writing.
    if (start < all.size())
        run(all.mid(start), bold.value_or(false));
}

// Writes a complete hyperlink field to the note's application address, with " >>" as its visible
// text.
void WordExportOperation::writeNoteLink(QlBookNote *note, QByteArray &m)
{
    m += kFieldBegin;
    // The instruction run as instruction() makes it, put together as UTF-8: every heading has one.
    m += kLinkInstructionStart;
    const QString id = note->noteid();
    // An id of ASCII letters, digits and hyphens contains nothing to escape and is copied
    // directly; other ids take the slower way through cleaning and escaping.
    if (std::all_of(id.begin(), id.end(), [](QChar c) { return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-'); }))
        m += id.toLatin1();
    else
        m += ExportXml::clean(id).toHtmlEscaped().toUtf8();
    m += kLinkInstructionEnd;
    m += kFieldSeparate;
    m += "<w:r><w:rPr/><w:t xml:space=\"preserve\"> &gt;&gt;</w:t></w:r>";
    m += kFieldEnd;
}

// Places a picture as an inline drawing at the end of the markup buffer. The first use of a
// picture name stores the file and its relationship; later uses refer to the same number.
void WordExportOperation::writeImage(const Picture &picture, QlBookNote *note, int level, Package &p)
{
    auto found = p.images.constFind(picture.name);
    int number;
    if (found == p.images.constEnd()) {
        // Read before the insertion: the first picture gets rId4, the second rId5.
        number = int(p.images.size()) + 4;
        p.images.insert(picture.name, number);
        const QString file = picture.name + QStringLiteral(".png");
        p.relationships.empty(QStringLiteral("Relationship"),
                              {{QStringLiteral("Id"), QStringLiteral("rId%1").arg(number)},
                               {QStringLiteral("Type"), kOfficeRel + QStringLiteral("/image")},
                               {QStringLiteral("Target"), QStringLiteral("media/") + file}});
        // On failure the name is already in the map, but the export ends after this note, so the
        // entry is not used by later notes.
        if (auto w = p.pictures.add(QStringLiteral("word/media/") + file, picture.png); !w) {
            if (p.firstError.isEmpty())
                p.firstError = w.error().message;
            return;
        }
    } else {
        number = found.value();
    }
    // Puts the picture on a new line below the title. The test looks at the note, not at the place
    // of the picture, so pictures in the comments of a titled note get this break too.
    if (!note->notetitle().isEmpty())
        writeBreakRun(p.markup);
    // Deeper notes get narrower pictures, never narrower than an inch.
    const qint64 cx = std::max<qint64>(4927600 - qint64(level) * 152400, kMinPictureWidth);
    // Keeps the proportions: at level 0 a picture of 800 by 600 becomes 4927600 by 3695700. A
    // width of zero would divide by zero, so such a picture is drawn square.
    const qint64 cy = picture.size.width() > 0 ? cx * picture.size.height() / picture.size.width() : cx;
    const QString rid = QStringLiteral("rId%1").arg(number);
    QByteArray &m = p.markup;
    m += "<w:r>";
    // The template filled as fillTemplate fills it, the pieces and values (numbers, the picture's
    // hex name) written one after the other.
    const QByteArray name = picture.name.toUtf8();
    // The order must match the slots of imagetemplate.xml, in which size and name occur twice. The
    // third value numbers the drawings by picture, from 1 for rId4.
    const QByteArray values[] = {QByteArray::number(cx), QByteArray::number(cy), QByteArray::number(number - 3),
                                 name, name, rid.toUtf8(), QByteArray::number(cx), QByteArray::number(cy)};
    for (qsizetype i = 0; i < p.imagePieces.size(); ++i) {
        // Value i - 1 belongs before piece i, as the first piece precedes the first slot. Slots
        // beyond the eight values stay empty instead of reading past the array.
        if (i > 0 && size_t(i - 1) < std::size(values))
            m += values[i - 1];
        m += p.imagePieces[i];
    }
    m += "</w:r>";
}
