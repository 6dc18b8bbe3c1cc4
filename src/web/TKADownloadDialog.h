// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Downloads one web resource whose request and first response are known, into a file or a
// byte buffer, while a progress display covers a view. The call returns when the transfer has
// ended (the main event loop keeps turning meanwhile) and answers whether it succeeded.
//
// As soon as the first 65,536 bytes are in (or the whole body, when shorter), their head
// digest (the head part of the document identity) is computed and the delegate is asked
// whether the file is wanted; until it has answered yes no file exists, so a refused document
// never touches the disk. One download runs at a time in the process: a second one asked for
// meanwhile is refused at once. Credentials answer only a challenge from the scheme, host and
// port they were typed for, and only once; they are never logged. Cookies come from the
// browsing profile's cookie store. Main thread.

#include "TKAURLProtocol.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkReply;
class QWebEngineCookieStore;
class QWidget;

class TKADownloadDialogDelegate
{
public:
    virtual ~TKADownloadDialogDelegate();
    // The head digest (32 lower-case hexadecimal characters); false: the file is not wanted.
    virtual bool willDownloadFile(const QString &md5) = 0;
};

class TKADownloadDialog final : public QObject
{
    Q_OBJECT
public:
    explicit TKADownloadDialog(QObject *parent = nullptr);
    ~TKADownloadDialog() override;

    WebRequest Request;
    WebResponse Response;
    QString Username;
    QString Password;
    // Where the credentials were typed; empty: the request's own address.
    QUrl CredentialsURL;
    QString LastError; // the last failure, "" after a start
    QString LastErrorText;
    QString LastErrorDescription;
    QString FileMD5;
    TKADownloadDialogDelegate *delegate = nullptr;

    // The view the progress display covers; none: no display.
    void setCoverView(QWidget *view) { m_cover = view; }
    // From now on the cookies of this store (the browsing profile's) go with every download.
    // Call it early: the store hands its cookies over as they change.
    static void followCookieStore(QWebEngineCookieStore *store);

    bool DownloadToFile(const QString &path);
    bool DownloadToMemory(QByteArray *buffer);

    static bool isDownloading();
    // The fraction the display shows (-1: spinning), for tests and the screenshot program.
    double shownFraction() const;
    QWidget *progressView() const;

private:
    bool DoDownload();
    void onBlock(const QByteArray &block);
    void onFinished(QNetworkReply *reply);
    bool headDigestAndAsk();
    bool createTargetWithHead();
    void showProgress();
    void updateProgress();
    void hideProgress();

    QPointer<QWidget> m_cover;
    QPointer<QWidget> m_display;
    QNetworkReply *m_reply = nullptr;
    int m_type = 0; // 1 file, 2 memory
    QString m_fileName;
    QByteArray *m_data = nullptr;
    QByteArray m_head;
    class QFile *m_file = nullptr;
    qint64 m_size = -1;
    qint64 m_current = 0;
    int m_errors = 0;
    int m_authAttempts = 0;
    bool m_refused = false;
    bool m_inDownloading = false;
    bool m_spinning = false;
};
