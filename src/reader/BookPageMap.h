// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A notebook's own page sequence of one PDF: the page map (what each slot shows), the blank
// list (white space and regions of other PDFs inserted into pages) and the page numbers given
// to added pages. Pure data and arithmetic, free of widgets and of the engine: the page
// geometry it needs comes in through a function, so the reader and the page-mapped loader share
// it and the edges are tested here.
//
// Page numbers: 1 ... N are the file's own pages; a borrowed page gets N + 256 + a CRC-16 of
// its lending document and page; blank pages and white space get numbers above N + 65792.

#include "reader/BookPageGeometry.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

// The geometry of one page number as the engine view sees it.
struct PageGeometryInfo
{
    QRectF media; // media box, PDF space (y up)
    int rotation = 0;
};

class BookPageMap
{
public:
    using GeometryFn = std::function<PageGeometryInfo(int pageNo)>;
    // The document crop of a page (fractions, PDF orientation), for region pieces.
    using CropFn = std::function<QRectF(int pageNo)>;

    int pageCount = 0; // N, the engine view's page count
    QVector<PageMapEntry> map;
    QVector<BlankEntry> blanks;

    // ---- Stored form: JSON text of the JSON-compatible value tree ----
    static QVector<PageMapEntry> decodeMap(const QString &text);
    static QVector<BlankEntry> decodeBlanks(const QString &text);
    static QString encodeMap(const QVector<PageMapEntry> &map);
    static QString encodeBlanks(const QVector<BlankEntry> &blanks);
    static QVariantMap entryValue(const PageMapEntry &e);
    static QVariantMap blankValue(const BlankEntry &b);
    static BlankEntry blankFromValue(const QVariantMap &m);

    // ---- Numbering ----
    // An empty map stands for the identity; edits first make it explicit.
    void verify();
    int maxPageNo() const;
    int newPageNo() const { return maxPageNo() + 1; }
    int newPageNoForLink(const QString &md5, int linkPageNo) const;
    bool isPageNoBlank(int pageNo) const;
    bool isPageNoWhiteBlank(int pageNo) const;
    bool isPageNoTopBlank(int pageNo) const;
    bool isPageNoBottomBlank(int pageNo) const;
    // Distinct page numbers in map order; blank numbers left out unless withBlanks.
    QList<int> pageArray(bool withBlanks) const;
    // The first entry showing the page that is borrowed, or null.
    const PageMapEntry *lendingEntry(int pageNo) const;
    // The first blank showing a page number, or -1.
    int blankIndexOfPageNo(int pageNo) const;

    // ---- Edits; each answers the slot to show afterwards, or -1 when refused ----
    long long addBlankPage(long long index, int pageNo);
    long long addPDFPage(long long index, int pageNo, const QString &md5, int linkPageNo);
    long long removePage(long long index);
    long long upPage(long long index);
    long long downPage(long long index);

    // ---- Blank space ----
    // The rectangle a slot shows: the media box narrowed by the entry's base crop and crop.
    static QRectF shownRect(QRectF media, const PageMapEntry &entry);
    // A page point in display space (rotation applied, y up, origin at the media origin).
    static QPointF toDisplay(QPointF p, QRectF media, int rotation);
    static QRectF toDisplay(QRectF r, QRectF media, int rotation);
    static QRectF fromDisplay(QRectF r, QRectF media, int rotation);
    // The crop of a region piece inside its lending page.
    static QRectF pieceCrop(const RegionPiece &piece, QRectF documentCrop);
    // Sorts the blanks by host page, then top to bottom on the displayed page.
    void sortBlanks(const GeometryFn &geometry);
    // Recomputes the host page's pieces in the map (vertical: open blanks split it).
    // False when the page is a blank or not in the map.
    bool splitPage(int hostPageNo, bool vertical, const GeometryFn &geometry, const CropFn &crop);
    // Whether a layout or crop change lays the open blanks out again, and the host pages to
    // split (a forced pass may have none and still stores the lists).
    bool relayoutHosts(bool force, bool vertical, QList<int> *hosts) const;
    enum class InsertResult { Inserted, HostIsBlank, HostNotShown, TooNearEdge, NoSource };
    // Checks a host page and point for inserted space (10 units inside the lower and upper edges).
    InsertResult canInsert(int hostPageNo, QPointF pos, const GeometryFn &geometry) const;
    // White space of height 100 at a point; the host page is split afterwards by the caller.
    InsertResult insertWhite(int hostPageNo, QPointF pos, const GeometryFn &geometry);
    // Collapses or expands the blank showing a page number; an open white blank that `used`
    // says is empty is removed instead. Answers the host page, or 0 when no blank shows it.
    int toggleBlank(int blankPageNo, const std::function<bool(int)> &used);
    // Removes the blank showing a page number; answers it (region: every piece's number in
    // shownPageNos) or nullopt.
    std::optional<BlankEntry> removeBlank(int blankPageNo);
    // White space size; answers the host page, or 0 when no white blank has that number.
    int setBlankHeight(int blankPageNo, double height, double offset);

    // A page of a lending document as a region piece needs it; nullopt when the document or
    // page cannot be read.
    struct LendingPage
    {
        int pageCount = 0;
        QRectF mediaRect;
        int rotation = 0;
    };
    using LendingFn = std::function<std::optional<LendingPage>(const QString &md5, int pageNo)>;
    // Moves the top or bottom edge of the region one of whose pieces page `blankPageNo` shows,
    // by translations in the lending page's display units (positive: outward). A region grows
    // onto the neighbouring page of its document one piece at a time and shrinks piece by
    // piece; a region left with one piece of 12 units or less collapses. Answers the host
    // pages whose pieces need laying out again (none when nothing changed).
    QList<int> moveRegionEdges(int blankPageNo, double top, double bottom, const LendingFn &lending);

private:
    void dropShownPages(const BlankEntry &gone);
};
