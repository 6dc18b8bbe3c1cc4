// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <db/QlModelTool.h>
#include <mindmap/MediaImageLoader.h>

#include <QDir>

using namespace mindmap;

namespace maptest {
namespace {

class MediaLoaderTest : public MapFixture
{
};

TEST_F(MediaLoaderTest, CacheFilesAreNamedFromLowerCaseHashesOnly)
{
    const QString hash = storePng(40, 20);
    MediaImageLoader loader;
    const QDir cache(MediaImageLoader::cacheFolder());
    const QImage sized = loader.loadImageFromMediaEx(tool().get(), hash, true, 20.4, 10.6);
    EXPECT_EQ(sized.size(), QSize(20, 11));
    EXPECT_TRUE(cache.exists(QStringLiteral("media_%1.xcache").arg(hash)));
    EXPECT_TRUE(cache.exists(QStringLiteral("media_%1_20_11.xcache").arg(hash)));
    // The sized copy answers next time, even with the media gone from the store.
    EXPECT_EQ(loader.loadImageFromMediaEx(tool().get(), hash, true, 20, 11).size(), QSize(20, 11));
    EXPECT_EQ(loader.loadImageFromMediaEx(tool().get(), hash, false, 0, 0).size(), QSize(40, 20));

    // The same media under an upper-case or path-like name: loaded, never a file name.
    const QString upper = hash.toUpper();
    tool()->setMediaForHash(tool()->getMediaFromHash(hash), upper);
    const int files = int(cache.entryList(QDir::Files).size());
    EXPECT_FALSE(loader.loadImageFromMediaEx(tool().get(), upper, true, 10, 5).isNull());
    EXPECT_EQ(int(cache.entryList(QDir::Files).size()), files);
    for (const QString &bad : {QStringLiteral("../../evil"), QStringLiteral("a/b"), QString()})
        EXPECT_TRUE(loader.loadImageFromMediaEx(tool().get(), bad, true, 10, 5).isNull());
    EXPECT_EQ(int(cache.entryList(QDir::Files).size()), files);
    EXPECT_TRUE(loader.loadImageFromMediaEx(tool().get(), hash, false, 1e9, 10).isNull());
}

} // namespace
} // namespace maptest
