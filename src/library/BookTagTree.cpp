// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BookTagTree.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>

#include <QStringTokenizer>


#include <algorithm>
#include <vector>

namespace {

// Turns the flat tag records of a category into a tree held as two flat lists and writes edits of
// it back to the records. Loading links parents, orders the entries, then derives the visible
// rows; each step reads what the one before it left. Edits such as indenting or moving change
// levels, parent links and both lists together, mark the entries whose child lists changed, and
// leave the writing to updateDirty, which rebuilds those lists from order and depth. A subtree is
// the run of deeper entries right after its tag, and edits must keep it so.
const QString kTaglinks = QStringLiteral("taglinks");
const QString kTagclose = QStringLiteral("tagclose");
const QChar kBar = QLatin1Char('|');

} // namespace

// Stored names carry this prefix, so category 2 gives "$$$CATEGORY2$$$" followed by the typed
// title; setTagTitle builds and compares names in this form.
QString BookTagTree::categoryPrefix(int category)
{
    return QStringLiteral("$$$CATEGORY%1$$$").arg(category);
}

QString BookTagTree::rootLinksKey(int category)
{
    return QStringLiteral("quillon_roottaglinks%1").arg(category);
}

bool BookTagTree::isClosed(QlBookTag *tag)
{
    return tag && tag->valueForKey(kTagclose).toBool();
}

// Judges by the stored list, so it also answers true when the listed children belong to another
// category and have no row here.
bool BookTagTree::hasChildren(QlBookTag *tag)
{
    return tag && !tag->taglinks().isEmpty();
}

void BookTagTree::post(const char *name)
{
    if (m_post)
        m_post(QLatin1String(name));
}

// The lists and the map point into m_owned, and the map's keys view its strings, so they are
// emptied together. Entry pointers taken before this call are dead after it. The category, the
// selected items and a pending root mark stay.
void BookTagTree::clear()
{
    m_back.clear();
    m_visible.clear();
    m_tagMap.clear();
    m_owned.clear();
    m_tempEditTag = nullptr;
    m_loaded = false;
    m_closeAt = -1;
}

void BookTagTree::load(int category)
{
    clear();
    m_category = category;
    // Set before the early returns, so a category without tags or a tool counts as loaded and the
    // edits do not load it again.
    m_loaded = true;
    if (!m_tool || !m_tool->managedObjectContext())
        return;
    const QList<QlBookTag *> records = m_tool->getBookTagsByHomeIndex(category);
    if (records.isEmpty())
        return;
    // The attributes every tag is read for, looked up by name once instead of at each read.
    const store::EntityDescription &entity = records.first()->entity();
    const int idAt = entity.indexOf(QStringLiteral("tagid"));
    const int linksAt = entity.indexOf(kTaglinks);
    m_closeAt = entity.indexOf(kTagclose);
    QList<BookTagEntry *> fetched;
    fetched.reserve(records.size());
    m_tagMap.reserve(records.size());
    for (QlBookTag *tag : records) {
        QString id = tag->heldValue(idAt).toString();
        // A record without an identity (or a second one with the same) cannot be linked or
        // chosen; it is left out of the tree, not touched.
        if (id.isEmpty() || m_tagMap.contains(id))
            continue;
        BookTagEntry *e = &m_owned.emplace_back();
        e->tag = tag;
        e->tagid = std::move(id);
        m_tagMap.insert(e->tagid, e); // the key views the entry's own copy
        fetched << e;
    }

    // Link repair: the first tag (in fetch order) listing a child claims it; a link that would
    // close a cycle is dropped. Only shortened lists are written back.
    std::vector<QStringView> kept;
    for (BookTagEntry *e : std::as_const(fetched)) {
        const QString links = e->tag->heldValue(linksAt).toString();
        if (links.isEmpty())
            continue;
        kept.clear();
        bool dropped = false;
        int i = 0;
        for (const QStringView piece : QStringView(links).tokenize(kBar)) {
            // The place counts every piece, kept or not: in "A|B|C" with B dropped, C still gets
            // 2. Gaps do no harm, as sorting only compares places.
            const int place = i++;
            BookTagEntry *child = m_tagMap.value(piece);
            if (child) {
                if (child->parentTag) {
                    dropped = true;
                    continue;
                }
                // Parent links never form a cycle (this check keeps it so): the walk ends.
                BookTagEntry *root = e;
                while (root->parentTag)
                    root = root->parentTag;
                // The child has no parent yet, so it can be above e only as the root of e's chain.
                // If A lists B and B lists A, A claims B first; at B the walk ends on A and the
                // link is dropped. A tag listing itself ends here too.
                if (root == child) {
                    dropped = true;
                    continue;
                }
                child->parentTag = e;
                child->parentIndex = place;
            }
            // Identities without an entry here stay in the list, since they may name tags of
            // another category.
            kept.push_back(piece);
        }
        if (dropped) {
            QString joined;
            for (size_t k = 0; k < kept.size(); ++k) {
                if (k)
                    joined += kBar;
                joined += kept[k];
            }
            e->tag->setValueForKey(kTaglinks, joined);
        }
    }
    m_back = fetched;
    sortEntries();
    updateVisible();
    applyChooserMarks();
}

bool BookTagTree::isClosed(const BookTagEntry *e) const
{
    return m_closeAt >= 0 ? e->tag->heldValue(m_closeAt).toBool() : isClosed(e->tag);
}

void BookTagTree::sortEntries()
{
    QHash<QString, int> rootOrder;
    if (m_defaults) {
        int n = 0;
        const QStringList ids = m_defaults->stringForKey(rootLinksKey(m_category)).split(kBar);
        for (const QString &id : ids) {
            if (id.isEmpty())
                continue;
            // A repeated identity keeps its first position, yet still uses up a number: "A|B|A|C"
            // ranks A 0, B 1 and C 3.
            if (!rootOrder.contains(id))
                rootOrder.insert(id, n);
            ++n;
        }
    }
    // Tree order: a parent before its subtree, siblings by their place in the parent's list
    // (places are distinct once loading has dropped repeated links), roots by the stored order
    // (a root missing from it first) and then by name as stored; equal roots keep fetch order.
    // Walking the tree gives that order without comparing paths. Each tag's children lie side
    // by side in one array (counted, then placed), not in a list per tag.
    const qsizetype total = m_back.size();
    std::vector<BookTagEntry *> roots;
    // After the running sum, the children of slot s fill kids from firstKid[s] up to firstKid[s +
    // 1]. With three tags and two children under slot 0, the counts 0, 2, 0, 0 become 0, 2, 2, 2,
    // so slots 1 and 2 have empty ranges.
    std::vector<int> firstKid(size_t(total) + 1, 0);
    for (qsizetype i = 0; i < total; ++i) {
        BookTagEntry *e = m_back.at(i);
        e->slot = int(i);
        if (!e->parentTag) {
            e->sortName = e->tag->tagname();
            e->rootOrder = rootOrder.value(e->tagid, -1);
            roots.push_back(e);
        }
    }
    for (const BookTagEntry *e : std::as_const(m_back)) {
        if (e->parentTag)
            ++firstKid[size_t(e->parentTag->slot) + 1];
    }
    for (size_t i = 1; i < firstKid.size(); ++i)
        firstKid[i] += firstKid[i - 1];
    std::vector<BookTagEntry *> kids(size_t(std::max<qsizetype>(total, 1)));
    std::vector<int> fill(firstKid.begin(), firstKid.end() - 1);
    for (BookTagEntry *e : std::as_const(m_back)) {
        if (e->parentTag)
            kids[size_t(fill[size_t(e->parentTag->slot)]++)] = e;
    }
    std::stable_sort(roots.begin(), roots.end(), [](const BookTagEntry *x, const BookTagEntry *y) {
        if (x->rootOrder != y->rootOrder)
            return x->rootOrder < y->rootOrder;
        return x->sortName.compare(y->sortName, Qt::CaseSensitive) < 0;
    });
    const auto byPlace = [](const BookTagEntry *x, const BookTagEntry *y) {
        return x->parentIndex < y->parentIndex;
    };
    for (qsizetype i = 0; i < total; ++i) {
        const auto from = kids.begin() + firstKid[size_t(i)];
        const auto to = kids.begin() + firstKid[size_t(i) + 1];
        // A load meets the children in their parent's order already.
        if (!std::is_sorted(from, to, byPlace))
            std::stable_sort(from, to, byPlace);
    }
    m_back.clear();
    m_back.reserve(total);
    // Roots and children are pushed in reverse, so the first one is popped first and its whole
    // subtree comes out before the next sibling.
    std::vector<BookTagEntry *> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        BookTagEntry *e = stack.back();
        stack.pop_back();
        e->level = e->parentTag ? e->parentTag->level + 1 : 0;
        m_back << e;
        const int slot = e->slot;
        stack.insert(stack.end(), std::make_reverse_iterator(kids.begin() + firstKid[size_t(slot) + 1]),
                     std::make_reverse_iterator(kids.begin() + firstKid[size_t(slot)]));
    }
    // Parent links never form a cycle (loading drops such links), so the walk reaches every
    // tag once.
    Q_ASSERT(m_back.size() == total);
}

void BookTagTree::updateVisible()
{
    m_visible.clear();
    m_visible.reserve(m_back.size());
    for (qsizetype i = 0; i < m_back.size(); ++i) {
        BookTagEntry *e = m_back.at(i);
        // Parents come before their children: their flags are set when a child is reached.
        e->open = false;
        // A hidden tag keeps open at false, so hiding passes down to its descendants without a
        // walk up the parents.
        if (e->parentTag && !e->parentTag->open)
            continue;
        m_visible << e;
        // Only a tag whose child follows it needs its fold read.
        const bool parent = i + 1 < m_back.size() && m_back.at(i + 1)->parentTag == e;
        e->open = parent && !isClosed(e);
    }
}

// A tag is marked when at least one selected item carries it, so a mark does not mean that all of
// them do.
void BookTagTree::applyChooserMarks()
{
    QSet<QString> carried;
    for (store::Record *item : std::as_const(m_selectedBooks)) {
        store::Record *record = item;
        if (auto *book = dynamic_cast<QlBook *>(item))
            record = m_tool ? m_tool->getBookConfigFromMd5AutoCreate(book->md5real(), false)
                            : nullptr;
        if (!record)
            continue;
        for (const QString &id : record->valueForKey(QStringLiteral("taglist"))
                                     .toString()
                                     .split(kBar, Qt::SkipEmptyParts))
            carried.insert(id);
    }
    for (BookTagEntry *e : std::as_const(m_back))
        e->selected = carried.contains(e->tagid);
}

// -1 stands both for an unknown tag and for one hidden under a collapsed parent; increaseLevel,
// decreaseLevel and toggleTag refuse both.
int BookTagTree::visibleRow(const QString &tagid) const
{
    BookTagEntry *e = m_tagMap.value(tagid);
    return e ? int(m_visible.indexOf(e)) : -1;
}

// Counts the parent links instead of reading the level field; a root gives 0 and an unknown tag
// -1. The set of seen entries ends the walk even on a cycle.
int BookTagTree::getTagLevel(const QString &tagid) const
{
    const BookTagEntry *e = m_tagMap.value(tagid);
    if (!e)
        return -1;
    int level = 0;
    QSet<const BookTagEntry *> seen{e};
    for (const BookTagEntry *p = e->parentTag; p && !seen.contains(p); p = p->parentTag) {
        seen.insert(p);
        ++level;
    }
    return level;
}

// Relies on the levels as they stand, so a caller that shifts levels has to take the subtree
// first.
QList<BookTagEntry *> BookTagTree::subtreeOf(BookTagEntry *e) const
{
    QList<BookTagEntry *> out;
    const qsizetype at = m_back.indexOf(e);
    if (at < 0)
        return out;
    out << e;
    for (qsizetype k = at + 1; k < m_back.size() && m_back.at(k)->level > e->level; ++k)
        out << m_back.at(k);
    return out;
}

int BookTagTree::getAllChildCount(const QString &tagid) const
{
    BookTagEntry *e = m_tagMap.value(tagid);
    return e ? int(subtreeOf(e).size()) : 0;
}

BookTagTree::Fold BookTagTree::expandOrCollapseTag(QlBookTag *tag)
{
    Fold fold;
    if (!tag)
        return fold;
    // The new fold is stored first, because the rebuild below reads it from the record.
    tag->setValueForKey(kTagclose, !isClosed(tag));
    fold.row = visibleRow(tag->tagid());
    const qsizetype before = m_visible.size();
    if (!m_loaded)
        load(m_category);
    else if (!refoldBelow(fold.row))
        updateVisible();
    fold.delta = int(m_visible.size() - before);
    return fold;
}

// Finds the tag's run in both lists by walking parent links, cuts the visible rows below it and
// fills in those that are open now. Rows outside the subtree are not touched.
bool BookTagTree::refoldBelow(int row)
{
    if (row < 0 || row >= m_visible.size())
        return false;
    BookTagEntry *e = m_visible.at(row);
    const qsizetype at = m_back.indexOf(e);
    if (at < 0)
        return false;
    const auto below = [e](const BookTagEntry *x) {
        for (const BookTagEntry *p = x->parentTag; p; p = p->parentTag) {
            if (p == e)
                return true;
        }
        return false;
    };
    // The subtree follows its tag in both lists, the visible rows of it right after its row.
    qsizetype end = at + 1;
    while (end < m_back.size() && below(m_back.at(end)))
        ++end;
    qsizetype shown = row + 1;
    while (shown < m_visible.size() && below(m_visible.at(shown)))
        ++shown;
    m_visible.remove(row + 1, shown - row - 1);
    e->open = end > at + 1 && m_back.at(at + 1)->parentTag == e && !isClosed(e);
    QList<BookTagEntry *> added;
    for (qsizetype i = at + 1; i < end; ++i) {
        BookTagEntry *x = m_back.at(i);
        x->open = false;
        if (!x->parentTag->open)
            continue;
        added << x;
        x->open = i + 1 < m_back.size() && m_back.at(i + 1)->parentTag == x && !isClosed(x);
    }
    if (!added.isEmpty()) {
        m_visible.insert(row + 1, added.size(), nullptr);
        std::copy(added.cbegin(), added.cend(), m_visible.begin() + row + 1);
    }
    return true;
}

void BookTagTree::updateDirty()
{
    for (qsizetype i = 0; i < m_back.size(); ++i) {
        BookTagEntry *e = m_back.at(i);
        if (!e->dirty)
            continue;
        e->dirty = false;
        QStringList children;
        // Direct children are the entries one level deeper within the run, including those hidden
        // by a fold: levels 0, 1, 2, 1 give the first tag two children. An edit that leaves a
        // wrong level would therefore write a wrong list.
        for (qsizetype k = i + 1; k < m_back.size() && m_back.at(k)->level > e->level; ++k) {
            if (m_back.at(k)->level == e->level + 1)
                children << m_back.at(k)->tagid;
        }
        // A child of another category (an unprefixed tag lists children of every category)
        // is not in this tree but still a child: it keeps its place after this tree's own.
        // Identities of tags that no longer exist go.
        if (m_tool) {
            for (const QString &id : e->tag->taglinks().split(kBar, Qt::SkipEmptyParts)) {
                if (!m_tagMap.contains(id) && !children.contains(id) && m_tool->getBookTag(id))
                    children << id;
            }
        }
        e->tag->setValueForKey(kTaglinks, children.join(kBar));
    }
    if (m_rootTagDirty) {
        m_rootTagDirty = false;
        QStringList roots;
        // A root has no parent that could hide it, so the visible rows hold all roots in their new
        // order.
        for (const BookTagEntry *e : std::as_const(m_visible)) {
            if (e->level == 0)
                roots << e->tagid;
        }
        const QString value = roots.join(kBar);
        const QString key = rootLinksKey(m_category);
        if (m_defaults) {
            m_defaults->setStringForKey(value, key);
            m_defaults->synchronize();
        }
        cloud::CloudKeyValueStore *mirror = m_keyValues ? m_keyValues : cloud::CloudKeyValueStore::defaultStore();
        mirror->setString(value, key);
        mirror->synchronize();
    }
    post("BookMetaDirty");
    post("RefreshBookTagSpotLight");
}

// The previous sibling is the nearest row above at the same level. When there is none, because the
// tag is first in the table or first under its parent, createGroupFor puts a new tag above it and
// calls back here, and that second call finds the new tag as sibling.
bool BookTagTree::increaseLevel(const QString &tagid)
{
    if (!m_loaded)
        load(m_category);
    const int i = visibleRow(tagid);
    if (i < 0)
        return false;
    BookTagEntry *e = m_visible.at(i);
    const int a = e->level;
    if (i > 0 && m_visible.at(i - 1)->level >= a) {
        BookTagEntry *sibling = nullptr;
        for (int j = i - 1; j >= 0; --j) {
            if (m_visible.at(j)->level == a) {
                sibling = m_visible.at(j);
                break;
            }
            if (m_visible.at(j)->level < a)
                break;
        }
        if (!sibling)
            return false;
        markDirty(e->parentTag);
        markDirty(sibling);
        // The tag's run already follows the sibling's subtree, so it becomes the last child
        // without moving in m_back; only the levels go up.
        const qsizetype at = m_back.indexOf(e);
        for (qsizetype k = at + 1; k < m_back.size() && m_back.at(k)->level > a; ++k)
            m_back.at(k)->level += 1;
        e->parentTag = sibling;
        e->level = a + 1;
        // Written before the test below, as hasChildren reads the stored list and the sibling may
        // have had none until now.
        updateDirty();
        // The row stays visible: a collapsed sibling opens to take it.
        if (m_visible.at(i - 1) == sibling && isClosed(sibling->tag) && hasChildren(sibling->tag)) {
            sibling->tag->setValueForKey(kTagclose, false);
            updateVisible();
        }
        return false;
    }
    createGroupFor(i, true);
    return true;
}

void BookTagTree::decreaseLevel(const QString &tagid)
{
    if (!m_loaded)
        load(m_category);
    const int i = visibleRow(tagid);
    if (i < 0)
        return;
    BookTagEntry *e = m_visible.at(i);
    const int a = e->level;
    if (a >= 1) {
        BookTagEntry *oldParent = e->parentTag;
        e->parentTag = nullptr;
        // A tag at level 3 gets the nearest row above at level 1 as its parent. From level 1 there
        // is no such row to find: the tag becomes a root.
        for (int j = i - 1; j >= 0 && a >= 2; --j) {
            if (m_visible.at(j)->level == a - 2) {
                e->parentTag = m_visible.at(j);
                markDirty(e->parentTag);
                break;
            }
        }
        if (a == 1)
            m_rootTagDirty = true;
        markDirty(oldParent);
        const qsizetype at = m_back.indexOf(e);
        for (qsizetype k = at + 1; k < m_back.size() && m_back.at(k)->level > a; ++k)
            m_back.at(k)->level -= 1;
        e->level = a - 1;
        // The following siblings become its children.
        for (qsizetype k = i + 1; k < m_visible.size() && m_visible.at(k)->level >= a; ++k) {
            if (m_visible.at(k)->level == a)
                m_visible.at(k)->parentTag = e;
        }
    }
    e->dirty = true;
    updateDirty();
    // Otherwise the siblings just taken in would vanish under a collapsed tag.
    if (isClosed(e->tag) && hasChildren(e->tag)) {
        e->tag->setValueForKey(kTagclose, false);
        updateVisible();
    }
}

QlBookTag *BookTagTree::createGroupFor(int row, bool increase)
{
    if (!m_tool || !m_tool->managedObjectContext())
        return nullptr;
    BookTagEntry *t = row >= 0 && row < m_visible.size() ? m_visible.at(row) : nullptr;
    auto *tag = dynamic_cast<QlBookTag *>(
        m_tool->managedObjectContext()->insertNewObject(QlBookTag::entityName()));
    if (!tag)
        return nullptr;
    BookTagEntry *e = &m_owned.emplace_back();
    e->tag = tag;
    e->tagid = QlAppServices::instance().GetUUID();
    tag->setValueForKey(QStringLiteral("tagid"), e->tagid);
    e->parentTag = t ? t->parentTag : nullptr;
    e->level = t ? t->level : 0;
    // The entry goes into both lists and the map before increaseLevel runs, since that call has to
    // find it as the row above.
    m_visible.insert(t ? row : m_visible.size(), e);
    m_back.insert(t ? m_back.indexOf(t) : m_back.size(), e);
    m_tagMap.insert(e->tagid, e);
    // The parent lists the new child (also when nothing is indented under it).
    markDirty(e->parentTag);
    // The row's tag now stands one row lower, right below the new tag at the same level, so this
    // call indents it and cannot make another group.
    if (increase && t)
        increaseLevel(t->tagid);
    m_tempEditTag = tag;
    if (!e->parentTag)
        m_rootTagDirty = true;
    updateDirty();
    return tag;
}

BookTagTree::TitleResult BookTagTree::setTagTitle(const QString &typed, QlBookTag *tag)
{
    // Taken and cleared whatever the outcome: only the first title call after createGroupFor can
    // remove the new tag again.
    QlBookTag *fresh = m_tempEditTag;
    m_tempEditTag = nullptr;
    if (!tag)
        return TitleResult::NotShown;
    const QString title = typed.trimmed();
    const QString full = categoryPrefix(m_category) + title;
    for (const BookTagEntry *e : std::as_const(m_back)) {
        if (e->tag != tag && !title.isEmpty() && e->tag->tagname() == full)
            return TitleResult::Conflict;
    }
    BookTagEntry *e = m_tagMap.value(tag->tagid());
    if (!e || visibleRow(e->tagid) < 0)
        return TitleResult::NotShown;
    if (!title.isEmpty()) {
        tag->setValueForKey(QStringLiteral("tagname"), full);
        return TitleResult::Renamed;
    }
    // An existing tag keeps its name: a bare category prefix is no title.
    if (tag != fresh)
        return TitleResult::EmptyRefused;
    // A new tag never named goes again; its children move up to its parent.
    const qsizetype at = m_back.indexOf(e);
    for (qsizetype k = at + 1; k < m_back.size() && m_back.at(k)->level > e->level; ++k) {
        BookTagEntry *d = m_back.at(k);
        if (d->parentTag == e)
            d->parentTag = e->parentTag;
        d->level -= 1;
    }
    m_back.removeAll(e);
    m_visible.removeAll(e);
    m_tagMap.remove(e->tagid);
    markDirty(e->parentTag);
    // updateDirty keeps an identity without an entry as long as the tool still finds its tag, so
    // the deletion has to come before it.
    m_tool->deleteBookTag(e->tagid);
    updateDirty();
    return TitleResult::RemovedNewTag;
}

void BookTagTree::moveRow(int from, int to)
{
    if (from < 0 || from >= m_visible.size())
        return;
    BookTagEntry *e = m_visible.at(from);
    // Only a row whose subtree is hidden moves alone.
    if (from + 1 < m_visible.size() && m_visible.at(from + 1)->level > e->level)
        return;
    const int a = e->level;
    markDirty(e->parentTag);
    // From here on the target is a place in the list without the moved row; a value outside is
    // brought to the nearest end.
    m_visible.removeAt(from);
    to = std::clamp(to, 0, int(m_visible.size()));
    // The deeper neighbour decides: between levels 1 and 2 the row becomes a first child at level
    // 2, between 2 and 0 it joins the upper row's siblings at level 2.
    int level = 0;
    if (to > 0)
        level = std::max(0, m_visible.at(to - 1)->level);
    if (to < m_visible.size() && m_visible.at(to)->level > level)
        level = m_visible.at(to)->level;
    e->parentTag = nullptr;
    if (level > 0) {
        for (int j = to - 1; j >= 0; --j) {
            if (m_visible.at(j)->level == level - 1) {
                e->parentTag = m_visible.at(j);
                markDirty(e->parentTag);
                break;
            }
        }
    }
    // Taken while e still has its old level, by which subtreeOf finds the end of the run; the
    // hidden descendants travel with it.
    const QList<BookTagEntry *> moving = subtreeOf(e);
    for (BookTagEntry *m : moving) {
        if (m != e)
            m->level += level - a;
        m_back.removeOne(m);
    }
    // Going in front of the next visible row, or at the end, puts the run behind hidden
    // descendants of a collapsed tag above it.
    qsizetype at = to < m_visible.size() ? m_back.indexOf(m_visible.at(to)) : m_back.size();
    for (BookTagEntry *m : moving)
        m_back.insert(at++, m);
    e->level = level;
    if (from != to && (a == 0 || level == 0))
        m_rootTagDirty = true;
    m_visible.insert(to, e);
    updateDirty();
}

// The reload replaces each entry, so pointers and rows held from before are invalid.
void BookTagTree::deleteTagTree(const QString &tagid)
{
    if (!m_tool || tagid.isEmpty())
        return;
    m_tool->deleteBookTagTree(tagid);
    load(m_category);
    post("BookMetaDirty");
    post("RefreshBookTagSpotLight");
}

bool BookTagTree::toggleTag(const QString &tagid, bool selected)
{
    const int row = visibleRow(tagid);
    if (row < 0 || !m_tool)
        return false;
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(m_tool->managedObjectContext());
    if (undo)
        undo->beginUndoGroup(QStringLiteral("editTags"));
    if (selected)
        m_tool->addTagToBooks(tagid, m_selectedBooks);
    else
        m_tool->removeTagFromBooks(tagid, m_selectedBooks);
    if (undo)
        undo->endUndoGroup();
    // Only this entry's mark is updated; no reload takes place, so the other marks and rows stay.
    m_visible.at(row)->selected = selected;
    return true;
}
