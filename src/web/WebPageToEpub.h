// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Makes a web page into a small EPUB book of the library: the readable article from the
// extraction service (its host and key are settings; without a key the page itself is
// fetched), else the page itself; written as a package by EpubPackageWriter, stored in the
// window's study folder under a free name, added to the notebook open in the study board and
// opened there, or handed to the browser's observer. Main thread.
//
// Notifications are posted with the browser's object: "WaitHUD" {"view": the window, "text":
// "Downloading web page"} and "StopWaitHUD" around each attempt, "PopulateShelf"
// {"nodelay": true} once the book is stored, "ChangeCurrentTopic" {"topicid", "bookmd5"}.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDateTime;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;
class WebDownloadObserver;

// What the conversion needs of the browser that asks for it. All may be left empty: a
// conversion from outside the browser (the root window's "WebBookFromURL").
struct WebEpubContext
{
    QPointer<QObject> browser;  // object of the notifications; null: this converter
    QPointer<QWidget> window;   // the browser's window: the wait display and the alert
    // Closes the browser before the book is opened in the notebook or by the observer.
    std::function<void()> closeWebView;
    // The browser's controllerThatObserves; told webViewDownloadOK with the book's identity.
    std::function<WebDownloadObserver *()> observer;
};

// Settings of the extraction service and the encyclopedia's domains.
namespace webepub {
// "webepub/extractionHost": host (and port) of the article-extraction service, reached over
// https. Empty: no service, the page itself is fetched.
QString extractionHost();
// The service's key, from the SecretStore entry "WebEpubExtractionKey" (empty by default).
QString extractionKey();
void setExtractionKey(const QString &key);
// "webepub/encyclopediaDomain": the desktop domain whose mobile form ("m." in front) is
// converted to it ("wikipedia.org" by default).
QString encyclopediaDomain();
} // namespace webepub

class WebPageToEpub : public QObject
{
    Q_OBJECT
public:
    explicit WebPageToEpub(WebEpubContext context, QObject *parent = nullptr);
    ~WebPageToEpub() override;

    // "Make this page an EPUB": the service first, then the page itself; when both fail the
    // alert "Error" / "ErrorReadability". `done` is called once with the outcome. With
    // `fromExtension` nothing changes in the open notebook and the browser is not told.
    void generateEpubFromURLStringFromExtension(const QString &address, bool fromExtension,
                                                std::function<void(bool ok)> done = {});
    // One attempt; `done` once: true after the book was stored.
    void generateEpubFromURLStringFromExtensionDirectURL(const QString &address, bool fromExtension,
                                                         std::function<void(bool ok)> done,
                                                         bool direct);

    // The request an attempt makes (tests): the service's address with the page's address
    // percent-encoded, or the page's own.
    static QUrl requestUrl(const QString &address, bool direct);
    // The encyclopedia's mobile domain in an address replaced by its desktop one.
    static QString desktopAddress(const QString &address);
    // Responsive and lazy picture attributes cleaned out of article HTML.
    static QString cleanContent(const QString &html);
    // The title of a page fetched directly; "NoTitle" without one.
    static QString pageTitle(const QString &html);
    // Title without "/" and "\", at most 512 characters.
    static QString safeTitle(const QString &title);
    // The book's file name (without ".epub") at `now` (UTC).
    static QString bookFileName(const QString &safeTitle, const QDateTime &now);

    // Tests: the clock that names books (null: the system clock).
    static void setClockForTesting(std::function<QDateTime()> clock);

    // The identity of the last book stored, and its path (tests).
    QString lastBookmd5() const { return m_lastBookmd5; }
    QString lastBookPath() const { return m_lastBookPath; }

    // Closes the browser of `context`, shows the study board's first context and posts
    // "ChangeCurrentTopic" with {"topicid", "bookmd5"} from the browser's window. Static: the
    // converter goes with the browser it closes.
    static void changeCurrentTopic(const WebEpubContext &context, const QVariantMap &info);

private:
    struct Picture
    {
        QUrl address;
        QString path; // in the package, below "OEBPS/"
        QByteArray bytes;
    };
    void finishAttempt(QNetworkReply *reply, const QString &pageAddress, bool fromExtension,
                       bool direct, const std::function<void(bool)> &done);
    void fetchPictures(const QString &content, const QString &pageAddress, const QString &title,
                       bool fromExtension, const std::function<void(bool)> &done);
    bool writeEPUB(const QString &content, const QString &address, const QString &title,
                   bool fromExtension, const QList<Picture> &pictures);
    void post(const QString &name, const QVariantMap &info = {});

    WebEpubContext m_context;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_readabilityConnection;
    QString m_lastBookmd5;
    QString m_lastBookPath;
};
