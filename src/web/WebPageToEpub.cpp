// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebPageToEpub.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebEpub, "web.epub")

WebPageToEpub::WebPageToEpub(WebEpubContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context))
{
}

WebPageToEpub::~WebPageToEpub() = default;

void WebPageToEpub::generateEpubFromURLStringFromExtension(const QString &, bool,
                                                           std::function<void(bool)> done)
{
    qCWarning(lcWebEpub) << "Making web pages into books is not available yet";
    if (done)
        done(false);
}
