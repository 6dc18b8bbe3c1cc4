// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's guidance panel: the way back to the library, the ways of working with the
// current notebook (reading, outline, mind map, flashcards, reading aloud, export), its
// documents with the row that adds one, and the searchable list of notebooks, published in
// batches at document boundaries so a large library never blocks the table. The table is a
// model over the panel's own rows: a notebook row is a place in its list, not an item of its
// own. Main thread only.

#include <board/QlUIZizidozevuController.h>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTreeView>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppPrompts;
class QLineEdit;
class QMenu;
class QlBookConfig;
class QlModelTool;
class QlTopic;
class QTimer;
class SerialJob;
struct Notification;

// What the panel asks of its study board; the default answers through the board it lives in.
class BookBoardHost
{
public:
    virtual ~BookBoardHost();
    virtual QString currTopic();
    virtual int displayMode();
    virtual void setDisplayMode(int mode);
    virtual void goRoot();
    virtual void dismissGuidance();
    // Kinds 1 to 5: outline, mind map, flashcards, reading aloud, export.
    virtual void runKind(int kind);
    // The notebook's document list for adding one, from `anchor`.
    virtual void popAddDocument(QWidget *anchor, const QString &topicid);
    virtual QString readerBookMd5();
    virtual bool speaking();
    // Review mode of the side notes, and the outline / mind-map switch (0 outline, 1 map).
    virtual bool sideNotesReviewing();
    virtual int notesSwitchSegment();
    virtual AppPrompts *prompts();
    // The side notes' note editor closes before a mode or document row acts.
    virtual void closeNoteEdit();
    // The board opens its guidance panel again `delayMs` later (the panel itself is cleared
    // when it closes, so the board keeps the call).
    virtual void popupGuidanceLater(int delayMs);
    // Where notebook thumbnails are drawn: the document pane's search queue. Null: nowhere.
    virtual std::shared_ptr<SerialJob> runThumbnailJob(std::function<void(const SerialJob &)> job);
    // The cloud sync's local records of a deleted notebook go with it.
    virtual void removeLocalCacheOfTopic(const QString &topicid);
    // A text dialog whose OK needs text: the text, or nothing when cancelled.
    virtual std::optional<QString> askText(const QString &title, const QString &message);

    // Set by the cloud sync at start-up; unset, the cloud cache is left and the log says so.
    using TopicCacheRemover = std::function<void(const QString &topicid)>;
    static TopicCacheRemover &topicCacheRemover();

    QPointer<QlUIZizidozevuController> board;
};

// A notebook row of the panel's list.
struct BoardTopicRow
{
    QString topicid;
    QString title;
    QString doc; // its document, in the form every row of that document shares
};

// A notebook list in the panel's order, with where each of its documents begins.
struct BoardTopicList
{
    QList<BoardTopicRow> rows;
    // Per row: it is of another document than the row before it (false for the first row).
    std::vector<bool> startsDocument;
};

class QlUIBookBoardView final : public QTreeView, public BookBoardPanel
{
    Q_OBJECT
public:
    explicit QlUIBookBoardView(std::shared_ptr<BookBoardHost> host = nullptr, QWidget *parent = nullptr);
    ~QlUIBookBoardView() override;

    // The board's panel interface.
    QWidget *panelView() override { return this; }
    void loadData(const QString &md5) override;
    void clearData() override;

    void refreshOnChange();
    int loadTopics(const QString &searchText);
    QString bookmd5() const { return m_bookmd5; }
    // What each row of the second section is: (row, kind).
    const QList<QPoint> &menuIndexList() const { return m_menuIndexList; }
    const QStringList &booksOfCurrentTopic() const { return m_books; }
    const QList<BoardTopicRow> &topicInfoList() const { return m_topicInfoList; }
    // Rows of the notebook list published so far, and the batches that published them.
    int publishedBatches() const { return m_batches; }
    bool isSectionCheck(int kind);
    QString getOpenBookOfTopic(const QString &topicid) const;
    static int bookIndexInTopic(const QString &md5, class QlTopic *topic);
    void didSelectRow(int section, int row);
    // Swipe delete of a notebook row; false when refused or cancelled.
    bool deleteTopicRow(int row);
    // The same, asked once the current event is done (from the row's menu, the Delete key or a
    // screen reader's action): the question is a dialog of its own.
    void deleteTopicRowLater(int row);
    // The menu of a notebook row (its Delete command); null for any other row.
    QMenu *topicRowMenu(const QModelIndex &index, QWidget *parent);
    QLineEdit *searchBar() const { return m_searchBar; }
    void searchTextChanged();
    void reloadTable();
    // Asks the title and makes a notebook of its own, opened at once.
    void createNewNotebook();
    // Room left below the rows for an on-screen keyboard while the search field is edited.
    int contentInsetBottom() const { return m_insetBottom; }
    void refreshContentInset();
    void searchBarDidBeginEditing();
    void searchBarDidEndEditing();
    // Notebook thumbnails: the cached picture of a notebook, whether one is being drawn, and
    // the picture a notebook row shows.
    QImage cachedThumbnail(const QString &topicid) const;
    bool thumbnailPending(const QString &topicid) const { return m_thumbWait.contains(topicid); }
    QImage rowThumbnail(int row) const;
    // Asks pictures for the notebook rows inside the viewport.
    void requestVisibleThumbnails();

private:
    // Publishes `list` in batches from the last one's end; not `whole`, it is the start of the
    // list from a short first read (in its final order), and the batches after the first come
    // from the whole list.
    // Published rows are moved out of `list`, which no one else holds.
    void loadTopicsObjects(const std::shared_ptr<BoardTopicList> &list, bool searchEdit, int generation, bool whole);
    void loadWholeTopicList(int generation);
    void post(const QString &name, const QVariantMap &info = {});
    void clearTopics();
    void saveMindMapThumbnail(const Notification &n);
    // The table's index of a published notebook row; invalid for any other.
    QModelIndex topicIndex(int row) const;
    void setRowPicture(int row, const QImage *image);
    void appendTopicRows();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Asks for the pictures of the rows on screen once the current event is done.
    void askVisibleThumbnails();

    void cancelBatches();
    QlTopic *currentTopicRecord(QlModelTool &tool);
    // A document's title; the document an opening loads is not looked up again while it loads.
    QString documentTitle(QlModelTool &tool, const QString &md5);

    friend class BoardRows;
    class BoardRows *m_rows = nullptr;
    QTimer *m_batchPause = nullptr;
    std::function<void()> m_nextBatch;
    // The settings record of the document loadData opens with, while it runs.
    QString m_openingMd5;
    QlBookConfig *m_openingConfig = nullptr;
    std::shared_ptr<BookBoardHost> m_host;
    QString m_bookmd5;
    QList<QPoint> m_menuIndexList;
    QStringList m_books;
    QList<BoardTopicRow> m_topicInfoList;
    int m_lastTopicOff = 0;
    int m_lastTopicCount = 0;
    // The header rows above the documents and the notebooks, kept from table to table, and the
    // notebooks' search field in the second.
    QPointer<QWidget> m_booksHeader;
    QPointer<QWidget> m_notebooksHeader;
    QPointer<QLineEdit> m_searchBar;
    QString m_searchText;
    bool m_searchBarEditing = false;
    bool m_searchBarEditing2 = false;
    int m_generation = 0;
    int m_batches = 0;
    // The moment and the search of the current load: the whole list after a short first read
    // sorts as it did.
    qint64 m_loadNow = 0;
    QString m_loadText;
    // Rows of the last whole read, so the next one makes room for them at once.
    qsizetype m_wholeRows = 0;
    bool m_loaded = false;
    bool m_searchBarEditing0 = false;
    int m_insetBottom = 0;
    std::unique_ptr<QCache<QString, QImage>> m_thumbCache;
    QHash<QString, std::shared_ptr<SerialJob>> m_thumbWait;
    // The first notebook row's place in the table, so rows are found without walking the headers.
    int m_topicItemOffset = -1;
    // Notebook rows in the table, and the search they came from.
    int m_shownTopicRows = 0;
    int m_shownGeneration = -1;
    QString m_background;
    // The last look for pictures found rows below the viewport's bottom.
    bool m_viewportFilled = false;
};
