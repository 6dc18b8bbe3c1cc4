// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The folder tree of the study folder. Browse mode (no source files): choosing a folder makes
// it the library's current folder and switches the documents pane to the folder filter; new
// folders are made in the current folder. Move mode (source files set): choosing a folder
// enables "Move to", which moves the documents and folders there with their records.

#include "FolderTree.h"

#include <platform/ui/VirtualTableView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>

#include <widgets/BadgeView.h>
class QAction;
class QLabel;
class QPushButton;
class TapGestureRecognizer;

class QlUIFolderViewController;

class FolderCell : public QWidget
{
    Q_OBJECT
public:
    explicit FolderCell(QlUIFolderViewController *controller, QWidget *parent = nullptr);
    void setInfoDic(FolderRow *row, bool browse);
    FolderRow *infoDic() const { return m_row; }
    void setCurrentSelect(bool on);
    bool currentSelect() const { return m_currentSelect; }
    void setChosen(bool on);
    void levelClick();
    QLabel *levelPoint() const { return m_levelPoint; }
    QLabel *titleLabel() const { return m_title; }
    BadgeView *pageNoBadge() const { return m_badge; }

protected:
    void resizeEvent(QResizeEvent *) override { layoutViews(); }
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void layoutViews();
    QPointer<QlUIFolderViewController> m_controller;
    FolderRow *m_row = nullptr;
    QWidget *m_boundBackView = nullptr;
    QPushButton *m_levelBtn = nullptr;
    QLabel *m_levelPoint = nullptr;
    QLabel *m_title = nullptr;
    QPointer<BadgeView> m_badge;
    QWidget *m_focusBackView = nullptr;
    bool m_currentSelect = false;
};

class NavigationController;

class QlUIFolderViewController : public ViewController, public VirtualTableSource
{
    Q_OBJECT
public:
    explicit QlUIFolderViewController(QObject *parent = nullptr);
    ~QlUIFolderViewController() override;

    // What the host provides: the study folder, the window's current tag, the model tool, the
    // object notifications carry, and closing the popover the tree is shown in.
    void setStudyPath(std::function<QString()> fn) { m_studyPath = std::move(fn); }
    void setCurrentTagProvider(std::function<QString()> fn) { m_currentTag = std::move(fn); }
    void setTool(QlModelTool *tool) { m_tool = tool; }
    void setNotifyObject(QObject *object) { m_notifyObject = object; }
    void setClosePopover(std::function<void()> fn) { m_closePopover = std::move(fn); }
    // The folder name a new folder gets (empty: cancelled); default a text prompt.
    void setAskFolderName(std::function<QString()> fn) { m_askName = std::move(fn); }

    void setSourceFiles(const QStringList &files) { m_sourceFiles = files; }
    QStringList sourceFiles() const { return m_sourceFiles; }
    bool moveMode() const { return !m_sourceFiles.isEmpty(); }
    QString destFolder() const { return m_destFolder; }
    QAction *moveAction() const { return m_moveAction; }

    void refresh();
    // The tree under a navigation bar, which holds the "Move to" button in move mode: what a
    // move popover shows. The navigation owns the tree.
    NavigationController *inNavigation();
    void createFolder();
    void moveTo();
    void expandOrCollapseTOCEntry(FolderRow *row);
    void selectRow(int row);
    // A double tap on a row: in move mode, select and move at once when the row is valid.
    void doubleTapRow(int row);

    FolderTree &tree() { return m_tree; }
    VirtualTableView *tableView() const { return m_table; }
    FolderMover::Result lastMove() const { return m_lastMove; }

    int numberOfRows(VirtualTableView *, int) override { return int(m_tree.toc().size()); }
    qreal rowHeight(VirtualTableView *, TableIndex) override { return 40; }
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    QString currentTag() const { return m_currentTag ? m_currentTag() : QString(); }
    QString root() const;
    void post(const QString &name, const QVariantMap &info = {});

    FolderTree m_tree;
    QPointer<VirtualTableView> m_table;
    QAction *m_moveAction = nullptr;
    TapGestureRecognizer *m_dTapG = nullptr;
    QStringList m_sourceFiles;
    QString m_destFolder;
    QlModelTool *m_tool = nullptr;
    QPointer<QObject> m_notifyObject;
    std::function<QString()> m_studyPath;
    std::function<QString()> m_currentTag;
    std::function<void()> m_closePopover;
    std::function<QString()> m_askName;
    FolderMover::Result m_lastMove;
};
