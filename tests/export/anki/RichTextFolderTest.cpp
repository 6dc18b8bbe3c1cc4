// SPDX-License-Identifier: AGPL-3.0-or-later
#include <export/anki/NoteDocumentText.h>
#include <export/anki/RichTextFolder.h>

#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace RichTextFolder;

// Pins the exact names fileNameForNote builds: P with the page in four digits, the cleaned title
// or question, the first eight characters of the id, then the extension. An expected name changed
// here means notes land under other file names on disk.
TEST(RichTextFolderTest, FileNamesKeepPageOrderAndAreSafe)
{
    const QString id = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000000");
    const struct
    {
        const char *what;
        // Padded with zeros to four digits, so names sort in page order: 12 becomes P0012. A page
        // of -1, for a note without one, becomes P0000 and sorts first.
        int page;
        // Refused characters are dropped, not replaced, so "a/b?c" becomes "abc". Dots go at the
        // front, where they would hide the file or climb a folder, but stay inside, as in "q.r". A
        // no-break space and a number sign are kept.
        QString title, question;
        // Chooses the extension alone: .rtfd for a note with pictures, .rtf for one without.
        bool package;
        QString expected;
    } cases[] = {
        {"title", 12, "Intro", "", false, "P0012_Intro_1a2b3c4d.rtf"},
        {"title with pictures", 12, "Intro", "", true, "P0012_Intro_1a2b3c4d.rtfd"},
        {"question without title", 3, "", "a/b?c", false, "P0003_abc_1a2b3c4d.rtf"},
        {"slashes in a title make no path", 1, "../up/and\\away", "", false,
         "P0001_upandaway_1a2b3c4d.rtf"},
        {"control characters and leading dots", 1, QString::fromUtf16(u"..\u0001hid\nden"), "", false,
         "P0001_hidden_1a2b3c4d.rtf"},
        {"no page", -1, "", "", false, "P0000_1a2b3c4d.rtf"},
        {"nothing but the id", 7, "", "", true, "P0007_1a2b3c4d.rtfd"},
        {"only refused characters", 7, "", "???", false, "P0007_1a2b3c4d.rtf"},
        {"every refused character, and those kept", 2,
         QString::fromUtf16(u"a/b\\c?d%e*f|g\"h<i>j\u007fk\u200el\u2028m\u2029n\u0009o\u00a0p#q.r"), "", false,
         QString::fromUtf16(u"P0002_abcdefghijklmno\u00a0p#q.r_1a2b3c4d.rtf")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fileNameForNote(c.page, c.title, c.question, id, c.package), c.expected) << c.what;

    // The arithmetic behind 236: "P0001_" takes 6 bytes and "_1a2b3c4d.rtf" takes 13, which leaves
    // 255 - 19 = 236 for the text. Of 300 letters, 64 are cut.
    const QString longName = fileNameForNote(1, QString(), QString(300, QLatin1Char('x')), id, false);
    EXPECT_EQ(longName, "P0001_" + QString(236, QLatin1Char('x')) + "_1a2b3c4d.rtf");
    const QString longTitle = fileNameForNote(1, QString(300, QLatin1Char('y')), QString(), id, false);
    EXPECT_LE(longTitle.size(), 255);

    // A name is at most 255 bytes: past that the note's file cannot be made. The title or
    // question gives way, by whole characters.
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    // The limit counts UTF-8 bytes, not characters. The longer .rtfd leaves 235. The two-byte
    // characters fit 118 times, 236 / 2. After 233 letters 3 bytes remain, too few for the
    // four-byte character, so it is dropped whole and the name ends up at 252 bytes.
    const struct
    {
        const char *what;
        QString title, question;
        bool package;
        QString expected;
    } tooLong[] = {
        {"236 characters beside .rtfd", "", QString(300, QLatin1Char('x')), true,
         "P0001_" + QString(235, QLatin1Char('x')) + "_1a2b3c4d.rtfd"},
        {"a title of two-byte characters", QString(200, QChar(0xe9)), "", false,
         "P0001_" + QString(118, QChar(0xe9)) + "_1a2b3c4d.rtf"},
        {"a four-byte character is not cut", QString(233, QLatin1Char('x')) + emoji, "", false,
         "P0001_" + QString(233, QLatin1Char('x')) + "_1a2b3c4d.rtf"},
    };
    // Real files are made here, so the limit is tested against the file system as well as by
    // counting. The folder and what is in it go when the object is destroyed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto &c : tooLong) {
        const QString name = fileNameForNote(1, c.title, c.question, id, c.package);
        EXPECT_EQ(name, c.expected) << c.what;
        EXPECT_LE(name.toUtf8().size(), 255) << c.what;
        // The braces fill a NoteFile by hand: the RTF text, an empty picture list and the package
        // flag. A change in the order of its members breaks this line.
        EXPECT_TRUE(writeNoteFile(NoteFile{"{\\rtf1 x}", {}, c.package}, folder.path(), name).ok()) << c.what;
    }
}

// A note's document carries only the rules that can apply to its markup.
TEST(RichTextFolderTest, NoteStyleSheetLeavesOutOnlyRulesNoElementCanMatch)
{
    // Each rule stands for one way to misjudge a sheet. Braces inside the comment and inside the
    // content string must not be taken for the ends of a rule. The class in :not(), the one in the
    // quoted attribute value and the one within @media are not classes the markup must have, so
    // those rules stay for every note.
    const QString css = QStringLiteral(
        "/* a { comment } */ .a { color: red; }\n"
        ".a .b { margin: 1px; }\n"
        "div.gone, .c { font-weight: bold; }\n"
        "p:not(.gone) { color: blue; }\n"
        "[title=\".gone\"] { color: green; }\n"
        "@media print { .gone { color: red; } }\n"
        ".Upper { font-style: italic; }\n"
        ".d { content: \"}\"; }\n"
        "img { max-width: 100%; }\n"
        ".gone { color: red; }\n");
    // One sheet object serves all the cases below; forMarkup picks a part of it for each markup
    // and leaves the sheet as it is.
    const NoteStyleSheet sheet(css);
    const struct
    {
        const char *what;
        QString html;
        // Pieces of the sheet searched for in the result. "\n.gone {" begins with a line end
        // because the @media rule, which is kept, also contains ".gone {"; without the line end
        // the check would find that one and fail.
        QStringList kept, left;
    } cases[] = {
        {"no classes", "<p>x</p>",
         {"p:not(.gone)", "[title=\".gone\"]", "@media print", "img {"},
         {".a {", ".a .b", "div.gone, .c", ".Upper", ".d {", "\n.gone {"}},
        {"every class a selector needs", "<div class='a'><span class=\"x b\">y</span></div>",
         {".a {", ".a .b"}, {"div.gone, .c", "\n.gone {"}},
        {"one selector of a list", "<p class=c>x</p>", {"div.gone, .c"}, {".a {"}},
        {"class names in any case", "<p class='uPPer D'>x</p>", {".Upper", ".d { content: \"}\"; }"}, {".a {"}},
        {"a data-class attribute counts, an xclass one does not", "<p data-class='a' xclass='c'>x</p>", {".a {"},
         {"div.gone, .c"}},
        {"the attribute in any case, blanks around its equals sign, values unquoted",
         "<p CLASS =\tc>x</p><i Class= \"\vd\fUpper\">y</i><b class=a>z</b>", {"div.gone, .c", ".d {", ".Upper", ".a {"},
         {"\n.gone {"}},
        {"a long s is an s in any case", QString::fromUtf16(u"<p cla\u017fs='a'>x</p>"), {".a {"}, {"div.gone, .c"}},
        {"a quote left open gives no value", "<p class='a>x</p><p class=c>", {"div.gone, .c"}, {".a {"}},
        {"class without a value", "<p class>x</p><p class=>y</p><p class= >z</p>", {}, {".a {", "div.gone, .c"}},
    };
    // A rule stays if one selector of its list could match: class c alone keeps "div.gone, .c"
    // whole. A selector that needs two classes, .a .b, stays when both occur somewhere in the
    // markup, here on a div and the span in it. Leaving out too little costs size, leaving out too
    // much changes the note.
    for (const auto &c : cases) {
        const QString out = sheet.forMarkup(c.html);
        for (const QString &k : c.kept)
            EXPECT_TRUE(out.contains(k)) << c.what << ": " << k.toStdString() << " missing in " << out.toStdString();
        for (const QString &l : c.left)
            EXPECT_FALSE(out.contains(l)) << c.what << ": " << l.toStdString() << " kept in " << out.toStdString();
    }
    // Markup whose classes are not read plainly, and a sheet that is not, take everything.
    EXPECT_EQ(sheet.forMarkup("<p class='a&amp;b'>x</p>"), css);
    // The second closing brace after the first rule opens nothing, so the rules cannot be told
    // apart reliably. The markup has no classes, and a sheet that was split would lose both rules;
    // getting it back unchanged shows that no split was made.
    const QString broken = QStringLiteral(".a { color: red; } } .b { color: blue; }");
    EXPECT_EQ(NoteStyleSheet(broken).forMarkup("<p>x</p>"), broken);

    // What the rules do to a note is the same with the whole sheet and with its part.
    const QString note = QStringLiteral(
        "<div class='a'><span class='b'>styled</span></div><p class='c'>bold</p><p>plain <i class='Upper'>it</i></p>");
    QTemporaryDir work;
    // Takes a note the whole way from sheet and markup to RTF, so that two sheets can be compared
    // by what they produce. The work folder is empty, which is fine because this note has no
    // pictures.
    auto rtf = [&work, &note](const QString &styles) {
        return QString::fromLatin1(Rtf::write(attributedTextOfDocument(noteDocument(styles, note), work.path())));
    };
    // The note uses the classes a, b, c and Upper, so the cut sheet lacks the .d rule and the
    // plain .gone rule. Equal RTF shows that neither had any effect on the note.
    EXPECT_EQ(rtf(css).toStdString(), rtf(sheet.forMarkup(note)).toStdString());
}

TEST(RichTextFolderTest, HashtagsBecomeFileTags)
{
    // One leading number sign is taken off, and a tag with nothing left is dropped: "#" and ""
    // both vanish, while "plain" passes through as it is. The order of the rest is kept.
    EXPECT_EQ(fileTags({"#work", "#", "plain", ""}), QStringList({"work", "plain"}));
    // Made under the working directory rather than the system's temporary one, so the file system
    // tried is the one the tests run on.
    QTemporaryDir dir(QDir::current().filePath("tags-XXXXXX"));
    const QString path = dir.filePath("note.rtf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The tags are attached to a file that exists by now; its content stays empty and plays no
    // part.
    f.close();
    // Not every file system stores user attributes. A refusal therefore skips the test, which also
    // means that a setFileTags that fails everywhere shows up as a skip and not as a failure.
    if (!setFileTags(path, {"work", "plain"}))
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(fileTagsOf(path), QStringList({"work", "plain"}));
}

// Follows one note from HTML to attributed text, to files on disk and, for the .rtf, back again.
// Text and background colours from the note must be gone at the first step and still be gone after
// reading back.
TEST(RichTextFolderTest, NotesBecomeBlackRtfAndRtfdWithTheirPictures)
{
    QTemporaryDir work;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(work.filePath("abc.jpg"), "JPEG"));
    // The inline colours and the sheet's blue are there to be overridden: each run must come out
    // black and without a background. Of the two pictures, one lies in the work folder and the
    // other name points above it.
    const QString html =
        "<div><span style='color:#ff0000;background-color:#00ff00'>Red</span> text"
        "<img src='abc.jpg' /><img src='../outside.jpg' /></div>";
    const AttributedString text =
        attributedTextOfDocument(noteDocument(".x{color:blue}", html), work.path());
    EXPECT_TRUE(text.string().contains("Red text"));
    int pictures = 0;
    // Pictures are counted by the length of their runs, not by the number of runs, so neighbouring
    // pictures that share a run would still count one by one.
    for (const AttributeRun &run : text.runs()) {
        EXPECT_EQ(run.attributes.value(TextAttribute::ForegroundColor).value<QColor>(), QColor(Qt::black));
        EXPECT_FALSE(run.attributes.contains(TextAttribute::BackgroundColor));
        if (run.attributes.contains(Rtf::PictureData))
            pictures += run.range.length;
    }
    EXPECT_EQ(pictures, 1); // the picture outside the work folder is not read

    // Pictures handed over in memory are read instead of files, for names inside the folder
    // only: "green.jpg" is not on disk, "../outside.jpg" handed as well is still refused.
    QImage green(8, 6, QImage::Format_RGB32);
    green.fill(Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && green.save(&buffer, "JPEG"));
    // The keys are cleaned absolute paths, the form in which a picture's name is looked up once
    // joined to the work folder. Cleaning turns "../outside.jpg" into a path beside that folder,
    // so the entry is there to be found and leaving it out has to come from the folder rule.
    const QHash<QString, QByteArray> handed{{QDir::cleanPath(work.filePath("green.jpg")), jpeg},
                                            {QDir::cleanPath(work.filePath("../outside.jpg")), jpeg}};
    const AttributedString inMemory = attributedTextOfDocument(
        noteDocument("", "<div><img src='green.jpg' /><img src='../outside.jpg' /><img src='abc.jpg' /></div>"),
        work.path(), DocumentReading::Fast, handed);
    // Holds one colour for each picture that has data, in document order. Two are expected from
    // three img elements: the handed green one, then abc.jpg.
    QList<QColor> shown;
    for (const AttributeRun &run : inMemory.runs())
        if (const QByteArray png = run.attributes.value(Rtf::PictureData).toByteArray(); !png.isEmpty())
            shown << QImage::fromData(png).pixelColor(4, 3);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_GT(shown[0].green(), 200);
    EXPECT_GT(shown[1].red(), 200); // abc.jpg from its file

    QTemporaryDir result;
    // The same text goes out in both forms, with the last argument choosing between a single file
    // and a package folder. The name is used as given, so its extension has to agree with that
    // argument.
    ASSERT_TRUE(writeNoteFile(text, result.path(), "P0001_a_1a2b3c4d.rtf", false).ok());
    ASSERT_TRUE(writeNoteFile(text, result.path(), "P0001_a_1a2b3c4d.rtfd", true).ok());
    QFile rtf(result.filePath("P0001_a_1a2b3c4d.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const Result<AttributedString> back = Rtf::read(rtf.readAll());
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back->string().contains("Red text"));
    for (const AttributeRun &run : back->runs()) {
        // A run without a colour attribute yields an invalid QColor, which is accepted because
        // text without a set colour takes the default. A valid colour has to be black.
        const QColor c = run.attributes.value(TextAttribute::ForegroundColor).value<QColor>();
        EXPECT_TRUE(!c.isValid() || c == QColor(Qt::black)) << c.name().toStdString();
        EXPECT_FALSE(run.attributes.contains(TextAttribute::BackgroundColor));
    }
    // A package is a folder with the text in TXT.rtf and the pictures beside it as PNG, although
    // this one began as a JPEG.
    const QDir package(result.filePath("P0001_a_1a2b3c4d.rtfd"));
    EXPECT_TRUE(QFileInfo(package.filePath("TXT.rtf")).isFile());
    EXPECT_EQ(package.entryList({"*.png"}, QDir::Files).size(), 1);
    // The name with .part belongs to the unfinished package; one still there after a successful
    // write would be a stray folder among the user's notes.
    EXPECT_FALSE(QFileInfo::exists(result.filePath("P0001_a_1a2b3c4d.rtfd.part")));

    // A package written again under its name replaces the one there whole: none of the earlier
    // pictures stays beside the new one's.
    NoteFile twice = noteFileOf(text, true);
    // Three pictures instead of one: the first is appended two more times. The first write thus
    // leaves more files than the second needs, and the second goes through the overload that takes
    // text.
    twice.pictures << twice.pictures.value(0) << twice.pictures.value(0);
    ASSERT_TRUE(writeNoteFile(twice, result.path(), "P0002_b_1a2b3c4d.rtfd").ok());
    ASSERT_TRUE(writeNoteFile(text, result.path(), "P0002_b_1a2b3c4d.rtfd", true).ok());
    // The full list of files is compared, so a leftover second or third picture fails here. The
    // order is entryList's default, by name.
    EXPECT_EQ(QDir(result.filePath("P0002_b_1a2b3c4d.rtfd")).entryList(QDir::Files),
              QStringList({"Picture 1.png", "TXT.rtf"}));
    EXPECT_FALSE(QFileInfo::exists(result.filePath("P0002_b_1a2b3c4d.rtfd.part")));
}

} // namespace

namespace {

// Each run as its text and attributes, for a readable difference.
std::string runsOf(const AttributedString &text)
{
    // Builds one line for each run, such as [bold]{key=value(type) }, so a failed comparison shows
    // which run and which attribute differ.
    std::string out;
    for (const AttributeRun &run : text.runs()) {
        out += "[" + text.string().sliced(run.range.location, run.range.length).toStdString() + "]{";
        for (auto it = run.attributes.cbegin(); it != run.attributes.cend(); ++it) {
            const QVariant &v = it.value();
            // Picture data is given by its size, as the bytes would be unreadable. Two different
            // pictures of equal size therefore look the same here; a test that must tell them
            // apart has to compare the texts themselves too.
            const QString value = v.typeId() == QMetaType::QByteArray ? QStringLiteral("%1 bytes").arg(v.toByteArray().size())
                                                                      : v.toString();
            // The type name is printed because values of different types can read the same, and a
            // type without a text form prints as empty.
            out += it.key().toStdString() + "=" + value.toStdString() + "(" + v.typeName() + ") ";
        }
        out += "}\n";
    }
    return out;
}

// A note document's sheet is read apart from its markup when the parser would take it as it is;
// the text is what the whole document gives. The second document differs only in blanks
// between elements, so its sheet is parsed with it.
TEST(RichTextFolderTest, NoteDocumentsReadTheSameWithTheSheetApart)
{
    // The classes in the last div are set apart by a tab, a line end and extra blanks, so the
    // reading of class lists is compared on both routes as well.
    const QString html = QStringLiteral(
        "<div class='quills-question a'>Q &amp; <b class='b'>bold</b></div><div class='c'>text<br/>more"
        "<img src='p.jpg' /></div><div class=' a\tb\n c '><span class='b c'>all</span> <i class='c'>it</i></div>");
    // A sheet has to survive being lifted out of the document. "</style>" ends the element even
    // inside a CSS comment, so what follows is markup to the parser and the sheet cannot be taken
    // as written; that case must give no straight reading on either route.
    const struct
    {
        const char *what;
        QString sheet;
        bool read; // straight, without QTextDocument
    } cases[] = {
        {"no sheet", "", true},
        {"rules", ".a { font-weight: bold; } .b{font-style:italic;color:red} div.c { text-align: center; }", true},
        {"references and characters beyond ASCII in a comment", "/* &amp; é 漢字 */ .a { font-style: italic; }",
         true},
        {"a tag in a comment ends the style element", "/* </style><body><b>early</b> */ .a { font-weight: bold; }",
         false},
        {"line ends of two characters", ".a {\r\n font-weight: bold;\r\n}\r\n", true},
        {"characters beyond the first plane", "/* 😀 */ .c { font-style: italic; }", true},
        {"a sheet the straight reading does not follow", "@media print { .a { color: red; } }", false},
        {"a control character or another reference in the sheet", "/* \x01 &hellip; */ .a { font-weight: bold; }",
         false},
    };
    for (const auto &c : cases) {
        const QString document = noteDocument(c.sheet, html);
        QString spaced = document;
        // One more blank before the head element changes nothing in the text but no longer matches
        // the form noteDocument writes, which sends this copy down the route where the sheet is
        // parsed along with the markup.
        spaced.replace("  <head>", "   <head>");
        // If noteDocument stopped indenting its head by two blanks, the replacement would do
        // nothing, both reads would take the same route and the comparison would prove nothing.
        // This stops the test in that case.
        ASSERT_NE(spaced, document) << c.what;
        const auto apart = NoteDocumentText::read(document);
        const auto whole = NoteDocumentText::read(spaced);
        EXPECT_EQ(whole.has_value(), c.read) << c.what;
        ASSERT_EQ(apart.has_value(), whole.has_value()) << c.what;
        // No value means the straight reading declined the document. Both routes have agreed on
        // that by now, so there is nothing left to compare.
        if (!apart)
            continue;
        EXPECT_EQ(runsOf(apart->text), runsOf(whole->text)) << c.what;
        // Must end the test on a difference, because the loop below uses one index for both lists.
        ASSERT_EQ(apart->pictures.size(), whole->pictures.size()) << c.what;
        for (qsizetype i = 0; i < apart->pictures.size(); ++i)
            EXPECT_EQ(apart->pictures[i].name, whole->pictures[i].name) << c.what;
    }
}

// The note HTML shapes the rich-text folder writes (RichTextNoteHtml and the excerpt markup),
// read straight and by QTextDocument: the same text and runs, so the same RTF. Shapes the
// straight reading does not follow go to QTextDocument, and say so.
TEST(RichTextFolderTest, NoteDocumentsReadStraightAsQtReadsThem)
{
    QFile cssFile(QStringLiteral(":/export/anki.css"));
    ASSERT_TRUE(cssFile.open(QIODevice::ReadOnly));
    // The exported sheet comes from the program's resources, so the cases run against the real
    // rules. The ones added here give blocks an italic, normal or underlined style through a
    // class, which the cases on a class's style being applied again below the block rely on.
    const NoteStyleSheet sheet(QString::fromUtf8(cssFile.readAll()) +
                               "div.quills-annotation3 {     border-width:2px;     border-color: #FF0000;        }\n"
                               ".slanted { font-style: italic; }\ndiv.plain { font-weight: normal; }\n"
                               ".lined { text-decoration: underline; }\n");
    QTemporaryDir work;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(work.filePath("abc.jpg"), "JPEG"));
    // A masked phrase as it stands in a note, spliced into several cases so that nested inline
    // styles are also met inside questions, excerpts and linked excerpts.
    const QString cloze = QStringLiteral(
        "<strong><span style=\"text-decoration: none;border-bottom: 2px solid #0000FF;\">cloze</span></strong>");
    const struct
    {
        const char *what;
        QString html;
        // False does not mean the case may differ. It says the straight reader must decline, and
        // the text compared below then comes from the fallback, so the result still has to match.
        bool straight; // read without QTextDocument
    } cases[] = {
        {"a whole note",
         "<div class='quills-question'  >Title &amp; more</div><div class='quills-highlightblock'>"
         "<a href = \"corvanelle3app://note/ABC\" style = \"font-size:90%;margin-left: 5px;margin-right: 5px;\">"
         "&lt;Doc p. 3&gt;</a><div class='quills-notetitle'  ><div class='quills-notetitle-margin'>My title</div>"
         "</div><div class='quills-cardline'></div><div class='quills-highlight quills-annotation3x' >"
         "<div class='quills-highlight-pic'  ><img src='abc.jpg' /></div></div>"
         "<div class='quills-highlight quills-annotation3x' ><div class='quills-highlight-txt'  >Some text " +
             cloze +
             " after<br/>line two</div></div><div class='quills-noteblock'  ><div class='quills-noteline'></div>"
             "<div class='quills-textnote'  >A comment<br/>second</div><div class='quills-noteline'></div>"
             "<div class='quills-tagnote'  >#tag</div></div></div>[sound:x.mp3]",
         true},
        {"question left, masked, a picture question",
         "<div class='quills-question-left'  >____ of " + cloze +
             "</div><div class='quills-highlightblock'><div class='quills-noteblock'  ></div></div>",
         true},
        {"a picture as the question", "<img src='abc.jpg' /><div class='quills-highlightblock'>x</div>", true},
        {"entities and characters beyond ASCII",
         "<div class='quills-textnote'  >&amp;&lt;&gt;&#x27;&quot; &#233;&nbsp;&nbsp;x é ü 漢字 😀</div>", true},
        {"emphasis of every kind",
         "<div class='quills-htmlnote'><div><b>bold</b> <i>it</i> <u>under</u> <s>struck</s> <em>em</em> "
         "<span style='font-weight:bold'>w</span><span style='font-weight: 600'>6</span>"
         "<span style='font-style:italic'>fi</span><strong style='font-weight:normal'>n</strong>"
         "<s><span style='text-decoration: underline'>u</span></s><u><span style='text-decoration:none'>-</span></u>"
         "<s><u>su<span style='text-decoration: none'>0</span></u></s><i style='font-style:normal'>r</i>"
         "</div></div>",
         true},
        {"colours",
         "<div><span style='color:#ff0000;background-color:#00ff00'>Red</span> and "
         "<span style='background:yellow'>lit</span></div>",
         true},
        {"links", "<div>see <a href=\"https://example.org/?a=1&amp;b=2\">the <b>page</b></a>, "
                  "<a href='x'><span style='text-decoration: none'>bare</span></a></div>",
         true},
        {"line breaks", "<div class='quills-textnote'  ><br/>a <br/> b<br/><br/>c<br/></div>tail<br/>", true},
        {"white space", "<div>  lead\tand  <b> inner </b> trail  </div> <div>\n next</div>", true},
        {"blocks after blocks",
         "a <div>b </div> c <div class='quills-question'>Q<div>inner</div>after</div>tail<div></div>z"
         "<div style='text-align:right'>R<div>r</div></div><div style='clear:both;'></div>end",
         true},
        {"a linked excerpt and its extra end tag",
         "<div class='quills-highlightblock'><div class='quills-noteblock'  ><div class='quills-noteline'></div>"
         "<div class='quills-linkhighlight'>linked " +
             cloze +
             "</div><div style='clear:both;'></div></div><div class='quills-noteline'></div>"
             "<div class='quills-textnote'  >next</div></div></div>",
         true},
        {"a map",
         "<div class='quills-mapblock' ><div><img class='quills-mapimage' src='abc.jpg'/></div></div>", true},
        {"classes apart by tabs and line ends, which Qt keeps in the name",
         "<div class='quills-question-left\tx'>tab</div><div class='x\nquills-notetitle'>line</div>"
         "<div class='x\r\nquills-notetitle'>ends</div><div class='  quills-notetitle  x '>spaces</div>",
         true},
        {"breaks and pictures in blocks their class makes bold or italic",
         "<div class='quills-question-left'  >one<br/>two <img src='abc.jpg' /> three<br/></div>"
         "<div class='slanted'>one<br/><img src='abc.jpg' /><span>in<br/>span<img src='abc.jpg' /></span></div>",
         true},
        {"the class's weight again on the elements under a style that undoes it, not on text",
         "<div class='quills-notetitle' style='font-weight:normal'>t<br/>u<img src='abc.jpg' /><span>s</span>v</div>"
         "<div class='quills-notetitle'><span style='font-weight:normal'>n<i>it</i><u>un</u><br/>"
         "<span>deep<br/></span></span></div>",
         true},
        {"the class's style again under a tag that sets another, and no line again",
         "<div class='slanted'><b style='font-style:normal'>n<br/><s>st</s><img src='abc.jpg' /></b></div>"
         "<div class='plain'><b>bold<br/>b<span>s</span></b></div>"
         "<div class='lined'><span style='text-decoration:none'>n<br/><b>b</b></span></div>",
         true},
        {"the first of a block's rules again below it, the nearest block's",
         "<div class='quills-notetitle plain'>a<br/>b<span>c</span></div>"
         "<div class='plain quills-notetitle'>a<br/>b<span>c</span></div>"
         "<div class='quills-notetitle'><div class='plain'>a<br/><img src='abc.jpg' /></div></div>",
         true},
        {"the class's alignment again on blocks below a style that undoes it",
         "<div class='quills-question'><div style='text-align:left'>l<div>inner</div><span>sp</span></div>after</div>",
         true},
        {"justified blocks, which Qt's reader leaves as they were",
         "<div style='text-align:justify'>j</div><div style='text-align:right'><div style='text-align: justify'>r</div>"
         "</div><div class='quills-question'><div style='text-align:justify'>c</div></div><div>n</div>",
         true},
        {"a break after text after a closed block",
         "<div class='quills-htmlnote'><div>a<br/>b<img src='abc.jpg' /></div><b>x<br/></b><span>y<br/>z</span></div>",
         true},
        {"a reference in single quotes, which Qt takes as it stands",
         "<div><a href='https://example.org/?a=1&amp;b=2'>l</a> <img src='abc.jpg' /></div>", false},
        {"a backslash before a single quote, which Qt does not end the value at",
         "<div><a href='C:\\dir\\'>dir</a> and <b>more</b> <span class='quills-notetitle'>x</span></div>", false},
        {"an attribute without a name, after which Qt reads none",
         "<div><a href=x =y class='quills-notetitle'>a</a></div>", false},
        {"a slash not closing the tag, after which Qt reads no attributes",
         "<div><span / class='quills-notetitle'>a</span></div>", false},
        {"references in double quotes and bare values, as libxml2 reads them",
         "<div><a href=\"https://example.org/?a=1&amp;b=2\">l</a> <span class=quills-notetitle>x&amp;y</span></div>",
         true},
        {"lists", "<div class='quills-htmlnote'><ul><li>one</li><li>two</li></ul></div>", false},
        {"paragraphs and fonts", "<p>para</p><font color=red>f</font>", false},
        {"sizes", "<span style='font-size:14px'>big</span>", false},
        {"a control character", "<div>a\x01 b</div>", false},
        {"another entity", "<div>wait&hellip;</div>", false},
        {"a picture's own size", "<img src='abc.jpg' width='20' />", false},
    };
    for (const auto &c : cases) {
        // The sheet is cut to each case's markup first, as in an export, so a rule wrongly left
        // out could also change which documents are read straight.
        const QString document = noteDocument(sheet.forMarkup(c.html), c.html);
        // Asks the straight reader directly, because attributedTextOfDocument gives a text either
        // way and would hide a case that had quietly moved to the slower route.
        EXPECT_EQ(NoteDocumentText::read(document).has_value(), c.straight) << c.what;
        const AttributedString straight = attributedTextOfDocument(document, work.path());
        // Forces the reading through QTextDocument, which serves as the reference; the call before
        // it leaves the choice of route open.
        const AttributedString qt = attributedTextOfDocument(document, work.path(), DocumentReading::QtDocument);
        // Three comparisons, from readable to strict: the printed runs show where a difference
        // lies, the equality of the texts catches what the print leaves out, such as picture
        // bytes, and the RTF is what reaches the user's file.
        EXPECT_EQ(runsOf(straight), runsOf(qt)) << c.what;
        EXPECT_TRUE(straight == qt) << c.what;
        EXPECT_EQ(Rtf::write(straight).toStdString(), Rtf::write(qt).toStdString()) << c.what;
    }
}

} // namespace
