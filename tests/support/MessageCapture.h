// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Collects the Qt messages a test provokes. While one lives, Qt's messages from every thread
// go through it: those it wants are kept, the rest go on to the handler it replaced, which it
// puts back at its end. One made while another lives takes over until it ends.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

class MessageCapture
{
public:
    // What a capture keeps, and the logging rules it turns on, as in
    // MessageCapture log(MessageCapture::Options().inCategory("engine").withRules("engine*=true")).
    class Options
    {
    public:
        // Only messages of this category (empty: of any).
        Options &inCategory(QByteArray name) { category = std::move(name); return *this; }
        // Only warnings, critical and fatal messages.
        Options &warningsOnly() { warnings = true; return *this; }
        // Only messages this regular expression finds in.
        Options &matching(QString expression) { pattern = std::move(expression); return *this; }
        // Logging rules turned on for the capture's life ("cloudsync*=true"); the rules set
        // through QLoggingCategory::setFilterRules are cleared at its end.
        Options &withRules(QString text) { rules = std::move(text); return *this; }

        QByteArray category;
        bool warnings = false;
        QString pattern, rules;
    };

    MessageCapture(); // keeps every message
    explicit MessageCapture(Options options);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // The messages kept so far, oldest first.
    QStringList messages() const;
    // The same, and forgets them.
    QStringList take();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    bool wants(QtMsgType type, const QMessageLogContext &context, const QString &message) const;

    const Options m_options;
    const QRegularExpression m_pattern;
    QStringList m_kept;                    // under the handler's lock
    QtMessageHandler m_previous = nullptr; // the handler replaced
    MessageCapture *m_outer = nullptr;     // the capture this one took over from
};
