// SPDX-License-Identifier: AGPL-3.0-or-later
// Placing new notes; the reading state of a document. (Deleting notes: +trash.)
#include "QlModelTool.h"

#include "AttributeSlot.h"
#include "QlObjectCache.h"

#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

void QlModelTool::updateTopicMindlinksNewNote(const QString &topicid, QlBookNote *note)
{
    // The record classes place a new note as the excerpt path does, under the notebook's own
    // focus note.
    QlTopic *topic = getTopicFromId(topicid);
    if (!topic)
        return;
    updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(topicid, note, nullptr,
                                                          topic->focusNote());
}

QlBookConfig *QlModelTool::getConfigOfBook(QlBook *book)
{
    store::Context *context = managedObjectContext();
    if (!book || !context)
        return nullptr;
    if (QlBookConfig *existing = getBookConfigFromMd5AutoCreate(book->md5real(), false)) {
        if (existing->md5long().isEmpty() && !book->md5long().isEmpty())
            existing->setValueForKey(QStringLiteral("md5long"), book->md5long());
        return existing;
    }
    return newConfigOfBook(book, cloudFileList());
}

QVariantMap QlModelTool::cloudFileList()
{
    // The cloud-drive document layer keeps its file list (name -> document identity) as an
    // archived dictionary in the user defaults; a listed document lives in the cloud folder.
    const QByteArray fileList =
        UserDefaults::standardUserDefaults()->dataForKey(QStringLiteral("quillon_filesynchash"));
    if (fileList.isEmpty())
        return {};
    const Result<QVariant> files = Archive::decode(fileList);
    return files ? files->toMap() : QVariantMap();
}

QlBookConfig *QlModelTool::newConfigOfBook(QlBook *book, const QVariantMap &cloudFiles)
{
    store::Context *context = managedObjectContext();
    if (!book || !context)
        return nullptr;
    auto *config =
        dynamic_cast<QlBookConfig *>(context->insertNewObject(QlBookConfig::entityName()));
    if (!config)
        return nullptr;
    // A scan makes thousands: the attributes are written by index, as by their names.
    thread_local AttributeSlot md5(QStringLiteral("md5"));
    thread_local AttributeSlot md5long(QStringLiteral("md5long"));
    thread_local AttributeSlot title(QStringLiteral("title"));
    thread_local AttributeSlot currpage(QStringLiteral("currpage"));
    static const QVariant kNoTitle(QStringLiteral(""));
    static const QVariant kFirstPage(1);
    md5.set(config, book->md5());
    if (const QString full = book->md5long(); !full.isEmpty())
        md5long.set(config, full);
    title.set(config, kNoTitle);
    currpage.set(config, kFirstPage);
    for (auto it = cloudFiles.begin(); it != cloudFiles.end(); ++it) {
        if (QlDocIdentity::isEqualToMd5(it.value().toString(), book->md5real())) {
            config->setValueForKey(QStringLiteral("cloudurl"),
                                   QStringLiteral("dropbox://") + it.key());
            break;
        }
    }
    return config;
}
