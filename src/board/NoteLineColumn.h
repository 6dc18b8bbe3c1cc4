// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The document pane's side-notes column: the side-notes controller of the window behind the
// pane's column interface. The pane owns this; this owns the controller.

#include "DocumentPaneParts.h"

#include <memory>

class NoteLineViewController;

class NoteLineColumn final : public SideNotesColumn
{
public:
    explicit NoteLineColumn(QlUIDetailViewController *pane);
    ~NoteLineColumn() override;

    NoteLineViewController *controller() const { return m_controller.get(); }

    QWidget *view() const override;
    QWidget *notelinePane() const override;
    void setSwitchOpen(bool open) override;
    void setReader(BookViewController *reader) override;
    int reviewMode() const override;
    bool noteEditorOpen() const override;
    bool playWithNote(QlBookNote *note) override;
    bool noteEditorHasNoteLine() const override;
    bool noteEditorInBookView() const override;
    bool hasVisibleNotes() const override;
    void closeNoteEditor() override;
    bool linkPopupOpen() const override;
    QStringList entryKeys() const override;
    QWidget *linkPopupView() const override;
    QWidget *noteEditView() const override;
    bool noteEditorModal() const override;
    // The open note editor's own key commands: paging through the cards, titles, grades, copy.
    bool canProcessKeyDown(const QString &key, int flags, bool *checked) override;
    void keyDown(const QString &key, int flags) override;
    void endFootNoteEditing() override;
    void startNoteEditing(const QString &noteid) override;
    QString editingFootNoteNoteId() const override;
    QString noteEditorFirstNoteId() const override;
    void refreshButtons() override;
    void layoutColumn() override;
    void clearImageCache() override;
    void setStatusAlpha(double top, double bottom) override;
    void updateNotesButtonHidden() override;
    void setSearchFilter(const QString &text) override;
    QString searchFilter() const override;
    void redrawNotes() override;
    void setTempReviewNoteIds(const QStringList &ids) override;
    QStringList tempReviewNoteIds() const override;
    // The open editor's card drawing, whose steps undo and redo serve first.
    StrokeHistory *paintController() const override;
    void closeDrawing() override;

private:
    std::unique_ptr<NoteLineViewController> m_controller;
    std::unique_ptr<StrokeHistory> m_drawingHistory;
};

// Makes every document pane's column a side-notes controller, and lets the page views find
// the column of their window.
void installNoteLineColumn();
