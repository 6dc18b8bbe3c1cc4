// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a note card reads of the window around it: the study board (study mode, links on
// flashcards, presentation screen), the popup note editor that hosts the card (question and
// answer mode, which side it shows, its handwriting layer, question editing), the side-notes
// column (review mode, the title-focus flag, its image cache) and the document view (whether
// a note may be edited, who edits it). Those panes sit above the card, so they implement this
// and hand it to the cards they make.
//
// The base class is the stand-in until they do: no study board, no editor, no column; notes
// may be edited; the picture and audio adds answer "not available".

#include <platform/media/SpeechService.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class AttributedString;
class CardInkLayer;
class QImage;
class NoteCardView;
class QlBookNote;
class QWidget;

class NoteCardHost
{
public:
    virtual ~NoteCardHost() = default;

    // ----- Study board -----
    // 0 reading, 1 note-taking, 2 organising, 3 exercise; -1 without a study board.
    virtual int studyMode() const { return -1; }
    virtual bool showLinksOnFlashcard() const { return false; }
    // The window is the external presentation screen.
    virtual bool presentationDisplay() const { return false; }
    virtual int contextIndex() const { return 0; }
    // The study board's view the card's menus show in; null: the card's window.
    virtual QWidget *menuView() const { return nullptr; }
    // Notes are being read aloud (a tap then plays no note).
    virtual bool isSpeaking() const { return SpeechService::shared().speaking(); }
    // The document pane draws with the pen only (fingers scroll).
    virtual bool applePencilMode() const { return false; }
    // The notebook the study board's notebook pane shows.
    virtual QString notebookPaneTopic() const { return {}; }
    // The flashcard a review was looking at when the user left it for a linked note.
    virtual void setReviewingNote(QlBookNote * /*note*/) {}
    virtual bool cardHasNoteLine() const { return true; }

    // ----- Popup note editor -----
    // The editor is in question and answer mode, shows the answer, and the card it shows.
    virtual bool isQAMode() const { return false; }
    virtual bool studyAnswer() const { return false; }
    virtual const NoteCardView *noteEditor() const { return nullptr; }
    // The editor has its handwriting layer open, or its rectangle-cut tool active.
    virtual bool paintController() const { return false; }
    virtual bool rectcutMode() const { return false; }
    // The open handwriting layer (null while the editor does not draw), and the return to the
    // tool chosen before the eraser.
    virtual CardInkLayer *paintLayer() const { return nullptr; }
    virtual void goToPreviousTool() {}
    // Opens card drawing over the card (the image menu's "Annotate", a double tap).
    virtual void startCardDrawing() {}
    // The editor studies a flashcard whose question shows, and turns it to the answer.
    virtual bool studyQuestion() const { return false; }
    virtual void flipFlashcard() {}
    // Whether a recogniser of pictures' text is available (the image menu offers it then).
    virtual bool canRecognizeText() const { return bool(textRecognizer()); }
    // Recognises the text of a picture and answers it later on the main thread (an empty
    // string when recognition failed, which the recogniser reports itself). False when no
    // recogniser is available: nothing was started.
    virtual bool recognizeText(const QImage &image, std::function<void(const QString &)> done)
    {
        if (!textRecognizer())
            return false;
        textRecognizer()(image, std::move(done));
        return true;
    }
    // The recogniser every editor's cards use, installed with text recognition at start-up.
    using TextRecognizer = std::function<void(const QImage &, std::function<void(const QString &)>)>;
    static TextRecognizer &textRecognizer();

    // Marks the hot words of a card's text as the window's study board finds them (hashtags
    // when asked, web addresses, the titles of notes): {"attributeString": the text with them
    // coloured, "rangeList": their records}, or nothing when it holds none or no board is
    // there. Installed with the text links at start-up.
    using HotWordMarker = std::function<QVariantMap(const QWidget *card, const AttributedString &text,
                                                    bool hashtags)>;
    static HotWordMarker &hotWordMarker();
    // Starts question editing on the editor's card, or finishes it (the editor switches the
    // card's mode); false when there is no editor to do it.
    virtual bool editQuestion(NoteCardView * /*card*/, bool /*finish*/) { return false; }
    // The editor's item list after a comment changed.
    virtual void refreshItemsEdit() {}
    // The popover editor's picture and audio adds (a comment index; -1 appends). False: not
    // available, nothing was opened.
    virtual bool addPictureComment(QlBookNote * /*note*/, int /*index*/, QWidget * /*anchor*/)
    {
        return false;
    }
    virtual bool recordAudioComment(QlBookNote * /*note*/, int /*index*/, QWidget * /*anchor*/)
    {
        return false;
    }
    // A picture taken with the camera; false: not available.
    virtual bool addCameraPictureComment(QlBookNote * /*note*/, int /*index*/, QWidget * /*anchor*/)
    {
        return false;
    }
    // Asks the user (no title, the message, the buttons in order) and answers the index of the
    // button pressed, -1 when nothing could be asked. The stand-in asks nothing.
    virtual int runPrompt(const QString & /*message*/, const QStringList & /*buttons*/) { return -1; }
    // The popup note editor edits the note's comment at the (full list) index; the drawing
    // editor edits its picture comment. False when there is no editor to do it.
    virtual bool startNoteEditMode(QlBookNote * /*note*/, int /*index*/) { return false; }
    // Whether startNoteEditMode() opens an editor (a card then offers to edit rich comments).
    virtual bool editsRichComments() const { return false; }
    virtual bool editPictureComment(QlBookNote * /*note*/, int /*index*/, QWidget * /*anchor*/)
    {
        return false;
    }
    // A rich comment made by an add-on editor (its tag) is opened in that editor; false when
    // the host has none to open.
    virtual bool editAddonComment(QlBookNote * /*note*/, int /*index*/, const QString & /*tag*/)
    {
        return false;
    }

    // ----- Side-notes column -----
    virtual int reviewMode() const { return 0; }
    virtual bool lastTitleFocus() const { return m_lastTitleFocus; }
    virtual void setLastTitleFocus(bool on) { m_lastTitleFocus = on; }

    // ----- Document view -----
    // Null asks whether notes may be edited at all.
    virtual bool isNoteEditable(QlBookNote * /*note*/) const { return true; }
    // The author recorded on a comment added to the note (another cloud user's note), or empty.
    virtual QString authorOfEdit(QlBookNote * /*note*/) const { return {}; }

    // The stand-in shared by cards whose host has not registered one.
    static NoteCardHost *unavailable();

private:
    bool m_lastTitleFocus = false;
};
