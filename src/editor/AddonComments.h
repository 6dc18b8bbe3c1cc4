// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Rich comments made by the comment editors that script add-ons register by comment tag
// (AppDelegate::htmlCommentEditor): opening one on a new or an existing comment of a note, and
// saving what the add-on hands back through its completion. Such a comment is an "HtmlNote"
// entry of the note's comment list that carries the editor's "tag".
//
// Each editor call gets a working folder of its own, made fresh inside this process's
// temporary folder: an add-on sees nothing of other calls or of the rest of the program's
// temporary files. Main thread only.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <app/AppDelegate.h>

class QlBookNote;
class QlModelTool;
class QlUndoManager;
class QObject;

namespace AddonComments {

// Where the editors are looked up: the application delegate's registry unless a test sets
// its own (empty: back to the registry).
using EditorLookup = std::function<const AppDelegate::HtmlCommentEditor *(const QString &tag)>;
void setEditorLookup(EditorLookup lookup);

// Whether the comment at the index is a rich comment made by the editor of this tag.
bool isExisting(QlBookNote *note, int index, const QString &tag);

// A new, empty folder for one editor call; empty when none can be made.
QString freshWorkFolder();

// What a completion is saved against, captured when the editor is opened.
struct Target
{
    QString noteid;
    int index = -1;
    QString tag;
    // The name recorded as "author" (empty: the key is left out).
    QString author;
};

enum class Saved { Nothing, Added, Replaced, Removed };

// Saves one completion {"dirty", "html", "text", "size": {"width", "height"}} in the undo group
// "htmlEditNote": appended as a new comment, replacing the existing one, or, with empty HTML,
// removing it. Nothing is saved without "dirty", without string HTML, with empty HTML for a new
// comment, or when the note is gone. `sender` is the object of "RefreshAfterDBChange".
Saved applyCompletion(QlModelTool *tool, QlUndoManager *undo, const Target &target,
                      const QVariant &result, QObject *sender);

// Calls the editor registered for the tag with the comment's escaped HTML, its text, a fresh
// working folder and a completion that saves (then calls `afterSave`, which may be empty).
// `closePage` runs first on every completion. Answers what the editor returned; an invalid
// value when no editor with a callable is registered for the tag.
struct Opening
{
    QVariant returned;
    QString folder;
    bool called = false;
};
Opening open(QlBookNote *note, int index, const QString &tag, std::function<void()> closePage,
             std::function<void(Saved)> afterSave, QObject *sender);

} // namespace AddonComments
