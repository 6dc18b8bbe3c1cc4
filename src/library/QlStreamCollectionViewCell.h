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

#include "CellTitleEditor.h"
#include "CollectionCell.h"

class QlUITopicStreamController;

class QlStreamCollectionViewCell final : public CollectionCell
{
    Q_OBJECT
public:
    explicit QlStreamCollectionViewCell(QWidget *parent = nullptr);
    ~QlStreamCollectionViewCell() override;

    void fill(QlUITopicStreamController *pane, int item);
    void prepareForReuse();
    // folder(): the item's own name (".." for the create tile); folderPath(): the folder
    // holding it (relative).
    QString itemPath() const;
    bool isCreateTile() const { return m_folder == QLatin1String(".."); }

    void setCellSelected(bool selected);
    void setBoardThumb(const QImage &image);
    // Opens the title editor over the pane (never for the create tile).
    void renameBookTitle();
    void more(const QRect &anchorInPane = QRect()) override;

    QLabel *boardThumb() const { return m_boardThumb; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutCell() override;
    bool listForm() const;

    QPointer<QlUITopicStreamController> m_controller;
    bool m_package = false;
    QLabel *m_boardThumb = nullptr;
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
