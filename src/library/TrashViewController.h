// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The Trash and the History Archive: trashed notebooks, decks and notes ("DELETED_" ids) or
// the dated history copies ("BACKUP$<id>$<key>") of notebooks, one section at a time, ticked
// and recovered, restored or deleted for good. The Trash's first section is the home notes
// pane in its trash context. Shown in a 600 × 600 window-modal dialog. Main thread; a restore
// and the emptying of the whole Trash run on the fast worker with its own context.

#include <app/QlPanes.h>
#include <platform/ui/ViewController.h>

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QlModelTool;
class QlUIHomeNotesController;

class TrashViewController final : public ViewController
{
    Q_OBJECT
public:
    enum class Section { None, CardsNotes, DocNote, Notebook, CardDeck };

    explicit TrashViewController(bool archiveMode, QObject *parent = nullptr);
    ~TrashViewController() override;

    // The dialog over `window`, holding a new screen; deleted when closed.
    static TrashViewController *present(QWidget *window, bool archiveMode);

    bool archiveMode() const { return m_archiveMode; }
    // The section keys by index for the mode.
    static QStringList sectionKeys(bool archiveMode);
    // Where a listing item belongs (visible note, real note, deck owner).
    static Section sectionOf(QlModelTool &tool, const QVariantMap &item);
    // The items of a notebook section, sorted as the mode says.
    static QList<QVariantMap> listSection(QlModelTool &tool, bool archiveMode, Section section);

    int sectionIndex() const { return m_index; }
    Section currentSection() const;
    void setSectionIndex(int index);
    // Rebuilds the current section (after every change too).
    void trashViewModeChanged();
    const QList<QVariantMap> &deletedTopics() const { return m_deletedTopics; }
    const QSet<QString> &selTopics() const { return m_selTopics; }
    void setTicked(const QString &topicid, bool on);
    QlUIHomeNotesController *notesController() const;
    QTreeWidget *tableView() const;
    QTabBar *segControl() const;
    QAction *action(const QString &title) const;
    void refreshCommands();
    // The words shown in place of an empty list; nullptr before the view is made.
    QLabel *emptyNotice() const;

    // Toolbar commands.
    void open();
    void recover();
    void deleteForever();
    void empty();
    // Restores a history copy over the live notebook (on the fast worker when there is one;
    // `done` runs on the main thread afterwards).
    void restoreTopic(const QString &topicid, const QString &key, std::function<void()> done = {});
    // The work of a restore, in the calling thread's context of `tool`.
    static void restoreTopicWork(QlModelTool &tool, const QString &topicid, const QString &key,
                                 const QDateTime &now);
    // Asks, then empties the whole Trash (or Archive) on the fast worker and reports.
    static void emptyAll(bool archiveMode, std::shared_ptr<QlModelTool> tool,
                         std::function<void(int notebooks, int notes)> reported = {});
    // The work of emptying, in the calling thread's context: {notebooks, notes} removed.
    static QPair<int, int> emptyAllWork(QlModelTool &tool, bool archiveMode);
    // Deletes the trashed notes of the Trash's notes section for good, by the note rules.
    static int deleteTrashedNotes(QlModelTool &tool, const QStringList &noteids);
    // Ids of every trashed single note (of a live notebook, or of none).
    static QStringList trashedNoteIds(QlModelTool &tool);
    // Deletes a trashed notebook or a history copy's notes for good.
    static void deleteTopicForGood(QlModelTool &tool, const QString &topicid, bool archiveMode);

    void dismissModalViewController();

    // The study board the screen returns to the library and opens notebooks in; none: the
    // board of the screen's window.
    void setStudyBoard(QlStudyBoard *board) { m_board = board; }
    QlStudyBoard *studyBoard() const;

    // The alerts' answerer (tests); none: the window's prompts.
    static void setPrompts(std::shared_ptr<class AppPrompts> prompts);
    static class AppPrompts *prompts();

protected:
    void loadView() override;

private:
    void reloadTable();
    void updateEmptyNotice();
    void post(const QString &name, const QVariantMap &info = {});
    // Tells the library panes that the live notebook `topicid` gained or changed notes.
    void notebookChanged(const QString &topicid);
    int ask(const QString &message, const QStringList &buttons, const QString &title = {});

    bool m_archiveMode;
    int m_index = 0;
    QList<QVariantMap> m_deletedTopics;
    QSet<QString> m_selTopics;
    QPointer<QTabBar> m_seg;
    QPointer<QTreeWidget> m_table;
    QPointer<QLabel> m_emptyNotice;
    QPointer<QLabel> m_notesNotice;
    QPointer<QToolBar> m_toolbar;
    QPointer<QlUIHomeNotesController> m_notes;
    bool m_reloading = false;
    QPointer<QlStudyBoard> m_board;
};
