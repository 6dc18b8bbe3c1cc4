// SPDX-License-Identifier: AGPL-3.0-or-later
// A notebook exported as one note to the fake note store: create, update, a note gone on the
// service, "alwaysCreateNew", titles, tags, attachments at the size limit and outside the
// documents folder, characters XML cannot carry, and rich comments the service would refuse.
// Every content the fake receives is checked with xmllint against our DTD of the markup.
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <notesync/EverNoteSyncManager.h>
#include <notesync/NoteServiceQueue.h>
#include <model/QlDocIdentity.h>
#include <notesync/NoteSyncStartup.h>
#include <notesync/TopicExportOperation.h>
#include <platform/store/Context.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSizeF>
#include <QStandardPaths>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>

using namespace notesynctest;

namespace {

// Runs real export operations for one small notebook against the fake note store, then reads back
// what the store holds. SetUp() makes the notebook and its document, addNote() adds excerpts,
// runExport() pushes one operation through the queue and returns its reports, and serviceNotes()
// asks the fake for its notes. The notebook remembers the id of the note it was exported to, so a
// second runExport() in the same test normally updates that note. Tests that export twice depend
// on this order.
const QString kTopic = QStringLiteral("7E000000-0000-4000-8000-0000000000AA");
// Thirty-two hex digits, the shape of an MD5. The notebook's localbookmd5, the document's identity
// and each note's bookmd5 hold this same value, which is what ties them together.
const QString kDoc = QString(32, QLatin1Char('a'));

// A fixed id for each number, padded to twelve decimal digits: nid(1) ends in 000000000001. Tests
// can therefore name a note in a link before or after making it.
QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The content checked against our DTD of the service's markup; the error output otherwise.
QString dtdProblems(const QString &content)
{
    // An empty answer means valid. Every way of failing has to return some text, because the
    // callers compare the result with an empty string.
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("no temporary file");
    file.write(content.toUtf8());
    // xmllint opens the file by name in another process, so buffered bytes must be written out
    // before it starts.
    file.flush();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"),
                QStringLiteral(CORVANELLE_SOURCE_DIR "/src/model/enml2.dtd"), file.fileName()});
    // This is also false when xmllint could not be started, so a machine without it fails the
    // check instead of passing it.
    if (!lint.waitForFinished(30000))
        return QStringLiteral("xmllint did not finish");
    const QString errors = QString::fromUtf8(lint.readAllStandardError());
    // The exit code decides, not the error output: a warning with code 0 still counts as valid.
    if (lint.exitCode() == 0)
        return {};
    // A failure with nothing on the error output would otherwise look like valid content.
    return errors.isEmpty() ? QStringLiteral("xmllint failed") : errors;
}

// Adds to the base fixture a notebook with one document and a queue to export on. It holds no
// notes at first; each test adds its own.
class ExportTest : public NoteSyncFixture
{
protected:
    void SetUp() override
    {
        NoteSyncFixture::SetUp();
        // A skip or fatal failure in the base SetUp() only returns from that function. Without
        // this check the lines below would go on with a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The title has characters a note title may not keep. Without the slash and the quotes it
        // becomes "Biology: cells  notes", with two spaces where the slash stood between them.
        topic = addTopic(kTopic, QStringLiteral("Biology: cells / \"notes\""),
                         {{QStringLiteral("localbookmd5"), kDoc}});
        auto *book = dynamic_cast<QlBook *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("Book")));
        book->setIdentity(kDoc);
        book->setFile(QStringLiteral("Cells.PDF"));
        book->setPath(QString());
        save();
        QDir().mkpath(QlAppServices::instance().documentPath());
    }

    // Makes a note in the test notebook and saves it. The ids and dates are inserted last and
    // replace any the caller passed under the same keys. The dates grow with n, 1700000001 for
    // note 1 and 1700000002 for note 2, so no two notes share a time.
    QlBookNote *addNote(int n, QVariantMap values)
    {
        values.insert(QStringLiteral("noteid"), nid(n));
        values.insert(QStringLiteral("topicid"), kTopic);
        values.insert(QStringLiteral("bookmd5"), kDoc);
        values.insert(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
        values.insert(QStringLiteral("highlight_date"), QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
        auto *note = dynamic_cast<QlBookNote *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            note->setPrimitiveValue(it.key(), it.value());
        save();
        return note;
    }

    // Runs one export on the queue, as the manager does, and answers what it said.
    QStringList runExport(QVariantMap config = {}, EverNoteSyncManager *manager = nullptr)
    {
        // The list is shared with the report callbacks, so it outlives this call if the wait runs
        // out and a report comes late.
        auto said = std::make_shared<QStringList>();
        auto op = std::make_shared<TopicExportOperation>(kTopic, config, manager);
        TopicExportOperation::Reports reports;
        reports.finished = [said](const QString &t) { *said << QStringLiteral("finished ") + t; };
        reports.failed = [said](const QString &t) { *said << QStringLiteral("failed ") + t; };
        reports.refused = [said](const QString &m) { *said << QStringLiteral("refused ") + m; };
        op->setReports(reports);
        // The queue says it is empty after all the operation handed to the main thread, the
        // merge of its saves into the main context among it.
        QSignalSpy emptied(&queue, &NoteServiceQueue::emptied);
        // The spy has to be listening before the operation is added, or a quick run could empty
        // the queue unseen.
        queue.addOperation(op);
        // After 60 seconds the wait gives up and the list is returned as it stands. Callers
        // therefore check that it holds exactly one report: an empty list means the operation
        // never answered.
        waitFor([&] { return !emptied.isEmpty(); }, 60000);
        return *said;
    }

    NoteServiceQueue queue;
    // Asks the fake anew on each call, so a result taken before an export does not change with it.
    // Deleted notes are not in the list.
    QJsonArray serviceNotes() { return fake->control(QStringLiteral("notes")).value("notes").toArray(); }

    QlTopic *topic = nullptr;
};

// The second run must reach the note made by the first: same guid, same creation time, still one
// note, but new content.
TEST_F(ExportTest, CreatesThenUpdatesTheSameNote)
{
    addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("Cell wall")},
                {QStringLiteral("highlight_text"), QStringLiteral("Plants have walls")}});
    ASSERT_EQ(runExport(), QStringList{"finished Biology: cells  notes"});
    QJsonArray notes = serviceNotes();
    ASSERT_EQ(notes.size(), 1);
    const QJsonObject first = notes.at(0).toObject();
    const QString guid = first.value("guid").toString();
    // The guid is read back from the notebook, since the next export finds its note through this
    // stored id.
    EXPECT_EQ(tool()->getTopicFromId(kTopic)->exportevernoteid(), guid);
    EXPECT_TRUE(tool()->getTopicFromId(kTopic)->evernotedirty().toBool());
    const QString content = first.value("content").toString();
    EXPECT_EQ(dtdProblems(content), QString());
    EXPECT_TRUE(content.contains(QStringLiteral("corvanelle3app://notebook/") + kTopic));
    EXPECT_TRUE(content.contains(QStringLiteral("corvanelle3app://note/") + nid(1)));
    EXPECT_TRUE(content.contains(QStringLiteral("Plants have walls")));
    EXPECT_TRUE(content.contains(QStringLiteral("<br/><br/>"))) << "no thumbnail: two br, nothing between";

    // The new note's title is looked for in the content afterwards, which shows that the body was
    // sent again and not just matched by id.
    addNote(2, {{QStringLiteral("notetitle"), QStringLiteral("Nucleus")}});
    ASSERT_EQ(runExport().size(), 1);
    notes = serviceNotes();
    ASSERT_EQ(notes.size(), 1) << "the earlier note is replaced";
    EXPECT_EQ(notes.at(0).toObject().value("guid").toString(), guid);
    EXPECT_TRUE(notes.at(0).toObject().value("content").toString().contains(QStringLiteral("Nucleus")));
    EXPECT_EQ(notes.at(0).toObject().value("created").toDouble(), first.value("created").toDouble());
}

// Two ways to a new note: the stored id no longer exists on the service, or the config asks for
// one. Both times the notebook must end up with the new id.
TEST_F(ExportTest, VanishedNoteAndAlwaysCreateNewMakeNewNotes)
{
    addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("One")}});
    ASSERT_EQ(runExport().size(), 1);
    const QString first = tool()->getTopicFromId(kTopic)->exportevernoteid();
    // Deleted only on the fake; the notebook still holds the old guid, so the next export tries a
    // note that is gone.
    fake->control(QJsonObject{{"op", "deleteNote"}, {"guid", first}});
    ASSERT_EQ(runExport().size(), 1);
    const QString second = tool()->getTopicFromId(kTopic)->exportevernoteid();
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);

    ASSERT_EQ(runExport({{QStringLiteral("alwaysCreateNew"), true}}).size(), 1);
    const QString third = tool()->getTopicFromId(kTopic)->exportevernoteid();
    EXPECT_NE(third, second);
    // Three notes were made and the first was deleted, which leaves the second and the third.
    EXPECT_EQ(serviceNotes().size(), 2) << "the older note stays untouched";
}

// The text must be cleaned rather than refused: the export finishes, the content passes the DTD,
// and both the removed and the surviving parts are looked for by name.
TEST_F(ExportTest, RefusesNothingForAwkwardText)
{
    // Characters XML cannot carry, a rich comment with a script, a frame, a form and classes,
    // and a title with the character U+0010: the service takes the note.
    addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("A\x10title\x01")},
                {QStringLiteral("highlight_text"), QStringLiteral("bell\x01 and \x02 text")}});
    QlBookNote *note = tool()->getNoteFromId(nid(1));
    note->setValueForKey(
        QStringLiteral("notes"),
        QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                 {QStringLiteral("text"), QStringLiteral("plain <&> \x01")}},
                     QVariantMap{{QStringLiteral("type"), QStringLiteral("HtmlNote")},
                                 {QStringLiteral("html"),
                                  QStringLiteral("<div class=\"x\" onclick=\"evil()\">kept <b>bold</b>"
                                                 "<script>alert(1)</script><iframe src=\"http://x\"></iframe>"
                                                 "<form><input value=\"v\"></form><custom>inner</custom>"
                                                 "<a href=\"javascript:alert(1)\">link</a></div>")}}});
    save();
    const QStringList said = runExport();
    ASSERT_EQ(said.size(), 1) << qPrintable(said.join(QLatin1Char('\n')));
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("finished")));
    const QString content = serviceNotes().at(0).toObject().value("content").toString();
    EXPECT_EQ(dtdProblems(content), QString());
    EXPECT_FALSE(content.contains(QChar(0x0001)));
    EXPECT_FALSE(content.contains(QChar(0x0002)));
    // U+0010 between the words arrives as a space, while the U+0001 at the end of the title is
    // dropped.
    EXPECT_TRUE(content.contains(QStringLiteral("A title")));
    // The script's own text, "alert", has to go along with its element, not just the tags around
    // it.
    for (const char *gone : {"script", "alert", "iframe", "class=", "onclick", "javascript", "<input"})
        EXPECT_FALSE(content.contains(QLatin1String(gone))) << gone;
    // Unwanted elements lose their tags but not their words: "inner" survives its custom element
    // and "link" its javascript address. Plain text is escaped once, so <&> becomes &lt;&amp;&gt;.
    for (const char *kept : {"kept", "<b>bold</b>", "inner", "link", "plain &lt;&amp;&gt;"})
        EXPECT_TRUE(content.contains(QLatin1String(kept))) << kept;
}

TEST_F(ExportTest, TitlesAndTagNames)
{
    struct Row { QString in; QString out; };
    const QString longTitle(300, QLatin1Char('x'));
    for (const Row &row : {Row{longTitle, QString(250, QLatin1Char('x'))},
                           Row{QStringLiteral(" a/b\\c?d%e*f|g\"h<i>j:k \r\n"), QStringLiteral("abcdefghij:k")},
                           Row{QStringLiteral("\nLine\r\nbreaks\n"), QStringLiteral("Linebreaks")}})
        EXPECT_EQ(TopicExportOperation::noteTitleFrom(row.in), row.out) << qPrintable(row.in);
    struct Tag { const char *name; bool sent; };
    // Letters, digits, underscore and colon pass in these rows, and so does the empty name. A
    // space, hyphen, dot or semicolon keeps a tag from being sent.
    for (const Tag &t : {Tag{"plain", true}, Tag{"with_under:colon", true}, Tag{"Zellkern2", true},
                         Tag{"", true}, Tag{"two words", false}, Tag{"a-b", false}, Tag{"a.b", false},
                         Tag{"semi;colon", false}})
        EXPECT_EQ(TopicExportOperation::tagNameAllowed(QString::fromUtf8(t.name)), t.sent) << t.name;
}

// What a peer reads of a small notebook: a picture shown by a note, by a link to it and by a
// drawing comment twice is one resource each element names; the note's tags are its
// document's library tags the service takes, never the notes' hashtags.
TEST_F(ExportTest, APictureShownTwiceIsOneResourceAndTagsAreTheDocuments)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The picture is stored under the MD5 of its own bytes, and the excerpt and the drawings refer
    // to it by that hash. That shared hash is what lets them become one resource.
    const QString pic = QlDocIdentity::dataMD5(png);
    tool()->setMediaForHash(png, pic);
    const QVariantMap picture{{QStringLiteral("paint"), pic}, {QStringLiteral("size"), QSizeF(40, 20)}};
    const QVariantMap drawing{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                              {QStringLiteral("paint"), pic}, {QStringLiteral("size"), QSizeF(40, 20)}};
    auto textComment = [](const QString &text) {
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), text}};
    };
    // The "#titled" here and the "#mine" in the comment below are bait: if hashtags were sent as
    // tags, the last check would find them.
    QlBookNote *pictured = addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("#titled Cell")},
                                       {QStringLiteral("startpage"), 1}});
    pictured->setHighlight_pic(picture);
    pictured->setNotesAndUpdateMediaList({textComment(QStringLiteral("#mine words"))});
    QlBookNote *linking = addNote(2, {{QStringLiteral("notetitle"), QStringLiteral("Linking")},
                                      {QStringLiteral("startpage"), 2}});
    // A comment that is only a link to note 1; the export is expected to show that note's picture
    // in its place.
    linking->setNotesAndUpdateMediaList({textComment(QStringLiteral("corvanelle3app://note/") + nid(1))});
    QlBookNote *drawn = addNote(3, {{QStringLiteral("notetitle"), QStringLiteral("Drawn")},
                                    {QStringLiteral("startpage"), 3}});
    drawn->setNotesAndUpdateMediaList({drawing, textComment(QStringLiteral("between")), drawing});
    struct Tag { const char *id; const char *name; };
    QStringList tagIds;
    // T1 goes as it is, T2 loses its $$$CATEGORY1$$$ prefix and goes as "cells_2", and T3 is left
    // out for its space. The result is "Biology cells_2".
    for (const Tag &t : {Tag{"T1", "Biology"}, Tag{"T2", "$$$CATEGORY1$$$cells_2"}, Tag{"T3", "two words"}}) {
        auto *tag = dynamic_cast<QlBookTag *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("BookTag")));
        tag->setPrimitiveValue(QStringLiteral("tagid"), QString::fromLatin1(t.id));
        tag->setPrimitiveValue(QStringLiteral("tagname"), QString::fromUtf8(t.name));
        tagIds << QString::fromLatin1(t.id);
    }
    // The document's config holds the tag ids as one string, here T1|T2|T3.
    tool()->getBookConfigFromMd5(kDoc)->setTaglist(tagIds.join(QLatin1Char('|')));
    save();

    ASSERT_EQ(runExport().size(), 1);
    const QJsonObject note = serviceNotes().at(0).toObject();
    const QString content = note.value("content").toString();
    EXPECT_EQ(dtdProblems(content), QString());
    QStringList held, pictures;
    for (const QJsonValue &r : note.value("resources").toArray()) {
        held << r.toObject().value("hash").toString();
        if (r.toObject().value("mime").toString() == QLatin1String("image/png"))
            pictures << held.last();
    }
    QStringList distinct = held;
    distinct.removeDuplicates();
    EXPECT_EQ(held, distinct) << "each content once: " << held.join(',').toStdString();
    // Captures the hash of each en-media element, 32 lowercase hex digits. The list keeps repeats,
    // because the number of times a picture is shown is checked too.
    static const QRegularExpression element(QStringLiteral("<en-media [^>]*hash=\"([0-9a-f]{32})\""));
    QStringList named;
    for (auto it = element.globalMatch(content); it.hasNext();)
        named << it.next().captured(1);
    for (const QString &hash : named)
        EXPECT_TRUE(held.contains(hash)) << "an element names no resource: " << hash.toStdString();
    ASSERT_EQ(pictures.size(), 1) << "the one picture, drawn the same each time";
    // One for the excerpt of note 1, one for the link in note 2 and two for the drawings in note
    // 3: four elements on a single resource.
    EXPECT_EQ(named.count(pictures.first()), 4) << "the excerpt, the link and the two drawings";
    QStringList tags;
    for (const QJsonValue &t : note.value("tagNames").toArray())
        tags << t.toString();
    EXPECT_EQ(tags.join(' ').toStdString(), "Biology cells_2");
}

// The limit is inclusive: a file of exactly MaxAttachmentBytes goes with the note, one byte more
// does not. Each run updates the same note, so its resources are those of the latest export.
TEST_F(ExportTest, AttachesDocumentsUpToTheLimitAndOnlyFromTheDocumentsFolder)
{
    addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("One")}});
    const QString path = QDir(QlAppServices::instance().documentPath()).filePath(QStringLiteral("Cells.PDF"));
    struct Row { qint64 size; bool attached; };
    for (const Row &row : {Row{TopicExportOperation::MaxAttachmentBytes, true},
                           Row{TopicExportOperation::MaxAttachmentBytes + 1, false}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("%PDF-1.4\n");
        // Brings the file to the exact size without writing that much data; only the first line is
        // real content.
        ASSERT_TRUE(file.resize(row.size));
        file.close();
        ASSERT_EQ(runExport({{QStringLiteral("exportingPdf"), true}}).size(), 1);
        const QJsonArray resources = serviceNotes().at(0).toObject().value("resources").toArray();
        bool found = false;
        for (const QJsonValue &r : resources)
            if (r.toObject().value("mime").toString() == QLatin1String("application/pdf")) {
                found = true;
                EXPECT_EQ(qint64(r.toObject().value("size").toDouble()), row.size);
                EXPECT_EQ(r.toObject().value("fileName").toString(), QStringLiteral("Cells.PDF"));
            }
        // Compares both ways, so a missing file at the limit fails just as an attached one above
        // it does.
        EXPECT_EQ(found, row.attached) << row.size;
    }
    QFile::remove(path);

    // A document whose place leads out of the documents folder is not read.
    QTemporaryFile outside(QDir::tempPath() + QStringLiteral("/outsideXXXXXX.pdf"));
    ASSERT_TRUE(outside.open());
    outside.write("%PDF-1.4 secret");
    outside.flush();
    QlBook *book = tool()->getBookFromMd5(kDoc);
    // The stored path climbs from the documents folder to the temporary one, and the file exists
    // and can be read there. Its absence from the note therefore comes from its place, not from a
    // failed open.
    book->setPath(QDir(QlAppServices::instance().documentPath()).relativeFilePath(QFileInfo(outside.fileName()).path()));
    book->setFile(QFileInfo(outside.fileName()).fileName());
    save();
    ASSERT_EQ(runExport({{QStringLiteral("exportingPdf"), true}}).size(), 1);
    for (const QJsonValue &r : serviceNotes().at(0).toObject().value("resources").toArray())
        EXPECT_NE(r.toObject().value("mime").toString(), QStringLiteral("application/pdf"));
}

// A video excerpt goes as an animated picture of its clip, repeating for ever; the mind map,
// drawn off screen, goes as a PDF.
TEST_F(ExportTest, AVideoExcerptGoesAsAnAnimatedClipAndTheMapAsAPdf)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup)";
    const QString video = QDir(QlAppServices::instance().documentPath()).filePath(QStringLiteral("Clip.mp4"));
    QProcess make;
    // Makes two seconds of a test pattern, 160x120 at 10 frames a second, so the test needs no
    // video file of its own.
    make.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10",
                        "-pix_fmt", "yuv420p", video});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    QlBook *book = tool()->getBookFromMd5(kDoc);
    book->setFile(QStringLiteral("Clip.mp4"));
    // The still has the clip's size and is stored as the excerpt's picture. It is what the
    // fallback at the end must send.
    QImage still(160, 120, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    still.save(&buffer, "PNG");
    const QString stillHash = QlDocIdentity::dataMD5(png);
    tool()->setMediaForHash(png, stillHash);
    QlBookNote *clip = addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("Mitosis")},
                                   {QStringLiteral("startpos"), QStringLiteral("DA3DAVIV|2|0.1")},
                                   {QStringLiteral("endpos"), QStringLiteral("DA3DAVIV|2|0.9")}});
    clip->setHighlight_pic({{QStringLiteral("paint"), stillHash}, {QStringLiteral("size"), QSizeF(160, 120)}});
    save();

    // The map is drawn before the export and handed over as bytes in the config. An unknown
    // notebook gives an empty result.
    const QByteArray map = notesync::renderMindMapPdf(kTopic, false, nullptr);
    ASSERT_TRUE(map.startsWith("%PDF-")) << "the map is drawn without a window";
    EXPECT_TRUE(map.trimmed().endsWith("%%EOF"));
    EXPECT_TRUE(notesync::renderMindMapPdf(QStringLiteral("no-such-notebook"), false, nullptr).isEmpty());

    ASSERT_EQ(runExport({{QStringLiteral("mindmapPdf"), map}}).size(), 1);
    const QJsonObject note = serviceNotes().at(0).toObject();
    QString gifHash;
    bool pdf = false;
    for (const QJsonValue &r : note.value("resources").toArray()) {
        if (r.toObject().value("mime").toString() == QLatin1String("image/gif"))
            gifHash = r.toObject().value("hash").toString();
        pdf = pdf || r.toObject().value("mime").toString() == QLatin1String("application/pdf");
    }
    EXPECT_TRUE(pdf) << "the map goes with the note";
    ASSERT_FALSE(gifHash.isEmpty()) << "the excerpt goes as its clip, not the still";
    EXPECT_TRUE(note.value("content").toString().contains("type=\"image/gif\" hash=\"" + gifHash));
    // The fake returns the resource's bytes as hex text, so they are decoded before looking into
    // the GIF.
    const QByteArray gif = QByteArray::fromHex(
        fake->control(QJsonObject{{"op", "resourceBody"}, {"guid", note.value("guid")}, {"hash", gifHash}})
            .value("hex").toString().toLatin1());
    ASSERT_TRUE(gif.startsWith("GIF89a"));
    // The application extension that repeats the picture: loop count 0, for ever.
    EXPECT_NE(gif.indexOf(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 15)), -1);

    // A clip that cannot be cut (the video is gone) falls back to the still picture.
    QFile::remove(video);
    // With the start moved from 0.1 to 0.2 the excerpt asks for a range the first export did not
    // cut, and the video to cut it from is gone.
    clip->setNotetitle(QStringLiteral("Mitosis again"));
    clip->setValueForKey(QStringLiteral("startpos"), QStringLiteral("DA3DAVIV|2|0.2"));
    save();
    ASSERT_EQ(runExport().size(), 1);
    QStringList mimes;
    for (const QJsonValue &r : serviceNotes().at(0).toObject().value("resources").toArray())
        mimes << r.toObject().value("mime").toString();
    EXPECT_TRUE(mimes.contains(QStringLiteral("image/png"))) << mimes.join(',').toStdString();
    EXPECT_FALSE(mimes.contains(QStringLiteral("image/gif")));
}

// An empty notebook fails with its title as stored, slash and quotes included, where a finished
// export reports the cleaned one. The second half meets the rate limit, and in both cases the
// store must stay empty.
TEST_F(ExportTest, FailuresSendNothingAndReportTheRateLimit)
{
    // No notes: nothing is sent.
    EXPECT_EQ(runExport(), QStringList{"failed Biology: cells / \"notes\""});
    EXPECT_EQ(serviceNotes().size(), 0);

    addNote(1, {{QStringLiteral("notetitle"), QStringLiteral("One")}});
    EverNoteSyncManager::Environment env;
    env.prompts = prompts;
    EverNoteSyncManager manager(env);
    // Signed in, the manager first fetches the user; the limit meets the export.
    ASSERT_TRUE(waitForStartUpFetch(manager));
    // Set only after the start-up fetch is done, or that fetch would run into the limit instead of
    // the export.
    fake->control(QJsonObject{{"op", "rateLimit"}, {"calls", 1}, {"duration", 90}});
    // The manager is passed in this time, so that the operation can tell it about the limit. Just
    // one report is required here, of whichever kind.
    EXPECT_EQ(runExport({}, &manager).size(), 1);
    EXPECT_TRUE(manager.currentSyncCanceled()) << "the manager pauses for the service's time";
    // The pause is not the end of it: the manager must also still have a resume waiting.
    EXPECT_TRUE(manager.resumePending());
    EXPECT_EQ(serviceNotes().size(), 0);
}

} // namespace
