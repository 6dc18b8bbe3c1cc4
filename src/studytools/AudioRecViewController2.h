// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The voice comment recorder: a level meter strip over a tool bar with a stop button and a
// "move" button. The popup note editor shows it in a 300 × 84 popover and stores what it
// records; "move" detaches it into the window's study board, where it records on (pausing
// and resuming with its second button) while the user reads, and stores its comment on the
// note itself when it ends. Each recording goes to a file of its own in the process's
// private temporary folder, removed when the recorder goes; a recording that never started
// stores nothing. recordTimeStamp() is the position in the recording, pauses left out, which
// the drawing layer times its strokes by. Main thread only.

#include "LevelMeter.h"

#include <platform/ui/ViewController.h>

#include <QToolBar>
#include <QToolButton>

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QlBookNote;
class VoiceRecorder;
class AudioRecViewController2;

// What the recorder reaches around it: the study board's recorder slot, the popup editor,
// the reader, and the note store. Tests give their own.
class RecorderContext
{
public:
    virtual ~RecorderContext() = default;
    // Whether the study board holds this recorder (it is detached).
    virtual bool boardHolds(const AudioRecViewController2 *recorder) const = 0;
    // The board lets its recorder go (it calls resignActive() on it) and takes this one
    // (nullptr: none).
    virtual void setBoardRecorder(AudioRecViewController2 *recorder) = 0;
    // The recorder's rectangle in the board's view, for the detached frame.
    virtual QRect boardRectOf(QWidget *view) const = 0;
    // The popup editor's note, and closing the editor's popover.
    virtual QlBookNote *editorNote() const = 0;
    virtual void dismissEditor() = 0;
    virtual bool phoneIdiom() const { return false; }
    virtual QString authorOfEdit(QlBookNote *note) const = 0;
    // The reader ends an excerpt edit; ends pen drawing; starts pen drawing on a PDF after
    // closing the popup editor.
    virtual void closeHighlightEdit() {}
    virtual void doneDraw() {}
    virtual void startPenDrawing() {}
    // Appends the comment to the note as one undoable change and stores the media by hash.
    virtual void appendComment(QlBookNote *note, const QVariantMap &comment,
                               const QList<std::pair<QString, QByteArray>> &media) = 0;
};

std::unique_ptr<RecorderContext> makeWindowRecorderContext();

class AudioRecViewController2 : public ViewController
{
    Q_OBJECT
public:
    explicit AudioRecViewController2(std::unique_ptr<RecorderContext> context,
                                     QObject *parent = nullptr);
    ~AudioRecViewController2() override;

    // Starts recording (the popover calls it 0.2 s after showing a new comment).
    void record();
    // The stop button.
    void stopRecord();
    // The move button in the popover; pause and resume once detached.
    void togglePause();
    // Drawing while recording.
    void sketch();
    // An existing recording written to recordFilePath() by the editor.
    void reloadFile();
    // Ends the recording; a detached one stores its comment.
    void resignActive();
    // Adds drawing actions and keeps the list ordered by their start time.
    void appendDrawActionList(const QVariantList &actions);

    double recordTimeStamp() const;
    bool recording() const;
    bool hasNewRecord() const { return m_hasNewRecord; }
    bool recordSketch() const { return m_recordSketch; }
    QString recordFilePath() const { return m_recordFilePath; }
    bool canRecord() const;
    QlBookNote *note() const { return m_note; }
    void setNote(QlBookNote *note) { m_note = note; }
    const QVariantList &drawActionList() const { return m_drawActionList; }
    bool isMoving() const { return m_lockResign; }
    QRect recorderFrame() const { return m_recorderFrame; }
    AQLevelMeter *levelMeter() const { return m_meter; }
    QToolButton *stopButton() const { return m_btnRecord; }
    QToolButton *moveButton() const { return m_btnPlay; }
    VoiceRecorder *voiceRecorder() const { return m_recorder.get(); }

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopRecordInner();
    void delayResetRecorder();
    void setButtonImage(QToolButton *button, const QString &name);

    std::unique_ptr<RecorderContext> m_context;
    std::unique_ptr<VoiceRecorder> m_recorder;
    QString m_recordFilePath;
    bool m_hasNewRecord = false;
    bool m_started = false; // recording began since the last stop
    double m_sumRecordTime = 0.0;
    double m_lastStart = -1.0; // < 0: not running
    QRect m_recorderFrame;
    bool m_lockResign = false;
    bool m_recordSketch = false;
    QVariantList m_drawActionList;
    QlBookNote *m_note = nullptr;
    QByteArray m_loaded; // an existing recording, for playback

    QPointer<AQLevelMeter> m_meter;
    QPointer<QToolBar> m_toolBar;
    QPointer<QToolButton> m_btnRecord;
    QPointer<QToolButton> m_btnPlay;
    QPointer<QToolButton> m_btnSketch;
};
