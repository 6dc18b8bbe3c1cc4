// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's card sides and card modes: the question and answer side of each
// review page, flipping between them with a short cross-dissolve, and showing the answer as
// the card, as a mini mind map or in the document below the folded editor.
#include "NoteEditView.h"
#include <platform/foundation/ProviderSlot.h>

#include "NoteEditViewHost.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <cards/NoteCardView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/WidgetAnchor.h>
#include <widgets/FlatSegmentedControl.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include <cmath>

namespace {

const QString kCardModeKey = QStringLiteral("quillon_reviewcardmode");

CardMiniMap::Maker &miniMapMaker()
{
    static CardMiniMap::Maker maker;
    return maker;
}

int storedCardMode()
{
    return int(UserDefaults::standardUserDefaults()->integerForKey(kCardModeKey));
}

void setTop(QWidget *w, double y)
{
    w->move(w->x(), int(std::lround(y)));
}

} // namespace

// ----- The mini map's registry -----

void CardMiniMap::setMaker(Maker maker)
{
    miniMapMaker() = std::move(maker);
}

PROVIDER_SLOT("CardMiniMap::setMaker", [] { return !miniMapMaker(); });

bool CardMiniMap::available()
{
    return bool(miniMapMaker());
}

std::unique_ptr<CardMiniMap> CardMiniMap::make(QWidget *parent)
{
    return miniMapMaker() ? miniMapMaker()(parent) : nullptr;
}

// ----- Set-up at construction -----

void NoteEditView::setupReview(bool needsFlip)
{
    connect(m_hardButton, &QAbstractButton::clicked, this, [this] { checkHard(); });
    connect(m_goodButton, &QAbstractButton::clicked, this, [this] { checkGood(); });
    connect(m_easyButton, &QAbstractButton::clicked, this, [this] { checkEasy(); });
    connect(m_cardMode, &FlatSegmentedControl::valueChanged, this, [this] { switchCardMode(); });
    connect(m_titleSwitch, &QCheckBox::clicked, this, [this] { titleSwitchChanged(); });
    m_cardModeShown = m_cardMode->selectedSegmentIndex();
    // The answer control only holds the state; the three buttons are what the user sees.
    ViewAnimation::setAlpha(m_testResult, 0);

    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("FlipFlashcard"), nullptr,
                        [this](const Notification &n) {
                            // Only ever turns a question into its answer.
                            if (CheckNotify::checkNotifyObject(this, &n) && studyQuestion())
                                flipWithAnimation(true);
                        });
    center->addObserver(this, QStringLiteral("QuestionSaved"), nullptr,
                        [this](const Notification &n) { questionSaved(&n); });
    // A focus request for the whole window (the review's Done, a search) reaches the card's
    // mini map too and would leave it highlighting another note than the card's; the card
    // focuses its own note again after it.
    center->addObserver(this, QStringLiteral("FocusNoteInDigestView"), nullptr,
                        [this](const Notification &n) {
                            if (!m_mindmapController || m_cardMode->selectedSegmentIndex() != 1
                                || !CheckNotify::checkNotifyObject(this, &n))
                                return;
                            QWidget *map = m_mindmapController->view();
                            auto *addressed = qobject_cast<QWidget *>(
                                n.userInfo.value(QStringLiteral("view")).value<QObject *>());
                            if (addressed && (addressed == map || !addressed->isAncestorOf(map)))
                                return;
                            QlBookNote *first = firstNote();
                            if (first
                                && n.userInfo.value(QStringLiteral("noteid")).toString()
                                       == first->noteid())
                                return;
                            updateCardMode();
                        });

    registerMenuCommands();
    if (m_inComment)
        DelayedCall::perform(this, QStringLiteral("refreshCommentCards"), 200, [this] {
            if (parentWidget() && column()->reviewMode() != 0)
                refreshCommentCards();
        });
    updateTestResultStatus();
    if (needsFlip)
        DelayedCall::perform(this, QStringLiteral("flip"), 200, [this] { flip(); });
    if (studyMode() == 3)
        switchCardMode();
}

// ----- Sides -----

FlashPageView *NoteEditView::currentPage() const
{
    return m_noteEditor ? qobject_cast<FlashPageView *>(m_noteEditor->parentWidget()) : nullptr;
}

void NoteEditView::createFlip(FlashPageView *page)
{
    if (!page)
        return;
    // The side flag: an empty view that is never seen and takes no clicks; shown means the
    // question side.
    auto *flip = new QWidget(page);
    flip->setObjectName(QStringLiteral("flipView"));
    flip->setAttribute(Qt::WA_TransparentForMouseEvents);
    const double s = page->devicePixelRatioF() > 0 ? page->devicePixelRatioF() : 1.0;
    const double h = std::floor(2 * std::floor((page->height() * s + 1) / 2) / s);
    flip->setGeometry(QRectF(flipMargin(), 0, page->width() - 2 * flipMargin(), h).toRect());
    flip->lower();
    flip->show();
    page->setFlipView(flip);
}

void NoteEditView::closeFlip(FlashPageView *page)
{
    if (!page || !page->flipView())
        return;
    delete page->flipView();
    page->setFlipView(nullptr);
}

bool NoteEditView::studyQuestion() const
{
    const FlashPageView *page = currentPage();
    return column()->reviewMode() != 0 && page && page->flipView() && !page->flipView()->isHidden();
}

bool NoteEditView::studyAnswer() const
{
    const FlashPageView *page = currentPage();
    return column()->reviewMode() != 0 && page && page->flipView() && page->flipView()->isHidden();
}

void NoteEditView::flip()
{
    FlashPageView *page = currentPage();
    QWidget *side = page ? page->flipView() : nullptr;
    const bool R = column()->reviewMode() != 0;
    if (side && side->isHidden()) {
        side->show();
        if (R) {
            m_testResult->hide();
            updateTestResultStatus();
            DelayedCall::cancel(this, QStringLiteral("playVideoOrAudio"));
            m_services->stopPlayVideoOrAudio();
        } else {
            refreshEditable();
        }
        if (isQAMode())
            refreshCardMode(true);
    } else {
        // A page without a side flag counts as showing its question.
        if (side)
            side->hide();
        if (R) {
            m_testResult->show();
            updateTestResultStatus();
            QlBookNote *last = lastNote();
            if (last && last->hasVideoOrAudio() && !m_services->speaking()) {
                const QString id = last->noteid();
                DelayedCall::perform(this, QStringLiteral("playVideoOrAudio"), 200, [this, id] {
                    QlBookNote *note = lastNote();
                    if (note && note->noteid() == id && studyAnswer())
                        m_services->playVideoOrAudio(note);
                });
            }
        } else {
            refreshEditable();
        }
        if (isQAMode())
            refreshCardMode(false);
    }
    if (m_noteEditor)
        m_noteEditor->refresh();
    if (QlBookNote *first = firstNote(); first && !first->noteid().isEmpty())
        post(QStringLiteral("DonateNoteShortcut"),
             {{QStringLiteral("noteid"), first->noteid()}, {QStringLiteral("openfrom"), R ? 5 : 4}});
}

void NoteEditView::flipWithAnimation(bool immediate)
{
    if (!m_services->speaking())
        post(QStringLiteral("StopPlayVideo"));
    const int mode = storedCardMode();
    const bool presentation = m_services->presentationDisplay();
    const QPalette before = m_editFrameView->palette();
    const bool hadFill = m_editFrameView->autoFillBackground();
    auto restore = [this, before, hadFill, mode, presentation] {
        if (mode == 1 && !presentation) {
            m_editFrameView->setPalette(before);
            m_editFrameView->setAutoFillBackground(hadFill);
        }
    };
    if (mode == 1 && !presentation) {
        QPalette p = before;
        p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Flashcard));
        m_editFrameView->setPalette(p);
        m_editFrameView->setAutoFillBackground(true);
    }
    if (immediate) {
        flip();
        restore();
        return;
    }
    // A cross-dissolve: the old look is grabbed, laid over the flipped view and faded out.
    QWidget *target = mode == 0 ? static_cast<QWidget *>(m_pagesView) : m_editFrameView;
    QWidget *parent = target->parentWidget();
    const QPixmap old = target->grab();
    flip();
    if (!parent || !isVisible()) {
        restore();
        return;
    }
    auto *cover = new QLabel(parent);
    cover->setObjectName(QStringLiteral("flipDissolve"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(old);
    cover->setGeometry(target->geometry());
    cover->raise();
    cover->show();
    QPointer<QLabel> guard(cover);
    ViewAnimation::animateAlpha(cover, 0, 200, [guard, restore] {
        restore();
        if (guard)
            guard->deleteLater();
    });
}

void NoteEditView::questionSide()
{
    const FlashPageView *page = currentPage();
    if (page && page->flipView() && !page->flipView()->isHidden())
        flip();
    else
        questionSaved();
}

void NoteEditView::questionSaved(const Notification *n)
{
    if (n && !CheckNotify::checkNotifyObject(this, n))
        return;
    FlashPageView *page = currentPage();
    if (!page)
        return;
    closeFlip(page);
    createFlip(page);
    refreshEditable();
}

// ----- Card modes -----

void NoteEditView::switchCardMode()
{
    innerSwitchCardMode();
    UserDefaults::standardUserDefaults()->setIntegerForKey(m_cardMode->selectedSegmentIndex(),
                                                           kCardModeKey);
}

void NoteEditView::refreshCardMode(bool hide)
{
    const int wanted = hide ? 0 : storedCardMode();
    // The control belongs to exercise mode only.
    m_cardMode->setHidden(hide || studyMode() != 3);
    if (m_cardMode->selectedSegmentIndex() != wanted) {
        m_cardMode->setSelectedSegmentIndex(wanted);
        innerSwitchCardMode();
    }
}

void NoteEditView::innerSwitchCardMode()
{
    if (htmlCommentController())
        closeHtmlCommentController();
    int segment = m_cardMode->selectedSegmentIndex();
    // The map and the document view come from panes above the editor; a mode without its
    // view is refused and the card stays a note.
    if ((segment == 1 && !CardMiniMap::available())
        || (segment == 2 && !m_services->bookViewAvailable(lastNote()))) {
        postHud(localized(segment == 1 ? "MindMapModeNotAvailable" : "BookModeNotAvailable"));
        segment = 0;
        m_cardMode->setSelectedSegmentIndex(0);
    }
    const bool R = column()->reviewMode() != 0;
    const double T = m_editFrameView->height();
    const double H = height();
    const double Y = m_services->documentPaneOriginY();
    const double P = m_pagesView->y();
    const double C = T - 60 - 96;
    const QList<Button *> answers{m_hardButton, m_goodButton, m_easyButton};
    returnAnswerButtons();
    if (segment == 2) {
        setTop(this, kCardStripHeight - H + Y);
        setTop(m_cardModeBack, H - kCardStripHeight);
        setTop(m_testResult, T - 60 + H - kCardStripHeight);
        for (Button *b : answers)
            setTop(b, P + C + 20 + H - kCardStripHeight);
        m_bookViewMode = true;
        m_pagesView->hide();
        m_services->openCardDocument(lastNote());
        m_services->showDocumentView(true);
        if (studyMode() == 3)
            post(QStringLiteral("RestoreBookPages"));
        DelayedCall::perform(this, QStringLiteral("delayOpenDigest"), 0, [this] { delayOpenDigest(); });
    } else {
        // The editor comes back down only from the folded Book position; otherwise it stays
        // where its opener put it.
        if (m_bookViewMode)
            setTop(this, Y);
        setTop(m_cardModeBack, 0);
        setTop(m_testResult, T - 60);
        for (Button *b : answers)
            setTop(b, P + C + 20);
        m_bookViewMode = false;
        m_pagesView->show();
        if (R) {
            m_services->showDocumentView(false);
            m_services->setDocumentPagesCovers({this});
        }
        if (studyMode() == 3)
            post(QStringLiteral("ClearBookPages"));
    }
    if (segment == 1) {
        if (!m_mindmapController) {
            m_mindmapController = CardMiniMap::make(m_editFrameView);
            if (QWidget *v = m_mindmapController ? m_mindmapController->view() : nullptr) {
                v->setParent(m_editFrameView);
                placeMiniMap();
                v->stackUnder(m_testResult);
                v->show();
            }
        }
        if (m_mindmapController) {
            m_mindmapController->setNote(lastNote());
            m_mindmapController->viewWillAppear();
        }
        DelayedCall::perform(this, QStringLiteral("updateCardMode"), 0, [this] { updateCardMode(); });
    } else {
        m_mindmapController.reset();
    }
    // Outside a review the flag and comment buttons stand on the card-mode bar.
    if (!R)
        for (Button *b : {m_flagButton, m_cardCommentButton})
            setTop(b, m_cardModeBack->y());
    m_cardModeShown = segment;
    placeAnswerButtons();
    // Folded, the card leaves the pages to the reader but for its answer buttons over them.
    if (segment == 2 && R)
        m_services->setDocumentPagesCovers({m_hardButton, m_goodButton, m_easyButton});
    showCardTitle();
    refreshEditable();
}

void NoteEditView::showCardTitle()
{
    // Only a review's bar names its card's notebook; a document opened for a card shown in Book
    // mode would otherwise leave the bar naming the notebook it was last read with.
    if (column()->reviewMode() == 0 || studyMode() != 3 || !m_noteEditor
        || m_noteEditor->notes().isEmpty())
        return;
    m_services->showCardTitle(m_noteEditor->notes().first());
}

QRect NoteEditView::frameOverDocumentPane(QRect pane) const
{
    if (m_bookViewMode)
        pane.moveTop(pane.y() + kCardStripHeight - pane.height());
    return pane;
}

void NoteEditView::followDocumentPane()
{
    if (!m_bookViewMode)
        return;
    setTop(this, kCardStripHeight - height() + m_services->documentPaneOriginY());
    // The strip, the review control and the answers held over the pane are placed from the
    // editor's frame.
    layoutSubviews();
}

namespace {

// The editor without its note line takes the document pane's place, and keeps it as the board
// lays the pane out again: a review shows the pane, and its card, across the whole board; once
// the review ends the pane goes back beside the deck list, and the editor with it (it stayed
// over the list). A card folded to its strip for Book keeps the strip at the pane's top. The
// pane hidden (the notebook alone), the editor goes with it and comes back when it shows.
class FollowPaneFrame final : public QObject
{
public:
    FollowPaneFrame(NoteEditView *editor, QWidget *pane)
        : QObject(editor), m_editor(editor), m_pane(pane)
    {
        pane->installEventFilter(this);
    }
    ~FollowPaneFrame() override
    {
        if (m_pane)
            m_pane->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the pane's own hiding counts: a minimised window or a hidden board hides the
        // editor with it already.
        if (watched == m_pane && m_editor && !event->spontaneous()) {
            if (event->type() == QEvent::Hide && m_pane->isHidden())
                m_editor->setDocumentPaneShown(false);
            else if (event->type() == QEvent::Show)
                m_editor->setDocumentPaneShown(true);
        }
        if (watched == m_pane && (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            && m_editor && m_editor->parentWidget()) {
            const QRect place =
                m_editor->frameOverDocumentPane(anchorRectIn(m_pane, m_editor->parentWidget()));
            if (!place.isNull() && place != m_editor->geometry()) {
                m_editor->setGeometry(place);
                // Its panel follows the new size through its resize mask; the card inside is
                // laid out once the panel has it.
                QMetaObject::invokeMethod(m_editor.data(), [editor = m_editor] {
                    if (editor)
                        editor->layoutSubviews();
                }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QPointer<NoteEditView> m_editor;
    QPointer<QWidget> m_pane;
};

} // namespace

void NoteEditView::lieOverDocumentPane(QWidget *pane)
{
    if (pane)
        new FollowPaneFrame(this, pane);
}

void NoteEditView::setDocumentPaneShown(bool shown)
{
    if (!shown) {
        if (isHidden())
            return;
        m_hiddenWithPane = true;
        hide();
        return;
    }
    if (!m_hiddenWithPane)
        return;
    m_hiddenWithPane = false;
    show();
    raise();
    followDocumentPane();
}

void NoteEditView::placeAnswerButtons()
{
    QWidget *holder = m_bookViewMode ? parentWidget() : nullptr;
    if (!holder || m_answersHolder)
        return;
    m_answersHolder = holder;
    m_answersOffset = m_editFrameView->mapTo(holder, QPoint());
    for (Button *b : {m_hardButton, m_goodButton, m_easyButton}) {
        const bool shown = !b->isHidden();
        const QRect frame = b->geometry().translated(m_answersOffset);
        b->setParent(holder);
        b->setGeometry(frame);
        b->setVisible(shown && isVisible());
        b->raise();
    }
}

void NoteEditView::returnAnswerButtons()
{
    if (!m_answersHolder)
        return;
    m_answersHolder = nullptr;
    for (Button *b : {m_hardButton, m_goodButton, m_easyButton}) {
        const bool shown = !b->isHidden();
        const QRect frame = b->geometry().translated(-m_answersOffset);
        b->setParent(m_editFrameView);
        b->setGeometry(frame);
        b->stackUnder(m_commentButton);
        b->setVisible(shown);
    }
}

void NoteEditView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_answersHolder)
        updateTestResultStatus();
    // The review's card lies over the document pane, unless folded to show its place there.
    if (column()->reviewMode() != 0 && !m_bookViewMode)
        m_services->setDocumentPagesCovers({this});
}

void NoteEditView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Held outside, the buttons would stay on screen over the pane with the editor gone.
    if (m_answersHolder)
        for (Button *b : {m_hardButton, m_goodButton, m_easyButton})
            b->hide();
    m_services->setDocumentPagesCovers({});
}

void NoteEditView::updateCardMode()
{
    if (m_cardMode->selectedSegmentIndex() != 1 || !m_mindmapController)
        return;
    QlBookNote *last = lastNote();
    if (m_mindmapController->note() != last) {
        m_mindmapController->setNote(last);
        m_mindmapController->viewWillAppear();
    }
    DelayedCall::perform(this, QStringLiteral("focusMiniMap"), 200, [this] {
        QlBookNote *first = firstNote();
        if (!first || !m_mindmapController)
            return;
        post(QStringLiteral("FocusNoteInDigestView"),
             {{QStringLiteral("note"), QVariant::fromValue(first->objectId())},
              {QStringLiteral("noteid"), first->noteid()},
              {QStringLiteral("view"), QVariant::fromValue<QObject *>(m_mindmapController->view())}});
    });
}

void NoteEditView::titleSwitchChanged()
{
    // Switch on: the first comment is the title.
    UserDefaults::standardUserDefaults()->setBoolForKey(!m_titleSwitch->isChecked(),
                                                        QStringLiteral("quillon_firstcommentnotastitle"));
}

bool NoteEditView::isSpeaking() const
{
    return m_services->speaking();
}
