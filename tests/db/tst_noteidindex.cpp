// SPDX-License-Identifier: AGPL-3.0-or-later
// One id, one note in the main store: notes that shared an id are told apart when the store
// becomes the main one, and a save that would make two share one is refused whole.
#include "NotebookFixture.h"

#include <db/NoteIdIndex.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QRegularExpression>

#include <sqlite3.h>

#include <functional>
#include <tuple>

using namespace dbtest;

namespace {

// The store file read and written beside the program's own connections.
class RawFile
{
public:
    // SQLite usually hands back a handle even when opening fails. The failure then shows in the
    // first exec or column call, not here.
    explicit RawFile(const QString &path)
    {
        // Waits up to five seconds for a lock held by one of the program's connections, where
        // SQLite would otherwise report busy at once.
        if (sqlite3_open(path.toUtf8().constData(), &m_db) == SQLITE_OK)
            sqlite3_busy_timeout(m_db, 5000);
    }
    // Closing works only when no statement is left open, which column ensures by finalizing its
    // own. A null handle is accepted.
    ~RawFile() { sqlite3_close(m_db); }

    // A failing statement marks the test as failed but does not stop it, so later checks may fail
    // as a consequence.
    void exec(const QString &sql)
    {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << sql.toStdString() << ": " << (error ? error : "");
        // The message is allocated by SQLite and must go back through its own free function, which
        // accepts null when there was no error.
        sqlite3_free(error);
    }
    QStringList column(const QString &sql)
    {
        QStringList out;
        sqlite3_stmt *st = nullptr;
        // If the SQL does not compile, st stays null: the loop is skipped, finalizing null does
        // nothing and the answer is an empty list.
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK) << sql.toStdString();
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            // SQLite's text pointer is good only until the next step or finalize, so it is copied
            // into a QString within the same pass.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            out << (text ? QString::fromUtf8(text) : QString());
        }
        sqlite3_finalize(st);
        return out;
    }
    // No row, a NULL and an empty text all compare equal to an empty string here. Numbers come
    // back as text, which is why counts are compared with "0" or "1".
    QString value(const QString &sql)
    {
        const QStringList all = column(sql);
        return all.isEmpty() ? QString() : all.first();
    }

private:
    // Owned by this object and closed in the destructor.
    sqlite3 *m_db = nullptr;
};

QString quotedSql(const QString &s)
{
    // Doubles each apostrophe, so it's becomes 'it''s' and stays one SQL literal.
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Accepts only upper-case hexadecimal in groups of 8, 4, 4, 4 and 12. A prefix such as DELETED_
// has to be cut off before the call.
bool isFreshId(const QString &id)
{
    static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return uuid.match(id).hasMatch();
}

class NoteIds : public NotebookFixture
{
protected:
    // The key is the text of a _pk as keyOf answers it and goes in unquoted. An empty key makes
    // invalid SQL and fails the check in column.
    QString noteidAt(RawFile &file, const QString &key)
    {
        return file.value(QStringLiteral("SELECT noteid FROM BookNote WHERE _pk = %1").arg(key));
    }
    // Without an order, the row is certain only while a single note has the id, so keys must be
    // read before any duplicate is added.
    QString keyOf(RawFile &file, const QString &noteid)
    {
        return file.value(QStringLiteral("SELECT _pk FROM BookNote WHERE noteid = %1").arg(quotedSql(noteid)));
    }
    int rowsWithId(RawFile &file, const QString &noteid)
    {
        return file.value(QStringLiteral("SELECT count(*) FROM BookNote WHERE noteid = %1").arg(quotedSql(noteid)))
            .toInt();
    }
};

} // namespace

// A store written before the index, holding notes that share ids: one of another notebook's
// note (as a notebook file could bring in), a second trash copy, and one within a notebook.
TEST_F(NoteIds, SharedIdsAreToldApartWhenTheStoreBecomesTheMainOneAndTheOldestKeepsIt)
{
    const QString trashId = QStringLiteral("DELETED_") + nid(14);
    QString oldest12, oldestTrash, oldest16;
    {
        // The store is detached first, so that setting it again below is what brings the index and
        // the new ids.
        QlModelTool::setMainStore(nullptr);
        // Lives only in this block, so this connection is closed before the store becomes the main
        // one again.
        RawFile file(storePath());
        // With the unique index in place the duplicate inserts below would be refused.
        file.exec(QStringLiteral("DROP INDEX %1").arg(noteidindex::indexName()));
        // The first trash copy. It has no highlight text, so the later query for 'newer' does not
        // pick it up.
        file.exec(QStringLiteral("INSERT INTO BookNote (noteid, topicid) VALUES (%1, %2)")
                      .arg(quotedSql(trashId), quotedSql(QStringLiteral("DELETED_") + topicA)));
        // Rows are followed by key from here on, because their ids are what may change.
        oldest12 = keyOf(file, nid(12));
        oldestTrash = keyOf(file, trashId);
        oldest16 = keyOf(file, nid(16));
        // Newer copies: n12 in notebook A, the trash copy again, n16 again in its own notebook.
        for (const auto &[id, topic] : {std::pair{nid(12), topicA},
                                        std::pair{trashId, QStringLiteral("DELETED_") + topicA},
                                        std::pair{nid(16), topicA}})
            file.exec(QStringLiteral("INSERT INTO BookNote (noteid, topicid, highlight_text) VALUES (%1, %2, 'newer')")
                          .arg(quotedSql(id), quotedSql(topic)));
        // Notebook A refers to its n12: a child list, a group, a linked note and its root list.
        file.exec(QStringLiteral("UPDATE BookNote SET mindlinks = %1 WHERE noteid = %2")
                      .arg(quotedSql(nid(2) + "|" + nid(3) + "|" + nid(12)), quotedSql(nid(1))));
        // Both columns take the same %1, so one note refers to n12 in two ways.
        file.exec(QStringLiteral("UPDATE BookNote SET groupnoteid = %1, evernoteid = %1 WHERE noteid = %2")
                      .arg(quotedSql(nid(12)), quotedSql(nid(15))));
        file.exec(QStringLiteral("UPDATE Topic SET mindlinks = %1 WHERE topicid = %2")
                      .arg(quotedSql(nid(1) + "|" + nid(12)), quotedSql(topicA)));
        // Proves the setup really made a shared id; otherwise the checks below could pass with
        // nothing to tell apart.
        ASSERT_EQ(rowsWithId(file, nid(12)), 2);
    }

    QlModelTool::setMainStore(m_store);

    RawFile file(storePath());
    EXPECT_EQ(file.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = %1")
                             .arg(quotedSql(noteidindex::indexName()))),
              QStringLiteral("1"));
    // The oldest is the row that was there first, found by the key noted before the copies were
    // added.
    EXPECT_EQ(noteidAt(file, oldest12), nid(12));
    EXPECT_EQ(noteidAt(file, oldestTrash), trashId);
    EXPECT_EQ(noteidAt(file, oldest16), nid(16));
    // Looks for shared ids in the whole table, not just among the ones made here.
    EXPECT_EQ(file.value(QStringLiteral("SELECT count(*) FROM BookNote WHERE noteid IN (SELECT noteid FROM "
                                        "BookNote GROUP BY noteid HAVING count(*) > 1)")),
              QStringLiteral("0"));

    // Key order is the order of insertion: the copy of n12, then the trash copy, then the copy of
    // n16.
    const QStringList newer = file.column(
        QStringLiteral("SELECT noteid FROM BookNote WHERE highlight_text = 'newer' ORDER BY _pk"));
    ASSERT_EQ(newer.size(), 3);
    const QString new12 = newer.at(0);
    EXPECT_TRUE(isFreshId(new12)) << new12.toStdString();
    // DELETED_ is eight characters long. The mark has to survive, with only the part after it
    // replaced, or the note would no longer read as a trash copy.
    EXPECT_TRUE(newer.at(1).startsWith(QLatin1String("DELETED_")) && isFreshId(newer.at(1).mid(8)))
        << newer.at(1).toStdString();
    EXPECT_TRUE(isFreshId(newer.at(2))) << newer.at(2).toStdString();

    // Notebook A's references follow its note; notebook B and the deck keep the oldest.
    EXPECT_EQ(file.value(QStringLiteral("SELECT mindlinks FROM BookNote WHERE noteid = %1").arg(quotedSql(nid(1)))),
              nid(2) + "|" + nid(3) + "|" + new12);
    // In SQL, joining with a NULL gives NULL, so this also fails if either column was emptied.
    EXPECT_EQ(file.value(QStringLiteral("SELECT groupnoteid || ' ' || evernoteid FROM BookNote WHERE noteid = %1")
                             .arg(quotedSql(nid(15)))),
              new12 + " " + new12);
    EXPECT_EQ(file.value(QStringLiteral("SELECT mindlinks FROM Topic WHERE topicid = %1").arg(quotedSql(topicA))),
              nid(1) + "|" + new12);
    // Notebook B's root list names n12 too, and there it means the oldest note, so it must not be
    // rewritten.
    EXPECT_EQ(file.value(QStringLiteral("SELECT mindlinks FROM Topic WHERE topicid = %1").arg(quotedSql(topicB))),
              nid(13) + "|" + nid(12));
    EXPECT_EQ(file.value(QStringLiteral("SELECT evernoteid FROM BookNote WHERE noteid = %1").arg(quotedSql(nid(11)))),
              nid(12));

    // The next opening finds the index and changes nothing.
    Result<int> again = noteidindex::ensureUniqueNoteIds(m_store);
    ASSERT_TRUE(again.ok()) << again.error().message.toStdString();
    // The value counts what was changed, so a second run on a repaired store answers 0.
    EXPECT_EQ(again.value(), 0);
}

// The references the newer note's notebook keeps inside archived values follow it too: note
// links in comments, the notebook's options, its activities and its sync snapshots. Those of
// the oldest note's notebook stay.
TEST_F(NoteIds, ReferencesInCommentsOptionsActivitiesAndSnapshotsFollowTheNewerNote)
{
    // The id sits in the middle of a sentence, so it has to be replaced inside the text with the
    // words around it kept.
    const QString link = QStringLiteral("see corvanelle3app://note/%1 there").arg(nid(12));
    const QVariantList comments{
        QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), link}},
        QVariantMap{{QStringLiteral("type"), QStringLiteral("LinkNote")}, {QStringLiteral("noteid"), nid(12)}}};
    // Holds the id at three depths: directly, in a map keyed by document, and in a list within
    // that map. The n2 in the list must stay as it is.
    const QVariantMap options{
        {QStringLiteral("FocusNoteId"), nid(12)},
        {QStringLiteral("bookGroupNotes"),
         QVariantMap{{docA(), QVariantMap{{QStringLiteral("noteid"), nid(12)},
                                          {QStringLiteral("tocNoteIds"), QVariantList{nid(2), nid(12)}}}}}}};
    {
        QlModelTool::setMainStore(nullptr);
        // A temporary object, so its connection is closed again at the end of this statement,
        // before the context writes.
        RawFile(storePath()).exec(QStringLiteral("DROP INDEX %1").arg(noteidindex::indexName()));
        std::unique_ptr<store::Context> ctx = store::Context::create(m_store).value();
        insertNote(ctx.get(), {{QStringLiteral("noteid"), nid(12)}, {QStringLiteral("topicid"), topicA},
                               {QStringLiteral("highlight_text"), QStringLiteral("newer")}});
        // The same references in notebook A (to its newer n12) and in notebook B (to the oldest).
        for (const auto &[topic, holder] : {std::pair{topicA, nid(15)}, std::pair{topicB, nid(13)}}) {
            // The suffix gives each holder an id of its own, so n12 stays the only shared one.
            insertNote(ctx.get(), {{QStringLiteral("noteid"), holder + QStringLiteral("-C")},
                                   {QStringLiteral("topicid"), topic},
                                   {QStringLiteral("notes"), comments}});
            store::FetchRequest topicRecord(QStringLiteral("Topic"));
            topicRecord.setPredicateFormat(QStringLiteral("topicid = %@"), {topic});
            dynamic_cast<QlTopic *>(ctx->fetch(topicRecord).value().first())->setOptions(options);
            for (const QString &entity : {QStringLiteral("Activity"), QStringLiteral("BookNoteSync")}) {
                store::Record *r = ctx->insertNewObject(entity);
                r->setValueForKey(QStringLiteral("noteid"), nid(12));
                r->setValueForKey(QStringLiteral("topicid"), topic);
            }
        }
        // One save writes the newer note and the references of both notebooks. It can succeed only
        // because the index is gone.
        ASSERT_TRUE(ctx->save().ok());
    }

    QlModelTool::setMainStore(m_store);

    store::Context *ctx = mainContext();
    // Answers null for no match and for several, so a record that was doubled fails like one that
    // was lost. The topic is bound as a value, while extra becomes part of the format.
    auto one = [ctx](const QString &entity, const QString &topic, const QString &extra = QString()) {
        store::FetchRequest request(entity);
        request.setPredicateFormat(QStringLiteral("topicid = %@") + extra, {topic});
        const QList<store::Record *> found = ctx->fetch(request).value();
        return found.size() == 1 ? found.first() : nullptr;
    };
    // Found by its text, since its id is the thing that changed.
    store::Record *newer = one(QStringLiteral("BookNote"), topicA, QStringLiteral(" and highlight_text = 'newer'"));
    ASSERT_NE(newer, nullptr);
    const QString new12 = newer->valueForKey(QStringLiteral("noteid")).toString();
    ASSERT_TRUE(isFreshId(new12)) << new12.toStdString();

    // Both notebooks were given identical references, so the topic alone decides the outcome: A
    // must show the new id, B the old one.
    for (const auto &[topic, holder, expected] : {std::tuple{topicA, nid(15), new12}, std::tuple{topicB, nid(13), nid(12)}}) {
        SCOPED_TRACE(topic.toStdString());
        store::Record *withComments =
            one(QStringLiteral("BookNote"), topic, QStringLiteral(" and noteid = '%1-C'").arg(holder));
        ASSERT_NE(withComments, nullptr);
        const QVariantList stored = withComments->valueForKey(QStringLiteral("notes")).toList();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored.at(0).toMap().value(QStringLiteral("text")).toString(),
                  QStringLiteral("see corvanelle3app://note/%1 there").arg(expected));
        EXPECT_EQ(stored.at(1).toMap().value(QStringLiteral("noteid")).toString(), expected);

        const QVariantMap opts = dynamic_cast<QlTopic *>(one(QStringLiteral("Topic"), topic))->options();
        EXPECT_EQ(opts.value(QStringLiteral("FocusNoteId")).toString(), expected);
        const QVariantMap group =
            opts.value(QStringLiteral("bookGroupNotes")).toMap().value(docA()).toMap();
        EXPECT_EQ(group.value(QStringLiteral("noteid")).toString(), expected);
        EXPECT_EQ(group.value(QStringLiteral("tocNoteIds")).toList(), (QVariantList{nid(2), expected}));

        // Each notebook got one record of both kinds, so one can find them by topic alone.
        for (const QString &entity : {QStringLiteral("Activity"), QStringLiteral("BookNoteSync")}) {
            store::Record *r = one(entity, topic);
            ASSERT_NE(r, nullptr) << entity.toStdString();
            EXPECT_EQ(r->valueForKey(QStringLiteral("noteid")).toString(), expected) << entity.toStdString();
        }
    }
}

// A save that would give two notes one id is refused whole: nothing of it is written and the
// note that had the id keeps it and its values. The refused changes stay unsaved; once the
// duplicate is taken back, the same save writes the rest.
struct DuplicatingSave
{
    // Names the test and is also what PrintTo shows, so it must be unique and made of letters,
    // digits and underscores.
    const char *name;
    // Makes the duplicate; answers how to take it back.
    std::function<std::function<void()>(store::Context *, QlBookNote *other)> change;
};

// GoogleTest finds this by its argument type. Without it, a failure would print the parameter as
// raw bytes.
void PrintTo(const DuplicatingSave &c, std::ostream *os) { *os << c.name; }

// The fixture already brings in the test base class, so the parameter comes from the interface
// class; TestWithParam would add that base a second time.
class RefusedSave : public NoteIds, public testing::WithParamInterface<DuplicatingSave> {};

TEST_P(RefusedSave, IsReportedAndWritesNothing)
{
    store::Context *ctx = mainContext();
    ASSERT_NE(ctx, nullptr);
    RawFile file(storePath());
    // The ifnull calls matter: a NULL title would otherwise turn the joined row into NULL, read
    // back as empty, and hide a change to its id or text.
    const QString before = file.column(QStringLiteral("SELECT noteid || ':' || ifnull(highlight_text, '') || ':' || ifnull(notetitle, '') FROM "
                                                      "BookNote ORDER BY _pk"))
                               .join(QLatin1Char(','));
    // Changes that are fine on their own go in the same save.
    note(3)->setNotetitle(QStringLiteral("edited"));
    insertNote(ctx, {{QStringLiteral("noteid"), QStringLiteral("11111111-2222-4333-8444-555555555555")},
                     {QStringLiteral("topicid"), topicA}});
    // The duplicate is made last, in the same context as the valid edits, so one save carries them
    // all. Only the rename case uses the note passed in.
    const std::function<void()> takeBack = GetParam().change(ctx, note(13));

    Result<void> saved = ctx->save();
    ASSERT_FALSE(saved.ok());
    // The refusal must come from the unique constraint; a save that failed for some other reason
    // does not count.
    EXPECT_TRUE(saved.error().message.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive))
        << saved.error().message.toStdString();

    // Read through the separate connection, which sees only what was committed and not the changes
    // still pending in the context.
    EXPECT_EQ(file.column(QStringLiteral("SELECT noteid || ':' || ifnull(highlight_text, '') || ':' || ifnull(notetitle, '') FROM BookNote "
                                         "ORDER BY _pk"))
                  .join(QLatin1Char(',')),
              before);
    EXPECT_EQ(rowsWithId(file, nid(12)), 1);
    // The intruder carries its own text, so finding "twelve" shows that the original row was not
    // overwritten.
    EXPECT_EQ(file.value(QStringLiteral("SELECT highlight_text FROM BookNote WHERE noteid = %1").arg(quotedSql(nid(12)))),
              QStringLiteral("twelve"));
    // The refused save must not roll back the objects in memory, or the retry below would have
    // nothing to write.
    EXPECT_EQ(note(3)->notetitle(), QStringLiteral("edited"));
    // The duplicate taken back, the edits that were fine are saved.
    takeBack();
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(file.value(QStringLiteral("SELECT notetitle FROM BookNote WHERE noteid = %1").arg(quotedSql(nid(3)))),
              QStringLiteral("edited"));
    // The inserted note is checked as well as the edited one, so both kinds of pending change
    // survive the refusal.
    EXPECT_EQ(rowsWithId(file, QStringLiteral("11111111-2222-4333-8444-555555555555")), 1);
    EXPECT_EQ(rowsWithId(file, nid(12)), 1);
    // In the rename case this shows that n13 is back under its own id, with no second row left
    // behind.
    EXPECT_EQ(rowsWithId(file, nid(13)), 1);
}

INSTANTIATE_TEST_SUITE_P(NoteIds, RefusedSave, testing::Values(
    DuplicatingSave{"newNoteUnderAnotherNotebooksId",
                    [](store::Context *ctx, QlBookNote *) -> std::function<void()> {
                        // This case reaches the constraint through an insert, the rename below
                        // through an update of a row already stored.
                        store::Record *intruder = ctx->insertNewObject(QStringLiteral("BookNote"));
                        intruder->setPrimitiveValue(QStringLiteral("noteid"), nid(12));
                        intruder->setPrimitiveValue(QStringLiteral("topicid"), topicA);
                        intruder->setPrimitiveValue(QStringLiteral("highlight_text"), QStringLiteral("intruder"));
                        // The record was never written, so deleting it drops the pending insert
                        // and n12 keeps its single row.
                        return [ctx, intruder] { ctx->deleteObject(intruder); };
                    }},
    DuplicatingSave{"savedNoteRenamedOntoAnotherId",
                    [](store::Context *, QlBookNote *other) -> std::function<void()> {
                        other->setNoteid(nid(12));
                        // Sets back the id the note has in the file, so the next save no longer
                        // collides with n12.
                        return [other] { other->setNoteid(nid(13)); };
                    }}),
    [](const auto &info) { return std::string(info.param.name); });
