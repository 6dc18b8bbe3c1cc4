// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlSearchGridView.h"
#include "QlUINavigationBar.h"
#include "QlUIToolBar.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QSizeF>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QlSearchPanelHost;
class QlSearchTableViewCell;
class QlSearchThumbnailRenderer;
struct Notification;

// The root view of a window's document pane, and the data source of the grid in which a
// document search's results appear while the search runs.
//
// A search announces itself with "InitSearchResult" and streams one result record at a time
// with "AppendSearchResult" (both with an object of the searching window; other windows'
// searches are ignored). Records: "md5", "page", optional "bookpage", optional "image" (PNG
// bytes), "_percent" for EPUB results, "renderRect", and what a PDF thumbnail needs later
// ("pdfURL", "linkPage", "renderSize", "rect", "subnotes").
//
// Thumbnails never stay in memory: their PNG bytes are appended to one temporary file,
// "Corvanelle.searchResult" in the process's temporary folder, and each record's
// "imageRange" ({"location", "length"} in bytes) locates its picture. Each search replaces the file;
// a panel reads and writes only through the handle it opened when its search began.
// Missing thumbnails are rendered on the host's background queue, skipped when their cell
// left the screen before the worker reached them. Results are grouped by runs of one
// document into sections {"md5", "offset"}. Main thread only, except the render blocks.
class QlUIView final : public QWidget
{
    Q_OBJECT
public:
    // host nullptr: the application's host for the panel's window; renderer nullptr: the
    // document engine's.
    explicit QlUIView(QWidget *parent = nullptr);
    QlUIView(std::unique_ptr<QlSearchPanelHost> host,
             std::shared_ptr<QlSearchThumbnailRenderer> renderer, QWidget *parent = nullptr);
    ~QlUIView() override;

    static QString thumbnailFileName() { return QStringLiteral("Corvanelle.searchResult"); }
    // The thumbnail file's folder (the process's private temporary folder).
    static QString thumbnailFolder();

    QVariantList fSearchResult() const { return m_results; }
    QVariantList fSearchResultSections() const { return m_sections; }
    bool thumbnailsMode() const { return m_thumbnailsMode; }
    void setThumbnailsMode(bool on) { m_thumbnailsMode = on; }
    QDateTime lastUpdateDate() const { return m_lastUpdate; }

    QlSearchGridView *fSearchTableView() const { return m_grid; }
    void setFSearchTableView(QlSearchGridView *grid);
    QProgressBar *fProgress() const { return m_progress; }
    void setFProgress(QProgressBar *bar) { m_progress = bar; }
    QWidget *fSearchBar() const { return m_searchBar; }
    void setFSearchBar(QWidget *w) { m_searchBar = w; }
    QWidget *fSummaryTableView() const { return m_summaryTable; }
    void setFSummaryTableView(QWidget *w) { m_summaryTable = w; }
    QlUINavigationBar *fNavigationBar() const { return m_navigationBar; }
    void setFNavigationBar(QlUINavigationBar *bar) { m_navigationBar = bar; }
    QlUIToolBar *fToolBar() const { return m_toolBar; }
    void setFToolBar(QlUIToolBar *bar) { m_toolBar = bar; }
    QWidget *fSummaryView() const { return m_summaryView; }
    void setFSummaryView(QWidget *w) { m_summaryView = w; }
    QWidget *fGrayView() const { return m_grayView; }
    void setFGrayView(QWidget *w) { m_grayView = w; }
    QWidget *fSearchBarLabel() const { return m_searchBarLabel; }
    void setFSearchBarLabel(QWidget *w) { m_searchBarLabel = w; }
    QWidget *booksScrollView() const { return m_booksScrollView; }
    void setBooksScrollView(QWidget *w) { m_booksScrollView = w; }
    QWidget *booksView() const { return m_booksView; }
    void setBooksView(QWidget *w) { m_booksView = w; }

    // The results on a page of a document, in result order (the page views' highlights).
    QVariantList getSearchHighlights(int page, const QString &md5) const;

    // Grid data source and delegate.
    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;
    // Index in fSearchResult of item (section, row); -1 outside the results.
    int resultIndex(int section, int row) const;
    QSizeF itemSize(double gridWidth) const;
    double minimumInteritemSpacing() const { return 0; }
    double minimumLineSpacing() const { return 10; }
    int sectionInset() const;
    double headerHeight(int section) const;
    // A new header view (the caller owns it), or nullptr when the header has no height.
    QWidget *headerView(int section);
    void fillCell(QlSearchTableViewCell *cell, int section, int row);
    void didSelectItem(int section, int row);

    // The thumbnail of a result as stored in the file (null when there is none).
    QImage thumbnailForResult(int index);
    QSet<qint64> visibleTags() const;
    // Keeps only the tags of the grid's visible cells (runs 0.2 s after the last fill).
    void checkOp();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Shared
    {
        mutable QMutex lock;
        QSet<qint64> visibleTags;
    };

    QlSearchPanelHost *host();
    void initSearchResult(const Notification &n);
    void appendSearchResult(const Notification &n);
    void reloadGrid();
    void scheduleRefreshNotification();
    void requestRender(QlSearchTableViewCell *cell, int index);
    void openResultPage(const QVariantMap &record);
    // Appends bytes to the thumbnail file; the range, or an empty map when nothing was written.
    QVariantMap appendToFile(const QByteArray &bytes);

    std::unique_ptr<QlSearchPanelHost> m_host;
    std::shared_ptr<QlSearchThumbnailRenderer> m_renderer;
    std::shared_ptr<Shared> m_shared;
    QVariantList m_results;
    QVariantList m_sections;
    std::unique_ptr<QFile> m_file;
    QDateTime m_lastUpdate;
    bool m_cellClassRegistered = false;
    bool m_thumbnailsMode = false;
    quint64 m_generation = 0; // one per search: renders of an earlier search change nothing
    QPointer<QlSearchGridView> m_grid;
    QPointer<QProgressBar> m_progress;
    QPointer<QWidget> m_searchBar;
    QPointer<QWidget> m_summaryTable;
    QPointer<QlUINavigationBar> m_navigationBar;
    QPointer<QlUIToolBar> m_toolBar;
    QPointer<QWidget> m_summaryView;
    QPointer<QWidget> m_grayView;
    QPointer<QWidget> m_searchBarLabel;
    QPointer<QWidget> m_booksScrollView;
    QPointer<QWidget> m_booksView;
};
