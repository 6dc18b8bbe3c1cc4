// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Notes made in the shared fixture notebook, for the model's tests that look other notes up.

#include <NotebookFixture.h>

#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <gtest/gtest.h>

namespace notedbtest {

inline QVariantMap text(const QString &t)
{
    return {{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), t}};
}

inline QString link(int n)
{
    return QStringLiteral("corvanelle3app://note/") + dbtest::nid(n);
}

class NoteDbFixture : public dbtest::NotebookFixture
{
protected:
    // Inserts note n in the topic and saves.
    QlBookNote *make(int n, const QString &topicid, const QVariantMap &values)
    {
        QVariantMap all = values;
        all.insert(QStringLiteral("noteid"), dbtest::nid(n));
        all.insert(QStringLiteral("topicid"), topicid);
        QlBookNote *made = insertNote(mainContext(), all);
        EXPECT_TRUE(mainContext()->save().ok());
        return made;
    }
};

} // namespace notedbtest
