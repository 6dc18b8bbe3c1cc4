// SPDX-License-Identifier: AGPL-3.0-or-later
// The Word document read back by independent readers: the zip's entries (content types
// first), every XML part well-formed (xmllint), headings with their styles, levels and texts,
// the picture stored once with one relationship, REF and HYPERLINK fields, colours with and
// without "exportColor", escaped text and line breaks (ElementTree and python3-docx), and the
// whole document converted by LibreOffice with every title found.
#include "ExportFixture.h"

#include <db/QlModelTool.h>
#include <export/WordExport.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using namespace exporttest;

namespace {

// Facts of a .docx as JSON: entries, parts that fail to parse, headings, comment texts,
// relationships, media, fields and shading fills; python-docx's view when it is installed.
const char *kReadDocx = R"PY(
import json, sys, zipfile, subprocess, tempfile, os
import xml.etree.ElementTree as ET
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
out = {'entries': z.namelist(), 'bad': []}
tmp = tempfile.mkdtemp()
for name in z.namelist():
    if name.endswith('.xml') or name.endswith('.rels'):
        path = os.path.join(tmp, 'part.xml')
        open(path, 'wb').write(z.read(name))
        if subprocess.run(['xmllint', '--noout', path], capture_output=True).returncode != 0:
            out['bad'].append(name)
doc = ET.fromstring(z.read('word/document.xml'))
heads = []
notes = []
for p in doc.iter(W + 'p'):
    ppr = p.find(W + 'pPr')
    style = ppr.find(W + 'pStyle').get(W + 'val') if ppr is not None and ppr.find(W + 'pStyle') is not None else ''
    text = ''
    for el in p.iter():
        if el.tag == W + 't':
            text += el.text or ''
        elif el.tag == W + 'br':
            text += '\n'
    if style.startswith('Heading'):
        ilvl = ppr.find(W + 'numPr/' + W + 'ilvl').get(W + 'val')
        outline = ppr.find(W + 'outlineLvl').get(W + 'val')
        heads.append({'style': style, 'ilvl': int(ilvl), 'outline': int(outline), 'text': text,
                      'drawings': len(list(p.iter(W + 'drawing')))})
    elif style == 'NoteStyle' and text:
        notes.append({'text': text, 'indent': ppr.find(W + 'ind').get(W + 'left')})
out['heads'] = heads
out['notes'] = notes
out['instr'] = [e.text for e in doc.iter(W + 'instrText')]
out['fills'] = sorted(set(e.get(W + 'fill') for e in doc.iter(W + 'shd')))
out['blue'] = len([e for e in doc.iter(W + 'color') if e.get(W + 'val') == '0000FF'])
rels = ET.fromstring(z.read('word/_rels/document.xml.rels'))
out['rels'] = sorted((r.get('Id'), r.get('Target')) for r in rels)
ns = {'a': 'http://schemas.openxmlformats.org/drawingml/2006/main', 'wp': 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing'}
out['embeds'] = [b.get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed') for b in doc.iter('{http://schemas.openxmlformats.org/drawingml/2006/main}blip')]
out['widths'] = [int(e.get('cx')) for e in doc.iter('{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}extent')]
nums = ET.fromstring(z.read('word/numbering.xml'))
out['nums'] = len(list(nums.iter(W + 'num')))
try:
    import docx
    d = docx.Document(sys.argv[1])
    out['docx'] = [[p.style.name, p.text] for p in d.paragraphs if p.style.name.lower().startswith('heading')]
    out['shapes'] = len(d.inline_shapes)
except ImportError:
    out['docx'] = None
print(json.dumps(out))
)PY";

// Runs kReadDocx on one file and parses what it prints. Output that is not a JSON object, such as
// a Python traceback, gives an empty object, so callers test isEmpty() before reading any fact.
QJsonObject readDocx(const QString &path)
{
    int code = 0;
    const QString text = runPython(QString::fromLatin1(kReadDocx), {path}, &code);
    // A non-fatal check, because GoogleTest's ASSERT macros only work in functions returning void.
    // The script's output is attached to the failure, and the parse below still runs.
    EXPECT_EQ(code, 0) << text.toStdString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

class WordExport : public ExportFixture
{
protected:
    // Exports kTopic with the colour option set explicitly and without naming a document. Tests
    // that need other options or a single document build the operation themselves.
    ExportOperation::Outcome exportTo(const QString &target, bool color)
    {
        // The operation is never handed the path. It takes the target from the prompt's answer, so
        // this must be set before runExport, and set again for each new file.
        prompts->answer = target;
        auto op = std::make_shared<WordExportOperation>(
            kTopic, QVariantMap{{QStringLiteral("exportColor"), color}});
        return runExport(op);
    }
};

} // namespace

TEST_F(WordExport, DocumentReadBackByIndependentReaders)
{
    // The reader script starts xmllint through subprocess.run, which raises an exception when the
    // program is missing, so the test is skipped before any notes are built.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    // One picture is shared by two notes below. That is what makes the single media file and the
    // repeated relationship id meaningful.
    const QString picture = addPicture(40, 20, Qt::red);
    const QVariantMap pic{{QStringLiteral("paint"), picture}, {QStringLiteral("size"), QSizeF(40, 20)}};
    // A chain 1 > 2 > ... > 14 gives levels 0 to 13; note 20 is a second root.
    for (int n = 1; n <= 14; ++n) {
        QVariantMap values{{QStringLiteral("notetitle"), QStringLiteral("Title %1").arg(n)}};
        // Each note names the next as its child. The last one gets no link, which ends the chain
        // with note 14 at level 13.
        if (n < 14)
            values.insert(QStringLiteral("mindlinks"), nid(n + 1));
        addNote(n, values);
    }
    QlBookNote *root = tool()->getNoteFromId(nid(1));
    // The title mixes characters that XML must escape with a control character that XML 1.0 does
    // not allow even when escaped. The expected heading text keeps the first kind and has lost the
    // second.
    root->setNotetitle(QStringLiteral("Root & <Title>\x01"));
    root->setHighlight_text(QStringLiteral("Excerpt & more"));
    // Three comments on one note: a text with its own line break, a link to a note of this
    // notebook, and a link to note 30, which is added further down under another topic. The two
    // links separate the case that gets a REF field from the case that gets plain words.
    root->setValueForKey(QStringLiteral("notes"),
                         QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                  {QStringLiteral("text"), QStringLiteral("line one\nline two")}},
                                      QVariantMap{{QStringLiteral("type"), QStringLiteral("LinkNote")},
                                                  {QStringLiteral("noteid"), nid(3)},
                                                  {QStringLiteral("q_htext"), QStringLiteral("linked words")}},
                                      QVariantMap{{QStringLiteral("type"), QStringLiteral("LinkNote")},
                                                  {QStringLiteral("noteid"), nid(30)},
                                                  {QStringLiteral("q_htext"), QStringLiteral("other notebook")}}});
    // Notes 2 and 3 sit at levels 1 and 2 and carry the same picture value, so the export has two
    // drawings of different widths to make from one image.
    tool()->getNoteFromId(nid(2))->setValueForKey(QStringLiteral("highlight_pic"), pic);
    tool()->getNoteFromId(nid(3))->setValueForKey(QStringLiteral("highlight_pic"), pic);
    tool()->getNoteFromId(nid(3))->setHighlight_style(QStringLiteral("quills-annotation01"));
    save();
    // Without a title the excerpt has to stand in as the heading text, which the last row of the
    // expected table checks.
    addNote(20, {{QStringLiteral("highlight_text"), QStringLiteral("untitled excerpt")}});
    addNote(30, {{QStringLiteral("notetitle"), QStringLiteral("elsewhere")}}, kOtherTopic);
    // The topic's list of roots is joined with "|" and sets the order of the headings: note 1 with
    // its whole chain comes first, then note 20 as the fifteenth heading.
    topic()->setMindlinks(nid(1) + QStringLiteral("|") + nid(20));
    save();

    // Declared outside the loop because the directory is deleted with the object, and color.docx
    // is still needed for the LibreOffice conversion after the loop.
    QTemporaryDir out;
    // Both rounds export the same notes, and all expectations but the 7F7F7F fill are the same for
    // the two files.
    for (const bool color : {true, false}) {
        const QString target = out.filePath(color ? QStringLiteral("color.docx") : QStringLiteral("plain.docx"));
        const ExportOperation::Outcome outcome = exportTo(target, color);
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
        const QJsonObject facts = readDocx(target);
        ASSERT_FALSE(facts.isEmpty());
        const QJsonArray entries = facts[QStringLiteral("entries")].toArray();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries[0].toString(), QStringLiteral("[Content_Types].xml"));
        for (const char *part : {"_rels/.rels", "docProps/app.xml", "docProps/core.xml", "word/document.xml",
                                 "word/_rels/document.xml.rels", "word/numbering.xml", "word/settings.xml",
                                 "word/styles.xml"})
            EXPECT_TRUE(entries.contains(QString::fromLatin1(part))) << part;
        EXPECT_EQ(facts[QStringLiteral("bad")].toArray().size(), 0)
            << QJsonDocument(facts[QStringLiteral("bad")].toArray()).toJson().toStdString();
        // One picture file and one relationship, two drawings naming it.
        int media = 0;
        for (const QJsonValue &e : entries)
            media += e.toString().startsWith(QStringLiteral("word/media/")) ? 1 : 0;
        EXPECT_EQ(media, 1);
        const QJsonArray rels = facts[QStringLiteral("rels")].toArray();
        // Three relationships are there even for an empty notebook, as the next test shows. The
        // picture adds the fourth, hence rId4 in the check below.
        EXPECT_EQ(rels.size(), 4);
        EXPECT_EQ(facts[QStringLiteral("embeds")].toArray(), (QJsonArray{QStringLiteral("rId4"), QStringLiteral("rId4")}));
        // Level 1 picture 4927600 - 152400 wide, level 2 one step narrower.
        EXPECT_EQ(facts[QStringLiteral("widths")].toArray(), (QJsonArray{4775200, 4622800}));

        const QJsonArray heads = facts[QStringLiteral("heads")].toArray();
        // Fourteen notes of the chain plus the second root. Note 30 belongs to another topic and
        // must not add a heading.
        ASSERT_EQ(heads.size(), 15);
        // One row per heading worth checking, picked by its position in the document. The ilvl
        // value serves for the list level and for the outline level, which have to agree.
        struct Head
        {
            int index;
            const char *style;
            int ilvl;
            const char *text;
        };
        // The style number follows the real depth while the list level stops at 8: note 10 is at
        // level 9 and gets Heading10 with 8, and note 14 at level 13 gets Heading14, also with 8.
        // Note 3 has a picture but no excerpt, so its text ends in the line break, since the
        // reader gets no text from a drawing.
        const Head expected[] = {{0, "Heading1", 0, "Root & <Title> >>\nExcerpt & more"},
                                 {2, "Heading3", 2, "Title 3 >>\n"},
                                 {9, "Heading10", 8, "Title 10 >>"},
                                 {13, "Heading14", 8, "Title 14 >>"},
                                 {14, "Heading1", 0, "untitled excerpt >>"}};
        for (const Head &h : expected) {
            const QJsonObject got = heads[h.index].toObject();
            EXPECT_EQ(got[QStringLiteral("style")].toString(), QLatin1String(h.style)) << h.index;
            EXPECT_EQ(got[QStringLiteral("ilvl")].toInt(), h.ilvl) << h.index;
            EXPECT_EQ(got[QStringLiteral("outline")].toInt(), h.ilvl) << h.index;
            EXPECT_EQ(got[QStringLiteral("text")].toString(), QString::fromUtf8(h.text)) << h.index;
        }
        EXPECT_EQ(facts[QStringLiteral("nums")].toInt(), 1);
        // Comment line breaks are breaks; the REF field shows the linked words, a note of
        // another notebook gets no field.
        const QJsonArray notes = facts[QStringLiteral("notes")].toArray();
        // The three comments of the root share one paragraph, separated by breaks. The reader
        // drops NoteStyle paragraphs without text, so this counts only those that say something.
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes[0].toObject()[QStringLiteral("text")].toString(),
                  QStringLiteral("line one\nline two\nlinked words\nother notebook"));
        EXPECT_EQ(notes[0].toObject()[QStringLiteral("indent")].toString(), QStringLiteral("320"));
        const QJsonArray instr = facts[QStringLiteral("instr")].toArray();
        int refs = 0, links = 0;
        for (const QJsonValue &i : instr) {
            // The bookmark name is built from the last eight characters of the note id. The
            // doubled backslashes are C++ escapes for the field switches \n and \h, and the
            // comparison is exact, including the blank at either end.
            refs += i.toString() == QStringLiteral(" REF _Ref%1 \\n \\h ").arg(nid(3).right(8)) ? 1 : 0;
            links += i.toString().startsWith(QStringLiteral(" HYPERLINK \"corvanelle3app://note/")) ? 1 : 0;
        }
        EXPECT_EQ(refs, 1);
        // One link for each of the 15 headings. Only the start of the address is compared, so the
        // id that follows is not checked here.
        EXPECT_EQ(links, 15);
        // The reader counts colours written in document.xml itself. A colour that a run takes from
        // a style would not be counted.
        EXPECT_EQ(facts[QStringLiteral("blue")].toInt(), 1);
        const QJsonArray fills = facts[QStringLiteral("fills")].toArray();
        EXPECT_TRUE(fills.contains(QStringLiteral("FFEEBF")));
        // Comparing with the flag tests both directions: the fill must be present with colour on
        // and absent with it off.
        EXPECT_EQ(fills.contains(QStringLiteral("7F7F7F")), color);
        // The script reports null when python-docx cannot be imported. Only this block is then
        // left out, as the checks above rest on ElementTree.
        if (!facts[QStringLiteral("docx")].isNull()) {
            const QJsonArray docx = facts[QStringLiteral("docx")].toArray();
            ASSERT_EQ(docx.size(), 15);
            // python-docx gives the style's display name, with a blank, while the table above
            // compares the style id "Heading1".
            EXPECT_EQ(docx[0].toArray()[0].toString(), QStringLiteral("Heading 1"));
            EXPECT_EQ(docx[2].toArray()[0].toString(), QStringLiteral("Heading 3"));
            EXPECT_EQ(facts[QStringLiteral("shapes")].toInt(), 2);
        }
    }

    // LibreOffice opens it: every title is in the PDF it makes.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Both programs are needed, one to make the PDF and one to read it. The checks on the XML have
    // already run when this skips.
    if (office.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // A profile directory of its own keeps the conversion apart from the user's settings and from
    // a LibreOffice that is already running, which could otherwise take over the call.
    QTemporaryDir profile;
    QProcess convert;
    // The profile option expects a file URL, not a plain path. The PDF takes the base name of its
    // input, so color.docx becomes color.pdf in the output directory.
    convert.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                           QStringLiteral("--outdir"), out.path(), out.filePath(QStringLiteral("color.docx"))});
    // Three minutes, in milliseconds, as a first start with a fresh profile can be slow. The
    // result is also false when the program could not be started.
    ASSERT_TRUE(convert.waitForFinished(180000));
    QProcess text;
    // The "-" makes pdftotext write to standard output instead of a file next to the PDF.
    text.start(QStringLiteral("pdftotext"), {out.filePath(QStringLiteral("color.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    // A conversion that produced no PDF shows up here as empty text, so the message carries what
    // LibreOffice printed.
    ASSERT_FALSE(pdfText.isEmpty()) << convert.readAll().toStdString();
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Root & <Title>"))) << pdfText.toStdString();
    // Starts at 2 because note 1 was renamed above. No title from 2 to 14 is the beginning of
    // another, so a match cannot come from the wrong heading.
    for (int n = 2; n <= 14; ++n)
        EXPECT_TRUE(pdfText.contains(QStringLiteral("Title %1").arg(n))) << n;
    EXPECT_TRUE(pdfText.contains(QStringLiteral("untitled excerpt")));
}

// No notes are added, yet the export must still report Saved and leave a file whose parts all
// parse.
TEST_F(WordExport, EmptyNotebookGivesAnEmptyBody)
{
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("empty.docx"));
    ASSERT_EQ(exportTo(target, false).status, ExportOperation::Status::Saved);
    const QJsonObject facts = readDocx(target);
    if (facts.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(facts[QStringLiteral("heads")].toArray().size(), 0);
    EXPECT_EQ(facts[QStringLiteral("rels")].toArray().size(), 3);
    // With no heading to number, no numbering instance is written. Any heading at all brings
    // exactly one.
    EXPECT_EQ(facts[QStringLiteral("nums")].toInt(), 0);
    EXPECT_EQ(facts[QStringLiteral("bad")].toArray().size(), 0);
}

// Levels Word cannot carry: list and outline levels stay at 8 and the deepest picture keeps a
// width; a board reading one document exports only that document's notes.
TEST_F(WordExport, DeepLevelsAndTheFocusedDocument)
{
    const QString picture = addPicture(30, 30, Qt::green);
    // Forty notes in one chain reach level 39, far past the deepest level that a Word list has.
    const int depth = 40;
    for (int n = 1; n <= depth; ++n) {
        QVariantMap values{{QStringLiteral("notetitle"), QStringLiteral("Deep %1").arg(n)},
                           {QStringLiteral("bookmd5"), docA()}};
        if (n < depth)
            values.insert(QStringLiteral("mindlinks"), nid(n + 1));
        addNote(n, values);
    }
    tool()->getNoteFromId(nid(depth))->setValueForKey(
        QStringLiteral("highlight_pic"), QVariantMap{{QStringLiteral("paint"), picture}, {QStringLiteral("size"), QSizeF(30, 30)}});
    // Not linked to the chain and from a different document. It adds one heading to the full
    // export and is the only one left in the focused export.
    addNote(50, {{QStringLiteral("notetitle"), QStringLiteral("Other document")}, {QStringLiteral("bookmd5"), docB()}});
    save();
    QTemporaryDir out;
    // Set by hand because exportTo always passes the colour option and has no parameter for a
    // document.
    prompts->answer = out.filePath(QStringLiteral("deep.docx"));
    ASSERT_EQ(runExport(std::make_shared<WordExportOperation>(kTopic, QVariantMap{})).status, ExportOperation::Status::Saved);
    QJsonObject facts = readDocx(prompts->answer);
    if (facts.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(facts[QStringLiteral("bad")].toArray().size(), 0);
    const QJsonArray heads = facts[QStringLiteral("heads")].toArray();
    // The 40 notes of the chain and note 50, although this test gives the topic no list of roots.
    ASSERT_EQ(heads.size(), depth + 1);
    for (const QJsonValue &h : heads) {
        EXPECT_LE(h.toObject()[QStringLiteral("ilvl")].toInt(), 8);
        EXPECT_LE(h.toObject()[QStringLiteral("outline")].toInt(), 8);
    }
    // At level 39 the usual step would give 4927600 - 39 * 152400 = -1016000, so the width has to
    // stop at the minimum instead of turning negative.
    EXPECT_EQ(facts[QStringLiteral("widths")].toArray(), (QJsonArray{WordExportOperation::kMinPictureWidth}));

    prompts->answer = out.filePath(QStringLiteral("focus.docx"));
    // The third argument limits the export to one document: the 40 notes of docA drop out and only
    // note 50 remains.
    ASSERT_EQ(runExport(std::make_shared<WordExportOperation>(kTopic, QVariantMap{}, docB())).status,
              ExportOperation::Status::Saved);
    facts = readDocx(prompts->answer);
    const QJsonArray focused = facts[QStringLiteral("heads")].toArray();
    ASSERT_EQ(focused.size(), 1);
    EXPECT_EQ(focused[0].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Other document >>"));
}

// Emphasis as python-docx reads it: the "**" spans of excerpts and titles are bold runs, the
// marks gone, the rest plain. Every heading takes the one numbering instance at its level, so
// the outline numbers run on (1., 1.1., 2.) as one list rather than a list per heading.
TEST_F(WordExport, EmphasisIsBoldAndHeadingsShareOneNumbering)
{
    // Carries marks in the title as well as in the excerpt, and has two children, so that siblings
    // are numbered at the same level.
    addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("A **bold** title")},
                {QStringLiteral("highlight_text"), QStringLiteral("plain **strong words** tail")},
                {QStringLiteral("mindlinks"), nid(2) + QStringLiteral("|") + nid(3)}});
    addNote(2, {{QStringLiteral("notetitle"), QStringLiteral("Child one")}});
    addNote(3, {{QStringLiteral("highlight_text"), QStringLiteral("**all bold**")}});
    addNote(4, {{QStringLiteral("notetitle"), QStringLiteral("Second root")}});
    topic()->setMindlinks(nid(1) + QStringLiteral("|") + nid(4));
    save();
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("bold.docx"));
    const ExportOperation::Outcome outcome = exportTo(target, false);
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    // Reads the runs through python-docx, which reports bold per run. Without the module it prints
    // null and exits with 0, so the code check passes and the empty object leads to the skip.
    static const char reader[] = R"PY(
import json, sys
try:
    import docx
except ImportError:
    print(json.dumps(None)); sys.exit(0)
d = docx.Document(sys.argv[1])
heads = []
for p in d.paragraphs:
    if not p.style.name.lower().startswith('heading'):
        continue
    num = p._p.pPr.numPr
    heads.append({'text': p.text, 'bold': [r.text for r in p.runs if r.bold],
                  'numId': num.numId.val, 'ilvl': num.ilvl.val})
nums = d.part.numbering_part.element.num_lst
print(json.dumps({'heads': heads, 'nums': [n.numId for n in nums]}))
)PY";
    int code = 0;
    const QString text = runPython(QString::fromLatin1(reader), {target}, &code);
    ASSERT_EQ(code, 0) << text.toStdString();
    const QJsonObject facts = QJsonDocument::fromJson(text.toUtf8()).object();
    if (facts.isEmpty())
        GTEST_SKIP() << "python3-docx is not installed";
    const QJsonArray heads = facts[QStringLiteral("heads")].toArray();
    ASSERT_EQ(heads.size(), 4);
    // The bold list holds the bold runs in reading order, so a span that was split over two runs
    // would fail even if the text were right.
    struct Case
    {
        const char *text;
        QStringList bold;
        int ilvl;
    };
    // Headings come depth first: note 1, its children 2 and 3, then root 4. In the third row the
    // whole excerpt is bold, but the ">>" behind it must stay out of the bold run.
    const Case cases[] = {{"A bold title >>\nplain strong words tail", {"bold", "strong words"}, 0},
                          {"Child one >>", {}, 1},
                          {"all bold >>", {"all bold"}, 1},
                          {"Second root >>", {}, 0}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject h = heads[i].toObject();
        SCOPED_TRACE(h[QStringLiteral("text")].toString().toStdString());
        EXPECT_EQ(h[QStringLiteral("text")].toString(), QString::fromUtf8(cases[i].text));
        EXPECT_EQ(h[QStringLiteral("bold")].toVariant().toStringList(), cases[i].bold);
        EXPECT_EQ(h[QStringLiteral("ilvl")].toInt(), cases[i].ilvl);
        // Compared with the first heading rather than a fixed number, since only the sharing
        // matters and not which id is used.
        EXPECT_EQ(h[QStringLiteral("numId")].toInt(), heads[0].toObject()[QStringLiteral("numId")].toInt());
    }
    // Counts the instances defined in the numbering part. One that no heading refers to would pass
    // the loop above but fail here.
    EXPECT_EQ(facts[QStringLiteral("nums")].toArray().size(), 1);
}
