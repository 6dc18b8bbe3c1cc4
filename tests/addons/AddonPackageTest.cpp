// SPDX-License-Identifier: AGPL-3.0-or-later
// Packages, digests and signatures, without a window.
#include "AddonKit.h"

#include <addons/AddonPackage.h>
#include <app/AddonLoader.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace addons;

namespace {

// Checks how add-on folders are signed, verified, digested and unpacked, using real files in a
// temporary directory and no window. The fixture makes two key pairs and can build a signed folder
// as often as a test asks. The signature tests alter that folder after signing and pass it to
// verifyFolder with a list of trusted public keys. The others cover the script digest, the rules
// for ids and versions, and packages whose entries point outside the target folder. A folder must
// be written first and signed last, since any later change to it breaks the signature.
class Package : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keyA = addonkit::makeKey(dir.path(), QStringLiteral("a"));
        keyB = addonkit::makeKey(dir.path(), QStringLiteral("b"));
        // A fatal failure here skips the test body. With an empty key, the many checks that expect
        // a refusal would pass for the wrong reason.
        ASSERT_TRUE(keyA.publicPem.startsWith(QLatin1String("-----BEGIN PUBLIC KEY")));
    }
    // A signed add-on folder "demo", version 1.0, with a script below and an image.
    QString signedAddon()
    {
        const QString folder = dir.path() + QStringLiteral("/demo");
        // Clears what the previous case left, such as extra.JS or page.html. Otherwise those files
        // would be signed along with the rest, and the cases would depend on their order.
        QDir(folder).removeRecursively();
        addonkit::writeFiles(folder, {{QStringLiteral("main.js"), "var a = 1;\n"},
                                      {QStringLiteral("lib/util.js"), "var b = 2;\n"},
                                      {QStringLiteral("icon.png"), "not really a picture"},
                                      {QStringLiteral("cvaddon.json"),
                                       addonkit::manifest(QStringLiteral("demo"), QStringLiteral("1.0"))}});
        // Comes after the manifest is written, because the signature covers it too. The id and
        // version match those in the manifest.
        addonkit::sign(folder, keyA, QStringLiteral("demo"), QStringLiteral("1.0"));
        return folder;
    }
    // GoogleTest builds a new fixture for each test, so tests share neither files nor keys, and
    // the directory goes away with the fixture.
    QTemporaryDir dir;
    addonkit::Key keyA, keyB;
};

TEST_F(Package, ASignatureCoversEveryFileByNameAndTheManifest)
{
    struct Case
    {
        const char *what;
        // Runs on the folder after it has been signed with key A, so whatever it does is a change
        // the signature has not seen, unless it signs again.
        std::function<void(const QString &folder)> change;
        // True puts only key A in the trusted list, false only key B. With false, an untouched
        // folder still fails, as its signer is unknown.
        bool trustA;
        bool verified;
    };
    // Writes one file and leaves cvaddon.sig alone, so the old signature then stands beside new
    // contents.
    auto write = [](const QString &folder, const char *rel, const QByteArray &bytes) {
        addonkit::writeFiles(folder, {{QString::fromLatin1(rel), bytes}});
    };
    const QString mismatch = QString::fromLatin1(kSignatureMismatch);
    const QList<Case> cases = {
        {"signed, key trusted", [](const QString &) {}, true, true},
        {"unsigned", [](const QString &f) { QFile::remove(f + QStringLiteral("/cvaddon.sig")); },
         true, false},
        {"wrong key", [](const QString &) {}, false, false},
        {"script changed", [&](const QString &f) { write(f, "lib/util.js", "var b = 3;\n"); },
         true, false},
        {"script added", [&](const QString &f) { write(f, "extra.JS", "x();"); }, true, false},
        {"script in a hidden folder", [&](const QString &f) { write(f, ".h/x.js", "x();"); },
         true, false},
        {"hidden script added", [&](const QString &f) { write(f, ".hidden.js", "x();"); }, true, false},
        {"version changed", [&](const QString &f) {
             write(f, "cvaddon.json", addonkit::manifest(QStringLiteral("demo"), QStringLiteral("9.0")));
         }, true, false},
        {"title changed", [&](const QString &f) {
             write(f, "cvaddon.json",
                   addonkit::manifest(QStringLiteral("demo"), QStringLiteral("1.0"), QStringLiteral("New")));
         }, true, false},
        {"author changed", [&](const QString &f) {
             write(f, "cvaddon.json",
                   addonkit::manifest(QStringLiteral("demo"), QStringLiteral("1.0"), {}, QStringLiteral("Eve")));
         }, true, false},
        {"image changed", [&](const QString &f) { write(f, "icon.png", "another picture"); }, true, false},
        {"page added", [&](const QString &f) { write(f, "page.html", "<p>hi</p>"); }, true, false},
        {"file removed", [](const QString &f) { QFile::remove(f + QStringLiteral("/icon.png")); }, true, false},
        // Same bytes under other names: the names are signed too.
        {"scripts swapped by name", [](const QString &f) {
             // The swap needs a third name because QFile::rename does not overwrite an existing
             // file. At the end main.js holds "var b = 2;" and lib/util.js holds "var a = 1;".
             QFile::rename(f + QStringLiteral("/main.js"), f + QStringLiteral("/tmp.js"));
             QFile::rename(f + QStringLiteral("/lib/util.js"), f + QStringLiteral("/main.js"));
             QFile::rename(f + QStringLiteral("/tmp.js"), f + QStringLiteral("/lib/util.js"));
         }, true, false},
        {"bytes moved between scripts", [&](const QString &f) {
             // Joined in this order, the two files still read "var a = 1;\nvar b = 2;\n", exactly
             // as before. A signature over the joined bytes alone would accept this, so the border
             // between files has to count.
             write(f, "main.js", "var a = 1;\nvar b");
             write(f, "lib/util.js", " = 2;\n");
         }, true, false},
        {"edited, then re-signed by the trusted key", [&](const QString &f) {
             write(f, "main.js", "var a = 5;\n");
             addonkit::sign(f, keyA);
         }, true, true},
        {"edited, then re-signed by a foreign key", [&](const QString &f) {
             write(f, "main.js", "var a = 5;\n");
             // This signature matches the contents, but trustA leaves key B out of the list, so it
             // has to be refused all the same.
             addonkit::sign(f, keyB);
         }, true, false},
        {"the older form over the scripts only", [&](const QString &f) {
             // Signed by the trusted key, yet refused: a signature that leaves out the manifest
             // and the pictures must not pass for one that covers everything.
             addonkit::signScriptsOnly(f, keyA, QStringLiteral("demo"), QStringLiteral("1.0"));
         }, true, false},
        {"signature garbled", [&](const QString &f) { write(f, "cvaddon.sig", QByteArray(64, 'x')); },
         true, false},
    };
    for (const Case &c : cases) {
        const QString folder = signedAddon();
        c.change(folder);
        const QStringList keys{c.trustA ? keyA.publicPem : keyB.publicPem};
        const Verification v = verifyFolder(folder, keys);
        EXPECT_EQ(v.verified, c.verified) << c.what << ": " << v.reason.toStdString();
        // The unsigned case has no signature file and so may give another reason. Every refused
        // case that still has the file must report the mismatch.
        if (!c.verified && QFileInfo::exists(folder + QStringLiteral("/cvaddon.sig"))) {
            EXPECT_EQ(v.reason, mismatch) << c.what;
        }
    }
    // No trusted key at all: nothing verifies.
    EXPECT_FALSE(verifyFolder(signedAddon(), {}).verified);
    // A link inside the folder is never covered.
    const QString folder = signedAddon();
    // The link is added after signing and points to icon.png, whose bytes are signed. It is
    // refused even so, with the right key trusted.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/icon.png"), folder + QStringLiteral("/alias.png")));
    EXPECT_FALSE(verifyFolder(folder, {keyA.publicPem}).verified);
}

// The publisher's tool signs what the program checks: the same message, any name included.
TEST_F(Package, ThePublishersSigningToolMakesSignaturesThatVerify)
{
    const QString tool = QStringLiteral(CORVANELLE_SOURCE_DIR "/scripts/sign-addon");
    const QString folder = signedAddon();
    // The names make the order of files matter. U+1F4DC is D83D DCDC in UTF-16, so it sorts before
    // U+FF21 by code unit but after it by code point, the order Python uses for strings. Likewise
    // "B.js" comes before "a.js" only when case counts. The tool and the program must settle on
    // one order or the signature fails.
    addonkit::writeFiles(folder, {{QStringLiteral("Ä/ünïcode.txt"), "x"}, {QStringLiteral(".hidden"), "h"},
                                  {QString::fromUtf8("\xef\xbc\xa1.txt"), "fullwidth"},
                                  {QString::fromUtf8("\xf0\x9f\x93\x9c.txt"), "beyond U+FFFF"},
                                  {QStringLiteral("B.js"), "b"}, {QStringLiteral("a.js"), "a"}});
    // Removes the signature made by the helper, so that the check below can pass only with the one
    // the tool writes.
    QFile::remove(folder + QStringLiteral("/cvaddon.sig"));
    ASSERT_TRUE(addonkit::run(QStringLiteral("python3"), {tool, folder, keyA.privatePem}));
    EXPECT_TRUE(verifyFolder(folder, {keyA.publicPem}).verified);
    EXPECT_FALSE(verifyFolder(folder, {keyB.publicPem}).verified);
    addonkit::writeFiles(folder, {{QStringLiteral("a.js"), "changed"}});
    EXPECT_EQ(verifyFolder(folder, {keyA.publicPem}).reason, QString::fromLatin1(kSignatureMismatch));
    // A link in the folder: the tool refuses to sign.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a.js"), folder + QStringLiteral("/alias.js")));
    EXPECT_FALSE(addonkit::run(QStringLiteral("python3"), {tool, folder, keyA.privatePem}));
}

TEST_F(Package, TheRawPublicKeyFormIsTrustedLikeThePemForm)
{
    const QString folder = signedAddon();
    // The raw 32 bytes are the last 32 of the DER form of the public key.
    QByteArray der = QByteArray::fromBase64(
        keyA.publicPem.section(QLatin1Char('\n'), 1, -3).remove(QLatin1Char('\n')).toLatin1());
    // section(1, -3) drops the header line, the footer line and the empty piece after the final
    // newline. A PEM text without that newline would lose its last base64 line.
    ASSERT_GE(der.size(), 32);
    const QString raw = QString::fromLatin1(der.right(32).toBase64());
    // The unreadable entry stands first to show that it does not keep the key after it from being
    // used.
    EXPECT_TRUE(verifyFolder(folder, {QStringLiteral("garbage"), raw}).verified);
}

TEST_F(Package, TheDigestNamesTheScriptsInTheirOrder)
{
    const QString a = dir.path() + QStringLiteral("/a");
    addonkit::writeFiles(a, {{QStringLiteral("main.js"), ""}, {QStringLiteral("x.png"), "img"}});
    // Empty input skips the compression: the first round is the MD5 of nothing.
    const QByteArray emptyMd5 = QCryptographicHash::hash({}, QCryptographicHash::Md5).toHex();
    // The folder holds a picture with bytes and an empty main.js, yet the result is the MD5 of
    // nothing. Neither the picture nor the script's name has entered the input.
    EXPECT_EQ(encyptedKeyForExtension(a, 0), QString::fromLatin1(emptyMd5));
    // The second argument counts extra rounds. Each hashes the hex text of the round before, not
    // its 16 raw bytes.
    EXPECT_EQ(encyptedKeyForExtension(a, 1),
              QString::fromLatin1(QCryptographicHash::hash(emptyMd5, QCryptographicHash::Md5).toHex()));
    addonkit::writeFiles(a, {{QStringLiteral("a.js"), "one"}, {QStringLiteral("b.js"), "two"}});
    const QString before = encyptedKeyForExtension(a, 3);
    EXPECT_EQ(before.size(), 32);
    addonkit::writeFiles(a, {{QStringLiteral("x.png"), "changed"}});
    // Unlike the signature, the digest ignores files that are not scripts.
    EXPECT_EQ(encyptedKeyForExtension(a, 3), before);
    // Renaming so that the order of the scripts changes changes the digest.
    QFile::rename(a + QStringLiteral("/a.js"), a + QStringLiteral("/c.js"));
    // The scripts were a.js, b.js, main.js and are now b.js, c.js, main.js. The text goes from
    // "onetwo" to "twoone", as main.js is empty.
    EXPECT_NE(encyptedKeyForExtension(a, 3), before);
}

TEST(AddonNames, IdentitiesAreOneSafeSegmentAndVersionsCompareByNumber)
{
    // Dots, dashes and underscores are fine inside an id, but a dot or dash may not begin one.
    // Separators of both kinds and spaces are refused anywhere.
    const QList<std::pair<const char *, bool>> ids = {
        {"demo", true},   {"Demo.Addon_2-x", true}, {"../x", false}, {"x/y", false},
        {".hidden", false}, {"", false},            {"-x", false},   {"a b", false},
        {"..", false},    {"x\\y", false}};
    for (const auto &[id, valid] : ids)
        EXPECT_EQ(AddonLoader::isValidAddonId(QString::fromLatin1(id)), valid) << id;
    // The longest id allowed has 100 characters; one more is refused.
    EXPECT_TRUE(AddonLoader::isValidAddonId(QString(100, QLatin1Char('a'))));
    EXPECT_FALSE(AddonLoader::isValidAddonId(QString(101, QLatin1Char('a'))));

    // Parts compare as numbers, so 1.10 is above 1.9 and 01.2 equals 1.2. The 20-digit parts
    // exceed 64 bits and differ only in the last digit: if rounding made them equal, .1 against .9
    // would decide and give -1 instead of 1.
    const QList<std::tuple<const char *, const char *, int>> versions = {
        {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"3.10", "3.9", 1}, {"2.0", "2.0", 0},
        {"2.0.1", "2.0", 1}, {"01.2", "1.2", 0}, {"1.2a", "1.2b", -1},
        {"99999999999999999999.1", "99999999999999999998.9", 1}};
    for (const auto &[a, b, sign] : versions)
        EXPECT_EQ(AddonLoader::compareVersions(QString::fromLatin1(a), QString::fromLatin1(b)), sign)
            << a << " vs " << b;
}

TEST_F(Package, HostileEntriesRefuseTheWholePackageAndWriteNothingOutside)
{
    const QString outside = dir.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    // Two levels below outside, so "../../evil.txt" resolved from here lands at outside/evil.txt.
    // Only the parent is created; staging itself must not exist yet.
    const QString staging = outside + QStringLiteral("/inner/staging");
    QDir().mkpath(outside + QStringLiteral("/inner"));
    const QList<std::pair<const char *, QMap<QString, QByteArray>>> packages = {
        {"zip-slip", {{QStringLiteral("main.js"), "x"}, {QStringLiteral("../../evil.txt"), "evil"}}},
        {"absolute", {{QStringLiteral("main.js"), "x"},
                      {dir.path() + QStringLiteral("/outside/abs.txt"), "evil"}}},
        {"link", {{QStringLiteral("main.js"), "x"},
                  {QStringLiteral("link:lib"), (outside).toLatin1()}}},
    };
    for (const auto &[what, entries] : packages) {
        const QString zip = dir.path() + QStringLiteral("/p.cvaddon");
        addonkit::zipEntries(zip, entries);
        // A missing archive would also fail to extract, and the refusals below would then prove
        // nothing.
        ASSERT_TRUE(QFileInfo::exists(zip)) << what;
        EXPECT_FALSE(extractPackage(zip, staging).ok()) << what;
        EXPECT_FALSE(QFileInfo::exists(staging)) << what;
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/evil.txt"))) << what;
        // Where the same entry would land if it were resolved from the parent of staging.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/evil.txt"))) << what;
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/abs.txt"))) << what;
    }
    // A plain package unpacks whole.
    addonkit::zipEntries(dir.path() + QStringLiteral("/ok.cvaddon"),
                         {{QStringLiteral("main.js"), "x"}, {QStringLiteral("lib/a.js"), "y"}});
    // Uses the same staging path as the refused packages, so their refusal was due to their
    // entries and not to the target.
    ASSERT_TRUE(extractPackage(dir.path() + QStringLiteral("/ok.cvaddon"), staging).ok());
    EXPECT_TRUE(QFileInfo(staging + QStringLiteral("/lib/a.js")).isFile());
}

} // namespace
