// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Hooks one web page into the request interception: its requests pass the interception's
// rules in a QWebEngineUrlRequestInterceptor, files it does not show (downloadRequested) are
// offered to the page's download delegate or cancelled, authentication challenges and
// certificate errors are answered by the interception, and client certificates are never
// sent. Nothing is saved by the engine itself. Main thread.

#include "TKAURLProtocol.h"

#include <QObject>
#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

class QAuthenticator;
class QWebEngineCertificateError;
class QWebEngineDownloadRequest;
class QWebEnginePage;

class BrowserInterception final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit BrowserInterception(QWebEnginePage *page);
    ~BrowserInterception() override;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // The page's registered main request (empty: none).
    void setMainRequest(const WebRequest &request) { m_main = request; }
    // How many requests the rules took since the page was hooked (tests).
    int takenCount() const { return m_taken; }

    // The engine's moments, turned into the interception's; public for tests.
    void onDownloadRequested(QWebEngineDownloadRequest *download);
    void onAuthenticationRequired(const QUrl &url, QAuthenticator *authenticator);
    void onCertificateError(const QWebEngineCertificateError &error);

private:
    TKAURLProtocol &mainProtocol();

    QPointer<QWebEnginePage> m_page;
    WebRequest m_main;
    std::unique_ptr<TKAURLProtocol> m_mainProtocol;
    QUrl m_lastChallengeOrigin;
    int m_challengeCount = 0;
    int m_taken = 0;
};
