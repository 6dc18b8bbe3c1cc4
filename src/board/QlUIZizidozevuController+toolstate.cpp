// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's tool buttons follow the truth kept by the document views (their highlight mode)
// and the document pane (box and cut modes, tool codes); which of the clip and draw bars shows,
// which controls a document kind offers, the handwriting switch and opening a note as a card.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"
#include "BoardViewAlpha.h"

#include <db/AsyncTaskManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/FlatSegmentedControl.h>

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>

namespace btools {

// Tool kinds of the low 16 bits of a tool code.
constexpr qint64 kStraight = 4, kPen = 5, kBrush = 6, kEraser = 7, kTextbox = 8, kRectcut = 9,
                 kImagebox = 10;
// A tool code holds the button's index above the low 16 bits and the tool kind inside them, so the
// third pen (index 2) gives 2 * 65536 + 5 = 131077. The excerpt modes 0 to 3 serve as codes
// unchanged, which is why the kinds here begin at 4.
constexpr qint64 kIndexStep = 65536;

// A view's alpha apart from its hidden flag (the layout pass keeps it the same way).
void alphaOf(QWidget *w, double alpha)
{
    // The "alpha" property is the value both this function and fadeAlpha() compare against. When a
    // fade to the same value is already recorded, this returns without touching it.
    if (!w || (w->property("alpha").isValid() && w->property("alpha").toDouble() == alpha))
        return;
    w->setProperty("alpha", alpha);
    // A view nobody can see takes no clicks: the clear cover over the Clip/Annotate switch
    // would swallow them, and a clear button would act on a press on empty bar.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, alpha < 0.01);
    // Full alpha drops the effect instead of keeping one at 1.0, so an opaque view paints
    // directly. The widget owns its effect, and setting another or nullptr deletes the one before.
    if (alpha >= 1) {
        w->setGraphicsEffect(nullptr);
    } else {
        auto *effect = new QGraphicsOpacityEffect(w);
        effect->setOpacity(alpha);
        w->setGraphicsEffect(effect);
    }
}

// Fades to the target from the alpha the view shows at the moment, so a fade that turns round
// midway does not jump. When the call returns early, done is dropped without being run, so nothing
// may depend on it for a view that is null or already at its target.
void fadeAlpha(QWidget *w, double alpha, int durationMs, std::function<void()> done)
{
    if (!w)
        return;
    const bool same = w->property("alpha").isValid() && w->property("alpha").toDouble() == alpha;
    // Already there, or on its way: a second call neither restarts the fade nor ends it.
    if (same && (ViewAnimation::alpha(w) == std::min(alpha, 1.0) || ViewAnimation::isAlphaAnimating(w)))
        return;
    // The target is recorded before the fade starts; a second call with the same target then finds
    // it here and leaves the running fade alone.
    w->setProperty("alpha", alpha);
    // A hidden view comes in from nothing, not from the full look it kept while hidden.
    const double from = w->isHidden() && !ViewAnimation::isAlphaAnimating(w) ? 0.0
                                                                         : ViewAnimation::alpha(w);
    // The running fade is stopped only after its current alpha was read into from, and before that
    // alpha is set; otherwise its next step could overwrite the starting value.
    ViewAnimation::stopAlpha(w);
    ViewAnimation::setAlpha(w, from);
    ViewAnimation::animateAlpha(w, alpha, durationMs, std::move(done));
}

// Compares with the widget's own hidden flag rather than with isVisible(), so the result is right
// even while a parent is off screen. A null widget is ignored, which lets callers pass controls
// that were not created.
void hide(QWidget *w, bool hidden)
{
    if (w && w->isHidden() != hidden)
        w->setHidden(hidden);
}

void select(Button *b, bool on)
{
    if (b)
        b->setSelected(on);
}

} // namespace btools

// Returns the chosen pen, or the first one when the index is out of range: index 5 with three pens
// gives pen 0, and m_penIndex itself stays 5. With no pens the result is null, so callers must
// allow for that.
Button *QlUIZizidozevuController::penBtn() const
{
    if (m_penIndex >= 0 && m_penIndex < m_penBtnList.size())
        return m_penBtnList.at(int(m_penIndex));
    return m_penBtnList.value(0);
}

Button *QlUIZizidozevuController::brushBtn() const
{
    if (m_brushIndex >= 0 && m_brushIndex < m_brushBtnList.size())
        return m_brushBtnList.at(int(m_brushIndex));
    return m_brushBtnList.value(0);
}

// Takes the button out of its list, its info entry and the name table together, so that list
// positions and info positions keep matching. An index outside the button list changes nothing.
void QlUIZizidozevuController::removePenButton(bool brush, int index)
{
    QList<Button *> &list = brush ? m_brushBtnList : m_penBtnList;
    QVariantList &infos = brush ? m_brushInfoList : m_penInfoList;
    if (index < 0 || index >= list.size())
        return;
    Button *button = list.takeAt(index);
    // The info list is checked by itself because it may be shorter than the button list.
    if (index < infos.size())
        infos.removeAt(index);
    m_named.remove(button->objectName());
    button->hide();
    // Deletion waits for the event loop, so a button whose own signal led here still exists until
    // its handler has returned.
    button->deleteLater();
}

// Runs the pane action for a pressed drawing tool and then clears the selection of the other tool
// buttons. It does not select the sender itself. A sender found in no branch, such as an excerpt
// button, starts no pane action here but still clears the others.
void QlUIZizidozevuController::focusCheck(Button *sender)
{
    QList<Button *> all{panHighlightBtn, textHighlightBtn, rectHighlightBtn, lassoHighlightBtn,
                        eraserBtn, textBtn, textboxBtn, imageboxBtn, rectCutBtn};
    all << m_penBtnList << m_brushBtnList;
    BoardDocumentPane *pane = documentPane();
    // The index is set now; the pane's action reads it (the button's own action follows on
    // release).
    if (const int pen = int(m_penBtnList.indexOf(sender)); pen >= 0) {
        setPenIndex(pen);
        pane->toolAction(QStringLiteral("penDraw:"), nullptr);
    } else if (const int brush = int(m_brushBtnList.indexOf(sender)); brush >= 0) {
        setBrushIndex(brush);
        pane->toolAction(QStringLiteral("brushDraw:"), nullptr);
    } else if (sender && sender == eraserBtn) {
        // The check for a null sender matters in this and the next branches: without it a null
        // sender would equal a button that was not created and start its tool.
        pane->toolAction(QStringLiteral("eraserDraw:"), nullptr);
    } else if (sender && sender == textboxBtn) {
        pane->toolAction(QStringLiteral("textDraw:"), nullptr);
    } else if (sender && sender == imageboxBtn) {
        pane->toolAction(QStringLiteral("imageDraw:"), nullptr);
    } else if (sender && sender == rectCutBtn) {
        pane->toolAction(QStringLiteral("rectCut:"), nullptr);
    }
    for (Button *b : std::as_const(all)) {
        if (b && b != sender)
            b->setSelected(false);
    }
}

// Tells whether the excerpt and drawing tools are in use: study mode 1 in any display mode, study
// mode 2 only with a display mode above 0. updateFocus() remembers the excerpt tool only while
// this holds.
bool QlUIZizidozevuController::clipOrAnnotateMode() const
{
    return m_studyMode == 1 || (m_studyMode == 2 && m_displayMode > 0);
}

// Rebuilds the selection of the tool buttons from the pane's state, never from the button pressed
// last. Handwriting in the document is settled first and returns early, so it changes neither the
// tool codes nor the remembered excerpt tool. Otherwise the highlight mode picks the bar, and from
// mode 4 on the box modes and stored settings pick the drawing tool.
void QlUIZizidozevuController::updateFocus()
{
    using namespace btools;
    if (m_lockUpdateToolFocus)
        return;
    BoardDocumentPane *pane = documentPane();
    Button *highlights[] = {panHighlightBtn, textHighlightBtn, rectHighlightBtn,
                            lassoHighlightBtn};
    auto segment = [this](int index) {
        if (annoSegControl)
            annoSegControl->setSelectedSegmentIndex(index);
    };
    if (sketchModeInDoc()) {
        select(docsketchBtn, true);
        for (Button *b : highlights)
            select(b, false);
        select(epubTextHighlightBtn, false);
        segment(1);
        for (Button *b : {textBtn, textboxBtn, imageboxBtn, rectCutBtn})
            select(b, false);
        if (!m_showBothClipDrawBar && pane->hasPdf())
            animateDrawBarWithHidden(false);
        // refreshClipAndAnnotate() can change the highlight mode or the study mode. The lock makes
        // a call that comes back here during that time return at once instead of nesting.
        m_lockUpdateToolFocus = true;
        refreshClipAndAnnotate();
        m_lockUpdateToolFocus = false;
        hide(focusView, true);
        return;
    }
    select(docsketchBtn, false);
    // Read before the new code is set, because it becomes the last tool when the code changes.
    // Going from pen (5) to eraser (7) stores 7 with 5 as the last tool; a further update with the
    // eraser still chosen keeps 5, where storing 7 twice would lose the tool to return to.
    const qint64 previous = pane->currTool();
    const int mode = pane->highlightMode();
    // Starting from the present code means that a stored pen mode matching none of the words below
    // leaves the tool code as it was.
    qint64 code = previous;
    // The mode is the index into highlights, so the array order pan, text, rectangle, lasso must
    // match modes 0 to 3.
    if (mode >= 0 && mode <= 3) {
        Button *current = highlights[mode];
        // The focus line is 2 high and inset by 5 at each side: a button at x 100, 44 wide and 44
        // high, gives x 105, y 41, width 34. The limit at 0 keeps a button narrower than 10 from
        // giving a negative width.
        if (current && focusView)
            focusView->setGeometry(current->x() + 5, current->height() - 3,
                                   std::max(0, current->width() - 10), 2);
        if (!m_showBothClipDrawBar)
            animateDrawBarWithHidden(true);
        hide(focusView, true);
        for (Button *b : highlights)
            select(b, b == current);
        segment(0);
        select(epubTextHighlightBtn, mode != 0);
        code = mode;
    } else {
        if (!m_showBothClipDrawBar)
            animateDrawBarWithHidden(false);
        hide(focusView, true);
        for (Button *b : highlights)
            select(b, false);
        segment(1);
        select(epubTextHighlightBtn, true);
    }
    // This may set another highlight mode on the pane for an EPUB or a video. The local mode keeps
    // the value read before, so the rest of the button selection follows one consistent value.
    refreshClipAndAnnotate();
    if (mode <= 3)
        pane->dismissPaletteMenu();

    bool text = false, textbox = false, imagebox = false, rectcut = false;
    auto selectOnly = [](const QList<Button *> &list, Button *chosen) {
        for (Button *b : list)
            b->setSelected(b == chosen);
    };
    // A negative mode also lands here: the drawing buttons are cleared and the tool code stays at
    // its previous value.
    if (mode < 4) {
        selectOnly(m_penBtnList, nullptr);
        selectOnly(m_brushBtnList, nullptr);
        select(eraserBtn, false);
    } else {
        UserDefaults *d = boardsettings::defaults();
        // The raw object is fetched so that a setting never stored can be told from a stored text;
        // only the missing one falls back to the pen.
        const QVariant stored = d->objectForKey(QStringLiteral("quillon_lastpenmode"));
        const QString penMode = stored.isValid() ? stored.toString() : QStringLiteral("pen");
        const bool lastEraser = d->boolForKey(QStringLiteral("quillon_lasterasermode"));
        const BoardDocumentPane::BoxModes boxes = pane->boxModes();
        auto noDrawing = [&] {
            selectOnly(m_penBtnList, nullptr);
            selectOnly(m_brushBtnList, nullptr);
            select(eraserBtn, false);
        };
        // The order decides when several states hold at once: a box or cut mode wins over the
        // stored eraser flag, and the eraser wins over the stored pen mode. The pen mode can
        // therefore still say "pen" while the eraser is selected.
        if (boxes.textbox) {
            noDrawing();
            text = textbox = true;
            code = kTextbox;
        } else if (boxes.imagebox) {
            noDrawing();
            text = imagebox = true;
            code = kImagebox;
        } else if (boxes.rectcut) {
            noDrawing();
            rectcut = true;
            code = kRectcut;
        } else if (lastEraser) {
            selectOnly(m_penBtnList, nullptr);
            selectOnly(m_brushBtnList, nullptr);
            select(eraserBtn, true);
            code = kEraser;
        } else if (penMode == QLatin1String("straight")) {
            noDrawing();
            code = kStraight;
        } else if (penMode == QLatin1String("pen")) {
            Button *pen = penBtn();
            selectOnly(m_penBtnList, pen);
            selectOnly(m_brushBtnList, nullptr);
            select(eraserBtn, false);
            // The index comes from the button really chosen, not from m_penIndex, which may be out
            // of range. With m_penIndex 7 and three pens, penBtn() gives the first, so the code is
            // 0 * 65536 + 5 = 5. With no pens indexOf() gives -1 and the plain kind is used.
            const qint64 index = m_penBtnList.indexOf(pen);
            code = index >= 0 ? index * kIndexStep + kPen : kPen;
        } else if (penMode == QLatin1String("brush")) {
            Button *brush = brushBtn();
            selectOnly(m_brushBtnList, brush);
            selectOnly(m_penBtnList, nullptr);
            select(eraserBtn, false);
            const qint64 index = m_brushBtnList.indexOf(brush);
            code = index >= 0 ? index * kIndexStep + kBrush : kBrush;
        }
    }
    select(textBtn, text);
    select(textboxBtn, textbox);
    select(imageboxBtn, imagebox);
    select(rectCutBtn, rectcut);
    // Only note-taking and organizing keep tool codes.
    if (m_studyMode == 1 || m_studyMode == 2)
        pane->setToolCodes(code, code != previous ? previous : pane->lastTool());
    select(paletteBtn, pane->paletteMenuShown());
    // The excerpt tool to come back to is one the user chose, not one handwriting set.
    if (clipOrAnnotateMode() && !sketchModeInDoc() && !sketchWriteMode()) {
        // Read again from the pane instead of reusing mode, since refreshClipAndAnnotate() may
        // have changed it in between. The value goes both to the member, which that method reads,
        // and to the settings.
        m_backHighlightMode = pane->highlightMode();
        boardsettings::defaults()->setIntegerForKey(m_backHighlightMode,
                                                     QStringLiteral("quillon_backhighlightmode"));
    }
}

void QlUIZizidozevuController::willAppear()
{
    BoardDocumentPane *pane = documentPane();
    // Mode 1 is text selection, the higher of the two modes EPUB pages know. The cap comes before
    // the refresh because the refresh compares the pane's mode with the remembered one.
    if (pane->documentKind() == BoardDocumentPane::DocumentKind::Epub || pane->epubOpen())
        pane->capHighlightMode(1);
    refreshClipAndAnnotate();
}

// Shows, hides or clears each control by document kind: none, EPUB or video, and page documents.
// It is more than a layout pass, since for an EPUB or a video it can set the pane's highlight mode
// and leave note-taking. Controls that were not created may be null in the lists, as hide() and
// alphaOf() skip them.
void QlUIZizidozevuController::refreshClipAndAnnotate()
{
    using namespace btools;
    using Kind = BoardDocumentPane::DocumentKind;
    BoardDocumentPane *pane = documentPane();
    const Kind kind = pane->documentKind();
    alphaOf(annoSegControlDisableView, 0);
    // A pane that shows an EPUB without the board's EPUB tools still has its contents.
    const bool contents = (kind != Kind::None && kind != Kind::Video) || (kind == Kind::None && pane->epubOpen());
    if (contentsBtn)
        contentsBtn->setEnabled(contents);
    if (contentsNotetakeBtn)
        contentsNotetakeBtn->setEnabled(contents);
    QList<QWidget *> tools{panHighlightBtn, textHighlightBtn, rectHighlightBtn,
                           lassoHighlightBtn};
    QList<QWidget *> drawing;
    for (Button *b : std::as_const(m_penBtnList))
        drawing << b;
    for (Button *b : std::as_const(m_brushBtnList))
        drawing << b;
    drawing << docsketchBtn << eraserBtn << textBtn << textboxBtn << imageboxBtn << paletteBtn
            << rectCutBtn;
    if (kind == Kind::None) {
        hide(addtomapBtn, true);
        for (QWidget *w : std::as_const(tools))
            hide(w, true);
        for (QWidget *w : std::as_const(drawing))
            hide(w, true);
        // These are made clear rather than hidden, so their hidden flags stay as they were;
        // alphaOf() also lets clicks pass through them.
        for (QWidget *w : {static_cast<QWidget *>(underlineBtn),
                           static_cast<QWidget *>(annoSegControl), focusView,
                           static_cast<QWidget *>(readBtn)})
            alphaOf(w, 0);
    } else if (kind == Kind::Epub || kind == Kind::Video) {
        alphaOf(readBtn, 1);
        alphaOf(focusView, 1);
        hide(addtomapBtn, false);
        // EPUB pages and videos know only panning and text selection: the views take the
        // remembered excerpt tool, or panning while handwriting.
        if (m_studyMode == 0 || m_studyMode == 1) {
            const int wanted = sketchModeInDoc() ? 0 : int(m_backHighlightMode);
            if (pane->highlightMode() != m_backHighlightMode)
                pane->setHighlightMode(wanted);
        }
        alphaOf(underlineBtn, 0);
        for (QWidget *w : std::as_const(tools))
            hide(w, true);
        for (QWidget *w : std::as_const(drawing))
            hide(w, true);
        alphaOf(annoSegControl, 0);
        const bool epub = kind == Kind::Epub;
        hide(epubTextHighlightBtn, !epub);
        hide(videoPlayBtn, epub);
        hide(videoPauseBtn, epub);
        if (!epub) {
            // For a video both buttons are unhidden and alpha picks one: while playing, play is at
            // 0 and pause at 1. The clear one takes no clicks.
            const bool playing = pane->videoPlaying();
            alphaOf(videoPlayBtn, playing ? 0 : 1);
            alphaOf(videoPauseBtn, playing ? 1 : 0);
        }
        // Note-taking needs page tools: back to reading first, so the mode's layout pass
        // does not undo the controls set here.
        if (m_studyMode == 1) {
            // Inside a study-mode change the switch waits for that change to end, which would
            // otherwise go on laying out note-taking over the reading bar.
            if (!m_applyingStudyMode) {
                setStudyMode(0);
            } else {
                // The controller may be gone, or the study mode already changed, by the time the
                // delayed call runs, so both are checked again then.
                QPointer<QlUIZizidozevuController> self(this);
                DelayedCall::perform(this, QStringLiteral("delayLeaveNotetaking"), 0, [self] {
                    if (self && self->m_studyMode == 1)
                        self->setStudyMode(0);
                });
            }
        }
        // Modes 0 and 1 are treated alike, so the result is the same whether the switch to reading
        // has just happened or is still waiting.
        hide(epubAddtomapBtn, m_studyMode == 0 || m_studyMode == 1);
        hide(notetakeBtn, true);
        alphaOf(focusView, 0);
    } else {
        alphaOf(readBtn, 1);
        alphaOf(focusView, 1);
        hide(addtomapBtn, false);
        alphaOf(underlineBtn, 1);
        // Underlining works on an excerpt, so it needs one of the modes up to 3 as well as a note
        // that can be edited.
        if (underlineBtn)
            underlineBtn->setEnabled(pane->highlightMode() <= 3 && pane->noteEditable());
        for (QWidget *w : std::as_const(tools))
            hide(w, false);
        for (Button *b : std::as_const(m_penBtnList))
            hide(b, false);
        for (Button *b : std::as_const(m_brushBtnList))
            hide(b, false);
        for (QWidget *w : {static_cast<QWidget *>(eraserBtn), static_cast<QWidget *>(textBtn),
                           static_cast<QWidget *>(rectCutBtn)})
            hide(w, false);
        // These four belong to the drawing tools but stay hidden on page documents; textBtn is the
        // visible one that stands for the text and image boxes, as updateFocus() selects it for
        // either.
        for (QWidget *w : {static_cast<QWidget *>(docsketchBtn), static_cast<QWidget *>(textboxBtn),
                           static_cast<QWidget *>(imageboxBtn),
                           static_cast<QWidget *>(paletteBtn)})
            hide(w, true);
        alphaOf(annoSegControl, 1);
    }
    // A pane without a document passes through here too, after its own branch above, so the EPUB
    // and video controls are cleared away in both cases.
    if (kind == Kind::None || kind == Kind::Pdf) {
        for (QWidget *w : {static_cast<QWidget *>(epubTextHighlightBtn),
                           static_cast<QWidget *>(videoPlayBtn),
                           static_cast<QWidget *>(videoPauseBtn),
                           static_cast<QWidget *>(epubAddtomapBtn)})
            hide(w, true);
        hide(notetakeBtn, false);
    }
    // The add-to-map button stands after the lasso, or 44 points left of the lasso's place
    // when the lasso is hidden.
    if (addtomapBtn && lassoHighlightBtn) {
        // This has to come last, as it reads the hidden flag set for the lasso above. With the
        // lasso at x 132 the button goes to 132 + 44 = 176, or to 176 - 88 = 88 when the lasso is
        // hidden.
        const QRect lasso = lassoHighlightBtn->geometry();
        const int x = lasso.x() + 44 - (lassoHighlightBtn->isHidden() ? 88 : 0);
        addtomapBtn->setGeometry(x, lasso.y(), lasso.width(), lasso.height());
    }
}

// Slides the controls, not the bars, over 300 ms and changes only drawBar's hidden flag; clipBar
// serves for its width alone. When drawBar already has the wanted flag nothing moves, so
// updateFocus() can call this on each pass.
void QlUIZizidozevuController::animateDrawBarWithHidden(bool hidden)
{
    if (!drawBar || hidden == drawBar->isHidden())
        return;
    QList<QWidget *> clip{panHighlightBtn, textHighlightBtn, rectHighlightBtn, lassoHighlightBtn,
                          addtomapBtn, focusView};
    QList<QWidget *> draw;
    for (Button *b : std::as_const(m_penBtnList))
        draw << b;
    for (Button *b : std::as_const(m_brushBtnList))
        draw << b;
    draw << docsketchBtn << eraserBtn << textBtn << textboxBtn << imageboxBtn << paletteBtn
         << rectCutBtn;
    clip.removeAll(nullptr);
    draw.removeAll(nullptr);
    // Every control returns to its own place when the slide ends.
    QHash<QWidget *, QRect> saved;
    // The places must be taken before the moves below, which shift controls out of view to prepare
    // the slide; taken later, the shifted places would become permanent.
    for (QWidget *w : clip + draw)
        saved.insert(w, w->geometry());
    const int clipWidth = clipBar ? clipBar->width() : 0;
    const int drawWidth = drawBar->width();
    QHash<QWidget *, QRect> from, to;
    if (hidden) {
        for (QWidget *w : std::as_const(clip))
            w->move(w->x() - clipWidth, w->y());
        // The clip controls have just been moved left by the bar's width, and this distance brings
        // the pan button to x 0. With the pan button at 8 and a bar 300 wide, it starts at -292,
        // slides to 0 and is put back at 8 at the end.
        const int panX = panHighlightBtn ? panHighlightBtn->x() : 0;
        for (QWidget *w : std::as_const(clip)) {
            from.insert(w, w->geometry());
            to.insert(w, w->geometry().translated(-panX, 0));
        }
        for (QWidget *w : std::as_const(draw)) {
            from.insert(w, w->geometry());
            to.insert(w, w->geometry().translated(drawWidth, 0));
        }
    } else {
        // The drawing controls are shifted right by the bar's width before the bar is shown, so
        // they do not appear at their resting places first. The slide then takes the same width
        // off again.
        for (QWidget *w : std::as_const(draw))
            w->move(w->x() + drawWidth, w->y());
        // In presentation display the bar stays hidden even though the slide runs.
        drawBar->setHidden(presentationDisplay());
        for (QWidget *w : std::as_const(draw)) {
            from.insert(w, w->geometry());
            to.insert(w, w->geometry().translated(-drawWidth, 0));
        }
        for (QWidget *w : std::as_const(clip)) {
            from.insert(w, w->geometry());
            to.insert(w, w->geometry().translated(-clipWidth, 0));
        }
    }
    auto *animation = new QVariantAnimation(drawBar);
    animation->setDuration(300);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The slide outlives this call, so the handlers hold their own copies of the maps. Using
    // drawBar as the context ends the connections when the bar is destroyed.
    QObject::connect(animation, &QVariantAnimation::valueChanged, drawBar,
                     [from, to](const QVariant &v) {
                         const double t = v.toDouble();
                         for (auto it = from.cbegin(); it != from.cend(); ++it) {
                             const QRect a = it.value(), b = to.value(it.key());
                             // Each step is worked out from the two end places, so rounding does
                             // not add up: from 300 to 0 at t = 0.25 gives 225.
                             it.key()->move(int(a.x() + (b.x() - a.x()) * t),
                                            int(a.y() + (b.y() - a.y()) * t));
                         }
                     });
    QPointer<QWidget> bar(drawBar);
    QObject::connect(animation, &QVariantAnimation::finished, drawBar, [bar, saved, hidden] {
        // The bar is hidden before the controls go back to their places; the other way round they
        // could show again at rest for a moment.
        if (hidden && bar)
            bar->hide();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            it.key()->setGeometry(it.value());
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Handwriting and cards ----

bool QlUIZizidozevuController::sketchWriteMode() const
{
    // A stored setting of its own, apart from sketchModeInDoc(). While it is on, updateFocus()
    // does not replace the remembered excerpt tool.
    return boardsettings::defaults()->boolForKey(QStringLiteral("quillon_sketchwritemode"));
}

void QlUIZizidozevuController::sketchModeCommand(QObject *sender)
{
    // Handwriting in the document is left through the draw bar's done button or another tool.
    if (!m_sketchModeInDoc)
        editSketch(sender, 2);
}

// Unlike sketchModeCommand(), this also switches handwriting off again when it is on in the map.
void QlUIZizidozevuController::editSketchInMap(QObject *sender)
{
    editSketch(sender, 1);
}

// Toggles handwriting for the places named in flags: bit 1 is the map, bit 2 the document, 3 both.
// When the two are kept in step, flags become 3 whatever was asked. Entering in the document saves
// the pane's highlight and box modes, and leaving restores them.
void QlUIZizidozevuController::editSketch(QObject *sender, int flags)
{
    UserDefaults *d = boardsettings::defaults();
    BoardDocumentPane *pane = documentPane();
    if (m_syncDocMapSketch)
        flags = 3;
    const bool document = flags & 2;
    // Kept from before the toggle, because the step that puts the excerpt tools aside below needs
    // the old state after the member has changed.
    const bool wasInDoc = m_sketchModeInDoc;
    if (document) {
        if (wasInDoc) {
            pane->setHighlightMode(
                int(d->integerForKey(QStringLiteral("quillon_backhighlightmode0"))));
            pane->setBoxModes({d->integerForKey(QStringLiteral("quillon_backtextboxmode")) != 0,
                               d->integerForKey(QStringLiteral("quillon_backimageboxmode")) != 0,
                               d->integerForKey(QStringLiteral("quillon_backrectcutmode")) != 0});
        } else {
            const BoardDocumentPane::BoxModes boxes = pane->boxModes();
            // This key is separate from the "quillon_backhighlightmode" that updateFocus() writes,
            // so the mode to restore after handwriting and the remembered excerpt tool do not
            // overwrite each other.
            d->setIntegerForKey(pane->highlightMode(), QStringLiteral("quillon_backhighlightmode0"));
            d->setIntegerForKey(boxes.textbox, QStringLiteral("quillon_backtextboxmode"));
            d->setIntegerForKey(boxes.imagebox, QStringLiteral("quillon_backimageboxmode"));
            d->setIntegerForKey(boxes.rectcut, QStringLiteral("quillon_backrectcutmode"));
        }
    }
    // Any named mode on switches every named mode off; none on switches them all on.
    const bool anyOn = (document && m_sketchModeInDoc) || ((flags & 1) && m_sketchModeInMap);
    // With flags 3, the document on and the map off, anyOn is true and both end off. With both
    // off, both go on. They never swap.
    if (document)
        m_sketchModeInDoc = !anyOn;
    if (flags & 1)
        m_sketchModeInMap = !anyOn;
    // The notice about the handwriting system names a platform ink system this build does not
    // have; it is never shown.
    d->setBoolForKey(m_sketchModeInDoc, QStringLiteral("quillon_sketchmode_doc"));
    d->setBoolForKey(m_sketchModeInMap, QStringLiteral("quillon_sketchmode_map"));
    if (m_notebookPane->isEditing())
        m_notebookPane->setEditing(false);
    // On the next pass, snapshots cover the map and the document while they rebuild for the
    // new tool.
    QPointer<QlUIZizidozevuController> self(this);
    // The controller may be destroyed before the delayed block runs, hence the guarded pointer.
    // The capture command runs before the notification, so the snapshots are asked for before
    // listeners react to the change.
    AsyncTaskManager::performBlockDelay(
        [self] {
            if (!self)
                return;
            self->runCommandIfAvailable(QStringLiteral("captureMapScreen"), nullptr);
            self->postFromBoard(QStringLiteral("SketchModeChange"));
        },
        0);
    if (m_sketchModeInDoc || m_sketchModeInMap)
        pane->leavePdfEditMode();
    else
        postFromBoard(QStringLiteral("RefreshCanvasResponder"));
    btools::select(mapsketchBtn, sketchModeInMap());
    btools::select(docsketchBtn, sketchModeInDoc());
    if (document) {
        // Handwriting starting in the document puts the excerpt tools aside; this holds also
        // when the map's handwriting switched both off.
        if (!wasInDoc) {
            // The old modes were saved above before being cleared here. With flags 3, the map on
            // and the document off, both end off, yet the pane still goes to panning with no box
            // mode.
            pane->setHighlightMode(0);
            pane->setBoxModes({});
        }
        // A call without a sender skips the button update, so a caller in code that needs it must
        // run updateFocus() itself.
        if (sender)
            updateFocus();
    }
    layoutAddonToolbar();
}

// Study mode 3 has no note line, and outside display mode 1 the other study modes have one. Only
// in display mode 1 does the setting decide, and it is stored negated: true means no line.
bool QlUIZizidozevuController::cardHasNoteLine() const
{
    if (m_studyMode == 3)
        return false;
    if (m_displayMode != 1)
        return true;
    return !boardsettings::defaults()->boolForKey(QStringLiteral("quillon_nonotelineinsplit"));
}

// True in exactly the case where cardHasNoteLine() reads the setting; elsewhere a change to it
// would have no visible effect on that answer.
bool QlUIZizidozevuController::canToggleCardHasNoteLine() const
{
    return m_studyMode != 3 && m_displayMode == 1;
}

// Works as a toggle: an open side editor is closed, otherwise the focused note is opened as a
// card. cardBtn is set to the expected result first and taken back below if there is no note to
// open.
void QlUIZizidozevuController::editCard()
{
    BoardDocumentPane *pane = documentPane();
    const bool open = pane->sideNoteEditorOpen();
    btools::select(cardBtn, !open);
    if (open) {
        pane->closeSideNoteEditor();
        return;
    }
    // Without a focused note the Down Arrow focuses the notebook's first one, where the
    // notebook pane's view on screen takes that key.
    QlBookNote *note = m_notebookPane->focusNote();
    if (!note) {
        const QString down = QStringLiteral("UIKeyInputDownArrow");
        if (m_notebookPane->canProcessKeyDown(down, 0, nullptr)) {
            m_notebookPane->keyDown(down, 0);
            note = m_notebookPane->focusNote();
        }
    }
    // A missing note and a note without an id both give an empty id and leave below, so note is
    // not null where its topicid() is read.
    const QString noteid = note ? note->noteid() : QString();
    if (noteid.isEmpty()) {
        // The prompt's frame is the notebook pane in its window's coordinates; with no view or
        // window it is an empty rectangle.
        QWidget *paneView = m_notebookPane->view();
        const QRect frame = paneView && paneView->window()
                                ? QRect(paneView->mapTo(paneView->window(), QPoint()),
                                        paneView->size())
                                : QRect();
        postFromBoard(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), tr("EditCardPrompt")},
                                                  {QStringLiteral("frame"), QRectF(frame)},
                                                  {QStringLiteral("duration"), 3}});
        btools::select(cardBtn, false);
        return;
    }
    postFromBoard(QStringLiteral("OpenBookDigestView"),
                  {{QStringLiteral("noteid"), noteid},
                   {QStringLiteral("topicid"), note->topicid()},
                   {QStringLiteral("noselect"), false},
                   {QStringLiteral("nomenu"), true},
                   {QStringLiteral("NoteClick"), true},
                   {QStringLiteral("hasNoteLine"), cardHasNoteLine()},
                   {QStringLiteral("FromNotebook"), true}});
    delayRefreshUndoRedo();
}
