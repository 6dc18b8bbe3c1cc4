// SPDX-License-Identifier: AGPL-3.0-or-later
// Adding comments to the card's last note: text typed into the add row, pictures and
// recordings through the popover editor, MP3 files imported as audio comments.
#include "NoteCardView.h"

#include "NoteCardCell.h"

#include <db/QlModelTool.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QFile>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QHideEvent>
#include <QScrollBar>
#include <QTimer>

namespace {
// Holds the UTC time at which the user last answered No to the question editing prompt. The
// spelling is part of the stored key, so changing it would lose a date already saved.
const QString kQuestionPromptKey = QStringLiteral("quillon_lastquesitioneditingpromptdate");
} // namespace

// Works in two stages: the list is first moved to its top or bottom, then 300 ms later the target
// row is brought into view and opened for editing. Does nothing without a last note or when that
// note may not be edited.
void NoteCardView::addText()
{
    QlBookNote *note = lastNote();
    if (!note || !isNoteEditable(note))
        return;
    const int section = lastNoteSection();
    // The title takes the text only when it had the focus last, the study mode is 2 or lower and
    // the title row has a height. Otherwise the add row takes it.
    const bool titleFocus = m_host->lastTitleFocus() && m_host->studyMode() <= 2 &&
                            heightForRow({section, 0}) > 0;
    setContentOffset(titleFocus ? 0 : maximumContentOffset(), true);
    QPointer<NoteCardView> self(this);
    QTimer::singleShot(300, this, [self, titleFocus, section] {
        if (!self)
            return;
        // The note is fetched again because it may have changed or gone during the delay, and its
        // comment count decides the row number.
        QlBookNote *last = self->lastNote();
        if (!last)
            return;
        // Row 0 is the title, row 1 the excerpt and comments start at row 2, so the add row is the
        // count plus 2: with three comments it is row 5.
        const TableIndex target{section, titleFocus ? 0 : int(last->notes().size()) + 2};
        self->scrollToRow(target, ScrollPosition::None);
        self->beginEditingRow(target);
    });
}

// Returns how many files became comments. Files that cannot be opened or are empty are skipped
// without stopping the rest. Each file has its own undo step, while saving, redrawing and
// notifying happen once at the end.
int NoteCardView::importAudioFiles(const QStringList &paths)
{
    QlBookNote *note = lastNote();
    if (!note)
        return 0;
    auto tool = modelTool();
    int added = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            continue;
        // The key comes from the content, not the path, so two files with equal bytes share one
        // media key but still add two comments.
        const QString hash = strokesDataMD5(bytes);
        // Read again for each file, so the list includes the comment the previous file added. A
        // copy taken before the loop would overwrite it.
        QVariantList list = note->notes();
        tool->setMediaForHash(bytes, hash);
        list.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                                {QStringLiteral("audio"), hash},
                                {QStringLiteral("mp3"), true}});
        // Both the new comment and the changed note date fall inside the undo step; the media
        // bytes were stored before it.
        beginUndo(QStringLiteral("audioSubNote"), note);
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(QDateTime::currentDateTimeUtc());
        endUndo();
        tool->setTopicDirty(note->topicid());
        ++added;
    }
    if (added > 0) {
        tool->savedb();
        refresh();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
        emit noteChanged(note->noteid());
        // Comes last because a Yes switches the host to question editing, by which time the
        // comments are saved and shown.
        promptQuestionEditing();
    }
    return added;
}

// True only for a card outside popover mode, in context 2 with no review running, whose host's
// editor is not already editing the question, and when no No was given within the last day.
bool NoteCardView::shouldPromptQuestionEditing() const
{
    if (m_popoverMode || m_host->contextIndex() != 2 || m_host->reviewMode() != 0)
        return false;
    if (const NoteCardView *editorCard = m_host->noteEditor(); editorCard && editorCard->questionEditing())
        return false;
    const QDateTime last =
        UserDefaults::standardUserDefaults()->objectForKey(kQuestionPromptKey).toDateTime();
    // A date never stored is invalid and lets the prompt through. After a No at 10:00 the prompt
    // stays away until more than 86400 seconds have passed, just after 10:00 the next day.
    return !last.isValid() || last.secsTo(QDateTime::currentDateTimeUtc()) > 86400;
}

void NoteCardView::promptQuestionEditing()
{
    if (!shouldPromptQuestionEditing())
        return;
    // The answer is the position in the button list: 0 for Yes, 1 for No. Any other result changes
    // nothing, so the next import may ask again.
    const int answer = m_host->runPrompt(
        localized("Do you want to enter question editing view to select the newly added media into "
                  "the front of the card?"),
        {localized("YesButton"), localized("NoButton")});
    if (answer == 0) {
        // The key stays unset: the prompt may come again at the next import.
        m_host->editQuestion(const_cast<NoteCardView *>(m_host->noteEditor()), false);
    } else if (answer == 1) {
        UserDefaults::standardUserDefaults()->setObjectForKey(QDateTime::currentDateTimeUtc(),
                                                              kQuestionPromptKey);
    }
}

void NoteCardView::dismissPopover()
{
    if (QlUIPopoverController *popover = m_popover) {
        // Cleared before the dismissal, so that a dismissal callback for this popover no longer
        // matches m_popover and does not delete it a second time.
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(popover, false);
    }
}

QlUIPopoverController *NoteCardView::addAudio(QWidget *sender)
{
    resignTextView();
    dismissPopover();
    // The button may be destroyed while the menu is open. The guarded pointer then becomes null
    // and addAudioFromMicrophone uses the card as its anchor.
    QPointer<QWidget> anchor(sender);
    QlMenuCommands::registerCommand(this, QStringLiteral("addAudioFromMicrophone:"),
                                    [this, anchor](const QVariant &) { addAudioFromMicrophone(anchor); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addAudioFromFiles:"),
                                    [this](const QVariant &) { addAudioFromFiles(); });
    // Each selector must equal a name registered above, since the menu row refers to its command
    // by this card's object and that string.
    auto source = [this](const char *key, const char *selector) {
        return QVariantMap{{QStringLiteral("title"), localized(key)},
                           {QStringLiteral("object"), QlMenuCommands::object(this)},
                           {QStringLiteral("selector"), QString::fromLatin1(selector)}};
    };
    const QVariantList rows{source("Microphone", "addAudioFromMicrophone:"),
                            source("MP3 Files", "addAudioFromFiles:")};
    const QColor background = QlWidgetHost::shared()->defaultBackgroundColor();
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(60);
    menu->setCommandTable(rows);
    QWidget *menuView = menu->view();
    menuView->setAccessibleName(QStringLiteral("Audio source"));
    QPalette palette = menuView->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    menuView->setPalette(palette);
    menuView->setAutoFillBackground(true);
    QlUIPopoverController *popover = QlUIPopoverController::initWithContentViewController(menu, this);
    menu->setParent(popover);
    popover->setDelegate(this);
    popover->configureFlatPopoverWithBackgroundColor(background, 9);
    // The height follows the row height set above: two rows of 60 give 120.
    popover->setPopoverPreferContentSize(QSize(300, int(60 * rows.size())));
    m_popover = popover;
    // The menu belongs to the study board's view, as the card's other menus do; a card outside
    // a board shows it in its own window.
    QWidget *in = m_host->menuView();
    popover->presentPopoverFromAnchor(sender, in ? in : window(), PopoverArrow::Up | PopoverArrow::Down,
                                      true);
    return popover;
}

void NoteCardView::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    if (popover != m_popover)
        return;
    m_popover = nullptr;
    // Deleted later rather than at once, since the popover may still be running the code that made
    // this call.
    popover->deleteLater();
}

void NoteCardView::hideEvent(QHideEvent *event)
{
    // The card went (its page turned away, its editor closed): its menu would stand over
    // whatever came instead. A window merely minimised keeps it.
    if (!event->spontaneous())
        dismissPopover();
    VirtualTableView::hideEvent(event);
}

bool NoteCardView::addImageFromCamera(QWidget *sender)
{
    resignTextView();
    dismissPopover();
    QlBookNote *note = lastNote();
    return note && m_host->addCameraPictureComment(note, -1, sender ? sender : this);
}

void NoteCardView::addAudioFromFiles()
{
    resignTextView();
    dismissPopover();
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("Import MP3 Files"), FilePanelFolder::start(), tr("MP3 Files (*.mp3)"));
    FilePanelFolder::remember(paths);
    if (!paths.isEmpty())
        importAudioFiles(paths);
}

bool NoteCardView::addImage(QWidget *sender)
{
    resignTextView();
    dismissPopover();
    QlBookNote *note = lastNote();
    return note && m_host->addPictureComment(note, -1, sender ? sender : this);
}

// The menu is closed before recording starts. Returns false without a last note, or when the
// host's call does.
bool NoteCardView::addAudioFromMicrophone(QWidget *sender)
{
    resignTextView();
    dismissPopover();
    QlBookNote *note = lastNote();
    return note && m_host->recordAudioComment(note, -1, sender ? sender : this);
}
