// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The stroke timelines the video players draw over a running video: for a notebook and a
// document, the clip notes that carry handwriting, masks or a drawing, with their start and end
// times. A timeline is a plain value {"timeArray": distinct times ascending, "notesArray": clip
// entries by start time}; a clip entry is {"strokes", "startTime", "endTime", "maskRects",
// "objectID" (the note's store id), "noteid", "drawing" (the drawing's bytes, only
// when they decode as a drawing of ours)}.
//
// The board keeps one timeline per "notebook|document" key: the first request stores an empty
// placeholder and loads on the fast background task manager with the worker's own context;
// the loaded timeline replaces the placeholder on the main thread, which then posts
// "RefreshPlayerStrokes". Stored strokes and drawings are outside input: stroke records must
// be dictionaries, a clip keeps at most kMaxStrokesPerClip of them, a clip time must be a
// finite number from a well-formed position.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QlBookNote;
class QlModelTool;
class AsyncTaskManager;

namespace videostrokes {

inline const QString kClipMarker = QStringLiteral("DA3DAVIV");
inline constexpr int kMaxStrokesPerClip = 100000;

// Seconds from the start of the video of a stored position "DA3DAVIV|<duration>|<fraction>";
// nullopt when malformed (marker, field count, numbers, finite, not negative).
std::optional<double> clipTime(const QString &position);

// The clip entry of a note read on any thread with that thread's tool; nullopt when the note
// is not a clip with drawings (bad times, or no "drawing", "strokes" or "maskRects").
std::optional<QVariantMap> clipEntry(QlBookNote *note, QlModelTool &tool);
// The timeline of clip entries: times distinct and ascending, entries by start time.
QVariantMap timeline(QList<QVariantMap> entries);
// The entries of a document in a notebook, fetched and decoded with the calling thread's tool
// (page 1: a video document has one page).
QList<QVariantMap> loadClipEntries(const QString &bookmd5, const QString &topicid,
                                   QlModelTool &tool);

QString cacheKey(const QString &topicid, const QString &bookmd5);

// The cache of one board. Main thread only; the loading runs on the given worker.
class StrokeTimelines : public QObject
{
    Q_OBJECT
public:
    // Runs a loading block on a worker with the tool (posting back itself); the default uses
    // the application's fast background task manager.
    using Runner = std::function<void(std::function<void()> block,
                                      std::shared_ptr<QlModelTool> tool)>;
    StrokeTimelines(std::function<std::shared_ptr<QlModelTool>()> tool, Runner runner,
                    QObject *parent = nullptr);

    // The timeline of a document in a notebook: the cached one (force NO), the placeholder
    // while loading, or nil (nullopt) when a load has just started or an identity is missing.
    std::optional<QVariantMap> loadVideoStrokes(const QString &bookmd5, const QString &topicid,
                                                bool force);
    // Reloads (forced) the timelines of a notebook.
    void refreshTopic(const QString &topicid);
    void clear() { m_cache.clear(); }
    bool contains(const QString &key) const { return m_cache.contains(key); }

    static Runner fastTaskManagerRunner();

signals:
    // A timeline was loaded: the players ask again.
    void loaded(const QString &key);

private:
    std::function<std::shared_ptr<QlModelTool>()> m_tool;
    Runner m_runner;
    QHash<QString, QVariantMap> m_cache;
};

} // namespace videostrokes
