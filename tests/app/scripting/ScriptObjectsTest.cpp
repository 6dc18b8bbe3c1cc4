// SPDX-License-Identifier: AGPL-3.0-or-later
// The scripting object model without the bus: the codes scripts exchange, the kind and text of
// each sort of comment, the note's link entries, and the guards of the comment text setter.
#include "NotebookFixture.h"

#include <app/scripting/ScriptCodes.h>
#include <app/scripting/ScriptCommands.h>
#include <app/scripting/ScriptModelBridge.h>
#include <app/scripting/ScriptObjects.h>
#include <db/QlModelTool.h>
#include <ink/InkDrawing.h>
#include <mindmap/MediaComposite.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/TextLimits.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// Builds notes in the fixture notebook, hands them to the script helpers and compares either the
// answer or what the note holds afterwards. Table-driven suites keep their rows in small structs;
// a row that needs a note id writes %14, which the test body swaps for the real id. Note 15 is the
// scratch note whose comments and texts are overwritten, while note 14 serves as link target and
// as owner of an excerpt. The later tests go through a ScriptCommands object on the same notebook,
// so direct reads of a note and answers of a command can be compared.
struct CodeCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    quint32 code;
    // The expected number is written out by hand, so the packing is checked against something it
    // did not compute. The deck row is the exception and compares with fourCC of the same four
    // letters.
    quint32 hex;
    const char *text;
};

// Needs no notebook, so it derives from the plain parameter fixture and not from NotebookFixture.
class ScriptCodes : public testing::TestWithParam<CodeCase>
{};

TEST_P(ScriptCodes, PackBigEndian)
{
    // The first letter lands in the highest byte: "DgR0" is 44, 67, 52, 30 in hex and so
    // 0x44675230. Packed the other way round it would be 0x30526744. The second check unpacks the
    // number into the same four letters.
    EXPECT_EQ(GetParam().code, GetParam().hex);
    EXPECT_EQ(scriptcode::codeText(GetParam().code), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ScriptCodes,
    testing::Values(CodeCase{"text", scriptcode::TextComment, 0x54784374, "TxCt"},
                    CodeCase{"link", scriptcode::LinkComment, 0x4C6B4374, "LkCt"},
                    CodeCase{"image", scriptcode::ImageComment, 0x49674374, "IgCt"},
                    CodeCase{"audio", scriptcode::AudioComment, 0x41644374, "AdCt"},
                    CodeCase{"childMap", scriptcode::ChildMapComment, 0x436D4374, "CmCt"},
                    CodeCase{"excerpt", scriptcode::ExcerptComment, 0x45634374, "EcCt"},
                    CodeCase{"dragCopy", scriptcode::DragCopy, 0x4467436E, "DgCn"},
                    CodeCase{"dragRef", scriptcode::DragReference, 0x44675230, "DgR0"},
                    CodeCase{"deck", scriptcode::NotebookDeck, scriptcode::fourCC("NtCd"), "NtCd"}),
    [](const auto &info) { return std::string(info.param.name); });

class ScriptObjects : public NotebookFixture
{};

// One stored comment and what a script must see of it. The map is written into the note as it
// stands, apart from the id put in for %14.
struct CommentCase
{
    const char *name;
    QVariantMap comment; // "%14" in text stands for note n14's id
    // The code a script reads as the comment's kind; 0 for a stored type that has none.
    quint32 type;
    const char *text; // nullptr: no text
};

// NotebookFixture already brings the gtest base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class ScriptComments : public NotebookFixture, public testing::WithParamInterface<CommentCase>
{};

TEST_P(ScriptComments, KindAndText)
{
    const CommentCase &c = GetParam();
    QVariantMap comment = c.comment;
    // Assigning through the index operator would create the key, and a picture or audio comment
    // would then carry a text it should not have. Hence the test for the key first.
    if (comment.contains(QStringLiteral("text")))
        comment[QStringLiteral("text")] =
            comment.value(QStringLiteral("text")).toString().replace(QStringLiteral("%14"), nid(14));
    QlBookNote *free = note(15);
    free->setNotesAndUpdateMediaList({comment});
    const QList<QlComment> comments = notescript::commentsForScript(free);
    // Has to stop the test here, because first() on an empty list is not allowed.
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(comments.first().type(), c.type);
    // A kind without text must answer a null string, which is stricter than an empty one: isNull()
    // is false for an empty but non-null string.
    if (c.text)
        EXPECT_EQ(comments.first().text(), QString::fromUtf8(c.text));
    else
        EXPECT_TRUE(comments.first().text().isNull());
}

// The stored type alone does not decide the kind. A TextNote holding a note link turns into a link
// comment, and its text is then "fourteen", which is not in the comment itself. Two LinkNote rows
// differ in the draft flag: with it the kind is a child map, without it an excerpt. The unknown
// type has a text stored, yet neither kind nor text is answered.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScriptComments,
    testing::Values(
        CommentCase{"text", {{"type", "TextNote"}, {"text", "hello"}}, scriptcode::TextComment,
                    "hello"},
        CommentCase{"textThatIsALink",
                    {{"type", "TextNote"}, {"text", "corvanelle3app://note/%14"}},
                    scriptcode::LinkComment, "fourteen"},
        CommentCase{"picture", {{"type", "PaintNote"}, {"paint", "abc"}}, scriptcode::ImageComment,
                    nullptr},
        CommentCase{"audio", {{"type", "AudioNote"}, {"audio", "abc"}}, scriptcode::AudioComment,
                    nullptr},
        CommentCase{"childMap",
                    {{"type", "LinkNote"}, {"draft", true}, {"q_htext", "map"}},
                    scriptcode::ChildMapComment, "map"},
        CommentCase{"mergedExcerpt", {{"type", "LinkNote"}, {"q_htext", "ex"}},
                    scriptcode::ExcerptComment, "ex"},
        CommentCase{"unknown", {{"type", "Other"}, {"text", "x"}}, 0u, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptObjects, CommentTextChangesOnlyTheCommentItWasMadeFrom)
{
    QlBookNote *free = note(15);
    free->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "one"}},
                                      QVariantMap{{"type", "TextNote"}, {"text", "two"}}});
    const QList<QlComment> comments = notescript::commentsForScript(free);
    ASSERT_EQ(comments.size(), 2);
    // Indexes count from zero and are reported as strings, so the second comment is "1".
    EXPECT_EQ(comments.at(1).commentIndex(), QStringLiteral("1"));

    QlComment second = comments.at(1);
    // This write goes through because the note still holds "two", the text the object was made
    // from. It also makes the object stale: the note now holds "TWO", so a further change needs a
    // freshly fetched list.
    second.setText(QStringLiteral("TWO"));
    EXPECT_EQ(free->notes().at(1).toMap().value("text").toString(), QStringLiteral("TWO"));

    // The stored comment changed since the object was made: nothing happens.
    second.setText(QStringLiteral("again"));
    EXPECT_EQ(free->notes().at(1).toMap().value("text").toString(), QStringLiteral("TWO"));

    // A rich text comment becomes plain text.
    free->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "HtmlNote"}, {"text", "r"}, {"html", "<b>r</b>"}, {"rtf", "x"}}});
    // Fetched anew, since the objects above were made from comments that have just been replaced.
    QlComment rich = notescript::commentsForScript(free).first();
    rich.setText(QStringLiteral("plain"));
    const QVariantMap stored = free->notes().first().toMap();
    EXPECT_EQ(stored.value("type").toString(), QStringLiteral("TextNote"));
    // The html and rtf forms must go along with the type; left behind, they would still hold the
    // old wording beside the new text.
    EXPECT_FALSE(stored.contains("html"));
    EXPECT_FALSE(stored.contains("rtf"));
}

struct LinkCase
{
    const char *name;
    // Each string becomes one text comment, in this order.
    QStringList texts; // "%14" stands for n14's id
    // The expected entries without their noteid, which the test adds because the id is filled in
    // at run time.
    QVariantList entries;
};

class ScriptLinks : public NotebookFixture, public testing::WithParamInterface<LinkCase>
{};

TEST_P(ScriptLinks, EntriesFromTextComments)
{
    QVariantList list;
    for (const QString &text : GetParam().texts)
        list << QVariantMap{{"type", "TextNote"},
                            {"text", QString(text).replace(QStringLiteral("%14"), nid(14))}};
    QlBookNote *free = note(15);
    free->setNotesAndUpdateMediaList(list);
    QVariantList expected;
    for (const QVariant &e : GetParam().entries) {
        QVariantMap entry = e.toMap();
        // Each expected entry points at n14, the one note the texts link to.
        entry["noteid"] = nid(14);
        expected << entry;
    }
    // The lists are compared whole, so a further key, another order or a second entry for the same
    // link fails as well.
    EXPECT_EQ(scriptmodel::linkNotes(free), expected);
}

// The link text is what remains once the link is cut out and the ends are trimmed: "why: " + link
// + newline gives "why:". In the summary row the "/summary/0" tail counts as part of the link,
// which leaves "sum" and sets the flag. Two comments with the same link give one entry, and words
// without a link give an empty list.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptLinks,
    testing::Values(
        LinkCase{"plainLink",
                 {"corvanelle3app://note/%14"},
                 {QVariantMap{{"linktext", ""}, {"summary", false}}}},
        LinkCase{"annotated",
                 {"why: corvanelle3app://note/%14\n"},
                 {QVariantMap{{"linktext", "why:"}, {"summary", false}}}},
        LinkCase{"summary",
                 {"corvanelle3app://note/%14/summary/0 sum"},
                 {QVariantMap{{"linktext", "sum"}, {"summary", true}}}},
        LinkCase{"olderScheme",
                 {"corvanelleapp://note/%14"},
                 {QVariantMap{{"linktext", ""}, {"summary", false}}}},
        LinkCase{"repeatedOnce",
                 {"corvanelle3app://note/%14", "corvanelle3app://note/%14"},
                 {QVariantMap{{"linktext", ""}, {"summary", false}}}},
        LinkCase{"noLink", {"just words"}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptObjects, NoteRecordLeavesOutWhatIsMissing)
{
    // The last argument asks for the JSON text: with false "JsOn" is missing, with true it is
    // there.
    const QVariantMap free = notescript::record(note(15), false, false);
    // Keys are four characters long, so "ID" is padded with two spaces; without them the look-up
    // finds nothing.
    EXPECT_EQ(free.value("ID  ").toString(), nid(15));
    EXPECT_EQ(free.value("TiTl").toString(), QStringLiteral("Free"));
    // Presence is checked rather than the value, since reading a missing key with toInt() gives 0,
    // which could pass for a page or a colour.
    for (const char *absent : {"PaS0", "PaE0", "PaS1", "PaE1", "ClIx", "FlIx", "CmDs", "JsOn"})
        EXPECT_FALSE(free.contains(QString::fromLatin1(absent))) << absent;
    const QString json = notescript::json(note(15));
    EXPECT_FALSE(json.contains(QStringLiteral("comments")));
    EXPECT_TRUE(json.contains(QStringLiteral("\"is mindmap node\":true")));

    const QVariantMap target = notescript::record(note(14), false, true);
    EXPECT_EQ(target.value("PaS0").toInt(), 3);
    EXPECT_EQ(target.value("ClIx").toInt(), 2);
    EXPECT_EQ(target.value("FlIx").toInt(), 1);
    EXPECT_TRUE(target.value("JsOn").toString().contains(QStringLiteral("\"color index\":2")));
}

// The excerpt's picture and a handwriting comment's are drawn as the note shows them: the pasted
// picture, the pen strokes and the ink drawing over it (a drawing alone on a blank ground), at
// the picture's size; the note's record names the picture's media file.
TEST_F(ScriptObjects, PicturesCarryTheStrokesAndTheInkDrawnOnThem)
{
    // The composer is set through a free function and not on a note or the tool, so the test takes
    // it away again at its end.
    notescript::setPictureComposer(&mindmap::composeNotePicture);
    // Stores the bytes under their MD5 and returns that hash, which is how the notes below refer
    // to pictures and drawings.
    const auto media = [&](const QByteArray &bytes) {
        const QString hash = QlDocIdentity::dataMD5(bytes);
        tool()->setMediaForHash(bytes, hash);
        return hash;
    };
    QImage white(40, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "PNG");
    const QString paint = media(png);
    // A horizontal line at y 10 with weight 4, so it covers roughly y 8 to 12. That puts the point
    // (10, 10) on the stroke and leaves (30, 2) clear of it.
    const QVariantList stroke{QVariantMap{{"points", QVariantList{QPointF(2, 10), QPointF(38, 10)}},
                                          {"weights", QVariantList{4, 4}},
                                          {"color", "1 0 0 1"}}};
    // A blue line down the middle, in the drawing's space 1024 wide.
    ink::InkStroke line;
    line.color = Qt::blue;
    // Scaled from 1024 to the picture's 40 pixels, x 512 becomes 20, a width of 100 becomes about
    // 4 pixels, and y 512 becomes 20, the full height.
    for (double y = 0; y <= 512; y += 64)
        line.points << ink::InkPoint{QPointF(512, y), QSizeF(100, 100)};
    const QString drawing = media(ink::InkDrawing({line}).toBytes());
    // Allows for some blending at the edges of the scaled ink, where an exact blue could not be
    // expected.
    const auto blueish = [](const QColor &c) { return c.blue() > 200 && c.red() < 100; };

    QlBookNote *target = note(14);
    target->setHighlight_pic({{"paint", paint}, {"size", QSizeF(40, 20)}, {"strokes", stroke},
                              {"drawing", drawing}});
    const QImage drawn(notescript::excerptImage(target));
    // An image that failed to load has no size, and the pixel checks below would mean nothing.
    ASSERT_EQ(drawn.size(), QSize(40, 20));
    EXPECT_EQ(drawn.pixelColor(10, 10), QColor(Qt::red));  // on the stroke
    EXPECT_EQ(drawn.pixelColor(30, 2), QColor(Qt::white)); // the picture around it
    EXPECT_TRUE(blueish(drawn.pixelColor(20, 16))) << qPrintable(drawn.pixelColor(20, 16).name());
    // The record's asset is the pasted picture byte for byte, without strokes or ink, unlike the
    // composed image above.
    const QString asset = scriptprops::note(*tool(), target).value("excerptImageAsset").toString();
    ASSERT_FALSE(asset.isEmpty());
    QFile file(asset);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);

    // Handwriting comments without a picture: ink, and pen strokes packed as a card keeps
    // what is drawn on it.
    const QVariantList packed{QVariantMap{
        {"points_zipped", QlStrokeRecord::encodePoints({QPointF(2, 10), QPointF(20, 10),
                                                        QPointF(38, 10)})},
        {"weights_zipped", QlStrokeRecord::encodeWeights({4, 4, 4})},
        {"color", "1 0 0 1"}}};
    QlBookNote *free = note(15);
    free->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "PaintNote"}, {"drawing", drawing}, {"size", QSizeF(40, 20)}},
         QVariantMap{{"type", "PaintNote"}, {"strokes", packed}, {"size", QSizeF(40, 20)}}});
    const QList<QlComment> comments = notescript::commentsForScript(free);
    ASSERT_EQ(comments.size(), 2);
    // With no picture underneath, the image takes its size from the comment's own size entry.
    const QImage inked(comments.at(0).image());
    ASSERT_EQ(inked.size(), QSize(40, 20));
    EXPECT_TRUE(blueish(inked.pixelColor(20, 10)));
    EXPECT_FALSE(blueish(inked.pixelColor(2, 10)));
    const QImage penned(comments.at(1).image());
    ASSERT_EQ(penned.size(), QSize(40, 20));
    EXPECT_EQ(penned.pixelColor(10, 10).red(), 255);
    // Beside the pen stroke the ground is transparent, not white.
    EXPECT_EQ(penned.pixelColor(10, 2).alpha(), 0);

    target->setHighlight_pic({});
    EXPECT_TRUE(notescript::excerptImage(target).isEmpty());
    EXPECT_FALSE(scriptprops::note(*tool(), target).contains("excerptImageAsset"));
    notescript::setPictureComposer(nullptr);
}

// A notebook's listing names each note's parent as the look-up of that one note does: parents
// in a cycle, a summary (never a parent), merged notes and a reference shown in another
// notebook; also while an edit waits unsaved, and for a note just made (no parent).
TEST_F(ScriptObjects, ListedParentsAreTheParentsEachNoteLooksUp)
{
    ScriptCommands commands;
    // Compares each listed note with its single look-up and returns how many have a parent. A note
    // without one has no such key on either side, and two invalid values compare equal.
    const auto agree = [&](const QString &topicid) {
        const QVariantList listed = commands.notebookNotes(topicid);
        EXPECT_FALSE(listed.isEmpty());
        int withParent = 0;
        for (const QVariant &item : listed) {
            const QVariantMap map = item.toMap();
            const QString id = map.value(QStringLiteral("noteid")).toString();
            const QVariantMap single = commands.fetchNoteById(id).toMap();
            EXPECT_EQ(map.value(QStringLiteral("parentNote")), single.value(QStringLiteral("parentNote")))
                << qPrintable(topicid) << " " << qPrintable(id);
            withParent += map.contains(QStringLiteral("parentNote"));
        }
        return withParent;
    };
    // Without a lower bound, a listing that named no parents at all could agree with a look-up
    // that does the same.
    EXPECT_GT(agree(topicA), 2);
    agree(topicB);
    // Unsaved: n15 becomes a child of n16.
    note(16)->setMindlinks(nid(15));
    // Makes sure the edit is still unsaved; otherwise the next comparison would not cover the
    // pending state.
    ASSERT_TRUE(mainContext()->hasChanges());
    agree(topicA);
    EXPECT_EQ(commands.fetchNoteById(nid(15)).toMap().value(QStringLiteral("parentNote")).toString(), nid(16));
    const QVariantMap made = commands.createNoteInNotebook(topicA).toMap();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_FALSE(made.contains(QStringLiteral("parentNote")));
}

TEST_F(ScriptObjects, MakeTitleDropsLineEndsAndKeeps250Units)
{
    // A carriage return and line feed together become one space, and the spaces at both ends go.
    EXPECT_EQ(scriptmodel::makeTitle(QStringLiteral(" a\r\nb ")), QStringLiteral("a b"));
    EXPECT_EQ(scriptmodel::makeTitle(QString(300, QLatin1Char('x'))).size(), 250);
}

struct ScriptedTextCase
{
    const char *name;
    // Also picks the command: a property goes through setNoteProperty, null through
    // setCommentText.
    const char *property; // a note property; null: the second comment's text
    QVariant index;       // for the comment
    qsizetype length;     // of the text sent
    // Both the expected answer and whether the new text replaces "before".
    bool stored;
};

class ScriptedText : public NotebookFixture, public testing::WithParamInterface<ScriptedTextCase>
{};

// What a script sets is stored whole within the editor's bounds, refused whole beyond them, and
// the answer says which; a comment is named by its index as a number or in the string form the
// comments list reports.
TEST_P(ScriptedText, IsStoredWholeWithinTheLimitsAndTheAnswerSaysSo)
{
    const ScriptedTextCase &c = GetParam();
    QlBookNote *target = note(15);
    // All three texts start as "before", so a refused or shortened text shows whichever one the
    // row addresses.
    target->setNotetitle(QStringLiteral("before"));
    target->setHighlight_text(QStringLiteral("before"));
    target->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "one"}},
                                        QVariantMap{{"type", "TextNote"}, {"text", "before"}}});
    ScriptCommands commands;
    const QString text(c.length, QLatin1Char('w'));
    const bool answered =
        c.property ? commands.setNoteProperty(target->noteid(), QLatin1String(c.property), text)
                   : commands.setCommentText(target->noteid(), c.index, text);
    EXPECT_EQ(answered, c.stored);
    QString now;
    if (!c.property)
        now = target->notes().at(1).toMap().value("text").toString();
    else if (QLatin1String(c.property) == QLatin1String("notetitle_as"))
        now = target->notetitle();
    else
        now = target->highlight_text();
    EXPECT_EQ(now, c.stored ? text : QStringLiteral("before"));
}

// The note has comments 0 and 1, so index "2" is just past the end, and "1a" must not be read as
// 1. The edges come from TextLimits: the limit itself is stored, one more is refused. The largest
// row sends 10 * 1024 * 1024 characters, at two bytes each 20 MB in a QString.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedText,
    testing::Values(
        ScriptedTextCase{"commentByNumber", nullptr, QVariant(1), 12, true},
        ScriptedTextCase{"commentByListedString", nullptr, QVariant(QStringLiteral("1")), 12, true},
        ScriptedTextCase{"commentIndexNotANumber", nullptr, QVariant(QStringLiteral("1a")), 12,
                         false},
        ScriptedTextCase{"commentIndexPastTheEnd", nullptr, QVariant(QStringLiteral("2")), 12,
                         false},
        ScriptedTextCase{"commentAtTheLimit", nullptr, QVariant(1), TextLimits::kNoteText, true},
        ScriptedTextCase{"commentOverTheLimit", nullptr, QVariant(1), TextLimits::kNoteText + 1,
                         false},
        ScriptedTextCase{"twentyMegabyteComment", nullptr, QVariant(1), 10 * 1024 * 1024, false},
        ScriptedTextCase{"titleAtTheLimit", "notetitle_as", {}, TextLimits::kTitle, true},
        ScriptedTextCase{"titleOverTheLimit", "notetitle_as", {}, TextLimits::kTitle + 1, false},
        ScriptedTextCase{"excerptOverTheLimit", "highlight_text_as", {}, TextLimits::kNoteText + 1,
                         false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
