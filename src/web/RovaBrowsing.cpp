// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RovaBrowsing.h"

#include "PrintPDFWebView.h"
#include "RovaBrowserViewController.h"

#include <platform/web/WebBrowsing.h>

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
};

} // namespace

void installWebBrowsing()
{
    WebBrowsing::setInstance(std::make_unique<RovaBrowsing>());
}
