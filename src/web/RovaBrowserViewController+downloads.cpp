// SPDX-License-Identifier: AGPL-3.0-or-later
// From the web into the library: linked PDF and EPUB files taken from the page and downloaded
// after the user agreed, and the page shown printed into a PDF document. Files are written in
// a private temporary folder first and then placed in "WebDownloads" of the documents folder
// under a free name: nothing already there is ever replaced or deleted.
#include "RovaBrowserViewController.h"

#include "RovaWebView.h"
#include "WebPageToEpub.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/FileNames.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>

// Brings web content into the documents folder along three paths: a linked file, the page printed
// to PDF, and the page converted to EPUB. A link goes from presentDownloadDialog through
// takeDownload, which fills the m_download fields, to DoDownload, which reads them. Printing
// starts in downloadPdf and ends in placePrintedFile once the engine reports the result. Both
// write a uniquely named temporary file, copy it under a free name, take the identity from the
// copy and then tell listeners. The conversion is handed to WebPageToEpub as a whole.
Q_LOGGING_CATEGORY(lcBrowserFiles, "web.browser.files")

namespace {

// True for types the browser displays itself. The whole name is compared without regard to case:
// "Text/HTML" matches, "application/pdf" does not and so goes on to the download.
bool isShownType(const QString &mime)
{
    static const QStringList shown = {QStringLiteral("text/html"), QStringLiteral("text/xml"),
                                      QStringLiteral("image/gif"), QStringLiteral("image/jpeg"),
                                      QStringLiteral("image/png"), QStringLiteral("image/bmp")};
    for (const QString &t : shown)
        if (mime.compare(t, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString RovaBrowserViewController::GetDocumentsFolder() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString study = app ? app->studyPath(window()) : AppFolders::documentsFolder();
    const QString folder = study + QStringLiteral("/WebDownloads");
    // Runs on every call, so a folder removed in the meantime is made again; one that exists is
    // left as it is.
    QDir().mkpath(folder);
    return folder;
}

// Makes the folder on first use and keeps it for later calls. An empty result means that none
// could be made, and callers must test for it before building a path; the next call tries again.
QString RovaBrowserViewController::privateTemporaryFolder()
{
    if (!m_temporary || !m_temporary->isValid()) {
        const QString base = AppFolders::processTemporaryFolder();
        if (base.isEmpty())
            return {};
        // The X characters are replaced by random ones, so two browsers do not share a folder.
        // QTemporaryDir deletes the folder with its contents when the object goes.
        m_temporary = std::make_unique<QTemporaryDir>(base + QStringLiteral("/browser-XXXXXX"));
        if (!m_temporary->isValid())
            return {};
    }
    return m_temporary->path();
}

// False leaves the response to be shown as a page; true means that it has been taken over as a
// download.
bool RovaBrowserViewController::presentDownloadDialog(TKAURLProtocol *protocol)
{
    // Everything needed from the protocol object is copied out here, because the work below runs
    // after this call has returned and cannot count on that object still being there.
    const WebResponse response = protocol->URLResponse();
    if (isShownType(response.mimeType))
        return false;
    const WebRequest request = protocol->URLRequest();
    const QString user = protocol->Username();
    const QString password = protocol->Password();
    const QUrl typedFor = protocol->currentChallenge().url;
    QPointer<RovaBrowserViewController> self = this;
    // Deferred to the event loop: asking the user and downloading take time and must not run
    // inside the protocol's own call.
    QTimer::singleShot(0, this, [self, request, response, user, password, typedFor] {
        if (!self)
            return;
        self->takeDownload(request, response, user, password, typedFor);
        // The page load that led to the file ends here.
        if (self->m_webView)
            self->m_webView->stop();
    });
    return true;
}

// Stores the request, the response and the credentials with the address they were typed for,
// because DoDownload takes no arguments and reads these fields.
void RovaBrowserViewController::takeDownload(const WebRequest &request, const WebResponse &response,
                                             const QString &user, const QString &password,
                                             const QUrl &credentialsUrl)
{
    m_downloadRequest = request;
    m_downloadResponse = response;
    m_downloadUser = user;
    m_downloadPassword = password;
    m_downloadCredentialsUrl = credentialsUrl;
    DoDownload();
}

bool RovaBrowserViewController::willDownloadFile(const QString &md5)
{
    // With an observer set, it decides by the checksum whether the file is wanted; without one,
    // every file is accepted.
    return !m_observer || m_observer->webViewWillDownloadFile(this, md5);
}

void RovaBrowserViewController::DoDownload()
{
    const QString fileName = browserrules::downloadFileName(m_downloadResponse.suggestedFilename,
                                                            m_downloadRequest.url);
    if (fileName.isEmpty())
        return; // only PDF and EPUB files become documents
    // Two checks: the first covers this browser's own download, the second one that a dialog is
    // running anywhere else.
    if (m_downloading || TKADownloadDialog::isDownloading()) {
        postHud(tr("A download is running"), 1.0);
        return;
    }
    BrowserEnvironment &env = environment();
    // A confirmDownload hook in the environment replaces the message box entirely, and its answer
    // is final.
    const bool yes = env.confirmDownload
                         ? env.confirmDownload(fileName)
                         : QMessageBox::question(m_root, QString(),
                                                 tr("Do you want to download the pdf: %1?").arg(fileName),
                                                 QMessageBox::Yes | QMessageBox::No)
                               == QMessageBox::Yes;
    // Declining ends quietly, without downloadEnded; from here on, every way out emits it.
    if (!yes)
        return;
    const QString temporary = privateTemporaryFolder();
    if (temporary.isEmpty()) {
        postHud(tr("CannotDownload"), 1.0);
        emit downloadEnded(false);
        return;
    }
    m_downloading = true;
    TKADownloadDialog dialog;
    dialog.Request = m_downloadRequest;
    dialog.Response = m_downloadResponse;
    dialog.Username = m_downloadUser;
    dialog.Password = m_downloadPassword;
    dialog.CredentialsURL = m_downloadCredentialsUrl;
    dialog.delegate = this;
    dialog.setCoverView(m_root);
    // A name of its own in the private folder: a file left from before is never reused.
    const QString target = temporary + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                           + QLatin1Char('.') + QFileInfo(fileName).suffix();
    // The lines below read the finished file, so this call has to return only when the transfer is
    // over; m_downloading brackets it for that time.
    dialog.DownloadToFile(target);
    m_downloading = false;
    const qint64 size = QFileInfo(target).size();
    // Three conditions guard against a partial file: a checksum was computed, the file exists, and
    // it is no shorter than announced. With 5000 bytes announced, 4096 on disk fail and 5000 pass.
    const bool complete = !dialog.FileMD5.isEmpty() && QFileInfo::exists(target)
                          && size >= m_downloadResponse.expectedContentLength;
    if (complete) {
        const Result<QString> placed = FileNames::copyUnderFreeName(target, GetDocumentsFolder(), fileName);
        QFile::remove(target);
        if (placed) {
            // A checksum file under this name can only stem from an earlier document, as the copy
            // has just been made. It goes before the identity is taken, so that the old one cannot
            // stand beside the new file.
            QFile::remove(placed.value() + QStringLiteral(".md5"));
            const QString identity = QlDocIdentity::BookMd5FromPath(placed.value());
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("BookDownloadedFromWeb"),
                                       {{QStringLiteral("name"), QFileInfo(placed.value()).fileName()}});
            // The file is in its final place by now, so receivers may open it at once.
            emit documentPlaced(placed.value(), identity);
            if (m_observer)
                m_observer->webViewDownloadOK(this, identity);
            emit downloadEnded(true);
            return;
        }
    }
    // Reached when the download was incomplete and also when placing it failed; in the second case
    // the file is already gone and this does nothing.
    QFile::remove(target);
    // A document the library already has was refused: say so and open it.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBook *known = !dialog.FileMD5.isEmpty() && tool ? tool->getBookFromMd5(dialog.FileMD5) : nullptr;
    if (known) {
        postHud(tr("BookExistPropmt"), 1.0);
        // The observer gets the identity of the library's own copy, so it can open that one,
        // although downloadEnded below still reports false because no new file was placed.
        if (m_observer)
            m_observer->webViewDownloadOK(this, known->md5real());
    } else {
        postHud(tr("CannotDownload"), 1.0);
    }
    emit downloadEnded(false);
}

void RovaBrowserViewController::downloadPdf()
{
    if (!m_webView)
        return;
    const QString temporary = privateTemporaryFolder();
    if (temporary.isEmpty())
        return;
    // The unique name also serves as the mark by which the finished signal is matched to this
    // print.
    const QString printed = temporary + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                            + QStringLiteral(".pdf");
    // Address and title are read now, since the page may have moved on by the time the print is
    // done.
    const QUrl address = m_webView->url();
    const QString title = m_webView->title();
    QPointer<RovaBrowserViewController> self = this;
    // Held in a shared pointer because the handler must know its own connection to end it, and
    // that connection exists only after connect has returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_webView->page(), &QWebEnginePage::pdfPrintingFinished, this,
                          [self, printed, address, title, connection](const QString &path, bool ok) {
                              // The signal reports every print of this page object, so results for
                              // other paths are ignored and the connection stays in place.
                              if (path != printed)
                                  return;
                              QObject::disconnect(*connection);
                              if (!self)
                                  return;
                              if (!ok) {
                                  qCWarning(lcBrowserFiles) << "PDF couldnot be created";
                                  emit self->printEnded(false);
                                  return;
                              }
                              self->placePrintedFile(printed, address, title);
                          });
    // Sizes are in points: margins of 10 on each side leave 575.22 by 821.85 of the sheet for the
    // content.
    const QPageLayout layout(QPageSize(QSizeF(595.22, 841.85), QPageSize::Point), QPageLayout::Portrait,
                             QMarginsF(10, 10, 10, 10), QPageLayout::Point);
    m_webView->page()->printToPdf(printed, layout);
}

// Finishes a print that the engine reported as good. Every way out removes the temporary file and
// emits printEnded exactly once.
void RovaBrowserViewController::placePrintedFile(const QString &printed, const QUrl &address, const QString &title)
{
    // A missing file also has size 0, so this covers both no file and an empty one.
    if (QFileInfo(printed).size() <= 0) {
        qCWarning(lcBrowserFiles) << "PDF couldnot be created";
        QFile::remove(printed);
        emit printEnded(false);
        return;
    }
    const QString name = browserrules::printedFileName(title, address);
    const Result<QString> placed = FileNames::copyUnderFreeName(printed, GetDocumentsFolder(), name);
    // Removed before the result is examined, so nothing stays behind if the copy failed.
    QFile::remove(printed);
    if (!placed) {
        qCWarning(lcBrowserFiles) << "the printed page could not be placed:" << placed.error().message;
        emit printEnded(false);
        return;
    }
    QFile::remove(placed.value() + QStringLiteral(".md5"));
    // The identity of the file this print placed, never of one that was there before.
    const QString identity = QlDocIdentity::BookMd5FromPath(placed.value());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("PopulateShelf"), this,
                                                              {{QStringLiteral("nodelay"), true}});
    emit documentPlaced(placed.value(), identity);
    emit printEnded(true);
    if (m_observer) {
        m_observer->webViewDownloadOK(this, identity);
        // Comes last, after all listeners have been told, because it closes the view this work
        // belongs to.
        if (m_fullScreenMode)
            closeWebView();
    }
}

void RovaBrowserViewController::generateEpub()
{
    const QUrl address = m_webView ? m_webView->url() : QUrl();
    if (!WebBrowsing::isWebAddress(address) && !WebBrowsing::isLocalPageAddress(address))
        return;
    WebEpubContext context;
    context.browser = this;
    context.window = m_root ? m_root->window() : nullptr;
    QPointer<RovaBrowserViewController> self = this;
    // The converter may call back after the browser has gone, hence the guarded pointer in both
    // callbacks.
    context.closeWebView = [self] {
        if (self)
            self->closeWebView();
    };
    // Looks the observer up at each call instead of keeping it, so a change made during the
    // conversion is respected.
    context.observer = [self]() -> WebDownloadObserver * { return self ? self->m_observer : nullptr; };
    auto *converter = new WebPageToEpub(context, this);
    // The callback can come from within the converter's own code, so it is deleted through the
    // event loop and not on the spot. If the browser goes first, it goes along as its child.
    converter->generateEpubFromURLStringFromExtension(address.toString(), false,
                                                      [converter](bool) { converter->deleteLater(); });
}
