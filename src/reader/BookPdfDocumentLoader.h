// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A PDF exactly as a notebook shows it, outside the reader: its page map, borrowed pages and
// blank space, over an engine view whose callbacks answer from that page map. Made and used on
// any thread (search, text extraction, note annotations in the background).
//
// Opened by identity, the loader has its own callback host and engine views, reads the
// notebook through the calling thread's store context and only reads saved passwords. Made
// over a reader (docCopy), it shares the reader's views and host, holding one more reference
// on each, and answers from a snapshot of the reader's lists. It never changes its lists.

#include "reader/BookPageMap.h"
#include "reader/BookPdfDocument.h"

#include <QHash>
#include <QRectF>
#include <QString>

#include <memory>

class LentView;
class ReaderCallbackHost;
struct PDFViewNotifyCallback;

class BookPdfDocumentLoader final : public BookPdfDocument
{
public:
    // A lending document: its file and its engine view (held).
    struct Lender
    {
        QString path;
        std::shared_ptr<LentView> view;
    };

    // Opens an engine view on a file with a callback table; 0 when the engine cannot read the
    // file or finds no pages in it.
    static long openEngineView(const QString &path, const PDFViewNotifyCallback &table);

    // Null when the store knows no file for the identity. A notebook id that is empty gives
    // the file's own pages only. The engine view may be missing (pdfHandle() 0) for a file the
    // engine cannot open.
    static std::shared_ptr<BookPdfDocumentLoader> docForBookMd5(const QString &md5,
                                                                const QString &topicid);
    // Library documents answer their page text and count through loaders like this (start-up).
    static void installDocumentPages();
    // Over views that someone else keeps calling back (a reader's).
    static std::shared_ptr<BookPdfDocumentLoader>
    fromViews(long view, const QString &path, const BookPageMap &pageMap,
              const QHash<QString, Lender> &lenders, QRectF crop);
    ~BookPdfDocumentLoader() override;
    BookPdfDocumentLoader(const BookPdfDocumentLoader &) = delete;
    BookPdfDocumentLoader &operator=(const BookPdfDocumentLoader &) = delete;

    bool initFromOther() const { return m_fromOther; }
    QString pdfPath() const { return m_path; }
    const BookPageMap &pageMap() const { return m_pm; }
    QRectF pdfCropRect() const { return m_crop; }
    bool isPageNoWhiteBlank(int pageNo) const { return m_pm.isPageNoWhiteBlank(pageNo); }
    // Page numbers resolved: the lending views the table holds.
    QList<QString> lenderIds() const { return m_lenders.keys(); }

    // BookPdfDocument
    QString documentPathForPageNo(int pageNo, int *linkPageNo) const override;
    long documentForPageNo(int pageNo, int *linkPageNo, int mode, bool roll) const override;
    void setDocumentLink(long, int, bool) override {}
    QList<int> pageArray() const override { return m_pm.pageArray(true); }
    QString linkBookmd5ForPageNo(int pageNo, int *linkPageNo) const override;
    bool isPageNoBlank(int pageNo) const override { return m_pm.isPageNoBlank(pageNo); }
    QRectF pdfCropRectInCvt(int pageNo, bool onlyHorizon) const override;
    long pdfHandle() const override { return m_view; }

private:
    BookPdfDocumentLoader() = default;
    void verifyLinkBookMap();
    void publish();

    bool m_fromOther = false;
    long m_view = 0;
    QString m_path;
    BookPageMap m_pm;
    QHash<QString, Lender> m_lenders;
    QRectF m_crop{0, 0, 1, 1};
    std::shared_ptr<ReaderCallbackHost> m_host; // own host (opened by identity)
};
