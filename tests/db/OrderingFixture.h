// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Notes of one notebook "T" over docA with fixed dates, for the tests of reading order and the
// note tree.

#include "NotebookFixture.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QDateTime>
#include <QSet>

namespace dbtest {

inline const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

class OrderingFixture : public NotebookFixture
{
protected:
    // A note of notebook T on docA, dated kBase, unless the values say otherwise.
    QlBookNote *add(const QString &id, QVariantMap values = {})
    {
        values.insert("noteid", id);
        if (!values.contains("topicid"))
            values.insert("topicid", "T");
        if (!values.contains("bookmd5"))
            values.insert("bookmd5", docA());
        if (!values.contains("note_date"))
            values.insert("note_date", kBase);
        if (!values.contains("highlight_date"))
            values.insert("highlight_date", kBase);
        return insertNote(mainContext(), values);
    }
    // A notebook over docA with docB in its list; links null leaves its mind links unset.
    QlTopic *topic(const QString &id = "T", const QString &links = {})
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
        t->setTopicid(id);
        t->setTitle(id);
        t->setLocalbookmd5(docA());
        t->setBooklist(docB());
        if (!links.isNull())
            t->setMindlinks(links);
        return t;
    }
    void save() { ASSERT_TRUE(mainContext()->save().ok()); }
    static QStringList ids(const QList<QlBookNote *> &notes)
    {
        QStringList out;
        for (QlBookNote *n : notes)
            out << n->noteid();
        return out;
    }
    static QSet<QString> idSet(const QList<QlBookNote *> &notes)
    {
        const QStringList list = ids(notes);
        return QSet<QString>(list.begin(), list.end());
    }
};

} // namespace dbtest
