// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderChapterObserver.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <web/EPubWebView.h>

ReaderChapterObserver::ReaderChapterObserver(BookViewController *reader) : m_reader(reader) {}

bool ReaderChapterObserver::isNoteEditableInBookView(EPubWebView *, QlBookNote *note)
{
    return m_reader && m_reader->isNoteEditableInBookView(note ? note->noteid() : QString());
}

QString ReaderChapterObserver::currTopicId(EPubWebView *)
{
    return m_reader ? m_reader->currTopicId() : QString();
}

void ReaderChapterObserver::dismissReference(EPubWebView *)
{
    if (m_reader)
        m_reader->dismissReference();
}

QlBookNote *ReaderChapterObserver::noteFromId(EPubWebView *, const QString &noteid)
{
    const auto tool = QlModelTool::globalInstance();
    return tool ? tool->getNoteFromId(noteid) : nullptr;
}

QString ReaderChapterObserver::authorOfEdit(EPubWebView *)
{
    return BookViewController::authorOfEdit(QString());
}

void ReaderChapterObserver::setNoteTitle(EPubWebView *, const QString &text, QlBookNote *note)
{
    if (m_reader)
        m_reader->setNoteTitleNote(text, note);
}

void ReaderChapterObserver::setTopicDirty(EPubWebView *, const QString &topicid)
{
    if (const auto tool = QlModelTool::globalInstance()) {
        tool->setTopicDirty(topicid);
        tool->savedb();
    }
}

void ReaderChapterObserver::beginUndoGroup(EPubWebView *, const QString &name, const QString &noteid,
                                           const QString &topicid)
{
    QVariantMap info{{QStringLiteral("topicid"), topicid}};
    if (!noteid.isEmpty())
        info.insert(QStringLiteral("noteid"), noteid);
    QlUndoManager::sharedInstance()->beginUndoGroup(name, info);
}

void ReaderChapterObserver::endUndoGroup(EPubWebView *)
{
    QlUndoManager::sharedInstance()->endUndoGroup();
}

void ReaderChapterObserver::webViewDeleteBookNote(EPubWebView *view, QlBookNote *note)
{
    const auto tool = QlModelTool::globalInstance();
    if (!tool || !note)
        return;
    const QString topic = note->topicid();
    const QString id = note->noteid();
    tool->deleteBookNote(id);
    tool->setTopicDirty(topic);
    tool->savedb();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ReloadDigestNotes"), static_cast<QObject *>(view),
        {{QStringLiteral("noteid"), id}, {QStringLiteral("command"), QStringLiteral("delete")}});
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), static_cast<QObject *>(view),
        {{QStringLiteral("topicid"), topic}});
}
