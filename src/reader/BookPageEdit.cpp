// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/BookPageEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace BookPageEdit {

// Works out what happens to page numbers when pages of a PDF are inserted, deleted or moved. The
// index counts pages from 0 while page numbers count from 1, so the page at index i is number i +
// 1. This check rejects an index that does not fit the mode; the other functions take the index as
// given. Both offsetMap and remapPageMap get their numbers from renumber, so geometry and page map
// follow the same rule. No state is kept between calls.
std::optional<QList<int>> boundaries(int index, int mode, int n)
{
    QList<int> b;
    if (mode >= kMany || mode == kInsert) {
        if (index < 0 || index > n)
            return std::nullopt;
        if (index > 0)
            b << index - 1;
        return b;
    }
    switch (mode) {
    case kDelete:
        if (index < 0 || index > n - 1 || n < 2)
            return std::nullopt;
        if (index >= 1)
            b << index - 1;
        b << index;
        return b;
    case kUp:
        if (index < 1 || index > n - 1)
            return std::nullopt;
        if (index >= 2)
            b << index - 2;
        b << index - 1 << index;
        return b;
    case kDown:
        if (index < 0 || index > n - 2)
            return std::nullopt;
        if (index >= 1)
            b << index - 1;
        b << index << index + 1;
        return b;
    default:
        return std::nullopt;
    }
}

int renumber(int p, int i, int mode)
{
    // Tested before the switch because the inserted count is part of the mode: 65539 at index 2
    // adds three pages, so page 3 becomes 6 and page 2 stays.
    if (mode >= kMany)
        return p > i ? p + (mode - kMany) : p;
    switch (mode) {
    case kInsert:
        return p > i ? p + 1 : p;
    case kDelete:
        if (p == i + 1)
            return 0;
        return p > i + 1 ? p - 1 : p;
    // Moving up swaps two neighbours: with index 2, page 3 becomes 2 and page 2 becomes 3.
    case kUp:
        if (p == i)
            return i + 1;
        if (p == i + 1)
            return i;
        return p;
    case kDown:
        if (p == i + 1)
            return i + 2;
        if (p == i + 2)
            return i + 1;
        return p;
    default:
        return p;
    }
}

bool staysInside(const QString &relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return false;
    // Cleaning first folds inner steps, so "a/../../b" turns into "../b" and is refused, while
    // "a/../b" is just "b". This compares text and does not look at the disk.
    const QString clean = QDir::cleanPath(relativePath);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

QString editedRelativePath(const QString &relativePath, const QString &newMd5,
                           const std::function<bool(const QString &)> &taken)
{
    const QFileInfo info(relativePath);
    const QString dir = info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/');
    QString base = info.completeBaseName();
    // Seven characters at least, so that a base made up of nothing but the suffix is not cut to an
    // empty name.
    if (base.size() >= 7 && base.right(6).startsWith(QLatin1String("-CV")))
        base.chop(6);
    const QString id = newMd5.toUpper();
    // An identity ending in 9F3C tries "-CVF3C", then "-CV9F3C". An empty name comes back when
    // every length is taken or the identity has fewer than three characters.
    for (int n = 3; n <= id.size(); ++n) {
        const QString candidate = dir + base + QStringLiteral("-CV") + id.right(n) + QStringLiteral(".pdf");
        if (!taken || !taken(candidate))
            return candidate;
    }
    return QString();
}

std::optional<QHash<int, QPointF>> offsetMap(const QVector<PageShape> &before,
                                             const QVector<PageShape> &after, int index, int mode)
{
    QHash<int, QPointF> out;
    for (int p = 1; p <= before.size(); ++p) {
        const int q = renumber(p, index, mode);
        if (q == 0)
            continue;
        if (q > after.size())
            return std::nullopt;
        const PageShape &o = before.at(p - 1);
        const PageShape &n = after.at(q - 1);
        const double w = n.media.width();
        const double h = n.media.height();
        // The tolerances scale with the new page: 600 wide allows a difference of 0.6, 800 high
        // allows 1.6. Rotation must match exactly.
        if (std::abs(w - o.media.width()) > 0.001 * w || std::abs(h - o.media.height()) > 0.002 * h
            || n.rotation != o.rotation)
            return std::nullopt;
        // Pages whose origin did not move get no entry, so a missing key means no shift.
        if (n.media.topLeft() != o.media.topLeft())
            out.insert(q, n.media.topLeft() - o.media.topLeft());
    }
    return out;
}

void remapPageMap(BookPageMap &pm, int index, int mode, int oldCount, int newCount)
{
    // Own pages are renumbered; numbers above the old count (blank and borrowed pages) stay.
    const auto map = [&](int p) { return p >= 1 && p <= oldCount ? renumber(p, index, mode) : p; };
    // Blanks go first: the numbers that showed a deleted host's blanks are collected here, and the
    // entry loop below drops their slots.
    QSet<int> gone;
    QVector<BlankEntry> blanks;
    for (BlankEntry b : pm.blanks) {
        const int host = map(b.pageNo);
        if (host == 0) {
            for (int n : b.shownPageNos())
                gone.insert(n);
            continue;
        }
        b.pageNo = host;
        blanks << b;
    }
    QVector<PageMapEntry> entries;
    for (PageMapEntry e : pm.map) {
        if (gone.contains(e.pageNo))
            continue;
        const int p = map(e.pageNo);
        if (p == 0)
            continue;
        e.pageNo = p;
        entries << e;
    }
    // An inserted page joins the sequence after the page before it (or first).
    if (!pm.map.isEmpty() && (mode == kInsert || mode >= kMany)) {
        const int added = mode == kInsert ? 1 : mode - kMany;
        long long at = 0;
        if (index > 0) {
            // The page before the insertion has number index. If it sits in slots 2 and 5, two
            // pages added at index 3 take slots 6 and 7 as pages 4 and 5; if it is shown nowhere,
            // they go to the end.
            const QList<long long> before = BookPages::indicesFromPageNo(entries, index);
            at = before.isEmpty() ? entries.size() : before.last() + 1;
        }
        for (int k = 0; k < added; ++k)
            entries.insert(at + k, PageMapEntry{index + 1 + k, {}, 0, {}, {}});
    }
    pm.map = entries;
    pm.blanks = blanks;
    pm.pageCount = newCount;
}

} // namespace BookPageEdit
