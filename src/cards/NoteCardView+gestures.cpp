// SPDX-License-Identifier: AGPL-3.0-or-later
// Pointer input on a card: the seven recognisers, which of them may begin (CardGestures), and
// what a tap, a double tap and a long press do on each kind of row: open a hot word, expand a
// review drawing, peek at a flashcard's masks or flip it, play a note's clip or audio, open a
// draft map, and offer the image menu.
#include "NoteCardView.h"

#include "CardGestures.h"
#include "CardRectCut.h"
#include "NoteCardCell.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/ClipVideoPlayer.h>
#include <widgets/PopupActionMenu.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QTextEdit>

namespace {

using CardGestures::Recognizer;

// Key under which a comment entry in a note's notes() list stores its kind.
const QString kGestureTypeKey = QStringLiteral("type");

// Both tests must hold: a "PaintNote" entry without a size is not counted as a picture. An empty
// map fails the first one, so callers may pass the default value they get for a row that is not a
// comment.
bool isImageCommentEntry(const QVariantMap &entry)
{
    return entry.value(kGestureTypeKey).toString() == QLatin1String("PaintNote") &&
           entry.contains(QStringLiteral("size"));
}

} // namespace

// Registers the recognisers with the viewport's router and keeps each in m_recognizers under its
// kind. They all go through add(), so none begins without the consent of gestureShouldBegin().
// Meant to run once per card: a second run would add another set to the router and put the
// observers in place twice.
void NoteCardView::setUpGestures()
{
    GestureRouter *router = GestureRouter::routerForView(viewport());
    auto add = [this, router](GestureRecognizer *r, Recognizer kind) {
        // The kind is captured because the class cannot tell the recognisers apart: three of them
        // are taps, two are pans and two are long presses.
        r->setShouldBegin([this, kind](GestureRecognizer *g) { return gestureShouldBegin(kind, g); });
        router->addGestureRecognizer(r);
        m_recognizers.insert(int(kind), r);
        return r;
    };
    auto *tap = new TapGestureRecognizer;
    add(tap, Recognizer::Tap);
    connect(tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleTapGesture(g->locationInView(viewport()));
    });
    auto *dtap = new TapGestureRecognizer;
    dtap->setNumberOfTapsRequired(2);
    add(dtap, Recognizer::DoubleTap);
    // Neither tap waits for the other: a single tap acts at once, a second makes a double.
    auto taps = [tap, dtap](GestureRecognizer *a, GestureRecognizer *b) {
        // Tested in both directions, so the answer is the same whichever of the two is asked.
        // Paired with any other recogniser, the result is false.
        return (a == tap && b == dtap) || (a == dtap && b == tap);
    };
    tap->setShouldRecognizeSimultaneously(taps);
    dtap->setShouldRecognizeSimultaneously(taps);
    connect(dtap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleDTapGesture();
    });
    auto *longPress = new LongPressGestureRecognizer;
    add(longPress, Recognizer::LongPress);
    connect(longPress, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        // Every state is passed on, unlike for the taps: the handler peeks when the press begins
        // and masks again when it ends or is cancelled.
        handleLongPress(g->state(), g->locationInView(viewport()));
    });
    auto *panCut = new PanGestureRecognizer;
    panCut->setMaximumNumberOfTouches(1);
    add(panCut, Recognizer::PanRectCut);
    connect(panCut, &GestureRecognizer::triggered, this, [this, panCut](GestureRecognizer *) {
        // startPoint() belongs to the pan class and not to the base class the signal hands over,
        // hence the captured pointer.
        handlePanRectCut(panCut->state(), panCut->startPoint(), panCut->locationInView(viewport()));
    });
    auto *createCut = new PanGestureRecognizer;
    createCut->setMaximumNumberOfTouches(1);
    add(createCut, Recognizer::CreateRectCut);
    // With the document pane taking only the pen for drawing, fingers do not cut.
    createCut->setShouldReceiveTouch([this](GestureRecognizer *, const GesturePointer &p) {
        // With pencil mode on, a pointer that reports touch type 2 gets through, one that reports
        // another type is refused, and one that reports no type at all is accepted. With pencil
        // mode off nothing is refused here.
        return !m_host->applePencilMode() || !p.hasTouchType() || p.touchType == 2;
    });
    connect(createCut, &GestureRecognizer::triggered, this, [this, createCut](GestureRecognizer *) {
        handleCreateRectCut(createCut->state(), createCut->startPoint(),
                            createCut->locationInView(viewport()));
    });
    auto *createCutLong = new LongPressGestureRecognizer;
    createCutLong->setEnabled(false); // kept for the arbitration; nothing turns it on
    add(createCutLong, Recognizer::CreateRectCutLong);
    connect(createCutLong, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        const QPointF at = g->locationInView(viewport());
        // A long press has no separate start point, so its current location serves as both ends of
        // the drag.
        handleCreateRectCut(g->state(), at, at);
    });
    auto *tapCut = new TapGestureRecognizer;
    add(tapCut, Recognizer::TapRectCut);
    connect(tapCut, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleTapRectCut(g->locationInView(viewport()));
    });

    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("TextViewEndDragging"), nullptr, [this](const Notification &n) {
            // The posted object decides: the card refreshes when it is a NoteTextView and ignores
            // the notification otherwise. It need not be a text view of this card.
            if (qobject_cast<NoteTextView *>(n.object))
                refresh();
        });
    observeVideoNotifications();
    // A scroll drag starting keeps the card in its scrolling state until it ends.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this,
            [this] { DelayedCall::cancel(this, QStringLiteral("delayCancelInScroll")); });
}

// Gives null for a kind that was not registered, which includes any call made before
// setUpGestures().
GestureRecognizer *NoteCardView::recognizer(CardGestures::Recognizer kind) const
{
    return m_recognizers.value(int(kind));
}

// Turns the live widgets into a plain CardGestures::Situation and lets CardGestures::shouldBegin()
// decide, so the rules themselves need no view.
bool NoteCardView::gestureShouldBegin(CardGestures::Recognizer kind, GestureRecognizer *g)
{
    // A pan has already moved by the time it asks to begin. What counts is the spot where it was
    // pressed, so the start point replaces the current location; otherwise a drag begun on a frame
    // handle could be judged by the place next to it.
    QPointF at = g->locationInView(viewport());
    if (auto *pan = qobject_cast<PanGestureRecognizer *>(g))
        at = pan->startPoint();
    return CardGestures::shouldBegin(kind, situationAt(at, kind));
}

// Collects what lies under p, which is in viewport coordinates throughout. Each target is brought
// into the same space as the point before the two are compared. Facts that need a cell, a note or
// an open cut keep their defaults when there is none.
CardGestures::Situation NoteCardView::situationAt(QPointF p, CardGestures::Recognizer kind)
{
    CardGestures::Situation s;
    s.reviewMode = isQAMode();
    s.painting = isPainting();
    s.rectcutMode = m_host->rectcutMode();
    s.editingCut = m_rectCut.has_value();
    // A menu can be current and yet hidden, so both are asked.
    s.menuShown = PopupActionMenu::currentMenu() && PopupActionMenu::currentMenu()->isVisible();
    s.tableEditing = isEditing();
    if (m_playerView && m_playerView->isVisible()) {
        // The controller's rectangle is relative to the player view, so it is moved by the
        // player's position before p is looked up in it.
        const QRectF audio = m_playerView->audioControllerRect().translated(m_playerView->pos());
        s.onPlayerAudio = audio.contains(p);
    }
    const TableIndex index = indexAt(p.toPoint());
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(index));
    QlBookNote *note = noteForSection(index.section);
    if (index.section >= 0) {
        // Header rectangles are in content coordinates. Taking off the scroll offset gives the
        // place on screen: a header at y 900 with the content scrolled by 850 is seen at y 50.
        const QRectF header = rectForHeader(index.section).translated(0, -contentOffset());
        s.onSectionHeader = header.height() > 0 && header.contains(p);
    }
    if (cell && note) {
        const QPointF inCell = cell->mapFrom(viewport(), p.toPoint());
        const int n = int(note->notes().size());
        s.hasCell = true;
        s.imageShown = !cell->paintDic.isEmpty();
        // Rows 0 and 1 come before the comments, which fill rows 2 to n + 1. With three comments
        // those are rows 2, 3 and 4, and row 5 is the add row. The same arithmetic returns in
        // handleTapGesture() and must change together with this.
        s.addRowOrLater = index.row >= n + 2;
        s.beforeAddRow = index.row < n + 2;
        s.imageComment = index.row >= 2 && index.row < n + 2 &&
                         isImageCommentEntry(note->notes().value(index.row - 2).toMap());
        s.onOpButton = cell->opButton()->isVisible() &&
                       cell->opButton()->geometry().contains(inCell.toPoint());
        // Holds for the whole cell: the point itself is not looked up in the text here.
        s.onHotText = cell->linkCell && cell->document;
        s.onAudioView = cell->audio && cell->contentRect().contains(inCell);
    }
    // These facts exist only while a cut is being edited. The cut's row may have no widget at the
    // moment, in which case they keep their defaults.
    if (m_rectCut) {
        if (kind == Recognizer::PanRectCut) {
            auto *cutCell = qobject_cast<NoteCardCell *>(widgetForRow(m_rectCut->row));
            // The pan has to start on the very row that owns the cut; a picture in another row
            // does not count.
            s.panRowShowsImage = cutCell && indexAt(p.toPoint()) == m_rectCut->row &&
                                 !cutCell->paintDic.isEmpty();
        }
        auto *cutCell = qobject_cast<NoteCardCell *>(widgetForRow(m_rectCut->row));
        if (cutCell && rectCutFrameRect()) {
            const QRectF frame = *rectCutFrameRect();
            // The frame is measured from the picture's corner, so the point goes from viewport to
            // cell to picture. With the cell at y 200 and the picture at (10, 30) in it, p = (60,
            // 280) becomes (60, 80) and then (50, 50). For a frame at (40, 40) the handle test
            // sees (10, 10).
            const QPointF inPicture =
                QPointF(cutCell->mapFrom(viewport(), p.toPoint())) - cutCell->pictureRect().topLeft();
            s.inFrame = frame.contains(inPicture);
            s.onFrameHandle = CardRectCut::handleRect(frame.size()).contains(inPicture - frame.topLeft());
        }
    }
    return s;
}

// ---- Taps ----

void NoteCardView::openLinkedNote(NoteCardCell *cell)
{
    // The destinations are tried in a fixed order: the popover's hot word, the draft map, and last
    // the note's address. Either of the first two returns, so one tap opens one thing.
    if (!cell || cell->link.isEmpty())
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    const std::shared_ptr<QlModelTool> tool = modelTool();
    // This can be null, either without a model tool or when the id finds no note. The popover then
    // does nothing, while the ordinary card skips the draft and deck cases and still posts the
    // address built from the raw link.
    QlBookNote *linked = tool ? tool->getNoteFromId(cell->link) : nullptr;
    if (m_popoverMode) {
        // The popover stays a popover: the linked note opens as its title's hot word.
        const QString title = linked ? linked->notetitle() : QString();
        if (title.isEmpty())
            return;
        center->postNotificationName(QStringLiteral("OpenHotword"), cell,
                                     {{QStringLiteral("string"), title},
                                      {QStringLiteral("hotWord"), 3},
                                      {QStringLiteral("pos"), QPointF(0, 0)}});
        return;
    }
    // The link stands unless the deck turns out to hold a card for the note.
    QString target = cell->link;
    if (linked && linked->draft() && m_host->studyMode() == 2) {
        center->postNotificationName(QStringLiteral("OpenDraftMindMap"), cell,
                                     {{QStringLiteral("note"), QVariant::fromValue(linked)},
                                      {QStringLiteral("noteid"), linked->noteid()},
                                      {QStringLiteral("topic"), linked->topicid()},
                                      {QStringLiteral("draft"), true}});
        return;
    }
    if (linked && !linked->flashcard() && m_host->contextIndex() == 2) {
        // In a deck a note's own card is what the user studies: open that one when the deck
        // has it; otherwise the review keeps its place to come back to.
        const QString deck = m_host->notebookPaneTopic();
        // tool needs no test of its own: linked is non-null only when there was a tool to fetch
        // it. Without a deck the lookup is skipped and the branch that keeps the review's place is
        // taken.
        QlBookNote *card = deck.isEmpty() ? nullptr : tool->getNoteByEvernoteIdTopicid(linked->noteid(), deck);
        if (card)
            target = card->noteid();
        else if (QlBookNote *first = m_notes.isEmpty() ? nullptr : m_notes.first(); first && first->flashcard())
            m_host->setReviewingNote(first);
    }
    center->postNotificationName(QStringLiteral("appCallFromUrl"), cell,
                                 {{QStringLiteral("url"), QStringLiteral("corvanelle3app://note/%1").arg(target)}});
}

// Returns true only when a hot word was found and posted; on false nothing has happened and the
// click is still free for another use. inCell is in the cell's own coordinates and is mapped to
// the window for the notification.
bool NoteCardView::openHotWordInText(const NoteCardCell *cell, QPointF inCell)
{
    // On a text the card edits a click edits; a text it does not edit (a review, a note that
    // may not change) opens its hot word as the outline does.
    if (!cell || (m_host->reviewMode() == 0 && cell->editable))
        return false;
    const std::optional<CardGestures::HotWord> word = hotWordInText(cell, inCell);
    if (!word)
        return false;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenHotword"), this,
        {{QStringLiteral("string"), word->string},
         {QStringLiteral("hotWord"), word->code},
         {QStringLiteral("pos"), QPointF(cell->mapTo(window(), inCell.toPoint()))}});
    return true;
}

// Finds the character under the point, has the host's marker list the hot words of the whole text,
// and returns the first range that covers that character. Without a marker or any text there are
// no hot words.
std::optional<CardGestures::HotWord> NoteCardView::hotWordInText(const NoteCardCell *cell,
                                                                QPointF inCell) const
{
    const NoteCardHost::HotWordMarker &marker = NoteCardHost::hotWordMarker();
    if (!marker || !cell || !cell->document || cell->document->isEmpty())
        return std::nullopt;
    // ExactHit gives -1 when the point is not on a glyph, so a tap on the blank space after a line
    // opens nothing. The layout counts from the content rectangle's corner, hence the subtraction.
    const int at = cell->document->documentLayout()->hitTest(inCell - cell->contentRect().topLeft(),
                                                             Qt::ExactHit);
    if (at < 0)
        return std::nullopt;
    // The plain text has one character for each document position, so the hit index and the
    // marker's locations can be compared directly.
    const QString text = cell->document->toPlainText();
    const QVariantList ranges =
        marker(this, AttributedString(text), true).value(QStringLiteral("rangeList")).toList();
    for (const QVariant &v : ranges) {
        const QVariantMap record = v.toMap();
        const QVariantMap range = record.value(QStringLiteral("range")).toMap();
        // A record without a location gets -1 and is passed over, and one without a length covers
        // nothing. The end is exclusive: location 4 with length 3 matches positions 4, 5 and 6,
        // but not 7.
        const int location = range.value(QStringLiteral("location"), -1).toInt();
        const int length = range.value(QStringLiteral("length")).toInt();
        if (location >= 0 && at >= location && at < location + length)
            return CardGestures::HotWord{record.value(QStringLiteral("hotWord")).toInt(),
                                         text.mid(location, length)};
    }
    return std::nullopt;
}

// The order of the cases sets their priority: review drawings, then hot words in a picture, then
// the review's peek or flip, and only then playing and the image menu. Moving one changes what
// wins when two apply to the same spot.
void NoteCardView::handleTapGesture(QPointF p)
{
    if (PopupActionMenu *current = PopupActionMenu::currentMenu())
        current->dismissAnimated(true);
    const TableIndex index = indexAt(p.toPoint());
    if (!isValid(index)) {
        // Below the rows a tap counts only in a review: it peeks or flips.
        if (m_host->reviewMode() != 0 && isQAMode())
            tapCard(viewport()->mapTo(this, p.toPoint()));
        return;
    }
    if (isReviewSection(index.section)) {
        // Only rows listed in the expand map react. A tap on any other row of a review section is
        // used up without effect.
        if (m_reviewSketchExpandMap.contains(index))
            toggleReviewSketch(index);
        return;
    }
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(index));
    if (cell) {
        const QRectF picture = cell->pictureRect();
        const QPointF inPicture = cell->mapFrom(viewport(), p.toPoint()) - picture.topLeft();
        // Looked up before the review branch below, so a hot word in a picture opens even while a
        // question is shown, instead of turning the card.
        const QVariantList ranges = cell->strokesDic.value(QStringLiteral("hotWordRanges")).toList();
        if (auto word = CardGestures::hotWordAt(ranges, picture.size(), inPicture)) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("OpenHotword"), this,
                {{QStringLiteral("string"), word->string},
                 {QStringLiteral("hotWord"), word->code},
                 {QStringLiteral("pos"), QPointF(viewport()->mapTo(window(), p.toPoint()))}});
            return;
        }
    }
    // In a review a tap peeks at the question or turns the card, unless it plays the clip under
    // it (or stops it), below.
    if (isQAMode() && !isClickingVideo(p)) {
        tapCard(viewport()->mapTo(this, p.toPoint()));
        return;
    }
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return;
    const QVariantList comments = note->notes();
    const int n = int(comments.size());
    // Stays empty for rows that are not comments, which makes the picture, draft and noteid tests
    // below come out false without further range checks.
    const QVariantMap entry = index.row >= 2 && index.row < n + 2
                                  ? comments.at(index.row - 2).toMap()
                                  : QVariantMap();
    const bool full = isNoteEditable(note) && (isImageCommentEntry(entry) || index.row == n + 2);
    bool menu = true;
    // Taken before the branches below, because they can start or remove the player. A tap that
    // stops a clip would otherwise look like one on a row that never had a player, and the menu
    // would open.
    const bool hadPlayer = m_playerView;
    if (index.row == 1) {
        if (!m_host->isSpeaking())
            playWithNote(note, note);
    } else if (index.row >= 2 && index.row < n + 2) {
        // Stays null when the comment names no other note or the id finds none. The draft
        // notification then carries an empty topic.
        QlBookNote *linked = nullptr;
        const QString id = entry.value(QStringLiteral("noteid")).toString();
        if (!id.isEmpty())
            linked = modelTool()->getNoteFromId(id);
        if (entry.value(QStringLiteral("draft")).toBool() && m_host->studyMode() == 2) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("OpenDraftMindMap"), this,
                {{QStringLiteral("note"), QVariant::fromValue(linked)},
                 {QStringLiteral("topic"), linked ? linked->topicid() : QString()},
                 {QStringLiteral("draft"), true}});
            menu = false;
        }
        if (!m_host->isSpeaking())
            playWithNote(linked, note);
    } else {
        removePlayer();
    }
    // A clip that plays, or just stopped, takes the tap: no menu over it.
    if (hadPlayer || m_playerView)
        menu = false;
    const QStringList actions = CardGestures::imageMenuActions(full, m_host->canRecognizeText());
    // The menu's actions run later and read the row from here, so it has to be set before the menu
    // is shown.
    m_tapIndexPath = index;
    // Text editing ends in whichever visible row has the focus, not just the tapped one, and also
    // when no menu follows.
    for (QWidget *w : visibleRowWidgets())
        if (auto *c = qobject_cast<NoteCardCell *>(w))
            if (NoteTextView *text = c->findChild<NoteTextView *>(); text && text->hasFocus())
                resignTextView();
    if (menu && !isPainting())
        showImageMenu(actions, p);
}

void NoteCardView::showImageMenu(const QStringList &actions, QPointF viewportPoint)
{
    static const QHash<QString, const char *> titles = {{QStringLiteral("editImage"), "Annotate"},
                                                        {QStringLiteral("copyImage"), "CopyHighlight"},
                                                        {QStringLiteral("ocrImage"), "Handwriting OCR"}};
    QList<PopupActionMenuItemPtr> items;
    for (const QString &action : actions) {
        // The menu lives in a host view that may outlast the card. The guarded pointer turns an
        // action chosen after the card is gone into a no-op.
        QPointer<NoteCardView> self(this);
        items << PopupActionMenuItem::itemWithTitleBlock(localized(titles.value(action)), [self, action] {
            if (!self)
                return;
            if (action == QLatin1String("editImage"))
                self->editImage();
            else if (action == QLatin1String("copyImage"))
                self->copyImage(self->m_tapIndexPath);
            else
                self->ocrImage(self->m_tapIndexPath);
        });
    }
    QWidget *host = m_host->menuView();
    if (!host)
        host = window();
    // At most one picture menu per card: the previous one is destroyed before the next is built.
    // Deleting null is harmless, so the first call needs no test.
    delete m_imageMenu.data();
    m_imageMenu = new PopupActionMenu(items);
    m_imageMenu->setAccessibleName(QStringLiteral("Picture menu"));
    // The host view need not be an ancestor of the viewport, so the point travels by way of global
    // coordinates. The anchor is a 10 by 10 square centred on it: a tap at (100, 200) gives one
    // from (95, 195) to (105, 205).
    const QPointF at = host->mapFromGlobal(viewport()->mapToGlobal(viewportPoint));
    m_imageMenu->showInView(host, QRectF(at - QPointF(5, 5), QSizeF(10, 10)), true);
}

PopupActionMenu *NoteCardView::imageMenu() const
{
    return m_imageMenu;
}

// Takes a point in the card's coordinates, not the viewport's, and does nothing unless a review is
// showing its question. A tap that tapPoint() accepts ends there; any other goes on to peepNext()
// and perhaps the flip.
void NoteCardView::tapCard(QPointF cardPoint)
{
    if (!isQAMode() || !isDisplayQuestion())
        return;
    // A reload still waiting would mask again whatever this tap uncovers.
    DelayedCall::cancel(this, QStringLiteral("reloadData"));
    const QPointF p = viewport()->mapFrom(this, cardPoint.toPoint());
    if (tapPoint(p))
        return;
    int delay = 0;
    // Three outcomes: if the first call fails, the flip is scheduled with no delay; if both
    // succeed, there is no flip; if only the first succeeds, the flip follows with a delay of 500,
    // which leaves time to see what was uncovered.
    if (peepNext(false)) {
        if (peepNext(true))
            return;
        delay = 500;
    }
    // The conditions are tested when the call fires, not when it is scheduled, since by then the
    // question may be gone or the host may have another card as its editor.
    DelayedCall::perform(this, QStringLiteral("flipFlashcard"), delay, [this] {
        if (m_popoverMode || !m_host->studyQuestion() || m_host->noteEditor() != this)
            return;
        m_host->flipFlashcard();
    });
}

// A peek that lasts as long as the press. Cancelled is treated like Ended, because otherwise an
// interrupted press would leave parts uncovered. States in between only hold back a pending
// reload.
void NoteCardView::handleLongPress(GestureRecognizer::State state, QPointF p)
{
    if (!isQAMode() || !isDisplayQuestion())
        return;
    DelayedCall::cancel(this, QStringLiteral("reloadData"));
    if (state == GestureRecognizer::State::Began) {
        tapPoint(p);
    } else if (state == GestureRecognizer::State::Ended ||
               state == GestureRecognizer::State::Cancelled) {
        // A reload masks every part again.
        m_peep.clear();
        reloadData();
    }
}

void NoteCardView::handleDTapGesture()
{
    if (m_popoverMode || isPainting())
        return;
    // The double click's first click opened the picture's menu: it has no place over the drawing.
    if (m_imageMenu)
        m_imageMenu->dismissAnimated(false);
    m_host->startCardDrawing();
}

// Refines the layout's hit with the position of the tap inside the glyph. p is in the text view's
// viewport coordinates, and a negative hit is returned unchanged.
int NoteCardView::checkTapCharIndex(QPointF p, QTextEdit *view)
{
    QAbstractTextDocumentLayout *layout = view->document()->documentLayout();
    // hitTest() works in document coordinates, so the scroll position is added: a tap at y 30 in a
    // text scrolled by 120 is looked up at y 150.
    const QPointF inDocument = p + QPointF(view->horizontalScrollBar()->value(),
                                           view->verticalScrollBar()->value());
    const int index = layout->hitTest(inDocument, Qt::FuzzyHit);
    if (index < 0)
        return index;
    // Where between this glyph's caret and the next one the tap lies.
    QTextCursor cursor(view->document());
    cursor.setPosition(index);
    // cursorRect() answers in viewport coordinates, so these rectangles are compared with p itself
    // and not with inDocument.
    const QRect left = view->cursorRect(cursor);
    // At the end of the text there is no next caret to measure against, and index + 1 would be out
    // of range.
    if (cursor.atEnd())
        return index;
    cursor.setPosition(index + 1);
    const QRect right = view->cursorRect(cursor);
    const double width = right.x() - left.x();
    // Carets at x 40 and 50 with a tap at 47 give 0.7. The width is zero or negative when the next
    // caret has wrapped to a new line, for example; the fraction is then 0, which also avoids the
    // division.
    const double fraction = width > 0 ? (p.x() - left.x()) / width : 0;
    return CardGestures::tapCharIndex(index, fraction);
}
