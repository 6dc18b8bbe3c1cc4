// SPDX-License-Identifier: AGPL-3.0-or-later
// The direct queries on the real server: one device uploads through the real upload, the other
// looks at the cloud, downloads single notebooks with their media, and deletes notebooks.
#include "CloudDevices.h"

#include <cloudsync/CloudQueries.h>

#include <QCryptographicHash>

using namespace clouddevices;

namespace {

// Runs the notebook queries of one engine against a real server that another device has filled
// through the real upload. The queries answer through callbacks, so the helpers turn them into
// blocking calls: each hands the callback a shared Answer, waits until it is set, and returns what
// it holds. A test starts its devices, builds and saves notebooks, uploads them, then checks the
// answer, the local store and the requests the proxy counted. Faults are set on that same proxy to
// make one chosen request fail, and are cleared before the next step.
class CloudQueriesTest : public CloudDevicesTest
{
protected:
    CloudQueries &queries(Device &d) { return *d.engine->queries(); }

    // A notebook of `notes` visible notes, the first `media` of them each with one media item.
    void notebook(Device &d, const QString &id, const QString &title, int notes, int media = 0)
    {
        topic(d, id, title);
        auto tool = QlModelTool::sharedInstanceWith(d.main.get());
        for (int i = 0; i < notes; ++i) {
            // The id is padded to three digits but the text is not: i = 7 in notebook D1 gives the
            // id "D1-n007" and the text "marker-D1-7". The tests spell these ids and texts out, so
            // both patterns must stay as they are.
            store::Record *n = note(d, id, QStringLiteral("%1-n%2").arg(id).arg(i, 3, 10, QLatin1Char('0')),
                                    QStringLiteral("marker-%1-%2").arg(id).arg(i));
            if (i < media) {
                // The index and the notebook id are both in the bytes, so each item hashes
                // differently and 45 media notes make 45 separate media.
                const QByteArray bytes = QStringLiteral("media %1 of %2").arg(i).arg(id).toUtf8();
                const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
                // The bytes are stored under the same hash that the note's field names below; the
                // two must agree for the note to lead to its media.
                tool->setMediaForHash(bytes, md5);
                n->setValueForKey(QStringLiteral("recognize_media"), md5);
            }
        }
        // A fatal assertion can only stand in a function returning void, which is why this helper
        // returns nothing while those with a result use EXPECT_TRUE.
        ASSERT_TRUE(d.main->save());
    }

    struct Listed
    {
        QList<CloudTopicSummary> topics;
        QString owner;
        cloud::CloudError error;
    };
    Listed list(Device &d, qint64 flags, const std::optional<CloudZone> &zone = std::nullopt)
    {
        // The callback shares ownership of the answer, so a reply that arrives after the wait has
        // given up still writes to live memory.
        auto answer = std::make_shared<Answer<Listed>>();
        queries(d).queryTopics(zone, flags, [answer](const QList<CloudTopicSummary> &t, const QString &o,
                                                     const cloud::CloudError &e) { answer->set({t, o, e}); });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 30000));
        // A timeout comes back as an error with code 99, so that it can't be mistaken for a
        // listing that succeeded and found nothing.
        return answer->has() ? answer->get() : Listed{{}, {}, cloud::CloudError::make(99, "timeout", "timeout")};
    }
    cloud::CloudError download(Device &d, const QString &topicId, bool force = false)
    {
        auto answer = std::make_shared<Answer<cloud::CloudError>>();
        queries(d).queryTopic(topicId, std::nullopt, force, [answer](const cloud::CloudError &e) { answer->set(e); });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        // The main context is reset so that the checks after a download read the store afresh, not
        // objects held from before it.
        d.main->reset();
        return answer->has() ? answer->get() : cloud::CloudError::make(99, "timeout", "timeout");
    }
    std::pair<QStringList, cloud::CloudError> records(Device &d, const QStringList &topics)
    {
        auto answer = std::make_shared<Answer<std::pair<QStringList, cloud::CloudError>>>();
        queries(d).queryTopicsRecords(topics, std::nullopt, [answer](const QStringList &n, const cloud::CloudError &e) {
            answer->set({n, e});
        });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 30000));
        // After a timeout the pair is default-built and tells nothing of the cause; the
        // expectation above is what reports it.
        return answer->has() ? answer->get() : std::pair<QStringList, cloud::CloudError>{};
    }
    int mediaCount(Device &d)
    {
        d.main->reset();
        store::FetchRequest request(QStringLiteral("Media"));
        auto rows = d.main->fetch(request);
        // A failed fetch gives -1, which can't equal any expected count, not even 0.
        return rows ? int(rows.value().size()) : -1;
    }
};

TEST_F(CloudQueriesTest, NotebooksOfOneKindWithTitlesOnlyAndAnEmptyKind)
{
    start(a);
    start(b);
    notebook(a, QStringLiteral("K1"), QStringLiteral("Physics"), 2);
    notebook(a, QStringLiteral("K2"), QStringLiteral("History"), 1);
    ASSERT_FALSE(upload(a, QStringLiteral("K1")));
    ASSERT_FALSE(upload(a, QStringLiteral("K2")));

    // The private database (no zone): both notebooks of kind 2, title and kind only.
    Listed listed = list(b, 2);
    ASSERT_FALSE(listed.error) << listed.error.description().toStdString();
    // Keyed by notebook id, so the comparison doesn't depend on the order in which the server
    // lists them.
    QMap<QString, QString> titles;
    for (const CloudTopicSummary &t : listed.topics) {
        titles.insert(t.topicId, t.title);
        EXPECT_EQ(t.flags, 2);
    }
    EXPECT_EQ(titles, (QMap<QString, QString>{{QStringLiteral("K1"), QStringLiteral("Physics")},
                                              {QStringLiteral("K2"), QStringLiteral("History")}}));
    EXPECT_TRUE(listed.owner.isEmpty()) << "one's own zone names no owner";

    // No notebook of kind 3 was uploaded. Finding none is a normal answer: an empty list and no
    // error.
    Listed none = list(b, 3);
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(none.topics.isEmpty());
    EXPECT_TRUE(none.owner.isEmpty());

    // Listing changed nothing local: B has not downloaded anything.
    EXPECT_FALSE(find(b, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("K1")));
}

TEST_F(CloudQueriesTest, ADownloadMergesPageByPageAndFetchesFortyFiveMediaTwentyAtATime)
{
    start(a);
    start(b);
    // 250 notes (two pages), 45 of them with a media item.
    notebook(a, QStringLiteral("D1"), QStringLiteral("Big"), 250, 45);
    ASSERT_FALSE(upload(a, QStringLiteral("D1")));
    // B excluded the notebook earlier; the download takes it back.
    b.defaults->setObjectForKey(QStringList{QStringLiteral("D1"), QStringLiteral("other")},
                                RecordMerge::FilteredTopicsKey);

    // Forgets the requests made so far, so the counts below cover this one download.
    proxy->seen.clear();
    ASSERT_FALSE(download(b, QStringLiteral("D1")));
    // Steps of 83 compare notes 0, 83, 166 and 249, which takes in the first and the last of the
    // 250.
    for (int i = 0; i < 250; i += 83) {
        const QString id = QStringLiteral("D1-n%1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(noteText(b, id), noteText(a, id));
    }
    EXPECT_EQ(contents(b, QStringLiteral("D1")).size(), 250);
    EXPECT_EQ(mediaCount(b), 45);
    // One read of the notebook record, then the media as 20, 20 and 5.
    EXPECT_EQ(requests("_bulk_get"), 1 + 3);
    // One query for each page of notes; the media are read by name in bulk and add no query.
    EXPECT_EQ(requests("_find"), 2);
    EXPECT_TRUE(b.engine->downloadingTopics().isEmpty());
    // Only the downloaded notebook leaves the exclusion list; the other entry must survive.
    EXPECT_EQ(QVariant(b.defaults->arrayForKey(RecordMerge::FilteredTopicsKey)).toStringList(),
              QStringList{QStringLiteral("other")});

    // Everything present: a second download reads no media.
    proxy->seen.clear();
    ASSERT_FALSE(download(b, QStringLiteral("D1")));
    // The single bulk read left is the one for the notebook record, so the count falls from 1 + 3
    // to 1.
    EXPECT_EQ(requests("_bulk_get"), 1);
}

TEST_F(CloudQueriesTest, DownloadFailuresLeaveNoDownloadListedAndKeepEarlierPages)
{
    start(a);
    start(b);
    notebook(a, QStringLiteral("F1"), QStringLiteral("Pages"), 230);
    ASSERT_FALSE(upload(a, QStringLiteral("F1")));

    // An id the server doesn't hold must end in an error, not in a download that succeeds with
    // nothing.
    const cloud::CloudError missing = download(b, QStringLiteral("no-such-notebook"));
    EXPECT_EQ(missing.code, cloud::UnknownItem);
    EXPECT_TRUE(b.engine->downloadingTopics().isEmpty());

    // The second page of notes fails: the first page stays merged and saved. (The test server
    // answers no bookmark, so the client pages on with "skip".)
    proxy->setFault(FaultProxy::Fault::Status, 500, 1, QByteArrayLiteral("\"skip\""));
    const cloud::CloudError failed = download(b, QStringLiteral("F1"));
    proxy->clearFault();
    EXPECT_TRUE(failed);
    EXPECT_TRUE(b.engine->downloadingTopics().isEmpty());
    // Of 230 uploaded notes exactly one page is here: 0 would mean that the failure undid the
    // first page, 230 that the fault never struck.
    EXPECT_EQ(contents(b, QStringLiteral("F1")).size(), CloudQueries::kFindPage);
}

TEST_F(CloudQueriesTest, RecordNamesAreNotesThenMediaAndAnErrorDropsThemAll)
{
    start(a);
    notebook(a, QStringLiteral("R1"), QStringLiteral("One"), 3, 2);
    notebook(a, QStringLiteral("R2"), QStringLiteral("Two"), 1);
    notebook(a, QStringLiteral("R3"), QStringLiteral("Not asked"), 1);
    // R3 is uploaded as well, so its names would turn up below if the query ignored the list of
    // notebooks asked for.
    for (const char *t : {"R1", "R2", "R3"})
        ASSERT_FALSE(upload(a, QString::fromLatin1(t)));

    const auto [names, error] = records(a, {QStringLiteral("R1"), QStringLiteral("R2")});
    ASSERT_FALSE(error);
    // Four notes, three from R1 and one from R2, then the two media of R1.
    ASSERT_EQ(names.size(), 4 + 2);
    // Notes are sorted before comparing because only the grouping, notes ahead of media, is
    // checked, not the order within the notes.
    QStringList notes = names.mid(0, 4);
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("R1-n000"), QStringLiteral("R1-n001"), QStringLiteral("R1-n002"),
                                  QStringLiteral("R2-n000")}));
    // A media name starts with the id of its note, followed by a bar. Only R1-n000 and R1-n001
    // carry media, hence the common prefix.
    for (const QString &m : names.mid(4))
        EXPECT_TRUE(m.startsWith(QLatin1String("R1-n00")) && m.contains(QLatin1Char('|'))) << m.toStdString();

    // The second query (the media) fails: the note names found are not passed on.
    proxy->setFault(FaultProxy::Fault::Status, 503, 1, QByteArrayLiteral("\"Media\""));
    const auto [none, failed] = records(a, {QStringLiteral("R1")});
    proxy->clearFault();
    // The 503 reaches the caller as its own error code, so a busy server can be told from a
    // missing record.
    EXPECT_EQ(failed.code, cloud::ServiceUnavailable);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(CloudQueriesTest, DeletingNotebooksRemovesTheirRecordsAndAManualSyncBringsChangesDown)
{
    start(a);
    start(b);
    notebook(a, QStringLiteral("X1"), QStringLiteral("Gone soon"), 3, 1);
    notebook(a, QStringLiteral("X2"), QStringLiteral("Stays"), 1);
    ASSERT_FALSE(upload(a, QStringLiteral("X1")));
    ASSERT_FALSE(upload(a, QStringLiteral("X2")));
    // The second device needs its own copy of X2 now, because it edits that copy further down.
    ASSERT_FALSE(download(b, QStringLiteral("X2")));

    auto deleted = std::make_shared<Answer<cloud::CloudError>>();
    a.engine->deleteTopics({QStringLiteral("X1")}, [deleted](const cloud::CloudError &e) { deleted->set(e); });
    ASSERT_TRUE(waitFor([&] { return deleted->has(); }, 30000));
    EXPECT_FALSE(deleted->get()) << deleted->get().description().toStdString();
    // Asked from the other device, so this reflects the server and not what the deleting device
    // holds. X1 had three notes and one media item, and no name of either sort may remain.
    EXPECT_TRUE(records(b, {QStringLiteral("X1")}).first.isEmpty());
    QStringList left;
    for (const CloudTopicSummary &t : list(b, 2).topics)
        left << t.topicId;
    EXPECT_EQ(left, QStringList{QStringLiteral("X2")});

    // B edits X2 and syncs it by hand: A's later download sees B's edit.
    b.main->reset();
    find(b, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("X2-n000"))
        ->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("marker-manual"));
    // The edit is saved before the sync is asked for, so that the sync finds it in the store.
    ASSERT_TRUE(b.main->save());
    auto synced = std::make_shared<Answer<cloud::CloudError>>();
    b.engine->syncTopic(QStringLiteral("X2"), [synced](const cloud::CloudError &e) { synced->set(e); });
    ASSERT_TRUE(waitFor([&] { return synced->has(); }, 60000));
    EXPECT_FALSE(synced->get()) << synced->get().description().toStdString();
    // By the time the callback has run, the notebook must no longer count as being synced by hand.
    EXPECT_TRUE(b.engine->inFlightTopicManual().isEmpty());
    // The first device still holds "marker-X2-0" here, so the download has to replace existing
    // text, not just add a missing note.
    ASSERT_FALSE(download(a, QStringLiteral("X2")));
    EXPECT_EQ(noteText(a, QStringLiteral("X2-n000")), QStringLiteral("marker-manual"));
}

} // namespace
