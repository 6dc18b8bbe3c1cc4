// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QColor;
class QWidget;
class UIKitBridgeAppDelegate;
struct QlUserActivity;

// A view controller: a QObject that owns its root widget (the view). Controllers whose view is
// embedded in another controller's view without being its child set `containerController`, so
// that notification routing can find their window while their own view is not in one.
// A controller's view is "in a window" when its top-level widget is a QlWindow.
class QlUIViewController : public QObject
{
    Q_OBJECT
public:
    explicit QlUIViewController(QObject *parent = nullptr);
    ~QlUIViewController() override;

    // The root widget; the controller deletes it unless it has been given a parent widget.
    QWidget *view() const { return m_view; }
    void setView(QWidget *view);

    QlUIViewController *containerController() const { return m_container; }
    void setContainerController(QlUIViewController *container) { m_container = container; }
    // The parent controller (QObject parent); else the container; else nullptr.
    QlUIViewController *parentContainer() const;

    virtual bool isRootViewController() const { return false; }

private:
    QPointer<QWidget> m_view;
    QPointer<QlUIViewController> m_container;
};

// What the shell asks of a window's root controller (library home, HUDs, key commands).
class QlRootController : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;
    bool isRootViewController() const override { return true; }

    // Whether the key or command string can run now; *checked is set for a toggle that is on.
    virtual bool canProcessKeyDown(const QString &key, int modifierFlags, bool *checked) = 0;
    // Performs it; ignores what it cannot perform.
    virtual void keyDown(const QString &key, int modifierFlags) = 0;
    // The keys that run a command of the menus, shown beside its item; empty when none.
    virtual QKeySequence keysOfCommand(const QString &command) const
    {
        Q_UNUSED(command)
        return {};
    }
    // Commands that change or delete data: an app link naming one asks first when it comes from
    // outside the application.
    virtual bool isDestructiveCommand(const QString &command) const;
    virtual bool keyboardShowing() const { return false; }
    // The web view of the in-app browser's page while the browser is on screen, else nullptr:
    // a drag that starts inside it comes from the web.
    virtual QWidget *browserPageOnScreen() const { return nullptr; }
    virtual QString currentTag() const { return QStringLiteral("$$$Folders"); }
    virtual void setting(QObject *sender);
    // Shows the user guide; only called while hasUserManual() answers true.
    virtual void userManual(QObject *sender);
    virtual bool hasUserManual() const { return false; }
    // The list of guide videos beside the guide player; false where the guide is not
    // available.
    virtual bool videoUserGuide() { return false; }
    // Ends the first-run walk-through: a user who never added a document is shown where
    // documents come in; what the root presents modally closes.
    virtual void endWalkThrough() {}
    // Shows `page` as the root's modal screen (closed by endWalkThrough and the page's own
    // close); without a root implementation the page shows by itself.
    virtual void presentModalViewController(QWidget *page);
    // Closes, without animation, the modal screen the root presents; without a root
    // implementation nothing is presented.
    virtual void dismissModalViewController() {}
    virtual QObject *shelfController() const { return nullptr; }
    // Window activities: the library's answer to an activity that shows no notebook, and a
    // notebook request handed over from another device. (A root controller that takes drops
    // also derives from QlDropTarget.)
    virtual bool libraryContinueUserActivity(const QlUserActivity &activity)
    {
        Q_UNUSED(activity)
        return false;
    }
    virtual void processShareNotebook(const QString &messageBody, const QString &address)
    {
        Q_UNUSED(messageBody)
        Q_UNUSED(address)
    }
    // The return to the library: laying the library out before the transition, colouring the
    // status view, choosing the documents, notebooks or decks pane, refreshing the home view.
    virtual void layoutLibrary() {}
    virtual void setStatusViewColor(const QColor &color) { Q_UNUSED(color) }
    // The four strips around the window's content at once: the top one, the bottom one and the
    // two sides. A root without the other strips colours the top one only.
    virtual void setStatusViewColors(const QColor &top, const QColor &bottom, const QColor &left,
                                     const QColor &right)
    {
        Q_UNUSED(bottom)
        Q_UNUSED(left)
        Q_UNUSED(right)
        setStatusViewColor(top);
    }
    // The library pane on show: 1 documents, 2 notebooks, 3 decks (0 none).
    virtual int homeIndex() const { return 0; }
    virtual void goBook() {}
    virtual void goNoteBook() {}
    virtual void goDeck() {}
    virtual void refreshWebView(bool reload) { Q_UNUSED(reload) }
};

// What the shell asks of a window's study board.
class QlStudyBoard : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;
    // Hidden while the window shows its library.
    virtual bool isViewHidden() const { return true; }
    virtual void goRoot(const QVariant &argument) { Q_UNUSED(argument) }
    virtual int contextIndex() const { return m_contextIndex; }
    virtual void setContextIndex(int index) { m_contextIndex = index; }
    virtual QString currTopic() const { return {}; }
    virtual int studyMode() const { return 0; }
    // The tool bar stays shown (the user has not hidden it): what opens under it, such as a
    // comment typed beside the pages, starts just below the top instead of under the bar.
    virtual bool lockToolBar() const { return false; }
    virtual bool isReviewing() const { return false; }
    // The note a review was looking at when the user went to its document or map: the home
    // buttons then lead back to that note's notebook instead of the library.
    virtual void setReviewingNote(const QString &noteid) { Q_UNUSED(noteid) }
    virtual void undo(QObject *sender);
    virtual void redo(QObject *sender);
    // Key commands the root offers the board: a command name or key with a modifier mask
    // (Shift 0x20000, Control 0x40000, Alt 0x80000, Ctrl-as-Command 0x100000). The test sets
    // *checked for a toggle that is on; keyDown performs only after the test said yes.
    virtual bool canProcessKeyDown(const QString &key, int flags, bool *checked)
    {
        Q_UNUSED(key)
        Q_UNUSED(flags)
        Q_UNUSED(checked)
        return false;
    }
    virtual void keyDown(const QString &key, int flags)
    {
        Q_UNUSED(key)
        Q_UNUSED(flags)
    }
    virtual void popupGuidance() {}
    virtual void dismissGuidance() {}
    // Transient overlays that a press outside them closes: the book tooltip of the notes
    // search pane and the floating popover's content (nullptr when none shows).
    virtual QWidget *bookToolTip() const { return nullptr; }
    virtual void dismissBookTips() {}
    virtual QWidget *floatingPopoverContent() const { return nullptr; }
    virtual void dismissFloatPopover() {}
    // Window activities and drops: restoring from an activity's user info, outline scroll
    // positions, the book split mode and the node drag mode (0 one-way link, 1 two-way link,
    // 2 clone, 3 move, 4 reference).
    virtual void restoreFromBackupInfo(const QVariantMap &info) { Q_UNUSED(info) }
    virtual void setScrollPosOfTopic(const QString &topicid, const QVariantMap &scrollPos)
    {
        Q_UNUSED(topicid)
        Q_UNUSED(scrollPos)
    }
    virtual void loadScrollPos() {}
    // Fills the window's notebook-view activity before it is archived (a scene file written).
    virtual void updateUserActivityState(QlUserActivity &activity) { Q_UNUSED(activity) }
    virtual int displayMode() const { return 0; }
    virtual void setBookSplitMode(int mode) { Q_UNUSED(mode) }
    // Panels beside the document ask where the notebook pane stands, how many pen and
    // highlighter buttons the draw bar holds, and close the board's popover.
    virtual bool rightMapMode() const { return false; }
    virtual int penButtonCount() const { return 0; }
    virtual int brushButtonCount() const { return 0; }
    virtual void dismissPopover() {}
    virtual int nodeDragMode() const { return 0; }
    // The mode of a note drag that `poster` began: a mini map keeps a mode of its own.
    virtual int nodeDragModeFrom(QObject *poster) const
    {
        Q_UNUSED(poster);
        return nodeDragMode();
    }
    // The return to the library: the board ends editing, closes its floating and draft mind
    // maps, forgets the note under review, closes the document search and hides its view.
    virtual void endEditing() {}
    virtual void closeFloatingMindMaps() {}
    virtual void clearReviewingNote() {}
    virtual void closeSearchBooks() {}
    virtual void setViewHidden(bool hidden) { Q_UNUSED(hidden) }
    // Stops the board's detached voice recorder, storing what it recorded, and lets it go.
    virtual void releaseRecorder() {}
    // Ends a review running in the card editor as its Done would, keeping the comment typed on
    // the card under review and that card as the place the deck's next review starts.
    virtual void endReview() {}
    // After a review the notebook pane forgets the review's notebooks and its search text, and
    // reloads its notes a second later.
    virtual void notebookPaneEndReview() {}
    // Ends the card review running in the side notes as the review bar's Done does; false when
    // this board runs no reviews.
    virtual bool stopCards() { return false; }
    // Whether a card editor opens with its note line, and whether the user may switch that.
    virtual bool cardHasNoteLine() const { return true; }
    virtual bool canToggleCardHasNoteLine() const { return false; }
    // Whether the board shows a popover of its own.
    virtual bool hasPopover() const { return false; }
    // Every pane that plays a note's clip or audio stops it.
    virtual void stopPlayVideoOrAudio() {}
    // The notebooks a review of the notebook pane covers (empty: its current one alone).
    virtual QStringList notebookPaneTopicList() const { return {}; }
    // The notebook pane reads its cards aloud from `sender` (a note, or a control), or stops
    // reading; false when no notebook pane can.
    virtual bool speech(const QVariant &sender)
    {
        Q_UNUSED(sender)
        return false;
    }

private:
    int m_contextIndex = 0;
};

// What the shell asks of a window's document pane (the reader side).
class QlDocumentPane : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;
    virtual QObject *currentBookViewController() const { return nullptr; }
    virtual QObject *suggestionController() const { return nullptr; }
    // The window's one hashtag popover, lent to one host at a time; none without one.
    virtual QObject *hashtagController() const { return nullptr; }
    // The drawing recorded with an audio comment, replayed over the pages while the audio
    // plays (the audio player drives it): play from audio time `timestamp`, pause keeping the
    // strokes, stop removing them. Without a document pane nothing replays.
    virtual void playActionList(const QVariantList &actions, double timestamp)
    {
        Q_UNUSED(actions)
        Q_UNUSED(timestamp)
    }
    virtual void pauseActionList() {}
    virtual void stopActionList() {}
    virtual bool noteEditorOpen() const { return false; }
    virtual bool linkPopupOpen() const { return false; }
    virtual int reviewMode() const { return 0; }
    virtual bool navigationBarHidden() const { return false; }
    // Window activities and drops: the reading place kept for a document until it next opens,
    // the current document (empty identity when none is open) and its page, and the page
    // selection a drag carries ({"selectionImage": QImage, "selectionText": QString}).
    virtual void setHandoffBookLocation(const QString &bookmd5, int page, double percent,
                                        const QString &mark)
    {
        Q_UNUSED(bookmd5)
        Q_UNUSED(page)
        Q_UNUSED(percent)
        Q_UNUSED(mark)
    }
    virtual QString currentDocumentMd5() const { return {}; }
    // The file of the document open in the window's document view (empty when none).
    virtual QString currentDocumentPath() const { return {}; }
    virtual QString currentDocumentTopicId() const { return {}; }
    virtual bool currentDocumentIsEpub() const { return false; }
    // The view of the EPUB page the current document view shows, else nullptr: text dragged
    // out of it is a selection of the reader.
    virtual QWidget *currentEpubPageView() const { return nullptr; }
    virtual void openEpubPage(int page, double percent)
    {
        Q_UNUSED(page)
        Q_UNUSED(percent)
    }
    // A search hit of the EPUB: its chapter, its place there, then the hit itself by its text
    // and rank among the chapter's hits of that text (rank -1: the place alone).
    virtual void openEpubSearchHit(int page, double percent, const QString &hitText, int hitRank)
    {
        Q_UNUSED(hitText)
        Q_UNUSED(hitRank)
        openEpubPage(page, percent);
    }
    // A page of the PDF open in the front view, and a rectangle of it to show (page
    // coordinates; a null one for the page alone).
    virtual void openPdfPage(int page, const QRectF &rect)
    {
        Q_UNUSED(page)
        Q_UNUSED(rect)
    }
    virtual void setPageAtIndex(int index) { Q_UNUSED(index) }
    virtual QVariantMap selectionData() const { return {}; }
    // The main reader's side notes again `seconds` later, with the column's parameters
    // ({"NotesDirty": true} reloads them); nothing while the pane shows no side notes.
    virtual void refreshNotelineAsync(const QVariantMap &params, double seconds)
    {
        Q_UNUSED(params)
        Q_UNUSED(seconds)
    }
};

// The panes of one window. The root controller's view fills the window; the study board and
// document pane are owned by the window's interface delegate and shown by the root controller.
struct QlWindowPanes
{
    QlRootController *root = nullptr;
    QlStudyBoard *studyBoard = nullptr;
    QlDocumentPane *documentPane = nullptr;
};

// One maker per pane. The subsystem of each pane installs its maker at start-up; a pane whose
// maker is not installed is a plain one (the library placeholder, the base board, the base
// document pane). The board is made after the document pane and is handed it.
struct QlPaneMakers
{
    std::function<QlRootController *(UIKitBridgeAppDelegate *owner)> root;
    std::function<QlDocumentPane *(UIKitBridgeAppDelegate *owner)> documentPane;
    std::function<QlStudyBoard *(UIKitBridgeAppDelegate *owner, QlDocumentPane *documentPane)>
        studyBoard;
    // The notifications the board and the document pane, not made yet, need not hear: state
    // they read when they are made. Any other post makes them first, so that they hear it.
    QSet<QString> studyPanesNeedNotHear;
};

// Makes the panes of a window. The default factory calls the installed makers; tests may
// install a factory of their own.
class QlPaneFactory
{
public:
    virtual ~QlPaneFactory();
    // The panes are made with `owner` as their QObject parent.
    virtual QlWindowPanes createPanes(UIKitBridgeAppDelegate *owner) = 0;
    // A factory may leave the board and the document pane out of createPanes and make them
    // the first time they are needed (the first screen, the library, does not show them).
    virtual bool makesStudyPanesLater() const { return false; }
    virtual void createStudyPanes(UIKitBridgeAppDelegate *owner, QlWindowPanes &panes)
    {
        Q_UNUSED(owner) Q_UNUSED(panes)
    }
    // Whether a post of that name makes the panes left out first.
    virtual bool studyPanesHear(const QString &name) const
    {
        Q_UNUSED(name)
        return true;
    }

    static QlPaneFactory &instance();
    static void setInstance(std::unique_ptr<QlPaneFactory> factory); // nullptr: the makers
    // The makers the default factory calls; an empty maker makes the plain pane.
    static QlPaneMakers &makers();
};
