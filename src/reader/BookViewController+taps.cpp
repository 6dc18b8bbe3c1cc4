// SPDX-License-Identifier: AGPL-3.0-or-later
// Single taps and double clicks on the pages: in the order of their tests, a tap closes
// popovers, works the lasso, focuses the excerpt under it (or, on the focused one, follows a
// link, flips a cloze mask or opens a hot word), clears the selection or the focus, follows a
// page link, turns pages at the margins or toggles the bars.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderBoxFrames.h"
#include "reader/ReaderServices.h"
#include "reader/ReaderVideo.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <widgets/PopupActionMenu.h>

#include <QMainWindow>
#include <QLineF>
#include <QPointer>
#include <QUrl>

namespace {

// The point goes through global coordinates, so the two widgets need not be parent and child. If
// either is null the point comes back unchanged.
QPointF tapMap(const QWidget *from, const QWidget *to, QPointF p)
{
    if (!from || !to)
        return p;
    return to->mapFromGlobal(from->mapToGlobal(p));
}

// Widget pixels per page unit. A page 600 wide shown 900 pixels wide gives 1.5, so callers divide
// by it to turn x = 300 in the widget into x = 200 on the page. A null view or a page without
// width counts as 1.0.
double tapPageZoom(const PDFPageView *v)
{
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

void tapPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// A tap this close to the lasso's first point closes it.
constexpr double kLassoCloseDistance = 16.0;
// The strip at a page's right edge where inserted blank space takes taps first.
constexpr double kBlankStripWidth = 44.0;

} // namespace

// Strict parsing rejects a malformed address instead of repairing it. The scheme is compared in
// lower case, so "HTTP" passes, while "mailto" and "file" fail. The host test also turns away an
// http address that names no server.
bool BookViewController::isWebLinkAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

// The reader's rectangle in the coordinates of the window's content, or an empty one while the
// reader has no view or is hidden.
QRectF BookViewController::hudFrame() const
{
    QWidget *own = view();
    QWidget *window = own ? own->window() : nullptr;
    if (!window || !own->isVisible())
        return {};
    // Notices are laid over the window's content, below its menu bar.
    auto *main = qobject_cast<QMainWindow *>(window);
    // mapTo() below needs this widget to be an ancestor of the reader's view. In a main window
    // that is the central widget, otherwise the window itself.
    QWidget *content = main && main->centralWidget() ? main->centralWidget() : window;
    return QRectF(QRect(own->mapTo(content, QPoint(0, 0)), own->size()));
}

// The frame sent is the rectangle of the whole window, not hudFrame(); it is empty when the reader
// has no view.
void BookViewController::showHud(const QString &message, double seconds)
{
    const QRectF frame = view() && view()->window() ? QRectF(view()->window()->rect()) : QRectF();
    tapPost(QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), message},
             {QStringLiteral("duration"), seconds},
             {QStringLiteral("frame"), frame}});
}

// Returns whether the link used up the tap, not whether something was opened. A refused address
// also returns true, so the tap does not go on to turn a page beneath the notice. An empty map has
// no type and returns false, which lets callers pass the result of goPdfLink() straight in.
bool BookViewController::followPdfLink(const QVariantMap &link)
{
    const QString type = link.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("LaunchURL")) {
        // The address comes from the document: only web pages go to the in-app browser.
        const QString address = link.value(QStringLiteral("URL")).toString();
        if (!isWebLinkAddress(address)) {
            showHud(tr("This link is not a web address and was not opened."), 2.0);
            return true;
        }
        tapPost(QStringLiteral("WebDownload"), this, {{QStringLiteral("url"), address}});
        return true;
    }
    if (type == QLatin1String("ScrollTo")) {
        openLinkWithPdfPageNo(link.value(QStringLiteral("pageNo")).toInt());
        return true;
    }
    return false;
}

// The controller travels as a plain QObject pointer in the variant, so receivers have to read it
// as QObject * and cast it themselves.
void BookViewController::postActiveReader()
{
    tapPost(QStringLiteral("ActiveBookViewController"), this,
            {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}});
}

// Turns the gesture's place in the scroll view into a content point, which includes the scroll
// position: a tap at (100, 50) with the pages scrolled down by 2000 becomes (100, 2050).
void BookViewController::handleDTapGesture(GestureRecognizer *g)
{
    if (!g || !m_pagingScrollView)
        return;
    const QPointF content = contentPoint(gestureLocation(g, m_pagingScrollView));
    bool fingerInStylus = false;
    // True just for a finger in stylus mode: pencil and mouse taps are excluded, and a gesture of
    // another class leaves the flag false.
    if (auto *bookTap = qobject_cast<BookTapGesture *>(g))
        fingerInStylus = ReaderHosts::pane(this)->applePencilMode() && !bookTap->applePencilTouch()
                         && !bookTap->mouseTouch();
    tapAtContentPoint(content, fingerInStylus);
}

// Each stage that uses up the tap records its name in m_lastTapOutcome and returns, so moving a
// stage changes which taps the later ones see. fingerInStylus bars only the two lasso stages; a
// finger in stylus mode still reaches notes, links and margins.
void BookViewController::tapAtContentPoint(QPointF content, bool fingerInStylus)
{
    const auto outcome = [this](const char *what) { m_lastTapOutcome = QLatin1String(what); };
    outcome("none");
    // Closing the reference or an open menu does not use up the tap, unlike the two popovers
    // below, which end it before the palette is closed.
    dismissReference();
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    ReaderStudyBoard *board = ReaderHosts::board(this);
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (board->dismissBoardPopover())
        return outcome("boardPopover");
    if (pane->dismissPanePopover())
        return outcome("panePopover");
    pane->closePalette();

    if (m_pdfViewHandle) {
        // The point in the reader's view: the lasso overlay's view coordinates are the scroll
        // view's widget coordinates here.
        const QPointF inView = widgetPoint(content);
        // The lasso in progress.
        if (m_highlightMode == 3 && !m_lassoPoints.isEmpty() && !m_blurMode && !fingerInStylus) {
            // Closing needs at least three points; with fewer, a tap near the first one goes on as
            // another point. The distance is in widget pixels whatever the zoom: from (100, 100),
            // a tap at (110, 110) is about 14.1 away and closes, one at (112, 112) is about 17
            // away and does not.
            if (QLineF(inView, m_lassoPoints.first()).length() < kLassoCloseDistance
                && m_lassoPoints.size() > 2) {
                endLasso();
                return outcome("closeLasso");
            }
            if (PDFPageScrollView *page = currPageViewOfPoint(content)) {
                // index() is unsigned, so it is cast before subtracting; otherwise a tap above the
                // starting page would wrap round to a huge difference.
                const long long index = (long long)page->index();
                const long long indexDiff = std::abs(index - m_startLassoIndex);
                // Started at index 4 on page 5 and tapped at index 5 on page 9, the differences
                // are 1 and 4, so the tap is dropped and the lasso stays as it was. A tap outside
                // the page views is judged by the current page, which currPageViewOfPoint() falls
                // back to.
                const long long pageDiff =
                    std::abs(pageNoFromIndex(index) - pageNoFromIndex(m_startLassoIndex));
                // A page of the sequence that is not the next document page: the lasso
                // cannot span it.
                if (indexDiff < pageDiff)
                    return outcome("ignoreLassoTap");
            }
            appendLassoPoint(inView);
            return outcome("appendLasso");
        }
        // 3.3.
        PDFPageScrollView *page = currPageViewOfPoint(content);
        PDFPageView *V = page ? page->imageView() : nullptr;
        QPointF local;
        QPointF cvt;
        if (V) {
            // Two page positions are kept from here on: local, in unzoomed page units, for links,
            // masks, sketches and hot words, and cvt, converted from it, for notes and boxes.
            // Passing one where the other is expected misses the target.
            local = tapMap(m_pagingScrollView, V, inView) / tapPageZoom(V);
            cvt = V->viewToCvt(local);
            if (!board->sketchModeInDoc() && view())
                view()->setFocus(Qt::MouseFocusReason);
        }
        // A note under the tap.
        QlBookNote *focus = pdfFocusNote();
        QlBookNote *N = V ? V->hitNoteForceRectCurrFocusPreferCurrFocus(cvt, false, focus, false)
                          : nullptr;
        if (N) {
            // The id comparison also matches when the hit and the focus are two objects for one
            // note. Only a note that already has the focus offers its link, mask, sketch or hot
            // word; if none takes the tap, the note is focused again below.
            if (N == focus || (focus && N->noteid() == focus->noteid())) {
                if (followPdfLink(V->goPdfLink(local)))
                    return outcome("link");
                if (V->tapMaskAtPosWordSelect(N, local, requireDisplayTextCoords())) {
                    if (requireDisplayTextCoords())
                        scheduleRefreshDBForMask();
                    return outcome("mask");
                }
                if (board->emphasisAsClozeOnBook() && V->tapSketchAtPos(local))
                    return outcome("sketch");
                if (V->tapHotWord(local))
                    return outcome("hotWord");
            }
            // Set only while the calls down to reset() run. Whatever needs the tap's place must
            // read it during them; delayFocusNote() runs later and finds it empty.
            m_currentTapPoint = inView;
            setPdfFocusNoteAndOpenContextMenu(N);
            if (m_blurMode)
                V->clearNoteOnBlurImage(N);
            // A note with recordings plays them (or stops them) as it takes the focus.
            if (const QStringList audio = N->getAudioLst();
                !audio.isEmpty() && !SpeechService::shared().speaking()) {
                // The callback holds its own shared pointer, so the tool lives as long as the
                // player keeps the callback. Without a tool, a recording yields empty data.
                const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
                NotePlayer::sharedInstance().playStopAudioList(
                    audio, N->noteid(), [tool](const QString &hash) {
                        return tool ? tool->getMediaFromHash(hash) : QByteArray();
                    });
            }
            DelayedCall::perform(this, QStringLiteral("delayFocusNote"), 100, [this] { delayFocusNote(); });
            noteLineRefreshSoon(0.2);
            m_currentTapPoint.reset();
            return outcome("focusNote");
        }
        // 3.5.
        closeHighlightEdit(true);
        // A new lasso.
        if (m_highlightMode == 3 && m_lassoPoints.isEmpty() && !m_blurMode && !fingerInStylus) {
            // Starting a lasso in another reader makes that reader active without costing the tap
            // its first point.
            if (!ReaderHosts::isMainReader(this))
                postActiveReader();
            appendLassoPoint(inView);
            // Later taps are measured against this index to decide whether the lasso may reach
            // their page. With no page view at all, the current index stands in.
            m_startLassoIndex = page ? (long long)page->index() : m_currPageIndex;
            return outcome("startLasso");
        }
        // 3.7.
        if (V && board->emphasisAsClozeOnBook() && V->tapSketchAtPos(local))
            return outcome("sketch");
        // The same test as for a focused note, here for words tapped where no note was hit.
        if (V && V->tapHotWord(local))
            return outcome("hotWord");
        // 3.8.
        if (m_pdfSelectionLst.has_value()) {
            // The tap ends here, so a tap that clears a selection does not also follow a link or
            // turn the page.
            setPDFSelectionTexSelMode(nullptr, false);
            return outcome("clearSelection");
        }
        // 3.9.
        pane->endSideNoteEdit();
        // 3.10.
        if (focus) {
            // Dropping the focus uses up the tap, while clearing the last focused note just below
            // does not: that tap goes on to links and margins.
            setPdfFocusNote(nullptr);
            noteLineRefreshSoon(0.2);
            return outcome("clearFocus");
        }
        if (lastFocusNote()) {
            setLastFocusNote(nullptr);
            refreshUserLayers();
        }
        // 3.11.
        if (!ReaderHosts::isMainReader(this)) {
            // In a reader that is not the main one the tap goes no further, so page links, boxes
            // and margin turns wait until it is the main reader. Notes, the lasso and selections
            // were already handled above.
            postActiveReader();
            return outcome("activate");
        }
        // Boxes under a pen tool.
        if (m_highlightMode >= 4 && onEditedBoxDeleteButton(m_editingTextBox, content)) {
            // The edited box must still be open here, since its frame holds the button. That is
            // why this test comes before the branch below, which closes both boxes first.
            tapTextBoxAtContentPoint(content);
            return outcome("textBox");
        }
        if (m_highlightMode >= 4 && onEditedBoxDeleteButton(m_editingImageBox, content)) {
            tapImageBoxAtContentPoint(content);
            return outcome("imageBox");
        }
        if (m_highlightMode >= 4 && V) {
            // Text boxes keep their rectangle under "rect" and image boxes under "pdf_rect", both
            // compared with cvt. An item without the key yields an empty rectangle and is not hit.
            // Where both kinds overlap, the text box wins.
            bool textHit = false;
            bool imageHit = false;
            for (const QVariant &item : V->textBoxList())
                textHit = textHit || item.toMap().value(QStringLiteral("rect")).toRectF().contains(cvt);
            for (const QVariant &item : V->imageBoxList())
                imageHit = imageHit || item.toMap().value(QStringLiteral("pdf_rect")).toRectF().contains(cvt);
            if (textHit || imageHit) {
                // The pen's tap opens the box under it, as the box tools' own tap does.
                closeTextBox();
                closeImageBox();
                if (textHit)
                    tapTextBoxAtContentPoint(content);
                else
                    tapImageBoxAtContentPoint(content);
                return outcome(textHit ? "textBox" : "imageBox");
            }
        }
        // Inserted blank space takes taps in the page's right strip first.
        if (V && local.x() > V->pageSize().width() - kBlankStripWidth && m_tapBlank
            && m_tapBlank(V->pageNo(), page ? (long long)page->index() : 0, cvt))
            return outcome("blank");
        // 3.14.
        if (V && followPdfLink(V->goPdfLink(local)))
            return outcome("link");
        // 3.15.
        if (checkScroll(content))
            return outcome("marginTurn");
    }
    // A video: a tap on the picture plays or pauses it.
    if (m_videoView && !SpeechService::shared().speaking()) {
        // An empty picture rectangle counts as a hit, so a tap anywhere then plays or pauses. In
        // the main reader a tap beside the picture falls through to the bars.
        const QRectF picture = m_videoView->videoRect();
        const QPointF at = tapMap(m_pagingScrollView, m_videoView, widgetPoint(content));
        const bool outside = !picture.isEmpty() && !picture.contains(at);
        if (outside && !ReaderHosts::isMainReader(this)) {
            postActiveReader();
            return outcome("activate");
        }
        if (!outside) {
            if (m_videoView->isPlaying()) {
                m_videoView->pauseVideo();
                outcome("pauseVideo");
            } else {
                // Other players stop first; an online one needs a moment to fall silent.
                tapPost(QStringLiteral("StopPlayVideo"), this);
                // The view may be deleted during the 200 ms wait; the QPointer then turns null and
                // nothing is played.
                QPointer<ReaderVideoView> video = m_videoView;
                DelayedCall::perform(this, QStringLiteral("playVideo"),
                                     m_videoView->onlinePlayerPlaying() ? 200 : 0, [video] {
                                         if (video)
                                             video->playVideo();
                                     });
                outcome("playVideo");
            }
            // Unlike a tap beside the picture, this one both works the video and makes the reader
            // active.
            if (!ReaderHosts::isMainReader(this))
                postActiveReader();
            return;
        }
    }
    // The bars.
    if (board->studyMode() <= 1 && m_highlightMode <= 3) {
        // The 300 ms wait leaves time for a second click: doubleClickAtContentPoint() cancels the
        // call by this same name, so the two strings must stay equal.
        DelayedCall::perform(this, QStringLiteral("delayToggleBar"), 300,
                             [this] { ReaderHosts::pane(this)->toggleBar(); });
        return outcome("toggleBar");
    }
    showSliderLabel();
    outcome("sliderLabel");
}

void BookViewController::handleOneFingerDoubleClick(GestureRecognizer *g)
{
    if (!g || !m_pagingScrollView)
        return;
    doubleClickAtContentPoint(contentPoint(g->locationInView(m_pagingScrollView)));
}

// The outcome stays "none" when there is no document or no page view under the point.
void BookViewController::doubleClickAtContentPoint(QPointF content)
{
    const auto outcome = [this](const char *what) { m_lastTapOutcome = QLatin1String(what); };
    outcome("none");
    // The first tap of the pair does not toggle the bars.
    DelayedCall::cancel(this, QStringLiteral("delayToggleBar"));
    if (!m_pdfViewHandle)
        return;
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (pane->pdfEditMode()) {
        pane->setPdfEditMode(false);
        return outcome("leavePageEdit");
    }
    // 3 and 4: pen tools.
    if (m_highlightMode >= 4) {
        // The box tools come before finishing the drawing, so a double click with one of them
        // active works on boxes and leaves the pen on.
        if (pane->textboxMode()) {
            tapTextBoxAtContentPoint(content);
            return outcome("textBox");
        }
        if (pane->imageboxMode()) {
            tapImageBoxAtContentPoint(content);
            return outcome("imageBox");
        }
        if (canDrawAnnotations()) {
            DelayedCall::perform(this, QStringLiteral("doneDraw"), 200,
                                 [this] { ReaderHosts::pane(this)->doneDraw(); });
            return outcome("doneDraw");
        }
        // An open text box or rectangle cut swallows the double click. With neither, the pen modes
        // go on to the tests below like any other mode.
        if (m_editingTextBox || m_editingRectCut)
            return outcome("busy");
    }
    if (m_syncmode) {
        // This only raises a flag; the export itself has to check it in order to stop.
        m_cancelPdfExport = true;
        return outcome("cancelExport");
    }
    PDFPageView *V = pageViewUnder(content);
    if (!V)
        return;
    // The same conversion to page units as for a single tap; rightClickAtPointFromView() below
    // receives this page position, not the content point.
    const QPointF local = tapMap(m_pagingScrollView, V, widgetPoint(content)) / tapPageZoom(V);
    if (QlBookNote *N = V->hitNoteForceRectCurrFocusPreferCurrFocus(V->viewToCvt(local), false,
                                                                    pdfFocusNote(), false)) {
        setPdfFocusNote(N);
        // Editing the comment opens the side notes beside the note.
        appendSubnoteToNote(N->noteid());
        return outcome("editNote");
    }
    rightClickAtPointFromView(local, V);
    outcome("selectWord");
}

// Switches the pen off or on wherever the fingers are, so it takes no point. The delayed calls
// look the pane up again when they run instead of keeping the pointer found here.
void BookViewController::handleTwoFingerDoubleClick()
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (m_highlightMode >= 4) {
        DelayedCall::perform(this, QStringLiteral("doneDraw"), 200,
                             [this] { ReaderHosts::pane(this)->doneDraw(); });
        m_lastTapOutcome = QStringLiteral("doneDraw");
        return;
    }
    pane->showBar(true);
    if (!ReaderHosts::isMainReader(this))
        postActiveReader();
    DelayedCall::perform(this, QStringLiteral("pencilHighlight"), 200,
                         [this] { ReaderHosts::pane(this)->pencilHighlight(); });
    m_lastTapOutcome = QStringLiteral("pen");
}

// Serves text and image boxes alike. False when no box is being edited, its page view is gone, or
// its editing view is not a resize frame.
bool BookViewController::onEditedBoxDeleteButton(const std::optional<EditingTextBox> &box,
                                                 QPointF content) const
{
    if (!box || !box->pageView)
        return false;
    auto *frame = qobject_cast<ResizeFrameView *>(box->editingView.data());
    if (!frame)
        return false;
    // deleteRect() is relative to the box's top left corner: for a box at (200, 300), a tap at
    // (195, 296) on the page is tested as (-5, -4).
    return frame->deleteRect().contains(pagePointOf(box->pageView, content) -
                                        frame->boxFrame().topLeft());
}

void BookViewController::scheduleRefreshDBForMask()
{
    // The topic id is read when the call fires, 800 ms later, so the notice names the topic that
    // is current then.
    DelayedCall::perform(this, QStringLiteral("delayRefreshDBForMask"), 800, [this] {
        tapPost(QStringLiteral("RefreshAfterDBChange"), view(),
                {{QStringLiteral("topicid"), m_currTopicId}});
    });
}
