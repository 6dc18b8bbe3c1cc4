// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Media left behind by sketch saves. A cell's media may be removed only when nothing can bring
// it back: no note's media list names it and no undo step of this run holds a comment list
// that names it (undoing that step would show the cell again). Main thread only.

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QlModelTool;

namespace mindmap {

// The library's deferred removal of media records. Until the library installs its own, the
// stand-in removes nothing.
class SketchMediaRemoval
{
public:
    virtual ~SketchMediaRemoval() = default;
    virtual void removeMedias(const QStringList &hashes);
    static void install(std::unique_ptr<SketchMediaRemoval> removal);
    static SketchMediaRemoval *installed();
};

class SketchMediaGuard
{
public:
    // Keeps the hashes of both comment lists of a "bookPageSketch" undo record.
    void remember(const QVariantMap &undoRecord);
    bool heldByUndo(const QString &hash) const { return m_undo.contains(hash); }
    // The hashes that no note's media list names and no remembered undo record holds.
    QStringList unreferenced(QlModelTool &tool, const QStringList &hashes) const;
    void clear() { m_undo.clear(); }

private:
    QSet<QString> m_undo;
};
SketchMediaGuard &sketchMediaGuard();

} // namespace mindmap
