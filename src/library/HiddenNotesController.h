// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The hidden notes of the study board's notebook in an outline list: searched, filtered
// through the card filter panel, ticked and shown again in the notebook ("Unhide" posts
// "SendNoteToMap" {"notes"} for the window's reader). Opens in ticking mode. Main thread.

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>

class DigestTableView;
class QLineEdit;
class QPushButton;
class QTimer;

class HiddenNotesController final : public ViewController
{
    Q_OBJECT
public:
    explicit HiddenNotesController(const QString &topicid, QObject *parent = nullptr);
    ~HiddenNotesController() override;

    // The dialog over `parent` for the notebook; deleted when closed.
    static HiddenNotesController *present(QWidget *parent, const QString &topicid);

    DigestTableView *hiddenContentsView();
    QLineEdit *searchBar();
    QPushButton *unhideButton();
    QPushButton *allButton();

    void loadNotes(const QString &text);
    void searchTextDidChange(const QString &text);
    void selAll();
    void snippet();
    void filter();
    void unhide();
    void edit();
    void refreshUnhideButton();
    void willAppear();

protected:
    void loadView() override;

private:
    QString m_topicid;
    QPointer<DigestTableView> m_list;
    QPointer<QLineEdit> m_searchBar;
    QPointer<QPushButton> m_filterButton;
    QPointer<QPushButton> m_allBtn;
    QPointer<QPushButton> m_snippetBtn;
    QPointer<QPushButton> m_unhide;
    QPointer<QTimer> m_timer;
    QString m_pending;
};
