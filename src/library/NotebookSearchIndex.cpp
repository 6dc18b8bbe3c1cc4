// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookSearchIndex.h"

#include "LibrarySearchIndex.h"
#include "QlUITopicSelectController.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QSet>

namespace notebookindex {

namespace {

// Mirrors the chooser's loaded list into the desktop search index. updateSpotLight() checks the
// setting and the services, copies what it needs and queues a block; there update() turns the
// entries into items and has them compared with the state file of their kind.
QString tr(const char *text)
{
    return QCoreApplication::translate("NotebookSearchIndex", text);
}

} // namespace

HashtagItem item(const QVariantMap &entry, bool deck)
{
    HashtagItem i;
    const QVariant title = entry.value(QStringLiteral("title"));
    // The title is part of the identifier, so a rename counts as one item gone and one new:
    // "Notebook:T1/Bio" is removed and "Notebook:T1/Chem" is indexed. An entry without a title
    // gets "(null)" here but keeps an empty shown title.
    i.identifier = QStringLiteral("Notebook:%1/%2")
                       .arg(entry.value(QStringLiteral("topicid")).toString(),
                            title.isValid() ? title.toString() : QStringLiteral("(null)"));
    i.domain = QStringLiteral("Ambrel.Tamsel.Notebook");
    i.title = title.toString();
    if (deck)
        i.keywords = {tr("Card Deck"), QStringLiteral("Flashcards"), QStringLiteral("CardDeck")};
    else
        i.keywords = {tr("Notebook"), QStringLiteral("Notebook"), QStringLiteral("MindMap")};
    i.contentDescription = deck ? tr("Card Deck") : tr("Notebook");
    return i;
}

// An update drops what its list no longer names, so with one file for both kinds notebooks and
// decks would remove each other's items.
QString statePath(const QString &folder, bool deck)
{
    // Notebooks keep a file of their own: the notes' pass owns "quillon_notesspotlight0.mdb".
    return QDir(folder).filePath(deck ? QStringLiteral("quillon_deckspotlight0.mdb")
                                      : QStringLiteral("quillon_topicspotlight0.mdb"));
}

UpdateResult update(const QList<QVariantMap> &entries, bool deck, HashtagSearchIndex &index, const QString &folder)
{
    QList<HashtagItem> current;
    current.reserve(entries.size());
    for (const QVariantMap &e : entries)
        current << item(e, deck);
    const libraryindex::IndexChanges c = libraryindex::applyIndexChanges(index, statePath(folder, deck), current);
    UpdateResult r;
    r.changed = c.changed;
    r.indexed = c.indexed;
    r.removed = c.removed;
    r.ok = c.ok;
    return r;
}

} // namespace notebookindex

void QlUITopicSelectController::updateSpotLight()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app ? app->defaults() : nullptr;
    if (!app || !defaults || !defaults->boolForKey(QStringLiteral("quillon_enablespotlight")))
        return;
    HashtagSearchIndex *index = HashtagSearchIndex::defaultIndex();
    if (!index || !app->asyncTaskManager())
        return;
    // The kind, folder and list are copied on this thread; the block never touches the controller,
    // which may be gone when it runs.
    const bool deck = m_exerciseMode;
    const QString folder = app->dbPath();
    // The list as loaded, narrowed by a search or a tag as it may be: the items of the kind
    // mirror it, and the database is not read again for them.
    const QList<QVariantMap> list = m_topicInfoList;
    // The index goes along as a bare pointer and has to outlive the block.
    app->asyncTaskManager()->performBlock([list, deck, folder, index] {
        notebookindex::update(list, deck, *index, folder);
    });
}
