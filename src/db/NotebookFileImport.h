// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QlModelTool;
class QlTopic;
class QTemporaryDir;

// What to do when a notebook of a received notebook file exists here already.
enum class ImportChoice { Replace, Merge, Cancel };

// The question put to the user about existing notebooks ("ReplaceWarningTitle" /
// "ReplaceWarning" with the buttons "ReplaceButton", "Merge" and "CancelButton"). The shell
// installs an implementation that shows the alert; without one every question answers Cancel.
// It is asked on the main thread before any worker starts, so a worker never waits on it.
class NotebookImportAsker
{
public:
    virtual ~NotebookImportAsker();
    virtual ImportChoice askReplaceMergeOrCancel(const QStringList &existingTitles) = 0;

    static NotebookImportAsker *instance();
    // Replaces the asker (nullptr: none). Call on the main thread.
    static void setInstance(std::unique_ptr<NotebookImportAsker> asker);
};

// A received notebook file, checked and copied into a private folder (opening migrates a
// file, and the sender's file is never changed), with the notebooks to import in import order:
// a flashcard deck after the notebooks its cards come from, the main notebook last. Plain
// values: made on one thread, it may be run on another.
struct NotebookImportPlan
{
    QString privateCopy;
    QStringList topicIds;       // import order; the last is the main notebook
    QStringList existingTitles; // live titles of the notebooks that exist here already
    QStringList warnings;       // what was left out, one message each
    bool someExist() const { return !existingTitles.isEmpty(); }
    std::shared_ptr<QTemporaryDir> folder;
};

// Notebook import from a notebook file into the database of a model tool. Records of the file
// keep their identifiers: a notebook that exists is replaced or merged into, never duplicated.
//
// Outside input is checked at the edge: a file that is not a readable store is refused before
// anything changes; notebooks and notes with identifiers that cannot be used, reading states of
// documents with malformed identities and media whose bytes do not have their hash are left
// out, each with a message in the warnings.
class NotebookFileImport final
{
public:
    NotebookFileImport() = delete;

    static constexpr int kImportStopped = 2;

    // Copies and opens the file and lists its notebooks. Refused: no file, not a store,
    // damaged, or no notebook to import.
    static Result<NotebookImportPlan> prepare(const QString &path, QlModelTool *tool);
    // Imports the plan's notebooks into the tool's context on the calling thread. Replace
    // (merge false): a live notebook's notes, activities and snapshots give way to the file's.
    // Merge: the live notebook record (title, root list, options, tags, covers) stays, live
    // notes stay unless the file's copy is later, the file's notes, activities and snapshots
    // are added. Returns the id of the main notebook; warnings are appended to `warnings`.
    // `carryOn`, when given, is asked now and then with the share of the import done (0 to 1);
    // answering false stops the import there with the error code kImportStopped, and nothing of
    // it is kept: the context's changes are rolled back and the media files it wrote beside the
    // store removed (such an import saves once, at its end).
    static Result<QString> run(const NotebookImportPlan &plan, bool merge, QlModelTool *tool,
                               QStringList *warnings = nullptr,
                               const std::function<bool(double)> &carryOn = {});

    // The model tool's forms. Without a block: the main notebook's record, or nullptr. With a
    // block: when a notebook exists already the asker decides (on the main thread only; on any
    // other thread the import is cancelled rather than wait), and the block gets the main
    // notebook, or nullptr when cancelled or refused; `refusal`, when given, gets why the file
    // was refused (empty when it was not).
    static QlTopic *importNotebookFromStorePath(QlModelTool *tool, const QString &path,
                                                bool merge = false);
    static void
    importNotebookFromStorePathMergeTopicBlock(QlModelTool *tool, const QString &path, bool merge,
                                               const std::function<void(QlTopic *)> &block,
                                               QString *refusal = nullptr);
    // The first notebook of the file into notebook `topicid` (a new one when null), every note
    // under a new id.
    static bool importNotebookStorePath(QlModelTool *tool, const QString &topicid,
                                        const QString &path);
};
