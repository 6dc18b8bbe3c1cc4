// SPDX-License-Identifier: AGPL-3.0-or-later
// Project packages of stream mode over a documents folder made in the test: finding them in
// any letter case, making, renaming, the compaction swap, turning a notebook package into a
// project (crafted entries refused, a clash asks), and a window's store swapped by
// "OpenStudySet" and dropped by "CloseStudySet".
#include "DocsFixture.h"
#include "ShellFixture.h"

#include <app/AppDelegate.h>
#include <app/StudySets.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>


#include <gtest/gtest.h>

namespace {

// Runs the studysets functions on real folders, then drives a launched app through the same
// packages. The fixture gives each of its tests a fresh documents folder and registers the model
// before a store is made or opened. Those tests check results on disk: which folders remain, under
// what names and with what content. The window test fills a package through its own QlModelTool,
// releases it, and then opens and closes the package by notification. It compares the window's
// store, paths and undo manager before, during and after.
void studySetFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class StudySets : public ::testing::Test
{
protected:
    // The base of every path is m_dir, which removes its folder when the fixture is destroyed.
    void SetUp() override
    {
        QlModelTool::registerWithModel();
        docs = m_dir.path();
    }
    QString at(const QString &relative) const { return QDir(docs).filePath(relative); }
    QTemporaryDir m_dir;
    QString docs;
};

// The same tree serves listing and search, with entries of several kinds that must stay out of the
// results.
TEST_F(StudySets, PackagesInAnyLetterCaseAreFoundAndListed)
{
    struct Case
    {
        const char *name;
        bool package;
    };
    // The extension must match whole, in any case, and needs a name before it: "d.corvanellesets"
    // is one letter too long and ".corvanelleset" has no name.
    const Case names[] = {{"A.corvanelleset", true},  {"B.CORVANELLESET", true}, {"c.CorvanelleSet", true},
                          {"d.corvanellesets", false}, {".corvanelleset", false}, {"plain", false}};
    for (const Case &c : names)
        EXPECT_EQ(studysets::isPackage(QString::fromLatin1(c.name)), c.package) << c.name;
    EXPECT_EQ(studysets::title(QStringLiteral("x/B.CORVANELLESET")), QStringLiteral("B"));

    // The nested package shows the difference between the two lookups: search goes down into
    // packages, while subFolders lists one level only.
    QDir().mkpath(at("Course.CORVANELLESET/Inner.corvanelleset"));
    QDir().mkpath(at("alpha"));
    QDir().mkpath(at("Inbox"));
    QDir().mkpath(at("Zeta.corvanelleset"));
    QDir().mkpath(at("Old.corvanellebackupall"));
    // A link to a folder is left out of the listing, as are Inbox and the backup folder.
    QFile::link(at("alpha"), at("linked"));
    // The order ignores letter case; by character code "Course" would come before "alpha".
    EXPECT_EQ(studysets::subFolders(docs, QString(), true),
              (QStringList{"alpha", "Course.CORVANELLESET", "Zeta.corvanelleset"}));
    // With false, packages are left out and plain folders remain.
    EXPECT_EQ(studysets::subFolders(docs, QString(), false), QStringList{"alpha"});
    // Matches part of a name in any case, and returns the path relative to the documents folder.
    QStringList found = studysets::search(docs, QStringLiteral("inn"));
    EXPECT_EQ(found, QStringList{"Course.CORVANELLESET/Inner.corvanelleset"});
    found = studysets::search(docs, QStringLiteral("e"));
    // Sorted here so the test does not depend on the order in which search walks the folders.
    found.sort();
    EXPECT_EQ(found, (QStringList{"Course.CORVANELLESET", "Course.CORVANELLESET/Inner.corvanelleset",
                                  "Zeta.corvanelleset"}));
    // An empty search text finds nothing rather than everything.
    EXPECT_TRUE(studysets::search(docs, QString()).isEmpty());
    // Judged from the path alone: neither "sub" folder exists on disk.
    EXPECT_TRUE(studysets::insidePackage(QStringLiteral("Course.CORVANELLESET/sub")));
    EXPECT_FALSE(studysets::insidePackage(QStringLiteral("alpha/sub")));
}

TEST_F(StudySets, MakingAndRenamingKeepTheExtensionAndRefuseBadNames)
{
    // Slash, colon and line break are dropped, not replaced, so the name becomes "Biology1" before
    // the extension is added.
    Result<QString> made = studysets::create(docs, QStringLiteral("Bio/logy:\n1"));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(QFileInfo(made.value()).fileName(), QStringLiteral("Biology1.corvanelleset"));
    EXPECT_TRUE(studysets::hasStore(made.value()));
    EXPECT_TRUE(studysets::openPrivate(made.value()));
    // A taken name gets a free one; hidden or empty names are refused.
    Result<QString> again = studysets::create(docs, QStringLiteral("Biology1"));
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again.value(), made.value());
    // "::" is refused because nothing is left of it once the colons are dropped.
    for (const char *bad : {".hidden", "::", ""})
        EXPECT_FALSE(studysets::create(docs, QString::fromLatin1(bad)).ok()) << bad;

    QDir().mkpath(at("Caps.CORVANELLESET"));
    struct Case
    {
        const char *to;
        const char *expect; // empty: refused
    };
    // A name without the extension takes over the current one in its existing case. A name that
    // brings the extension is used as it stands, so it is not doubled.
    const Case renames[] = {{"Plain", "Plain.CORVANELLESET"},
                            {"Other.corvanelleset", "Other.corvanelleset"},
                            {".dot", ""},
                            {"/:", ""}};
    // The cases form a chain: each success changes the folder the next case starts from, while a
    // refusal leaves it. After the table the folder is "Other.corvanelleset", so the order of rows
    // matters.
    QString current = at("Caps.CORVANELLESET");
    for (const Case &c : renames) {
        Result<QString> r = studysets::rename(current, QString::fromLatin1(c.to));
        EXPECT_EQ(r.ok(), *c.expect != 0) << c.to;
        if (r.ok()) {
            EXPECT_EQ(QFileInfo(r.value()).fileName(), QString::fromLatin1(c.expect));
            EXPECT_TRUE(QFileInfo(r.value()).isDir());
            current = r.value();
        }
    }
    // A taken name is refused and both stay.
    EXPECT_FALSE(studysets::rename(current, QStringLiteral("Biology1.corvanelleset")).ok());
    EXPECT_TRUE(QFileInfo(made.value()).isDir());
}

// Goes through the swap twice, first with no copy waiting and then with one in the package's Temp
// folder.
TEST_F(StudySets, TheCompactedCopyTakesThePlaceOnlyWhole)
{
    const QString pkg = at("P.corvanelleset");
    studySetFile(pkg + QStringLiteral("/Corvanelles.sqlite"), "live");
    studySetFile(pkg + QStringLiteral("/Corvanelles.sqlite-wal"), "live-wal");
    EXPECT_FALSE(studysets::swapCompacted(pkg)) << "no copy waiting";
    studySetFile(pkg + QStringLiteral("/Temp/Corvanelles.sqlite"), "compact");
    EXPECT_TRUE(studysets::swapCompacted(pkg));
    QFile f(pkg + QStringLiteral("/Corvanelles.sqlite"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("compact"));
    // The old wal belongs to the replaced main file. SQLite could otherwise try to apply it to the
    // new one, so it must go in the same swap.
    EXPECT_FALSE(QFileInfo::exists(pkg + QStringLiteral("/Corvanelles.sqlite-wal")));
    // No parked copies of the old files may stay behind after a successful swap.
    EXPECT_TRUE(QDir(pkg).entryList({QStringLiteral("*.old")}, QDir::Files).isEmpty());
}

TEST_F(StudySets, ANotebookPackageBecomesAProjectSafely)
{
    QTemporaryDir work;
    const QString archive = QDir(work.path()).filePath(QStringLiteral("Course.corvanellepkg"));
    // The last entry climbs out of its folder. It does not make the import fail: the store and the
    // PDF beside it are still unpacked.
    ASSERT_TRUE(writeZip(archive, {{"Course.corvanelles", "store"}, {"docs/one.pdf", "%PDF"}, {"../../evil.pdf", "x"}}));
    int asked = 0;
    bool answer = false;
    // Captures by reference, so changing answer later changes what the same callback replies, and
    // asked counts across all three imports.
    auto replace = [&](const QString &) {
        ++asked;
        return answer;
    };
    Result<QString> first = studysets::fromNotebookPackage(archive, docs, replace);
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    EXPECT_EQ(QFileInfo(first.value()).fileName(), QStringLiteral("Course.corvanelleset"));
    EXPECT_TRUE(studysets::hasStore(first.value()));
    EXPECT_TRUE(QFileInfo::exists(first.value() + QStringLiteral("/docs/one.pdf")));
    // Seen from Course.corvanelleset inside docs, "../../evil.pdf" would land in the parent of
    // docs, which is the place checked here.
    EXPECT_FALSE(QFileInfo::exists(QDir(docs).filePath(QStringLiteral("../evil.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("evil.pdf"))));
    EXPECT_EQ(asked, 0);
    // Marks the first package, so the later imports show whether it was kept or replaced.
    studySetFile(first.value() + QStringLiteral("/mine.txt"), "mine");

    // The same name again: asked; "no" keeps the existing one and takes a free name.
    Result<QString> second = studysets::fromNotebookPackage(archive, docs, replace);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(asked, 1);
    EXPECT_NE(second.value(), first.value());
    EXPECT_TRUE(QFileInfo::exists(first.value() + QStringLiteral("/mine.txt")));
    // "Yes" replaces it.
    answer = true;
    Result<QString> third = studysets::fromNotebookPackage(archive, docs, replace);
    ASSERT_TRUE(third.ok());
    // Replacing keeps the path but not the content: the marker is gone, so the new package is not
    // merged into the old folder.
    EXPECT_EQ(third.value(), first.value());
    EXPECT_FALSE(QFileInfo::exists(first.value() + QStringLiteral("/mine.txt")));
}

// Follows one window from the main store to a package's own store and back, checking that
// everything tied to the window changes together.
TEST(StudySetWindow, OpenAndCloseSwapTheWindowsStore)
{
    DocsShell shell;
    // Set before the launch, so that the app starts in stream mode.
    shell.f.defaults->setBoolForKey(true, QStringLiteral("quillon_streammode"));
    ASSERT_TRUE(shell.launch(true));
    AppDelegate *app = shell.f.app.get();
    ASSERT_TRUE(app->isStream());
    UIKitBridgeAppDelegate *window = shell.mainWindow();
    ASSERT_TRUE(window && window->streamMode());
    EXPECT_EQ(app->dbTool(window->window()), QlModelTool::globalInstance()) << "no package open: the main store";
    EXPECT_EQ(app->studyPath(window->window()), app->documentPath());

    Result<QString> made = studysets::create(app->documentPath(), QStringLiteral("Project"));
    ASSERT_TRUE(made.ok());
    {
        // Lives only in this block, so the test's own hold on the store ends before the window
        // opens the same package.
        std::shared_ptr<QlModelTool> own = studysets::openPrivate(made.value());
        store::Context *c = own->managedObjectContext();
        auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
        t->setTopicid(QStringLiteral("PT"));
        t->setTitle(QStringLiteral("Project notebook"));
        auto *n = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(QStringLiteral("PN"));
        n->setTopicid(QStringLiteral("PT"));
        n->setNotetitle(QStringLiteral("a note"));
        // The window uses another QlModelTool, which sees these objects only once they are saved.
        ASSERT_TRUE(c->save().ok());
    }
    QStringList opened;
    QObject observer;
    // Collects each announced topic, so the later comparison also fails if the change is announced
    // twice.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ChangeCurrentTopic"), nullptr,
                                                     [&](const Notification &n) {
                                                         opened << n.userInfo.value("topicid").toString();
                                                     });
    // A folder without a store, or not a package, opens nothing.
    QDir().mkpath(QDir(app->documentPath()).filePath(QStringLiteral("Empty.corvanelleset")));
    // The first folder has the extension but no store; the second has no extension and is never
    // created.
    for (const char *name : {"Empty.corvanelleset", "NotAPackage"})
        EXPECT_FALSE(window->openStudySet(QDir(app->documentPath()).filePath(QString::fromLatin1(name)))) << name;
    // The root view controller is passed as the sender. The results are read right after the post,
    // without running an event loop, so opening must finish within the call.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenStudySet"), window->rootViewController(),
        {{QStringLiteral("storePath"), made.value()}, {QStringLiteral("open"), true}});
    std::shared_ptr<QlModelTool> tool = app->dbTool(window->window());
    ASSERT_TRUE(tool);
    EXPECT_NE(tool, QlModelTool::globalInstance());
    EXPECT_TRUE(tool->getTopicFromId(QStringLiteral("PT")));
    // The topic must not show up in the main store, which proves the two stores are separate.
    EXPECT_FALSE(QlModelTool::globalInstance()->getTopicFromId(QStringLiteral("PT")));
    EXPECT_EQ(app->storePath(window->window()), QDir(made.value()).absolutePath());
    EXPECT_EQ(app->studyPath(window->window()), QDir(made.value()).absolutePath());
    ASSERT_TRUE(app->undoManager(window->window()));
    // The undo manager must work on the same store as the window, or undo would act on other data
    // than the user sees.
    EXPECT_EQ(app->undoManager(window->window())->dbTool(), tool);
    // "PT" is the only topic in the package, and opening announces it as the current one.
    EXPECT_EQ(opened, QStringList{QStringLiteral("PT")});
    EXPECT_TRUE(QFileInfo(made.value() + QStringLiteral("/Corvanelles.files")).isDir());

    // Closing saves the package's store and drops it.
    tool->getTopicFromId(QStringLiteral("PT"))->setTitle(QStringLiteral("Renamed"));
    // Gives up the test's share, which would otherwise keep the package's store alive after the
    // window drops it.
    tool.reset();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseStudySet"),
                                                              window->rootViewController());
    EXPECT_EQ(app->dbTool(window->window()), QlModelTool::globalInstance());
    EXPECT_EQ(app->undoManager(window->window()), QlUndoManager::sharedInstance());
    // Without a package the store path is empty, unlike studyPath, which gave the documents folder
    // before the package was opened.
    EXPECT_TRUE(app->storePath(window->window()).isEmpty());
    // Reads the package through a new tool. The test never saved the new title itself, so finding
    // "Renamed" shows that closing did.
    std::shared_ptr<QlModelTool> reread = studysets::openPrivate(made.value());
    ASSERT_TRUE(reread && reread->getTopicFromId(QStringLiteral("PT")));
    EXPECT_EQ(reread->getTopicFromId(QStringLiteral("PT"))->title(), QStringLiteral("Renamed"));
    reread.reset();
}

} // namespace
