// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Attribute types of store entities, and how each is held in its SQLite column:
//   String        TEXT
//   Integer16/32  INTEGER, sign-extended (a 32-bit flag word with its top bit set is negative,
//                 so "zindex < 0" works in SQL and in memory alike)
//   Integer64     INTEGER
//   Double        REAL
//   Boolean       INTEGER 0/1; NULL is nil, which is not NO
//   Date          REAL, seconds since 1970-01-01T00:00:00Z (milliseconds / 1000.0)
//   Binary        BLOB
//   Transformable BLOB holding the archive encoding of a QVariant tree
// In memory every value is a QVariant: QString, qint64 (integers), double, bool, QDateTime (UTC),
// QByteArray, or the decoded QVariant tree; an invalid QVariant is nil.
namespace store {

enum class AttributeType {
    String,
    Integer16,
    Integer32,
    Integer64,
    Double,
    Boolean,
    Date,
    Binary,
    Transformable,
};

} // namespace store
