// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The library home of a window: what it shows while no notebook is open. A content panel shows
// one library pane at a time, chosen by the home index (1 documents, 2 notebooks, 3 card decks),
// with a strip of home buttons, a search by name or by content, a floating edit bar for a
// multi-selection, and the window-wide jobs the home carries (backup, routing of activities,
// keyboard commands). The start-up upkeep runs once per process, after the first items show.
// Main thread only.

#include "LibraryPanes.h"
#include "QlUIHomeNotesController.h"
#include "ShelfLayout.h"

#include <app/HostDragDrop.h>
#include <app/QlPanes.h>
#include <studytools/FlashcardsSettingController.h>

#include <functional>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Button;
class DesktopSearchProvider;
class QlBook;
class QlUIPopoverController;
class ViewController;
class QlUIMenuController;
namespace homemenus {
struct Row;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QlShelfHost;
class QlUITopicSelectController;
class QlUITopicSwitchController;
struct Notification;
struct QlUserActivity;
namespace librarybackup {
struct Outcome;
}

class QlUIBookShelfViewController final : public QlUIViewController, public QlDropTarget
{
    Q_OBJECT
public:
    explicit QlUIBookShelfViewController(QlShelfHost *host, QObject *parent = nullptr);
    ~QlUIBookShelfViewController() override;

    // --- Panes ---
    // The documents pane, made the first time it is asked for: the library shows it only on
    // its first tab, and a start that shows another does not make it.
    QlUITopicSwitchController *fBooksController() const;
    QlUITopicSwitchController *madeBooksController() const { return m_books; }
    class QlUITopicStreamController *fProjectsController() const { return m_projects; }
    QlUITopicSelectController *fTopicsController() const { return m_topics; }
    QlUIHomeNotesController *notesSearchController() const { return m_notesList; }
    FlashcardsSettingController *notesSearchSettingController() const { return m_filterPanel; }

    // --- Home index ---
    // Draws the home buttons' glyph pictures on the calling thread, for the first window to find
    // drawn (see WidgetImages::prepareGlyphTemplates). Once the fonts can be read.
    static void prepareHomeIcons();
    int currentHomeIndex() const { return m_currentHomeIndex; }
    // Switches to an index as if the user chose it (values outside 1 to 3 become 0 or 4).
    void selectIndex(int index);
    // Selects the hidden index table's row of an index without switching anything.
    shelf::IndexPath updateIndex(int index);
    shelf::IndexPath selectedIndexPath() const { return m_selectedRow; }
    // Shows and loads the pane of the current index.
    void reloadTopics();
    // Re-applies colours and frames, then reloads the pane at once or 0.05 s later.
    void refreshHome(bool reloadNow);
    void refreshHome() { refreshHome(false); }
    // Start-up work each time the view is about to appear; the upkeep once per process.
    void delayInit();
    void clearTopics();
    void loadTopics();
    void didReceiveMemoryWarning();
    // Whether the library shows (the study board's view is hidden).
    bool libraryShowing() const;

    // --- Keyboard commands ---
    bool canProcessKeyDown(const QString &input, int flags, bool *checked);
    void keyDown(const QString &input, int flags);

    // --- Layout ---
    // The compact layout (buttons along the bottom); the regular one otherwise.
    void setCompactLayout(bool on);
    bool compactLayout() const { return m_compact; }
    void viewWillLayoutSubviews();
    QWidget *contentPanel() const { return m_panel; }
    QWidget *panelShadow() const { return m_shadow; }
    Button *homeButton(int index) const;
    Button *searchButton() const { return m_searchBtn; }
    Button *moreButton() const { return m_moreBtn; }
    Button *helpButton() const { return m_helpBtn; }

    // --- Search ---
    void search();
    void closeSearch();
    bool searchOpen() const { return m_searchOpen; }
    // 0 by name, 1 by content.
    int searchMethod() const { return m_searchMethod; }
    void setSearchMethod(int method); // as a press on the switch
    void searchMethodSwitch();
    void searchTextDidChange(const QString &text);
    void searchEditingEnded();
    void startNoteSearch();
    void endNoteSearch();
    QLineEdit *searchBar() const { return m_searchBar; }
    QWidget *searchStrip() const { return m_searchStrip; }
    QPushButton *searchSwitchButton(int segment) const;

    // --- Edit bar ---
    QWidget *floatEditBar() const { return m_editBar; }
    QPushButton *editButton(shelf::EditButton which) const { return m_editButtons.value(int(which)); }
    QPushButton *editBarCloseButton() const { return m_closeBtn; }
    QVariantList selItems() const { return m_selItems; }

    // --- Actions on the selected items ---
    // Documents of the selection in order: documents themselves and the supported files below
    // each selected folder that have a record.
    QList<QlBook *> selectedBooks() const;
    void studyItem();
    void uploadItem();
    void moveItem(QWidget *sender);
    void categoryItem(QWidget *sender);
    void mergeItem();
    void renameItem();
    // Asks, then deletes: documents with their files, folders inside the study folder,
    // notebooks into the Trash.
    void deleteItem();
    void deleteSelection();
    bool isBooksSynced() const;
    // The library screens.
    void trashClick();
    void archiveClick();
    void bindClick();
    void cloudClick();
    // The home's one popover (menus, the folder chooser).
    QlUIPopoverController *popover() const;
    void removePopover();

    // --- Backups ---
    // The folder backups are written in before the user places them: the home's own, inside
    // the process's private temporary folder.
    static QString backupWorkFolder();
    QString restoreFileName() const { return m_restoreFileName; }

    // --- Navigation and activities ---
    void goBook() { selectIndex(shelf::Documents); }
    void goNoteBook() { selectIndex(shelf::Notebooks); }
    void goDeck() { selectIndex(shelf::Decks); }
    void closeFloatBar();
    // Opens what an activity names; answers as the routing rules say.
    bool continueUserActivity(const QlUserActivity &activity);

    // --- Drops and media removal ---
    // The shown pane's drop handling (its folders, notebook cells …), given by the pane's
    // library; it is asked first. The home itself takes local files dragged in (not documents
    // dragged inside the application) and hands them to the application to open.
    void setPaneDropTarget(QlDropTarget *target) { m_paneDrop = target; }
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    // Queues media that newer sketches, cuts and clips replaced, for removal at the next start
    // (one queue for every window of the process).
    void removeMedias(const QStringList &hashes);
    // Removes the media an earlier run queued, on the start-up task manager.
    static void delayRemoveMedias();

    // --- What the root asks ---
    void refreshTagButton(const QString &title);
    QWidget *tagsButton() const;
    bool offersPage(const QString &command) const;
    void openPage(const QString &command);
    // The user guide note opens (imported again first when it was deleted or hidden); true
    // once the request is under way.
    bool hasUserGuide() const { return true; }
    bool goUserGuide();

    // --- One-time data upgrades ---
    // The merged-notes repair and the coordinates upgrade (asked first) run once at start
    // unless done; the stroke conversion (mode 0 current, 1 older encoding) and the media
    // relocation (mode 0 out of the rows, else back) on request.
    void fixDataBug();
    void upgradeCoordsData();
    void upgradeSketchDataFromMode(int mode);
    void upgradeMediaDataFromMode(int mode);

    // --- More menu and help ---
    void more();
    void menuClick();
    void helpDesk();
    void extensionsClick();
    // The add-on manager the add-on subsystem shows; without one the screen is not available.
    static void setExtensionsScreen(std::function<void(QlUIBookShelfViewController *)> screen);
    void goWebTutorials();
    void ratingClick();
    void goSupport();
    void goSettings();
    void migrate();
    void autoMigrate();
    void notebookMigrate();

    // The start-up upkeep has been scheduled in this process (tests reset it).
    static bool upkeepScheduled();
    static void resetUpkeep();
    // Brings the desktop search index of tags and notes up to date on the start-up task
    // manager, when the setting allows it.
    static void refreshBookTagSpotLight();
    // The desktop's search provider of the process, put on the session bus once; its results
    // open in the first window's home.
    static DesktopSearchProvider *installDesktopSearch();
    // Indexes every note of one notebook (one just imported), when the setting allows it.
    void refreshSpotLightOfTopic(const QString &topicid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the projects pane over the documents pane while that one is shown.
    void placeProjects(bool reload);
    // A library pane's background and hint colours of the theme.
    void styleLibraryPane(QWidget *pane);
    void viewDidLoad();
    void registerObservers();
    void buildButtons(QWidget *view);
    void buildSearchStrip(QWidget *view);
    void buildEditBar(QWidget *view);
    void didSelectIndexPath(const shelf::IndexPath &path);
    void layoutHomeButtons();
    void styleEditButtons();
    // What the side buttons' pictures and titles are drawn from.
    struct ButtonLooksInputs
    {
        bool compact = false;
        QList<QSize> sizes;
        QList<QRgb> colors;
        QFont font;
        QStringList titles; // of the books, notebooks and decks buttons
        bool operator==(const ButtonLooksInputs &) const = default;
    };
    ButtonLooksInputs buttonLooksInputs() const;
    bool ownWindow(const Notification &n) const;
    void onSwitchBar(const Notification &n);
    void onUpdateSelection(const Notification &n);
    void onChangeSearchText(const Notification &n);
    void onUpdateSearchText(const Notification &n);
    void handTextToPane(const QString &text);
    void applyPlaceholder();
    void rememberSearchText();
    void scheduleUpkeep();
    void hashtagSearch(const QString &text, int index);
    // The home's content search with the text, on the pane of `index` (-1: the pane shown).
    void showHomeSearch(const QString &text, int index);
    LibraryPane *shownPane() const;
    void backupAllData(const Notification &n);
    void finishBackupAllData(const librarybackup::Outcome &outcome);
    void backupDB(const Notification &n);
    void restoreDB(const Notification &n);
    void notAvailable(const QString &what);
    void registerMenuCommands();
    QlUIMenuController *showMenu(const QList<homemenus::Row> &rows, const QString &title,
                                 QWidget *anchor, int extraHeight);
    void openHelpPage(const QString &page, const QString &what);
    void registerUpgradeObservers();
    static void addLiveHome(QlUIBookShelfViewController *home);
    void scheduleDataUpgrades();
    // Gives cards an earlier build took out of review their next review back, once per store.
    void restoreReviews();
    void showUpgradeProgress(int percent);
    void hideUpgradeProgress();
    QlUIPopoverController *createPopover(ViewController *content);
    void presentPopover(QlUIPopoverController *popover, QWidget *sender);

    static bool s_upkeepScheduled;
    QlShelfHost *m_host;
    QlDropTarget *m_paneDrop = nullptr;
    QlUITopicSwitchController *m_books = nullptr; // made by fBooksController()
    // Stream mode only.
    class QlUITopicStreamController *m_projects = nullptr;
    QlUITopicSelectController *m_topics = nullptr;
    QPointer<QlUIHomeNotesController> m_notesList;
    QPointer<FlashcardsSettingController> m_filterPanel;
    QPointer<QlUIPopoverController> m_popover;

    int m_currentHomeIndex = 0;
    shelf::IndexPath m_selectedRow;
    bool m_compact = false;
    // Those the side buttons were last drawn from: the home draws them again only when they change.
    ButtonLooksInputs m_buttonLooks;
    bool m_searchOpen = false;
    int m_searchMethod = 0;
    QVariantList m_selItems;
    QString m_restoreFileName;
    bool m_restoreFromMigration = false;

    QWidget *m_panel = nullptr;
    QWidget *m_shadow = nullptr;
    Button *m_booksBtn = nullptr;
    Button *m_mapsBtn = nullptr;
    Button *m_decksBtn = nullptr;
    Button *m_searchBtn = nullptr;
    Button *m_moreBtn = nullptr;
    Button *m_helpBtn = nullptr;
    QWidget *m_searchStrip = nullptr;
    QLineEdit *m_searchBar = nullptr;
    QPushButton *m_switch[2] = {nullptr, nullptr};
    QWidget *m_editBar = nullptr;
    QHash<int, QPushButton *> m_editButtons;
    QPushButton *m_closeBtn = nullptr;
};
