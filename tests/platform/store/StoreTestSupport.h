// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Small fixtures shared by the store tests: a note-shaped model and a store in a private
// temporary folder.

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages for the Qt strings the tests compare.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Elements are joined without quotes, so the list {"a", "b"} prints as [a, b] and an empty one as
// [].
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace storetest {

// "Note": every attribute type once, plus a flag word; "Topic": a second entity.
inline std::shared_ptr<store::Model> noteModel(int version = 1)
{
    using store::AttributeType;
    auto model = std::make_shared<store::Model>(version);
    store::EntityDescription note(QStringLiteral("Note"));
    // Tests also use these names as table and column names in raw SQL, so a rename here must be
    // made there too.
    note.addAttribute(QStringLiteral("noteid"), AttributeType::String)
        .addAttribute(QStringLiteral("topicid"), AttributeType::String)
        .addAttribute(QStringLiteral("title"), AttributeType::String)
        .addAttribute(QStringLiteral("zindex"), AttributeType::Integer32)
        .addAttribute(QStringLiteral("startpage"), AttributeType::Integer32)
        .addAttribute(QStringLiteral("usn"), AttributeType::Integer64)
        .addAttribute(QStringLiteral("score"), AttributeType::Double)
        .addAttribute(QStringLiteral("visited"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("note_date"), AttributeType::Date)
        .addAttribute(QStringLiteral("data"), AttributeType::Binary)
        .addAttribute(QStringLiteral("notes"), AttributeType::Transformable)
        .addIndex({QStringLiteral("noteid")})
        .addIndex({QStringLiteral("topicid"), QStringLiteral("startpage")});
    model->addEntity(note);
    store::EntityDescription topic(QStringLiteral("Topic"));
    // Topic shares the title attribute with Note, which lets a test write one value to both tables
    // and compare the stored columns.
    topic.addAttribute(QStringLiteral("topicid"), AttributeType::String)
        .addAttribute(QStringLiteral("title"), AttributeType::String);
    model->addEntity(topic);
    return model;
}

class StoreTest : public testing::Test
{
protected:
    // Only builds a name inside the fixture's folder and creates nothing. The default is the file
    // openStore() uses, so raw SQL run on path() reaches the same store.
    QString path(const QString &name = QStringLiteral("Corvanelles.sqlite")) const
    {
        return m_dir.filePath(name);
    }

    std::shared_ptr<store::Store> openStore(std::shared_ptr<const store::Model> model = noteModel(),
                                            store::StoreOptions options = {})
    {
        // A second call within one test opens the same file again, not a fresh store.
        Result<std::shared_ptr<store::Store>> opened = store::Store::open(path(), std::move(model), options);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The test goes on with a null pointer.
        EXPECT_TRUE(opened.ok()) << opened.error().message.toStdString();
        return opened.ok() ? opened.value() : nullptr;
    }

    // Each context has its own Record objects for the same rows, so a second one made on the same
    // store shows what a save really wrote.
    std::unique_ptr<store::Context> makeContext(const std::shared_ptr<store::Store> &s,
                                                store::ContextOptions options = {})
    {
        Result<std::unique_ptr<store::Context>> made = store::Context::create(s, options);
        EXPECT_TRUE(made.ok()) << made.error().message.toStdString();
        return made.ok() ? std::move(made.value()) : nullptr;
    }

    // Inserts and saves one note.
    store::Record *addNote(store::Context &ctx, const QString &noteid, const QString &topicid,
                           qint64 zindex = 0)
    {
        store::Record *r = ctx.insertNewObject(QStringLiteral("Note"));
        r->setValueForKey(QStringLiteral("noteid"), noteid);
        r->setValueForKey(QStringLiteral("topicid"), topicid);
        // Set even when it is 0, so a note made here reads zindex 0, while an attribute left out,
        // such as title, reads nil.
        r->setValueForKey(QStringLiteral("zindex"), zindex);
        // Still unsaved and under a temporary id: the caller must call save() on the context, and
        // may add several notes first.
        return r;
    }

    // Removed with its files when the fixture is destroyed, after the stores and contexts local to
    // the test body.
    QTemporaryDir m_dir;
};

} // namespace storetest
