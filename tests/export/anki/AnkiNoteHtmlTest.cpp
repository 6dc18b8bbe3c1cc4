// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../../db/NotebookFixture.h"

#include <export/anki/AnkiNoteHtml.h>

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <png.h>

#include <csetjmp>
#include <vector>

namespace {

const QChar US(0x1F);

class AnkiNoteHtmlTest : public dbtest::NotebookFixture
{
protected:
    QlBookNote *make(const QVariantMap &values)
    {
        QVariantMap v = values;
        v.insert("noteid", QString("N-%1").arg(++m_count));
        v.insert("topicid", dbtest::topicA);
        return insertNote(mainContext(), v);
    }
    AnkiNoteHtml::Services services()
    {
        AnkiNoteHtml::Services s;
        s.hasMedia = [](const QString &hash) { return hash.startsWith("pic"); };
        s.media = [](const QString &hash) { return QByteArray("bytes of ") + hash.toUtf8(); };
        s.maskRects = [this](QlBookNote *) { return rects; };
        s.renderPicture = [](const QVariantMap &picture, bool, bool) {
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(picture.value("paint").toString() == "pic1" ? Qt::blue : Qt::green);
            return image;
        };
        s.toMp3 = [this](const QString &path) {
            converted << path;
            EXPECT_TRUE(QFileInfo::exists(path));
            return QByteArray("ID3 mp3 of ") + QFileInfo(path).fileName().toUtf8();
        };
        s.noteById = [this](const QString &id) -> QlBookNote * {
            for (QlBookNote *n : made)
                if (n->noteid() == id)
                    return n;
            return nullptr;
        };
        return s;
    }
    QTemporaryDir out, scratch;
    QVariantList rects;
    QStringList converted;
    QList<QlBookNote *> made;
    int m_count = 0;
};

TEST_F(AnkiNoteHtmlTest, EmptyNoteGivesTheBareBlocks)
{
    AnkiNoteHtml builder({}, services(), out.path(), scratch.path());
    AnkiOcclusion::MaskState state;
    QString remark;
    const QVariantMap parts = builder.getNoteHtml(make({}), false, state, remark);
    EXPECT_EQ(parts.value("html").toString(),
              QString("<div class='quills-highlightblock'><div class='quills-noteblock'  ></div></div>") + US + US);
    EXPECT_EQ(parts.keys(), QStringList({"html"}));
    EXPECT_TRUE(builder.mediaMap().isEmpty());
}

TEST_F(AnkiNoteHtmlTest, EmphasisGoesToTheClozeOrTheTextField)
{
    QlBookNote *note = make({{"notetitle", "a **key** word"}});
    for (bool cloze : {true, false}) {
        AnkiNoteHtml::Options options;
        options.maskEmphasis = cloze;
        AnkiNoteHtml builder(options, services(), out.path(), scratch.path());
        AnkiOcclusion::MaskState state;
        QString remark;
        const QStringList fields =
            builder.getNoteHtml(note, false, state, remark).value("html").toString().split(US);
        ASSERT_EQ(fields.size(), 3);
        EXPECT_FALSE(fields[0].contains("key")) << fields[0].toStdString();
        if (cloze) {
            EXPECT_TRUE(fields[1].contains("{{c1::")) << fields[1].toStdString();
            EXPECT_TRUE(fields[2].isEmpty());
        } else {
            EXPECT_TRUE(fields[1].isEmpty());
            EXPECT_TRUE(fields[2].contains("key"));
        }
    }
}

// A card keeps the texts it rendered for its second half only up to a number: a note of more
// comments than that shows each in both halves, in order, as a note of few does.
TEST_F(AnkiNoteHtmlTest, EveryCommentOfAManyCommentNoteInBothHalves)
{
    for (int count : {3, 80}) {
        QVariantList comments;
        QString emphasis, plain;
        for (int i = 0; i < count; ++i) {
            const bool marked = i % 2;
            comments << QVariantMap{{"type", "TextNote"},
                                    {"text", marked ? QString("c **%1**").arg(i) : QString("c %1 <").arg(i)}};
            if (marked)
                emphasis += QString("c <strong>{{c1::%1}}</strong><br/>").arg(i);
            else
                plain += QString("c %1 &lt;<br/>").arg(i);
        }
        AnkiNoteHtml builder({}, services(), out.path(), scratch.path());
        AnkiOcclusion::MaskState state;
        const QStringList fields =
            builder.getCardHtml(make({{"notes", comments}}), state).value("html").toString().split(US);
        ASSERT_EQ(fields.size(), 9) << count;
        for (int half : {0, 3}) {
            EXPECT_EQ(fields[half],
                      "<div class='quills-highlightblock'><div class='quills-noteblock'  >" + plain + "</div></div>")
                << count << " comments, half " << half;
            EXPECT_EQ(fields[half + 1], emphasis) << count << " comments, half " << half;
            EXPECT_TRUE(fields[half + 2].isEmpty());
        }
    }
}

TEST_F(AnkiNoteHtmlTest, OcclusionCardsShareOnePictureAndListOnlyWrittenFiles)
{
    rects = {QVariantMap{{"rect", QRectF(0, 0, 0.5, 0.5)}}, QVariantMap{{"rect", QRectF(0.5, 0, 0.5, 0.5)}},
             QVariantMap{{"rect", QRectF(0, 0.5, 0.5, 0.5)}}};
    QlBookNote *note = make({{"highlight_pic", QVariantMap{{"paint", "pic1"}, {"size", QSizeF(40, 20)}}}});
    AnkiNoteHtml builder({}, services(), out.path(), scratch.path());
    AnkiOcclusion::MaskState state;
    int cards = 0;
    do {
        const QVariantMap card = builder.getCardHtml(note, state);
        EXPECT_EQ(card.value("html").toString().count(US), 8); // three fields, then six
        ++cards;
    } while (state.hasMore && cards < 10);
    EXPECT_EQ(cards, 3);
    int jpegs = 0, svgs = 0;
    for (auto it = builder.mediaMap().begin(); it != builder.mediaMap().end(); ++it) {
        EXPECT_TRUE(QFileInfo::exists(QDir(out.path()).filePath(it.key()))) << it.key().toStdString();
        jpegs += it.value().toString().endsWith(".jpg");
        svgs += it.value().toString().endsWith(".svg");
    }
    EXPECT_EQ(jpegs, 1);
    EXPECT_GE(svgs, 3); // each card's question overlay differs
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), builder.mediaMap().size());
}

TEST_F(AnkiNoteHtmlTest, VoiceCommentsByTheirFlags)
{
    const QVariantList comments{QVariantMap{{"type", "AudioNote"}, {"audio", "snd1"}, {"mp3", true}},
                                QVariantMap{{"type", "AudioNote"}, {"audio", "snd2"}}};
    QlBookNote *note = make({{"notes", comments}});
    for (bool voice : {true, false}) {
        AnkiNoteHtml::Options options;
        options.exportVoice = voice;
        QTemporaryDir folder;
        converted.clear();
        AnkiNoteHtml builder(options, services(), folder.path(), scratch.path());
        AnkiOcclusion::MaskState state;
        const QString html = builder.getCardHtml(note, state).value("html").toString();
        if (!voice) {
            EXPECT_TRUE(builder.mediaMap().isEmpty());
            EXPECT_FALSE(html.contains("[sound:"));
            EXPECT_TRUE(converted.isEmpty());
            continue;
        }
        EXPECT_TRUE(html.contains("[sound:snd1.mp3]"));
        EXPECT_TRUE(html.contains("[sound:snd2.mp3]"));
        ASSERT_EQ(builder.mediaMap().size(), 2);
        QFile copied(QDir(folder.path()).filePath(builder.findFileNumber("snd1.mp3")));
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray("bytes of snd1")); // copied as it is
        EXPECT_EQ(converted.size(), 1); // once, though both halves list it
        // Nothing intermediate in the package folder or left in the scratch folder.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
        EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(AnkiNoteHtmlTest, RichCommentsDrawnByTheRendererOrLeftOut)
{
    const QVariantList comments{
        QVariantMap{{"type", "HtmlNote"}, {"html", "<style>.r{color:red}</style><p class='r'>plain</p>"}},
        QVariantMap{{"type", "HtmlNote"}, {"html", "<p>formula</p>"}, {"tag", "t"}}};
    QlBookNote *note = make({{"notes", comments}});
    for (bool answers : {true, false}) {
        AnkiNoteHtml::Services s = services();
        QList<QSize> sizes;
        s.renderRichComment = [&](const QVariantMap &, QSize size, bool fullScreen) {
            sizes << size;
            EXPECT_TRUE(fullScreen);
            if (!answers)
                return QImage(); // the renderer's time ran out
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        };
        QTemporaryDir folder;
        AnkiNoteHtml builder({}, s, folder.path(), scratch.path());
        AnkiOcclusion::MaskState state;
        QString remark;
        const QString html = builder.getNoteHtml(note, false, state, remark).value("html").toString();
        EXPECT_TRUE(html.contains("<p style=\"color:red;\">plain</p>")) << html.toStdString();
        EXPECT_EQ(sizes.value(0), QSize(800, 533));
        EXPECT_EQ(html.contains("<img src=\""), answers) << html.toStdString();
        EXPECT_EQ(builder.mediaMap().size(), answers ? 1 : 0);
    }
}

TEST_F(AnkiNoteHtmlTest, AnswerShowsTheReferencedNoteAndTheLink)
{
    QlBookNote *target = make({{"notetitle", "Target title"}});
    made << target;
    QlBookNote *note = make({{"notetitle", "Own title"}, {"evernoteid", target->noteid()}});
    AnkiNoteHtml builder({}, services(), out.path(), scratch.path());
    AnkiOcclusion::MaskState state;
    const QVariantMap card = builder.getCardHtml(note, state);
    EXPECT_EQ(card.value("questionTxt").toString(), "Own title");
    EXPECT_EQ(card.value("noteTitleTxt").toString(), "Target title");
    EXPECT_TRUE(card.value("cvlinkTxt").toString().contains("corvanelle3app://note/" + target->noteid()));
    EXPECT_TRUE(card.value("cvlinkTxt").toString().contains(">Target title</a>"));
}

// The link back goes to the note on the book: the note itself when it has a page, else the first
// note it links to (a later link, or a note with neither, falls back to the note and its title).
TEST_F(AnkiNoteHtmlTest, LinkBackGoesToTheNoteOnTheBook)
{
    QlBookNote *paged = make({{"notetitle", "Paged"}, {"startpage", 4}});
    QlBookNote *other = make({{"notetitle", "Other"}, {"startpage", 9}});
    made << paged << other;
    const auto link = [](const QString &id) {
        return QVariantMap{{"type", "LinkNote"}, {"noteid", id}};
    };
    const struct
    {
        const char *what;
        QVariantMap values;
        QString id, label; // empty id: the note itself
    } cases[] = {
        {"a page of its own",
         {{"notetitle", "Own"}, {"startpage", 2}, {"notes", QVariantList{link(paged->noteid())}}},
         {},
         "label of self"},
        {"the first link",
         {{"notetitle", "Own"},
          {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "a comment"}},
                                 link(paged->noteid()), link(other->noteid())}}},
         paged->noteid(),
         "label of " + paged->noteid()},
        {"no page, no link",
         {{"notetitle", "Own"},
          {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "x"}}}}},
         {},
         "Own"},
    };
    for (const auto &c : cases) {
        QlBookNote *note = make(c.values);
        made << note;
        AnkiNoteHtml::Services s = services();
        s.anchorLabel = [note](QlBookNote *anchor) {
            return "label of " + (anchor == note ? QString("self") : anchor->noteid());
        };
        AnkiNoteHtml builder({}, s, out.path(), scratch.path());
        AnkiOcclusion::MaskState state;
        const QString cvlink = builder.getCardHtml(note, state).value("cvlinkTxt").toString();
        const QString id = c.id.isEmpty() ? note->noteid() : c.id;
        EXPECT_TRUE(cvlink.contains("corvanelle3app://note/" + id + "\""))
            << c.what << ": " << cvlink.toStdString();
        EXPECT_TRUE(cvlink.contains(">" + c.label + "</a>"))
            << c.what << ": " << cvlink.toStdString();
    }
}

// The link's label is the note's title with the five markup characters as entities (text that
// looks escaped already is escaped again), its notes text without a title, else the name.
TEST_F(AnkiNoteHtmlTest, LinkLabelEscapesMarkupCharacters)
{
    const struct
    {
        QVariantMap values;
        const char *label;
    } cases[] = {
        {{{"notetitle", "a & b <c> 'd' \"e\""}}, "a &amp; b &lt;c&gt; &#x27;d&#x27; &quot;e&quot;"},
        {{{"notetitle", "&amp;&"}}, "&amp;amp;&amp;"},
        {{{"notetitle", "<"}}, "&lt;"},
        {{{"notetitle", "plain \u00e9"}}, "plain \u00e9"},
        {{{"notes_text", "from \"notes\""}}, "from &quot;notes&quot;"},
        {{}, "Corvanelle"},
    };
    for (const auto &c : cases) {
        QlBookNote *note = make(c.values);
        AnkiNoteHtml builder({}, services(), out.path(), scratch.path());
        AnkiOcclusion::MaskState state;
        EXPECT_EQ(builder.getCardHtml(note, state).value("cvlinkTxt").toString(),
                  "<div><a href = \"corvanelle3app://note/" + note->noteid() +
                      "\" style = \"font-size:70%;margin-left: 10px;margin-right: 10px;\">" +
                      QString::fromUtf8(c.label) + "</a></div>")
            << c.label;
    }
}

// A note's values read for its cards in one pass over its row are those its accessors give,
// for every shape of note, with one reader of the entity kept across notes; a note showing
// another (a reference) is read through the accessors, which forward its excerpt.
TEST_F(AnkiNoteHtmlTest, NoteValuesReadInOnePassAreTheAccessorsValues)
{
    const QVariantMap picture{{"paint", "pic1"}, {"size", QSizeF(40, 20)}};
    const QVariantMap linkedPicture{{"paint", "pic2"}};
    const qint32 textFirst = QlNoteFlags::setTextFirst(0, true);
    const qint32 card = QlNoteFlags::setFlashcard(0, true);
    QlBookNote *target = make({{"notetitle", "Target"}, {"highlight_text", "target **text**"},
                               {"highlight_pic", linkedPicture}, {"startpage", 3}});
    made << target;
    const struct
    {
        const char *what;
        QVariantMap values;
        bool reference = false;
    } cases[] = {
        {"bare", {}},
        {"texts and ids",
         {{"notetitle", "T"}, {"highlight_text", "a **b**"}, {"notes_text", "#x y"}, {"evernoteid", "E-1"},
          {"startpos", "DA3DAVIV|1|2"}, {"endpos", "DA3DAVIV|3|2"}, {"bookmd5", "md5"}, {"mindlinks", "N-1|N-2"}}},
        {"picture", {{"highlight_pic", picture}, {"highlight_text", "text"}}},
        {"text first with text", {{"highlight_pic", picture}, {"highlight_text", "text"}, {"zindex", textFirst}}},
        {"text first without text", {{"highlight_pic", picture}, {"zindex", textFirst}}},
        {"flashcard on a page", {{"zindex", card}, {"startpage", 0}}},
        {"comments and links",
         {{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "plain"}},
                                 QVariantMap{{"type", "TextNote"}, {"text", "corvanelleapp://note/" + target->noteid()}},
                                 QVariantMap{{"type", "LinkNote"}, {"noteid", target->noteid()}},
                                 QVariantMap{{"type", "HtmlNote"}, {"html", "<b>x</b>"}}}}}},
        {"a reference", {{"notetitle", "Own"}, {"zindex", card}}, true},
    };
    AnkiNoteHtml::NoteValue::Fields fields;
    for (const auto &c : cases) {
        QlBookNote *note = make(c.values);
        if (c.reference)
            note->setRefNote(target);
        const auto rects = [](QlBookNote *n) { return QVariantList{n->noteid()}; };
        const auto fast = AnkiNoteHtml::NoteValue::read(note, rects, &fields);
        const auto plain = AnkiNoteHtml::NoteValue::read(note, rects);
        EXPECT_EQ(fast->noteid, note->noteid()) << c.what;
        EXPECT_EQ(fast->notetitle, note->notetitle()) << c.what;
        EXPECT_EQ(fast->highlightText, note->highlight_text()) << c.what;
        EXPECT_EQ(fast->notesText, note->notes_text()) << c.what;
        EXPECT_EQ(fast->evernoteid, note->evernoteid()) << c.what;
        EXPECT_EQ(fast->startpos, note->startpos()) << c.what;
        EXPECT_EQ(fast->endpos, note->endpos()) << c.what;
        EXPECT_EQ(fast->bookmd5, note->bookmd5()) << c.what;
        EXPECT_EQ(fast->noteidOnBook, note->noteidOnBook()) << c.what;
        EXPECT_EQ(fast->flashcard, note->flashcard()) << c.what;
        EXPECT_EQ(fast->textFirst, note->textFirst()) << c.what;
        EXPECT_EQ(fast->hasMindlinks, !note->mindlinks().isEmpty()) << c.what;
        EXPECT_EQ(fast->picture, note->highlight_pic(note->textFirst())) << c.what;
        EXPECT_EQ(fast->maskRects, plain->maskRects) << c.what;
        EXPECT_EQ(fast->comments, plain->comments) << c.what;
        EXPECT_EQ(fast->record, note) << c.what;
    }
}

// A transparent picture with an opaque box in one corner and a translucent ellipse over it
// (translucent: stored premultiplied), in the size and format given.
QImage drawn(QSize size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(QPoint(0, 0), size / 2), QColor(20, 130, 60));
    p.setBrush(QColor(200, 30, 60, 128));
    p.drawEllipse(QRect(QPoint(0, 0), size));
    p.end();
    return image;
}

// The package's JPEGs are the bytes Qt's writer makes at quality 50, whichever way they are
// made: a drawing comment is named by the digest of its JPEG, so other bytes would rename it.
TEST(AnkiNoteHtmlJpeg, SameBytesAsQtsWriter)
{
    QImage dense = drawn({64, 48}, QImage::Format_ARGB32_Premultiplied);
    dense.setDotsPerMeterX(11811); // 300 dpi
    dense.setDotsPerMeterY(5906);
    QImage profiled = drawn({64, 48}, QImage::Format_RGB32);
    profiled.setColorSpace(QColorSpace::SRgb);
    QImage described = drawn({64, 48}, QImage::Format_ARGB32);
    described.setText("Description", "a card");
    const struct
    {
        const char *what;
        QImage image;
    } cases[] = {
        {"card picture", drawn({160, 120}, QImage::Format_ARGB32_Premultiplied)},
        {"one pixel", drawn({1, 1}, QImage::Format_ARGB32_Premultiplied)},
        {"odd sides", drawn({17, 9}, QImage::Format_ARGB32_Premultiplied)},
        {"opaque", drawn({161, 121}, QImage::Format_RGB32)},
        {"straight alpha", drawn({40, 30}, QImage::Format_ARGB32)},
        {"resolution", dense},
        {"colour space", profiled},
        {"texts", described},
        {"other format", drawn({40, 30}, QImage::Format_RGB888)},
        {"grey", drawn({40, 30}, QImage::Format_Grayscale8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.image.save(&buffer, "JPEG", 50));
        const QByteArray made = AnkiNoteHtml::jpegBytes(c.image);
        EXPECT_EQ(made, expected);
        const QImage back = QImage::fromData(made, "JPEG");
        EXPECT_EQ(back.size(), c.image.size());
    }
    EXPECT_TRUE(AnkiNoteHtml::jpegBytes(QImage()).isEmpty());
}

// Media pictures are read into the image Qt's reader makes of the same bytes, whichever way
// they are read: the package names a card picture by its pixels, so another reading would
// rename it. Kinds read another way, damaged bytes and bytes that are no picture among them.
TEST(AnkiNoteHtmlPng, SameImageAsQtsReader)
{
    const auto png = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QImage dense = drawn({64, 48}, QImage::Format_RGB32);
    dense.setDotsPerMeterX(11811);
    dense.setDotsPerMeterY(5906);
    QImage profiled = drawn({64, 48}, QImage::Format_ARGB32);
    profiled.setColorSpace(QColorSpace::SRgb);
    QImage described = drawn({64, 48}, QImage::Format_ARGB32);
    described.setText("Description", "a card");
    QImage palette = drawn({40, 30}, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
    const QByteArray card = png(drawn({160, 120}, QImage::Format_RGB32));
    QByteArray damaged = card;
    damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x55);
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"opaque", card},
        {"one pixel", png(drawn({1, 1}, QImage::Format_RGB32))},
        {"odd width, opaque", png(drawn({41, 29}, QImage::Format_RGB32))},
        {"straight alpha", png(drawn({41, 29}, QImage::Format_ARGB32))},
        {"premultiplied alpha", png(drawn({40, 30}, QImage::Format_ARGB32_Premultiplied))},
        {"resolution", png(dense)},
        {"colour space", png(profiled)},
        {"texts", png(described)},
        {"palette", png(palette)},
        {"grey", png(drawn({40, 30}, QImage::Format_Grayscale8))},
        {"16 bits", png(drawn({40, 30}, QImage::Format_RGBA64))},
        {"truncated", card.left(card.size() / 2)},
        {"damaged", damaged},
        {"signature only", card.left(8)},
        {"no picture", QByteArray("not a picture at all")},
        {"nothing", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage expected = QImage::fromData(c.bytes, "PNG");
        const QImage read = AnkiNoteHtml::decodedPng(c.bytes);
        EXPECT_EQ(read.isNull(), expected.isNull());
        EXPECT_EQ(read.format(), expected.format());
        EXPECT_EQ(read.size(), expected.size());
        EXPECT_TRUE(read == expected);
        EXPECT_EQ(read.dotsPerMeterX(), expected.dotsPerMeterX());
        EXPECT_EQ(read.dotsPerMeterY(), expected.dotsPerMeterY());
    }
}


// Pixels from a formula (no painting, so no drawing code of Qt's decides them): every channel
// varies across the picture, and in the premultiplied form no colour exceeds its alpha.
QImage patterned(QSize size, QImage::Format format, bool opaque)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int a = opaque ? 255 : (x * 37 + y * 11) % 256;
            const int r = (x * 7 + y * 3) % 256, g = (x * 13 + 200 - y) & 255, b = (x ^ y) * 5 % 256;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    return image.convertToFormat(format);
}

// A card picture's name is the digest of one PNG form of its pixels, and the flashcard program
// keeps media by name across imports: a picture named otherwise after an export again is
// stored twice. The names below were made by writing each picture as 8-bit RGBA through libpng
// (no filter, no compression) into MD5, and must never change, on any processor: premultiplied
// colours are taken back by Qt's rule for one colour (Qt's conversion of a whole picture rounds
// apart on processors of other kinds, and the translucent cases failed on one).
TEST(AnkiNoteHtmlPictureName, StaysTheDigestOfThePicturesPngForm)
{
    constexpr QImage::Format pm = QImage::Format_ARGB32_Premultiplied;
    QImage composite(160, 120, pm);
    composite.fill(QColor(30, 140, 200));
    for (int y = 20; y < 50; ++y)
        for (int x = 30; x < 130; ++x)
            composite.setPixel(x, y, 0xff202020);
    QImage transparent(5, 4, pm);
    transparent.fill(Qt::transparent);
    // Rows further apart than their pixels, and opaque pixels whose unused byte is not 0xff.
    std::vector<quint32> padded(12 * 9), stray(8 * 6);
    for (size_t i = 0; i < padded.size(); ++i)
        padded[i] = 0xff000000u | quint32(i * 0x010203u);
    for (size_t i = 0; i < stray.size(); ++i)
        stray[i] = quint32(i * 0x05030201u);
    const QImage strided(reinterpret_cast<const uchar *>(padded.data()), 7, 9, 12 * 4, pm);
    const QImage strayAlpha(reinterpret_cast<const uchar *>(stray.data()), 8, 6, 8 * 4, QImage::Format_RGB32);
    const struct
    {
        const char *what;
        QImage image;
        const char *name;
    } cases[] = {
        {"card composite, opaque", composite, "1a39fe73cf9df2536b13535cf3306f9e"},
        {"translucent, premultiplied", patterned({160, 120}, pm, false), "a278a66849a6e1fa393f572e5159a773"},
        {"opaque, premultiplied", patterned({33, 17}, pm, true), "e9ffc964198b4c7380301516541fa13a"},
        {"straight alpha", patterned({41, 29}, QImage::Format_ARGB32, false), "77936e197a4337f5da59cb4bc33424a2"},
        {"opaque RGB32", patterned({40, 30}, QImage::Format_RGB32, true), "4a127b35c576ca7cd9738aac78beea63"},
        {"all transparent", transparent, "9ee64752555a0cd2e67e4b1a92abdda3"},
        {"one pixel", patterned({1, 1}, pm, false), "96f9da9be9526b12ecaa45b171ba123f"},
        {"odd sides", patterned({3, 7}, pm, false), "6e5fd9296a7e33747c7ef18fc0ed18b3"},
        {"wide", patterned({3000, 2}, pm, true), "eb0735d4ef7813265c97222a5329914f"},
        {"tall", patterned({2, 3000}, QImage::Format_RGB32, true), "051d7c72d44b529e7cd06e9a92d33ea2"},
        {"RGBA source", patterned({19, 11}, QImage::Format_RGBA8888, false), "8749b9eb86c310be63f8734acff70390"},
        {"RGB888 source", patterned({19, 11}, QImage::Format_RGB888, true), "1e84ce702a04339ca56ffd0fe9cae27e"},
        {"grey source", patterned({21, 13}, QImage::Format_Grayscale8, true), "89405442d44bcb3ba3ff2bcb955287d3"},
        {"rows apart", strided, "a734da38d391e9eca913875c645f0c42"},
        {"RGB32 with a stray byte", strayAlpha, "03c5274fb0dcfdd57d07ab6b1df342ab"},
        {"indexed source", patterned({21, 13}, QImage::Format_RGB32, true).convertToFormat(QImage::Format_Indexed8),
         "77351f803d2143cdee0a9b04ebfdd468"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.image.isNull());
        const AnkiNoteHtml::CardPicture encoded = AnkiNoteHtml::cardPicture(c.image, true);
        const AnkiNoteHtml::CardPicture kept = AnkiNoteHtml::cardPicture(c.image, false);
        EXPECT_EQ(encoded.name, QString::fromLatin1(c.name) + ".jpg");
        EXPECT_EQ(kept.name, encoded.name);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.image.save(&buffer, "JPEG", 50));
        EXPECT_EQ(encoded.jpeg, jpeg);
    }
    EXPECT_TRUE(AnkiNoteHtml::cardPicture(QImage(), true).name.isEmpty());
}


void addPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QCryptographicHash *>(png_get_io_ptr(png))
        ->addData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(length)));
}

// The MD5 of the picture as libpng writes it: 8-bit RGBA rows, no filter, compression level 0.
QString libpngFormDigest(const QImage &picture)
{
    // Premultiplied colours taken back by Qt's rule for one colour, as a card picture's are.
    QImage straight = picture;
    if (picture.format() == QImage::Format_ARGB32_Premultiplied) {
        straight = QImage(picture.size(), QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                straight.setPixel(x, y, qUnpremultiply(picture.pixel(x, y)));
    }
    const QImage rgba = straight.convertToFormat(QImage::Format_RGBA8888);
    QCryptographicHash md5(QCryptographicHash::Md5);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &md5, addPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 0);
    png_write_info(png, info);
    for (int y = 0; y < rgba.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return QString::fromLatin1(md5.result().toHex());
}

// The PNG form is laid out by zlib's stored blocks (a block once 32 KB of rows wait, the rest in
// the final one, an empty final block after rows that end a block) in 8 KB chunks: sizes
// around each of those edges, rows wider than the window takes at once and pictures too small
// for a full window, each named as libpng's own bytes of it are.
TEST(AnkiNoteHtmlPictureName, IsTheDigestOfLibpngsBytesAtEverySize)
{
    const struct
    {
        int width, height;
    } sizes[] = {
        {160, 120}, {160, 52},  {160, 51},  {160, 53},  {160, 104}, {160, 105}, {64, 64},   {65, 63},
        {128, 64},  {127, 65},  {8191, 2},  {8192, 3},  {9000, 5},  {16383, 1}, {4096, 17}, {2047, 33},
        {1, 4100},  {3, 1400},  {45, 91},   {255, 33},  {256, 32},  {2048, 2},  {2049, 2},  {40, 102},
        {41, 100},  {33, 17},   {1, 1},     {60, 68},   {61, 67},   {300, 300}, {1000, 70}, {5461, 3},
    };
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                      QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888};
    for (const auto &size : sizes)
        for (const QImage::Format format : formats) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " format " << int(format));
            const QImage image = patterned({size.width, size.height}, format, format == QImage::Format_RGB32);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(AnkiNoteHtml::cardPicture(image, false).name, libpngFormDigest(image) + ".jpg");
        }
}

} // namespace
