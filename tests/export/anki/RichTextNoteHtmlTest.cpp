// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../../db/NotebookFixture.h"

#include <export/anki/NoteDocumentText.h>
#include <export/anki/RichTextFolder.h>
#include <export/anki/RichTextNoteHtml.h>

#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/store/Context.h>
#include <platform/text/Rtf.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Stores notes in a test database, turns them into HTML with RichTextNoteHtml, and checks the
// markup, the picture and sound files and the media map that come out. make() inserts a note and
// html() runs a new builder on it, with stub services for drawing, media lookup and sound
// conversion. Each builder writes into the folder held by work, so files from one html() call are
// still there for the next call in the same test. A test that counts drawings through richDrawn
// therefore swaps in an empty folder first, and drawRich has to be set before html() runs.
class RichTextNoteHtmlTest : public dbtest::NotebookFixture
{
protected:
    QlBookNote *make(const QVariantMap &values)
    {
        QVariantMap v = values;
        // The counter gives the notes of a test the ids R-1, R-2 and so on. insert() replaces an
        // existing key, so a noteid or topicid passed in values is overwritten.
        v.insert("noteid", QString("R-%1").arg(++m_count));
        v.insert("topicid", dbtest::topicA);
        return insertNote(mainContext(), v);
    }
    static QImage square(QColor colour)
    {
        QImage image(10, 10, QImage::Format_RGB32);
        // A new QImage has uninitialized pixels, so it is filled before use.
        image.fill(colour);
        return image;
    }
    QString html(QlBookNote *note, QVariantMap *media = nullptr, RichTextNoteHtml::Options options = RichTextNoteHtml::Options())
    {
        AnkiNoteHtml::Services s;
        s.renderPicture = [](const QVariantMap &, bool, bool) { return square(Qt::yellow); };
        // Counts each request, also one answered with a null image, so a test can tell a reused
        // picture from one drawn again.
        s.renderRichComment = [this](const QVariantMap &, QSize size, bool) {
            ++richDrawn;
            return drawRich ? square(Qt::blue).scaled(size) : QImage();
        };
        // Covers three outcomes: pic1 gives a real PNG, a hash starting with voice gives
        // placeholder sound bytes, and any other hash, such as gone, gives an empty array.
        s.media = [](const QString &hash) -> QByteArray {
            if (hash == "pic1") {
                QByteArray png;
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                square(Qt::green).save(&b, "PNG");
                return png;
            }
            return hash.startsWith("voice") ? QByteArray("AAC bytes") : QByteArray();
        };
        // Gives bytes only if the source file is already on disk, so a sound that was not written
        // out before conversion yields nothing.
        s.toMp3 = [](const QString &path) { return QFile::exists(path) ? QByteArray("MP3 bytes") : QByteArray(); };
        s.mindMapPicture = [](QlBookNote *) { return square(Qt::gray); };
        RichTextNoteHtml builder(s, work.path(), options);
        QVariantMap local;
        // Both branches are lvalues of one type, so the caller's own map is passed, not a copy,
        // and the entries added to it reach the test.
        return builder.getNoteHtml(note, media ? *media : local);
    }
    QTemporaryDir work;
    int m_count = 0;
    int richDrawn = 0;
    bool drawRich = true;
};

TEST_F(RichTextNoteHtmlTest, TheQuestionPartLeadsAndIsNotRepeated)
{
    const QString titled = html(make({{"notetitle", "Q & A"}, {"highlight_text", "the excerpt"}}));
    EXPECT_TRUE(titled.startsWith("<div class='quills-question-left'  >Q &amp; A</div>")) << titled.toStdString();
    EXPECT_TRUE(titled.contains("the excerpt"));
    EXPECT_EQ(titled.count("Q &amp; A"), 1);

    // With neither title nor excerpt, the first text comment becomes the question. Of the others,
    // #tag is marked as a tag, while a lone # stays an ordinary text note.
    const QString comments = html(make({{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first"}},
                                                               QVariantMap{{"type", "TextNote"}, {"text", "#tag"}},
                                                               QVariantMap{{"type", "TextNote"}, {"text", "#"}}}}}));
    EXPECT_TRUE(comments.startsWith("<div class='quills-question-left'  >first</div>")) << comments.toStdString();
    EXPECT_EQ(comments.count("first"), 1);
    EXPECT_TRUE(comments.contains("<div class='quills-tagnote'  >#tag</div>"));
    EXPECT_TRUE(comments.contains("<div class='quills-textnote'  >#</div>"));
    EXPECT_FALSE(comments.contains("corvanelle3app://")); // no document link without a place
}

TEST_F(RichTextNoteHtmlTest, PicturesAreWrittenOnceAndRegistered)
{
    QVariantMap media;
    const QString withPicture =
        html(make({{"notetitle", "T"}, {"highlight_pic", QVariantMap{{"paint", "p1"}, {"size", QSizeF(10, 10)}}}}), &media);
    ASSERT_EQ(media.size(), 1);
    // The picture is registered under the key "0". Its value is a file name relative to the work
    // folder, and the img tag uses the same name.
    const QString name = media.value("0").toString();
    EXPECT_TRUE(QFileInfo::exists(work.filePath(name)));
    EXPECT_TRUE(withPicture.contains("<img src='" + name + "' />"));
    QVariantMap none;
    html(make({{"notetitle", "plain"}}), &none);
    EXPECT_TRUE(none.isEmpty()); // an RTF file, not a package
}

// Formula and tagged comments become pictures (drawn once per export), media-list pictures
// replace their references, and the sound and map branches follow their options.
TEST_F(RichTextNoteHtmlTest, RichCommentsMediaSoundsAndMapsByTheOptions)
{
    // The hash gone is listed as an image, but the media stub has no bytes for it. voice1 lacks
    // the mp3 flag that voice2 carries, yet both must come out as .mp3 sounds.
    const QVariantList comments{
        QVariantMap{{"type", "HtmlNote"}, {"html", "<p><span class=\"math-tex\">x^2</span></p>"}},
        QVariantMap{{"type", "HtmlNote"}, {"html", "<p>see <en-media hash=\"pic1\" /> and <en-media hash=\"gone\" /></p>"},
                    {"medialst", QVariantList{QVariantMap{{"type", "image/png"}, {"hash", "pic1"}},
                                              QVariantMap{{"type", "image/png"}, {"hash", "gone"}}}}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "voice1"}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "voice2"}, {"mp3", true}}};
    const QVariantMap values{{"notetitle", "T"}, {"notes", comments}, {"mindlinks", "child-1|child-2"}};
    struct Case
    {
        bool voice, map;
        int media; // formula picture, media-list picture, map picture
    };
    // The voice option leaves the count at 2, because sounds are not entered in the media map; the
    // map option raises it to 3.
    const Case cases[] = {{false, false, 2}, {true, false, 2}, {false, true, 3}, {true, true, 3}};
    for (const Case &c : cases) {
        QTemporaryDir fresh;
        // After the swap work is an empty folder, and fresh owns the previous one and deletes it
        // when the iteration ends. Without the swap, the formula picture of the case before would
        // be reused and richDrawn would stay 0.
        work.swap(fresh);
        richDrawn = 0;
        QVariantMap media;
        const QString out = html(make(values), &media, RichTextNoteHtml::Options{true, c.voice, c.map});
        const std::string what = out.toStdString();
        EXPECT_EQ(media.size(), c.media) << what;
        EXPECT_EQ(richDrawn, 1);
        for (const QVariant &name : media)
            EXPECT_TRUE(QFileInfo::exists(work.filePath(name.toString()))) << name.toString().toStdString();
        EXPECT_FALSE(out.contains("math-tex")) << what;
        EXPECT_TRUE(out.contains("<img src=\"pic1.jpg\" />")) << what;
        EXPECT_TRUE(out.contains("hash=\"gone\"")) << what; // no picture, reference kept
        EXPECT_EQ(out.contains("[sound:voice1.mp3][sound:voice2.mp3]"), c.voice) << what;
        EXPECT_EQ(QFile::exists(work.filePath("voice1.mp3")), c.voice);
        EXPECT_EQ(out.contains("<img class='quills-mapimage' src='mindmap_"), c.map) << what;
        // Drawn once: a second note with the same formula takes the picture in the folder.
        html(make(values), nullptr, RichTextNoteHtml::Options{true, c.voice, c.map});
        // make() gave the second note a new id, so the reuse cannot depend on the note's id.
        EXPECT_EQ(richDrawn, 1);
    }
    // A renderer that gives nothing leaves the comment out.
    QTemporaryDir fresh;
    // The last loop case left a picture of this same formula in work. It would be reused without
    // asking the renderer, and the null image would go untested.
    work.swap(fresh);
    drawRich = false;
    const QString none = html(make({{"notes", QVariantList{comments.first()}}}));
    EXPECT_FALSE(none.contains("math-tex")) << none.toStdString();
    EXPECT_FALSE(none.contains("<img")) << none.toStdString();
}

// The note HTML the builder writes, as the rich-text folder turns it into a document, is read
// straight (not through QTextDocument) and gives the same text, runs and RTF as QTextDocument.
TEST_F(RichTextNoteHtmlTest, BuiltNotesReadStraightAsQtReadsThem)
{
    QFile cssFile(QStringLiteral(":/export/anki.css"));
    ASSERT_TRUE(cssFile.open(QIODevice::ReadOnly));
    const RichTextFolder::NoteStyleSheet sheet(QString::fromUtf8(cssFile.readAll()) +
                                               QlHighlightStyle::cssStylePrint1(QStringLiteral("Default")));
    const QVariantList comments{
        QVariantMap{{"type", "TextNote"}, {"text", "line one\nline two & <three>"}},
        QVariantMap{{"type", "TextNote"}, {"text", "#tag"}},
        QVariantMap{{"type", "PaintNote"}, {"paint", "p2"}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "voice1"}, {"mp3", true}}};
    // The notes differ in what leads them: a title, an excerpt, a title with a picture, or a text
    // comment.
    const QVariantMap notes[] = {
        {{"notetitle", "Q & A"}, {"highlight_text", "the **answer** hides é 漢字"}},
        {{"highlight_text", "only **an** excerpt\nwith a break"}, {"notes", comments}},
        {{"notetitle", "T"}, {"highlight_pic", QVariantMap{{"paint", "p1"}, {"size", QSizeF(10, 10)}}},
         {"notes", comments}, {"mindlinks", "child-1"}},
        {{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first"}}, comments.first()}}},
    };
    for (const QVariantMap &values : notes) {
        const QString note = html(make(values), nullptr, RichTextNoteHtml::Options{true, true, true});
        const QString document = RichTextFolder::noteDocument(sheet.forMarkup(note), note);
        // Checked on its own, because equal results below would not show that the direct reader
        // accepted the document.
        EXPECT_TRUE(NoteDocumentText::read(document).has_value()) << note.toStdString();
        const AttributedString straight = RichTextFolder::attributedTextOfDocument(document, work.path());
        const AttributedString qt = RichTextFolder::attributedTextOfDocument(
            document, work.path(), RichTextFolder::DocumentReading::QtDocument);
        EXPECT_TRUE(straight == qt) << note.toStdString();
        EXPECT_EQ(Rtf::write(straight).toStdString(), Rtf::write(qt).toStdString()) << note.toStdString();
    }
}

} // namespace
