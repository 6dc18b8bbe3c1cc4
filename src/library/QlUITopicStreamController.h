// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The projects pane of stream mode: the project packages and plain folders of the current
// documents folder (or, with a search text, every package whose title matches), led by a
// create tile, as a grid or a list. Selecting a package posts "OpenStudySet" for the window,
// a folder enters it, the create tile asks for a name and makes a new package. Each item's
// menu moves, shows the package's contents, renames and deletes (asking whenever files or a
// project would be lost). It takes the documents pane's place in the library home while
// stream mode is on. Main thread.

#include "LibraryPanes.h"
#include "ShelfPaneController.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QLineEdit;
class QlShelfHost;
class QlStreamCollectionViewCell;
class SerialJob;
class SerialQueue;
class StreamGridSource;
class VirtualTableView;
struct Notification;
namespace mindmap {
struct MapEnvironment;
}
class QlUIPopoverController;
class ViewController;

class QlUITopicStreamController final : public ShelfPaneController, public LibraryPane
{
    Q_OBJECT
public:
    explicit QlUITopicStreamController(QlShelfHost *host, QObject *parent = nullptr);
    ~QlUITopicStreamController() override;

    // ---- LibraryPane (the home) ----
    QString paneSearchText() const override { return m_searchText; }
    void paneSearch(const QString &text) override { searchTextDidChange(text); }
    bool paneEditing() const override { return m_editing; }
    void paneEdit() override { edit(); }
    QWidget *paneTagButton() const override { return nullptr; }

    // ---- Loading ----
    void loadTopics(const QString &text);
    void searchTextDidChange(const QString &text);
    void clear();
    // Items: ".." is the create tile; the others are paths relative to the documents folder.
    QStringList dirs() const { return m_dirs; }
    int itemCount() const { return int(m_dirs.size()); }
    QString itemTitle(int item) const;
    bool isPackageItem(int item) const;
    VirtualTableView *collectionView() const { return m_grid; }
    QList<QlStreamCollectionViewCell *> visibleCells() const;
    QlStreamCollectionViewCell *visibleCellOf(int item) const;
    QLineEdit *searchBar() const { return m_searchBar; }

    // ---- Choosing ----
    void didSelectItem(int item);
    // Asks for a name and makes a new project in the current folder, then opens it.
    void createProject();

    // ---- Edit mode ----
    bool isEditing() const { return m_editing; }
    void edit();
    void setItemSelected(int item, bool selected);
    bool isItemSelected(int item) const { return m_selected.contains(item); }
    QSet<QString> selectFolders() const { return m_selectFolders; }
    void updateSelection();

    // ---- Item commands ----
    QVariantList menuItems(int item) const;
    // The menu of an item, anchored at a rectangle of the pane's view (null: the item's cell).
    void more(int item, const QRect &anchor = QRect());
    void moveBookTo(int item);
    void package(int item);
    void renameBookTitle(int item);
    void delHighlight(int item);
    // Renames the item at `folderPath` (relative); a package keeps its extension. Answers the
    // new relative path, empty when refused.
    QString setTitle(const QString &title, const QString &folderPath);

    // ---- Package pictures ----
    // Shows the package's map picture in the cell: from the cache, else drawn from the
    // package's own store on the window's search queue (one drawing per package at a time).
    void requestBoardThumb(QlStreamCollectionViewCell *cell, int item);
    // Drops the drawing the cell waits for, unless another cell waits for it too.
    void cancelBoardThumb(QlStreamCollectionViewCell *cell);
    QImage cachedBoardThumb(const QString &packagePath) const;
    // The map of the first notebook with visible notes that is not a card deck, from a private
    // store over the package, at the given size (null when there is none). Any thread.
    static QImage renderBoardThumb(const QString &packagePath, const QSizeF &size, double zoom,
                                   const mindmap::MapEnvironment &env);

private:
    void loadView();
    void reloadGrid() override;
    void refreshUI();
    void applyListMode() override;
    void saveMindMapThumbnail(const Notification &n);
    QString documents() const;
    QString absolute(const QString &relative) const;

    QlShelfHost *m_host;
    QString m_searchText;
    QStringList m_dirs;
    QSet<QString> m_selectFolders;
    QSet<int> m_selected;
    bool m_editing = false;
    QLineEdit *m_searchBar = nullptr;
    VirtualTableView *m_grid = nullptr;
    QWidget *m_headerStrip = nullptr;
    std::unique_ptr<StreamGridSource> m_gridSource;
    friend class StreamGridSource;
    QCache<QString, QImage> m_boardThumbCache{256};
    QHash<QString, std::shared_ptr<SerialJob>> m_boardThumbWaitMap;
    // Packages whose drawing gave nothing (no store, no notebook): their folder stays.
    QSet<QString> m_boardThumbNone;
    // The drawing each cell waits for (its package's path and the job).
    QHash<QlStreamCollectionViewCell *, QPair<QString, std::shared_ptr<SerialJob>>> m_cellJobs;
    // Where pictures are drawn when the window has no reader pane to lend its queue.
    std::unique_ptr<SerialQueue> m_ownQueue;
    QRect m_popoverRect; // where the last item menu was anchored, in the pane's view
};
