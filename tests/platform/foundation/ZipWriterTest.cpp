// SPDX-License-Identifier: AGPL-3.0-or-later
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/ZipWriter.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString run(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(ZipWriter, EntryNamesArePlainAndRelative)
{
    struct Case
    {
        const char *name;
        bool safe;
    };
    const Case cases[] = {
        {"a.pdf", true},          {"Papers/2024/a.pdf", true}, {"dir/", true},
        {"", false},              {"/etc/passwd", false},      {"../a", false},
        {"a/../../b", false},     {"a//b", false},             {"./a", false},
        {"a\\..\\b", false},      {"C:/x", false},             {"a/./b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZipWriter::isSafeEntryName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

TEST(ZipWriter, FolderContentsStreamIntoADeflatedArchive)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    writeFile(src + QStringLiteral("/top.txt"), QByteArray(100000, 'a'));
    writeFile(src + QStringLiteral("/Deep/Er/ünï code.pdf"), "%PDF-1.4 tiny");
    writeFile(src + QStringLiteral("/empty.bin"), QByteArray());
    QDir().mkpath(src + QStringLiteral("/Empty folder"));
    // A link inside the folder is not followed into the archive.
    writeFile(dir.path() + QStringLiteral("/secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/secret.txt"), src + QStringLiteral("/link.txt")));

    const QString zip = dir.path() + QStringLiteral("/out.zip");
    auto done = ZipWriter::zipFolder(src, zip, 1);
    ASSERT_TRUE(done.ok()) << done.error().message.toStdString();
    int code = -1;
    run(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}, &code);
    EXPECT_EQ(code, 0);
    const QString listing = run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zip}, &code);
    QStringList names = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Deep/Er/ünï code.pdf"), QStringLiteral("Empty folder/"),
                                  QStringLiteral("empty.bin"), QStringLiteral("top.txt")}));
    const QString verbose = run(QStringLiteral("zipinfo"), {zip}, &code);
    EXPECT_TRUE(verbose.contains(QStringLiteral("def"))) << verbose.toStdString();
    // 100,000 equal bytes deflate to almost nothing.
    EXPECT_LT(QFileInfo(zip).size(), 5000);
    // No working file is left beside the archive.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("out.zip"), QStringLiteral("secret.txt")}));
}

TEST(ZipWriter, AFailedArchiveLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/keep.zip");
    writeFile(zip, "the old archive");
    {
        ZipWriter writer(zip);
        EXPECT_FALSE(writer.addFile(dir.path() + QStringLiteral("/missing"), QStringLiteral("m")).ok());
        EXPECT_FALSE(writer.addFile(zip, QStringLiteral("../escape")).ok());
        // Not committed: dropped on destruction.
    }
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the old archive"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.zip")});
    // A target folder that does not exist fails with a message.
    auto r = ZipWriter::zipFolder(dir.path(), dir.path() + QStringLiteral("/no/such/x.zip"));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().message.isEmpty());
}

// Bytes in memory become entries like files do: read back whole, stored or deflated, and
// refused under names that leave the archive.
TEST(ZipWriter, BytesInMemoryBecomeEntries)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/bytes.zip");
    QByteArray big(3 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) % 251);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    {
        ZipWriter writer(zip, 0);
        ASSERT_TRUE(writer.addData("stored text", QStringLiteral("media/a.txt")).ok());
        writer.setLevel(6);
        ASSERT_TRUE(writer.addData(big, QStringLiteral("big.bin")).ok());
        ASSERT_TRUE(writer.addData(QByteArray(), QStringLiteral("empty")).ok());
        EXPECT_FALSE(writer.addData("x", QStringLiteral("../escape")).ok());
        EXPECT_FALSE(writer.addData("x", QStringLiteral("/absolute")).ok());
        ASSERT_TRUE(writer.commit().ok());
    }
    int code = -1;
    run(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("media/a.txt")}, &code),
              QStringLiteral("stored text"));
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("big.bin")});
    p.waitForFinished(30000);
    EXPECT_TRUE(p.readAllStandardOutput() == big);
    const QString listing = run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zip}, &code);
    EXPECT_EQ(listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("media/a.txt"), QStringLiteral("big.bin"), QStringLiteral("empty")}));
    // Every entry is dated in local time between the writer's making and its end (the format
    // keeps even seconds).
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);
    const QString dates = run(QStringLiteral("python3"),
                              {QStringLiteral("-c"),
                               QStringLiteral("import sys, zipfile\n"
                                              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                              "    print('%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time)"),
                               zip},
                              &code);
    const QStringList stamps = dates.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(stamps.size(), 3);
    for (const QString &stamp : stamps) {
        const QDateTime at = QDateTime::fromString(stamp, Qt::ISODate);
        EXPECT_TRUE(at >= before && at <= after) << qPrintable(stamp);
    }
}

// A large entry deflated in pieces on a pool reads back whole and checks out (its CRC and the
// pieces joined into one stream), for sizes around the piece's and on a pool refused threads
// alike; one of a piece or less, or stored, is written as any other.
TEST(ZipWriter, LargeEntriesDeflatedInPiecesReadBackWhole)
{
    QTemporaryDir dir;
    const auto bytesOf = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7919 + i / 4096) % 253);
        return bytes;
    };
    const struct
    {
        const char *what;
        qsizetype size;
        int level;
        int threads;
    } cases[] = {
        {"one piece", 1 << 20, 1, 3},
        {"a byte over", (1 << 20) + 1, 1, 3},
        {"several pieces", (7 << 20) / 2, 1, 3},
        {"one thread", (5 << 20) / 2, 6, 1},
        {"stored", (5 << 20) / 2, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray big = bytesOf(c.size);
        const QString zip = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".zip"));
        {
            ThreadPool pool(c.threads, "zip test");
            ZipWriter writer(zip, c.level);
            ASSERT_TRUE(writer.addData("before", QStringLiteral("a.txt")).ok());
            ASSERT_TRUE(writer.addData(big, QStringLiteral("big.bin"), pool).ok());
            ASSERT_TRUE(writer.addData("after", QStringLiteral("b.txt")).ok());
            EXPECT_FALSE(writer.addData(big, QStringLiteral("../escape"), pool).ok());
            ASSERT_TRUE(writer.commit().ok());
        }
        int code = -1;
        run(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}, &code);
        EXPECT_EQ(code, 0);
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("big.bin")});
        p.waitForFinished(30000);
        EXPECT_TRUE(p.readAllStandardOutput() == big);
        EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("b.txt")}, &code),
                  QStringLiteral("after"));
        const QString verbose = run(QStringLiteral("zipinfo"), {zip}, &code);
        EXPECT_EQ(verbose.contains(QStringLiteral("stor")), c.level == 0) << verbose.toStdString();
    }
}

// Bytes made one gzip member in pieces on a pool read back whole through gzip (which checks the
// CRC and the length in the trailer), empty, around a piece's size and on a pool of one thread.
TEST(ZipWriter, GzipInPiecesReadsBackWhole)
{
    QTemporaryDir dir;
    const struct
    {
        const char *what;
        qsizetype size;
        int threads;
    } cases[] = {
        {"empty", 0, 3}, {"one piece", 1 << 20, 3}, {"a byte over", (1 << 20) + 1, 3}, {"one thread", (5 << 20) / 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes(c.size, Qt::Uninitialized);
        for (qsizetype i = 0; i < c.size; ++i)
            bytes[i] = char("<item><lit>text</lit></item>"[i % 28] + (i / 65536) % 3);
        ThreadPool pool(c.threads, "gzip test");
        const QByteArray packed = ZipWriter::gzip(bytes, 1, pool);
        ASSERT_FALSE(packed.isEmpty());
        EXPECT_LT(packed.size(), c.size / 4 + 64);
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".gz"));
        writeFile(path, packed);
        int code = -1;
        run(QStringLiteral("gzip"), {QStringLiteral("-t"), path}, &code);
        EXPECT_EQ(code, 0);
        QProcess p;
        p.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
        p.waitForFinished(30000);
        EXPECT_TRUE(p.readAllStandardOutput() == bytes);
    }
}

// Pieces of a large entry deflated ahead, while bytes around them were still being written,
// are taken where the bytes stayed as they were and deflated again where they changed: the
// entry reads back as the bytes it was finally given, whether a piece changed, the entry ends
// on a piece deflated ahead or before the bytes deflated ahead end, or they were deflated at
// another level.
// Sets the four bytes at `at` so that the CRC of [from, from + length) is `wanted` again: the
// CRC is linear in the bits, and 32 bits in a row can give it any value.
void keepCrc(QByteArray &bytes, qsizetype from, qsizetype length, uLong wanted, qsizetype at)
{
    const auto crcNow = [&] {
        return crc32_z(0, reinterpret_cast<const Bytef *>(bytes.constData() + from), z_size_t(length));
    };
    const auto flip = [&](uLong bits) {
        for (int bit = 0; bit < 32; ++bit)
            if ((bits >> bit) & 1)
                bytes[at + bit / 8] = char(bytes[at + bit / 8] ^ (1 << (bit % 8)));
    };
    const uLong base = crcNow();
    // Each bit's effect on the CRC, reduced to one row per leading bit.
    std::pair<uLong, uLong> rows[32] = {}; // (effect, bits flipped)
    for (int bit = 0; bit < 32; ++bit) {
        flip(1ul << bit);
        std::pair<uLong, uLong> row{crcNow() ^ base, 1ul << bit};
        flip(1ul << bit);
        for (int b = 31; b >= 0 && row.first; --b) {
            if (!((row.first >> b) & 1))
                continue;
            if (!rows[b].first) {
                rows[b] = row;
                break;
            }
            row = {row.first ^ rows[b].first, row.second ^ rows[b].second};
        }
    }
    uLong target = base ^ wanted, bits = 0;
    for (int b = 31; b >= 0; --b) {
        if ((target >> b) & 1) {
            ASSERT_NE(rows[b].first, 0u);
            target ^= rows[b].first;
            bits ^= rows[b].second;
        }
    }
    flip(bits);
    ASSERT_EQ(crcNow(), wanted);
}

TEST(ZipWriter, PiecesDeflatedAheadAreTakenOnlyWhereTheirBytesStayed)
{
    QTemporaryDir dir;
    constexpr qsizetype kMiB = 1 << 20;
    const auto bytesOf = [](qsizetype size, int seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7919 + seed * (i / 4096)) % 251);
        return bytes;
    };
    const struct
    {
        const char *what;
        qsizetype earlySize, from, to; // the bytes deflated ahead: [from, to) of the early bytes
        qsizetype changedAt;           // a byte changed after that (-1: none)
        qsizetype finalSize;
        int aheadLevel;
        bool crcKept = false; // the changed piece's CRC made the same again by other bytes
        qsizetype splitAt = 0; // the bytes ahead started in two runs, the second from here
    } cases[] = {
        {"unchanged, grown after", 5 * kMiB / 2, 4096, 5 * kMiB / 2, -1, 4 * kMiB + 17, 1},
        {"first page and a piece changed", 5 * kMiB / 2, 4096, 5 * kMiB / 2, kMiB + 5, 4 * kMiB, 1},
        {"the last piece changed", 3 * kMiB, 4096, 3 * kMiB, 3 * kMiB - 1, 3 * kMiB + 100, 1},
        {"ending on a piece deflated ahead", 3 * kMiB, 65536, 3 * kMiB, -1, 3 * kMiB, 1},
        {"cut short", 3 * kMiB, 4096, 3 * kMiB, -1, 2 * kMiB, 1},
        {"another level", 3 * kMiB, 4096, 3 * kMiB, -1, 4 * kMiB, 6},
        {"a piece changed, its CRC the same", 5 * kMiB / 2, 4096, 5 * kMiB / 2, kMiB + 5, 4 * kMiB,
         1, true},
        {"started in two runs", 3 * kMiB, 4096, 3 * kMiB, -1, 3 * kMiB + 9, 1, false,
         kMiB + kMiB / 3},
        {"started in two runs, the second changed", 3 * kMiB, 4096, 3 * kMiB, 2 * kMiB + 7,
         3 * kMiB + 9, 1, false, kMiB + kMiB / 3},
        {"a short second run, the end changed", 3 * kMiB, 4096, 3 * kMiB, 3 * kMiB - 2, 3 * kMiB, 1,
         false, 3 * kMiB - 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = bytesOf(std::max(c.earlySize, c.finalSize), 3);
        const QString zip = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".zip"));
        {
            ThreadPool pool(3, "zip test");
            ZipWriter writer(zip, 1);
            ZipDeflateAhead ahead(pool, c.aheadLevel);
            if (c.splitAt > 0) {
                ahead.start(bytes.constData(), c.from, c.splitAt);
                ahead.start(bytes.constData(), c.splitAt, c.to);
            } else {
                ahead.start(bytes.constData(), c.from, c.to);
            }
            pool.waitForDone();
            // Written after: the first page, bytes after the early ones, and maybe one inside.
            bytes[0] = char(bytes[0] + 1);
            for (qsizetype i = c.earlySize; i < bytes.size(); ++i)
                bytes[i] = char(i % 13);
            if (c.changedAt >= 0) {
                const qsizetype piece = c.from + (c.changedAt - c.from) / kMiB * kMiB;
                const qsizetype length = std::min(kMiB, c.to - piece);
                const uLong before =
                    crc32_z(0, reinterpret_cast<const Bytef *>(bytes.constData() + piece), z_size_t(length));
                bytes[c.changedAt] = char(bytes[c.changedAt] + 1);
                if (c.crcKept)
                    keepCrc(bytes, piece, length, before, c.changedAt + 95);
            }
            const QByteArray entry = QByteArray::fromRawData(bytes.constData(), c.finalSize);
            ASSERT_TRUE(writer.addData(entry, QStringLiteral("db.bin"), pool, &ahead).ok());
            ASSERT_TRUE(writer.commit().ok());
        }
        int code = -1;
        run(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}, &code);
        EXPECT_EQ(code, 0);
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("db.bin")});
        p.waitForFinished(30000);
        EXPECT_TRUE(p.readAllStandardOutput() == bytes.left(c.finalSize));
    }
}

// The bytes pieces were deflated ahead from may go as soon as the entry is added, whether the
// pieces are taken or not (an entry small enough to be deflated whole takes none): a piece still
// reading them then would read a file no longer mapped.
TEST(ZipWriter, BytesDeflatedAheadMayGoOnceTheEntryIsAdded)
{
    QTemporaryDir dir;
    constexpr qsizetype kSize = 12 << 20;
    QFile file(dir.filePath(QStringLiteral("db.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kSize; ++i)
        bytes[i] = char((i * 31 + i / 977) % 241);
    ASSERT_EQ(file.write(bytes), kSize);
    ASSERT_TRUE(file.flush());
    for (const qsizetype entrySize : {qsizetype(1000), kSize}) {
        SCOPED_TRACE(entrySize);
        uchar *mapped = file.map(0, kSize);
        ASSERT_TRUE(mapped);
        const QString zip = dir.filePath(QStringLiteral("%1.zip").arg(entrySize));
        {
            ThreadPool pool(1, "zip test");
            ZipWriter writer(zip, 1);
            ZipDeflateAhead ahead(pool, 1);
            ahead.start(reinterpret_cast<const char *>(mapped), 4096, kSize);
            const QByteArray entry = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), entrySize);
            ASSERT_TRUE(writer.addData(entry, QStringLiteral("db.bin"), pool, &ahead).ok());
            file.unmap(mapped);
            ASSERT_TRUE(writer.commit().ok());
        }
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("db.bin")});
        p.waitForFinished(30000);
        EXPECT_TRUE(p.readAllStandardOutput() == bytes.left(entrySize));
    }
}
