// SPDX-License-Identifier: AGPL-3.0-or-later
// Stroke storage: inline versus stored lists, hashes that depend only on the strokes, the
// strokes cache and the media file cache, unreadable values, and appending to a stored list.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlJsonCompat.h>
#include <model/QlMedia.h>
#include <model/QlStorePaths.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>
#include <QPointF>

using namespace dbtest;

namespace {

// A stroke record with `points` points (only "points" matters to the storage).
QVariantMap stroke(int points, double offset = 0)
{
    // Point i lies at (offset + i, offset + 2i), so equal arguments give equal strokes and a
    // different offset gives different ones.
    QVariantList list;
    for (int i = 0; i < points; ++i)
        list.append(QPointF(offset + i, offset + 2 * i));
    return {{QStringLiteral("points"), list},
            {QStringLiteral("color"), QStringLiteral("#ff0000")},
            {QStringLiteral("width"), 2.5}};
}

QVariantList strokes(std::initializer_list<int> pointCounts, double offset = 0)
{
    QVariantList out;
    // The offset grows before it is used: by default the strokes start at 100, 200 and so on, and
    // with offset 1000 the first starts at 1100. No two strokes of one list are equal, even with
    // the same point count.
    for (int n : pointCounts)
        out.append(stroke(n, offset += 100));
    return out;
}

QByteArray fileOf(const QString &hash)
{
    QFile f(QlStorePaths::mediaCachePath(hash));
    // A file that is missing or can't be opened reads as empty bytes, so callers can't tell it
    // from an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StrokeStorageTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // The strokes cache outlives a single test, and several tests save the same strokes({40}),
        // which has the same hash each time. Without this, a read could be answered by what an
        // earlier test left behind.
        removeStrokesCache();
    }
};

} // namespace

TEST_F(StrokeStorageTest, ShortListsStayInlineAndLongOnesAreStoredUnderTheirHash)
{
    // The limit applies to the points of all strokes together: 20 + 11 = 31 stays inline, while 20
    // + 12 = 32 is stored, though neither stroke reaches 32 alone.
    const QVariantList at31 = strokes({20, 11});
    EXPECT_EQ(saveStrokes(at31, *tool()).toList(), at31);

    const QVariantList at32 = strokes({20, 12});
    const QVariant first = saveStrokes(at32, *tool());
    // The type of the returned variant tells the two forms apart: a list holds the strokes
    // themselves, a string is the hash of their medium.
    ASSERT_EQ(first.typeId(), QMetaType::QString);
    const QString hash = first.toString();
    EXPECT_EQ(hash.size(), 32);
    QlMedia *media = tool()->getMediaObjectFromHash(hash);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(strokesDataMD5(media->data()), hash);

    // Equal strokes, equal bytes, equal hash.
    const QByteArray bytes = media->data();
    EXPECT_EQ(saveStrokes(strokes({20, 12}), *tool()).toString(), hash);
    EXPECT_EQ(tool()->getMediaObjectFromHash(hash)->data(), bytes);
    // Saving the same strokes again must not add a second medium under the hash.
    EXPECT_EQ(tool()->getMediaObjectsFromHash(hash).size(), 1);
}

TEST_F(StrokeStorageTest, ValuesThatAreNotStrokesReadAsEmpty)
{
    // Even the text of a JSON list counts as no strokes when it comes as a byte array.
    const QVariant cases[] = {QVariant(), QVariant(12), QVariant(QVariantMap{{"a", 1}}),
                              QVariant(QByteArray("[]")), QVariant(QString())};
    for (const QVariant &value : cases)
        EXPECT_TRUE(transStrokes(value, *tool()).isEmpty()) << value.typeName();
}

TEST_F(StrokeStorageTest, InlineArraysComeBackAsValues)
{
    const QVariantList list = strokes({3, 4});
    // The JSON-compatible form (points as markers) reads back as points.
    const QVariant compat = QlJsonCompat::transArrayToJSONCompatible(list, true);
    const QVariantList read = transStrokes(compat, *tool());
    ASSERT_EQ(read.size(), 2);
    // The first stroke starts at offset 100, so its point 1 is (100 + 1, 100 + 2).
    EXPECT_EQ(read.at(0).toMap().value("points").toList().at(1).toPointF(), QPointF(101, 102));
}

TEST_F(StrokeStorageTest, StoredListsAreReadFromTheMediaStoreThenFromTheCaches)
{
    const QVariantList list = strokes({40});
    const QString hash = saveStrokes(list, *tool()).toString();
    ASSERT_FALSE(hash.isEmpty());
    // Both caches are emptied because the save may have filled them; the next read then has only
    // the medium to go on.
    QFile::remove(QlStorePaths::mediaCachePath(hash));
    removeStrokesCache();

    // The medium refills the file cache and the strokes cache.
    EXPECT_EQ(transStrokes(hash, *tool()), list);
    EXPECT_FALSE(fileOf(hash).isEmpty());
    EXPECT_TRUE(strokesCacheContains(hash));

    // The second read needs neither the store nor the file.
    tool()->managedObjectContext()->deleteObject(tool()->getMediaObjectFromHash(hash));
    // With the file gone as well, only the strokes cache can answer the next read.
    QFile::remove(QlStorePaths::mediaCachePath(hash));
    EXPECT_EQ(transStrokes(hash, *tool()), list);

    // After the cache is emptied, the medium is gone: empty, and nothing cached.
    removeStrokesCache();
    EXPECT_TRUE(transStrokes(hash, *tool()).isEmpty());
    // A hash that finds nothing is not remembered as empty, so a medium that turns up later can
    // still be read.
    EXPECT_FALSE(strokesCacheContains(hash));
}

TEST_F(StrokeStorageTest, AFileCacheThatIsNotJsonGivesAnEmptyListThatStaysCached)
{
    // No medium is stored under this hash, which leaves the file written below as the only source.
    const QString hash = strokesDataMD5("whatever");
    // Nothing has cached a file yet in a process that runs this test alone.
    ASSERT_TRUE(QDir().mkpath(QlStorePaths::mediaCacheFolder()));
    QFile f(QlStorePaths::mediaCachePath(hash));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not json at all");
    f.close();
    EXPECT_TRUE(transStrokes(hash, *tool()).isEmpty());
    // Unlike a missing medium, unreadable content is remembered as an empty list, and the file
    // stays where it is.
    EXPECT_TRUE(strokesCacheContains(hash));
    EXPECT_TRUE(QFile::exists(QlStorePaths::mediaCachePath(hash)));
}

TEST_F(StrokeStorageTest, DeltaJoinsTheStoredTextWithTheNewStrokes)
{
    const QVariantList old = strokes({40});
    const QString oldHash = saveStrokes(old, *tool()).toString();
    // The 11 new points would stay inline by themselves; joined to the 40 stored ones they make
    // 51, and the result is a hash again.
    const QVariantList added = strokes({5, 6}, 1000);
    const QVariantList all = old + added;

    const std::optional<QVariant> joined = saveDeltaStrokes(all, oldHash, added, *tool());
    ASSERT_TRUE(joined.has_value());
    const QString newHash = joined->toString();
    ASSERT_EQ(newHash.size(), 32);
    EXPECT_NE(newHash, oldHash);
    // The entry of the replaced list is dropped from the strokes cache.
    EXPECT_FALSE(strokesCacheContains(oldHash));
    // Answered from the cache at once, and the same after reading the stored text.
    EXPECT_EQ(transStrokes(newHash, *tool()), all);
    removeStrokesCache();
    EXPECT_EQ(transStrokes(newHash, *tool()), all);
    const QByteArray stored = tool()->getMediaObjectFromHash(newHash)->data();
    EXPECT_EQ(strokesDataMD5(stored), newHash);
    // The old text without its closing bracket, plus a comma, opens the new text: [a] becomes
    // [a,b,c].
    EXPECT_TRUE(stored.startsWith(QlJsonCompat::jsonData(old)->chopped(1) + ','));
    // The old medium stays.
    EXPECT_NE(tool()->getMediaObjectFromHash(oldHash), nullptr);
}

TEST_F(StrokeStorageTest, DeltaOnAnEmptyListFallsBackAndOnAMissingMediumChangesNothing)
{
    // An empty list has no last element to put a comma after: cutting the bracket from [] and
    // joining would give "[,", which is not JSON. The added strokes are saved as a list of their
    // own instead.
    const QString emptyHash = strokesDataMD5("[]");
    tool()->setMediaForHash("[]", emptyHash);
    const QVariantList added = strokes({3});
    const std::optional<QVariant> fallback = saveDeltaStrokes(added, emptyHash, added, *tool());
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->toList(), added); // short: inline

    const QString missing = strokesDataMD5("never stored");
    const int mediaBefore = tool()->getMediaObjectsFromHash(strokesDataMD5(
                                *QlJsonCompat::jsonData(strokes({40}) + added))).size();
    // No value means that nothing was saved, even though the full list is passed in and could have
    // been stored whole.
    EXPECT_FALSE(saveDeltaStrokes(strokes({40}) + added, missing, added, *tool()).has_value());
    EXPECT_EQ(mediaBefore, 0);
    // The failed lookup must not leave a cache file behind; an empty path counts as no file.
    EXPECT_TRUE(QlStorePaths::mediaCachePath(missing).isEmpty() ||
                !QFile::exists(QlStorePaths::mediaCachePath(missing)));
}

TEST_F(StrokeStorageTest, DrawingsAreStoredByHashAndUnchangedOnesStoreNothing)
{
    const QByteArray drawing("opaque drawing bytes");
    // The second argument is the hash the drawing had before, empty for a first save.
    const QString hash = saveDrawing(drawing, {}, *tool());
    EXPECT_EQ(hash, strokesDataMD5(drawing));
    ASSERT_NE(tool()->getMediaObjectFromHash(hash), nullptr);
    EXPECT_EQ(saveDrawing(drawing, hash, *tool()), hash);
    EXPECT_EQ(tool()->getMediaObjectsFromHash(hash).size(), 1);
    // An empty drawing gives an empty hash, even when there was a drawing before.
    EXPECT_TRUE(saveDrawing({}, hash, *tool()).isEmpty());
}
