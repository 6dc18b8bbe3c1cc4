// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The table of contents of a document: its outline (bookmarks) followed by its embedded files,
// as one tree of items. Free of MuPDF and Qt.

#include "PageElements.h"

#include <engine/runtime/QzTypes.h>

class PdfTocItem
{
public:
    virtual ~PdfTocItem() = default;
    virtual PageDestination *GetLink() = 0;
};

class CPdfTocItem final : public PdfTocItem
{
public:
    CPdfTocItem(qz_wchar *title, bool open, int pageNo, int id, PdfLink link);
    ~CPdfTocItem() override;   // deletes the child and next subtrees
    CPdfTocItem(const CPdfTocItem &) = delete;
    CPdfTocItem &operator=(const CPdfTocItem &) = delete;

    PageDestination *GetLink() override { return &link; }

    qz_wchar *title;         // owned, qz_malloc'ed, never null
    bool open;               // shown expanded: the entry's count is 0 or more
    int pageNo;              // 1-based target page, 0 when none in this document
    int id;                  // 1, 2, 3 … in pre-order over the whole tree
    CPdfTocItem *child = nullptr;   // owned
    CPdfTocItem *next = nullptr;    // owned
    PdfLink link;            // page number −1
};
