// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The working model of one category's tag tree: every tag as one row entry with its depth and
// parent, in tree order (`infoLstBack`), and the rows not hidden under a collapsed tag
// (`infoLst`). The tree lives only in each tag's child list (`taglinks`) and in the stored order
// of the roots; loading repairs what other devices may have broken (a child listed twice, a
// cycle), and every structural edit marks the entries whose child lists change and writes them
// back. The table that shows the tree (QlBookTagTableView) applies the row changes each
// operation reports. Main thread only, on the window's model tool.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QlBookTag;
class QlModelTool;
class UserDefaults;

namespace store {
class Record;
}
namespace cloud {
class CloudKeyValueStore;
}

struct BookTagEntry
{
    QlBookTag *tag = nullptr;
    BookTagEntry *parentTag = nullptr;
    int parentIndex = -1; // position in the parent's child list as loaded; -1 for a root
    int level = 0;
    bool dirty = false;
    bool selected = false;
    QString tagid; // kept beside the record: a deleted record no longer answers
    // Scratch of loading and of rebuilding the visible rows.
    QString sortName;
    int rootOrder = -1;
    int slot = -1; // place in fetch order, while sorting
    bool open = false;
};

class BookTagTree
{
public:
    using Poster = std::function<void(const QString &name)>;

    BookTagTree() = default;
    BookTagTree(const BookTagTree &) = delete;
    BookTagTree &operator=(const BookTagTree &) = delete;

    static QString categoryPrefix(int category);
    static QString rootLinksKey(int category);

    void setTool(QlModelTool *tool) { m_tool = tool; }
    void setDefaults(UserDefaults *defaults) { m_defaults = defaults; }
    // Where the root order is also written, for the account's other devices (borrowed; null:
    // the process's store).
    void setKeyValueStore(cloud::CloudKeyValueStore *store) { m_keyValues = store; }
    // Posts the table's notifications ("BookMetaDirty", "RefreshBookTagSpotLight").
    void setPoster(Poster poster) { m_post = std::move(poster); }
    // The items being filed in chooser mode (QlBook, QlBookConfig or QlTopic records).
    void setSelectedBooks(const QList<store::Record *> &items) { m_selectedBooks = items; }
    const QList<store::Record *> &selectedBooks() const { return m_selectedBooks; }

    // Rebuilds every row of the category from the store (repairs, ordering, visibility,
    // chooser marks).
    void load(int category);
    bool isLoaded() const { return m_loaded; }
    int category() const { return m_category; }
    void clear();

    const QList<BookTagEntry *> &infoLstBack() const { return m_back; }
    const QList<BookTagEntry *> &infoLst() const { return m_visible; }
    BookTagEntry *entry(const QString &tagid) const { return m_tagMap.value(tagid); }
    int visibleRow(const QString &tagid) const;
    int getTagLevel(const QString &tagid) const;
    // The subtree's size, the tag itself included; 0 for a tag not loaded.
    int getAllChildCount(const QString &tagid) const;
    static bool isClosed(QlBookTag *tag);
    static bool hasChildren(QlBookTag *tag);

    // Rebuilds the visible rows from the tree.
    void updateVisible();

    // ----- Expand and collapse: the row of the tag and how many rows appeared (> 0) or
    // went (< 0) below it -----
    struct Fold
    {
        int row = -1;
        int delta = 0;
    };
    Fold expandOrCollapseTag(QlBookTag *tag);

    // ----- Write-back -----
    bool rootTagDirty() const { return m_rootTagDirty; }
    void setRootTagDirty() { m_rootTagDirty = true; }
    void updateDirty();

    // ----- Structure edits -----
    // Makes the tag a child of its previous sibling; true when a new group tag had to be made
    // for it (the tag then sits one row lower, under the new tag).
    bool increaseLevel(const QString &tagid);
    void decreaseLevel(const QString &tagid);
    // A new untitled tag at a visible row (in that row's place, same level and parent), or a
    // new last root for any other row; with `increaseLevel` the row's tag goes under it.
    QlBookTag *createGroupFor(int row, bool increaseLevel);
    QlBookTag *tempEditTag() const { return m_tempEditTag; }

    enum class TitleResult { Renamed, Conflict, EmptyRefused, RemovedNewTag, NotShown };
    TitleResult setTagTitle(const QString &title, QlBookTag *tag);

    // Moves the visible row `from` (its subtree hidden) to `to`, taking its level from the
    // rows that will surround it.
    void moveRow(int from, int to);

    // Deletes the tag with its subtree from the store and reloads.
    void deleteTagTree(const QString &tagid);

    // Chooser mode: files (or unfiles) every selected item under the tag, as one undo step.
    // False when the tag is not among the visible rows.
    bool toggleTag(const QString &tagid, bool selected);

private:
    // Redoes the visible rows below one visible row only, as updateVisible() would make them;
    // false when the row is not a visible one.
    bool refoldBelow(int row);

    void post(const char *name);
    QList<BookTagEntry *> subtreeOf(BookTagEntry *e) const; // e first, from infoLstBack
    void markDirty(BookTagEntry *e)
    {
        if (e)
            e->dirty = true;
    }
    void sortEntries();
    // The fold of a loaded entry, read through the attribute's place found at load.
    bool isClosed(const BookTagEntry *e) const;
    void applyChooserMarks();

    QlModelTool *m_tool = nullptr;
    UserDefaults *m_defaults = nullptr;
    cloud::CloudKeyValueStore *m_keyValues = nullptr;
    Poster m_post;
    QList<store::Record *> m_selectedBooks;

    std::deque<BookTagEntry> m_owned; // a deque: entries keep their addresses as it grows
    QList<BookTagEntry *> m_back;
    QList<BookTagEntry *> m_visible;
    // Keys view each entry's own `tagid` (kept unchanged while the entry is mapped), so a child
    // list is matched piece by piece without copying its identities.
    QHash<QStringView, BookTagEntry *> m_tagMap;
    int m_closeAt = -1; // the place of "tagclose" in the loaded records; -1 before a load
    QlBookTag *m_tempEditTag = nullptr;
    bool m_rootTagDirty = false;
    bool m_loaded = false;
    int m_category = 0;
};
