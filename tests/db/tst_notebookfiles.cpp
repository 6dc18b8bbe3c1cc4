// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook files, whole-store copy and backups: files checked with sqlite3 as another program
// would read them; export → import round trips (replace and merge); hostile or damaged files
// refused or cleaned with nothing live lost; backup → restore merging by key.
#include "NotebookFixture.h"

#include <db/BackupRestoreOperation.h>
#include <db/AsyncTaskManager.h>
#include <db/NotebookFileImport.h>
#include <db/NotebookImportJob.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <optional>

using namespace dbtest;

namespace {

// A read-only look at a store file through its own sqlite3 connection.
struct SqliteFile
{
    // A path that cannot be opened leaves db null, and text() then returns an empty string instead
    // of crashing. Read-only mode without the create flag also means that looking for a missing
    // file never brings it into being.
    explicit SqliteFile(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            // sqlite3 usually hands back a handle even when opening fails, and that handle must
            // still be closed. Setting db to null afterwards keeps the destructor from closing it
            // a second time.
            sqlite3_close(db);
            db = nullptr;
        }
    }
    // Closing a null handle does nothing, so a failed open needs no test here. text() finalizes
    // its statement before returning, which leaves nothing open that could make the close fail.
    ~SqliteFile() { sqlite3_close(db); }
    // Gives the first column of the first row. A failed open, a bad query, no rows and a null
    // value all come back as an empty string, so a check for a definite text also proves that the
    // query ran.
    QString text(const QString &sql) const
    {
        sqlite3_stmt *st = nullptr;
        QString out;
        // The conditions run in order: a null db stops before prepare, and a failed prepare stops
        // before step. The column text belongs to the statement, so it is copied into a QString
        // before the finalize below frees it.
        if (db && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    // An empty result converts to 0, so 0 stands for no matching rows as well as for a query that
    // could not run. Counts above 0 can only come from a readable table.
    qint64 count(const QString &table, const QString &where = {}) const
    {
        // Both texts go into one arg() call, which does not search the inserted text for further
        // place markers. A condition such as noteid like 'job-%' therefore keeps its percent sign
        // untouched.
        return text(
                   QStringLiteral("select count(*) from \"%1\"%2")
                       .arg(table, where.isEmpty() ? QString() : QStringLiteral(" where ") + where))
            .toLongLong();
    }
    // Owned by this object, and null if the file could not be opened.
    sqlite3 *db = nullptr;
};

// Takes the attribute names from the committed values and the values from primitiveValue(). The
// result is a plain copy, so it can still be compared after the record itself has been deleted, as
// the replace round trip does.
QVariantMap attributesOf(store::Record *record, const QStringList &skip = {})
{
    QVariantMap out;
    for (const QString &name : record->committedValues().keys()) {
        if (!skip.contains(name))
            out.insert(name, record->primitiveValue(name));
    }
    return out;
}

class NotebookFiles : public NotebookFixture
{
protected:
    void TearDown() override
    {
        // The asker is shared by the whole process, and the ones set here point at local variables
        // of a test body. Those are gone by now, so an asker left in place would write through a
        // dead pointer when a later test imports.
        NotebookImportAsker::setInstance(nullptr);
        NotebookFixture::TearDown();
    }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Keyed by note id, so two notes sharing an id would show up as one entry. The map is sorted,
    // which lets two snapshots be compared through their key lists.
    QMap<QString, QVariantMap> notesOf(const QString &topicid)
    {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
        QMap<QString, QVariantMap> out;
        for (store::Record *r : tool()->fetchRecords(request))
            out.insert(r->primitiveValue(QStringLiteral("noteid")).toString(), attributesOf(r));
        return out;
    }
    qint64 liveCount(const QString &entity)
    {
        return tool()->fetchCount(store::FetchRequest(entity));
    }
    // The hash is taken as given and not computed from the bytes. The context is a parameter
    // because media go into notebook files as well as into the live database; the caller saves.
    void addMedia(store::Context *ctx, const QByteArray &bytes, const QString &hash)
    {
        store::Record *m = ctx->insertNewObject(QStringLiteral("Media"));
        m->setValueForKey(QStringLiteral("md5"), hash);
        m->setValueForKey(QStringLiteral("data"), bytes);
    }
    // Adds a record without saving it, so the caller must save before exporting or counting rows
    // through sqlite3.
    void addActivity(store::Context *ctx, const QDateTime &time, const QString &noteid,
                     const QString &action, const QString &topicid = topicA)
    {
        store::Record *a = ctx->insertNewObject(QStringLiteral("Activity"));
        a->setValueForKey(QStringLiteral("time"), time);
        a->setValueForKey(QStringLiteral("noteid"), noteid);
        a->setValueForKey(QStringLiteral("action"), action);
        a->setValueForKey(QStringLiteral("topicid"), topicid);
    }
    // Deletes notebook A and its notes from the live database.
    void dropTopicA()
    {
        // The lambda builds the filtered request in place. The notes are deleted first, then the
        // notebook record, and one save commits both together.
        for (store::Record *r : tool()->fetchRecords([] {
                 store::FetchRequest req(QStringLiteral("BookNote"));
                 req.setPredicateFormat(QStringLiteral("topicid = %@"), {topicA});
                 return req;
             }()))
            mainContext()->deleteObject(r);
        mainContext()->deleteObject(tool()->getTopicFromId(topicA));
        // A failed ASSERT returns only from this helper and not from the test that called it. The
        // test goes on, but is reported as failed.
        ASSERT_TRUE(mainContext()->save().ok());
    }
};

// Answers with a fixed choice and counts the questions. setInstance() takes over the asker, so the
// counter lives in the test and is reached through a pointer.
struct FixedAsker : NotebookImportAsker
{
    explicit FixedAsker(ImportChoice c, int *asked)
        : choice(c)
        , count(asked)
    {}
    ImportChoice askReplaceMergeOrCancel(const QStringList &) override
    {
        ++*count;
        return choice;
    }
    ImportChoice choice;
    int *count;
};

TEST_F(NotebookFiles, ExportWritesOneSelfContainedFileAndLeavesTheDatabaseAlone)
{
    const QByteArray big(300000, 'm');
    const QString bigHash = QlDocIdentity::dataMD5(big);
    addMedia(mainContext(), big, bigHash);
    // A note names its media by hash in media_list. Without this link, the picture would belong to
    // no note of the exported notebook.
    note(15)->setValueForKey(QStringLiteral("media_list"), bigHash);
    addActivity(mainContext(), QDateTime::fromSecsSinceEpoch(1700000500, Qt::UTC), nid(1),
                QStringLiteral("review"));
    ASSERT_TRUE(mainContext()->save().ok());
    // Read after the save, so the comparison below notices a save made by the export itself.
    const quint64 generation = m_store->saveGeneration();

    const QString path = filePath(QStringLiteral("a.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path)); // a second export replaces the file

    EXPECT_EQ(m_store->saveGeneration(), generation);
    EXPECT_FALSE(mainContext()->hasChanges());
    // The trailing star also matches names that merely begin with the file's name, such as a
    // journal or a working file. The list must hold the notebook file alone.
    const QStringList beside =
        QDir(m_dir.path()).entryList({QStringLiteral("a.corvanelles*")}, QDir::Files);
    EXPECT_EQ(beside, QStringList{QStringLiteral("a.corvanelles")});
    SqliteFile file(path);
    EXPECT_EQ(file.text(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(file.count(QStringLiteral("Topic")), 1);
    // Notes of A, the one without a document and the trashed copy carrying A's id included.
    EXPECT_EQ(file.count(QStringLiteral("BookNote")), 17);
    EXPECT_EQ(file.count(QStringLiteral("BookNote"), QStringLiteral("bookmd5 is null")), 1);
    EXPECT_EQ(file.count(QStringLiteral("Media")), 1);
    // The length is checked as well as the row, since a row with cut or missing bytes would still
    // count as one.
    EXPECT_EQ(file.count(QStringLiteral("Media"), QStringLiteral("length(data) = 300000")), 1);
    EXPECT_EQ(file.count(QStringLiteral("Activity")), 1);
    EXPECT_EQ(file.count(QStringLiteral("Book")), 0);
    EXPECT_EQ(file.count(QStringLiteral("BookConfig")), 1); // docA's defaults, in the file only
    EXPECT_EQ(liveCount(QStringLiteral("BookConfig")), 0);
}

TEST_F(NotebookFiles, ReferenceNotesAreWrittenWithWhatTheyShow)
{
    const QString path = filePath(QStringLiteral("b.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicB, path));
    SqliteFile file(path);
    // Plain SQL knows nothing of references between notes, so "fourteen" has to stand in the row
    // of n13 itself for this to pass.
    EXPECT_EQ(
        file.text(
            QStringLiteral("select highlight_text from BookNote where noteid = '%1'").arg(nid(13))),
        QStringLiteral("fourteen"));
    // The shown text must be filled in for the file only. Setting it on the live note would leave
    // unsaved changes here.
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(NotebookFiles, LinkedNotebooksComeAlongOnlyWhenAsked)
{
    const QString plain = filePath(QStringLiteral("c1.corvanelles"));
    const QString linked = filePath(QStringLiteral("c2.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicC, plain));
    ASSERT_TRUE(tool()->exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(
        topicC, linked, true, true, nullptr));
    // Each temporary SqliteFile opens the file, runs one query and closes it at the end of the
    // statement. The same notebook gives 1 topic when exported plainly and 2 with its linked
    // notebook.
    EXPECT_EQ(SqliteFile(plain).count(QStringLiteral("Topic")), 1);
    EXPECT_EQ(SqliteFile(linked).count(QStringLiteral("Topic")), 2);
    EXPECT_EQ(SqliteFile(linked).count(QStringLiteral("BookNote"),
                                       QStringLiteral("evernoteid is not null")),
              0);
}

TEST_F(NotebookFiles, ReplaceRoundTripGivesBackEveryAttribute)
{
    // Taken as plain values before dropTopicA() deletes the records they come from.
    const QMap<QString, QVariantMap> before = notesOf(topicA);
    // The dirty marks of both sync services are set by the import.
    const QVariantMap topicBefore = attributesOf(
        tool()->getTopicFromId(topicA),
        {QStringLiteral("date"), QStringLiteral("syncdirty"), QStringLiteral("evernotedirty")});
    const QString path = filePath(QStringLiteral("a.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));
    dropTopicA();

    QlTopic *imported = NotebookFileImport::importNotebookFromStorePath(tool().get(), path);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->topicid(), topicA);
    const QMap<QString, QVariantMap> after = notesOf(topicA);
    // Equal key lists mean that no note was lost, added or given another id. This includes the
    // trashed copy, whose attributes are skipped in the loop below.
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        // The trashed copy names n14 as its origin: a note that refers to another is written
        // with what it shows.
        if (it.key().startsWith(QLatin1String("DELETED_")))
            continue;
        for (const QString &key : it.value().keys())
            EXPECT_EQ(after.value(it.key()).value(key), it.value().value(key))
                << it.key().toStdString() << " " << key.toStdString();
    }
    const QVariantMap topicAfter = attributesOf(
        tool()->getTopicFromId(topicA),
        {QStringLiteral("date"), QStringLiteral("syncdirty"), QStringLiteral("evernotedirty")});
    for (const QString &key : topicBefore.keys())
        EXPECT_EQ(topicAfter.value(key), topicBefore.value(key)) << key.toStdString();
    // Both marks were left out of the comparison above, so they are checked separately: an
    // imported notebook counts as changed for both services.
    EXPECT_EQ(tool()->getTopicFromId(topicA)->syncdirty().toBool(), true);
    EXPECT_EQ(tool()->getTopicFromId(topicA)->evernotedirty().toBool(), true);
}

TEST_F(NotebookFiles, MergeKeepsLaterLiveNotesAndTheLiveNotebookRecord)
{
    const QString path = filePath(QStringLiteral("a.corvanelles"));
    QlBookNote *n2 = note(2);
    n2->setNotetitle(QStringLiteral("file version"));
    // The file's copy of n2 is dated yesterday. That leaves room for a live date on either side of
    // it: the merge below meets a live n2 from 2020, which is earlier, and so takes the file's.
    n2->setNote_date(QDateTime::currentDateTimeUtc().addDays(-1));
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));

    // After the export: n1 edited here, n2 older here than in the file, n3 gone, a new note.
    note(1)->setNotetitle(QStringLiteral("edited here"));
    // Dated now, after the export, so the live n1 is later than the copy in the file and must
    // survive the merge.
    note(1)->setNote_date(QDateTime::currentDateTimeUtc());
    note(2)->setNotetitle(QStringLiteral("stale"));
    // This second count falls in September 2020, well before the file's date of yesterday, so
    // "stale" has to give way to "file version".
    note(2)->setNote_date(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    mainContext()->deleteObject(note(3));
    // This note is unknown to the file. Merging must leave it alone, while replacing must remove
    // it, so it tells the two modes apart.
    insertNote(mainContext(),
               {{"noteid", nid(30)}, {"topicid", topicA}, {"notetitle", "only here"}});
    QlTopic *live = tool()->getTopicFromId(topicA);
    live->setTitle(QStringLiteral("Renamed here"));
    // Links are note ids joined by "|". The list names n30, which the file has never seen, so
    // taking over the file's list would drop it.
    live->setMindlinks(nid(1) + "|" + nid(30));
    live->setTaglist(QStringLiteral("tag1"));
    ASSERT_TRUE(mainContext()->save().ok());

    // The last argument chooses merging. Notes are decided one by one by date, but the live
    // notebook record keeps its own title and tags whatever the file says.
    ASSERT_NE(NotebookFileImport::importNotebookFromStorePath(tool().get(), path, true), nullptr);
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("edited here"));
    EXPECT_EQ(note(2)->notetitle(), QStringLiteral("file version"));
    EXPECT_NE(note(3), nullptr);
    EXPECT_NE(note(30), nullptr);
    QlTopic *merged = tool()->getTopicFromId(topicA);
    EXPECT_EQ(merged->title(), QStringLiteral("Renamed here"));
    EXPECT_EQ(merged->taglist(), QStringLiteral("tag1"));
    // Only the beginning is compared: the live links must come first and in their order, and links
    // from the file may follow them.
    EXPECT_TRUE(merged->mindlinks().startsWith(nid(1) + "|" + nid(30)));

    // Replace: only the file's notes and the file's notebook record remain.
    ASSERT_NE(NotebookFileImport::importNotebookFromStorePath(tool().get(), path, false), nullptr);
    EXPECT_EQ(note(30), nullptr);
    // Replacing pays no heed to dates. The live n1 was dated later than the file's copy and won
    // the merge, yet here the file's title "Root" takes its place.
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("Root"));
    EXPECT_EQ(tool()->getTopicFromId(topicA)->title(), QStringLiteral("Alpha"));
}

TEST_F(NotebookFiles, TheUserIsAskedBeforeAnExistingNotebookChanges)
{
    const QString path = filePath(QStringLiteral("a.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));
    note(1)->setNotetitle(QStringLiteral("kept"));
    // The early date makes the file's copy the later one. If Cancel changed anything, "kept" would
    // be lost, and the same date lets the merge further down bring "Root" back.
    note(1)->setNote_date(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    ASSERT_TRUE(mainContext()->save().ok());

    int asked = 0;
    NotebookImportAsker::setInstance(std::make_unique<FixedAsker>(ImportChoice::Cancel, &asked));
    bool called = false;
    // A made-up pointer that is never followed. It only differs from null, so the null checked
    // below must have been passed by the callback.
    QlTopic *given = reinterpret_cast<QlTopic *>(1);
    NotebookFileImport::importNotebookFromStorePathMergeTopicBlock(tool().get(), path, false,
                                                                   [&](QlTopic *t) {
                                                                       called = true;
                                                                       given = t;
                                                                   });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(called);
    EXPECT_EQ(given, nullptr);
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("kept"));

    // Setting a new asker lets go of the former one. The pointer given is null from the cancelled
    // import at this point, so a non-null value afterwards comes from the merge.
    NotebookImportAsker::setInstance(std::make_unique<FixedAsker>(ImportChoice::Merge, &asked));
    NotebookFileImport::importNotebookFromStorePathMergeTopicBlock(tool().get(), path, false,
                                                                   [&](QlTopic *t) { given = t; });
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->topicid(), topicA);
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("Root")); // the file's copy is later
}

// Damaged and hostile notebook files: refused before anything changes, or cleaned.
struct HostileCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and no two cases may share one.
    const char *name;
    enum Kind { Truncated, Garbage, DotDotNoteId, DotDotTopicId, BadMediaHash, ForeignNoteId } kind;
    // True if prepare() must fail; false if the file must come in with the bad part dropped or
    // changed.
    bool refused;
    const char *warning; // part of the message expected when cleaned
};

class HostileFiles : public NotebookFiles, public testing::WithParamInterface<HostileCase>
{
};

TEST_P(HostileFiles, AreRefusedOrCleanedWithNothingLiveLost)
{
    const HostileCase &c = GetParam();
    // The exported file will hold a media record under this same hash. Keeping the original bytes
    // lets the end of the test tell whether forged content took the live picture's place.
    const QByteArray liveBytes("live picture");
    const QString hash = QlDocIdentity::dataMD5(liveBytes);
    addMedia(mainContext(), liveBytes, hash);
    note(15)->setValueForKey(QStringLiteral("media_list"), hash);
    ASSERT_TRUE(mainContext()->save().ok());
    const QString path = filePath(QStringLiteral("hostile.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));

    // Opening with ReadWrite keeps the content, so the first third of a real file remains. The
    // next case opens with WriteOnly, which empties the file before the filler is written.
    if (c.kind == HostileCase::Truncated) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 3));
    } else if (c.kind == HostileCase::Garbage) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
    } else {
        // The remaining cases need a sound store with bad content, so the records are altered
        // through the store's own classes. Both objects end with this block, before prepare()
        // reads the file.
        auto file = openNotebookStore(path);
        auto ctx = store::Context::create(file).value();
        store::FetchRequest all(c.kind == HostileCase::BadMediaHash ? QStringLiteral("Media")
                                : c.kind == HostileCase::DotDotTopicId
                                    ? QStringLiteral("Topic")
                                    : QStringLiteral("BookNote"));
        // One note is enough here. The foreign id case reads the notes unfiltered, because those
        // that link to n03 have to change along with it.
        if (c.kind == HostileCase::DotDotNoteId)
            all.setPredicateFormat(QStringLiteral("noteid = %@"), {nid(3)});
        const QList<store::Record *> records = ctx->fetch(all).value();
        for (store::Record *r : records) {
            if (c.kind == HostileCase::ForeignNoteId) {
                // n03 arrives under the id of n12, a live note of notebook B, and n01 lists it.
                const QString id = r->valueForKey(QStringLiteral("noteid")).toString();
                const QString links = r->valueForKey(QStringLiteral("mindlinks")).toString();
                if (id == nid(3))
                    r->setValueForKey(QStringLiteral("noteid"), nid(12));
                // The links follow the new id so that the file agrees with itself: n01 listed n02
                // and n03, and now lists n02 and n12. Otherwise the import would only face a link
                // to nowhere.
                if (links.contains(nid(3)))
                    r->setValueForKey(QStringLiteral("mindlinks"),
                                      QString(links).replace(nid(3), nid(12)));
            } else if (c.kind == HostileCase::BadMediaHash)
                r->setValueForKey(QStringLiteral("data"), QByteArray("forged content"));
            else if (c.kind == HostileCase::DotDotTopicId)
                r->setValueForKey(QStringLiteral("topicid"), QStringLiteral("../../escape"));
            else
                r->setValueForKey(QStringLiteral("noteid"), QStringLiteral("../../n3"));
        }
        ASSERT_TRUE(ctx->save().ok());
    }
    // Counted after the file was altered and before the import, so the difference can come only
    // from prepare() and run().
    const qint64 notesBefore = liveCount(QStringLiteral("BookNote"));

    // prepare() only reads and judges the file. The refusals tested here come from this step,
    // before run() would touch live records.
    Result<NotebookImportPlan> plan = NotebookFileImport::prepare(path, tool().get());
    if (c.refused) {
        ASSERT_FALSE(plan.ok());
        // The message must name the file, so that the reader can tell which one was refused.
        EXPECT_TRUE(plan.error().message.contains(QStringLiteral("hostile.corvanelles")))
            << plan.error().message.toStdString();
        EXPECT_TRUE(plan.error().message.contains(QString::fromLatin1(c.warning)))
            << plan.error().message.toStdString();
    } else {
        // What was cleaned is reported through the warnings of run(). If prepare() fails instead,
        // its message is put in the same list, so the text check below covers both ways.
        QStringList warnings;
        if (plan.ok())
            ASSERT_TRUE(NotebookFileImport::run(*plan, false, tool().get(), &warnings).ok());
        else
            warnings << plan.error().message;
        EXPECT_TRUE(warnings.join('\n').contains(QString::fromLatin1(c.warning)))
            << warnings.join('\n').toStdString();
    }
    // Replacing swaps the notes of A for the same number from the file, so the count stays at 20.
    // Only the note with the path-like id is left out, which gives 20 - 1 = 19.
    EXPECT_EQ(liveCount(QStringLiteral("BookNote")),
              c.kind == HostileCase::DotDotNoteId ? notesBefore - 1 : notesBefore);
    // In the forged case the file offers other bytes under this hash. The live picture must still
    // be the one found.
    EXPECT_EQ(tool()->getMediaFromHash(hash), liveBytes);
    EXPECT_EQ(tool()->getTopicFromId(topicA)->title(), QStringLiteral("Alpha"));
    EXPECT_FALSE(tool()->hasNote(QStringLiteral("../../n3")));
    EXPECT_FALSE(tool()->hasTopic(QStringLiteral("../../escape")));

    // No incoming note shares an id with a live one, and deleting either leaves the other.
    QlBookNote *twelve = note(12);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->topicid(), topicB);
    EXPECT_EQ(twelve->highlight_text(), QStringLiteral("twelve"));
    if (c.kind != HostileCase::ForeignNoteId)
        return;
    // The import has to give the incoming n03 an id of its own, which cannot be known beforehand,
    // so the note is looked up by its title.
    const QMap<QString, QVariantMap> imported = notesOf(topicA);
    QString three;
    for (auto it = imported.begin(); it != imported.end(); ++it) {
        if (it.value().value(QStringLiteral("notetitle")).toString() == QLatin1String("Three"))
            three = it.key();
    }
    ASSERT_FALSE(three.isEmpty());
    EXPECT_NE(three, nid(12));
    // In the file n01 listed n02 and n12. The second must now be the newly given id: left as it
    // was, it would tie a note of A to a note of B.
    EXPECT_EQ(note(1)->mindlinks(), nid(2) + QLatin1Char('|') + three);
    // Deletes the imported note first: if the two still shared an id, the live n12 could be hit
    // instead.
    tool()->deleteBookNote(three);
    ASSERT_NE(note(12), nullptr);
    EXPECT_EQ(note(12)->highlight_text(), QStringLiteral("twelve"));
    // A deleted note stays under its id with DELETED_ in front. Deleting the second note must not
    // overwrite or remove the trashed copy of the first, which a shared id would allow.
    tool()->deleteBookNote(nid(12));
    EXPECT_EQ(tool()->getNoteFromId(QStringLiteral("DELETED_") + three)->notetitle(),
              QStringLiteral("Three"));
}

// The cases give name, kind, refused and expected message, in the order of the struct. The lambda
// turns the name into the test's suffix, as in
// Import/HostileFiles.AreRefusedOrCleanedWithNothingLiveLost/truncated.
INSTANTIATE_TEST_SUITE_P(
    Import, HostileFiles,
    testing::Values(HostileCase{"truncated", HostileCase::Truncated, true, ""},
                    HostileCase{"notAStore", HostileCase::Garbage, true, ""},
                    HostileCase{"dotDotNoteId", HostileCase::DotDotNoteId, false, "../../n3"},
                    HostileCase{"dotDotTopicId", HostileCase::DotDotTopicId, true,
                                "unusable identifier"},
                    HostileCase{"mediaNotMatchingItsHash", HostileCase::BadMediaHash, false,
                                "does not have this hash"},
                    HostileCase{"noteIdOfAnotherNotebook", HostileCase::ForeignNoteId, false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NotebookFiles, ACopyImportedUnderNewIdsLeavesTheOriginalsLinksAlone)
{
    const QString path = filePath(QStringLiteral("copy.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));
    // Both link lists are read before the import. The file's notes carry the same ids as the live
    // ones, so links rewritten for the new ids in the wrong records would show as a difference.
    const QString children = note(1)->mindlinks();
    const QString roots = tool()->getTopicFromId(topicA)->mindlinks();
    ASSERT_TRUE(NotebookFileImport::importNotebookStorePath(tool().get(), QString(), path));
    EXPECT_EQ(note(1)->mindlinks(), children);
    EXPECT_EQ(tool()->getTopicFromId(topicA)->mindlinks(), roots);
}

TEST_F(NotebookFiles, BackupThenRestoreMergesByKey)
{
    // Two activities share time, action and notebook and differ only in their note. A restore that
    // matched them by time alone would bring back one too few.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000900, Qt::UTC);
    addActivity(mainContext(), t, nid(1), QStringLiteral("review"));
    addActivity(mainContext(), t, nid(2), QStringLiteral("review"));
    store::Record *tag = mainContext()->insertNewObject(QStringLiteral("BookTag"));
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("T1"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("plain"));
    // No note names this picture, unlike in the export test: a backup takes media whether or not
    // they are in use.
    addMedia(mainContext(), QByteArray(300000, 'q'),
             QlDocIdentity::dataMD5(QByteArray(300000, 'q')));
    ASSERT_TRUE(mainContext()->save().ok());

    const QString path = filePath(QStringLiteral("all.corvanellebackup"));
    QList<int> progress;
    ASSERT_TRUE(tool()->backupToNoteDBFileProgress(path, [&](int p) { progress << p; }).ok());
    // The star also finds journals and working files, so a count of 1 means that the backup stands
    // alone.
    EXPECT_EQ(
        QDir(m_dir.path()).entryList({QStringLiteral("all.corvanellebackup*")}, QDir::Files).size(),
        1);
    SqliteFile file(path);
    EXPECT_EQ(file.text(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    // The backup must not be in write-ahead mode, where recent changes can sit in a second file
    // and be lost when only this one is copied.
    EXPECT_EQ(file.text(QStringLiteral("pragma journal_mode")), QStringLiteral("delete"));
    EXPECT_EQ(file.count(QStringLiteral("BookNote")), 20);
    EXPECT_EQ(file.count(QStringLiteral("Activity")), 2);
    EXPECT_EQ(file.count(QStringLiteral("Media"), QStringLiteral("length(data) = 300000")), 1);
    // The live tag is named "plain"; in the backup the name carries a category prefix. The check
    // reads the stored text directly.
    EXPECT_EQ(
        file.count(QStringLiteral("BookTag"), QStringLiteral("tagname = '$$$CATEGORY1$$$plain'")),
        1);
    // Each entity with records ends at 100; the reading states (none here) report nothing.
    EXPECT_EQ(progress.count(100), 6);

    // Later: n1 edited (kept), n3 deleted (comes back), one activity gone (comes back).
    note(1)->setNotetitle(QStringLiteral("edited after backup"));
    note(1)->setNote_date(QDateTime::currentDateTimeUtc());
    mainContext()->deleteObject(note(3));
    ASSERT_TRUE(mainContext()->save().ok());
    {
        store::FetchRequest one(QStringLiteral("Activity"));
        one.setPredicateFormat(QStringLiteral("noteid = %@"), {nid(2)});
        // Only the activity of n2 goes. Its twin on n1 remains, so the restore has to tell the two
        // apart to end at 2 again.
        mainContext()->deleteObject(tool()->fetchRecords(one).first());
        ASSERT_TRUE(mainContext()->save().ok());
    }
    // The second round restores over data that is already merged. If records were not matched by
    // key, the counts would grow, for instance to more than 20 notes.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(tool()->restoreFromNoteDBFileProgress(path, {}).ok());
        EXPECT_EQ(note(1)->notetitle(), QStringLiteral("edited after backup"));
        EXPECT_NE(note(3), nullptr);
        EXPECT_EQ(liveCount(QStringLiteral("BookNote")), 20);
        EXPECT_EQ(liveCount(QStringLiteral("Activity")), 2);
        EXPECT_EQ(liveCount(QStringLiteral("Media")), 1);
        EXPECT_EQ(liveCount(QStringLiteral("Topic")), 3);
    }
    EXPECT_TRUE(tool()
                    ->restoreFromNoteDBFileProgress(filePath(QStringLiteral("missing")), {})
                    .error()
                    .message.contains(QStringLiteral("no backup file")));
}

TEST_F(NotebookFiles, ARestorePortionThatCannotBeSavedLosesNoLiveRecord)
{
    const QString path = filePath(QStringLiteral("p.corvanellebackup"));
    note(1)->setNotetitle(QStringLiteral("in the backup"));
    // The backup's n1 is dated now and the live one is then set back to 2020, so the restore is
    // bound to try to replace it. Otherwise the trigger below would never be reached.
    note(1)->setNote_date(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(tool()->backupToNoteDBFileProgress(path, {}).ok());
    note(1)->setNotetitle(QStringLiteral("older here"));
    note(1)->setNote_date(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    ASSERT_TRUE(mainContext()->save().ok());

    // The store refuses the incoming copy of n1: its portion fails as a whole.
    sqlite3 *db = nullptr;
    // A second connection to the live store, used only to plant the trigger. A trigger is part of
    // the database file, so it also holds for the program's own connection.
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    // The condition limits the refusal to n01. Abort undoes the statement that fired it and
    // reports an error, which makes the insert fail as the save runs.
    const QByteArray trigger =
        QStringLiteral("create trigger refuse before insert on BookNote when new.noteid = '%1' "
                       "begin select raise(abort, 'refused'); end;")
            .arg(nid(1))
            .toUtf8();
    ASSERT_EQ(sqlite3_exec(db, trigger.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The restore still reports success: a portion that cannot be saved does not fail the whole
    // run.
    ASSERT_TRUE(tool()->restoreFromNoteDBFileProgress(path, {}).ok());
    ASSERT_NE(note(1), nullptr);
    // Putting in the backup's copy means the live row has to give way. With the insert refused,
    // that removal must be undone too, so the older title is still there and the count stays at
    // 20.
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("older here"));
    EXPECT_EQ(liveCount(QStringLiteral("BookNote")), 20);
}

TEST_F(NotebookFiles, OperationOnAWorkerMergesIntoTheMainContextBeforeItsResult)
{
    const QString path = filePath(QStringLiteral("w.corvanellebackup"));
    note(1)->setNotetitle(QStringLiteral("in the backup"));
    note(1)->setNote_date(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(tool()->backupToNoteDBFileProgress(path, {}).ok());
    mainContext()->deleteObject(note(3));
    // n1 stays loaded in the main context with older values than the backup's. A fresh fetch
    // would find the restored row anyway; only a merge of the worker's save retires (or
    // refreshes) the record the main context already holds.
    note(1)->setNotetitle(QStringLiteral("older here"));
    note(1)->setNote_date(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    ASSERT_TRUE(mainContext()->save().ok());
    // The record and its id are kept apart, because the pointer may no longer be usable after the
    // merge, while the id can still be looked up.
    QlBookNote *loaded = note(1);
    const store::ObjectId loadedId = loaded->objectId();

    AsyncTaskManager manager;
    bool done = false;
    bool sawNoteAtResult = false;
    // Begins with the failing answer, so only the callback can clear it.
    bool staleAtResult = true;
    auto op = BackupRestoreOperation::initWithNoteDBFileRestoreProgressResult(
        path, true, {}, [&](const Result<void> &r) {
            done = true;
            sawNoteAtResult = r.ok() && note(3) != nullptr;
            // The identity test comes first. If the merge has retired the old record, the lookup
            // gives something else and the record behind the old pointer is not read.
            staleAtResult = mainContext()->existingObjectWithId(loadedId) == loaded &&
                            loaded->notetitle() != QLatin1String("in the backup");
        });
    op->start(&manager);
    // Waiting runs the event loop, which the main thread needs in order to receive the worker's
    // merge and result. A blocking wait would hold both back; after 20 seconds the test gives up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    // The flags were set inside the callback. Looking only now would also pass if the merge had
    // arrived some time after the result.
    EXPECT_TRUE(sawNoteAtResult);
    EXPECT_FALSE(staleAtResult);
    EXPECT_EQ(note(1)->notetitle(), QStringLiteral("in the backup"));
}

// The window's import: a notebook file read and imported on a worker, the result merged into
// the main context before the end is told; a file refused names the reason; an import stopped
// as it copies the notes keeps none of them, and neither does a job cancelled at once.
TEST_F(NotebookFiles, AnImportJobRunsOnAWorkerAndACancelledOneKeepsNothing)
{
    const QString path = filePath(QStringLiteral("job.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));
    // A file with enough notes for the copy to be asked whether to go on.
    {
        std::shared_ptr<store::Store> file = openNotebookStore(path);
        ASSERT_NE(file, nullptr);
        Result<std::unique_ptr<store::Context>> context = store::Context::create(file);
        ASSERT_TRUE(context.ok());
        for (int n = 0; n < 600; ++n)
            insertNote(context->get(), {{"noteid", QStringLiteral("job-%1").arg(n)}, {"topicid", topicA}});
        ASSERT_TRUE((*context)->save().ok());
    }
    // With the notebook gone from the live database there is nothing to replace, so the jobs below
    // run without a question.
    dropTopicA();
    AsyncTaskManager manager;
    // Runs one job to its end and gives its outcome. The job is a local object, so the lambda must
    // not return before finished has been sent, unless the wait runs out.
    const auto runJob = [&](const QString &file, bool cancelAtOnce) {
        NotebookImportJob job(file, &manager);
        // Empty until the job reports, which tells a job that has not ended from one that ended
        // with a default outcome.
        std::optional<NotebookImportJob::Outcome> outcome;
        QObject::connect(&job, &NotebookImportJob::finished,
                         [&](const NotebookImportJob::Outcome &o) { outcome = o; });
        job.start();
        // Cancelled before the event loop has run again, so no outcome can have been delivered
        // yet.
        if (cancelAtOnce)
            job.cancel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
        return outcome.value_or(NotebookImportJob::Outcome{});
    };

    EXPECT_TRUE(runJob(path, true).cancelled);
    EXPECT_EQ(tool()->getTopicFromId(topicA), nullptr);

    // Stopped while copying the notes: nothing of it is saved.
    {
        Result<NotebookImportPlan> plan = NotebookFileImport::prepare(path, tool().get());
        ASSERT_TRUE(plan.ok());
        // Begins below zero, so the checks that follow fail if run() never asks whether to go on.
        double asked = -1;
        // Refuses at the first question, so the value kept is the first share reported. It must
        // lie between 0 and 1: some notes are copied by then, but not the whole lot.
        EXPECT_FALSE(NotebookFileImport::run(*plan, false, tool().get(), nullptr, [&](double share) {
                         asked = share;
                         return false;
                     }).ok());
        EXPECT_GT(asked, 0);
        EXPECT_LT(asked, 1);
        // Drops whatever the stopped run may still hold in the main context. The separate
        // connection then shows that nothing of it reached the store file.
        mainContext()->rollback();
        SqliteFile live(storePath());
        EXPECT_EQ(live.count(QStringLiteral("BookNote"), QStringLiteral("noteid like 'job-%'")), 0);
    }

    const NotebookImportJob::Outcome done = runJob(path, false);
    EXPECT_FALSE(done.cancelled);
    EXPECT_TRUE(done.refusal.isEmpty()) << done.refusal.toStdString();
    EXPECT_EQ(done.mainTopicId, topicA);
    // The worker's save reached the main context before the end was told.
    ASSERT_NE(tool()->getTopicFromId(topicA), nullptr);
    // The last of the 600 added notes, numbered 0 to 599, so the copy ran through to its end.
    EXPECT_NE(tool()->getNoteFromId(QStringLiteral("job-599")), nullptr);
    EXPECT_NE(note(1), nullptr);

    const QString noise = filePath(QStringLiteral("noise.corvanelles"));
    QFile bytes(noise);
    ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
    bytes.write(QByteArray(4096, 'x'));
    // Closed before the job starts, since buffered bytes might otherwise not be in the file when
    // the worker reads it.
    bytes.close();
    EXPECT_TRUE(runJob(noise, false).refusal.contains(QStringLiteral("noise.corvanelles")));

    // Imported again over the notebook now here: the window hears of the question before it
    // is put and after it is answered (its progress would otherwise cover the question).
    struct TellingAsker : NotebookImportAsker
    {
        // Points at the list in the test, so that the question is noted in the same order as the
        // job's signals.
        QStringList *events;
        ImportChoice askReplaceMergeOrCancel(const QStringList &) override
        {
            *events << QStringLiteral("question");
            return ImportChoice::Cancel;
        }
    };
    QStringList events;
    auto telling = std::make_unique<TellingAsker>();
    telling->events = &events;
    NotebookImportAsker::setInstance(std::move(telling));
    // Declared after the list its handlers write to, so it is destroyed before that list.
    NotebookImportJob again(path, &manager);
    QObject::connect(&again, &NotebookImportJob::asking, [&] { events << QStringLiteral("asking"); });
    QObject::connect(&again, &NotebookImportJob::answered, [&] { events << QStringLiteral("answered"); });
    QObject::connect(&again, &NotebookImportJob::finished, [&](const NotebookImportJob::Outcome &o) {
        events << (o.cancelled ? QStringLiteral("cancelled") : QStringLiteral("imported"));
    });
    again.start();
    // Waits for four entries, the number expected, and not for the end alone, so a missing signal
    // shows up as a timeout and as a difference in the list below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() >= 4; }, 20000));
    EXPECT_EQ(events, (QStringList{QStringLiteral("asking"), QStringLiteral("question"),
                                   QStringLiteral("answered"), QStringLiteral("cancelled")}));
}

// A file of two notebooks stopped while the second is copied: nothing of either is kept, the
// first notebook's notes and media included, and no media file stays beside the store.
TEST_F(NotebookFiles, AnImportStoppedInItsSecondNotebookLeavesStoreAndMediaFolderAsTheyWere)
{
    const QString path = filePath(QStringLiteral("two.corvanelles"));
    const QString topicD = QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000D");
    ASSERT_TRUE(tool()->exportNotebookStorePath(topicA, path));
    QByteArray big(300000, '\0'); // kept beside the main store, not in it
    // A fixed seed gives the same bytes, and so the same hash, on each run. Only the top eight
    // bits are used, since the low bits of such a generator repeat quickly. The first step gives
    // 11 * 1664525 + 1013904223 = 1032213998, whose top byte is 61.
    quint32 seed = 11;
    for (char &c : big) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    const QByteArray small("a small picture");
    const QString bigHash = QlDocIdentity::dataMD5(big);
    const QString smallHash = QlDocIdentity::dataMD5(small);
    {
        std::shared_ptr<store::Store> file = openNotebookStore(path);
        ASSERT_NE(file, nullptr);
        Result<std::unique_ptr<store::Context>> context = store::Context::create(file);
        ASSERT_TRUE(context.ok());
        store::Context *ctx = context->get();
        addMedia(ctx, big, bigHash);
        addMedia(ctx, small, smallHash);
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
        // Only first-0 names media, both pictures joined by "-"; the other 599 notes name none.
        // The media are thus tied to the first notebook, which is copied before the stop.
        for (int n = 0; n < 600; ++n)
            insertNote(ctx, {{"noteid", QStringLiteral("first-%1").arg(n)},
                             {"topicid", topicA},
                             {"note_date", old},
                             {"media_list", n == 0 ? bigHash + QLatin1Char('-') + smallHash
                                                   : QString()}});
        auto *second = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        second->setTopicid(topicD);
        second->setTitle(QStringLiteral("Second"));
        for (int n = 0; n < 600; ++n)
            insertNote(ctx, {{"noteid", QStringLiteral("second-%1").arg(n)},
                             {"topicid", topicD},
                             {"note_date", QDateTime::currentDateTimeUtc()}});
        ASSERT_TRUE(ctx->save().ok());
    }
    dropTopicA();
    // Reads the folder anew on each call, so the same lambda serves for the state before and
    // after.
    const auto mediaFolder = [&] {
        return QDir(QlStorePaths::filesFolder(storePath())).entryList(QDir::Files);
    };
    const QStringList filesBefore = mediaFolder();
    // The starting counts come from the store file itself and not from a context, so they are
    // compared with what is really saved. They are taken after A was dropped.
    const qint64 notesBefore = SqliteFile(storePath()).count(QStringLiteral("BookNote"));
    const qint64 mediaBefore = SqliteFile(storePath()).count(QStringLiteral("Media"));
    const qint64 topicsBefore = SqliteFile(storePath()).count(QStringLiteral("Topic"));

    Result<NotebookImportPlan> plan = NotebookFileImport::prepare(path, tool().get());
    ASSERT_TRUE(plan.ok());
    // The order matters for the stop below: a share above one half means the second notebook only
    // if A is copied first.
    ASSERT_EQ(plan->topicIds, QStringList({topicA, topicD}));
    double asked = 0;
    // Goes on until the share reaches 0.75. The first notebook fills the range up to 0.5, so its
    // 600 added notes and its media have been dealt with when the second is broken off midway.
    const Result<QString> stopped =
        NotebookFileImport::run(*plan, false, tool().get(), nullptr, [&](double share) {
            asked = share;
            return share < 0.75;
        });
    ASSERT_FALSE(stopped.ok());
    // The code sets a stop that was asked for apart from an import that failed.
    EXPECT_EQ(stopped.error().code, NotebookFileImport::kImportStopped);
    EXPECT_GT(asked, 0.5); // in the second notebook
    // No rollback is called here, unlike in the test before: run() itself must leave the context
    // without pending changes.
    EXPECT_FALSE(mainContext()->hasChanges());

    SqliteFile live(storePath());
    EXPECT_EQ(live.count(QStringLiteral("BookNote")), notesBefore);
    EXPECT_EQ(live.count(QStringLiteral("BookNote"), QStringLiteral("noteid like 'first-%'")), 0);
    EXPECT_EQ(live.count(QStringLiteral("Media")), mediaBefore);
    EXPECT_EQ(live.count(QStringLiteral("Topic")), topicsBefore);
    // Rows can be undone with the database, but a media file written beside it cannot. It has to
    // be removed separately, which only a look at the folder can show.
    EXPECT_EQ(mediaFolder(), filesBefore);

    // The same plan carried to its end keeps both notebooks, the media once each.
    ASSERT_TRUE(NotebookFileImport::run(*plan, false, tool().get(), nullptr,
                                        [](double) { return true; })
                    .ok());
    SqliteFile done(storePath());
    EXPECT_EQ(done.count(QStringLiteral("BookNote"), QStringLiteral("noteid like 'second-%'")), 600);
    EXPECT_EQ(done.count(QStringLiteral("Media"),
                         QStringLiteral("md5 = '%1' or md5 = '%2'").arg(bigHash, smallHash)),
              2);
    EXPECT_TRUE(mediaFolder().contains(bigHash));
}

// A file size limit on the process, as a full disk would refuse the writes of a file growing
// past it. Writes past the limit fail (with the signal ignored) instead of ending the process.
class FileSizeLimit
{
public:
    // The limit holds for the whole process and not just for the file under test. An object should
    // therefore live only as long as the writes that are meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Ignored before the limit is lowered, so there is no moment in which a write could end
        // the process.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the former limits so that only the soft one changes. The hard limit stays
        // where it was, which lets the destructor raise the soft one again without special rights.
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in the opposite order: the room comes back first, and only then may the
    // signal act as it did before.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// An export whose file cannot be written whole fails: what the path held before stays as it
// was, a fresh path stays empty, and no working file or journal is left beside them.
TEST_F(NotebookFiles, AnExportThatCannotBeWrittenWholeFailsAndPutsNothingInPlace)
{
    const QByteArray big(2 * 1024 * 1024, 'm');
    const QString bigHash = QlDocIdentity::dataMD5(big);
    addMedia(mainContext(), big, bigHash);
    note(15)->setValueForKey(QStringLiteral("media_list"), bigHash);
    ASSERT_TRUE(mainContext()->save().ok());
    // An export of nothing is an empty notebook file: opening the file needs no more room.
    const QString empty = filePath(QStringLiteral("empty.corvanelles"));
    // Exporting an unknown notebook succeeds and writes a store without records. Its size is the
    // least an export needs, whatever the layout of the tables.
    ASSERT_TRUE(tool()->exportNotebookStorePath(QStringLiteral("no-such-notebook"), empty));
    const qint64 emptySize = QFileInfo(empty).size();
    ASSERT_GT(emptySize, 0);

    // Three ways to export, run through the same checks. The tool is passed in, so the lambdas
    // capture nothing.
    const struct
    {
        const char *name;
        std::function<bool(QlModelTool *, const QString &)> run;
    } exports[] = {
        {"plain", [](QlModelTool *t, const QString &p) { return t->exportNotebookStorePath(topicA, p); }},
        {"linked, unlinked ids",
         [](QlModelTool *t, const QString &p) {
             return t->exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(topicA, p, true,
                                                                                true, nullptr);
         }},
        {"cloned",
         [](QlModelTool *t, const QString &p) {
             return t->exportNotebookClonedStorePathNewTitle(topicA, p, QStringLiteral("Copy"));
         }},
    };
    for (const auto &e : exports) {
        // Adds the name of the export to the messages of checks that fail inside this round.
        SCOPED_TRACE(e.name);
        const QString earlier = filePath(QStringLiteral("earlier.corvanelles"));
        const QString fresh = filePath(QStringLiteral("fresh.corvanelles"));
        // The round before ends by writing this file successfully, so it must go for the path to
        // be fresh again.
        QFile::remove(fresh);
        ASSERT_TRUE(e.run(tool().get(), earlier));
        QFile earlierFile(earlier);
        ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
        const QByteArray before = earlierFile.readAll();
        earlierFile.close();
        // The file must be larger than the 2 MiB picture. The limit below leaves only 256 KiB
        // above an empty file, so the export cannot fit.
        ASSERT_GT(before.size(), big.size());

        bool replaced = true;
        bool created = true;
        {
            // The room is enough to create and open the file but not for the picture: 262144 bytes
            // beyond the empty size against 2097152 needed. The block ends before the checks, so
            // the limit is lifted when they run.
            FileSizeLimit limit(rlim_t(emptySize + 256 * 1024));
            replaced = e.run(tool().get(), earlier);
            created = e.run(tool().get(), fresh);
        }
        EXPECT_FALSE(replaced);
        EXPECT_FALSE(created);
        ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
        // Compared as a plain condition, because EXPECT_EQ would print two contents of over 2 MiB
        // each on failure.
        EXPECT_TRUE(earlierFile.readAll() == before);
        EXPECT_FALSE(QFileInfo::exists(fresh));
        // The working file takes the target's name with .partial added, and sqlite3 names a
        // journal after the file it serves. Both names are checked for both paths.
        for (const QString &path : {earlier, fresh}) {
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".partial")));
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".partial-journal")));
        }
        // With room again the same export goes through.
        EXPECT_TRUE(e.run(tool().get(), fresh));
    }
}

// A backup whose file cannot take every portion fails, and a new one is not put in place.
TEST_F(NotebookFiles, ABackupThatCannotBeWrittenWholeFailsAndPutsNothingInPlace)
{
    const QByteArray big(2 * 1024 * 1024, 'm');
    // No note needs to name the picture, since a backup takes the media without regard to their
    // use.
    addMedia(mainContext(), big, QlDocIdentity::dataMD5(big));
    ASSERT_TRUE(mainContext()->save().ok());
    // An export of nothing is an empty notebook file, as large as an empty backup.
    const QString empty = filePath(QStringLiteral("empty.corvanelles"));
    ASSERT_TRUE(tool()->exportNotebookStorePath(QStringLiteral("no-such-notebook"), empty));
    const qint64 emptySize = QFileInfo(empty).size();

    const QString path = filePath(QStringLiteral("full.corvanellebackup"));
    // Declared outside the block so that the result outlives the limit.
    Result<void> backup;
    {
        FileSizeLimit limit(rlim_t(emptySize + 256 * 1024));
        backup = tool()->backupToNoteDBFileProgress(path, {});
    }
    ASSERT_FALSE(backup.ok());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".partial")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".partial-journal")));
    // With the limit gone, the same path takes a backup, so the failed try has left nothing that
    // stands in the way.
    EXPECT_TRUE(tool()->backupToNoteDBFileProgress(path, {}).ok());
}

} // namespace
