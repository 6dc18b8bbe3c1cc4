// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cell of the documents pane, for a folder, the parent entry or a document: a tile with the
// thumbnail (or folder icon), the title, the tags, the file-type and note-count badges and the
// more button in the grid, or one 60-point row in the list. The pane fills it for an item
// index; a cell keeps the identity it shows so a late count reaches only the cell still
// showing that document. The title editor renames in place. Main thread only.

#include <QPointer>
#include <QRect>
#include <QString>

#include "CellTitleEditor.h"
#include "CollectionCell.h"

class BadgeView;
class FlatSegmentedControl;
class QlBook;
class QlUITopicSwitchController;

class QlBookCollectionViewCell final : public CollectionCell
{
    Q_OBJECT
public:
    explicit QlBookCollectionViewCell(QWidget *parent = nullptr);
    ~QlBookCollectionViewCell() override;

    // Fills the cell for item `item` of the pane.
    void fill(QlUITopicSwitchController *pane, int item);
    QString md5() const { return m_md5; }
    // folder(): the folder name (last path component, ".." for the parent), empty for a document.
    QlBook *book() const;
    QlUITopicSwitchController *controller() const { return m_controller; }

    void setCellSelected(bool selected);
    bool isCellSelected() const { return m_selected; }
    void setNoteCount(qint64 count);
    void prepareForReuse();

    void more(const QRect &anchorInPane = QRect()) override;
    QVariantList menuItems() const;
    QRect popoverRect() const { return m_popoverRect; }
    void renameBookTitle();

    // The menu commands.
    void moveBookTo();
    void addBookToStudy();
    void editCategroy();
    void backup2();
    void backup();
    void saveVideoNotes();
    void delHighlight();

    QLabel *tagsLabel() const { return m_tagsLabel; }
    BadgeView *formatBadge() const { return m_formatBadge; }
    QWidget *formatBadgeBack() const { return m_formatBack; }
    BadgeView *noteCountBadge() const { return m_countBadge; }
    QWidget *noteCountBadgeBack() const { return m_countBack; }
    // Shown in the pane's cloud-setting mode: 0 keeps the document here only, 1 in iCloud Drive.
    FlatSegmentedControl *cloudModeSwitch() const { return m_cloudSwitch; }
    // The cloud mark of a document kept in iCloud Drive (while the cloud is used and signed in).
    QLabel *cloudStatus() const { return m_cloudStatus; }
    void cloudModeSwitchChanged(int mode);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutCell() override;
    void placeBadges();
    bool listForm() const;
    void registerCommands();

    QPointer<QlUITopicSwitchController> m_controller;
    QString m_md5;
    bool m_selected = false;
    QRect m_popoverRect;
    BadgeView *m_formatBadge = nullptr;
    QWidget *m_formatBack = nullptr;
    BadgeView *m_countBadge = nullptr;
    QWidget *m_countBack = nullptr;
    FlatSegmentedControl *m_cloudSwitch = nullptr;
    QLabel *m_cloudStatus = nullptr;
};

// The dimmed overlay over the pane that edits one title: Return or a click outside ends it and
// hands the text to the pane, which renames.
class BookTitleEditView final : public CellTitleEditor
{
    Q_OBJECT
public:
    BookTitleEditView(QWidget *over, const QRect &box, QlUITopicSwitchController *pane, const QString &md5,
                      const QString &folder, const QString &text);

protected:
    void commit(const QString &text) override;

private:
    QPointer<QlUITopicSwitchController> m_pane;
    QString m_md5;
    QString m_folder;
};
