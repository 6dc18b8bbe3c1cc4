// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the note editor needs of subsystems above it: the paint-note picture loader of the mind
// map, the drawing pad of the ink tools, the voice recorder of the study tools and the popup
// note editor's question editing. Each is installed at start-up by the subsystem that builds
// it; until then the stand-ins here refuse ("not available"): no picture, no pad, no recorder,
// no question editing.
//
// Main thread.

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlBookNote;
class QlModelToolApi;
class QObject;
class QWidget;

namespace NoteEditorServices {

// The full-region picture of a paint comment entry ("pdf_rect", "pdf_page", "paint") on the
// document of the identity; a null image when it cannot be made or no loader is installed.
using PaintNoteImageLoader =
    std::function<QImage(QlModelToolApi *tool, const QVariantMap &entry, const QString &bookmd5)>;
void setPaintNoteImageLoader(PaintNoteImageLoader loader);
QImage loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &entry,
                              const QString &bookmd5);

// The hashtag panel embedded at the editor's right edge in mark mode: the window's hashtag
// chooser for these notes and tags, its view made a child of `editor`, placed in `frame`;
// `done` runs when the user finishes there. Answers the panel's view, nullptr when no chooser
// is installed (the panel then stays empty).
using HashtagPanelMaker = std::function<QWidget *(QWidget *editor, const QRect &frame, const QStringList &hashtags,
                                                  const QList<QlBookNote *> &notes, std::function<void()> done)>;
void setHashtagPanelMaker(HashtagPanelMaker maker);
QWidget *showHashtagPanel(QWidget *editor, const QRect &frame, const QStringList &hashtags,
                          const QList<QlBookNote *> &notes, std::function<void()> done);

// The paint-comment picture size grown by its margin: (w + c·w/h, h + max(c, 50)), c = 0.2·h,
// in single precision; unchanged for a height that is not positive.
QSizeF GetPanitNoteImageSize(double w, double h);

} // namespace NoteEditorServices


namespace NoteEditorServices {

// Makes a new excerpt note over a region of a page of the window's document (the reader's
// highlightWithRect:pageNo:); nullptr when the window shows no document. Tests install their
// own.
using ExcerptMaker = std::function<QlBookNote *(QWidget *window, const QRectF &rect, int page)>;
void setExcerptMaker(ExcerptMaker maker); // empty: the window's reader
QlBookNote *makeExcerptNote(QWidget *window, const QRectF &rect, int page);

} // namespace NoteEditorServices

class ViewController;

// The drawing pad the editor shows as a sheet for a picture comment ("Ink II" builds it).
class CommentDrawingPad
{
public:
    virtual ~CommentDrawingPad();
    // The pad's controller; the editor presents it and owns this object while it is shown.
    virtual ViewController *controller() = 0;
    // The picture to edit ({"uiImage", "hand", "pdf_rect", "pdf_page"}, possibly empty), its
    // note (may be null) and whether it is drawn on a document page.
    virtual void setPaintNote(const QVariantMap &picture, QlBookNote *note, bool pdfPaint) = 0;
    // Whether the user changed the picture; the picture then goes to *picture (no "uiImage":
    // the picture was cleared).
    virtual bool fetchPaintNote(QVariantMap *picture) = 0;
    // What to call when the user closes the pad from inside it (the host then fetches the
    // picture and releases the pad).
    virtual void setCloseHandler(std::function<void()> handler) { Q_UNUSED(handler) }
};

// The voice recorder the editor shows in a popover for an audio comment ("Study tools I"
// builds it). It posts "AudioFileRecorded" with controller() as object when a recording stops.
class CommentVoiceRecorder
{
public:
    virtual ~CommentVoiceRecorder();
    virtual ViewController *controller() = 0;
    // Whether a recording device opens; the editor shows the access alert when it does not.
    virtual bool canRecord() = 0;
    virtual QString recordFilePath() const = 0;
    virtual void reloadFile() = 0;
    virtual void record() = 0;
    // Stops a recording in progress.
    virtual void resignActive() = 0;
    virtual bool hasNewRecord() const = 0;
};

// The popup note editor's question editing, as the picture panel's prompt needs it ("Note
// editor" pages build it). The stand-in has no popup editor: the prompt is not offered.
class PopupEditorQuestions
{
public:
    virtual ~PopupEditorQuestions();
    virtual bool available() const { return false; }
    // The window's study board shows a flashcard deck.
    virtual bool flashcardDeck(QWidget *window) const;
    // The side-notes column runs a review.
    virtual bool reviewing(QWidget *window) const;
    // The popup note editor's card is in question editing.
    virtual bool questionEditing(QWidget *window) const;
    // Starts question editing on the popup note editor's card.
    virtual void questionSetting(QWidget *window);
};

namespace NoteEditorServices {

// Makers of the surfaces of later subsystems; an empty maker: not available (the entries that
// open it stay hidden, drawingPadAvailable() / voiceRecorderAvailable() answer false).
using DrawingPadMaker = std::function<std::unique_ptr<CommentDrawingPad>()>;
using VoiceRecorderMaker = std::function<std::unique_ptr<CommentVoiceRecorder>()>;
void setDrawingPadMaker(DrawingPadMaker maker);
void setVoiceRecorderMaker(VoiceRecorderMaker maker);
std::unique_ptr<CommentDrawingPad> makeDrawingPad();
std::unique_ptr<CommentVoiceRecorder> makeVoiceRecorder();
bool drawingPadAvailable();
bool voiceRecorderAvailable();

PopupEditorQuestions &popupEditorQuestions();
// nullptr restores the stand-in.
void setPopupEditorQuestions(std::unique_ptr<PopupEditorQuestions> questions);

} // namespace NoteEditorServices

class QlModelTool;

namespace NoteEditorServices {

// Draws chosen parts of a note as one mind-map node picture, for the question chooser's
// preview and a composed question's stored picture. Rows: 0 the title, 1 the excerpt, r ≥ 2
// comment r − 2 of the stored list. The mind map installs it; until then there is no picture
// (a null image) and a composed question cannot be saved.
using QuestionPartsRenderer =
    std::function<QImage(QlBookNote *note, const QList<int> &rows, QlModelTool *tool)>;
void setQuestionPartsRenderer(QuestionPartsRenderer renderer);
bool questionPartsRendererAvailable();
QImage renderQuestionParts(QlBookNote *note, const QList<int> &rows, QlModelTool *tool);

} // namespace NoteEditorServices
