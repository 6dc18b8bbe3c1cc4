// SPDX-License-Identifier: AGPL-3.0-or-later
// Media records and lookups: where bytes live (file beside the main store or the attribute),
// files kept until a deletion can no longer be undone, the cache copy, duplicates, clean-up
// and thumbnails; covers of notebooks and documents follow the same main-store rule.
#include "NotebookFixture.h"

#include <db/DBContainer.h>
#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlMedia.h>
#include <model/QlMediaCacheBatch.h>
#include <model/QlStorePaths.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QFile>
#include <QImage>
#include <QThreadPool>

#include <optional>

using namespace dbtest;

namespace {

QByteArray bytesOf(int size, const QByteArray &head = {})
{
    QByteArray bytes(size, 'm');
    bytes.replace(0, head.size(), head);
    return bytes;
}

const QByteArray kDrawingMarker("\x77\x72\x64\xF0", 4);

QByteArray png(int w, int h, bool noisy)
{
    QImage image(w, h, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, noisy ? seed : 0xff336699);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return out;
}

} // namespace

class Media : public NotebookFixture
{
protected:
    // The cache folder belongs to the process, not to a notebook: each test starts with it
    // empty, as it would alone, instead of with the copies an earlier test left.
    void SetUp() override
    {
        NotebookFixture::SetUp();
        QlMedia::waitForCacheWrites();
        QDir(QlStorePaths::mediaCacheFolder()).removeRecursively();
    }
    QString hash(int n) const { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }
    QString sideFile(const QString &name) const
    {
        return QlStorePaths::sideFilePath(storePath(), name);
    }
};

struct PlaceCase
{
    const char *name;
    int size;
    bool marker;
    bool mainStore;
    bool inFile;
};

class MediaPlacement : public Media, public testing::WithParamInterface<PlaceCase>
{
};

TEST_P(MediaPlacement, LargeContentOfTheMainStoreLivesInAFile)
{
    const PlaceCase &c = GetParam();
    const QByteArray bytes = bytesOf(c.size, c.marker ? kDrawingMarker : QByteArray());
    std::unique_ptr<DBContainer> file;
    std::shared_ptr<QlModelTool> t = tool();
    QString folder = storePath();
    if (!c.mainStore) {
        folder = m_dir.filePath(QStringLiteral("book.corvanelles"));
        file = std::make_unique<DBContainer>(openNotebookStore(folder));
        t = QlModelTool::sharedInstanceWith(file->managedObjectContext());
    }
    t->setMediaForHash(bytes, hash(1));
    QlMedia *media = t->getMediaObjectFromHash(hash(1));
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->data(), bytes);
    EXPECT_EQ(media->primitiveValue(QStringLiteral("data")).isNull(), c.inFile);
    EXPECT_EQ(QFile::exists(QlStorePaths::sideFilePath(folder, hash(1))), c.inFile);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MediaPlacement,
                         testing::Values(PlaceCase{"exactly256KiB", 262144, false, true, false},
                                         PlaceCase{"oneByteMore", 262145, false, true, true},
                                         PlaceCase{"drawing40000", 40000, true, true, true},
                                         PlaceCase{"drawing32768", 32768, true, true, false},
                                         PlaceCase{"notebookFile", 262145, false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Media, EmptyHashKeepsBytesInTheRecord)
{
    auto *media = dynamic_cast<QlMedia *>(mainContext()->insertNewObject(QStringLiteral("Media")));
    media->setData(bytesOf(300000));
    EXPECT_EQ(media->primitiveValue(QStringLiteral("data")).toByteArray().size(), 300000);
    mainContext()->deleteObject(media);
}

TEST_F(Media, HashOfTheWrongShapeNamesNoFile)
{
    // Values from other people's notebooks must not steer a write outside the media folder.
    auto *media = dynamic_cast<QlMedia *>(mainContext()->insertNewObject(QStringLiteral("Media")));
    media->setMd5(QStringLiteral("../../escape"));
    media->setData(bytesOf(300000));
    EXPECT_EQ(media->primitiveValue(QStringLiteral("data")).toByteArray().size(), 300000);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("escape"))));
    EXPECT_TRUE(QlStorePaths::mediaCachePath(QStringLiteral("../x")).isEmpty());
    EXPECT_TRUE(media->saveCache().isEmpty());
}

TEST_F(Media, DeletedFilesStayUntilTheStoreCloses)
{
    const QByteArray bytes = bytesOf(300000);
    tool()->setMediaForHash(bytes, hash(2));
    ASSERT_TRUE(mainContext()->save().ok());
    QlMedia *media = tool()->getMediaObjectFromHash(hash(2));
    const QString cache = QlStorePaths::mediaCachePath(hash(2));
    ASSERT_TRUE(QFile::exists(cache));

    mainContext()->deleteObject(media);
    EXPECT_TRUE(QFile::exists(sideFile(hash(2))));
    EXPECT_FALSE(QFile::exists(cache));
    mainContext()->rollback();
    QlMedia *back = tool()->getMediaObjectFromHash(hash(2));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->data(), bytes);

    // Saved but still undoable in this run: the file waits.
    mainContext()->deleteObject(back);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_FALSE(tool()->hasMedia(hash(2)));
    EXPECT_TRUE(QFile::exists(sideFile(hash(2))));

    QlModelTool::setMainStore(nullptr);
    EXPECT_FALSE(QFile::exists(sideFile(hash(2))));
    QlModelTool::setMainStore(m_store);
}

TEST_F(Media, ClosingKeepsFilesThatASavedRecordStillNames)
{
    // Deleted and saved, then stored again; deleted but never saved; and a document whose
    // cover bears the same name as a deleted picture.
    const QByteArray bytes = bytesOf(300000);
    for (int n : {12, 13, 14})
        tool()->setMediaForHash(bytes, hash(n));
    auto *doc = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
    doc->setIdentity(hash(14));
    ASSERT_TRUE(mainContext()->save().ok());
    for (int n : {12, 14})
        mainContext()->deleteObject(tool()->getMediaObjectFromHash(hash(n)));
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->setMediaForHash(bytes, hash(12));
    ASSERT_TRUE(mainContext()->save().ok());
    mainContext()->deleteObject(tool()->getMediaObjectFromHash(hash(13)));

    QlModelTool::setMainStore(nullptr);
    for (int n : {12, 13, 14})
        EXPECT_TRUE(QFile::exists(sideFile(hash(n)))) << n;
    QlModelTool::setMainStore(m_store);
    EXPECT_EQ(tool()->getMediaObjectFromHash(hash(13))->data(), bytes);
}

TEST_F(Media, LockedDeletionLeavesEveryFile)
{
    tool()->setMediaForHash(bytesOf(300000), hash(3));
    QlMedia *media = tool()->getMediaObjectFromHash(hash(3));
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(QFile::exists(sideFile(hash(3))));
    mainContext()->userInfo().insert(QStringLiteral("lockMediaDeletion"), true);
    mainContext()->deleteObject(media);
    mainContext()->userInfo().remove(QStringLiteral("lockMediaDeletion"));
    EXPECT_TRUE(QFile::exists(sideFile(hash(3))));
    EXPECT_TRUE(QFile::exists(QlStorePaths::mediaCachePath(hash(3))));
}

TEST_F(Media, DeletingADuplicateKeepsTheSurvivorsFile)
{
    const QByteArray bytes = bytesOf(300000);
    tool()->setMediaForHash(bytes, hash(4));
    auto *duplicate =
        dynamic_cast<QlMedia *>(mainContext()->insertNewObject(QStringLiteral("Media")));
    duplicate->setMd5(hash(4));
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_EQ(tool()->getMediaObjectsFromHash(hash(4)).size(), 2);

    mainContext()->deleteObject(duplicate);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_TRUE(QFile::exists(sideFile(hash(4))));
    QFile::remove(QlStorePaths::mediaCachePath(hash(4)));
    EXPECT_EQ(tool()->getMediaFromHash(hash(4)), bytes);
}

TEST_F(Media, StoringAgainReplacesTheRecord)
{
    tool()->setMediaForHash(QByteArray("first"), hash(5));
    QFile::remove(QlStorePaths::mediaCachePath(hash(5)));
    tool()->setMediaForHash(QByteArray("second"), hash(5));
    EXPECT_EQ(tool()->getMediaObjectsFromHash(hash(5)).size(), 1);
    EXPECT_EQ(tool()->getMediaFromHash(hash(5)), QByteArray("second"));
    EXPECT_FALSE(tool()->getMediaObjectIdFromHash(hash(5)).isNull());
    EXPECT_TRUE(tool()->hasMedia(hash(5)));
    EXPECT_FALSE(tool()->hasMedia(hash(6)));
}

TEST_F(Media, CacheCopyIsPreferredUnlessEmpty)
{
    tool()->setMediaForHash(QByteArray("record"), hash(7));
    const QString cache = QlStorePaths::mediaCachePath(hash(7));
    {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cached");
    }
    EXPECT_EQ(tool()->getMediaFromHash(hash(7)), QByteArray("cached"));
    QlMedia *media = tool()->getMediaObjectFromHash(hash(7));
    EXPECT_EQ(media->saveCache(), cache); // an existing copy is left alone
    EXPECT_EQ(tool()->getMediaFromHash(hash(7)), QByteArray("cached"));
    {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(tool()->getMediaFromHash(hash(7)), QByteArray("record"));
}

// Many hashes asked at once give each what a look-up of it alone gives: the record's bytes (its
// file or attribute), the cache copy when it is not empty, nothing for an unknown or null hash,
// and a hash asked twice once; so too among enough cached hashes to be read by several threads.
TEST_F(Media, BytesOfManyHashesAreWhatEachAloneGives)
{
    QStringList cachedMany; // copies unlike their records, so that a copy not read shows
    for (int n = 100; n < 160; ++n) {
        tool()->setMediaForHash(QByteArray("record ") + QByteArray::number(n), hash(n));
        QFile copy(QlStorePaths::mediaCachePath(hash(n)));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(QByteArray("cached ") + QByteArray::number(n));
        cachedMany << hash(n);
    }
    tool()->setMediaForHash(QByteArray("record only"), hash(20));
    QFile::remove(QlStorePaths::mediaCachePath(hash(20)));
    tool()->setMediaForHash(bytesOf(300000, "big"), hash(21)); // kept in a file beside the store
    QFile::remove(QlStorePaths::mediaCachePath(hash(21)));
    tool()->setMediaForHash(QByteArray("record"), hash(22));
    {
        QFile f(QlStorePaths::mediaCachePath(hash(22)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cached");
    }
    tool()->setMediaForHash(QByteArray("under an empty copy"), hash(23));
    {
        QFile f(QlStorePaths::mediaCachePath(hash(23)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto *unsaved = dynamic_cast<QlMedia *>(mainContext()->insertNewObject(QStringLiteral("Media")));
    unsaved->setMd5(hash(24));
    unsaved->setData(QByteArray("not saved yet"));

    QStringList asked{hash(20), hash(21), hash(22), hash(23), hash(24), hash(25), hash(20), QString()};
    for (qsizetype i = 0; i < cachedMany.size(); ++i)
        asked.insert(2 * i % asked.size(), cachedMany.at(i)); // the others among them
    const QHash<QString, QByteArray> many = tool()->getMediaFromHashList(asked);
    for (const QString &h : asked) {
        if (h.isNull())
            continue;
        SCOPED_TRACE(h.toStdString());
        EXPECT_TRUE(many.contains(h));
        EXPECT_EQ(many.value(h), tool()->getMediaFromHash(h));
    }
    EXPECT_EQ(many.value(hash(22)), QByteArray("cached"));
    EXPECT_EQ(many.value(hash(23)), QByteArray("under an empty copy"));
    EXPECT_TRUE(many.value(hash(25)).isEmpty());
    for (int n = 100; n < 160; ++n)
        EXPECT_EQ(many.value(hash(n)), QByteArray("cached ") + QByteArray::number(n)) << n;
    EXPECT_EQ(many.size(), 6 + 60);
    EXPECT_TRUE(tool()->getMediaFromHashList({}).isEmpty());
}

TEST_F(Media, FixMediasRemovesOnlyLostRecords)
{
    tool()->setMediaForHash(bytesOf(300000), hash(8));
    tool()->setMediaForHash(bytesOf(300000), hash(9));
    ASSERT_TRUE(mainContext()->save().ok());
    QFile::remove(sideFile(hash(9)));
    tool()->fixMedias();
    EXPECT_TRUE(tool()->hasMedia(hash(8)));
    EXPECT_FALSE(tool()->hasMedia(hash(9)));
}

TEST_F(Media, ThumbnailOnlyForLargePictures)
{
    EXPECT_TRUE(QlModelTool::getThumbnail(bytesOf(200000, "\xFF\xD8\xFF")).isNull());
    const QByteArray square = png(387, 387, true);
    ASSERT_GE(square.size(), 102400);
    EXPECT_TRUE(QlModelTool::getThumbnail(square).isNull());
    const QByteArray wide = png(1000, 600, true);
    const QImage thumb = QImage::fromData(QlModelTool::getThumbnail(wide), "PNG");
    EXPECT_EQ(thumb.size(), QSize(250, 150));
    const QByteArray flat = png(1000, 600, false);
    ASSERT_LT(flat.size(), 102400);
    EXPECT_TRUE(QlModelTool::getThumbnail(flat).isNull());
}

TEST_F(Media, CoversLiveBesideTheMainStoreOnly)
{
    QImage cover(8, 4, QImage::Format_ARGB32);
    cover.fill(Qt::red);
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    alpha->setThumbnails({cover});
    EXPECT_TRUE(QFile::exists(sideFile(topicA)));
    EXPECT_TRUE(alpha->primitiveValue(QStringLiteral("thumbnails")).isNull());
    ASSERT_EQ(alpha->thumbnails().size(), 1);
    EXPECT_EQ(alpha->thumbnails().first().value<QImage>().size(), QSize(8, 4));
    alpha->deupgrade();
    EXPECT_FALSE(QFile::exists(sideFile(topicA)));
    EXPECT_EQ(alpha->primitiveValue(QStringLiteral("thumbnails")).toList().size(), 1);
    alpha->upgrade();
    EXPECT_TRUE(QFile::exists(sideFile(topicA)));

    QlBook *book = tool()->getBookFromMd5(docA());
    book->setThumbnail(cover);
    EXPECT_TRUE(QFile::exists(sideFile(docA())));
    EXPECT_EQ(book->thumbnail().size(), QSize(8, 4));
    book->setThumbnail(QImage());
    EXPECT_FALSE(QFile::exists(sideFile(docA())));

    const QString other = m_dir.filePath(QStringLiteral("project.sqlite"));
    DBContainer project(openNotebookStore(other));
    auto *doc = dynamic_cast<QlBook *>(
        project.managedObjectContext()->insertNewObject(QStringLiteral("Book")));
    doc->setIdentity(docB());
    doc->setThumbnail(cover);
    EXPECT_FALSE(doc->primitiveValue(QStringLiteral("thumbnail")).isNull());
    EXPECT_FALSE(QFile::exists(QlStorePaths::sideFilePath(other, docB())));
}

namespace {
class ThemedServices : public QlAppServices
{
public:
    QString currentTheme() override { return QStringLiteral("Sepia"); }
};
} // namespace

TEST_F(Media, MaskedPictureNamesFollowEveryInput)
{
    const QString folder = m_dir.filePath(QStringLiteral("html"));
    QDir().mkpath(folder);
    const QByteArray notAnImage("any bytes at all");
    tool()->setMediaForHash(notAnImage, hash(10));
    tool()->setMediaForHash(png(40, 20, false), hash(11));
    const QSizeF size(40, 20);
    const QVariantList rects{QVariantMap{{"rect", QRectF(0.1, 0.1, 0.5, 0.5)}, {"isText", false}}};
    auto name = [&](const QString &h, const QVariantList &masks, const QColor &stroke,
                    const QVariant &strokes) {
        return QlMedia::pngFileNameFromHash(h, size, folder, masks, stroke, QColor(), strokes,
                                            tool().get());
    };

    const QString plain = name(hash(10), {}, QColor(), {});
    ASSERT_FALSE(plain.isEmpty());
    QFile copied(QDir(folder).filePath(plain));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), notAnImage); // nothing to draw: the media as it is
    EXPECT_EQ(name(hash(10), {}, QColor(), {}), plain);

    const QString masked = name(hash(11), rects, Qt::red, {});
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^media_[0-9a-f]{32}\\.png$")).match(masked).hasMatch());
    EXPECT_EQ(QImage(QDir(folder).filePath(masked)).size(), QSize(40, 20));
    EXPECT_NE(name(hash(11), rects, Qt::blue, {}), masked);
    EXPECT_NE(name(hash(11), {}, Qt::red, {}), name(hash(10), {}, Qt::red, {}));
    const QVariantList stroke{QVariantMap{{"points", QVariantList{QPointF(1, 1), QPointF(30, 15)}},
                                          {"weights", QVariantList{2, 2}},
                                          {"color", "1 0 0 1"}}};
    EXPECT_NE(name(hash(11), rects, Qt::red, stroke), masked);

    QlAppServices::setInstance(std::make_unique<ThemedServices>());
    const QString themed = name(hash(11), rects, Qt::red, {});
    QlAppServices::setInstance(nullptr);
    EXPECT_TRUE(themed.endsWith(QLatin1String("_Sepia.png"))) << themed.toStdString();
    EXPECT_TRUE(themed.startsWith(masked.left(38)));
}

// A pen stroke is drawn over the picture whether its lists are kept packed (as the card and
// the reader store what is drawn) or plain, as older notes hold them.
TEST_F(Media, StrokesAreDrawnPackedOrPlain)
{
    QImage white(40, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QVector<QPointF> points{QPointF(2, 10), QPointF(20, 10), QPointF(38, 10)};
    const QVector<double> weights{4, 4, 4};
    const QVariantMap plain{{"points", QVariantList{points[0], points[1], points[2]}},
                            {"weights", QVariantList{4, 4, 4}},
                            {"color", "1 0 0 1"}};
    const QVariantMap packed{{"points_zipped", QlStrokeRecord::encodePoints(points)},
                             {"weights_zipped", QlStrokeRecord::encodeWeights(weights)},
                             {"color", "1 0 0 1"}};
    for (const auto &[form, stroke] : {std::pair{"plain", plain}, std::pair{"packed", packed}}) {
        const QImage drawn =
            QlMedia::pictureWithStrokes(white, QSizeF(40, 20), QVariantList{stroke}, tool().get());
        ASSERT_EQ(drawn.size(), QSize(40, 20)) << form;
        EXPECT_EQ(drawn.pixelColor(10, 10), QColor(Qt::red)) << form;
        EXPECT_EQ(drawn.pixelColor(10, 2), QColor(Qt::white)) << form;
    }
}

// A translucent stroke over a picture (a highlighter) lifts off it with a soft shadow below
// and right of it; an opaque stroke casts none.
TEST_F(Media, ATranslucentStrokeOverAPictureCastsAShadow)
{
    QImage white(40, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    auto drawnWith = [&](const char *color) {
        const QVariantMap stroke{{"points", QVariantList{QPointF(2, 10), QPointF(38, 10)}},
                                 {"weights", QVariantList{4, 4}},
                                 {"color", color}};
        return QlMedia::pictureWithStrokes(white, QSizeF(40, 20), QVariantList{stroke},
                                           tool().get());
    };
    const QImage translucent = drawnWith("1 1 0 0.5");
    const QImage opaque = drawnWith("1 1 0 1");
    EXPECT_LT(qGray(translucent.pixel(20, 15)), 250);
    EXPECT_EQ(opaque.pixelColor(20, 15), QColor(Qt::white));
    EXPECT_EQ(translucent.pixelColor(20, 3), QColor(Qt::white)); // nothing above it

    // A stroke running off the left or the top edge shades the first pixels below or beside it
    // as evenly as further in: its shadow neither starts 4 pixels in nor ends in a hard line.
    struct EdgeCase
    {
        const char *edge;
        QPointF from, to;  // the stroke, from outside the picture
        QPoint atEdge, in; // two points of its shadow, at the edge and further in
    };
    const EdgeCase edges[] = {
        {"left", QPointF(-10, 6), QPointF(30, 6), QPoint(1, 10), QPoint(12, 10)},
        {"top", QPointF(12, -10), QPointF(12, 10), QPoint(16, 1), QPoint(16, 8)},
    };
    for (const EdgeCase &c : edges) {
        SCOPED_TRACE(c.edge);
        const QVariantMap stroke{{"points", QVariantList{c.from, c.to}},
                                 {"weights", QVariantList{4, 4}},
                                 {"color", "1 1 0 0.5"}};
        const QImage drawn = QlMedia::pictureWithStrokes(white, QSizeF(40, 20),
                                                         QVariantList{stroke}, tool().get());
        const int edgeGray = qGray(drawn.pixel(c.atEdge));
        const int inGray = qGray(drawn.pixel(c.in));
        EXPECT_LT(inGray, 250);
        EXPECT_LT(edgeGray, 250);
        EXPECT_LE(qAbs(edgeGray - inGray), 8);
    }
}

// Cache copies written in a batch appear only when the batch ends, whole and once each, with
// nothing left under a temporary name; outside a batch they appear at once.
TEST_F(Media, CacheCopiesOfABatchAppearWholeWhenItEnds)
{
    const QStringList hashes{hash(31), hash(32)};
    const QList<QByteArray> contents{bytesOf(1000), bytesOf(300000)}; // in the record, side file
    const QString folder = QlStorePaths::mediaCacheFolder();
    auto leftovers = [&] {
        return QDir(folder).entryList({QStringLiteral("*.part*")}, QDir::Files);
    };
    {
        QlMediaCacheBatch batch;
        for (int i = 0; i < hashes.size(); ++i) {
            tool()->setMediaForHash(contents[i], hashes[i]);
            tool()->setMediaForHash(contents[i], hashes[i]); // the same picture again
            EXPECT_FALSE(QFile::exists(QlStorePaths::mediaCachePath(hashes[i]))) << i;
        }
        EXPECT_EQ(leftovers().size(), 2);
    }
    for (int i = 0; i < hashes.size(); ++i) {
        QFile cache(QlStorePaths::mediaCachePath(hashes[i]));
        ASSERT_TRUE(cache.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(cache.readAll(), contents[i]) << i;
        EXPECT_EQ(tool()->getMediaFromHash(hashes[i]), contents[i]) << i;
    }
    EXPECT_TRUE(leftovers().isEmpty());

    tool()->setMediaForHash(bytesOf(500), hash(33));
    EXPECT_TRUE(QFile::exists(QlStorePaths::mediaCachePath(hash(33))));
}

// A cache copy left to the cache thread: the bytes read back at once from the record (or its
// side file) while the copy is not there, and the copy appears whole once the thread is done;
// inside a batch it waits for the batch like any other.
TEST_F(Media, CacheCopyInTheBackgroundAppearsWholeLater)
{
    const QList<QByteArray> contents{bytesOf(1000), bytesOf(300000)}; // in the record, side file
    for (int i = 0; i < contents.size(); ++i) {
        const QString h = hash(51 + i);
        QlMedia::waitForCacheWrites();
        tool()->setMediaForHash(contents[i], h, QlModelTool::CacheCopy::InBackground);
        EXPECT_EQ(tool()->getMediaFromHash(h), contents[i]) << i;
        QlMedia::waitForCacheWrites();
        QFile cache(QlStorePaths::mediaCachePath(h));
        ASSERT_TRUE(cache.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(cache.readAll(), contents[i]) << i;
    }
    {
        QlMediaCacheBatch batch;
        tool()->setMediaForHash(bytesOf(700), hash(53), QlModelTool::CacheCopy::InBackground);
        QlMedia::waitForCacheWrites();
        EXPECT_FALSE(QFile::exists(QlStorePaths::mediaCachePath(hash(53))));
    }
    EXPECT_TRUE(QFile::exists(QlStorePaths::mediaCachePath(hash(53))));
}

// A medium deleted right after its cache copy was left to the background keeps no cache file,
// whether the removal waits for a removal batch or is made at once, and also while every
// thread of the shared pool is busy (page renders): the copy never lands after the removal.
TEST_F(Media, ACacheCopyAskedBeforeARemovalDoesNotBringTheFileBack)
{
    QSemaphore hold;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int busy = pool->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        pool->start([&hold] { hold.acquire(); });
    const QString inBatch = hash(55), atOnce = hash(56);
    for (const QString &h : {inBatch, atOnce}) {
        tool()->setMediaForHash(bytesOf(300000), h, QlModelTool::CacheCopy::InBackground);
        std::optional<QlMediaCacheRemovalBatch> batch;
        if (h == inBatch)
            batch.emplace();
        mainContext()->deleteObject(tool()->getMediaObjectFromHash(h));
    }
    hold.release(busy);
    pool->waitForDone();
    QlMedia::waitForCacheWrites();
    for (const QString &h : {inBatch, atOnce})
        EXPECT_FALSE(QFile::exists(QlStorePaths::mediaCachePath(h))) << (h == inBatch);
}

// What a crash between writing and renaming left is swept; a live batch's copies are not.
TEST_F(Media, LeftoverTemporaryCacheCopiesAreSwept)
{
    const QString folder = QlStorePaths::mediaCacheFolder();
    QDir().mkpath(folder);
    const QString cache = QlStorePaths::mediaCachePath(hash(41));
    const QString stale = cache + QStringLiteral(".part1f");
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
        f.flush(); // the time is set after the last write
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200),
                                  QFileDevice::FileModificationTime));
    }
    QlMediaCacheBatch live;
    ASSERT_TRUE(live.add(QlStorePaths::mediaCachePath(hash(42)), bytesOf(100)));
    QlMediaCacheBatch::sweepLeftovers(QDateTime::currentDateTimeUtc().addSecs(-3600));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.part*")}, QDir::Files).size(), 1);
    EXPECT_FALSE(QFile::exists(cache)); // never taken for a whole copy
    live.commit();
    EXPECT_TRUE(QFile::exists(QlStorePaths::mediaCachePath(hash(42))));
}
