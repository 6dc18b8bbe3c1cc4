// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's review test: the answer buttons with the next interval of each
// answer, recording an answer with the model tool's scheduler, the choice after the last card,
// and where the user stopped in a deck.
#include "NoteEditView.h"

#include "NoteEditViewHost.h"

#include <app/AppPrompts.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace {

// One dictionary under this key holds the stopping places of the decks. saveFlashcardsProgress
// reads it whole, changes its own entries and writes it back, so the other decks keep theirs.
const QString kProgressMap = QStringLiteral("quillon_flashcards_progressmap");
// The order is fixed: an answer's position here is also its segment index, the grade given to the
// scheduler and, as text, its key in the interval map.
const char *const kAnswerKeys[] = {"Hard", "Good", "Easy"};

QString numberText(double v)
{
    // As a number's description prints it: whole values without a decimal point.
    return QString::asprintf("%.16g", v);
}

} // namespace

// Card start times and elapsed times must both come from here. Mixing in the system clock while
// m_clock is set would give wrong study times.
QDateTime NoteEditView::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QlBookNote *NoteEditView::firstNote() const
{
    return m_noteEditor && !m_noteEditor->notes().isEmpty() ? m_noteEditor->notes().first()
                                                            : nullptr;
}

QlBookNote *NoteEditView::lastNote() const
{
    return m_noteEditor && !m_noteEditor->notes().isEmpty() ? m_noteEditor->lastNote() : nullptr;
}

// From one day up the label is in days, below that in hours: 3 gives "3d", 1.5 gives "1.5d" and
// 0.5 gives "12h".
QString NoteEditView::intervalLabel(double days)
{
    if (days >= 1)
        return numberText(days) + QLatin1Char('d');
    return numberText(days * 24) + QLatin1Char('h');
}

void NoteEditView::checkHard()
{
    answerWith(0);
}

void NoteEditView::checkGood()
{
    answerWith(1);
}

void NoteEditView::checkEasy()
{
    answerWith(2);
}

// The segment has to be selected first, because recordAnswer takes the grade from the control and
// gets no argument.
void NoteEditView::answerWith(int segment)
{
    m_testResult->setSelectedSegmentIndex(segment);
    updateTestResultStatus();
    recordAnswer();
}

void NoteEditView::updateTestResultStatus()
{
    const bool hidden = m_testResult->isHidden();
    const int selected = m_testResult->selectedSegmentIndex();
    const QList<Button *> buttons{m_hardButton, m_goodButton, m_easyButton};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->setHidden(hidden);
        buttons[i]->setSelected(selected == i);
    }
    // While the test is hidden the titles stay as they were and the scheduler is not asked for
    // intervals.
    if (hidden)
        return;
    QlBookNote *note = firstNote();
    // With no note, or one without an id, the map is empty and the buttons show the bare answer
    // words.
    const QVariantMap info = note && !note->noteid().isEmpty()
                                 ? m_services->modelTool()->getNoteTestInfo(note->noteid())
                                 : QVariantMap();
    for (int i = 0; i < 3; ++i) {
        QString title = localized(kAnswerKeys[i]);
        if (!info.isEmpty())
            title = QStringLiteral("%1 %2").arg(
                title, intervalLabel(info.value(QString::number(i)).toDouble()));
        buttons[i]->setTitle(title);
        // The name says what the button shows, its interval included.
        buttons[i]->setAccessibleName(title);
    }
}

// Files the selected grade twice: in the column's review states, which lastCardReached reads to
// find what is left to study, and with the scheduler, together with the time spent. Then it pages
// on or ends the round. A card without an id is not graded and does not page.
void NoteEditView::recordAnswer()
{
    QlBookNote *note = firstNote();
    const QString id = note ? note->noteid() : QString();
    if (id.isEmpty())
        return;
    updateTestResultStatus();
    // A review comment being typed reaches commentText when its view gives up the focus.
    if (QWidget *focus = QApplication::focusWidget();
        focus && m_reviewCommentView && m_reviewCommentView->isAncestorOf(focus))
        focus->clearFocus();

    const int segment = m_testResult->selectedSegmentIndex();
    QVariantMap state{{QStringLiteral("state"), segment}};
    if (!m_commentText.isEmpty())
        state.insert(QStringLiteral("comment"), m_commentText);
    if (!m_commentDrawing.isEmpty())
        state.insert(QStringLiteral("drawing"), m_commentDrawing);
    EditorNotesColumn *col = column();
    col->setReviewNoteState(id, state);

    // A start 2500 ms ago gives 2.5 seconds. A card with no valid start time, or a clock set back
    // meanwhile, counts as 0 rather than as a negative time.
    const double seconds =
        m_cardStartDate.isValid() ? qMax<qint64>(0, m_cardStartDate.msecsTo(now())) / 1000.0 : 0.0;
    // Only an answer the scheduler accepts marks the study data as changed. editMode looks at that
    // flag to decide whether to save the database.
    if (m_services->modelTool()->studyNoteEaseTimeIntervalCommentTextDrawing(
            id, segment, seconds, m_commentText, m_commentDrawing)) {
        post(QStringLiteral("RecalcDueCount"));
        m_studyDirty = true;
    }
    post(QStringLiteral("DonateNoteShortcut"),
         {{QStringLiteral("noteid"), id}, {QStringLiteral("openfrom"), col->reviewMode() ? 5 : 4}});

    // In a deck of five, indexes 0 to 3 page on and index 4 goes to the closing question.
    if (m_noteInfoIndex < m_noteInfoLst.size() - 1) {
        DelayedCall::perform(this, QStringLiteral("nextPage"), 0, [this] { nextPage(); });
        return;
    }
    lastCardReached();
}

int NoteEditView::runAlert(const AlertRequest &request)
{
    return AppPrompts::runAlertWith(m_prompts.get(), request);
}

int NoteEditView::runPrompt(const QString &message, const QStringList &buttons)
{
    AlertRequest request;
    request.message = message;
    request.buttons = buttons;
    return runAlert(request);
}

void NoteEditView::lastCardReached()
{
    EditorNotesColumn *col = column();
    // What is left to study again: the cards answered Hard and those not answered.
    NoteInfoList remaining = col->noteInfoLst();
    // Runs backwards so that a removal does not shift the entries still to be checked. Hard, Good,
    // unanswered, Easy leaves the first and third. An entry without a note has no state and stays.
    for (qsizetype i = remaining.size() - 1; i >= 0; --i) {
        QlBookNote *n = remaining.at(i).note;
        const QVariantMap state = n ? col->reviewNoteState(n->noteid()) : QVariantMap();
        if (state.contains(QStringLiteral("state"))
            && state.value(QStringLiteral("state")).toInt() != 0)
            remaining.removeAt(i);
    }

    AlertRequest request;
    request.message = localized("The last card reached");
    request.buttons = QStringList{localized("Done"), localized("Start Over")};
    // Appended last, so the indexes of the first two buttons do not depend on whether it is
    // offered.
    if (!remaining.isEmpty())
        request.buttons << localized("Study incorrect");
    const int answer = runAlert(request);

    auto restartAt = [this, col](const NoteInfoList &list) {
        // The states go first, so that the card paged to shows no old answer.
        col->clearReviewNoteStates();
        QlBookNote *first = list.isEmpty() ? nullptr : list.first().note;
        // An unchanged index after scrolling means no other card was paged to, so the block below
        // resets the current one by hand: selection, question cover, timer and comment.
        const int before = m_noteInfoIndex;
        if (first)
            scrollToNote(first->noteid());
        if (m_noteInfoIndex == before) {
            // Still on the same card (a deck of one): it starts again on its question.
            m_testResult->setSelectedSegmentIndex(-1);
            m_testResult->hide();
            if (FlashPageView *page = currentPage(); page && isQAMode()) {
                closeFlip(page);
                createFlip(page);
                refreshCardMode(true);
            }
            m_cardStartDate = now();
            m_commentText.clear();
            m_commentDrawing.clear();
            updateTestResultStatus();
            if (m_noteEditor)
                m_noteEditor->refresh();
        }
    };

    if (answer == 1) {
        restartAt(m_noteInfoLst);
    } else if (answer == 2 && !remaining.isEmpty()) {
        // The column's list is replaced too, since the next closing question works out its
        // remaining cards from that list.
        col->setNoteInfoLst(remaining);
        refreshNoteList(remaining);
        col->setDBDirtyInReview();
        restartAt(remaining);
    } else {
        // Done and any other result of the alert end the review, leaving the editor on the first
        // card.
        QlBookNote *first = m_noteInfoLst.isEmpty() ? nullptr : m_noteInfoLst.first().note;
        if (first)
            scrollToNote(first->noteid());
        // The ids are copied now, so the delayed calls below need no note pointer.
        QVariantMap info;
        if (first)
            info = {{QStringLiteral("note"), QVariant::fromValue(first->objectId())},
                    {QStringLiteral("noteid"), first->noteid()}};
        // The review may close this editor; the focus request goes out for its window.
        QPointer<QWidget> win = window();
        DelayedCall::perform(this, QStringLiteral("stopCards"), 200, [this, win, info] {
            // Without a board that ends reviews, the editor ends it by closing.
            if (!m_services->stopCards())
                closeNoteEdit();
            if (!win)
                return;
            // The window is the timer's context, so the request is dropped if the window goes
            // during the wait. It is posted about 400 ms after the answer: 200 ms before the
            // review ends and 200 ms after.
            QTimer::singleShot(200, win, [win, info] {
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("FocusNoteInDigestView"), win.data(), info);
            });
        });
    }
}

void NoteEditView::saveProgress()
{
    QlBookNote *note = firstNote();
    saveFlashcardsProgress(note ? note->noteid() : QString());
}

// With a filter on, the stop is stored under two keys, the topics alone and the topics with the
// filter, so the unfiltered deck's place moves as well. An empty note id leaves the stored places
// as they are.
void NoteEditView::saveFlashcardsProgress(const QString &noteid)
{
    const QString curr = m_services->notebookPaneCurrTopic();
    if (curr.isEmpty())
        return;
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // Keys are the compact JSON of {"topics", "filter"}: the same deck gives the same text.
    QVariantMap map = defaults->dictionaryForKey(kProgressMap);
    QStringList topics = m_services->notebookPaneTopicList();
    // Without a topic list, the deck is the current topic alone.
    if (topics.isEmpty())
        topics = QStringList{curr};
    const QVariantMap key{{QStringLiteral("topics"), topics}};
    if (!noteid.isEmpty())
        map.insert(QString::fromUtf8(compactJson(key)), noteid);
    const QString filter = column()->searchFilter();
    if (!filter.isEmpty() && !noteid.isEmpty()) {
        QVariantMap filtered = key;
        filtered.insert(QStringLiteral("filter"), filter);
        map.insert(QString::fromUtf8(compactJson(filtered)), noteid);
    }
    defaults->setObjectForKey(map, kProgressMap);
    defaults->synchronize();
}
