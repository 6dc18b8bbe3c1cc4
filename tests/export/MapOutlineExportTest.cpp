// SPDX-License-Identifier: AGPL-3.0-or-later
// The map package and the outliner package read back: zip entries and gzip, XML parsed
// (xmllint, ElementTree), topics and items with their texts, pictures stored once, unique
// object ids that every reference names, relationships only between exported topics, item
// ids, columns, attachments once, positions, hyperlinks by option, and empty notebooks.
#include "ExportFixture.h"

#include <db/QlModelTool.h>
#include <export/MindMapExport.h>
#include <export/OutlineExport.h>
#include <mindmap/MindMapImport.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace exporttest;

namespace {

// Exports small notebooks as a map or an outline and checks the written packages, mostly through
// two embedded Python scripts that parse a package and print its facts as one JSON object. A test
// adds notes, saves them, sets the path that the save prompt will answer with, runs the export and
// hands the same path to the script for that format. One test reads the map with the program's own
// importer instead and compares the notes it gets with the ones it made. Where Python cannot be
// run the facts come back empty and the test is skipped.
const char *kReadMap = R"PY(
import json, sys, zipfile, subprocess, tempfile, os
import xml.etree.ElementTree as ET
AP = '{http://schemas.mindjet.com/MindManager/Application/2003}'
COR = '{http://schemas.mindjet.com/MindManager/Core/2003}'
X = '{http://www.w3.org/1999/xhtml}'
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
data = z.read('Document.xml')
tmp = os.path.join(tempfile.mkdtemp(), 'Document.xml')
open(tmp, 'wb').write(data)
ok = subprocess.run(['xmllint', '--noout', tmp], capture_output=True).returncode == 0
root = ET.fromstring(data)
oids = [e.get('OId') for e in root.iter() if e.get('OId') is not None]
refs = [e.get('OIdRef') for e in root.iter(AP + 'ObjectReference')]
uris = [e.text for e in root.iter(COR + 'Uri')]
def topic(t):
    text = t.find(AP + 'Text')
    subs = t.find(AP + 'SubTopics')
    body = t.find(AP + 'NotesGroup/' + AP + 'NotesXhtmlData/' + X + 'html/' + X + 'body')
    color = t.find(AP + 'Color')
    return {'text': text.get('PlainText') if text is not None else None,
            'subs': None if subs is None else [topic(c) for c in subs.findall(AP + 'Topic')],
            'image': t.find(AP + 'OneImage') is not None,
            'notes': None if body is None else [(c.tag.replace(X, ''), c.text or c.get('src')) for c in body],
            'notesData': [d.get('Index') for d in t.findall(AP + 'NotesGroup/' + AP + 'NotesData')],
            'fill': color.get('FillColor') if color is not None else None,
            'line': color.get('LineColor') if color is not None else None,
            'link': t.find(AP + 'Hyperlink') is not None}
central = root.find(AP + 'OneTopic/' + AP + 'Topic')
print(json.dumps({'names': names, 'wellFormed': ok, 'declaration': data.split(b'\n')[0].decode(),
                  'uniqueOids': len(oids) == len(set(oids)), 'danglingRefs': [r for r in refs if r not in oids],
                  'missingPictures': [u for u in uris if u.replace('mmarch://', '') not in names],
                  'relationships': len(list(root.iter(AP + 'Relationship'))),
                  'central': topic(central)}))
)PY";

// The outline package is a folder whose contents.xml is gzipped. A text is printed as its literal
// parts joined without a separator, with the target of each cell after it in brackets, so a linked
// position reads "3:25[address]". A missing note or children element prints as null, an empty one
// as []. "heavy" lists the runs with a font weight in the first column and the note only, and
// "colors" counts colour elements in the columns but not in the note.
const char *kReadOutline = R"PY(
import json, sys, gzip, os, subprocess, tempfile
import xml.etree.ElementTree as ET
O = '{http://www.omnigroup.com/namespace/OmniOutliner/v3}'
folder = sys.argv[1]
data = gzip.open(os.path.join(folder, 'contents.xml')).read()
tmp = os.path.join(tempfile.mkdtemp(), 'contents.xml')
open(tmp, 'wb').write(data)
ok = subprocess.run(['xmllint', '--noout', tmp], capture_output=True).returncode == 0
root = ET.fromstring(data)
def lit(el):
    out = ''
    for l in el.iter(O + 'lit'):
        out += ''.join(l.itertext())
        for c in l.iter(O + 'cell'):
            out += '[' + (c.get('refid') or c.get('href')) + ']'
    return out
def item(i):
    values = i.find(O + 'values')
    note = i.find(O + 'note')
    kids = i.find(O + 'children')
    return {'id': i.get('id'), 'columns': [lit(t) for t in values.findall(O + 'text')],
            'note': None if note is None else [lit(p) for p in note.iter(O + 'p')],
            'children': None if kids is None else [item(c) for c in kids.findall(O + 'item')],
            'colors': len(list(i.find(O + 'values').iter(O + 'color'))),
            'heavy': [lit(r) for t in [values.find(O + 'text')] + ([note.find(O + 'text')] if note is not None else [])
                      for r in t.iter(O + 'run')
                      if any(v.get('key') == 'font-weight' for v in r.iter(O + 'value'))]}
atts = [(a.get('id'), a.get('href')) for a in root.find(O + 'attachments').findall(O + 'attachment')]
print(json.dumps({'wellFormed': ok, 'files': sorted(os.listdir(folder)), 'attachments': atts,
                  'items': [item(i) for i in root.find(O + 'root').findall(O + 'item')],
                  'columns': len(root.find(O + 'columns').findall(O + 'column'))}))
)PY";

// Gives an empty object when the exit code is -1, before the code is checked, so that a missing
// interpreter leads the caller to skip and not to fail. Any other nonzero code fails the test with
// the script's output. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
QJsonObject readBack(const char *script, const QString &path)
{
    int code = 0;
    const QString text = runPython(QString::fromLatin1(script), {path}, &code);
    if (code == -1)
        return {};
    EXPECT_EQ(code, 0) << text.toStdString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QVariantMap textComment(const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), text}};
}

// A link between notes is an ordinary text comment whose text is the other note's address, so
// textComment(linkText(2)) is a link to note 2.
QString linkText(int n)
{
    return QStringLiteral("corvanelle3app://note/") + nid(n);
}

class MapOutlineExport : public ExportFixture
{
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        // Both scripts start xmllint without catching its absence, which would end them with an
        // error. Skipping in SetUp also keeps the test body from running.
        if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
            GTEST_SKIP() << "xmllint is not installed";
    }
    // The notebook of the cases: one root with children covering the topic rules.
    void fillNotebook()
    {
        // Red is used by notes 3 and 5, blue by note 3 alone: three uses of two pictures, which is
        // what the checks for storing a picture once rely on.
        const QString red = addPicture(40, 20, Qt::red);
        const QString blue = addPicture(20, 20, Qt::blue);
        const QVariantMap redPic{{QStringLiteral("paint"), red}, {QStringLiteral("size"), QSizeF(40, 20)}};
        const QVariantMap bluePic{{QStringLiteral("type"), QStringLiteral("PaintNote")}, {QStringLiteral("paint"), blue},
                                  {QStringLiteral("size"), QSizeF(20, 20)}};
        // 1: only a title and children: a notes group with an empty body.
        addNote(1, {{"notetitle", "Top"}, {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4) + "|" + nid(6) + "|" + nid(7)}});
        // 2: title, excerpt and a comment.
        QlBookNote *two = addNote(2, {{"notetitle", "Second & <b>"}, {"highlight_text", "excerpt two"},
                                      {"bookmd5", docA()}, {"startpage", 3}, {"startpos", "x|y|0.25"}});
        // XML 1.0 does not allow the character U+0001 at the end. The map test expects the comment
        // without it and the file still well formed.
        two->setValueForKey(QStringLiteral("notes"), QVariantList{textComment(QStringLiteral("comment two\x01"))});
        // 3: an excerpt picture and a picture comment.
        QlBookNote *three = addNote(3, {});
        // With neither title nor excerpt text, this note shows how a topic is built from pictures
        // alone: the excerpt picture becomes the topic's image and the comment's picture goes into
        // its notes.
        three->setValueForKey(QStringLiteral("highlight_pic"), redPic);
        three->setValueForKey(QStringLiteral("notes"), QVariantList{bluePic});
        // 4: links to two notes of the notebook, one of another notebook and one not exported.
        QlBookNote *four = addNote(4, {{"notetitle", "Linker"}, {"highlight_style", "quills-annotation01"}});
        four->setValueForKey(QStringLiteral("notes"),
                             QVariantList{textComment(linkText(2)), textComment(linkText(3)), textComment(linkText(30)),
                                          textComment(linkText(31))});
        // 5: a second root with the same picture as 3.
        QlBookNote *five = addNote(5, {{"notetitle", "Again"}});
        five->setValueForKey(QStringLiteral("highlight_pic"), redPic);
        // 6: a summary with links; 7: a leaf whose links name only notes outside the export.
        addNote(6, {{"notetitle", "Summary"}, {"mindlinks", nid(5)}, {"zindex", int(QlNoteFlags::SummaryMask)}});
        addNote(7, {{"notetitle", "Leaf"}, {"mindlinks", nid(30)}});
        // 8: a video note.
        addNote(8, {{"notetitle", "Clip"}, {"bookmd5", docA()}, {"startpage", 1}, {"startpos", "DA3DAVIV|130|0.5"}});
        // This note belongs to another notebook. Notes 4 and 7 both point at it, one by a comment
        // and one by a child link, and neither may bring it into the export.
        addNote(30, {{"notetitle", "Elsewhere"}}, kOtherTopic);
        // 31 is of this notebook but hidden, so not exported.
        addNote(31, {{"notetitle", "Hidden"}, {"zindex", int(QlNoteFlags::HiddenMask)}});
        // Note 5 is named here and also by summary 6. A summary takes no children, so 5 stays a
        // root and the exports have three of them: 1, 5 and 8.
        topic()->setMindlinks(nid(1) + "|" + nid(5) + "|" + nid(8));
        save();
    }
};

} // namespace

TEST_F(MapOutlineExport, MapPackageTopicsPicturesAndRelationships)
{
    fillNotebook();
    QTemporaryDir out;
    // The same notebook is exported twice and the expectations differ only in the hyperlinks, so
    // the option is shown to leave texts, pictures and relationships alone.
    for (const bool links : {true, false}) {
        // A name of its own for each pass, so that the second cannot be satisfied by the file the
        // first one left.
        prompts->answer = out.filePath(links ? QStringLiteral("a.mmap") : QStringLiteral("b.mmap"));
        const auto outcome = runExport(std::make_shared<MindMapExportOperation>(kTopic, QVariantMap{}, links));
        // Stops here on failure, since everything below reads the file that the export should have
        // written.
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
        const QJsonObject facts = readBack(kReadMap, prompts->answer);
        if (facts.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        EXPECT_TRUE(facts[QStringLiteral("wellFormed")].toBool());
        EXPECT_EQ(facts[QStringLiteral("declaration")].toString(),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"));
        EXPECT_EQ(facts[QStringLiteral("names")].toArray().first().toString(), QStringLiteral("Document.xml"));
        // Two pictures, each stored once.
        int pictures = 0;
        // Counts the archive's entries under bin/. The picture shared by notes 3 and 5 must add
        // one entry, not two.
        for (const QJsonValue &n : facts[QStringLiteral("names")].toArray())
            pictures += n.toString().startsWith(QStringLiteral("bin/")) ? 1 : 0;
        EXPECT_EQ(pictures, 2);
        EXPECT_TRUE(facts[QStringLiteral("uniqueOids")].toBool());
        EXPECT_TRUE(facts[QStringLiteral("danglingRefs")].toArray().isEmpty());
        EXPECT_TRUE(facts[QStringLiteral("missingPictures")].toArray().isEmpty());
        // 4 -> 2 and 4 -> 3; not the other notebook's note nor the hidden one.
        EXPECT_EQ(facts[QStringLiteral("relationships")].toInt(), 2);

        const QJsonObject central = facts[QStringLiteral("central")].toObject();
        // Read after XML parsing, so the "&", "<" and ">" of the title must have been escaped in
        // the file to come back like this.
        EXPECT_EQ(central[QStringLiteral("text")].toString(), QStringLiteral("Exported &<>"));
        EXPECT_EQ(central[QStringLiteral("link")].toBool(), links);
        const QJsonArray roots = central[QStringLiteral("subs")].toArray();
        ASSERT_EQ(roots.size(), 3);
        const QJsonObject top = roots[0].toObject();
        EXPECT_EQ(top[QStringLiteral("text")].toString(), QStringLiteral("Top"));
        EXPECT_EQ(top[QStringLiteral("notes")].toArray(), QJsonArray());
        EXPECT_EQ(top[QStringLiteral("fill")].toString(), QStringLiteral("ffffffff"));
        EXPECT_EQ(top[QStringLiteral("line")].toString(), QStringLiteral("ff000000"));
        EXPECT_EQ(top[QStringLiteral("link")].toBool(), links);
        const QJsonArray kids = top[QStringLiteral("subs")].toArray();
        ASSERT_EQ(kids.size(), 5);
        const QJsonObject second = kids[0].toObject();
        EXPECT_EQ(second[QStringLiteral("text")].toString(), QStringLiteral("Second & <b>"));
        // The excerpt comes before the comment, the title is not repeated in the notes, and the
        // control character of the stored comment is gone.
        EXPECT_EQ(QJsonDocument(second[QStringLiteral("notes")].toArray()).toJson(QJsonDocument::Compact),
                  QByteArray(R"([["p","excerpt two"],["p","comment two"]])"));
        const QJsonObject third = kids[1].toObject();
        // The topic has no text of its own, as this note has no words to offer; the script prints
        // null for that.
        EXPECT_TRUE(third[QStringLiteral("text")].isNull());
        EXPECT_TRUE(third[QStringLiteral("image")].toBool());
        EXPECT_EQ(QJsonDocument(third[QStringLiteral("notes")].toArray()).toJson(QJsonDocument::Compact),
                  QByteArray(R"([["img","mmnotes://0.png"]])"));
        EXPECT_EQ(third[QStringLiteral("notesData")].toArray(), (QJsonArray{QStringLiteral("0")}));
        // Note 4 has a highlight style, so its fill must differ from the one that the unstyled
        // note 1 got above.
        EXPECT_NE(kids[2].toObject()[QStringLiteral("fill")].toString(), QStringLiteral("ffffffff"));
        // Null means that the topic has no SubTopics element at all, although the summary's own
        // links name note 5.
        EXPECT_TRUE(kids[3].toObject()[QStringLiteral("subs")].isNull()); // the summary
        EXPECT_EQ(kids[4].toObject()[QStringLiteral("subs")].toArray(), QJsonArray()); // empty
        EXPECT_TRUE(roots[1].toObject()[QStringLiteral("image")].toBool());
    }
}

// The map read back by this program's own import gives every note its parts again: the title,
// the excerpt and each comment in its place (the topic's text back in the part it came from,
// whichever that was), and links come back as they were made: one way, or both ways once.
TEST_F(MapOutlineExport, TheMapReadBackHereGivesTheNotesTheirParts)
{
    // An empty title or excerpt stands for an attribute that is not set on the note at all.
    struct Case
    {
        const char *title, *excerpt;
        QStringList comments;
    };
    // A case's index is its identity here: case i becomes note i + 1, case 0 is the parent of all
    // the others, and cases 0, 3, 5 and 6 are linked by index further down. A case put in before
    // those would move the links to other notes.
    const Case cases[] = {
        {"Root", "root excerpt", {"first comment", "second & <comment>"}},
        {"Title only", "", {}},
        {"", "excerpt only", {}},
        {"", "excerpt, no title", {"a comment after it"}},
        {"", "", {"the comment that is the question", "the one after it"}},
        {"Linked one", "", {}},
        {"Linked two", "with excerpt", {"and a comment"}},
    };
    const int count = int(std::size(cases));
    QStringList children;
    // Starts from case 1, so the children are notes 2 to 7, in the order of the table.
    for (int i = 1; i < count; ++i)
        children << nid(i + 1);
    QList<QlBookNote *> made;
    for (int i = 0; i < count; ++i) {
        QVariantMap values;
        if (*cases[i].title)
            values.insert(QStringLiteral("notetitle"), QString::fromUtf8(cases[i].title));
        if (*cases[i].excerpt)
            values.insert(QStringLiteral("highlight_text"), QString::fromUtf8(cases[i].excerpt));
        if (i == 0)
            values.insert(QStringLiteral("mindlinks"), children.join(QLatin1Char('|')));
        QlBookNote *note = addNote(i + 1, values);
        QVariantList comments;
        for (const QString &c : cases[i].comments)
            comments << textComment(c);
        if (!comments.isEmpty())
            note->setValueForKey(QStringLiteral("notes"), comments);
        made << note;
    }
    // Cases 5 and 6 are linked in both directions, one call for each, to see that the import does
    // not turn the pair into doubled links.
    made[5]->addLinkToNotePathSummary(made[6], {}, false);
    made[6]->addLinkToNotePathSummary(made[5], {}, false);
    made[0]->addLinkToNotePathSummary(made[3], {}, false); // one way only
    topic()->setMindlinks(nid(1));
    save();

    QTemporaryDir out;
    prompts->answer = out.filePath(QStringLiteral("round.mmap"));
    const auto outcome = runExport(std::make_shared<MindMapExportOperation>(kTopic, QVariantMap{}, true));
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    addNote(40, {{QStringLiteral("notetitle"), QStringLiteral("Target")}}, kOtherTopic);
    // The map is read into a different notebook of the same store, so the exported notes are still
    // there. What follows therefore starts from r.root and goes by the ids its links name, not by
    // the numbers used above.
    const mindmap::MapImportResult r = mindmap::MindMapImportTool::importFromFile(prompts->answer, kOtherTopic, tool().get());
    ASSERT_NE(r.root, nullptr); // the notebook's own topic
    const QStringList roots = r.root->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    ASSERT_EQ(roots.size(), 1);
    QlBookNote *root = tool()->getNoteFromId(roots[0]);
    ASSERT_NE(root, nullptr);
    // The root first and then its children in link order, so back[i] is the note read back for
    // cases[i] as long as the import keeps the order.
    QList<QlBookNote *> back{root};
    for (const QString &id : root->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        back << tool()->getNoteFromId(id);
    // The loops below use one index for both back and cases, so a different count has to stop the
    // test here.
    ASSERT_EQ(back.size(), count);
    // Text comments without the links, which are text comments too and are told apart by their
    // address. What is left can be compared with the comments in the table.
    const auto textsOf = [](QlBookNote *note) {
        QStringList texts;
        for (const QVariant &v : note->notes())
            if (v.toMap().value("type") == QLatin1String("TextNote") &&
                !v.toMap().value("text").toString().contains(QLatin1String("corvanelle3app://")))
                texts << v.toMap().value("text").toString();
        return texts;
    };
    // Turns a note's links into indexes of back. A link met twice is listed twice, so a doubled
    // link gives {6, 6} and fails against {6}. A link to a note that is not in back is left out of
    // the list.
    const auto linksOf = [&back](QlBookNote *note) {
        QList<int> to;
        for (const QVariant &v : note->linkNotes())
            for (int k = 0; k < back.size(); ++k)
                if (back[k] && back[k]->noteid() == v.toMap().value("noteid").toString())
                    to << k;
        return to;
    };
    // Comments of any other kind than text: none was exported (a topic's notes holding only
    // its link or only its title come back as nothing more).
    const auto othersOf = [](QlBookNote *note) {
        QStringList kinds;
        for (const QVariant &v : note->notes())
            if (v.toMap().value("type") != QLatin1String("TextNote"))
                kinds << v.toMap().value("type").toString();
        return kinds;
    };
    for (int i = 0; i < count; ++i) {
        // A child link whose note cannot be found leaves a null entry in back, which must not be
        // reached through below.
        ASSERT_NE(back[i], nullptr);
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i]->notetitle(), QString::fromUtf8(cases[i].title));
        // An unset excerpt compares equal to the table's "", because QString treats null and empty
        // as equal.
        EXPECT_EQ(back[i]->highlight_text(), QString::fromUtf8(cases[i].excerpt));
        // In case 4 the first comment serves as the topic's text in the map. It has to return as
        // the first comment and not as a title, or only one of the two would be found here.
        EXPECT_EQ(textsOf(back[i]), cases[i].comments);
        EXPECT_EQ(othersOf(back[i]), QStringList());
    }
    EXPECT_EQ(othersOf(r.root), QStringList()) << "the notebook's own topic";
    EXPECT_EQ(linksOf(back[5]), QList<int>{6});
    EXPECT_EQ(linksOf(back[6]), QList<int>{5});
    EXPECT_EQ(linksOf(back[0]), QList<int>{3});
    // The link from the root to case 3 went one way, so its target must not have gained one back.
    EXPECT_TRUE(linksOf(back[3]).isEmpty());
}

TEST_F(MapOutlineExport, MapNamesAndAnEmptyNotebook)
{
    // The stamp is 21 characters of one byte each. Where a name has to be cut, that leaves 200 -
    // 21 = 179 bytes for the part before it.
    const QString stamp = QStringLiteral("(2026-12-19-10-00-00)");
    // Names are cut only where a file name must end (200 bytes leave room for the extension
    // and a staging suffix in 255), always before the time stamp, never inside a character.
    const QString wide = QString(100, QChar(0x4E2D)); // 3 bytes each in UTF-8
    // Each of these takes two QChars as well as four bytes, so a cut by QChar could split one in
    // half.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9A").repeated(60); // 4 bytes each
    struct Case
    {
        QString name;
        // Worked out from the 179 bytes: 179 / 3 gives 59 wide characters, 198 bytes with the
        // stamp; 179 / 4 gives 44 emoji, which left() has to count as 88 QChars, 197 bytes with
        // the stamp. A name without a stamp has all 200 bytes.
        QString expected;
    } cases[] = {
        {QString(40, QLatin1Char('t')) + stamp, QString(40, QLatin1Char('t')) + stamp},
        {QStringLiteral("short"), QStringLiteral("short")},
        {QString(250, QLatin1Char('t')) + stamp, QString(200 - 21, QLatin1Char('t')) + stamp},
        {wide + stamp, wide.left((200 - 21) / 3) + stamp},
        {emoji + stamp, emoji.left((200 - 21) / 4 * 2) + stamp},
        {QString(230, QLatin1Char('t')), QString(200, QLatin1Char('t'))},
    };
    for (const Case &c : cases) {
        const QString name = MindMapExportOperation::packageName(c.name);
        EXPECT_EQ(name, c.expected) << c.name.size();
        // Measured in UTF-8 bytes, not in characters: the 100 wide characters alone come to 300
        // bytes.
        EXPECT_LE(name.toUtf8().size(), 200);
    }
    QTemporaryDir out;
    prompts->answer = out.filePath(QStringLiteral("empty.mmap"));
    // A notebook without notes is no error: the export still reports Saved and writes a complete
    // package.
    ASSERT_EQ(runExport(std::make_shared<MindMapExportOperation>(kTopic, QVariantMap{})).status,
              ExportOperation::Status::Saved);
    const QJsonObject facts = readBack(kReadMap, prompts->answer);
    if (facts.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_TRUE(facts[QStringLiteral("wellFormed")].toBool());
    EXPECT_EQ(facts[QStringLiteral("central")].toObject()[QStringLiteral("subs")].toArray(), QJsonArray());
    EXPECT_EQ(facts[QStringLiteral("relationships")].toInt(), 0);
    // The text before the first "@" in the recorded save panel is the proposed file name, which
    // must already end in the map's extension.
    EXPECT_EQ(prompts->panels.first().section(QLatin1Char('@'), 0, 0).right(5), QStringLiteral(".mmap"));
}

TEST_F(MapOutlineExport, OutlinePackageItemsColumnsAndAttachments)
{
    fillNotebook();
    QlBookNote *two = tool()->getNoteFromId(nid(2));
    // Replaces the comment from fillNotebook with one that has two tags and a sound. The tags
    // should show up in a column of their own, and the sound's name, which leads out of the
    // package folder, should add neither an attachment nor a file.
    two->setNotesAndUpdateMediaList(QVariantList{textComment(QStringLiteral("comment two #a #b")),
                                     QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")}, {QStringLiteral("audio"), QStringLiteral("../../evil")}}});
    save();
    QTemporaryDir out;
    // Only the number of colour elements may differ between the two passes; every other
    // expectation is the same for both.
    for (const bool color : {true, false}) {
        prompts->answer = out.filePath(color ? QStringLiteral("c.oo3") : QStringLiteral("p.oo3"));
        const auto outcome = runExport(std::make_shared<OutlineExportOperation>(
            kTopic, QVariantMap{{QStringLiteral("exportColor"), color}}));
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
        const QJsonObject facts = readBack(kReadOutline, prompts->answer);
        if (facts.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        EXPECT_TRUE(facts[QStringLiteral("wellFormed")].toBool());
        // Five columns are declared, but an item prints only as many texts as it holds: two for
        // note 1, which has no document or position, and four for notes 2 and 8.
        EXPECT_EQ(facts[QStringLiteral("columns")].toInt(), 5);
        // Two pictures, each attached once; the unsafe sound name is not taken.
        const QJsonArray attachments = facts[QStringLiteral("attachments")].toArray();
        EXPECT_EQ(attachments.size(), 2);
        const QJsonArray files = facts[QStringLiteral("files")].toArray();
        // contents.xml and the two pictures. A sound that had been copied would make it four.
        EXPECT_EQ(files.size(), 3) << QJsonDocument(files).toJson().toStdString();
        // Each attachment is a pair of id and file name; the name must exist in the package
        // folder.
        for (const QJsonValue &a : attachments)
            EXPECT_TRUE(files.contains(a.toArray()[1])) << a.toArray()[1].toString().toStdString();
        const QJsonArray items = facts[QStringLiteral("items")].toArray();
        ASSERT_EQ(items.size(), 3);
        const QJsonObject top = items[0].toObject();
        EXPECT_EQ(top[QStringLiteral("id")].toString(), OutlineExportOperation::itemId(nid(1)));
        // Eleven characters cover only the first bytes of a note's id, so notes whose ids begin
        // alike get the same item id.
        EXPECT_EQ(top[QStringLiteral("id")].toString().size(), 11);
        EXPECT_EQ(top[QStringLiteral("columns")].toArray(), (QJsonArray{QStringLiteral("Top"), QString()}));
        const QJsonArray kids = top[QStringLiteral("children")].toArray();
        ASSERT_EQ(kids.size(), 5);
        const QJsonObject second = kids[0].toObject();
        // Title and excerpt share the first column and run together because the script joins texts
        // without a separator. The tags from the comment fill the second. The last is page 3 with
        // the fraction 0.25 as "3:25", followed by the link to the note, which the script puts in
        // brackets.
        EXPECT_EQ(second[QStringLiteral("columns")].toArray(),
                  (QJsonArray{QStringLiteral("Second & <b>excerpt two"), QStringLiteral(" #a #b"), QStringLiteral("Alpha"),
                              QStringLiteral("3:25[corvanelle3app://note/") + nid(2) + QStringLiteral("]")}))
            << QJsonDocument(second[QStringLiteral("columns")].toArray()).toJson().toStdString();
        // The tags also stay in the comment itself, and the sound leaves no line of its own.
        EXPECT_EQ(second[QStringLiteral("note")].toArray(), (QJsonArray{QStringLiteral("comment two #a #b")}));
        EXPECT_EQ(second[QStringLiteral("colors")].toInt(), color ? 1 : 0);
        EXPECT_TRUE(kids[3].toObject()[QStringLiteral("children")].isNull()); // the summary
        EXPECT_EQ(kids[4].toObject()[QStringLiteral("children")].toArray(), QJsonArray());
        const QJsonArray clip = items[2].toObject()[QStringLiteral("columns")].toArray();
        ASSERT_EQ(clip.size(), 4);
        // Half of 130 seconds is 65, shown as 1:05; the bracket opens the link that follows the
        // position.
        EXPECT_TRUE(clip[3].toString().startsWith(QStringLiteral("1:05["))) << clip[3].toString().toStdString();
    }
}

TEST(OutlineText, PositionsAndItemIds)
{
    struct Case
    {
        const char *startpos;
        // A QVariant, so that a case can also give no page at all, as the last one does.
        QVariant page;
        const char *text;
    };
    // A video position is length times fraction: 130 * 0.5 is 65 seconds, "1:05", and 7300 * 1 is
    // "2:01:40", with hours only where they are needed. Elsewhere a third field is the fraction of
    // the page in hundredths, so 0.25 on page 3 gives "3:25". A point gives its page alone, and
    // two fields without a fraction, or a missing page, give nothing.
    const Case cases[] = {{"DA3DAVIV|130|0.5", 1, "1:05"},   {"a|b|0.25", 3, "3:25"},  {"DA3DAVIV|7300|1", 1, "2:01:40"},
                          {"120.5,300", 7, "7"},           {"a|b", 3, ""},           {"120.5,300", QVariant(), ""}};
    for (const Case &c : cases)
        EXPECT_EQ(OutlineExportOperation::positionText(QString::fromLatin1(c.startpos), c.page), QString::fromLatin1(c.text))
            << c.startpos;
    EXPECT_EQ(OutlineExportOperation::itemId(QStringLiteral("00000000-0000-4000-8000-000000000001")), QStringLiteral("AAAAAAAAQAC"));
}

// An emphasis in an excerpt, and in the excerpt a link comment shows, is its own heavy run;
// the words around it are not.
TEST_F(MapOutlineExport, OutlineRunsWeighEachEmphasis)
{
    const struct
    {
        const char *excerpt;
        // Each emphasis is expected twice, once in the excerpt's own item and once in the note of
        // the holder that links to it. "<b>" in the second case is plain text and makes no run of
        // its own.
        QJsonArray heavy;
        const char *shown;
    } cases[] = {
        {"plain **bold** tail", {"bold", "bold"}, "plain bold tail"},
        {"**日本語** & <b> **😀**", {"日本語", "😀", "日本語", "😀"}, "日本語 & <b> 😀"},
        {"no emphasis", {}, "no emphasis"},
    };
    // The notes of earlier passes stay in the notebook, so the numbers run on through all the
    // cases: 40 and 41, then 42 and 43, then 44 and 45.
    int n = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.excerpt);
        const int holder = n++, excerpt = n++;
        const QString holderTitle = QStringLiteral("Holder %1").arg(holder);
        // The comment holds only the address, so the note it points at can be added afterwards, as
        // long as both are there when the notebook is saved.
        addNote(holder, {{"notetitle", holderTitle}})
            ->setValueForKey(QStringLiteral("notes"), QVariantList{textComment(linkText(excerpt))});
        addNote(excerpt, {{"highlight_text", QString::fromUtf8(c.excerpt)}});
        save();
        QTemporaryDir out;
        prompts->answer = out.filePath(QStringLiteral("runs.oo3"));
        ASSERT_EQ(runExport(std::make_shared<OutlineExportOperation>(kTopic, QVariantMap{})).status,
                  ExportOperation::Status::Saved);
        const QJsonObject facts = readBack(kReadOutline, prompts->answer);
        if (facts.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        QJsonArray heavy;
        QString shown;
        for (const QJsonValue &v : facts[QStringLiteral("items")].toArray()) {
            const QJsonObject item = v.toObject();
            // The fixture's note ids share their first bytes, and so their item ids: the
            // items are told apart by their texts.
            const QString first = item[QStringLiteral("columns")].toArray().at(0).toString();
            // Takes the runs of this pass's two items only, since the outline also contains those
            // of earlier passes.
            if (first == holderTitle || first == QString::fromUtf8(c.shown))
                for (const QJsonValue &h : item[QStringLiteral("heavy")].toArray())
                    heavy << h;
            // Stays empty if no item has the excerpt without its asterisks as first column, and
            // the comparison after the loop then fails.
            if (first == QString::fromUtf8(c.shown))
                shown = first;
        }
        EXPECT_EQ(heavy, c.heavy) << QJsonDocument(heavy).toJson().toStdString();
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
    }
}

TEST_F(MapOutlineExport, EmptyOutline)
{
    QTemporaryDir out;
    prompts->answer = out.filePath(QStringLiteral("empty.oo3"));
    // As with the map, a notebook without notes is saved as a complete package and not refused.
    ASSERT_EQ(runExport(std::make_shared<OutlineExportOperation>(kTopic, QVariantMap{})).status,
              ExportOperation::Status::Saved);
    const QJsonObject facts = readBack(kReadOutline, prompts->answer);
    if (facts.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_TRUE(facts[QStringLiteral("wellFormed")].toBool());
    EXPECT_EQ(facts[QStringLiteral("items")].toArray(), QJsonArray());
    EXPECT_EQ(facts[QStringLiteral("attachments")].toArray(), QJsonArray());
    // The package folder holds its contents file alone, with nothing left over from attachments.
    EXPECT_EQ(facts[QStringLiteral("files")].toArray(), (QJsonArray{QStringLiteral("contents.xml")}));
}
