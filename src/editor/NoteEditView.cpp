// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's construction, its end and what its cards ask of it.
#include "NoteEditView.h"

#include "CardDrawingTools.h"
#include "HighlightViewController.h"
#include "EditorImages.h"
#include "InlineCommentEditor.h"
#include "NoteEditViewHost.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <cards/NoteCardView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/CornerMask.h>
#include <widgets/SelectionPanGesture.h>

#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

using Autoresize::Flag;

namespace {

// One value for the whole process, not per editor: each construction overwrites it with 20 or 50,
// so flipMargin() also answers for an older editor with what the newest one chose.
double g_flipMargin = 50;

UserDefaults *defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Casts the floating panel's shadow: drawn here rather than as a graphics effect on the panel,
// which would keep the web views inside it (the inline comment page) from showing.
class ShadowContainer final : public QWidget
{
public:
    using QWidget::QWidget;
    // Guarded pointer, so a repaint after the panel has been deleted finds null in paintEvent()
    // and draws nothing.
    QPointer<QWidget> panel;
    double radius = 5;
    // Has no valid colour until applyFrameColours() fills it; its alpha is the strength of the
    // whole shadow, which paintEvent() divides among the rings.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!panel || !panel->isVisible())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The panel is a direct child of this container, so its geometry() is already in the
        // coordinates painted here. Another widget between the two would need a mapping. Qt paints
        // children after their parent, which puts the panel on top of the shadow.
        const QRectF r = QRectF(panel->geometry()).translated(1, 1);
        // Rings of falling opacity approximate the blur.
        const int steps = 6;
        // The rings overlap and add up towards the panel. With alpha 0.5 each is drawn at about
        // 0.083: the outermost edge shows one layer, while the innermost area has all six and
        // reaches about 0.41, since blended layers add up to less than their sum.
        for (int i = steps; i >= 1; --i) {
            QColor c = colour;
            c.setAlphaF(float(colour.alphaF() / steps));
            p.setBrush(c);
            // Evaluated from the left in double, so nothing is cut to whole numbers: with radius 5
            // the rings grow by 5, 4.17, 3.33 and so on down to 0.83.
            const double grow = radius * i / steps;
            // The corner radius grows with the ring, which keeps its curve parallel to the panel's
            // corner. The 15 matches the m_panelRadius the constructor gives a floating panel, so
            // the two have to change together.
            p.drawRoundedRect(r.adjusted(-grow, -grow, grow, grow), 15 + grow, 15 + grow);
        }
    }
};

} // namespace

void NoteEditView::applyFrameColours()
{
    // The palette colour shows only because the constructor turns on autoFillBackground under this
    // same pair of conditions.
    if (m_noteLineMode && m_presentation) {
        QPalette p = palette();
        p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::DarkBookHeader));
        setPalette(p);
    }
    // The member is a plain QWidget pointer because ShadowContainer is local to this source file.
    // Outside note-line mode no container exists, and a dynamic_cast of null gives null, so the
    // block is skipped.
    if (auto *container = dynamic_cast<ShadowContainer *>(m_editFrameViewContainer)) {
        QColor sc = AppDelegate::themeColor(QlTheme::Role::Shadow);
        sc.setAlphaF(0.5f);
        container->colour = sc;
        // The colour is a bare field without a setter, so the repaint has to be requested here.
        container->update();
    }
}

// ----- Pages -----

FlashPageView::FlashPageView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Card page"));
}

NoteCardView *FlashPageView::card() const
{
    return m_card;
}

// Reparenting hands the card to the page, which then deletes it with its other children. A card
// held before is not touched and stays a child of the page, so moving or deleting it is the
// caller's part; null merely clears the pointer.
void FlashPageView::setCard(NoteCardView *card)
{
    m_card = card;
    if (card) {
        card->setParent(this);
        card->setGeometry(0, 0, qMax(200, width()), height());
        // Needed because setParent() hides a widget.
        card->show();
    }
}

// Repeats the width rule of setCard(): a page 150 wide still lays its card out at 200, with the
// excess clipped by the page, whereas the side flag takes the page's real 150.
void FlashPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_card)
        m_card->setGeometry(0, 0, qMax(200, width()), height());
    if (m_flipView)
        m_flipView->setGeometry(rect());
}

// ----- Construction -----

double NoteEditView::flipMargin()
{
    return g_flipMargin;
}

// The order of the body matters. The services come first because column() reads them; the panel
// exists before the children that are made inside it, the container before applyFrameColours()
// looks for it, and the first card before the page that receives it.
NoteEditView::NoteEditView(const QRectF &frame, const Options &options, QWidget *parent)
    : QWidget(parent), m_services(NoteEditViewHost::forWindow(nullptr))
{
    setGeometry(frame.toRect());
    setAccessibleName(localized("Note editor"));
    m_modalMode = false;

    EditorNotesColumn *col = column();
    // Width kept free at the right of the panel, only in a review with mark mode on. The paint
    // container and the paging strip are both narrowed by it.
    m_markWidth = (col->markMode() && col->reviewMode()) ? 200 : 0;
    m_rectcutMode = defaults()->boolForKey(QStringLiteral("quillon_cardrectcutmode"));
    // Language tags such as "de-AT" or "it-IT" set the flag through their prefix; an empty
    // language list falls back to "en", which leaves it false.
    const QString lang = QLocale::system().uiLanguages().value(0, QStringLiteral("en"));
    m_longLan = lang.startsWith(QLatin1String("de")) || lang.startsWith(QLatin1String("it"));
    // The subtraction binds before the comparison: a pane 800 wide with the 200 mark column leaves
    // 600 and gets the margin 20, while the same pane without the column gets 50.
    if (!m_services->phoneIdiom())
        g_flipMargin = m_services->documentPaneWidth() - m_markWidth < 640 ? 20 : 50;
    else
        g_flipMargin = 20;
    m_sysHashtags = defaults()->arrayForKey(QStringLiteral("quillon_hashtags"));
    m_noteLineMode = options.hasNoteLine;
    const QMarginsF safe = m_services->safeAreaInsets();
    m_presentation = m_services->presentationDisplay();
    const int mode = m_services->studyMode();

    // The panel.
    QRectF panel;
    if (m_noteLineMode) {
        panel = noteLinePanelFrame(m_services->studyBoardBounds(), m_presentation,
                                   m_services->phoneIdiom());
    } else {
        // Starts at 0,0 and not at the frame's corner, because the editor itself was already
        // placed at the frame. For a presentation the insets come off: 1000 × 800 with insets left
        // 20, top 30, right 20 and bottom 10 gives (20, 30) and 960 × 760.
        panel = QRectF(0, 0, frame.width(), frame.height());
        if (m_presentation)
            panel = QRectF(safe.left(), safe.top(), frame.width() - safe.left() - safe.right(),
                           frame.height() - safe.top() - safe.bottom());
    }
    // Made without a parent, because the two branches below put it in different places: inside the
    // shadow container in note-line mode, otherwise directly in the editor.
    m_editFrameView = new QWidget;
    m_editFrameView->setObjectName(QStringLiteral("editFrameView"));
    if (m_noteLineMode) {
        if (m_presentation) {
            setAutoFillBackground(true);
        } else {
            // The panel is rounded and clipped to its corners.
            m_panelRadius = 15;
            roundCorners(m_editFrameView, m_panelRadius);
        }
        auto *container = new ShadowContainer(this);
        m_editFrameViewContainer = container;
        m_editFrameViewContainer->setObjectName(QStringLiteral("editFrameViewContainer"));
        // Covers the whole editor from its origin, so that a panel frame reads the same in the
        // container's coordinates as in the editor's.
        m_editFrameViewContainer->setGeometry(rect());
        Autoresize::setMask(m_editFrameViewContainer, Flag::FlexibleWidth | Flag::FlexibleHeight);
        container->panel = m_editFrameView;
        m_editFrameView->setParent(m_editFrameViewContainer);
        m_editFrameView->setGeometry(panel.toRect());
        m_editFrameView->installEventFilter(this);
        Autoresize::setMask(m_editFrameView, Flag::FlexibleLeftMargin | Flag::FlexibleTopMargin);
    } else {
        m_editFrameView->setParent(this);
        m_editFrameView->setGeometry(panel.toRect());
        Autoresize::setMask(m_editFrameView, Flag::FlexibleWidth | Flag::FlexibleHeight);
    }
    if (m_noteLineMode && !m_presentation)
        restorePosition();

    const double w = panel.width();
    const double h = panel.height();
    // Bottom inset added to the toolbar, for a frame-filling editor in study mode 2 only. With h
    // 600 and e 20 the toolbar runs from 540 to 600, and the paint container from 40 to 540, where
    // the toolbar begins.
    const double e = (!m_noteLineMode && mode == 2) ? safe.bottom() : 0;

    m_toolbarView = new QWidget(m_editFrameView);
    m_toolbarView->setObjectName(QStringLiteral("toolbarView"));
    m_toolbarView->setGeometry(QRectF(0, h - 40 - e, w, 40 + e).toRect());
    Autoresize::setMask(m_toolbarView, Flag::FlexibleWidth | Flag::FlexibleTopMargin);
    m_toolbarView->setAutoFillBackground(true);
    m_toolbarView->setHidden(mode == 3);

    m_inComment = defaults()->boolForKey(QStringLiteral("quillon_commentinreview"));

    m_paintContainer = new QWidget(m_editFrameView);
    m_paintContainer->setObjectName(QStringLiteral("paintContainer"));
    m_paintContainer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_paintContainer->setGeometry(QRectF(0, 40, w - m_markWidth, h - 80 - e).toRect());
    Autoresize::setMask(m_paintContainer, Flag::FlexibleWidth | Flag::FlexibleHeight);

    m_pagesView = makePagingStrip(m_editFrameView);
    m_pagesView->setObjectName(QStringLiteral("pagesView"));
    m_pagesView->setAccessibleName(localized("Cards"));
    // A review leaves 60 above the card and 96 below it, so a panel 560 high shows it from 60 to
    // 464, with side margins from reviewMargin(). Outside a review the strip runs from below the
    // card-mode bar to the panel's bottom edge.
    if (col->reviewMode()) {
        const double m = reviewMargin(w);
        m_pagesView->setGeometry(QRectF(m, 60, w - m_markWidth - 2 * m, h - 156).toRect());
    } else {
        m_pagesView->setGeometry(
            QRectF(0, kCardStripHeight, w - m_markWidth, h - kCardStripHeight).toRect());
    }
    m_pagesView->setDelegate(this);
    m_pagesView->setPagingEnabled(true);
    Autoresize::setMask(m_pagesView, Flag::FlexibleWidth | Flag::FlexibleHeight);

    auto *card = new NoteCardView;
    // The card keeps a pointer back to the editor, which the destructor takes away again.
    card->setHost(this);
    card->setModelTool(m_services->modelTool());
    m_noteEditor = card;

    m_penIndex = defaults()->integerForKey(QStringLiteral("quillon_penindex_card"));
    m_brushIndex = defaults()->integerForKey(QStringLiteral("quillon_brushindex_card"));
    buildControls(w, h, e, mode, m_presentation);
    applyFrameColours();

    FlashPageView *page = makePage();
    page->setCard(card);
    // Makes this a page like any later one, so the destructor also detaches its card.
    m_visiblePages.insert(page);

    // The View menu's colours stay reachable while the editor is open: it takes them at once.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshTheme"), nullptr, [this](const Notification &) { refreshTheme(); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("DismissPopover"), nullptr,
        [this](const Notification &n) { closePopover(n); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("EscapeCommand"), nullptr,
        [this](const Notification &n) { escapeCommand(n); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("CreateSubNote"), nullptr,
        [this](const Notification &n) { createSubNote(n); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("ZoomNoteEdit"), nullptr,
        [this](const Notification &n) { zoomNoteEdit(&n); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("ImportNotesFromEvernote"), nullptr,
        [this](const Notification &n) { importNotesFromEvernote(n); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("EvernoteImportFinished"), nullptr,
        [this](const Notification &n) { evernoteImportFinished(n); });

    // Dragging the panel: only a floating editor, without drawing, with a press in the panel.
    m_panG = new SelectionPanGesture(this);
    m_panG->setShouldBegin([this](GestureRecognizer *) {
        // A non-empty back frame means drawing has zoomed the editor to the full window, where
        // there is nothing to drag.
        if (!m_noteLineMode || m_paintActive || !m_backFrame.isEmpty() || m_dragging)
            return false;
        // Where the press went down, not where the pointer is once it has moved far enough to
        // count as a drag: the grip bar lies 13 points below the panel's top, so a quick drag
        // upwards from it had already left the panel by then and started nothing.
        return m_editFrameView->geometry().contains(
            m_editFrameView->parentWidget()->mapFrom(this, m_panG->startPoint().toPoint()));
    });
    m_panG->setShouldReceiveTouch([this](GestureRecognizer *, const GesturePointer &p) {
        // Touches on a control are the control's.
        QWidget *hit = childAt(p.pos.toPoint());
        // A press that hits no child gives null, which passes both tests and is left to the
        // gesture.
        return !qobject_cast<QAbstractButton *>(hit) && !(hit && hit->inherits("FlatSegmentedControl"));
    });
    connect(m_panG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        const QPointF at = g->locationInView(this);
        switch (g->state()) {
        case GestureRecognizer::State::Began:
            // Began arrives only after the pointer has moved some way. Starting at the press point
            // and then reporting the present one keeps that first stretch: pressed at x 100 and
            // recognised at 108, the drag begins with a move of 8.
            panBegan(m_panG->startPoint());
            panChanged(at);
            break;
        case GestureRecognizer::State::Changed:
            panChanged(at);
            break;
        case GestureRecognizer::State::Ended:
            panEnded();
            break;
        default:
            // A cancelled or failed drag ends without panEnded(). The flag still has to fall,
            // since the begin test above refuses every new drag while it is set.
            m_dragging = false;
            break;
        }
    });
    GestureRouter::routerForView(this)->addGestureRecognizer(m_panG);
    setupGestures();
    updateHitMask();

    // Comes last because the panel, controls, card and page all exist by now.
    setupReview(options.needsFlip);
}

// Runs before QWidget's destructor deletes the children, so the cards and the paging strip are
// still alive while their pointers back to the editor are cleared. The answers' holder is a
// guarded pointer: if that parent has already gone, it took the three buttons with it, and the
// null test prevents a second delete.
NoteEditView::~NoteEditView()
{
    // Buttons held by the parent while folded go with the editor.
    if (m_answersHolder)
        for (Button *b : {m_hardButton, m_goodButton, m_easyButton})
            delete b;
    // An add-on's rich comment page open when the editor goes (Escape, another pane closing
    // it) is taken away first, so the add-on hears it and can keep what was typed.
    if (ViewController *page = htmlCommentController()) {
        // Cleared before the view is hidden, so code run by the hiding no longer finds this page
        // in the member.
        m_htmlCommentController = nullptr;
        if (QWidget *v = page->view()) {
            v->hide();
            // Without a parent the view is not deleted along with the editor's children.
            v->setParent(nullptr);
        }
    }
    // A page may have no card, or one already deleted, in which case card() is null.
    for (FlashPageView *page : std::as_const(m_visiblePages))
        if (page->card())
            page->card()->setHost(nullptr);
    // Handled apart from the pages because the current card need not sit on one of them; for a
    // card that does, null is simply set twice.
    if (m_noteEditor)
        m_noteEditor->setHost(nullptr);
    if (m_pagesView)
        m_pagesView->setDelegate(nullptr);
    closePaletteMenu();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
    // The observers' lambdas hold a bare pointer to the editor, so none may stay registered beyond
    // this point.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
}

// Detaches the editor but does not delete it: with no parent left, whoever removes it must also
// see to its deletion. Its notification observers stay registered until the destructor, so it can
// still be called after it has left the window.
void NoteEditView::removeFromSuperview()
{
    DelayedCall::cancelAll(this);
    if (m_timer)
        m_timer->stop();
    // The menu and the pen palette stand on the window, not in the editor: left open they
    // would act for an editor that is gone.
    dismissMenu();
    closePaletteMenu();
    setParent(nullptr);
    hide();
}

void NoteEditView::closePaletteMenu()
{
    if (QWidget *palette = m_paletteMenu) {
        // Forgotten first, so a nested or second call finds nothing to close. Deletion waits for
        // the event loop, which lets a handler of the palette that led here return before its
        // widget goes.
        m_paletteMenu = nullptr;
        palette->hide();
        palette->deleteLater();
    }
}

void NoteEditView::closePopover(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(this, &n))
        return;
    // The editor's own popovers arrive with its commands; none is open before them.
}

void NoteEditView::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void NoteEditView::postHud(const QString &message)
{
    // The lowest 50 points of the editor, sent in window coordinates. An editor of 800 × 600 lying
    // at (100, 40) in its window gives the strip (0, 550) here and (100, 590) there; the size
    // needs no mapping.
    const QRect strip(0, height() - 50, width(), 50);
    const QRect inWindow(mapTo(window(), strip.topLeft()), strip.size());
    post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), message},
                                     {QStringLiteral("duration"), 2.0},
                                     {QStringLiteral("frame"), QRectF(inWindow)}});
}

void NoteEditView::postHud(const QString &message, const QRectF &frame)
{
    // The corner is rounded to whole points for mapTo(), while the size keeps its fractions.
    const QRectF inWindow(QPointF(mapTo(window(), frame.topLeft().toPoint())), frame.size());
    post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), message},
                                     {QStringLiteral("duration"), 2.0},
                                     {QStringLiteral("frame"), inWindow}});
}

EditorNotesColumn *NoteEditView::column() const
{
    EditorNotesColumn *c = m_services->sideNotesColumn();
    return c ? c : EditorNotesColumn::unavailable();
}

// ----- Card host -----

NoteCardView *NoteEditView::noteEditor() const
{
    return m_noteEditor;
}

// Answered by the services taken at construction, unlike contextIndex(), notebookPaneTopic() and
// setReviewingNote(), which look up the window anew on each call.
int NoteEditView::studyMode() const
{
    return m_services->studyMode();
}

int NoteEditView::contextIndex() const
{
    return NoteEditViewHost::forWindow(this)->contextIndex();
}

// Asked from notifications any window posts, so the services are those of the window the editor
// is in now: the window it was made in may have closed since.
QString NoteEditView::notebookPaneTopic() const
{
    return NoteEditViewHost::forWindow(this)->notebookPaneCurrTopic();
}

void NoteEditView::setReviewingNote(QlBookNote *note)
{
    NoteEditViewHost::forWindow(this)->setReviewingNote(note);
}

bool NoteEditView::presentationDisplay() const
{
    return m_services->presentationDisplay();
}

bool NoteEditView::cardHasNoteLine() const
{
    return m_services->cardHasNoteLine();
}

QWidget *NoteEditView::menuView() const
{
    return m_services->studyBoardView();
}

int NoteEditView::reviewMode() const
{
    return column()->reviewMode();
}

bool NoteEditView::isNoteEditable(QlBookNote *note) const
{
    return m_services->isNoteEditable(note);
}

// Not a pure query although const: review mode 2 sets a flag that is kept afterwards. Asked in
// modes 1, 2, 1, 0, 1 by a new editor, this code alone gives false, true, true, false, true; mode
// 0 answers false without clearing the flag.
bool NoteEditView::isQAMode() const
{
    const int review = column()->reviewMode();
    if (review == 0)
        return false;
    if (review == 2)
        m_isQAMode = true;
    return m_isQAMode;
}

QString NoteEditView::localized(const char *key)
{
    // Built once, on the first call; the values point at string literals, which live as long as
    // the program.
    static const QHash<QString, const char *> texts = {
        {"Note editor", "Note editor"},
        {"Cards", "Cards"},
        {"Done", "Done"},
        {"Graffiti", "Draw on the card"},
        {"AudioHighlight", "Add audio"},
        {"Image", "Add picture"},
        {"Hashtag", "Hashtags"},
        {"Edit comments", "Edit comments"},
        {"Edit Question", "Edit question"},
        {"SetTitleHighlight", "As title"},
        {"More", "More"},
        {"Comment", "Add comment"},
        {"Full edit", "Full height"},
        {"Zoom drawing", "Zoom drawing"},
        {"Float Mode", "Float"},
        {"Close", "Close"},
        {"Split", "Beside the notes"},
        {"Title", "Card counter"},
        {"Drag", "Move the editor"},
        {"Note", "Note"},
        {"MindMap", "Mind map"},
        {"Book", "Book"},
        {"Card mode", "Card mode"},
        {"Edit", "Edit"},
        {"Prev", "Prev"},
        {"Next", "Next"},
        {"Previous card", "Previous card"},
        {"Next card", "Next card"},
        {"Flag", "Flag"},
        {"Card comment", "Review comment"},
        {"Hard", "Hard"},
        {"Good", "Good"},
        {"Easy", "Easy"},
        {"HardL", "Hard"},
        {"GoodL", "Good"},
        {"EasyL", "Easy"},
        {"Review answer", "Review answer"},
        {"WritePen", "Pen"},
        {"HighlighterPen", "Highlighter"},
        {"Undo", "Undo drawing"},
        {"Redo", "Redo drawing"},
        {"Eraser", "Eraser"},
        {"PenSettings", "Pen settings"},
        {"RectCut", "Cut out"},
        {"PressCmdEnter", "Press Ctrl+Enter to finish the comment"},
        {"Comment editor", "Comment editor"},
        {"InlineEditorNotAvailable", "The comment editor is not available"},
        {"NoteVanished", "The note no longer exists; the comment was not saved"},
        {"The last card reached", "You have reached the last card."},
        {"Start Over", "Start Over"},
        {"Study incorrect", "Study incorrect"},
        {"MindMapModeNotAvailable", "The mind map of a card is not available yet"},
        {"BookModeNotAvailable", "This card cannot be shown in its document here"},
        {"Question", "Question"},
        {"Answer", "Answer"},
        {"Other", "Other"},
        {"PenComment", "Draw a comment"},
        {"AudioComment", "Record a comment"},
        {"PhotoComment", "Add a picture"},
        {"ChangeCommentTag", "Hashtags"},
        {"Draft", "Idea box"},
        {"EvernoteComment", "Note service"},
        {"PasteHighlight", "Paste"},
        {"Remove highlight", "Remove excerpt"},
        {"Unmerge highlights", "Unmerge notes"},
        {"Delete card", "Delete card"},
        {"DeleteHighlight", "Delete note"},
        {"CopyLink", "Copy note"},
        {"CopyReference", "Copy reference"},
        {"CopyUrl", "Copy note link"},
        {"CopyCardUrl", "Copy card link"},
        {"LinkCopyied", "Link copied"},
        {"CopyNoteMsg", "%1 note copied"},
        {"RefNoteMsg", "%1 reference copied"},
        {"NoteCut", "Note cut"},
        {"CantUndoMessage", "Only drawing on the card can be undone here"},
        {"CantRedoMessage", "Only drawing on the card can be redone here"},
        {"SpeechNotAvailable", "Reading notes aloud is not available yet"},
        {"PasteEmptyWarning", "There is nothing to paste"},
        {"HashtagsNotAvailable", "The hashtag chooser is not available here yet"},
    };
    const char *text = texts.value(QString::fromLatin1(key), nullptr);
    // An unknown key is shown as it stands, so a missing entry appears as its key and not as an
    // empty label. Texts holding %1 are returned unfilled, and the caller puts in the value.
    return QString::fromUtf8(text ? text : key);
}
