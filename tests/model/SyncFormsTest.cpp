// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync forms: which attributes move the digests, content digests over linked notes, the
// three-way merge of an incoming note archive (and the identifiers it may not move), the
// start-position path groups, application data and the CRC-16 check values.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlSyncForms.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>

#include <zlib.h>

using namespace dbtest;

namespace {

// Computes the expected value for contentsCRC directly with zlib, over the UTF-8 bytes of the
// text. The text has to match byte for byte, separators included.
quint32 crc32Of(const QString &text)
{
    const QByteArray b = text.toUtf8();
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
}

// Two media ids of 32 characters. They differ from the first character on, so the eight-character
// prefixes that the application data uses stay distinct too.
const QString H1 = QStringLiteral("11111111111111111111111111111111");
const QString H2 = QStringLiteral("22222222222222222222222222222222");

} // namespace

// --- CRC-16 ---

struct CrcCase
{
    const char *name;
    const char *bytes;
    // The two results differ even for no input: crc_16 then answers 0x0000 and crc_modbus 0xFFFF,
    // which shows the value each one starts from.
    std::uint16_t arc;
    std::uint16_t modbus;
};
class Crc16 : public testing::TestWithParam<CrcCase>
{
};

TEST_P(Crc16, CheckValues)
{
    const CrcCase &c = GetParam();
    const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes);
    // strlen must not see a null pointer, so that case gets length 0 here. The null pointer itself
    // still goes to both functions, which have to accept it together with a zero length.
    const std::size_t length = c.bytes ? std::strlen(c.bytes) : 0;
    EXPECT_EQ(crc_16(bytes, length), c.arc);
    EXPECT_EQ(crc_modbus(bytes, length), c.modbus);
}

INSTANTIATE_TEST_SUITE_P(Checksums, Crc16,
                         testing::Values(CrcCase{"digits", "123456789", 0xBB3D, 0x4B37},
                                         CrcCase{"nullPointer", nullptr, 0x0000, 0xFFFF},
                                         CrcCase{"empty", "", 0x0000, 0xFFFF},
                                         CrcCase{"oneByte", "A", 0x30C0, 0x707F}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Crc16Steps, UpdateRunsTheSameSteps)
{
    // The running value has to start at 0, the result of crc_16 for no bytes. Feeding "123456789"
    // byte by byte must then end at 0xBB3D, the same value as the one-call form in the table
    // above.
    std::uint16_t crc = 0;
    for (char c : std::string("123456789"))
        crc = update_crc_16(crc, static_cast<unsigned char>(c));
    EXPECT_EQ(crc, 0xBB3D);
}

// --- Checksum dictionaries ---

class SyncForms : public NotebookFixture
{
};

TEST_F(SyncForms, NoteChecksumsCoverTheSyncedAttributes)
{
    QlBookNote *n = note(16);
    const QVariantMap crc = n->dictionaryOfDataCRC();
    // QVariantMap keeps its keys sorted, so this compares the exact set of attributes. A newly
    // synced attribute has to be added to the list at its alphabetical place, and one that drops
    // out fails the test as well.
    EXPECT_EQ(QStringList(crc.keys()),
              (QStringList{"bookmd5",        "endpage",        "endpos",        "evernoteid",
                           "groupnoteid",    "highlight_date", "highlight_pic", "highlight_style",
                           "highlight_text", "highlights",     "media_list",    "mindclose",
                           "mindlinks",      "mindpos",        "note_date",     "noteid",
                           "notes",          "notes_text",     "notetitle",     "recognize_media",
                           "recognize_text", "startpage",      "startpos",      "topicid",
                           "zindex"}));
    // With false the dictionary leaves out the date and the media list. These are the two
    // attributes that NoteDigest below expects to move hashOfDataCRC but not hashOfDataCRCNoDate.
    EXPECT_FALSE(n->dictionaryOfDataCRC(false).contains("note_date"));
    EXPECT_FALSE(n->dictionaryOfDataCRC(false).contains("media_list"));
    n->setNotetitle(QStringLiteral("abc"));
    // 0x352441C2 is the CRC-32 of the three bytes "abc". The entry is read as a 64-bit number
    // because a CRC-32 can exceed the range of a signed 32-bit int.
    EXPECT_EQ(n->dictionaryOfDataCRC().value("notetitle").toLongLong(), 0x352441C2);
    // An attribute without a value counts as 0 in the dictionary.
    n->setValueForKey("mindpos", QVariant());
    EXPECT_EQ(n->dictionaryOfDataCRC().value("mindpos").toLongLong(), 0);
}

struct DigestCase
{
    const char *name;
    const char *attribute;
    // Has to differ from what note 16 holds in the fixture wherever a digest is expected to move,
    // or the assignment would change nothing.
    QVariant value;
    bool movesDigest;       // hashOfDataCRC
    bool movesNoDateDigest; // hashOfDataCRCNoDate
};
class NoteDigest : public NotebookFixture, public testing::WithParamInterface<DigestCase>
{
};

TEST_P(NoteDigest, OnlySyncedAttributesMoveIt)
{
    const DigestCase &c = GetParam();
    QlBookNote *n = note(16);
    // Both digests are taken before the single change, so any difference afterwards comes from
    // that one attribute.
    const QString before = n->hashOfDataCRC();
    const QString beforeNoDate = n->hashOfDataCRCNoDate();
    EXPECT_TRUE(before.startsWith('<') && before.endsWith('>')) << before.toStdString();
    n->setValueForKey(QString::fromLatin1(c.attribute), c.value);
    // Comparing the inequality with the expected flag tests both directions: a false flag demands
    // an unchanged digest, a true flag a changed one.
    EXPECT_EQ(n->hashOfDataCRC() != before, c.movesDigest);
    EXPECT_EQ(n->hashOfDataCRCNoDate() != beforeNoDate, c.movesNoDateDigest);
}

// The cases form three groups. Sync bookkeeping and the author move neither digest, the date and
// the media list move only the full one, and real content such as title, zindex or picture moves
// both.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteDigest,
    testing::Values(DigestCase{"usn", "usn", qlonglong(42), false, false},
                    DigestCase{"synchash", "synchash", "x", false, false},
                    DigestCase{"syncapphash", "syncapphash", "y", false, false},
                    DigestCase{"author", "author", "someone", false, false},
                    DigestCase{"noteDate", "note_date", QDateTime::fromSecsSinceEpoch(5, Qt::UTC),
                               true, false},
                    DigestCase{"mediaList", "media_list", H1 + "-", true, false},
                    DigestCase{"title", "notetitle", "changed", true, true},
                    DigestCase{"flagWord", "zindex", qlonglong(16384), true, true},
                    DigestCase{"picture", "highlight_pic", QVariantMap{{"paint", H2}}, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncForms, NotebookFlagsEntryFollowsTheSyncMode)
{
    QlTopic *topic = tool()->getTopicFromId(topicA);
    ASSERT_NE(topic, nullptr);
    const QVariantMap crc = topic->dictionaryOfDataCRC();
    // The attribute name is streamed into each check, because a failure inside the loop would
    // otherwise not tell which of them had slipped into the dictionary.
    for (const char *left :
         {"usn", "synchash", "author", "lastvisit", "syncdirty", "forumid", "delnotes", "islink",
          "ischina", "historydate", "exportevernoteid", "syncmode"})
        EXPECT_FALSE(crc.contains(left)) << left;
    EXPECT_TRUE(crc.contains("thumbnails"));
    // The entry must start out nonzero; otherwise the 0 expected after the mode change would prove
    // nothing.
    ASSERT_NE(crc.value("flags").toInt(), 0); // the notebook has visible notes
    const QString before = topic->hashOfDataCRC();
    // syncmode has no entry of its own, as the loop above checks. The mode therefore reaches the
    // digest indirectly: it turns the flags entry to 0, and that changes the hash.
    topic->setSyncmode(1);
    EXPECT_EQ(topic->dictionaryOfDataCRC().value("flags").toInt(), 0);
    EXPECT_NE(topic->hashOfDataCRC(), before);
}

TEST_F(SyncForms, NotebookContentDigestCarriesItsFields)
{
    QlTopic *topic = tool()->getTopicFromId(topicA);
    const QString before = topic->contentHash();
    // The time of the last visit is not content, so opening a notebook must leave this digest
    // alone, while the map style set next has to move it.
    topic->setLastvisit(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(topic->contentHash(), before);
    topic->setMapStyle(3);
    const QString styled = topic->contentHash();
    EXPECT_NE(styled, before);
    // With a null tag list only repeatability is checked: two calls in a row on unchanged data
    // have to agree.
    topic->setTaglist(QString());
    EXPECT_EQ(topic->contentHash(), topic->contentHash()); // deterministic
}

TEST_F(SyncForms, TagDigestsIgnoreTheFoldState)
{
    // insertNewObject hands back a general store record; the cast reaches the tag's own digest
    // methods. The id and name are set through their keys.
    auto *tag = dynamic_cast<QlBookTag *>(mainContext()->insertNewObject("BookTag"));
    tag->setValueForKey("tagid", "T1");
    tag->setValueForKey("tagname", "Reading");
    const QString hash = tag->hashOfDataCRC();
    const QString content = tag->contentHash();
    // Folding a tag is a matter of display, so hashOfDataCRC must stay equal here, and the rename
    // after it must change it.
    tag->setValueForKey("tagclose", true);
    EXPECT_EQ(tag->hashOfDataCRC(), hash);
    tag->setValueForKey("tagname", "Other");
    EXPECT_NE(tag->hashOfDataCRC(), hash);
    EXPECT_NE(tag->contentHash(), content);
}

// --- Content digest of a note ---

TEST_F(SyncForms, ContentDigestFollowsHighlightsAndLinkedMasks)
{
    QlBookNote *n = note(15);
    // Comments, title and mind links are emptied first, so that the digest expected further down
    // can be built from highlights, comments and linked media alone.
    n->setNotesAndUpdateMediaList({});
    n->setNotetitle(QString());
    n->setMindlinks(QString());
    const QString plain = n->contentHash();
    // An MD5 written in hex has 32 characters, and a note with hardly any content still has to
    // give a full digest.
    ASSERT_EQ(plain.size(), 32);
    n->setHighlights({QVariantMap{{"pdf_page", 1}}});
    EXPECT_NE(n->contentHash(), plain);

    // The masks and the video are stored only on the linked notes. The comments below carry just
    // the paint id in q_hpic, so the digest has to look up each linked note to find the rest.
    note(16)->setHighlight_pic({{"paint", H1}, {"mask", "m16"}});
    note(17)->setHighlight_pic({{"paint", H2}, {"mask", "m17"}, {"video", "v17"}});
    // Note 17 is deliberately linked before note 16. The masks are expected as m17, m16, so they
    // follow the order of the comments and not that of the note ids.
    const QVariantList comments{
        QVariantMap{
            {"type", "LinkNote"}, {"noteid", nid(17)}, {"q_hpic", QVariantMap{{"paint", H2}}}},
        QVariantMap{
            {"type", "LinkNote"}, {"noteid", nid(16)}, {"q_hpic", QVariantMap{{"paint", H1}}}},
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(18)}}}; // no picture: not looked at
    n->setNotesAndUpdateMediaList(comments);
    // The emptied title and mind links have no entry here: even an empty one would change the JSON
    // and so the digest. The order of the entries does not matter, since the map sorts its keys.
    QVariantMap expected{{"highlights", n->highlights()},
                         {"notes", n->notes()},
                         {"additionalMasks", QVariantList{"m17", "m16"}},
                         {"additionalVideos", QVariantList{"v17"}}};
    EXPECT_EQ(n->contentHash(), QlDocIdentity::dataMD5(*QlJsonCompat::jsonData(expected)));
}

TEST_F(SyncForms, ContentDigestIsEmptyWhenTheContentIsNoJson)
{
    QlBookNote *n = note(15);
    // JSON has no way to write NaN, so encoding fails, and the digest must come back empty instead
    // of covering part of the content.
    n->setHighlights({QVariantMap{{"x", qQNaN()}}});
    EXPECT_EQ(n->contentHash(), QString());
}

TEST_F(SyncForms, ContentsCrcJoinsNonEmptyPartsOnly)
{
    QlBookNote *n = note(15);
    n->setNotetitle(QString());
    n->setHighlight_text(QString());
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "only words"}}});
    // notes_text is derived from the comments by the setter. If it were empty, the next check
    // would only compare checksums of empty text.
    ASSERT_FALSE(n->notes_text().isEmpty());
    // With title and excerpt empty, the joined text is the comment text alone, with no leading
    // line break for the skipped parts.
    EXPECT_EQ(n->contentsCRC(), crc32Of(n->notes_text()));
    n->setNotetitle(QStringLiteral("T"));
    // The line break appears only between two parts that both have text, so a title "T" puts
    // exactly "T\n" in front.
    EXPECT_EQ(n->contentsCRC(), crc32Of("T\n" + n->notes_text()));
}

// --- Archived record and the three-way merge ---

namespace {

// Copies the note's present values into a new BookNoteSync record, which then serves as the common
// base of a merge. The loop runs over the attributes of the sync entity, so each of them must
// exist under the same name on the note. Call it before making local changes, or these become part
// of the base.
store::Record *lastSyncOf(store::Context *ctx, QlBookNote *n)
{
    store::Record *s = ctx->insertNewObject("BookNoteSync");
    for (const QString &key : s->entity().attributeNames())
        s->setValueForKey(key, n->valueForKey(key));
    return s;
}

} // namespace

struct MergeCase
{
    const char *name;
    // Without a last synced copy there is no base to detect local changes against, so the incoming
    // archive wins everywhere.
    bool withLastSync;
    bool localTitleChange;
    bool conflict; // answers a merged archive, keeps local title and untracked values
};
class NoteMerge : public NotebookFixture, public testing::WithParamInterface<MergeCase>
{
};

TEST_P(NoteMerge, MergesAgainstTheLastSyncedCopy)
{
    const MergeCase &c = GetParam();
    QlBookNote *n = note(16);
    n->setNotetitle(QStringLiteral("base title"));
    n->setHighlight_text(QStringLiteral("base text"));
    n->setRecognize_text(QStringLiteral("{\"local\":1}"));
    // Taken after the base values are set and before the local title changes. Merging compares
    // three states, and this record is the oldest of them.
    store::Record *s = c.withLastSync ? lastSyncOf(mainContext(), n) : nullptr;

    // The other device changed the excerpt, the title and an untracked attribute.
    QVariantMap remote = Archive::decode(n->jsonData())->toMap();
    // The incoming archive starts from the note's own, so noteid and topicid match; with other
    // identifiers it would be refused, as RefusedArchive shows.
    remote["highlight_text"] = "remote text";
    remote["notetitle"] = "remote title";
    remote["recognize_text"] = "{\"remote\":1}";
    remote.remove("mindpos"); // absent: cleared unless kept
    // Has to come after the archive was made, so that the local title is missing from it. In the
    // conflict case the title is then "base title" in the base, "local title" here and "remote
    // title" in the archive.
    if (c.localTitleChange)
        n->setNotetitle(QStringLiteral("local title"));

    const QByteArray merged = n->setJsonDataLastSync(Archive::encode(remote), s);
    EXPECT_EQ(!merged.isEmpty(), c.conflict);
    // Only the other device changed the excerpt, so its text is taken in every case, even when the
    // title is in conflict.
    EXPECT_EQ(n->highlight_text(), QStringLiteral("remote text"));
    EXPECT_EQ(n->notetitle(),
              c.conflict ? QStringLiteral("local title") : QStringLiteral("remote title"));
    // recognize_text stands for the untracked attributes. They have no base to compare with, so a
    // conflict keeps the local value, and otherwise the incoming one replaces it.
    EXPECT_EQ(n->recognize_text(),
              c.conflict ? QStringLiteral("{\"local\":1}") : QStringLiteral("{\"remote\":1}"));
    EXPECT_FALSE(n->valueForKey("mindpos").isValid());
    if (c.conflict) {
        // The returned archive is the state after the merge: the remote excerpt together with the
        // local title.
        EXPECT_EQ(merged, n->jsonData());
    }
}

// The first two cases differ only in the local title change, which alone turns a plain takeover
// with an empty answer into a merge. The third has that change but no base, so the local title is
// overwritten and nothing is returned.
INSTANTIATE_TEST_SUITE_P(Notes, NoteMerge,
                         testing::Values(MergeCase{"noLocalChange", true, false, false},
                                         MergeCase{"localTitleKept", true, true, true},
                                         MergeCase{"noLastSyncTakesAll", false, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase
{
    const char *name;
    const char *key; // attribute changed in the archive, or nullptr for bytes that do not decode
    const char *value;
};
class RefusedArchive : public NotebookFixture, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedArchive, ChangesNothing)
{
    const RefusedCase &c = GetParam();
    QlBookNote *n = note(16);
    const QByteArray before = n->jsonData();
    QByteArray data = QByteArrayLiteral("not an archive");
    if (c.key) {
        QVariantMap remote = Archive::decode(before)->toMap();
        // A harmless change travels along with the foreign identifier. If the archive were applied
        // in part before being refused, this title would show up in the final comparison.
        remote["notetitle"] = "taken over";
        remote[QString::fromLatin1(c.key)] = QString::fromLatin1(c.value);
        data = Archive::encode(remote);
    }
    // An accepted archive without conflict also answers empty, so only the unchanged note below
    // proves the refusal. Passing no last synced copy matters too: a valid archive would then be
    // taken over completely.
    EXPECT_TRUE(n->setJsonDataLastSync(data, nullptr).isEmpty());
    EXPECT_EQ(n->jsonData(), before);
}

INSTANTIATE_TEST_SUITE_P(Notes, RefusedArchive,
                         testing::Values(RefusedCase{"notAnArchive", nullptr, nullptr},
                                         RefusedCase{"otherNoteId", "noteid",
                                                     "00000000-0000-4000-8000-000000000099"},
                                         RefusedCase{"otherNotebook", "topicid",
                                                     "BBBBBBBB-0000-4000-8000-00000000000B"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncForms, ArchiveListOfAListIsRefused)
{
    QlBookNote *n = note(16);
    const QByteArray before = n->jsonData();
    // These bytes decode without error, but to a list where a map of attributes is needed, so the
    // refusal cannot rest on decoding alone.
    EXPECT_TRUE(n->setJsonDataLastSync(Archive::encode(QVariantList{1, 2}), nullptr).isEmpty());
    EXPECT_EQ(n->jsonData(), before);
}

TEST_F(SyncForms, NotebookArchiveRoundTripAndRefusal)
{
    QlTopic *a = tool()->getTopicFromId(topicA);
    QlTopic *b = tool()->getTopicFromId(topicB);
    const QVariantMap archived = Archive::decode(a->jsonData())->toMap();
    // The local dirty mark stays out of the archive, whereas the identifier has to be in it,
    // because the receiver compares it with its own.
    EXPECT_FALSE(archived.contains("syncdirty"));
    EXPECT_EQ(archived.value("topicid").toString(), topicA);

    // Another notebook's archive never turns B into A.
    const QString bTitle = b->title();
    b->setJsonData(a->jsonData());
    EXPECT_EQ(b->topicid(), topicB);
    EXPECT_EQ(b->title(), bTitle);

    QVariantMap remote = archived;
    remote["title"] = "Renamed";
    // An attribute missing from an accepted archive is cleared, not left as it was, hence the
    // empty book list below.
    remote.remove("booklist");
    a->setJsonData(Archive::encode(remote));
    EXPECT_EQ(a->title(), QStringLiteral("Renamed"));
    EXPECT_TRUE(a->booklist().isEmpty());
    EXPECT_EQ(a->topicid(), topicA);
}

// --- Details the cloud sync reads ---

TEST_F(SyncForms, MediaSetReadsTheListUpToItsEnd)
{
    QlBookNote *n = note(15);
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "PaintNote"}, {"paint", H1}},
                                   QVariantMap{{"type", "AudioNote"}, {"audio", H2}}});
    // Every id is followed by a dash, the last one too. Splitting the list leaves an empty piece
    // at the end, which must not turn up as a third member of the set.
    ASSERT_EQ(n->media_list(), H1 + "-" + H2 + "-");
    EXPECT_EQ(n->mediaSet(), (QSet<QString>{H1, H2}));
}

struct PathCase
{
    const char *name;
    const char *startpos;
    // The rest of the start position from its second comma on, with that comma included; empty
    // when nothing follows x and y.
    const char *postfix;
    // True when pathMap gives no value at all, which differs from an empty map: "12" has no x,y
    // pair and gives none, while "1,2" gives a map without pages.
    bool nil;
    QMap<int, QList<QPointF>> map;
};
class StartPath : public NotebookFixture, public testing::WithParamInterface<PathCase>
{
};

TEST_P(StartPath, GroupsOfTheStartPosition)
{
    const PathCase &c = GetParam();
    QlBookNote *n = note(15);
    n->setStartpos(QString::fromLatin1(c.startpos));
    EXPECT_EQ(n->startposPostFix(), QString::fromLatin1(c.postfix));
    const auto map = n->pathMap();
    ASSERT_EQ(!map.has_value(), c.nil);
    if (map) {
        EXPECT_EQ(*map, c.map);
    }
}

// After x and y come groups of page, point count and that many x,y pairs. In onePage,
// "3,2,10,11,12.5,13" means page 3 with two points. A count of 0 adds no page, a second group for
// page 3 is ignored, and "5,3,1,1,2" promises three points but yields only (1,1), as the last 2
// has no partner.
INSTANTIATE_TEST_SUITE_P(Notes, StartPath,
                         testing::Values(PathCase{"singleField", "12", "", true, {}},
                                         PathCase{"onlyXY", "1,2", "", false, {}},
                                         PathCase{"fourFields", "1,2,3,0", ",3,0", false, {}},
                                         PathCase{"onePage",
                                                  "1,2,3,2,10,11,12.5,13",
                                                  ",3,2,10,11,12.5,13",
                                                  false,
                                                  {{3, {QPointF(10, 11), QPointF(12.5, 13)}}}},
                                         PathCase{"firstGroupOfAPageWins",
                                                  "0,0,3,1,1,1,4,1,2,2,3,1,9,9",
                                                  ",3,1,1,1,4,1,2,2,3,1,9,9",
                                                  false,
                                                  {{3, {QPointF(1, 1)}}, {4, {QPointF(2, 2)}}}},
                                         PathCase{"shortGroupStopsEarly",
                                                  "0,0,5,3,1,1,2",
                                                  ",5,3,1,1,2",
                                                  false,
                                                  {{5, {QPointF(1, 1)}}}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncForms, AppDataRectanglesAndNotesWithoutDocument)
{
    QlBookNote *n = note(15);
    // Precondition for the missing bookmd5 entry checked below: a note without a document leaves
    // the key out instead of storing an empty string.
    ASSERT_TRUE(n->bookmd5().isEmpty());
    n->setHighlights(
        {QVariantMap{{"paint", H1}, {"pdf_rect", QRectF(1.5, 2, 30.25, 40)}, {"pdf_page", 7}}});
    n->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "PaintNote"}, {"paint", H2}, {"hand", true}},
         QVariantMap{{"type", "HtmlNote"},
                     {"text", "rich"},
                     {"html", "<b>rich</b>"},
                     {"htmlSize", QSizeF(20, 10)}}});
    n->setHighlight_pic(
        {{"selLst", QVariantList{QVariantMap{{"rect", QRectF(0.1, 0, 1, 1)}, {"pageNo", 2}}}}});
    const QVariantMap app = n->appData();
    EXPECT_FALSE(app.contains("bookmd5"));
    EXPECT_EQ(app.value("noteid").toString(), nid(15));
    EXPECT_EQ(app.value("version").toString(), QStringLiteral("1.2"));
    // The key is the first eight characters of the paint id, and the value holds x, y, width and
    // height with six decimals, then the page: 1.5 becomes 1.500000 and page 7 stays 7.
    EXPECT_EQ(app.value("rectmap").toMap(),
              (QVariantMap{{"11111111", "1.500000,2.000000,30.250000,40.000000,7"}}));
    // Only the comment marked as drawn by hand is listed, again by the first eight characters of
    // its id.
    EXPECT_EQ(app.value("handlist").toList(), (QVariantList{"22222222"}));
    EXPECT_EQ(app.value("highlight_selLst").toList(),
              (QVariantList{"0.100000,0.000000,1.000000,1.000000,2"}));
    EXPECT_EQ(app.value("htmlsizemap").toMap().size(), 1);
    EXPECT_EQ(n->appHash(), n->appHash());
    // Set before the hash is stored, so that the title is the only thing to change between the two
    // hashes compared at the end.
    n->setValueForKey("usn", qlonglong(3));
    const QString hash = n->appHash();
    n->setNotetitle("not in the application data");
    EXPECT_EQ(n->appHash(), hash);
}

TEST_F(SyncForms, NoteByIdInAGivenContext)
{
    // This compares pointers: looking up an id must give the very object the fixture returns, not
    // a second copy of the note.
    EXPECT_EQ(QlBookNote::getBookNoteFromIdCtx(nid(12), mainContext()), note(12));
    EXPECT_EQ(QlBookNote::getBookNoteFromIdCtx(QStringLiteral("nope"), mainContext()), nullptr);
    // A null context is allowed and answers null, just like an unknown id.
    EXPECT_EQ(QlBookNote::getBookNoteFromIdCtx(nid(12), nullptr), nullptr);
}
