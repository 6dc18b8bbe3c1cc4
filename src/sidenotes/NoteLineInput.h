// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Typing a comment or a title straight into the side-notes column. The note's view moves to
// the top of the column, every other note view leaves, and a text input with a voice button
// and a Done button fills the space below it. When the input ends, the typed text becomes
// the note's title (a note without one, when the text fits a title whole) or a new comment.
// While a hashtag is typed, the known hashtags that contain it are offered in a popover.
//
// The column's controller owns one NoteLineInput and reaches the rest of the window through
// NoteLineInputHost. Note views are plain widgets here: what the input needs of them (their
// note, focus look, note-frame height, refill) goes through the host, so the input works with
// any view class. Geometry is in points in the coordinates of the host's notelineView().
// Main thread only.

#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QObject>
#include <QTextEdit>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QlBookNote;
class QTextDocument;
class QWidget;
struct Notification;

class NoteLineInputHost
{
public:
    virtual ~NoteLineInputHost();

    // The column's container of note views; the input views are added to it.
    virtual QWidget *notelineView() const = 0;
    // The object notifications are posted with and the window's undo manager is found by.
    virtual QObject *notifyObject() const = 0;
    // Whether a notification belongs to the column's window.
    virtual bool belongsToWindow(const Notification &notification) const = 0;

    // ----- Note views -----
    virtual QlBookNote *noteOfView(QWidget *view) const = 0;
    virtual void setViewFocus(QWidget *view, bool focus) = 0;
    // The height of the view's note frame (its card), in points.
    virtual double noteFrameHeight(QWidget *view) const = 0;
    // The view refills its contents (after a save or a layout change).
    virtual void refillView(QWidget *view) = 0;
    // Every other note view leaves the column and its record; `view` moves to `y`, keeping
    // its x, width and height, and lays its note frame out without a height limit.
    virtual void isolateView(QWidget *view, double y) = 0;

    // ----- Reader -----
    virtual bool isNoteEditable(QlBookNote *note) const = 0;
    // The cloud user's name to record as the author of an edit of the note, or empty.
    virtual QString authorOfEdit(QlBookNote *note) const = 0;
    virtual QString currTopicId() const = 0;
    // Drops the focus note 0.2 s later when it holds nothing, answering whether it will.
    virtual bool removeNullNote() = 0;
    virtual void clearFocusNote() = 0;
    // The reader rebuilds the column after the delay.
    virtual void refreshNotelineAsync(double delaySeconds) = 0;

    // ----- Study board and panes -----
    virtual bool lockToolBar() const = 0;
    // Note-taking study mode on a narrow board: the input sits 40 points higher.
    virtual bool narrowNoteTaking() const = 0;
    // The notebook pane remembers the note commented inline (none: forgets it).
    virtual void setNotebookPaneEditingNote(QlBookNote *note) = 0;
    // Closes the popup note editor, when one is open.
    virtual void closePopupEditor() = 0;
    virtual void updateNotesButtonHidden() = 0;
    // Asks for an audio comment of the note, anchored at a rectangle of the column.
    virtual void recordAudioComment(QlBookNote *note, const QRect &anchor) = 0;
    // The window's input-suggestion controller, or none: the input then shows its own list.
    virtual ViewController *suggestionController() const = 0;
};

class NoteLineInput final : public QObject, private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    explicit NoteLineInput(NoteLineInputHost *host, QObject *parent = nullptr);
    ~NoteLineInput() override;

    // Ends any open input (saving its text) and opens one on `view`, or only closes with none.
    void setEditingFootNoteView(QWidget *view);
    QWidget *editingFootNoteView() const { return m_editing; }
    // The note of the open input (empty when none is open).
    QString editingNoteId() const { return m_editing ? m_editingNoteId : QString(); }
    // Refills the edited view and lays the input out again (while an input is open).
    void refreshEditingFootNoteView();
    // Escape: drops the typed text and closes the input.
    void cancelEditing();

    // Return refused; a pending reset saves and reopens (text) or closes (empty) 0.2 s later.
    void returnPressed();
    void delayResetEditing();
    void doneEditFootNote();
    void voiceComment();
    void titleSwitchChanged();

    // Hashtag suggestions while typing.
    void textViewDidChange();
    void textViewDidEndEditing();
    void inputSuggestion(const Notification &notification);
    int lastHashFlagPosition() const { return m_lastHashFlagPosition; }
    QStringList suggestions() const { return m_suggestions; }
    QlUIPopoverController *popoverSuggestion() const { return m_popoverSuggestion; }
    void closeSuggestions(bool animated);

    // The keyboard over the column (none on the desktop, kept for hosts that report one).
    void setKeyboardHeight(double height);
    double keyboardHeight() const { return m_keyboardHeight; }

    QTextEdit *commentInputField() const { return m_input; }
    QWidget *commentBack() const { return m_back; }
    Button *voiceCommentButton() const { return m_voice; }
    Button *doneButton() const { return m_done; }
    QCheckBox *titleSwitch() const { return m_titleSwitch; }
    QLabel *titleSwitchLabel() const { return m_titleSwitchLabel; }

    // ----- Rules, as pure functions -----

    // The comment list entry of a typed text: {"text", "type": "TextNote"} for plain text;
    // for rich text {"text", "type": "HtmlNote", "html", "htmlSize": (0, 0)} and, when the RTF
    // form exists, "rtf" and then "author" when known.
    static QVariantMap commentEntry(const QString &text, const QString &html,
                                    const QByteArray &rtf, const QString &author);
    // Whether any character run differs from the input's base look: size, bold, italic,
    // underline, strikethrough, letter spacing or colour.
    static bool hasRichRuns(const QTextDocument &document, double basePointSize,
                            const QColor &textColor);
    // Whether a text of hashtags alone remains once each hashtag and the space after it go.
    static bool onlyHashtags(const QString &text);
    // Whether typed text becomes the note's title: the note has none, is visible and editable,
    // the text is no web address and a title holds it whole (one line of at most 250
    // characters once trimmed). Anything else is kept as a comment, so nothing typed is lost.
    static bool becomesTitle(const QString &text, bool noteHasTitle, bool hidden,
                             bool editable);
    // The four hashtags every user starts with, in their stored order.
    static QStringList defaultHashtags();
    // The known hashtags (the stored list, else the four defaults).
    static QStringList knownHashtags();

    // Saves typed text into the note (title or comment) as one undo step, marks the notebook
    // dirty and posts "RefreshAfterDBChange". Answers whether the text became the title.
    bool saveTypedText(QlBookNote *note, const QTextDocument &document, double basePointSize,
                       const QColor &textColor);

signals:
    // After a save (tests and the controller's list button).
    void saved(const QString &noteid, bool asTitle);

private:
    // The user closed the suggestions by pressing outside them.
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;
    void buildInputViews(QWidget *view);
    void removeInputViews();
    void layoutInput(double bottom, double switchOffset, double switchHeight);
    void deleteIfEmpty(const QString &noteid);
    void post(const QString &name, const QVariantMap &info);
    ViewController *suggestionList();

    NoteLineInputHost *m_host;
    QPointer<QWidget> m_editing;
    QString m_editingNoteId; // the note of the open input, also when its view is gone
    QPointer<QTextEdit> m_input;
    QPointer<QWidget> m_back;
    QPointer<Button> m_voice;
    QPointer<Button> m_done;
    QPointer<QCheckBox> m_titleSwitch;
    QPointer<QLabel> m_titleSwitchLabel;
    QPointer<QlUIPopoverController> m_popoverSuggestion;
    QPointer<ViewController> m_ownSuggestions;
    QStringList m_suggestions;
    int m_lastHashFlagPosition = -1;
    double m_keyboardHeight = 0;
    bool m_inputHandlesReturn = false;
};
