// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents pane over a store and documents folder made in the test: the order of its
// list and its folder entries, renaming documents and folders, note counts and the repair of
// notebook document lists, the notebook a document opens with, badges, menus, deleting and
// backing up.
#include "../app/ShellFixture.h"
#include "../studytools/PostedNotifications.h"

#include <app/CloudDocuments.h>
#include <app/ShellServices.h>
#include <db/DocumentNotebooks.h>
#include <db/QlModelTool.h>
#include <library/DocumentList.h>
#include <library/DocumentSearchIndex.h>
#include <library/LibrarySearchIndex.h>
#include <library/QlBookCollectionViewCell.h>
#include <library/QlShelfHost.h>
#include <library/QlStreamCollectionViewCell.h>
#include <library/QlUIFileImportViewController.h>
#include <library/QlUITopicSelectController.h>
#include <library/QlUITopicStreamController.h>
#include <library/QlUITopicSwitchController.h>
#include <library/TopicGridLayout.h>
#include <app/StudySets.h>
#include <mindmap/MapEnvironment.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <TestWait.h>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

class DocsBoard final : public QlStudyBoard
{
public:
    DocsBoard() { setView(new QWidget); }
    ~DocsBoard() override { delete view(); }
};

class DocsHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return const_cast<DocsBoard *>(&board); }
    QString shelfCurrentTag() const override { return tag; }
    void shelfSetCurrentTag(const QString &t) override { tag = t; }
    void shelfOpen(const QVariantMap &request) override { opened << request; }
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
    void shelfDismissPresented() override { ++dismissed; }
    int dismissed = 0;
    DocsBoard board;
    QString tag = QStringLiteral("$$$Folders");
    QList<QVariantMap> opened;
};

QString docsId(char c, int n = 64)
{
    return QString(n, QLatin1Char(c));
}

class DocumentsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
        ctx = tool->managedObjectContext();
        documents = shell.app->documentPath();
        QDir().mkpath(documents);
        tool->setCurrentFolder(QString());
    }
    void TearDown() override
    {
        pane.reset();
        shell.end();
    }
    QlUITopicSwitchController *makePane()
    {
        pane = std::make_unique<QlUITopicSwitchController>(&host);
        pane->view()->resize(1000, 700);
        // Counts run at once on this thread.
        pane->setCountRunner([](std::function<void()> work) { work(); });
        return pane.get();
    }
    QlBook *book(const QString &md5, const QString &file, const QString &folder = {}, int visitedDaysAgo = -1,
                 bool onDisk = true)
    {
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QlBook::entityName()));
        b->setIdentity(md5);
        b->setFile(file);
        b->setPath(folder);
        if (visitedDaysAgo >= 0)
            b->setLastvisit(shell.clock.addDays(-visitedDaysAgo));
        if (onDisk)
            writeFile(folder.isEmpty() ? file : folder + QLatin1Char('/') + file);
        return b;
    }
    QString writeFile(const QString &relative, const QByteArray &bytes = "%PDF-1.4")
    {
        const QString path = QDir(documents).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QlTopic *topic(const QString &id, const QString &bookMd5, int visitedDaysAgo = -1, const QString &title = {})
    {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
        t->setTopicid(id);
        t->setTitle(title.isEmpty() ? id : title);
        t->setLocalbookmd5(bookMd5);
        t->setDate(shell.clock);
        if (visitedDaysAgo >= 0)
            t->setLastvisit(shell.clock.addDays(-visitedDaysAgo));
        return t;
    }
    QlBookNote *note(const QString &id, const QString &topicid, const QString &bookMd5, qint64 zindex = 0)
    {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(id);
        n->setTopicid(topicid);
        n->setNotetitle(id);
        n->setBookmd5(bookMd5);
        n->setValueForKey(QStringLiteral("zindex"), zindex);
        return n;
    }
    void save() { ASSERT_TRUE(ctx->save().ok()); }
    QStringList load(const QString &text = {})
    {
        pane->loadTopics(text);
        return pane->rowTexts();
    }
    QString doc(const QString &relative) const { return QDir(documents).filePath(relative); }

    ShellFixture shell;
    DocsHost host;
    std::shared_ptr<QlModelTool> tool;
    store::Context *ctx = nullptr;
    QString documents;
    std::unique_ptr<QlUITopicSwitchController> pane;
};

// ---- Order without widgets ----

TEST(DocumentListTest, SortKeysGroupsAndEqualKeysStayInPlace)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    auto rec = [&](const QString &topic, const QString &book, int daysAgo) {
        return doclist::Record{topic, book, daysAgo >= 0 ? now.addDays(-daysAgo) : QDateTime()};
    };
    const QString a = docsId('a'), b = docsId('b'), c = docsId('c');
    QList<doclist::Record> records{rec("a1", a, 5), rec("b1", b, 1), rec("a2", a, 2), rec("c1", c, -1),
                                   rec("b2", b.left(32), 9)};
    std::stable_sort(records.begin(), records.end(), [](const doclist::Record &x, const doclist::Record &y) {
        return x.localbookmd5 < y.localbookmd5;
    });
    doclist::unifyIdentities(records);
    doclist::SortInput in;
    in.now = now;
    in.currentTopic = QStringLiteral("a1");
    // A document's own last visit decides its place under "Recent" (plus a tenth of a second).
    in.books = {{c.left(32), c, "C.pdf", now.addDays(-3)}};
    doclist::sortRecords(records, in);
    auto topics = [](const QList<doclist::Record> &list) {
        QStringList out;
        for (const doclist::Record &r : list)
            out << r.topicid;
        return out;
    };
    // b (1 day), a (2 days: its notebooks' latest), c (3 days); a's current notebook first.
    EXPECT_EQ(topics(records), (QStringList{"b1", "b2", "a1", "a2", "c1"}));
    QList<doclist::Record> kept;
    const QList<doclist::Item> items = doclist::group(records, &kept);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0), (doclist::Item{b, 0, 2})); // both identity forms, one item
    EXPECT_EQ(items.at(2).offset, 4);
    EXPECT_EQ(topics(kept), topics(records));

    // The current document counts as visited now.
    in.currentDocument = a;
    doclist::sortRecords(records, in);
    EXPECT_EQ(records.first().topicid, "a1");

    // Equal keys keep their order; a missing key sorts after every present one.
    QList<doclist::Record> same{rec("x", docsId('x'), 1), rec("y", docsId('y'), 1), rec("z", docsId('z'), 1)};
    doclist::SortInput byName;
    byName.sort = doclist::Name;
    byName.configs = {{docsId('x').left(32), docsId('x'), "same"}, {docsId('z').left(32), docsId('z'), "same"}};
    doclist::sortRecords(same, byName);
    EXPECT_EQ(topics(same), (QStringList{"x", "z", "y"}));

    // "Name" in a user's language: numbers by value, letter case ignored (names equal but for
    // case go by identity), and a name changed between two sorts takes its new place, though
    // keys outlive a sort.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QList<doclist::Record> named{rec("p", docsId('p'), 1), rec("q", docsId('q'), 1), rec("r", docsId('r'), 1),
                                 rec("s", docsId('s'), 1)};
    doclist::SortInput names;
    names.sort = doclist::Name;
    names.books = {{docsId('p').left(32), docsId('p'), "Doc 10.pdf", {}},
                   {docsId('q').left(32), docsId('q'), "doc 2.pdf", {}},
                   {docsId('r').left(32), docsId('r'), "DOC 2.pdf", {}},
                   {docsId('s').left(32), docsId('s'), "Atlas.pdf", {}}};
    doclist::sortRecords(named, names);
    EXPECT_EQ(topics(named), (QStringList{"s", "q", "r", "p"}));
    names.books[3].file = QStringLiteral("Zoo.pdf");
    doclist::sortRecords(named, names);
    EXPECT_EQ(topics(named), (QStringList{"q", "r", "p", "s"}));
    // The C locale (a plain LANG=C.UTF-8 session) ignores case too.
    QLocale::setDefault(QLocale::c());
    names.books = {{docsId('p').left(32), docsId('p'), "Zebra.pdf", {}},
                   {docsId('q').left(32), docsId('q'), "apple.pdf", {}},
                   {docsId('r').left(32), docsId('r'), "Mango.pdf", {}},
                   {docsId('s').left(32), docsId('s'), "banana.pdf", {}}};
    doclist::sortRecords(named, names);
    EXPECT_EQ(topics(named), (QStringList{"q", "s", "r", "p"}));
    QLocale::setDefault(before);
}

TEST(DocumentListTest, NamesAndBadges)
{
    EXPECT_EQ(doclist::cleanName(QStringLiteral("a:b/c\\d\ne\u0007f")), QStringLiteral("abcdef"));
    EXPECT_EQ(doclist::sanitizeFileNameString(QStringLiteral("what? *now* <x> 100%|\"q\"")),
              QStringLiteral("what now x 100q"));
    EXPECT_EQ(doclist::renamedFileName(QStringLiteral("Notes 2024"), QStringLiteral("Report.pdf")),
              QStringLiteral("Notes 2024.pdf"));
    EXPECT_EQ(doclist::renamedFileName(QStringLiteral("Essay.epub"), QStringLiteral("Essay.epub")),
              QStringLiteral("Essay.epub"));
    const QSet<QString> video{QStringLiteral("mp4"), QStringLiteral("mov")};
    struct Case
    {
        const char *file, *text;
        QColor fill;
    } cases[] = {{"Book.EPUB", "ePub", QColor(146, 207, 72)},
                 {"Report.pdf", "PDF", QColor(221, 62, 53)},
                 {"Talk.cvvlink", "VLK", QColor(221, 62, 53)},
                 {"Lecture.mp4", "MP4", QColor(189, 160, 220)}};
    for (const Case &c : cases) {
        const doclist::Badge b = doclist::formatBadge(QString::fromLatin1(c.file), video);
        EXPECT_EQ(b.text, QString::fromLatin1(c.text)) << c.file;
        EXPECT_EQ(b.fill, c.fill) << c.file;
    }
}

// An index that remembers what it holds, and can be made to fail.
class DocsMemoryIndex final : public HashtagSearchIndex
{
public:
    Result<void> deleteIdentifiers(const QStringList &ids) override
    {
        ++deletes;
        if (failing)
            return Error(QStringLiteral("index unavailable"));
        for (const QString &id : ids)
            items.remove(id);
        return {};
    }
    Result<void> indexItems(const QList<HashtagItem> &list) override
    {
        ++writes;
        if (failing)
            return Error(QStringLiteral("index unavailable"));
        for (const HashtagItem &i : list)
            items.insert(i.identifier, i);
        return {};
    }
    QStringList search(const QString &, int) override { return {}; }
    QHash<QString, HashtagItem> items;
    int deletes = 0, writes = 0;
    bool failing = false;
};

TEST(DocumentIndexTest, DiffsOnlyWhatChangedAndRetriesFailures)
{
    QTemporaryDir dir;
    DocsMemoryIndex index;
    auto row = [](const QString &path, const QString &file, const QString &md5) {
        return QVariantMap{{"path", path}, {"file", file}, {"md5long", md5}};
    };
    const QString a = docsId('a'), b = docsId('b');
    QList<QVariantMap> rows{row("", "Report.pdf", a), row("Sub", "Essay.epub", b), row("", "", docsId('c')),
                            row("", "Old.pdf", docsId('d').left(32))};
    // A failing index records nothing: the next update tries again.
    index.failing = true;
    docindex::UpdateResult r = docindex::update(rows, index, dir.path());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(docindex::statePath(dir.path())));
    index.failing = false;
    r = docindex::update(rows, index, dir.path());
    EXPECT_TRUE(r.ok && r.wrote);
    EXPECT_EQ(index.items.size(), 2); // no file, no 64-character identity: not indexed
    const HashtagItem item = index.items.value(QStringLiteral("Document:%1/Sub/Essay").arg(b));
    EXPECT_EQ(item.title, QStringLiteral("Sub/Essay"));
    EXPECT_EQ(item.domain, QStringLiteral("Ambrel.Tamsel.Document"));
    EXPECT_EQ(item.keywords.last(), QStringLiteral("epub"));
    // Nothing changed: nothing asked, nothing written.
    const int writes = index.writes;
    r = docindex::update(rows, index, dir.path());
    EXPECT_FALSE(r.wrote);
    EXPECT_EQ(index.writes, writes);
    EXPECT_EQ(index.deletes, 0);
    // A renamed document: its old item goes, the new one comes.
    rows[0] = row("", "Notes 2024.pdf", a);
    r = docindex::update(rows, index, dir.path());
    EXPECT_EQ(r.removed, QStringList{QStringLiteral("Document:%1/Report").arg(a)});
    EXPECT_EQ(r.indexed, QStringList{QStringLiteral("Document:%1/Notes 2024").arg(a)});
    EXPECT_TRUE(index.items.contains(QStringLiteral("Document:%1/Notes 2024").arg(a)));
    EXPECT_FALSE(index.items.contains(QStringLiteral("Document:%1/Report").arg(a)));
    // A document gone while another's row comes twice: the gone one's item goes all the same.
    rows[1] = rows[0];
    r = docindex::update(rows, index, dir.path());
    EXPECT_EQ(r.removed, QStringList{QStringLiteral("Document:%1/Sub/Essay").arg(b)});
    EXPECT_TRUE(r.indexed.isEmpty());
    EXPECT_EQ(libraryindex::readIndexState(docindex::statePath(dir.path())),
              QSet<QString>{QStringLiteral("Document:%1/Notes 2024").arg(a)});
}

// The state as a later process reads it from disk: the files copied to a path this process
// never read, so nothing it keeps in memory answers.
QSet<QString> docsStateOnDisk(const QString &folder)
{
    static int copies = 0;
    const QString state = docindex::statePath(folder);
    const QString copy = QDir(folder).filePath(QStringLiteral("copy%1.mdb").arg(++copies));
    QFile::copy(state, copy);
    QFile::copy(state + QStringLiteral(".log"), copy + QStringLiteral(".log"));
    return libraryindex::readIndexState(copy);
}

// Many updates over a library whose rows are renamed, moved, dropped, added, repeated and
// reordered, with refused updates and state files replaced from outside between them: each
// update changes exactly what a first update of a fresh process would, and the index and the
// state (in this process and read from disk) always hold the identifiers of the rows listed.
TEST(DocumentIndexTest, ManyUpdatesKeepIndexAndStateEqualToTheRows)
{
    QTemporaryDir dir;
    DocsMemoryIndex index;
    std::mt19937 random(20261220);
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const QString hex = QStringLiteral("0123456789abcdef");
    auto makeRow = [&](int doc) {
        QString file = QStringLiteral("Doc %1.pdf").arg(pick(3));
        if (pick(6) == 0) // names with a line break and a backslash travel through the log
            file = QStringLiteral("Line\nbreak\\%1.epub").arg(pick(2));
        return QVariantMap{{QStringLiteral("path"), pick(3) == 0 ? QString() : QStringLiteral("F%1").arg(pick(2))},
                           {QStringLiteral("file"), file},
                           {QStringLiteral("md5long"), pick(12) == 0 ? docsId(hex.at(doc).toLatin1(), 32)
                                                                     : docsId(hex.at(doc).toLatin1())}};
    };
    QList<QVariantMap> rows;
    for (int d = 0; d < 10; ++d)
        rows << makeRow(d);
    auto expected = [&rows] {
        QSet<QString> ids;
        for (const QVariantMap &row : std::as_const(rows))
            if (const QString id = docindex::item(row).identifier; !id.isEmpty())
                ids.insert(id);
        return ids;
    };
    auto held = [&index] {
        const QList<QString> keys = index.items.keys();
        return QSet<QString>(keys.begin(), keys.end());
    };
    for (int step = 0; step < 250; ++step) {
        const int edits = 1 + pick(3);
        for (int e = 0; e < edits; ++e) {
            switch (pick(6)) {
            case 0: // renamed or moved
                if (!rows.isEmpty())
                    rows[pick(int(rows.size()))] = makeRow(pick(16));
                break;
            case 1: // gone
                if (!rows.isEmpty())
                    rows.removeAt(pick(int(rows.size())));
                break;
            case 2: // a new document
                rows.insert(pick(int(rows.size()) + 1), makeRow(pick(16)));
                break;
            case 3: // one document's row twice
                if (!rows.isEmpty())
                    rows.insert(pick(int(rows.size()) + 1), rows.at(pick(int(rows.size()))));
                break;
            case 4: // reordered
                if (rows.size() > 1)
                    rows.swapItemsAt(pick(int(rows.size())), pick(int(rows.size())));
                break;
            default:
                break; // unchanged
            }
        }
        const QString state = docindex::statePath(dir.path());
        if (pick(15) == 0) {
            // Another writer leaves a list of its own (a stale one: some items missing).
            QVariantList list;
            for (const QString &id : held())
                if (pick(4) != 0)
                    list << id;
            ASSERT_TRUE(Archive::writeFile(state, list).ok());
            QFile::remove(state + QStringLiteral(".log"));
        }
        const QSet<QString> before = docsStateOnDisk(dir.path());
        index.failing = pick(10) == 0;
        const QHash<QString, HashtagItem> itemsBefore = index.items;
        const QSet<QString> now = expected();
        QStringList gone(before.begin(), before.end());
        gone.erase(std::remove_if(gone.begin(), gone.end(), [&now](const QString &id) { return now.contains(id); }),
                   gone.end());
        gone.sort();
        QStringList fresh;
        for (const QVariantMap &row : std::as_const(rows))
            if (const QString id = docindex::item(row).identifier;
                !id.isEmpty() && !before.contains(id) && !fresh.contains(id))
                fresh << id;
        const docindex::UpdateResult r = docindex::update(rows, index, dir.path());
        if (index.failing) {
            // Refused when there was something to change; the state stays as it was.
            EXPECT_EQ(r.ok, gone.isEmpty() && fresh.isEmpty()) << step;
            EXPECT_EQ(docsStateOnDisk(dir.path()), before) << step;
            continue;
        }
        ASSERT_TRUE(r.ok) << step;
        EXPECT_EQ(r.removed, gone) << step;
        EXPECT_EQ(r.indexed, fresh) << step;
        EXPECT_EQ(r.wrote, !gone.isEmpty() || !fresh.isEmpty()) << step;
        EXPECT_EQ(libraryindex::readIndexState(state), now) << step;
        EXPECT_EQ(docsStateOnDisk(dir.path()), now) << step;
        // What the state file did not list is indexed again; nothing else is touched.
        for (const QString &id : now - QSet<QString>(fresh.begin(), fresh.end()))
            EXPECT_TRUE(itemsBefore.contains(id)) << step;
        for (const QString &id : now)
            EXPECT_TRUE(held().contains(id)) << step;
    }
}

// ---- Loading ----

TEST_F(DocumentsPaneTest, FoldersParentEntrySearchAndOwnNotebooks)
{
    book(docsId('a'), QStringLiteral("Alpha.pdf"));
    book(docsId('b'), QStringLiteral("Beta.pdf"), QStringLiteral("Sub"));
    QDir().mkpath(doc(QStringLiteral("Sub/Inner")));
    QDir().mkpath(doc(QStringLiteral("Other")));
    save();
    makePane();
    // Documents without notebooks get their own while loading.
    EXPECT_EQ(load(), (QStringList{"Folder: Other", "Folder: Sub", "Document: Alpha.pdf"}));
    EXPECT_FALSE(tool->getMyTopicOfBook(tool->getBookFromMd5(docsId('a'))).isEmpty());
    EXPECT_FALSE(pane->newFolderButton()->isHidden());

    tool->setCurrentFolder(QStringLiteral("Sub"));
    EXPECT_EQ(load(), (QStringList{"Folder: ..", "Folder: Inner", "Document: Sub/Beta.pdf"}));
    // A search shows no folders and spans the library.
    EXPECT_EQ(load(QStringLiteral("Alpha")), (QStringList{"Document: Alpha.pdf"}));

    // Entering a folder through its item.
    load();
    pane->didSelectItem(0);
    QTest::qWait(20);
    EXPECT_EQ(tool->currentFolder(), QString());
    EXPECT_EQ(pane->rowTexts().first(), QStringLiteral("Folder: Other"));

    // Another tag: no folder items, no new-folder button.
    host.tag = QString();
    QStringList all = load();
    all.sort();
    EXPECT_EQ(all, (QStringList{"Document: Alpha.pdf", "Document: Sub/Beta.pdf"}));
    EXPECT_TRUE(pane->newFolderButton()->isHidden());
}

TEST_F(DocumentsPaneTest, RecentAndNameOrderOverTheStore)
{
    host.tag = QString();
    book(docsId('a'), QStringLiteral("Zeta.pdf"), {}, 1);
    book(docsId('b'), QStringLiteral("Alpha.pdf"), {}, 5);
    QlBook *c = book(docsId('c'), QStringLiteral("Mid.pdf"), {}, 3);
    topic(QStringLiteral("ta"), docsId('a'), 9);
    topic(QStringLiteral("tb"), docsId('b').left(32), 0); // visited today, but the document 5 days ago
    topic(QStringLiteral("tb2"), docsId('b'), 2);
    topic(QStringLiteral("tc"), docsId('c'), 4);
    save();
    tool->getBookConfigFromMd5(c->md5real())->setTitle(QStringLiteral("Beginning"));
    save();
    makePane();
    pane->updateSort(0);
    EXPECT_EQ(pane->rowTexts(), (QStringList{"Document: Zeta.pdf", "Document: Mid.pdf", "Document: Alpha.pdf"}));
    ASSERT_EQ(pane->books().size(), 3);
    EXPECT_EQ(pane->books().at(2).count, 2); // both identity forms of b: one item
    pane->updateSort(1);
    EXPECT_EQ(pane->rowTexts(), (QStringList{"Document: Alpha.pdf", "Document: Mid.pdf", "Document: Zeta.pdf"}));
    EXPECT_EQ(shell.app->defaults()->integerForKey(QStringLiteral("quillon_currentbooksort")), 1);

    // Within a document the current notebook first, then the latest visit.
    pane->setCurrentTopic(QStringLiteral("tb2"));
    pane->updateSort(0);
    const QList<doclist::Record> info = pane->topicInfoList();
    const doclist::Item last = pane->books().last();
    EXPECT_EQ(last.count, 2);
    EXPECT_EQ(info.value(last.offset).topicid, QStringLiteral("tb2"));
}

// ---- Opening ----

TEST_F(DocumentsPaneTest, TheNotebookADocumentOpensWith)
{
    host.tag = QString();
    const QString d = docsId('d');
    QlBook *b = book(d, QStringLiteral("Doc.pdf"), {}, 1);
    QlTopic *deck = topic(QStringLiteral("deck"), d, 0);
    deck->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
    topic(QStringLiteral("own"), d, 3);
    QlTopic *ref = topic(QStringLiteral("ref"), docsId('e'), 5);
    ref->setBooklist(docsId('e') + QLatin1Char('|') + d);
    b->setCurrenttopicid(QStringLiteral("deck"));
    save();
    makePane();
    load();
    // Only the notebook listing the document holds notes of it: that one.
    QlBookNote *n1 = note(QStringLiteral("n1"), QStringLiteral("ref"), d);
    save();
    EXPECT_EQ(pane->openBook(b, 0), QStringLiteral("ref"));
    ASSERT_EQ(host.opened.size(), 1);
    EXPECT_EQ(host.opened.first().value("bookmd5"), d);
    EXPECT_EQ(host.opened.first().value("topicid"), "ref");
    // Two candidates, the last-used one a deck: the first candidate, own notebooks first.
    QlBookNote *n2 = note(QStringLiteral("n2"), QStringLiteral("own"), d);
    save();
    EXPECT_EQ(documentNotebooks(*tool, d).candidates(), (QStringList{"own", "ref"}));
    EXPECT_EQ(pane->openBook(b, 0), QStringLiteral("own"));
    // The last-used notebook among the candidates wins.
    b->setCurrenttopicid(QStringLiteral("ref"));
    EXPECT_EQ(pane->openBook(b, 0), QStringLiteral("ref"));
    // No candidates: the listed notebook; archived, the first notebook referring to it.
    ctx->deleteObject(n1);
    ctx->deleteObject(n2);
    save();
    b->setCurrenttopicid(QString());
    load();
    const QString listed = pane->topicInfoList().value(pane->books().first().offset).topicid;
    EXPECT_EQ(pane->openBook(b, pane->books().first().offset), listed);
    tool->getTopicFromId(listed)->setHistorydate(shell.clock);
    EXPECT_EQ(pane->openBook(b, pane->books().first().offset), QStringLiteral("ref"));

    // The request path: a missing document opens nothing.
    host.opened.clear();
    EXPECT_TRUE(pane->gotoBook(docsId('9')).isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());
}

// ---- Renaming ----

TEST_F(DocumentsPaneTest, RenamingDocumentsAndFolders)
{
    QlBook *b = book(docsId('r'), QStringLiteral("Report.pdf"));
    writeFile(QStringLiteral("Report.pdf.texts"), "text");
    book(docsId('s'), QStringLiteral("Taken.pdf"));
    QlBook *e = book(docsId('e'), QStringLiteral("Essay.epub"));
    save();
    QlTopic *own = topic(QStringLiteral("t-own"), docsId('r'), 1, tool->getDefaultTopicTitle(b));
    QlTopic *kept = topic(QStringLiteral("t-kept"), docsId('r'), 2, QStringLiteral("My own title"));
    save();
    makePane();
    load();

    pane->setTitle(QStringLiteral("Notes 2024"), b, {});
    EXPECT_EQ(tool->getBookTitle(b), QStringLiteral("Notes 2024"));
    EXPECT_EQ(b->file(), QStringLiteral("Report.pdf")); // the file follows a second later
    pane->flushRenames();
    EXPECT_EQ(b->file(), QStringLiteral("Notes 2024.pdf"));
    EXPECT_TRUE(QFileInfo::exists(doc("Notes 2024.pdf")));
    EXPECT_TRUE(QFileInfo::exists(doc("Notes 2024.pdf.texts")));
    EXPECT_FALSE(QFileInfo::exists(doc("Report.pdf")));
    EXPECT_EQ(own->title(), tool->getDefaultTopicTitle(b));
    EXPECT_EQ(kept->title(), QStringLiteral("My own title"));

    // The typed extension of an EPUB changes only the title.
    pane->setTitle(QStringLiteral("Essay.epub"), e, {});
    pane->flushRenames();
    EXPECT_EQ(tool->getBookTitle(e), QStringLiteral("Essay.epub"));
    EXPECT_EQ(e->file(), QStringLiteral("Essay.epub"));

    // Characters a file name may not carry leave title and file name alike; ":" first.
    pane->setTitle(QStringLiteral("Wh:at? *x*"), b, {});
    pane->flushRenames();
    EXPECT_EQ(tool->getBookTitle(b), QStringLiteral("What x"));
    EXPECT_EQ(b->file(), QStringLiteral("What x.pdf"));

    // A name taken in the folder is refused with an alert; nothing changes.
    auto *prompts = shell.prompts.get();
    prompts->asked.clear();
    pane->setTitle(QStringLiteral("Taken"), b, {});
    pane->flushRenames();
    EXPECT_EQ(b->file(), QStringLiteral("What x.pdf"));
    EXPECT_EQ(prompts->asked, QStringList{QStringLiteral("New name conflict")});

    // A move that fails leaves the record naming the file that is there.
    QFile::remove(doc("What x.pdf"));
    pane->setTitle(QStringLiteral("Gone"), b, {});
    pane->flushRenames();
    EXPECT_EQ(b->file(), QStringLiteral("What x.pdf"));

    // Folders: renamed in place; a clash, a leading dot or a path leaving the folder keep it.
    QDir().mkpath(doc("Old"));
    QDir().mkpath(doc("Busy"));
    PostedNotifications posted;
    pane->setTitle(QStringLiteral("New"), nullptr, QStringLiteral("Old"));
    EXPECT_TRUE(QFileInfo(doc("New")).isDir());
    EXPECT_EQ(countPosted(posted, "PopulateShelf"), 1);
    for (const QString &name : {QStringLiteral("Busy"), QStringLiteral(".hidden"), QStringLiteral("../../Out")}) {
        pane->setTitle(name, nullptr, QStringLiteral("New"));
        EXPECT_TRUE(QFileInfo(doc("New")).isDir()) << name.toStdString();
    }
    // "/" dropped, the name left begins with "." and is refused.
    EXPECT_FALSE(QFileInfo::exists(QDir(documents).filePath(QStringLiteral("../Out"))));
    EXPECT_FALSE(QFileInfo::exists(doc("....Out")));
}

// ---- Counts ----

TEST_F(DocumentsPaneTest, NoteCountsAndTheOneTimeRepair)
{
    const QString d = docsId('c');
    book(d, QStringLiteral("Counted.pdf"));
    topic(QStringLiteral("own"), d);
    QlTopic *other = topic(QStringLiteral("other"), docsId('o'));
    topic(QStringLiteral("DELETED_x"), docsId('o'));
    topic(QStringLiteral("BACKUP$own$2026-01-01-00-00-00"), docsId('o'));
    note(QStringLiteral("n1"), QStringLiteral("own"), d);
    note(QStringLiteral("n2"), QStringLiteral("other"), d.left(32)); // the short form counts
    note(QStringLiteral("n3"), QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A"), d); // bookmarks
    note(QStringLiteral("n4"), QStringLiteral("own"), d)->setValueForKey(QStringLiteral("groupnoteid"), "n1");
    note(QStringLiteral("n5"), QStringLiteral("own"), d, 16384); // hidden
    note(QStringLiteral("n6"), QStringLiteral("DELETED_x"), d);
    note(QStringLiteral("n7"), QStringLiteral("BACKUP$own$2026-01-01-00-00-00"), d);
    save();
    QSet<QString> checked;
    EXPECT_EQ(QlUITopicSwitchController::getNoteCount(d, *tool, &checked), 4);
    EXPECT_TRUE(checked.contains(d));
    EXPECT_TRUE(QlModelTool::mindlinksToArray(other->booklist()).contains(d));
    EXPECT_TRUE(tool->getTopicFromId(QStringLiteral("DELETED_x"))->booklist().isEmpty());
    EXPECT_TRUE(tool->getTopicFromId(QStringLiteral("BACKUP$own$2026-01-01-00-00-00"))->booklist().isEmpty());
    // A second count examines nothing again.
    other->setBooklist(QString());
    EXPECT_EQ(QlUITopicSwitchController::getNoteCount(d, *tool, &checked), 4);
    EXPECT_TRUE(other->booklist().isEmpty());
    EXPECT_EQ(QlUITopicSwitchController::getNoteCount(QString(), *tool, &checked), 0);

    // The badge of the cell shows the count once it arrives; none for no notes.
    book(docsId('z'), QStringLiteral("Empty.pdf"));
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    pane->loadTopics(QString());
    QTest::qWait(20);
    qint64 count = -1;
    ASSERT_TRUE(pane->cachedCount(d, &count));
    EXPECT_EQ(count, 4);
    int shown = 0, hidden = 0;
    for (QlBookCollectionViewCell *cell : pane->visibleCells()) {
        if (cell->md5() == d) {
            EXPECT_EQ(cell->noteCountBadge()->badgeText(), QStringLiteral("4"));
            // A screen reader hears what the number counts.
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(cell->noteCountBadge());
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("4 note(s)"));
            ++shown;
        } else if (cell->md5() == docsId('z')) {
            EXPECT_TRUE(cell->noteCountBadge()->isHidden());
            ++hidden;
        }
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);

    // A note taken in the study board (the pane stays on screen under it) marks its notebook
    // dirty; when the library shows again the tile counts it.
    note(QStringLiteral("n8"), QStringLiteral("own"), d);
    tool->setTopicDirty(QStringLiteral("own"));
    save();
    pane->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->cachedCount(d, &count) && count == 5; }))
        << "the pane still counts " << count;
    pane->loadTopics(QString());
    QTest::qWait(20);
    const auto badgeOf = [&] {
        for (QlBookCollectionViewCell *cell : pane->visibleCells())
            if (cell->md5() == d)
                return cell->noteCountBadge()->badgeText();
        return QString();
    };
    EXPECT_EQ(badgeOf(), QStringLiteral("5"));
}

// ---- Cells and menus ----

TEST_F(DocumentsPaneTest, CellsMenusAndEditMode)
{
    book(docsId('p'), QStringLiteral("Paper.pdf"), QStringLiteral("Sub"));
    book(docsId('v'), QStringLiteral("Lecture.mp4"), QStringLiteral("Sub"));
    QDir().mkpath(doc("Sub/Folder"));
    save();
    tool->setCurrentFolder(QStringLiteral("Sub"));
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    auto titles = [](const QVariantList &rows) {
        QStringList out;
        for (const QVariant &r : rows)
            out << r.toMap().value("title").toString();
        return out;
    };
    QStringList pdfMenu, videoMenu, folderMenu;
    bool parentHasNone = false;
    for (QlBookCollectionViewCell *cell : pane->visibleCells()) {
        if (cell->folder() == QLatin1String("..")) {
            parentHasNone = cell->menuItems().isEmpty() && cell->moreButton()->isHidden();
            EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("••"));
        } else if (cell->folder() == QLatin1String("Folder"))
            folderMenu = titles(cell->menuItems());
        else if (cell->md5() == docsId('p')) {
            pdfMenu = titles(cell->menuItems());
            EXPECT_EQ(cell->formatBadge()->badgeText(), QStringLiteral("PDF"));
        } else if (cell->md5() == docsId('v'))
            videoMenu = titles(cell->menuItems());
    }
    EXPECT_TRUE(parentHasNone);
    EXPECT_EQ(pdfMenu, (QStringList{"Move to", "Add to Study", "Document Tags", "Back Up with Notes",
                                    "Back Up Document", "Rename", "Delete"}));
    EXPECT_TRUE(videoMenu.contains(QStringLiteral("Save video clips into notes")));
    EXPECT_EQ(folderMenu, (QStringList{"Move to", "Add to Study", "Back Up with Notes", "Rename", "Delete"}));

    // Edit mode: ".." takes no mark; all selected titles the button "Empty".
    PostedNotifications posted;
    pane->edit();
    pane->didSelectItem(0);
    EXPECT_TRUE(pane->selectFolders().isEmpty());
    pane->toggleAll();
    EXPECT_EQ(pane->allButton()->text(), QStringLiteral("Empty"));
    EXPECT_EQ(pane->selectBooks().size(), 2);
    EXPECT_EQ(pane->selectFolders(), QSet<QString>{QStringLiteral("Folder")});
    pane->didSelectItem(1);
    EXPECT_EQ(pane->allButton()->text(), QStringLiteral("View All"));
    const QVariantList selection =
        posted.list.last().userInfo.value(QStringLiteral("selection")).toList();
    EXPECT_EQ(selection.size(), 2);
    EXPECT_TRUE(countPosted(posted, "SwitchBar") == 1);

    // The grid/list switch is shared through the defaults and followed by every pane.
    pane->edit();
    QlUITopicSwitchController other(&host);
    const QImage gridShown = pane->listButton()->grab().toImage();
    pane->toggleList();
    EXPECT_TRUE(pane->listMode());
    EXPECT_TRUE(other.listMode());
    // The list button shows that the list is on.
    EXPECT_NE(pane->listButton()->grab().toImage(), gridShown);
    // A screen reader's Toggle switches as a click does (it only ticked the button, the grid
    // stayed), and the panes follow either.
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(pane->listButton());
    ASSERT_TRUE(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(pane->listMode());
    EXPECT_FALSE(other.listMode());
    EXPECT_FALSE(pane->listButton()->isChecked());
    QTest::mouseClick(pane->listButton(), Qt::LeftButton);
    EXPECT_TRUE(pane->listMode());
    EXPECT_TRUE(other.listMode());
    EXPECT_TRUE(pane->listButton()->isChecked());
}

// A document's title is drawn in the theme's text colour, in the dark theme too: the cells stand
// in a list whose viewport would have their labels draw with the palette's Text colour (black).
// A cover read after the document's cell first showed comes with the next reload of the
// covers: the cell drawn without one does not keep it away.
TEST_F(DocumentsPaneTest, ACoverReadAfterTheCellShowedComesWithTheNextReload)
{
    const QString id = docsId('s');
    QlBook *sound = book(id, QStringLiteral("Sound.mp3"));
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    EXPECT_TRUE(pane->thumbnailOf(id).isNull());
    QImage cover(64, 36, QImage::Format_RGB32);
    cover.fill(Qt::darkBlue);
    sound->setThumbnail(cover);
    save();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshBookThumbmails"), nullptr);
    EXPECT_EQ(pane->thumbnailOf(id).pixelColor(1, 1), QColor(Qt::darkBlue));
}

// A document's cover stored anew (read again, or brought by sync) shows in its cell at once,
// not after a restart: neither the pane nor the model tool keeps the old one.
TEST_F(DocumentsPaneTest, ACoverStoredAnewShowsInTheCellAtOnce)
{
    const QString id = docsId('c');
    QlBook *paper = book(id, QStringLiteral("Cover.pdf"));
    QImage blue(64, 90, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    paper->setThumbnail(blue);
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    const auto shownColour = [this, &id] {
        for (QlBookCollectionViewCell *cell : pane->visibleCells())
            if (cell->md5() == id) {
                const QImage shot = cell->grab().toImage();
                return shot.pixelColor(shot.width() / 2, (shot.height() - 60) / 2);
            }
        return QColor();
    };
    ASSERT_GT(shownColour().blue(), shownColour().red());
    QImage red(64, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    paper->setThumbnail(red);
    save();
    QTest::qWait(20);
    EXPECT_EQ(pane->thumbnailOf(id).pixelColor(1, 1), QColor(Qt::red));
    const QColor now = shownColour();
    EXPECT_GT(now.red(), now.blue()) << qPrintable(now.name());
}

TEST_F(DocumentsPaneTest, TitlesTakeTheThemesTextColour)
{
    book(docsId('p'), QStringLiteral("Paper.pdf"));
    save();
    auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
               std::abs(a.blue() - b.blue()) <= 1;
    };
    for (const char *themeName : {"Default", "Gray"}) {
        const QString theme = QString::fromLatin1(themeName);
        SCOPED_TRACE(themeName);
        shell.app->setCurrentTheme(theme);
        makePane();
        pane->view()->show();
        load();
        QTest::qWait(20);
        QlBookCollectionViewCell *paper = nullptr;
        for (QlBookCollectionViewCell *cell : pane->visibleCells())
            if (cell->md5() == docsId('p'))
                paper = cell;
        ASSERT_NE(paper, nullptr);
        QLabel *title = paper->titleLabel();
        const QImage shot = title->grab().toImage();
        const QColor text = QlTheme::color(QlTheme::Role::Text, theme);
        bool seen = false;
        for (int y = 0; y < shot.height() && !seen; ++y)
            for (int x = 0; x < shot.width() && !seen; ++x)
                seen = near(shot.pixelColor(x, y), text);
        EXPECT_TRUE(seen) << "the title in the theme's text colour " << qPrintable(text.name());
    }
}

TEST_F(DocumentsPaneTest, HeaderControlsFollowTheGridAsItsScrollBarComesAndGoes)
{
    host.tag = QString();
    for (char c = 'a'; c < 'a' + 24; ++c)
        book(docsId(c), QStringLiteral("Doc %1.pdf").arg(QLatin1Char(c)));
    save();
    makePane();
    pane->view()->show();
    VirtualTableView *grid = pane->collectionView();
    QWidget *strip = pane->sortSegment()->parentWidget();
    auto expectPlaced = [&](const char *state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(strip->width(), grid->viewport()->width());
        EXPECT_EQ(pane->sortSegment()->x(), (strip->width() - 208) / 2);
        EXPECT_EQ(pane->listButton()->x(), strip->width() - 64);
    };
    // Every change below leaves the pane's size alone: only the grid's scroll bar moves.
    load();
    WAIT_FOR(grid->verticalScrollBar()->isVisible(), 2000);
    const int narrow = grid->viewport()->width();
    expectPlaced("scrolling");
    load(QStringLiteral("Doc a"));
    WAIT_FOR(!grid->verticalScrollBar()->isVisible(), 2000);
    ASSERT_GT(grid->viewport()->width(), narrow);
    expectPlaced("one row");
    load();
    WAIT_FOR(grid->verticalScrollBar()->isVisible(), 2000);
    expectPlaced("scrolling again");
}

// ---- Deleting and backing up ----

TEST_F(DocumentsPaneTest, DeletingAsksThenRemovesTheFilesAndTheRecord)
{
    QlBook *b = book(docsId('k'), QStringLiteral("Keep.pdf"));
    writeFile(QStringLiteral("Keep.pdf.texts"), "t");
    writeFile(QStringLiteral("Keep.pdf.md5"), "m");
    book(docsId('f'), QStringLiteral("In.pdf"), QStringLiteral("Full"));
    writeFile(QStringLiteral("Full/In.pdf.texts"), "t");
    QDir().mkpath(doc("Empty/Deeper"));
    save();
    makePane();
    load();
    auto *prompts = shell.prompts.get();

    // Cancel changes nothing.
    prompts->answers = {0};
    pane->deleteItems({b}, {});
    EXPECT_TRUE(QFileInfo::exists(doc("Keep.pdf")));
    EXPECT_TRUE(tool->getBookFromMd5(docsId('k')));

    prompts->answers = {1};
    prompts->asked.clear();
    pane->deleteItems({b}, {});
    EXPECT_EQ(prompts->asked.size(), 1);
    for (const char *f : {"Keep.pdf", "Keep.pdf.texts", "Keep.pdf.md5"})
        EXPECT_FALSE(QFileInfo::exists(doc(QString::fromLatin1(f)))) << f;
    EXPECT_FALSE(tool->getBookFromMd5(docsId('k')));
    // Deleted as the confirmation says: nothing is parked in the desktop's trash, where the
    // library could not bring it back; the library remembers the document as deleted.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Trash/files");
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/Keep.pdf")));
    const QVariantList deleted = tool->getSetting()->valueForKey(QStringLiteral("uistatus")).toMap()
                                     .value(QStringLiteral("delbooks")).toList();
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.first().toMap().value(QStringLiteral("file")).toString(), QStringLiteral("Keep.pdf"));
    EXPECT_TRUE(prompts->asked.first().contains(QStringLiteral("removed")));

    // A folder with only folders goes at once; one with files asks with their count.
    PostedNotifications posted;
    prompts->asked.clear();
    pane->deleteItems({}, {QStringLiteral("Empty")});
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(doc("Empty")));
    EXPECT_EQ(countPosted(posted, "PopulateShelf"), 0);
    prompts->answers = {0};
    pane->deleteItems({}, {QStringLiteral("Full")});
    EXPECT_TRUE(QFileInfo::exists(doc("Full/In.pdf")));
    prompts->answers = {1};
    pane->deleteItems({}, {QStringLiteral("Full")});
    EXPECT_FALSE(QFileInfo::exists(doc("Full")));
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/Full")));
    EXPECT_EQ(prompts->asked.size(), 2);
    EXPECT_TRUE(prompts->asked.last().contains(QStringLiteral("2 file")));
    EXPECT_EQ(countPosted(posted, "PopulateShelf"), 1);
    // Nothing outside the documents folder is ever taken.
    pane->deleteItems({}, {QStringLiteral("../db")});
    EXPECT_TRUE(QFileInfo::exists(shell.dbFolder()));
}

TEST_F(DocumentsPaneTest, BackupNeverRemovesTheTargetFirstNorOverwritesTheDocument)
{
    QlBook *b = book(docsId('b'), QStringLiteral("Backed.pdf"));
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    QlBookCollectionViewCell *cell = nullptr;
    for (QlBookCollectionViewCell *c : pane->visibleCells())
        if (c->md5() == b->md5real())
            cell = c;
    ASSERT_TRUE(cell);
    auto *prompts = shell.prompts.get();
    const QString target = QDir(shell.dbFolder()).filePath(QStringLiteral("../copy.pdf"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    prompts->savePaths = {target};
    prompts->answers = {1}; // the message that says where the copy went: Show in Folder
    cell->backup();
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("%PDF-1.4"));
    EXPECT_EQ(prompts->savePanels.last().extension, QStringLiteral("pdf"));
    ASSERT_FALSE(prompts->asked.isEmpty());
    EXPECT_EQ(prompts->asked.last(), QStringLiteral("The backup is saved."));
    EXPECT_TRUE(prompts->informed.last().contains(QFileInfo(target).fileName()));
    EXPECT_EQ(prompts->shown, QStringList{target});
    // A place that cannot be written: the user hears where and why, and nothing is shown.
    const QString blocked = target + QStringLiteral("/inside.pdf");
    prompts->savePaths = {blocked};
    cell->backup();
    EXPECT_TRUE(prompts->asked.last().startsWith(QStringLiteral("The backup could not be saved in")))
        << prompts->asked.last().toStdString();
    EXPECT_TRUE(prompts->informed.last().contains(QStringLiteral("is not a folder")))
        << prompts->informed.last().toStdString();
    EXPECT_FALSE(QFileInfo::exists(blocked));
    // The document itself as the place: refused, the document stays whole.
    prompts->savePaths = {doc("Backed.pdf")};
    cell->backup();
    QFile self(doc("Backed.pdf"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    EXPECT_EQ(self.readAll(), QByteArray("%PDF-1.4"));
    // Cancelled: nothing.
    prompts->savePaths = {QString()};
    cell->backup();
    EXPECT_EQ(prompts->shown.size(), 1);
}

// ---- Pane commands ----

TEST_F(DocumentsPaneTest, ADocumentInTheDriveCarriesTheCloudMarkWhileTheCloudIsSignedIn)
{
    // The drive holds the documents whose file names start with "A".
    struct Drive final : CloudDocuments
    {
        bool available() const override { return true; }
        bool containsBook(QlBook *b) const override { return b && b->file().startsWith(QLatin1Char('A')); }
    } drive;
    CloudDocuments::install(&drive);
    bool signedIn = true;
    SyncServices::cloudSharing().signedIn = [&signedIn] { return signedIn; };
    struct Reset
    {
        ~Reset()
        {
            SyncServices::cloudSharing() = {};
            CloudDocuments::install(nullptr);
        }
    } reset;
    book(docsId('a'), QStringLiteral("Atlas.pdf"));
    book(docsId('b'), QStringLiteral("Botany.pdf"));
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    auto cellOf = [&](char c) -> QlBookCollectionViewCell * {
        for (QlBookCollectionViewCell *cell : pane->visibleCells())
            if (cell->md5() == docsId(c))
                return cell;
        return nullptr;
    };
    ASSERT_TRUE(cellOf('a') && cellOf('b'));
    EXPECT_FALSE(cellOf('a')->cloudStatus()->isHidden());
    EXPECT_FALSE(cellOf('a')->cloudStatus()->pixmap().isNull());
    EXPECT_TRUE(cellOf('b')->cloudStatus()->isHidden()) << "kept here only";
    // Centred under the tile in the grid.
    QlBookCollectionViewCell *a = cellOf('a');
    EXPECT_EQ(a->cloudStatus()->geometry(), QRect(a->width() / 2 - 9, a->height() - 21, 18, 18));

    // Signed out of the cloud: no document shows the mark.
    signedIn = false;
    a->fill(pane.get(), a->item());
    EXPECT_TRUE(a->cloudStatus()->isHidden());
}

TEST_F(DocumentsPaneTest, CloudSettingModeEditModeAndLocking)
{
    book(docsId('c'), QStringLiteral("Cloud.pdf"));
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    auto docCell = [&]() -> QlBookCollectionViewCell * {
        for (QlBookCollectionViewCell *c : pane->visibleCells())
            if (c->md5() == docsId('c'))
                return c;
        return nullptr;
    };
    ASSERT_TRUE(docCell());
    EXPECT_TRUE(docCell()->cloudModeSwitch()->isHidden());

    // Cloud-setting mode: the switch in place of the tags, a veil; selecting opens nothing.
    pane->cloudSetting();
    QTest::qWait(10);
    EXPECT_TRUE(pane->cloudSettingMode());
    EXPECT_EQ(pane->cloudButton()->text(), QStringLiteral("Done"));
    ASSERT_TRUE(docCell());
    EXPECT_FALSE(docCell()->cloudModeSwitch()->isHidden());
    EXPECT_FALSE(docCell()->grayView()->isHidden());
    pane->didSelectItem(0);
    EXPECT_TRUE(host.opened.isEmpty());

    // Without the cloud drive the switch says so and goes back once the drive has answered.
    PostedNotifications posted;
    docCell()->cloudModeSwitch()->setSelectedSegmentIndex(1);
    docCell()->cloudModeSwitchChanged(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return docCell()->cloudModeSwitch()->selectedSegmentIndex() == 0; }, 2000));
    EXPECT_TRUE(docCell()->cloudModeSwitch()->isEnabled());
    ASSERT_EQ(countPosted(posted, "ShowHUD"), 1);
    EXPECT_TRUE(posted.list.last().userInfo.value("message").toString().contains("not available"));

    // Entering edit mode ends cloud-setting mode; the button shows its image again.
    pane->edit();
    EXPECT_TRUE(pane->isEditing());
    EXPECT_FALSE(pane->cloudSettingMode());
    EXPECT_TRUE(pane->cloudButton()->text().isEmpty());
    const QList<Notification> bars = [&] {
        QList<Notification> out;
        for (const Notification &n : posted.list)
            if (n.name == QLatin1String("SwitchBar"))
                out << n;
        return out;
    }();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(bars.first().userInfo.value("editmode").toBool());

    // Thumbnail refreshes wait while editing or while a menu is open.
    int start = pane->reloadCount();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshBookThumbmails"), nullptr);
    EXPECT_EQ(pane->reloadCount(), start);
    pane->edit();
    EXPECT_FALSE(pane->isEditing());
    start = pane->reloadCount();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshBookThumbmails"), nullptr);
    EXPECT_EQ(pane->reloadCount(), start + 1);
    ASSERT_TRUE(docCell());
    docCell()->more();
    ASSERT_TRUE(pane->hasPopover());
    EXPECT_TRUE(pane->isLocking());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshBookThumbmails"), nullptr);
    EXPECT_EQ(pane->reloadCount(), start + 1);
    // "CloseTopicSwitchPopover" of the window closes the sheet and the menu.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseTopicSwitchPopover"), pane.get());
    EXPECT_FALSE(pane->hasPopover());
    EXPECT_EQ(host.dismissed, 1);
}

TEST_F(DocumentsPaneTest, NewFoldersFromTagViewsAndCleanedNames)
{
    save();
    makePane();
    load();
    struct Case
    {
        const char *tag;
        const char *current;
        const char *typed;
        const char *created; // relative to the documents folder; empty: nothing
        bool switched;
    };
    const Case cases[] = {
        {"$$$Folders", "", "a/b:c", "abc", false},
        {"$$$Folders", "Sub", "Inner", "Sub/Inner", false},
        {"Uncategorized", "Sub", "Top", "Top", true},
        {"$$$Folders", "", ".hidden", "", false},
        {"$$$Folders", "", ":/\\", "", false},
    };
    QDir().mkpath(doc("Sub"));
    for (const Case &c : cases) {
        host.tag = QString::fromLatin1(c.tag);
        tool->setCurrentFolder(QString::fromLatin1(c.current));
        const QString typed = QString::fromUtf8(c.typed);
        QlUITopicSelectController::setTextPrompt(
            [typed](const QString &, const QString &, const std::function<bool(const QString &)> &,
                    const QString &) { return std::optional<QString>(typed); });
        PostedNotifications posted;
        pane->createFolder();
        EXPECT_EQ(countPosted(posted, "SwitchTag"), c.switched ? 1 : 0) << c.typed;
        EXPECT_EQ(countPosted(posted, "RefreshHomeWebView"), 1) << c.typed;
        if (*c.created) {
            EXPECT_TRUE(QFileInfo(doc(QString::fromLatin1(c.created))).isDir()) << c.created;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(doc(".hidden")));
    // Cancelled: nothing is created and nothing reloads the home.
    QlUITopicSelectController::setTextPrompt(
        [](const QString &, const QString &, const std::function<bool(const QString &)> &,
           const QString &) { return std::optional<QString>(); });
    PostedNotifications posted;
    pane->createFolder();
    EXPECT_EQ(countPosted(posted, "RefreshHomeWebView"), 0);
    QlUITopicSelectController::setTextPrompt({});
}

TEST_F(DocumentsPaneTest, ImportMenuRowsAndChoosing)
{
    QlUIFileImportViewController menu;
    menu.view()->resize(QlUIFileImportViewController::kWidth, 3 * QlUIFileImportViewController::kRowHeight);
    menu.view()->show();
    // The files row lists PDF and EPUB first, then the media kinds, upper case, no spaces.
    const QString files = QlUIFileImportViewController::rowText(0);
    EXPECT_TRUE(files.contains(QStringLiteral("(PDF,EPUB,")));
    for (const char *ext : {"MP4", "MOV", "M4V", "M4A", "MP3"})
        EXPECT_TRUE(files.contains(QString::fromLatin1(ext))) << ext;
    EXPECT_FALSE(files.contains(QLatin1Char(' ') + QStringLiteral("MP")));
    EXPECT_EQ(QlUIFileImportViewController::fileTypesText(QStringLiteral("Files")), QStringLiteral("Files"));
    for (int i = 0; i < QlUIFileImportViewController::kRowCount; ++i) {
        ASSERT_TRUE(menu.row(i));
        EXPECT_FALSE(menu.row(i)->accessibleName().isEmpty());
        EXPECT_EQ(menu.row(i)->height(), QlUIFileImportViewController::kRowHeight);
    }

    struct Case
    {
        int row;
        const char *then;
        bool web2Doc;
    };
    const Case cases[] = {{1, "BookImportFromEvernote", false}, {2, "WebDownload", true}};
    int panels = 0;
    QlUIFileImportViewController::setFileImporter([&] { ++panels; });
    for (const Case &c : cases) {
        PostedNotifications posted;
        QTest::mouseClick(menu.row(c.row), Qt::LeftButton);
        ASSERT_GE(posted.list.size(), 2) << c.row;
        // The menu closes before anything else happens.
        EXPECT_EQ(posted.list.at(0).name, QStringLiteral("PopDropboxFolderList"));
        EXPECT_EQ(posted.list.at(1).name, QString::fromLatin1(c.then));
        EXPECT_EQ(posted.list.at(1).userInfo.value("Web2Doc").toBool(), c.web2Doc);
    }
    EXPECT_EQ(panels, 0);
    // The files row: the menu closes, then the open panel comes.
    PostedNotifications posted;
    QTest::mouseClick(menu.row(0), Qt::LeftButton);
    EXPECT_EQ(posted.names(), QStringList{QStringLiteral("PopDropboxFolderList")});
    EXPECT_EQ(panels, 0);
    WAIT_FOR_EQ(panels, 1, 20000);

    // The pointer's highlight: one row at a time, one view per row.
    QEvent first(QEvent::Enter);
    QCoreApplication::sendEvent(menu.row(0), &first);
    auto hoverOf = [&](int i) { return menu.row(i)->findChildren<QWidget *>(QStringLiteral("focusBackView")); };
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(menu.row(1), &enter);
    QCoreApplication::sendEvent(menu.row(0), &leave);
    EXPECT_TRUE(hoverOf(0).first()->isHidden());
    EXPECT_FALSE(hoverOf(1).first()->isHidden());
    menu.reload();
    for (int i = 0; i < QlUIFileImportViewController::kRowCount; ++i)
        EXPECT_EQ(hoverOf(i).size(), 1);
    QlUIFileImportViewController::setFileImporter({});
}

// ---- Projects (stream mode) ----

TEST_F(DocumentsPaneTest, ProjectsPaneListsOpensRenamesAndDeletes)
{
    QDir().mkpath(doc("Course.CORVANELLESET/Inner.corvanelleset"));
    QDir().mkpath(doc("Plain"));
    QDir().mkpath(doc("Empty/Deeper"));
    writeFile(QStringLiteral("Plain/paper.pdf"));
    QlUITopicStreamController projects(&host);
    projects.view()->resize(800, 600);
    projects.view()->show();
    projects.loadTopics(QString());
    EXPECT_EQ(projects.dirs(), (QStringList{"..", "Course.CORVANELLESET", "Empty", "Plain"}));
    EXPECT_EQ(projects.itemTitle(0), QStringLiteral("Create Project"));
    EXPECT_EQ(projects.itemTitle(1), QStringLiteral("Course"));
    EXPECT_TRUE(projects.isPackageItem(1));
    EXPECT_FALSE(projects.isPackageItem(3));
    auto titles = [](const QVariantList &rows) {
        QStringList out;
        for (const QVariant &r : rows)
            out << r.toMap().value("title").toString();
        return out;
    };
    EXPECT_TRUE(projects.menuItems(0).isEmpty()) << "the create tile has no menu";
    EXPECT_EQ(titles(projects.menuItems(1)), (QStringList{"Move to", "Show Package Contents", "Rename", "Delete"}));
    EXPECT_EQ(titles(projects.menuItems(3)), (QStringList{"Move to", "Rename", "Delete"}));
    // Searching finds packages at every depth, without the create tile.
    projects.loadTopics(QStringLiteral("inn"));
    EXPECT_EQ(projects.dirs(), QStringList{"Course.CORVANELLESET/Inner.corvanelleset"});
    // Another tag: nothing, not even the create tile.
    host.tag = QStringLiteral("Uncategorized");
    projects.loadTopics(QString());
    EXPECT_TRUE(projects.dirs().isEmpty());
    host.tag = QStringLiteral("$$$Folders");
    projects.loadTopics(QString());

    // Selecting: a package opens for the window; the create tile is inert while editing.
    PostedNotifications posted;
    QTest::qWait(20);
    ASSERT_TRUE(projects.visibleCellOf(1));
    QTest::mouseClick(projects.visibleCellOf(1), Qt::LeftButton, {}, QPoint(80, 60));
    ASSERT_EQ(countPosted(posted, "OpenStudySet"), 1);
    EXPECT_EQ(posted.list.last().userInfo.value("storePath").toString(), doc("Course.CORVANELLESET"));
    projects.edit();
    projects.didSelectItem(0);
    EXPECT_EQ(countPosted(posted, "CreateStudySet"), 0);
    EXPECT_TRUE(projects.selectFolders().isEmpty());
    projects.didSelectItem(3);
    EXPECT_EQ(projects.selectFolders(), QSet<QString>{QStringLiteral("Plain")});
    projects.edit();

    // The create tile makes a package with a fresh store and opens it.
    QlUITopicSelectController::setTextPrompt(
        [](const QString &, const QString &, const std::function<bool(const QString &)> &,
           const QString &) { return std::optional<QString>(QStringLiteral("New/Project")); });
    projects.didSelectItem(0);
    EXPECT_EQ(countPosted(posted, "CreateStudySet"), 1);
    EXPECT_TRUE(QFileInfo::exists(doc("NewProject.corvanelleset/Corvanelles.sqlite")));
    EXPECT_EQ(posted.list.last().name, QStringLiteral("OpenStudySet"));
    QlUITopicSelectController::setTextPrompt({});
    // Inside a package there is no create tile.
    projects.loadTopics(QString());
    projects.package(int(projects.dirs().indexOf("Course.CORVANELLESET")));
    EXPECT_EQ(projects.dirs(), QStringList{"Course.CORVANELLESET/Inner.corvanelleset"});
    tool->setCurrentFolder(QString());

    // Renaming keeps the extension, also in capitals; hidden names are refused.
    EXPECT_EQ(projects.setTitle(QStringLiteral("Biology"), QStringLiteral("Course.CORVANELLESET")),
              QStringLiteral("Biology.CORVANELLESET"));
    EXPECT_TRUE(projects.setTitle(QStringLiteral(".hidden"), QStringLiteral("Plain")).isEmpty());
    EXPECT_TRUE(projects.setTitle(QStringLiteral("x"), QStringLiteral("../outside")).isEmpty());

    // Deleting: an empty folder goes at once; a folder with a file, or a project, asks.
    auto *prompts = shell.prompts.get();
    projects.loadTopics(QString());
    prompts->asked.clear();
    projects.delHighlight(int(projects.dirs().indexOf("Empty")));
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(doc("Empty")));
    projects.loadTopics(QString());
    prompts->answers = {0};
    projects.delHighlight(int(projects.dirs().indexOf("Plain")));
    EXPECT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(doc("Plain/paper.pdf")));
    prompts->answers = {0};
    projects.delHighlight(int(projects.dirs().indexOf("Biology.CORVANELLESET")));
    EXPECT_EQ(prompts->asked.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(doc("Biology.CORVANELLESET")));
    prompts->answers = {1};
    projects.delHighlight(int(projects.dirs().indexOf("Biology.CORVANELLESET")));
    EXPECT_FALSE(QFileInfo::exists(doc("Biology.CORVANELLESET")));
}

// The tiles: the documents pane's grid, the title edited in place, the menu and the package's
// map over its folder, all through the pointer.
TEST_F(DocumentsPaneTest, ProjectTilesRespondToThePointerAndShowTheirPackagesMaps)
{
    Result<QString> mapped = studysets::create(documents, QStringLiteral("Mapped"));
    ASSERT_TRUE(mapped.ok());
    {
        // The first live notebook with a visible note is drawn; a deck before it is passed over.
        std::shared_ptr<QlModelTool> own = studysets::openPrivate(mapped.value());
        store::Context *c = own->managedObjectContext();
        struct Row
        {
            const char *topic, *note;
            bool deck;
            int visitedDaysAgo;
        };
        for (const Row &r : {Row{"DECK", "DN", true, 0}, Row{"MAP", "MN", false, 1}}) {
            auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
            t->setTopicid(QString::fromLatin1(r.topic));
            t->setTitle(QString::fromLatin1(r.topic));
            t->setLastvisit(shell.clock.addDays(-r.visitedDaysAgo));
            if (r.deck)
                t->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});
            auto *n = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            n->setNoteid(QString::fromLatin1(r.note));
            n->setTopicid(QString::fromLatin1(r.topic));
            n->setNotetitle(QStringLiteral("A branch of the map"));
        }
        ASSERT_TRUE(c->save().ok());
    }
    EXPECT_FALSE(QlUITopicStreamController::renderBoardThumb(mapped.value(), QSizeF(280, 240), 0.15,
                                                             mindmap::MapEnvironment::fromApplication())
                     .isNull());
    QDir().mkpath(doc("Bare.corvanelleset"));
    QDir().mkpath(doc("Plain"));
    EXPECT_TRUE(QlUITopicStreamController::renderBoardThumb(doc("Bare.corvanelleset"), QSizeF(280, 240), 0.15,
                                                            mindmap::MapEnvironment::fromApplication())
                    .isNull())
        << "a package without a store draws nothing";

    QlUITopicStreamController projects(&host);
    projects.view()->resize(800, 600);
    projects.view()->show();
    projects.loadTopics(QString());
    ASSERT_EQ(projects.dirs(), (QStringList{"..", "Bare.corvanelleset", "Mapped.corvanelleset", "Plain"}));
    // Tiles of 160 × 200 spread over the rows of the shared grid, as in the documents pane.
    QList<QlStreamCollectionViewCell *> cells = projects.visibleCells();
    ASSERT_EQ(cells.size(), 4);
    const int viewportWidth = projects.collectionView()->viewport()->width();
    const topicgrid::Metrics m = topicgrid::metrics(viewportWidth, false);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cells.at(i)->size(), QSize(160, 200)) << i;
        EXPECT_EQ(cells.at(i)->x(), qRound(topicgrid::columnX(i % m.columns, viewportWidth, m))) << i;
    }
    EXPECT_TRUE(cells.at(0)->moreButton()->isHidden()) << "the create tile has no menu";
    EXPECT_FALSE(cells.at(3)->moreButton()->isHidden());
    EXPECT_EQ(cells.at(0)->accessibleName(), QStringLiteral("Create Project"));
    EXPECT_EQ(cells.at(2)->accessibleName(), QStringLiteral("Mapped"));

    // The package's map arrives over its folder; the bare package and the folder keep theirs.
    QlStreamCollectionViewCell *mappedCell = projects.visibleCellOf(2);
    WAIT_FOR(mappedCell->boardThumb()->pixmap().width() > 0, 10000);
    EXPECT_FALSE(mappedCell->boardThumb()->isHidden());
    EXPECT_TRUE(mappedCell->imageView()->pixmap().isNull()) << "the folder gives way to the map";
    EXPECT_FALSE(projects.cachedBoardThumb(QDir::cleanPath(doc("Mapped.corvanelleset"))).isNull());
    // The bare package draws nothing: its folder comes back.
    WAIT_FOR(!projects.visibleCellOf(1)->imageView()->pixmap().isNull(), 5000);
    EXPECT_TRUE(projects.visibleCellOf(1)->boardThumb()->isHidden());
    EXPECT_TRUE(projects.visibleCellOf(3)->boardThumb()->isHidden());
    EXPECT_FALSE(projects.visibleCellOf(3)->imageView()->pixmap().isNull());
    // A reload takes the map from the cache at once.
    projects.loadTopics(QString());
    EXPECT_GT(projects.visibleCellOf(2)->boardThumb()->pixmap().width(), 0);

    // A click on the create tile's title selects the tile (asks for a new project), never edits.
    PostedNotifications posted;
    int asked = 0;
    QlUITopicSelectController::setTextPrompt([&](const QString &, const QString &,
                                                 const std::function<bool(const QString &)> &,
                                                 const QString &) {
        ++asked;
        return std::optional<QString>();
    });
    QlStreamCollectionViewCell *create = projects.visibleCellOf(0);
    QTest::mouseClick(create, Qt::LeftButton, {}, create->titleLabel()->geometry().center());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(countPosted(posted, "CreateStudySet"), 1);
    EXPECT_FALSE(projects.view()->findChild<StreamTitleEditView *>());
    QlUITopicSelectController::setTextPrompt({});

    // A click on a package's title edits its name in place, without the extension; Return renames.
    QlStreamCollectionViewCell *cell = projects.visibleCellOf(2);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->titleLabel()->geometry().center());
    auto *editor = projects.view()->findChild<StreamTitleEditView *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(countPosted(posted, "OpenStudySet"), 0) << "editing the title does not open the project";
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("Mapped"));
    EXPECT_EQ(projects.collectionView()->contentInsets().bottom(), 1000);
    editor->textView()->selectAll();
    QTest::keyClicks(editor->textView(), QStringLiteral("Chemistry"));
    QTest::keyClick(editor->textView(), Qt::Key_Return);
    EXPECT_TRUE(QFileInfo(doc("Chemistry.corvanelleset/Corvanelles.sqlite")).exists());
    EXPECT_FALSE(QFileInfo::exists(mapped.value()));
    EXPECT_EQ(projects.collectionView()->contentInsets().bottom(), 0);
    WAIT_FOR(projects.dirs().contains(QStringLiteral("Chemistry.corvanelleset")), 5000);

    // A folder's name is edited too; a click on the backdrop ends the edit, a refused name keeps it.
    cell = projects.visibleCellOf(int(projects.dirs().indexOf("Plain")));
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->titleLabel()->geometry().center());
    editor = projects.view()->findChild<StreamTitleEditView *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("Plain"));
    editor->textView()->setPlainText(QStringLiteral(".hidden"));
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(QFileInfo(doc("Plain")).isDir());
    WAIT_FOR(!projects.view()->findChild<StreamTitleEditView *>(), 5000);

    // The more button and a right click open the item's menu; the menu's rename edits in place.
    cell = projects.visibleCellOf(int(projects.dirs().indexOf("Chemistry.corvanelleset")));
    QTest::mouseClick(cell->moreButton(), Qt::LeftButton);
    ASSERT_TRUE(projects.hasPopover());
    projects.removePopover();
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(80, 60), cell->mapToGlobal(QPoint(80, 60)));
    QCoreApplication::sendEvent(cell, &right);
    EXPECT_TRUE(projects.hasPopover());
    projects.renameBookTitle(cell->item());
    EXPECT_FALSE(projects.hasPopover());
    editor = projects.view()->findChild<StreamTitleEditView *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("Chemistry"));
    editor->finish();

    // In the list, rows of 60 with no map and no icon for a package.
    shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_bookslistmode"));
    projects.refreshList();
    cells = projects.visibleCells();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells.at(1)->height(), 60);
    const int chem = int(projects.dirs().indexOf("Chemistry.corvanelleset"));
    EXPECT_TRUE(projects.visibleCellOf(chem)->boardThumb()->isHidden());
    EXPECT_TRUE(projects.visibleCellOf(chem)->imageView()->pixmap().isNull());
    EXPECT_FALSE(projects.visibleCellOf(int(projects.dirs().indexOf("Plain")))->imageView()->pixmap().isNull());
    // A click on a list row's title selects it: the project opens.
    cell = projects.visibleCellOf(chem);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->titleLabel()->geometry().center());
    EXPECT_EQ(countPosted(posted, "OpenStudySet"), 1);
    shell.app->defaults()->setBoolForKey(false, QStringLiteral("quillon_bookslistmode"));
}

// A tile's selection mark, chosen or not, is drawn at 24 points in the screen's pixels
// (library_ratio_tests runs this at a ratio of 2): drawn in pixels as points, it was blown up
// again, blurred.
TEST_F(DocumentsPaneTest, SelectionMarksKeepTheScreensPixels)
{
    book(docsId('a'), QStringLiteral("Marked.pdf"));
    save();
    makePane();
    pane->view()->show();
    load();
    QTest::qWait(20);
    ASSERT_FALSE(pane->visibleCells().isEmpty());
    QlBookCollectionViewCell *cell = pane->visibleCells().first();
    auto *mark = cell->findChild<QLabel *>(QStringLiteral("multiSelView"));
    ASSERT_NE(mark, nullptr);
    for (bool selected : {false, true}) {
        cell->setCellSelected(selected);
        const QPixmap shown = mark->pixmap();
        EXPECT_EQ(shown.devicePixelRatio(), mark->devicePixelRatioF()) << selected;
        EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(24, 24)) << selected;
    }
}

} // namespace

// At a device pixel ratio of 2 (the library_ratio_tests entry) the import rows' icons hold the
// screen's pixels and are drawn 32 points large, not blown up from 32 pixels.
TEST_F(DocumentsPaneTest, ImportMenuIconsKeepTheScreensPixels)
{
    QlUIFileImportViewController menu;
    menu.view()->resize(QlUIFileImportViewController::kWidth, 3 * QlUIFileImportViewController::kRowHeight);
    menu.view()->show();
    const qreal dpr = menu.view()->devicePixelRatioF();
    if (dpr < 2)
        GTEST_SKIP() << "needs a device pixel ratio of 2";
    for (int i = 0; i < QlUIFileImportViewController::kRowCount; ++i) {
        ASSERT_TRUE(menu.row(i));
        const QPixmap icon = menu.row(i)->findChild<QLabel *>(QStringLiteral("icon"))->pixmap();
        ASSERT_FALSE(icon.isNull()) << i;
        EXPECT_EQ(icon.devicePixelRatio(), dpr) << i;
        EXPECT_EQ(std::max(icon.width(), icon.height()), int(32 * dpr)) << i;
    }
}
