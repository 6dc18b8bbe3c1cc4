// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Links between synchronised notes: a note's mind-map children travel as note links at the
// end of its ENML, one per child already on the note service; links read from service notes
// are collected per notebook and applied at the end of a pass. The collected links of a pass
// that did not finish are kept in the user defaults ("quillon_evernotelinkmap": notebook id
// to {service guid: [linked guids]}) and applied by the next pass.
//
// The thread of the model tool's context only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QlBookNote;
class QlModelTool;
class UserDefaults;
namespace store {
class Record;
}

class NoteLinks
{
public:
    // One "<div><a href=...>title</a></div>" per child of `mindlinks` that exists and is on
    // the service. With `missing`, set to true when a child exists without a service guid.
    static QString linkLines(const QString &mindlinks, QlModelTool *tool, qint32 userId,
                             const QString &shard, bool *missing = nullptr);
    static QString linkLine(qint32 userId, const QString &shard, const QString &guid,
                            const QString &title);

    using LinkMap = QHash<QString, QStringList>;
    static inline const QString DefaultsKey = QStringLiteral("quillon_evernotelinkmap");
    static LinkMap storedLinks(UserDefaults *defaults, const QString &topicid);
    static void storeLinks(UserDefaults *defaults, const QString &topicid, const LinkMap &links);
    static void removeLinks(UserDefaults *defaults, const QString &topicid);

    // The rule for a note that already has mind-map links when its service note is applied:
    // local changes to the links win; a service note without links clears unchanged ones.
    // `links` is the map of the pass; the note's entry may be dropped from it.
    static void applyRuleOnUpdate(QlBookNote *note, const QString &baseMindlinks, bool hasBase,
                                  LinkMap &links);
    // The collected links applied to the notes of the notebook: each note bound to a guid of
    // the map gets the ids of the notes bound to its linked guids, unless its links changed
    // here. Answers the notes touched (to be recorded as exchanged).
    static QList<QlBookNote *> applyCollected(const LinkMap &links, QlModelTool *tool,
                                              const QString &topicid,
                                              const std::function<store::Record *(QlBookNote *)> &baseOf);
};
