// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/NoteEditorServices.h"
#include <platform/foundation/ProviderSlot.h>

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <reader/BookViewController.h>

#include <QWidget>

#include <algorithm>

namespace NoteEditorServices {

namespace {
// Holds the replaceable services behind the note editor, one function-local static per service,
// and forwards calls to what is installed. Without an installed callback the forwarding functions
// answer a null image or pointer, except makeExcerptNote(), which turns to the window's reader.
// Question editing differs: its slot holds an object instead of a callback and starts with the
// base class, so callers get a usable reference without a null check.
PaintNoteImageLoader &paintLoader()
{
    static PaintNoteImageLoader loader;
    return loader;
}
ExcerptMaker &excerptMaker()
{
    static ExcerptMaker maker;
    return maker;
}
} // namespace

namespace {
HashtagPanelMaker &hashtagPanelHook()
{
    static HashtagPanelMaker maker;
    return maker;
}
} // namespace

void setHashtagPanelMaker(HashtagPanelMaker maker)
{
    hashtagPanelHook() = std::move(maker);
}

QWidget *showHashtagPanel(QWidget *editor, const QRect &frame, const QStringList &hashtags,
                          const QList<QlBookNote *> &notes, std::function<void()> done)
{
    // Without a maker, `done` is dropped and never runs, so a caller must not wait for it after a
    // null answer.
    return hashtagPanelHook() ? hashtagPanelHook()(editor, frame, hashtags, notes, std::move(done)) : nullptr;
}

void setPaintNoteImageLoader(PaintNoteImageLoader loader)
{
    paintLoader() = std::move(loader);
}

PROVIDER_SLOT("NoteEditorServices::setPaintNoteImageLoader", [] { return !paintLoader(); });

QImage loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &entry,
                              const QString &bookmd5)
{
    return paintLoader() ? paintLoader()(tool, entry, bookmd5) : QImage();
}

QSizeF GetPanitNoteImageSize(double w, double h)
{
    const float fw = float(w);
    const float fh = float(h);
    // Guards the division by fh below.
    if (fh <= 0)
        return {w, h};
    const float c = 0.2f * fh;
    // The width grows by a fifth of itself, the height by a fifth but at least 50. For 300 x 200,
    // c is 40 and the result is 360 x 250; for 300 x 400, c is 80 and the result is 360 x 480.
    // Below a height of 250 the minimum applies, so the aspect ratio changes.
    return {fw + c * fw / fh, fh + std::max(c, 50.0f)};
}

void setExcerptMaker(ExcerptMaker maker)
{
    excerptMaker() = std::move(maker);
}

QlBookNote *makeExcerptNote(QWidget *window, const QRectF &rect, int page)
{
    // An installed maker has the final word: when it answers null, the reader is not tried.
    if (excerptMaker())
        return excerptMaker()(window, rect, page);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return nullptr;
    // The cast gives null both for a missing controller and for one of another type, so either
    // ends as a null note.
    auto *reader = qobject_cast<BookViewController *>(app->bookViewController(window));
    return reader ? reader->highlightWithRectPageNo(rect, page) : nullptr;
}

} // namespace NoteEditorServices

CommentDrawingPad::~CommentDrawingPad() = default;
CommentVoiceRecorder::~CommentVoiceRecorder() = default;
PopupEditorQuestions::~PopupEditorQuestions() = default;

bool PopupEditorQuestions::flashcardDeck(QWidget *window) const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlStudyBoard *board = app ? app->zizidozevuController(window) : nullptr;
    return board && board->contextIndex() == 2;
}

bool PopupEditorQuestions::reviewing(QWidget *window) const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlDocumentPane *pane = app ? app->readerViewController(window) : nullptr;
    // Any review mode other than 0 counts as reviewing; a missing application or pane counts as
    // not reviewing.
    return pane && pane->reviewMode() != 0;
}

bool PopupEditorQuestions::questionEditing(QWidget *) const
{
    return false;
}

void PopupEditorQuestions::questionSetting(QWidget *) {}

namespace NoteEditorServices {

namespace {
DrawingPadMaker &padMaker()
{
    static DrawingPadMaker maker;
    return maker;
}
VoiceRecorderMaker &recorderMaker()
{
    static VoiceRecorderMaker maker;
    return maker;
}
std::unique_ptr<PopupEditorQuestions> &questionsSlot()
{
    // Filled from the start, because popupEditorQuestions() dereferences the slot unchecked.
    static std::unique_ptr<PopupEditorQuestions> slot = std::make_unique<PopupEditorQuestions>();
    return slot;
}
} // namespace

void setDrawingPadMaker(DrawingPadMaker maker)
{
    padMaker() = std::move(maker);
}

PROVIDER_SLOT("NoteEditorServices::setDrawingPadMaker", [] { return !padMaker(); });

void setVoiceRecorderMaker(VoiceRecorderMaker maker)
{
    recorderMaker() = std::move(maker);
}

PROVIDER_SLOT("NoteEditorServices::setVoiceRecorderMaker", [] { return !recorderMaker(); });

std::unique_ptr<CommentDrawingPad> makeDrawingPad()
{
    // Ownership of the pad passes to the caller.
    return padMaker() ? padMaker()() : nullptr;
}

std::unique_ptr<CommentVoiceRecorder> makeVoiceRecorder()
{
    return recorderMaker() ? recorderMaker()() : nullptr;
}

bool drawingPadAvailable()
{
    // Tests only that a maker is installed; no pad is built.
    return bool(padMaker());
}

bool voiceRecorderAvailable()
{
    return bool(recorderMaker());
}

PopupEditorQuestions &popupEditorQuestions()
{
    return *questionsSlot();
}

void setPopupEditorQuestions(std::unique_ptr<PopupEditorQuestions> questions)
{
    // Null is replaced by a fresh base object, so the slot never becomes empty. The previous
    // object is destroyed here, so a reference from popupEditorQuestions() must not be kept across
    // this call.
    questionsSlot() = questions ? std::move(questions) : std::make_unique<PopupEditorQuestions>();
}

// The slot is never empty, so the check asks available(), which the base class answers with false.
PROVIDER_SLOT("NoteEditorServices::setPopupEditorQuestions", [] { return !popupEditorQuestions().available(); });

} // namespace NoteEditorServices

namespace NoteEditorServices {

namespace {

QuestionPartsRenderer &questionRenderer()
{
    static QuestionPartsRenderer renderer;
    return renderer;
}

} // namespace

void setQuestionPartsRenderer(QuestionPartsRenderer renderer)
{
    questionRenderer() = std::move(renderer);
}

PROVIDER_SLOT("NoteEditorServices::setQuestionPartsRenderer", [] { return !questionRenderer(); });

bool questionPartsRendererAvailable()
{
    return bool(questionRenderer());
}

QImage renderQuestionParts(QlBookNote *note, const QList<int> &rows, QlModelTool *tool)
{
    // A null note or an empty row list gives a null image without reaching the renderer; row
    // numbers are passed on unchecked.
    if (!note || rows.isEmpty() || !questionRenderer())
        return {};
    return questionRenderer()(note, rows, tool);
}

} // namespace NoteEditorServices
