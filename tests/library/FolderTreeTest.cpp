// SPDX-License-Identifier: AGPL-3.0-or-later
// The folder tree over folders made in the test: what is listed (Inbox only at the top, backup
// folders in any letter case, a link out of the folder), counts open and closed, folding,
// move validity by path components, moves with companions, records and name conflicts, and
// new folder names.
#include "../app/ShellFixture.h"

#include <db/QlModelTool.h>
#include <library/FolderTree.h>
#include <library/QlUIFolderViewController.h>
#include <model/QlBook.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Runs the folder tree, its view controller and the mover against real files under the documents
// folder of a launched app shell. Each test lays out files, folders and, where records matter,
// saved books first, because the tree reads the disk when it is refreshed. Results are then
// checked on three sides: the files on disk, the records in the shared context, and the
// notifications gathered in order in one list. Paths are relative to the root folder throughout,
// and the empty path stands for the root itself.
class FolderTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ctx = tool->managedObjectContext();
        root = shell.documents();
        QDir().mkpath(root);
        // These three names are the only ones recorded, so a test that expects an exact list in
        // posted says nothing about other notifications. The handler captures this, so it must be
        // removed before the fixture goes away.
        for (const char *name : {"SwitchTag", "PopulateShelf", "RefreshHomeWebView"})
            NotificationCenter::defaultCenter()->addObserver(
                &observer, QLatin1String(name), nullptr,
                [this](const Notification &n) { posted << n.name; });
    }
    void TearDown() override
    {
        // Removed before the shell ends, so that nothing posted during shutdown is still delivered
        // to the handler.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        shell.end();
    }
    // Creates missing parent folders too, so a test can name a deep path directly. The assertion
    // leaves only this helper when opening fails; the calling test carries on.
    void file(const QString &relative)
    {
        const QString full = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    void folder(const QString &relative) { QDir().mkpath(root + QLatin1Char('/') + relative); }
    bool exists(const QString &relative) const
    {
        return QFileInfo::exists(root + QLatin1Char('/') + relative);
    }
    // Adds a record only: no file is made on disk, and the caller saves the context. The name and
    // its folder are kept apart, so "d/inner/x.pdf" is stored as file "x.pdf" with path "d/inner".
    QlBook *book(const QString &name, const QString &path)
    {
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QlBook::entityName()));
        b->setFile(name);
        b->setPath(path);
        return b;
    }
    // Flattens the visible rows, in order, into one comparable string such as "(1) A(3) b(1)". The
    // root has an empty path, so its entry is just the count in brackets.
    QString paths(const FolderTree &tree) const
    {
        QStringList out;
        for (const FolderRow *row : tree.toc())
            out << QStringLiteral("%1(%2)").arg(row->path).arg(row->shownCount());
        return out.join(QLatin1Char(' '));
    }

    // Declared first and so destroyed last, after the shared pointer to the tool below has been
    // released.
    ShellFixture shell;
    std::shared_ptr<QlModelTool> tool;
    // Borrowed from the tool; the fixture never deletes it.
    store::Context *ctx = nullptr;
    QString root;
    // A plain object that serves only as the identity under which the handlers are added and
    // removed.
    QObject observer;
    QStringList posted;
};

} // namespace

TEST_F(FolderTreeTest, WhatIsListedAndCounted)
{
    file(QStringLiteral("top.pdf"));
    file(QStringLiteral("b/one.epub"));
    file(QStringLiteral("A/two.pdf"));
    file(QStringLiteral("A/notes.xyz"));
    file(QStringLiteral("A/Inbox/three.pdf"));
    file(QStringLiteral("A/deep/four.mp3"));
    folder(QStringLiteral("c10"));
    folder(QStringLiteral("c9"));
    file(QStringLiteral("Inbox/in.pdf"));
    folder(QStringLiteral("CV3NotebookDatabase"));
    folder(QStringLiteral("Library.CorvanelleBackupAll"));
    folder(QStringLiteral("A/old.corvanellebackupall"));
    // A folder beyond the root holding one PDF, reached through a link inside it. If the link were
    // followed, extra rows would appear and the closed root would count more than five.
    QTemporaryDir outside;
    QDir().mkpath(outside.path() + QStringLiteral("/secret"));
    QFile(outside.path() + QStringLiteral("/secret/s.pdf")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/link")));

    FolderTree tree;
    UserDefaults *defaults = shell.app->defaults();
    tree.refresh(root, QStringLiteral("Root"), defaults);
    // Open rows count only their own documents: A has two.pdf, while notes.xyz is not counted. The
    // order ignores case, as "deep" comes before "Inbox", and compares digits as characters, as
    // c10 comes before c9. The Inbox at the top is missing, but the one inside A is listed.
    EXPECT_EQ(paths(tree), QStringLiteral("(1) A(1) A/deep(1) A/Inbox(1) b(1) c10(0) c9(0)"));

    // Closed rows count every document below them.
    FolderRow *a = tree.rowWithPath(QStringLiteral("A"));
    FolderTree::Fold fold = tree.expandOrCollapse(a, defaults);
    // The fold reports the index of the toggled row and how many rows came or went: A sits at 1
    // below the root, and its two subfolders vanish, giving -2. Its count becomes 1 + 1 + 1 = 3.
    EXPECT_EQ(fold.row, 1);
    EXPECT_EQ(fold.delta, -2);
    EXPECT_EQ(paths(tree), QStringLiteral("(1) A(3) b(1) c10(0) c9(0)"));
    // Closing the root hides everything and is remembered as the empty path.
    fold = tree.expandOrCollapse(tree.rowWithPath(QString(QLatin1String(""))), defaults);
    // Only four rows were still showing below the root, since A was already closed: A, b, c10 and
    // c9. The total of 5 is top.pdf, three under A and one in b; in.pdf in the top Inbox is left
    // out.
    EXPECT_EQ(fold.delta, -4);
    EXPECT_EQ(paths(tree), QStringLiteral("(5)"));
    EXPECT_TRUE(FolderTree::closedSet(defaults).contains(QString(QLatin1String(""))));
    // Rebuilding from the disk must not reopen the root: the closed state is read back from the
    // defaults.
    tree.refresh(root, QStringLiteral("Root"), defaults);
    EXPECT_EQ(paths(tree), QStringLiteral("(5)"));
    // A tree that shows a folder opens it and its ancestors (the stored set stays).
    tree.refresh(root, QStringLiteral("Root"), defaults, QStringLiteral("A/deep"));
    EXPECT_EQ(paths(tree), QStringLiteral("(1) A(1) A/deep(1) A/Inbox(1) b(1) c10(0) c9(0)"));
    // The two entries are the empty path and "A", both still stored although their rows were just
    // shown open.
    EXPECT_EQ(FolderTree::closedSet(defaults).size(), 2);
}

// Works on path strings alone, so no files are made here. A move of several sources is allowed as
// long as one of them would change folder: with a/1.pdf and b/2.pdf, both "a" and "b" are
// accepted.
TEST_F(FolderTreeTest, WhereAMoveMayGo)
{
    struct Case
    {
        QStringList sources;
        const char *row;
        const char *dest; // nullptr: refused
    };
    const Case cases[] = {
        {{QStringLiteral("a/1.pdf")}, "a", nullptr},       // where it already is
        {{QStringLiteral("a/1.pdf")}, "ab", "ab"},         // a name that merely starts alike
        {{QStringLiteral("a/1.pdf")}, "", ""},
        {{QStringLiteral("a")}, "a", nullptr},             // a folder into itself
        {{QStringLiteral("a")}, "a/sub", nullptr},         // or below itself
        {{QStringLiteral("a")}, "ab", "ab"},
        {{QStringLiteral("a")}, "", nullptr},              // already at the top
        {{QStringLiteral("a/1.pdf"), QStringLiteral("b/2.pdf")}, "a", "a"},
        {{QStringLiteral("a/1.pdf"), QStringLiteral("b/2.pdf")}, "b", "b"},
    };
    for (const Case &c : cases) {
        const QString got = FolderTree::destinationFor(c.sources, QLatin1String(c.row));
        // Refusal is a null string, not merely an empty one, because the empty path is a valid
        // destination: the top.
        if (!c.dest)
            EXPECT_TRUE(got.isNull()) << c.sources.join(',').toStdString() << " -> " << c.row;
        else
            EXPECT_EQ(got, QLatin1String(c.dest)) << c.sources.join(',').toStdString() << " -> "
                                                  << c.row;
    }
}

TEST_F(FolderTreeTest, NewFolderNames)
{
    const struct
    {
        const char *typed;
        // An empty result means that no usable name is left. Separators, colons and control
        // characters are dropped and the rest is kept, so "a/b:c" gives "abc"; " / : " leaves only
        // blanks and ends up empty.
        const char *clean;
    } cases[] = {{"Notes", "Notes"}, {"a/b:c", "abc"}, {"..", ""}, {".", ""}, {".hidden", ""},
                 {"back\\slash", "backslash"}, {"line\nbreak\t", "linebreak"}, {" / : ", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(FolderTree::cleanFolderName(QString::fromUtf8(c.typed)), QLatin1String(c.clean))
            << c.typed;

    // Through the tree: made in the current folder, the filter switched to folders.
    QlUIFolderViewController tree;
    tree.setTool(tool.get());
    QString answer = QStringLiteral("a/b:c");
    // Captured by reference, so assigning to answer changes what the next createFolder call is
    // told.
    tree.setAskFolderName([&] { return answer; });
    tree.createFolder();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/abc")).isDir());
    // Checked straight after the call without running an event loop, so the notifications have to
    // arrive during createFolder, in this order.
    EXPECT_EQ(posted, QStringList({QStringLiteral("SwitchTag"), QStringLiteral("RefreshHomeWebView")}));
    answer = QStringLiteral("..");
    tree.createFolder();
    // The name ".." cleans to nothing, so the second call adds no folder and "abc" stays alone.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("abc")});
    // A current folder that climbs out of the study folder reads as its top: nothing is made
    // above it.
    tool->setCurrentFolder(QStringLiteral("../.."));
    answer = QStringLiteral("Escaped");
    tree.setCurrentTagProvider([] { return QStringLiteral("$$$Folders"); });
    tree.createFolder();
    // This is where the folder would land if "../.." were simply joined to the root.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/../../Escaped")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Escaped")).isDir());
}

TEST_F(FolderTreeTest, MovesTakeCompanionsAndRecordsAndNeverReplace)
{
    file(QStringLiteral("a/1.pdf"));
    file(QStringLiteral("a/1.pdf.texts"));
    file(QStringLiteral("a/2.pdf"));
    file(QStringLiteral("a/3.epub"));
    file(QStringLiteral("b/2.pdf"));
    file(QStringLiteral("b/3.epub"));
    file(QStringLiteral("d/inner/x.pdf"));
    folder(QStringLiteral("ab"));
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/out")));
    QlBook *one = book(QStringLiteral("1.pdf"), QStringLiteral("a"));
    QlBook *two = book(QStringLiteral("2.pdf"), QStringLiteral("a"));
    QlBook *kept = book(QStringLiteral("2.pdf"), QStringLiteral("b"));
    QlBook *inner = book(QStringLiteral("x.pdf"), QStringLiteral("d/inner"));
    ASSERT_TRUE(ctx->save().ok());

    FolderMover mover(tool.get(), root);
    QStringList asked;
    // One answer for each conflict expected in the whole test, taken in the order of the sources.
    // A further conflict needs a further answer here, since front() on an empty deque is
    // undefined.
    std::deque<FolderMover::Conflict> answers{FolderMover::Conflict::KeepBoth,
                                              FolderMover::Conflict::Skip};
    mover.setAskConflict([&](const QString &name) {
        asked << name;
        const FolderMover::Conflict a = answers.front();
        answers.pop_front();
        return a;
    });
    FolderMover::Result r = mover.move({QStringLiteral("a/1.pdf"), QStringLiteral("a/2.pdf"),
                                        QStringLiteral("a/3.epub")},
                                       QStringLiteral("b"));
    EXPECT_EQ(asked, QStringList({QStringLiteral("2.pdf"), QStringLiteral("3.epub")}));
    // 1.pdf meets no namesake and keeps its name; 2.pdf does, and keeping both renames the
    // newcomer to "2 2.pdf". The companion 1.pdf.texts travels along without being listed as
    // moved.
    EXPECT_EQ(r.moved, QStringList({QStringLiteral("b/1.pdf"), QStringLiteral("b/2 2.pdf")}));
    EXPECT_EQ(r.skipped, QStringList{QStringLiteral("a/3.epub")});
    EXPECT_FALSE(r.repopulate); // both moved documents have records
    EXPECT_TRUE(exists(QStringLiteral("b/1.pdf.texts")));
    EXPECT_FALSE(exists(QStringLiteral("a/1.pdf.texts")));
    EXPECT_TRUE(exists(QStringLiteral("b/2.pdf")));
    EXPECT_TRUE(exists(QStringLiteral("a/3.epub")));
    EXPECT_EQ(one->path(), QStringLiteral("b"));
    // The record follows the rename as well as the move, while the record of the document already
    // in b stays as it was.
    EXPECT_EQ(two->path() + QLatin1Char('/') + two->file(), QStringLiteral("b/2 2.pdf"));
    EXPECT_EQ(kept->path() + QLatin1Char('/') + kept->file(), QStringLiteral("b/2.pdf"));

    // By components: "a" into "ab" is fine; a folder into itself, a link out of the study
    // folder and a climbing path are not; documents inside a moved folder keep their records.
    struct Case
    {
        QStringList sources;
        const char *dest;
        bool moved;
    };
    // Order matters: the last case really moves d away, and the first needs it still in place. The
    // refused cases leave b/3.epub where it is, so it can be used twice.
    const Case cases[] = {
        {{QStringLiteral("d")}, "d/inner", false},
        {{QStringLiteral("b/3.epub")}, "out", false},
        {{QStringLiteral("../escape.pdf")}, "ab", false},
        {{QStringLiteral("b/3.epub")}, "../..", false},
        {{QStringLiteral("d")}, "ab", true},
    };
    for (const Case &c : cases) {
        r = mover.move(c.sources, QLatin1String(c.dest));
        EXPECT_EQ(!r.moved.isEmpty(), c.moved) << c.sources.join(',').toStdString() << " -> "
                                               << c.dest;
    }
    EXPECT_TRUE(exists(QStringLiteral("ab/d/inner/x.pdf")));
    // The record lies two levels down, and only its leading part changes: "d/inner" becomes
    // "ab/d/inner".
    EXPECT_EQ(inner->path(), QStringLiteral("ab/d/inner"));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST_F(FolderTreeTest, MoveModeOfTheTree)
{
    file(QStringLiteral("a/1.pdf"));
    file(QStringLiteral("a/loose.pdf"));
    folder(QStringLiteral("ab"));
    // Only 1.pdf gets a record. That is what separates the two successful moves below: a document
    // with a record asks for a refresh, one without asks for the shelf to be populated again.
    book(QStringLiteral("1.pdf"), QStringLiteral("a"));
    ASSERT_TRUE(ctx->save().ok());
    QlUIFolderViewController tree;
    tree.setTool(tool.get());
    int closed = 0;
    tree.setClosePopover([&] { ++closed; });
    struct Case
    {
        QStringList sources;
        const char *row;
        bool enabled;
        const char *notification;
    };
    const Case cases[] = {
        {{QStringLiteral("a/1.pdf")}, "a", false, nullptr},
        {{QStringLiteral("a/1.pdf")}, "ab", true, "RefreshHomeWebView"},
        {{QStringLiteral("a/loose.pdf")}, "ab", true, "PopulateShelf"},
    };
    for (const Case &c : cases) {
        tree.setSourceFiles(c.sources);
        tree.refresh();
        const FolderRow *row = tree.tree().rowWithPath(QLatin1String(c.row));
        ASSERT_TRUE(row) << c.row;
        // Cleared after the refresh, so that posted holds only what the double tap causes.
        posted.clear();
        // The const_cast only satisfies the pointer type indexOf expects; the row is not modified.
        tree.doubleTapRow(int(tree.tree().toc().indexOf(const_cast<FolderRow *>(row))));
        EXPECT_EQ(tree.moveAction()->isEnabled(), c.enabled) << c.row;
        if (c.notification)
            EXPECT_EQ(posted, QStringList{QLatin1String(c.notification)}) << c.row;
        else
            EXPECT_TRUE(posted.isEmpty()) << c.row;
    }
    EXPECT_TRUE(exists(QStringLiteral("ab/1.pdf")));
    EXPECT_TRUE(exists(QStringLiteral("ab/loose.pdf")));
    // One for each of the two moves that went through; the refused double tap leaves the popover
    // open.
    EXPECT_EQ(closed, 2);

    // Browse mode: a click makes the folder current and closes the popover.
    tree.setSourceFiles({});
    tree.refresh();
    posted.clear();
    tree.selectRow(int(tree.tree().toc().indexOf(tree.tree().rowWithPath(QStringLiteral("ab")))));
    EXPECT_EQ(tool->currentFolder(), QStringLiteral("ab"));
    EXPECT_EQ(posted, QStringList({QStringLiteral("SwitchTag"), QStringLiteral("RefreshHomeWebView")}));
}

// The move popover shows the tree under its navigation bar: the bar's "Move to" button waits
// for a folder the source may go to, and pressing it moves the source there.
TEST_F(FolderTreeTest, TheMovePopoversButtonMoves)
{
    file(QStringLiteral("a/1.pdf"));
    folder(QStringLiteral("b"));
    book(QStringLiteral("1.pdf"), QStringLiteral("a"));
    ASSERT_TRUE(ctx->save().ok());
    auto *tree = new QlUIFolderViewController;
    tree->setTool(tool.get());
    tree->setSourceFiles({QStringLiteral("a/1.pdf")});
    tree->refresh();
    // The test owns the returned controller and must keep it alive while it uses the button taken
    // from its bar.
    std::unique_ptr<NavigationController> navigation(tree->inNavigation());
    navigation->view()->resize(300, 200);
    navigation->view()->show();
    QCoreApplication::processEvents();
    const QList<QToolButton *> buttons = navigation->navigationBar()->rightButtons();
    ASSERT_EQ(buttons.size(), 1);
    QToolButton *move = buttons.first();
    EXPECT_EQ(move->text(), QStringLiteral("Move to"));
    // No row has been selected yet, so there is no destination.
    EXPECT_FALSE(move->isEnabled());
    // Looks the row up afresh on each call, so no index is held across a rebuild of the tree.
    const auto rowOf = [&](const char *path) {
        return int(tree->tree().toc().indexOf(tree->tree().rowWithPath(QLatin1String(path))));
    };
    // Folder a already holds the source, so selecting it must not enable the button.
    tree->selectRow(rowOf("a"));
    EXPECT_FALSE(move->isEnabled());
    tree->selectRow(rowOf("b"));
    // Has to be an ASSERT: click() does nothing on a disabled button, and the file checks below
    // would then fail without showing why.
    ASSERT_TRUE(move->isEnabled());
    move->click();
    EXPECT_TRUE(exists(QStringLiteral("b/1.pdf")));
    EXPECT_FALSE(exists(QStringLiteral("a/1.pdf")));
}
