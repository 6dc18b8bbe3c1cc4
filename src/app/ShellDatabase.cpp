// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShellDatabase.h"

#include "AppLog.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>


namespace ShellDatabase {

namespace {

// Runs the shell's own record operations on a store context. They share this fetch helper, which
// logs a failure and returns an empty list, so to its callers a failed fetch looks the same as no
// rows. Changes stay in the context until it is saved; clearLowFlagBits() does that itself, the
// others leave it to the caller.
QList<store::Record *> fetch(store::Context *context, const QString &entity,
                             const QString &format = {}, const QVariantList &args = {})
{
    store::FetchRequest request(entity);
    if (!format.isEmpty())
        request.setPredicateFormat(format, args);
    Result<QList<store::Record *>> rows = context->fetch(request);
    if (!rows) {
        qCWarning(lcApp) << "fetch of" << entity << "failed:" << rows.error().message;
        return {};
    }
    return *rows;
}

} // namespace

store::Record *getSetting(store::Context *context)
{
    if (!context)
        return nullptr;
    const QList<store::Record *> all = fetch(context, QStringLiteral("Setting"));
    if (all.isEmpty())
        return context->insertNewObject(QStringLiteral("Setting"));
    // Surplus settings records are deleted on the way, so even a lookup can leave the context with
    // changes to save.
    for (int i = 1; i < all.size(); ++i)
        context->deleteObject(all[i]);
    return all.first();
}

void resetSyncBookkeeping(store::Context *context)
{
    if (!context)
        return;
    if (store::Record *setting = getSetting(context)) {
        // An invalid QVariant clears the attribute.
        setting->setValueForKey(QStringLiteral("lastsyncusn"), QVariant());
        setting->setValueForKey(QStringLiteral("lastlinksyninfo"), QVariant());
    }
    for (store::Record *note : fetch(context, QStringLiteral("BookNote"))) {
        for (const char *key : {"syncapphash", "synchash", "author", "usn"})
            note->setValueForKey(QLatin1String(key), QVariant());
    }
    // Limited to notebooks with no sync mode or mode 0 that have a localbookmd5 and no
    // historydate; the others keep their values.
    const QList<store::Record *> topics = fetch(
        context, QStringLiteral("Topic"),
        QStringLiteral(
            "(syncmode = nil or syncmode = 0) and localbookmd5 != nil and historydate = nil"));
    for (store::Record *topic : topics) {
        topic->setValueForKey(QStringLiteral("synchash"), QVariant());
        // Set to true while the neighbouring fields are cleared, which marks the notebook as
        // changed.
        topic->setValueForKey(QStringLiteral("syncdirty"), true);
        topic->setValueForKey(QStringLiteral("author"), QVariant());
        topic->setValueForKey(QStringLiteral("usn"), QVariant());
    }
    for (store::Record *sync : fetch(context, QStringLiteral("BookNoteSync")))
        context->deleteObject(sync);
}

void clearLowFlagBits(QlModelTool &tool, const QString &topicid)
{
    store::Context *context = tool.managedObjectContext();
    if (!context || topicid.isEmpty())
        return;
    for (store::Record *note :
         fetch(context, QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid})) {
        const qint32 flags = note->valueForKey(QStringLiteral("zindex")).toInt();
        // Keeps the upper 16 bits: 0x30005 becomes 0x30000. Running it again changes nothing.
        note->setValueForKey(QStringLiteral("zindex"), qint32(flags & ~0xFFFF));
    }
    tool.savedb();
}

int contextIndexFromTopicId(QlModelTool &tool, const QString &topicid)
{
    return tool.contextIndexFromTopicId(topicid);
}

int contextIndexFromNoteId(QlModelTool &tool, const QString &noteid)
{
    return tool.contextIndexFromNoteId(noteid);
}

} // namespace ShellDatabase
