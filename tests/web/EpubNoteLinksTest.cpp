// SPDX-License-Identifier: AGPL-3.0-or-later
// A note's comments as the link records shown beside its highlight.
#include <web/EpubNoteLinks.h>

#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Feeds lists of comment maps through a stored note and checks the JSON records that come back.
// Each test hands its comments to linksOf, which puts them on a note written by "me" and asks
// EpubNoteLinks for the records, so a comment's author is weighed against "me". Pictures and
// sounds go into the tool's store under the MD5 of their bytes before linksOf runs, because the
// records are built inside that call. Files written for the page land in m_folder, which each test
// gets afresh.
class EpubNoteLinksTest : public dbtest::NotebookFixture
{
protected:
    QJsonArray linksOf(const QVariantList &comments, bool cloze = false)
    {
        QlBookNote *n = insertNote(mainContext(), {{"noteid", "LINKS"}, {"author", "me"}});
        n->setNotesAndUpdateMediaList(comments);
        return EpubNoteLinks::getNoteLinks(n, m_folder.path(), cloze, tool().get());
    }
    QTemporaryDir m_folder;
};

TEST_F(EpubNoteLinksTest, TextCommentsAreEscapedWithLineBreaksAndTheFirstNoteLinkShown)
{
    const QString link1 = "corvanelle3app://note/" + dbtest::nid(3);
    const QString link2 = "corvanelleapp://note/" + dbtest::nid(2);
    // Five comments go in and three records come out, in input order: "one" is 0, "see" is 1, and
    // "mine" moves up to 2 because the cloze before it is dropped.
    const QJsonArray links = linksOf({
        QVariantMap{{"type", "TextNote"}, {"text", "one\r\ntwo <b>"}},
        QVariantMap{{"type", "TextNote"}, {"text", "see " + link1 + " and " + link2}},
        QVariantMap{{"type", "TextNote"}, {"text", "cloze"}, {"multiquestionindices", "1"}},
        QVariantMap{{"type", "TextNote"}, {"text", "mine"}, {"author", "me"}},
        QVariantMap{{"type", "Unknown"}},
    });
    ASSERT_EQ(links.size(), 3); // cloze and unknown kinds left out
    EXPECT_EQ(links.at(0)["_type"].toString(), "text");
    // The "\r\n" pair counts as one break, not two. The comment's own angle brackets are escaped
    // while the inserted break stays markup.
    EXPECT_EQ(links.at(0)["_text"].toString(), "one<br/>two &lt;b&gt;");
    const QString second = links.at(1)["_text"].toString();
    EXPECT_TRUE(second.contains("<a href = \"" + link1 + "\">Three</a>")) << second.toStdString();
    EXPECT_TRUE(second.contains("corvanelle3app://note/" + dbtest::nid(2))); // old scheme renamed, left plain
    EXPECT_FALSE(second.contains(">Two</a>"));
    EXPECT_FALSE(links.at(2).toObject().contains("_author"));

    // The kind of comment dropped above is kept once the cloze flag is true.
    EXPECT_EQ(linksOf({QVariantMap{{"type", "TextNote"}, {"text", "c"}, {"multiquestionindices", "1"}}}, true).size(), 1);
}

// A comment linking to a picture excerpt shows the picture, written into the page's folder;
// a link to a note with nothing to show stays as written.
TEST_F(EpubNoteLinksTest, ALinkToAPictureExcerptShowsThePicture)
{
    QImage picture(40, 20, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so it is filled before it is
    // encoded.
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The buffer writes straight into png, so the hash can only be taken after save.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
    tool()->setMediaForHash(png, hash);
    QlBookNote *pictured = insertNote(mainContext(), {{"noteid", "PICTURED"}, {"highlight_text", ""}});
    pictured->setValueForKey("highlight_pic", QVariantMap{{"paint", hash}, {"size", QSizeF(40, 20)}});
    // This note exists, so its link fails to become a picture for want of content, not for want of
    // a note.
    insertNote(mainContext(), {{"noteid", "BLANK"}, {"highlight_text", ""}});

    const QJsonArray links = linksOf({
        QVariantMap{{"type", "TextNote"}, {"text", "see corvanelle3app://note/PICTURED"}},
        QVariantMap{{"type", "TextNote"}, {"text", "see corvanelle3app://note/BLANK"}},
    });
    ASSERT_EQ(links.size(), 2);
    // The group captures a bare file name, without any folder part, which is then looked up in
    // m_folder.
    static const QRegularExpression image(
        "<a href = \"corvanelle3app://note/PICTURED\"><img src= '([a-z_0-9]+\\.png)'/></a>");
    const QString shown = links.at(0)["_text"].toString();
    const QRegularExpressionMatch m = image.match(shown);
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    // Loading the file proves that it decodes; a missing or broken one gives a null image.
    EXPECT_FALSE(QImage(m_folder.filePath(m.captured(1))).isNull());
    EXPECT_EQ(links.at(1)["_text"].toString(), "see corvanelle3app://note/BLANK");
}

TEST_F(EpubNoteLinksTest, OnlyOtherMembersCommentsAreSignedWithANameTheLookupKnows)
{
    EXPECT_EQ(EpubNoteLinks::memberName("ann"), QString()); // nobody registered: no names
    EpubNoteLinks::setMemberNameLookup([](const QString &id) {
        return id == "ann" ? QStringLiteral("Ann") : QString();
    });
    const QJsonArray links = linksOf({
        QVariantMap{{"type", "TextNote"}, {"text", "a"}, {"author", "ann"}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "0123456789abcdef0123456789abcdef"}, {"author", "ann"}},
        QVariantMap{{"type", "TextNote"}, {"text", "b"}, {"author", "me"}},       // the note's own author
        QVariantMap{{"type", "TextNote"}, {"text", "c"}, {"author", "stranger"}}, // no name known
        QVariantMap{{"type", "TextNote"}, {"text", "d"}},
    });
    // The lookup is shared by the whole process. It is cleared before the first ASSERT, which
    // would return early on failure and leave it set for later tests.
    EpubNoteLinks::setMemberNameLookup({});
    ASSERT_EQ(links.size(), 5);
    // A null entry means the record must lack the _author key altogether, not hold an empty one.
    const char *expected[] = {"Ann:", "Ann:", nullptr, nullptr, nullptr};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (expected[i])
            EXPECT_EQ(links.at(i)["_author"].toString(), expected[i]);
        else
            EXPECT_FALSE(links.at(i).toObject().contains("_author"));
    }
}

TEST_F(EpubNoteLinksTest, RichTextMediaAndAudioRecords)
{
    // The length is 4 marker bytes plus 18 of text, which leaves out the literal's closing zero.
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0 not really a jpeg", 22);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex());
    tool()->setMediaForHash(jpeg, hash);
    // Three seconds of silence, 8-bit mono at 8 kHz.
    QByteArray wav;
    {
        const quint32 samples = 3 * 8000;
        // WAV numbers are little-endian, so the lowest byte is appended first.
        auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
        auto u16 = [&](quint16 v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data header make 36, plus 24000 samples.
        wav.append("RIFF"); u32(36 + samples); wav.append("WAVEfmt "); u32(16); u16(1); u16(1);
        u32(8000); u32(8000); u16(1); u16(8); wav.append("data"); u32(samples);
        // Unsigned 8-bit sound rests at 0x80, not at zero. At 8000 bytes a second, 24000 bytes
        // last 3 seconds, the "00:03" expected below.
        wav.append(QByteArray(int(samples), char(0x80)));
    }
    const QString sound = QString::fromLatin1(QCryptographicHash::hash(wav, QCryptographicHash::Md5).toHex());
    tool()->setMediaForHash(wav, sound);
    const QJsonArray links = linksOf({
        QVariantMap{{"type", "HtmlNote"}, {"text", "pic"},
                    {"html", "<p>x<en-media hash=\"" + hash + "\"/><script>bad()</script></p>"},
                    {"medialst", QVariantList{QVariantMap{{"type", "image/jpeg"}, {"hash", hash}}}}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "0123456789abcdef0123456789abcdef"}},
        QVariantMap{{"type", "AudioNote"}, {"audio", sound}},
    });
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links.at(0)["_type"].toString(), "html");
    const QString html = links.at(0)["_html"].toString();
    EXPECT_TRUE(html.contains("src=\"hmedia_" + hash + ".jpg\"")) << html.toStdString();
    EXPECT_FALSE(html.contains("script"));
    EXPECT_TRUE(QFile::exists(m_folder.filePath("hmedia_" + hash + ".jpg")));
    EXPECT_EQ(links.at(1)["_type"].toString(), "audio");
    EXPECT_EQ(links.at(1)["_duration"].toString(), "00:00"); // audio the store lacks
    EXPECT_EQ(links.at(2)["_href"].toString(), sound);
    EXPECT_EQ(links.at(2)["_duration"].toString(), "00:03");

    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, and the minutes do not run on to 62.
    EXPECT_EQ(EpubNoteLinks::durationText(3725), "02:05"); // hours dropped
    EXPECT_EQ(EpubNoteLinks::durationText(59), "00:59");
}

} // namespace
