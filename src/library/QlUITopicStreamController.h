// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The projects pane of stream mode: the project packages and plain folders of the current
// documents folder (or, with a search text, every package whose title matches), led by a
// create tile, as a grid or a list. Selecting a package posts "OpenStudySet" for the window,
// a folder enters it, the create tile asks for a name and makes a new package. Each item's
// menu moves, shows the package's contents, renames and deletes (asking whenever files or a
// project would be lost). It takes the documents pane's place in the library home while
// stream mode is on. Main thread.

#include "LibraryPanes.h"

#include <app/QlPanes.h>

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QlShelfHost;
class QlUIPopoverController;
class ViewController;

class QlUITopicStreamController final : public QlUIViewController, public LibraryPane
{
    Q_OBJECT
public:
    explicit QlUITopicStreamController(QlShelfHost *host, QObject *parent = nullptr);
    ~QlUITopicStreamController() override;

    // ---- LibraryPane (the home) ----
    QString paneSearchText() const override { return m_searchText; }
    void paneSearch(const QString &text) override { searchTextDidChange(text); }
    bool paneEditing() const override { return m_editing; }
    void paneEdit() override { edit(); }
    QWidget *paneTagButton() const override { return nullptr; }

    // ---- Loading ----
    void loadTopics(const QString &text);
    void searchTextDidChange(const QString &text);
    void clear();
    // Items: ".." is the create tile; the others are paths relative to the documents folder.
    QStringList dirs() const { return m_dirs; }
    int itemCount() const { return int(m_dirs.size()); }
    QString itemTitle(int item) const;
    bool isPackageItem(int item) const;
    QListWidget *collectionView() const { return m_grid; }
    QLineEdit *searchBar() const { return m_searchBar; }
    bool listMode() const { return m_listMode; }
    void refreshList();

    // ---- Choosing ----
    void didSelectItem(int item);
    // Asks for a name and makes a new project in the current folder, then opens it.
    void createProject();

    // ---- Edit mode ----
    bool isEditing() const { return m_editing; }
    void edit();
    void setItemSelected(int item, bool selected);
    QSet<QString> selectFolders() const { return m_selectFolders; }
    void updateSelection();

    // ---- Item commands ----
    QVariantList menuItems(int item) const;
    void more(int item);
    void moveBookTo(int item);
    void package(int item);
    void renameBookTitle(int item);
    void delHighlight(int item);
    // Renames the item at `folderPath` (relative); a package keeps its extension. Answers the
    // new relative path, empty when refused.
    QString setTitle(const QString &title, const QString &folderPath);

    // ---- Popover ----
    QlUIPopoverController *createPopover(ViewController *content);
    void removePopover();
    bool hasPopover() const;

private:
    void loadView();
    void reloadGrid();
    QString documents() const;
    QString absolute(const QString &relative) const;
    bool ownWindow(const struct Notification &n) const;
    void post(const QString &name, const QVariantMap &info = {});

    QlShelfHost *m_host;
    QString m_searchText;
    QStringList m_dirs;
    QSet<QString> m_selectFolders;
    QSet<int> m_selected;
    bool m_editing = false;
    bool m_listMode = false;
    QLineEdit *m_searchBar = nullptr;
    QListWidget *m_grid = nullptr;
    QPointer<QlUIPopoverController> m_popover;
};
