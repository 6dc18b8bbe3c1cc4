// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the timeline tests stand on: a player that is told its duration and time (no media),
// a reader that files clip notes into a fresh store and records what it was told, and a clock
// the test advances by hand.

#include <media/VideoPlayer.h>
#include <media/VideoTimelineHost.h>

#include <QHash>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QlBookNote;
class QlModelTool;
namespace store {
class Store;
}

namespace timelinetest {

// The clips added by the fixture and the topic reported by FakeHost both use this id, so by
// default they belong to the same notebook.
inline const QString kTopic = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");
inline const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");

// Time stands still unless a test sets m_time or a seek moves it; playing is only a flag. Seeks
// and picture requests are answered before the call returns, so a test needs no event loop for
// them.
class FakePlayer final : public media::VideoPlayer
{
    Q_OBJECT
public:
    using media::VideoPlayer::VideoPlayer;
    void setUrlNote(const QString &, QlBookNote *) override {}
    QString url() const override { return QStringLiteral("fake.mp4"); }
    void play() override { m_playing = true; ++plays; }
    void pause() override { m_playing = false; ++pauses; }
    bool playing() const override { return m_playing; }
    bool oneTimePlay() const override { return m_oneTime; }
    // Switching it on starts playback and switching it off stops it and clears the end time, but
    // neither is counted in plays or pauses. Those counters tell only of direct calls.
    void setOneTimePlay(bool on) override
    {
        m_oneTime = on;
        if (on)
            m_playing = true;
        else {
            endtime = 0;
            m_playing = false;
        }
    }
    void setStarttime(double s) override { starttime = s; }
    void setEndtime(double s) override { endtime = s; }
    // An end time of 0 means none was set, and the whole duration counts.
    double endTime() const override { return endtime > 0 ? endtime : m_duration; }
    double duration() const override { return m_duration; }
    double currentTime() const override { return m_time; }
    double videoOffset() const override { return m_offset; }
    void seekToTime(double s) override { seekToTime(s, {}); }
    // The list keeps the time as it was asked for, while the current time has the offset taken
    // off: with an offset of 10, a seek to 50 records 50 and leaves the time at 40.
    void seekToTime(double s, std::function<void()> done) override
    {
        m_time = s - m_offset;
        seeks << s;
        if (done)
            done();
    }
    QRectF videoRect() const override { return rect(); }
    QImage imageFromTime(double t) override { return frame(t); }
    // Only this overload records the requested times and honours noPictures, by handing over a
    // null image.
    void imageFromTime(double t, std::function<void(const QImage &)> block) override
    {
        imageTimes << t;
        block(noPictures ? QImage() : frame(t));
    }
    // The hue follows the time, so a test can tell which moment a picture was taken from: 10
    // seconds gives hue 70, and 60 gives 420, which wraps to 60. Times that fall on the same whole
    // hue look alike.
    static QImage frame(double t)
    {
        QImage img(32, 18, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(int(t * 7) % 360, 200, 200));
        return img;
    }

    double m_duration = 600;
    double m_time = 0;
    double m_offset = 0;
    bool m_playing = false;
    bool m_oneTime = false;
    bool noPictures = false;
    int plays = 0;
    int pauses = 0;
    QList<double> seeks;
    QList<double> imageTimes;
};

// Answers come from the plain fields below, which a test sets directly. The two update calls only
// record what they were given, and a noteline refresh keeps just its delay.
class FakeHost final : public media::VideoTimelineHost
{
public:
    QString currTopicId() const override { return kTopic; }
    void updateFromVideoTime(double s) override { recorded << s; }
    bool isNoteEditable(QlBookNote *) const override { return editable; }
    QlBookNote *createNewVideoNote(const QString &noteid, const QString &startpos,
                                   const QString &endpos) override;
    bool isPrimary() const override { return primary; }
    int studyMode() const override { return study; }
    int displayMode() const override { return display; }
    QWidget *boardView() const override { return board; }
    bool noteMode() const override { return true; }
    void refreshNotelineAsync(const QVariantMap &, double delay) override { notelineDelays << delay; }

    bool editable = true;
    bool primary = true;
    bool makesNotes = true;
    int study = 1;
    int display = 0;
    QWidget *board = nullptr;
    QList<double> recorded;
    QList<double> notelineDelays;
};

// Delayed calls that run only when the test advances the clock.
class ManualClock final : public media::TimelineClock
{
public:
    // Nothing runs from here, even with a delay of 0. The call waits for the next advance().
    void perform(QObject *target, const QString &name, int delayMs, std::function<void()> fn) override;
    void cancel(QObject *target, const QString &name) override;
    bool isPending(QObject *target, const QString &name) override;
    void cancelAll(QObject *target) override;
    void advance(int ms);

private:
    struct Call
    {
        QObject *target;
        QString name;
        // An absolute time on this clock, the moment of asking plus the delay, so waiting calls
        // compare directly whenever they were added.
        qint64 due;
        std::function<void()> fn;
    };
    QList<Call> m_calls;
    qint64 m_now = 0;
};

// A fresh main store, the manual clock and the posted notifications.
class TimelineFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::shared_ptr<QlModelTool> tool();
    // A clip note of the document from fraction a to b of a `duration`-second video.
    QlBookNote *addClip(int n, double a, double b, QVariantMap values = {}, double duration = 600);
    QVariantMap rowOf(QlBookNote *note);
    void save();
    QStringList posted() const;
    QVariantMap lastInfo(const QString &name) const;

    // Declared before the store, so it is destroyed after it and the directory outlives the
    // database file's user.
    QTemporaryDir m_dir;
    std::shared_ptr<store::Store> m_store;
    ManualClock clock;
    // Name and info of each notification received, oldest first. Repeats are kept, so a test can
    // count them.
    QList<QPair<QString, QVariantMap>> notes;
    // It exists only as the identity the notification observer is registered under, from SetUp to
    // TearDown.
    std::unique_ptr<QObject> observer;
};

QString nid(int n);

} // namespace timelinetest
