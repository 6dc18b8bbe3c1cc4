// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The documents of the notebook shown in the study view, in one table popover of the window:
// the main document (section 0), the further documents (section 1) and, while the user manages
// the list or rebinds a lost document, the library's documents that have notebooks (section 2).
// Selecting a row opens that document in the notebook; in management mode rows are added,
// removed, reordered (internal drag through the model's moveRows) and rebound.
//
// The window's document pane and study board are reached through BookSwitchHost, so the table
// can be driven in tests without a window. Everything runs on the main thread except the note
// count of a row, which runs on the fast task manager and returns to the main thread.

#include <board/DocumentPaneParts.h>

#include <QHash>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeView>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class AppPrompts;
class AsyncTaskManager;
class BadgeView;
class QAbstractItemModel;
class QLabel;
class QModelIndex;
class QPushButton;
class QlModelTool;
class QlTopic;
class QlUIBookSwitchController;
class QlUIPopoverController;
class QlUndoManager;

// What the switcher asks of its window. The default answers through the window's document
// pane and study board; tests give their own.
class BookSwitchHost
{
public:
    virtual ~BookSwitchHost();
    virtual bool notesEditable();
    // Identity of the reader's current document (empty: none open).
    virtual QString readerBookMd5();
    virtual void saveBookViewStatus();
    virtual void closeHighlightEdit();
    virtual int bookViewCount();
    // 1 … 3 document views.
    virtual void setBookViewCount(int count);
    virtual double tabMinWidth();
    virtual void setTabMinWidth(double width);
    // The board after a rebinding: unless it shows `topicid` in its kind, back to the library;
    // then its kind becomes the notebook's.
    virtual void boardShowsNotebook(const QString &topicid);
    virtual void importFromFiles();
    // The notebook the reader shows.
    virtual QString readerTopicId();
    // Opening a notebook's mind map: the board back to its root in the notes kind, then, a
    // second later, a board showing the document alone shows the notes beside it.
    virtual void boardGoToNotes();
    virtual void boardShowNotesBeside();
    virtual AppPrompts *prompts();
    virtual QlUndoManager *undoManager();
    virtual AsyncTaskManager *countQueue();
    // The study folder holding the library's files.
    virtual QString studyPath();

    QPointer<QWidget> window;
};

// A document row: thumbnail, number badge, title, count badge, the edit button (remove, add or
// choose) and the bind button.
class QlUIBookSwitchCell final : public QWidget
{
    Q_OBJECT
public:
    explicit QlUIBookSwitchCell(QlUIBookSwitchController *controller, QWidget *parent = nullptr);
    ~QlUIBookSwitchCell() override;

    int section = 0;
    QString bookmd5;
    QPointer<QlUIBookSwitchController> controller;

    QPushButton *editBtn() const { return m_edit; }
    QPushButton *bindBtn() const { return m_bind; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *imageView() const { return m_image; }
    BadgeView *numLabel() const { return m_num; }
    BadgeView *countLabel() const { return m_count; }
    void setNumLabel(BadgeView *badge);
    void setCountLabel(BadgeView *badge);

    void editBtnClicked();
    void bindBtnClicked();
    // Opens the notebook's main document (after a removal).
    void delayOpenMainBook();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCell();

    QLabel *m_image = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_bind = nullptr;
    BadgeView *m_num = nullptr;
    BadgeView *m_count = nullptr;
};

// A section header whose listed controls get the clicks first, even outside its bounds.
class BookSwitchHeaderView final : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    QList<QWidget *> buttons;
    // The listed control under `pos` (header coordinates), else nullptr.
    QWidget *hitButton(const QPoint &pos) const;
};

class QlUIBookSwitchController final : public DocumentSwitchList
{
    Q_OBJECT
public:
    explicit QlUIBookSwitchController(std::shared_ptr<BookSwitchHost> host = nullptr,
                                      QObject *parent = nullptr);
    ~QlUIBookSwitchController() override;

    // The document pane's interface.
    void configure(const QString &topicid, bool switchMode) override;
    int documentCount() const override;
    void edit() override;
    void reconnect(const QString &md5) override;
    void configureInMenu(const QString &topicid) override;

    // State (the host sets these before presenting).
    QString currentTopic() const { return m_currentTopic; }
    void setCurrentTopic(const QString &topicid);
    QlTopic *topic() const;
    void setSwitchMode(bool on) { m_switchMode = on; }
    bool switchMode() const { return m_switchMode; }
    void setNoEditMode(bool on) { m_noEditMode = on; }
    void setSearchText(const QString &text) { m_searchText = text; }
    QString searchText() const { return m_searchText; }
    bool editMode() const { return m_editMode; }
    bool reconnectMode() const { return m_reconnectMode; }
    QString reconnectTitle() const { return m_reconnectTitle; }
    QString reconnectSourceBookmd5() const { return m_reconnectSource; }
    bool showBreak() const { return m_showBreak; }
    const QStringList &refBookList() const { return m_refBookList; }
    // The library list's documents (section 2), one row each.
    const QStringList &libraryBooks() const { return m_books; }
    const QSet<QString> &deltaBooks() const { return m_deltaBooks; }
    const QSet<QString> &bookMd5CheckSet() const { return m_checkSet; }
    QString openingbookmd5() const { return m_openingBook; }
    void setOpeningbookmd5(const QString &md5) { m_openingBook = md5; }
    BookSwitchHost *host() const { return m_host.get(); }
    std::shared_ptr<QlModelTool> tool() const;

    // Loading.
    void refresh();
    void reset();
    void loadTopics(const QString &searchText);
    void reloadData();

    // Table shape.
    int numberOfSections() const;
    int numberOfRows(int section) const;
    // 30 or 0 (a hidden row); remembered for the numbering.
    int heightForRow(int section, int row);
    int heightForHeader(int section) const;
    int bookIndexFromIndexPath(int section, int row) const;
    // The row's document (empty for none).
    QString bookAt(int section, int row) const;
    bool reordering() const { return m_reordering; }
    void reorder();
    void doneReorder();
    // Moving a row while reordering; false when refused or nothing moved.
    bool moveRow(int fromSection, int fromRow, int toSection, int toRow);
    void didSelectRow(int section, int row);
    // The row widget of one of the notebook's own document rows (sections 0 and 1; nullptr
    // otherwise). The library's rows paint themselves and have none.
    QlUIBookSwitchCell *cellAt(int section, int row) const;
    // A library row (section 2): its row for a document (-1 when not listed), its title, whether
    // it is the open document, and its one control (adding, or rebinding while rebinding): the
    // control's accessible name (empty when the row shows none) and pressing it.
    int libraryRowOf(const QString &md5) const;
    QString libraryRowTitle(int row) const;
    bool isOpenDocument(const QString &md5) const;
    QString libraryControlName(int row) const;
    void pressLibraryControl(int row);
    // The row's thumbnail as painted, made once per load of the table.
    QPixmap libraryThumbnail(const QString &md5) const;
    BookSwitchHeaderView *headerAt(int section) const;
    QTreeView *tableView() const { return m_table; }
    QLineEdit *searchBar() const { return m_searchBar; }
    int cachedCount(const QString &md5) const { return m_noteCountMap.value(md5, -1); }

    // Header controls.
    void toggleShowBreak();
    void multiViewChange(int segment);
    void tabWidthChanged(double value);
    // The search field's text changed; applied 1.0 s after the last change.
    void searchTextChanged(const QString &text);
    void applySearch();

    // Rebinding.
    void setReconnectMode(bool on);
    void cancel();
    void bindRow(const QString &md5, const QString &title);
    // The warning before rebinding to `md5`; true when confirmed and replaced.
    bool confirmReplace(const QString &md5);
    void replaceWith(const QString &md5);

    // Adding, the import menu and removing.
    void addBook(const QString &md5, QWidget *row);
    void import(QWidget *sender);
    void importFromFiles();
    void importFromWebPages();
    // The remove button of a reference row.
    void removeBook(const QString &md5, QlUIBookSwitchCell *row);
    void delayOpenBook();

    // The appearance hooks (also run by containers).
    void willAppear();
    void willDisappear();

    // "Keep"/"NoKeep" and the detached identity of a removed document.
    static QString breakIdentity(const QString &md5) { return QStringLiteral("BREAK_") + md5; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    friend class QlUIBookSwitchCell;
    void post(const QString &name, const QVariantMap &info = {}, QObject *object = nullptr);
    void setTitleForMode();
    void updateRightBarItem();
    void loadTopicsObjects(const QStringList &docs);
    void fillCell(QlUIBookSwitchCell *cell, int section, int row);
    QlUIBookSwitchCell *makeCell(int section, int row);
    void dropSearchBar();
    void requestCount(const QString &md5);
    QWidget *makeHeader(int section);
    QString headerKey(int section, int height, int width);
    void showSearchField(QLineEdit *field);
    bool mainRowVisible(bool showMissing);
    void rebuildTable();
    void detach(const QString &md5, QObject *row);
    void removeMissing(const QString &md5, bool keep, QObject *row);
    void finishRemoval(const QString &md5, QObject *row);
    bool showMissing() const { return m_showBreak && m_editMode && !m_reconnectMode; }

    std::shared_ptr<BookSwitchHost> m_host;
    QString m_currentTopic;
    QStringList m_refBookList;
    QStringList m_books;
    mutable QHash<QString, int> m_libraryRows;
    mutable QHash<QString, QPixmap> m_libraryThumbs;
    QString m_lastBook;
    QString m_searchText;
    QPointer<QLineEdit> m_searchBar;
    // The section headers, kept from table to table while what they show stays the same, and
    // what each was made from.
    QPointer<BookSwitchHeaderView> m_headers[3];
    QString m_headerKeys[3];
    bool m_searchBarEditing = false;
    bool m_searchBarEditing0 = false;
    bool m_showBreak = false;
    bool m_editMode = false;
    bool m_reconnectMode = false;
    QString m_reconnectTitle;
    QString m_reconnectSource;
    bool m_switchMode = false;
    bool m_noEditMode = false;
    QString m_openingBook;
    QSet<QString> m_deltaBooks;
    QSet<QString> m_checkSet;
    QHash<QString, int> m_noteCountMap;
    QHash<QPair<int, int>, int> m_heightCache;
    QPointer<QlUIPopoverController> m_popover;
    QPointer<QWidget> m_popoverSender;
    bool m_viewAppeared = false;
    bool m_lockReload = false;
    bool m_reordering = false;
    int m_lastTopicCount = 0;
    int m_lastTopicOff = 0;
    QPointer<QTreeView> m_table;
    QAbstractItemModel *m_model = nullptr;
    QAction *m_importAction = nullptr;
    QAction *m_cancelAction = nullptr;
    std::unique_ptr<AsyncTaskManager> m_ownCountQueue;
};

// Installs the study switchers' makers into the document pane (start-up, main thread).
void installStudySwitchers();
