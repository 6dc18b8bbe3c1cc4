// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Small helpers shared by the model tool's query files (pages, lists, searches, children,
// mind links, books, settings, activities): building fetches from predicate formats and the
// row shapes the queries hand out. Internal to the database library.

#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

class QlBookNote;
namespace store {
class Record;
} // namespace store

namespace dbquery {

inline const QString kObjectID = QStringLiteral("objectID");
inline const QString kBookNote = QStringLiteral("BookNote");
inline const QString kTopic = QStringLiteral("Topic");
inline const QString kActivity = QStringLiteral("Activity");
inline const QString kNoteid = QStringLiteral("noteid");
inline const QString kTopicid = QStringLiteral("topicid");
inline const QString kEvernoteid = QStringLiteral("evernoteid");
inline const QString kNoteDate = QStringLiteral("note_date");
inline const QString kMindlinks = QStringLiteral("mindlinks");
inline const QString kType = QStringLiteral("type");

// Media copied into a notebook file is flushed to disk every this many bytes.
inline constexpr qint64 kMediaFlushBytes = 20971520;

// A note's or topic's tag list: tags joined by '|'.
inline QStringList splitTags(const QString &taglist)
{
    return taglist.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// A fetch of an entity with a parsed predicate format; arguments are always bound values.
inline store::FetchRequest request(const QString &entity, const QString &format,
                                   const QVariantList &args = {})
{
    store::FetchRequest r(entity);
    if (!format.isEmpty()) {
        r.setPredicateFormat(format, args);
        // Our formats are fixed text: one that does not parse is a bug, not a missing row.
        if (!r.predicateError().isEmpty())
            qCWarning(lcDb).noquote() << "bad predicate" << format << ":" << r.predicateError();
    }
    return r;
}

inline QVariantList toList(const QStringList &strings)
{
    return QVariantList(strings.begin(), strings.end());
}

// A list as one predicate argument (for "in %@"). Wrapping matters: a QVariantList given
// where the argument list is expected would become the argument list itself.
inline QVariant listValue(const QStringList &strings)
{
    return QVariant(toList(strings));
}

// The string values of one key across rows, in row order, nil values skipped.
inline QStringList column(const QList<QVariantMap> &rows, const QString &key)
{
    QStringList values;
    values.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        const QVariant v = row.value(key);
        if (v.isValid() && !v.isNull())
            values << v.toString();
    }
    return values;
}

// Trash copies: their ids carry a prefix, and so does each id of their id lists.
inline const QString kTrashPrefix = QStringLiteral("DELETED_");

inline QString toTrashId(const QString &id)
{
    if (id.isEmpty() || id.startsWith(kTrashPrefix))
        return id;
    return kTrashPrefix + id;
}

inline QString fromTrashId(const QString &id)
{
    return id.startsWith(kTrashPrefix) ? id.mid(kTrashPrefix.size()) : id;
}

// Maps each id of a '|'-separated list; a null list stays null.
inline QString mapIdList(const QString &list, QString (*f)(const QString &))
{
    if (list.isNull())
        return list;
    QStringList ids = list.split(QLatin1Char('|'));
    for (QString &id : ids)
        id = f(id);
    return ids.join(QLatin1Char('|'));
}

// The records that are of type T, in order.
template<typename T>
QList<T *> recordsOf(const QList<store::Record *> &records)
{
    QList<T *> out;
    for (store::Record *r : records) {
        if (auto *t = dynamic_cast<T *>(r))
            out << t;
    }
    return out;
}

// The note records among fetched records, in order.
QList<QlBookNote *> asNotes(const QList<store::Record *> &records);

} // namespace dbquery
