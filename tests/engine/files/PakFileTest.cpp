// SPDX-License-Identifier: AGPL-3.0-or-later
// Pak resource packs: a writer in this test builds packs in the documented big-endian layout
// (LZO1X-compressed and stored entries, buckets with collision lists), and the file front end
// reads them back under their mount prefix.
#include <engine/files/QzFile.h>
#include <engine/files/QzMemPak.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds resource packs in memory, writes them to a temporary directory, mounts them with
// qz_CreatePakFile and compares what qz_Fopen and qz_Fread deliver with the original content.
// buildPak places entries with the engine's own CPackLayer hashes, so the hash cases with fixed
// expected values come first: without them, a changed hash would alter writer and reader alike and
// go unnoticed. A pack has to be written before it is mounted, and mounted before its entries are
// opened. Mounted packs outlive a single test, so the fixture closes them after each one.
struct HashCase {
    const char *name;
    const char *text;
    uint32_t hashA;
    uint32_t hashB;
};

class PakNameHashes : public testing::TestWithParam<HashCase> {};

// In the signed-byte row -23 is 0xffffffe9 as 32 bits. HashA loses the top bit, giving 0x7fffffe9.
// HashB takes the top nibble, shifts it down by 24 to 0xf0, folds it into the low byte (0xe9 ^
// 0xf0 = 0x19) and clears it, giving 0x0fffff19.
TEST_P(PakNameHashes, MatchTheFormat)
{
    const HashCase &c = GetParam();
    EXPECT_EQ(CPackLayer::HashA(c.text), c.hashA);
    EXPECT_EQ(CPackLayer::HashB(c.text), c.hashB);
}

// "ab" is 97 * 131 + 98 and (97 << 4) + 98; a byte above 0x7f counts as negative (0xe9 is
// -23, which also sets the ELF hash's high nibble and folds it); eight letters overflow both.
INSTANTIATE_TEST_SUITE_P(Pak, PakNameHashes, testing::Values(
    HashCase{"empty", "", 0, 0},
    HashCase{"twoLetters", "ab", 12805, 1650},
    HashCase{"signedByte", "\xe9", 0x7fffffe9u, 0x0fffff19u},
    HashCase{"elfFold", "abcdefgh", 0x17155b34u, 0x089abaa8u}),
    [](const auto &info) { return std::string(info.param.name); });

// buildPak hashes the name exactly as given here, so it has to be in the stored form already; a
// request is brought to that form by the lookup.
struct PakEntrySpec {
    std::string name;      // as stored: lower case, backslashes
    std::string content;
    bool compress;
};

// Stores the most significant byte first: 0x12345678 becomes 12 34 56 78. It overwrites in place
// and does not grow the vector, so four bytes must already exist at the offset.
void putDword(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

// The library is initialised once, on the first call. EXPECT_* is used because ASSERT_* cannot
// appear in a function that returns a value.
std::string lzoCompress(const std::string &in)
{
    static bool ready = lzo_init() == LZO_E_OK;
    EXPECT_TRUE(ready);
    // Room for data that does not shrink: LZO1X can enlarge its input by up to a sixteenth plus 67
    // bytes, so 3000 bytes get a buffer of 3254. outLength then holds the length actually
    // produced.
    std::vector<uint8_t> out(in.size() + in.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint outLength = out.size();
    EXPECT_EQ(lzo1x_1_compress(reinterpret_cast<const uint8_t *>(in.data()), in.size(),
                               out.data(), &outLength, work.data()),
              LZO_E_OK);
    return std::string(reinterpret_cast<const char *>(out.data()), outLength);
}

// Lays a pak out: header, bucketCount buckets, collision lists, then the data.
std::vector<uint8_t> buildPak(const std::vector<PakEntrySpec> &entries, uint32_t bucketCount)
{
    const size_t tableOffset = 80;
    // Holds entry indexes in input order. The first index of a bucket is written into the bucket
    // itself, the later ones go to its collision list.
    std::vector<std::vector<size_t>> buckets(bucketCount);
    for (size_t i = 0; i < entries.size(); ++i)
        buckets[CPackLayer::HashA(entries[i].name.c_str()) % bucketCount].push_back(i);

    std::vector<size_t> listOffset(bucketCount, 0);   // relative to the table
    // Buckets and list entries take 32 bytes each, and the lists follow the buckets. With one
    // bucket and three entries the list starts at 32 and ends at 96, so the data base is 80 + 96 +
    // 16 = 192.
    size_t next = bucketCount * 32;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        if (buckets[b].size() > 1) {
            listOffset[b] = next;
            next += (buckets[b].size() - 1) * 32;
        }
    }
    const size_t dataBase = tableOffset + next + 16;   // a gap: offsets are relative to it

    std::vector<std::string> stored;
    for (const PakEntrySpec &e : entries)
        stored.push_back(e.compress ? lzoCompress(e.content) : e.content);

    // Covers everything before the data, zero-filled, so an empty bucket stays all zero. The
    // entries' data is appended behind it.
    std::vector<uint8_t> out(dataBase, 0);
    // Has to come before the three header values, which would otherwise be overwritten.
    std::memset(out.data(), 0xee, 80);   // uninterpreted header bytes
    putDword(out, 8, bucketCount);
    putDword(out, 16, uint32_t(tableOffset));
    putDword(out, 32, uint32_t(dataBase));

    std::vector<size_t> dataOffset;
    for (const std::string &s : stored) {
        // Taken before the padding is appended, hence the extra 8: the first entry's data starts
        // at offset 8 from the data base, not at 0.
        dataOffset.push_back(out.size() - dataBase + 8);
        out.insert(out.end(), 8, 0x55);   // padding before each entry's data
        out.insert(out.end(), s.begin(), s.end());
    }

    // Writes the first 28 bytes of a record: 8 filler bytes, both hashes, the data offset, the
    // plain size and the stored size. For an uncompressed entry the two sizes are equal. Bytes 28
    // to 31 are left alone, since only a bucket with collisions uses them. It reads dataOffset, so
    // the data has to be laid out first.
    auto writeEntry = [&](size_t at, size_t i) {
        std::memset(out.data() + at, 0xee, 8);
        putDword(out, at + 8, CPackLayer::HashA(entries[i].name.c_str()));
        putDword(out, at + 12, CPackLayer::HashB(entries[i].name.c_str()));
        putDword(out, at + 16, uint32_t(dataOffset[i]));
        putDword(out, at + 20, uint32_t(entries[i].content.size()));
        putDword(out, at + 24, uint32_t(stored[i].size()));
    };
    for (uint32_t b = 0; b < bucketCount; ++b) {
        if (buckets[b].empty())
            continue;
        const size_t at = tableOffset + 32 * b;
        writeEntry(at, buckets[b][0]);
        if (buckets[b].size() > 1) {
            // Three bytes of list offset and one byte of count, so a bucket can have at most 255
            // further entries. One bucket with three entries gets 00 00 20 02.
            out[at + 28] = uint8_t(listOffset[b] >> 16);
            out[at + 29] = uint8_t(listOffset[b] >> 8);
            out[at + 30] = uint8_t(listOffset[b]);
            out[at + 31] = uint8_t(buckets[b].size() - 1);
            for (size_t k = 1; k < buckets[b].size(); ++k)
                writeEntry(tableOffset + listOffset[b] + 32 * (k - 1), buckets[b][k]);
        }
    }
    return out;
}

// The i / 13 term shifts the letters as the text goes on. Without it the text would repeat every
// 26 bytes, and a read from a wrong offset could still match; with it the text repeats every 169.
// Different seeds below 26 give different texts.
std::string patterned(size_t n, int seed)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char('a' + (i * 7 + size_t(seed) + i / 13) % 26));
    return s;
}

class PakFiles : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Runs before m_dir is destroyed, so the packs are closed by the time their directory is
    // removed.
    void TearDown() override { qz_CloseAllPakFiles(); }

    std::string path(const std::string &relative) const
    {
        return m_dir.path().toStdString() + "/" + relative;
    }

    // Returns the full path, ready for mounting. A second call with the same name replaces the
    // file, so tests that need several packs pass different names.
    std::string writePak(const std::vector<uint8_t> &bytes, const char *name = "res.pak")
    {
        const std::string p = path(name);
        FILE *f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }

    // The buffer is smaller than most entries, so the position has to carry over between calls:
    // the 25000-byte font entry takes 25 full reads and one that returns 0.
    static std::string readAll(QZFILE *f)
    {
        std::string out;
        char buffer[1000];
        int n;
        while ((n = qz_Fread(buffer, sizeof(buffer), f)) > 0)
            out.append(buffer, size_t(n));
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(PakFiles, CompressedAndStoredEntriesReadBackUnderTheMountPrefix)
{
    // Covers a long run that compresses well, a stored entry, one with no bytes at all, which must
    // still open, and a small compressed one.
    const std::vector<PakEntrySpec> entries = {
        {"fonts\\2070.dat", std::string(20000, 'f') + patterned(5000, 1), true},
        {"docs\\manual.txt", patterned(3000, 2), false},
        {"empty.txt", "", false},
        {"icons\\small.png", patterned(700, 3), true},
    };
    const std::string pak = writePak(buildPak(entries, 8));
    ASSERT_EQ(qz_CreatePakFile(pak.c_str(), path("res").c_str()), 1);   // no trailing separator

    for (const PakEntrySpec &e : entries) {
        // Stored names use backslashes and the request uses forward slashes, so the lookup has to
        // bring both to one form.
        std::string request = path("res/") + e.name;
        for (char &c : request) {
            if (c == '\\')
                c = '/';
        }
        QZFILE *f = qz_Fopen(request.c_str(), "rb");
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(readAll(f), e.content) << e.name;
        qz_Fclose(f);
    }

    // Prefix and names match without regard to ASCII case.
    QZFILE *upper = qz_Fopen(path("RES/Docs/Manual.TXT").c_str(), "rb");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(readAll(upper), entries[1].content);
    qz_Fclose(upper);
}

TEST_F(PakFiles, StoredEntriesSeekWithinTheirOwnBytes)
{
    const std::string content = patterned(4000, 9);
    // Data is laid out in this order, so b.bin has a neighbour on either side and a read that
    // strays would return foreign bytes.
    const std::vector<PakEntrySpec> entries = {
        {"a.bin", patterned(500, 4), false},
        {"b.bin", content, false},
        {"c.bin", patterned(500, 5), false},
    };
    const std::string pak = writePak(buildPak(entries, 2));
    // Here the prefix ends in a separator; both spellings have to mount the same way.
    ASSERT_EQ(qz_CreatePakFile(pak.c_str(), path("res\\").c_str()), 1);

    QZFILE *f = qz_Fopen(path("res/b.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[64];
    ASSERT_EQ(qz_Fseek(f, 1000, 0), 0);
    ASSERT_EQ(qz_Fread(buffer, 10, f), 10);
    EXPECT_EQ(std::string(buffer, 10), content.substr(1000, 10));
    // A positive offset counts back from the end, as with memory files: 4000 - 20 = 3980.
    ASSERT_EQ(qz_Fseek(f, 20, 2), 0);
    EXPECT_EQ(qz_Ftell(f), 3980);
    ASSERT_EQ(qz_Fread(buffer, 64, f), 20);   // never past the entry into its neighbour
    EXPECT_EQ(std::string(buffer, 20), content.substr(3980));

    // Another handle reading the same pak in between does not disturb this one.
    QZFILE *other = qz_Fopen(path("res/a.bin").c_str(), "rb");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(readAll(other), entries[0].content);
    qz_Fclose(other);
    // The last read ended at 4000, so this lands on 3900. Had reading a.bin moved this handle's
    // position, the bytes would differ.
    ASSERT_EQ(qz_Fseek(f, -100, 1), 0);
    ASSERT_EQ(qz_Fread(buffer, 5, f), 5);
    EXPECT_EQ(std::string(buffer, 5), content.substr(3900, 5));
    qz_Fclose(f);
}

TEST_F(PakFiles, HandlesOnOnePakReadCorrectlyFromSeveralThreads)
{
    // Stored entries share the pak's one stream: every chunk must come from its own entry
    // even while other threads move the stream between reads.
    std::vector<PakEntrySpec> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back({"part" + std::to_string(i) + ".bin", patterned(20000, 10 + i), false});
    entries.push_back({"packed.bin", std::string(30000, 'p') + patterned(3000, 20), true});
    // Five entries in three buckets force at least one collision list, so lookups from several
    // threads walk lists too.
    const std::string pak = writePak(buildPak(entries, 3));
    ASSERT_EQ(qz_CreatePakFile(pak.c_str(), path("res").c_str()), 1);

    // Sized before the threads start and not resized afterwards; each thread appends only to its
    // own string, so no lock is needed.
    std::vector<std::string> results(entries.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < entries.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run. A
        // failed open leaves the result empty, which the comparison after the joins then reports.
        threads.emplace_back([&, t] {
            QZFILE *f = qz_Fopen(path("res/" + entries[t].name).c_str(), "rb");
            if (!f)
                return;
            char buffer[97];   // odd chunks: reads rarely line up between threads
            int n;
            while ((n = qz_Fread(buffer, sizeof(buffer), f)) > 0)
                results[t].append(buffer, size_t(n));
            qz_Fclose(f);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t < entries.size(); ++t)
        EXPECT_EQ(results[t], entries[t].content) << entries[t].name;
}

TEST_F(PakFiles, NamesSharingABucketAllOpen)
{
    // One bucket: the bucket holds the first entry, its collision list the others.
    const std::vector<PakEntrySpec> entries = {
        {"one.txt", "first", false},
        {"two.txt", patterned(900, 6), true},
        {"three.txt", "third", false},
    };
    const std::string pak = writePak(buildPak(entries, 1));
    ASSERT_EQ(qz_CreatePakFile(pak.c_str(), path("res").c_str()), 1);
    for (const PakEntrySpec &e : entries) {
        QZFILE *f = qz_Fopen(path("res/" + e.name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(readAll(f), e.content);
        qz_Fclose(f);
    }
    // This name falls into the same bucket, so the lookup goes through the whole list and must end
    // without a match.
    EXPECT_EQ(qz_Fopen(path("res/four.txt").c_str(), "rb"), nullptr);
}

TEST_F(PakFiles, EntriesStandInOnlyForMissingDiskFilesAndOnlyForPlainReads)
{
    const std::vector<PakEntrySpec> entries = {{"page.txt", "from pak", false}};
    const std::string pak = writePak(buildPak(entries, 4));
    ASSERT_EQ(qz_CreatePakFile(pak.c_str(), path("res").c_str()), 1);

    // Update modes go to the disk, where neither the file nor its directory exists yet.
    EXPECT_EQ(qz_Fopen(path("res/page.txt").c_str(), "r+"), nullptr);
    QZFILE *f = qz_Fopen(path("res/page.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qz_Fwrite("x", 1, f), 0);   // read-only
    qz_Fclose(f);

    // Until now res was only a mount prefix. Once a disk file exists under the same path it is
    // served instead, although the pack is still mounted.
    ASSERT_EQ(::mkdir(path("res").c_str(), 0700), 0);
    FILE *disk = std::fopen(path("res/page.txt").c_str(), "wb");
    std::fputs("from disk", disk);
    std::fclose(disk);
    f = qz_Fopen(path("res/page.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "from disk");
    qz_Fclose(f);
}

TEST_F(PakFiles, DamagedPaksFailCleanly)
{
    std::vector<PakEntrySpec> entries = {
        {"good.txt", patterned(2000, 7), true},
        {"bad.txt", patterned(2000, 8), true},
    };
    std::vector<uint8_t> bytes = buildPak(entries, 4);
    // Corrupt the middle of the last entry's compressed data.
    const size_t tail = bytes.size() - 20;
    for (size_t i = tail; i < tail + 8; ++i)
        bytes[i] ^= 0xff;
    // Mounting succeeds despite the damage; the fault shows only when the entry is opened, which
    // gives a null handle and not a short read.
    ASSERT_EQ(qz_CreatePakFile(writePak(bytes).c_str(), path("res").c_str()), 1);
    QZFILE *good = qz_Fopen(path("res/good.txt").c_str(), "rb");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(readAll(good), entries[0].content);
    qz_Fclose(good);
    EXPECT_EQ(qz_Fopen(path("res/bad.txt").c_str(), "rb"), nullptr);

    // A header announcing no buckets, and a pak shorter than its header.
    std::vector<uint8_t> noTable(bytes.begin(), bytes.end());
    // With no buckets there is nothing to take the hash modulo, so the lookup has to give up
    // before dividing. The mount itself still succeeds.
    putDword(noTable, 8, 0);
    ASSERT_EQ(qz_CreatePakFile(writePak(noTable, "empty.pak").c_str(), path("other").c_str()), 1);
    EXPECT_EQ(qz_Fopen(path("other/good.txt").c_str(), "rb"), nullptr);
    // Keeps 40 of the 80 header bytes; unlike the pack without buckets, this one is refused at
    // mounting, as is a missing file.
    std::vector<uint8_t> shortPak(bytes.begin(), bytes.begin() + 40);
    EXPECT_EQ(qz_CreatePakFile(writePak(shortPak, "short.pak").c_str(), path("x").c_str()), 0);
    EXPECT_EQ(qz_CreatePakFile(path("missing.pak").c_str(), path("y").c_str()), 0);
}

} // namespace
