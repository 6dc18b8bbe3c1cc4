// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <reader/ReaderServices.h>

#include <QList>
#include <QRectF>
#include <QStringList>

class QWidget;

namespace readertest {

// The reader's document pane for tests: each reader laid out over its own view, with the
// modes and the side-notes column's views a test sets, and counts of what the reader asked
// of it. Register it with ReaderHosts::shared().documentPane.
class StandInPane final : public ReaderDocumentPane
{
public:
    // The side-notes column is on.
    bool notes = false;
    // The pane's document views; with none listed, the reader alone.
    QList<BookViewController *> views;
    bool textbox = false, imagebox = false, rectcut = false, stylus = false, pdfEdit = false;
    // The side-notes column reviews its notes.
    bool reviewing = false;
    // A recording's replay (its drawing follows every commit) is open.
    bool actionsPlayer = false;
    // The side-notes column's link popup and note editor views while they show, and how that
    // editor shows. An editor is open while its view shows, or when `editing`.
    QWidget *popup = nullptr, *editor = nullptr;
    bool editing = false, editorHasNoteLine = false, editorModal = false;
    // That editor floats over the pages, neither beside a note line nor in the book view.
    bool editorCoversPages = false;
    // The first note the side-notes editor edits, and the note a side note is edited inline for.
    QString editorNoteId, inlineNoteId;
    // The frame the pane gives its readers (none: each keeps its own).
    QRectF frame;
    // What the reader asked of the pane.
    int bars = 0, statusSaves = 0, previousTool = 0, sideEditsEnded = 0, editorProgressSaves = 0;

    QRectF frameForBookViewController(const BookViewController *) const override { return frame; }
    bool noteMode() const override { return notes; }
    int bookViewControllerCount() const override { return views.isEmpty() ? 1 : int(views.size()); }
    bool lockBookRelayout() const override { return false; }
    bool summaryViewShown() const override { return false; }
    bool closeView(BookViewController *) override { return false; }
    void toggleBar() override { ++bars; }
    void saveBookViewStatus() override { ++statusSaves; }
    QList<BookViewController *> documentViews() const override { return views; }
    bool textboxMode() const override { return textbox; }
    bool imageboxMode() const override { return imagebox; }
    bool rectcutMode() const override { return rectcut; }
    bool applePencilMode() const override { return stylus; }
    void setApplePencilMode(bool on) override { stylus = on; }
    void goToPreviousTool() override { ++previousTool; }
    bool pdfEditMode() const override { return pdfEdit; }
    bool sideNotesReviewing() const override { return reviewing; }
    void setPdfEditMode(bool on) override { pdfEdit = on; }
    bool noteEditorOpen() const override { return editing || editor != nullptr; }
    QWidget *sideLinkPopupView() const override { return popup; }
    QWidget *sideNoteEditView() const override { return editor; }
    bool sideNoteEditViewHasNoteLine() const override { return editorHasNoteLine; }
    bool sideNoteEditorCoversPages() const override { return editorCoversPages; }
    bool sideNoteEditViewModal() const override { return editorModal; }
    QString sideNoteEditorFirstNoteId() const override { return editorNoteId; }
    QString sideNoteEditingNoteId() const override { return inlineNoteId; }
    // The comments the reader started on side notes; from the `cardFrom`-th on (0: never) the
    // note's card is there and the comment edits it.
    QStringList commentsStarted;
    int cardFrom = 1;
    void startSideNoteComment(const QString &noteid) override
    {
        commentsStarted << noteid;
        if (cardFrom > 0 && commentsStarted.size() >= cardFrom)
            inlineNoteId = noteid;
    }
    void endSideNoteEdit() override { ++sideEditsEnded; }
    void saveSideNoteEditorProgress() override { ++editorProgressSaves; }
    bool hasActionsPlayer() const override { return actionsPlayer; }
};

} // namespace readertest
