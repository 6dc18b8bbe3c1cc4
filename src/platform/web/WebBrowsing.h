// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The in-app browser and the page-to-PDF view, as the library's root controller uses them.
// The web subsystem implements them and registers its maker at start-up; until then the
// stand-in makes neither and says so: the browser is not available and saved web addresses
// stay queued.
//
// No web engine here: any library may include this.

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// What the browser and the page-to-PDF view tell the window about downloads.
class WebDownloadObserver
{
public:
    virtual ~WebDownloadObserver();
    // Before a file is downloaded into the study folder; false stops the download.
    virtual bool webViewWillDownloadFile(QObject *sender, const QString &bookmd5) = 0;
    // After a downloaded file or a saved page has been stored in the study folder.
    virtual void webViewDownloadOK(QObject *sender, const QString &bookmd5) = 0;
};

// The in-app browser. Its close button posts "StopWebDownload" with the browser's object.
class InAppBrowser
{
public:
    virtual ~InAppBrowser();
    virtual QObject *object() = 0;
    virtual QWidget *view() = 0;
    // The web view that shows the page inside view(): what a drag out of the page starts from.
    virtual QWidget *pageView() { return nullptr; }
    virtual void setControllerThatObserves(WebDownloadObserver *observer) = 0;
    virtual void setEnableWebDownload(bool on) = 0;
    virtual bool dockMode() const = 0;
    virtual void setDockMode(bool on) = 0;
    virtual bool fullScreenMode() const = 0;
    virtual void setFullScreenMode(bool on) = 0;
    virtual void setBrowserMode(int mode) = 0;
    // 2: the browser researches what the reader selects.
    virtual int browserMode() const { return 0; }
    // The page shown (empty before one has loaded).
    virtual QUrl url() const = 0;
    virtual void loadURL(const QUrl &url) = 0;
};

// Loads a page off screen and stores it as a PDF document of the study folder.
class WebPageToPdf
{
public:
    enum class Outcome {
        Stored,        // the document is in the study folder (and the observer was told)
        FailedForNow,  // no network, a time-out: worth trying again later
        FailedForGood, // the page cannot become a document
    };
    using Done = std::function<void(Outcome outcome)>;
    virtual ~WebPageToPdf();
    virtual QWidget *view() = 0;
    // Loads the page (giving up after 60 s), stores it under "WebDownloads" of the study
    // folder, tells the observer and calls `done` once, on the main thread.
    virtual void loadURL(const QUrl &url, Done done) = 0;
};

class WebBrowsing
{
public:
    virtual ~WebBrowsing();
    // Null when the browser is not available.
    virtual std::unique_ptr<InAppBrowser> makeBrowser(QWidget *parent) = 0;
    // Null when pages cannot be saved as documents.
    virtual std::unique_ptr<WebPageToPdf> makePageToPdf(QWidget *parent,
                                                        WebDownloadObserver *observer) = 0;
    // The browser's first page when none is remembered.
    virtual QUrl defaultStartPage() const;
    // The mode of the browser shown in `window` (2: it researches on the web); 0 when the
    // window shows none. Note menus of the panes below the browser ask it here.
    virtual int browserModeOfWindow(const QWidget *window) const;
    // Whether `window` shows its in-app browser (docked, floating or over the whole board).
    virtual bool browserShownInWindow(const QWidget *window) const;
    // Whether that browser shows and is not docked at the side (floating, or over the board):
    // one that an editor opening in the window closes.
    virtual bool browserShownUndockedInWindow(const QWidget *window) const;
    // A hidden view loading `url` (a web page) with the browsing profile, for a picture of it;
    // `settled` runs once it has loaded or failed. Null when pages cannot be shown.
    virtual QWidget *makeThumbnailView(QWidget *parent, const QUrl &url, std::function<void()> settled);
    // Stops a thumbnail view's loading (the caller then lets it go).
    virtual void stopThumbnailView(QWidget *view);
    // Makes a document of the web page at `address`, as one shared from outside the browser:
    // no notebook changes; the work belongs to `owner`.
    virtual void makeBookFromAddress(QWidget *window, QObject *owner, const QString &address);

    // The registered maker, or the stand-in. The web views are loaded for the first caller;
    // setInstance as they load, main thread.
    static WebBrowsing &instance();
    // The same without loading them: for questions whose answer is the stand-in's while no
    // browser can have been made (a browser's mode).
    static WebBrowsing &loaded();
    static void setInstance(std::unique_ptr<WebBrowsing> maker);

    // Whether an address may be opened or saved: http and https with a host only.
    static bool isWebAddress(const QUrl &url);
    // Whether an address names a page on this computer (file:, no other host): the browser
    // opens one only where the user typed or chose it, never where a page moves there.
    static bool isLocalPageAddress(const QUrl &url);
    // Whether `file` lies in the folder of the local page `page` (or below it), links resolved:
    // the files such a page shows with it.
    static bool isFileOfLocalPage(const QUrl &page, const QUrl &file);
};
