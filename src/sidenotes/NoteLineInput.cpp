// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteLineInput.h"

#include <app/QlCoachTaskManager.h>
#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <editor/EditorImages.h>
#include <editor/NoteEditorServices.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>
#include <widgets/ButtonLooks.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/TextStyleKeys.h>

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString kRefreshAfterDBChange = QStringLiteral("RefreshAfterDBChange");
constexpr int kTitleLimit = 250;

// Linear mix with p as the share of f, applied to alpha as well as to the colours. With p = 0.5, a
// red of 1.0 over a red of 0.0 gives 0.5; p = 1 returns f and p = 0 returns b.
QColor blend(const QColor &f, const QColor &b, double p)
{
    return QColor::fromRgbF(float(f.redF() * p + b.redF() * (1 - p)),
                            float(f.greenF() * p + b.greenF() * (1 - p)),
                            float(f.blueF() * p + b.blueF() * (1 - p)),
                            float(f.alphaF() * p + b.alphaF() * (1 - p)));
}

// Shift+Return puts a soft line break (U+2028) into the document. Turning it into '\n' lets
// becomesTitle() recognise such text as more than one line and keep it as a comment.
QString typedText(const QTextDocument &document)
{
    QString text = document.toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// Decides whether deleteIfEmpty() may delete a note, so each field checked here protects content.
// A note with neither text nor picture survives as long as it has a title, a comment or a link.
bool noteIsEmpty(QlBookNote *note)
{
    return note->highlight_pic().isEmpty() && note->highlight_text().isEmpty() &&
           note->notes().isEmpty() && note->mindlinks().isEmpty() && note->notetitle().isEmpty();
}

// The column's own hashtag list, for windows without an input-suggestion controller: rows of
// 44 points; choosing one posts "InputSuggestion" as the shared controller does.
class SuggestionList final : public ViewController
{
public:
    SuggestionList(QObject *notifyObject, QObject *parent)
        : ViewController(parent), m_notifyObject(notifyObject)
    {
    }
    // Replaces the rows and remembers which input they are for. The preferred size grows with the
    // list: three tags ask for 200 × 132 points. m_list does not exist until loadView() has run,
    // so view() is called to force that before the rows are touched.
    void setSuggestions(const QStringList &list, QObject *target)
    {
        m_target = target;
        setPreferredContentSize(QSize(200, 44 * int(list.size())));
        if (!m_list)
            view();
        m_list->clear();
        for (const QString &s : list) {
            auto *item = new QListWidgetItem(s, m_list);
            item->setSizeHint(QSize(200, 43)); // the popover body is a little under 44 per row
        }
    }
    QListWidget *list() const { return m_list; }

protected:
    void loadView() override
    {
        auto *root = new QWidget;
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(12, 0, 0, 0);
        root->setAutoFillBackground(true);
        QPalette palette = root->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Base));
        root->setPalette(palette);
        m_list = new QListWidget(root);
        m_list->setAccessibleName(QStringLiteral("Hashtag suggestions"));
        m_list->setFrameShape(QFrame::NoFrame);
        // The input keeps the keyboard while a row is chosen.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(m_list);
        // The list does not edit the text itself. It sends the chosen tag together with the target
        // input, and NoteLineInput::inputSuggestion() does the insertion, so this list and a
        // shared controller go through the same path. Should the input be gone by then, m_target
        // is null and the receiver drops the message.
        QObject::connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("InputSuggestion"), m_notifyObject,
                {{QStringLiteral("text"), item->text()},
                 {QStringLiteral("userInfo"), QVariant::fromValue<QObject *>(m_target)}});
        });
        setView(root);
    }

private:
    QPointer<QObject> m_notifyObject;
    QPointer<QObject> m_target;
    QListWidget *m_list = nullptr;
};

// Return ends the line of input instead of breaking it.
class ReturnFilter final : public QObject
{
public:
    ReturnFilter(NoteLineInput *input, QObject *parent) : QObject(parent), m_input(input) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Shift+Return is left to the text edit, which breaks the line. Plain Return and the
            // keypad's Enter are consumed by returning true, so no newline reaches the text before
            // it is saved.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                m_input->returnPressed();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            m_input->textViewDidEndEditing();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    NoteLineInput *m_input;
};

// Keeps the input laid out when the column changes size.
class ResizeFilter final : public QObject
{
public:
    ResizeFilter(NoteLineInput *input, QObject *parent) : QObject(parent), m_input(input) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The new layout is deferred to a later turn of the event loop, since the filter runs
        // before the column itself has handled the resize. While nothing is being edited, a resize
        // needs no work here.
        if (event->type() == QEvent::Resize && m_input->editingFootNoteView())
            DelayedCall::perform(m_input, QStringLiteral("layoutAfterResize"), 0,
                                 [input = m_input] { input->refreshEditingFootNoteView(); });
        return QObject::eventFilter(watched, event);
    }

private:
    NoteLineInput *m_input;
};

} // namespace

NoteLineInputHost::~NoteLineInputHost() = default;

// Runs the comment input under one entry of the side-notes column. setEditingFootNoteView() is the
// centre: it saves what was typed for the previous entry, then builds the input for the next one
// or takes it away. Return, Done and cancel all end there. While typing, textViewDidChange()
// offers hashtags, and a chosen one comes back through the notification observed here. The
// observer accepts every sender, so inputSuggestion() itself filters by window.
NoteLineInput::NoteLineInput(NoteLineInputHost *host, QObject *parent)
    : QObject(parent), m_host(host)
{
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("InputSuggestion"), nullptr,
        [this](const Notification &n) { inputSuggestion(n); });
}

// The observer and the delayed calls go first, as their lambdas hold this object. Closing the
// suggestions and removing the views still call into m_host, so the host must outlive this object.
NoteLineInput::~NoteLineInput()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    closeSuggestions(false);
    removeInputViews();
}

// ----- Rules -----

QVariantMap NoteLineInput::commentEntry(const QString &text, const QString &html,
                                        const QByteArray &rtf, const QString &author)
{
    // Builds the stored form in steps, each needing the one before: text alone is a TextNote, html
    // makes it an HtmlNote, rtf is added only beside html, and the author only beside rtf. An
    // author passed with plain text is therefore not stored.
    QVariantMap entry{{QStringLiteral("text"), text}};
    if (html.isEmpty()) {
        entry.insert(QStringLiteral("type"), QStringLiteral("TextNote"));
        return entry;
    }
    entry.insert(QStringLiteral("type"), QStringLiteral("HtmlNote"));
    entry.insert(QStringLiteral("html"), html);
    entry.insert(QStringLiteral("htmlSize"), QSizeF(0, 0));
    if (rtf.isEmpty())
        return entry;
    entry.insert(QStringLiteral("rtf"), rtf);
    if (!author.isEmpty())
        entry.insert(QStringLiteral("author"), author);
    return entry;
}

// True as soon as one run differs from the input's plain look, which decides between a TextNote
// and an HtmlNote. The base size and colour must be those of the input itself: with a base of 18
// points, a run explicitly set to 18 is still plain, while one set to 20 is rich.
bool NoteLineInput::hasRichRuns(const QTextDocument &document, double basePointSize,
                                const QColor &textColor)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.length() == 0)
                continue;
            const QTextCharFormat f = fragment.charFormat();
            if (f.hasProperty(QTextFormat::FontPointSize) &&
                !qFuzzyCompare(f.fontPointSize(), basePointSize))
                return true;
            // A size in pixels cannot be compared with the base in points, so its mere presence
            // counts as rich.
            if (f.hasProperty(QTextFormat::FontPixelSize))
                return true;
            if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() > QFont::Normal)
                return true;
            if (f.fontItalic() || f.fontUnderline() || f.fontStrikeOut())
                return true;
            if (f.hasProperty(QTextFormat::TextUnderlineStyle) &&
                f.underlineStyle() != QTextCharFormat::NoUnderline)
                return true;
            // Spacing has two neutral values, depending on its type. As a percentage, 100 means
            // normal and 0 is treated as unset; as an absolute distance, only 0 is neutral.
            if (f.hasProperty(QTextFormat::FontLetterSpacing)) {
                const bool percent =
                    f.fontLetterSpacingType() == QFont::PercentageSpacing;
                const double spacing = f.fontLetterSpacing();
                if (percent ? (spacing != 0 && !qFuzzyCompare(spacing, 100.0)) : spacing != 0)
                    return true;
            }
            if (f.hasProperty(QTextFormat::ForegroundBrush) &&
                f.foreground().color().rgba() != textColor.rgba())
                return true;
        }
    }
    return false;
}

// Removes each '#' word with the space after it and looks at what is left. "#Important #Question"
// leaves nothing and gives true; "#Important see below" leaves "see below" and gives false. Blank
// text gives true as well, so callers must rule it out themselves.
bool NoteLineInput::onlyHashtags(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("#\\S+\\s*"));
    QString rest = text;
    rest.remove(tag);
    return rest.trimmed().isEmpty();
}

bool NoteLineInput::becomesTitle(const QString &text, bool noteHasTitle, bool hidden,
                                 bool editable)
{
    if (noteHasTitle || hidden || !editable)
        return false;
    // The address test looks at the title as makeTitle() would produce it, not at the raw text. A
    // web address stays a comment even when the note has no title yet.
    const QString title = QlNoteMarkup::makeTitle(text);
    if (title.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        title.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    // A title is one line of at most 250 characters; cutting or joining would lose what was
    // typed, so such text is kept whole as a comment.
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed.size() <= kTitleLimit &&
           !trimmed.contains(QLatin1Char('\n')) && !trimmed.contains(QLatin1Char('\r'));
}

QStringList NoteLineInput::defaultHashtags()
{
    return {QStringLiteral("#Important"), QStringLiteral("#GreatReads"),
            QStringLiteral("#Definition"), QStringLiteral("#Question")};
}

QStringList NoteLineInput::knownHashtags()
{
    // The stored tags win as a whole: a single stored tag is enough to hide the four defaults,
    // which are not merged in.
    const QStringList stored = HashtagUpdateOperation().hashtags();
    return stored.isEmpty() ? defaultHashtags() : stored;
}

// ----- Saving -----

bool NoteLineInput::saveTypedText(QlBookNote *note, const QTextDocument &document,
                                  double basePointSize, const QColor &textColor)
{
    // Stores the text as the note's title or as a new comment at the end of its list. The result
    // is true only for a title; false means either a comment or that there was nothing to save, so
    // it is no measure of success. Both early exits lie before beginUndoGroup(), so a group that
    // was opened is always closed.
    const QString text = typedText(document);
    if (!note || text.trimmed().isEmpty())
        return false;
    const bool hidden = note->hidden();
    const bool editable = m_host->isNoteEditable(note);

    QString html;
    QByteArray rtf;
    // Formatting on text made only of hashtags is dropped: a bold "#Important" is saved as a plain
    // TextNote.
    if (hasRichRuns(document, basePointSize, textColor) && !onlyHashtags(text)) {
        const AttributedString attributed = fromTextDocument(document);
        rtf = Rtf::write(attributed);
        html = toHtml(attributed);
    }

    // The notebook that changed is the note's own; the reader's notebook only when the note
    // names none.
    QString topicid = note->topicid();
    if (topicid.isEmpty())
        topicid = m_host->currTopicId();
    const QString noteid = note->noteid();
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
    QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(m_host->notifyObject());
    // The note's change and the dirty mark of its notebook are made inside this group. The refresh
    // notification and saved() follow after it is closed, so their receivers find the change
    // complete.
    undo->beginUndoGroup(QStringLiteral("addNoteComment"),
                         {{QStringLiteral("noteid"), noteid},
                          {QStringLiteral("topicid"), topicid}});
    const bool asTitle = becomesTitle(text, !note->notetitle().isEmpty(), hidden, editable);
    QlCoachTaskManager &coach = *QlCoachTaskManager::sharedInstance();
    if (asTitle) {
        note->setNotetitle(QlNoteMarkup::makeTitle(text));
        note->setNote_date(QDateTime::currentDateTime());
        const int count = coach.taskNoteTitleCount() + 1;
        coach.setTaskNoteTitleCount(count);
        // Reports every sixteenth title and counts in sixteens: the 16th title sends 1, the 32nd
        // sends 2, and those between send nothing.
        if (count % 16 == 0)
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("AddNoteTitle0x10"),
                                       {{QStringLiteral("count"), count / 16}});
    } else {
        QVariantList list = note->notes();
        list.append(commentEntry(text, html, rtf, m_host->authorOfEdit(note)));
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(QDateTime::currentDateTime());
        coach.setTaskNoteCommentCount(coach.taskNoteCommentCount() + 1);
    }
    if (tool)
        tool->setTopicDirty(topicid);
    undo->endUndoGroup();
    post(kRefreshAfterDBChange, {{QStringLiteral("topicid"), topicid}});
    emit saved(noteid, asTitle);
    return asTitle;
}

// ----- Opening and closing -----

void NoteLineInput::setEditingFootNoteView(QWidget *view)
{
    // Moves the input to another entry, or closes it when view is null. The order matters: the old
    // text is saved while m_input and m_editingNoteId still belong to the old note, then the
    // members change, then the widgets are replaced. Passing the same view again saves the text
    // and gives a fresh, empty input.
    QPointer<QWidget> old = m_editing;
    const QString oldId = m_editingNoteId;
    // The note id, not the view, tells whether an edit was running, because the view may already
    // have been destroyed.
    if (!oldId.isEmpty()) {
        if (old)
            m_host->setViewFocus(old, true);
        // The column may have dropped the edited view meanwhile; the note still takes the text.
        QlBookNote *note = old ? m_host->noteOfView(old) : nullptr;
        if (!note)
            if (std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance())
                note = tool->getNoteFromId(oldId);
        if (note && m_input && !m_input->toPlainText().trimmed().isEmpty())
            saveTypedText(note, *m_input->document(), m_input->font().pointSizeF(),
                          m_input->palette().color(QPalette::Text));
    }
    m_editing = view;
    QlBookNote *note = view ? m_host->noteOfView(view) : nullptr;
    m_editingNoteId = note ? note->noteid() : QString();
    if (view) {
        m_host->setViewFocus(view, false);
        // Closing leaves a call pending that clears the pane's note after 200 ms. If another entry
        // is opened 100 ms later, that call would wipe the note set on the next line, so it is
        // cancelled first.
        DelayedCall::cancel(this, QStringLiteral("clearPaneEditingNote"));
        m_host->setNotebookPaneEditingNote(note);
        m_host->isolateView(view, m_host->lockToolBar() ? 10 : 50);
        m_host->closePopupEditor();
        closeSuggestions(false);
        // buildInputViews() overwrites the member pointers, so the old widgets have to go first;
        // otherwise they would stay in the column with nothing left pointing at them.
        removeInputViews();
        buildInputViews(view);
        // The keyboard is asked for twice, each time under a key of its own. The input is looked
        // up when the call runs, as it may have been closed or replaced since.
        for (int ms : {200, 400})
            DelayedCall::perform(this, QStringLiteral("takeKeyboard%1").arg(ms), ms, [this] {
                if (m_input)
                    m_input->setFocus(Qt::OtherFocusReason);
            });
    } else {
        DelayedCall::perform(this, QStringLiteral("clearPaneEditingNote"), 200,
                             [this] { m_host->setNotebookPaneEditingNote(nullptr); });
        closeSuggestions(false);
        removeInputViews();
        m_host->refreshNotelineAsync(0.05);
    }
    // Runs after saving, so a note that has just received its first text is not empty any more.
    // Reopening the same note skips the check, as the user is still writing in it.
    if (!oldId.isEmpty() && (!note || note->noteid() != oldId))
        deleteIfEmpty(oldId);
    m_host->updateNotesButtonHidden();
}

void NoteLineInput::deleteIfEmpty(const QString &noteid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
    QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
    if (!note || !noteIsEmpty(note))
        return;
    DelayedCall::perform(this, QStringLiteral("delayRefreshDB:") + noteid, 200, [this, noteid] {
        // Looked up again: the note may have gained content or gone in the meantime.
        std::shared_ptr<QlModelTool> t = QlModelTool::sharedInstance();
        QlBookNote *n = t ? t->getNoteFromId(noteid) : nullptr;
        if (!n || !noteIsEmpty(n))
            return;
        // The notebook id is read before the deletion, because n must not be used after it, and
        // the refresh still needs the id.
        const QString topicid = n->topicid();
        t->deleteBookNote(noteid);
        post(kRefreshAfterDBChange, {{QStringLiteral("topicid"), topicid}});
    });
}

void NoteLineInput::cancelEditing()
{
    if (m_editingNoteId.isEmpty())
        return;
    // Emptying the input first is what discards the text, since setEditingFootNoteView() saves
    // whatever is not blank. The note itself may still be deleted if it has no content.
    if (m_input)
        m_input->clear();
    setEditingFootNoteView(nullptr);
}

void NoteLineInput::returnPressed()
{
    // Giving up focus sends a FocusOut through ReturnFilter, which closes the suggestions. Saving
    // follows 200 ms later in delayResetEditing().
    if (m_input)
        m_input->clearFocus();
    DelayedCall::perform(this, QStringLiteral("delayResetEditing"), 200,
                         [this] { delayResetEditing(); });
}

// Lets several comments be entered in a row. On an untitled, editable note, "Kant" and Return sets
// the title and opens an empty input; "born 1724" and Return adds a comment and opens another;
// Return on the empty input ends the editing.
void NoteLineInput::delayResetEditing()
{
    if (m_input && !m_input->toPlainText().trimmed().isEmpty()) {
        setEditingFootNoteView(m_editing);
        return;
    }
    doneEditFootNote();
}

// Passing null saves pending text too, so Done keeps what was typed just as Return does.
void NoteLineInput::doneEditFootNote()
{
    setEditingFootNoteView(nullptr);
    if (m_host->removeNullNote())
        m_host->clearFocusNote();
}

void NoteLineInput::voiceComment()
{
    QlBookNote *note = m_editing ? m_host->noteOfView(m_editing) : nullptr;
    if (!note || !m_voice)
        return;
    // The recorder is anchored in the column's coordinates, so the button's own rectangle, which
    // starts at (0, 0), is moved to its place there.
    QRect anchor = m_voice->rect();
    anchor.moveTopLeft(m_voice->mapTo(m_host->notelineView(), QPoint(0, 0)));
    m_host->recordAudioComment(note, anchor);
}

void NoteLineInput::titleSwitchChanged()
{
    // The stored setting is the opposite of the switch: switch on stores false, because the key
    // says that the first comment does not become the title.
    if (m_titleSwitch)
        UserDefaults::standardUserDefaults()->setBoolForKey(
            !m_titleSwitch->isChecked(), QStringLiteral("quillon_firstcommentnotastitle"));
}

void NoteLineInput::setKeyboardHeight(double height)
{
    m_keyboardHeight = height;
    refreshEditingFootNoteView();
}

// ----- Input views -----

void NoteLineInput::removeInputViews()
{
    // Focus is dropped while the members are still set, so the resulting FocusOut is handled
    // before the widgets are taken apart.
    if (m_input)
        m_input->clearFocus();
    // Deletion is deferred because this can run inside a signal of one of these widgets: a click
    // on Done comes here through doneEditFootNote(), and deleting the button at once would destroy
    // it during its own signal.
    for (QWidget *w : std::initializer_list<QWidget *>{m_input, m_back, m_voice, m_done,
                                                       m_titleSwitch, m_titleSwitchLabel})
        if (w)
            w->deleteLater();
    // Deferred deletion leaves the widgets on screen until the event loop runs, so they are hidden
    // at once. The switch and its label are children of m_back and disappear with it.
    for (QWidget *w : std::initializer_list<QWidget *>{m_input, m_back, m_voice, m_done})
        if (w)
            w->hide();
    // Null pointers mark that no input is open; delayed calls such as takeKeyboard test for this.
    m_input = nullptr;
    m_back = nullptr;
    m_voice = nullptr;
    m_done = nullptr;
    m_titleSwitch = nullptr;
    m_titleSwitchLabel = nullptr;
}

void NoteLineInput::buildInputViews(QWidget *view)
{
    QWidget *column = m_host->notelineView();
    QlWidgetHost *theme = QlWidgetHost::shared();
    QlBookNote *note = m_host->noteOfView(view);

    m_back = new QWidget(column);
    m_back->setAutoFillBackground(true);
    QPalette backPalette = m_back->palette();
    backPalette.setColor(QPalette::Window, theme->defaultBackgroundColor());
    m_back->setPalette(backPalette);

    m_done = new Button(column);
    m_done->setTitle(tr("Done"));
    m_done->setTitleColor(theme->defaultTintColor());
    m_done->setTitleColor(theme->defaultDisableColor(), Button::State::Disabled);
    m_done->setTitleColor(
        blend(theme->defaultTintColorForSelected(), theme->defaultHighlightBlendColor(), 0.5),
        Button::State::Highlighted);
    m_done->setAccessibleName(tr("Done"));
    connect(m_done, &QAbstractButton::clicked, this, [this] { doneEditFootNote(); });

    m_voice = new Button(column);
    ButtonLooks::setSimpleImage(m_voice, EditorImages::named(QStringLiteral("audio")));
    m_voice->setAccessibleName(tr("Record a voice comment"));
    connect(m_voice, &QAbstractButton::clicked, this, [this] { voiceComment(); });

    m_input = new QTextEdit(column);
    QFont font = m_input->font();
    // This size and the text colour set below define plain text. setEditingFootNoteView() reads
    // both back from the widget when saving, so changing them here needs no second change there.
    font.setPointSizeF(18);
    m_input->setFont(font);
    QPalette inputPalette = m_input->palette();
    inputPalette.setColor(QPalette::Text, theme->defaultTextColor());
    inputPalette.setColor(QPalette::Base, theme->defaultNotebookColor());
    m_input->setPalette(inputPalette);
    m_input->setAccessibleName(tr("Comment"));
    m_input->setFrameShape(QFrame::NoFrame);
    // A text that will become a title stays plain.
    m_input->setAcceptRichText(note && (!note->notetitle().isEmpty() || note->hidden()));
    m_input->installEventFilter(new ReturnFilter(this, m_input));
    textstyle::install(m_input);
    connect(m_input, &QTextEdit::textChanged, this, [this] { textViewDidChange(); });
    connect(m_input, &QTextEdit::selectionChanged, this, [this] {
        if (m_input && m_input->textCursor().hasSelection())
            closeSuggestions(true);
    });

    // Built with every input but never shown: the popup editor's switch sets the same default.
    m_titleSwitch = new QCheckBox;
    m_titleSwitch->setParent(m_back);
    m_titleSwitch->hide();
    // Set before the toggled signal is connected, so building the input does not overwrite the
    // user's stored default.
    m_titleSwitch->setChecked(note && !note->hidden());
    m_titleSwitch->setAccessibleName(tr("SetTitleHighlight"));
    connect(m_titleSwitch, &QCheckBox::toggled, this, [this] { titleSwitchChanged(); });
    m_titleSwitchLabel = new QLabel(tr("SetTitleHighlight"), m_back);
    m_titleSwitchLabel->hide();

    if (!column->findChild<ResizeFilter *>())
        column->installEventFilter(new ResizeFilter(this, column));

    const double h = column->height();
    double bottom = h - 50;
    if (m_host->narrowNoteTaking())
        bottom -= 40;
    layoutInput(bottom, 34, 25);
    // The background is raised first and the others after it, which puts it above the column's
    // entries but below the buttons and the text.
    for (QWidget *w : std::initializer_list<QWidget *>{m_back, m_done, m_voice, m_input}) {
        w->show();
        w->raise();
    }
}

// Places the input between the edited entry and the button row that starts at `bottom`. In a
// column 300 wide with bottom 550 and an entry ending at 300, the text takes y 305 to 545 and the
// background 300 to 600, which covers the button row too.
void NoteLineInput::layoutInput(double bottom, double switchOffset, double switchHeight)
{
    QWidget *column = m_host->notelineView();
    if (!m_editing || !m_input || !column)
        return;
    const double w = column->width();
    m_voice->setGeometry(QRectF(0, bottom, 50, 50).toRect());
    m_done->setGeometry(QRectF(55, bottom, w - 55, 50).toRect());
    // The title sits at the right end, 10 points in.
    const double titleWidth =
        QFontMetricsF(m_done->titleFont()).horizontalAdvance(m_done->title());
    // Pushes the title right by means of a left inset: with a width of 300 and a title 40 wide,
    // 300 − 55 − 10 − 40 = 195. The lower limit of 0 keeps the inset from going negative in a very
    // narrow column.
    m_done->setContentEdgeInsets(QMarginsF(qMax(0.0, w - 55 - 10 - titleWidth), 0, 10, 0));
    const double voiceY = bottom;
    // The view may sit inside a row of the column's list: its place in the column counts.
    const double viewTop = m_editing->mapTo(column, QPoint(0, 0)).y();
    // The card and the widget may differ in height; the input starts below whichever reaches
    // further down.
    double top = viewTop + std::max<double>(m_host->noteFrameHeight(m_editing), m_editing->height());
    // Keeps at least 50 points for the input, even if it then covers the lower part of the entry.
    // An entry ending at 530 above a row at 550 leaves 20, so top moves up to 500.
    if (voiceY - top < 50)
        top = voiceY - 50;
    m_input->setGeometry(QRectF(5, top + 5, w - 10, voiceY - top - 10).toRect());
    m_back->setGeometry(QRectF(0, top, w, voiceY + 50 - top).toRect());
    // The switch and its label are children of m_back, so top is subtracted to get from the
    // column's coordinates to theirs.
    m_titleSwitch->setGeometry(
        QRectF(w - 60, voiceY - switchOffset - top, 60, switchHeight).toRect());
    m_titleSwitchLabel->setGeometry(
        QRectF(10, voiceY - switchOffset - top, w - 70, switchHeight).toRect());
}

void NoteLineInput::refreshEditingFootNoteView()
{
    if (!m_editing)
        return;
    // The entry is refilled first because its height may change, and layoutInput() places the
    // input by that height.
    m_host->refillView(m_editing);
    QWidget *column = m_host->notelineView();
    const double h = column ? column->height() : 0;
    // A keyboard height of up to 94 is ignored and the buttons stay at the column's foot. With a
    // column 600 high, a height of 94 gives 550 and a height of 300 gives 300.
    const double bottom = m_keyboardHeight > 94 ? h - m_keyboardHeight : h - 50;
    layoutInput(bottom, 37, 30);
}

// ----- Hashtag suggestions -----

void NoteLineInput::closeSuggestions(bool animated)
{
    m_suggestions.clear();
    // The member is set to null before the popover is dismissed. If the dismissal calls
    // popoverControllerDidDismissPopover(), the pointers no longer match and the popover is not
    // deleted a second time.
    QlUIPopoverController::dismissAndRelease(std::exchange(m_popoverSuggestion, nullptr), animated);
    // The shared controller outlives this input, so its reference to the text edit is cleared
    // before that widget is deleted.
    if (ViewController *shared = m_host->suggestionController())
        shared->setProperty("userInfo", QVariant());
}

ViewController *NoteLineInput::suggestionList()
{
    // The host is asked each time, and its shared controller takes precedence. The column's own
    // list is made on first need and then reused.
    if (ViewController *shared = m_host->suggestionController())
        return shared;
    if (!m_ownSuggestions)
        m_ownSuggestions = new SuggestionList(m_host->notelineView(), this);
    return m_ownSuggestions;
}

void NoteLineInput::textViewDidChange()
{
    // Runs after each change of the text. m_lastHashFlagPosition holds where the tag being typed
    // begins, or −1 when the caret is in none; inputSuggestion() relies on it to know what to
    // replace. For "see #Im" with the caret at 7 and a start of 4, the fragment looked up is
    // "#Im".
    m_lastHashFlagPosition = -1;
    if (!m_input)
        return;
    const QTextCursor cursor = m_input->textCursor();
    const QString text = m_input->toPlainText();
    const int start =
        cursor.hasSelection() ? -1 : NotePopoverEditor::hashtagFragmentStart(text, cursor.position());
    if (start < 0) {
        closeSuggestions(true);
        return;
    }
    m_lastHashFlagPosition = start;
    const QStringList matches = NotePopoverEditor::hashtagSuggestions(
        text.mid(start, cursor.position() - start), knownHashtags());
    if (matches.isEmpty()) {
        closeSuggestions(true);
        m_lastHashFlagPosition = start;
        return;
    }
    m_suggestions = matches;
    ViewController *list = suggestionList();
    // Both kinds of list get the same two things, the matches and the input they belong to: the
    // own list by a call, a shared controller through properties.
    if (auto *own = dynamic_cast<SuggestionList *>(list)) {
        own->setSuggestions(matches, m_input);
    } else {
        list->setProperty("suggestionList", matches);
        list->setProperty("userInfo", QVariant::fromValue<QObject *>(m_input));
    }
    // An open popover is only resized, so it does not close and reopen with each letter.
    if (m_popoverSuggestion) {
        m_popoverSuggestion->setPopoverPreferContentSize(QSize(200, 44 * int(matches.size())));
        return;
    }
    m_popoverSuggestion = QlUIPopoverController::initWithContentViewController(list, this);
    m_popoverSuggestion->setDelegate(this);
    m_popoverSuggestion->setPopoverPreferContentSize(QSize(200, 44 * int(matches.size())));
    // Pointing at the caret keeps the list beside the tag being typed and clear of the card
    // above the input.
    const QRect caret = m_input->cursorRect().translated(m_input->viewport()->pos());
    // cursorRect() is relative to the viewport; the shift by the viewport's position makes it
    // relative to m_input, the widget the popover is attached to.
    m_popoverSuggestion->presentPopoverFromRect(caret, m_input, PopoverArrow::Any, true);
}

void NoteLineInput::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    // Handles a popover that closed by itself. One already given up by closeSuggestions() no
    // longer matches the member and is left alone, as its release was arranged there.
    if (popover != m_popoverSuggestion)
        return;
    m_popoverSuggestion = nullptr;
    m_suggestions.clear();
    popover->deleteLater();
    if (ViewController *shared = m_host->suggestionController())
        shared->setProperty("userInfo", QVariant());
}

void NoteLineInput::textViewDidEndEditing()
{
    closeSuggestions(false);
}

void NoteLineInput::inputSuggestion(const Notification &notification)
{
    if (!m_host->belongsToWindow(notification))
        return;
    auto *target = qobject_cast<QTextEdit *>(
        notification.userInfo.value(QStringLiteral("userInfo")).value<QObject *>());
    if (!m_popoverSuggestion || !target)
        return;
    // Copied before the insertion, because changing the text runs textViewDidChange(), which sets
    // the member anew.
    const int start = m_lastHashFlagPosition;
    closeSuggestions(false);
    QTextCursor cursor = target->textCursor();
    const int end = cursor.position();
    // The caret may have moved in front of the tag since the list was opened; then there is no
    // stretch to replace.
    if (start < 0 || start > end)
        return;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // Inserting replaces the selected fragment. With "see #Im", start 4 and end 7, choosing
    // "#Important" gives "see #Important " with a space that ends the tag.
    cursor.insertText(notification.userInfo.value(QStringLiteral("text")).toString() +
                      QLatin1Char(' '));
    // textCursor() returned a copy, so the visible caret moves behind the inserted tag only when
    // the cursor is set back.
    target->setTextCursor(cursor);
}

void NoteLineInput::post(const QString &name, const QVariantMap &info)
{
    // Sent in the name of the host's notify object, the same one the undo manager is looked up by,
    // so that receivers can tell which window the change came from.
    NotificationCenter::defaultCenter()->postNotificationName(name, m_host->notifyObject(), info);
}
