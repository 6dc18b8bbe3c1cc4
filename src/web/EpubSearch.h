// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A search over every chapter of an EPUB book, one chapter at a time in one hidden chapter view
// (the pass the book model paginates with), a few more hidden views of the chapter helping to
// picture its hits. The page marks the hits; each hit becomes a result
// with a small picture of it, posted as "AppendSearchResult" to the container view that asked.
// In a skim ("###SKIM###" as the text) every screen page is a result with its picture. Main
// thread only; one object serves one search.

#include "EpubSearchRun.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QVariantMap>

#include <algorithm>
#include <deque>
#include <vector>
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

    // Besides the pass's view, this many hidden views of the same chapter share out the
    // picturing of a chapter's screen pages, so the frames of several scrolls are drawn at once.
    static constexpr int kPictureHelpers = 3;
    // Fewer (0: the pass's view pictures every page alone), from the next chapter on.
    void setPictureHelpers(int count) { m_pictureHelpers = std::max(0, count); }
    // The screen pages the helpers pictured in this pass, and the screen pages drawn in all: in
    // a skim, a chapter of the same file as the one before it, laid out alike, takes that
    // chapter's pictures instead of drawing its pages again (a search lists a file's hits
    // once, with its first chapter).
    int helperPictures() const { return m_helperPictures; }
    int drawnPages() const { return m_drawnPages; }
    // How many times in all a screen page is scrolled, marked and waited for (a second each)
    // before its results go without pictures: a picture of whatever the view showed then
    // could be of another page.
    static constexpr int kMarkTries = 3;
    // The waits for the frame showing a scroll's mark that ran out (the page is then scrolled,
    // marked and waited for again, a few times), and the screen pages whose results went
    // without pictures because no wait saw its mark.
    int timedOutMarks() const { return m_timedOutMarks; }
    int unpicturedPages() const { return m_unpicturedPages; }
    // A frame that shows a scroll's mark may still lack part of the page (the engine can show a
    // frame before all of it is drawn): the mark is drawn anew in a colour of its own (the first
    // time by the page itself, a few frames after the scroll's), and the picture is the frame
    // showing it once that frame agrees with the one before, after at most this many new marks;
    // the last frame then goes as it is.
    static constexpr int kSettleTries = 3;
    // The marked frames a following frame did not agree with, and the pictures taken from a
    // frame that no following one agreed with (the tries ran out, or no frame showed a new mark).
    int changedFrames() const { return m_changedFrames; }
    int unsettledPictures() const { return m_unsettledPictures; }
    // For tests: what the first frame that shows each scroll's mark is taken to be, standing in
    // for an engine that shows the mark before the rest of the page is drawn.
    void setFirstMarkedFrameFilter(std::function<QImage(const QImage &)> filter) { m_firstMarkedFilter = std::move(filter); }
    // For tests: the pass's view pictures no page of a chapter its helpers load until one of
    // them is ready, so that helpers picture some of its pages however slowly they load.
    void setPassWaitsForAHelper(bool wait) { m_passWaitsForAHelper = wait; }

private:
    class HelperObserver;
    // One screen page's results waiting for their pictures, or the end of a chapter, in order.
    struct Batch
    {
        QList<QJsonObject> hits;
        int page = 0;  // the screen page within the chapter
        int index = 0; // its place among the chapter's pictured pages
        QList<QVariantMap> records;
        QFuture<QList<QByteArray>> pictures;
        bool cut = false;
        bool endsChapter = false;
        QPointer<EPubWebView> chapterEnd;
    };
    // A chapter's screen pages being pictured, handed out one at a time to the views that
    // show the chapter.
    struct Job
    {
        int chapterKey = 0;
        int chapter = 0;
        QList<std::shared_ptr<Batch>> pages;
        int next = 0;
        QList<std::shared_ptr<Batch>> again; // taken by a view that went before it was pictured
        QSet<const EPubWebView *> busy;       // views picturing one of its pages now
    };
    // A hidden view that pictures pages of the chapter it was loaded with once its page is
    // known to be laid out as the pass's view.
    struct Helper
    {
        QPointer<EPubWebView> view;
        int chapterKey = 0;
        bool ready = false;
    };

    EpubSearch(std::unique_ptr<EPubDocument> document, const QString &text, Progress progress,
               Finish finish, QWidget *containerView);
    bool skim() const;
    // The text the chapter pages mark: nothing in a skim.
    QString markText() const;
    void chapterLoaded(int chapter, EPubWebView *view);
    // The page's hit list (JSON text) and layout signature.
    void readHitsAndLayout(EPubWebView *view, std::function<void(const QString &hits, const QString &layout)> done);
    void turnIntoResults(int chapter, EPubWebView *view, const QJsonArray &hits);
    // Loads the chapter the pass's view shows into up to `wanted` helpers.
    void loadHelpers(EPubWebView *view, int wanted);
    void helperLoaded(EPubWebView *view, bool ok);
    void retireHelpers();
    // Gives `view` the chapter's next screen page to picture, if one is left.
    void pictureNext(EPubWebView *view);
    // Whether helpers load the chapter and none of them is ready yet.
    bool helpersLoadingOnly(int chapterKey) const;
    // Gives each helper ready with that chapter its next page.
    void pictureOnHelpers(int chapterKey);
    // What a page's picture is taken for: its pass, chapter and job, and the view taking it.
    struct PictureContext
    {
        int serial = 0;
        int chapter = 0;
        std::weak_ptr<Job> job;
        QPointer<EPubWebView> view;
        const EPubWebView *taker = nullptr; // the view as it was, to hand its page back once gone
    };
    PictureContext pictureContext(EPubWebView *view) const;
    // Whether a step of a picture still counts: not once the pass has changed, and a page whose
    // view went is handed back.
    bool stillPicturing(const PictureContext &context, const std::shared_ptr<Batch> &batch);
    // Scrolls `view` to the page, marks it and cuts its hits from the frame that shows the
    // mark once a later frame agrees with it; `attempt` counts the waits for it that ran out.
    void picturePage(EPubWebView *view, const std::shared_ptr<Batch> &batch, int attempt = 0);
    // Draws the mark anew and cuts the page's hits from the frame showing it once that frame
    // agrees with `frame`, the one before; `round` counts the new marks drawn so far.
    void settleFrame(const PictureContext &context, const std::shared_ptr<Batch> &batch, const QImage &frame, int round);
    // `next` (null: its wait ran out) against `frame`, the marked frame before it.
    void settled(const PictureContext &context, const std::shared_ptr<Batch> &batch, const QImage &frame,
                 const QImage &next, int round, double pageHeight);
    // A page whose view went before it was pictured goes to another view.
    void handBack(const std::weak_ptr<Job> &job, const std::shared_ptr<Batch> &batch, const EPubWebView *taker);
    // A picture of the view as it shows now.
    QImage grabView(EPubWebView *view);
    // Pictures the hidden page as its frames arrive from now on until one shows one of the marks
    // asked for, then `done` with it and the mark's place in `marks` (a null picture when none
    // did in time or the view went); the marks are drawn after the call.
    void whenMarked(EPubWebView *view, int serial, const QList<QColor> &marks,
                    std::function<void(const QImage &, int seen)> done);
    // The page's results with their pictures cut from `screen` (null: without pictures).
    void cutHits(int chapter, EPubWebView *view, const std::shared_ptr<Batch> &batch, const QImage &screen);
    // The result records of a page's hits, without their pictures.
    void makeRecords(int chapter, const std::shared_ptr<Batch> &batch);
    void postDone();
    void chapterFinished(EPubWebView *view);
    void refreshOver(bool stopped);

    std::unique_ptr<EPubDocument> m_document;
    EpubChapterPass *m_pass = nullptr;
    QString m_text;
    Progress m_progressHandler;
    Finish m_finishHandler;
    QPointer<QWidget> m_container;
    // Where the chapter views lie when a window asked: a child of that window placed beyond
    // its edge, so they are laid out and drawn as pages in view yet never seen, and are no
    // windows of their own on the screen.
    QPointer<QWidget> m_stage;
    int m_pageCountLoaded = 0;
    int m_bookpageCountLoaded = 0;
    double m_progress = 0;
    double m_fixedPausesMs = 0;
    std::deque<std::shared_ptr<Batch>> m_pending;
    std::shared_ptr<Job> m_job;
    // The pictures of a chapter's pages, by its file, hit list and layout.
    struct Pictured
    {
        QString file, hits, layout;
        QList<QList<QByteArray>> pages;
    };
    Pictured m_lastPictured; // the chapter before
    Pictured m_nowPictured;  // the chapter being pictured
    QSet<QString> m_searchedFiles; // the chapter files whose hits this pass has listed
    std::unique_ptr<HelperObserver> m_helperObserver;
    std::vector<Helper> m_helpers;
    int m_pictureHelpers = kPictureHelpers;
    int m_helperPictures = 0;
    int m_drawnPages = 0;
    int m_timedOutMarks = 0;
    int m_unpicturedPages = 0;
    int m_changedFrames = 0;
    int m_unsettledPictures = 0;
    std::function<QImage(const QImage &)> m_firstMarkedFilter;
    bool m_passWaitsForAHelper = false;
    int m_chapterKey = 0;        // raised by every chapter the pass hands over
    QString m_chapterHits;       // the pass's view's hit list and layout, for helpers to match
    QString m_chapterLayout;
    bool m_posting = false;
    bool m_holding = false; // a chapter's results wait for the pause after its page answered
    int m_markSerial = 0;  // the last scroll's mark
    bool m_grabbing = false;
    int m_serial = 0; // raised by every start and stop: late steps of an earlier pass are dropped
    bool m_finished = true;
};

