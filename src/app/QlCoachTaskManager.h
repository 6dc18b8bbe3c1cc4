// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The guidance task counters that the coach-mark tours read: each raised by one per event
// of its kind. They are kept in the application's user defaults (the standard suite when no
// application delegate exists), so they outlive the run as the tours need.

#include <QString>

class UserDefaults;

class QlCoachTaskManager
{
public:
    static QlCoachTaskManager *sharedInstance();

    // Outline pinches that changed the fold scale.
    int taskOutlinePinchCount() const;
    void setTaskOutlinePinchCount(int count);
    // Outline rows indented or outdented.
    int taskOutlineSwipeCount() const;
    void setTaskOutlineSwipeCount(int count);
    // Outline rows moved by dragging.
    int taskOutlineDragCount() const;
    void setTaskOutlineDragCount(int count);
    // First titles given to notes (cards and the web note page).
    int taskNoteTitleCount() const;
    void setTaskNoteTitleCount(int count);
    // Comments added to notes.
    int taskNoteCommentCount() const;
    void setTaskNoteCommentCount(int count);
    // Comment texts saved from a card.
    int taskOutlineWriteCount() const;
    void setTaskOutlineWriteCount(int count);

    // EPUB highlights that became notes.
    int taskEPUBHighlightCount() const;
    void setTaskEPUBHighlightCount(int count);
    // Web pages made into books.
    int taskWebToEPUBCount() const;
    void setTaskWebToEPUBCount(int count);

    // Map nodes made at a point; arrangements of free map nodes.
    int taskMindMapNewGroupCount() const;
    void setTaskMindMapNewGroupCount(int count);
    int taskMindMapArrangeCount() const;
    void setTaskMindMapArrangeCount(int count);

    // Records one more showing of a coach mark now (its count and time, by key).
    void showCoachMark(const QString &key);
    int showCount(const QString &key) const;

private:
    UserDefaults *defaults() const;
};
