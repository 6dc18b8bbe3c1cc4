// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note service's records (Note, Notebook, Resource, SyncChunk …), generated at build time
// from Edam.thrift into namespace edam. Strings are UTF-8 std::strings; optional fields carry
// their presence in `__isset`. Helpers turn them into our types.

#include <Edam_types.h>

#include <QByteArray>
#include <QString>

namespace edam {

inline QString qs(const std::string &s) { return QString::fromStdString(s); }
inline std::string ss(const QString &s) { return s.toStdString(); }
inline QByteArray qb(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }
inline std::string sb(const QByteArray &b) { return std::string(b.constData(), size_t(b.size())); }

} // namespace edam
