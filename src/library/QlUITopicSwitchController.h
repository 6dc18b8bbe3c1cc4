// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The documents pane of the library home: the documents of the window's tag, or of the current
// documents folder with its sub-folders, as a grid of tiles or a list of rows (the shelf grid,
// cells only for visible items), sorted by recent use or by name and filtered by the home's
// search text. A folder item enters the folder; a document item opens the document with the
// notebook it belongs with. Edit mode selects several for the home's edit bar. Counts of notes
// come from the background task manager into a cache of 256; titles and file names change in
// place; documents and folders are deleted after a confirmation, their files to the desktop
// trash. Main thread only, but for the counts.

#include "DocumentList.h"
#include "LibraryPanes.h"
#include "ShelfPaneController.h"

#include <QCache>
#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class FlatSegmentedControl;
class ViewController;
class QLabel;
class QLineEdit;
class QPushButton;
class QlBook;
class QlBookCollectionViewCell;
class QlModelTool;
class QlShelfHost;
class QlUIPopoverController;
class VirtualTableView;
class DocumentGridSource;
struct Notification;

class QlUITopicSwitchController final : public ShelfPaneController, public LibraryPane
{
    Q_OBJECT
public:
    explicit QlUITopicSwitchController(QlShelfHost *host, QObject *parent = nullptr);
    ~QlUITopicSwitchController() override;

    // ---- LibraryPane (the home) ----
    QString paneSearchText() const override { return m_searchText; }
    void paneSearch(const QString &text) override { searchTextDidChange(text); }
    bool paneEditing() const override { return m_editing; }
    void paneEdit() override { edit(); }
    QWidget *paneTagButton() const override;

    // ---- Loading ----
    void loadTopics(const QString &text);
    void loadTopicsObjects(QList<doclist::Record> sorted);
    void clear();
    // Tags of listed documents changed: the cells show them anew (they read them as they are
    // filled); the list, its search and its selection stay as they are.
    void tagsChanged() { reloadGrid(); }
    bool isLoaded() const { return m_loaded; }
    void setCurrentTopic(const QString &topicid) { m_currentTopic = topicid; }
    QString currentTopic() const { return m_currentTopic; }
    void setForumListMode(bool on);
    // The dictionaries of every document row and reading-state row, from the window's context.
    QList<doclist::BookRow> getBooks() const;
    QList<doclist::ConfigRow> getBookConfigs() const;

    QList<doclist::Record> topicInfoList() const { return m_topicInfoList; }
    QList<doclist::Item> books() const { return m_books; }
    QStringList dirs() const { return m_dirs; }
    int itemCount() const { return int(m_dirs.size() + m_books.size()); }
    // The identity of a document item, or the folder entry of a folder item.
    QString itemIdentity(int item) const;
    QString itemFolder(int item) const;
    // The texts of the items in order: "Folder: name" and "Document: path/file".
    QStringList rowTexts() const;
    QSet<QString> selectBooks() const { return m_selectBooks; }
    QSet<QString> selectFolders() const { return m_selectFolders; }

    // ---- Search, sort, list mode ----
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    void searchTextDidChange(const QString &text);
    void updateSort(int index) override;

    // ---- Edit mode and selection ----
    bool isEditing() const { return m_editing; }
    void edit();
    void setEditing(bool editing);
    void toggleAll();
    // Selects (edit mode) or opens an item, as a click does.
    void didSelectItem(int item);
    void didDeselectItem(int item);
    bool isItemSelected(int item) const;
    void updateSelection();
    bool cloudSettingMode() const { return m_cloudSettingMode; }
    // Shows each document's iCloud switch in place of its tags; selecting opens nothing then.
    void cloudSetting();
    void updateCloudButton();
    // A cell's iCloud switch changed; answers whether the document's storage changed.
    // Moves the document into (mode 1) or out of the cloud drive; `settle` gets the state the
    // switch shows once the drive answered. False when the document has no file.
    bool cloudModeSwitchOfBook(QlBook *book, int mode, std::function<void(bool on)> settle);

    // ---- Search bar ----
    void searchBarSearchButtonClicked();
    void searchBarCancelButtonClicked();
    // Reload entry points for account and cloud changes.
    void switchUser() { loadTopics(m_searchText); }
    void iCloudFilesDidChange() { reloadGrid(); }
    void account() {}

    // ---- Opening ----
    // Opens a document with the notebook chosen for it: the selection path; answers the id.
    QString openBook(QlBook *book, int offset);
    // The "OpenDocument" path.
    QString gotoBook(const QString &md5);

    // ---- Names ----
    void setTitle(const QString &name, QlBook *book, const QString &folder);
    // Runs the pending file renames now (they otherwise follow a second later).
    void flushRenames();
    static QString sanitizeFileNameString(const QString &name) { return doclist::sanitizeFileNameString(name); }

    // ---- Counts ----
    // Notes taken on the document (outside the bookmark notebook, not merged, shown), counted
    // with the tool's context; the first count above 0 in a window also lets every notebook
    // holding those notes list the document.
    static qint64 getNoteCount(const QString &md5, QlModelTool &tool, QSet<QString> *checked);
    void requestCount(const QString &md5);

    // ---- Deleting ----
    // Asks, then deletes documents (their records, notes' document links stay) and folders.
    void deleteItems(const QList<QlBook *> &books, const QStringList &folders);
    void createFolder();
    // A new folder in the current one; answers the relative path (empty: refused).
    QString createFolderNamed(const QString &name);

    // ---- Popovers ----
    void cancelPopover() { removePopover(); }
    // An open menu or the edit selection must survive: thumbnail refreshes wait.
    bool isLocking() const { return hasPopover() || m_editing; }

    // ---- Views ----
    VirtualTableView *collectionView() const { return m_grid; }
    QPushButton *addButton() const { return m_addBtn; }
    QPushButton *allButton() const { return m_allBtn; }
    QPushButton *editButton() const { return m_editBtn; }
    QPushButton *cloudButton() const { return m_cloudBtn; }
    QPushButton *tagButton() const { return m_tagsBtn; }
    QPushButton *listButton() const { return m_listBtn; }
    QPushButton *newFolderButton() const { return m_newFolderBtn; }
    FlatSegmentedControl *sortSegment() const { return m_sortSegment; }
    QList<QlBookCollectionViewCell *> visibleCells() const;
    QlBookCollectionViewCell *visibleCellOf(int item) const;
    void refreshUI();
    // How often the grid was filled again.
    int reloadCount() const { return m_reloadCount; }
    void refreshTagButton();
    void refreshTagButton(const QString &) { refreshTagButton(); }
    QString getTagPathString(const QString &tagid) const;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewWillLayoutSubviews() override;
    // The document's cover, cached while the pane is on screen; a document without one yet is
    // asked again (its cover is read after its cell first shows).
    QImage thumbnailOf(const QString &md5);
    // The copies of these documents' covers go (their covers were stored anew).
    void forgetCovers(const QStringList &md5s);

    // ---- Hooks (tests) ----
    // Where counts run (unset: the application's background task manager).
    using Runner = std::function<void(std::function<void()>)>;
    void setCountRunner(Runner runner) { m_countRunner = std::move(runner); }

signals:
    void countArrived(const QString &md5);

private:
    friend class DocumentGridSource;
    friend class QlBookCollectionViewCell;

    void loadView();
    void registerObservers();
    void reloadGrid() override;
    void applyListMode() override;
    void openFolder(const QString &entry);
    void renameFile(const QString &md5, const QString &newFile);
    void renameShelfItem(const Notification &n);
    // Brings the desktop search items of the documents up to date, on the worker.
    void updateSpotLight();
    QString chooseTopic(QlBook *book, const QString &fallback) const;
    QlModelTool *tool() const;

    QlShelfHost *m_host;
    QString m_currentTopic;
    QString m_searchText;
    bool m_editing = false;
    bool m_cloudSettingMode = false;
    bool m_loaded = false;

    QList<doclist::Record> m_topicInfoList;
    QList<doclist::Item> m_books;
    QStringList m_dirs;
    QSet<QString> m_selectBooks;
    QSet<QString> m_selectFolders;
    QSet<int> m_selectedItems;
    QCache<QString, QImage> m_thumbCache{256};
    // Documents whose notebooks were examined; touched only on the counting thread.
    std::shared_ptr<QSet<QString>> m_md5CheckSet = std::make_shared<QSet<QString>>();
    int m_reloadCount = 0;
    QHash<QString, QString> m_pendingRenames; // identity -> new file name
    Runner m_countRunner;

    QLabel *m_empty = nullptr;
    QWidget *m_lineView = nullptr;
    QPushButton *m_addBtn = nullptr;
    QPushButton *m_tagsBtn = nullptr;
    QPushButton *m_editBtn = nullptr;
    QPushButton *m_cloudBtn = nullptr;
    QPushButton *m_allBtn = nullptr;
    QWidget *m_line = nullptr;
    QLineEdit *m_searchBar = nullptr;
    QWidget *m_headerStrip = nullptr;
    QPushButton *m_newFolderBtn = nullptr;
    VirtualTableView *m_grid = nullptr;
    std::unique_ptr<DocumentGridSource> m_gridSource;
};
