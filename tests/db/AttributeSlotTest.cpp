// SPDX-License-Identifier: AGPL-3.0-or-later
// Attribute slots: what a slot writes is what a write by name writes, the writes the record
// classes make their own way included.
#include "NotebookFixture.h"

#include <db/AttributeSlot.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QImage>

#include <functional>

using namespace dbtest;

class AttributeSlotWrite : public NotebookFixture
{
};

TEST_F(AttributeSlotWrite, WritesWhatAWriteByNameWrites)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray large(300000, 'm'); // kept in a side file, not in the row
    struct Case
    {
        const char *name;
        QString entity;
        QString key;
        QVariant value;
        // Makes a record ready for the write (own identifiers, so side files do not meet).
        std::function<void(store::Record *, int)> prepare;
    };
    const std::vector<Case> cases = {
        {"plain text", QlBook::entityName(), QStringLiteral("file"), QStringLiteral("a.pdf"), {}},
        {"null text", QlBook::entityName(), QStringLiteral("author"), QVariant(QString()), {}},
        {"book thumbnail", QlBook::entityName(), QStringLiteral("thumbnail"), picture, {}},
        {"notebook covers", QlTopic::entityName(), QStringLiteral("thumbnails"),
         QVariantList{QStringLiteral("cover")},
         [](store::Record *r, int n) {
             r->setValueForKey(QStringLiteral("topicid"), QStringLiteral("slot-topic-%1").arg(n));
         }},
        {"medium data", QlMedia::entityName(), QStringLiteral("data"), large,
         [](store::Record *r, int n) {
             r->setValueForKey(QStringLiteral("md5"), QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0')));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributeSlot slot(c.key);
        store::Record *bySlot = mainContext()->insertNewObject(c.entity);
        store::Record *byName = mainContext()->insertNewObject(c.entity);
        ASSERT_TRUE(bySlot && byName);
        if (c.prepare) {
            c.prepare(bySlot, 1);
            c.prepare(byName, 2);
        }
        slot.set(bySlot, c.value);
        byName->setValueForKey(c.key, c.value);
        EXPECT_EQ(bySlot->primitiveValue(c.key), byName->primitiveValue(c.key));
        EXPECT_EQ(bySlot->valueForKey(c.key), byName->valueForKey(c.key));
    }

    // A reference note passes the write on to the note it shows.
    QlBookNote *ref = note(13);
    ASSERT_EQ(ref->refNote(), note(14));
    const QVariant own = ref->primitiveValue(QStringLiteral("notetitle"));
    AttributeSlot(QStringLiteral("notetitle")).set(ref, QStringLiteral("Shown title"));
    EXPECT_EQ(note(14)->valueForKey(QStringLiteral("notetitle")).toString(), QStringLiteral("Shown title"));
    EXPECT_EQ(ref->primitiveValue(QStringLiteral("notetitle")), own);
}
