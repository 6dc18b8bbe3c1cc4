// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonComments.h"

#include "EditorText.h"
#include "EditorUndoNames.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QSizeF>
#include <QTemporaryDir>

// Hands a comment to the editor registered for its tag and writes the editor's answer back into
// the note. open() gathers the current content, makes a working folder and passes the editor a
// completion holding plain copies of what the save needs. When that completion runs,
// applyCompletion() looks the note up again by id and rereads its list, so nothing read at opening
// time is trusted to be current. The editor lookup is the one piece of state kept between calls.
Q_LOGGING_CATEGORY(lcAddonComments, "editor.addons")

namespace AddonComments {

namespace {

const QString kHtmlNote = QStringLiteral("HtmlNote");

// A function-local static is built on first use, so the lookup can be set or read before this
// file's other globals exist.
EditorLookup &lookup()
{
    static EditorLookup l;
    return l;
}

const AppDelegate::HtmlCommentEditor *editorFor(const QString &tag)
{
    // A set lookup replaces the registry entirely: when it answers null for a tag, the registry is
    // not asked.
    if (lookup())
        return lookup()(tag);
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->htmlCommentEditor(tag) : nullptr;
}

} // namespace

void setEditorLookup(EditorLookup l)
{
    lookup() = std::move(l);
}

bool isExisting(QlBookNote *note, int index, const QString &tag)
{
    // An index of -1, the default in Target, stands for a new comment and so never counts as
    // existing.
    if (!note || index < 0)
        return false;
    const QVariantList list = note->notes();
    if (index >= list.size())
        return false;
    const QVariantMap comment = list.at(index).toMap();
    return comment.value(QStringLiteral("type")).toString() == kHtmlNote &&
           comment.value(QStringLiteral("tag")).toString() == tag;
}

QString freshWorkFolder()
{
    const QString base = QlStorePaths::processTempFolder(QStringLiteral("addon-editors"));
    if (base.isEmpty())
        return {};
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("call-XXXXXX")));
    if (!dir.isValid())
        return {};
    // Without this the local QTemporaryDir would delete the folder on return, before the caller
    // could use the path.
    dir.setAutoRemove(false); // the add-on may still use it after the call; the folder of the
                              // process goes when the process ends
    return dir.path();
}

Saved applyCompletion(QlModelTool *tool, QlUndoManager *undo, const Target &target,
                      const QVariant &result, QObject *sender)
{
    // The type is tested before converting, since toMap() on another type would quietly give an
    // empty map.
    if (!tool || result.typeId() != QMetaType::QVariantMap)
        return Saved::Nothing;
    const QVariantMap info = result.toMap();
    const QVariant htmlValue = info.value(QStringLiteral("html"));
    if (!info.value(QStringLiteral("dirty")).toBool() || htmlValue.typeId() != QMetaType::QString)
        return Saved::Nothing;
    QlBookNote *note = tool->getNoteFromId(target.noteid);
    if (!note || note->isDeleted()) {
        qCWarning(lcAddonComments) << "The note of a rich comment is gone; nothing is saved";
        return Saved::Nothing;
    }
    // Decided on the list as it is now: the comment may have moved or gone meanwhile.
    const bool existing = isExisting(note, target.index, target.tag);
    // Empty HTML means removal, which needs an existing comment to act on.
    const QString html = htmlValue.toString();
    if (!existing && html.isEmpty())
        return Saved::Nothing;

    const QString storedHtml =
        QlBookNote::testHtmlPlain(html) ? QlBookNote::processPlainText(html) : html;
    // Text sent by the editor wins even when it is an empty string, as its type alone is tested.
    // Otherwise the text is derived from the HTML that will be stored, not from the HTML that came
    // in.
    QString text;
    if (info.value(QStringLiteral("text")).typeId() == QMetaType::QString)
        text = info.value(QStringLiteral("text")).toString();
    else if (QlBookNote::testHtmlPlain(storedHtml))
        text = storedHtml;
    else
        text = QlBookNote::processPlainText(storedHtml);
    double width = 0, height = 0;
    if (info.value(QStringLiteral("size")).typeId() == QMetaType::QVariantMap) {
        const QVariantMap size = info.value(QStringLiteral("size")).toMap();
        width = size.value(QStringLiteral("width")).toDouble();
        height = size.value(QStringLiteral("height")).toDouble();
    }

    const QString topicid = note->topicid();
    // The early returns all lie above this point. A return added between here and endUndoGroup()
    // would leave the group open.
    if (undo)
        undo->beginUndoGroup(EditorUndoNames::htmlEditNote,
                             {{QStringLiteral("noteid"), note->noteid()},
                              {QStringLiteral("topicid"), topicid}});
    QVariantList list = note->notes();
    // The entry is built from scratch and takes the old one's place whole, so a key of the old
    // comment that is not set here is dropped, including its author when the target names none.
    QVariantMap entry{{QStringLiteral("text"), text},
                      {QStringLiteral("medialst"), QVariantList()},
                      {QStringLiteral("html"), storedHtml},
                      {QStringLiteral("type"), kHtmlNote},
                      {QStringLiteral("tag"), target.tag}};
    if (!target.author.isEmpty())
        entry.insert(QStringLiteral("author"), target.author);
    // A missing, non-numeric or one-sided size leaves a zero here, and the key is then left out.
    if (width > 0 && height > 0)
        entry.insert(QStringLiteral("htmlSize"), QSizeF(width, height));
    Saved saved;
    // The index is used below only when isExisting() has just found it within this list. An index
    // that no longer fits, or now names another kind of comment, leads to an append instead of
    // overwriting a stranger.
    if (!existing) {
        list.append(entry);
        saved = Saved::Added;
    } else if (!storedHtml.isEmpty()) {
        list[target.index] = entry;
        saved = Saved::Replaced;
    } else {
        list.removeAt(target.index);
        saved = Saved::Removed;
    }
    note->setNotesAndUpdateMediaList(list);
    note->setNote_date(QDateTime::currentDateTime());
    tool->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
    // Posted after the undo group is closed, so observers that reload at once see the finished
    // change.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), sender, {{QStringLiteral("topicid"), topicid}});
    return saved;
}

Opening open(QlBookNote *note, int index, const QString &tag, std::function<void()> closePage,
             std::function<void(Saved)> afterSave, QObject *sender)
{
    // Returned as it stands by the early exits, with called false and returned invalid.
    Opening opening;
    if (!note || tag.isEmpty())
        return opening;
    const AppDelegate::HtmlCommentEditor *editor = editorFor(tag);
    if (!editor || !editor->editor)
        return opening;
    QString html, text;
    if (isExisting(note, index, tag)) {
        const QVariantMap comment = note->notes().at(index).toMap();
        html = EditorText::getENMLText(comment.value(QStringLiteral("html")).toString());
        text = comment.value(QStringLiteral("text")).toString();
    }
    // The note is kept by id and not by pointer, because the completion may run long after this
    // call, when the note object may be gone.
    Target target{note->noteid(), index, tag, QlAppServices::instance().authorOfEdit(note)};
    opening.folder = freshWorkFolder();
    if (opening.folder.isEmpty()) {
        qCWarning(lcAddonComments) << "No working folder for a rich comment editor";
        return opening;
    }
    // Becomes null if the sender is destroyed before the completion runs.
    QPointer<QObject> from(sender);
    auto completion = [target, closePage, afterSave, from](const QVariantMap &result) {
        if (closePage)
            closePage();
        const Saved saved = applyCompletion(QlModelTool::globalInstance().get(),
                                            QlUndoManager::sharedInstance(), target,
                                            QVariant(result), from.data());
        if (afterSave)
            afterSave(saved);
    };
    // The editor may run the completion before it returns, so closePage and afterSave must not
    // count on the caller having received the Opening yet.
    opening.called = true;
    opening.returned = editor->editor(html, text, opening.folder, completion);
    return opening;
}

} // namespace AddonComments
