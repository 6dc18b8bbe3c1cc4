// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIZizidozevuController.h"

#include <QAbstractButton>
#include "QlUIDetailViewController.h"
#include "BoardSettings.h"

#include <editor/NoteEditView.h>
#include <ocr/RecognitionLanguages.h>
#include <sidenotes/NoteLineViewController.h>
#include <app/AppDelegate.h>
#include <app/ui/QlUIToolBar.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/StripTabBar.h>
#include <widgets/VisualTabOrder.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QStyleHints>
#include <QSet>
#include <QLabel>
#include <QMouseEvent>
#include <QTimeZone>
#include <QTimer>

using Autoresize::Flag;
using boardsettings::defaults;
using boardsettings::has;
using boardsettings::now;

namespace {




QVariantMap penEntry(double width, const QColor &color)
{
    return {{QStringLiteral("width"), width}, {QStringLiteral("color"), color}};
}

} // namespace

namespace {

using BoardCommand = std::function<void(QlUIZizidozevuController *)>;

// Commands the board carries out itself; the rest go to the study commands.
// The tool actions the document pane carries out for the board's tool buttons.
bool isDocumentToolAction(const QString &command)
{
    static const QSet<QString> actions = {
        QStringLiteral("panHighlight:"), QStringLiteral("textHighlight:"),
        QStringLiteral("rectHighlight:"), QStringLiteral("scissorHighlight:"),
        QStringLiteral("penDraw:"),      QStringLiteral("brushDraw:"),
        QStringLiteral("eraserDraw:"),   QStringLiteral("textImageDraw:"),
        QStringLiteral("textDraw:"),     QStringLiteral("imageDraw:"),
        QStringLiteral("rectCut:"),      QStringLiteral("palette:"),
        QStringLiteral("pencilHighlight:"), QStringLiteral("doneDraw:")};
    return actions.contains(command);
}

// The card editor of the side-notes column (none while no card is open there).
NoteEditView *reviewEditor(QlUIZizidozevuController *b)
{
    NoteLineViewController *column = b->sideNotesColumn();
    return column ? column->noteEditView() : nullptr;
}

const QHash<QString, BoardCommand> &ownCommands()
{
    static const QHash<QString, BoardCommand> own = {
        {QStringLiteral("goRootFromButton:"),
         [](QlUIZizidozevuController *b) {
             // The shell closes the board's notebook and shows the library.
             if (AppDelegate *app = AppDelegate::sharedInstance())
                 app->goRootHome(QVariant(), b->window());
         }},
        {QStringLiteral("notetakeMode:"), [](QlUIZizidozevuController *b) { b->notetakeMode(); }},
        // Done in the note-taking bar leaves the notebook (runCommand passes its button on).
        {QStringLiteral("readMode:"),
         [](QlUIZizidozevuController *b) { b->runCommandIfAvailable(QStringLiteral("goRootFromButton:"), nullptr); }},
        {QStringLiteral("read:"), [](QlUIZizidozevuController *b) { b->read(); }},
        {QStringLiteral("goMindMap:"), [](QlUIZizidozevuController *b) { b->goMindMap(); }},
        // The review bar's buttons go where the card under review leads: its document, or its
        // place in the map.
        {QStringLiteral("readFromReview:"),
         [](QlUIZizidozevuController *b) {
             if (NoteEditView *editor = reviewEditor(b))
                 editor->read();
         }},
        {QStringLiteral("goMindMapFromReview:"),
         [](QlUIZizidozevuController *b) {
             if (NoteEditView *editor = reviewEditor(b))
                 editor->goMindMap();
         }},
        {QStringLiteral("toggleTextHighlight:"),
         [](QlUIZizidozevuController *b) { b->toggleTextHighlight(); }},
        {QStringLiteral("toggleVideoPlay:"),
         [](QlUIZizidozevuController *b) { b->toggleVideoPlay(); }},
        {QStringLiteral("organizeMode:"), [](QlUIZizidozevuController *b) { b->setStudyMode(2); }},
        {QStringLiteral("exerciseMode:"), [](QlUIZizidozevuController *b) { b->setStudyMode(3); }},
        {QStringLiteral("undo:"), [](QlUIZizidozevuController *b) { b->undo(nullptr); }},
        {QStringLiteral("redo:"), [](QlUIZizidozevuController *b) { b->redo(nullptr); }},
        // A button is a sender: the tool buttons follow the switch.
        {QStringLiteral("sketchMode:"),
         [](QlUIZizidozevuController *b) { b->sketchModeCommand(b->docsketchBtn); }},
        {QStringLiteral("editSketchInMap:"),
         [](QlUIZizidozevuController *b) { b->editSketchInMap(b->mapsketchBtn); }},
        {QStringLiteral("editSketch:"),
         [](QlUIZizidozevuController *b) { b->editSketch(b->docsketchBtn, 3); }},
        {QStringLiteral("editCard:"), [](QlUIZizidozevuController *b) { b->editCard(); }},
        {QStringLiteral("toggleLeftRight:"),
         [](QlUIZizidozevuController *b) { b->toggleLeftRight(); }},
        {QStringLiteral("stopSpeech:"),
         [](QlUIZizidozevuController *b) { b->speechCommand(QStringLiteral("stopSpeech:")); }},
        {QStringLiteral("playSpeech:"),
         [](QlUIZizidozevuController *b) { b->speechCommand(QStringLiteral("playSpeech:")); }},
        {QStringLiteral("prevSpeech:"),
         [](QlUIZizidozevuController *b) { b->speechCommand(QStringLiteral("prevSpeech:")); }},
        {QStringLiteral("nextSpeech:"),
         [](QlUIZizidozevuController *b) { b->speechCommand(QStringLiteral("nextSpeech:")); }},
    };
    return own;
}

// The organising edit bar's note commands: the notebook pane carries them out on the notes
// selected in its outline or map, and anchors its popovers at the button pressed.
using PaneCommand = std::function<void(NoteSearchViewController *, QWidget *)>;

const QHash<QString, PaneCommand> &paneCommands()
{
    using P = NoteSearchViewController;
    static const QHash<QString, PaneCommand> commands = {
        {QStringLiteral("edit:"), [](P *p, QWidget *) { p->edit(); }},
        {QStringLiteral("multidel:"), [](P *p, QWidget *) { p->multidel(); }},
        {QStringLiteral("cutnote:"), [](P *p, QWidget *) { p->cutnote(); }},
        {QStringLiteral("copylink:"), [](P *p, QWidget *s) { p->copylink(s); }},
        {QStringLiteral("regroup:"), [](P *p, QWidget *) { p->regroup(); }},
        {QStringLiteral("summary:"), [](P *p, QWidget *) { p->summary(); }},
        {QStringLiteral("multimerge:"), [](P *p, QWidget *) { p->multimerge(); }},
        {QStringLiteral("multitag:"), [](P *p, QWidget *s) { p->multitag(s); }},
        {QStringLiteral("multiquestion:"), [](P *p, QWidget *s) { p->multiquestion(s); }},
        {QStringLiteral("multicolor:"), [](P *p, QWidget *s) { p->multicolor(s); }},
        {QStringLiteral("multiIndent:"), [](P *p, QWidget *) { p->multiIndent(); }},
        {QStringLiteral("multiOutdent:"), [](P *p, QWidget *) { p->multiOutdent(); }},
    };
    return commands;
}

} // namespace

ZizidozevuView::ZizidozevuView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("studyBoard"));
    setMouseTracking(true);
    setAccessibleName(tr("Study board"));
}

bool ZizidozevuView::focusNextPrevChild(bool next)
{
    // The bars are filled and placed per mode, in no order Qt's focus chain knows.
    return visualtab::focusNext(this, next) || QWidget::focusNextPrevChild(next);
}

void ZizidozevuView::mouseMoveEvent(QMouseEvent *event)
{
    const Qt::CursorShape shape =
        cursorForPosition ? cursorForPosition(event->position()) : Qt::ArrowCursor;
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
    QWidget::mouseMoveEvent(event);
}

QlUIZizidozevuController::QlUIZizidozevuController(QlDocumentPane *documentPane, QObject *parent)
    : QlStudyBoard(parent)
    , m_detail(documentPane)
{
    // init: the panel width starts at 450 and the ratio comes from the defaults (0 = none).
    m_panelWidth = 450;
    const double ratio = defaults()->doubleForKey(QStringLiteral("quillon_boardpanelratio"));
    m_boardPanelRatio = ratio == 0 ? 0.5 : ratio;
    BoardDocumentPane::of(documentPane)->attachBoard(this);
    loadView();
    viewDidLoad();
}

QlUIZizidozevuController::~QlUIZizidozevuController()
{
    m_studyCommands.reset();
    DelayedCall::cancelAll(this);
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_root && !m_root->parentWidget())
        delete m_root;
    delete m_parking;
}

void QlUIZizidozevuController::park(QWidget *view)
{
    if (view && view->parentWidget() != m_parking)
        view->setParent(m_parking);
}

void QlUIZizidozevuController::putOn(QWidget *bar, std::initializer_list<QWidget *> views)
{
    for (QWidget *v : views) {
        if (!v)
            continue;
        const bool hidden = v->isHidden();
        v->setParent(bar);
        v->setHidden(hidden);
    }
}

QVariant QlUIZizidozevuController::archivedDefault(const QString &key, int rootType) const
{
    // Archived values are decoded with the codec's type checks; anything not of the expected
    // shape reads as missing.
    const QVariant stored = defaults()->objectForKey(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    const Result<QVariant> decoded =
        Archive::decodeAs(stored.toByteArray(), static_cast<Archive::Type>(rootType));
    return decoded ? *decoded : QVariant();
}

QWidget *QlUIZizidozevuController::makeView(QWidget *parent, const QString &name,
                                            const QRectF &frame)
{
    auto *view = new QWidget(parent ? parent : m_parking);
    view->setObjectName(name);
    view->setGeometry(frame.toRect());
    m_named.insert(name, view);
    return view;
}

Button *QlUIZizidozevuController::makeButton(QWidget *parent, const QString &name,
                                             const QRectF &frame, const QString &label,
                                             const QString &command)
{
    auto *button = new Button(parent ? parent : m_parking);
    button->setObjectName(name);
    button->setGeometry(frame.toRect());
    button->setAccessibleName(label);
    button->setToolTip(label);
    m_named.insert(name, button);
    if (!command.isEmpty()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, command, button] { runCommand(command, button); });
        // Tool buttons: touch-down brings the other tool buttons in step at once.
        if (isDocumentToolAction(command) && command != QLatin1String("penDraw:")
            && command != QLatin1String("brushDraw:") && command != QLatin1String("palette:"))
            connect(button, &QAbstractButton::pressed, this,
                    [this, button] { focusCheck(button); });
        // A command nobody carries out yet is shown disabled rather than doing nothing.
        // The edit bar's note buttons wait for the notebook pane, which enables them by the
        // notes selected; its Done is always there.
        button->setEnabled(ownCommands().contains(command) || command == QLatin1String("edit:")
                           || isSearchCommand(command)
                           || isDocumentToolAction(command)
                           || studyCommands().carriesOut(command));
    }
    return button;
}

void QlUIZizidozevuController::loadView()
{
    // A. The root view, its back views and the first bar with the buttons made before load.
    m_parking = new QWidget;
    m_parking->setObjectName(QStringLiteral("parkedBoardViews"));
    m_root = new ZizidozevuView;
    m_root->setGeometry(0, 0, 320, 480);
    m_root->cursorForPosition = [this](const QPointF &p) { return cursorAt(p); };
    m_root->installEventFilter(this);
    // Once the window has taken the views down, the board hears nothing more.
    connect(m_root, &QObject::destroyed, this, [this] {
        DelayedCall::cancelAll(this);
        NotificationCenter::defaultCenter()->removeObserver(this);
        viewDidDisappear();
    });
    setView(m_root);
    const double w = 320;
    blockUIView = new QWidget;
    blockUIView->setObjectName(QStringLiteral("blockUIView"));
    blockUIView->setGeometry(m_root->rect());
    blockUIView->hide();
    m_named.insert(blockUIView->objectName(), blockUIView);
    backView = makeView(m_root, QStringLiteral("backView"), m_root->rect());
    Autoresize::setMask(backView, Flag::FlexibleWidth | Flag::FlexibleHeight);
    topPanel = makeView(m_root, QStringLiteral("topPanel"), QRectF(-300, 0, 300, 480));
    Autoresize::setMask(topPanel, Flag::FlexibleHeight | Flag::FlexibleRightMargin);
    studyNavigationBar = makeView(m_root, QStringLiteral("studyNavigationBar"), {0, 0, w, 40});
    Autoresize::setMask(studyNavigationBar, Flag::FlexibleWidth | Flag::FlexibleBottomMargin);
    rootBtn = makeButton(studyNavigationBar, QStringLiteral("rootBtn"), {0, 0, 44, 40},
                         tr("Library"), QStringLiteral("goRootFromButton:"));
    exportBtn = makeButton(studyNavigationBar, QStringLiteral("exportBtn"), {105, 0, 44, 40},
                           tr("Export"), QStringLiteral("exportNotebook:"));
    styleBtn = makeButton(studyNavigationBar, QStringLiteral("styleBtn"), {w - 44, 0, 44, 40},
                          tr("Reading style"), QStringLiteral("styleSetting:"));
    cloudBtn = makeButton(studyNavigationBar, QStringLiteral("cloudBtn"), {w - 94, 0, 44, 40},
                          tr("Cloud"), QStringLiteral("cloudSetting:"));
    moreBtn = makeButton(studyNavigationBar, QStringLiteral("moreBtn"), {w - 44, 0, 44, 40},
                         tr("More"), QStringLiteral("more:"));
    for (Button *b : {styleBtn, cloudBtn, moreBtn})
        Autoresize::setMask(b, Flag::FlexibleLeftMargin);
}

void QlUIZizidozevuController::viewDidLoad()
{
    UserDefaults *d = defaults();
    // B2: translation service by region, decided once.
    if (!has(QStringLiteral("quillon_usebaidutranslate"))
        && QTimeZone::systemTimeZoneId().contains("Asia/Shanghai"))
        d->setBoolForKey(true, QStringLiteral("quillon_usebaidutranslate"));
    loadDefaults();
    m_lastScrollOnlyDocTime = now();
    m_lastScrollOnlyMapTime = m_lastScrollOnlyDocTime;
    loadSketchModes();
    m_root->hide();
    loadOCRMaps();
    m_outlineFrame = QRectF();
    m_showLinksOnFlashcard = true;
    // B9.
    m_enableWiki = true;
    m_lockRead = d->boolForKey(QStringLiteral("quillon_lockreadmode"));
    m_outlineOpen = d->boolForKey(QStringLiteral("quillon_outlineopen"));
    m_emphasisAsCloze = false;
    m_emphasisAsClozeOnBook = false;
    boardsettings::nonWholeWord(d);
    if (has(QStringLiteral("quillon_leftmindmap_mode")))
        m_rightMapMode = !d->boolForKey(QStringLiteral("quillon_leftmindmap_mode"));
    // B10-B12.
    buildBars();
    observeNotifications();
    // E: panes. The document pane lies just below the back view, the page shadow below it.
    QWidget *pane = m_detail ? m_detail->view() : nullptr;
    if (pane) {
        pane->setParent(m_root);
        pane->stackUnder(backView);
    }
    bookShadowView = makeView(m_root, QStringLiteral("bookShadowView"), {0, 0, 100, 100});
    if (pane)
        bookShadowView->stackUnder(pane);
    else
        bookShadowView->stackUnder(backView);
    const QRectF bounds = m_root->rect();
    m_displayMode = 2;
    if (has(QStringLiteral("quillon_studymode")))
        m_studyMode = int(d->integerForKey(QStringLiteral("quillon_studymode")));
    updateBoardPanelRation();
    m_contextIndex = int(d->integerForKey(QStringLiteral("quillon_contextindex")));
    if (pane) {
        pane->setGeometry(bounds.adjusted(m_panelWidth, 0, 0, 0).toRect());
        Autoresize::setMask(pane, Flag::FlexibleWidth | Flag::FlexibleHeight);
        pane->show();
    }
    m_notebookPane = new NoteSearchViewController(this);
    m_notebookPane->setContainerController(this);
    buildEditBar();
    NotebookPaneEditButtons edit;
    edit.deleteBtn = deleteBtn;
    edit.cutBtn = cutBtn;
    edit.linkBtn = linkBtn;
    edit.regroupBtn = regroupBtn;
    edit.summaryBtn = summaryBtn;
    edit.mergeBtn = mergeBtn;
    edit.tagBtn = tagBtn;
    edit.questionBtn = questionBtn;
    edit.colorBtn = colorBtn;
    edit.indentBtn = indentBtn;
    edit.outdentBtn = outdentBtn;
    edit.copytoBtn = copytoBtn;
    edit.editmoreBtn = editmoreBtn;
    edit.sortBtn = sortBtn;
    m_notebookPane->setEditButtons(edit);
    m_notebookPane->setSearchBar(m_notebookSearchBar);
    buildGestures();
    buildToolBars();
    // The handles that are buttons as well feed the handle drags.
    watchHandleButton(resizeLeftBtn);
    watchHandleButton(resizeRightBtn);
    watchHandleButton(qobject_cast<QAbstractButton *>(documentPane()->sideNotesHandle()));
    setDragAndDropMode(d->boolForKey(QStringLiteral("quillon_dragdropmode")));
    blockUIView->setParent(m_root);
    blockUIView->hide();
    addonToolBar->raise();
    // Closing steps: theme, drawing hand-over (handwriting is off here), closing state.
    refreshTheme();
    // The document pane's tool bar marks the eraser and palette buttons the board shows; the
    // line button stays none.
    if (auto *documents = qobject_cast<QlUIDetailViewController *>(m_detail.data())) {
        QlUIToolBar *tools = documents->fToolBar();
        tools->setEraserBtn(eraserBtn);
        tools->setPaletteBtn(paletteBtn);
        tools->setLineBtn(nullptr);
        tools->updateUI();
    }
    m_sketchModeInDoc = false;
    m_sketchModeInMap = false;
    loadClosingState();
}

void QlUIZizidozevuController::loadDefaults()
{
    UserDefaults *d = defaults();
    // B3.
    m_doubleClickFocus = d->boolForKey(QStringLiteral("quillon_doubleclickfocus"));
    m_autoCancelEraser = d->boolForKey(QStringLiteral("quillon_autodeselecteraser0"));
    m_backNotebookMode = has(QStringLiteral("quillon_backnotebookmode"))
                             ? int(d->integerForKey(QStringLiteral("quillon_backnotebookmode")))
                             : 1;
    m_outlineHeight = d->doubleForKey(QStringLiteral("quillon_outlineheight"));
    m_doubleTapMode = d->integerForKey(QStringLiteral("quillon_doubletapmode")) ? 1 : 0;
    // B7.
    m_applePencilScroll = d->boolForKey(QStringLiteral("quillon_pencilscrollmode"));
    m_syncWindowPos = d->boolForKey(QStringLiteral("quillon_syncwindowpos"));
    m_lockFocusNote = d->boolForKey(QStringLiteral("quillon_lockfocusnote"));
    m_lockActiveNote = d->boolForKey(QStringLiteral("quillon_lockactivenote"));
    m_forceFloatSearch = d->boolForKey(QStringLiteral("quillon_searchbookfloat"));
    m_textImageMode = d->boolForKey(QStringLiteral("quillon_textimagemode"));
    m_addonToolBarLocation = d->integerForKey(QStringLiteral("quillon_addonlocation"));
    m_canvasPickerLocation = d->integerForKey(QStringLiteral("quillon_pickerlocation"));
    const QVariant periodStart = d->objectForKey(QStringLiteral("quillon_ocrperiodstart"));
    if (periodStart.typeId() == QMetaType::QDateTime && periodStart.toDateTime().isValid()) {
        m_ocrPeriodStartDate = periodStart.toDateTime();
    } else {
        m_ocrPeriodStartDate = now();
        d->setObjectForKey(m_ocrPeriodStartDate, QStringLiteral("quillon_ocrperiodstart"));
    }
    m_ocrWeekQuota = d->integerForKey(QStringLiteral("quillon_ocrweekquota"));
    m_lockToolBar = has(QStringLiteral("quillon_toolbarhidden"))
                        ? !d->boolForKey(QStringLiteral("quillon_toolbarhidden"))
                        : true;
    m_draggingCopy = has(QStringLiteral("quillon_draggingcopymode0"))
                         ? d->integerForKey(QStringLiteral("quillon_draggingcopymode0"))
                         : 4;
}

void QlUIZizidozevuController::loadSketchModes()
{
    UserDefaults *d = defaults();
    m_sketchGesture = has(QStringLiteral("quillon_sketchgesture"))
                          ? d->boolForKey(QStringLiteral("quillon_sketchgesture"))
                          : true;
    // The single sketch flag of earlier versions becomes the two per-side flags.
    if (has(QStringLiteral("quillon_sketchmode"))) {
        // The tool switches still write it, "off" included: its value carries over.
        const bool on = d->boolForKey(QStringLiteral("quillon_sketchmode"));
        d->removeObjectForKey(QStringLiteral("quillon_sketchmode"));
        d->setBoolForKey(on, QStringLiteral("quillon_sketchmode_map"));
        d->setBoolForKey(on, QStringLiteral("quillon_sketchmode_doc"));
    }
    m_syncDocMapSketch = has(QStringLiteral("quillon_syncdocmapsketch"))
                             ? d->boolForKey(QStringLiteral("quillon_syncdocmapsketch"))
                             : true;
    m_sketchModeInDoc = d->boolForKey(QStringLiteral("quillon_sketchmode_doc"));
    m_sketchModeInMap = d->boolForKey(QStringLiteral("quillon_sketchmode_map"));
    if (m_syncDocMapSketch) {
        const bool either = m_sketchModeInDoc || m_sketchModeInMap;
        m_sketchModeInDoc = either;
        m_sketchModeInMap = either;
    }
}

void QlUIZizidozevuController::loadOCRMaps()
{
    UserDefaults *d = defaults();
    m_delayOCRNoteMap.clear();
    const QVariant parked =
        archivedDefault(QStringLiteral("quillon_delayocrmap"), int(Archive::Type::Map));
    const QVariantMap parkedMap = parked.toMap();
    for (auto it = parkedMap.begin(); it != parkedMap.end(); ++it)
        m_delayOCRNoteMap.insert(it.key(), it.value());
    // The old list of documents with forced recognition moves into the per-document map.
    const QStringList forced =
        QlModelTool::mindlinksToArray(d->stringForKey(QStringLiteral("quillon_md5links")));
    QVariantMap map = d->dictionaryForKey(QStringLiteral("quillon_ocrpromap"));
    if (!forced.isEmpty()) {
        for (const QString &md5 : forced) {
            QVariantMap entry = map.value(md5).toMap();
            entry.insert(QStringLiteral("force"), true);
            map.insert(md5, entry);
        }
        d->removeObjectForKey(QStringLiteral("quillon_md5links"));
        d->setObjectForKey(map, QStringLiteral("quillon_ocrpromap"));
    }
    m_proOCRMd5Map = map;
}

Button *QlUIZizidozevuController::addPenButton(bool brush)
{
    QList<Button *> &list = brush ? m_brushBtnList : m_penBtnList;
    const QString name = (brush ? QStringLiteral("brushBtn%1") : QStringLiteral("penBtn%1"))
                             .arg(list.size());
    const QString label = brush ? tr("Highlighter %1").arg(list.size() + 1)
                                : tr("Pen %1").arg(list.size() + 1);
    Button *button = makeButton(drawBar, name, {brush ? 44.0 : 0.0, 0, 44, 40}, label,
                                brush ? QStringLiteral("brushDraw:") : QStringLiteral("penDraw:"));
    // Touch down selects the pen or brush before its own action runs.
    connect(button, &QAbstractButton::pressed, this, [this, button] { focusCheck(button); });
    list.append(button);
    return button;
}

void QlUIZizidozevuController::loadPensAndBrushes()
{
    m_penBtnList.clear();
    m_brushBtnList.clear();
    for (bool brush : {false, true}) {
        QVariantList &infos = brush ? m_brushInfoList : m_penInfoList;
        addPenButton(brush);
        infos = {brush ? penEntry(22, QColor::fromRgbF(0.3f, 0.3f, 0, 0.3f))
                       : penEntry(3, Qt::black)};
        const QVariant stored = archivedDefault(
            brush ? QStringLiteral("quillon_brushinfolist") : QStringLiteral("quillon_peninfolist"),
            int(Archive::Type::List));
        if (!stored.toList().isEmpty())
            infos = stored.toList();
        while ((brush ? m_brushBtnList : m_penBtnList).size() < infos.size())
            addPenButton(brush);
    }
    m_penIndex = defaults()->integerForKey(QStringLiteral("quillon_penindex"));
    m_brushIndex = defaults()->integerForKey(QStringLiteral("quillon_brushindex"));
    refreshPenColor();
    refreshBrushColor();
}

void QlUIZizidozevuController::loadClosingState()
{
    UserDefaults *d = defaults();
    // G1: recognition on page turn; on by default except on a phone, which this is not.
    m_ocrOnTurnPage = has(QStringLiteral("quillon_ocronlongpress"))
                          ? !d->boolForKey(QStringLiteral("quillon_ocronlongpress"))
                          : true;
    m_backHighlightMode = d->integerForKey(QStringLiteral("quillon_backhighlightmode"));
    m_backBookSplitMode = has(QStringLiteral("quillon_booksplitmode"))
                              ? d->integerForKey(QStringLiteral("quillon_booksplitmode"))
                              : -1;
    m_backBookSplitModeExercise =
        has(QStringLiteral("quillon_booksplitmode_exercise"))
            ? d->integerForKey(QStringLiteral("quillon_booksplitmode_exercise"))
            : -1;
    const qint64 remembered =
        m_studyMode == 2 ? m_backBookSplitMode : m_backBookSplitModeExercise;
    m_bookSplitMode = remembered < 0 ? 1 : int(remembered);
    m_emphasisMode = d->boolForKey(QStringLiteral("quillon_emphasiswordmode"));
    underlineBtn->setSelected(m_emphasisMode);
    updateAddMapMode();
}

void QlUIZizidozevuController::setPenIndex(qint64 index)
{
    if (index == m_penIndex)
        return;
    m_penIndex = index;
    defaults()->setIntegerForKey(index, QStringLiteral("quillon_penindex"));
}

void QlUIZizidozevuController::setBrushIndex(qint64 index)
{
    if (index == m_brushIndex)
        return;
    m_brushIndex = index;
    defaults()->setIntegerForKey(index, QStringLiteral("quillon_brushindex"));
}

void QlUIZizidozevuController::refreshPenColor()
{
    for (int i = 0; i < m_penBtnList.size() && i < m_penInfoList.size(); ++i) {
        const QVariantMap info = m_penInfoList.at(i).toMap();
        m_penBtnList.at(i)->setProperty("toolColor", info.value(QStringLiteral("color")));
        m_penBtnList.at(i)->setProperty("straight", info.value(QStringLiteral("straight")));
        // The entry's colour as a chip on its button: a square for straight lines.
        ButtonLooks::setColorShape(m_penBtnList.at(i),
                                   info.value(QStringLiteral("color")).value<QColor>(),
                                   info.value(QStringLiteral("straight")).toBool());
        m_penBtnList.at(i)->update();
    }
}

void QlUIZizidozevuController::refreshBrushColor()
{
    for (int i = 0; i < m_brushBtnList.size() && i < m_brushInfoList.size(); ++i) {
        const QVariantMap info = m_brushInfoList.at(i).toMap();
        m_brushBtnList.at(i)->setProperty("toolColor", info.value(QStringLiteral("color")));
        m_brushBtnList.at(i)->setProperty("straight", info.value(QStringLiteral("straight")));
        // The entry's colour as a chip on its button: a square for straight lines.
        ButtonLooks::setColorShape(m_brushBtnList.at(i),
                                   info.value(QStringLiteral("color")).value<QColor>(),
                                   info.value(QStringLiteral("straight")).toBool());
        m_brushBtnList.at(i)->update();
    }
}

void QlUIZizidozevuController::setDragAndDropMode(bool on, bool save)
{
    m_dragAndDropMode = on;
    if (save)
        defaults()->setBoolForKey(on, QStringLiteral("quillon_dragdropmode"));
}

void QlUIZizidozevuController::updateAddMapMode()
{
    UserDefaults *d = defaults();
    if (m_studyMode == 2) {
        m_addToMapMode = has(QStringLiteral("quillon_addtomapmode"))
                             ? d->boolForKey(QStringLiteral("quillon_addtomapmode"))
                             : true;
    } else if (m_studyMode <= 1 && !currTopic().isEmpty() && m_dbTool
               && m_dbTool->hasNotesNotHidden(currTopic())
               && has(QStringLiteral("quillon_addtomapmode_inread"))) {
        m_addToMapMode = d->boolForKey(QStringLiteral("quillon_addtomapmode_inread"));
    } else {
        m_addToMapMode = false;
    }
}

QRectF QlUIZizidozevuController::notebookPaneFrame() const
{
    QWidget *board = view();
    QWidget *pane = m_notebookPane ? m_notebookPane->view() : nullptr;
    if (!board || !pane || !board->isAncestorOf(pane))
        return {};
    return QRectF(pane->mapTo(board, QPoint(0, 0)), QSizeF(pane->size()));
}

bool QlUIZizidozevuController::studyCommandAvailable(const QString &handler) const
{
    return studyCommands().canPerform(handler);
}

BoardStudyCommands &QlUIZizidozevuController::studyCommands() const
{
    const int serial = BoardStudyCommands::makerSerial();
    if (m_studyCommandsSerial != serial) {
        m_studyCommandsSerial = serial;
        m_studyCommands = BoardStudyCommands::make(*const_cast<QlUIZizidozevuController *>(this));
    }
    return m_studyCommands ? *m_studyCommands : BoardStudyCommands::refusing();
}

bool QlUIZizidozevuController::isNarrowMode() const
{
    return !m_root || m_root->width() < 640;
}

void QlUIZizidozevuController::lockUITemp()
{
    // The cover is there for the rest of the press that opened the document (the second
    // click of a double click lands on the board). A document opened from the command line,
    // by a key, a link or a restored activity has no such press, and a cover then swallowed
    // the reader's first deliberate press on the board's bars.
    const QlWindow *w = window();
    AppDelegate *app = AppDelegate::sharedInstance();
    const QDateTime pressed = w ? w->lastPointerPressDate() : QDateTime();
    if (!app || !pressed.isValid()
        || pressed.msecsTo(app->now()) > QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    blockUIView->setGeometry(m_root->rect());
    blockUIView->raise();
    blockUIView->show();
    DelayedCall::perform(this, QStringLiteral("unlockUITemp"), 500,
                         [this] { blockUIView->hide(); });
}

void QlUIZizidozevuController::runCommand(const QString &command, QObject *sender)
{
    // The way back to the library is the study commands' when they are there: after a review
    // went to a note's document it leads back to that note's notebook.
    if (command == QLatin1String("readMode:"))
        return runCommand(QStringLiteral("goRootFromButton:"), sender);
    if (command == QLatin1String("goRootFromButton:") && studyCommands().canPerform(command)) {
        studyCommands().perform(command, sender);
        return;
    }
    const auto &own = ownCommands();
    if (auto it = own.find(command); it != own.end()) {
        it.value()(this);
        return;
    }
    if (auto it = paneCommands().find(command); it != paneCommands().end()) {
        if (m_notebookPane)
            it.value()(m_notebookPane, qobject_cast<QWidget *>(sender));
        return;
    }
    if (runSearchCommand(command, sender))
        return;
    // The document pane carries out its tools.
    if (isDocumentToolAction(command)) {
        documentPane()->toolAction(command, qobject_cast<QWidget *>(sender));
        return;
    }
    BoardStudyCommands &commands = studyCommands();
    if (commands.canPerform(command))
        commands.perform(command, sender);
}

QlWindow *QlUIZizidozevuController::window() const
{
    return CheckNotify::windowOfView(m_root);
}

bool QlUIZizidozevuController::isViewHidden() const
{
    return m_root->isHidden();
}

void QlUIZizidozevuController::setViewHidden(bool hidden)
{
    if (hidden == m_root->isHidden())
        return;
    if (hidden) {
        m_root->setHidden(true);
        viewDidDisappear();
        return;
    }
    // Sized and laid out before it appears, so its panes are not drawn at a size they then
    // leave at once.
    layoutBeforeShowing();
    m_root->setHidden(false);
    viewDidAppear();
    // The strips and the window's colour follow the mode and bars it shows with: what they
    // were told while it was hidden (a document opening under the library) was the library's.
    postFromBoard(QStringLiteral("RefreshStatusView"));
}

void QlUIZizidozevuController::layoutBeforeShowing()
{
    if (QWidget *parent = m_root->parentWidget(); parent && m_fillsParentWhenShown)
        m_root->setGeometry(parent->rect());
    // The frames made before the board had its size were provisional.
    updateBoardPanelRation();
    viewWillLayoutSubviews();
}

void QlUIZizidozevuController::setContextIndex(int index)
{
    if (index == m_contextIndex)
        return;
    m_contextIndex = index;
    defaults()->setIntegerForKey(index, QStringLiteral("quillon_contextindex"));
}

QString QlUIZizidozevuController::currTopic() const
{
    return m_notebookPane ? m_notebookPane->currTopic() : QString();
}

void QlUIZizidozevuController::hideNotebookHighlights()
{
    if (m_notebookPane)
        m_notebookPane->hideHighlights(true, true);
}

void QlUIZizidozevuController::undo(QObject *)
{
    if (BoardDocumentPane *pane = documentPane(); pane->canUndo())
        pane->undo();
    else
        QlStudyBoard::undo(nullptr);
}

void QlUIZizidozevuController::redo(QObject *)
{
    if (BoardDocumentPane *pane = documentPane(); pane->canRedo())
        pane->redo();
    else
        QlStudyBoard::redo(nullptr);
}

QString QlUIZizidozevuController::languageForBookMd5(const QString &md5) const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return RecognitionLanguages::languageForBookMd5(app ? app->defaults() : nullptr, md5,
                                                    RecognitionLanguages::systemLanguage());
}

bool QlUIZizidozevuController::isValidForceOCR(const QString &md5) const
{
    return RecognitionLanguages::isValidForceOCR(m_proOCRMd5Map, md5);
}

void QlUIZizidozevuController::clearDelayOCR()
{
    // Recognition lives with the study commands; until they install themselves parked requests
    // stay parked.
    BoardStudyCommands &commands = studyCommands();
    if (commands.canPerform(QStringLiteral("clearDelayOCR")))
        commands.perform(QStringLiteral("clearDelayOCR"), nullptr);
}

void QlUIZizidozevuController::playCards()
{
    runCommand(QStringLiteral("playCardsFromUI:"), nullptr);
}

bool QlUIZizidozevuController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_handleButtons.contains(watched))
        feedHandlePress(static_cast<QAbstractButton *>(watched), event);
    if (watched == m_quickSearchRows)
        feedQuickSearchRows(event);
    if (watched == m_root && event->type() == QEvent::Resize) {
        // The notebook keeps its share of a window made wider or narrower, as it gets it at
        // the next start; a seam being dragged keeps the share the drag gives it.
        if (m_dragTarget != DragTarget::Split)
            updateBoardPanelRation();
        viewWillLayoutSubviews();
    }
    // Before its first paint: a theme asked for while the board was out of sight.
    if (watched == m_root && event->type() == QEvent::Show && m_themePending)
        refreshTheme();
    return QlStudyBoard::eventFilter(watched, event);
}

Qt::CursorShape QlUIZizidozevuController::cursorAt(const QPointF &p) const
{
    const QPoint at = p.toPoint();
    auto over = [this, at](const QWidget *w) {
        return w && w->isVisible() && w->rect().contains(w->mapFrom(m_root, at));
    };
    // The recorder panel is moved by dragging it from anywhere on it.
    if (over(m_recorder))
        return Qt::OpenHandCursor;
    QWidget *pane = m_detail ? m_detail->view() : nullptr;
    if (pane && pane->geometry().contains(at)) {
        if (m_studyMode == 0 && !studyNavigationBar->isHidden()
            && studyNavigationBar->geometry().contains(at))
            return Qt::ArrowCursor;
        // The gap between two views of the document moves their split.
        if (auto *views = qobject_cast<const QlUIDetailViewController *>(m_detail.data());
            views && views->isOverSplit(pane->mapFrom(m_root, at)))
            return views->horizonalSplit() ? Qt::SplitHCursor : Qt::SplitVCursor;
    }
    if (m_displayMode == 1 && resizeBtn->geometry().contains(at))
        return Qt::SplitHCursor;
    if (m_displayMode == 0)
        return Qt::ArrowCursor;
    // The side-notes handle widens the column, or opens it when it is off.
    if (over(documentPane()->sideNotesHandle()))
        return documentPane()->notemode() != 0 ? Qt::SplitHCursor : Qt::SizeHorCursor;
    return Qt::ArrowCursor;
}
