// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the video timeline and its document view ask of the reader that shows them and of
// that reader's window (study board, document pane, side notes, speech). The document view
// makes one over its reader (ReaderVideoHost); tests give a fake. Also the delayed calls the
// timeline schedules, on a clock tests can replace, and the library's deferred removal of
// replaced clip media, which the library installs at start-up. Main thread only.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QObject;
class QWidget;
class QlBookNote;

namespace media {

class VideoTimelineHost
{
public:
    virtual ~VideoTimelineHost() = default;
    // The notebook the document is studied in.
    virtual QString currTopicId() const = 0;
    // Records the time as the reading place (and moves the pointer, without scrolling).
    virtual void updateFromVideoTime(double seconds) = 0;
    // Whether notes may be edited in this reader; `note` null asks in general.
    virtual bool isNoteEditable(QlBookNote *note) const = 0;
    // A new clip note filed into the notebook, or null when none can be made.
    virtual QlBookNote *createNewVideoNote(const QString &noteid, const QString &startpos,
                                           const QString &endpos) = 0;
    // This reader is its window's primary one.
    virtual bool isPrimary() const { return true; }
    virtual int studyMode() const { return 1; }
    virtual int displayMode() const { return 0; }
    virtual bool cardHasNoteLine() const { return true; }
    virtual bool rightMapMode() const { return false; }
    virtual bool addToMapMode() const { return false; }
    virtual void setAddToMapMode(bool on) { Q_UNUSED(on) }
    // The document pane shows the side-notes column.
    virtual bool noteMode() const { return false; }
    // The side-notes column has its popup note editor open.
    virtual bool noteEditorOpen() const { return false; }
    virtual bool speaking() const { return false; }
    // The in-app browser researches on the web.
    virtual bool researchMode() const { return false; }
    // The view menus are shown over (the study board's); null: none can be shown.
    virtual QWidget *boardView() const { return nullptr; }
    virtual void refreshNotelineAsync(const QVariantMap &info, double delaySeconds)
    {
        Q_UNUSED(info)
        Q_UNUSED(delaySeconds)
    }
    // The reader object notifications name as "controller".
    virtual QObject *readerObject() const { return nullptr; }
    // Moves the board's split one step (the mind map grows).
    virtual void resizeLeft() {}
    virtual void resizeRight() {}
};

// Delayed calls keyed by (target, name): scheduling a name again replaces the pending call.
class TimelineClock
{
public:
    virtual ~TimelineClock() = default;
    virtual void perform(QObject *target, const QString &name, int delayMs,
                         std::function<void()> fn) = 0;
    virtual void cancel(QObject *target, const QString &name) = 0;
    virtual bool isPending(QObject *target, const QString &name) = 0;
    virtual void cancelAll(QObject *target) = 0;

    // The main run loop's delayed calls unless a test installed another (borrowed).
    static TimelineClock &shared();
    static void setShared(TimelineClock *clock); // nullptr: the run loop's
};

// The library's deferred removal of media that clip edits replaced; unset: kept.
struct ClipMediaRemoval
{
    std::function<void(const QStringList &hashes)> removeMedias;
    static ClipMediaRemoval &installed();
};

} // namespace media
