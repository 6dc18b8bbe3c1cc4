// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebooks page of the cloud management window: for one kind at a time the notebooks the
// cloud holds, one section per zone another account shares with us (its owner's name above
// it), then our own. A row shows the title, a download button while there is no local copy
// and, for a shared notebook, a badge with the number of people in the share. From the rows the
// user opens a local notebook, downloads notebooks, deletes local copies, or deletes notebooks
// from the cloud and the local database together.

#include "CloudListBase.h"
#include "CloudQueries.h"

#include <QHash>
#include <QList>

#include <functional>

namespace cloudsync {

class iCloudSyncManager;

class CloudNotebooksList final : public CloudListBase
{
    Q_OBJECT
public:

    struct Section
    {
        std::optional<CloudZone> zone;      // nullopt: our own notebooks
        QString name;                       // the owner's display name, or "My Notebooks"
        QList<CloudTopicSummary> topics;    // sorted by title
    };
    struct Hooks
    {
        std::function<int(const AlertRequest &)> alert;        // null: the desktop's prompts
        std::function<bool(const QString &topicId)> hasLocalTopic;
        // Local deletion of a notebook's copy (moves it to the trash); answers whether done.
        std::function<void(const QString &topicId, bool fromCloudToo)> deleteLocal;
        std::function<void(const QString &topicId)> open;       // "ChangeCurrentTopic"
        // After notebooks were deleted here or from the cloud: the window leaves a reader that
        // shows one of them for the library.
        std::function<void(const QStringList &topicIds)> deleted;
    };

    explicit CloudNotebooksList(iCloudSyncManager *engine, QWidget *parent = nullptr);
    ~CloudNotebooksList() override;
    void setHooks(Hooks hooks);

    qint64 flags() const { return m_flags; }
    void setFlags(qint64 flags) { m_flags = flags; }
    // Shows the last list of this kind at once, then asks the cloud again.
    void refreshAllTopics();
    void close() {}
    bool querying() const { return m_querying; }

    // Shared sections first, ours last.
    QList<Section> sections() const;

    bool manageEnabled() const;
    bool deleteEnabled() const;
    void download() override;
    void deleteFromLocal() override;
    void deleteFromServer() override;
    // The confirmation text of a cloud deletion: our own selected notebooks only.
    QString deleteConfirmationText() const;
    // The row menu of the selection, anchored on `anchor`.
    void showMenu(QWidget *anchor, const QRect &rect) override;

    // Selects rows by notebook id (tests and the window's keyboard).
    void selectTopics(const QStringList &topicIds);

private:
    struct RowRef
    {
        int section = -1;   // index into sections()
        int row = -1;       // -1: the header row
    };
    void rebuild();
    void queryShareZones(int tries);
    void queryZone(const CloudZone &zone, int tries);
    QList<RowRef> selectedRows() const;
    const CloudTopicSummary *topicAt(const RowRef &ref) const;
    std::optional<CloudZone> zoneAt(const RowRef &ref) const;
    bool deletableFromCloud(const RowRef &ref) const;
    void downloadRows(QList<RowRef> rows);
    void deleteFromServerTries(const QStringList &ids, int tries);
    void participantCount(const QString &topicId);

    iCloudSyncManager *m_engine = nullptr;
    Hooks m_hooks;
    qint64 m_flags = 2;
    bool m_querying = false;
    int m_lockWait = 0;
    QList<Section> m_shared;
    std::optional<QList<CloudTopicSummary>> m_topics;
    QHash<qint64, QList<CloudTopicSummary>> m_cache;     // last private list per kind (three kinds)
    QHash<QString, int> m_participants;                 // badges, from the record cache
};

} // namespace cloudsync
