// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioRecViewController2.h"

#include "LevelMeter.h"
#include "StudyTimers.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/VoiceRecorder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QLoggingCategory>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

// Records a voice comment, first inside the popup editor and then, if the user moves it, on the
// study board. Delayed steps run through the shared timers under names, so that stopping or
// destroying the recorder can cancel them. While in the popover, stopRecord() only announces the
// finished file; once on the board, letting the recorder go leads to resignActive(), which stores
// the comment. m_started says that the current recording has begun, m_hasNewRecord that a finished
// one waits to be stored, and m_lockResign keeps resignActive() from ending the recording during
// the move.
Q_LOGGING_CATEGORY(lcAudioRec, "corvanelle.studytools.recorder")

namespace {

// An action without a start point or timestamp reads as 0 and so sorts to the front.
double startTimeOf(const QVariant &action)
{
    return action.toMap().value(QStringLiteral("startPoint")).toMap().value(QStringLiteral("timestamp")).toDouble();
}

QString iconTitle(const QString &name)
{
    if (name == QLatin1String("stop"))
        return AudioRecViewController2::tr("Stop recording");
    if (name == QLatin1String("move"))
        return AudioRecViewController2::tr("Move the recorder to the board");
    if (name == QLatin1String("pause"))
        return AudioRecViewController2::tr("Pause recording");
    if (name == QLatin1String("resumerecord"))
        return AudioRecViewController2::tr("Resume recording");
    return AudioRecViewController2::tr("Draw while recording");
}

// The word a button shows where the icon theme has no picture for it.
QString shortLabel(const QString &name)
{
    if (name == QLatin1String("stop"))
        return AudioRecViewController2::tr("Stop");
    if (name == QLatin1String("move"))
        return AudioRecViewController2::tr("Move");
    if (name == QLatin1String("pause"))
        return AudioRecViewController2::tr("Pause");
    if (name == QLatin1String("resumerecord"))
        return AudioRecViewController2::tr("Resume");
    return AudioRecViewController2::tr("Draw");
}

QIcon iconNamed(const QString &name)
{
    QIcon icon(QStringLiteral(":/images/%1.png").arg(name));
    // An icon made from a path that does not exist is not reliably null, so its sizes tell whether
    // the picture was found.
    if (!icon.availableSizes().isEmpty())
        return icon;
    static const QHash<QString, QString> themed = {
        {QStringLiteral("stop"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("move"), QStringLiteral("window-new")},
        {QStringLiteral("pause"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("resumerecord"), QStringLiteral("media-record")},
        {QStringLiteral("draw50"), QStringLiteral("draw-freehand")},
    };
    // A name outside the table asks for an empty theme name; if no icon comes back,
    // setButtonImage() shows the word instead.
    return QIcon::fromTheme(themed.value(name));
}

} // namespace

// When no folder is available the path stays empty. canRecord() then answers false and the delayed
// start in record() gives up before it touches the device.
AudioRecViewController2::AudioRecViewController2(std::unique_ptr<RecorderContext> context,
                                                 QObject *parent)
    : ViewController(parent)
    , m_context(std::move(context))
    , m_recorder(VoiceRecorder::create())
{
    // One file per recorder in the process's own folder: no other program can read it or
    // put a file there, and a recorder never stores another one's recording.
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("recordings"));
    if (!folder.isEmpty())
        m_recordFilePath = QDir(folder).filePath(
            QStringLiteral("recording-%1.%2")
                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), VoiceRecorder::fileSuffix()));
    else
        qCWarning(lcAudioRec) << "no private folder to record into";
}

// Timers go first because their callbacks hold a bare pointer to this object. The meter must let
// go of the recorder before the recorder is destroyed, and the file is removed only once nothing
// is writing to it.
AudioRecViewController2::~AudioRecViewController2()
{
    StudyTimers::shared().cancelAll(this);
    if (m_meter)
        m_meter->setAudioSource(nullptr);
    if (m_recorder && m_recorder->isRecording())
        m_recorder->stop();
    if (!m_recordFilePath.isEmpty())
        QFile::remove(m_recordFilePath);
}

void AudioRecViewController2::loadView()
{
    auto *root = new QWidget;
    root->setAccessibleName(tr("Voice recorder"));
    root->resize(300, 84);
    root->setAutoFillBackground(true);
    m_meter = new AQLevelMeter(root);
    // The meter's 40 and the tool bar's 44 add up to the view's height of 84.
    m_meter->setGeometry(0, 0, root->width(), 40);
    const QColor tint = QColor::fromRgbF(0.39f, 0.44f, 0.57f, 0.5f);
    m_meter->setMeterBackgroundColor(tint);
    m_meter->setMeterBorderColor(tint);
    m_meter->setStyleSheet(QStringLiteral("border: 1px solid rgba(99, 112, 145, 128);"));
    m_meter->layoutSubLevelMeters();
    m_meter->setAccessibleName(tr("Input level"));

    m_toolBar = new QToolBar(root);
    m_toolBar->setGeometry(0, 40, root->width(), 44);
    m_toolBar->setIconSize(QSize(32, 32));
    const auto makeButton = [this](const QString &image, void (AudioRecViewController2::*action)()) {
        auto *b = new QToolButton;
        b->setFixedWidth(50);
        setButtonImage(b, image);
        connect(b, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
        return b;
    };
    m_btnRecord = makeButton(QStringLiteral("stop"), &AudioRecViewController2::stopRecord);
    // This button begins as "move" and becomes pause and resume on the board. Its slot stays
    // togglePause() throughout, which decides by who holds the recorder.
    m_btnPlay = makeButton(QStringLiteral("move"), &AudioRecViewController2::togglePause);
    m_btnSketch = makeButton(QStringLiteral("draw50"), &AudioRecViewController2::sketch);
    m_toolBar->addWidget(m_btnRecord);
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_toolBar->addWidget(m_btnPlay);
    // The drawing button is made but not placed: drawing starts from the reader's pen.
    m_btnSketch->setParent(root);
    m_btnSketch->hide();
    setView(root);
}

bool AudioRecViewController2::eventFilter(QObject *watched, QEvent *event)
{
    // On its way to the board the view leaves the closing popover before the popover is
    // deleted with its children.
    if (m_lockResign && event->type() == QEvent::Hide && isViewLoaded() && watched == view()) {
        // Taking the view from its parent while the hide event is still being delivered would
        // change the widget tree under the popover, so it waits for the next turn of the event
        // loop. By then the move may be over or the view shown again, hence the second check.
        QTimer::singleShot(0, this, [this] {
            if (m_lockResign && isViewLoaded() && !view()->isVisible() && view()->parentWidget())
                view()->setParent(nullptr);
        });
    }
    return ViewController::eventFilter(watched, event);
}

void AudioRecViewController2::setButtonImage(QToolButton *button, const QString &name)
{
    // The buttons are guarded pointers, empty before the view is loaded and after it is deleted,
    // and stopRecordInner() can run at either time.
    if (!button)
        return;
    const QIcon icon = iconNamed(name);
    button->setIcon(icon);
    button->setText(shortLabel(name));
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setToolTip(iconTitle(name));
    button->setAccessibleName(iconTitle(name));
    button->setObjectName(name);
}

bool AudioRecViewController2::canRecord() const
{
    return !m_recordFilePath.isEmpty() && m_recorder && m_recorder->canRecord();
}

// With 12 s summed up and a stretch begun at 100, a clock reading of 103.5 gives 15.5. During a
// pause m_lastStart is -1 and the sum alone is returned.
double AudioRecViewController2::recordTimeStamp() const
{
    double t = m_sumRecordTime;
    if (m_lastStart >= 0)
        t += StudyTimers::shared().now() - m_lastStart;
    return t;
}

// Asks the device, since m_started stays true through a pause and cannot tell the two apart.
bool AudioRecViewController2::recording() const
{
    return m_recorder && m_recorder->isRecording();
}

void AudioRecViewController2::record()
{
    m_loaded.clear();
    // Called for its side effect: the meter and buttons used below exist only once the view is
    // loaded.
    view();
    if (m_meter) {
        m_meter->setAudioSource(nullptr);
        m_meter->setAudioSource(m_recorder.get());
    }
    setButtonImage(m_btnRecord, QStringLiteral("stop"));
    // The start is put off by 0.02 s under a name, so record() returns before the recording has
    // begun and before a failure is known. A stop within that time cancels it.
    StudyTimers::shared().perform(this, QStringLiteral("delayRecord"), 0.02, [this] {
        if (!m_recorder || m_recordFilePath.isEmpty() || !m_recorder->prepareToRecord(m_recordFilePath)) {
            qCWarning(lcAudioRec) << "preparerecord failed." << (m_recorder ? m_recorder->errorString() : QString());
            return;
        }
        if (!m_recorder->record()) {
            qCWarning(lcAudioRec) << "record failed." << m_recorder->errorString();
            return;
        }
        // Set only after both steps succeeded. The clock starts here too, so the preparation time
        // does not count towards recordTimeStamp().
        m_started = true;
        m_lastStart = StudyTimers::shared().now();
    });
}

// May run twice for one recording, as when stopRecord() is followed by resignActive(). The second
// run finds m_lastStart at -1 and m_started false, so it adds no time, does not stop the device
// again and leaves m_hasNewRecord as it was.
void AudioRecViewController2::stopRecordInner()
{
    StudyTimers::shared().cancel(this, QStringLiteral("delayRecord"));
    if (m_lastStart >= 0) {
        m_sumRecordTime += StudyTimers::shared().now() - m_lastStart;
        m_lastStart = -1;
    }
    if (m_meter)
        m_meter->setAudioSource(nullptr);
    // Tested by m_started and not by recording(), so that a paused recording is finished as well.
    if (m_started)
        m_recorder->stop();
    setButtonImage(m_btnRecord, QStringLiteral("stop"));
    m_loaded.clear();
    // Only a recording that began has a file to store; one that failed to start leaves none
    // (and never the file of an earlier recording).
    if (m_started)
        m_hasNewRecord = true;
    m_started = false;
}

void AudioRecViewController2::stopRecord()
{
    stopRecordInner();
    // In the popover the editor is told and does the storing; this object writes no comment on
    // that path.
    if (!m_context->boardHolds(this)) {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AudioFileRecorded"), this);
        return;
    }
    QlBookNote *note = m_note;
    m_context->setBoardRecorder(nullptr); // the board calls resignActive(), which stores
    // Posted after the board has let go, so the comment is already on the note when the digest
    // view opens.
    if (note && !m_context->phoneIdiom())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenBookDigestView"), this,
            {{QStringLiteral("noteid"), note->noteid()},
             {QStringLiteral("topicid"), note->topicid()},
             {QStringLiteral("noselect"), false},
             {QStringLiteral("focus"), true},
             {QStringLiteral("delay"), 0.8},
             {QStringLiteral("checkBook"), true}});
}

void AudioRecViewController2::togglePause()
{
    if (m_context->boardHolds(this)) {
        // Pausing adds the running stretch to the sum and marks the clock as stopped; resuming
        // starts a new stretch. Three seconds, a pause of any length and two more seconds make 5.
        if (recording()) {
            m_recorder->pause();
            if (m_lastStart >= 0)
                m_sumRecordTime += StudyTimers::shared().now() - m_lastStart;
            m_lastStart = -1;
            setButtonImage(m_btnPlay, QStringLiteral("resumerecord"));
        } else if (m_recorder && m_recorder->record()) {
            m_started = true;
            m_lastStart = StudyTimers::shared().now();
            setButtonImage(m_btnPlay, QStringLiteral("pause"));
        }
        return;
    }
    // Measured while the view still sits in the popover, because dismissEditor() takes away the
    // place it is measured from. The frame is then raised by 50 with its size kept.
    QRect frame = m_context->boardRectOf(view());
    frame.moveTop(frame.top() - 50);
    m_recorderFrame = frame;
    // Must be set before the editor is dismissed: a resignActive() call caused by the closing
    // popover would otherwise end the recording in the middle of the move.
    m_lockResign = true;
    // The editor's note is also fetched before the editor closes; resignActive() later stores the
    // comment on it.
    m_note = m_context->editorNote();
    m_context->dismissEditor();
    StudyTimers::shared().perform(this, QStringLiteral("delayResetRecorder"), 0.2,
                                  [this] { delayResetRecorder(); });
}

void AudioRecViewController2::delayResetRecorder()
{
    // The popover takes a moment to let the view go.
    if (isViewLoaded() && view()->isVisible() && !m_context->boardHolds(this)) {
        StudyTimers::shared().perform(this, QStringLiteral("delayResetRecorder"), 0.2,
                                      [this] { delayResetRecorder(); });
        return;
    }
    // The board takes the recorder first, as the saved frame is in the board's coordinates. The
    // lock is lifted last, and from then on resignActive() ends and stores the recording.
    m_context->setBoardRecorder(this);
    if (isViewLoaded())
        view()->setGeometry(m_recorderFrame);
    setButtonImage(m_btnPlay, QStringLiteral("pause"));
    m_lockResign = false;
}

void AudioRecViewController2::sketch()
{
    // Remembered so that resignActive() also ends the pen drawing.
    m_recordSketch = true;
    // The pen starts after 0.3 s, later than the first attempt at 0.2 s to hand the recorder to
    // the board.
    StudyTimers::shared().perform(this, QStringLiteral("delaySketch"), 0.3,
                                  [this] { m_context->startPenDrawing(); });
    togglePause();
}

void AudioRecViewController2::reloadFile()
{
    QFile file(m_recordFilePath);
    // With no file, or one that cannot be opened, the bytes loaded earlier stay. record() and
    // stopRecordInner() are what clear them.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAudioRec) << "Error:" << file.errorString();
        return;
    }
    // Kept for playback; nothing here starts it.
    m_loaded = file.readAll();
}

void AudioRecViewController2::appendDrawActionList(const QVariantList &actions)
{
    // Actions starting at 1.0 and 4.0 joined by one at 2.5 end up as 1.0, 2.5, 4.0. The sort is
    // stable, so actions with the same start keep the order they arrived in.
    m_drawActionList += actions;
    std::stable_sort(m_drawActionList.begin(), m_drawActionList.end(),
                     [](const QVariant &a, const QVariant &b) { return startTimeOf(a) < startTimeOf(b); });
}

void AudioRecViewController2::resignActive()
{
    if (m_lockResign)
        return;
    // Comes before the checks below because it sets m_hasNewRecord and finishes the file that is
    // read afterwards.
    stopRecordInner();
    m_context->closeHighlightEdit();
    if (m_recordSketch)
        m_context->doneDraw();
    // A recorder still in the popover normally has no note yet, so its recording is left for the
    // editor and m_hasNewRecord stays set.
    if (!m_note || m_note->noteid().isEmpty() || !m_hasNewRecord)
        return;
    QFile file(m_recordFilePath);
    const QByteArray audio = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Covers a file that cannot be opened as well as an empty one.
    if (audio.isEmpty()) {
        // Nothing was written (the input went away): a comment without its sound helps nobody.
        qCWarning(lcAudioRec) << "the detached recording left no file; nothing stored";
        m_hasNewRecord = false;
        return;
    }
    QList<std::pair<QString, QByteArray>> media;
    QVariantMap comment{{QStringLiteral("type"), QStringLiteral("AudioNote")}};
    // The comment carries only the hash; the bytes travel in the media list under the same hash,
    // so the two must be made from the same data.
    const QString audioHash = QlDocIdentity::dataMD5(audio);
    comment.insert(QStringLiteral("audio"), audioHash);
    // A "wav" suffix in any letter case gives false, any other suffix true.
    comment.insert(QStringLiteral("compressed"),
                   QFileInfo(m_recordFilePath).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0);
    const QString author = m_context->authorOfEdit(m_note);
    if (!author.isEmpty())
        comment.insert(QStringLiteral("author"), author);
    if (!m_drawActionList.isEmpty()) {
        // Points go through the JSON-compatible form: plain JSON has no place for them and
        // would store every stroke without its positions.
        if (const std::optional<QByteArray> json = QlJsonCompat::jsonData(m_drawActionList)) {
            const QString actionsHash = QlDocIdentity::dataMD5(*json);
            media.append({actionsHash, *json});
            comment.insert(QStringLiteral("actions"), actionsHash);
        } else {
            qCWarning(lcAudioRec) << "the drawing of the recording cannot be written; the sound is kept alone";
        }
    }
    media.append({audioHash, audio});
    m_context->appendComment(m_note, comment, media);
    // One recording is stored once, however many ways the recorder ends.
    m_hasNewRecord = false;
    QWidget *source = isViewLoaded() ? view() : nullptr;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Sent after appendComment(), so that listeners who read the note again find the new comment.
    // The source is null when no view was loaded.
    center->postNotificationName(QStringLiteral("ReloadDigestNotes"), source,
                                 {{QStringLiteral("note"), QVariant::fromValue(m_note)},
                                  {QStringLiteral("noteid"), m_note->noteid()},
                                  {QStringLiteral("command"), QStringLiteral("modify")}});
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), source,
                                 {{QStringLiteral("topicid"), m_note->topicid()}});
}
