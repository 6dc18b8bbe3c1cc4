// SPDX-License-Identifier: AGPL-3.0-or-later
// Text work in the popup note editor: adding text and titles on the card, the inline comment
// editor docked at the bottom of the panel and where it saves, and leaving review for editing.
#include "NoteEditView.h"

#include "EditorImages.h"
#include "InlineCommentEditor.h"
#include "NoteEditViewController.h"
#include "NoteEditViewHost.h"
#include "NotePopoverEditor.h"

#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatSegmentedControl.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <functional>

namespace {

// The rich comment page as the inline editor: an empty page for a new comment.
class InlineCommentPage final : public InlineCommentEditor
{
public:
    explicit InlineCommentPage(QWidget *parent) : m_page(new NoteEditViewController)
    {
        m_page->setEditText(QString());
        m_page->view()->setParent(parent);
        m_page->view()->setAccessibleName(NoteEditView::localized("Comment editor"));
    }
    ~InlineCommentPage() override { delete m_page; }
    QWidget *view() override { return m_page->view(); }
    NoteEditViewController *commentPage() override { return m_page; }
    bool dirty() const override { return m_fetched ? m_state.dirty : m_page->dirty(); }
    QString editText() const override { return m_fetched ? m_state.editText : m_page->editText(); }
    QString htmlPlainText() const override
    {
        return m_fetched ? m_state.htmlPlainText : m_page->htmlPlainText();
    }
    QSizeF htmlSize() const override { return m_fetched ? m_state.htmlSize : m_page->htmlSize(); }
    // The page reports its content after each change; closing asks it once more.
    void fetch(std::function<void()> done) override
    {
        m_page->fetchState([this, done = std::move(done)](const NoteEditViewController::State &s) {
            m_state = s;
            m_fetched = true;
            done();
        });
    }

private:
    QPointer<NoteEditViewController> m_page;
    NoteEditViewController::State m_state;
    bool m_fetched = false;
};

InlineCommentEditor::Factory &factory()
{
    static InlineCommentEditor::Factory f;
    return f;
}

} // namespace

void InlineCommentEditor::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::unique_ptr<InlineCommentEditor> InlineCommentEditor::create(QWidget *parent)
{
    if (factory())
        return factory()(parent);
    return std::make_unique<InlineCommentPage>(parent);
}

namespace {

// The title and comment starts wait a moment, so a tap that opened the editor ends first; a
// newer start replaces a pending one.
void rescheduleOnTimer(QTimer *&timer, QObject *owner, const std::function<void()> &action)
{
    if (!timer) {
        timer = new QTimer(owner);
        timer->setSingleShot(true);
    }
    timer->stop();
    timer->disconnect();
    QObject::connect(timer, &QTimer::timeout, owner, action);
    timer->start(10);
}

} // namespace

void NoteEditView::addText()
{
    if (!m_services->isNoteEditable(nullptr))
        return;
    m_autoCloseMode = true;
    rescheduleOnTimer(m_timer, this, [this] {
        if (m_noteEditor)
            m_noteEditor->addText();
    });
}

void NoteEditView::addTitle()
{
    if (!m_services->isNoteEditable(nullptr))
        return;
    rescheduleOnTimer(m_timer, this, [this] {
        if (m_noteEditor)
            m_noteEditor->editNoteTitle();
    });
}

void NoteEditView::addTextAction()
{
    if (!m_commentController) {
        DelayedCall::perform(this, QStringLiteral("delayAddText"), 0, [this] {
            if (m_noteEditor)
                m_noteEditor->addText();
        });
        return;
    }
    m_doneButtonClicked = true;
    endNoteEditMode(true);
}

bool NoteEditView::writing() const
{
    return m_commentController || (m_noteEditor && m_noteEditor->editingTextView());
}

bool NoteEditView::startNoteEditMode()
{
    if (m_commentController)
        return true;
    return startNoteEditMode(m_noteEditor ? m_noteEditor->lastNote() : nullptr, -1);
}

bool NoteEditView::startNoteEditMode(QlBookNote *note, int index)
{
    if (!note || note->noteid().isEmpty())
        return false;
    const QVariantList comments = note->notes();
    const QVariantMap comment = index >= 0 && index < comments.size() ? comments.at(index).toMap()
                                                                      : QVariantMap();
    const QString kind = comment.value(QStringLiteral("type")).toString();
    // A rich comment with pictures or sounds of its own is not the rich text editor's: saving
    // it there would drop them.
    if (kind == QLatin1String("HtmlNote") && !comment.value(QStringLiteral("medialst")).toList().isEmpty())
        return false;
    const bool existing = kind == QLatin1String("TextNote") || kind == QLatin1String("HtmlNote");
    if (!existing)
        index = -1;
    if (m_commentController) {
        if (m_inlineTargetNoteId == note->noteid() && m_inlineTargetIndex == index)
            return true;
        endNoteEditMode(true); // the edit open before is kept
    }
    std::unique_ptr<InlineCommentEditor> editor = InlineCommentEditor::create(m_editFrameView);
    if (!editor) {
        postHud(localized("InlineEditorNotAvailable"));
        return false;
    }
    // The edit saves into this note and comment, whatever another editor targets later.
    m_inlineTargetNoteId = note->noteid();
    m_inlineTargetIndex = index;
    m_commentController = std::move(editor);
    if (NoteEditViewController *page = m_commentController->commentPage(); page && existing) {
        // The shared comment editor loads the comment into our page (lent to it for this
        // call only) as it would into its popover, and points itself at that comment.
        NotePopoverEditor *shared = NotePopoverEditor::sharedInstance();
        shared->setTextEditController(page);
        shared->noteHighlightViewTargetPopoverRectIndex(note, this, this, rect(), index);
        shared->setTextEditController(nullptr);
    }
    targetPopoverEditor(note, m_inlineTargetIndex);

    QWidget *view = m_commentController->view();
    const QRectF E(m_editFrameView->rect());
    view->setParent(m_editFrameView);
    view->setGeometry(QRectF(0, E.height() - 90, E.width(), 50).toRect());
    Autoresize::setMask(view, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleTopMargin);
    view->show();
    view->raise();
    const bool full = UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_fulledit"));
    const double h = full ? E.height() - 44 : 300;
    ViewAnimation::animateGeometry(view, QRectF(0, E.height() - 40 - h, E.width(), h).toRect(), 250);

    // The inline editor takes the typing; the card shows where the comment goes.
    // The comment button is how the edit ends (besides Ctrl+Enter), so it shows while open.
    m_commentButton->setTitle(localized("Done"));
    setButtonLook(m_commentButton, QString());
    m_commentButton->show();
    m_commentButton->raise();
    m_moreButton->hide();
    m_zoomEditButton->show();
    m_titleSwitch->hide();
    m_titleSwitch->setChecked(false);
    m_titleSwitchLabel->hide();
    for (Button *b : {m_paintButton, m_tagButton, m_reorderButton, m_imageButton, m_audioButton})
        if (b)
            b->hide();
    if (m_noteEditor)
        m_noteEditor->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    postHud(localized("PressCmdEnter"));
    auto *stop = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), view);
    stop->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stop, &QShortcut::activated, this, [this] { endNoteEditMode(true); });
    view->setFocus();
    return true;
}

void NoteEditView::endNoteEditMode(bool save)
{
    if (m_noteEditor)
        m_noteEditor->resignTextView();
    if (m_paintActive)
        commitDrawingLater();
    if (!m_commentController)
        return;

    if (m_noteEditor)
        m_noteEditor->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_commentButton->setTitle(QString());
    setButtonLook(m_commentButton, QStringLiteral("comment"));
    m_commentButton->hide();
    std::shared_ptr<InlineCommentEditor> old(std::move(m_commentController));
    const QString targetId = m_inlineTargetNoteId;
    const int targetIndex = m_inlineTargetIndex;
    m_inlineTargetNoteId.clear();
    m_inlineTargetIndex = -1;
    if (save) {
        // The page is asked for its last typing first; the save follows its answer.
        QPointer<NoteEditView> self(this);
        old->fetch([self, old, targetId, targetIndex] {
            if (self)
                self->saveInlineText(*old, targetId, targetIndex);
        });
    }
    setToolbarButtonVisible(m_moreButton, studyMode() != 3);
    m_zoomEditButton->hide();
    m_titleSwitch->hide();
    m_titleSwitchLabel->hide();

    // The view fades and goes 0.4 s later, with the editor that owns it.
    ViewAnimation::animateAlpha(old->view(), 0, 250);
    QTimer::singleShot(400, this, [old] { old->view()->hide(); });

    const int S = studyMode();
    setToolbarButtonVisible(m_paintButton, S != 3);
    QlBookNote *last = m_noteEditor ? m_noteEditor->lastNote() : nullptr;
    const bool editable = last && m_services->isNoteEditable(last) && S != 3;
    setToolbarButtonVisible(m_tagButton, editable);
    if (m_reorderButton) {
        setToolbarButtonVisible(m_reorderButton, editable);
        m_reorderButton->setEnabled(last && !last->notes().isEmpty());
    }
    setToolbarButtonVisible(m_imageButton, S != 3);
    setToolbarButtonVisible(m_audioButton, S != 3);
}

void NoteEditView::saveInlineText(InlineCommentEditor &editor, const QString &noteid, int index)
{
    const QString content = editor.editText();
    if (editor.dirty()) {
        // Only into the note and comment the edit was opened for: the shared comment editor
        // may have moved on to another note meanwhile.
        QlBookNote *note =
            noteid.isEmpty() ? nullptr : m_services->modelTool()->getNoteFromId(noteid);
        if (!note) {
            postHud(localized("NoteVanished"));
        } else {
            targetPopoverEditor(note, index);
            QVariantMap info{{QStringLiteral("noteid"), noteid}, {QStringLiteral("index"), index}};
            const QString plain = editor.htmlPlainText();
            if (!plain.isNull()) {
                info.insert(QStringLiteral("text"), plain);
                info.insert(QStringLiteral("html"), content);
                info.insert(QStringLiteral("size"), editor.htmlSize());
            } else {
                info.insert(QStringLiteral("text"), content);
            }
            post(QStringLiteral("SaveTextNote"), info);
        }
    }
    if (!content.isEmpty())
        UserDefaults::standardUserDefaults()->setBoolForKey(false, QStringLiteral("quillon_lasttitlefirst"));
}

void NoteEditView::targetPopoverEditor(QlBookNote *note, int index)
{
    NotePopoverEditor *editor = NotePopoverEditor::sharedInstance();
    editor->setNote(note);
    editor->setPopoverEditNoteId(note->noteid());
    editor->setCurrentNoteLinkIndex(index);
    editor->setView(this);
    editor->setTarget(this);
}

namespace {

QRect anchorRect(QWidget *anchor, QWidget *fallback)
{
    QWidget *w = anchor ? anchor : fallback;
    return QRect(QPoint(0, 0), w->size());
}

} // namespace

bool NoteEditView::addPictureComment(QlBookNote *note, int index, QWidget *anchor)
{
    if (!note)
        return false;
    QWidget *view = anchor ? anchor : this;
    NotePopoverEditor::sharedInstance()->imageHighlightViewTargetPopoverRectIndexFromCamera(
        note, view, this, anchorRect(anchor, this), index, false);
    return true;
}

bool NoteEditView::recordAudioComment(QlBookNote *note, int index, QWidget *anchor)
{
    if (!note || !NotePopoverEditor::voiceRecorderAvailable())
        return false;
    QWidget *view = anchor ? anchor : this;
    NotePopoverEditor::sharedInstance()->audioHighlightViewTargetPopoverRectIndex(
        note, view, this, anchorRect(anchor, this), index);
    return true;
}

void NoteEditView::editModeAction()
{
    EditorNotesColumn *col = column();
    if (!col->reviewMode())
        return; // the question editor comes with the card modes
    QlBookNote *first = m_noteEditor && !m_noteEditor->notes().isEmpty()
                            ? m_noteEditor->notes().first()
                            : nullptr;
    const QString noteid = first ? first->noteid() : QString();
    const QString topicid = first ? first->topicid() : QString();
    const QVariant record = first ? QVariant::fromValue(first->objectId()) : QVariant();
    editMode();
    post(QStringLiteral("OpenBookDigestView"),
         {{QStringLiteral("noteid"), noteid},
          {QStringLiteral("topicid"), topicid},
          {QStringLiteral("noselect"), true},
          {QStringLiteral("NoteClick"), true},
          {QStringLiteral("forceUpdate"), true},
          {QStringLiteral("nodelay"), true}});
    // Paging cards during the review leaves the list where the review started; once it ends,
    // the list marks the card left open beside it.
    if (record.isValid())
        post(QStringLiteral("FocusNoteInDigestView"),
             {{QStringLiteral("note"), record}, {QStringLiteral("noteid"), noteid}});
}

void NoteEditView::editMode()
{
    EditorNotesColumn *col = column();
    QlBookNote *first = m_noteEditor && !m_noteEditor->notes().isEmpty()
                            ? m_noteEditor->notes().first()
                            : nullptr;
    // The deck's next review starts at the card the user leaves it on.
    if (first && !first->noteid().isEmpty())
        saveFlashcardsProgress(first->noteid());
    if (col->reviewMode() && first)
        saveReviewComment(first);
    m_services->notebookPaneEndReview();
    col->resortNoteInfoLst();
    col->setReviewMode(0);
    col->setReviewFromHome(false);
    if (m_studyDirty) {
        post(QStringLiteral("RepetitionDirty"));
        m_services->modelTool()->savedb();
        m_studyDirty = false;
    }
    showOutsideReview();
}

void NoteEditView::showOutsideReview()
{
    m_isQAMode = false;
    // A question cover left over a card would hide the note being edited and keep its Edit
    // button away; the cards either side are reached by paging, so theirs go too.
    for (FlashPageView *page : std::as_const(m_visiblePages))
        closeFlip(page);
    // A question hid the card modes; the card now shows as one opened from the deck's list,
    // in the mode it shows (a question showed its note: the document is not opened unasked).
    if (studyMode() == 3)
        m_cardMode->show();
    applyCardModeLook(false);
    refreshEditable();
    if (m_noteEditor)
        m_noteEditor->refresh();
    m_testResult->hide();
    updateTestResultStatus();
    // The card leaves the review's layout (margins, grade buttons) for the editor's own.
    layoutSubviews();
}
