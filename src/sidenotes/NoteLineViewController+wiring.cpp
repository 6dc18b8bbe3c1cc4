// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes controller's window as its inline input, popups and drops see it: one object
// answers their three host interfaces from the controller, its entries and the panes of the
// window. What a pane does not offer yet is answered as "not available" (nothing happens,
// false, none) rather than pretended.
#include "sidenotes/NoteLineViewController.h"

#include "sidenotes/FootNoteView.h"
#include "sidenotes/NoteLineInput.h"
#include "sidenotes/NoteLineListing.h"
#include "sidenotes/NoteLinePopups.h"
#include "sidenotes/NoteLineRecolour.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <editor/NotePopoverEditor.h>
#include <editor/NoteEditViewHost.h>
#include <cards/NoteCardView.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <model/QlBookNote.h>
#include <app/DocumentHooks.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/WebBrowsing.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderEpub.h>
#include <reader/ReaderServices.h>

class NoteLineViewController::WindowLink final : public NoteLineInputHost,
                                                 public NoteLinePopupsHost,
                                                 public NoteLineDropHost,
                                                 public NoteEditViewHost
{
public:
    explicit WindowLink(NoteLineViewController *c) : c(c) {}

    NoteLineViewController *c;

    // The column's window, also before its view was ever shown (a deck opens its cards with
    // the side notes never loaded); else the window its view is in.
    QObject *window() const
    {
        if (QlWindow *w = CheckNotify::windowOfObject(c))
            return w;
        return c->isViewLoaded() ? c->view()->window() : nullptr;
    }
    QlStudyBoard *board() const
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        const QObject *w = window();
        return app && w ? app->zizidozevuController(w) : nullptr;
    }
    QlDocumentPane *documentPane() const
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        const QObject *w = window();
        UIKitBridgeAppDelegate *scene = app && w ? app->sceneDelegateFromWindow(w) : nullptr;
        return scene ? scene->readerController() : nullptr;
    }
    NoteLineEntry *entryOf(QWidget *view) const
    {
        const QString key = c->keyOfView(view);
        return key.isEmpty() ? nullptr : &c->m_entries[key];
    }

    // ----- Shared by the three -----
    QWidget *notelineView() const override { return c->notelineView(); }
    QObject *notifyObject() const override { return c; }
    bool belongsToWindow(const Notification &n) const override { return c->mine(n); }
    QlBookNote *noteOfView(QWidget *view) const override
    {
        const NoteLineEntry *e = entryOf(view);
        return e ? e->note : nullptr;
    }

    // ----- Inline input -----
    void setViewFocus(QWidget *view, bool focus) override
    {
        if (NoteLineEntry *e = entryOf(view)) {
            e->focus = focus;
            c->applyPlacement();
        }
    }
    double noteFrameHeight(QWidget *view) const override
    {
        const NoteLineEntry *e = entryOf(view);
        return e ? std::max(0.0, e->originHeight - 10) : 0;
    }
    void refillView(QWidget *view) override
    {
        NoteLineEntry *e = entryOf(view);
        if (!e)
            return;
        NoteLineEntryViews *views = NoteLineViewController::entryViews();
        views->clearResource(view);
        views->fillResource(view);
        e->originHeight = views->originHeight(view);
        c->m_list->reloadHeights();
        c->applyPlacement();
    }
    void isolateView(QWidget *view, double y) override
    {
        NoteLineEntry *kept = entryOf(view);
        if (!kept)
            return;
        const QString key = kept->key;
        for (auto it = c->m_entries.begin(); it != c->m_entries.end();) {
            if (it.key() != key) {
                c->dropView(*it);
                it = c->m_entries.erase(it);
            } else {
                ++it;
            }
        }
        NoteLineEntry &e = c->m_entries[key];
        // The card hangs right at its strip, at the height the input asks for.
        e.anchor = y;
        e.top = y;
        e.yoff = 0;
        e.height = e.originHeight;
        e.inRange = true;
        c->m_list->reloadHeights();
        c->applyPlacement();
    }
    bool isNoteEditable(QlBookNote *note) const override
    {
        BookViewController *reader = c->reader();
        if (!reader)
            return false;
        return reader->isNoteEditable(note ? note->noteid() : QString());
    }
    // The cloud user's name when someone else wrote the note.
    QString authorOfEdit(QlBookNote *note) const override
    {
        return note ? BookViewController::authorOfEdit(note->author()) : QString();
    }
    QString currTopicId() const override
    {
        QlStudyBoard *b = board();
        return b ? b->currTopic() : QString();
    }
    // The deck a review's progress is kept for.
    QString notebookPaneCurrTopic() const override { return currTopicId(); }
    void notebookPaneEndReview() override
    {
        if (QlStudyBoard *b = board())
            b->notebookPaneEndReview();
    }
    bool removeNullNote() override
    {
        BookViewController *reader = c->reader();
        return reader && reader->removeNullNote();
    }
    void clearFocusNote() override
    {
        if (BookViewController *reader = c->reader())
            reader->setFocusNote(QString(), false);
    }
    void refreshNotelineAsync(double delaySeconds) override
    {
        QPointer<BookViewController> reader = c->reader();
        DelayedCall::perform(c, QStringLiteral("refreshNoteline"), int(delaySeconds * 1000),
                             [reader] {
                                 if (reader)
                                     reader->refreshNoteline();
                             });
    }
    bool lockToolBar() const override
    {
        QlStudyBoard *b = board();
        return b && b->lockToolBar();
    }
    bool narrowNoteTaking() const override
    {
        QlStudyBoard *b = board();
        return b && b->studyMode() == 1 && b->view() && b->view()->width() < 640;
    }
    void setNotebookPaneEditingNote(QlBookNote *note) override
    {
        if (c->isViewLoaded())
            NoteLineListing::setNotebookPaneEditingNote(c->view(), note);
    }
    void closePopupEditor() override
    {
        if (c->m_popups)
            c->m_popups->cancelEditNote(nullptr);
    }
    void updateNotesButtonHidden() override { c->updateNotesButtonHidden(); }
    void setReviewingNote(QlBookNote *note) override
    {
        if (QlStudyBoard *b = board())
            b->setReviewingNote(note ? note->noteid() : QString());
    }
    // The shared comment editor's recorder (it says so when no recording device is there).
    void recordAudioComment(QlBookNote *note, const QRect &anchor) override
    {
        NotePopoverEditor::sharedInstance()->audioHighlightViewTargetPopoverRectIndex(
            note, c->notelineView(), c, anchor, -1);
    }
    ViewController *suggestionController() const override
    {
        QlDocumentPane *pane = documentPane();
        return pane ? qobject_cast<ViewController *>(pane->suggestionController()) : nullptr;
    }

    // ----- Popups -----
    // The document pane offers only a toggle of its bars: they stay as they are.
    void showBars() override {}
    void endInlineInput() override { c->endFootNoteEditing(); }
    void closeHighlightEdit() override {}
    void closeContextMenu() override {}
    void hideWidthButtons(bool hide) override { c->setWidthButtonsHidden(hide); }
    void restoreNotelineView() override {}  // the column's view never leaves its pane
    void tilePages() override
    {
        BookViewController *reader = c->reader();
        if (!reader)
            return;
        // Every document view of the pane: each one skipped its layout while the editor stood
        // over it.
        QList<BookViewController *> readers = ReaderHosts::pane(reader)->documentViews();
        if (readers.isEmpty())
            readers << reader;
        for (BookViewController *r : readers)
            if (r)
                r->tilePages();
        reader->refreshNoteline();
    }
    QWidget *noteViewForKey(const QString &key) const override { return c->cardWidget(key); }
    double arrowYOff(QWidget *view, const QWidget *popup) const override
    {
        const NoteLineEntry *e = entryOf(view);
        return e ? c->cardTopIn(*e, popup) : -1000;
    }
    QVariantMap linkForKey(const QString &key) const override
    {
        const NoteLineEntry *e = c->entry(key);
        return e ? e->link : QVariantMap();
    }
    bool epubPage(QString *pageFile, QString *resPath) const override
    {
        BookViewController *r = c->reader();
        if (!r || !r->isEpubOpen() || !r->epubDocument())
            return false;
        // The chapter on screen, without the place inside it a book may list with it.
        const QString page = r->epubDocument()->pageUrl(int(r->currPageIndex())).section(QLatin1Char('#'), 0, 0);
        if (page.isEmpty())
            return false;
        *pageFile = QFileInfo(page).fileName();
        *resPath = QFileInfo(page).absolutePath();
        return true;
    }
    QWidget *epubLinkPopupParent(QRectF *frame, double *notelineWidth, BookViewController **reader) const override
    {
        QWidget *host = c->boardView();
        if (!host || !c->reader())
            return nullptr;
        *frame = QRectF(host->rect());
        QWidget *pane = c->notelinePane();
        *notelineWidth = pane ? pane->width() : 0;
        *reader = c->reader();
        return host;
    }
    void ensureNoteInfoLst() override
    {
        if (c->m_noteInfoLst.isEmpty())
            c->listNotes();
    }
    NoteInfoList noteInfoLst() const override { return c->noteInfoLst(); }
    void clearNoteInfoLst() override { c->setNoteInfoLst({}); }
    QString searchFilter() const override { return c->searchFilter(); }
    int reviewMode() const override { return c->reviewMode(); }
    int studyMode() const override
    {
        QlStudyBoard *b = board();
        return b ? b->studyMode() : 0;
    }
    int contextIndex() const override
    {
        QlStudyBoard *b = board();
        return b ? b->contextIndex() : 0;
    }
    bool presentationDisplay() const override { return false; }
    bool studyBoardHidden() const override
    {
        QlStudyBoard *b = board();
        return !b || b->isViewHidden();
    }
    bool webDownloadShownUndocked() const override
    {
        // The browser of the column's window: floating or over the board, the editor closes it.
        const QWidget *v = c->view();
        return v && WebBrowsing::loaded().browserShownUndockedInWindow(v->window());
    }
    QString visibleFocusNoteId() const override { return {}; }
    QRectF editorFrame(bool hasNoteLine) const override
    {
        QWidget *host = c->boardView();
        if (!host)
            return {};
        if (!hasNoteLine) {
            QlDocumentPane *pane = documentPane();
            if (pane && pane->view() && host->isAncestorOf(pane->view()))
                return QRectF(pane->view()->mapTo(host, QPoint(0, 0)), pane->view()->size());
        }
        return QRectF(host->rect());
    }
    NoteEditView *makeEditor(const QRectF &frame, bool hasNoteLine, bool needsFlip) override
    {
        return c->createNoteEditView(frame, hasNoteLine, needsFlip);
    }
    void placeEditor(NoteEditView *editor, bool, bool hasNoteLine) override
    {
        QWidget *host = c->boardView();
        if (!editor || !host)
            return;
        editor->setParent(host);
        if (!hasNoteLine) {
            QlDocumentPane *pane = documentPane();
            if (pane && pane->view() && host->isAncestorOf(pane->view()))
                editor->lieOverDocumentPane(pane->view());
        }
        editor->show();
        editor->raise();
    }
    QRectF linkPopupFrame() const override
    {
        QWidget *pane = c->notelinePane();
        if (!pane)
            return {};
        const double h = std::min<double>(pane->height(), 360);
        return QRectF(0, pane->height() - h, pane->width(), h);
    }
    bool paneSwitchOpen() const override { return c->m_switchOpen; }
    void placeLinkPopup(LinkTextPopupView *popup) override
    {
        if (!popup || !c->notelinePane())
            return;
        popup->setParent(c->notelinePane());
        popup->show();
        popup->raise();
    }
    bool startDrawing(NoteEditView *editor) override
    {
        if (!editor)
            return false;
        editor->addPaint(nullptr);
        return editor->paintController();
    }

    // ----- The popup editor's window -----
    EditorNotesColumn *sideNotesColumn() override { return c; }
    int displayMode() const override
    {
        QlStudyBoard *b = board();
        return b ? b->displayMode() : 0;
    }
    QRectF studyBoardBounds() const override
    {
        QlStudyBoard *b = board();
        return b && b->view() ? QRectF(b->view()->rect()) : QRectF();
    }
    QWidget *studyBoardView() const override
    {
        QlStudyBoard *b = board();
        return b ? b->view() : nullptr;
    }
    QString readerMd5Real() const override
    {
        return c->reader() ? c->reader()->currBookMd5Real() : QString();
    }
    // The editor's speak command reads the notebook's cards through the board's notebook pane.
    bool speech(QObject *sender) override
    {
        QlStudyBoard *b = board();
        return b && b->speech(QVariant::fromValue(sender));
    }
    double documentPaneWidth() const override
    {
        QlDocumentPane *pane = documentPane();
        return pane && pane->view() ? pane->view()->width() : 0;
    }
    // Going back to the library is the shell's (it closes the notebook and picks the library
    // pane of the board's context); reopening keeps the board for the note opened next.
    bool goRoot(bool reopening) override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlStudyBoard *b = board();
        auto *w = qobject_cast<QlWindow *>(window());
        if (!app || !b || !w)
            return false;
        b->dismissPopover();
        app->goRootHome(reopening ? QVariant(1) : QVariant(), w);
        return true;
    }
    bool stopCards() override
    {
        QlStudyBoard *b = board();
        return b && b->stopCards();
    }
    void setContextIndex(int index) override
    {
        if (QlStudyBoard *b = board())
            b->setContextIndex(index);
    }
    bool cardHasNoteLine() const override
    {
        QlStudyBoard *b = board();
        return !b || b->cardHasNoteLine();
    }
    bool canToggleCardHasNoteLine() const override
    {
        QlStudyBoard *b = board();
        return b && b->canToggleCardHasNoteLine();
    }
    bool hasPopover() const override
    {
        QlStudyBoard *b = board();
        return b && b->hasPopover();
    }
    bool floatingPopoverContent() const override
    {
        QlStudyBoard *b = board();
        return b && b->floatingPopoverContent();
    }
    void dismissPopover() override
    {
        if (QlStudyBoard *b = board())
            b->dismissPopover();
    }
    void stopPlayVideoOrAudio() override
    {
        if (QlStudyBoard *b = board())
            b->stopPlayVideoOrAudio();
        else
            NoteEditViewHost::stopPlayVideoOrAudio();
    }
    // The board picks the pane that plays a clip (the card's own player among them); without
    // a board only the note's audio can play.
    bool playVideoOrAudio(QlBookNote *note) override
    {
        return NoteEditViewHost::playOnBoard(window(), note)
               || NoteEditViewHost::playVideoOrAudio(note);
    }
    QRectF rootViewBounds() const override
    {
        const auto *w = qobject_cast<const QWidget *>(window());
        return w ? QRectF(w->rect()) : QRectF();
    }
    QStringList notebookPaneTopicList() const override
    {
        QlStudyBoard *b = board();
        return b ? b->notebookPaneTopicList() : QStringList();
    }

    // ----- The card in its document -----
    // The card folds up to its bottom strip over the top of the document pane, which shows the
    // card's note in its document below; the pane must lie in the board the editor is laid in.
    QWidget *bookPaneView() const
    {
        QlDocumentPane *pane = documentPane();
        QWidget *host = c->boardView();
        QWidget *v = pane ? pane->view() : nullptr;
        return v && host && host->isAncestorOf(v) ? v : nullptr;
    }
    // The note a card shows in its document: a deck's card, the note it was made from.
    QlBookNote *cardDocumentNote(QlBookNote *card) const
    {
        std::shared_ptr<QlModelTool> tool = modelTool();
        QlBookNote *note = card;
        if (note && tool && note->flashcard() != 0 && !note->evernoteid().isEmpty())
            if (QlBookNote *source = tool->getNoteFromId(note->evernoteid()))
                note = source;
        return note && tool && !note->bookmd5().isEmpty() && tool->hasBook(note->bookmd5())
                   ? note
                   : nullptr;
    }
    // The pane shows the card's note at its place, opening its document when another (or
    // none) is open: a deck's review opens no document of its own. Outside a deck a note of
    // no document in the store can stand over the document already open; a deck's card of
    // no document would stand over some earlier card's document.
    bool bookViewAvailable(QlBookNote *card) const override
    {
        if (!bookPaneView())
            return false;
        if (cardDocumentNote(card))
            return true;
        return contextIndex() != 2 && c->reader() && !c->reader()->currBookMd5Real().isEmpty();
    }
    void openCardDocument(QlBookNote *card) override
    {
        QlBookNote *note = cardDocumentNote(card);
        BookViewController *reader = c->reader();
        auto *opening = dynamic_cast<QlDocumentPaneOpening *>(documentPane());
        if (!note || !opening || !bookPaneView()
            || (reader && QlDocIdentity::isEqualToMd5(note->bookmd5(), reader->currBookMd5Real())))
            return;
        // The document opens at the card's page with the notebook on the board (the deck), as
        // a note opened from another notebook does; the reader keeps the note's own notebook
        // as the one its notes show with, so the card's place is then found in it. The page
        // goes with the request: where the user last read the document stays as it was.
        const QString shown = notebookPaneCurrTopic();
        opening->goToItemAtPage(note->bookmd5(), shown.isEmpty() ? card->topicid() : shown,
                                note->noteid(), std::max(0, note->startpage().toInt()), nullptr);
    }
    void showCardTitle(QlBookNote *card) override
    {
        if (auto *opening = dynamic_cast<QlDocumentPaneOpening *>(documentPane()); opening && card)
            opening->showBoardTitle(card->topicid());
    }
    void showDocumentView(bool show) override
    {
        QWidget *v = bookPaneView();
        if (!v)
            return;
        if (show) {
            // A review over the notebook keeps the pane hidden; it shows for the card alone and
            // hides again when the card unfolds.
            if (v->isHidden()) {
                m_paneShownForBook = v;
                v->show();
            }
            if (NoteEditView *editor = c->noteEditView())
                editor->raise();
        } else if (m_paneShownForBook == v) {
            m_paneShownForBook = nullptr;
            v->hide();
        }
    }
    // The reader leaves out its page controls under the card (a pane that stays on screen
    // under it keeps them hidden there).
    void setDocumentPagesCovers(const QList<QWidget *> &covers) override
    {
        if (BookViewController *reader = c->reader())
            reader->setPageControlsCovers(covers);
    }
    double documentPaneOriginY() const override
    {
        QWidget *v = bookPaneView();
        NoteEditView *editor = c->noteEditView();
        QWidget *parent = editor && editor->parentWidget() ? editor->parentWidget() : c->boardView();
        return v && parent ? v->mapTo(parent, QPoint(0, 0)).y() : 0;
    }
    QPointer<QWidget> m_paneShownForBook;

    // ----- Drops -----
    bool notEditable() const override
    {
        BookViewController *reader = c->reader();
        ReaderStudyBoard *b = reader ? ReaderHosts::board(reader) : nullptr;
        return b && b->notEditable();
    }
    bool columnHidden() const override
    {
        return !c->notelinePane() || c->notelinePane()->isHidden();
    }
    QlDropTarget *popupEditorCheckDragging(const QVariantMap &info) override
    {
        NoteEditView *editor = c->noteEditView();
        return editor && editor->isVisible() ? editor->checkDragging(info) : nullptr;
    }
    QList<QlDropTarget *> dropNoteViews() const override
    {
        QList<QlDropTarget *> out;
        NoteLineEntryViews *views = NoteLineViewController::entryViews();
        for (const QString &key : std::as_const(c->m_placedKeys)) {
            QWidget *v = c->cardWidget(key);
            auto *foot = qobject_cast<FootNoteView *>(v);
            if (foot && foot->isVisible() && views->hasResource(v))
                out << foot;
        }
        return out;
    }
    QlBookNote *editingNote() const override
    {
        return c->m_input ? noteOfView(c->m_input->editingFootNoteView()) : nullptr;
    }
    QTextEdit *commentInputField() const override
    {
        return c->m_input && c->m_input->editingFootNoteView() ? c->m_input->commentInputField()
                                                               : nullptr;
    }
    // A page note on the page beside a point of the column (window coordinates): the reader
    // places it on the page at the point's height.
    QlBookNote *addPageNoteAt(const QPointF &windowPoint) override
    {
        BookViewController *reader = c->reader();
        QWidget *pages = reader && reader->isPdf() ? reader->pagingScrollView() : nullptr;
        if (!pages || !pages->window())
            return nullptr;
        const QPointF local = pages->mapFrom(pages->window(), windowPoint.toPoint());
        return reader->addBookmarkFromContentPointInitContent(reader->contentPoint(local), {});
    }
};

QlBookNote *NoteLineViewController::addPageNoteAt(QPointF windowPoint)
{
    return m_windowLink ? m_windowLink->addPageNoteAt(windowPoint) : nullptr;
}

void NoteLineViewController::makeWindowParts()
{
    m_windowLink = std::make_unique<WindowLink>(this);
    m_input = std::make_unique<NoteLineInput>(m_windowLink.get());
    m_popups = std::make_unique<NoteLinePopups>(m_windowLink.get());
    m_recolour = std::make_unique<NoteLineRecolour>(m_windowLink.get());

    NotificationCenter *center = NotificationCenter::defaultCenter();
    const auto on = [this, center](const char *name, std::function<void(const Notification &)> f) {
        center->addObserver(this, QString::fromLatin1(name), nullptr, std::move(f));
    };
    // Each handler checks the window itself.
    on("PopupEditNote", [this](const Notification &n) { m_popups->popupEditNote(n); });
    on("PopupLink", [this](const Notification &n) { m_popups->popupLink(n); });
    on("CancelEditNote", [this](const Notification &n) { m_popups->cancelEditNote(&n); });
    on("CancelPopupLink", [this](const Notification &n) { m_popups->cancelPopupLink(&n); });
    on("NoteEditCommand", [this](const Notification &n) { m_popups->noteEditCommand(n); });
    on("ChangeNoteColor", [this](const Notification &n) { m_recolour->changeNoteColor(n); });
    on("DismissPopover", [this](const Notification &n) { m_recolour->closePopover(&n); });
}

QWidget *NoteLineViewController::boardView() const
{
    QlStudyBoard *b = m_windowLink ? m_windowLink->board() : nullptr;
    if (b && b->view())
        return b->view();
    return m_notelinePane ? m_notelinePane->window() : nullptr;
}

QlDropTarget *NoteLineViewController::dropTarget() const
{
    return m_recolour.get();
}

void NoteLineViewController::installEditorHosts()
{
    // The popup editor asks for the services of its window (null: the active one); the
    // window's column answers with the column, its reader and its study board.
    NoteEditViewHost::setProvider([](const QObject *window) -> NoteEditViewHost * {
        const auto *widget = qobject_cast<const QWidget *>(window);
        if (!widget)
            widget = QApplication::activeWindow();
        NoteLineViewController *c = widget ? forView(widget) : nullptr;
        return c && c->m_windowLink ? c->m_windowLink.get() : nullptr;
    });
}

void NoteLineViewController::checkNewNoteEditing(QlBookNote *note)
{
    if (!note || !m_input)
        return;
    QString key = findFootNoteKey(note->noteid());
    if (key.isEmpty() && m_reader) {
        m_reader->refreshNoteline();
        key = findFootNoteKey(note->noteid());
    }
    if (QlStudyBoard *b = m_windowLink ? m_windowLink->board() : nullptr)
        b->dismissBookTips();
    // A note without a view on the column ends any input.
    m_input->setEditingFootNoteView(key.isEmpty() ? nullptr : cardWidget(key));
}

void NoteLineViewController::repostFloatingEditor()
{
    // A floating editor is built again in the new colours.
    NoteEditView *editor = noteEditView();
    if (!editor || editor->hasNoteLine() || !editor->noteEditor())
        return;
    const QList<QlBookNote *> notes = editor->noteEditor()->notes();
    if (notes.isEmpty())
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("PopupEditNote"), this,
        {{QStringLiteral("note"), QVariant::fromValue(notes.first())}});
}
