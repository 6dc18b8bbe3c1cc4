// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMargins>

#include <memory>

class QWidget;

// What the reader's toolbar and navigation bar ask of their window: the root view and the
// current document view to place themselves against, the study board's modes and pen
// buttons, and the reader's document views. The application's host answers through the
// window registry; tests give their own. Main thread only.
class QlReaderBarHost
{
public:
    virtual ~QlReaderBarHost();

    // The window's root view and its safe-area insets.
    virtual QWidget *rootView() = 0;
    virtual QMargins safeAreaInsets() { return {}; }
    // The view of the window's current document view; nullptr when there is none.
    virtual QWidget *documentView() = 0;
    // The view of the window's reader (the document pane).
    virtual QWidget *readerView() = 0;
    // The study board's view; nullptr when there is none.
    virtual QWidget *studyBoardView() = 0;
    virtual int studyMode() = 0;
    virtual int displayMode() = 0;
    virtual int penButtonCount() { return 0; }
    virtual int brushButtonCount() { return 0; }
    // Whether the study board lays its pen and clip strip along the bottom of the reader.
    virtual bool penStripAlongBottom() { return false; }
    // What the current document view shows.
    virtual bool documentHasPdf() = 0;
    virtual bool documentIsEpub() = 0;
    // Puts every document view of the reader whose highlight mode is above 1 (rectangle,
    // lasso, drawing) back to 1 (text highlight).
    virtual void limitHighlightModesToText() = 0;

    // The host of the window `anyViewInWindow` belongs to, through the application delegate.
    static std::unique_ptr<QlReaderBarHost> application(QWidget *anyViewInWindow);
};
