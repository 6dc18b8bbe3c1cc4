// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A map view in a window on the offscreen platform, over the fixture's notebook, with a study
// board stand-in whose answers a test sets.

#include "MapFixture.h"

#include <mindmap/MapBoardHost.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <model/QlBookNote.h>

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <optional>

namespace maptest {

using namespace mindmap;

struct FakeBoard final : MapBoardHost
{
    bool sketch = false;
    bool sideEditor = false;
    bool editable = true;
    bool dragMode = false;
    QString paneTopic;
    bool mainMap = false;
    QWidget *outline = nullptr;
    QWidget *cover = nullptr; // what the notebook pane lays over the map's top
    std::optional<QString> boardFocus; // set: the board owns the focus of this notebook
    std::optional<QString> boardFocusNoteId(const QWidget *, const QString &) override
    {
        return boardFocus;
    }
    bool setBoardFocusNoteId(const QWidget *, const QString &, const QString &id) override
    {
        if (!boardFocus)
            return false;
        boardFocus = id;
        return true;
    }
    bool isNotebookPaneMainMap(const QWidget *) override { return mainMap; }
    bool mixMode = false;
    bool notebookPaneMixMode(const QWidget *) override { return mixMode; }
    bool lockFocus = false;
    int paneFocusCleared = 0, restoresCancelled = 0;
    bool lockFocusNote(const QWidget *) override { return lockFocus; }
    void clearNotebookPaneFocus(const QWidget *) override { ++paneFocusCleared; }
    void cancelNotebookPaneRestorePos(const QWidget *) override { ++restoresCancelled; }
    QWidget *paneMap = nullptr;
    QWidget *notebookPaneMap(const QWidget *) override { return paneMap; }
    int widened = 0;
    void widenNotebookSide(const QWidget *) override { ++widened; }
    QStringList reviewing; // the notes reviewing was told to go on from
    void setReviewingNote(const QWidget *, const QString &noteid) override { reviewing << noteid; }
    // The pane's edit mode switches the multi-selection of the map asking for it.
    int editModeToggles = 0;
    void toggleNotebookPaneEditMode(const QWidget *view) override
    {
        ++editModeToggles;
        if (auto *canvas = qobject_cast<MindMapCanvas *>(const_cast<QWidget *>(view)))
            canvas->setShiftMode(!canvas->shiftMode());
    }
    int display = 0, splitMovedRight = 0;
    int displayMode(const QWidget *) override { return display; }
    void resizeBoardRight(const QWidget *) override { ++splitMovedRight; }
    QWidget *quickSearchOutline(const QWidget *) override { return outline; }
    QWidget *mapTopCover(const QWidget *) override { return cover; }
    QWidget *bottomCover = nullptr; // what the notebook pane shows over the map's bottom
    QWidget *mapBottomCover(const QWidget *) override { return bottomCover; }
    bool dragAndDropMode(const QWidget *) override { return dragMode; }
    int study = 2;
    int studyMode(const QWidget *) override { return study; }
    bool sketchModeInMap(const QWidget *) override { return sketch; }
    // The drawing bar's tool: a pen, or the highlighter brush, read from the tool settings.
    bool inkBrush = false;
    MapInkTool mapInkTool(const QWidget *) override { return MapInkTool::fromSettings(inkBrush); }
    bool isNoteEditable(const QWidget *, const QString &) override { return editable; }
    bool wiki = true;
    struct Picked
    {
        QStringList noteids, tops;
        bool flashcards = false;
    };
    QList<Picked> picked;
    bool selectTopicForNotes(const QWidget *, const QRectF &, const QStringList &noteids,
                             bool flashcards, const QStringList &tops, bool) override
    {
        picked.append({noteids, tops, flashcards});
        return true;
    }
    bool enableWiki(const QWidget *) override { return wiki; }
    QStringList studyCommands; // handlers the board can run
    bool studyCommandAvailable(const QWidget *, const QString &handler) override
    {
        return studyCommands.contains(handler);
    }
    bool sideNotesEditorOpen(const QWidget *) override { return sideEditor; }
    // The side-notes editor's first note (empty: no editor); its closes and scroll locks.
    QString editorNoteId;
    int editorCloses = 0;
    bool editorScrollLocked = false;
    QString sideNotesEditorNoteId(const QWidget *) override { return editorNoteId; }
    void closeSideNotesEditor(const QWidget *) override
    {
        ++editorCloses;
        editorNoteId.clear();
    }
    void setSideNotesEditorLockScrollUpdate(const QWidget *, bool on) override
    {
        editorScrollLocked = on;
    }
    bool floatShown = false;
    bool floatingMapShown(const QWidget *) override { return floatShown; }
    int tipsDismissed = 0;
    void dismissBookTips(const QWidget *) override { ++tipsDismissed; }
    QString audioNote;     // the note an audio comment was last recorded for
    int tipsAtAudio = -1;  // tipsDismissed when it was asked
    bool recordAudio(const QWidget *, const QString &noteid, const QRectF &) override
    {
        audioNote = noteid;
        tipsAtAudio = tipsDismissed;
        return true;
    }
    bool sketchFocus = false;
    bool doubleClickFocus(const QWidget *) override { return sketchFocus; }
    bool noteLine = false;
    bool cardHasNoteLine(const QWidget *) override { return noteLine; }
    QString readerDoc;
    QString readerDocument(const QWidget *) override { return readerDoc; }
    QWidget *draft = nullptr; // a draft map floating over the view
    QWidget *draftMapView(const QWidget *) override { return draft; }
    QlBookNote *contents = nullptr; // the reader's contents node for every note asked about
    QlBookNote *contentsNodeForNote(const QWidget *, QlBookNote *) override { return contents; }
    QString notebookPaneTopic(const QWidget *) override { return paneTopic; }
};

class MapViewTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        auto board = std::make_unique<FakeBoard>();
        m_board = board.get();
        MapBoardHost::install(std::move(board));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
    }
    void TearDown() override
    {
        m_view = nullptr;
        m_window.reset();
        MapBoardHost::install(nullptr);
        MapFixture::TearDown();
    }
    MindMapScrollView *makeView(int w = 1000, int h = 800)
    {
        m_window->resize(w, h);
        m_view = new MindMapScrollView(m_window.get());
        m_view->setEnvironment(env());
        m_view->setGeometry(0, 0, w, h);
        m_view->setCurrTopic(kTopic);
        m_window->show();
        m_view->show(); // a view made after the window was shown
        return m_view;
    }
    MindMapScrollView *loaded(int w = 1000, int h = 800)
    {
        makeView(w, h);
        m_view->initTemplate();
        QCoreApplication::processEvents();
        return m_view;
    }
    MindMapCanvas *canvas() { return m_view->mindmapView(); }
    MindMapNote *node(int n) { return canvas()->nodeForNoteId(nid(n)); }
    double zoom() { return m_view->innerScrollView()->zoomScale(); }
    QPointF offset() { return m_view->innerScrollView()->contentOffset(); }
    // Where a node's corner shows inside the view.
    QPointF onScreen(MindMapNote *n) { return n->frame().topLeft() * zoom() - offset(); }
    void setZoom(double z, QPointF off)
    {
        m_view->innerScrollView()->setZoomScale(z);
        m_view->innerScrollView()->setContentOffset(off);
    }
    // Frames node `n` in the view at zoom 1 (its corner 100 in from the top-left).
    void showAt1(MindMapNote *n)
    {
        setZoom(1, n->frame().topLeft() - QPointF(100, 100));
    }
    QStringList selectedIds()
    {
        QStringList out;
        for (const MapSelEntry &e : canvas()->selViewLst())
            out << e.note->noteid().right(2);
        return out;
    }
    // A parent with two children on the right, and a free note below.
    void addTree()
    {
        addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}, {"mindlinks", nid(2) + "|" + nid(3)}});
        addNote(2, {{"notetitle", "first child"}});
        addNote(3, {{"notetitle", "second child"}});
        addNote(4, {{"notetitle", "free"}, {"mindpos", "0,3000"}});
        save();
    }

    FakeBoard *m_board = nullptr;
    std::unique_ptr<QWidget> m_window;
    MindMapScrollView *m_view = nullptr;
};

} // namespace maptest
