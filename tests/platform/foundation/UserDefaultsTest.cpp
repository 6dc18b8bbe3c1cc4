// SPDX-License-Identifier: AGPL-3.0-or-later
// User defaults: unset keys read as 0/NO/nil, values keep their types across a restart,
// registered defaults answer without being written, a damaged file is kept aside, and two
// writers of one file both keep their keys.
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <TestSupport.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

// GoogleTest builds a new fixture for each test, so each has an empty folder of its own, deleted
// afterwards. Instances made on path() within one test share one file: that is how the tests play
// a restart (one after another) or two writers (side by side).
class UserDefaultsTest : public testing::Test
{
protected:
    // Only builds the name; the file does not exist until something writes it.
    QString path() const { return m_dir.filePath(QStringLiteral("app.defaults")); }
    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsTest, UnsetKeysReadAsZeroNoNil)
{
    UserDefaults d(path());
    const QString k = QStringLiteral("quillon_never");
    EXPECT_FALSE(d.objectForKey(k).isValid());
    EXPECT_FALSE(d.boolForKey(k));
    EXPECT_EQ(d.integerForKey(k), 0);
    EXPECT_EQ(d.doubleForKey(k), 0.0);
    // Null, not merely empty: a caller can tell an unset key from a stored empty string.
    EXPECT_TRUE(d.stringForKey(k).isNull());
    EXPECT_TRUE(d.dataForKey(k).isNull());
    EXPECT_TRUE(d.arrayForKey(k).isEmpty());
    EXPECT_TRUE(d.dictionaryForKey(k).isEmpty());
}

struct StoredCase
{
    // Becomes part of the test's name, so it must be unique in its list and hold only characters
    // GoogleTest accepts there.
    const char *name;
    // A function, so the value is built when the test runs rather than when the parameter list is.
    std::function<QVariant()> make;
};

class UserDefaultsTypes : public UserDefaultsTest, public testing::WithParamInterface<StoredCase>
{
};

TEST_P(UserDefaultsTypes, KeepTheirTypeAcrossARestart)
{
    const QVariant value = GetParam().make();
    // What the value looks like after one trip through the archive format. Comparing with this,
    // not with the value as made, allows for types the format folds into one.
    const QVariant canonical = *Archive::decode(Archive::encode(value));
    {
        // The scope ends this instance before the next one opens the file, so what is read back
        // can come only from disk.
        UserDefaults d(path());
        d.setObjectForKey(value, QStringLiteral("k"));
        // The type is already the archive's before anything is saved, so callers see the same type
        // before and after a restart.
        EXPECT_EQ(d.objectForKey(QStringLiteral("k")).metaType(), canonical.metaType());
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(path());
    const QVariant back = again.objectForKey(QStringLiteral("k"));
    // Checked apart from the value because QVariant's == converts between numbers: an int 1 equals
    // a double 1.0.
    EXPECT_EQ(back.metaType(), canonical.metaType()) << back.metaType().name();
    EXPECT_EQ(back, canonical);
}

// Values picked for what a careless format would lose: 1 << 40 does not fit in 32 bits, and the
// data starts with a zero byte, hence its explicit length of 7.
INSTANTIATE_TEST_SUITE_P(
    Values, UserDefaultsTypes,
    testing::Values(
        StoredCase{"boolYes", [] { return QVariant(true); }},
        StoredCase{"boolNo", [] { return QVariant(false); }},
        StoredCase{"integer", [] { return QVariant(qlonglong(1) << 40); }},
        StoredCase{"double", [] { return QVariant(0.25); }},
        StoredCase{"string", [] { return QVariant(QStringLiteral("$$$Folders")); }},
        StoredCase{"data", [] { return QVariant(QByteArray("\0bplist", 7)); }},
        StoredCase{"date", [] { return QVariant(QDateTime::fromMSecsSinceEpoch(1e12, Qt::UTC)); }},
        StoredCase{"arrayOfIntegers",
                   [] {
                       return QVariant(QVariantList{0, 1, 2, 3});
                   }},
        StoredCase{"nestedDictionary",
                   [] {
                       return QVariant(QVariantMap{
                           {"TopicStatusMap", QVariantMap{{"id1", QVariantList{true}}}}});
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// One stored value and what each typed getter must make of it.
struct ReadAsCase
{
    const char *name;
    std::function<QVariant()> stored;
    bool asBool;
    qlonglong asInteger;
    const char *asString; // nullptr: a null string
};

class UserDefaultsReadAs : public UserDefaultsTest, public testing::WithParamInterface<ReadAsCase>
{
};

TEST_P(UserDefaultsReadAs, TypedGettersConvertLikeNumbers)
{
    const ReadAsCase &c = GetParam();
    UserDefaults d(path());
    d.setObjectForKey(c.stored(), QStringLiteral("k"));
    EXPECT_EQ(d.boolForKey(QStringLiteral("k")), c.asBool);
    EXPECT_EQ(d.integerForKey(QStringLiteral("k")), c.asInteger);
    if (c.asString)
        EXPECT_EQ(d.stringForKey(QStringLiteral("k")), QString::fromUtf8(c.asString));
    else
        EXPECT_TRUE(d.stringForKey(QStringLiteral("k")).isNull());
}

// Any nonzero number is true, -3 and 2.75 included. Integers drop the fraction (2.75 gives 2), and
// 1e300, beyond 64 bits, gives 0. Strings follow rules of their own: "YES" is true yet 0 as an
// integer, "12" is true and 12, "no" is false. A boolean has no string form, and an array converts
// to nothing.
INSTANTIATE_TEST_SUITE_P(
    Conversions, UserDefaultsReadAs,
    testing::Values(
        ReadAsCase{"boolYes", [] { return QVariant(true); }, true, 1, nullptr},
        ReadAsCase{"zero", [] { return QVariant(0); }, false, 0, "0"},
        ReadAsCase{"negative", [] { return QVariant(-3); }, true, -3, "-3"},
        ReadAsCase{"fraction", [] { return QVariant(2.75); }, true, 2, "2.75"},
        ReadAsCase{"hugeDouble", [] { return QVariant(1e300); }, true, 0, "1e+300"},
        ReadAsCase{"stringYes", [] { return QVariant(QStringLiteral("YES")); }, true, 0, "YES"},
        ReadAsCase{"numericString", [] { return QVariant(QStringLiteral("12")); }, true, 12, "12"},
        ReadAsCase{"wordString", [] { return QVariant(QStringLiteral("no")); }, false, 0, "no"},
        ReadAsCase{"array", [] { return QVariant(QVariantList{1}); }, false, 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerButAreNeverWritten)
{
    {
        UserDefaults d(path());
        // Registered values sit beneath the set ones: count reads 4, then 9 once set, then 4 again
        // when the set value is removed.
        d.registerDefaults({{"quillon_hidelinks", true}, {"quillon_count", 4}});
        EXPECT_TRUE(d.boolForKey(QStringLiteral("quillon_hidelinks")));
        d.setIntegerForKey(9, QStringLiteral("quillon_count"));
        EXPECT_EQ(d.integerForKey(QStringLiteral("quillon_count")), 9);
        d.removeObjectForKey(QStringLiteral("quillon_count"));
        EXPECT_EQ(d.integerForKey(QStringLiteral("quillon_count")),
                  4); // back to the registered value
        // Setters take the value first and the key second: this stores "x" under the key "other",
        // as the last check reads it.
        d.setStringForKey(QStringLiteral("x"), QStringLiteral("other"));
        ASSERT_TRUE(d.synchronize());
    }
    // Registers nothing, so a registered value that had been saved would show here. The key
    // "other" proves that the file was written at all.
    UserDefaults again(path());
    EXPECT_FALSE(again.objectForKey(QStringLiteral("quillon_hidelinks")).isValid());
    EXPECT_FALSE(again.objectForKey(QStringLiteral("quillon_count")).isValid());
    EXPECT_EQ(again.stringForKey(QStringLiteral("other")), QStringLiteral("x"));
}

TEST_F(UserDefaultsTest, RemovalAndNilReachTheFile)
{
    {
        UserDefaults d(path());
        d.setObjectForKey(1, QStringLiteral("a"));
        d.setObjectForKey(2, QStringLiteral("b"));
        // Both keys must be in the file first; otherwise the removals below would only cancel
        // unsaved changes.
        ASSERT_TRUE(d.synchronize());
        d.removeObjectForKey(QStringLiteral("a"));
        // Setting an invalid QVariant removes the key.
        d.setObjectForKey(QVariant(), QStringLiteral("b"));
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(path());
    EXPECT_TRUE(again.dictionaryRepresentation().isEmpty());
}

TEST_F(UserDefaultsTest, ValuesWithoutAnArchiveFormAreRefused)
{
    UserDefaults d(path());
    d.setObjectForKey(QStringLiteral("kept"), QStringLiteral("k"));
    // QUrl has no archive form. The call changes nothing, unlike an invalid QVariant, which would
    // have removed the key.
    d.setObjectForKey(QUrl(QStringLiteral("file:///x")), QStringLiteral("k"));
    EXPECT_EQ(d.stringForKey(QStringLiteral("k")), QStringLiteral("kept"));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndDefaultsAreUsed)
{
    {
        // The scope closes the file, and so flushes the junk, before UserDefaults opens it.
        QFile junk(path());
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("[General]\nnot=ours\n");
    }
    UserDefaults d(path());
    d.registerDefaults({{"k", 7}});
    EXPECT_EQ(d.integerForKey(QStringLiteral("k")), 7);

    // The suffix varies, hence the pattern. Exactly one copy must exist, holding the old bytes
    // unchanged.
    const QStringList aside =
        QDir(m_dir.path()).entryList({QStringLiteral("app.defaults.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(m_dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[General]\nnot=ours\n"));

    // The original name is usable again after the move. 8 differs from the registered 7, so the
    // value read must be the stored one.
    d.setIntegerForKey(8, QStringLiteral("k"));
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(path()).integerForKey(QStringLiteral("k")), 8);
}

TEST_F(UserDefaultsTest, TwoWritersAlternatingKeepBothKeys)
{
    // Both are opened before either writes. An instance that saved its whole view of the file,
    // rather than its own changes, would wipe or turn back the other's key.
    UserDefaults first(path());
    UserDefaults second(path());
    for (int i = 1; i <= 10; ++i) {
        first.setIntegerForKey(i, QStringLiteral("quillon_saved_weburls_a"));
        ASSERT_TRUE(first.synchronize());
        second.setIntegerForKey(100 + i, QStringLiteral("quillon_saved_weburls_b"));
        ASSERT_TRUE(second.synchronize());
    }
    UserDefaults reader(path());
    EXPECT_EQ(reader.integerForKey(QStringLiteral("quillon_saved_weburls_a")), 10);
    EXPECT_EQ(reader.integerForKey(QStringLiteral("quillon_saved_weburls_b")), 110);
    // synchronize() also takes in what the other writer stored.
    ASSERT_TRUE(first.synchronize());
    // The last round's synchronize() of this instance ran before 110 was stored, so it could have
    // seen 109 at most.
    EXPECT_EQ(first.integerForKey(QStringLiteral("quillon_saved_weburls_b")), 110);
}

// A read-modify-write of one key starts from what the file holds, not from what this instance
// read earlier, and carries this instance's pending keys with it.
TEST_F(UserDefaultsTest, UpdateStartsFromTheFileAndKeepsPendingKeys)
{
    UserDefaults stale(path());
    UserDefaults other(path());
    other.setIntegerForKey(5, QStringLiteral("count"));
    ASSERT_TRUE(other.synchronize());
    stale.setStringForKey(QStringLiteral("mine"), QStringLiteral("pending"));
    // The callback must be given the 5 from the file and return 6. An unset value would convert to
    // 0 and give 1.
    ASSERT_TRUE(stale.updateObjectForKey(QStringLiteral("count"), [](const QVariant &stored) {
        return QVariant(stored.toLongLong() + 1);
    }));
    EXPECT_EQ(stale.integerForKey(QStringLiteral("count")), 6);
    UserDefaults reader(path());
    EXPECT_EQ(reader.integerForKey(QStringLiteral("count")), 6);
    // The pending key reached the file through the update alone; synchronize() was not called on
    // that instance.
    EXPECT_EQ(reader.stringForKey(QStringLiteral("pending")), QStringLiteral("mine"));
    // An invalid answer removes the key.
    ASSERT_TRUE(other.updateObjectForKey(QStringLiteral("count"), [](const QVariant &) { return QVariant(); }));
    EXPECT_FALSE(UserDefaults(path()).objectForKey(QStringLiteral("count")).isValid());
}

TEST_F(UserDefaultsTest, ConcurrentWritersOnTwoThreadsKeepBothKeys)
{
    // The key is captured by copy, since the string passed in is a temporary that is gone before
    // the thread runs.
    auto writer = [this](const QString &key) {
        return QThread::create([this, key] {
            // One instance per thread: the two threads share only the file.
            UserDefaults d(path());
            for (int i = 1; i <= 25; ++i) {
                d.setIntegerForKey(i, key);
                // A new key each round (a1, a2 up to a25) keeps a trace of it. The plain counter
                // would hide a lost round, because the next one overwrites it.
                d.setIntegerForKey(i, key + QString::number(i));
                d.synchronize();
            }
        });
    };
    std::unique_ptr<QThread> a(writer(QStringLiteral("a")));
    std::unique_ptr<QThread> b(writer(QStringLiteral("b")));
    a->start();
    b->start();
    // Both threads must have ended before the file is read, and before the fixture they take the
    // path from goes away.
    ASSERT_TRUE(a->wait());
    ASSERT_TRUE(b->wait());
    UserDefaults reader(path());
    EXPECT_EQ(reader.integerForKey(QStringLiteral("a")), 25);
    EXPECT_EQ(reader.integerForKey(QStringLiteral("b")), 25);
    for (int i = 1; i <= 25; ++i) {
        EXPECT_EQ(reader.integerForKey(QStringLiteral("a%1").arg(i)), i);
        EXPECT_EQ(reader.integerForKey(QStringLiteral("b%1").arg(i)), i);
    }
}

TEST_F(UserDefaultsTest, ChangesReachTheFileWithoutAnExplicitSynchronize)
{
    UserDefaults d(path());
    d.setBoolForKey(true, QStringLiteral("quillon_enablespotlight"));
    // qWaitFor runs the event loop between tries, which a delayed save may need. The check reads
    // the file itself, since another look at d would show the value even if unsaved. A file not
    // there yet counts as a failed try.
    EXPECT_TRUE(QTest::qWaitFor([this] {
        Result<QVariant> onDisk = Archive::readFile(path());
        return onDisk && onDisk->toMap().value(QStringLiteral("quillon_enablespotlight")).toBool();
    }));
}

TEST(UserDefaultsFiles, SuitesLiveUnderTheConfigFolder)
{
    const QString config = QDir(testsupport::homePath()).filePath(QStringLiteral("config"));
    // The added slash keeps a sibling folder whose name merely starts with "config" from matching.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->filePath().startsWith(config + u'/'));
    // The "group." prefix is dropped and ".defaults" appended.
    EXPECT_EQ(UserDefaults::suitePath(QStringLiteral("group.TQ7WX4N2KD.ambrel.corvanelle")),
              config + QStringLiteral("/TQ7WX4N2KD.ambrel.corvanelle.defaults"));
    // A suite name cannot lead outside the folder.
    const QString hostile = UserDefaults::suitePath(QStringLiteral("group.../../evil"));
    // An exact match: any folder part left from the name would show in the path.
    EXPECT_EQ(QFileInfo(hostile).absolutePath(), config);
    // Asking twice for one suite gives the same instance, so its users see each other's changes at
    // once.
    EXPECT_EQ(UserDefaults::suite(QStringLiteral("group.x")),
              UserDefaults::suite(QStringLiteral("group.x")));
    EXPECT_NE(UserDefaults::suite(QStringLiteral("group.x")), UserDefaults::standardUserDefaults());
}

} // namespace
