// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RovaBrowsing.h"

#include "PrintPDFWebView.h"
#include "RovaBrowserViewController.h"
#include "WebPageToEpub.h"
#include "WebProfiles.h"

#include <pageview/PageNoteHosts.h>
#include <platform/web/WebBrowsing.h>

#include <QWebEngineView>
#include <QWidget>

namespace {

// Answers the windows' questions about web browsing through the WebBrowsing interface, and makes
// the browsers, page printers and thumbnail views they ask for. It keeps no state of its own: each
// question about a window looks up that window's live browser afresh. Installing it hands the one
// instance to WebBrowsing, so callers need only that interface.
class RovaBrowsing final : public WebBrowsing
{
public:
    std::unique_ptr<InAppBrowser> makeBrowser(QWidget *) override
    {
        return std::make_unique<RovaBrowserViewController>();
    }
    std::unique_ptr<WebPageToPdf> makePageToPdf(QWidget *parent, WebDownloadObserver *observer) override
    {
        return std::make_unique<PrintPDFWebView>(parent, observer);
    }
    int browserModeOfWindow(const QWidget *window) const override
    {
        const RovaBrowserViewController *b =
            window ? RovaBrowserViewController::browserOfWindow(window) : nullptr;
        // 0 stands both for no browser and for a browser in mode 0, so it can't tell whether one
        // exists.
        return b ? b->browserMode() : 0;
    }
    bool browserShownInWindow(const QWidget *window) const override
    {
        RovaBrowserViewController *b =
            window ? RovaBrowserViewController::browserOfWindow(window) : nullptr;
        QWidget *v = b ? b->view() : nullptr;
        return v && v->isVisible();
    }
    // Full screen is not looked at: a visible browser with dock mode off counts here even when it
    // covers the board.
    bool browserShownUndockedInWindow(const QWidget *window) const override
    {
        RovaBrowserViewController *b =
            window ? RovaBrowserViewController::browserOfWindow(window) : nullptr;
        QWidget *v = b ? b->view() : nullptr;
        return v && v->isVisible() && !b->dockMode();
    }
    QWidget *makeThumbnailView(QWidget *parent, const QUrl &url, std::function<void()> settled) override
    {
        auto *web = new QWebEngineView(parent);
        // A page of the web: the browsing profile, with nothing of ours.
        web->setPage(new BrowsingPage(web));
        // Connected before the load starts, so its end can't be missed. A failed load settles too,
        // and a later load in the same view calls `settled` again.
        QObject::connect(web, &QWebEngineView::loadFinished, web, [settled](bool) {
            if (settled)
                settled();
        });
        web->load(url);
        return web;
    }
    void stopThumbnailView(QWidget *view) override
    {
        // A null pointer or another kind of widget fails the cast and is left alone.
        if (auto *engine = qobject_cast<QWebEngineView *>(view))
            engine->stop();
    }
    void makeBookFromAddress(QWidget *window, QObject *owner, const QString &address) override
    {
        makeBookFromWebAddress(window, owner, address);
    }
};

} // namespace

void makeBookFromWebAddress(QWidget *window, QObject *owner, const QString &address)
{
    WebEpubContext context;
    context.window = window;
    auto *converter = new WebPageToEpub(context, owner);
    // The converter outlives this call, so its callback disposes of it, whatever the result;
    // deleteLater waits for the event loop, as the converter may still be running when it calls
    // back.
    converter->generateEpubFromURLStringFromExtension(
        address, true, [converter](bool) { converter->deleteLater(); });
}

void installWebBrowsing()
{
    WebBrowsing::setInstance(std::make_unique<RovaBrowsing>());
}
