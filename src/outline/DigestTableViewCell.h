// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One row of the outline list: a note's title and excerpt, indented by its level, with a fold
// marker when it has children. Heights are measured on a template row that is never shown
// (getHeight), so the list knows every row's height before any row widget exists.

#include <QPointer>
#include <QStringList>
#include <QWidget>

class DigestTableView;
class QlBookNote;

class DigestTableViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit DigestTableViewCell(QWidget *parent = nullptr);

    void setTableView(DigestTableView *table) { m_table = table; }
    DigestTableView *tableView() const { return m_table; }

    // Fills the row from the note; null makes an empty placeholder row.
    void setNote(QlBookNote *note);
    QlBookNote *note() const { return m_note; }
    void setLevel(int level);
    int level() const { return m_level; }
    void setHasChildren(bool has);
    void setToc(bool toc);
    bool toc() const { return m_toc; }
    void setFolded(bool folded);
    void setSearchWords(const QStringList &words) { m_searchWords = words; }
    void setRowSelected(bool selected);
    bool isRowSelected() const { return m_selected; }
    // Takes the list's fonts again (after a font size change).
    void refreshFonts();

    // The row height in points for the note laid out at the template row's width and level:
    // mode 0 the full height, mode 1 the folded height (title and excerpt one line each).
    static int getHeight(QlBookNote *note, DigestTableViewCell *templateCell, int mode);

    // Where the fold marker is, in row coordinates.
    QRect levelButtonRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int textLeft() const;
    QPointer<DigestTableView> m_table;
    QlBookNote *m_note = nullptr;
    QString m_title;
    QString m_excerpt;
    int m_level = 0;
    bool m_hasChildren = false;
    bool m_toc = false;
    bool m_folded = false;
    bool m_selected = false;
    QStringList m_searchWords;
    QFont m_titleFont;
    QFont m_textFont;
};
