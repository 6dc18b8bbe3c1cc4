// SPDX-License-Identifier: AGPL-3.0-or-later
// Card drawing in the popup note editor: the handwriting layer laid over the card, the pen,
// highlighter, eraser and rectangle-cut buttons with their palette, returning to the previous
// tool, and undo and redo that reach only card drawing.
#include "NoteEditView.h"

#include "CardDrawSurface.h"
#include "CardDrawingTools.h"
#include "EditorImages.h"
#include "HighlightViewController.h"
#include "NoteEditViewHost.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <cards/NoteCardView.h>
#include <db/QlUndoManager.h>
#include <ink/PaintGLView.h>
#include <model/QlBookNote.h>
#include <pageview/QlContextMenu.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/WidgetAnchor.h>
#include <widgets/ButtonLooks.h>

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

namespace {

bool grayTheme()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && QlTheme::normalizedName(app->currentTheme()) == QLatin1String("Gray");
}

// The small mark of a pen or highlighter button's colour, low on its right side.
class ToolColorMark final : public QWidget
{
public:
    explicit ToolColorMark(QWidget *button) : QWidget(button)
    {
        setObjectName(QStringLiteral("colorMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(button->width() - 13, button->height() - 15, 8, 8);
        show();
    }
    void setMark(const CardTools::ColorMark &mark)
    {
        m_mark = mark;
        update();
    }
    CardTools::ColorMark mark() const { return m_mark; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
        p.setBrush(m_mark.color);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_mark.square)
            p.drawRect(r);
        else
            p.drawEllipse(r);
    }

private:
    CardTools::ColorMark m_mark;
};

void markButtons(const QList<Button *> &buttons, const QVariantList &entries)
{
    for (int i = 0; i < buttons.size(); ++i) {
        Button *b = buttons.at(i);
        auto *mark = b->findChild<ToolColorMark *>(QString(), Qt::FindDirectChildrenOnly);
        if (!mark)
            mark = new ToolColorMark(b);
        mark->setMark(CardTools::colorMark(entries.value(i).toMap()));
    }
}

} // namespace

CardInkLayer *NoteEditView::paintLayer() const
{
    return m_paintActive ? m_highlight : nullptr;
}

bool NoteEditView::closeDraw()
{
    return m_noteEditor && m_noteEditor->closeDraw();
}

void NoteEditView::connectDrawTools()
{
    if (m_drawToolsConnected)
        return;
    m_drawToolsConnected = true;
    for (Button *b : std::as_const(m_penButtonList))
        connect(b, &QAbstractButton::pressed, this, [this, b] { penDraw(b); });
    for (Button *b : std::as_const(m_brushButtonList))
        connect(b, &QAbstractButton::pressed, this, [this, b] { brushDraw(b); });
    connect(m_eraserButton, &QAbstractButton::pressed, this, [this] { eraserDraw(); });
    connect(m_rectcutButton, &QAbstractButton::clicked, this, [this] { rectcutDraw(); });
    connect(m_undoButton, &QAbstractButton::clicked, this, [this] { undoDraw(); });
    connect(m_redoButton, &QAbstractButton::clicked, this, [this] { redoDraw(); });

    // The palette tells the chosen pen or highlighter what changed, clones or deletes it.
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    auto mine = [this](const Notification &n) {
        return CheckNotify::checkNotifyObject(this, &n) && m_highlight &&
               n.object == m_highlight && window();
    };
    for (const char *name : {"RefreshStraightMode", "AnnotationLineSettingChanged"})
        nc->addObserver(this, QLatin1String(name), nullptr, [this, mine](const Notification &n) {
            if (mine(n) && m_tools)
                m_tools->refreshFromSettings();
        });
    nc->addObserver(this, QStringLiteral("ClonePen"), nullptr, [this, mine](const Notification &n) {
        if (!mine(n) || !m_tools)
            return;
        const bool brush = m_tools->selectedBrush() >= 0;
        const CardTools::Effect e = m_tools->cloneSelected();
        QList<Button *> &buttons = brush ? m_brushButtonList : m_penButtonList;
        const int at = brush ? m_tools->brushPosition() : m_tools->penPosition();
        Button *last = buttons.last();
        auto *b = new Button(m_drawBar);
        b->setGeometry(last->geometry());
        b->setAccessibleName(last->accessibleName());
        b->setIcon(last->icon());
        b->setIconSize(last->iconSize());
        b->show();
        if (brush)
            connect(b, &QAbstractButton::pressed, this, [this, b] { brushDraw(b); });
        else
            connect(b, &QAbstractButton::pressed, this, [this, b] { penDraw(b); });
        buttons.insert(at, b);
        applyToolEffect(e, b);
    });
    nc->addObserver(this, QStringLiteral("DeletePen"), nullptr, [this, mine](const Notification &n) {
        if (!mine(n) || !m_tools)
            return;
        const bool brush = m_tools->selectedBrush() >= 0;
        QList<Button *> &buttons = brush ? m_brushButtonList : m_penButtonList;
        if (buttons.size() <= 1)
            return;
        const int at = brush ? m_tools->brushPosition() : m_tools->penPosition();
        const CardTools::Effect e = m_tools->deleteSelected();
        buttons.takeAt(at)->deleteLater();
        applyToolEffect(e, nullptr);
    });
}

void NoteEditView::updateDrawButtons()
{
    if (!m_tools)
        return;
    m_tools->updateDrawButtons();
    const int pen = m_tools->selectedPen();
    const int brush = m_tools->selectedBrush();
    for (int i = 0; i < m_penButtonList.size(); ++i)
        m_penButtonList.at(i)->setSelected(i == pen);
    for (int i = 0; i < m_brushButtonList.size(); ++i)
        m_brushButtonList.at(i)->setSelected(i == brush);
    m_eraserButton->setSelected(m_tools->eraserSelected());
    refreshPenColor();
    refreshBrushColor();
    m_rectcutButton->setSelected(m_tools->rectcutMode());
    m_rectcutMode = m_tools->rectcutMode();
    m_lastTool = m_tools->lastTool();
    m_currTool = m_tools->currTool();
    arrangePenBrushes();
}

void NoteEditView::arrangePenBrushes()
{
    if (!m_rectcutButton)
        return;
    // The bar: undo and redo, then pens, highlighters, the eraser and the rectangle cut.
    const CardTools::BarLayout bar =
        CardTools::arrangeBar(m_editFrameView->width(), m_services->metalSupported(), int(m_penButtonList.size()),
                              int(m_brushButtonList.size()), m_rectcutButton->width());
    auto placeX = [](QWidget *w, double x) { w->move(int(x), w->y()); };
    for (int i = 0; i < m_penButtonList.size(); ++i)
        placeX(m_penButtonList.at(i), bar.penX.value(i));
    for (int i = 0; i < m_brushButtonList.size(); ++i)
        placeX(m_brushButtonList.at(i), bar.brushX.value(i));
    placeX(m_eraserButton, bar.eraserX);
    placeX(m_rectcutButton, bar.rectcutX);
    for (Button *b : {m_undoButton, m_redoButton})
        b->setVisible(m_paintActive && bar.undoRedoShown);
}

void NoteEditView::applyToolEffect(const CardTools::Effect &e, Button *anchor)
{
    // Any change of tool ends a rectangle cut being edited.
    if (m_noteEditor)
        m_noteEditor->closeRectCut();
    if (e.closePalette && m_paletteMenu) {
        m_paletteMenu->deleteLater();
        m_paletteMenu = nullptr;
        m_paletteButton->setSelected(false);
    }
    if (e.commitDrawing && m_noteEditor)
        m_noteEditor->closeDrawInternal();
    if (m_highlight) {
        switch (e.mode) {
        case CardTools::Pen:
            m_highlight->penMode();
            break;
        case CardTools::Brush:
            m_highlight->brushMode();
            break;
        case CardTools::Eraser:
            m_highlight->eraserMode();
            break;
        default:
            break;
        }
    }
    updateDrawButtons();
    if (e.leaveDrawing)
        done(nullptr);
    if (e.openPalette && anchor) {
        if (m_tools)
            m_tools->setPaletteOpen(false);
        paletteDraw(anchor);
    }
}

void NoteEditView::penDraw(Button *button)
{
    if (!m_tools)
        return;
    const int at = int(m_penButtonList.indexOf(button));
    applyToolEffect(m_tools->choosePen(std::max(0, at)), button);
}

void NoteEditView::brushDraw(Button *button)
{
    if (!m_tools)
        return;
    const int at = int(m_brushButtonList.indexOf(button));
    applyToolEffect(m_tools->chooseBrush(std::max(0, at)), button);
}

void NoteEditView::eraserDraw()
{
    if (m_tools)
        applyToolEffect(m_tools->chooseEraser(), m_eraserButton);
}

void NoteEditView::rectcutDraw()
{
    if (m_tools)
        applyToolEffect(m_tools->chooseRectCut(), nullptr);
}

void NoteEditView::goToPreviousTool()
{
    if (!m_tools)
        return;
    const CardTools::Effect e = m_tools->goToPreviousTool(m_paintActive);
    Button *anchor = nullptr;
    applyToolEffect(e, anchor);
}

QWidget *NoteEditView::paletteMenu() const
{
    return m_paletteMenu.data();
}

void NoteEditView::paletteDraw(Button *button)
{
    if (m_paletteMenu) {
        m_paletteMenu->deleteLater();
        m_paletteMenu = nullptr;
        m_paletteButton->setSelected(false);
        if (m_tools)
            m_tools->setPaletteOpen(false);
        return;
    }
    if (!m_highlight || !m_tools)
        return;
    // The palette lives over the whole window (the study board's view) so it may stick out of
    // the editor.
    QWidget *board = window();
    const QRectF anchor(anchorRectIn(button, board));
    const QRectF frame = CardTools::paletteFrame(anchor, m_tools->currTool(), board->width());
    auto *menu = new QlContextMenu(frame.toRect(), board);
    menu->startOption(m_highlight);
    menu->show();
    menu->raise();
    m_paletteMenu = menu;
    m_tools->setPaletteOpen(true);
    m_paletteButton->setSelected(true);
}

void NoteEditView::addPaint(QObject *sender)
{
    Q_UNUSED(sender)
    dismissMenu();
    if (m_paintActive || !m_noteEditor)
        return;
    connectDrawTools();
    // Every pen sample counts: tablet events are not merged.
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    if (!m_tools)
        m_tools = std::make_unique<CardTools::State>(UserDefaults::standardUserDefaults());

    QlBookNote *first = m_noteEditor->notes().isEmpty() ? nullptr : m_noteEditor->notes().first();
    m_startPaintNoteHash = first ? first->contentHash() : QString();
    if (!m_undoStatusTimer) {
        m_undoStatusTimer = new QTimer(this);
        m_undoStatusTimer->setInterval(1000);
        connect(m_undoStatusTimer, &QTimer::timeout, this, [this] { refreshUndoRedo(); });
    }
    m_undoStatusTimer->start();

    m_highlight = new HighlightViewController(this);
    m_highlight->setCardEditMode(true);
    m_highlight->setPenCount([this](bool brush) {
        return int(brush ? m_brushButtonList.size() : m_penButtonList.size());
    });
    m_highlight->setSurface(
        std::make_unique<CardDrawSurface>(m_noteEditor.data(), m_highlight->paintView()));
    QWidget *layer = m_highlight->view();
    layer->setParent(m_paintContainer);
    layer->setGeometry(m_paintContainer->rect());
    // The layer covers the pages however the editor is resized while drawing.
    Autoresize::setMask(layer, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
    // Touches reach the layer through the card, which knows the rows under them.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->show();
    // Shaded strips beside the pages show where drawing ends.
    const CardTools::Strips strips =
        CardTools::grayStrips(QRectF(m_pagesView->geometry()), m_noteLineMode, studyMode(), 0, grayTheme());
    const QColor shade = QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Disable),
                                        AppDelegate::themeColor(QlTheme::Role::BookPage), 0.2);
    for (auto [slot, frame] : {std::pair{&m_leftGrayView, strips.left}, std::pair{&m_rightGrayView, strips.right}}) {
        delete slot->data();
        auto *strip = new QWidget(m_editFrameView);
        strip->setObjectName(slot == &m_leftGrayView ? QStringLiteral("leftGrayView")
                                                     : QStringLiteral("rightGrayView"));
        strip->setAttribute(Qt::WA_TransparentForMouseEvents);
        strip->setAutoFillBackground(true);
        QPalette pal = strip->palette();
        pal.setColor(QPalette::Window, shade);
        strip->setPalette(pal);
        strip->setGeometry(frame.toRect());
        // Each strip keeps to its side of the pages and their height when the editor is resized.
        using Autoresize::Flag;
        Autoresize::setMask(strip, Flag::FlexibleHeight | (slot == &m_leftGrayView
                                                               ? Flag::FlexibleRightMargin
                                                               : Flag::FlexibleLeftMargin));
        strip->show();
        strip->raise();
        *slot = strip;
    }
    m_paintActive = true;
    m_paintButton->setSelected(true);
    setModalMode(true);
    setSingleTask(true);
    for (QList<Button *> *list : {&m_penButtonList, &m_brushButtonList})
        for (Button *b : std::as_const(*list))
            b->show();
    for (Button *b : {m_eraserButton, m_rectcutButton, m_undoButton})
        b->show();
    m_redoButton->setVisible(!m_services->presentationDisplay());
    m_paletteButton->hide();

    switch (UserDefaults::standardUserDefaults()->integerForKey(QStringLiteral("quillon_paintmode"))) {
    case 0:
        m_tools->loadPenInfo();
        m_highlight->penMode();
        break;
    case 1:
        m_tools->loadBrushInfo();
        m_highlight->brushMode();
        break;
    case 2:
        m_highlight->eraserMode();
        break;
    default:
        break;
    }
    updateDrawButtons();
    m_noteEditor->refresh();
    refreshUndoRedo();
    const bool presentation = m_services->presentationDisplay();
    setButtonLook(m_zoomPaintButton,
                  paintZoomed() ? QStringLiteral("collapseall") : QStringLiteral("expandall"));
    m_zoomPaintButton->setVisible(m_noteLineMode && !presentation);
    if (m_noteLineMode && !paintZoomed() && !presentation &&
        UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_zoompaintfull")))
        zoomPaint();
    if (studyMode() != 3 && !presentation)
        UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("quillon_lastcardpaint"));
}

void NoteEditView::zoomPaint()
{
    if (m_paintActive) {
        QlBookNote *first = m_noteEditor && !m_noteEditor->notes().isEmpty()
                                ? m_noteEditor->notes().first()
                                : nullptr;
        const QString topic = first ? first->topicid() : QString();
        if (closeDraw())
            DelayedCall::perform(this, QStringLiteral("refreshAfterZoom"), 200, [this, topic] {
                post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
            });
    }
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const bool zoomIn = !paintZoomed();
    if (zoomIn) {
        m_backFrame = m_editFrameView->geometry();
        QWidget *outer = m_editFrameView->parentWidget();
        resizeEditFrame(QRectF(m_backFrame.x(), 0, m_backFrame.width(),
                               outer ? outer->height() : m_backFrame.height()));
        if (m_dragHandler)
            ViewAnimation::setAlpha(m_dragHandler, 0);
        ViewAnimation::setAlpha(m_splitButton, 0);
        m_closeButton->show();
        ViewAnimation::setAlpha(m_floatButton, 0);
    } else {
        resizeEditFrame(m_backFrame);
        m_backFrame = QRectF();
        if (m_dragHandler)
            ViewAnimation::setAlpha(m_dragHandler, 1);
        ViewAnimation::setAlpha(m_splitButton, 1);
        ViewAnimation::setAlpha(m_floatButton, 1);
    }
    tilepages();
    if (m_highlight)
        m_highlight->view()->setGeometry(m_paintContainer->rect());
    setButtonLook(m_zoomPaintButton, zoomIn ? QStringLiteral("collapseall") : QStringLiteral("expandall"));
    defaults->setBoolForKey(zoomIn, QStringLiteral("quillon_zoompaintfull"));
    updateDrawButtons();
}

void NoteEditView::refreshPenColor()
{
    markButtons(m_penButtonList, m_tools ? m_tools->penInfoList() : m_penInfoList);
}

void NoteEditView::refreshBrushColor()
{
    markButtons(m_brushButtonList, m_tools ? m_tools->brushInfoList() : m_brushInfoList);
}

void NoteEditView::endPaintLayer()
{
    delete m_leftGrayView.data();
    delete m_rightGrayView.data();
    if (m_paletteMenu) {
        m_paletteMenu->deleteLater();
        m_paletteMenu = nullptr;
    }
    if (m_undoStatusTimer)
        m_undoStatusTimer->stop();
    m_startPaintNoteHash.clear();
    if (m_tools)
        m_tools->leaveDrawing();
    if (m_highlight) {
        m_highlight->view()->hide();
        m_highlight->deleteLater();
        m_highlight = nullptr;
    }
}

void NoteEditView::refreshUndoRedo()
{
    m_undoButton->setEnabled(canUndoDraw());
    m_redoButton->setEnabled(canRedoDraw());
}

bool NoteEditView::canUndoDraw() const
{
    QlBookNote *first = m_noteEditor && !m_noteEditor->notes().isEmpty()
                            ? m_noteEditor->notes().first()
                            : nullptr;
    const bool changed = (first && first->contentHash() != m_startPaintNoteHash) ||
                         (m_highlight && !m_highlight->drawActionList().isEmpty());
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    return changed && undo && undo->canUndo();
}

bool NoteEditView::canRedoDraw() const
{
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    return undo && undo->canRedo();
}

void NoteEditView::undoDraw()
{
    if (m_noteEditor)
        m_noteEditor->closeRectCut();
    if (m_paintActive && m_noteEditor)
        m_noteEditor->closeDrawInternal();
    QlBookNote *first = m_noteEditor && !m_noteEditor->notes().isEmpty()
                            ? m_noteEditor->notes().first()
                            : nullptr;
    if (!first || first->contentHash() == m_startPaintNoteHash)
        return;
    // The step is looked at before anything moves: another window's edit stays untouched.
    if (!CardTools::undoCardDrawing(QlUndoManager::sharedInstance()))
        postHud(localized("CantUndoMessage"));
    else
        showDrawingStep();
    refreshUndoRedo();
}

void NoteEditView::redoDraw()
{
    if (!CardTools::redoCardDrawing(QlUndoManager::sharedInstance()))
        postHud(localized("CantRedoMessage"));
    else
        showDrawingStep();
    refreshUndoRedo();
}

void NoteEditView::showDrawingStep()
{
    // The card and the panes beside it draw the note as the step left it.
    if (!m_noteEditor)
        return;
    m_noteEditor->reloadData();
    if (QlBookNote *first = m_noteEditor->notes().isEmpty() ? nullptr : m_noteEditor->notes().first())
        post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), first->topicid()}});
}
