// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A PDF as a notebook shows it: its page map, borrowed pages and blank space. The reader and
// the page-mapped loader both answer it. Documents are handed out as engine views (wrap one in
// a PdfObjCAPI facade to read pages); they stay owned by the answering object.

#include <QList>
#include <QRectF>
#include <QString>

class BookPdfDocument
{
public:
    virtual ~BookPdfDocument() = default;

    // The file showing a page number and the page's number in it (empty when none).
    virtual QString documentPathForPageNo(int pageNo, int *linkPageNo) const = 0;
    // The engine view showing a page number: mode 0 for geometry, 1 for drawing, 2 for link
    // preparation; 0 when there is none (or the mode is not offered).
    virtual long documentForPageNo(int pageNo, int *linkPageNo, int mode, bool roll) const = 0;
    // Keeps the view used for link preparation of a page (the loader ignores it).
    virtual void setDocumentLink(long view, int pageNo, bool roll) = 0;
    // Distinct page numbers of the map (an unset map: empty, the caller takes 1 ... N).
    virtual QList<int> pageArray() const = 0;
    // The lending document of a borrowed page and its page there; empty when not borrowed.
    virtual QString linkBookmd5ForPageNo(int pageNo, int *linkPageNo) const = 0;
    virtual bool isPageNoBlank(int pageNo) const = 0;
    // The document crop of one page (fractions, PDF orientation).
    virtual QRectF pdfCropRectInCvt(int pageNo, bool onlyHorizon) const = 0;
    virtual long pdfHandle() const = 0;
};
