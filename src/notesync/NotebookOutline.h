// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>
#include <QVariantMap>

#include <vector>

class ExportNoteWriter;
class QlBookNote;
class QlModelTool;

// Writes a notebook's notes into the note being exported as nested lists: one item per note,
// under its parent in the mind-map tree, each with its title, its excerpt (text, picture, or a
// video excerpt as an animated picture) and its comments. While it builds the tree it removes
// links that would give a note a second parent or close a cycle (left unsaved: the export saves
// them once the note is sent). Runs on the export's thread with that thread's model tool.
class NotebookOutline
{
public:
    NotebookOutline(QlModelTool &tool, ExportNoteWriter &writer);

    // The notes of the notebook (only those of `focusBook` when given, else the focus branch
    // when onlyFocus), ordered and written. Fails when there are no notes: the export fails.
    Result<void> listNotesWriterResourcesOnlyFocus(const QString &topicid, bool onlyFocus,
                                                   const QString &focusBook = {});

    // "rgb(r,g,b)": the note's export colour blended half with white.
    static QString highlightColorOfNote(QlBookNote *note);
    // Cuts a video excerpt's clip into outDir/fileName (an existing file is reused).
    bool exportVideoOfNoteOutDirFileName(QlBookNote *note, const QString &outDir,
                                         const QString &fileName);

    struct Entry
    {
        QlBookNote *note = nullptr;
        int parent = -1;      // entry index of the parent; -1 for a root
        int parentIndex = -1; // position in the parent's links before the repair
        int level = 0;
        int minInfo = -1;     // roots: the entry of the earliest note of the tree
        int fetched = 0;      // position in the order the notes were fetched
    };
    // Builds, repairs and orders the tree (the outline's order); for tests and the benchmark.
    std::vector<Entry> orderedEntries(const QList<QlBookNote *> &notes, const QString &rootLinks);

private:
    int rootOf(const std::vector<Entry> &entries, int i) const;
    void writeNoteLevel(const std::vector<Entry> &entries, size_t start);
    void writeItem(const std::vector<Entry> &entries, size_t j);
    void writePicture(QlBookNote *note, const QVariantMap &picture, bool asClip);
    void writeComments(QlBookNote *note);
    QByteArray renderPng(const QVariantMap &picture);
    QByteArray clipGif(QlBookNote *note);

    QlModelTool &m_tool;
    ExportNoteWriter &m_writer;
};
