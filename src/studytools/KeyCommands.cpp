// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's keyboard and menu commands by name: for each, when it runs, when its menu item
// is enabled and checked, what it does, and whether an app link from outside must ask before
// running it. The conditions read the board's modes, its panes' flags and the user defaults
// only, with at most one notebook lookup per question. A command whose handler this version
// lacks stays refused, and the board hands the name on to its panes.
#include "KeyCommands.h"

#include "BoardToolCommands.h"
#include "ReviewFilterToggle.h"
#include "StudyCommands.h"
#include "StudyTimers.h"

#include <app/AppDelegate.h>
#include <app/CloudDocuments.h>
#include <app/ShellServices.h>
#include <board/BoardKeyCommands.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <mindmap/ForumMindMapController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/SpeechService.h>
#include <platform/ui/Button.h>
#include <reader/BookViewController.h>
#include <search/NoteQuickSearchController.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/NotePhotoBrowser.h>

#include <QCoreApplication>
#include <QHash>
#include <QLineEdit>
#include <QPointer>

namespace keycommands {

namespace {

using B = QlUIZizidozevuController;
// Null while there is no application object, so callers test the pointer before they read or write
// a setting.
UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// Reads as false when there are no defaults, the same as a setting that is switched off.
bool flag(const char *key)
{
    const UserDefaults *d = defaults();
    return d && d->boolForKey(QString::fromLatin1(key));
}

// What the rows read of a notebook record.
struct NotebookFacts
{
    // False for an empty id or one the database does not know. The other fields then keep their
    // defaults, except booksSynced, which is asked for without a notebook.
    bool found = false;
    // The notebook's own settings by name; the rows read reviewTopic and enableTextLinks from it.
    QVariantMap options;
    int syncmode = 0;
    // True when the notebook record carries a forumid.
    bool shared = false;
    bool booksSynced = false; // the notebook's documents kept in the cloud drive
};

// A menu opening asks for every item in one pass of the event loop: a notebook is looked up
// once per pass, and the next pass looks again.
QHash<QString, NotebookFacts> &factsCache()
{
    static QHash<QString, NotebookFacts> cache;
    return cache;
}

// Returns a copy, because the cache can be emptied or grow while a caller still uses the facts. A
// failed lookup is cached as well, so an unknown id costs one query per pass. The cache and the
// flag are plain statics without a lock, which keeps this to one thread.
NotebookFacts facts(B &b, const QString &topicid)
{
    QHash<QString, NotebookFacts> &cache = factsCache();
    static bool clearPending = false;
    if (auto it = cache.constFind(topicid); it != cache.cend())
        return it.value();
    NotebookFacts f;
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    if (QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr) {
        // Only values are copied out of the record; no pointer to the notebook outlives this call.
        f.found = true;
        f.options = topic->options();
        f.syncmode = topic->syncmode().toInt();
        f.shared = !topic->valueForKey(QStringLiteral("forumid")).toString().isEmpty();
        f.booksSynced = CloudDocuments::instance().isBooksSynced(topic);
    } else {
        f.booksSynced = CloudDocuments::instance().isBooksSynced(nullptr);
    }
    cache.insert(topicid, f);
    // One queued clear serves the whole pass: the first miss posts it, and later misses see the
    // flag and post nothing. The queued call lowers the flag again, so the next pass can post its
    // own.
    if (!clearPending) {
        clearPending = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                factsCache().clear();
                clearPending = false;
            },
            Qt::QueuedConnection);
    }
    return f;
}

// What one question reads, afresh each time.
struct State
{
    B &b;
    // The modifier keys held with the command; 0 means none, which plain() tests for.
    int flags;

    // The study mode as the rows use it: 0 reading, 1 note-taking, 2 organising, 3 reviewing
    // cards. So S() <= 2 means anything but cards.
    int S() const { return b.studyMode(); }
    // How the window is split: 0 the notebook alone, 1 both sides, 2 the document alone. D() >= 1
    // therefore asks for a visible document and D() <= 1 for a visible notebook.
    int D() const { return b.displayMode(); }
    BoardDocumentPane *pane() const { return b.documentPane(); }
    bool work() const { return S() <= 2 && D() >= 1; }
    bool editable() const { return pane()->noteEditable(); }
    // A book counts as a document even where the pane reports no kind for it: its reader has
    // it open.
    bool doc() const { return pane()->documentKind() != BoardDocumentPane::DocumentKind::None || pane()->epubOpen(); }
    bool pdf() const { return pane()->hasPdf(); }
    // An open book counts only when the pane reports no kind of its own; a pane that reports
    // another kind is not taken for a book even if epubOpen() holds.
    bool epub() const
    {
        const BoardDocumentPane::DocumentKind kind = pane()->documentKind();
        return kind == BoardDocumentPane::DocumentKind::Epub
               || (kind == BoardDocumentPane::DocumentKind::None && pane()->epubOpen());
    }
    bool reviewing() const { return pane()->sideNotesReviewing(); }
    bool visible() const { return !b.isViewHidden(); }
    bool plain() const { return flags == 0; }
    // The tool numbers the rows compare with: 0 select, 1 text, 2 rectangle, 3 lasso. Anything
    // above 3 is a drawing tool, and there the last pen, the eraser flag and boxes() tell which
    // one.
    int tool() const { return pane()->highlightMode(); }
    // Text box, image box and rectangle cut share the range above 3 with the pens and the eraser,
    // so those rows must rule the boxes out before they show a check mark.
    bool boxes() const
    {
        const BoardDocumentPane::BoxModes m = pane()->boxModes();
        return m.textbox || m.imagebox || m.rectcut;
    }
    // Goes through the per-pass cache, so several rows asking about the same notebook share one
    // lookup.
    NotebookFacts notebook() const { return facts(b, b.currTopic()); }
    // The document pane's front reader (none on a board without the real pane).
    BookViewController *reader() const
    {
        auto *detail = qobject_cast<QlUIDetailViewController *>(b.detailController());
        return detail ? detail->fBookViewController() : nullptr;
    }
    // Without a real document pane there is no reader, and the page counts as not bookmarked.
    bool bookmarking() const { return reader() && reader()->isCurrentPageBookmarking(); }
    // CONTENTS(m): the contents view is on screen showing list m.
    bool contents(int m) const { return pane()->contentsPopoverShown() && pane()->contentsMode() == m; }
    // Null when the board has no side-notes column or the column has no editor; the callers test
    // for it.
    NoteEditView *sideNoteEditor() const
    {
        NoteLineViewController *column = b.sideNotesColumn();
        return column ? column->noteEditView() : nullptr;
    }
    // The notebook the reader shows (the notebook pane's when the reader has none).
    QString readerNotebookId() const
    {
        const QString front = pane()->frontTopicId();
        return front.isEmpty() ? b.currTopic() : front;
    }
};

using Test = std::function<bool(const State &)>;
using Run = std::function<void(StudyCommands &, const State &)>;

// One command of the table. The rows are written as aggregates, so the order of the fields is part
// of every entry in makeTable(): acts, enabled, checked, run, handler, changesData. Trailing
// fields may be left out, and {} in the middle means an empty test.
struct Row
{
    // Asked by process() just before run. It may be wider than enabled: a key press can then still
    // work where the menu item is greyed.
    Test acts;
    Test enabled; // empty: as acts
    Test checked; // empty: the check mark is left alone
    // Called only after available() and acts have both held for the same State.
    Run run;
    // The study command the row reaches; while it is not available the row is refused.
    QString handler{};
    // From outside the application the user confirms it first.
    bool changesData = false;
};

// A row without a handler does its work itself and is available at any time; the others depend on
// the board having the command.
bool available(const State &s, const Row &row)
{
    return row.handler.isEmpty() || s.b.studyCommandAvailable(row.handler);
}

// Without a sender the handler gets a null one, so it cannot tell a button from a menu item.
void runHandler(StudyCommands &c, const QString &handler, QObject *sender = nullptr)
{
    c.board().runCommandIfAvailable(handler, sender);
}

// A document tool: reading becomes note-taking first.
// The tool's button is the sender, as a press on it would be: with it the pane tells the
// drawing bar which tool is on, and shows the tool's hint.
Run toolWith(const char *action, std::function<Button *(B &)> button, int textImageMode)
{
    // The action is copied into a QString here because the returned function lives on in the
    // table.
    const QString name = QString::fromLatin1(action);
    return [name, button, textImageMode](StudyCommands &c, const State &s) {
        B &b = c.board();
        if (s.S() == 0)
            b.setStudyMode(1);
        // The select tool and the three excerpt tools go straight to their action. Every other
        // tool, meaning the pens, the eraser and the boxes, sends resetDraw: first, and its own
        // action follows.
        if (name != QLatin1String("panHighlight:") && name != QLatin1String("textHighlight:")
            && name != QLatin1String("rectHighlight:") && name != QLatin1String("scissorHighlight:"))
            s.pane()->toolAction(QStringLiteral("resetDraw:"), nullptr);
        s.pane()->toolAction(name, button ? button(b) : nullptr);
        // The default of -1 leaves the text or image choice alone; 0 picks text and 1 picks
        // images.
        if (textImageMode >= 0)
            b.setTextImageMode(textImageMode == 1);
    };
}

// The table is built once for every board, so a row cannot hold a button. It keeps the member
// pointer and reads the button off the board in hand when the command runs.
Run tool(const char *action, Button *B::*button, int textImageMode = -1)
{
    return toolWith(action, [button](B &b) { return b.*button; }, textImageMode);
}

// The pens and the brushes have a button each; the one in use stands for them.
Run tool(const char *action, Button *(B::*current)() const)
{
    return toolWith(action, [current](B &b) { return (b.*current)(); }, -1);
}

// The last pen's name stays stored while the eraser or a box tool is on, so a match on the name is
// not enough. With "pen" stored and the eraser flag set, this is false and the ToolEraser row
// takes the check mark.
Test penChecked(const char *kind)
{
    const QString k = QString::fromLatin1(kind);
    return [k](const State &s) {
        const UserDefaults *d = defaults();
        return s.tool() > 3 && d && d->stringForKey(QStringLiteral("quillon_lastpenmode")) == k
               && !flag("quillon_lasterasermode") && !s.boxes();
    };
}

// Which synchronisation the notebook shows: 0 cloud, 1 local, 2 Evernote. The cloud counts
// only with an account signed in: without one nothing syncs, and the notebook is kept here.
int shownSyncMode(const NotebookFacts &topic)
{
    const int v = topic.syncmode;
    AppDelegate *app = AppDelegate::sharedInstance();
    // With cloud sync on and an account signed in, any stored mode but 1 shows as cloud, so a
    // stored 2 gives 0. Otherwise a stored 2 with the note service signed in gives 2, and
    // everything else, a stored 0 included, gives 1.
    if (flag("quillon_useicloudsync") && app && app->syncServices().isCloudAuthenticated())
        return v == 1 ? 1 : 0;
    const bool evernote = app && app->syncServices().isAuthenticated();
    return v == 2 && evernote ? 2 : 1;
}

// The text is a key in the StudyCommands translation context, so a new message needs its entry
// there to appear translated.
void hud(StudyCommands &c, const char *message)
{
    c.post(QStringLiteral("ShowHUD"),
           {{QStringLiteral("message"), QCoreApplication::translate("StudyCommands", message)},
            {QStringLiteral("duration"), 2.0}});
}

// The cloud sync's own account (the note service signs in apart).
bool cloudSignedIn()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->syncServices().isCloudAuthenticated();
}

// Uses the account warning the sharing services have registered, and a short message on the board
// when none is set.
void warnAboutCloudAccount(StudyCommands &c)
{
    if (const auto &warn = SyncServices::cloudSharing().warnAboutAccount)
        warn();
    else
        hud(c, "Sign in to the cloud first");
}

// Moves the reader's notebook to mode 0, 1 or 2, numbered as in shownSyncMode(). The change is
// made at once, refused with a message when an account or the service is lacking, or put off until
// a sign-in succeeds. An unknown notebook ends it without a word.
void changeSync(StudyCommands &c, const State &s, int mode)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    // The same notebook the check marks of the sync rows ask about, so the mark and the change
    // concern one record.
    QlTopic *topic = tool ? tool->getTopicFromId(s.readerNotebookId()) : nullptr;
    if (!topic)
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    // Local storage needs no account, so mode 1 passes. With cloud sync on, both other modes need
    // the cloud account.
    if (flag("quillon_useicloudsync") && mode != 1 && !cloudSignedIn()) {
        warnAboutCloudAccount(c);
        return;
    }
    const bool signedIn = app && app->syncServices().isAuthenticated();
    // The note service's sign-in is asked for only with cloud sync off; with it on, mode 2 has
    // been dealt with by the test above.
    if (!flag("quillon_useicloudsync") && mode == 2 && !signedIn) {
        c.post(QStringLiteral("ClearCloudSetting"));
        if (!app || !app->syncServices().isAvailable()) {
            hud(c, "Set up the note service in Preferences to sync a notebook with it");
            return;
        }
        // The notebook changes once the sign-in has worked; a failed one changes nothing.
        QPointer<QlUIZizidozevuController> board(&b);
        // The id is kept and not the notebook pointer, since the sign-in ends at some later time.
        // The notebook is then looked up again, and one no longer found is left out.
        const QString id = topic->topicid();
        app->syncServices().authenticateWithBlock([board, id](bool ok) {
            std::shared_ptr<QlModelTool> t = board && ok ? board->modelTool() : nullptr;
            if (QlTopic *notebook = t ? t->getTopicFromId(id) : nullptr)
                board->changeSyncMode(2, notebook);
        });
        return;
    }
    b.changeSyncMode(mode, topic);
}

// Shared by the export rows and WifiShare: they differ only in the notification they post, and all
// of them name the reader's notebook before the board's own.
void contentsOfReader(StudyCommands &c, const State &s, const char *notification)
{
    c.post(QString::fromLatin1(notification), {{QStringLiteral("topic"), s.readerNotebookId()},
                                               {QStringLiteral("arrow"), 3}});
}

// The side-notes editor closes (for the review editor: only while cards are reviewed).
void closeSideNoteEditor(const State &s, bool onlyReviewing)
{
    if (onlyReviewing && !s.reviewing())
        return;
    if (NoteEditView *editor = s.sideNoteEditor())
        editor->closeNoteEdit();
}

// Brings the notebook's search to the front. If its list is already open, only the search field
// takes the focus. Otherwise the outline command fitting the study mode opens the list and the
// focus follows a second later.
void noteSearch(StudyCommands &c, const State &s)
{
    B &b = c.board();
    // Nothing is held across the second but a guarded board pointer. The search and its field are
    // looked up when the timer fires, so a board closed meanwhile, or a search without a field, is
    // passed over.
    const auto focusLater = [&b] {
        QPointer<B> board(&b);
        StudyTimers::shared().perform(&b, QStringLiteral("noteSearchFocus"), 1.0, [board] {
            NoteQuickSearchController *search = board ? board->quickSearchController(false) : nullptr;
            if (search && search->searchBar())
                search->searchBar()->setFocus();
        });
    };
    // A search sliding away still shows its list: the press opens it again.
    if (b.digestTableViewInSearch() && !b.organizeSearchClosing()) {
        if (NoteQuickSearchController *search = b.quickSearchController(false); search && search->searchBar())
            search->searchBar()->setFocus();
        return;
    }
    // While organising, this leads through the NotebookOutlineMix row to notebookOutline() without
    // editing. Reviewing cards has no such list: the name stays empty and the function stops.
    const QString next = s.S() == 2 ? QStringLiteral("NotebookOutlineMix")
                         : s.S() <= 1 ? QStringLiteral("BookCorvanelles")
                                      : QString();
    if (next.isEmpty() || !b.canProcessKeyDown(next, 0, nullptr))
        return;
    // The board was asked first whether it takes the command, so no focus is scheduled for a list
    // that will not open.
    b.keyDown(next, 0);
    focusLater();
}

// Opens the notebook's outline, editable or not, or switches an open one between the two. The rows
// NotebookOutline and NotebookOutlineMix differ only in forEditing. An outline already in the
// wanted state is handed to search: like a closed one.
void notebookOutline(StudyCommands &c, const State &s, bool forEditing)
{
    B &b = c.board();
    if (s.D() == 2) {
        // The notebook comes beside the document: a side note's editor left open would float
        // over it, away from the side notes it was opened from.
        closeSideNoteEditor(s, false);
        // The divider moves towards the document: with the notebook on the right, moving left
        // makes room for it, and the other way round.
        if (b.rightMapMode())
            b.resizeLeft();
        else
            b.resizeRight();
    }
    // A search that is sliding away counts as closed, so the command opens it again and does not
    // switch a list that is about to vanish.
    if (DigestTableView *outline = b.organizeSearchClosing() ? nullptr : b.digestTableViewInSearch()) {
        NoteQuickSearchController *search = b.quickSearchController(false);
        // The list is open but read-only and editing is wanted: it is switched in place. The next
        // test covers the opposite case with done().
        if (search && forEditing && outline->disableEdit) {
            search->edit(nullptr);
            return;
        }
        if (search && !forEditing && !outline->disableEdit) {
            search->done();
            return;
        }
    } else if (UserDefaults *d = defaults()) {
        // With no list open there is nothing to switch, so the wanted state is stored before
        // search: runs below.
        d->setBoolForKey(forEditing, QStringLiteral("quillon_outline_edit"));
    }
    b.runCommandIfAvailable(QStringLiteral("search:"), b.searchOrganizeBtn);
}

// A second press closes the search while its view is on screen in a popover. Otherwise the popover
// needs a button to hang from, and the rest of the function picks one that can be seen.
void bookSearch(StudyCommands &c, const State &s)
{
    B &b = c.board();
    NoteQuickSearchController *search = b.searchBooksController(false);
    if (search && search->view()->window() && search->view()->isVisible() && b.popover()) {
        b.dismissPopover();
        return;
    }
    Button *anchor = nullptr;
    if (s.S() == 0)
        anchor = b.searchBookBtn;
    else if (s.S() == 1 && s.D() >= 1)
        anchor = b.searchBookNotetakeBtn;
    // A button hidden from the bar cannot carry the popover, so the More button stands in for it.
    if (anchor && anchor->isHidden())
        anchor = b.moreBtn;
    // Organising, reviewing, and note-taking with the notebook alone have no search button of
    // their own and end up here.
    if (!anchor)
        anchor = b.sortBtn;
    b.searchInBooks(anchor);
}

// The contents, page and bookmark lists of the document: the same command again closes the
// list; otherwise the document comes on screen and the list opens on the next pass.
void showContents(StudyCommands &c, const State &s, int mode)
{
    B &b = c.board();
    auto *detail = qobject_cast<QlUIDetailViewController *>(b.detailController());
    if (s.contents(mode)) {
        if (detail)
            detail->dismissPopover();
        return;
    }
    // Only the notebook shows, so the divider moves the opposite way from notebookOutline(): with
    // the notebook on the right, moving right uncovers the document.
    if (s.D() == 0) {
        if (b.rightMapMode())
            b.resizeRight();
        else
            b.resizeLeft();
    }
    if (detail)
        detail->dismissPopover();
    // The board may close before the timer fires, so the function below tests this guarded pointer
    // and asks the board again for its pane.
    QPointer<B> board(&b);
    StudyTimers::shared().perform(&b, QStringLiteral("showContentsList"), 0, [board, mode] {
        if (!board)
            return;
        if (auto *pane = qobject_cast<QlUIDetailViewController *>(board->detailController())) {
            // The list is chosen before searchBook: runs, because that command is the same for all
            // three lists and does not say which one is meant.
            pane->setContentsMode(mode);
            pane->refreshContentsMode();
        }
        // Every mode but reading uses the note-taking bar's button; if the button is missing or
        // hidden, the More button carries the list.
        Button *anchor = board->studyMode() != 0 ? board->contentsNotetakeBtn : board->contentsBtn;
        if (!anchor || anchor->isHidden())
            anchor = board->moreBtn;
        board->runCommandIfAvailable(QStringLiteral("searchBook:"), anchor);
    });
}

// The picture viewer's keys: the previous or next picture.
int pictureStep(const QString &key)
{
    static const QHash<QString, int> steps{
        {QStringLiteral("UIKeyInputLeftArrow"), -1}, {QStringLiteral("UIKeyInputPageUp"), -1},
        {QStringLiteral("UIKeyInputUpArrow"), -1},   {QStringLiteral("UIKeyInputRightArrow"), 1},
        {QStringLiteral("UIKeyInputPageDown"), 1},   {QStringLiteral("UIKeyInputDownArrow"), 1}};
    // A key that is not in the list gives 0, which both canProcess() and process() read as not
    // meant for the viewer.
    return steps.value(key, 0);
}

// Null when the board has no tool commands among its direct children or when those have no picture
// browser; the picture keys then fall through to the table.
NotePhotoBrowser *openPictureViewer(B &b)
{
    auto *tools = b.findChild<BoardToolCommands *>(QString(), Qt::FindDirectChildrenOnly);
    return tools ? tools->pictureViewer().photoBrowser() : nullptr;
}

// No modifier or one of Control, Option and Command alone.
bool pictureFlags(int flags)
{
    // The flags are compared whole and not bit by bit, so two modifiers together fail: Control
    // with Command is 0x140000 and matches none of the four.
    return flags == 0 || flags == 0x40000 || flags == 0x80000 || flags == 0x100000;
}

// Builds every row once. The small tests named here are captured by value, since the rows outlive
// this function. Inserting a name a second time would silently replace its earlier row, so each
// command must appear under a name of its own.
QHash<QString, Row> makeTable()
{
    QHash<QString, Row> t;
    const Test workDoc = [](const State &s) { return s.work() && s.doc(); };
    const Test workPdf = [](const State &s) { return s.work() && s.doc() && s.pdf(); };
    const Test plain = [](const State &s) { return s.plain(); };
    const Test organizing = [](const State &s) { return s.S() == 2; };
    const Test organizingBeside = [](const State &s) { return s.S() == 2 && s.D() <= 1; };
    // Reviewing with the notebook in view and no review running in the side notes; the deck,
    // filter and cloze rows share it.
    const Test cards = [](const State &s) { return s.S() == 3 && s.D() <= 1 && !s.reviewing(); };

    // Document tools.
    // With the notebook alone, Select ends handwriting on the map.
    const Test selectWhere = [workDoc](const State &s) { return workDoc(s) || (s.S() == 2 && s.D() == 0); };
    // With the notebook alone the check mark means that handwriting on the map is off; with a
    // document in view it means tool 0.
    t.insert("ToolSelect", {selectWhere, {},
                            [](const State &s) {
                                return s.D() == 0 ? !s.b.sketchModeInMap() : s.tool() == 0;
                            },
                            [](StudyCommands &c, const State &s) {
                                if (s.D() == 0) {
                                    // editSketchInMap() switches both ways, so it is called only
                                    // while handwriting is on; otherwise choosing Select would
                                    // start it.
                                    if (c.board().sketchModeInMap())
                                        c.board().editSketchInMap(nullptr);
                                } else if (s.pdf())
                                    s.pane()->toolAction(QStringLiteral("panHighlight:"), c.board().panHighlightBtn);
                                else if (s.epub() && s.tool() > 0)
                                    c.board().toggleTextHighlight();
                            }});
    // A book has one switch between reading and selecting text: its button's.
    t.insert("ToolTextExcerpt", {workDoc, {}, [](const State &s) { return s.tool() == 1; },
                                 [](StudyCommands &c, const State &s) {
                                     // A PDF page goes through the common tool path, which also
                                     // turns reading into note-taking. A book has only the switch,
                                     // so it is thrown only from tool 0; a second choice of the
                                     // same item must not turn text selection off again.
                                     if (s.pdf())
                                         tool("textHighlight:", &B::textHighlightBtn)(c, s);
                                     else if (s.epub() && s.tool() == 0)
                                         c.board().toggleTextHighlight();
                                 }});
    // This tool and the lasso below ask for a PDF, so with a book open both are refused.
    t.insert("ToolRectExcerpt", {workPdf, {}, [](const State &s) { return s.tool() == 2; },
                                 tool("rectHighlight:", &B::rectHighlightBtn)});
    t.insert("ToolLassoExcerpt", {workPdf, {}, [](const State &s) { return s.tool() == 3; },
                                  tool("scissorHighlight:", &B::lassoHighlightBtn)});
    // Organising with the notebook alone, the pens draw on the mind map.
    const Test mapAlone = [](const State &s) { return s.S() == 2 && s.D() == 0; };
    // The pens run in two places: on a PDF page, or on the map while the notebook is organised
    // alone. The two cannot hold together, since the first needs a visible document.
    const Test penWhere = [workPdf, mapAlone](const State &s) { return workPdf(s) || mapAlone(s); };
    // The map draws with the drawing bar's chosen pen or brush, as a page would.
    auto mapPen = [mapAlone, penWhere](const char *kind, Run onDocument) -> Row {
        const QString k = QString::fromLatin1(kind);
        return {penWhere,
                {},
                [mapAlone, checked = penChecked(kind), k](const State &s) {
                    if (!mapAlone(s))
                        return checked(s);
                    const UserDefaults *d = defaults();
                    // On the map the tool number of the document pane says nothing, so the mark
                    // rests on the map's handwriting and the last pen stored.
                    return s.b.sketchModeInMap() && d
                           && d->stringForKey(QStringLiteral("quillon_lastpenmode")) == k;
                },
                [mapAlone, onDocument, k](StudyCommands &c, const State &s) {
                    if (!mapAlone(s)) {
                        onDocument(c, s);
                        return;
                    }
                    // The choice is stored and the eraser flag cleared first, then the pane loads
                    // the matching pen or brush, and handwriting starts last. A change of pen
                    // while already drawing takes the same steps without the last.
                    if (UserDefaults *d = defaults()) {
                        d->setStringForKey(k, QStringLiteral("quillon_lastpenmode"));
                        d->setBoolForKey(false, QStringLiteral("quillon_lasterasermode"));
                    }
                    // Only the reader's own pane has pen information to load; with another kind of
                    // pane this step is skipped.
                    if (auto *pane = dynamic_cast<ReaderDocumentPane *>(s.pane()))
                        k == QLatin1String("brush") ? pane->loadBrushInfo() : pane->loadPenInfo();
                    // The call is a switch, so it runs only while handwriting is off. Without the
                    // test, changing from pen to brush would end the drawing.
                    if (!c.board().sketchModeInMap())
                        c.board().editSketchInMap(nullptr);
                }};
    };
    // Handwriting on the map wherever the map shows while organising, beside the document
    // too: the board's map handwriting switch, whose button the board does not show.
    t.insert("MapSketch", {[](const State &s) { return s.S() == 2 && s.D() <= 1; }, {},
                           [](const State &s) { return s.b.sketchModeInMap(); },
                           [](StudyCommands &c, const State &) { c.board().editSketchInMap(nullptr); }});
    t.insert("ToolWritePen", mapPen("pen", tool("penDraw:", &B::penBtn)));
    t.insert("ToolHighlighterPen", mapPen("brush", tool("brushDraw:", &B::brushBtn)));
    // The eraser has no number of its own: it is a drawing tool with the eraser flag set and no
    // box mode on, the counterpart of penChecked().
    t.insert("ToolEraser", {workPdf, {},
                            [](const State &s) { return s.tool() > 3 && flag("quillon_lasterasermode") && !s.boxes(); },
                            tool("eraserDraw:", &B::eraserBtn)});
    // Text and image boxes share one button. The last argument tells them apart: 0 here sets text,
    // 1 in the next row sets images.
    t.insert("ToolTextbox", {workPdf, {}, [](const State &s) { return s.tool() > 3 && s.pane()->boxModes().textbox; },
                             tool("textDraw:", &B::textBtn, 0)});
    t.insert("ToolImagebox", {workPdf, {},
                              [](const State &s) { return s.tool() > 3 && s.pane()->boxModes().imagebox; },
                              tool("imageDraw:", &B::textBtn, 1)});
    t.insert("ToolRectCut", {workPdf, {}, [](const State &s) { return s.tool() > 3 && s.pane()->boxModes().rectcut; },
                             tool("rectCut:", &B::rectCutBtn)});
    t.insert("PdfCrop", {workPdf, {}, {}, [](StudyCommands &c, const State &) { runHandler(c, "crop:"); },
                         "crop:", true});

    // Excerpt switches.
    t.insert("EmphasisCloze", {[](const State &s) { return s.pdf(); },
                               [](const State &s) { return s.pdf() && s.S() <= 2; },
                               [](const State &s) { return s.b.emphasisAsClozeOnBook(); },
                               [](StudyCommands &c, const State &) {
                                   // The board's popover is let go before the handler runs.
                                   c.board().setPopover(nullptr);
                                   runHandler(c, "emphasisCloze:");
                               },
                               "emphasisCloze:", true});
    // Holds for select and the three excerpt tools, not for a drawing tool, and needs an editable
    // document in view.
    const Test emphasis = [](const State &s) { return s.tool() <= 3 && s.editable() && s.D() >= 1; };
    t.insert("SetEmphasisHighlight", {emphasis, [emphasis](const State &s) { return emphasis(s) && s.S() <= 2; },
                                      [](const State &s) { return s.b.emphasisMode(); },
                                      [](StudyCommands &c, const State &) {
                                          c.board().setPopover(nullptr);
                                          runHandler(c, "emphasisHighlight:");
                                      },
                                      "emphasisHighlight:"});
    const Test workEditable = [](const State &s) { return s.work() && s.editable(); };
    t.insert("AutoAddMindMap", {workEditable, {}, [](const State &s) { return s.b.addToMapMode(); },
                                [](StudyCommands &c, const State &) { runHandler(c, "toggleAddMap:"); },
                                "toggleAddMap:"});
    t.insert("AutoAddCardDeck", {workEditable, {},
                                 [](const State &s) {
                                     // The option may still name a deck that no longer exists, so
                                     // the deck is looked up as well. The item is checked only
                                     // when the name is set and its notebook is found.
                                     const QString deck = s.notebook().options.value("reviewTopic").toString();
                                     return !deck.isEmpty() && facts(s.b, deck).found;
                                 },
                                 [](StudyCommands &c, const State &) { runHandler(c, "autoreview:"); },
                                 "autoreview:", true});
    const Test workEditablePdf = [](const State &s) { return s.work() && s.editable() && s.pdf(); };
    t.insert("AutoOCR", {workEditablePdf, {}, [](const State &s) { return s.b.autoOCRMode(); },
                         [](StudyCommands &c, const State &) { runHandler(c, "autoocr:"); }, "autoocr:", true});
    // Unlike AutoOCR, which reads a mode of the board, the mark here belongs to the document in
    // view and changes with it.
    t.insert("AlwaysOCR", {workEditablePdf, {},
                           [](const State &s) { return s.b.isValidForceOCR(s.pane()->currentBookMd5()); },
                           [](StudyCommands &c, const State &) { runHandler(c, "forceocr:"); }, "forceocr:", true});

    // Document lists and search.
    t.insert("BookSearch", {plain, [](const State &s) { return s.visible() && s.S() <= 2; },
                            [](const State &s) {
                                NoteQuickSearchController *search = s.b.searchBooksController(false);
                                return search && search->isViewLoaded() && search->view()->isVisible();
                            },
                            bookSearch});
    const Test page = [](const State &s) { return s.plain() && s.D() >= 1 && s.pdf(); };
    // The item is greyed during a review in the side notes, though acts does not ask about one.
    t.insert("BookPageNumber", {page, [page](const State &s) { return page(s) && !s.reviewing(); }, {},
                                [](StudyCommands &c, const State &) { runHandler(c, "goPage:"); }, "goPage:"});
    t.insert("BookRecallMode", {page, [page](const State &s) { return page(s) && !s.reviewing(); },
                                [](const State &s) { return s.reader() && s.reader()->blurMode(); },
                                [](StudyCommands &c, const State &) { runHandler(c, "recallMode:"); },
                                "recallMode:"});

    // A book's screens are bookmarked as PDF pages are.
    const Test marked = [](const State &s) { return s.plain() && s.D() >= 1 && (s.pdf() || s.epub()); };
    // This row and BookMarkRemove run the same bookmark: command. They differ in when the item is
    // enabled: on an unmarked page this one, on a marked page the other.
    t.insert("BookMarkAdd", {marked, [marked](const State &s) { return marked(s) && !s.reviewing() && !s.bookmarking(); },
                             {}, [](StudyCommands &c, const State &) { runHandler(c, "bookmark:"); }, "bookmark:",
                             true});
    t.insert("BookMarkRemove", {marked, [marked](const State &s) { return marked(s) && !s.reviewing() && s.bookmarking(); },
                                {}, [](StudyCommands &c, const State &) { runHandler(c, "bookmark:"); },
                                "bookmark:", true});
    // The position in this list is the contents mode the pane is given: 0 the contents, 1 the
    // pages, 2 the bookmarks. A reordering here would open the wrong list.
    const char *lists[] = {"BookTOC", "BookPageList", "BookMarkList"};
    for (int mode = 0; mode < 3; ++mode) {
        t.insert(lists[mode], {[](const State &s) { return s.visible() && s.S() <= 2; }, {},
                               [mode](const State &s) { return s.contents(mode); },
                               [mode](StudyCommands &c, const State &s) { showContents(c, s, mode); },
                               "searchBook:"});
    }
    // Margin comments and page notes belong to the document pane, which knows whether a note is
    // in view or a page note can be made; so do what a selection takes, how the pages follow
    // each other and what the margin shows. The rows ask it.
    for (const char *name : {"EditMargin", "EditNewBookmark", "SelectWord", "SelectChar",
                             "BookPageFlip", "BookPageScroll", "BookMarginNumbers",
                             "BookMarginLinks", "BookMarginEmbedNotes"}) {
        const QString key = QString::fromLatin1(name);
        t.insert(name, {[key](const State &s) { return s.plain() && s.pane()->canProcessKeyDown(key, 0, nullptr); },
                        {},
                        [key](const State &s) {
                            // Starts as false because the pane may answer without touching it, and
                            // the item then shows no mark.
                            bool on = false;
                            s.pane()->canProcessKeyDown(key, 0, &on);
                            return on;
                        },
                        [key](StudyCommands &, const State &s) { s.pane()->keyDown(key, 0); }});
    }
    // The notebooks that use the document in view, to manage them or start a new one (the bar's
    // layers button lists them to switch).
    t.insert("ListNotebooks", {[](const State &s) { return s.plain() && s.D() >= 1 && !s.pane()->currentBookMd5().isEmpty(); },
                               {}, {},
                               [](StudyCommands &, const State &s) { s.pane()->showNotebooksOfDocument(nullptr); }});
    // The tips that fit the page in view: a book's text is excerpted from its selection menu,
    // not by dragging as on a PDF page.
    t.insert("EditNewHighlight", {plain, {}, {}, [](StudyCommands &, const State &s) {
                                      // A board without the real document pane has no reader, and
                                      // then no tip appears.
                                      BookViewController *reader = s.reader();
                                      if (!reader)
                                          return;
                                      if (s.epub())
                                          reader->showEPUBHighlightCoachMark0();
                                      else
                                          reader->showPDFHighlightCoachMark0();
                                  }});
    // White space for writing, opened in the page at the middle of the view; the notebook
    // keeps it, the file is left alone.
    t.insert("BookInsertSpace",
             {[](const State &s) { return s.plain() && s.work() && s.pdf() && s.editable() && !s.reviewing(); },
              [](const State &s) {
                  // The item also asks the reader whether the spot in the middle of the view can
                  // take space. The key does not repeat that question and leaves it to the reader.
                  return s.plain() && s.work() && s.pdf() && s.editable() && !s.reviewing() && s.reader()
                         && s.reader()->canInsertBlankAtViewMiddle();
              },
              {},
              [](StudyCommands &, const State &s) {
                  if (BookViewController *reader = s.reader())
                      reader->insertBlankAtViewMiddle();
              },
              {}, true});
    // The file's own pages, edited at the page the reader shows.
    const std::pair<const char *, int> pageEdits[] = {
        {"PdfPageInsertBlank", 0}, {"PdfPageDelete", 1},        {"PdfPageUp", 2},
        {"PdfPageDown", 3},        {"PdfPageInsertPictures", 1000}, {"PdfPageInsertLined", 1001}};
    for (const auto &[command, mode] : pageEdits) {
        const Test acts = [](const State &s) { return s.plain() && s.work() && s.pdf() && s.editable() && !s.reviewing(); };
        // The same number goes to the reader twice, once to ask whether the edit is possible on
        // the page shown and once to make it, so the item and the action cannot drift apart.
        t.insert(command, {acts,
                           [acts, mode](const State &s) {
                               return acts(s) && s.reader() && s.reader()->canEditShownPdfPage(mode);
                           },
                           {},
                           [mode](StudyCommands &, const State &s) {
                               if (BookViewController *reader = s.reader())
                                   reader->editShownPdfPage(mode);
                           },
                           {}, true});
    }
    t.insert("ExportPDF", {plain, {}, {},
                           [](StudyCommands &c, const State &) {
                               if (BoardDocumentPane *pane = c.board().documentPane())
                                   pane->exportPdfPre({});
                           },
                           {}, true});
    // The notebook's documents into the cloud drive or out of it.
    for (const bool sync : {false, true})
        t.insert(sync ? "BookiCloud" : "BookLocal",
                 {plain, {},
                  // Checked on every menu opening: the pass's notebook facts, not a lookup of its own.
                  [sync](const State &s) { return facts(s.b, s.readerNotebookId()).booksSynced == sync; },
                  [sync](StudyCommands &c, const State &s) {
                      // The cached facts serve only the check mark. The change needs the notebook
                      // record itself, so it is looked up here, and nothing happens when it is
                      // missing.
                      std::shared_ptr<QlModelTool> tool = c.board().modelTool();
                      if (QlTopic *topic = tool ? tool->getTopicFromId(s.readerNotebookId()) : nullptr)
                          CloudDocuments::instance().syncAllBook(topic, sync);
                  },
                  {}, true});

    // Notebook side.
    t.insert("ViewHiddenNotes", {[](const State &s) { return s.S() == 2 && s.editable(); }, {},
                                 [](const State &s) {
                                     const ForumMindMapController *map = s.b.floatMindMapController();
                                     return map && !map->topicId().isEmpty() && map->onlyHidden;
                                 },
                                 [](StudyCommands &c, const State &) {
                                     if (NoteSearchViewController *pane = c.board().fSearchViewController())
                                         pane->viewHidden();
                                 }});
    // Closes the side note's editor whether or not cards are reviewed, unlike the two study rows
    // further down, which close it only during a review.
    t.insert("MiscMode", {plain, {}, {}, [](StudyCommands &, const State &s) { closeSideNoteEditor(s, false); }});
    t.insert("DraftMindMap", {[](const State &s) { return s.S() == 2 && s.D() <= 1 && s.editable(); }, {}, {},
                              [](StudyCommands &c, const State &) { runHandler(c, "draft:"); }, "draft:", true});
    // While organising, a focused note refuses the insert choices. A focus that starts with
    // SEARCH: is a search and not a note, so it does not count: with "SEARCH:cell" focused the
    // rows still run.
    const Test insert = [](const State &s) {
        const QString focus = s.b.topicFocusNoteId();
        const bool focusNote = !focus.isEmpty() && !focus.startsWith(QLatin1String("SEARCH:"));
        return s.work() && s.editable() && !(s.S() == 2 && focusNote);
    };
    // The index is the position passed to insertAfterFocus:, so the order of the names must stay
    // as it is.
    const char *inserts[] = {"InsertDocumentTOC", "InsertDocumentNode", "InsertSelectedNode"};
    for (int position = 0; position < 3; ++position) {
        t.insert(inserts[position],
                 {insert, {},
                  [position](const State &) {
                      const bool after = flag("quillon_insertafterfocus");
                      const bool noToc = flag("quillon_disableautotoc");
                      // Two settings make three choices, and exactly one is checked. With "after
                      // focus" on it is the third, whatever the other setting says; with it off,
                      // the disabled contents setting picks the second and the default is the
                      // first.
                      return position == 0 ? !after && !noToc : position == 1 ? noToc && !after : after;
                  },
                  [position](StudyCommands &c, const State &) {
                      c.performWithInfo(QStringLiteral("insertAfterFocus:"), {{QStringLiteral("position"), position}});
                  },
                  "insertAfterFocus:"});
    }
    // The mark is the inverse of the lock: checked means the document follows the mind map, and
    // the command that sets the lock takes the mark away. SyncBookToMindMap works the same way
    // with the other lock.
    t.insert("SyncMindMapToBook", {organizingBeside, {}, [](const State &s) { return !s.b.lockActiveNote(); },
                                   [](StudyCommands &c, const State &) { runHandler(c, "toggleLockActiveNote:"); },
                                   "toggleLockActiveNote:"});
    // Organising, the notebook and the document change sides (a card open beside them opens
    // again); the split shows both first when it showed one.
    t.insert("SwapSides", {organizing, {}, [](const State &s) { return s.b.rightMapMode(); },
                           [](StudyCommands &c, const State &) { c.board().toggleLeftRight(); }});
    t.insert("SyncBookToMindMap", {organizingBeside, {}, [](const State &s) { return !s.b.lockFocusNote(); },
                                   [](StudyCommands &c, const State &) { runHandler(c, "toggleLockFocusNote:"); },
                                   "toggleLockFocusNote:"});
    // Offered in every state, so it also runs in every state: a setting the user turns while
    // reading takes effect once the notebook is organised beside the document (an item that
    // is offered and then does nothing is a dead end).
    t.insert("SyncWindowPos", {[](const State &) { return true; }, [](const State &) { return true; },
                               [](const State &s) { return s.b.syncWindowPos(); },
                               [](StudyCommands &c, const State &) { runHandler(c, "toggleSyncToWindow:"); },
                               "toggleSyncToWindow:"});
    // The mark is read from the options of the board's own notebook, through the cache of this
    // pass.
    t.insert("ToggleTextLink", {organizing, {},
                                [](const State &s) {
                                    return s.notebook().options.value("enableTextLinks").toBool();
                                },
                                [](StudyCommands &c, const State &) { runHandler(c, "toggleTextLinks:"); },
                                "toggleTextLinks:", true});
    t.insert("ManageTextLinkDic", {organizing, {}, {},
                                   [](StudyCommands &c, const State &) { runHandler(c, "manageDictionaries:"); },
                                   "manageDictionaries:", true});
    t.insert("NotebookDoc", {plain, [](const State &s) { return s.plain() && s.S() == 2; },
                             [](const State &s) { return s.D() >= 1; },
                             [](StudyCommands &c, const State &s) {
                                 B &b = c.board();
                                 // Side by side goes to the notebook alone, and back.
                                 const bool left = s.D() != 0 ? b.rightMapMode() : !b.rightMapMode();
                                 // The divider's direction depends on the side the notebook is on.
                                 // Side by side with the notebook on the right, it moves left and
                                 // the notebook fills the window; from there it moves right and
                                 // the document comes back.
                                 if (left)
                                     b.resizeLeft();
                                 else
                                     b.resizeRight();
                             }});
    const Test plainOrganizing = [](const State &s) { return s.plain() && s.S() == 2; };
    // This row and the next look at the same list and split it by disableEdit: an editable outline
    // checks this one, a read-only one the other, and with no list open neither is checked.
    t.insert("NotebookOutline", {plainOrganizing, {},
                                 [](const State &s) {
                                     DigestTableView *o = s.b.digestTableViewInSearch();
                                     return o && !o->disableEdit;
                                 },
                                 [](StudyCommands &c, const State &s) { notebookOutline(c, s, true); }});
    t.insert("NotebookOutlineMix", {plainOrganizing, {},
                                    [](const State &s) {
                                        DigestTableView *o = s.b.digestTableViewInSearch();
                                        return o && o->disableEdit;
                                    },
                                    [](StudyCommands &c, const State &s) { notebookOutline(c, s, false); }});
    // The counterpart of GoStudy: this one is offered while organising, the other while reading or
    // taking notes, so no mode offers both.
    t.insert("GoDocument", {[](const State &s) { return s.visible() && s.S() == 2; }, {}, {},
                            [](StudyCommands &c, const State &) { c.board().read(); }});
    t.insert("GoStudy", {[](const State &s) { return s.visible() && s.S() <= 1; }, {}, {},
                         [](StudyCommands &c, const State &) { c.board().goMindMap(); }});
    // The side panel that leads back to the library, to the ways of working with the notebook,
    // to its documents and to the other notebooks; on the desktop its button's bar is hidden.
    t.insert("ShowGuidance", {[](const State &s) {
                                  return s.plain() && s.visible() && !s.b.currTopic().isEmpty()
                                         && s.b.backView && s.b.backView->isHidden();
                              },
                              {}, {},
                              [](StudyCommands &c, const State &) { c.board().popupGuidance(); }});
    // The item is limited to a visible board outside card review; the key asks only for no
    // modifier, and noteSearch() decides for itself what the mode allows.
    t.insert("NoteSearch", {plain, [](const State &s) { return s.plain() && s.visible() && s.S() <= 2; }, {},
                            noteSearch});

    // Cards.
    // Checked while the notebook's outline hides its emphasis as clozes.
    t.insert("FlashcardsCloze", {cards, {},
                                 [](const State &s) {
                                     NoteSearchViewController *pane = s.b.fSearchViewController();
                                     DigestTableView *outline = pane ? pane->noteTableView() : nullptr;
                                     return outline && outline->maskMode;
                                 },
                                 [](StudyCommands &c, const State &) { runHandler(c, "cloze:"); },
                                 "cloze:"});
    t.insert("FlashcardsImport", {cards, {}, {},
                                  [](StudyCommands &c, const State &) { runHandler(c, "browseNotes:"); },
                                  "browseNotes:"});
    t.insert("FlashcardStarred", {[](const State &s) { return s.S() == 3 && s.D() >= 1; }, {},
                                  [](const State &s) {
                                      // The mark comes from the first note of the card in the side
                                      // editor. Any link missing on the way, from the editor to
                                      // that note, leaves the item unchecked.
                                      NoteEditView *editor = s.sideNoteEditor();
                                      NoteCardView *card = editor ? editor->noteEditor() : nullptr;
                                      return card && !card->notes().isEmpty() && card->notes().first()
                                             && card->notes().first()->flagged() != 0;
                                  },
                                  [](StudyCommands &, const State &s) {
                                      if (NoteEditView *editor = s.sideNoteEditor())
                                          editor->setFlagged();
                                  },
                                  {}, true});
    // Card review from the notebook: no rule of the board's own, the panes decide.
    for (const char *name : {"FlashcardsMode", "FlashcardsQAMode"})
        t.insert(name, {plain, [](const State &) { return false; }, {}, [](StudyCommands &c, const State &s) {
                            // The side editor is closed first, and only if a review is running
                            // there; the notebook pane then starts the study.
                            closeSideNoteEditor(s, true);
                            if (NoteSearchViewController *pane = c.board().fSearchViewController())
                                pane->study();
                        }});
    const struct
    {
        // Each filter is a token kept inside the board's focus note id. The check mark looks for
        // it there and the toggle command gets the same token, so several filters can be on
        // together and each is checked by itself.
        const char *name;
        const char *token;
    } filters[] = {{"FlashcardFilterStarred", "#OnlyFlag#"}, {"FlashcardFilterDue", "#OnlyDue#"},
                   {"FlashcardFilterHard", "#ScoreHard#"},   {"FlashcardFilterGood", "#ScoreGood#"},
                   {"FlashcardFilterEasy", "#ScoreEasy#"}};
    for (const auto &f : filters) {
        const QString token = QString::fromLatin1(f.token);
        t.insert(f.name, {cards, {},
                          [token](const State &s) { return reviewtoggle::has(s.b.topicFocusNoteId(), token); },
                          [token](StudyCommands &c, const State &) {
                              c.performWithInfo(QStringLiteral("toggleReviewFilter:"), {{QStringLiteral("token"), token}});
                          },
                          "toggleReviewFilter:"});
    }
    t.insert("FlashcardFilterClear", {cards, {}, {}, [](StudyCommands &c, const State &s) {
                                          B &b = c.board();
                                          // Emptying the focus removes every filter token at once.
                                          // It comes before the two notifications, so whoever
                                          // redraws on them reads the cleared state.
                                          b.setTopicFocusNoteId(QString());
                                          c.post(QStringLiteral("UpdateFromFocusChanged"));
                                          Q_UNUSED(s)
                                          c.post(QStringLiteral("RefreshAfterDBChange"),
                                                 {{QStringLiteral("topicid"), b.currTopic()}});
                                      }});
    t.insert("FlashcardsPlay", {plain, [](const State &s) { return s.plain() && s.S() == 3 && !s.reviewing(); }, {},
                                [](StudyCommands &c, const State &) { runHandler(c, "playCardsFromUI:"); },
                                "playCardsFromUI:"});
    // A review is running in the side notes. Flip and Stop are enabled only then, while
    // FlashcardsPlay is enabled only when none is running.
    const Test playing = [](const State &s) { return s.plain() && s.S() == 3 && s.reviewing(); };
    t.insert("FlashcardFlip", {plain, playing, {},
                               [](StudyCommands &c, const State &) { runHandler(c, "flipCards:"); }, "flipCards:"});
    t.insert("FlashcardsStop", {plain, playing, {},
                                [](StudyCommands &c, const State &) { runHandler(c, "stopCards:"); }, "stopCards:"});
    // Needs no particular mode, only a visible board. The item is greyed while something is being
    // spoken.
    t.insert("FlashcardSpeech", {[](const State &s) { return s.visible(); },
                                 [](const State &s) { return s.visible() && !SpeechService::shared().speaking(); }, {},
                                 [](StudyCommands &c, const State &) { runHandler(c, "speechCards:"); },
                                 "speechCards:"});

    // Reading aloud: the speech bar's buttons.
    const struct
    {
        const char *name;
        const char *action;
        Button *B::*button;
    } speech[] = {{"SpeechStop", "stopSpeech:", &B::stopBtn},
                  {"SpeechPauseResume", "playSpeech:", &B::playBtn},
                  {"SpeechPrev", "prevSpeech:", &B::prevBtn},
                  {"SpeechNext", "nextSpeech:", &B::nextBtn}};
    for (const auto &sp : speech) {
        Button *B::*button = sp.button;
        const QString action = QString::fromLatin1(sp.action);
        t.insert(sp.name, {[button](const State &s) {
                               // The speech bar's own button decides: the row runs only with the
                               // bar on screen and the button enabled, so a key cannot do what the
                               // button would refuse.
                               Button *b = s.b.*button;
                               return s.plain() && s.b.speechToolbar && !s.b.speechToolbar->isHidden() && b
                                      && b->isEnabled();
                           },
                           {}, {}, [action](StudyCommands &c, const State &) { c.board().speechCommand(action); }});
    }
    t.insert("SpeechMode", {plain, {}, [](const State &) { return SpeechService::shared().speaking(); },
                            [](StudyCommands &c, const State &) {
                                if (NoteSearchViewController *pane = c.board().fSearchViewController())
                                    pane->speech();
                            }});

    // Research: the reader's selection (or "Flashcards") on a service.
    const struct
    {
        // The number goes to researchFromKeys: unchanged, and it is the only thing in which the
        // four rows differ.
        const char *name;
        int method;
    } researches[] = {{"ResearchGoogle", 1}, {"ResearchWiki", 7}, {"ResearchImage", 3}, {"ResearchTranslate", 2}};
    for (const auto &r : researches) {
        const int method = r.method;
        t.insert(r.name, {plain, {}, {},
                          [method](StudyCommands &c, const State &) {
                              c.performWithInfo(QStringLiteral("researchFromKeys:"), {{QStringLiteral("method"), method}});
                          },
                          "researchFromKeys:"});
    }

    // Sharing and export: they leave the notebook's data with someone or somewhere else.
    t.insert("StudyShare", {plain,
                            [](const State &s) {
                                // The item needs cloud sync switched on, a signed-in account, and
                                // a notebook that is found and not yet shared.
                                if (!s.plain() || !flag("quillon_useicloudsync") || !cloudSignedIn())
                                    return false;
                                const NotebookFacts n = facts(s.b, s.readerNotebookId());
                                return n.found && !n.shared;
                            },
                            {},
                            [](StudyCommands &c, const State &s) {
                                c.post(QStringLiteral("ClearCloudSetting"));
                                // Sign-in is tested again because process() asks only acts, which
                                // here is just no modifier. The test also covers the call below:
                                // cloudSignedIn() is false without an application object, so the
                                // pointer is there.
                                if (!cloudSignedIn()) {
                                    warnAboutCloudAccount(c);
                                    return;
                                }
                                AppDelegate::sharedInstance()->syncServices().shareTopic(s.readerNotebookId(),
                                                                                         c.board().cloudBtn);
                            },
                            {}, true});
    // The notebook's cloud panel (status, Sync Now, the error report, the way to the cloud
    // window): the board's cloud button is not shown, so the menu is the way to it.
    t.insert("NotebookCloudSettings", {plain, {}, {},
                                       [](StudyCommands &c, const State &) {
                                           c.perform(QStringLiteral("cloudSetting:"), nullptr);
                                       },
                                       "cloudSetting:"});
    t.insert("WifiShare", {plain, {}, {},
                           [](StudyCommands &c, const State &s) { contentsOfReader(c, s, "EvernoteShareTopic"); }, {},
                           true});
    // What other authors did in shared notebooks: the document pane's feed (no button of the
    // window shows it; from a menu it has no anchor).
    t.insert("ActivityFeed", {plain, {}, {},
                              [](StudyCommands &c, const State &) {
                                  B &b = c.board();
                                  // An open popover is closed before the feed is asked for. If
                                  // there is no real document pane, or the feed does not open, a
                                  // message says so and the command does not end in silence.
                                  b.dismissPopover();
                                  auto *pane = qobject_cast<QlUIDetailViewController *>(b.detailController());
                                  if (!pane || !pane->popNotifications(nullptr))
                                      hud(c, "The activity of shared notebooks cannot be shown now");
                              }});
    const struct
    {
        const char *name;
        const char *notification;
    } exports[] = {{"ExportOmniOutliner", "OmniOutlinerExport"}, {"ExportWord", "WordOutlinerExport"},
                   {"ExportDevon", "DevonThinkExport"},          {"ExportMindManager", "MindManagerExport"},
                   {"ExportEvernote", "EvernoteExportSelect"}};
    for (const auto &e : exports) {
        // The pointer may be captured as it is: the names are string literals, which last as long
        // as the program and so as long as the table.
        const char *notification = e.notification;
        t.insert(e.name, {plain, {}, {},
                          [notification](StudyCommands &c, const State &s) { contentsOfReader(c, s, notification); },
                          {}, true});
    }
    // Does not use contentsOfReader(), because the notification takes one entry more, the package
    // flag.
    t.insert("ExportBackup", {plain, {}, {},
                              [](StudyCommands &c, const State &s) {
                                  c.post(QStringLiteral("AppShareTopic"), {{QStringLiteral("topic"), s.readerNotebookId()},
                                                                           {QStringLiteral("arrow"), 3},
                                                                           {QStringLiteral("package"), true}});
                              },
                              {}, true});
    // The notebook's outline or map as it shows, in pages, in a preview to look at or keep.
    t.insert("ExportViewPDF", {[](const State &s) {
                                   // The item needs a notebook pane that is on screen and has a
                                   // notebook in it, since what is exported is what that pane
                                   // shows.
                                   NoteSearchViewController *pane = s.b.fSearchViewController();
                                   return s.plain() && s.visible() && pane && !pane->currTopic().isEmpty() &&
                                          pane->view() && pane->view()->isVisible();
                               },
                               {}, {},
                               [](StudyCommands &c, const State &) {
                                   if (NoteSearchViewController *pane = c.board().fSearchViewController())
                                       pane->exportToPdf();
                               }});
    // The cloud setting is cleared first, as in StudyShare, and the notebook pane then does the
    // export; without a pane only the clearing happens.
    t.insert("ExportAnki", {plain, {}, {},
                            [](StudyCommands &c, const State &) {
                                c.post(QStringLiteral("ClearCloudSetting"));
                                if (NoteSearchViewController *pane = c.board().fSearchViewController())
                                    pane->ankistream({});
                            },
                            {}, true});
    // NotebookiCloud and NotebookDropbox both stand for mode 0, so they are checked together and
    // do the same thing.
    const struct
    {
        const char *name;
        int mode;
    } syncs[] = {{"NotebookLocal", 1}, {"NotebookiCloud", 0}, {"NotebookDropbox", 0}, {"NotebookEvernote", 2}};
    for (const auto &m : syncs) {
        const int mode = m.mode;
        t.insert(m.name, {plain, {},
                          [mode](const State &s) {
                              return shownSyncMode(facts(s.b, s.readerNotebookId())) == mode;
                          },
                          [mode](StudyCommands &c, const State &s) { changeSync(c, s, mode); }, {}, true});
    }
    return t;
}

// Built on first use and then shared by all boards. That works because a row holds no board:
// whatever depends on one reaches it through State or StudyCommands.
const QHash<QString, Row> &table()
{
    static const QHash<QString, Row> rows = makeTable();
    return rows;
}

// Null when the board runs with another implementation of its study commands; the table then
// refuses every command.
StudyCommands *commandsOf(B &board)
{
    return dynamic_cast<StudyCommands *>(&board.studyCommands());
}

// Names the board answers itself that only change what is shown.
bool boardViewCommand(const QString &key)
{
    static const QSet<QString> names{"FullNotesMode", "SideNotesMode", "BookMode", "MiscMode",
                                     "OutlineMode",   "MindmapMode",   "HybridMode", "NotebookSearch"};
    return names.contains(key);
}

// Answers the board's questions from the rows. canProcess() serves the menus and uses enabled,
// process() serves the keys and uses acts, and both refuse a command whose handler is not
// available. A false answer leaves the name to others. It keeps no data of its own, since the
// table and the notebook cache are shared.
class Table final : public BoardKeyCommands
{
public:
    bool canProcess(B &board, const QString &key, int flags, bool *checked) const override
    {
        // An open picture viewer takes its arrow and page keys before the table is looked at. The
        // mark is left untouched.
        if (pictureFlags(flags) && pictureStep(key) != 0 && openPictureViewer(board))
            return true;
        auto it = table().constFind(key);
        if (it == table().cend() || !commandsOf(board))
            return false;
        const State s{board, flags};
        const Row &row = it.value();
        // An empty enabled test means the item follows acts, so a row needs the second test only
        // where the menu is stricter than the key.
        if (!available(s, row) || !(row.enabled ? row.enabled(s) : row.acts(s)))
            return false;
        // The caller's value changes only if it passed a pointer, the row has a test for it and
        // the command is enabled. The caller sets its own starting value.
        if (checked && row.checked)
            *checked = row.checked(s);
        return true;
    }

    bool process(B &board, const QString &key, int flags) override
    {
        // Only the keys pictureStep() knows stay with the viewer. Any other key pressed while it
        // is open goes on to the table below.
        if (NotePhotoBrowser *viewer = pictureFlags(flags) ? openPictureViewer(board) : nullptr) {
            if (const int step = pictureStep(key)) {
                if (step < 0)
                    viewer->showPreviousPhotoAnimated(true);
                else
                    viewer->showNextPhotoAnimated(true);
                return true;
            }
        }
        auto it = table().constFind(key);
        StudyCommands *commands = commandsOf(board);
        if (it == table().cend() || !commands)
            return false;
        const State s{board, flags};
        const Row &row = it.value();
        // acts is tested again here and not taken from an earlier menu question, since the mode
        // may have changed in between.
        if (!available(s, row) || !row.acts(s))
            return false;
        row.run(*commands, s);
        return true;
    }

    bool changesData(B &board, const QString &key) const override
    {
        // A row's own mark settles the question first. Names without a row are looked up among the
        // board's view commands, which change nothing, and what is left counts as changing data if
        // the board accepts the key.
        if (auto it = table().constFind(key); it != table().cend())
            return it.value().changesData;
        if (boardViewCommand(key))
            return false;
        // What the panes take (editing the outline, the map or the pages) asks first.
        return board.canProcessKeyDown(key, 0, nullptr);
    }
};

} // namespace

// Drops the facts before the pass is over, so the next question sees a notebook that has just been
// changed. A clear already queued still runs and merely empties the cache again.
void endPass()
{
    factsCache().clear();
}

// The names come in the hash's order, which is arbitrary, so a caller that shows them has to sort
// them.
QStringList commandNames()
{
    return table().keys();
}

// Empty both for an unknown name and for a row that does its own work, so the result alone does
// not tell the two apart.
QString handlerOf(const QString &name)
{
    auto it = table().constFind(name);
    return it != table().cend() ? it.value().handler : QString();
}

// An unknown name gives false here. Table::changesData() is the fuller question: it goes on to the
// board's view commands and to what the panes accept.
bool isSafeFromOutside(const QString &name)
{
    auto it = table().constFind(name);
    return it != table().cend() && !it.value().changesData;
}

} // namespace keycommands

// One object serves all boards, since each call is handed the board it concerns.
void installKeyCommands()
{
    BoardKeyCommands::install(std::make_shared<keycommands::Table>());
}
