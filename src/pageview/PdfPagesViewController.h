// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The page picker: the pages of another PDF file as a grid of numbered thumbnails, several
// selectable, handed as page numbers (from 1, ascending) to a completion set by the caller. It
// opens the file itself and renders thumbnails through the engine on a worker, keeping at most
// 20 in memory; it imports and inserts nothing. Main thread only.

#include <platform/ui/ViewController.h>

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>

#include <functional>
#include <memory>

class QAction;
class QListView;
class PdfPagesModel;
class ThreadPool;

class PdfPagesViewController final : public ViewController
{
    Q_OBJECT
public:
    using FinalizationBlock = std::function<void(PdfPagesViewController *, const QList<int> &)>;

    explicit PdfPagesViewController(QObject *parent = nullptr);
    ~PdfPagesViewController() override;

    // Opens the file; a file that does not open gives an empty grid.
    void setUrl(const QString &path);
    QString url() const { return m_url; }
    void setFinalizationBlock(FinalizationBlock block) { m_finalizationBlock = std::move(block); }
    int pageCount() const { return m_pageCount; }

    // Without a completion, both do nothing.
    void addAll();
    void addSelected();
    // The user's selection (rows from 0), kept apart from the grid's cells.
    QSet<int> selectedRows() const { return m_selectedRows; }
    void setRowSelected(int row, bool selected);
    QAction *selectedBarItem() const { return m_selectedBarItem; }
    QAction *addAllBarItem() const { return m_addAllBarItem; }
    QListView *collectionView() const { return m_collectionView; }

    // Cells: 160 x 200 on a phone, 200 x 250 otherwise; the image area leaves 30 at the
    // bottom for the number.
    static QSize itemSize(bool phone);
    // The page's size (turned by its rotation) fitted into the image area, aspect kept.
    static QSizeF thumbnailSize(QSizeF pageSize, int rotation, QSizeF area);
    // The thumbnail of a row, when it is in the cache (asks for it otherwise).
    QImage thumbnail(int row);
    int cachedThumbnails() const { return int(m_thumbCache.count()); }
    int pendingThumbnails() const { return int(m_thumbWait.size()); }
    // Waits for the running thumbnail renders (tests, benchmarks).
    void waitForThumbnails();
    // Reloads the grid in the theme's colours.
    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    friend class PdfPagesModel;
    void requestThumbnail(int row);
    void refreshSelectedItem();

    QString m_url;
    long m_api = 0;
    long m_view = 0;
    int m_pageCount = 0;
    FinalizationBlock m_finalizationBlock;
    QListView *m_collectionView = nullptr;
    PdfPagesModel *m_model = nullptr;
    QCache<int, QImage> m_thumbCache{20};
    QSet<int> m_thumbWait;
    QSet<int> m_selectedRows;
    QAction *m_selectedBarItem = nullptr;
    QAction *m_addAllBarItem = nullptr;
    // One page at a time, on a thread that ends after 30 s without work; with threads refused
    // a page renders where it is asked for.
    std::unique_ptr<ThreadPool> m_pool;
};
