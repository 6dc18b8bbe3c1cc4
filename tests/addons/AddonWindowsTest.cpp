// SPDX-License-Identifier: AGPL-3.0-or-later
// Add-ons installed, loaded and switched in real windows, and what their scripts may reach.
#include <app/AddonPackageCheck.h>
#include <model/QlStorePaths.h>
#include "AddonKit.h"

#include "../rootwindow/RootFixture.h"

#include <addons/AddonManagerLoader.h>
#include <addons/JSExtension.h>
#include <addons/ScriptBridge.h>
#include <app/AddonLoader.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <TestWait.h>
#include <QTest>
#include <QUrl>

#include <MessageCapture.h>
#include <gtest/gtest.h>

using namespace addons;

namespace {

// Keeps the event loop running for at least `ms`, so that timers and posted calls get their turn
// on the test's own thread. A value of 0 returns at once and -1 never returns, since
// QDeadlineTimer takes it as forever.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What the scripts of the add-on entered last left in its engine's global object.
QJSValue global(const QString &name)
{
    // Follows the engine entered last, so the answer changes as soon as another add-on runs. A
    // test with two add-ons in play has to name the engine through contextOf() instead. Some
    // script must have run before, as the context is used without a null check.
    return VessaScriptingSupport::lastContext()->globalObject().property(name);
}

// Fixture shared by these tests: an application with one root window, a fresh signing key that is
// trusted, the script loader installed and an empty add-on folder. Tests place add-ons straight
// into that folder with makeAddon(), or build a package with makePackage() and let the loader
// install it.
class AddonWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A new key pair for each test, kept in the temporary folder. Signing with it gives a
        // package that verifies.
        key = addonkit::makeKey(keys.path(), QStringLiteral("trusted"));
        // Replaces the whole list of trusted keys, so a key from an earlier test is no longer
        // trusted and TearDown() need not remove this entry.
        defaults()->setObjectForKey(QStringList{key.publicPem},
                                    QStringLiteral("quillon_addon_trustedkeys"));
        installAddons();
        loader = dynamic_cast<ScriptAddonLoader *>(&AddonLoader::instance());
        // A fatal failure here makes gtest skip the test body, which uses `loader` unchecked;
        // TearDown() still runs.
        ASSERT_NE(loader, nullptr);
        // TearDown() deletes this folder, so it is made again for each test. mkpath() also
        // succeeds when the folder is already there.
        QDir().mkpath(AddonLoader::addonFolder());
        // The script context lives as long as the process: the counter add-on's tallies,
        // left by an earlier test that ran it, start again from nothing.
        for (QJSEngine *engine : VessaScriptingSupport::contexts()) {
            // The QJSValue is a handle on the engine's own global object, so the two writes below
            // change what scripts see.
            QJSValue globals = engine->globalObject();
            // A default QJSValue is undefined. The counter script tests its globals with `typeof`,
            // so it takes undefined as a first run: `evaluated` becomes 0 + 1 = 1 and `counts` is
            // built anew.
            globals.setProperty(QStringLiteral("evaluated"), QJSValue());
            globals.setProperty(QStringLiteral("counts"), QJSValue());
        }
    }
    void TearDown() override
    {
        // The loader is dropped before the files it loaded from are deleted. `loader` must not be
        // used after this line.
        AddonLoader::setInstance(nullptr);
        QDir(AddonLoader::addonFolder()).removeRecursively();
        // The tests switch these two settings themselves. Left in place, they could keep an add-on
        // with the same id from loading, or let an unsigned one through where a refusal is
        // expected.
        defaults()->removeObjectForKey(QStringLiteral("quillon_disabled_extensions"));
        defaults()->removeObjectForKey(QStringLiteral("quillon_allowuncertifiedext"));
    }
    UserDefaults *defaults() const { return f.shell.app->defaults(); }
    // An add-on folder made under `parent` (the add-on folder when empty), signed unless not.
    QString makeAddon(const QString &id, const QString &version, const QByteArray &mainJs,
                      const QMap<QString, QByteArray> &more = {}, bool sign = true,
                      QString parent = {})
    {
        // The default puts the add-on where the loader looks for it, which amounts to an install
        // without prompts or checks. makePackage() passes its own parent to avoid exactly that.
        if (parent.isEmpty())
            parent = AddonLoader::addonFolder();
        const QString folder = parent + QLatin1Char('/') + id;
        // Starts from nothing, so no file of an earlier version stays. The quiet-install test
        // relies on this: once "upd" has been updated to 1.10, the next makeAddon() call brings
        // back a plain 1.9.
        QDir(folder).removeRecursively();
        // Works on a copy, and the two inserts come after it, so a "main.js" or "cvaddon.json"
        // given in `more` gives way to the generated one.
        QMap<QString, QByteArray> files = more;
        files.insert(QStringLiteral("main.js"), mainJs);
        files.insert(QStringLiteral("cvaddon.json"),
                     addonkit::manifest(id, version, QStringLiteral("Title of ") + id));
        addonkit::writeFiles(folder, files);
        // Signing waits until the files are on disk, as it works on the folder. Anything changed
        // afterwards needs a new signature, which makePackage() takes care of when it swaps the
        // manifest.
        if (sign)
            addonkit::sign(folder, key, id, version);
        return folder;
    }
    // A package of such an add-on, made outside the add-on folder.
    QString makePackage(const QString &id, const QString &version, const QByteArray &mainJs,
                        bool sign = true, const QString &manifestId = {})
    {
        // The build folder carries id and version, so two versions of one add-on, such as "chk"
        // 1.1 and 1.2, are built apart and both packages can exist at once.
        const QString work = keys.path() + QStringLiteral("/build-") + id + version;
        const QString folder = makeAddon(id, version, mainJs, {}, sign, work);
        // Lets the manifest declare another identity than the folder and file name do. An empty
        // `manifestId` means no change, so an empty identity cannot be asked for this way.
        if (!manifestId.isEmpty()) {
            addonkit::writeFiles(folder, {{QStringLiteral("cvaddon.json"),
                                           addonkit::manifest(manifestId, version)}});
            // The manifest has just been rewritten, so the folder is signed again under the new
            // identity. A refusal is then due to the identity itself and not to a stale signature.
            if (sign)
                addonkit::sign(folder, key, manifestId, version);
        }
        const QString zip = keys.path() + QLatin1Char('/') + id + version + QStringLiteral(".cvaddon");
        addonkit::zipFolder(folder, zip);
        return zip;
    }
    // Reads the version from the manifest on disk, not from the loader, so it shows whether files
    // were really replaced. An add-on that is not installed gives an empty string.
    QString installedVersion(const QString &id) const
    {
        QFile f(AddonLoader::addonFolder() + QLatin1Char('/') + id + QStringLiteral("/cvaddon.json"));
        f.open(QIODevice::ReadOnly);
        // Cuts the text instead of parsing JSON: from `"version": "1.10", ...` the first section()
        // leaves `1.10", ...` and the second stops at the quote, giving 1.10. It depends on the
        // single space after the colon that the test manifests have.
        return QString::fromUtf8(f.readAll()).section(QStringLiteral("\"version\": \""), 1)
            .section(QLatin1Char('"'), 0, 0);
    }
    // Working folders that an install may leave inside the add-on folder. Their names start with a
    // dot, so on Unix they are listed only with QDir::Hidden.
    QStringList leftovers() const
    {
        return QDir(AddonLoader::addonFolder())
            .entryList({QStringLiteral(".staging-*"), QStringLiteral(".old-*")},
                       QDir::Dirs | QDir::Hidden);
    }

    // Declared first and so destroyed last: the application outlives the other members. Its
    // `shell.prompts` takes the answers a test prepares and records the questions in `asked` and
    // their details in `informed`.
    RootFixture f;
    // Holds more than keys: build folders, finished packages and the files placed outside an
    // add-on. It is deleted along with the fixture.
    QTemporaryDir keys;
    addonkit::Key key;
    // Set in SetUp() from the current AddonLoader instance, cast to the script loader because the
    // tests call methods of that type. It is a plain pointer that the fixture never deletes.
    ScriptAddonLoader *loader = nullptr;
};

// Counts its own life cycle. The `typeof` guards keep the tallies when the script is evaluated
// again, so a second evaluation would show as `evaluated` 2 instead of starting over. The scene
// callbacks are instance members and count per window; the addon callbacks are class members and
// count per connection. `selfOk` is joined with &&, so one wrong receiver keeps it false for good.
const QByteArray kCounter = R"JS(
var evaluated = (typeof evaluated === "number" ? evaluated : 0) + 1;
var counts = typeof counts === "object" ? counts
    : { connect: 0, disconnect: 0, willConnect: 0, didDisconnect: 0, selfOk: true };
Vessa.newAddon = function (path) {
  return Vessa.defineClass("Counter : JSExtension", {
    sceneWillConnect: function () {
      counts.willConnect += 1;
      counts.selfOk = counts.selfOk && self === this && self.window !== null;
    },
    sceneDidDisconnect: function () { counts.didDisconnect += 1; }
  }, {
    addonDidConnect: function () { counts.connect += 1; },
    addonWillDisconnect: function () { counts.disconnect += 1; }
  });
};
)JS";

// A tally that does not exist reads as undefined and turns into 0, so a misspelled name looks like
// a callback that never ran.
int count(const char *name)
{
    return global(QStringLiteral("counts")).property(QLatin1String(name)).toInt();
}

TEST_F(AddonWindows, AnInstallAsksThenLoadsInEveryWindowAndSwitchingReachesThemAll)
{
    // Opened before the install, so the add-on has to reach a window that did not ask for it.
    UIKitBridgeAppDelegate *second = f.shell.app->openNewWindow();
    ASSERT_NE(second, nullptr);
    const QString package = makePackage(QStringLiteral("counter"), QStringLiteral("1.0"), kCounter);
    // Answers are button positions: 0 accepts the install and 1, used further down, cancels it.
    f.shell.prompts->answers = {0};
    // The last argument is the quiet flag. With false the user is asked; with true the install
    // happens without a question or not at all.
    ASSERT_TRUE(loader->openAddon(f.scene(), package, false));
    ASSERT_FALSE(f.shell.prompts->asked.isEmpty());
    EXPECT_TRUE(f.shell.prompts->asked.last().contains(QLatin1String("Title of counter")));
    EXPECT_TRUE(f.shell.prompts->informed.last().contains(QLatin1String("Signature: verified")));
    EXPECT_TRUE(f.shell.prompts->informed.last().contains(QLatin1String("Version: 1.0")));
    EXPECT_TRUE(leftovers().isEmpty());

    const QString folder = AddonLoader::addonFolder() + QStringLiteral("/counter");
    // One install gives one loaded add-on in both windows, while the script is evaluated once and
    // the class connected once. Only sceneWillConnect runs per window, hence 2 against 1 below.
    EXPECT_EQ(loader->loadedPaths(f.scene()).size(), 1);
    EXPECT_EQ(loader->loadedPaths(second).size(), 1);
    EXPECT_EQ(global(QStringLiteral("evaluated")).toInt(), 1);
    EXPECT_EQ(count("connect"), 1);
    EXPECT_EQ(count("willConnect"), 2);
    EXPECT_TRUE(global(QStringLiteral("counts")).property(QStringLiteral("selfOk")).toBool());

    // Off in one window: gone from both, disconnected once, listed as disabled once.
    loader->switchExtension(f.scene(), folder, false);
    EXPECT_TRUE(loader->loadedPaths(f.scene()).isEmpty());
    EXPECT_TRUE(loader->loadedPaths(second).isEmpty());
    // The mirror image of loading: two scene instances go, one class is disconnected.
    EXPECT_EQ(count("didDisconnect"), 2);
    EXPECT_EQ(count("disconnect"), 1);
    // Switching off what is already off must not add a second entry to the disabled list, which is
    // compared as a whole below.
    loader->switchExtension(f.scene(), folder, false);
    loader->loadExtension(second, folder); // a disabled add-on does not load
    EXPECT_EQ(defaults()->arrayForKey(QStringLiteral("quillon_disabled_extensions")),
              QVariantList{QStringLiteral("counter")});
    EXPECT_TRUE(loader->loadedPaths(second).isEmpty());

    // On again: connected again, in both windows, without evaluating the script again.
    loader->switchExtension(second, folder, true);
    // Switched on from the second window this time, so the change has to travel back to the first.
    EXPECT_EQ(loader->loadedPaths(f.scene()).size(), 1);
    EXPECT_EQ(loader->loadedPaths(second).size(), 1);
    // The class connects a second time, but `evaluated` stays at 1: the script's globals live on
    // while the add-on is off.
    EXPECT_EQ(count("connect"), 2);
    EXPECT_EQ(global(QStringLiteral("evaluated")).toInt(), 1);
    EXPECT_TRUE(defaults()->arrayForKey(QStringLiteral("quillon_disabled_extensions")).isEmpty());

    // Cancelling the prompt installs nothing.
    f.shell.prompts->answers = {1};
    // With the prompt cancelled, openAddon() reports false, and neither the add-on's folder nor a
    // working folder may remain.
    EXPECT_FALSE(loader->openAddon(
        f.scene(), makePackage(QStringLiteral("other"), QStringLiteral("1.0"), kCounter), false));
    EXPECT_FALSE(QFileInfo::exists(AddonLoader::addonFolder() + QStringLiteral("/other")));
    EXPECT_TRUE(leftovers().isEmpty());
}

// Each row offers one package quietly against an installed, signed "upd" 1.9 and states whether it
// may replace it. A refusal must be as silent as a success, and must leave the installed version
// as it was.
TEST_F(AddonWindows, AQuietInstallIsOnlyAnUpdateOfTheSameAddonVerifiedAlike)
{
    const QByteArray script = "Vessa.newAddon = function () { return null; };";
    struct Case
    {
        // Names the row in a failure message, as the rows share the same expectations.
        const char *what;
        const char *id;
        const char *version;
        bool signPackage;
        bool installed;
    };
    // Version 1.10 against 1.9 shows that parts are compared as numbers: 10 is above 9, while a
    // plain text comparison would put "1.10" below "1.9".
    const QList<Case> cases = {
        {"higher", "upd", "1.10", true, true},
        {"equal", "upd", "1.9", true, false},
        {"lower", "upd", "1.2", true, false},
        {"not installed", "fresh", "2.0", true, false},
        {"unverified while the installed one is verified", "upd", "3.0", false, false},
    };
    // Unverified add-ons are allowed here, so the last row cannot fail on that setting. What
    // refuses it is that an unsigned package would replace a verified add-on.
    defaults()->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));
    for (const Case &c : cases) {
        // Puts 1.9 back before each row, since the first row really installs 1.10. Without it, the
        // later rows would compare against the wrong version.
        makeAddon(QStringLiteral("upd"), QStringLiteral("1.9"), script);
        const QString package = makePackage(QString::fromLatin1(c.id), QString::fromLatin1(c.version),
                                            script, c.signPackage);
        // Taken before the call, so the check below means that no question was added, whatever
        // earlier rows did.
        const int asked = f.shell.prompts->asked.size();
        EXPECT_EQ(loader->openAddon(f.scene(), package, true), c.installed) << c.what;
        EXPECT_EQ(f.shell.prompts->asked.size(), asked) << c.what;
        // After a refusal the old version has to be intact, also in the "fresh" row, where the
        // package has nothing to do with "upd".
        EXPECT_EQ(installedVersion(QStringLiteral("upd")),
                  c.installed ? QString::fromLatin1(c.version) : QStringLiteral("1.9"))
            << c.what;
        EXPECT_FALSE(QFileInfo::exists(AddonLoader::addonFolder() + QStringLiteral("/fresh")))
            << c.what;
        EXPECT_TRUE(leftovers().isEmpty()) << c.what;
    }
}

// Updates offered from the cloud are checked as installs are: a package signed with a trusted
// key verifies; unsigned, or signed with a key not trusted, it does not; nothing stays behind.
TEST_F(AddonWindows, ThePackageCheckOfCloudUpdatesVerifiesTheSignature)
{
    const QByteArray script = "Vessa.newAddon = function () { return null; };";
    const QString signedPackage = makePackage(QStringLiteral("chk"), QStringLiteral("1.1"), script, true);
    const QString unsignedPackage = makePackage(QStringLiteral("chk"), QStringLiteral("1.2"), script, false);
    const QStringList trusted{key.publicPem};
    // A valid key pair that is not the signing one. It separates "signed by someone" from "signed
    // with a key on the list".
    const addonkit::Key other = addonkit::makeKey(keys.path(), QStringLiteral("other"));
    // The keys are passed to the check directly, so the trusted list in the settings plays no
    // part. An empty list verifies nothing, and a package that does not exist is reported as not
    // verified like the others.
    const struct
    {
        const char *what;
        QString package;
        QStringList keys;
        AddonPackageCheck::Signature expected;
    } rows[] = {
        {"signed, trusted key", signedPackage, trusted, AddonPackageCheck::Signature::Verified},
        {"signed, another key", signedPackage, {other.publicPem}, AddonPackageCheck::Signature::NotVerified},
        {"signed, no key", signedPackage, {}, AddonPackageCheck::Signature::NotVerified},
        {"unsigned", unsignedPackage, trusted, AddonPackageCheck::Signature::NotVerified},
        {"not a package", keys.path() + QStringLiteral("/missing.cvaddon"), trusted,
         AddonPackageCheck::Signature::NotVerified},
    };
    for (const auto &row : rows)
        EXPECT_EQ(AddonPackageCheck::verify(row.package, row.keys), row.expected) << row.what;
    // The check's working folder for this process. Hidden entries are listed too, so unpacked
    // files with a leading dot would also be found.
    const QDir checks(QlStorePaths::processTempFolder(QStringLiteral("addoncheck")));
    EXPECT_TRUE(checks.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(AddonWindows, AReplacementOfARunningAddonWaitsForTheNextStart)
{
    // Written straight into the add-on folder, so version 1.0 can be running before a package
    // comes into play.
    makeAddon(QStringLiteral("counter"), QStringLiteral("1.0"), kCounter);
    loader->loadExtensions(f.scene());
    ASSERT_TRUE(loader->isRunning(QStringLiteral("counter")));
    const QString package = makePackage(QStringLiteral("counter"), QStringLiteral("2.0"), kCounter);
    // The install succeeds although nothing is swapped yet: true means the replacement was
    // accepted. It may be quiet because 2.0 is higher than 1.0 and both are signed.
    ASSERT_TRUE(loader->openAddon(f.scene(), package, true));
    EXPECT_EQ(installedVersion(QStringLiteral("counter")), QStringLiteral("1.0"));
    // Called by hand to stand in for the next start. Before it the disk still holds 1.0, so the
    // running script keeps the files that belong to it.
    ScriptAddonLoader::applyPendingReplacements();
    EXPECT_EQ(installedVersion(QStringLiteral("counter")), QStringLiteral("2.0"));
    // The pattern is wider than that of leftovers(): it matches a hidden folder with a dash
    // anywhere in its name, so a waiting replacement would be found as well.
    EXPECT_TRUE(QDir(AddonLoader::addonFolder())
                    .entryList({QStringLiteral(".*-*")}, QDir::Dirs | QDir::Hidden)
                    .isEmpty());
}

TEST_F(AddonWindows, HostilePackagesAndNamesInstallNothing)
{
    const QString root = AddonLoader::addonFolder();
    // Every question would be answered with yes, so a refusal below comes from the loader and not
    // from the user.
    f.shell.prompts->answers = {0};
    // An identity that climbs out of the add-on folder, signed and all.
    EXPECT_FALSE(loader->openAddon(
        f.scene(), makePackage(QStringLiteral("climb"), QStringLiteral("1.0"), kCounter, true,
                               QStringLiteral("../x")),
        false));
    // "../x" taken from the add-on folder is the neighbouring folder "x" beside it, which is where
    // an escaped install would show up.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).path() + QStringLiteral("/x")));
    // Entries outside the package's root.
    const QString zip = keys.path() + QStringLiteral("/slip.cvaddon");
    // Written entry by entry, because zipping a folder could not yield a name with "..". From a
    // staging folder inside the add-on folder, two steps up lead to its parent, where the check
    // below looks.
    addonkit::zipEntries(zip, {{QStringLiteral("main.js"), kCounter},
                               {QStringLiteral("cvaddon.json"),
                                addonkit::manifest(QStringLiteral("slip"), QStringLiteral("1"))},
                               {QStringLiteral("../../slipped.txt"), "x"}});
    EXPECT_FALSE(loader->openAddon(f.scene(), zip, false));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).path() + QStringLiteral("/slipped.txt")));
    // Unsigned while unverified add-ons are not allowed.
    EXPECT_FALSE(loader->openAddon(
        f.scene(), makePackage(QStringLiteral("plain"), QStringLiteral("1.0"), kCounter, false),
        false));
    // The user is told why, so the refusal is not silent as it is for a quiet install.
    EXPECT_TRUE(f.shell.prompts->asked.last().contains(QLatin1String("uncertified")));
    // Hidden entries count as well, so this covers the packages above and their working folders
    // together.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(AddonWindows, AnIdentityThatIsNoSingleNameIsRefusedWithItsReason)
{
    const QString root = AddonLoader::addonFolder();
    // Pairs of identity and last name part, the latter being the name a wrongly accepted add-on
    // might take beside the add-on folder. For "../x" that is "x".
    const QList<std::pair<const char *, const char *>> ids = {
        {"../../escape", "escape"}, {"../x", "x"}, {"a/b", "b"}, {".hidden", ".hidden"},
        {"x\\y", "y"}, {"-dash", "-dash"}, {"", ""}};
    for (const auto &[id, leaf] : ids) {
        f.shell.prompts->answers = {0};
        const int asked = f.shell.prompts->asked.size();
        // makePackage() reads an empty identity as "leave the manifest alone", so a single space
        // stands in for the empty row. The space has to be refused too.
        const QString package = makePackage(QStringLiteral("named"), QStringLiteral("1.0"), kCounter, true,
                                            QString::fromLatin1(id).isEmpty() ? QStringLiteral(" ")
                                                                              : QString::fromLatin1(id));
        EXPECT_FALSE(loader->openAddon(f.scene(), package, false)) << id;
        // Told once, naming the package and why; never asked to install.
        ASSERT_EQ(f.shell.prompts->asked.size(), asked + 1) << id;
        EXPECT_TRUE(f.shell.prompts->asked.last().contains(QFileInfo(package).fileName())) << id;
        EXPECT_TRUE(f.shell.prompts->informed.last().contains(QLatin1String("identity"))) << id;
        // For the empty row the path is the parent folder itself, which exists, so that row is
        // excluded by the second condition.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).path() + QLatin1Char('/') + QLatin1String(leaf)) &&
                     QLatin1String(leaf) != QLatin1String("")) << id;
        EXPECT_TRUE(leftovers().isEmpty()) << id;
    }
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_scriptLog;

// Keeps the text and drops type and context. While it is installed, messages are collected here
// and not printed.
void keepScriptLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_scriptLog << message;
}

} // namespace

TEST_F(AddonWindows, AScriptErrorNamesTheFileByItsPath)
{
    // The add-on is made unsigned, so it loads only with this setting on.
    defaults()->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));
    const QString folder = makeAddon(QStringLiteral("thrower"), QStringLiteral("1.0"),
                                     "\n\nthrow new Error(\"broken on purpose\");\n", {}, false);
    g_scriptLog.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepScriptLog);
    loader->loadExtensions(f.scene());
    // Restored before the checks, since a failing ASSERT returns at once and would leave the
    // handler in place for later tests.
    qInstallMessageHandler(before);
    const QStringList errors = g_scriptLog.filter(QStringLiteral("broken on purpose"));
    // One error, one message: reporting it twice would fail here. The whole log is printed on
    // failure to show what came instead.
    ASSERT_EQ(errors.size(), 1) << g_scriptLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().contains(folder + QStringLiteral("/main.js:3"))) << errors.first().toStdString();
    // The path has to read as a path, not as a file URL.
    EXPECT_FALSE(errors.first().contains(QLatin1String("file:"))) << errors.first().toStdString();
}

// Sets up a notebook "T" with one note "N".
void makeNotebook()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("T"));
    topic->setTitle(QStringLiteral("Notebook"));
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    note->setNoteid(QStringLiteral("N"));
    // The note belongs to the notebook through the matching topicid; without it the script's
    // `notes[0]` would find nothing.
    note->setTopicid(QStringLiteral("T"));
    note->setNotetitle(QStringLiteral("old"));
    note->setValueForKey(QStringLiteral("zindex"), 0);
    // Saved here so that the store starts without pending changes, which the titler test checks
    // again at its end. A failure leaves only this helper; the calling test goes on.
    ASSERT_TRUE(context->save().ok());
}

// Uses three ways for an add-on to act: editing a note as its notebook opens, offering a button,
// and taking a shortcut. The button names its target by `object` and `selector`, and "toggle:"
// reaches the method `toggle`. The shortcut query answers null for other keys, which means not
// handled.
const QByteArray kTitler = R"JS(
var state = { toggled: 0, keys: 0 };
Vessa.newAddon = function () {
  return Vessa.defineClass("Titler : JSExtension", {
    notebookWillOpen: function (topicid) {
      var db = Database.sharedInstance();
      var note = db.getNotebookById(topicid).notes[0];
      note.noteTitle = "Titled by add-on";
      note.appendTextComment("comment from add-on");
      db.savedb();
    },
    queryAddonCommandStatus: function () {
      return { image: "missing.png", object: self, selector: "toggle:", checked: false };
    },
    toggle: function () { state.toggled += 1; },
    queryShortcutKeyWithKeyFlags: function (key, flags) {
      return key === "k" && flags === 0x100000 ? { disabled: false, checked: true } : null;
    },
    processShortcutKeyWithKeyFlags: function (key, flags) { state.keys += 1; }
  });
};
)JS";

TEST_F(AddonWindows, AnAddonTitlesANoteAndItsButtonAndShortcutAct)
{
    // The notebook has to exist before it is opened, as the script reads its first note without
    // checking.
    makeNotebook();
    makeAddon(QStringLiteral("titler"), QStringLiteral("1.0"), kTitler);
    loader->loadExtensions(f.scene());
    ASSERT_EQ(loader->loadedPaths(f.scene()).size(), 1);
    f.board()->loadTopic(QStringLiteral("T"), QString());
    // Gives the opening and the add-on's callback time in the event loop before the note is read.
    spin(400);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = tool->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->notetitle(), QStringLiteral("Titled by add-on"));
    EXPECT_TRUE(note->allNoteText().contains(QLatin1String("comment from add-on")));
    // The edits were made through the script's own database object; no pending changes means that
    // its savedb() wrote them.
    EXPECT_FALSE(tool->managedObjectContext()->hasChanges());

    const QList<Button *> buttons = f.board()->addonButtons();
    ASSERT_EQ(buttons.size(), 1);
    buttons.first()->click();
    // The click arrives at the object and selector the script returned, and runs the method once.
    EXPECT_EQ(global(QStringLiteral("state")).property(QStringLiteral("toggled")).toInt(), 1);

    // Starts as false, so the true below can only come from the script's `checked: true`.
    bool checked = false;
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("k"), 0x100000, &checked));
    EXPECT_TRUE(checked);
    // The same flags with another key: the script returns null and the window does not claim the
    // key. The null pointer shows that the caller may leave out `checked`.
    EXPECT_FALSE(f.root()->canProcessKeyDown(QStringLiteral("j"), 0x100000, nullptr));
    f.root()->keyDown(QStringLiteral("k"), 0x100000);
    // Exactly 1: asking whether a key can be handled does not run it, only keyDown() does.
    EXPECT_EQ(global(QStringLiteral("state")).property(QStringLiteral("keys")).toInt(), 1);
}

TEST_F(AddonWindows, ScriptsReachOnlyTheirOwnFolders)
{
    makeNotebook();
    // The add-on has one helper file of its own, so require() can be seen to work inside the
    // folder as well as to refuse outside it.
    const QString jail = makeAddon(QStringLiteral("jail"), QStringLiteral("1.0"),
                                   "Vessa.newAddon = function () { return null; };",
                                   {{QStringLiteral("inside.js"), "var requiredInside = 1;"}});
    const QString outsideFolder = keys.path() + QStringLiteral("/outside");
    // The files outside really exist and are readable. Otherwise a failed read would prove nothing
    // about the boundary.
    addonkit::writeFiles(outsideFolder, {{QStringLiteral("x.js"), "var requiredOutside = 1;"},
                                         {QStringLiteral("secret.txt"), "secret"}});
    // Placed next to the add-on's folder, which is where "../x" points from inside it.
    addonkit::writeFiles(AddonLoader::addonFolder(), {{QStringLiteral("x.js"), "var requiredOutside = 1;"}});
    // A link inside the folder that leads out of it. "lib/secret.txt" looks like the add-on's own
    // path, so comparing the path text alone would let it through.
    QFile::link(outsideFolder, jail + QStringLiteral("/lib"));
    const QString live = f.shell.app->dbPath() + QStringLiteral("/Corvanelles.sqlite");
    // Opening a missing database would fail anyway, so its existence is settled before the script
    // tries.
    ASSERT_TRUE(QFileInfo::exists(live));
    const QString documents = f.shell.app->documentPath();
    // Gathers each attempt in `r` and judges none of them, so one refusal does not stop the rest.
    // The markers %1 to %4 are filled in one call to arg(), which keeps a "%" inside a path from
    // being replaced again; %3 is used twice, for opening the database and for attaching it.
    const QString program = QStringLiteral(R"JS(
var r = {};
var fm = FileManager.defaultManager();
r.writeUp = fm.createFileAtPathContentsAttributes("../../escape.txt", "x", null);
r.readAbs = fm.contentsAtPath("%1/secret.txt");
r.readLink = fm.contentsAtPath("%2/lib/secret.txt");
r.mkdirUp = fm.createDirectoryAtPathWithIntermediateDirectoriesAttributes("a/../../../up", true, null);
Vessa.require("../x");
Vessa.require("lib/x");
r.requiredOutside = typeof requiredOutside;
Vessa.require("inside");
r.requiredInside = typeof requiredInside;
r.live = SQLiteDatabase.databaseWithPath("%3").open();
var mine = SQLiteDatabase.databaseWithPath("mine.sqlite");
r.mine = mine.open();
r.attach = mine.executeUpdate("ATTACH DATABASE '%3' AS live", []);
r.exportDocs = Database.sharedInstance().exportNotebookStorePath("T", "%4/export.cvnote");
r.exportOwn = Database.sharedInstance().exportNotebookStorePath("T", "export.cvnote");
r.writeOwn = fm.createFileAtPathContentsAttributes("own.txt", "mine", null);
r.readOwn = fm.contentsAtPath("own.txt") !== undefined;
r.temp = Application.sharedInstance().tempPath;
r.http = Application.sharedInstance().openURL("file:///etc/passwd");
)JS")
                                .arg(outsideFolder, jail, live, documents);
    // Runs the program under the identity of "jail" with its folder as the root, without a window
    // or a loaded instance.
    VessaScriptingSupport::evaluate({jail, QStringLiteral("jail"), {}, {}}, program,
                                    jail + QStringLiteral("/test.js"));
    const QJSValue r = global(QStringLiteral("r"));
    // toBool() turns false, null and undefined alike into a refusal, so the script need not report
    // them in one particular way.
    for (const char *refused : {"writeUp", "live", "attach", "exportDocs", "mkdirUp", "http"})
        EXPECT_FALSE(r.property(QLatin1String(refused)).toBool()) << refused;
    EXPECT_TRUE(r.property(QStringLiteral("readAbs")).isUndefined());
    EXPECT_TRUE(r.property(QStringLiteral("readLink")).isUndefined());
    // typeof yields text, so "undefined" is compared as a string: the outside file was not
    // evaluated through either path, while the helper defined its number.
    EXPECT_EQ(r.property(QStringLiteral("requiredOutside")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(r.property(QStringLiteral("requiredInside")).toString(), QStringLiteral("number"));
    // The counterpart of the refusals: the same calls succeed with plain names, so the limits do
    // not simply block everything.
    for (const char *allowed : {"mine", "exportOwn", "writeOwn", "readOwn"})
        EXPECT_TRUE(r.property(QLatin1String(allowed)).toBool()) << allowed;
    EXPECT_TRUE(r.property(QStringLiteral("temp")).toString().endsWith(QLatin1String("/Addons/jail")));
    // Looks at the disk too, since a call could report failure and still have written its file.
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/export.cvnote")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(AddonLoader::addonFolder()).path() +
                                   QStringLiteral("/escape.txt")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(AddonLoader::addonFolder()).path() + QStringLiteral("/up")));
}

// A file an add-on hands to the user is put where the user chose, and the user is told where it
// went or where and why it could not go, as with every export.
TEST_F(AddonWindows, AFileAnAddonSavesSaysWhereItWent)
{
    const QString folder = makeAddon(QStringLiteral("saver"), QStringLiteral("1.0"),
                                     "Vessa.newAddon = function () { return null; };");
    QTemporaryDir out;
    // An ordinary file, later used as if it were a folder, to bring about the "is not a folder"
    // failure.
    QFile plain(out.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // One target that works, one in a missing folder and one below a plain file. Each has its own
    // wording, so the user can tell the two failures apart.
    const struct
    {
        QString target;
        const char *message; // the start of what the user is told
        const char *why;     // in the informative text
    } cases[] = {
        {out.filePath(QStringLiteral("kept.txt")), "The export is saved.", "kept.txt"},
        {out.filePath(QStringLiteral("gone/kept.txt")), "The export could not be saved in", "does not exist"},
        {out.filePath(QStringLiteral("plain/kept.txt")), "The export could not be saved in", "is not a folder"},
    };
    for (const auto &c : cases) {
        // Prepares the path the save dialog will return, so no real dialog is needed.
        f.shell.prompts->savePaths = {c.target};
        // The message may come after evaluate() has returned, so the wait below compares with the
        // count from before the call.
        const qsizetype asked = f.shell.prompts->asked.size();
        VessaScriptingSupport::evaluate({folder, QStringLiteral("saver"), {}, {}}, QStringLiteral(R"JS(
FileManager.defaultManager().createFileAtPathContentsAttributes("notes.txt", "the notes", null);
Application.sharedInstance().saveFileWithUti("notes.txt", "txt");
)JS"),
                                        folder + QStringLiteral("/test.js"));
        ASSERT_TRUE(testwait::waitUntil([&] { return f.shell.prompts->asked.size() > asked; }, 5000))
            << c.target.toStdString();
        EXPECT_TRUE(f.shell.prompts->asked.last().startsWith(QLatin1String(c.message)))
            << f.shell.prompts->asked.last().toStdString();
        EXPECT_TRUE(f.shell.prompts->informed.last().contains(QLatin1String(c.why)))
            << f.shell.prompts->informed.last().toStdString();
    }
    QFile saved(out.filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("the notes"));
    // An exact list: a failed export must not create "gone" or leave a partial file. entryList()
    // sorts by name, which puts "kept.txt" before "plain".
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("kept.txt"), QStringLiteral("plain")}));
}

} // namespace

namespace {

// Evaluates a script as the add-on "bridge" and answers the global `results`.
QJSValue runAsAddon(const QString &folder, const QString &program)
{
    // The add-on id is the last part of the folder path, so ".../opener" runs as "opener".
    // Programs with the same id share an engine: globals stay from one call to the next, and a
    // program that sets no `results` gets the earlier one back.
    VessaScriptingSupport::evaluate({folder, QFileInfo(folder).fileName(), {}, {}}, program,
                                    folder + QStringLiteral("/test.js"));
    return global(QStringLiteral("results"));
}

// Two add-ons loaded side by side: what one does to its globals, built-ins and classes stays in
// its own engine.
TEST_F(AddonWindows, TwoAddonsCannotReachEachOther)
{
    // Changes a built-in and the prototype of all objects at its top level, so the damage is done
    // as soon as the script is evaluated.
    makeAddon(QStringLiteral("aaa"), QStringLiteral("1"), R"JS(
var secretOfA = 42;
JSON.stringify = function () { return "hijacked"; };
Object.prototype.polluted = true;
Vessa.newAddon = function () {
  return Vessa.defineClass("AClass : JSExtension", { hello: function () { return "a"; } });
};
)JS");
    // Records what it sees while it is evaluated. Add-ons load in the order of their folder names,
    // so "aaa" has already run by then; with the order reversed these checks would pass without
    // showing anything.
    makeAddon(QStringLiteral("bbb"), QStringLiteral("1"), R"JS(
var me = this;
var seen = {
  stringify: JSON.stringify({ x: 1 }),
  secret: typeof secretOfA,
  polluted: ({}).polluted === true,
  classesOfA: Object.getOwnPropertyNames(me).filter(function (n) { return n.indexOf("AClass") >= 0; }).length,
  subclassOfA: Vessa.defineClass("BSub : AClass", {}) === null
};
Vessa.newAddon = function () { return Vessa.defineClass("BClass : JSExtension", {}); };
)JS");
    loader->loadExtensions(f.scene());
    ASSERT_EQ(loader->loadedPaths(f.scene()).size(), 2);
    // Names the engine of "bbb" outright instead of relying on which one was entered last.
    const QJSValue seen = VessaScriptingSupport::contextOf(QStringLiteral("bbb"))->globalObject().property(
        QStringLiteral("seen"));
    ASSERT_TRUE(seen.isObject());
    EXPECT_EQ(seen.property(QStringLiteral("stringify")).toString(), QStringLiteral("{\"x\":1}"));
    EXPECT_EQ(seen.property(QStringLiteral("secret")).toString(), QStringLiteral("undefined"));
    EXPECT_FALSE(seen.property(QStringLiteral("polluted")).toBool());
    EXPECT_EQ(seen.property(QStringLiteral("classesOfA")).toInt(), 0);
    // A superclass that is unknown in this engine makes defineClass() return null, so the classes
    // of "aaa" cannot be extended from here.
    EXPECT_TRUE(seen.property(QStringLiteral("subclassOfA")).toBool());
    // The first add-on keeps what it did to itself, and still works.
    QJSEngine *a = VessaScriptingSupport::contextOf(QStringLiteral("aaa"));
    // Shows that the change did take effect where it was made, so the clean result in "bbb" is due
    // to the separation.
    EXPECT_EQ(a->evaluate(QStringLiteral("JSON.stringify({})")).toString(), QStringLiteral("hijacked"));
    for (JSExtension *e : loader->instancesOf(f.scene()))
        if (e->addonId() == QLatin1String("aaa")) {
            EXPECT_EQ(e->callback(QStringLiteral("hello")).toString(), QStringLiteral("a"));
        }
}

TEST_F(AddonWindows, AnAddressReachesTheBrowserOnlyWhenTheUserSaysSo)
{
    const QString folder = makeAddon(QStringLiteral("opener"), QStringLiteral("1"), "");
    // Two addresses in one run: the first call is accepted and the second refused while the first
    // question is still open.
    const QString program = QStringLiteral(R"JS(
var results = { first: Application.sharedInstance().openURL("https://example.org/page"),
                again: Application.sharedInstance().openURL("https://example.org/other") };
)JS");
    // The second round also shows that an answered question makes room for the next one, as
    // `first` is true again.
    for (const int answer : {1, 0}) { // "Cancel", then "Open"
        f.shell.prompts->answers = {answer};
        f.shell.prompts->opened.clear();
        const int asked = f.shell.prompts->asked.size();
        const QJSValue r = runAsAddon(folder, program);
        EXPECT_TRUE(r.property(QStringLiteral("first")).toBool());
        EXPECT_FALSE(r.property(QStringLiteral("again")).toBool()) << "one question at a time";
        // The script gets its answer before the user is asked, so at this point nothing may have
        // been opened.
        EXPECT_TRUE(f.shell.prompts->opened.isEmpty()) << "handed over before asking";
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.shell.prompts->asked.size() == asked + 1; }, 5000));
        EXPECT_TRUE(f.shell.prompts->asked.last().contains(QLatin1String("opener")));
        // The question shows the full address of the first call, so the user sees what would be
        // opened.
        EXPECT_EQ(f.shell.prompts->informed.last(), QStringLiteral("https://example.org/page"));
        // Leaves time for the address to be handed over after the answer, and for a wrong handover
        // after "Cancel" to show.
        spin(50);
        EXPECT_EQ(f.shell.prompts->opened,
                  answer == 0 ? QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))} : QList<QUrl>{});
    }
}

TEST_F(AddonWindows, ClassDeclarationsParseAndEachDefinitionIsANewClass)
{
    const QString folder = makeAddon(QStringLiteral("bridge"), QStringLiteral("1"), "");
    // Set up before the script runs and limited to the "addons" category, so it catches the
    // deprecation notice and the script's own log line.
    MessageCapture log(MessageCapture::Options().inCategory("addons"));
    // Tries the forms a declaration may take: a protocol list, no spaces around the colon, spaces
    // around the name, no superclass, and one that does not exist. Declaring "Alpha" twice yields
    // two classes with different runtime names, so the later one does not replace the earlier.
    const QJSValue r = runAsAddon(folder, QStringLiteral(R"JS(
var A1 = Vessa.defineClass("Alpha : JSExtension < P1, P2 >", { x: function () {} }, null);
var A2 = Vessa.defineClass("Alpha:JSExtension", null, null);
var B = Vessa.defineClass("  Beta  ", null, null);
var C = Vessa.defineClass("Gamma : NoSuchClass", {}, {});
var D = Vessa.define("Delta : Beta", null, null);
Vessa.log("%@ and %@", "one", 2);
var results = {
  distinct: A1 !== A2 && A1.__runtimeName !== A2.__runtimeName,
  a1Base: A1.__base, bBase: B.__base, c: C === null,
  emptyStatics: JSON.stringify(A1.staticMembers), emptyMembers: JSON.stringify(A2.instanceMembers),
  deprecatedKeepsNull: D.instanceMembers === null, dSuper: D.__super === B,
  selector: Vessa.selector("toggle:"), instanceOfA1: typeof A1.new().x
};
)JS"));
    const QStringList logged = log.take();
    EXPECT_TRUE(r.property(QStringLiteral("distinct")).toBool());
    EXPECT_EQ(r.property(QStringLiteral("a1Base")).toString(), QStringLiteral("JSExtension"));
    // Without a superclass in the declaration the base is NSObject, and the spaces around "Beta"
    // do not matter.
    EXPECT_EQ(r.property(QStringLiteral("bBase")).toString(), QStringLiteral("NSObject"));
    EXPECT_TRUE(r.property(QStringLiteral("c")).toBool());
    // defineClass() turns missing members into an empty object, so later code can look into them.
    // The older `define` leaves null as it is, which the check on D pins down.
    EXPECT_EQ(r.property(QStringLiteral("emptyStatics")).toString(), QStringLiteral("{}"));
    EXPECT_EQ(r.property(QStringLiteral("emptyMembers")).toString(), QStringLiteral("{}"));
    EXPECT_TRUE(r.property(QStringLiteral("deprecatedKeepsNull")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("dSuper")).toBool());
    EXPECT_EQ(r.property(QStringLiteral("selector")).toString(), QStringLiteral("toggle:"));
    EXPECT_EQ(r.property(QStringLiteral("instanceOfA1")).toString(), QStringLiteral("function"));
    EXPECT_TRUE(logged.contains(QStringLiteral("`define` is deprecated, use `defineClass` instead.")));
    // Each %@ takes the next argument, and the number 2 is written as plain text.
    EXPECT_TRUE(logged.contains(QStringLiteral("one and 2")));
}

TEST_F(AddonWindows, CallbacksRunTheSuperclassFirstAndDeferredBlocksKeepSelf)
{
    const QString folder = makeAddon(QStringLiteral("bridge"), QStringLiteral("1"), "");
    // Both classes define sceneWillConnect and the subclass never calls the base one, so "base" in
    // the list shows that the bridge runs it. `later` keeps `self` in `me` and compares it inside
    // the two deferred functions, which run after the call has ended.
    runAsAddon(folder, QStringLiteral(R"JS(
var order = [];
var OrderBase = Vessa.defineClass("OrderBase : JSExtension", {
  sceneWillConnect: function () { order.push("base:" + (self === this)); }
});
var OrderSub = Vessa.defineClass("OrderSub : OrderBase", {
  sceneWillConnect: function () { order.push("sub:" + (self === this)); },
  later: function () {
    var me = self;
    Vessa.dispatch_async(Vessa.dispatch_get_global_queue(0, 0),
                         function () { order.push("async:" + (self === me)); });
    Timer.scheduledTimerWithTimeInterval(0.01, false,
                                         function (t) { order.push("timer:" + (self === me)); });
  }
});
var results = OrderSub.new();
)JS"));
    // Fetches the native object behind the script instance, so the callbacks are entered from C++
    // as the application does. It has to happen before the next runAsAddon(), which overwrites
    // `results`.
    auto *ext = qobject_cast<JSExtension *>(VessaScriptingSupport::nativeOf(global(QStringLiteral("results"))));
    ASSERT_NE(ext, nullptr);
    ext->sceneWillConnect();
    ext->callback(QStringLiteral("later"));
    // Code outside any call sees no receiver.
    EXPECT_TRUE(runAsAddon(folder, QStringLiteral("var results = self;")).isNull());
    // Covers the 0.01 second timer with a wide margin. The deferred functions run from the event
    // loop, so neither has run before this line.
    spin(150);
    // The exact order matters: superclass before subclass, then the async block, then the timer.
    EXPECT_EQ(global(QStringLiteral("order")).toVariant().toStringList(),
              (QStringList{QStringLiteral("base:true"), QStringLiteral("sub:true"),
                           QStringLiteral("async:true"), QStringLiteral("timer:true")}));
}

TEST_F(AddonWindows, ACallPastItsTimeIsStoppedAndYieldsNothing)
{
    defaults()->setIntegerForKey(200, QStringLiteral("quillon_addon_calltimeout"));
    // The new limit takes effect by this call, so it has to follow the write to the settings.
    VessaScriptingSupport::reloadSettings();
    const QString folder = makeAddon(QStringLiteral("bridge"), QStringLiteral("1"), "");
    // One callback never ends and the other returns at once, both on the same object, so the
    // second shows that the engine survives the stop.
    runAsAddon(folder, QStringLiteral(R"JS(
var results = Vessa.defineClass("Looper : JSExtension", {
  queryAddonCommandStatus: function () { while (true) {} },
  additionalShortcutKeys: function () { return [{ input: "k", flags: 0 }]; }
}).new();
)JS"));
    auto *ext = qobject_cast<JSExtension *>(VessaScriptingSupport::nativeOf(global(QStringLiteral("results"))));
    ASSERT_NE(ext, nullptr);
    QElapsedTimer clock;
    clock.start();
    // A stopped call looks to the caller like an add-on that offers no command, so no special case
    // is needed there.
    EXPECT_TRUE(ext->queryAddonCommandStatus().isEmpty());
    // A generous bound: it shows that the endless loop was ended, without failing on a slow
    // machine.
    EXPECT_LT(clock.elapsed(), 5000);
    // The engine runs the next call as usual.
    EXPECT_EQ(ext->additionalShortcutKeys().size(), 1);
    // Removed first and then reloaded. The script support outlives the test, so without the second
    // step later tests would run under the short limit.
    defaults()->removeObjectForKey(QStringLiteral("quillon_addon_calltimeout"));
    VessaScriptingSupport::reloadSettings();
}

TEST_F(AddonWindows, RequireAndTheAddonPathFollowTheAddonWhoseCodeRuns)
{
    // Both add-ons share this script, so a different answer can only come from whose code is
    // running. require() is called inside the callback, long after loading, when the add-on loaded
    // last is no longer a usable guide.
    const QByteArray script = R"JS(
Vessa.newAddon = function (path) {
  return Vessa.defineClass("Asker : JSExtension", {
    ask: function () { Vessa.require("helper"); return Vessa.main_path + "|" + helperFrom; }
  });
};
)JS";
    const QString a = makeAddon(QStringLiteral("alpha"), QStringLiteral("1"), script,
                                {{QStringLiteral("helper.js"), "var helperFrom = 'alpha';"}});
    const QString b = makeAddon(QStringLiteral("beta"), QStringLiteral("1"), script,
                                {{QStringLiteral("helper.js"), "var helperFrom = 'beta';"}});
    loader->loadExtensions(f.scene());
    const QList<JSExtension *> list = loader->instancesOf(f.scene());
    // The list is indexed below, so a missing add-on has to end the test here.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->path(), a); // in folder-name order
    // The add-on loaded last is "beta"; a callback of "alpha" still reads its own files.
    EXPECT_EQ(list[0]->callback(QStringLiteral("ask")).toString(), a + QStringLiteral("|alpha"));
    // Asked after "alpha", so that call must not have left its folder or its helper behind for
    // this one.
    EXPECT_EQ(list[1]->callback(QStringLiteral("ask")).toString(), b + QStringLiteral("|beta"));
}

} // namespace
