// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Values of the store's columns as variants, in the form the store binds and keeps them: for
// files beside the store that hold copies of its columns (the note text index), so that their
// copies compare as the store's own columns do.

#include <QVariant>

struct sqlite3_stmt;

namespace store {

// Binds a value as the store binds one of its generic form: nil (no value, a null one, an
// invalid date) as null, booleans and integers as integers (an unsigned one past the largest
// signed as a real), reals, dates as seconds since 1970, bytes as a blob, anything else as
// UTF-8 text.
void bindColumnValue(sqlite3_stmt *statement, int index, const QVariant &value);

// A column of a row as SQLite holds it: qint64, double, QString, QByteArray or nil.
QVariant storedColumnValue(sqlite3_stmt *statement, int column);

} // namespace store
