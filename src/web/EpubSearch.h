// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A search over every chapter of an EPUB book, one chapter at a time in one hidden chapter view
// (the pass the book model paginates with). The page marks the hits; each hit becomes a result
// with a small picture of it, posted as "AppendSearchResult" to the container view that asked.
// In a skim ("###SKIM###" as the text) every screen page is a result with its picture. Main
// thread only; one object serves one search.

#include <board/DocumentPaneParts.h>

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>

class EPubDocument;
class EPubWebView;
class EpubChapterPass;

class EpubSearch : public QObject, public EpubSearchRun
{
    Q_OBJECT
public:
    using Progress = std::function<void(double)>;
    using Finish = std::function<void(bool stopped)>;

    // nullptr when the engine cannot read the book in `folder`.
    static std::unique_ptr<EpubSearch> create(const QString &folder, const QString &md5real,
                                              const QString &text, Progress progress,
                                              Finish finish, QWidget *containerView);
    ~EpubSearch() override;

    static constexpr const char *kSkim = "###SKIM###";
    // The document pane's searches: a view of 600 × 800 with this font and margin, started
    // after a second.
    static constexpr int kViewWidth = 600;
    static constexpr int kViewHeight = 800;
    static constexpr int kFontSize = 120;
    static constexpr double kMarginPro = 30;
    static constexpr double kStartDelaySeconds = 1.0;
    // The pause between the page's answer (its hit list, or its load for a skim) and the
    // chapter's results.
    static constexpr int kResultPauseMs = 200;

    // Starts the pass after `delaySeconds` with chapter views of this size and font.
    void refreshPages(const QSizeF &size, int fontSize, const QString &fontName,
                      double marginPro, double delaySeconds);
    // EpubSearchRun: a pass at the default size, and stopping it (the finish says stopped).
    void start(QWidget *window) override;
    void stopRefresh() override;

    int pageCountLoaded() const { return m_pageCountLoaded; }
    int bookpageCountLoaded() const { return m_bookpageCountLoaded; }
    double progressSearch() const { return m_progress; }
    // The fixed pauses this pass has kept so far: its start delay, the pause before each
    // chapter's results and the pause after each chapter.
    double fixedPausesMs() const { return m_fixedPausesMs; }
    EpubChapterPass *pass() const { return m_pass; }
    EPubDocument *document() const { return m_document.get(); }

    // The rectangle of a hit's picture in a view of width W and height H around a hit box at
    // (x, top) of the given size: at most 500 wide (at least half the view) and 44/200 as high.
    static QRectF hitRect(double x, double top, double width, double height, double W, double H);
    // The skim hits of a chapter of `pages` screen pages in a view of W × H.
    static QJsonArray skimHits(int pages, double W, double H);

private:
    EpubSearch(std::unique_ptr<EPubDocument> document, const QString &text, Progress progress,
               Finish finish, QWidget *containerView);
    bool skim() const;
    void chapterLoaded(int chapter, EPubWebView *view);
    void turnIntoResults(int chapter, EPubWebView *view, const QJsonArray &hits);
    void renderNextPage(int chapter, EPubWebView *view, QList<QJsonObject> hits, int serial);
    // A picture of the view as it shows now.
    QImage grabView(EPubWebView *view);
    // Pictures the hidden page as its frames arrive until one shows the mark of the scroll
    // asked for, then `done`.
    void whenMarked(EPubWebView *view, int serial, const QColor &mark, std::function<void(const QImage &)> done);
    void cutHits(int chapter, EPubWebView *view, QList<QJsonObject> hits, int serial, int page, const QImage &screen);
    void endChapter(EPubWebView *view);
    void postDone();
    void chapterFinished(EPubWebView *view);
    void refreshOver(bool stopped);

    std::unique_ptr<EPubDocument> m_document;
    EpubChapterPass *m_pass = nullptr;
    QString m_text;
    Progress m_progressHandler;
    Finish m_finishHandler;
    QPointer<QWidget> m_container;
    int m_pageCountLoaded = 0;
    int m_bookpageCountLoaded = 0;
    double m_progress = 0;
    double m_fixedPausesMs = 0;
    // One screen page's results waiting for their pictures, or the end of a chapter, in order.
    struct Batch
    {
        int serial = 0;
        QList<QVariantMap> records;
        QFuture<QList<QByteArray>> pictures;
        bool endsChapter = false;
        QPointer<EPubWebView> chapterEnd;
    };
    std::deque<Batch> m_pending;
    bool m_posting = false;
    int m_markSerial = 0;  // the last scroll's mark
    bool m_grabbing = false;
    int m_serial = 0; // raised by every start and stop: late steps of an earlier pass are dropped
    bool m_finished = true;
};

// Registers the book search with the document pane.
void installEpubSearch();
