// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What changed locally since the last upload, worked out from a few columns of the notebook
// database and the cloud cache, without reading whole records. A candidate list only: the
// upload still compares each candidate's content hash with the cache before sending.

#include <QSet>
#include <QStringList>
#include <QString>

#include <optional>

namespace store {
class Context;
}

namespace cloudsync {

class CloudCache;

struct NoteDifferences
{
    QSet<QString> newSet;     // notes with no cache row
    QSet<QString> delSet;     // cached notes no longer here
    QSet<QString> changeSet;  // cached notes whose date or mind-map links changed
};

// Notebooks: those that should be in the cloud and have no cache row, and those marked dirty.
struct TopicDifferences
{
    QStringList newSet;
    QStringList changeSet;
};

struct ReviewDifferences
{
    QSet<QString> newSet;
    QSet<QString> delSet;
};

class LocalDifferences final
{
public:
    LocalDifferences() = delete;

    // The notes of one notebook against the cache rows of its kind (public or not). A notebook
    // that syncs nothing (sync mode not 0) gives empty sets: its notes are not uploaded and its
    // cloud copy is not deleted. Nullopt when the notebook is missing or its notes cannot be
    // read: no pass may be built on a failed answer, or every cached note would look deleted.
    static std::optional<NoteDifferences> getLocalDiffernceForSync(store::Context &db, CloudCache &cache,
                                                                   const QString &topicId, bool isPublic = false);
    // The notebooks of a scheduling pass, most recently visited first. Only notebooks with a
    // main document, not history copies (the bookmarks notebook excepted for the dirty ones),
    // with notes or a cached note. Nullopt when the notebook database cannot be read.
    static std::optional<TopicDifferences> getLocalDiffernceTopics(store::Context &db, CloudCache &cache,
                                                                   const QString &bookmarksTopicId);
    // Review records by record name (their time as text) against the cached ones, both kinds.
    // Nullopt when the review records cannot be read.
    static std::optional<ReviewDifferences> getLocalDiffernceForSpacedRepetition(store::Context &db,
                                                                                 CloudCache &cache);
};

} // namespace cloudsync
