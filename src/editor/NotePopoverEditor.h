// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one shared editor through which the panes of every window add, change or remove a
// single comment of a note: a text comment (plain or rich HTML), a picture or handwriting
// comment ("PaintNote") or an audio comment. Every such change, whichever surface collected it
// (the text page in a popover or embedded in the popup note editor, the drawing pad, the
// picture file panel, the voice recorder), ends in one of the three setCurrentNote* operations
// below; nothing else in the editor writes a comment entry.
//
// Before an operation the opener sets note(), view() and currentNoteLinkIndex(): the index is
// the comment's position in the note's comment list; a negative index or one at or past the
// end means a new comment is added.
//
// One instance per process (sharedInstance()); main thread only.

#include <widgets/QlUIPopoverController.h>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>

class AppPrompts;
class CommentDrawingPad;
class CommentVoiceRecorder;
class NoteEditViewController;
class QlBookNote;
class QTextEdit;
class QWidget;
struct Notification;

// Callbacks a pane that opens the editor may implement (all optional). The pane derives from
// QObject and from this interface and hands itself to the editor as its target.
class NotePopoverEditorDelegate
{
public:
    virtual ~NotePopoverEditorDelegate() = default;
    // A text comment was saved (html is null for plain text).
    virtual void setCurrentNoteTextHtmlNoteIdCurrentIndex(const QString &text, const QString &html,
                                                          const QString &noteId, int index)
    {
        Q_UNUSED(text)
        Q_UNUSED(html)
        Q_UNUSED(noteId)
        Q_UNUSED(index)
    }
    // A picture comment was saved: the MD5 of the new picture, or empty when it was removed.
    virtual void setCurrentNoteImageNoteIdCurrentIndex(const QString &hash, const QString &noteId,
                                                       int index)
    {
        Q_UNUSED(hash)
        Q_UNUSED(noteId)
        Q_UNUSED(index)
    }
    // An audio comment was saved: the MD5 of the audio, or empty when it was removed.
    virtual void setCurrentNoteAudioNoteIdCurrentIndex(const QString &hash, const QString &noteId,
                                                       int index)
    {
        Q_UNUSED(hash)
        Q_UNUSED(noteId)
        Q_UNUSED(index)
    }
    // The editing surface closed.
    virtual void editOver() {}
};

class NotePopoverEditor final : public QObject, public QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    static NotePopoverEditor *sharedInstance();
    ~NotePopoverEditor() override;

    // ----- The fields the comment edit protocol reads and writes -----
    QString popoverEditNoteId() const { return m_popoverEditNoteId; }
    void setPopoverEditNoteId(const QString &noteId) { m_popoverEditNoteId = noteId; }
    int currentNoteLinkIndex() const { return m_currentNoteLinkIndex; }
    void setCurrentNoteLinkIndex(int index) { m_currentNoteLinkIndex = index; }
    // The pane that opened the editor; it gets the NotePopoverEditorDelegate callbacks when it
    // implements that interface. Held weakly: a pane that is gone gets nothing.
    QObject *target() const { return m_target; }
    void setTarget(QObject *target) { m_target = target; }
    // The anchor of the popovers; its window is the window whose undo manager, root view and
    // panes the editor uses, and the object of the notifications it posts.
    QWidget *view() const;
    void setView(QWidget *view);
    // The note whose comment list is edited (borrowed from the main context).
    QlBookNote *note() const { return m_note; }
    void setNote(QlBookNote *note) { m_note = note; }

    // ----- The comment edit protocol -----
    // A text comment: plain text, the HTML (null for plain text) and the measured size of the
    // rich content.
    void setCurrentNoteTextHtmlSize(const QString &text, const QString &html, QSizeF size);
    // A picture comment: {"uiImage": QImage, "hand": bool, "pdf_rect": QRectF,
    // "pdf_page": int}; without "uiImage" the comment is removed.
    void setCurrentNoteImage(const QVariantMap &picture);
    // An audio comment: {"audio": QByteArray, "compressed": bool}; without "audio" the comment
    // is removed.
    void setCurrentNoteAudio(const QVariantMap &audio);

    // The protocol's follow-up steps, also sent by others.
    void setSyncDirty();
    void refreshDB();
    void UpdateHashtags();

    // ----- Copying and pasting whole notes (see NotePasteboard.h) -----
    // Replaces the clipboard's content with the note's parts; nothing without a note.
    void copyHighlight(QlBookNote *note);
    // Adds the clipboard's note link, files, text or picture to the note as one comment (one a
    // file) in one undo step. The editor takes the note and drops its view, so the refresh
    // notifications go out without an object. Answers why files named were left out, for the
    // caller to show (empty when none was).
    QString pasteHighlight(QlBookNote *note);

    // The name of the undo group the last protocol call opened (empty when it changed nothing).
    QString lastUndoGroupName() const { return m_lastUndoGroup; }

    // ----- Opening a comment -----
    // Each first saves and closes whatever surface is open (dismiss()), then takes the note,
    // anchor view and index; an index that is negative or at or past the end adds a comment.
    // A comment of another kind than the opener edits opens nothing.
    // Text ("TextNote", "HtmlNote", "LinkNote"): the rich text page, in a popover or in the
    // embedded textEditController().
    void noteHighlightViewTargetPopoverRectIndex(QlBookNote *note, QWidget *view, QObject *target,
                                                 QRect popoverRect, int index);
    // Picture ("PaintNote", "LinkNote" with "q_hpic"): the drawing pad; nothing while the pad is
    // not available (drawingPadAvailable()).
    void paintHighlightViewTargetPopoverRectIndex(QlBookNote *note, QWidget *view, QObject *target,
                                                  QRect popoverRect, int index);
    void paintHighlightViewTargetPopoverRectIndexPaintToPdf(QlBookNote *note, QWidget *view,
                                                            QObject *target, QRect popoverRect,
                                                            int index, bool paintToPdf);
    void paintHighlightViewTargetPopoverRectIndexPaintToPdfDefaultImageHash(
        QlBookNote *note, QWidget *view, QObject *target, QRect popoverRect, int index,
        bool paintToPdf, const QString &defaultImageHash);
    // Any comment: a PNG or JPEG file replaces it (or is added).
    void imageHighlightViewTargetPopoverRectIndexFromCamera(QlBookNote *note, QWidget *view,
                                                            QObject *target, QRect popoverRect,
                                                            int index, bool fromCamera);
    // Audio ("AudioNote"): the voice recorder; nothing while it is not available.
    void audioHighlightViewTargetPopoverRectIndex(QlBookNote *note, QWidget *view, QObject *target,
                                                  QRect popoverRect, int index);
    static bool drawingPadAvailable();
    static bool voiceRecorderAvailable();

    // ----- Closing and state -----
    // Saves and closes every surface (the pad, the text or audio popover, the suggestions) and
    // removes the dimming layer. A text page still loading or answering saves when its answer
    // comes, into the comment it was opened for.
    void dismiss();
    // A text or audio popover or the drawing pad is shown.
    bool editing() const;
    // The drawing pad's "Close".
    void dismissModalViewController();
    bool popoverControllerShouldDismissPopover(QlUIPopoverController *popover) override;
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;

    QlUIPopoverController *popover() const { return m_popover; }
    QWidget *gradientView() const { return m_gradientView; }
    bool linePopoverMode() const { return m_linePopoverMode; }
    void setLinePopoverMode(bool on) { m_linePopoverMode = on; }
    // When set, text editing uses this embedded page instead of a new popover (the popup note
    // editor's inline editing sets it just before opening a text comment).
    NoteEditViewController *textEditController() const;
    void setTextEditController(NoteEditViewController *controller);
    // The drawing pad's controller while the pad is shown.
    QObject *paintPopover() const;

    // ----- Hashtag suggestions for text views using the editor -----
    int lastHashFlagPosition() const { return m_lastHashFlagPosition; }
    QlUIPopoverController *popoverSuggestion() const { return m_popoverSuggestion; }
    void textViewDidChange(QTextEdit *textView);
    void textViewDidEndEditing(QTextEdit *textView);
    // Where the hashtag being typed at the cursor begins (its "#"), or -1: the cursor follows
    // word characters that follow a "#".
    static int hashtagFragmentStart(const QString &text, int cursor);
    // The stored hashtags containing the fragment, without case, in localised order.
    static QStringList hashtagSuggestions(const QString &fragment, const QStringList &hashtags);

    // ----- Test seams -----
    // The alerts (by default the shell's).
    void setPrompts(std::shared_ptr<AppPrompts> prompts) { m_prompts = std::move(prompts); }
    // The picture file chooser (by default a file dialog); answers a path or empty.
    void setImageFileChooser(std::function<QString(QWidget *parent)> chooser)
    {
        m_imageFileChooser = std::move(chooser);
    }
    // The question-editing prompt after a picture was added (shown at most once a day after
    // "No").
    void questionEditingPrompt();

private:
    explicit NotePopoverEditor(QObject *parent = nullptr);

    enum class Change { None, Add, Change, Remove };
    // The common tail of the three operations: the undo group, the new list, the follow-ups.
    // `notify` calls the target's callback between the sync mark and the refresh.
    void commitComments(Change change, const QVariantList &list, const QDateTime &date,
                        const std::function<void(NotePopoverEditorDelegate *)> &notify);
    // Posts "CreateSubNote" and counts the comment before a new one is appended.
    void announceNewComment(const QString &kind);
    bool validIndex() const;
    bool noteAlive() const;
    QWidget *window() const;
    NotePopoverEditorDelegate *delegate() const;

    QString m_popoverEditNoteId;
    int m_currentNoteLinkIndex = -1;
    QPointer<QObject> m_target;
    QPointer<QWidget> m_view;
    QlBookNote *m_note = nullptr;
    QString m_lastUndoGroup;

    // Surfaces
    void commonOpen(QlBookNote *note, QWidget *view, int index);
    QVariantMap entryAtIndex() const;
    void popoverEditNote(const QString &content, bool rich, QRect rect, const QString &noteId,
                         QObject *target);
    void popoverEditImage(const QVariantMap &picture, const QString &noteId, QObject *target,
                          bool paintToPdf);
    void popoverEditAudio(const QByteArray &audio, QRect rect, const QString &noteId,
                          QObject *target);
    void presentPopover(QlUIPopoverController *popover, ViewController *content, QRect rect);
    void layDimmingLayer();
    void removeDimmingLayer();
    void saveTextPage(NoteEditViewController *page, bool closing);
    void saveRecording();
    void audioFileRecorded(const Notification &notification);
    void saveTextNote(const Notification &notification);
    void inputSuggestion(const Notification &notification);
    void closeSuggestions(bool animated);
    int alert(const QString &message, const QStringList &buttons);
    QWidget *rootView() const;

    QPointer<QlUIPopoverController> m_popover;
    QPointer<QWidget> m_gradientView;
    bool m_linePopoverMode = false;
    int m_lastHashFlagPosition = -1;
    QPointer<QlUIPopoverController> m_popoverSuggestion;
    QPointer<NoteEditViewController> m_textEditController;
    QPointer<NoteEditViewController> m_textPage;      // the page in the text popover
    std::unique_ptr<CommentVoiceRecorder> m_recorder; // the recorder in the audio popover
    std::unique_ptr<CommentDrawingPad> m_pad;         // the drawing pad while shown
    std::shared_ptr<AppPrompts> m_prompts;
    std::function<QString(QWidget *)> m_imageFileChooser;
    bool m_recordingSaved = false;
};
