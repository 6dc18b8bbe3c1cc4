// SPDX-License-Identifier: AGPL-3.0-or-later
// Adding to the card's notes what is not typed: a picture, a recording, an idea box, a note
// from the note service, and rich comments made by add-on editors.
#include "NoteEditView.h"

#include "AddonComments.h"
#include "EditorAdding.h"
#include "NoteEditViewHost.h"

#include <cards/NoteCardView.h>
#include <widgets/FlatSegmentedControl.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/ViewController.h>

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <platform/foundation/NotificationCenter.h>

#include <QLoggingCategory>

namespace {

// The controls that make way for an add-on's editing page.
QList<QWidget *> pageHiddenControls(NoteEditView *v)
{
    return {v->paintButton(), v->tagButton(), v->imageButton(), v->audioButton(),
            v->moreButton(), v->questionButton(), v->reorderButton()};
}

} // namespace

// Ends the comment being typed before the picture is chosen, unlike addAudio. The work is
// deferred, so the editor and the anchor button are held by QPointer, and the card is looked up
// when the call runs: the picture goes to the card shown then.
void NoteEditView::addImage(QObject *sender)
{
    endNoteEditMode(true);
    QPointer<QWidget> anchor = EditorAdding::anchorButton(sender, m_moreSender, m_moreButton);
    QPointer<NoteEditView> self(this);
    DelayedCall::perform(this, QStringLiteral("addImage"), 0, [self, anchor] {
        if (self && self->noteEditor())
            self->noteEditor()->addImage(anchor);
    });
}

void NoteEditView::addAudio(QObject *sender)
{
    // A comment being typed stays open: the recording is added beside it.
    QPointer<QWidget> anchor = EditorAdding::anchorButton(sender, m_moreSender, m_moreButton);
    QPointer<NoteEditView> self(this);
    DelayedCall::perform(this, QStringLiteral("addAudio"), 200, [self, anchor] {
        if (self && self->noteEditor())
            self->noteEditor()->addAudio(anchor);
    });
}

// Creates the box beside the card's first note, opens it as a draft and then refreshes the card
// and the views of its topic. A missing card, note, topic or box ends the method silently, before
// anything is posted.
void NoteEditView::addIdeaBox()
{
    NoteCardView *card = noteEditor();
    QlBookNote *first = card && !card->notes().isEmpty() ? card->notes().first() : nullptr;
    if (!first)
        return;
    // The local shared pointer keeps the tool alive for both the topic lookup and the creation of
    // the box.
    const std::shared_ptr<QlModelTool> tool = m_services->modelTool();
    QlTopic *topic = tool->getTopicFromId(first->topicid());
    if (!topic)
        return;
    const QString bookmd5 =
        EditorAdding::ideaBoxBookMd5(m_services->displayMode(), m_services->readerMd5Real(),
                                     m_services->notebookPaneCurrBook(), topic->localbookmd5());
    QlBookNote *box = EditorAdding::addIdeaBox(first, bookmd5, tool.get(),
                                               QlUndoManager::sharedInstanceWithWindow(this));
    if (!box)
        return;
    post(QStringLiteral("OpenDraftMindMap"), {{QStringLiteral("note"), QVariant::fromValue(box)},
                                              {QStringLiteral("noteid"), box->noteid()},
                                              {QStringLiteral("topic"), topic->topicid()},
                                              {QStringLiteral("draft"), true}});
    card->refresh();
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic->topicid()},
                                                  {QStringLiteral("norefreshhighlights"), true}});
}

// One chooser shared by all editors, returned by reference so that it can be installed by
// assignment. While it is empty, addEvernote reports the service as not available.
NoteEditView::NoteServiceChooser &NoteEditView::noteServiceChooser()
{
    static NoteServiceChooser chooser;
    return chooser;
}

NoteEditView::NoteServiceImport &NoteEditView::noteServiceImport()
{
    static NoteServiceImport import;
    return import;
}

void NoteEditView::addEvernote(QObject *sender)
{
    Q_UNUSED(sender)
    NoteCardView *card = noteEditor();
    if (!card || card->notes().isEmpty())
        return;
    // The tests run left to right, so the chooser opens only when an import function is installed
    // too; otherwise the user could pick notes that nothing would import. The result is kept for
    // importNotesFromEvernote, which ignores selections while it is false.
    m_noteServiceChooserOpen = noteServiceChooser() && noteServiceImport() && noteServiceChooser()(this);
    if (!m_noteServiceChooserOpen)
        postHud(tr("Notes from the note service are not available"));
}

void NoteEditView::importNotesFromEvernote(const Notification &n)
{
    // Only the chooser this editor opened imports here (the notebook pane has its own).
    if (!m_noteServiceChooserOpen)
        return;
    // Cleared before the selection is examined, so one opening of the chooser leads to at most one
    // import, even if the selection is empty or the import cannot start.
    m_noteServiceChooserOpen = false;
    NoteCardView *card = noteEditor();
    // The target is the last note of the card shown now, which need not be the one that was shown
    // when the chooser opened.
    QlBookNote *last = card && !card->notes().isEmpty() ? card->notes().last() : nullptr;
    const QStringList guids = n.userInfo.value(QStringLiteral("notelist")).toStringList();
    if (!last || guids.isEmpty())
        return;
    // Passing this as the requester lets evernoteImportFinished recognise the answer to this
    // import. The wait display is posted only once the import has started, since no finish could
    // be expected to remove it otherwise.
    if (!noteServiceImport() || !noteServiceImport()(guids, last->topicid(), last->noteid(), this)) {
        postHud(tr("Notes from the note service are not available"));
        return;
    }
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(this)}});
}

void NoteEditView::evernoteImportFinished(const Notification &n)
{
    // Results of imports requested by other objects are ignored, so they neither stop this
    // editor's wait display nor raise its alert.
    if (n.userInfo.value(QStringLiteral("requester")).value<QObject *>() != this)
        return;
    post(QStringLiteral("StopWaitHUD"), {});
    // A notification without the importOK key reads as false and ends in the failure alert. On
    // success the topic is refreshed only if the card still has a note to name it.
    if (n.userInfo.value(QStringLiteral("importOK")).toBool()) {
        if (QlBookNote *last = noteEditor() && !noteEditor()->notes().isEmpty() ? noteEditor()->notes().last() : nullptr)
            post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), last->topicid()}});
        return;
    }
    runAlert({tr("Import failed"), tr("The notes could not be imported from the note service."),
              QString(), {tr("OK")}});
}

void NoteEditView::addExtension(const QString &tag)
{
    NoteCardView *card = noteEditor();
    if (!card || card->notes().isEmpty())
        return;
    editNoteSubIndexCommentTag(card->notes().last(), -1, tag);
}

void NoteEditView::editNoteSubIndexCommentTag(QlBookNote *note, int index, const QString &tag)
{
    if (tag.isEmpty() || !note)
        return;
    // Drawing is closed first because the add-on's page is about to take the place of the paint
    // container.
    if (m_paintActive)
        closeDraw();
    // The add-on may call back long after this method returns, when the editor or the card could
    // be gone, so both callbacks hold guarded pointers.
    QPointer<NoteEditView> self(this);
    QPointer<NoteCardView> card = noteEditor();
    const AddonComments::Opening opening = AddonComments::open(
        note, index, tag,
        [self] {
            if (self)
                self->closeHtmlCommentController();
        },
        [card](AddonComments::Saved saved) {
            // Only a card still on screen shows the change; a closed editor's card is gone.
            if (saved != AddonComments::Saved::Nothing && card && card->isVisible())
                card->refresh();
        },
        this);
    if (!opening.called)
        return;
    const QVariantMap returned = opening.returned.toMap();
    // If the add-on returned no map, or one without a view controller, the lookup and cast give
    // null and no page is shown.
    auto *page = qobject_cast<ViewController *>(
        returned.value(QStringLiteral("viewController")).value<QObject *>());
    if (!page)
        return;
    showHtmlCommentController(page);
}

// The cast relies on showHtmlCommentController, which stores a ViewController in this member.
ViewController *NoteEditView::htmlCommentController() const
{
    return static_cast<ViewController *>(m_htmlCommentController.data());
}

void NoteEditView::showHtmlCommentController(ViewController *page)
{
    // Takes an earlier page down first, so that its view does not stay in the frame behind the new
    // one.
    closeHtmlCommentController();
    m_htmlCommentController = page;
    QWidget *v = page->view();
    const QRect target = m_paintContainer->geometry();
    v->setParent(m_editFrameView);
    // The page starts one full height below its place and slides up. With a target at y 300 and
    // 200 high, it starts at y 500 and ends at 300. The show call is needed because setParent
    // hides a widget.
    v->setGeometry(target.translated(0, target.height()));
    v->show();
    v->raise();
    for (QWidget *w : pageHiddenControls(this))
        if (w)
            ViewAnimation::setAlpha(w, 0);
    m_doneButton->show();
    ViewAnimation::setAlpha(m_cardMode, 0);
    ViewAnimation::setAlpha(m_cardEditButton, 0);
    m_toolbarView->show();
    ViewAnimation::animateGeometry(v, target, 200);
}

// Returns true only when a page was taken down. done() uses that to decide whether drawing should
// resume, and closeNoteEditAction stops there instead of closing the whole editor.
bool NoteEditView::closeHtmlCommentController()
{
    ViewController *page = htmlCommentController();
    if (!page || !page->view() || !page->view()->window())
        return false;
    // Forgotten before the view is touched, so a second call arriving meanwhile finds no page and
    // returns false.
    m_htmlCommentController = nullptr;
    if (QWidget *v = page->view()) {
        v->hide();
        // Detached because a Qt parent deletes its children: the view must not be destroyed along
        // with the edit frame.
        v->setParent(nullptr);
    }
    for (QWidget *w : pageHiddenControls(this))
        if (w)
            ViewAnimation::setAlpha(w, 1);
    ViewAnimation::setAlpha(m_cardMode, 1);
    ViewAnimation::setAlpha(m_cardEditButton, 1);
    layoutSubviews();
    return true;
}
