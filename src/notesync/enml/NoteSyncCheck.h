// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The first two steps of a note-service pass, run on the queue before the notebooks' passes:
//   SyncCheck asks what changed in the account since the last pass (one sync chunk), which of
//     the program's service notebooks and which linked notebooks need a pass, keeps the map
//     from linked notebooks to the notebooks they show, and names local linked notebooks whose
//     link is gone (removed from the account, or shadowed by a newer link to the same
//     notebook). A link that merely fails to open this time is kept.
//   NotebookBinding gives a local notebook to every changed service notebook that has none:
//     it reads the cover note, re-binds the notebook it names or makes a new one.
// Both run on the queue's worker thread in that thread's context of the model tool; what
// reaches the manager goes through the callbacks, which the caller runs on the main thread.

#include "NoteSyncService.h"

#include <QVariantMap>

#include <functional>

class QlModelTool;

class SyncCheck
{
public:
    struct Callbacks
    {
        std::function<void(double seconds)> rateLimitReached;
        // Posts "DeleteNotebook" {"topicid"} for the manager.
        std::function<void(const QString &topicid)> deleteTopic;
        std::function<void(const QVariantMap &linkedmaps)> setLinkedmaps;
    };
    // `info`: "lastsyncusn", "lastlinksyninfo" (linked guid to update count),
    // "requestUserInfo", and "linkedmaps" (the stored map, read by the caller from uistatus).
    SyncCheck(NoteService::Service *service, QlModelTool *tool, QVariantMap info,
              Callbacks callbacks);
    // The result for checkSyncResult: "usn", "notebooks", "linkednotebooks", "userinfo",
    // "networkfailed" (see the manager).
    QVariantMap run();

private:
    NoteService::Service *m_service;
    QlModelTool *m_tool;
    QVariantMap m_info;
    Callbacks m_callbacks;
};

class NotebookBinding
{
public:
    struct Callbacks
    {
        std::function<void(double seconds)> rateLimitReached;
        // Posts "DeleteNotebook" for the local notebook bound to the service guid, if any.
        std::function<void(const QString &serviceGuid)> deleteTopic;
        // Starts the notebooks' passes (syncEvernote), whatever happened.
        std::function<void()> syncEvernote;
    };
    NotebookBinding(NoteService::Service *service, QlModelTool *tool, QStringList notebooks,
                    QStringList linkedNotebooks, Callbacks callbacks);
    // Answers the ids of the notebooks made or bound.
    QStringList run();

private:
    NoteService::Service *m_service;
    QlModelTool *m_tool;
    QStringList m_notebooks;
    QStringList m_linked;
    Callbacks m_callbacks;
};
