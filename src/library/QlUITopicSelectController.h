// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pane of notebooks and card decks. One object per window serves two hosts:
// - home mode (no current notebook): the library home shows it as its notebooks or decks pane,
//   a grid of cards or a list of rows filtered by the window's tag or a search text and sorted
//   by recent use or by name; a click opens the notebook, editing selects several for the
//   home's edit bar, the cloud-setting mode shows every notebook's sync switch;
// - chooser mode (a current notebook is set): the document pane shows it in the clone sheet as
//   a search field over a list of candidate notebooks whose rows copy notes, import, bind a
//   deck or toggle a title-link dictionary; the first row stands for the current notebook or
//   a new one.
// Grid, list and chooser rows are one virtual list each (cells only for visible rows). Note
// counts run on the background task manager in batches; covers and mind-map pictures on the
// document pane's queues; every result carries its notebook id and reaches only a cell that
// still shows that notebook. Main thread only.

#include "LibraryPanes.h"
#include "ShelfPaneController.h"
#include "TopicGridLayout.h"

#include <app/QlPanes.h>
#include <board/DocumentPaneParts.h>
#include <widgets/QlUIPopoverController.h>

#include <QCache>
#include <QHash>
#include <QImage>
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

class QLabel;
class QLineEdit;
class QPushButton;
class QlModelTool;
class QlShelfHost;
class QlTopic;
class QlTopicCollectionViewCell;
class QlTopicSelectTableViewCell;
class QlUIZizidozevuController;
class FlatSegmentedControl;
class SerialJob;
class SerialQueue;
class TopicGridSource;
class DragListSelection;
class TopicTableSource;
class VirtualTableView;
struct Notification;

class QlUITopicSelectController final : public ShelfPaneController,
                                        public NotebookSelectPane,
                                        public LibraryPane,
                                        private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    // One section of the chooser's table: consecutive entries sharing a main document.
    struct Section
    {
        QString localbookmd5;
        int offset = 0;
        int count = 0;
        friend bool operator==(const Section &, const Section &) = default;
    };
    // A text dialog (title, message, the field's check, its initial text): the text typed, or
    // nothing when cancelled.
    using TextPrompt = std::function<std::optional<QString>(
        const QString &title, const QString &message,
        const std::function<bool(const QString &)> &valid, const QString &initial)>;
    // Where the cell pictures are made. Unset: the document pane's queues of the window
    // (covers on its link queue, pictures on its search queue); none: no pictures.
    using JobRunner = std::function<std::shared_ptr<SerialJob>(std::function<void(const SerialJob &)>)>;

    explicit QlUITopicSelectController(QlShelfHost *host, QObject *parent = nullptr);
    ~QlUITopicSelectController() override;

    // ---- NotebookSelectPane (the document pane's chooser) ----
    QlUIViewController *controller() override { return this; }
    void configure(const NotebookSelectRequest &request) override;
    int loadTopics() override { return loadTopics(QString()); }

    // ---- LibraryPane (the home) ----
    QString paneSearchText() const override { return m_searchText; }
    void paneSearch(const QString &text) override { searchTextDidChange(text); }
    bool paneEditing() const override { return isEditing(); }
    void paneEdit() override { edit(); }
    QWidget *paneTagButton() const override;

    // ---- Mode and chooser inputs ----
    QString currentTopic() const { return m_currentTopic; }
    void setCurrentTopic(const QString &topicid) { m_currentTopic = topicid; }
    QStringList notes() const { return m_notes; }
    void setNotes(const QStringList &noteids) { m_notes = noteids; }
    QString importURL() const { return m_importURL; }
    void setImportURL(const QString &url) { m_importURL = url; }
    bool exerciseMode() const { return m_exerciseMode; }
    void setExerciseMode(bool on) { m_exerciseMode = on; }
    bool bindingMode() const { return m_bindingMode; }
    void setBindingMode(bool on) { m_bindingMode = on; }
    bool dictionaryMode() const { return m_dictionaryMode; }
    // Choosing notebooks to send: the notebook it was opened for is named, not offered as new.
    bool sendMode() const { return m_sendMode; }
    void setSendMode(bool on) { m_sendMode = on; }
    void setDictionaryMode(bool on) { m_dictionaryMode = on; }
    bool cloudSettingMode() const { return m_cloudSettingMode; }
    bool chooserMode() const { return !m_currentTopic.isEmpty(); }
    // Resets the chooser inputs (the home does it each time it shows the pane).
    void resetChooser();

    // ---- Loading ----
    // Loads, filters, sorts and groups the entries; reloads both views; answers their number.
    int loadTopics(const QString &text);
    void loadTopicsObjects(QList<QVariantMap> entries);
    void clear();
    bool isLoaded() const { return m_loaded; }
    void refreshUI();
    void refreshTagButton();
    void refreshTagButton(const QString &) { refreshTagButton(); }
    void updateDB();
    QList<QVariantMap> topicInfoList() const { return m_topicInfoList; }
    QList<Section> books() const { return m_books; }
    QSet<QString> selectTopics() const { return m_selectTopics; }
    // The home's search field hands its text here.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    void searchTextDidChange(const QString &text);
    void searchButtonClicked();
    // The action button of the first row shown, or with `found` of the first notebook the
    // search found (the new one's row when it found none); null without rows.
    QPushButton *firstRowAction(bool found) const;
    void cancelButtonClicked();
    // The stored sort: 0 recent use, 1 name.
    void updateSort(int index) override;

    // ---- Modes ----
    void edit();
    void setEditing(bool editing);
    bool isEditing() const;
    void toggleAll();
    void updateSelection();
    void cloudSetting();

    // ---- Items ----
    // Opens (or, while editing, selects) the grid item of an entry index, as a click does.
    void didSelectItem(int index);
    // While editing: selects or deselects a grid item as a click on it would (a drag does).
    void setItemSelected(int index, bool selected);
    // The grid's drag-to-select, on while editing; a drag in progress takes the release.
    DragListSelection *dragSelection() const;
    // The chooser's row of a section: selected in editing mode, else nothing.
    void didSelectRow(int section, int row);
    void setTitleTopic(const QString &title, QlTopic *topic);
    // The words an empty home pane shows (none while it lists something or chooses).
    QString emptyText() const;
    QLabel *emptyLabel() const { return m_empty; }
    // The texts of the items shown ("Notebook: title" / "Deck: title"), for hosts and tests.
    QStringList rowTexts() const;
    // Selects items in editing mode by their text, as clicks would.
    void selectRows(const QStringList &texts);
    QString getOpenBookOfTopic(QlTopic *topic) const;
    // The notes of a notebook that lists show (no group, flag word not negative, bit 16384
    // clear), counted with the calling thread's context.
    static qint64 getNoteCount(const QString &topicid, QlModelTool &tool);
    // The same for many notebooks in one query, saved notes only.
    static QHash<QString, qint64> getNoteCounts(const QStringList &topicids, QlModelTool &tool);
    // The due cards of a deck that still exist.
    static int getDueCount(const QString &topicid, QlModelTool &tool);
    // The notebook's tag names joined by ";" (kept until the next load or tagsChanged).
    QString tagTextOf(const QString &topicid);
    // Tags of listed notebooks changed: the items show their tags anew, and the list, its
    // search and its selection stay as they are.
    void tagsChanged();
    // The notebook of a listed entry, found by the record id the load gave it (no query while
    // the record is in the store's context); a notebook since deleted gives nullptr.
    QlTopic *topicOfEntry(const QVariantMap &entry) const;

    // ---- Views ----
    VirtualTableView *collectionView() const { return m_grid; }
    VirtualTableView *tableView() const { return m_table; }
    QLineEdit *searchBar() const { return m_searchBar; }
    QPushButton *createButton() const { return m_createBtn; }
    QPushButton *editButton() const { return m_editBtn; }
    QPushButton *allButton() const { return m_allBtn; }
    QPushButton *tagButton() const { return m_tagsBtn; }
    QPushButton *listButton() const { return m_listBtn; }
    FlatSegmentedControl *sortSegment() const { return m_sortSegment; }
    QWidget *lineView() const { return m_lineView; }
    topicgrid::Metrics gridMetrics() const;
    // The grid cell (or chooser row) now showing a notebook, or nullptr.
    QlTopicCollectionViewCell *visibleCellOf(const QString &topicid) const;
    QlTopicSelectTableViewCell *visibleRowOf(const QString &topicid) const;
    QList<QlTopicCollectionViewCell *> visibleCells() const;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewWillLayoutSubviews() override;

    // ---- Popovers ----
    QlUIPopoverController *createPopover(ViewController *content);
    bool isLocking() const { return hasPopover() || isEditing(); }
    QlUIPopoverController *popover() const { return m_popover; }

    // ---- Caches (one appearance long) ----
    bool cachedDue(const QString &topicid, qint64 *count) const;
    QImage cachedCover(const QString &topicid) const;
    QImage cachedPicture(const QString &topicid) const;
    // Whether the notebook changed since its cached picture was drawn: the picture still
    // shows until a new one comes, and a fill asks for that.
    bool pictureOutdated(const QString &topicid) const { return m_outdatedPictures.contains(topicid); }
    // Asks the count of a notebook; batched with the other misses of this turn.
    void requestCount(const QString &topicid);
    // Asks a notebook's cover and mind-map picture for a cell (cancelling what the cell asked
    // before); `chooserRow` for the 256-point pictures of the chooser.
    void requestCover(QlTopicCollectionViewCell *cell, const QString &topicid);
    void requestPicture(QObject *cell, const QString &topicid, bool chooserRow);
    void cancelCellJobs(QObject *cell);
    bool pictureWaiting(const QString &topicid) const { return m_boardThumbWaitMap.contains(topicid); }
    void saveMindMapThumbnail(const Notification &n);
    int gridReloads() const { return m_gridReloads; }

    // ---- Creating (new notebooks and decks) ----
    void createNewNotebook();
    void createNewEmptyNotebook();
    void createNotebookFromBook();
    void createNotebookFromShareURL();
    // The record of a new notebook titled `title`, made and opened as the pane's mode says;
    // answers its identity (empty when nothing was made).
    QString createNotebookTitled(const QString &title);
    void importBooksFromURLToTopicId(const QString &url, const QString &topicid);
    QString getTagPathString(const QString &tagid) const;
    void allBooksChged();
    static bool validShareLink(const QString &text);
    // How the home and the root name a notebook in selections and tag requests.
    static QVariantMap itemRef(const QString &topicid, bool forum = false);

    // ---- Copying notes (the chooser rows' action) ----
    // The action of the row of a notebook (empty or the current notebook: the new-notebook row).
    void copyNoteTo(const QString &topicid);
    QString actionTitle(const QString &topicid) const;
    bool actionHidden() const;
    QSet<QString> linkSources() const;
    void refreshLinks();
    bool linksPending() const { return m_needRefreshTextLinks; }

    // ---- Cloning and merging ----
    void cloneCurrent();
    // Clones on the worker behind a wait display; `done` gets the clone's id (empty: failed).
    void cloneTopic(const QString &topicid, std::function<void(const QString &)> done = {});
    void mergeCurrent(std::function<void(const QString &)> done = {});
    // The merge of notebooks (most recent first: the base) on the calling thread's tool: the
    // merged notebook's id, and the titles of notebooks whose differing page maps were not
    // taken.
    struct MergeResult
    {
        QString target;
        QStringList mapsNotTaken;
    };
    static MergeResult mergeTopics(QlModelTool &tool, const QStringList &sortedTopicIds,
                                   const QString &tempFolder);
    static QString cloneTopicWithTool(QlModelTool &tool, const QString &topicid,
                                      const QString &tempFolder);

    // ---- Hooks (tests) ----
    static void setTextPrompt(TextPrompt prompt);
    // Asks through the prompt set, else the desktop's dialog; OK only while `valid` passes.
    static std::optional<QString> promptForText(const QString &title, const QString &message,
                                                const std::function<bool(const QString &)> &valid,
                                                const QString &initial = QString());
    void setJobRunners(JobRunner covers, JobRunner pictures);
    // A clock for dated titles and the history archive key (unset: the application's).
    static QDateTime now();

signals:
    void countsArrived();

private:
    friend class TopicGridSource;
    friend class TopicTableSource;
    friend class QlTopicCollectionViewCell;
    friend class QlTopicSelectTableViewCell;

    // The pane shows and no study board lies over it; when one does, its going away draws
    // the outdated pictures of the tiles shown.
    bool libraryInView();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void loadView();
    void registerObservers();
    QList<QVariantMap> fetchEntries(const QString &text) const;
    bool visibleNotes(const QString &topicid);
    void sortEntries(QList<QVariantMap> &entries, const QString &mainDocument) const;
    void reloadViews();
    void reloadGrid() override;
    void scheduleGridReload();
    void applyListMode() override;
    void updateCloudButton();
    void resetGrouping();
    void cancelDelayedCalls();
    void flushCounts();
    void postFrom(QObject *object, const QString &name, const QVariantMap &info = {});
    void openEntry(const QVariantMap &entry);
    void updateSpotLight();
    void renameShelfItem(const Notification &n);
    void studyDataUpdate(const Notification &n);
    void forgetFlags(const QString &topicid);
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;
    void finishCreation(const QString &topicid, bool deck);
    void copyNotesInto(const QString &topicid, bool announce);
    void toggleDictionary(const QString &topicid);
    void bindDeck(const QString &deckOrNotebook);
    void askMergeKeep(const QStringList &sources, const MergeResult &result,
                      std::function<void(const QString &)> done);
    QString tempStoreFolder() const;
    QlUIZizidozevuController *studyBoard() const;

    QlShelfHost *m_host;
    QString m_currentTopic;
    QStringList m_notes;
    QString m_importURL;
    bool m_exerciseMode = false;
    bool m_bindingMode = false;
    bool m_dictionaryMode = false;
    bool m_sendMode = false;
    bool m_cloudSettingMode = false;
    bool m_editing = false;
    bool m_loaded = false;
    bool m_needRefreshTextLinks = false;
    QString m_searchText;

    QList<QVariantMap> m_topicInfoList;
    QList<Section> m_books;
    QString m_lastBook;
    int m_lastTopicOff = 0;
    int m_lastTopicCount = 0;
    QSet<QString> m_selectTopics;
    QHash<QString, bool> m_topicFlagMap;
    QSet<QString> m_recount;                    // notebooks whose shown cards count again
    QSet<QString> m_outdatedPictures;           // notebooks changed since their picture was asked
    QPointer<QWidget> m_coveringBoard;          // the study board's view, watched for hiding

    QCache<QString, qint64> m_dueCache{256};
    QCache<QString, QImage> m_bookThumbCache{256};
    QCache<QString, QImage> m_boardThumbCache{256};
    QHash<QString, std::shared_ptr<SerialJob>> m_boardThumbWaitMap;
    QHash<QObject *, QList<std::shared_ptr<SerialJob>>> m_cellJobs;
    QSet<QObject *> m_coverPending;
    QHash<QString, QString> m_tagTexts;
    QStringList m_countBatch;
    int m_gridReloads = 0;
    JobRunner m_coverRunner, m_pictureRunner;
    bool m_runnersSet = false;

    QWidget *m_lineView = nullptr;
    // What an empty pane says: what the page holds and how to fill it.
    QLabel *m_empty = nullptr;
    QPushButton *m_tagsBtn = nullptr;
    QPushButton *m_createBtn = nullptr;
    QPushButton *m_editBtn = nullptr;
    QPushButton *m_allBtn = nullptr;
    QPushButton *m_cloudBtn = nullptr;
    QWidget *m_line = nullptr;
    QLineEdit *m_searchBar = nullptr;
    QWidget *m_headerStrip = nullptr;
    VirtualTableView *m_grid = nullptr;
    VirtualTableView *m_table = nullptr;
    std::unique_ptr<TopicGridSource> m_gridSource;
    std::unique_ptr<TopicTableSource> m_tableSource;
    // The covers' and pictures' queues while the window has not made its document pane.
    std::unique_ptr<SerialQueue> m_ownCoverQueue;
    std::unique_ptr<SerialQueue> m_ownPictureQueue;
    QPointer<DragListSelection> m_dragSelection; // a child of the grid
};

// Installs the window's notebooks pane as the document pane's notebook chooser.
void installNotebooksPane();
