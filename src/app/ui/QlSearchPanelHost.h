// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class QlModelTool;

// What the document search-results panel asks of its window: the study board's modes and
// popover, the document pane's document views, note counts and the background queue that
// renders thumbnails. The application's host answers through the window registry; tests give
// their own. Main thread only, except performInBackground's block.
class QlSearchPanelHost
{
public:
    virtual ~QlSearchPanelHost();

    // Study board.
    virtual int studyMode() = 0;
    virtual int displayMode() { return 0; }
    virtual bool rightMapMode() { return false; }
    virtual void resizeRight() {}
    virtual void resizeLeft() {}
    virtual void dismissPopover() {}
    virtual bool isPhoneIdiom() { return false; }

    // Documents and notes.
    virtual std::shared_ptr<QlModelTool> modelTool() = 0;
    virtual QString bookTitle(const QString &md5) = 0;
    // The document view best suited to show the document, and the window's current one.
    virtual QObject *bestBookViewControllerForMd5(const QString &md5) = 0;
    virtual QObject *currentBookViewController() = 0;
    virtual QString md5Of(QObject *bookView) = 0;
    virtual QString topicIdOf(QObject *bookView) = 0;
    virtual bool hasPdf(QObject *bookView) = 0;
    virtual void openPdfPage(QObject *bookView, int page, const QRectF &rect) = 0;
    // An EPUB result: its chapter's page number, its place there, and the hit's text and rank
    // among the chapter's hits of that text (rank -1: none, the place alone).
    virtual void openEpubPage(QObject *bookView, int page, double percent, const QString &hitText, int hitRank) = 0;
    virtual int noteCount(const QString &topicid, const QString &md5, int page) = 0;

    // Runs the block on the general background task manager's worker, one at a time.
    virtual void performInBackground(std::function<void()> block) = 0;

    // The host of the window `anyViewInWindow` belongs to.
    static std::unique_ptr<QlSearchPanelHost> application(QWidget *anyViewInWindow);
};
