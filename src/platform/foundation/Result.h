// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>

// An expected failure as a value: either a T or an Error with a code and a message that the
// caller can log or word for the user. C++20 has no std::expected; this is the small subset
// we use. Exceptions never leave a library.
struct Error
{
    int code = 0;      // library-specific; 0 means "generic"
    QString message;   // for logs and for the shell to word for users

    Error() = default;
    explicit Error(QString msg, int c = 0) : code(c), message(std::move(msg)) {}
};

template<typename T>
class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}           // NOLINT: implicit by design
    Result(Error error) : m_error(std::move(error)) {}       // NOLINT: implicit by design

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    T &value() & { return *m_value; }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    T &operator*() & { return *m_value; }
    const T &operator*() const & { return *m_value; }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }

    const Error &error() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

// Result of an operation with no value.
template<>
class Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error)) {}   // NOLINT

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};
