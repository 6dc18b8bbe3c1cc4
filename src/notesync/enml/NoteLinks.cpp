// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteLinks.h"

#include "EnmlNote.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Record.h>

// Writes a note's mind-map children as link lines for its ENML, and turns links read from service
// notes back into mindlinks. Between the two directions sits a LinkMap, from service guid to
// linked guids, kept per notebook under one defaults key. During a pass applyRuleOnUpdate may drop
// a note's entry; applyCollected later resolves what is left into local note ids. That step comes
// last because a linked note may arrive after the note that points to it.
QString NoteLinks::linkLine(qint32 userId, const QString &shard, const QString &guid,
                            const QString &title)
{
    return QStringLiteral("<div><a href=\"evernote:///view/%1/%2/%3/%3/\" style=\"color:#69aa35\">%4</a></div>")
        .arg(QString::number(userId), Enml::getENMLText(shard), Enml::getENMLText(guid),
             Enml::getENMLText(title));
}

QString NoteLinks::linkLines(const QString &mindlinks, QlModelTool *tool, qint32 userId,
                             const QString &shard, bool *missing)
{
    if (missing)
        *missing = false;
    QString lines;
    for (const QString &id : mindlinks.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        QlBookNote *child = tool->getNoteFromId(id);
        if (!child)
            continue;
        // A child without a service guid cannot be linked yet. The flag lets the caller come back
        // once the child has been uploaded.
        if (child->evernoteid().isEmpty()) {
            if (missing)
                *missing = true;
            continue;
        }
        lines += linkLine(userId, shard, child->evernoteid(), child->getNoteTitle());
    }
    return lines;
}

namespace {

// Absent or undecodable data reads as an empty map, so the next write starts afresh.
QVariantMap storedMaps(UserDefaults *defaults)
{
    const QByteArray data = defaults->dataForKey(NoteLinks::DefaultsKey);
    if (data.isEmpty())
        return {};
    ::Result<QVariant> decoded = Archive::decodeAs(data, Archive::Type::Map);
    return decoded.ok() ? decoded.value().toMap() : QVariantMap();
}

void writeMaps(UserDefaults *defaults, const QVariantMap &maps)
{
    if (maps.isEmpty())
        defaults->removeObjectForKey(NoteLinks::DefaultsKey);
    else
        defaults->setObjectForKey(Archive::encode(maps), NoteLinks::DefaultsKey);
    defaults->synchronize();
}

} // namespace

NoteLinks::LinkMap NoteLinks::storedLinks(UserDefaults *defaults, const QString &topicid)
{
    LinkMap links;
    const QVariantMap entry = storedMaps(defaults).value(topicid).toMap();
    for (auto it = entry.begin(); it != entry.end(); ++it)
        links.insert(it.key(), it.value().toStringList());
    return links;
}

void NoteLinks::storeLinks(UserDefaults *defaults, const QString &topicid, const LinkMap &links)
{
    QVariantMap maps = storedMaps(defaults);
    QVariantMap entry;
    for (auto it = links.begin(); it != links.end(); ++it)
        entry.insert(it.key(), it.value());
    // An empty map removes the notebook's entry, so storing nothing equals removeLinks.
    if (entry.isEmpty())
        maps.remove(topicid);
    else
        maps.insert(topicid, entry);
    writeMaps(defaults, maps);
}

void NoteLinks::removeLinks(UserDefaults *defaults, const QString &topicid)
{
    QVariantMap maps = storedMaps(defaults);
    if (maps.remove(topicid))
        writeMaps(defaults, maps);
}

void NoteLinks::applyRuleOnUpdate(QlBookNote *note, const QString &baseMindlinks, bool hasBase,
                                  LinkMap &links)
{
    // Without local links there is nothing to protect, and the pass's entry stays for
    // applyCollected.
    if (note->mindlinks().isEmpty())
        return;
    const QString guid = note->evernoteid();
    if (links.contains(guid)) {
        // Dropping the entry keeps applyCollected from overwriting links changed here.
        if (hasBase && baseMindlinks != note->mindlinks())
            links.remove(guid);
    } else if (!hasBase || baseMindlinks == note->mindlinks()) {
        // With base "A|B", a local "A|B" is cleared, while a local "A|B|C" differs from the base
        // and stays.
        note->setMindlinks(QString());
    }
}

QList<QlBookNote *> NoteLinks::applyCollected(const LinkMap &links, QlModelTool *tool,
                                              const QString &topicid,
                                              const std::function<store::Record *(QlBookNote *)> &baseOf)
{
    QList<QlBookNote *> touched;
    for (auto it = links.begin(); it != links.end(); ++it) {
        QlBookNote *note = tool->getNoteByEvernoteIdTopicid(it.key(), topicid);
        if (!note)
            continue;
        QStringList ids;
        // A linked guid without a note in this notebook is left out of the ids.
        for (const QString &guid : it.value())
            if (QlBookNote *child = tool->getNoteByEvernoteIdTopicid(guid, topicid))
                ids.append(child->noteid());
        store::Record *base = baseOf(note);
        // Links still equal to the base were not edited here and may be replaced; without a base
        // they are replaced too.
        if (!base || base->valueForKey(QStringLiteral("mindlinks")).toString() == note->mindlinks())
            note->setMindlinks(ids.join(QLatin1Char('|')));
        touched.append(note);
    }
    return touched;
}
