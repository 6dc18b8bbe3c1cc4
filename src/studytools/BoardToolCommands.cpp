// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardToolCommands.h"

#include "SelectionBarMenus.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/BoardViewAlpha.h>
#include <board/QlUIDetailViewController.h>
#include <board/ReaderInkLayers.h>
#include <pageview/QlContextMenu.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/ui/Button.h>
#include <reader/BookViewController.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/SelectionPanGesture.h>
#include <widgets/StripTabBar.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

// Carries out the board's tool commands and acts as the host through which the pen, media, drag,
// toggle and picture helpers reach the board. A command arrives by name in perform or
// performWithInfo, which hand it to a helper or to a method here; the helpers call back through
// the small accessors further down, which read or change the board and its panes. The constructor
// loads the pen lists, registers the selection commands on the notebook pane and subscribes to
// notifications. Results that other parts must hear about leave as notifications, mostly with the
// board as their object.
Q_LOGGING_CATEGORY(lcBoardTools, "studytools.boardtools", QtInfoMsg)

namespace {

using pentools::Kind;

const bool kBrush = true;

bool isBrush(Kind kind)
{
    return kind == Kind::Brush;
}

// The defaults the board itself reads.
UserDefaults *appDefaults()
{
    // Without an app delegate the standard defaults are used, so the helpers built with this
    // pointer get a store in either case.
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

// The board's look for underlined tool buttons (its theme's table).
constexpr int kUnderlineLook = 4;

// The main reader as the two-page switch sees it.
class ReaderPages final : public viewtoggles::TwoPageReader
{
public:
    // Holds the board weakly and looks the reader up on every call, so a reader that was replaced
    // or closed between calls is not kept. Without one, the setters do nothing and the page index
    // reads 0.
    explicit ReaderPages(QPointer<QlUIZizidozevuController> board)
        : m_board(std::move(board))
    {
    }
    long long currPageIndex() const override
    {
        BookViewController *r = reader();
        return r ? r->currPageIndex() : 0;
    }
    void setDisableTwoPage(bool off) override
    {
        if (BookViewController *r = reader())
            r->setDisableTwoPage(off);
    }
    void layoutBookView(bool force) override
    {
        if (BookViewController *r = reader())
            r->layoutBookView(force);
    }
    void setPageAtIndex(long long index) override
    {
        if (BookViewController *r = reader())
            r->setPageAtIndex(index);
    }
    // Each link may be missing: the board may be gone, its detail controller may be of another
    // class, or no reader may be open. All of these end in null.
    BookViewController *reader() const
    {
        auto *pane = m_board ? qobject_cast<QlUIDetailViewController *>(m_board->detailController())
                             : nullptr;
        return pane ? pane->fBookViewController() : nullptr;
    }

private:
    QPointer<QlUIZizidozevuController> m_board;
};

// The commands this group answers for, by the name the board sends.
const QStringList &performed()
{
    // This list is what commandNames publishes and canPerform checks. Each name needs a branch in
    // perform or performWithInfo: the two fall through to each other, so a listed name that
    // neither handles would make them call one another without end.
    static const QStringList names = {
        QStringLiteral("toggleDocHighlightMask:"), QStringLiteral("toggleCardHighlightMask:"),
        QStringLiteral("toggleEmphasisMask:"),     QStringLiteral("toggleEmphasisRectMask:"),
        QStringLiteral("twoPage:"),                QStringLiteral("splitViewsChanged:"),
        QStringLiteral("viewMarginList:"),         QStringLiteral("hiddenToolbar:"),
        QStringLiteral("autoDeselect:"),           QStringLiteral("widthAdjust:"),
        QStringLiteral("lineDetect:"),             QStringLiteral("connectGesture:"),
        QStringLiteral("mapGesture:"),             QStringLiteral("docGesture:"),
        QStringLiteral("copyOrReview:"),           QStringLiteral("exportSelect:"),
        QStringLiteral("handleDrag:"),             QStringLiteral("viewNotePicture:"),
        QStringLiteral("playStateChanged:"),       QStringLiteral("stopPlayVideo:"),
        QStringLiteral("refreshAfterDBChange:"),   QStringLiteral("reviewNote:"),
        QStringLiteral("addToReview:"),
    };
    return names;
}

} // namespace

// Finds the commands through the window's board. They are created as a direct child of the board,
// so the search stops at that level and cannot pick up an object nested deeper. Null if the app,
// the window, the board or the commands do not exist.
BoardToolCommands *BoardToolCommands::ofWindow(const QObject *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QObject *board = app && window ? app->zizidozevuController(window) : nullptr;
    return board ? board->findChild<BoardToolCommands *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

// The board is the QObject parent, so these commands are destroyed with it at the latest. The
// helpers receive this object as their host while it is still being built, and the rest is wired
// in the body, ending with the subscriptions once the members they use exist.
BoardToolCommands::BoardToolCommands(QlUIZizidozevuController *board)
    : QObject(board)
    , m_board(board)
    , m_pens(this, appDefaults())
    , m_media(this)
    , m_drag(this, appDefaults())
    , m_toggles(this, appDefaults())
{
    // The model tool is passed as a function and not as a value, so the timelines ask the board
    // for its current one each time they need it.
    m_strokes = std::make_unique<videostrokes::StrokeTimelines>(
        [this] { return modelTool(); }, videostrokes::StrokeTimelines::fastTaskManagerRunner(),
        this);
    // When strokes have been loaded, the players are told through a notification that carries the
    // board as its object.
    connect(m_strokes.get(), &videostrokes::StrokeTimelines::loaded, this,
            [this] { post(QStringLiteral("RefreshPlayerStrokes"), {}); });
    m_pictures.reset(
        new pictures::NotePictureViewer(static_cast<pictures::PictureViewerHost *>(this), this));
    m_reader = std::make_unique<ReaderPages>(m_board);
    // Stored lists are read strictly: entries of the wrong shape read as defaults.
    UserDefaults *d = appDefaults();
    // Both lists are decoded from the defaults and given to the board here, one pass for pens and
    // one for brushes, before any pen notification is observed.
    for (Kind kind : {Kind::Pen, Kind::Brush})
        m_board->setPenInfoList(isBrush(kind),
                                pentools::decodeList(d->objectForKey(pentools::listKey(kind)), kind));
    registerPaneCommands();
    observe();
}

BoardToolCommands::~BoardToolCommands() = default;

// Tells whether a notification belongs to this board, and answers false once the board is gone.
// The cast passes the board as the view controller type that the check expects.
bool BoardToolCommands::ownNotification(const Notification &n) const
{
    return m_board && CheckNotify::checkNotifyObject(
                          static_cast<const QlUIViewController *>(m_board.data()), &n);
}

void BoardToolCommands::observe()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // The palette's requests carry the palette as object: a note editor's palette edits the
    // editor's own pens.
    const auto pen = [this](void (pentools::PenBrushCommands::*command)()) {
        return [this, command](const Notification &n) {
            if (ownNotification(n) && m_pens.accepts(n.object))
                (m_pens.*command)();
        };
    };
    center->addObserver(this, QStringLiteral("ClonePen"), nullptr,
                        pen(&pentools::PenBrushCommands::clonePen));
    center->addObserver(this, QStringLiteral("DeletePen"), nullptr,
                        pen(&pentools::PenBrushCommands::deletePen));
    // Both notifications lead to the same refresh, through the same filter.
    for (const char *name : {"RefreshStraightMode", "AnnotationLineSettingChanged"})
        center->addObserver(this, QString::fromLatin1(name), nullptr,
                            pen(&pentools::PenBrushCommands::refreshDrawChanged));
    // The two drag mode notifications go to the drag helper unfiltered; it can ask ownWindow of
    // this host to tell whose they are.
    center->addObserver(this, QStringLiteral("SyncTextImageMode"), nullptr,
                        [this](const Notification &n) { m_drag.syncTextImageMode(n); });
    center->addObserver(this, QStringLiteral("SyncDragDropMode"), nullptr,
                        [this](const Notification &n) { m_drag.syncDragDropMode(n); });
}

const QStringList &BoardToolCommands::commandNames()
{
    return performed();
}

// True for a listed name while the board exists, so a false answer can mean either an unknown
// command or a board that is gone.
bool BoardToolCommands::canPerform(const QString &command) const
{
    return m_board && performed().contains(command);
}

// Runs a command sent by a control. Names without a branch here go on to performWithInfo with
// empty info, so the handlers there can be reached from a button as well.
void BoardToolCommands::perform(const QString &command, QObject *sender)
{
    using viewtoggles::Mask;
    if (!m_board)
        return;
    // Null when the sender is not a widget, as with a gesture or with a command that came through
    // performWithInfo; the menu methods that receive it then work without an anchor.
    auto *widget = qobject_cast<QWidget *>(sender);
    if (command == QLatin1String("toggleDocHighlightMask:"))
        m_toggles.toggleMask(Mask::DocHighlight);
    else if (command == QLatin1String("toggleCardHighlightMask:"))
        m_toggles.toggleMask(Mask::CardHighlight);
    else if (command == QLatin1String("toggleEmphasisMask:"))
        m_toggles.toggleMask(Mask::Emphasis);
    else if (command == QLatin1String("toggleEmphasisRectMask:"))
        m_toggles.toggleMask(Mask::EmphasisRect);
    else if (command == QLatin1String("twoPage:"))
        m_toggles.twoPage();
    else if (command == QLatin1String("splitViewsChanged:"))
        m_toggles.splitViewsChanged(sender);
    else if (command == QLatin1String("viewMarginList:"))
        m_toggles.viewMarginList();
    else if (command == QLatin1String("hiddenToolbar:"))
        m_toggles.hiddenToolbar();
    else if (command == QLatin1String("autoDeselect:"))
        m_toggles.autoDeselect();
    else if (command == QLatin1String("widthAdjust:"))
        m_toggles.widthAdjust(sender);
    else if (command == QLatin1String("lineDetect:"))
        m_toggles.lineDetect(sender);
    else if (command == QLatin1String("connectGesture:"))
        m_toggles.connectGesture(sender);
    else if (command == QLatin1String("mapGesture:"))
        m_toggles.mapGesture();
    else if (command == QLatin1String("docGesture:"))
        m_toggles.docGesture();
    else if (command == QLatin1String("copyOrReview:"))
        copyOrReview(widget);
    else if (command == QLatin1String("exportSelect:"))
        exportSelect(widget);
    else if (command == QLatin1String("handleDrag:")) {
        // Once, when the drag begins, from where the touch began in the tab bar.
        auto *gesture = qobject_cast<SelectionPanGesture *>(sender);
        // Later moves of the same pan are in another state and are ignored. The tab bar must exist
        // because the start point is converted to its coordinates.
        if (gesture && gesture->state() == GestureRecognizer::State::Began && m_board->booksTabBar)
            m_drag.handleDrag(gesture->panStartInView(m_board->booksTabBar));
    } else {
        performWithInfo(command, {});
    }
}

// Runs a command that came with an info map. Listed names without a branch here are passed to
// perform with a null sender, which drops the info.
void BoardToolCommands::performWithInfo(const QString &handler, const QVariantMap &info)
{
    if (!m_board)
        return;
    if (handler == QLatin1String("viewNotePicture:")) {
        m_pictures->viewNotePicture(info);
    } else if (handler == QLatin1String("playStateChanged:")) {
        playStateChanged();
    } else if (handler == QLatin1String("stopPlayVideo:")) {
        m_media.stopPlayVideo();
    } else if (handler == QLatin1String("refreshAfterDBChange:")) {
        // Strokes are reloaded for the topic that is open now; the info map is not consulted.
        m_strokes->refreshTopic(currTopic());
    } else if (handler == QLatin1String("reviewNote:")) {
        reviewNote(info);
    } else if (handler == QLatin1String("addToReview:")) {
        addToReview(info);
    } else if (canPerform(handler)) {
        perform(handler, nullptr);
    }
}

// ---- Selection bar ----

void BoardToolCommands::registerPaneCommands()
{
    NoteSearchViewController *pane = m_board->fSearchViewController();
    if (!pane)
        return;
    using QlMenuCommands::registerCommand;
    // The closures may outlive this call and the objects they use, so they hold weak pointers and
    // test them when they run.
    QPointer<NoteSearchViewController> p(pane);
    QPointer<QlUIZizidozevuController> board = m_board;
    // The button is looked up when the command runs, not when it is registered, so the popover
    // opens from whatever more button the board has by then.
    const auto anchor = [board]() -> QWidget * { return board ? board->editmoreBtn : nullptr; };
    const std::initializer_list<std::pair<const char *, std::function<void()>>> commands = {
        {"multidel:", [p] { if (p) p->multidel(); }},
        {"copylink:", [p] { if (p) p->copylink(); }},
        {"summary:", [p] { if (p) p->summary(); }},
        {"multimerge:", [p] { if (p) p->multimerge(); }},
        {"regroup:", [p] { if (p) p->regroup(); }},
        {"multitag:", [p, anchor] { if (p) p->multitag(anchor()); }},
        {"hide:", [p] { if (p) p->hideNotes(); }},
        {"copytomap:", [p, anchor] { if (p) p->copytomap(anchor()); }},
        {"multitext:", [p] { if (p) p->multitext(); }},
        {"multiimage:", [p] { if (p) p->multiimage(); }},
        {"multiclearformat:", [p] { if (p) p->multiclearformat(); }},
        {"copytodeck:", [p, anchor] { if (p) p->copytodeck(anchor()); }},
        {"multicopy:", [p] { if (p) p->multicopy(); }},
        {"multiref:", [p] { if (p) p->multiref(); }},
    };
    for (const auto &[selector, run] : commands) {
        // The closure needs a copy of its own, since the list of pairs ends with this function.
        const std::function<void()> body = run;
        // The row's popover closes before the pane acts.
        registerCommand(pane, QString::fromLatin1(selector), [board, body](const QVariant &) {
            if (board)
                board->dismissPopover();
            body();
        });
    }
}

// Replaces whatever popover the board shows with a menu of the given rows. An empty list therefore
// just closes the old one.
void BoardToolCommands::showMenu(const QVariantList &rows, QWidget *anchor)
{
    QWidget *boardView = m_board->view();
    if (!boardView)
        return;
    if (QlUIPopoverController *old = m_board->popover())
        old->dismissPopoverAnimated(false);
    // Cleared before the check for rows, so the board does not keep a pointer to the popover
    // dismissed above when nothing new is shown.
    m_board->setPopover(nullptr);
    if (rows.isEmpty())
        return;
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(50);
    menu->setCommandTable(rows);
    auto *popover = QlUIPopoverController::initWithContentViewController(menu, m_board);
    // The menu is created without a parent because the popover is made from it; from here on the
    // popover owns it and deletes it with itself.
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(
        QlWidgetHost::shared()->defaultBackgroundColor(), 9);
    // The height follows the row height of 50 set above, so six rows give 300; the two numbers
    // must change together.
    popover->setPopoverContentSize(QSize(240, 50 * int(rows.size())));
    const QRect shown = QlUIPopoverController::anchorRect(anchor, boardView);
    // If the anchor gives no rectangle, for example because it is hidden or missing, the menu
    // points at a one pixel spot at the middle of the board's top edge.
    const QRect from = !shown.isNull() ? shown : QRect(boardView->width() / 2, 0, 1, 1);
    m_board->setPopover(popover);
    popover->presentPopoverFromRect(from, boardView, PopoverArrow::Up | PopoverArrow::Down, true);
}

// Outside study mode 2 there is a single action, so the deck chooser opens directly from the
// sender. In mode 2 the user first picks from a menu of clone and reference rows.
void BoardToolCommands::copyOrReview(QWidget *sender)
{
    NoteSearchViewController *pane = m_board->fSearchViewController();
    if (!pane)
        return;
    if (m_board->studyMode() != 2) {
        pane->copytodeck(sender);
        return;
    }
    showMenu(selectionbar::cloneOrReferenceRows(pane), sender);
}

// Builds the overflow menu of the selection bar. The state of each bar button is captured first,
// then the editing rights, and overflowRows decides from both which rows to offer.
void BoardToolCommands::exportSelect(QWidget *sender)
{
    NoteSearchViewController *pane = m_board->fSearchViewController();
    if (!pane)
        return;
    const auto button = [](QWidget *b) {
        // A missing button counts as hidden and disabled. One whose alpha property was never set
        // counts as visible, because the value is compared only when the property is valid.
        selectionbar::BarButton out;
        // The edit bar hides what does not fit by making it transparent.
        out.hidden = !b || (b->property("alpha").isValid()
                            && b->property("alpha").toDouble() == 0.0);
        out.enabled = b && b->isEnabled();
        return out;
    };
    selectionbar::BarState s;
    s.del = button(m_board->deleteBtn);
    s.link = button(m_board->linkBtn);
    s.summary = button(m_board->summaryBtn);
    s.merge = button(m_board->mergeBtn);
    s.regroup = button(m_board->regroupBtn);
    s.tag = button(m_board->tagBtn);
    s.studyMode = m_board->studyMode();
    s.selectionEditable = pane->isSelectionEditable(true);
    const BoardDocumentPane *document = m_board->documentPane();
    s.documentEditable = document->noteEditable();
    // The document view may refuse one note and not another (one it shows from another notebook).
    selectionbar::offerTextFirstSwitches(s, pane->selectionNotes(), [document](const QString &id) {
        return document->noteEditable(id);
    });
    showMenu(selectionbar::overflowRows(s, pane), sender);
}

// Finds the note id in an info map: a non-empty "noteid" wins, then "note" is tried as a record
// pointer, then as a store id looked up in the main context. If nothing fits, the result is an
// empty string, which both callers treat as no note.
QString BoardToolCommands::noteIdOf(const QVariantMap &info) const
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    QString noteid = info.value(QStringLiteral("noteid")).toString();
    if (!noteid.isEmpty())
        return noteid;
    // Panes send the note as a record of the main context or as its store id.
    const QVariant value = info.value(QStringLiteral("note"));
    QlBookNote *note = nullptr;
    // The exact type is compared, so a value of some other type is not converted by accident and
    // leaves the note null.
    if (value.metaType() == QMetaType::fromType<QlBookNote *>())
        note = value.value<QlBookNote *>();
    else if (value.metaType() == QMetaType::fromType<store::ObjectId>() && tool
             && tool->managedObjectContext())
        note = dynamic_cast<QlBookNote *>(
            tool->managedObjectContext()->existingObjectWithId(value.value<store::ObjectId>()));
    return note ? note->noteid() : QString();
}

void BoardToolCommands::addToReview(const QVariantMap &info)
{
    const QString noteid = noteIdOf(info);
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_board->detailController());
    if (noteid.isEmpty() || !pane)
        return;
    // The document pane's notebook and deck chooser, for this note alone.
    QlUIDetailViewController::PickerRequest r;
    r.topicid = m_board->currTopic();
    // The note is listed both as the selection and as its own top level, since no parent or child
    // comes with it.
    r.notes = {noteid};
    r.topLevelNotes = {noteid};
    r.exerciseMode = true;
    r.alert = info.value(QStringLiteral("alert")).toBool();
    pane->selectTopic(r);
}

// Opens the flashcard made from a note. With no card nothing happens, one card opens at once, and
// with several the user chooses the deck.
void BoardToolCommands::reviewNote(const QVariantMap &info)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    const QString noteid = noteIdOf(info);
    if (!tool || noteid.isEmpty())
        return;
    const QList<selectionbar::DeckCard> cards = selectionbar::flashcardsOfNote(noteid, *tool);
    if (cards.isEmpty())
        return;
    int chosen = 0;
    if (cards.size() > 1) {
        QMessageBox box(m_board->view());
        box.setText(QCoreApplication::translate("StudyCommands", "Select the CardDeck to enter"));
        // Buttons are collected in the order of the cards, so a button's position is also the
        // index of its card: the second deck gives 1.
        QList<QAbstractButton *> buttons;
        for (const selectionbar::DeckCard &card : cards)
            buttons << box.addButton(card.deckTitle, QMessageBox::AcceptRole);
        box.addButton(QCoreApplication::translate("StudyCommands", "CancelButton"),
                      QMessageBox::RejectRole);
        box.exec();
        // The cancel button is not in the list, so choosing it gives -1 and the method returns
        // without posting.
        chosen = int(buttons.indexOf(box.clickedButton()));
        if (chosen < 0)
            return;
    }
    // The card is opened by posting its note link as if it were a URL handed to the app, not by
    // calling a pane directly.
    post(QStringLiteral("appCallFromUrl"),
         {{QStringLiteral("url"), selectionbar::noteLink(cards.at(chosen).noteid)}});
}

void BoardToolCommands::playStateChanged()
{
    const bool playing = m_board->documentPane()->videoPlaying();
    // Only while the bar offers the video pair (the tool state hides both for documents that
    // are not videos): showing it then put Resume over Take notes, both in the Tab order.
    const auto hiddenOrGone = [](QWidget *w) { return !w || w->isHidden(); };
    if (hiddenOrGone(m_board->videoPlayBtn) && hiddenOrGone(m_board->videoPauseBtn))
        return;
    // Exactly one of the pair is shown: while playing, play gets alpha 0 and is hidden while pause
    // gets alpha 1 and is shown. Either button may be missing without affecting the other.
    for (auto [button, shown] : {std::pair{m_board->videoPlayBtn, !playing},
                                 std::pair{m_board->videoPauseBtn, playing}}) {
        if (!button)
            continue;
        // Through the board's alpha, which also takes away the clear look the tool state gave
        // the button it hid: set on its own, the Pause shown while playing stayed clear.
        btools::alphaOf(button, shown ? 1.0 : 0.0);
        button->setVisible(shown);
    }
}

// ---- Pens ----

QVariantList BoardToolCommands::infoList(Kind kind) const
{
    return isBrush(kind) ? m_board->brushInfoList() : m_board->penInfoList();
}

qint64 BoardToolCommands::toolIndex(Kind kind) const
{
    return isBrush(kind) ? m_board->brushIndex() : m_board->penIndex();
}

void BoardToolCommands::setToolIndex(Kind kind, qint64 index)
{
    isBrush(kind) ? m_board->setBrushIndex(index) : m_board->setPenIndex(index);
}

// True if at least one button of the kind is selected; null entries in the board's list are
// skipped.
bool BoardToolCommands::buttonSelected(Kind kind) const
{
    const QList<Button *> buttons = isBrush(kind) ? m_board->brushBtnList() : m_board->penBtnList();
    return std::any_of(buttons.begin(), buttons.end(), [](Button *b) { return b && b->isSelected(); });
}

void BoardToolCommands::insertEntry(Kind kind, int at, const QVariantMap &entry)
{
    m_board->insertPenEntry(isBrush(kind), at, entry);
}

void BoardToolCommands::removeEntry(Kind kind, int at)
{
    m_board->removePenButton(isBrush(kind), at);
}

void BoardToolCommands::replaceEntry(Kind kind, int at, const QVariantMap &entry)
{
    m_board->setPenEntry(isBrush(kind), at, entry);
}

bool BoardToolCommands::inkMode() const
{
    // Highlight modes from 4 up count as ink; 3 and below do not.
    return m_board->documentPane()->highlightMode() >= 4;
}

// Tells whether a palette's controller belongs to one of the document pane's readers, by comparing
// it with the object each reader's pen tools use for notifications. All the pane's readers are
// checked, not just the main one. A null controller is refused first, so it cannot match tools
// that have no such object.
bool BoardToolCommands::documentPenTools(const QObject *controller) const
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_board->detailController());
    if (!pane || !controller)
        return false;
    for (BookViewController *reader : pane->bookViewControllers())
        if (PenToolController *tools = readerPenTools(reader); tools && tools->notificationObject() == controller)
            return true;
    return false;
}

void BoardToolCommands::closePalette()
{
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_board->detailController()))
        pane->palette(nullptr);
}

void BoardToolCommands::openPalette(Kind kind, int at)
{
    const QList<Button *> buttons = isBrush(kind) ? m_board->brushBtnList() : m_board->penBtnList();
    // An index outside the list gives a null button, and the call is then the same one that
    // closePalette makes.
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_board->detailController()))
        pane->palette(buttons.value(at));
}

// Calls the board's layout step directly, so the new layout is in place when this returns rather
// than at the next event.
void BoardToolCommands::layout()
{
    m_board->viewWillLayoutSubviews();
}

void BoardToolCommands::updateFocus()
{
    m_board->updateFocus();
}

void BoardToolCommands::refreshColors(Kind)
{
    // The theme pass draws each pen's and brush's picture in its colour, with its chip.
    m_board->refreshTheme();
}

// Starts drawing through the document pane's own tool action. No button is passed as sender, so
// the selector alone tells pen from brush.
void BoardToolCommands::drawWith(Kind kind)
{
    m_board->documentPane()->toolAction(isBrush(kind) ? QStringLiteral("brushDraw:")
                                                      : QStringLiteral("penDraw:"),
                                        nullptr);
}

// ---- Playback ----

playback::PaneState BoardToolCommands::paneState(QlBookNote *note) const
{
    playback::PaneState s;
    s.displayMode = m_board->displayMode();
    s.studyMode = m_board->studyMode();
    s.searchOutlineShown = m_board->digestTableViewInSearch() != nullptr;
    BoardDocumentPane *pane = m_board->documentPane();
    s.editorOpen = pane->sideNoteEditorOpen();
    // Any note of its card: a flashcard's page shows the note it was made from, whose clip
    // the review plays.
    s.editorHoldsNote = note && pane->sideNoteEditorNoteIds().contains(note->noteid());
    s.sideNotesReviewing = pane->sideNotesReviewing();
    s.editorBookViewMode = pane->sideNoteEditorInBookView();
    // True when the open document is a video and is the very one the note was taken from.
    // Comparison goes through QlDocIdentity rather than comparing the strings directly.
    s.readerVideoOfNote = note && pane->documentKind() == BoardDocumentPane::DocumentKind::Video
                          && QlDocIdentity::isEqualToMd5(note->bookmd5(), pane->currentBookMd5());
    return s;
}

// Asks a pane to play a note's clip by posting a notification with that pane as its object. The
// target may be absent, in which case nothing is posted and the request is dropped.
void BoardToolCommands::playInPane(playback::ClipPane pane, const QString &noteid)
{
    QObject *object = nullptr;
    NoteSearchViewController *notebook = m_board->fSearchViewController();
    switch (pane) {
    case playback::ClipPane::Outline:
        object = notebook ? static_cast<QObject *>(notebook->noteTableView()) : nullptr;
        break;
    case playback::ClipPane::SearchOutline:
        object = m_board->digestTableViewInSearch();
        break;
    case playback::ClipPane::MindMap:
        object = notebook && notebook->noteMindMap() ? notebook->noteMindMap()->mindmapView()
                                                     : nullptr;
        break;
    // The note editor and the video view both live under the detail controller, so they share it
    // as the object.
    case playback::ClipPane::NoteEditor:
    case playback::ClipPane::VideoView:
        object = m_board->detailController();
        break;
    case playback::ClipPane::None:
        break;
    }
    if (object)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("PlayNoteVideo"), object, {{QStringLiteral("noteid"), noteid}});
}

QList<ClipVideoPlayer *> BoardToolCommands::readerPlayers() const
{
    // Video documents are not opened in readers yet: no reader has a player.
    return {};
}

QList<ClipVideoPlayer *> BoardToolCommands::panePlayers() const
{
    NoteSearchViewController *notebook = m_board->fSearchViewController();
    mindmap::MindMapScrollView *map = notebook ? notebook->noteMindMap() : nullptr;
    ClipVideoPlayer *mapPlayer = map && map->mindmapView() ? map->mindmapView()->playerView() : nullptr;
    // The outlines' and the note editor's players are not reachable from here yet.
    return {mapPlayer, nullptr, nullptr, nullptr};
}

std::shared_ptr<QlModelTool> BoardToolCommands::modelTool() const
{
    // Read from the board on each call and not cached here; callers must expect null, which is
    // also the answer once the board is gone.
    return m_board ? m_board->modelTool() : nullptr;
}

// ---- Pictures ----

QString BoardToolCommands::currTopic() const
{
    // An empty topic stands for a board that no longer exists.
    return m_board ? m_board->currTopic() : QString();
}

QWidget *BoardToolCommands::rootView() const
{
    return m_board ? m_board->view() : nullptr;
}

void BoardToolCommands::postOpenNote(const QVariantMap &info)
{
    post(QStringLiteral("OpenBookDigestView"), info);
}

// ---- Drag modes ----

bool BoardToolCommands::textImageMode() const
{
    return m_board->textImageMode();
}

void BoardToolCommands::takeTextImageMode(bool on)
{
    m_board->takeTextImageMode(on);
}

void BoardToolCommands::switchBoxTool()
{
    m_board->boxToolFollowsTextImageMode();
}

void BoardToolCommands::showTextImageButton(bool image)
{
    // The picture shows the current mode: "image" when picture mode is on, "textbox" otherwise.
    m_board->applyButtonImage(m_board->textBtn, image ? "image" : "textbox", kUnderlineLook);
}

bool BoardToolCommands::dragAndDropMode() const
{
    return m_board->dragAndDropMode();
}

void BoardToolCommands::takeDragAndDropMode(bool on)
{
    m_board->takeDragAndDropMode(on);
}

qint64 BoardToolCommands::ownDraggingCopy() const
{
    return m_board->ownDraggingCopy();
}

void BoardToolCommands::takeOwnDraggingCopy(qint64 mode)
{
    m_board->takeDraggingCopy(mode);
}

// Both are required: the mode flag may be set while the draft's map controller does not exist, and
// the draft does not count as showing then.
bool BoardToolCommands::draftShowing() const
{
    return m_board->draftMode() && m_board->draftMindMapController();
}

// Falls back to the board's own value when there is no draft map, so the drag helper gets a usable
// mode either way. The setter below has no such fallback and does nothing without a draft.
qint64 BoardToolCommands::draftDraggingCopy() const
{
    ForumMindMapController *draft = m_board->draftMindMapController();
    return draft ? draft->draggingCopy() : m_board->ownDraggingCopy();
}

void BoardToolCommands::setDraftDraggingCopy(qint64 mode)
{
    if (ForumMindMapController *draft = m_board->draftMindMapController())
        draft->setDraggingCopy(mode);
}

void BoardToolCommands::refreshNotebookDragButton()
{
    if (NoteSearchViewController *pane = m_board->fSearchViewController())
        pane->updateFromDragDropModeChanged();
}

bool BoardToolCommands::appStarted() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->appStarted();
}

// The board is sent as the object, which lets receivers tell which board a notification came from,
// the same kind of test that ownNotification makes for incoming ones.
void BoardToolCommands::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, m_board.data(), info);
}

bool BoardToolCommands::ownWindow(const Notification &notification) const
{
    return ownNotification(notification);
}

StripTabBar *BoardToolCommands::tabBar() const
{
    return m_board->booksTabBar;
}

QVariantList BoardToolCommands::tabInfos() const
{
    return m_board->booksTabInfoArray();
}

// An unknown book or a missing model tool gives a null image, so callers should test isNull before
// drawing it.
QImage BoardToolCommands::thumbnailOf(const QString &bookmd5) const
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBook *book = tool ? tool->getBookFromMd5(bookmd5) : nullptr;
    return book ? book->thumbnail() : QImage();
}

void BoardToolCommands::setCurrentTopicOfBook(const QString &bookmd5)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    // The declared pointer covers both failures, no model tool and no such book, and the topic is
    // left alone in either case.
    if (QlBook *book = tool ? tool->getBookFromMd5(bookmd5) : nullptr)
        book->setCurrenttopicid(currTopic());
}

// ---- View toggles ----

viewtoggles::TwoPageReader *BoardToolCommands::reader() const
{
    // Returns null when no reader is open, so the toggles can tell that apart from a reader whose
    // calls would silently do nothing. The static cast holds because the constructor puts a
    // ReaderPages in m_reader; storing another class there would break it.
    return static_cast<ReaderPages *>(m_reader.get())->reader() ? m_reader.get() : nullptr;
}

void BoardToolCommands::showViews(int count)
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_board->detailController());
    if (!pane)
        return;
    // One and two are matched exactly and every other count gives three views, so 0 or 4 would as
    // well.
    count == 1 ? pane->oneView() : count == 2 ? pane->twoView() : pane->threeView();
}

void BoardToolCommands::dismissPopover()
{
    if (QlUIPopoverController *popover = m_board->popover())
        popover->dismissPopoverAnimated(false);
    // The board's pointer is cleared even when no popover was open, so a later showMenu does not
    // try to dismiss this one again.
    m_board->setPopover(nullptr);
}

// Sends a command down the same path as a key press and reports whether the board took it. The
// board is asked first, and a refusal leaves everything as it was. The checked flag is filled in
// because the call requires it and is not used further.
bool BoardToolCommands::runKeyCommand(const QString &command)
{
    bool checked = false;
    if (!m_board->canProcessKeyDown(command, 0, &checked))
        return false;
    m_board->keyDown(command, 0);
    return true;
}

bool BoardToolCommands::lockToolBar() const
{
    return m_board->lockToolBar();
}

void BoardToolCommands::setLockToolBar(bool on)
{
    m_board->setLockToolBar(on);
}

bool BoardToolCommands::autoCancelEraser() const
{
    return m_board->autoCancelEraser();
}

void BoardToolCommands::setAutoCancelEraser(bool on)
{
    m_board->setAutoCancelEraser(on);
}

void BoardToolCommands::postRefreshAfterDBChange(const QVariantMap &info)
{
    // Unlike post, this sends a null object, so the notification does not name this board as its
    // source and receivers have the info map alone to go by.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr, info);
}
