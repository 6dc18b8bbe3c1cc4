// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One-time conversions of data that earlier versions stored differently, run on a worker with
// that thread's own tool: the repair of merged-note groups that lost notes from their group
// note's list, and the relocation of large media bytes, document thumbnails and notebook
// thumbnails between the database rows and the store's media folder.

#include <functional>

class QlModelTool;

namespace libraryupgrades {

// Groups of 20 or more merged notes whose group note lists fewer of them: every note of the
// group that the list does not name leaves the group (its date refreshed). Saves when anything
// changed; returns the number of notes freed.
int fixMergedGroups(QlModelTool &tool);
constexpr int kRepairGroupSize = 20;

// Moves large bytes out of the rows (toFiles) or back into them, media first, then notebooks,
// then documents; saves after every 10 MiB of media bytes and about every 205 notebooks or
// documents, and once at the end. `progress` gets whole percentages, only when they grow.
struct RelocationCounts
{
    int media = 0, notebooks = 0, documents = 0;
};
RelocationCounts relocateMedia(QlModelTool &tool, bool toFiles, const std::function<void(int)> &progress);
constexpr qint64 kSaveAfterBytes = 10485760;
constexpr qint64 kRecordBytes = 51200;

// Gives back the next review of every card whose pending record an earlier build took for a
// seen entry of the activity feed (marked visited, so the card never came due again). Such a
// record is told from a review by what a review always writes and it lacks: no grade, no
// time spent, no weak-review mark, no comment or drawing. Only a card with no pending record
// in its current notebook gets one back: the last such record made for it, pending again
// with the interval, factor and due time it had. Records of a note's earlier notebook and
// real reviews are never touched. Saves when anything changed; the number of cards given
// back, or -1 when that save failed.
int restoreReviewsMarkedSeen(QlModelTool &tool);
// The same once per store: the store's metadata records that it ran, so a later start leaves
// the records alone and a store restored from before it is repaired at its next start.
// Nothing runs on a store open for reading only. The number of cards given back; -1 when it
// had run already, or could not run or be recorded (then it runs again at the next start,
// finding nothing more to give back than it left).
int restoreReviewsMarkedSeenOnce(QlModelTool &tool);
inline constexpr char kReviewsRestoredKey[] = "repair.reviewsmarkedseen";

// Whether the cloud sync is downloading notebooks now (signed in and a download or fetch under
// way): the upgrades wait while it is, since they would rewrite rows it is still bringing in.
// The program installs the cloud sync's answer; without one nothing downloads.
void setCloudDownloading(std::function<bool()> downloading);
bool cloudDownloading();

} // namespace libraryupgrades
