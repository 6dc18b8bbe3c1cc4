// SPDX-License-Identifier: AGPL-3.0-or-later
// Bars, the reading side's key commands, paging and zoom, undo and redo, bookmarks.
#include "QlUIDetailViewController.h"

#include <notebookpane/NoteSearchViewController.h>

#include "QlUIZizidozevuController.h"
#include "BoardViewAlpha.h"
#include <platform/ui/ViewAnimation.h>

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>
#include <app/ui/QlUIView.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlNoteExport.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <platform/ui/WidgetAnchor.h>
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>
#include <reader/ReaderVideo.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLoggingCategory>
#include <QClipboard>
#include <QPushButton>
#include <QTreeView>
#include <QLabel>
#include <QMimeData>
#include <QSlider>

#include <algorithm>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

constexpr int kBarFadeMs = 250;

constexpr int kShift = 0x20000;
constexpr int kControl = 0x40000;
constexpr int kOption = 0x80000;
constexpr int kCommand = 0x100000;

bool onePlainModifier(int flags)
{
    return flags == kControl || flags == kOption || flags == kCommand;
}

const QStringList &noteCommands()
{
    static const QStringList names{
        QStringLiteral("EditDeleteNote"),  QStringLiteral("EditCloneNote"),
        QStringLiteral("EditTagNote"),     QStringLiteral("EditColorNote"),
        QStringLiteral("EditAddTitle"),    QStringLiteral("EditAddText"),
        QStringLiteral("EditAddPicture"),  QStringLiteral("EditAddVoice"),
        QStringLiteral("EditAddEvernote"), QStringLiteral("EditReviewNote")};
    return names;
}

// "EditColorNoteIndex<n>" / "EditFillNoteIndex<n>": the number, or -1.
int indexedCommand(const QString &key, const QString &prefix)
{
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        return -1;
    bool ok = false;
    const int n = key.mid(prefix.size()).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

} // namespace

// ---- Bars ----

void QlUIDetailViewController::showBar(bool show)
{
    const int study = m_board ? m_board->studyMode() : 0;
    const int display = m_board ? m_board->displayMode() : 2;
    const bool right = m_board && m_board->rightMapMode();
    const bool presenting = m_board && m_board->presentationDisplay();
    // The handle is a control of the window, never a part of an exported page.
    const bool handle = show && display == 2 && study <= 2 && !(study == 2 && right && !m_notemode)
                        && !presenting && !m_exportLook;
    m_marginBtn->setVisible(handle);
    const double alpha = show ? 1 : 0;
    // One fade for the pane's bars and the board's; what reads the bars' state sees the new
    // alpha at once. Bars never shown yet count as hidden, as every rule reading them takes
    // them, and come in from nothing.
    for (QWidget *bar : {static_cast<QWidget *>(m_navigationBar), m_booksView,
                         static_cast<QWidget *>(m_toolBar)})
        if (!bar->property("alpha").isValid())
            ViewAnimation::setAlpha(bar, 0);
    btools::fadeAlpha(m_navigationBar, alpha, kBarFadeMs);
    btools::fadeAlpha(m_booksView, alpha, kBarFadeMs);
    QPointer<QlUIToolBar> toolBar = m_toolBar;
    // The slider takes no presses once faded out.
    btools::fadeAlpha(m_toolBar, alpha, kBarFadeMs, [toolBar] {
        if (toolBar && toolBar->property("alpha").toDouble() <= 0)
            toolBar->hide();
    });
    if (show)
        m_toolBar->show();
    if (m_board)
        m_board->setReadingBarsAlpha(alpha, kBarFadeMs);
    if (m_board && !m_board->isViewHidden())
        post(QStringLiteral("RefreshStatusView"));
    if (show && m_active)
        m_active->showSliderLabel();
    QPalette root = m_root->palette();
    root.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookPage));
    m_root->setPalette(root);
    m_noteLine->setStatusAlpha(study == 2 ? 0 : (show ? 0 : 1), 1);
    m_noteLine->updateNotesButtonHidden();
    m_noteLine->layoutColumn();
    // The notebook pane's top bar comes and goes with the document's bars.
    if (NoteSearchViewController *notebook = m_board ? m_board->fSearchViewController() : nullptr)
        notebook->showBar(show);
}

void QlUIDetailViewController::toggleBar()
{
    const bool locked = m_board && m_board->lockToolBar();
    showBar(locked || m_navigationBar->property("alpha").toDouble() != 1.0);
}

double QlUIDetailViewController::navigationBarAlpha() const
{
    if (!m_navigationBar)
        return 1;
    // The reading bars never faded yet stand at full opacity: a document opened from the
    // library shows them so.
    const QVariant alpha = m_navigationBar->property("alpha");
    return alpha.isValid() ? alpha.toDouble() : 1;
}

bool QlUIDetailViewController::navigationBarHidden() const
{
    return navigationBarAlpha() <= 0;
}

void QlUIDetailViewController::refreshStatusView()
{
    const int study = m_board ? m_board->studyMode() : 0;
    // The board posts this at every study-mode change: a review has no reading history to
    // step through, as the keys already know.
    m_toolBar->setHistoryApplies(study <= 2);
    QColor top, bottom, side(Qt::black);
    if (study == 2) {
        // The map's colour all round, also while the bars are hidden.
        top = bottom = side = AppDelegate::themeColor(QlTheme::Role::MindMap);
    } else if (navigationBarHidden() && !noteEditorOpen() && !linkPopupOpen()) {
        // Hidden bars: the strips blend into the page.
        top = bottom = side = AppDelegate::themeColor(QlTheme::Role::BookPage);
    } else {
        const bool reviewing = study == 3 && reviewMode() != 0;
        const bool dark = study == 0 || reviewing;
        top = AppDelegate::themeColor(dark ? QlTheme::Role::DarkBookHeader
                                           : QlTheme::Role::BookHeader);
        bottom = AppDelegate::themeColor(reviewing    ? QlTheme::Role::Flashcard
                                         : study == 0 ? QlTheme::Role::BookPage
                                                      : QlTheme::Role::BookHeader);
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *window = CheckNotify::windowOfView(m_root);
    if (QlRootController *root = app && window ? app->rootViewController(window) : nullptr)
        root->setStatusViewColors(top, bottom, side, side);
}

void QlUIDetailViewController::switchBooksBar()
{
    UserDefaults *d = defaults();
    const bool status = d->boolForKey(QStringLiteral("quillon_booksbarstatus"));
    m_booksView->move(m_booksView->x(), status ? 0 : m_booksView->height());
    d->setBoolForKey(!status, QStringLiteral("quillon_booksbarstatus"));
}

void QlUIDetailViewController::goBack()
{
    post(QStringLiteral("goBackAnchorHistory"));
}

void QlUIDetailViewController::goForward()
{
    post(QStringLiteral("goForwardAnchorHistory"));
}

// ---- Paging ----

void QlUIDetailViewController::pageup()
{
    pageupStep((m_active ? m_active->view()->height() : 0) - 100);
}

void QlUIDetailViewController::pagedown()
{
    pagedownStep((m_active ? m_active->view()->height() : 0) - 100);
}

void QlUIDetailViewController::pageupStep(double step)
{
    if (!m_active)
        return;
    // An EPUB chapter is always laid out in screens side by side, counted or not yet.
    if (m_active->isEpubOpen()) {
        m_active->epubTurnPage(-1);
        return;
    }
    if (m_active->viewmode() == 1) {
        m_active->verticalScrollup(step);
        return;
    }
    QSlider *slider = m_toolBar->fSlider();
    if (!slider || slider->value() <= slider->minimum())
        return;
    int value = slider->value() - 1;
    if (m_active->twoPagesShown() && value % 2 == 0 && value > slider->minimum())
        value -= 1;
    slider->setValue(value);
    m_active->refreshSlider();
    m_active->refreshSliderLabel();
}

void QlUIDetailViewController::pagedownStep(double step)
{
    if (!m_active)
        return;
    if (m_active->isEpubOpen()) {
        m_active->epubTurnPage(1);
        return;
    }
    if (m_active->viewmode() == 1) {
        m_active->verticalScrolldown(step);
        return;
    }
    QSlider *slider = m_toolBar->fSlider();
    if (!slider || slider->value() >= slider->maximum())
        return;
    int value = slider->value() + 1;
    if (m_active->twoPagesShown() && value % 2 == 0 && value < slider->maximum())
        value += 1;
    slider->setValue(value);
    m_active->refreshSlider();
    m_active->refreshSliderLabel();
}

double QlUIDetailViewController::zoomedScale(double z0, bool in)
{
    if (in)
        return z0 / 0.7 > 1 && z0 < 1 ? 1.0 : z0 / 0.7;
    return z0 * 0.7 < 1 && z0 > 1 ? 1.0 : z0 * 0.7;
}

void QlUIDetailViewController::zoom(bool in)
{
    if (!m_active)
        return;
    ZoomingScrollView *S = m_active->pageLayout() != 0 ? m_active->currPageView()
                                                       : m_active->innerScrollView();
    if (!S)
        return;
    const QSizeF bounds = S->size();
    const QPointF c = S->contentOffset() + QPointF(bounds.width() / 2, bounds.height() / 2);
    const double z0 = S->zoomScale();
    S->setZoomScale(zoomedScale(z0, in));
    const double z = S->zoomScale();
    QPointF offset = c / z0 * z - QPointF(bounds.width() / 2, bounds.height() / 2);
    const QSizeF content = S->contentSize();
    if (offset.x() + bounds.width() > content.width())
        offset.setX(content.width() - bounds.width());
    if (offset.y() + bounds.height() > content.height())
        offset.setY(content.height() - bounds.height());
    S->setContentOffset(QPointF(std::max(0.0, offset.x()), std::max(0.0, offset.y())));
}

// ---- Undo and redo ----

bool QlUIDetailViewController::canUndo() const
{
    if (StrokeHistory *drawing = m_noteLine->paintController(); drawing && drawing->canUndo())
        return true;
    // Strokes drawn on the pages are stored a few seconds after the pen stops; until then they
    // are the reader's own, and an undo stores and takes back the last of them.
    if (ReaderInkLayer *ink = m_active ? m_active->inkLayer() : nullptr;
        ink && !ink->drawActionList().isEmpty())
        return true;
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    return undo && undo->canUndo();
}

bool QlUIDetailViewController::canRedo() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const bool metal = app && app->metalSupported();
    if (StrokeHistory *drawing = m_noteLine->paintController(); !metal && drawing && drawing->canRedo())
        return true;
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    return undo && undo->canRedo();
}

void QlUIDetailViewController::closeEditsBeforeUndo()
{
    // An open box or cut would keep drawing what the undo takes away.
    for (const ViewSlot &slot : std::as_const(m_views)) {
        slot.view->closeImageBox();
        slot.view->closeTextBox();
        slot.view->closeRectCut();
        slot.view->closeHighlightEdit(false);
    }
}

void QlUIDetailViewController::undo()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const bool metal = app && app->metalSupported();
    StrokeHistory *drawing = m_noteLine->paintController();
    if (!metal && drawing && drawing->canUndo()) {
        drawing->undo();
        return;
    }
    if (drawing)
        m_noteLine->closeDrawing();
    closeEditsBeforeUndo();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SaveBeforeUndoRedo"));
    if (QlUndoManager *undo = QlUndoManager::sharedInstance(); undo && undo->canUndo())
        undo->undo();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"),
                                                              nullptr, QVariantMap());
}

void QlUIDetailViewController::redo()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const bool metal = app && app->metalSupported();
    if (StrokeHistory *drawing = m_noteLine->paintController(); !metal && drawing) {
        drawing->redo();
        return;
    }
    closeEditsBeforeUndo();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SaveBeforeUndoRedo"));
    if (QlUndoManager *undo = QlUndoManager::sharedInstance(); undo && undo->canRedo())
        undo->redo();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr,
        {{QStringLiteral("topicid"), m_active ? m_active->currTopicId() : QString()}});
}

// ---- Bookmarks ----

bool QlUIDetailViewController::bookmark()
{
    // A comment on the focused note while it is on screen, else on a new page note near the
    // top of the page: a comment on a note scrolled away would be typed out of sight.
    if (!m_active)
        return false;
    // Beside the notebook the side notes have no room and would close again at once: the
    // document alone takes the comment.
    if (m_board && m_board->displayMode() == 1) {
        const int study = m_board->studyMode();
        if (study == 2 || study == 3)
            m_board->setBookSplitMode(2);
        else
            m_board->bookViewMode();
    }
    QlBookNote *visible = m_active->visibleFocusNote();
    QString note = visible ? visible->noteid() : QString();
    if (note.isEmpty()) {
        QlBookNote *anchor = m_active->addPageNoteNearTopOfCurrentPage();
        if (!anchor)
            return false;
        note = anchor->noteid();
    }
    m_active->appendSubnoteToNote(note);
    return true;
}

bool QlUIDetailViewController::canBookmark()
{
    return m_active && (m_active->visibleFocusNote() || m_active->canAddPageNote());
}

bool QlUIDetailViewController::bookmark0()
{
    if (!m_active)
        return false;
    const bool adding = !m_active->isCurrentPageBookmarking();
    const bool changed = adding ? m_active->addBookmarkForCurrentPage()
                                : m_active->removeBookmarkOfCurrentPage();
    if (adding && changed) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("NewBookmark"), {});
    }
    // The contents turn to the bookmarks, where the change shows.
    buildSummary();
    m_summaryTabs->setSelectedSegmentIndex(2);
    refreshContentsModeFrom(m_summaryTabs);
    return changed;
}

bool QlUIDetailViewController::editTagOfNote(const QVariantMap &info)
{
    dismissPopover();
    QVariant note = info.value(QStringLiteral("note"));
    if (!note.isValid() || note.isNull())
        return false;
    // The chooser takes the record; the outline and the mind map name the note by its object
    // id, other panes by its identity.
    if (const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance()) {
        if (QlBookNote *record = tool->noteFromValue(note))
            note = QVariant::fromValue(record);
    }
    QWidget *boardView = m_board ? m_board->view() : nullptr;
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    if (!boardView || !makers.hashtagPicker) {
        qCInfo(lcDocumentPane) << "the hashtag picker is not available in this version";
        return false;
    }
    // The anchor: the asking view's bounds, or the given rectangle of the window's root view,
    // in the board's view.
    QRectF anchor;
    if (auto *sender = qobject_cast<QWidget *>(info.value(QStringLiteral("sender")).value<QObject *>()))
        anchor = QRectF(anchorRectIn(sender, boardView->window()));
    const QVariant rect = info.value(QStringLiteral("rect"));
    if (rect.typeId() == QMetaType::QRectF || rect.typeId() == QMetaType::QRect) {
        QWidget *rootView = nullptr;
        if (AppDelegate *app = AppDelegate::sharedInstance())
            rootView = app->rootView(CheckNotify::windowOfView(boardView));
        const QPointF offset = rootView ? QPointF(rootView->mapTo(boardView->window(), QPoint()))
                                        : QPointF();
        anchor = rect.toRectF().translated(offset);
    }
    if (!anchor.isNull())
        anchor.translate(-QPointF(boardView->mapTo(boardView->window(), QPoint())));
    // The saved hashtags are an archived list of strings; anything else reads as none.
    QStringList hashtags;
    const QByteArray stored = defaults()->dataForKey(QStringLiteral("quillon_hashtags"));
    if (const Result<QVariant> decoded = Archive::decodeAs(stored, Archive::Type::List)) {
        for (const QVariant &v : decoded.value().toList()) {
            if (v.typeId() == QMetaType::QString)
                hashtags << v.toString();
        }
    }
    QVariantMap request{{QStringLiteral("note"), note}, {QStringLiteral("hashtags"), hashtags}};
    QPointer<QlUIDetailViewController> self(this);
    return makers.hashtagPicker(boardView, anchor, request, [self] {
        if (self)
            self->dismissPopover();
    });
}

// ---- Key commands ----

bool QlUIDetailViewController::canProcessKeyDown(const QString &key, int flags, bool *checked)
{
    return performTableCommand(key, flags, false, checked);
}

void QlUIDetailViewController::keyDown(const QString &key, int flags)
{
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    if (m_noteLine->canProcessKeyDown(key, flags, nullptr)) {
        m_noteLine->keyDown(key, flags);
        return;
    }
    performTableCommand(key, flags, true, nullptr);
}

bool QlUIDetailViewController::performTableCommand(const QString &key, int flags, bool perform,
                                                   bool *checked)
{
    const auto mark = [checked](bool on) {
        if (checked)
            *checked = on;
    };
    const bool hasDocument = m_active && m_active->isOpen();
    const int display = m_board ? m_board->displayMode() : 0;
    if ((!hasDocument && !noteEditorOpen()) || (display != 1 && display != 2))
        return false;
    const bool review = reviewMode() != 0;
    const int mode = highlightMode();
    const int study = m_board ? m_board->studyMode() : 0;
    UserDefaults *d = defaults();

    // Group A: tools.
    static const QStringList selectionTools{QStringLiteral("SelectTool"),
                                            QStringLiteral("TextHighlightTool"),
                                            QStringLiteral("RectHighlightTool"),
                                            QStringLiteral("LassoHighlightTool")};
    if (const int tool = int(selectionTools.indexOf(key)); tool >= 0 && !review) {
        mark(mode == tool);
        if (perform) {
            if (mode >= 4)
                doneDraw();
            switch (tool) {
            case 0: panHighlight(nullptr); break;
            case 1: textHighlight(nullptr); break;
            case 2: rectHighlight(nullptr); break;
            default: scissorHighlight(nullptr); break;
            }
        }
        return true;
    }
    if (key == QLatin1String("ScribbleHighlightTool") && !review) {
        mark(mode >= 4);
        if (perform && mode <= 3)
            pencilHighlight();
        return true;
    }
    if ((key == QLatin1String("SelectWord") || key == QLatin1String("SelectChar")) && !review) {
        const bool word = key == QLatin1String("SelectWord");
        mark(m_wholeWord == word);
        if (perform) {
            m_wholeWord = word;
            d->setBoolForKey(!word, QStringLiteral("quillon_nonwholeword"));
        }
        return true;
    }
    // Group B: views.
    static const QStringList viewCommands{QStringLiteral("OneBookView"),
                                          QStringLiteral("TwoBookView"),
                                          QStringLiteral("ThreeBookView")};
    if (const int n = int(viewCommands.indexOf(key)); n >= 0 && study == 2) {
        mark(m_views.size() == n + 1);
        if (perform && !review)
            n == 0 ? oneView() : n == 1 ? twoView() : threeView();
        return true;
    }
    // Group C: page layout.
    if ((key == QLatin1String("BookPageFlip") || key == QLatin1String("BookPageScroll"))
        && (!noteEditorOpen() || m_noteLine->noteEditorInBookView())) {
        const bool flip = key == QLatin1String("BookPageFlip");
        const int layout = m_active ? m_active->pageLayout() : 0;
        mark(flip ? layout == 1 : layout == 0);
        if (perform && (flip ? layout == 0 : layout != 0)) {
            for (const ViewSlot &slot : std::as_const(m_views))
                slot.view->transLayoutDir();
            const int now = m_active->pageLayout();
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("BookLayoutChange"),
                                       {{QStringLiteral("pageLayout"), now}});
            showHud(now != 0 ? tr("Pages turn horizontally") : tr("Pages scroll vertically"), 3);
        }
        return true;
    }
    // Group D: themes and the side notes.
    static const QStringList schemes{QStringLiteral("BookSchemeDefault"),
                                     QStringLiteral("BookSchemeSepia"),
                                     QStringLiteral("BookSchemeNight")};
    static const QStringList themes{QStringLiteral("Default"), QStringLiteral("Sepia"),
                                    QStringLiteral("Gray")};
    if (const int s = int(schemes.indexOf(key)); s >= 0) {
        AppDelegate *app = AppDelegate::sharedInstance();
        mark(app && app->currentTheme() == themes.at(s));
        if (perform && app) {
            app->setCurrentTheme(themes.at(s));
            app->refreshAfterStyleChanged();
        }
        return true;
    }
    if (key == QLatin1String("BookDisplayTopList")) {
        mark(d->boolForKey(QStringLiteral("quillon_booksbarstatus")));
        if (perform)
            switchBooksBar();
        return true;
    }
    if (key == QLatin1String("BookMarginSwitch") && (study == 0 || study == 1)) {
        mark(m_notemode != 0);
        if (perform)
            post(QStringLiteral("SwitchNoteLine"), QVariantMap());
        return true;
    }
    if (key == QLatin1String("BookCorvanelles") && (study == 0 || study == 1)) {
        // The board's notes search takes the side-notes column: on while it shows there.
        mark(m_notemode != 0 && m_board && m_board->digestTableViewInSearch());
        if (perform) {
            if (!m_notemode)
                post(QStringLiteral("SwitchNoteLine"), QVariantMap());
            if (m_board) {
                NoteLineViewController *column = m_board->sideNotesColumn();
                m_board->runCommandIfAvailable(QStringLiteral("search:"),
                                               column ? column->notesButton() : nullptr);
            }
        }
        return true;
    }
    if (key == QLatin1String("BookMarginNumbers") || key == QLatin1String("BookMarginLinks")) {
        const bool numbers = key == QLatin1String("BookMarginNumbers");
        const QString setting = numbers ? QStringLiteral("quillon_hidenumberonbook")
                                        : QStringLiteral("quillon_hidelinks");
        mark(!d->boolForKey(setting));
        if (perform) {
            d->setBoolForKey(!d->boolForKey(setting), setting);
            if (numbers) {
                post(QStringLiteral("ReloadDigestNotes"));
            } else if (BookViewController *view = m_active) {
                DelayedCall::perform(view, QStringLiteral("refreshNoteline"), 200,
                                     [view] { view->refreshNoteline(); });
            }
        }
        return true;
    }
    if (key == QLatin1String("BookMarginEmbedNotes") && m_active && m_active->isEpubOpen()) {
        const QString setting = QStringLiteral("quillon_epubembedded");
        mark(d->boolForKey(setting));
        if (perform) {
            d->setBoolForKey(!d->boolForKey(setting), setting);
            NotificationCenter *center = NotificationCenter::defaultCenter();
            center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), view(),
                                         {{QStringLiteral("topicid"), m_active->currTopicId()}});
            // The chapters already shown open or fold their notes as the chapter's own toggle
            // makes them.
            center->postNotificationName(QStringLiteral("EpubRefreshHighlightsToggle"), this);
        }
        return true;
    }

    // Groups E and F only while no popover of the pane is open.
    if (hasPopover())
        return false;
    if (m_noteLine->canProcessKeyDown(key, flags, checked))
        return true;
    // Both comment on the note on screen or on a new page note: with neither (no notebook to
    // hold one) they would do nothing, so they are refused.
    if (key == QLatin1String("EditMargin") && !review && !noteEditorOpen()) {
        if (!canBookmark())
            return false;
        if (perform)
            bookmark();
        return true;
    }
    if (key == QLatin1String("EditNewBookmark") && flags == 0 && !review) {
        const Button *bookmarkButton = m_navigationBar->markBtn();
        if (!bookmarkButton || !bookmarkButton->isEnabled() || !canBookmark())
            return false;
        // The tick tells whether the page is bookmarked; the command itself adds a page note
        // (or a comment on the focused note) and leaves the bookmark as it is.
        mark(m_active && m_active->isCurrentPageBookmarking());
        if (perform)
            bookmark();
        return true;
    }
    if (key == QLatin1String("GoBack") || key == QLatin1String("GoForward")) {
        const bool back = key == QLatin1String("GoBack");
        Button *b = back ? m_toolBar->gobackBtn() : m_toolBar->goforwardBtn();
        if (!b || !b->isEnabled())
            return false;
        if (perform && study <= 2 && (!noteEditorOpen() || m_noteLine->noteEditorHasNoteLine()))
            back ? goBack() : goForward();
        return true;
    }
    if (key == QLatin1String("EditCopy") || key == QLatin1String("EditCopyLink")
        || key == QLatin1String("EditReference")) {
        if (flags != 0)
            return false;
        // The reader's selection is what a copy takes first; the focused note only without one.
        if (m_active && m_active->canPerformActionWithSender(QStringLiteral("copy:"), nullptr)) {
            if (perform)
                m_active->performAction(QStringLiteral("copy:"), nullptr);
            return true;
        }
        const QString note = focusNoteId();
        if (note.isEmpty())
            return false;
        if (perform) {
            const QlNoteExport::LinkForm form =
                key == QLatin1String("EditReference") ? QlNoteExport::LinkForm::Reference
                : key == QLatin1String("EditCopyLink") ? QlNoteExport::LinkForm::Link
                                                        : QlNoteExport::LinkForm::Copy;
            const QString link = QlNoteExport::noteLink(form, note);
            QApplication::clipboard()->setMimeData(QlNoteExport::mimeData(
                {{QlNoteExport::HighlightLinkType, link.toUtf8()},
                 {QlNoteExport::PlainTextType, link.toUtf8()}}));
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("CopyLink"), {});
            showHud(key == QLatin1String("EditReference") ? tr("Reference to %n note copied", "", 1)
                                                           : tr("%n note copied", "", 1),
                    2);
        }
        return true;
    }
    // Research looks up the reader's selection, or else its focused note on screen.
    if (key == QLatin1String("Research")) {
        if (!m_active || m_active->videoBookView()
            || (m_active->isSelectionEmpty() && !m_active->visibleFocusNote()))
            return false;
        if (perform)
            m_active->doCommand(key);
        return true;
    }
    if (const std::optional<bool> taken = noteCommand(key, perform, checked))
        return *taken;
    const bool zoomIn = key == QLatin1String("MindMapZoomIn") || key == QLatin1String("PdfZoomIn")
                        || key == QLatin1String("=");
    const bool zoomOut = key == QLatin1String("MindMapZoomOut")
                         || key == QLatin1String("PdfZoomOut") || key == QLatin1String("-");
    if (zoomIn || zoomOut) {
        if (!hasPdf() || noteEditorOpen())
            return false;
        if (perform)
            zoom(zoomIn);
        return true;
    }
    // Group F.
    if (noteEditorOpen() || linkPopupOpen())
        return false;
    if (key == QLatin1String("c"))
        return false; // copying a selection waits for the reader's selection
    return pagingKey(key, flags, perform);
}

std::optional<bool> QlUIDetailViewController::noteCommand(const QString &key, bool perform, bool *checked)
{
    const int colour = indexedCommand(key, QStringLiteral("EditColorNoteIndex"));
    const int fill = indexedCommand(key, QStringLiteral("EditFillNoteIndex"));
    if (!noteCommands().contains(key) && colour < 0 && fill < 0)
        return std::nullopt;
    BookViewController *reader = m_active;
    NoteSearchViewController *notebook = m_board ? m_board->fSearchViewController() : nullptr;
    if (fill >= 0 && notebook && notebook->isEditing())
        return false;
    QlBookNote *note = reader ? reader->focusNote() : nullptr;
    if (note && checked && fill >= 0)
        *checked = note->highStyleFillType() == fill;
    else if (note && checked && colour >= 0)
        *checked = note->highStyleColorType() == colour;
    // The quick-search outline on screen takes the notes' commands but their colours.
    if (colour < 0 && fill < 0 && m_board && m_board->digestTableViewInSearch())
        return false;
    if (!note || reviewMode() != 0 || (m_board && m_board->sideNotesEditorBusy()))
        return false;
    static const QStringList needEditing{QStringLiteral("EditDeleteNote"), QStringLiteral("EditTagNote"),
                                         QStringLiteral("EditColorNote"), QStringLiteral("EditAddTitle"),
                                         QStringLiteral("EditReviewNote")};
    if ((needEditing.contains(key) || colour >= 0 || fill >= 0) && !reader->isNoteEditableInBookView(note))
        return false;
    if (!reader->isNoteEditableInBookView(QString()))
        return false;
    if (perform)
        reader->doCommand(key);
    return true;
}

bool QlUIDetailViewController::pagingKey(const QString &key, int flags, bool perform)
{
    static const QStringList back{QStringLiteral("UIKeyInputLeftArrow"),
                                  QStringLiteral("UIKeyInputPageUp")};
    static const QStringList forward{QStringLiteral("UIKeyInputRightArrow"),
                                     QStringLiteral("UIKeyInputPageDown")};
    const bool up = key == QLatin1String("UIKeyInputUpArrow");
    const bool down = key == QLatin1String("UIKeyInputDownArrow");
    if (const std::optional<bool> taken = videoKey(key, flags, perform))
        return *taken;
    if (key == QLatin1String(" ") || key == QLatin1String("UIKeyInputHome")
        || key == QLatin1String("UIKeyInputEnd"))
        return readingKey(key, flags, perform);
    if (!back.contains(key) && !forward.contains(key) && !up && !down)
        return false;
    if (flags != 0 && !onePlainModifier(flags))
        return false;
    if (!perform)
        return true;
    const bool contentsShown = m_contentsTable->isVisible();
    if (contentsShown && flags == 0 && m_active) {
        // Rows of the book's contents only: a section's heading or the notebook's outline
        // rows count from their own start.
        const QModelIndex current = m_contentsTable->currentIndex();
        const int selected = current.isValid() && current.internalId() == 1 ? current.row() : -1;
        const bool previous = back.contains(key) || up;
        const int row = selected < 0 ? 0 : previous ? std::max(0, selected - 1) : selected + 1;
        if (row < m_active->toc().size())
            m_active->selectTocRow(row);
        return true;
    }
    if (back.contains(key))
        pageup();
    else if (forward.contains(key))
        pagedown();
    else if (up)
        pageupStep(100);
    else
        pagedownStep(100);
    return true;
}

bool QlUIDetailViewController::focusKeepsKey(bool space) const
{
    // A focused button keeps Space for itself, and a focused notebook every reading key (its
    // map pans while Space is held, its arrows choose nodes).
    QWidget *focus = QApplication::focusWidget();
    if (space && qobject_cast<QAbstractButton *>(focus))
        return true;
    NoteSearchViewController *notebook = m_board ? m_board->fSearchViewController() : nullptr;
    return focus && notebook && notebook->view() && notebook->view()->isAncestorOf(focus);
}

std::optional<bool> QlUIDetailViewController::videoKey(const QString &key, int flags, bool perform)
{
    ReaderVideoView *video = m_active ? m_active->videoBookView() : nullptr;
    const bool space = key == QLatin1String(" ");
    const bool back = key == QLatin1String("UIKeyInputLeftArrow");
    const bool on = key == QLatin1String("UIKeyInputRightArrow");
    const bool home = key == QLatin1String("UIKeyInputHome");
    const bool end = key == QLatin1String("UIKeyInputEnd");
    if (!video || m_contentsTable->isVisible() || !(space || back || on || home || end))
        return std::nullopt;
    // Shift+Space and the arrows with a modifier are no playing keys.
    if (flags != 0 || focusKeepsKey(space))
        return false;
    if (!perform)
        return true;
    if (space) {
        // As the bar's play button: other players stop first.
        if (m_board)
            m_board->toggleVideoPlay();
        return true;
    }
    constexpr double kVideoKeyStep = 5.0;
    const double length = video->duration();
    // Home and End go to the start and the end, as a player's do.
    double to = home ? 0.0
                : end ? length
                      : video->currentTime() + (on ? kVideoKeyStep : -kVideoKeyStep);
    to = std::max(0.0, length > 0 ? std::min(to, length) : to);
    video->seekToTime(to);
    video->refreshPointer(true);
    return true;
}

bool QlUIDetailViewController::readingKey(const QString &key, int flags, bool perform)
{
    // Space turns a screen on as Page Down does (Shift+Space back); Home and End go to the
    // document's first and last page.
    if (!m_active || m_active->videoBookView() || m_contentsTable->isVisible())
        return false;
    const bool space = key == QLatin1String(" ");
    if (space ? (flags != 0 && flags != kShift) : flags != 0)
        return false;
    if (focusKeepsKey(space))
        return false;
    if (space) {
        if (perform)
            flags == kShift ? pageup() : pagedown();
        return true;
    }
    // In a book Home and End go to the chapter's first and last screen (its pages, laid out
    // side by side, do not scroll to either by themselves); scrolling, the chapter keeps them.
    if (m_active->isEpubOpen()) {
        if (m_active->viewmode() != 0)
            return false;
        if (perform)
            m_active->epubShowChapterEnd(key == QLatin1String("UIKeyInputEnd"));
        return true;
    }
    if (!hasPdf())
        return false;
    if (perform)
        goToEnd(key == QLatin1String("UIKeyInputEnd"));
    return true;
}

void QlUIDetailViewController::goToEnd(bool last)
{
    if (m_active->viewmode() == 1) {
        const double all = std::numeric_limits<double>::max();
        last ? m_active->verticalScrolldown(all) : m_active->verticalScrollup(all);
        return;
    }
    QSlider *slider = m_toolBar->fSlider();
    if (!slider)
        return;
    slider->setValue(last ? slider->maximum() : slider->minimum());
    m_active->refreshSlider();
    m_active->refreshSliderLabel();
}
