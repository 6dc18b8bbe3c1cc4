// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SearchTextStore.h"

#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>

#include <QCoreApplication>
#include <QHash>
#include <QVariantMap>

namespace {

struct State
{
    QHash<QString, QVariantMap> pending; // key -> the whole map of that key
    SearchTextStore::Scheduler scheduler;
    SearchTextStore::Writer writer;
    bool scheduled = false;
};

State &state()
{
    static State s;
    return s;
}

// Made at the first write put off by the default delay. As the application's child it lives until
// the end, and its aboutToQuit connection writes what is still waiting then.
QObject *timerTarget()
{
    static QObject *target = [] {
        auto *o = new QObject(QCoreApplication::instance());
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, o,
                         [] { SearchTextStore::flush(); });
        return o;
    }();
    return target;
}

QVariantMap currentMap(const QString &key)
{
    // Pending maps win over the stored ones. If notebooks A and B change before a flush, B's
    // change starts from the map already holding A's; starting from the stored map would lose A's.
    State &s = state();
    if (auto it = s.pending.constFind(key); it != s.pending.constEnd())
        return *it;
    return QlModelTool::getUiStatus().value(key).toMap();
}

} // namespace

QString notesSearchKey(int studyMode)
{
    return studyMode < 2 ? QStringLiteral("quillon_searchtext_read")
                         : QStringLiteral("quillon_searchtext");
}

QString SearchTextStore::text(const QString &key, const QString &topicid)
{
    if (key.isEmpty() || topicid.isEmpty())
        return {};
    const QVariantMap map = currentMap(key);
    const auto it = map.constFind(topicid);
    if (it == map.constEnd())
        return {};
    QString value = it->toString();
    if (value.isNull())
        value = QStringLiteral(""); // stored empty, not absent
    return value;
}

void SearchTextStore::setText(const QString &text, const QString &key, const QString &topicid)
{
    if (key.isEmpty() || topicid.isEmpty())
        return;
    State &s = state();
    QVariantMap map = currentMap(key);
    if (text.isNull())
        map.remove(topicid);
    else
        map.insert(topicid, text.isEmpty() ? QStringLiteral("") : text);
    s.pending.insert(key, map);
    // Only the first change arms the step; later ones join the pending maps. With the default
    // delay, changes at 0, 200 and 400 ms go out together about 500 ms after the first.
    if (s.scheduled)
        return;
    s.scheduled = true;
    if (s.scheduler) {
        s.scheduler([] { flush(); });
        return;
    }
    DelayedCall::perform(timerTarget(), QStringLiteral("write"), 500, [] { flush(); });
}

void SearchTextStore::flush()
{
    State &s = state();
    // The flag and the pending maps are cleared before writing, so a setText made from within the
    // writer lands in a fresh map and schedules its own flush.
    s.scheduled = false;
    const QHash<QString, QVariantMap> pending = std::exchange(s.pending, {});
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (s.writer)
            s.writer(it.key(), it.value());
        else
            QlModelTool::setUiStatusValue(it.key(), it.value());
    }
}

void SearchTextStore::setScheduler(Scheduler scheduler) { state().scheduler = std::move(scheduler); }

void SearchTextStore::setWriter(Writer writer) { state().writer = std::move(writer); }

// Scheduler and writer stay installed. A step already scheduled still runs, but writes nothing if
// no new text has come in.
void SearchTextStore::reset()
{
    State &s = state();
    s.pending.clear();
    s.scheduled = false;
}
