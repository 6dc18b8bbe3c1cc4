// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The home notes pane: the notes of every notebook (or the cards of the decks, or the trashed
// notes) that match a search text, in an outline list that fetches 50 at a time. Hosted by the
// library home (which supplies the search field), the study board's notes browser (which gives
// a deck to copy ticked notes into) and the Trash (trash context, ticking). Main thread.

#include <app/QlPanes.h>

#include <QPointer>
#include <QString>
#include <QStringList>

class DigestTableView;
class QLineEdit;
class QPushButton;
struct Notification;

class QlUIHomeNotesController : public QlUIViewController
{
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 500;

    explicit QlUIHomeNotesController(QObject *parent = nullptr);
    ~QlUIHomeNotesController() override;

    QLineEdit *searchBar() const;
    DigestTableView *tableView() const;
    QPushButton *selectAllItem() const;
    QPushButton *copyToDeckItem() const;

    // The host supplies the search field (the library home).
    void setHideSearchBar(bool hide);
    bool hideSearchBar() const { return m_hideSearchBar; }
    // 0 documents, 1 notebooks, 2 decks, 3 trash.
    void setSearchContextIndex(int index);
    int searchContextIndex() const;
    // The deck "CopyToDeck" fills; ticking is on while one is given.
    void setDeckTopic(const QString &topicid);
    QString deckTopic() const { return m_deckTopic; }
    void setReviewMode(bool on);
    bool reviewMode() const { return m_reviewMode; }
    // Ticking (multiple selection while editing), as the Trash uses it.
    void setEditing(bool on);

    // Runs the search now.
    void loadNotes(const QString &text);
    // Schedules the search 0.5 s after the last change.
    void searchTextDidChange(const QString &text);
    QString searchText() const;
    // Runs a pending search at once.
    void search();
    // The ids of the result rows, in order.
    QStringList noteIds() const;
    int searchCount() const { return m_searchCount; }

    // Loads every result (on the worker while on screen), then ticks all or none.
    void selectAll();
    bool selectAllPending() const { return m_selectAllPending; }
    bool selectedAll() const;
    void importToDeck();
    void refreshCopyToDeck();
    void delaySetShortcut();
    // Before the pane is shown (review mode off, focus the remembered row).
    void willAppear();
    void layoutViews();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildView();
    void applyTheme();
    void onChangeSearchText(const Notification &n);
    void onUpdateSearchText(const Notification &n);
    void onShortcutRefresh(const Notification &n);
    void tableLoaded();
    void tickAll();
    // After a search with results: how to fold the list, until the user has pinched enough.
    void showPinchPrompt();
    // The name of this pane's pending request to open the first copied card.
    QString openCardCall() const;

    QPointer<QLineEdit> m_searchBar;
    QPointer<DigestTableView> m_table;
    QPointer<QPushButton> m_selectAll;
    QPointer<QPushButton> m_copyToDeck;
    QPointer<QWidget> m_toolbar;
    QString m_deckTopic;
    QString m_pendingText;
    bool m_hideSearchBar = false;
    bool m_reviewMode = false;
    bool m_loaded = false;
    bool m_selectAllPending = false;
    bool m_promptPending = false;
    int m_searchCount = 0;
    QObject *m_delays = nullptr;
};

// Makes the home notes pane the notes list of the study board's notes browser.
void installHomeNotesPane();
