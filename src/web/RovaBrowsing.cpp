// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RovaBrowsing.h"

#include "PrintPDFWebView.h"
#include "RovaBrowserViewController.h"

#include <pageview/PageNoteHosts.h>
#include <platform/web/WebBrowsing.h>

#include <QWidget>

namespace {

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
        return b ? b->browserMode() : 0;
    }
};

} // namespace

void installWebBrowsing()
{
    WebBrowsing::setInstance(std::make_unique<RovaBrowsing>());
    // Page notes' menus research with the browser of their window.
    PageNoteHosts::shared().browserMode = [](const QWidget *view) {
        return view ? WebBrowsing::instance().browserModeOfWindow(view->window()) : 0;
    };
}
