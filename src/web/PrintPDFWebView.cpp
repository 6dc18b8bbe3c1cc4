// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PrintPDFWebView.h"

#include "BrowserRules.h"
#include "RovaWebView.h"

#include <app/AppDelegate.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/FileNames.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QPageSize>
#include <QUuid>

// Loads a web address in a web view, prints the page to a temporary PDF and copies that into the
// library folder. loadURL starts the load and the time limit; load signals keep a count of
// unsettled loads, and when it falls to zero, or the limit fires, checkResult either gives up or
// prints. The print handler stores the file, announces it and calls finish, which reports one
// outcome to the caller. m_finished and m_printing keep late timers and signals from starting a
// second print or report.
Q_LOGGING_CATEGORY(lcPrintPdf, "web.printpdf")

namespace {
int g_finishMs = 2000;
int g_failMs = 1000;
int g_limitMs = 60000;
} // namespace

// The values are shared by all instances and read when a timer is started, so timers already
// running keep their old delay.
void PrintPDFWebView::setDelaysForTesting(int finishMs, int failMs, int limitMs)
{
    g_finishMs = finishMs;
    g_failMs = failMs;
    g_limitMs = limitMs;
}

PrintPDFWebView::PrintPDFWebView(QWidget *parent, WebDownloadObserver *observer)
    : QObject(parent), m_observer(observer)
{
    m_view = new RovaWebView(parent);
    m_view->setObjectName(QStringLiteral("printPdfPage"));
    m_view->resize(1024, 768);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { checkResult(); });
    connect(m_view, &QWebEngineView::loadStarted, this, [this] { ++m_loadRefCount; });
    // The count drops only after the delay, so a load that starts meanwhile keeps the job open. If
    // a second load starts 500 ms after the first finished, the count goes from 1 to 2, back to 1
    // when the first settles, and printing waits for the second.
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        QPointer<PrintPDFWebView> self = this;
        QTimer::singleShot(ok ? g_finishMs : g_failMs, this, [self, ok] {
            if (!self || self->m_finished)
                return;
            --self->m_loadRefCount;
            if (ok)
                ++self->m_succeededCount;
            else
                ++self->m_failedCount;
            if (self->m_loadRefCount <= 0)
                self->checkResult();
        });
    });
}

PrintPDFWebView::~PrintPDFWebView()
{
    if (m_view)
        m_view->deleteLater();
}

QWidget *PrintPDFWebView::view()
{
    return m_view;
}

QString PrintPDFWebView::GetDocumentsFolder() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString study = app ? app->studyPath(m_view ? m_view->window() : nullptr) : AppFolders::documentsFolder();
    const QString folder = study + QStringLiteral("/WebDownloads");
    QDir().mkpath(folder);
    return folder;
}

void PrintPDFWebView::loadURL(const QUrl &url, Done done)
{
    m_done = std::move(done);
    m_url = url;
    if (!WebBrowsing::isWebAddress(url)) {
        // Deferred to the event loop so that the callback does not run before loadURL has
        // returned.
        QTimer::singleShot(0, this, [this] { finish(Outcome::FailedForGood); });
        return;
    }
    m_view->load(url);
    m_limit.start(g_limitMs);
}

void PrintPDFWebView::checkResult()
{
    // Reached from both the settling timers and the time limit, possibly again while a print is
    // under way. At the limit, a page with at least one settled successful load is still printed.
    if (m_finished || m_printing)
        return;
    m_limit.stop();
    m_view->stop();
    if (m_succeededCount == 0) {
        // Nothing loaded: no network or the site did not answer; worth another try later.
        finish(Outcome::FailedForNow);
        return;
    }
    const QString base = AppFolders::processTemporaryFolder();
    // QTemporaryDir replaces the X characters with a unique suffix and removes the directory when
    // it is destroyed with this object.
    m_temporary = base.isEmpty() ? nullptr : std::make_unique<QTemporaryDir>(base + QStringLiteral("/print-XXXXXX"));
    if (!m_temporary || !m_temporary->isValid()) {
        finish(Outcome::FailedForNow);
        return;
    }
    const QString printed = m_temporary->path() + QLatin1Char('/')
                            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".pdf");
    m_printing = true;
    const QString title = m_view->title();
    // Held through a shared pointer so that the handler can disconnect itself. It is connected
    // before printToPdf is called, so the result cannot be missed.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_view->page(), &QWebEnginePage::pdfPrintingFinished, this,
                          [this, printed, title, connection](const QString &path, bool ok) {
        // The signal belongs to the page, so a report for another file is ignored and the
        // connection stays.
        if (path != printed)
            return;
        QObject::disconnect(*connection);
        m_printing = false;
        // QFileInfo gives size 0 for a missing file too, so this also covers a print reported as
        // done that left nothing.
        if (!ok || QFileInfo(printed).size() <= 0) {
            qCWarning(lcPrintPdf) << "PDF couldnot be created";
            finish(Outcome::FailedForGood);
            return;
        }
        // A slash in the title would act as a path separator: "A/B" becomes "A_B".
        const QString name = FileNames::safeStemWithExtension(QString(title).replace(QLatin1Char('/'), QLatin1Char('_')),
                                                              QStringLiteral("pdf"), QStringLiteral("Page"), 120);
        const Result<QString> placed = FileNames::copyUnderFreeName(printed, GetDocumentsFolder(), name);
        QFile::remove(printed);
        if (!placed) {
            finish(Outcome::FailedForNow);
            return;
        }
        // Removed before the identity is taken, so that no .md5 file left beside this path can
        // belong to an earlier document. The path comes from the copy's result, since the name may
        // differ from the one asked for.
        QFile::remove(placed.value() + QStringLiteral(".md5"));
        const QString identity = QlDocIdentity::BookMd5FromPath(placed.value());
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("PopulateShelf"), this,
                                                                  {{QStringLiteral("nodelay"), true}});
        emit documentPlaced(placed.value(), identity);
        if (m_observer)
            m_observer->webViewDownloadOK(this, identity);
        finish(Outcome::Stored);
    });
    const QPageLayout layout(QPageSize(QSizeF(595.22, 841.85), QPageSize::Point), QPageLayout::Portrait,
                             QMarginsF(10, 10, 10, 10), QPageLayout::Point);
    m_view->page()->printToPdf(printed, layout);
}

void PrintPDFWebView::finish(Outcome outcome)
{
    if (m_finished)
        return;
    // Set before the callback runs, so that a nested call returns at once.
    m_finished = true;
    m_limit.stop();
    if (m_view)
        m_view->hide();
    // The callback is moved into a local first, so it runs at most once and stays alive even if it
    // destroys this object; no member is touched after it.
    if (Done done = std::move(m_done))
        done(outcome);
}
