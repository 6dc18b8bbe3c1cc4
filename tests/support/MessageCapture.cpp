// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MessageCapture.h"

#include <QLoggingCategory>

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// Messages come from any thread, also while a capture begins or ends: the captures alive, and
// where messages go once none is, change only under this lock.
std::mutex g_lock;
MessageCapture *g_active = nullptr;
// The handler the last capture put back, for a message that reached ours just as it ended.
QtMessageHandler g_after = nullptr;

} // namespace

MessageCapture::MessageCapture() : MessageCapture(Options{}) {}

MessageCapture::MessageCapture(Options options)
    : m_options(std::move(options)), m_pattern(m_options.pattern)
{
    {
        std::lock_guard lock(g_lock);
        m_outer = g_active;
        g_active = this;
        if (!m_outer)
            m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    if (!m_options.rules.isEmpty())
        QLoggingCategory::setFilterRules(m_options.rules);
}

MessageCapture::~MessageCapture()
{
    if (!m_options.rules.isEmpty())
        QLoggingCategory::setFilterRules(QString());
    std::lock_guard lock(g_lock);
    Q_ASSERT(g_active == this); // captures end in the order opposite to their start
    g_active = m_outer;
    if (!m_outer) {
        qInstallMessageHandler(m_previous);
        g_after = m_previous;
    }
}

QStringList MessageCapture::messages() const
{
    std::lock_guard lock(g_lock);
    return m_kept;
}

QStringList MessageCapture::take()
{
    std::lock_guard lock(g_lock);
    return std::exchange(m_kept, {});
}

bool MessageCapture::wants(QtMsgType type, const QMessageLogContext &context, const QString &message) const
{
    if (m_options.warnings && type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return false;
    if (!m_options.category.isEmpty() && (!context.category || m_options.category != context.category))
        return false;
    return m_options.pattern.isEmpty() || m_pattern.match(message).hasMatch();
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler passOn = nullptr;
    {
        std::lock_guard lock(g_lock);
        // The latest capture first; one that does not want it leaves it to the one before.
        for (MessageCapture *c = g_active; c; c = c->m_outer) {
            if (c->wants(type, context, message)) {
                c->m_kept << message;
                return;
            }
            passOn = c->m_previous;
        }
        if (!g_active)
            passOn = g_after;
    }
    if (passOn && passOn != &MessageCapture::handle)
        passOn(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
