// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <memory>

namespace store {
class Model;
}

// The store model of the notebook database: every entity of the data model and the database
// ("BookNote", "Topic", "Book", "BookConfig", "BookTag", "Media", "BookNoteSync", "Setting",
// "Activity", "User", "BookComment"), one table per entity with a column per attribute, and
// the indexes the lookups rely on. Dictionary and array attributes are transformable (the
// archive encoding); the flag word `zindex` is a signed 32-bit integer.
class QlDataModel final
{
public:
    QlDataModel() = delete;

    static constexpr int Version = 1;

    // The model, built once and shared by every store of the notebook database.
    static std::shared_ptr<const store::Model> managedObjectModel();
    // Registers the record classes (QlBookNote, QlTopic, QlBook ...) for their entities, so that
    // fetches and inserts make records of those classes. Idempotent; thread-safe.
    static void registerRecordClasses();
};
