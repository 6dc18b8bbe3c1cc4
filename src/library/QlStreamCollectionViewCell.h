// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cell of the projects pane, for the create tile, a plain folder or a project package: a
// tile with the folder picture (or, for a package, a picture of its first notebook's map over
// it), the title and the more button in the grid, or one 60-point row in the list. The pane
// fills it for an item index; the cell runs its menu's commands through the pane and edits its
// title in place. Main thread only.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "CellTitleEditor.h"

class QLabel;
class QPushButton;
class QTextEdit;
class QlUITopicStreamController;

class QlStreamCollectionViewCell final : public QWidget
{
    Q_OBJECT
public:
    explicit QlStreamCollectionViewCell(QWidget *parent = nullptr);
    ~QlStreamCollectionViewCell() override;

    void fill(QlUITopicStreamController *pane, int item);
    void prepareForReuse();
    int item() const { return m_item; }
    // The item's own name (".." for the create tile) and the folder holding it (relative).
    QString folder() const { return m_folder; }
    QString folderPath() const { return m_folderPath; }
    QString itemPath() const;
    bool isCreateTile() const { return m_folder == QLatin1String(".."); }

    void setCellSelected(bool selected);
    void setBoardThumb(const QImage &image);
    // Opens the title editor over the pane (never for the create tile).
    void renameBookTitle();
    // The action menu anchored at a rectangle of the pane's view (null: the more button).
    void more(const QRect &anchorInPane = QRect());

    QLabel *imageView() const { return m_imageView; }
    QLabel *boardThumb() const { return m_boardThumb; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *multiSelView() const { return m_multiSel; }
    QWidget *grayView() const { return m_grayView; }
    QWidget *lineView() const { return m_lineView; }
    QPushButton *moreButton() const { return m_moreButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutCell();
    bool listForm() const;

    QPointer<QlUITopicStreamController> m_controller;
    int m_item = -1;
    QString m_folder;
    QString m_folderPath;
    QString m_fullTitle;
    bool m_package = false;
    QLabel *m_imageView = nullptr;
    QLabel *m_boardThumb = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_tagsLabel = nullptr;
    QLabel *m_multiSel = nullptr;
    QWidget *m_grayView = nullptr;
    QWidget *m_lineView = nullptr;
    QWidget *m_focusBack = nullptr;
    QPushButton *m_moreButton = nullptr;
};

// The dimmed overlay over the pane that edits one project's or folder's name: Return, leaving
// the field or a click on the backdrop ends it and hands the text to the pane, which renames.
class StreamTitleEditView final : public CellTitleEditor
{
    Q_OBJECT
public:
    StreamTitleEditView(QWidget *over, const QRect &box, QlUITopicStreamController *pane,
                        const QString &itemPath, const QString &text);

protected:
    void commit(const QString &text) override;

private:
    QPointer<QlUITopicStreamController> m_pane;
    QString m_itemPath;
};
