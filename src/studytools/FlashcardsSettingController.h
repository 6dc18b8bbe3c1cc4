// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The card filter panel: selectable rows in sections (due today, score, flagged, hashtags,
// documents of the notebook, highlight colours) that narrow a card review or a note search.
// Each change writes the filter text (ReviewFilterWords) and hands it on: during a card
// review of a notebook it becomes the study board's focus filter ("SEARCH:" + text) and a
// review shortcut 5 s after the last change; elsewhere it is posted to the host as
// "ChangeSearchText". Hosts read a text back into the rows with updateFromText(); the words
// of that text the panel does not own stay in front of its own. Main thread only.

#include "ReviewFilterWords.h"

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include <QListWidget>
#include <QPushButton>

// What the panel reads from and does to its window: the study board, the notebook pane and
// the notebooks. Tests give their own.
class FilterPanelContext
{
public:
    virtual ~FilterPanelContext() = default;
    virtual bool boardVisible() const = 0;
    virtual int studyMode() const = 0;
    virtual void setTopicFocusNoteId(const QString &filter) = 0; // empty: none
    virtual int dueCount() const { return 0; }
    virtual bool speaking() const { return false; }
    virtual bool topicExists(const QString &topicid) const = 0;
    virtual QString topicTitle(const QString &topicid) const = 0;
    virtual QString topicHashtags(const QString &topicid) const = 0;
    virtual QString deckText(const QString &topicid) const = 0;
    // The notebook's documents: its main document, then its list, up to the first empty one.
    virtual QStringList documents(const QString &topicid) const = 0;
    virtual QString documentTitle(const QString &bookmd5) const = 0;
    virtual bool documentHasNotes(const QString &topicid, const QString &bookmd5) const = 0;
    virtual QStringList appHashtags() const = 0;
    // The study buttons, on the window's notebook pane.
    virtual void study() {}
    virtual void review() {}
    virtual void speech() {}
    virtual void repetition() {}
    // A usage event of the panel's, sent through the window's shell.
    virtual void usageEvent(const QString &name) { Q_UNUSED(name) }
};

// The context of the window `anchor` is in (the active window's when it is in none).
std::unique_ptr<FilterPanelContext> makeWindowFilterContext(QWidget *anchor);

class FlashcardsSettingController : public ViewController
{
    Q_OBJECT
public:
    explicit FlashcardsSettingController(std::unique_ptr<FilterPanelContext> context,
                                         QObject *parent = nullptr);
    ~FlashcardsSettingController() override;

    QString currTopic() const { return m_currTopic; }
    void setCurrTopic(const QString &topicid);
    bool searchBookMarkMode() const { return m_searchBookMarkMode; }
    void setSearchBookMarkMode(bool on);

    QStringList hashtagList() const { return m_hashtagList; }
    QStringList bookmd5List() const { return m_bookmd5List; }

    // Selects the rows a filter text names; sends nothing.
    void updateFromText(const QString &text);
    // The filter state.
    const reviewfilter::Picks &picks() const { return m_picks; }
    // Toggles one row as a click does (nothing for a row that cannot be selected).
    void toggleRow(int section, int row);
    bool canSelect(int section, int row) const;

    bool hasReviewFilter() const;
    bool hasBookFilter() const;
    // The panel's content height: headers and rows.
    double height() const;
    double headerHeight(int section) const;
    double rowHeight(int section, int row) const;
    int rowCount(int section) const;

    // Writes and hands on the filter text (a row was toggled).
    void updateSearch();
    // The review shortcut, 5 s after the last change during a review.
    void delayRefreshShortcut();

    // The last composed text during a review, trimmed; and its notebook.
    QString cardSearch() const { return m_cardSearch; }
    QString cardSearchTopic() const { return m_cardSearchTopic; }

    QListWidget *tableView() const { return m_table; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void reloadTable();
    void syncSelection();
    void applyLayout();
    QString rowText(int section, int row) const;

    std::unique_ptr<FilterPanelContext> m_context;
    QString m_currTopic;
    bool m_searchBookMarkMode = false;
    QStringList m_hashtagList;
    QStringList m_bookmd5List;
    QStringList m_keptWords;
    reviewfilter::Picks m_picks;
    QString m_cardSearch;
    QString m_cardSearchTopic;
    bool m_reloading = false;

    QPointer<QListWidget> m_table;
    QPointer<QPushButton> m_studyBtn;
    QPointer<QPushButton> m_reviewBtn;
    QPointer<QPushButton> m_streamBtn;
    QPointer<QPushButton> m_repetitionBtn;
    QPointer<QWidget> m_lineView;
};
