// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a map view keeps of its handwriting between loads, saves and selections.

#include "MapSketchCells.h"

#include <db/AsyncTaskManager.h>

#include <QDateTime>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class AsyncTaskManager;
class QlDropTarget;
class QlModelTool;

namespace mindmap {

class MindMapScrollView;
class SketchDragView;

// One save, captured on the main thread: plain values only, so the database step may run on
// the worker.
struct SketchSaveJob
{
    ink::InkDrawing drawing; // canvas units
    SketchFrame frame;
    QString topicid;
    QString noteid; // the map's focus note; empty for the notebook's root map
    QString focusMindpos;
    std::shared_ptr<const SketchCellCut> previous;
};

struct SketchSaveResult
{
    bool changed = false;
    bool first = false;
    bool saved = false;
    bool archived = false;
    bool needsArchive = false; // refused: an archive must be made first, on the worker
    QVariantMap undo;
    QStringList removed;
    std::shared_ptr<const SketchCellCut> cut;
};

// The database step of a save, on the calling thread with its context of the tool. An erase
// that wants a history archive makes it first when mayArchive, else refuses (needsArchive).
// archiveDisplay(true/false) brackets the archive.
SketchSaveResult sketchSaveStep(QlModelTool &tool, const SketchSaveJob &job, bool mayArchive,
                                const std::function<void(bool waiting)> &archiveDisplay);

struct MapSketchState
{
    bool canvasDirty = false;
    // The stored ink under a stroke being drawn by hand (the layer shows it with the stroke).
    std::shared_ptr<const ink::InkDrawing> liveBase;
    bool liveStroke = false;
    bool savingSketch = false;
    int savesInFlight = 0;
    bool drawingZoomed = false;
    // The sketch last loaded (currentSketchLoadingInfo); loaded is false while a load is on
    // its way.
    bool loaded = false;
    QString loadedTopic, loadedNote;
    // The map whose ink is on the layer (the last load that ended).
    bool shown = false;
    QString shownTopic, shownNote;
    quint64 generation = 0;
    // The cells of the drawing on screen, kept so unchanged cells are not serialised again.
    std::shared_ptr<const SketchCellCut> cut;
    std::shared_ptr<const ink::InkDrawing> cutOf;
    struct PendingSave
    {
        ink::InkDrawing drawing;
        SketchFrame frame;
        QString topicid, noteid;
    };
    std::optional<PendingSave> pending;
    QPointer<AsyncTaskManager> tasks;
    bool tasksSet = false;

    QPointer<SketchDragView> dragView;
    // The pane outside the map that took the hover of the ink being dragged, if any.
    QlDropTarget *dragOutTarget = nullptr;
    ink::InkDrawing beforeSelection;
    QList<QPointer<QWidget>> selDragViews;
    QString lastClearNote;
    QDateTime lastClearNoteDate;

    AsyncTaskManager *taskManager() const;
    static SketchFrame frameOf(const MindMapScrollView *view);
    std::shared_ptr<const SketchCellCut> shownCut(const MindMapScrollView *view);
};

// A drawing given as bytes of ours or as a drawing value; empty for anything else.
ink::InkDrawing drawingFromValue(const QVariant &value);

} // namespace mindmap
