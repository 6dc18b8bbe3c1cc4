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

// multipart/form-data taken as it arrives, in pieces of any size: each part's headers, then its
// data in pieces, then its end. Only a little more than one delimiter is held back between
// pieces, so a large file part never sits in memory. A handler answering false stops the
// parse (it fails).
class StreamParser
{
public:
    struct Handlers
    {
        std::function<bool(const QHash<QByteArray, QByteArray> &headers)> begin;
        std::function<bool(const char *data, qsizetype size)> data;
        std::function<void()> end;
    };
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    StreamParser(const QByteArray &boundary, Handlers handlers);
    // False once the body is not a well-formed multipart body of that boundary.
    bool feed(const char *data, qsizetype size);
    bool isDone() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    int parts() const { return m_parts; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Done, Failed };
    QByteArray m_delimiter;
    Handlers m_handlers;
    QByteArray m_buffer;
    State m_state = State::Preamble;
    bool m_inPart = false;
    int m_parts = 0;
};

// Calls `onPart` for each part of the body in `bodyPath` (each part's data held in memory); false when the body is not a
// well-formed multipart body of that boundary (parts already handed over stay handed over).
bool forEachPart(const QString &bodyPath, const QByteArray &boundary,
                 const std::function<void(const Part &)> &onPart);

} // namespace Multipart
