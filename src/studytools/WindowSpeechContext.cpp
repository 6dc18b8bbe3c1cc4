// SPDX-License-Identifier: AGPL-3.0-or-later
// The speech manager's view of a real window and the store.
#include "RecognitionCommands.h"
#include "ImageRecognition.h"
#include "SpeechManager.h"

#include <app/AppDelegate.h>
#include <app/Reachability.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <platform/text/LanguageGuesser.h>
#include <sidenotes/NoteLineViewController.h>

namespace {

// Gives the speech manager its view of notes, books, the network and the board of a window. Note
// and book lookups go to the shared model tool and ignore the window, while the review and view
// queries find the board through this function, which uses the application's default board when
// the window is null. The context holds no state, so each answer reflects the moment of the call,
// and a missing object gives null, false or 0.
QlUIZizidozevuController *boardOf(QObject *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return nullptr;
    return dynamic_cast<QlUIZizidozevuController *>(window ? app->zizidozevuController(window)
                                                           : app->zizidozevuController());
}

class WindowSpeechContext final : public SpeechManagerContext
{
public:
    // The lookup uses the id alone; the note passed first is ignored.
    QlBookNote *noteFromId(QlBookNote *, const QString &noteid) const override
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        return tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    }
    QlBookNote *noteFromValue(const QVariant &value) const override
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        return tool ? tool->noteFromValue(value) : nullptr;
    }
    bool hasBook(const QString &bookmd5) const override
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        return tool && !bookmd5.isEmpty() && tool->hasBook(bookmd5);
    }
    bool networkReachable() const override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        // Without an application or a reachability object the network counts as unreachable.
        return app && app->reachability() && app->reachability()->isReachable();
    }
    // Recognitions in flight on the window's board: reading waits for them.
    int ocringCount(QObject *window) const override
    {
        BoardRecognition *recognition = boardRecognition(window);
        // A window without a recognition record reports 0, so reading isn't held up there.
        return recognition ? recognition->images().ocringCount() : 0;
    }
    bool reviewQuestionShowing(QObject *window) const override
    {
        QlUIZizidozevuController *board = boardOf(window);
        NoteLineViewController *column = board ? board->sideNotesColumn() : nullptr;
        // Review mode alone isn't enough: the column must be in review mode and its editor in
        // question-and-answer mode. With no board, column or editor the answer is false.
        if (!column || !column->reviewMode())
            return false;
        NoteEditView *editor = column->noteEditView();
        return editor && editor->isQAMode();
    }
    QObject *studyBoardView(QObject *window) const override
    {
        QlUIZizidozevuController *board = boardOf(window);
        return board ? static_cast<QObject *>(board->rootView()) : nullptr;
    }
    QString guessLanguage(const QString &text) const override { return LanguageGuesser::guessFull(text); }
};

} // namespace

std::unique_ptr<SpeechManagerContext> makeWindowSpeechContext()
{
    return std::make_unique<WindowSpeechContext>();
}
