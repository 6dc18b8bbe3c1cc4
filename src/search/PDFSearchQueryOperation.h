// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The search of one PDF of a notebook, run on the document pane's search queue: its page text
// (recognised layers of scanned pages included) and the text boxes drawn on its pages, or,
// for the reserved queries, every page, every bookmarked page or every drawing group.
// Results, progress and the end reach the main thread in the order the search made them.

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class BookPdfDocumentLoader;
class QlModelTool;
class QUrl;
class PdfObjCAPI;

class PDFSearchQueryOperation : public std::enable_shared_from_this<PDFSearchQueryOperation>
{
public:
    using Progress = std::function<void(double fraction)>;
    using Finish = std::function<void(bool cancelled)>;

    static const QString kSkim;   // every page
    static const QString kMark;   // every bookmarked page
    static const QString kSketch; // every drawing group

    // Opens the document for the notebook; null when it has no engine view (nothing to queue).
    static std::shared_ptr<PDFSearchQueryOperation>
    create(const QString &query, const QString &topicid, const QString &md5, Progress progress,
           Finish finish, QObject *containerView);
    // Over a document already opened.
    static std::shared_ptr<PDFSearchQueryOperation>
    create(const QString &query, const QString &topicid, const QString &md5,
           std::shared_ptr<BookPdfDocumentLoader> doc, Progress progress, Finish finish,
           QObject *containerView);
    ~PDFSearchQueryOperation();

    // The search; on the search queue's thread.
    void main();
    // Any thread: no result is posted after this, and the end reports true.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    QString query() const { return m_query; }
    // Whether pages' recognised text is searched too (on by default); set before `main`.
    void setUseRecognisedText(bool on) { m_useRecognisedText = on; }
    // Pages whose text the search read (stored page texts let it leave out pages that cannot
    // match).
    int pagesRead() const { return m_pagesRead.load(); }

    // Result records, public for the preview and its tests. `rotation` in degrees.
    static QVariantMap pageResult(int page, const QRectF &media, int rotation);
    // A drawing group {"rect", "subnotes", ...}: its rectangle becomes the preview's region.
    // A group without area gets no preview size.
    static QVariantMap groupResult(QVariantMap group, int rotation);
    static QVariantMap matchResult(const QVariantMap &match, const QRectF &media, int rotation);

    // The preview picture of one result: `rect` of the page (all of it when empty) drawn to
    // fill `size` as the page shows (turned pages turned), tinted by the theme's highlight
    // blend colour, the match `focusRect` highlighted in yellow and the drawing `subnotes`
    // over it. The password the application holds for the file opens it. Null when the file
    // or page cannot be drawn. Any thread.
    static QImage renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
        const QUrl &pdfURL, int pageNo, QSizeF size, QRectF rect, QRectF focusRect,
        const QVariantList &subnotes, QlModelTool *tool);
    // Makes the search results view draw its missing pictures with the preview above.
    static void installPreviewRenderer();

private:
    PDFSearchQueryOperation() = default;

    void listPages();
    void searchText();
    void loadRecognisedLayers(PdfObjCAPI &api, int pageCount);
    // Adds "page", "md5", "pdfURL", "linkPage" and queues the post.
    void append(QVariantMap result, int page);
    void progress(double fraction);
    // To the main thread, in order.
    void toMain(std::function<void()> step);

    QString m_query;
    QString m_topicid;
    QString m_md5;
    std::shared_ptr<BookPdfDocumentLoader> m_doc; // holds the engine view while the search lives
    Progress m_progress;
    Finish m_finish;
    QPointer<QObject> m_container;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_pagesRead{0};
    QSet<int> m_layerPages; // pages whose text comes from a recognised layer
    bool m_useRecognisedText = true;
};
