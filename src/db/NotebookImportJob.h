// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "NotebookFileImport.h"

#include <QObject>
#include <QString>

#include <memory>

class AsyncTaskManager;

// A notebook file imported without holding up the window: the file is checked and read, and
// its notebooks imported, on a worker in the worker's own context, whose save is merged into
// the main context; only the question about notebooks that exist here already is asked on the
// main thread (through the NotebookImportAsker). The end is signalled on the main thread, once.
// cancel() stops the import before it saves, so the database stays as it was.
class NotebookImportJob final : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        QString mainTopicId; // the main notebook imported; empty when none was
        QString refusal;     // why the file was refused; empty when it was not
        bool cancelled = false;
    };

    // `worker` runs the import; it must outlive the job's work.
    NotebookImportJob(QString path, AsyncTaskManager *worker, QObject *parent = nullptr);
    ~NotebookImportJob() override;

    void start();
    void cancel();
    // The share of the import done, from 0 to 1.
    double progress() const;

signals:
    // Around the question about notebooks that exist here already, so that nothing the
    // window shows for the import covers it.
    void asking();
    void answered();
    void finished(const NotebookImportJob::Outcome &outcome);

private:
    void planned(const Result<NotebookImportPlan> &plan);
    void finish(const Outcome &outcome);

    struct Shared;
    QString m_path;
    AsyncTaskManager *m_worker;
    std::shared_ptr<Shared> m_shared;
    bool m_finished = false;
};
