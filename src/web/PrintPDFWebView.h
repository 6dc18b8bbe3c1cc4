// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Prints a web page into a PDF document of the library without showing it: the root window
// places the view off screen, loads the address and is told when the document is stored.
// A load settles 2 s after it finished (1 s after a failure), so pages that load frames one
// after another are printed once the last has settled; 60 s end the job whatever happened.
// Main thread.

#include <platform/web/WebBrowsing.h>

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class RovaWebView;

class PrintPDFWebView final : public QObject, public WebPageToPdf
{
    Q_OBJECT
public:
    PrintPDFWebView(QWidget *parent, WebDownloadObserver *observer);
    ~PrintPDFWebView() override;

    QWidget *view() override;
    void loadURL(const QUrl &url, Done done) override;

    // The folder documents are placed in ("WebDownloads" of the documents folder).
    QString GetDocumentsFolder() const;
    // The settling delays and the time limit, shortened by tests.
    static void setDelaysForTesting(int finishMs, int failMs, int limitMs);

signals:
    void documentPlaced(const QString &path, const QString &identity);

private:
    void checkResult();
    void finish(Outcome outcome);

    RovaWebView *m_view = nullptr;
    WebDownloadObserver *m_observer = nullptr;
    Done m_done;
    QTimer m_limit;
    QUrl m_url;
    int m_loadRefCount = 0;
    int m_succeededCount = 0;
    int m_failedCount = 0;
    bool m_finished = false;
    bool m_printing = false;
    std::unique_ptr<QTemporaryDir> m_temporary;
};
