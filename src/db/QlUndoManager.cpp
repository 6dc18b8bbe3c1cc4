// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUndoManager.h"
#include "DbQuery_p.h"

#include "AsyncTaskManager.h"
#include "QlModelTool.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/UndoManager.h>
#include <platform/foundation/MainThread.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <unordered_map>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

const QString kAction = QStringLiteral("action");
using dbquery::kNoteid;

// Nesting of groups opened on a worker thread, per manager. Workers record no undo steps and
// never touch the main thread's depth; they only need to know which close is the outermost.
int &workerDepth(const QlUndoManager *manager)
{
    thread_local std::unordered_map<const QlUndoManager *, int> depths;
    return depths[manager];
}

void post(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

QlUndoManager::QlUndoManager(std::shared_ptr<QlModelTool> tool, QObject *parent)
    : QObject(parent)
    , m_dbTool(tool ? std::move(tool) : QlModelTool::globalInstance())
{}

QlUndoManager::~QlUndoManager() = default;

QlUndoManager *QlUndoManager::sharedInstance()
{
    // Lives to the end of the process; the steps it registered point back at it.
    static QlUndoManager *shared = new QlUndoManager(QlModelTool::globalInstance());
    return shared;
}

QlUndoManager *QlUndoManager::sharedInstanceWithWindow(QObject *)
{
    return sharedInstance();
}

QlUndoManager *QlUndoManager::sharedInstanceWith(store::Context *)
{
    return sharedInstance();
}

store::Context *QlUndoManager::context() const
{
    return m_dbTool ? m_dbTool->managedObjectContext() : nullptr;
}

store::UndoManager *QlUndoManager::platformManager() const
{
    store::Context *ctx = context();
    return ctx ? ctx->undoManager() : nullptr;
}

void QlUndoManager::beginUndoGroup(const QString &actionName, const QVariantMap &info)
{
    openGroup(actionName, info, 0);
}

void QlUndoManager::beginUndoGroupJoining(quint64 step, const QString &actionName,
                                          const QVariantMap &info)
{
    openGroup(actionName, info, step);
}

quint64 QlUndoManager::lastStep() const
{
    // Inside an open group the last step is not what that group will make.
    store::UndoManager *undo = platformManager();
    return undo && onMainThread() && m_refCount == 0 ? undo->lastStepId() : 0;
}

void QlUndoManager::openGroup(const QString &actionName, const QVariantMap &info, quint64 joining)
{
    store::Context *ctx = context();
    if (!onMainThread()) {
        ++workerDepth(this);
        if (ctx)
            ctx->processPendingChanges();
        return;
    }
    // Changes made before the group, while registration is off, are flushed unrecorded.
    if (ctx)
        ctx->processPendingChanges();
    store::UndoManager *undo = ctx ? ctx->undoManager() : nullptr;
    if (m_refCount++ == 0 && undo)
        undo->enableUndoRegistration();
    if (!undo)
        return;
    // Only an outermost group goes on with an earlier step: inside another it is part of that.
    const bool joined = m_refCount == 1 && joining != 0 && undo->reopenLastStep(joining);
    if (!joined)
        undo->beginUndoGrouping();
    QVariantMap record = info;
    record.insert(kAction, actionName);
    QPointer<QlUndoManager> self(this);
    // First in its group: handled last when the step is undone, first when it is redone.
    undo->registerUndo([self, record] {
        if (self)
            self->undoAction(record);
    });
    if (!joined)
        undo->setActionName(actionName);
}

void QlUndoManager::endUndoGroup(bool save)
{
    store::Context *ctx = context();
    if (!onMainThread()) {
        int &depth = workerDepth(this);
        if (depth == 0) {
            qCWarning(lcDb) << "endUndoGroup without an open group on a worker thread";
            return;
        }
        if (--depth == 0 && save && m_dbTool)
            m_dbTool->savedb();
        return;
    }
    if (m_refCount == 0) {
        qCWarning(lcDb) << "endUndoGroup without an open group";
        return;
    }
    if (ctx)
        ctx->processPendingChanges();
    if (m_refCount == 1 && save && m_dbTool)
        m_dbTool->savedb();
    store::UndoManager *undo = ctx ? ctx->undoManager() : nullptr;
    if (undo)
        undo->endUndoGrouping();
    if (m_refCount-- == 1) {
        if (undo)
            undo->disableUndoRegistration();
        if (ctx)
            ctx->processPendingChanges();
    }
    m_undoDisabled = false;
}

void QlUndoManager::undoGroupingInNotebookBlock(const QString &actionName, const QVariant &notebook,
                                                const std::function<void()> &block)
{
    QVariantMap info;
    if (notebook.typeId() == QMetaType::QString)
        info.insert(QStringLiteral("topicid"), notebook.toString());
    beginUndoGroup(actionName, info);
    if (block)
        block();
    endUndoGroup();
}

void QlUndoManager::clearAll()
{
    store::Context *ctx = context();
    store::UndoManager *undo = ctx ? ctx->undoManager() : nullptr;
    if (ctx)
        ctx->processPendingChanges();
    if (undo)
        undo->removeAllActions(); // registration back to on
    if (m_dbTool)
        m_dbTool->savedb();
    if (undo)
        undo->disableUndoRegistration();
    if (ctx)
        ctx->processPendingChanges();
}

bool QlUndoManager::canUndo() const
{
    store::UndoManager *undo = platformManager();
    return undo && undo->canUndo() && !m_undoDisabled;
}

bool QlUndoManager::canRedo() const
{
    store::UndoManager *undo = platformManager();
    return undo && undo->canRedo();
}

QString QlUndoManager::undoActionName() const
{
    store::UndoManager *undo = platformManager();
    return undo ? undo->undoActionName() : QString();
}

QString QlUndoManager::redoActionName() const
{
    store::UndoManager *undo = platformManager();
    return undo ? undo->redoActionName() : QString();
}

void QlUndoManager::undo()
{
    if (!onMainThread() || !canUndo())
        return;
    replay(true);
}

void QlUndoManager::redo()
{
    if (!onMainThread() || !canRedo())
        return;
    m_undoDisabled = false;
    replay(false);
}

void QlUndoManager::replay(bool undoing)
{
    store::Context *ctx = context();
    store::UndoManager *undo = ctx ? ctx->undoManager() : nullptr;
    if (!undo)
        return;
    ctx->processPendingChanges();
    undo->enableUndoRegistration();
    const bool ran = undoing ? undo->undoNestedGroup() : undo->redo();
    // A step that did not undo whole must not be offered again until the next group or redo.
    if (undoing && !ran)
        m_undoDisabled = true;
    ctx->processPendingChanges();
    // The notes the step changed, read before the save forgets which they were.
    QList<QlBookNote *> notes;
    for (const QList<store::Record *> &changed :
         {ctx->updatedObjects(), ctx->insertedObjects(), ctx->deletedObjects()}) {
        for (store::Record *record : changed) {
            if (auto *note = dynamic_cast<QlBookNote *>(record))
                notes << note;
        }
    }
    m_dbTool->savedb();
    undo->disableUndoRegistration();

    // Page-sketch comment lists are not recorded by the context: put back the state the record
    // names, with registration off so it leaves no step of its own.
    const QVariantList queue = std::exchange(m_mediaQ, {});
    for (const QVariant &entry : queue) {
        const QVariantMap record = entry.toMap();
        QlBookNote *note = m_dbTool->getNoteFromId(record.value(kNoteid).toString());
        if (!note)
            continue;
        note->setNotesAndUpdateMediaList(record.value(QStringLiteral("oldSubNotes")).toList());
        note->setNote_date(record.value(QStringLiteral("oldDate")).toDateTime());
    }
    if (!queue.isEmpty())
        m_dbTool->savedb();
    followNotesHashtags(notes);
}

void QlUndoManager::followNotesHashtags(const QList<QlBookNote *> &notes)
{
    // The notebooks' hashtag lists are kept beside the steps, not in them (the pruning runs on
    // a worker): a step undone or redone gives the notes their text back and leaves each list
    // as the step left it, naming tags no note carries and missing those the notes carry
    // again. The chooser, the notebook's search and the stored list of all tags read them.
    // Only notes that hold a tag now, or lie in a notebook that lists some, can have changed a
    // list: a title edited elsewhere leaves every list as it is.
    QStringList notebooks;
    for (QlBookNote *note : notes) {
        const QString topicid = note->topicid();
        if (topicid.isEmpty())
            continue;
        const bool tagged = !note->isDeleted() && note->notes_text().contains(QLatin1Char('#'));
        if (tagged)
            note->updateTopicHashtags(note->notes_text());
        if (notebooks.contains(topicid))
            continue;
        QlTopic *topic = tagged ? nullptr : m_dbTool->getTopicFromId(topicid);
        if (tagged || (topic && !topic->hashtags().trimmed().isEmpty()))
            notebooks << topicid;
    }
    if (notebooks.isEmpty())
        return;
    for (const QString &topicid : std::as_const(notebooks))
        m_dbTool->clearHashtagsOfTopic(topicid);
    post(QStringLiteral("UpdateHashtags"), this);
}

void QlUndoManager::undoAction(const QVariantMap &record)
{
    handleRecord(record, true);
}

void QlUndoManager::redoAction(const QVariantMap &record)
{
    handleRecord(record, false);
}

void QlUndoManager::handleRecord(const QVariantMap &received, bool undoing)
{
    const QString action = received.value(kAction).toString();
    QVariantMap record = received;
    QPointer<QlUndoManager> self(this);

    if (action == QLatin1String("bookPageSketch")) {
        m_mediaQ.append(received);
        // The opposite step puts back the other state: before and after trade places.
        record.insert(QStringLiteral("oldSubNotes"), received.value(QStringLiteral("newSubNotes")));
        record.insert(QStringLiteral("newSubNotes"), received.value(QStringLiteral("oldSubNotes")));
        record.insert(QStringLiteral("oldDate"), received.value(QStringLiteral("newDate")));
        record.insert(QStringLiteral("newDate"), received.value(QStringLiteral("oldDate")));
    } else if (action == QLatin1String("changeHighlightRange")) {
        if (QlBookNote *note = m_dbTool->getNoteFromId(received.value(kNoteid).toString())) {
            QVariantMap data{
                {QStringLiteral("texSelMode"),
                 received.value(undoing ? QStringLiteral("oldTexMode")
                                        : QStringLiteral("newTexMode"))},
                {QStringLiteral("maskRects"), received.value(QStringLiteral("maskRects"))},
                {QStringLiteral("textMaskRects"), received.value(QStringLiteral("textMaskRects"))},
            };
            if (undoing) {
                const QString oldText =
                    received.value(QStringLiteral("oldHighlightText")).toString();
                if (!oldText.isEmpty())
                    data.insert(QStringLiteral("replaceText"), oldText);
                const QVariant oldPic = received.value(QStringLiteral("oldHighlightPic"));
                if (oldPic.isValid() && !oldPic.isNull())
                    data.insert(QStringLiteral("replacePic"), oldPic);
            }
            note->setUserData(data);
        }
    } else if (action == QLatin1String("HighlightMask")) {
        if (QlBookNote *note = m_dbTool->getNoteFromId(received.value(kNoteid).toString()))
            note->setUserData(QVariant());
    } else if (action == QLatin1String("docSketch")) {
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (self)
                    post(QStringLiteral("RefreshPages"), self);
            },
            0.2);
    } else if (action == QLatin1String("sketchAnnotation")) {
        post(QStringLiteral("UpdateAnnotationOfNotes"), this,
             {{QStringLiteral("updateNoteIds"), received.value(QStringLiteral("updateNoteIds"))}});
    } else if (action == QLatin1String("pageEdit")) {
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (self)
                    post(QStringLiteral("RefreshPageEdit"), self);
            },
            0.2);
    }

    if (store::UndoManager *undo = platformManager()) {
        undo->registerUndo([self, record, undoing] {
            if (!self)
                return;
            if (undoing)
                self->redoAction(record);
            else
                self->undoAction(record);
        });
    }
    if (!m_disableActionNotify)
        post(QStringLiteral("RefreshAfterUndoRedo"), this, record);
    m_lastActionName = action;
}

void QlUndoManager::delayFocusNote(const QVariantMap &info)
{
    post(QStringLiteral("FocusNoteInDigestView"), this, info);
}

void QlUndoManager::delayRefreshUndoRedo(const QVariantMap &record)
{
    const QString topicid = record.value(QStringLiteral("topicid")).toString();
    const QString noteid = record.value(kNoteid).toString();
    if (m_dbTool)
        m_dbTool->setTopicDirty(topicid);
    post(QStringLiteral("OpenBookDigestView"), this,
         {{QStringLiteral("topicid"), topicid},
          {kNoteid, noteid},
          {QStringLiteral("noselect"), false}});
    QlBookNote *note = m_dbTool ? m_dbTool->getNoteFromId(noteid) : nullptr;
    if (!note)
        return;
    const QVariantMap info{{QStringLiteral("note"), QVariant::fromValue(note->objectId())},
                           {kNoteid, noteid}};
    QPointer<QlUndoManager> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, info] {
            if (self)
                self->delayFocusNote(info);
        },
        0.2);
}
