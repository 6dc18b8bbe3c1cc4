// SPDX-License-Identifier: AGPL-3.0-or-later
// The comment list: storing, the media list and comment text rebuilt from it, appending and
// removing comments, merged notes dropped from the list, the reference view and text helpers.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QImage>

using namespace dbtest;

namespace {
// Three hashes of 32 characters that differ in every place, so a media list with a hash missing,
// doubled or out of order fails a plain string comparison.
const QString H1 = QStringLiteral("11111111111111111111111111111111");
const QString H2 = QStringLiteral("22222222222222222222222222222222");
const QString H3 = QStringLiteral("33333333333333333333333333333333");
} // namespace

class CommentList : public NotebookFixture
{
};

// One row of the media list table. The expected string is the whole media list, in which "-"
// follows each hash, the last one too, so a note without media gives an empty string.
struct MediaCase
{
    // Also becomes the name of the generated test, so it may hold letters, digits and underscores
    // only and has to be unique within the table.
    const char *name;
    QVariantList comments;
    QVariantMap picture; // highlight_pic
    QString expected;
};

class MediaListRebuild : public CommentList, public testing::WithParamInterface<MediaCase>
{
};

TEST_P(MediaListRebuild, ListsEveryHashInOrder)
{
    const MediaCase &c = GetParam();
    QlBookNote *n = note(15);
    // The picture goes in before the comments, so that the rebuild made by the next call can take
    // it in.
    n->setHighlight_pic(c.picture);
    n->setNotesAndUpdateMediaList(c.comments);
    EXPECT_EQ(n->media_list(), c.expected);
}

// Comments are read in list order and the excerpt picture comes after them; within one comment the
// order is paint, strokes, drawing. The same key can hold a hash or inline data: "strokes" as the
// string H2 gives "H2-", while the list {1, 2} gives nothing. A mask counts only beside a paint,
// so {video H2, mask H3} leaves just "H2-". Of the two sketches only the PKDrawing one brings its
// drawing hash in.
INSTANTIATE_TEST_SUITE_P(
    Notes, MediaListRebuild,
    testing::Values(
        MediaCase{"onePaint", {QVariantMap{{"type", "PaintNote"}, {"paint", H1}}}, {}, H1 + "-"},
        MediaCase{"inlineStrokesAddNothing",
                  {QVariantMap{{"type", "PaintNote"}, {"strokes", QVariantList{1, 2}}}},
                  {},
                  ""},
        MediaCase{
            "strokeHash",
            {QVariantMap{{"type", "PaintNote"}, {"paint", H1}, {"strokes", H2}, {"drawing", H3}}},
            {},
            H1 + "-" + H2 + "-" + H3 + "-"},
        MediaCase{"htmlAudioAndLinkPicture",
                  {QVariantMap{{"type", "HtmlNote"},
                               {"medialst",
                                QVariantList{QVariantMap{{"hash", H1}, {"type", "audio/mp3"}}}}},
                   QVariantMap{{"type", "AudioNote"}, {"audio", H2}},
                   QVariantMap{{"type", "LinkNote"},
                               {"noteid", "gone"},
                               {"q_hpic", QVariantMap{{"paint", H3}}}}},
                  {},
                  H1 + "-" + H2 + "-" + H3 + "-"},
        MediaCase{"excerptPictureLast",
                  {QVariantMap{{"type", "PaintNote"}, {"paint", H1}}},
                  {{"paint", H2}, {"mask", H3}},
                  H1 + "-" + H2 + "-" + H3 + "-"},
        MediaCase{"pictureWithoutPaintIgnored", {}, {{"mask", H3}}, ""},
        MediaCase{"clipOnATextExcerptKept", {}, {{"video", H2}, {"mask", H3}}, H2 + "-"},
        MediaCase{"sketchOnlyForDrawings",
                  {QVariantMap{{"type", "SketchNote"}, {"subType", "PKDrawing"}, {"drawing", H1}},
                   QVariantMap{{"type", "SketchNote"}, {"subType", "Stroke"}, {"drawing", H2}}},
                  {},
                  H1 + "-"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommentList, EmptyListIsStoredAsNil)
{
    QlBookNote *n = note(15);
    // A first entry is stored so that the second call has something to clear; a note that never
    // had comments would pass without it.
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "x"}}});
    n->setNotesAndUpdateMediaList({});
    // The raw field is read as well as comments(), because an empty list kept in the field would
    // read as no comments too. The text check below is weaker: QString compares null and empty as
    // equal.
    EXPECT_TRUE(n->primitiveValue(QStringLiteral("notes")).isNull());
    EXPECT_TRUE(n->comments().isEmpty());
    EXPECT_EQ(n->notes_text(), QString());
}

// Plain strokes added, cut or taken away leave the media list and the note text what a rebuild
// over the whole list gives; an emptied list is stored as nil with no text.
TEST_F(CommentList, StrokeOnlyChangesKeepWhatTheListDerives)
{
    // The number sets the length of the point data, which makes stroke(1) and stroke(4) different
    // entries. None of them carries a hash or a text, so none may add to what the list derives.
    auto stroke = [](int n) {
        return QVariantMap{{"type", "SketchNote"}, {"subType", "Stroke"}, {"points_zipped", QByteArray(n, 'p')}};
    };
    // One entry with text and two with hashes, so that both derived values are non-empty and a
    // loss in either can be seen.
    const QVariantList others{QVariantMap{{"type", "TextNote"}, {"text", "keep #alpha"}},
                              QVariantMap{{"type", "PaintNote"}, {"paint", H1}},
                              QVariantMap{{"type", "SketchNote"}, {"subType", "PKDrawing"}, {"drawing", H2}}};
    struct Case
    {
        const char *name;
        QVariantList list;
    };
    // The rows run one after another on the same note, each starting from the list the row before
    // left: two strokes become three, then 1, 4 and 5, then none. The entries in front stay
    // identical throughout, which is what a change of strokes only means.
    const Case cases[] = {
        {"stroke added", QVariantList(others) << stroke(1) << stroke(2) << stroke(3)},
        {"stroke cut into two pieces", QVariantList(others) << stroke(1) << stroke(4) << stroke(5)},
        {"strokes taken away", others},
    };
    QlBookNote *n = note(15);
    n->setNotesAndUpdateMediaList(QVariantList(others) << stroke(1) << stroke(2));
    // Fixes the starting values, so the comparisons in the loop can't pass by matching one empty
    // string with another.
    ASSERT_EQ(n->media_list(), H1 + "-" + H2 + "-");
    ASSERT_EQ(n->notes_text(), QStringLiteral("keep #alpha"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        n->setNotesChangingStrokesOnly(c.list);
        EXPECT_EQ(n->notes(), c.list);
        // Taken before the full rebuild: these are the values the stroke path left behind, and
        // updateMediaList() must then arrive at the same ones from the whole list.
        const QString media = n->media_list(), text = n->notes_text();
        n->updateMediaList();
        EXPECT_EQ(n->media_list(), media);
        EXPECT_EQ(n->notes_text(), text);
    }
    // With a stroke as the only entry, the stroke path itself has to empty the list, and it must
    // end in nil just as setNotesAndUpdateMediaList does.
    n->setNotesAndUpdateMediaList({stroke(6)});
    n->setNotesChangingStrokesOnly({});
    EXPECT_TRUE(n->primitiveValue(QStringLiteral("notes")).isNull());
    EXPECT_EQ(n->notes_text(), QString());
    EXPECT_EQ(n->media_list(), QString());
}

TEST_F(CommentList, NotesTextAndHashtags)
{
    QlBookNote *n = note(15);
    n->setNotesAndUpdateMediaList({
        QVariantMap{{"type", "TextNote"}, {"text", "keep #alpha"}},
        QVariantMap{{"type", "HtmlNote"}, {"text", "rich #beta<br/>line"}},
        QVariantMap{
            {"type", "HtmlNote"}, {"text", "typed #gamma"}, {"rtf", QByteArray("{\\rtf1}")}},
    });
    // Entries are joined by a blank line. Without "rtf" the HTML note's text is treated as markup:
    // "rich #beta<br/>line" loses its "#" and the break becomes a newline. With "rtf" the text is
    // kept as typed, "#gamma" included.
    EXPECT_EQ(n->notes_text(), QStringLiteral("keep #alpha\n\nrich beta\nline\n\ntyped #gamma"));
    // Only text kept with its "#" counts as a hashtag of the notebook.
    EXPECT_EQ(tool()->getTopicFromId(topicA)->hashtags(), QStringLiteral("#alpha #gamma"));
    // A tag the notebook already has is not listed twice: "#alpha" keeps its place and only
    // "#delta" is added at the end.
    n->appendTextComment(QStringLiteral("#alpha again and #delta"));
    EXPECT_EQ(tool()->getTopicFromId(topicA)->hashtags(), QStringLiteral("#alpha #gamma #delta"));
}

TEST_F(CommentList, LinkCommentsShowTheLinkedNote)
{
    QlBookNote *n = note(15);
    n->setNotesAndUpdateMediaList({QVariantMap{
        {"type", "TextNote"},
        {"text", QStringLiteral("see corvanelle3app://note/%1/summary/0").arg(nid(6))}}});
    // The link inside the text is resolved into a LinkNote map: the id goes to "noteid", the
    // "/summary/" part sets "summary", and "q_htext" takes the text of note 6. "out" is 0 here,
    // with note 6 in the same notebook as note 15.
    const QVariantMap shown = n->transLinkNote(n->comments().first().toMap());
    EXPECT_EQ(shown.value("type"), QVariant("LinkNote"));
    EXPECT_EQ(shown.value("noteid"), QVariant(nid(6)));
    EXPECT_EQ(shown.value("summary"), QVariant(true));
    EXPECT_EQ(shown.value("q_htext"), QVariant("six"));
    EXPECT_EQ(shown.value("out"), QVariant(0));
    // A text that holds a link counts as a link and not also as a comment, even with words in
    // front of it such as "see".
    EXPECT_EQ(n->linkAndCommentCount().value("linkCount").toLongLong(), 1);
    EXPECT_EQ(n->linkAndCommentCount().value("commentCount").toLongLong(), 0);

    // When the id names no note, the map comes back unchanged, so a caller has to look at the type
    // before it reads any link key.
    const QVariantMap unresolved{{"type", "TextNote"}, {"text", "corvanelle3app://note/nobody"}};
    EXPECT_EQ(n->transLinkNote(unresolved), unresolved);
}

TEST_F(CommentList, AllNoteTextDropsLinksAndHashtags)
{
    QlBookNote *n = note(15);
    n->setNotesAndUpdateMediaList({
        QVariantMap{
            {"type", "TextNote"},
            {"text", QStringLiteral("a corvanelle3app://note/%1/summary/0 b").arg(nid(99))}},
        QVariantMap{{"type", "TextNote"}, {"text", "c #tag d"}},
    });
    // "Free" is note 15's own text and comes before the comments. Taking out the link leaves the
    // spaces on both sides of it, hence "a  b" with two, while a hashtag goes together with one
    // space: "c #tag d" becomes "c d".
    EXPECT_EQ(n->allNoteText(), QStringLiteral("Free\n\na  b\n\nc d"));
    // The argument keeps hashtags only; links are dropped either way.
    EXPECT_EQ(n->allNoteText(true), QStringLiteral("Free\n\na  b\n\nc #tag d"));
}

TEST_F(CommentList, RemovingAMergedEntryDeletesTheMergedNoteOnlyWithClear)
{
    QlBookNote *container = note(8);
    QVariantList list = container->comments();
    // Note 8 holds two merged entries, n09 first and n10 second. With false as the second argument
    // the entry leaves the list but the note it names stays in the notebook.
    list.removeFirst(); // drops n09
    container->setNotesAndUpdateMediaList(list, false);
    EXPECT_TRUE(tool()->hasNote(nid(9)));

    // The list holds only n10 by now. Clearing is the default, so leaving out the argument deletes
    // the notes of dropped entries; n09 left the list earlier and is not touched.
    container->setNotesAndUpdateMediaList({}); // drops n10 with clear
    EXPECT_FALSE(tool()->hasNote(nid(10)));
    EXPECT_TRUE(tool()->hasNote(nid(9)));
}

TEST_F(CommentList, RemoveCommentByIndexIgnoresOutOfRange)
{
    QlBookNote *container = note(8);
    const QVariantList before = container->comments();
    container->removeCommentByIndex(-1);
    // The size is one past the last valid index, the nearest value that must be refused.
    container->removeCommentByIndex(before.size());
    EXPECT_EQ(container->comments(), before);
    // Index 1 is the entry of n10. Removal by index clears, so the merged note is deleted along
    // with its entry.
    container->removeCommentByIndex(1);
    EXPECT_EQ(container->comments().size(), 1);
    EXPECT_FALSE(tool()->hasNote(nid(10)));
}

TEST_F(CommentList, HtmlCommentsAndAudioList)
{
    QlBookNote *n = note(15);
    // Markup without styling, with no size and no tag, is stored as plain text: "html" gets the
    // same stripped string as "text", and no size is kept.
    n->appendHtmlComment(QStringLiteral("<p>plain<br/>words</p>"), QString(), QSizeF(0, 0),
                         QString());
    const QVariantMap plain = n->comments().last().toMap();
    EXPECT_EQ(plain.value("html"), plain.value("text"));
    EXPECT_FALSE(plain.value("html").toString().contains(QLatin1Char('<')));
    EXPECT_FALSE(plain.contains("htmlSize"));

    n->appendHtmlComment(QStringLiteral("<b>bold</b>"), QStringLiteral("bold"), QSizeF(10, 5),
                         QStringLiteral("ed"));
    const QVariantMap rich = n->comments().last().toMap();
    EXPECT_EQ(rich.value("html"), QVariant("<b>bold</b>"));
    EXPECT_EQ(rich.value("htmlSize").toSizeF(), QSizeF(10, 5));
    EXPECT_EQ(rich.value("tag"), QVariant("ed"));

    const qsizetype count = n->comments().size();
    // A size with a NaN in it makes the whole call do nothing; the comment is not stored without
    // its size.
    n->appendHtmlComment(QStringLiteral("<b>x</b>"), QString(), QSizeF(qQNaN(), 1), QString());
    EXPECT_EQ(n->comments().size(), count);

    // The sound inside the HTML note is listed before the audio note, following comment order. The
    // PNG beside it is neither audio nor a paint, so hasPaint() stays false.
    n->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "HtmlNote"},
                     {"medialst", QVariantList{QVariantMap{{"hash", H1}, {"type", "audio/mp3"}},
                                               QVariantMap{{"hash", H2}, {"type", "image/png"}}}}},
         QVariantMap{{"type", "AudioNote"}, {"audio", H3}}});
    EXPECT_EQ(n->getAudioLst(), (QStringList{H1, H3}));
    EXPECT_TRUE(n->hasAudio());
    EXPECT_FALSE(n->hasPaint());
}

TEST_F(CommentList, ReferenceNoteShowsTargetCommentsThenItsOwnLinks)
{
    QlBookNote *target = note(14);
    target->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "TextNote"}, {"text", "target says"}}});
    QlBookNote *ref = note(13);
    const QVariantMap ownLink{{"type", "TextNote"},
                              {"text", QStringLiteral("corvanelle3app://note/%1").arg(nid(12))}};
    // comments() of a reference note starts with the comments of its target, so this list already
    // holds "target says" when the link is added and the whole is written back.
    QVariantList list = ref->comments();
    list << ownLink;
    ref->setNotesAndUpdateMediaList(list);

    EXPECT_EQ(ref->comments().size(), 2);
    EXPECT_EQ(ref->comments().last().toMap(), ownLink);
    EXPECT_EQ(target->comments().size(), 1); // the link stays with the reference note
    // Writing back splits the list again: only the link lands in the reference note's own field.
    // If the target's entries were stored here too, they would show twice.
    EXPECT_EQ(ref->primitiveValue(QStringLiteral("notes")).toList(), QVariantList{ownLink});
}

TEST_F(CommentList, BriefText)
{
    // The limit of 5 falls inside the first sentence, and the cut waits for that sentence to end.
    // The result can therefore be longer than the limit; the dots show that text was left out.
    EXPECT_EQ(QlBookNote::getBriefText(QStringLiteral("A long first sentence. Second."), 5),
              QStringLiteral("A long first sentence. ..."));
    EXPECT_EQ(QlBookNote::getBriefText(QStringLiteral("Short. Fits."), 100),
              QStringLiteral("Short. Fits."));
    // isNull() is stricter than comparing with an empty string: null input has to come back as
    // null.
    EXPECT_TRUE(QlBookNote::getBriefText(QString(), 10).isNull());
}

TEST_F(CommentList, PartsWithoutAudioCountDisplayForms)
{
    // Without a suffix this is a plain link to a note; "/summary/0" makes it a summary link, which
    // the count treats differently.
    auto link = [](int n, const char *suffix = "") {
        return QVariantMap{{"type", "TextNote"},
                           {"text", QStringLiteral("corvanelle3app://note/%1%2").arg(nid(n), suffix)}};
    };
    const QVariantMap text{{"type", "TextNote"}, {"text", "words"}};
    const QVariantMap audio{{"type", "AudioNote"}, {"audio", H1}};
    const QVariantMap picture{{"type", "PaintNote"}, {"paint", H2}};
    const QVariantMap question{{"type", "TextNote"}, {"text", "q"}, {"multiquestionindices", QVariantList{1}}};
    const QVariantMap merged{{"type", "LinkNote"}, {"noteid", nid(9)}, {"q_htext", "nine"}};
    struct Case
    {
        const char *name;
        QVariantList comments;
        bool linksOutOnly;
        qint64 expected;
    };
    // Row by row: text and picture count, audio doesn't, so 2. The summary link and the question
    // fall out, which leaves the text, 1. A plain link and a merged note count as one each, 2.
    // With links out only, link 6 stays inside the notebook and is skipped, while link 12 and the
    // merged note remain, 2.
    const Case cases[] = {
        {"audioLeftOut", {text, audio, picture}, false, 2},
        {"summaryLinksAndQuestionsLeftOut", {link(6, "/summary/0"), question, text}, false, 1},
        {"linkInTheSameNotebook", {link(6), merged}, false, 2},
        {"onlyLinksOutOfTheNotebook", {link(6), link(12), merged}, true, 2},
    };
    QlBookNote *n = note(15);
    for (const Case &c : cases) {
        // False keeps notes named by a replaced list, so no row can delete a note that a later one
        // refers to.
        n->setNotesAndUpdateMediaList(c.comments, false);
        EXPECT_EQ(n->noAudioSubNoteCount(c.linksOutOnly), c.expected) << c.name;
    }
}

TEST_F(CommentList, BriefImageKeepsTheTopOfTheScaledImage)
{
    QImage image(10, 40, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // The upper 20 of 40 rows are red and the lower 20 blue, so the colour of a pixel tells which
    // part of the image it came from.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixelColor(x, y, Qt::red);
    const double screen = QlAppServices::instance().getMainScreenScale();
    // The height is given in screen points, so dividing by the screen scale yields 30 pixels on
    // any screen. Scaled by 2 the image is 20 by 80; its top 30 rows come from source rows 0 to
    // 14, all red.
    const QImage cut = QlBookNote::getBriefImage(image, 30 / screen, 2);
    ASSERT_EQ(cut.size(), QSize(20, 30));
    EXPECT_EQ(cut.pixelColor(10, 2), QColor(Qt::red));
    EXPECT_EQ(cut.pixelColor(10, 29), QColor(Qt::red)); // the blue bottom is cut off
    // 500 pixels are more than the 20 the halved image has, so nothing is cut. Row 18 comes from
    // about source row 36, in the blue half.
    const QImage whole = QlBookNote::getBriefImage(image, 500 / screen, 0.5);
    ASSERT_EQ(whole.size(), QSize(5, 20));
    EXPECT_EQ(whole.pixelColor(2, 18), QColor(Qt::blue));
}

TEST_F(CommentList, StoredListKeepsItsValueKinds)
{
    const QVariantList list{QVariantMap{{"type", "HtmlNote"},
                                        {"text", "t"},
                                        {"html", "<b>t</b>"},
                                        {"htmlSize", QSizeF(120, 40)},
                                        {"rtf", QByteArray("{\\rtf1 t}")}},
                            QVariantMap{{"type", "PaintNote"},
                                        {"paint", H1},
                                        {"pdf_rect", QRectF(1, 2, 3, 4)},
                                        {"pdf_page", 3},
                                        {"hand", true}}};
    note(15)->setNotesAndUpdateMediaList(list);
    // Saving, resetting the context and clearing the tool's caches make the next read come from
    // the store; otherwise the list still in memory would be compared with itself.
    ASSERT_TRUE(mainContext()->save().ok());
    mainContext()->reset();
    tool()->clearCaches();
    const QVariantList back = note(15)->comments();
    ASSERT_EQ(back.size(), 2);
    const QVariantMap html = back.at(0).toMap();
    EXPECT_EQ(html.value("htmlSize").typeId(), QMetaType::QSizeF);
    EXPECT_EQ(html.value("rtf").typeId(), QMetaType::QByteArray);
    const QVariantMap paint = back.at(1).toMap();
    EXPECT_EQ(paint.value("pdf_rect").toRectF(), QRectF(1, 2, 3, 4));
    // The type is checked on its own, because a QVariant holding true equals one holding the
    // number 1 and the comparison of whole lists below would not notice the change.
    EXPECT_EQ(paint.value("hand").typeId(), QMetaType::Bool);
    EXPECT_EQ(back, list);
}
