// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

// multipart/form-data bodies taken from a file, part by part, without holding the body in
// memory.
namespace Multipart {

// The boundary of a Content-Type value "multipart/form-data; boundary=…", parameters parsed
// as HTTP does (optional white space around ";", token or quoted value, names in any case).
// Empty when the type is not multipart/form-data or it has no usable boundary.
QByteArray boundaryOf(const QByteArray &contentType);

// A parameter of a header value such as Content-Disposition ("form-data; name=…; filename=…").
QString parameter(const QByteArray &headerValue, const QByteArray &name);

struct Part
{
    QHash<QByteArray, QByteArray> headers; // names in lower case
    const char *data = nullptr;
    qint64 size = 0;
};

// Calls `onPart` for each part of the body in `bodyPath`; false when the body is not a
// well-formed multipart body of that boundary (parts already handed over stay handed over).
bool forEachPart(const QString &bodyPath, const QByteArray &boundary,
                 const std::function<void(const Part &)> &onPart);

} // namespace Multipart
