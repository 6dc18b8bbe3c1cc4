// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TimelineFixtures.h"

#include <db/QlModelTool.h>
#include <media/VideoTimelineMath.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDateTime>

namespace timelinetest {

// The number is padded with zeros to the twelve digits of the last group, so nid(12) ends in
// 000000000012. Tests can therefore name a note by its number without keeping its id.
QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QlBookNote *FakeHost::createNewVideoNote(const QString &noteid, const QString &startpos,
                                         const QString &endpos)
{
    // Switched off, this lets a test see how the caller copes when no note is made.
    if (!makesNotes)
        return nullptr;
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), noteid);
    note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
    note->setPrimitiveValue(QStringLiteral("bookmd5"), kMd5);
    note->setPrimitiveValue(QStringLiteral("startpage"), 1);
    note->setPrimitiveValue(QStringLiteral("endpage"), 1);
    note->setStartpos(startpos);
    note->setEndpos(endpos);
    note->setPrimitiveValue(QStringLiteral("highlight_date"), QDateTime::currentDateTimeUtc());
    note->setPrimitiveValue(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc());
    return note;
}

// Asking again for the same target and name replaces the waiting call and starts its delay anew,
// so at most one call waits for each pair.
void ManualClock::perform(QObject *target, const QString &name, int delayMs, std::function<void()> fn)
{
    cancel(target, name);
    m_calls.append({target, name, m_now + delayMs, std::move(fn)});
}

void ManualClock::cancel(QObject *target, const QString &name)
{
    m_calls.removeIf([&](const Call &c) { return c.target == target && c.name == name; });
}

bool ManualClock::isPending(QObject *target, const QString &name)
{
    return std::any_of(m_calls.cbegin(), m_calls.cend(),
                       [&](const Call &c) { return c.target == target && c.name == name; });
}

void ManualClock::cancelAll(QObject *target)
{
    m_calls.removeIf([&](const Call &c) { return c.target == target; });
}

// Calls run in order of their due time, including those that a running call adds, as long as they
// fall within the span. With advance(100), a call due at 30 that asks for another in 50 gets that
// one run too, at 80.
void ManualClock::advance(int ms)
{
    const qint64 until = m_now + ms;
    for (;;) {
        // Among equal due times min_element picks the first, so calls due together run in the
        // order they were added.
        auto next = std::min_element(m_calls.begin(), m_calls.end(),
                                     [](const Call &a, const Call &b) { return a.due < b.due; });
        if (next == m_calls.end() || next->due > until)
            break;
        // The clock stands at the call's due time while it runs, so new delays count from there
        // and not from the end of the span.
        m_now = next->due;
        // The function is moved out and its entry erased before it runs, because it may add or
        // cancel calls, which would invalidate the iterator. It also no longer counts as pending
        // while running.
        std::function<void()> fn = std::move(next->fn);
        m_calls.erase(next);
        fn();
    }
    m_now = until;
}

void TimelineFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(m_dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                           QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    m_store = opened.value();
    QlModelTool::setMainStore(m_store);
    media::TimelineClock::setShared(&clock);
    observer = std::make_unique<QObject>();
    // The empty name and null sender leave the observer unfiltered, so tests see unexpected posts
    // as well as those they wait for.
    NotificationCenter::defaultCenter()->addObserver(
        observer.get(), QString(), nullptr,
        [this](const Notification &n) { notes.append({n.name, n.userInfo}); });
}

// The shared clock is a member of this fixture and must be unset before the fixture goes. The
// store is released here, while its temporary directory still exists.
void TimelineFixture::TearDown()
{
    observer.reset();
    media::TimelineClock::setShared(nullptr);
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
}

std::shared_ptr<QlModelTool> TimelineFixture::tool()
{
    return QlModelTool::globalInstance();
}

// Given values win for the document and the positions, while noteid, topicid and the two dates are
// overwritten. With the default 600 seconds, 0.1 and 0.2 stand for 60 and 120. The note is not
// saved until save() is called.
QlBookNote *TimelineFixture::addClip(int n, double a, double b, QVariantMap values, double duration)
{
    store::Context *ctx = tool()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    values.insert(QStringLiteral("noteid"), nid(n));
    values.insert(QStringLiteral("topicid"), kTopic);
    if (!values.contains(QStringLiteral("bookmd5")))
        values.insert(QStringLiteral("bookmd5"), kMd5);
    if (!values.contains(QStringLiteral("startpos")))
        values.insert(QStringLiteral("startpos"), media::timeline::clipPositionString(duration, a));
    if (!values.contains(QStringLiteral("endpos")))
        values.insert(QStringLiteral("endpos"), media::timeline::clipPositionString(duration, b));
    // Each note is dated n seconds after a fixed moment, so a higher number means a later note and
    // the order is the same on every run. The highlight date is equal for all.
    values.insert(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
    values.insert(QStringLiteral("highlight_date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    for (auto it = values.begin(); it != values.end(); ++it)
        note->setPrimitiveValue(it.key(), it.value());
    return note;
}

QVariantMap TimelineFixture::rowOf(QlBookNote *note)
{
    QVariantMap row;
    row.insert(QStringLiteral("objectID"), QVariant::fromValue(note->objectId()));
    for (const char *key : {"noteid", "topicid", "startpos", "endpos", "highlight_style",
                            "notetitle", "groupnoteid", "evernoteid"}) {
        const QVariant v = note->valueForKey(QLatin1String(key));
        // Unset attributes are left out of the row altogether, so a reader meets a missing key and
        // not a null value.
        if (v.isValid() && !v.isNull())
            row.insert(QLatin1String(key), v);
    }
    return row;
}

void TimelineFixture::save()
{
    Result<void> saved = tool()->managedObjectContext()->save();
    // A failed assertion returns only from this helper. The test is marked as failed, but its next
    // lines still run.
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
}

QStringList TimelineFixture::posted() const
{
    QStringList out;
    for (const auto &n : notes)
        out << n.first;
    return out;
}

// The search runs from the newest post backwards. An empty map means either that the name was not
// posted or that it came without any info.
QVariantMap TimelineFixture::lastInfo(const QString &name) const
{
    for (auto it = notes.crbegin(); it != notes.crend(); ++it)
        if (it->first == name)
            return it->second;
    return {};
}

} // namespace timelinetest
