// SPDX-License-Identifier: AGPL-3.0-or-later
// The recorder in a real window: the study board's slot for a detached recorder, the popup
// note editor's recorder, and storing a detached recording on its note.
#include "RecorderHosting.h"

#include "AudioRecViewController2.h"
#include "LevelMeter.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <board/BoardServices.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <editor/NoteEditorServices.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>
#include <platform/foundation/NotificationCenter.h>

#include <QApplication>
#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QPointer>

namespace {

QlUIZizidozevuController *activeBoard()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(app->window()))
               : nullptr;
}

// The detached recorder of each study board.
QHash<QObject *, QPointer<AudioRecViewController2>> &heldRecorders()
{
    static QHash<QObject *, QPointer<AudioRecViewController2>> held;
    return held;
}

// The recorder detached into the study board of the reader's window, if any.
AudioRecViewController2 *recorderOfWindow(BookViewController *reader)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *view = reader ? reader->view() : nullptr;
    QObject *board = app && view ? app->zizidozevuController(view->window()) : nullptr;
    return board ? heldRecorders().value(board).data() : nullptr;
}

class WindowRecorderContext final : public RecorderContext
{
public:
    bool boardHolds(const AudioRecViewController2 *recorder) const override
    {
        return recorder && DetachedRecorders::holds(recorder);
    }
    void setBoardRecorder(AudioRecViewController2 *recorder) override
    {
        // Taken by the active window's board; let go by the board that holds it.
        if (recorder) {
            m_boardOfSelf = activeBoard();
            DetachedRecorders::setRecorder(m_boardOfSelf, recorder);
        } else {
            DetachedRecorders::setRecorder(m_boardOfSelf, nullptr);
        }
    }
    QRect boardRectOf(QWidget *view) const override
    {
        QlUIZizidozevuController *board = activeBoard();
        QWidget *root = board ? board->rootView() : nullptr;
        if (!view || !root)
            return view ? view->geometry() : QRect();
        return QRect(view->mapTo(view->window(), QPoint()) - root->mapTo(root->window(), QPoint()),
                     view->size());
    }
    QlBookNote *editorNote() const override { return NotePopoverEditor::sharedInstance()->note(); }
    void dismissEditor() override { NotePopoverEditor::sharedInstance()->dismiss(); }
    QString authorOfEdit(QlBookNote *note) const override
    {
        return QlAppServices::instance().authorOfEdit(note);
    }
    void appendComment(QlBookNote *note, const QVariantMap &comment,
                       const QList<std::pair<QString, QByteArray>> &media) override
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        if (!tool || !note)
            return;
        AppDelegate *app = AppDelegate::sharedInstance();
        QlUndoManager *undo = app ? app->undoManager(app->window()) : nullptr;
        const QString topicid = note->topicid();
        if (undo)
            undo->beginUndoGroup(QStringLiteral("addSubNote"),
                                 {{QStringLiteral("noteid"), note->noteid()},
                                  {QStringLiteral("topicid"), topicid}});
        for (const auto &[hash, bytes] : media)
            tool->setMediaForHash(bytes, hash);
        QVariantList list = note->notes();
        list.append(comment);
        if (QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance())
            coach->setTaskNoteCommentCount(coach->taskNoteCommentCount() + 1);
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(QDateTime::currentDateTime());
        if (undo)
            undo->endUndoGroup();
        tool->setTopicDirty(topicid);
        if (app)
            app->analytics().event(comment.contains(QStringLiteral("actions"))
                                       ? QStringLiteral("RecordAudioWithActions")
                                       : QStringLiteral("RecordAudio"),
                                   {});
    }

private:
    QPointer<QObject> m_boardOfSelf;
};

// The popup editor's recorder: the editor lets go of it when its popover closes, but a
// recorder on its way to the board or held there lives on.
class EditorVoiceRecorder final : public CommentVoiceRecorder
{
public:
    EditorVoiceRecorder()
        : m_controller(new AudioRecViewController2(makeWindowRecorderContext()))
    {
    }
    ~EditorVoiceRecorder() override
    {
        if (m_controller && !m_controller->isMoving() && !DetachedRecorders::holds(m_controller))
            delete m_controller;
    }
    ViewController *controller() override { return m_controller; }
    bool canRecord() override { return m_controller && m_controller->canRecord(); }
    QString recordFilePath() const override { return m_controller ? m_controller->recordFilePath() : QString(); }
    void reloadFile() override
    {
        if (m_controller)
            m_controller->reloadFile();
    }
    void record() override
    {
        if (m_controller)
            m_controller->record();
    }
    void resignActive() override
    {
        if (m_controller)
            m_controller->resignActive();
    }
    bool hasNewRecord() const override { return m_controller && m_controller->hasNewRecord(); }

private:
    QPointer<AudioRecViewController2> m_controller;
};

} // namespace

std::unique_ptr<RecorderContext> makeWindowRecorderContext()
{
    return std::make_unique<WindowRecorderContext>();
}

namespace DetachedRecorders {

bool holds(const AudioRecViewController2 *recorder)
{
    for (auto it = heldRecorders().cbegin(); it != heldRecorders().cend(); ++it)
        if (it.value() == recorder)
            return true;
    return false;
}

void setRecorder(QObject *board, AudioRecViewController2 *recorder)
{
    if (!board)
        return;
    QPointer<AudioRecViewController2> previous = heldRecorders().value(board);
    if (previous == recorder && recorder)
        return;
    heldRecorders().remove(board);
    auto *studyBoard = qobject_cast<QlUIZizidozevuController *>(board);
    if (studyBoard)
        studyBoard->setRecorderView(nullptr);
    if (previous) {
        previous->resignActive();
        if (previous->isViewLoaded())
            previous->view()->hide();
        previous->deleteLater();
    }
    if (!recorder)
        return;
    heldRecorders().insert(board, recorder);
    recorder->setParent(board);
    QObject::connect(board, &QObject::destroyed, board, [board] { heldRecorders().remove(board); });
    QWidget *root = studyBoard ? studyBoard->rootView() : nullptr;
    if (root) {
        QWidget *v = recorder->view();
        v->setParent(root);
        auto *shadow = new QGraphicsDropShadowEffect(v);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        v->setGraphicsEffect(shadow);
        v->show();
        v->raise();
        studyBoard->setRecorderView(v);
    }
}

void letGoAll()
{
    const QList<QObject *> boards = heldRecorders().keys();
    for (QObject *board : boards)
        setRecorder(board, nullptr);
}

} // namespace DetachedRecorders

void installVoiceRecorder()
{
    NoteEditorServices::setVoiceRecorderMaker([] {
        // A new comment: the recording detached before is stored first.
        DetachedRecorders::letGoAll();
        return std::unique_ptr<CommentVoiceRecorder>(new EditorVoiceRecorder);
    });
    // Closing a notebook or its window ends and stores that board's detached recording.
    BoardRecorder::setRelease([](QObject *board) { DetachedRecorders::setRecorder(board, nullptr); });
    // While the board of a reader's window records with sketches, the strokes recorded so far
    // are replayed into the reader's pen layer when it opens.
    ReaderInk::setRecordingActions([](BookViewController *reader) -> std::optional<QVariantList> {
        AudioRecViewController2 *recorder = recorderOfWindow(reader);
        if (!recorder || !recorder->recording() || !recorder->recordSketch())
            return std::nullopt;
        return recorder->drawActionList();
    });
    // Strokes drawn on the pages while the board's recorder runs are timed by the recording
    // and stored with it; a paused recording takes none.
    ReaderInk::setRecordingClock([](BookViewController *reader) -> std::optional<double> {
        AudioRecViewController2 *recorder = recorderOfWindow(reader);
        if (!recorder || !recorder->recording())
            return std::nullopt;
        return recorder->recordTimeStamp();
    });
    ReaderInk::setRecordedStrokes([](BookViewController *reader, const QVariantList &actions) {
        if (AudioRecViewController2 *recorder = recorderOfWindow(reader); recorder && recorder->recording())
            recorder->appendDrawActionList(actions);
    });
    // Quitting ends and stores a detached recording.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { DetachedRecorders::letGoAll(); });
}
