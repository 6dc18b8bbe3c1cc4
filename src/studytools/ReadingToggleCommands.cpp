// SPDX-License-Identifier: AGPL-3.0-or-later
// How the reading side and the notebook side of a window follow each other (locks and window
// sync, shared with the other windows through "SyncLockStatus"), where new excerpts go, read
// only reading, emphasis hidden like a cloze, and the document pane's lists and page jump.
#include "ReadingToggles.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/QlTheme.h>
#include <board/DocumentPaneParts.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <reader/BookViewController.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace readingtoggles {

// Puts the reading tools behind named commands: addReadingToggleCommands fills a table with
// handlers that take the board from the StudyCommands they get, change its state and tell the
// views through posted notifications. Toggles that outlive the window are also kept in the user
// defaults or in the notebook's options. The two lock toggles mirror each other, one driving the
// document side and one the notebook side, and both end by posting "SyncLockStatus". Three rules
// without side effects, for page jumps, popover size and insert position, stand apart from the
// handlers. Handlers registered with hasDetail count on a document pane being there.
std::optional<int> pageJumpTarget(const QString &text, long long pageCount)
{
    // Only the outer blanks go: " 12 " becomes "12", while "1 2" still fails the digit test below.
    const QString t = text.trimmed();
    // Digits only: no sign, no spaces inside, nothing after the number.
    if (t.isEmpty() || t.size() > 9
        || !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // Nine digits at most reach this line, so the largest value, 999999999, fits a 32-bit int and
    // the conversion cannot overflow. Leading zeros are harmless: "007" gives 7.
    const int page = t.toInt();
    // With a page count of 0 no number passes, so an empty document has no jump target.
    if (page < 1 || page > pageCount)
        return std::nullopt;
    return page;
}

QSizeF viewLayersSize(int topics, int refTopics, double boardHeight)
{
    // The cap applies to the list alone and the bar is added after it. On a board 800 high, 3
    // notebooks give 240 and a total of 284; 20 notebooks ask for 1260, are cut to 600 and end at
    // 644.
    const double listHeight = std::min((topics + refTopics) * 60.0 + 60.0, boardHeight * 0.75);
    return {440, listHeight + 44};
}

InsertPosition insertPosition(int position, bool insertAfterFocus, bool disableAutoToc)
{
    // The result is the pair of settings to store, not a change to them; storing is left to the
    // caller. With a stored pair of (true, false), position 1 gives (false, true) and position 2
    // gives (true, false).
    switch (position) {
    case 0:
        return {false, false};
    case 1:
        return {false, true};
    case 2:
        return {true, disableAutoToc};
    // An unknown position hands the current pair back, so a caller that stored it would change
    // nothing.
    default:
        return {insertAfterFocus, disableAutoToc};
    }
}

} // namespace readingtoggles

namespace readingcmd {

using B = QlUIZizidozevuController;

QString text(const char *key)
{
    // Keys are looked up in the "StudyCommands" context, so a new key needs its translation there;
    // without one, Qt returns the key itself and that is what the user reads.
    return QCoreApplication::translate("StudyCommands", key);
}

UserDefaults *defaults()
{
    // Precondition: the app delegate exists by the time a command runs.
    return AppDelegate::sharedInstance()->defaults();
}

QlUIDetailViewController *detailPane(B &b)
{
    // Null covers two cases, no detail controller at all and one of another class, and callers
    // treat both as having no document pane.
    return qobject_cast<QlUIDetailViewController *>(b.detailController());
}

QRectF inWindow(QWidget *view)
{
    if (!view)
        return {};
    // Moves the view's own rectangle to its place in the window: a view of 300 by 200 whose corner
    // lies at (50, 40) gives (50, 40, 300, 200). Notices take their frame in these coordinates.
    return QRectF(view->rect().translated(view->mapTo(view->window(), QPoint())));
}

QRectF paneRect(B &b)
{
    // Without a detail controller the whole board stands in, so a notice still has a frame to
    // appear in.
    return inWindow(b.detailController() ? b.detailController()->view() : b.view());
}

void hud(StudyCommands &c, const QString &message, const QRectF &frame, double seconds)
{
    c.post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), message},
                                       {QStringLiteral("frame"), frame},
                                       {QStringLiteral("duration"), seconds}});
}

QWidget *anchorOf(B &b, QObject *sender)
{
    // A null sender or one that is not a Button, such as a menu entry, fails the cast, and the
    // popover then hangs from the more button.
    if (auto *button = qobject_cast<Button *>(sender))
        return button;
    return b.moreBtn;
}

// The document the layers list is about: the main reader's, when one is open and the list can
// be made.
QString layersDocument(B &b)
{
    // Serves both as the handler's source and as the availability test of "viewLayers:", so the
    // command is offered under the same conditions in which it can start. An empty string means
    // there is nothing to list.
    QlUIDetailViewController *pane = detailPane(b);
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    if (!reader || !reader->isOpen() || !DocumentPaneMakers::installed().layerSwitcher)
        return {};
    return reader->currBookMd5Real();
}

// The notebooks that annotate the current document, in a popover from the sender.
void viewLayers(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    const QString md5 = layersDocument(b);
    if (md5.isEmpty())
        return;
    // The maker reports its number of notebooks through this variable, and the popover's height is
    // worked out from it.
    int listed = 0;
    ViewController *list = DocumentPaneMakers::installed().layerSwitcher(md5, &listed);
    if (!list)
        return;
    // The popover on screen is dropped only once the new list exists, so a maker that returns null
    // leaves it untouched.
    b.setPopover(nullptr);
    list->setTitle(text("SelectBoard"));
    auto *nav = new NavigationController(list);
    // The list belongs to the navigation controller, which is handed to the popover further down.
    // Destroying the popover therefore frees the whole chain.
    list->setParent(nav);
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        QPalette p = nav->view()->palette();
        p.setColor(QPalette::Button, app->color(QlTheme::Role::BookHeader));
        p.setColor(QPalette::ButtonText, app->color(QlTheme::Role::Tint));
        nav->view()->setPalette(p);
    }
    // The list does not tell referenced notebooks apart, so the second count is 0. Two notebooks
    // on a board 800 high come to 120 + 60 + 44, a height of 224.
    const QSize size = readingtoggles::viewLayersSize(listed, 0, b.view()->height()).toSize();
    auto *popover = new QlUIPopoverController(nav, 1, &b);
    nav->setParent(popover);
    nav->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    b.setPopover(popover);
    popover->presentPopoverFromAnchor(sender, b.view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

// The main reader when it shows an EPUB document.
BookViewController *openEpubReader(B &b)
{
    // Answers null unless the open document is an EPUB, which makes it usable both as the test for
    // "viewPictures:" and as the check inside its handler.
    QlUIDetailViewController *pane = detailPane(b);
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    return reader && reader->isOpen() && reader->isEpubOpen() ? reader : nullptr;
}

void toggleSyncToWindow(StudyCommands &c)
{
    B &b = c.board();
    // The flag flips before anything is posted, so listeners that ask the board see the new state.
    b.setSyncWindowPos(!b.syncWindowPos());
    c.post(QStringLiteral("SyncLockStatus"));
    NoteSearchViewController *pane = b.fSearchViewController();
    // This reads the flag after the flip: the focused note is looked up only when the sync has
    // just been switched on. Switching it off ends with the status message.
    QlBookNote *note = b.syncWindowPos() && pane ? pane->visibleFocusNote() : nullptr;
    // A note without an id cannot be found by the receiver, so nothing is sent for it.
    if (note && !note->noteid().isEmpty())
        c.post(QStringLiteral("OpenBookDigestView"),
               {{QStringLiteral("noteid"), note->noteid()},
                {QStringLiteral("topicid"), note->topicid()},
                {QStringLiteral("noselect"), false},
                {QStringLiteral("nomenu"), true},
                {QStringLiteral("NoteClick"), false},
                {QStringLiteral("noaction"), true}});
}

void toggleLockActiveNote(StudyCommands &c)
{
    B &b = c.board();
    // The stored flag, not the organize-mode answer of the getter.
    const bool on = !defaults()->boolForKey(QStringLiteral("quillon_lockactivenote"));
    // Board and defaults get the same computed value instead of each being flipped on its own, so
    // they agree afterwards even if they differed before.
    b.setLockActiveNote(on);
    defaults()->setBoolForKey(on, QStringLiteral("quillon_lockactivenote"));
    defaults()->synchronize();
    // Locking drops the focus in the document views, as they no longer lead. Unlocking sends the
    // notebook's focused note to the document side, so that both sides meet at the same note
    // again.
    if (on) {
        b.documentPane()->clearViewsFocus();
        hud(c, text("Sync Book on clicking MindMap Prompt"), inWindow(b.view()), 3);
    } else if (QlBookNote *note = b.fSearchViewController()->visibleFocusNote();
               note && !note->noteid().isEmpty()) {
        c.post(QStringLiteral("ActiveDigestNote"), {{QStringLiteral("noteid"), note->noteid()},
                                                    {QStringLiteral("topicid"), note->topicid()}});
    }
    // Posted in both directions and after the flag is stored, so another window that reads the
    // board or the defaults finds the new value.
    c.post(QStringLiteral("SyncLockStatus"));
}

void toggleLockFocusNote(StudyCommands &c)
{
    // The counterpart of toggleLockActiveNote with the sides exchanged: locking clears the
    // notebook's focus, and unlocking takes the focused note of the main reader over to the
    // notebook.
    B &b = c.board();
    const bool on = !defaults()->boolForKey(QStringLiteral("quillon_lockfocusnote"));
    // The value comes from the stored flag, as in the other lock, and not from what the board's
    // getter says.
    b.setLockFocusNote(on);
    defaults()->setBoolForKey(on, QStringLiteral("quillon_lockfocusnote"));
    defaults()->synchronize();
    if (on) {
        b.fSearchViewController()->clearFocus();
        hud(c, text("Sync MindMap on clicking Book Prompt"), inWindow(b.view()), 3);
    } else if (QlUIDetailViewController *pane = detailPane(b)) {
        BookViewController *reader = pane->fBookViewController();
        QlBookNote *note = reader ? reader->visibleFocusNote() : nullptr;
        // This message carries the note pointer itself, where "ActiveDigestNote" carries ids, so
        // the note has to stay alive until the receivers are done with it.
        if (note && !note->noteid().isEmpty())
            c.post(QStringLiteral("FocusNoteInDigestView"),
                   {{QStringLiteral("note"), QVariant::fromValue(note)},
                    {QStringLiteral("quitFocusIfNeeded"), true}});
    }
    c.post(QStringLiteral("SyncLockStatus"));
}

// A number argument: the "position" of the user info, or a segmented control's segment.
std::optional<int> numberOf(const StudyCommandCall &call)
{
    // The control wins over the user info: when a segmented control sends the command, a
    // "position" entry is not looked at.
    if (auto *seg = qobject_cast<FlatSegmentedControl *>(call.sender))
        return seg->selectedSegmentIndex();
    const QVariant v = call.info.value(QStringLiteral("position"));
    bool ok = false;
    const int n = v.toInt(&ok);
    // Text is refused even when it would convert: the number 2 gives 2, the string "2" gives
    // nothing. A missing entry ends here too, as an invalid variant.
    if (!v.isValid() || !ok || v.typeId() == QMetaType::QString)
        return std::nullopt;
    return n;
}

void insertAfterFocus(StudyCommands &c, const StudyCommandCall &call)
{
    // Without a usable number the command stops before it touches the defaults or the button.
    const std::optional<int> position = numberOf(call);
    if (!position)
        return;
    UserDefaults *d = defaults();
    // The stored pair goes in because position 2 changes just one half of it. If automatic
    // contents placement is disabled, choosing 2 stores (true, true) and leaves that half as it
    // was.
    const auto at = readingtoggles::insertPosition(
        *position, d->boolForKey(QStringLiteral("quillon_insertafterfocus")),
        d->boolForKey(QStringLiteral("quillon_disableautotoc")));
    // Other positions write nothing, but the button is still told to update, so it falls back to
    // showing what is stored.
    if (*position >= 0 && *position <= 2) {
        d->setBoolForKey(at.insertAfterFocus, QStringLiteral("quillon_insertafterfocus"));
        d->setBoolForKey(at.disableAutoToc, QStringLiteral("quillon_disableautotoc"));
    }
    d->synchronize();
    c.post(QStringLiteral("UpdateInsertButton"));
}

void insertAfterFocusInDocView(const StudyCommandCall &call)
{
    // The document view offers a narrower choice than insertAfterFocus: it changes the
    // table-of-contents flag alone, leaves the focus setting as it is and posts no update.
    const std::optional<int> position = numberOf(call);
    if (!position)
        return;
    // Position 0 stores false and 1 stores true; any other number leaves the flag alone.
    if (*position == 0 || *position == 1)
        defaults()->setBoolForKey(*position == 1, QStringLiteral("quillon_disableautotoc"));
    defaults()->synchronize();
}

void readOnly(StudyCommands &c)
{
    B &b = c.board();
    // The board's flag is the source here: it is flipped first, and the default stored below is
    // read back from it.
    b.setLockRead(!b.lockRead());
    // When this goes out the board already has the new mode but the default is not written yet, so
    // a receiver that needs the mode should ask the board.
    c.post(QStringLiteral("RefreshAfterStudyModeChanged"));
    defaults()->setBoolForKey(b.lockRead(), QStringLiteral("quillon_lockreadmode"));
    c.post(QStringLiteral("RefreshSearchResult"), {{QStringLiteral("force"), true}});
}

void toggleAutoTitle(StudyCommands &c)
{
    // Holds the state before the flip, which is why the message is chosen the other way round:
    // true here means the feature has just gone off.
    const bool was = defaults()->boolForKey(QStringLiteral("quillon_enablesynctitle"));
    defaults()->setBoolForKey(!was, QStringLiteral("quillon_enablesynctitle"));
    hud(c, was ? text("AutoTitlePromptOff") : text("AutoTitlePrompt"), paneRect(c.board()), 2);
}

void emphasisCloze(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    bool on;
    // Two routes lead to the new value. With the emphasis tool active the result is fixed to on,
    // whatever the flag was; otherwise the flag is flipped.
    if (b.emphasisMode()) {
        // The emphasis tool goes off; the hidden emphasis always ends up on. While it was on,
        // the tool's switch has already opened the settings on screen again.
        const bool reopened = b.emphasisAsClozeOnBookFlag();
        b.runCommandIfAvailable(QStringLiteral("emphasisHighlight:"), nullptr);
        on = true;
        // Set ahead of the reopening below, so that a settings popover built at that moment
        // already finds the new flag.
        b.setEmphasisAsClozeOnBookFlag(on);
        // The excerpt settings on screen show the tool still on: they open again as they now
        // are.
        if (!reopened && b.popover()) {
            b.setPopover(nullptr);
            b.runCommandIfAvailable(QStringLiteral("excerptSetting:"), b.addtomapBtn);
        }
    } else {
        // The plain toggle: with the tool off, a second call undoes the first.
        on = !b.emphasisAsClozeOnBookFlag();
    }
    b.setEmphasisAsClozeOnBookFlag(on);
    if (on) {
        c.post(QStringLiteral("RefreshGaussian"));
        // The explanation is for a user who pressed something; a call without a sender changes the
        // mode silently.
        if (sender)
            c.post(QStringLiteral("ShowHUD"),
                   {{QStringLiteral("message"), text("Study mode")},
                    {QStringLiteral("detail"), text("EmphasisAsClozeInfo")},
                    {QStringLiteral("frame"), paneRect(b)},
                    {QStringLiteral("duration"), 2.0},
                    {QStringLiteral("prompt_timeout0"), 5},
                    {QStringLiteral("prompt_timeout1"), 3600},
                    {QStringLiteral("prompt_name"), QStringLiteral("TwoFingerScrollPrompt3")}});
    }
    // The board's flag is set by now, so without a model tool or a current notebook the mode still
    // works, it just isn't kept with the notebook.
    auto tool = b.modelTool();
    if (QlTopic *topic = tool ? tool->getTopicFromId(b.currTopic()) : nullptr) {
        // This is a copy of the options. The edit reaches the notebook only through setOptions,
        // which therefore has to come before the notebook is marked dirty and saved.
        QVariantMap options = topic->options();
        options.insert(QStringLiteral("emphasisAsClozeOnBook"), on);
        topic->setOptions(options);
        tool->setTopicDirty(topic->topicid());
        tool->savedb();
    }
    c.post(QStringLiteral("RefreshSearchResult"), {{QStringLiteral("force"), true}});
    // In study modes up to 2 the change is also announced through the shared notification center,
    // with the notebook's id and no sender. It follows the save, so a listener that reloads finds
    // the new option.
    if (b.studyMode() <= 2)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), nullptr,
            {{QStringLiteral("topicid"), b.currTopic()}});
    // The layout pass comes last because it should see the flag and the options in their final
    // state.
    b.viewWillLayoutSubviews();
}

void goPage(StudyCommands &c)
{
    B &b = c.board();
    QlUIDetailViewController *pane = detailPane(b);
    if (!pane || !b.documentPane()->hasPdf() || !pane->fBookViewController())
        return;
    // The dialog does not block, so the reader can be destroyed while it is open. The guarded
    // pointer then turns null and the handlers below do nothing, where a raw pointer would dangle.
    QPointer<BookViewController> reader = pane->fBookViewController();
    auto *dialog = new QDialog(b.view());
    dialog->setObjectName(QStringLiteral("goPageDialog"));
    // Nobody keeps the dialog's pointer. It deletes itself on closing and takes the field and the
    // buttons along as its children.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(text("Go page number"));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("pageField"));
    field->setAccessibleName(text("Page number"));
    // Cancel beside OK: OK stays disabled until the field names a page, and a dialog the
    // user cannot leave but by a valid page or Escape is a trap.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(text("CancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(text("OKButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    // The field starts empty and names no page; textChanged fires only on an edit, so the initial
    // state has to be set by hand.
    ok->setEnabled(false);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(text("Go page number"), dialog));
    layout->addWidget(field);
    layout->addWidget(buttons);
    // One test serves both the OK button and the jump, and it reads the page count anew each time.
    // In a document of 120 pages "120" enables OK and "121" disables it again.
    const auto target = [reader, field] {
        return reader ? readingtoggles::pageJumpTarget(field->text(), reader->imageCount())
                      : std::nullopt;
    };
    QObject::connect(field, &QLineEdit::textChanged, ok,
                     [ok, target] { ok->setEnabled(target().has_value()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, reader, target] {
        // Checked once more on acceptance, since the reader may have gone or its page count
        // changed after the last keystroke. The typed number is a page number, so it is turned
        // into an index before the jump.
        if (const std::optional<int> page = target(); page && reader)
            reader->setPageAtIndex(reader->indexFromPageNo(*page));
        dialog->accept();
    });
    // Returns at once; the jump happens later in the accepted handler, so code placed after this
    // line would run before the user has answered.
    dialog->open();
}

// The readers' blur: on a PDF page without notes the reader first goes to the document's first
// excerpt, so there is something to recall.
void recallMode(StudyCommands &c)
{
    B &b = c.board();
    // Comes before the reader check, so the popover closes even when there is no reader to blur.
    b.setPopover(nullptr);
    QlUIDetailViewController *pane = detailPane(b);
    BookViewController *main = pane ? pane->fBookViewController() : nullptr;
    if (!main)
        return;
    // The jump to an excerpt applies to PDF documents; others go straight to the blur.
    if (b.documentPane()->hasPdf()) {
        PDFPageScrollView *page = main->currPageView();
        PDFPageView *image = page ? page->imageView() : nullptr;
        auto tool = b.modelTool();
        // A page view that does not exist yet counts as a page without notes. The model tool is
        // required because the excerpts come from it.
        if ((!image || image->bookNotes().isEmpty()) && tool) {
            const QList<QVariantMap> excerpts =
                tool->getHighlightedNoteIdsBookmd5(main->currTopicId(), main->currBookMd5Real());
            if (!excerpts.isEmpty())
                c.post(QStringLiteral("ActiveDigestNote"),
                       {{QStringLiteral("noteid"), excerpts.first().value(QStringLiteral("noteid"))},
                        {QStringLiteral("topicid"), main->currTopicId()}});
        }
    }
    // The main reader decides for the others. If it is clear while a second reader is blurred,
    // both end up blurred, so readers that were out of step come together.
    const bool on = !main->blurMode();
    for (BookViewController *reader : pane->bookViewControllers())
        if (reader)
            reader->setBlurMode(on);
    // The app pointer is fetched only when the blur goes on, so switching it off records no event.
    if (AppDelegate *app = on ? AppDelegate::sharedInstance() : nullptr)
        app->analytics().event(QStringLiteral("BlurRecallMode"), {});
}

void togglePagelayout(StudyCommands &c)
{
    B &b = c.board();
    b.setPopover(nullptr);
    QlUIDetailViewController *pane = detailPane(b);
    if (!pane)
        return;
    // The board moves to its book view first when it is in display mode 0 or the side note editor
    // is open, and the readers change their layout after that.
    if (b.displayMode() == 0 || b.documentPane()->sideNoteEditorOpen())
        b.bookViewMode();
    for (BookViewController *reader : pane->bookViewControllers())
        if (reader)
            reader->transLayoutDir();
    // The layout is read after the loop, so both the event and the message name the new direction.
    // Without a main reader no event is sent and the message is the vertical one.
    BookViewController *main = pane->fBookViewController();
    if (AppDelegate *app = main ? AppDelegate::sharedInstance() : nullptr)
        app->analytics().event(QStringLiteral("BookLayoutChange"),
                               {{QStringLiteral("pageLayout"), main->pageLayout()}});
    QWidget *view = pane->view();
    hud(c, main && main->pageLayout() != 0 ? text("BookDirHorizon") : text("BookDirVertical"),
        view ? QRectF(view->geometry()) : QRectF(), 3);
}

// Binds the notebook to a review deck through the document pane's notebook chooser, or
// unbinds it.
void autoreview(StudyCommands &c, QObject *sender)
{
    // The presented controller is dismissed before any check, so it closes even when no notebook
    // is found.
    c.dismissRootPresented();
    B &b = c.board();
    auto tool = b.modelTool();
    QlTopic *topic = tool ? tool->getTopicFromId(b.currTopic()) : nullptr;
    if (!topic)
        return;
    QVariantMap options = topic->options();
    const QString deckId = options.value(QStringLiteral("reviewTopic")).toString();
    // Unbinding needs a deck that still exists. An id whose deck is gone counts as not bound, and
    // the command goes on to the chooser, where a new deck can replace it.
    if (!deckId.isEmpty() && tool->getTopicFromId(deckId)) {
        options.remove(QStringLiteral("reviewTopic"));
        topic->setOptions(options);
        tool->setTopicDirty(topic->topicid());
        tool->savedb();
        return;
    }
    // Only a control that carries the "switch" property is disabled, and only on the way to the
    // chooser; unbinding returns earlier and leaves it enabled.
    if (auto *control = qobject_cast<QWidget *>(sender); control && control->property("switch").toBool())
        control->setEnabled(false);
    b.dismissPopover();
    QlUIDetailViewController *pane = detailPane(b);
    QlUIDetailViewController::PickerRequest request;
    request.topicid = b.currTopic();
    request.exerciseMode = true;
    request.alert = true;
    request.binding = true;
    // A missing pane and a chooser that refuses the request end in the same message, so the
    // command does not fail silently.
    if (!pane || !pane->selectTopic(request))
        hud(c, text("The notebook chooser is not available"), inWindow(b.view()), 2);
}

void updateReviewBindingChange(StudyCommands &c)
{
    B &b = c.board();
    auto tool = b.modelTool();
    QlTopic *topic = tool ? tool->getTopicFromId(b.currTopic()) : nullptr;
    const QString deckId =
        topic ? topic->options().value(QStringLiteral("reviewTopic")).toString() : QString();
    // The tool needs no check of its own here: a non-empty id can only have been read through it.
    QlTopic *deck = deckId.isEmpty() ? nullptr : tool->getTopicFromId(deckId);
    // Reports success only. After an unbinding, or with an id that leads to no deck, nothing is
    // shown.
    if (!deck)
        return;
    c.post(QStringLiteral("ShowHUD"),
           {{QStringLiteral("message"), text("Bind Succeeded title")},
            {QStringLiteral("detail"), text("Bind Succeeded %1").arg(deck->title())},
            {QStringLiteral("frame"), inWindow(b.view())},
            {QStringLiteral("duration"), 2.5}});
}

void shareNotebook(StudyCommands &c)
{
    B &b = c.board();
    // The old popover is dismissed without animation and forgotten before the share step, which
    // may want to show something from one of the same buttons.
    if (QlUIPopoverController *old = b.popover())
        old->dismissPopoverAnimated(false);
    b.setPopover(nullptr);
    c.post(QStringLiteral("ClearCloudSetting"));
    SyncServices &sync = AppDelegate::sharedInstance()->syncServices();
    if (sync.isAuthenticated()) {
        // Each study mode from 0 to 2 has its own button to point at; in any other mode the anchor
        // stays null and is passed on like that.
        QWidget *anchor = nullptr;
        switch (b.studyMode()) {
        case 0: anchor = b.moreBtn; break;
        case 1: anchor = b.notetakeMoreBtn; break;
        case 2: anchor = b.sortBtn; break;
        default: break;
        }
        sync.shareTopic(b.currTopic(), anchor);
        return;
    }
    // Reached only when the user is not signed in. The box is opened without blocking and deletes
    // itself when closed.
    auto *alert = new QMessageBox(QMessageBox::Information, text("You're not signed into iCloud."),
                                  text("You must be signed into iCloud for syncing to work."),
                                  QMessageBox::Ok, b.view());
    alert->setObjectName(QStringLiteral("notSignedInAlert"));
    alert->button(QMessageBox::Ok)->setText(text("OKButton"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

// The draft map of the focused note, or a new draft group in the middle of what the map shows.
void draft(StudyCommands &c)
{
    B &b = c.board();
    // The floating map and the popover close before the checks, so they are gone even if no draft
    // can be made.
    b.closeFloatMindMap();
    if (QlUIPopoverController *old = b.popover())
        old->dismissPopoverAnimated(false);
    b.setPopover(nullptr);
    NoteSearchViewController *notebook = b.fSearchViewController();
    mindmap::MindMapScrollView *map = notebook ? notebook->noteMindMap() : nullptr;
    mindmap::MindMapCanvas *canvas = map ? map->mindmapView() : nullptr;
    // A hidden map is ruled out as well, because the new group is placed by what the map currently
    // shows.
    if (!canvas || !map->isVisible())
        return;
    if (notebook->visibleFocusNote()) {
        canvas->draftCurrentNote();
        return;
    }
    // The centre is taken in the scroll view and then mapped to the canvas, so the group appears
    // in sight however far the map is scrolled. On an unscaled canvas scrolled by (1000, 500), the
    // view's point (400, 300) becomes (1400, 800).
    canvas->createNewGroup(canvas->mapFrom(map, QPointF(map->rect().center())), true, true);
}

} // namespace readingcmd

void addReadingToggleCommands(StudyCommandTable &table)
{
    using namespace readingcmd;
    using Call = const StudyCommandCall &;
    // Used as the availability test of the commands that work on the document pane. Several of
    // their handlers, such as "crop:", use the pane without a check of their own, so a command
    // moved away from this test needs one.
    const auto hasDetail = [](const StudyCommands &c) { return detailPane(c.board()) != nullptr; };
    table.add(QStringLiteral("toggleSyncToWindow:"),
              [](StudyCommands &c, Call) { toggleSyncToWindow(c); });
    table.add(QStringLiteral("toggleLockActiveNote:"),
              [](StudyCommands &c, Call) { toggleLockActiveNote(c); });
    table.add(QStringLiteral("toggleLockFocusNote:"),
              [](StudyCommands &c, Call) { toggleLockFocusNote(c); });
    // {"position"}: 0 by the table of contents, 1 under the document's node, 2 after the focus.
    table.add(QStringLiteral("insertAfterFocus:"),
              [](StudyCommands &c, Call call) { insertAfterFocus(c, call); });
    table.add(QStringLiteral("insertAfterFocusInDocView:"),
              [](StudyCommands &, Call call) { insertAfterFocusInDocView(call); });
    table.add(QStringLiteral("autoTOC:"), [](StudyCommands &c, Call) {
        c.board().fSearchViewController()->autoTOC();
        // The more menu holding the switch shows the new state.
        c.board().runCommandIfAvailable(QStringLiteral("updateMoreMenu"), nullptr);
    });
    table.add(QStringLiteral("readOnly:"), [](StudyCommands &c, Call) { readOnly(c); });
    table.add(QStringLiteral("doubleTapModeChg:"), [](StudyCommands &c, Call) {
        // Mode 0 goes to 1 and any other value goes to 0, so the setting cannot leave these two.
        const qint64 mode = c.board().doubleTapMode() == 0 ? 1 : 0;
        c.board().setDoubleTapMode(mode);
        defaults()->setIntegerForKey(mode, QStringLiteral("quillon_doubletapmode"));
    });
    table.add(QStringLiteral("highlightModeChanged:"), [](StudyCommands &c, Call call) {
        auto *seg = qobject_cast<FlatSegmentedControl *>(call.sender);
        // The order has to match the control's segments, as the index picks the tool: segment 2
        // starts "rectHighlight:". A segment added to the control needs an entry here and a wider
        // range check below.
        static const char *const tools[] = {"panHighlight:", "textHighlight:", "rectHighlight:",
                                            "scissorHighlight:"};
        // A sender of another type gives -1, which the range check turns into no action.
        const int i = seg ? seg->selectedSegmentIndex() : -1;
        if (i >= 0 && i < 4)
            c.board().documentPane()->toolAction(QString::fromLatin1(tools[i]), nullptr);
    });
    table.add(QStringLiteral("toggleAutoTitle:"), [](StudyCommands &c, Call) { toggleAutoTitle(c); });
    table.add(QStringLiteral("toggleBookLeft:"), [](StudyCommands &c, Call) {
        c.board().setPopover(nullptr);
        c.board().setRightMapMode(!c.board().rightMapMode());
    });
    table.add(QStringLiteral("editPdfPages:"), [](StudyCommands &c, Call) {
        B &b = c.board();
        b.setPopover(nullptr);
        // A sketch open in the document is handled first, and the page editing mode is flipped
        // after it.
        if (b.sketchModeInDoc())
            b.editSketch(b.docsketchBtn, 2);
        if (QlUIDetailViewController *pane = detailPane(b))
            pane->setPdfEditMode(!pane->pdfEditMode());
    }, hasDetail);
    table.add(QStringLiteral("crop:"), [](StudyCommands &c, Call) {
        c.board().setPopover(nullptr);
        detailPane(c.board())->cropPdf();
    }, hasDetail);
    table.add(QStringLiteral("emphasisCloze:"),
              [](StudyCommands &c, Call call) { emphasisCloze(c, call.sender); });
    table.add(QStringLiteral("manageBooks:"), [](StudyCommands &c, Call call) {
        c.board().setPopover(nullptr);
        detailPane(c.board())->popTopicListManage(anchorOf(c.board(), call.sender));
    }, hasDetail);
    table.add(QStringLiteral("switchBooks:"), [](StudyCommands &c, Call call) {
        c.board().setPopover(nullptr);
        detailPane(c.board())->popTopicList(anchorOf(c.board(), call.sender));
    }, hasDetail);
    table.add(QStringLiteral("searchBook:"), [](StudyCommands &c, Call call) {
        c.board().setPopover(nullptr);
        detailPane(c.board())->popContents(anchorOf(c.board(), call.sender));
    }, hasDetail);
    table.add(QStringLiteral("bookmark:"), [](StudyCommands &c, Call) {
        B &b = c.board();
        b.setPopover(nullptr);
        QlUIDetailViewController *pane = detailPane(b);
        // The contents popover is opened first, unless it is already up or the board is narrow.
        // Its anchor depends on the study mode: the contents button in mode 0, the note-taking
        // more button otherwise.
        if (!pane->contentsPopoverShown() && !b.isNarrowMode())
            pane->popContents(b.studyMode() == 0 ? b.contentsBtn : b.notetakeMoreBtn);
        pane->bookmark0();
    }, hasDetail);
    table.add(QStringLiteral("goPage:"), [](StudyCommands &c, Call) { goPage(c); }, hasDetail);
    table.add(QStringLiteral("recallMode:"), [](StudyCommands &c, Call) { recallMode(c); }, hasDetail);
    table.add(QStringLiteral("togglePagelayout:"),
              [](StudyCommands &c, Call) { togglePagelayout(c); }, hasDetail);
    // Registered without hasDetail because unbinding needs no document pane, and the handler
    // itself reports a missing one when a chooser is wanted.
    table.add(QStringLiteral("autoreview:"),
              [](StudyCommands &c, Call call) { autoreview(c, call.sender); });
    table.add(QStringLiteral("updateReviewBindingChange"),
              [](StudyCommands &c, Call) { updateReviewBindingChange(c); });
    table.add(QStringLiteral("shareNotebook:"), [](StudyCommands &c, Call) { shareNotebook(c); });
    table.add(QStringLiteral("draft:"), [](StudyCommands &c, Call) { draft(c); });
    // The window's root controller opens the in-app browser.
    table.add(QStringLiteral("webBrowser:"),
              [](StudyCommands &c, Call) { c.post(QStringLiteral("WebDownload"), {}); });
    table.add(QStringLiteral("viewLayers:"), [](StudyCommands &c, Call call) { viewLayers(c, call.sender); },
              [](const StudyCommands &c) { return !layersDocument(c.board()).isEmpty(); });
    // The reader's own view of an EPUB document's pictures.
    table.add(QStringLiteral("viewPictures:"), [](StudyCommands &c, Call) {
        c.board().setPopover(nullptr);
        if (BookViewController *reader = openEpubReader(c.board()))
            reader->viewPicturesOfEpub();
    }, [](const StudyCommands &c) { return openEpubReader(c.board()) != nullptr; });
    // There is no system tool picker whose eraser could change kind: not available.
    table.add(QStringLiteral("changeEraserType:"), [](StudyCommands &, Call) {},
              [](const StudyCommands &) { return false; });
    // Nothing to reconnect and no system pen kit here: both change nothing.
    table.add(QStringLiteral("migrateNotes:"), [](StudyCommands &, Call) {});
    table.add(QStringLiteral("togglePencilKit:"), [](StudyCommands &, Call) {});
}
