// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The panes the library home shows until their own libraries exist: the documents pane and the
// notebooks pane (one object for notebooks and card decks) as plain lists of the library's
// items filtered by the window's tag and a name. Rows open their item; the edit mode selects several and
// reports them to the home's edit bar.

#include <app/QlPanes.h>

#include <QPointer>
#include <QString>
#include <QVariantList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QlShelfHost;

// What the home asks of the pane it shows, whichever library made it.
class LibraryPane
{
public:
    virtual ~LibraryPane() = default;
    virtual QString paneSearchText() const = 0;
    // The home's search field hands its text over.
    virtual void paneSearch(const QString &text) = 0;
    virtual bool paneEditing() const = 0;
    virtual void paneEdit() = 0;
    virtual QWidget *paneTagButton() const = 0;
};

class LibraryItemsPane : public QlUIViewController, public LibraryPane
{
    Q_OBJECT
public:
    enum Kind { DocumentsPane, NotebooksPane };
    LibraryItemsPane(Kind kind, QlShelfHost *host, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Lists the items whose name holds every word of the pane's search text and the given text.
    void loadTopics(const QString &text);
    void clear();
    bool isLoaded() const { return m_loaded; }
    // Card decks instead of notebooks (the notebooks pane).
    void setExerciseMode(bool on) { m_exerciseMode = on; }
    bool exerciseMode() const { return m_exerciseMode; }
    // The pane's own search text; a change lists again.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text) { m_searchText = text; }
    void searchTextDidChange(const QString &text);
    // The multi-selection mode; toggled by edit().
    bool isEditing() const { return m_editing; }
    void edit();
    bool hasPopover() const { return false; }
    void refreshTagButton(const QString &title);
    void refreshUI();
    // The rows shown (their texts).
    QStringList rowTexts() const;
    QListWidget *listView() const { return m_list; }
    QPushButton *tagButton() const { return m_tagsButton; }
    // Selects rows in edit mode (as clicks would) by their text.
    void selectRows(const QStringList &texts);

    QString paneSearchText() const override { return m_searchText; }
    void paneSearch(const QString &text) override
    {
        setSearchText(text);
        searchTextDidChange(text);
    }
    bool paneEditing() const override { return m_editing; }
    void paneEdit() override { edit(); }
    QWidget *paneTagButton() const override;

private:
    void open(QListWidgetItem *item);
    void reportSelection();
    QString documentOfNotebook(const QString &topicid) const;

    Kind m_kind;
    QlShelfHost *m_host;
    bool m_exerciseMode = false;
    bool m_editing = false;
    bool m_loaded = false;
    QString m_searchText;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_tagsButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_open = nullptr;
};
