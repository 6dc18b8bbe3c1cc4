// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace store {
class Context;
class Record;
} // namespace store
class QlModelTool;

// Copies a record into another context: a new record of the same entity with every attribute
// copied through the records' key-value accessors (so custom accessors apply: a media record's
// content moves between file and attribute, a reference note copies what it shows). Names are
// copied in ascending order with the large blobs "data", "thumbnail" and "thumbnails" last.
// With a tool, its tempNote names the copy while it is being filled, so note lookups by id on
// the main thread keep answering the source.
class ManagedObjectCloner final
{
public:
    ManagedObjectCloner() = delete;

    static store::Record *cloneInContext(store::Record *record, store::Context *target);
    static store::Record *cloneInContextTool(store::Record *record, store::Context *target,
                                             QlModelTool *tool);
    // The same, leaving out the values of the attributes that `leftOut` names, which the
    // caller overwrites at once (a card made from a note clears most of the note's).
    static store::Record *cloneInContextToolLeavingOut(store::Record *record, store::Context *target,
                                                       QlModelTool *tool,
                                                       const QStringList &leftOut);
};
