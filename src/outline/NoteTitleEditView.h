// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The in-place editor of one text item of an outline row (title, excerpt text or a comment):
// a transparent view over the whole list holding a small container laid over the item's label,
// with a styled text editor in it. The container follows the label while the list scrolls
// (checked every 0.2 s), the list scrolls to keep the caret above its visible bottom, and the
// end of editing hands the text to the list to store. A press outside the editor that does
// not move more than 16 points ends this edit and starts one where it was pressed; a drag only
// ends it. Main thread only.

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

class DigestTableView;
class DigestTableViewCell;
class QlBookNote;
class StyledTextEditor;
struct RowPart;

class NoteTitleEditView : public QWidget
{
    Q_OBJECT
public:
    NoteTitleEditView(DigestTableView *list, QlBookNote *note, int subIndex, QRectF labelFrame);
    ~NoteTitleEditView() override;

    QlBookNote *note() const { return m_note; }
    QString noteId() const { return m_noteId; }
    int subIndexOfNote() const { return m_subIndex; }
    StyledTextEditor *textView() const { return m_textView; }
    QWidget *container() const { return m_container; }
    // Return inserts a line break instead of ending the edit (excerpts and comments).
    bool supportReturn = false;
    // The caret to apply when editing begins.
    int selectedLocation = 0;
    // The row cell and label followed while the list scrolls (a label of the cell).
    void setTarget(DigestTableViewCell *cell, RowPart *label);
    DigestTableViewCell *targetCell() const;
    // Stores the text through the list (once) and removes the view.
    void endEditing();
    bool ended() const { return m_ended; }
    // Moves the container to the label's current place.
    void checkFrame();
    // Keeps the caret between the top of the list and 50 points above its bottom.
    void checkCaret();
    void begin();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void textChanged();

    QPointer<DigestTableView> m_list;
    QlBookNote *m_note = nullptr;
    QString m_noteId;
    int m_subIndex = 1;
    QWidget *m_container = nullptr;
    StyledTextEditor *m_textView = nullptr;
    QPointer<DigestTableViewCell> m_cell;
    RowPart *m_label = nullptr;
    QTimer m_timer;
    QPointF m_startPos;
    bool m_mouseMove = false;
    bool m_ended = false;
};
