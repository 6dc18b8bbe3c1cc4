// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../db/OrderingFixture.h"

#include <studytools/AudioRecViewController2.h>
#include <studytools/LevelMeter.h>
#include <studytools/StudyTimers.h>

#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/VoiceRecorder.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

// A window whose board holds what it is given and whose store records what is appended.
class FakeRecorderContext final : public RecorderContext
{
public:
    // The arguments of one call to append a comment. Each medium is a pair of the hash it is filed
    // under and its bytes.
    struct Stored
    {
        QlBookNote *note;
        QVariantMap comment;
        QList<std::pair<QString, QByteArray>> media;
    };
    // The recorder the board holds at the moment, not owned; null when there is none.
    AudioRecViewController2 *held = nullptr;
    QlBookNote *editor = nullptr;
    // Points to the fixture's list, because the recorder owns this context and the results must
    // still be readable once both are gone. It has to be set before anything is appended, which
    // make() takes care of.
    QList<Stored> *stored = nullptr;
    int editorDismissals = 0;

    // The null check matters: with nothing held, a null argument would otherwise equal the empty
    // holder and count as held.
    bool boardHolds(const AudioRecViewController2 *r) const override { return r && r == held; }
    void setBoardRecorder(AudioRecViewController2 *r) override
    {
        // The new holder is entered before the previous recorder is told to resign, so that one
        // already finds itself let go when it asks the board. Setting the same recorder again must
        // not end its recording, hence the comparison below.
        AudioRecViewController2 *previous = held;
        held = r;
        if (previous && previous != r)
            previous->resignActive();
    }
    QRect boardRectOf(QWidget *) const override { return QRect(100, 200, 300, 84); }
    QlBookNote *editorNote() const override { return editor; }
    void dismissEditor() override { ++editorDismissals; }
    // With no author given, the stored comment must have no "author" key at all; the storing test
    // checks this.
    QString authorOfEdit(QlBookNote *) const override { return {}; }
    void appendComment(QlBookNote *note, const QVariantMap &comment,
                       const QList<std::pair<QString, QByteArray>> &media) override
    {
        stored->append({note, comment, media});
    }
};

class Recorder : public dbtest::OrderingFixture
{
protected:
    // Replaces time and the sound device for the whole process, so that no test waits or records.
    // Both are in place before a recorder can be made.
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        StudyTimers::install(&timers);
        VoiceRecorder::setMaker([this] {
            auto r = std::make_unique<FakeVoiceRecorder>();
            // Read when the device is made, so a test that wants a failing start sets the flag
            // beforehand.
            r->startFails = startFails;
            // Borrowed: the caller owns the device. The pointer refers to the latest one made and
            // is valid only while that one lives.
            fake = r.get();
            return r;
        });
    }
    // Both hooks reach into this fixture, one through its captured pointer and one through its
    // timers, so they are removed before the fixture goes.
    void TearDown() override
    {
        VoiceRecorder::setMaker({});
        StudyTimers::install(nullptr);
        OrderingFixture::TearDown();
    }
    // Passes the context to the recorder and, when asked, hands out a pointer to it that is valid
    // as long as the recorder lives.
    std::unique_ptr<AudioRecViewController2> make(FakeRecorderContext **out = nullptr)
    {
        auto ctx = std::make_unique<FakeRecorderContext>();
        ctx->stored = &stored;
        if (out)
            *out = ctx.get();
        return std::make_unique<AudioRecViewController2>(std::move(ctx));
    }
    // Records, then detaches into the board as the move button does.
    void detach(AudioRecViewController2 &rec, FakeRecorderContext *ctx, QlBookNote *note)
    {
        // The note being edited is set first: it is the note the detached recording will be stored
        // in.
        ctx->editor = note;
        rec.record();
        // The recording starts shortly after the call and not within it, so time has to move on a
        // little first.
        timers.advance(0.02);
        // While the recorder is still in its popover, this begins the move to the board. Once
        // detached, the same call pauses and resumes.
        rec.togglePause();
        ASSERT_TRUE(rec.isMoving());
        rec.view()->hide(); // the popover closes
        // The move is completed by a timer after the popover has closed, not by the closing
        // itself.
        timers.advance(0.2);
        ASSERT_TRUE(ctx->boardHolds(&rec));
        ASSERT_FALSE(rec.isMoving());
    }

    ManualTimers timers;
    FakeVoiceRecorder *fake = nullptr;
    bool startFails = false;
    QList<FakeRecorderContext::Stored> stored;
};

TEST_F(Recorder, TheTimeStampLeavesPausesOut)
{
    FakeRecorderContext *ctx = nullptr;
    auto rec = make(&ctx);
    detach(*rec, ctx, add("N1"));
    // Detaching already took 0.2 seconds after the recording began, so the remainder brings it to
    // exactly 5.
    timers.advance(5.0 - 0.2);
    EXPECT_NEAR(rec->recordTimeStamp(), 5.0, 1e-9);
    rec->togglePause();
    EXPECT_FALSE(rec->recording());
    EXPECT_EQ(rec->moveButton()->objectName(), QStringLiteral("resumerecord"));
    // These three seconds pass during the pause and must not count. The two recorded after it lead
    // to 7, although 10 seconds have gone by since the recording began.
    timers.advance(3.0);
    EXPECT_NEAR(rec->recordTimeStamp(), 5.0, 1e-9);
    rec->togglePause();
    EXPECT_EQ(rec->moveButton()->objectName(), QStringLiteral("pause"));
    timers.advance(2.0);
    EXPECT_NEAR(rec->recordTimeStamp(), 7.0, 1e-9);
}

TEST_F(Recorder, InThePopoverStopHandsTheFileToTheEditor)
{
    auto rec = make();
    const QString path = rec->recordFilePath();
    // Its own file in the process's private folder, never a shared fixed name.
    EXPECT_FALSE(path.startsWith(QDir::tempPath() + QStringLiteral("/recordedFile")));
    // A second recorder, dropped at once, must have another path, so two recorders cannot write
    // over each other.
    EXPECT_NE(make()->recordFilePath(), path);
    QList<Notification> posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("AudioFileRecorded"), nullptr,
                                                     [&](const Notification &n) { posted << n; });
    rec->record();
    timers.advance(0.02);
    EXPECT_TRUE(rec->recording());
    EXPECT_TRUE(rec->levelMeter()->isRefreshing());
    rec->stopRecord();
    ASSERT_EQ(posted.size(), 1);
    // The notification names its recorder, so a listener can tell several apart.
    EXPECT_EQ(posted.first().object, rec.get());
    EXPECT_TRUE(rec->hasNewRecord());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(stored.isEmpty()) << "the editor stores a popover recording";
    // The path was copied at the start, so it can still be checked once the recorder is gone.
    rec.reset();
    EXPECT_FALSE(QFile::exists(path)) << "the recording goes with its recorder";
}

TEST_F(Recorder, ARecordingThatNeverStartedHasNothingToStore)
{
    // Set before the recorder is made, so that any device it obtains will fail to start.
    startFails = true;
    FakeRecorderContext *ctx = nullptr;
    auto rec = make(&ctx);
    rec->record();
    timers.advance(0.02);
    rec->stopRecord();
    EXPECT_FALSE(rec->hasNewRecord());
    // Detached with a note, it stores nothing either.
    QlBookNote *note = add("N1");
    ctx->editor = note;
    // The steps of detaching are repeated by hand, because the helper would begin a new recording
    // first.
    rec->togglePause();
    rec->view()->hide();
    timers.advance(0.2);
    rec->stopRecord();
    EXPECT_TRUE(stored.isEmpty());
}

TEST_F(Recorder, ADetachedRecordingStoresItsCommentWhenItEnds)
{
    // The first row ends by the stop button, the second by the board letting go with drawings
    // attached, and the third stops but leaves no recorded bytes.
    struct Case
    {
        const char *name;
        bool byStopButton;
        bool withActions;
        bool fileMissing;
    };
    for (const Case &c : {Case{"stop button", true, false, false}, Case{"board lets go", false, true, false},
                          Case{"file gone", true, false, true}}) {
        // The list belongs to the fixture and would otherwise carry the previous round's comment
        // into this one.
        stored.clear();
        FakeRecorderContext *ctx = nullptr;
        auto rec = make(&ctx);
        QlBookNote *note = add(QStringLiteral("N-%1").arg(c.name));
        detach(*rec, ctx, note);
        if (c.withActions) {
            rec->appendDrawActionList({QVariantMap{
                {"startPoint", QVariantMap{{"timestamp", 1.5}, {"touchPoint", QPointF(12.5, 40)}}},
                {"pageNo", 3}}});
            // This batch is out of order and surrounds the 1.5 added before it. The result 1, 1.5,
            // 2, 3 shows that new actions are merged by time into the existing ones, not merely
            // sorted among themselves.
            rec->appendDrawActionList({QVariantMap{{"startPoint", QVariantMap{{"timestamp", 3}}}, {"id", "c"}},
                                       QVariantMap{{"startPoint", QVariantMap{{"timestamp", 1}}}, {"id", "a"}},
                                       QVariantMap{{"startPoint", QVariantMap{{"timestamp", 2}}}, {"id", "b"}}});
            QList<double> order;
            for (const QVariant &a : rec->drawActionList())
                order << a.toMap()["startPoint"].toMap()["timestamp"].toDouble();
            EXPECT_EQ(order, (QList<double>{1, 1.5, 2, 3}));
        }
        // The device then leaves nothing behind when it stops, and without a recording no comment
        // may be stored.
        if (c.fileMissing)
            fake->bytesOnStop.clear();
        QList<Notification> opened;
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("OpenBookDigestView"), nullptr,
                                                         [&](const Notification &n) { opened << n; });
        // Both ways must store the same kind of comment. In the second, the context itself tells
        // the recorder to resign.
        if (c.byStopButton)
            rec->stopRecord();
        else
            ctx->setBoardRecorder(nullptr);
        if (c.fileMissing) {
            EXPECT_TRUE(stored.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(stored.size(), 1) << c.name;
        const QVariantMap comment = stored.first().comment;
        EXPECT_EQ(stored.first().note, note);
        EXPECT_EQ(comment.value("type").toString(), QStringLiteral("AudioNote"));
        EXPECT_TRUE(comment.value("compressed").toBool());
        // The comment refers to the sound by the MD5 of its bytes, not by a file name.
        EXPECT_EQ(comment.value("audio").toString(), QlDocIdentity::dataMD5("fake-audio"));
        EXPECT_FALSE(comment.contains("author"));
        EXPECT_EQ(comment.contains("actions"), c.withActions) << c.name;
        if (c.withActions) {
            // The drawing is stored under its hash in the form that reads back with its points.
            ASSERT_EQ(stored.first().media.size(), 2);
            // With drawings there are two media, the drawing first and the sound last. The
            // drawing's hash is taken over the very bytes that are stored, so the reference in the
            // comment can be checked against them.
            const auto &[hash, json] = stored.first().media.first();
            EXPECT_EQ(hash, comment.value("actions").toString());
            EXPECT_EQ(hash, QlDocIdentity::dataMD5(json));
            const QVariantList back = QlJsonCompat::arrayFromJSONData(json).toList();
            ASSERT_EQ(back.size(), 4);
            // Item 1 is the action at 1.5 seconds, the one with a point. JSON has no type for
            // points, so this shows the stored form turns back into one.
            const QVariantMap second = back.at(1).toMap();
            EXPECT_EQ(second.value("startPoint").toMap().value("touchPoint").toPointF(), QPointF(12.5, 40));
            EXPECT_EQ(second.value("pageNo").toInt(), 3);
            EXPECT_EQ(back.at(3).toMap().value("id").toString(), "c");
        }
        EXPECT_EQ(stored.first().media.last().second, QByteArray("fake-audio"));
        // Only the stop button opens the note afterwards; when the board lets go, the comment is
        // stored without showing anything.
        EXPECT_EQ(opened.size(), c.byStopButton ? 1 : 0) << c.name;
        if (c.byStopButton) {
            EXPECT_DOUBLE_EQ(opened.first().userInfo.value("delay").toDouble(), 0.8);
        }
        // Ending twice stores once.
        rec->resignActive();
        EXPECT_EQ(stored.size(), 1) << c.name;
    }
}

} // namespace
