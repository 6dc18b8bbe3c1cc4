// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebook pane as the notebook benchmarks open it: outline and map side by side in a
// 1,400 x 900 window, offscreen, under a stand-in study board showing one notebook.

#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <notebookpane/NotebookPaneBoard.h>

#include <QString>

#include <utility>

class NoteSearchViewController;

namespace benchpane {

// The study board the pane sits in: organizing, its view shown, on `topic`.
class Board final : public QlStudyBoard, public NotebookPaneBoard
{
public:
    explicit Board(QString topic);
    bool isViewHidden() const override { return false; }
    QString currTopic() const override { return m_topic; }
    int studyMode() const override { return 2; }
    void setTopic(QString topic) { m_topic = std::move(topic); }

private:
    QString m_topic;
};

// A window with the pane opened on `topic` and shown; the pane starts loading at once.
class PaneWindow
{
public:
    // What the pane shows: outline and map side by side, or the outline alone.
    enum class Views { SideBySide, OutlineOnly };
    explicit PaneWindow(const QString &topic, Views views = Views::SideBySide);
    ~PaneWindow();
    PaneWindow(const PaneWindow &) = delete;
    PaneWindow &operator=(const PaneWindow &) = delete;

    NoteSearchViewController *pane() const { return m_pane; }
    // The board's view, which holds the pane's.
    QWidget *boardView() const { return m_board.view(); }
    // Until the outline and the map exist and, with `mapLoaded`, the map has loaded once (the
    // outline alone: until it has loaded once) since the pane was opened on its notebook;
    // false after the wait's time-out.
    bool waitOpen(bool mapLoaded) const;
    // The pane opened on another notebook, as the study board opens one while another is
    // shown: the views of the one before go, and the pane builds its views for `topic`.
    void openTopic(const QString &topic);

    // The decoded size of the pictures on screen, in MB: the window's own pixels (its backing
    // store, as any window of this size holds them), and the notes' pictures decoded for the
    // rows and nodes shown.
    struct ScreenPictures
    {
        double windowMb = 0;
        double notePicturesMb = 0;
        int notePictures = 0;
    };
    ScreenPictures screenPictures() const;

private:
    QlWindow m_window;
    Views m_views;
    Board m_board;
    NoteSearchViewController *m_pane = nullptr;
    // The pane's loads counted before the notebook shown was opened.
    int m_outlineReloadsBefore = 0;
    int m_mapReloadsBefore = 0;
};

} // namespace benchpane
