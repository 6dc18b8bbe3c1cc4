// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The tag pane: the tag tree of the current category and, for documents, the folder tree over
// it with a switch between the two. A bar at the top holds the title, the switch and the add
// button (a new tag, or a new folder while the folders show); chooser mode has neither switch
// nor add button. One pane per host: the library home's popover and the root's chooser.

#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QToolButton;
class QlBookTagTableView;
class QlUIFolderViewController;

class QlBookTagViewController : public ViewController
{
    Q_OBJECT
public:
    explicit QlBookTagViewController(QObject *parent = nullptr);
    ~QlBookTagViewController() override;

    QlBookTagTableView *tagsView();
    QlUIFolderViewController *folderController();

    // What the hosts tell the pane (passed on to both trees).
    void setCurrentTagProvider(std::function<QString()> fn);
    void setHomeIndexProvider(std::function<int()> fn);
    void setNotifyObject(QObject *object);
    void setClosePopover(std::function<void()> fn);
    // Hides the switch: the application's stream flag unless a host answers it.
    void setStreamProvider(std::function<bool()> fn) { m_stream = std::move(fn); }

    void switchFolderMode(int item); // 0 tags, 1 folders
    bool showsFolders() const;
    void addTag();
    void addFolder();
    void editMode();
    void enableEditMode();
    void updateTableViewStatus();
    // What the pane shows now: its title, whether the switch and which add button.
    QString paneTitle() const;
    QToolButton *addButton() const { return m_addBtn; }
    // The bar over the rows (title, switch, add button), 0 while it is hidden.
    int barHeight() const;
    QToolButton *tagsSwitch() const { return m_tagsItem; }
    QToolButton *foldersSwitch() const { return m_foldersItem; }

    // Runs the appearance step now (hosts that show the view without a container).
    void prepareToShow() { viewWillAppear(false); }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void layoutViews();
    void setAddButtonForFolders(bool folders);
    bool streamMode() const;

    QPointer<QlBookTagTableView> m_tagsView;
    QlUIFolderViewController *m_folderController = nullptr;
    QWidget *m_barView = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_addBtn = nullptr;
    QToolButton *m_tagsItem = nullptr;
    QToolButton *m_foldersItem = nullptr;
    QAction *m_addAction = nullptr;
    std::function<QString()> m_currentTag;
    std::function<int()> m_homeIndex;
    std::function<bool()> m_stream;
};
