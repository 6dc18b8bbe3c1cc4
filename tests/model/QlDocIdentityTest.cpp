// SPDX-License-Identifier: AGPL-3.0-or-later
// Document identity checked against an independent computation: coreutils' md5sum over
// head/tail/dd slices of the same file, on the corpus documents and on generated files at every
// size where the reading rule changes. Also the digest helpers and identity comparison.
#include <model/QlDocIdentity.h>

#include <TestSupport.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using D = QlDocIdentity;

// md5sum of what a shell pipeline writes; "$1" is the file, "$2".. further arguments.
QString shellMd5(const QString &pipeline, const QStringList &args)
{
    // Runs the pipeline in a separate process, so the expected digest shares no code with the
    // class under test.
    QProcess p;
    // The second "sh" fills $0, so args start at $1. Paths travel as arguments and are never
    // pasted into the script, which keeps a name with spaces in one piece.
    p.start(QStringLiteral("sh"),
            QStringList{QStringLiteral("-c"), pipeline + QStringLiteral(" | md5sum"),
                        QStringLiteral("sh")} +
                args);
    // The marker text can't equal a hex digest, so a failed or timed out shell shows up as a
    // mismatch in the caller.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<shell failed>");
    // md5sum prints the digest, spaces and then a file name; the part before the first space is
    // the digest.
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

// The identity as coreutils computes it: the head part digests the whole file below 65,536
// bytes and the first 61,440 bytes from there on; above 65,536 bytes the tail part digests the
// last 8,192 bytes followed by 8,192 bytes from half the length minus 4,096.
QString independentIdentity(const QString &path)
{
    const qint64 length = QFileInfo(path).size();
    // Reading in 4,096-byte chunks explains the jump: the sixteenth chunk would bring the total to
    // 65,536, which is no longer below the limit, so the head stops after fifteen chunks, or
    // 61,440 bytes.
    const qint64 headBytes = length >= 65536 ? 61440 : length;
    const QString head =
        shellMd5(QStringLiteral("head -c \"$2\" \"$1\""), {path, QString::number(headBytes)});
    // The boundary itself has no tail part. A file of exactly 65,536 bytes already has the
    // shortened head but still repeats it as its second half.
    if (length <= 65536)
        return head + head;
    // The end of the file must come first and the middle second, since a digest depends on byte
    // order. The two iflag values make dd count bytes instead of blocks. For 65,537 bytes the
    // halved length rounds down to 32,768, so the middle slice starts at 28,672.
    const QString tail = shellMd5(
        QStringLiteral("{ tail -c 8192 \"$1\"; dd if=\"$1\" bs=4096 iflag=skip_bytes,count_bytes "
                       "skip=\"$2\" count=8192 status=none; }"),
        {path, QString::number(length / 2 - 4096)});
    return head + tail;
}

// Bytes that differ at every offset, so a slice taken from the wrong place shows.
QByteArray patterned(qint64 size)
{
    // The buffer starts without defined contents; the loop writes each byte.
    QByteArray data(size, Qt::Uninitialized);
    // A fixed seed makes every run produce the same data, and makes a shorter result a prefix of a
    // longer one. The seed must not be zero, because shifts and xors would then give zeros only.
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x & 0xFF);
    }
    return data;
}

class GeneratedFile : public testing::TestWithParam<qint64>
{
};

TEST_P(GeneratedFile, IdentityMatchesCoreutils)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The space in the name also checks that the shell helper quotes its arguments properly.
    const QString path = dir.filePath(QStringLiteral("doc with space.pdf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(patterned(GetParam())), GetParam());
    // Closing flushes buffered bytes to disk. Without it, the shell and the code under test could
    // read a shorter file.
    f.close();

    const QString identity = D::BookMd5FromPath(path);
    // Two MD5 digests of 32 hex characters each: head, then tail.
    EXPECT_EQ(identity.size(), 64);
    EXPECT_TRUE(D::isDocIdentity(identity));
    EXPECT_EQ(identity, independentIdentity(path));
}

// The sizes sit on both sides of the chunk size, the head length and the 65,536-byte limit. Odd
// sizes check the rounding of the middle: 100,001 halves to 50,000, so its slice starts at 45,904.
INSTANTIATE_TEST_SUITE_P(DocIdentity, GeneratedFile,
                         testing::Values(0, 1, 4095, 4096, 10000, 61439, 61440, 61441, 65535, 65536,
                                         65537, 65538, 77825, 100001, 1048576),
                         [](const auto &info) { return "size" + std::to_string(info.param); });

TEST(DocIdentity, EmptyFileIsTheEmptyDigestTwice)
{
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    // With nothing to read, the head is the MD5 of no bytes, and the second half repeats it as for
    // any file without a tail part.
    EXPECT_EQ(D::BookMd5FromFileHandle(empty),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427ed41d8cd98f00b204e9800998ecf8427e"));
}

TEST(DocIdentity, CorpusDocumentsMatchCoreutils)
{
    const QDir corpus(testsupport::corpusPath(QString()));
    QStringList files;
    for (const QString &sub : {QStringLiteral("pdf"), QStringLiteral("epub")}) {
        const QDir d(corpus.filePath(sub));
        for (const QString &name : d.entryList(QDir::Files))
            files << d.filePath(name);
    }
    // An empty list would let the loop below pass without checking a single document.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &path : files) {
        SCOPED_TRACE(qPrintable(path));
        const QString identity = D::BookMd5FromPath(path);
        EXPECT_EQ(identity, independentIdentity(path));
        // The short identity is the head part alone.
        EXPECT_EQ(identity.left(32), D::FileMD5HashCreateWithPath(path, 0, D::HeadLimit));
    }
}

TEST(DocIdentity, UnreadablePathsGiveNoIdentity)
{
    // isNull is stricter than isEmpty: a failure has to give a null string, and not the digest of
    // an empty file, which is a valid identity.
    EXPECT_TRUE(D::BookMd5FromPath(QString()).isNull());
    EXPECT_TRUE(D::BookMd5FromPath(QStringLiteral("/nonexistent/doc.pdf")).isNull());
    EXPECT_TRUE(
        D::FileMD5HashCreateWithPath(QStringLiteral("/nonexistent/doc.pdf"), 0, 10).isNull());
}

struct HeadCase
{
    const char *name;
    // Bytes read per step; 0 selects 4,096.
    qint64 chunk;
    // A chunk counts only if the total including it stays below this number, so reaching the limit
    // exactly already leaves the chunk out.
    qint64 limit;
    qint64 digestedBytes; // of a 10,000-byte file
};

// Rows print by name in test listings.
void PrintTo(const HeadCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeadDigest : public testing::TestWithParam<HeadCase>
{
};

TEST_P(HeadDigest, CountsOnlyChunksBelowTheLimit)
{
    const HeadCase &c = GetParam();
    QByteArray data = patterned(10000);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(D::FileMD5HashCreateWithFileHandle(buffer, c.chunk, c.limit),
              D::dataMD5(data.left(c.digestedBytes)));
}

// With chunks of 1,000 the fifth would reach 5,000, so 4,000 bytes count. With chunks of 3,000 the
// second would reach 6,000, which leaves 3,000. In the third row two chunks make 8,192 and the
// rest of the file reaches the limit of 10,000. With a limit of 100 even the first chunk is too
// much, and the result is the digest of no bytes.
INSTANTIATE_TEST_SUITE_P(DocIdentity, HeadDigest,
                         testing::Values(HeadCase{"chunkHitsLimitExactly", 1000, 5000, 4000},
                                         HeadCase{"chunkCrossesLimit", 3000, 5000, 3000},
                                         HeadCase{"zeroChunkMeans4096", 0, 10000, 8192},
                                         HeadCase{"limitBeyondFile", 4096, 65536, 10000},
                                         HeadCase{"limitBelowFirstChunk", 4096, 100, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Digests, ByteHashAndRawDigest)
{
    EXPECT_EQ(D::dataMD5(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(D::dataMD5("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(D::md5Data(QByteArray("abc")).toHex(),
              QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    // A string digests its UTF-8 bytes, not UTF-16.
    const QString accented = QStringLiteral("é");
    EXPECT_EQ(D::md5Data(accented), D::md5Data(QByteArray("\xc3\xa9")));
    // md5Data returns the 16 raw bytes, while dataMD5 returns the same kind of digest as 32 hex
    // characters.
    EXPECT_EQ(D::md5Data(accented).size(), 16);
    EXPECT_EQ(D::dataWithStringEncoding(accented, QStringConverter::Utf8), QByteArray("\xc3\xa9"));
    EXPECT_EQ(D::dataWithStringEncoding(accented, QStringConverter::Latin1), QByteArray("\xe9"));
}

struct CompareCase
{
    const char *name;
    QString a;
    QString b;
    bool equal;
};

// Rows print by name in test listings.
void PrintTo(const CompareCase &c, std::ostream *os)
{
    *os << c.name;
}

class IdentityCompare : public testing::TestWithParam<CompareCase>
{
};

TEST_P(IdentityCompare, UsesTheCommonLengthOfAtLeast32)
{
    const CompareCase &c = GetParam();
    EXPECT_EQ(D::isEqualToMd5(c.a, c.b), c.equal);
    // Swapping the arguments must not matter, whichever of the two is the shorter.
    EXPECT_EQ(D::isEqualToMd5(c.b, c.a), c.equal);
}

// The two halves differ, so comparing a short identity with the wrong half would fail.
const QString kFull =
    QStringLiteral("0123456789abcdef0123456789abcdeffedcba9876543210fedcba9876543210");

// The shorter text sets how much is compared: 40 characters against 64 compares 40. Below 32 the
// answer is false even for a true prefix, and so two empty strings are not equal. Changing the
// final 0 to f shows that all 64 characters count when both sides have them.
INSTANTIATE_TEST_SUITE_P(
    DocIdentity, IdentityCompare,
    testing::Values(CompareCase{"shortAgainstFull", kFull.left(32), kFull, true},
                    CompareCase{"fullAgainstItself", kFull, kFull, true},
                    CompareCase{"fortyCharacterPrefix", kFull.left(40), kFull, true},
                    CompareCase{"thirtyOneCharacters", kFull.left(31), kFull, false},
                    CompareCase{"bothEmpty", QString(), QString(), false},
                    CompareCase{"lastCharacterDiffers", kFull, kFull.left(63) + 'f', false},
                    CompareCase{"caseMatters", kFull.left(32).toUpper(), kFull, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ShapeCase
{
    const char *name;
    QString text;
    // True for exactly 32 characters of lower-case hex.
    bool byteHash;
    // True for 32 or 64 characters, so each byte hash also passes as an identity, but not the
    // other way round.
    bool identity;
};

// Rows print by name in test listings.
void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

class IdentifierShape : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(IdentifierShape, AcceptsOnlyLowerCaseHex)
{
    const ShapeCase &c = GetParam();
    EXPECT_EQ(D::isByteHash(c.text), c.byteHash);
    EXPECT_EQ(D::isDocIdentity(c.text), c.identity);
}

// "slashInside" has the right length of 32, so only its last character can cause the refusal.
// "tooLong" is pure hex, but 33 characters is neither accepted length; the shape check is stricter
// here than the comparison, which takes a 40-character prefix.
INSTANTIATE_TEST_SUITE_P(
    DocIdentity, IdentifierShape,
    testing::Values(ShapeCase{"mediaHash", kFull.left(32), true, true},
                    ShapeCase{"fullIdentity", kFull, false, true},
                    ShapeCase{"upperCase", kFull.left(32).toUpper(), false, false},
                    ShapeCase{"pathTraversal", QStringLiteral("../../../../etc/passwd0123456789ab"),
                              false, false},
                    ShapeCase{"slashInside", kFull.left(31) + '/', false, false},
                    ShapeCase{"tooLong", kFull.left(33), false, false},
                    ShapeCase{"empty", QString(), false, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
