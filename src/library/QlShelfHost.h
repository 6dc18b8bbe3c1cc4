// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the library home asks of the root controller that holds it. The root lies above the
// library, so it implements this and hands itself to the home.

#include <QString>
#include <QVariantMap>

class QWidget;
class QlStudyBoard;

class QlShelfHost
{
public:
    virtual ~QlShelfHost();
    // The window's study board (nullptr: none yet); the library shows while its view is hidden.
    virtual QlStudyBoard *shelfStudyBoard() const = 0;
    // The board once the window has made it (it makes it when first needed): for questions a
    // board not made yet answers as one hidden.
    virtual QlStudyBoard *shelfStudyBoardIfMade() const { return shelfStudyBoard(); }
    // The window's current tag: empty for all items, "Uncategorized", "$$$Folders" or a tag id.
    virtual QString shelfCurrentTag() const = 0;
    virtual void shelfSetCurrentTag(const QString &tag) = 0;
    // Opens a document or notebook: {"bookmd5"} and/or {"topicid"}.
    virtual void shelfOpen(const QVariantMap &request) = 0;
    // The tag popover anchored at a view; the import menu anchored at a view.
    virtual void shelfShowTags(QWidget *anchor) = 0;
    virtual void shelfAddBook(QWidget *anchor) = 0;
    // A rescan of the documents folder.
    virtual void shelfScan() = 0;
    // The window's wait display.
    virtual void shelfWait(const QString &text) = 0;
    virtual void shelfStopWait() = 0;
    // Closes the sheet the window presents, if any.
    virtual void shelfDismissPresented() {}
    // The notebook of the document open in the window's reader (its document's own), or empty.
    virtual QString shelfReaderTopic() const { return {}; }
    // The tag popover, when it shows, lists the tags of the home's current category again.
    virtual void shelfUpdateTags() {}
};
