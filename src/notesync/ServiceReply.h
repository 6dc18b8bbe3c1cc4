// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>

// What went wrong in one call to the note service, as a value: the service's three exceptions,
// a transport failure, or a call this build cannot make yet. Nothing thrown by the client
// library leaves the facade.
struct ServiceError
{
    enum class Kind {
        None,
        User,         // the service refused the request (errorCode, parameter in `message`)
        System,       // the service failed (errorCode; rate limit with rateLimitDuration)
        NotFound,     // no such object (identifier in `message`)
        Transport,    // no answer, a bad answer, a refused address or a time-out
        NotAvailable, // not signed in, not configured, or not built yet
    };
    // The service's error codes the program reacts to.
    static constexpr int EnmlValidation = 11;
    static constexpr int RateLimitReached = 19;

    Kind kind = Kind::None;
    int code = 0;              // the service's error code for User and System
    int rateLimitDuration = 0; // seconds, for System with code RateLimitReached
    QString message;

    bool isRateLimit() const { return kind == Kind::System && code == RateLimitReached; }
    // For logs and for the analytics "description": never holds a token.
    QString description() const;
};

// A value or a ServiceError.
template<typename T>
class ServiceReply
{
public:
    ServiceReply(T value) : m_value(std::move(value)) {}     // NOLINT: implicit by design
    ServiceReply(ServiceError error) : m_error(std::move(error)) {} // NOLINT

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() & { return *m_value; }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    const ServiceError &error() const { return m_error; }

private:
    std::optional<T> m_value;
    ServiceError m_error;
};

// A call with no value.
struct ServiceDone
{
};
