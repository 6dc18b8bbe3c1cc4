// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TKADownloadDialog.h"

#include <model/QlDocIdentity.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QAuthenticator>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>

// Turns Qt's asynchronous network reply into a blocking call by running a local event loop until
// the reply has finished. The two public download calls set where the data goes and share
// DoDownload, whose handlers pass blocks to onBlock and the end to onFinished. For a file, the
// first bytes wait in memory until the delegate has answered. The running flag and the cookie jar
// are shared by all dialogs. Handlers run inside the loop, so a dialog has to stay alive until its
// call returns.
Q_LOGGING_CATEGORY(lcDownload, "web.download")

namespace {

constexpr qint64 kHeadBytes = 65536;

// Returns a reference, so DoDownload sets and clears the flag through the call itself.
bool &downloadRunning()
{
    static bool running = false;
    return running;
}

// The browsing profile's cookies, mirrored as the store reports them.
class MirroredJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    void follow(QWebEngineCookieStore *store)
    {
        // Following a store twice would connect its signals twice. The list holds guarded
        // pointers: an entry turns null when its store is destroyed, so a new store at the same
        // address is still followed.
        if (!store || m_followed.contains(store))
            return;
        m_followed.append(store);
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, this,
                         [this](const QNetworkCookie &c) { insertCookie(c); });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                         [this](const QNetworkCookie &c) { deleteCookie(c); });
        // The connections come first: the store reports the cookies it already has through
        // cookieAdded.
        store->loadAllCookies();
    }

private:
    QList<QPointer<QWebEngineCookieStore>> m_followed;
};

// Made on first use as a child of the application; should the jar be destroyed, the guarded
// pointer turns null and the next call makes a new one.
MirroredJar *sharedJar()
{
    static QPointer<MirroredJar> jar;
    if (!jar)
        jar = new MirroredJar(qApp);
    return jar;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return WebCredentials::originOf(a) == WebCredentials::originOf(b);
}

} // namespace

TKADownloadDialogDelegate::~TKADownloadDialogDelegate() = default;

TKADownloadDialog::TKADownloadDialog(QObject *parent) : QObject(parent) {}

TKADownloadDialog::~TKADownloadDialog()
{
    // The display is a child of the covered view, not of this object, and would otherwise stay on
    // screen after the dialog is gone.
    hideProgress();
}

void TKADownloadDialog::followCookieStore(QWebEngineCookieStore *store)
{
    sharedJar()->follow(store);
}

bool TKADownloadDialog::isDownloading()
{
    return downloadRunning();
}

bool TKADownloadDialog::DownloadToFile(const QString &path)
{
    m_type = 1;
    m_fileName = path;
    m_head.clear();
    const bool ok = DoDownload();
    m_head.clear();
    return ok;
}

// Blocks are appended to the caller's buffer, which must outlive the call; a failed transfer
// empties it. A null buffer answers false before anything is started.
bool TKADownloadDialog::DownloadToMemory(QByteArray *buffer)
{
    m_type = 2;
    m_data = buffer;
    return buffer && DoDownload();
}

bool TKADownloadDialog::DoDownload()
{
    // Both addresses must be filled in, though only Request is sent; Response is merely checked
    // for being there.
    if (Request.url.isEmpty() || Response.url.isEmpty())
        return false;
    // The state of a download is the process's: a second one would mix into the first.
    if (downloadRunning()) {
        LastError = QStringLiteral("Another download is running");
        return false;
    }
    downloadRunning() = true;
    showProgress();
    LastError.clear();
    LastErrorText.clear();
    LastErrorDescription.clear();
    m_errors = 0;
    m_authAttempts = 0;
    m_refused = false;
    m_inDownloading = true;
    m_current = 0;
    m_size = -1;
    m_spinning = false;

    QNetworkAccessManager manager;
    MirroredJar *jar = sharedJar();
    manager.setCookieJar(jar);
    jar->setParent(qApp); // shared: the manager must not take it along
    QNetworkRequest request(Request.url);
    for (auto it = Request.headers.cbegin(); it != Request.headers.cend(); ++it)
        if (it.key() != "x-tkaurlprotocol")
            request.setRawHeader(it.key(), it.value());
    // Redirects are followed, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    const QUrl typedFor = CredentialsURL.isEmpty() ? Request.url : CredentialsURL;
    connect(&manager, &QNetworkAccessManager::authenticationRequired, this,
            [this, typedFor](QNetworkReply *reply, QAuthenticator *auth) {
                // Once only, and only for the scheme, host and port the credentials were typed
                // for: a redirect to another site gets none.
                if (m_authAttempts++ > 0 || Username.isEmpty() || !sameOrigin(reply->url(), typedFor))
                    return;
                auth->setUser(Username);
                auth->setPassword(Password);
            });
    QEventLoop loop;
    QNetworkReply *reply = manager.get(request);
    m_reply = reply;
    // The host is read from the reply when the error comes, so after a redirect the exception has
    // to cover the new host. Without ignoreSslErrors the transfer ends with an error.
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError> &) {
        if (TKAURLProtocol::acceptsServerTrust(reply->url().host()))
            reply->ignoreSslErrors();
    });
    // Metadata can arrive more than once, so both counters start afresh here. A length that was
    // not announced is kept as -1, and updateProgress then leaves the bar alone.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        m_size = length.isValid() ? length.toLongLong() : -1;
        m_current = 0;
    });
    connect(reply, &QIODevice::readyRead, this, [this, reply] {
        if (m_refused)
            return;
        const QByteArray block = reply->readAll();
        if (!block.isEmpty())
            onBlock(block);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, &loop] {
        // Bytes still buffered at the end have to pass through onBlock before onFinished closes
        // the file.
        if (!m_refused && reply->bytesAvailable() > 0)
            onBlock(reply->readAll());
        onFinished(reply);
        // Completion on the next turn of the loop.
        QTimer::singleShot(0, &loop, [this, &loop] {
            m_inDownloading = false;
            loop.quit();
        });
    });
    loop.exec();
    m_reply = nullptr;
    reply->deleteLater();
    hideProgress();
    downloadRunning() = false;
    return m_errors == 0;
}

// Without a delegate the answer is yes. FileMD5 is filled before the question, and onBlock takes a
// filled FileMD5 to mean that the question has been put.
bool TKADownloadDialog::headDigestAndAsk()
{
    QBuffer head(&m_head);
    head.open(QIODevice::ReadOnly);
    FileMD5 = QlDocIdentity::FileMD5HashCreateWithFileHandle(head, 4096, kHeadBytes);
    return !delegate || delegate->willDownloadFile(FileMD5);
}

// Sets m_file only when the whole head has been written; a partly written file is removed again.
// It belongs after a yes from headDigestAndAsk.
bool TKADownloadDialog::createTargetWithHead()
{
    auto *file = new QFile(m_fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete file;
        return false;
    }
    if (file->write(m_head) != m_head.size()) {
        file->close();
        file->remove();
        delete file;
        return false;
    }
    m_file = file;
    m_head.clear();
    return true;
}

// For a file, the question is put when a block arrives and the head is already full. With FileMD5
// empty and blocks of 40000, 30000 and 10000 bytes, the first two make a head of 70000; the third
// triggers the digest and the question, and after a yes the file gets the 70000 bytes and then the
// 10000. Had the body ended at 70000, onFinished would have asked.
void TKADownloadDialog::onBlock(const QByteArray &block)
{
    if (m_type == 1) {
        if (FileMD5.isEmpty() && m_head.size() >= kHeadBytes) {
            if (!headDigestAndAsk()) {
                // Set before the abort, because abort makes the reply emit finished, and that
                // handler must already see the refusal.
                m_refused = true;
                m_head.clear();
                if (m_reply)
                    m_reply->abort();
                return;
            }
        }
        if (!m_file && !FileMD5.isEmpty())
            createTargetWithHead();
        if (m_file) {
            if (m_file->write(block) != block.size())
                ++m_errors;
            m_file->flush();
        } else {
            m_head.append(block);
        }
    } else if (m_data) {
        m_data->append(block);
    }
    m_current += block.size();
    updateProgress();
}

void TKADownloadDialog::onFinished(QNetworkReply *reply)
{
    // An abort after a refusal also leaves an error on the reply; it is not counted as a failure.
    const bool failed = !m_refused && reply->error() != QNetworkReply::NoError;
    if (failed) {
        ++m_errors;
        LastError = reply->errorString();
        qCInfo(lcDownload) << "download failed:" << reply->error();
    }
    if (m_type == 1) {
        if (m_file) {
            m_file->close();
            if (m_errors > 0)
                m_file->remove();
            delete m_file;
            m_file = nullptr;
        } else if (!m_refused && FileMD5.isEmpty() && m_errors == 0) {
            // A body shorter than the head: digest it whole, then ask.
            if (headDigestAndAsk())
                createTargetWithHead();
            // The whole body was in the head, so no further block will come and the new file is
            // closed at once.
            if (m_file) {
                m_file->close();
                delete m_file;
                m_file = nullptr;
            }
        }
        m_head.clear();
    } else if (m_data && m_errors > 0) {
        m_data->clear();
    }
}

void TKADownloadDialog::showProgress()
{
    hideProgress();
    if (!m_cover)
        return;
    auto *display = new QWidget(m_cover);
    display->setObjectName(QStringLiteral("downloadProgress"));
    display->setAutoFillBackground(true);
    QPalette p = display->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0, 110));
    display->setPalette(p);
    display->setGeometry(m_cover->rect());
    auto *layout = new QVBoxLayout(display);
    layout->addStretch();
    auto *box = new QWidget(display);
    box->setAutoFillBackground(true);
    box->setFixedWidth(220);
    auto *inner = new QVBoxLayout(box);
    auto *label = new QLabel(tr("DownloadingPrompt"), box);
    label->setAlignment(Qt::AlignCenter);
    auto *bar = new QProgressBar(box);
    // updateProgress and shownFraction find the bar by this name.
    bar->setObjectName(QStringLiteral("fraction"));
    bar->setAccessibleName(tr("Download progress"));
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    inner->addWidget(label);
    inner->addWidget(bar);
    layout->addWidget(box, 0, Qt::AlignHCenter);
    layout->addStretch();
    display->show();
    display->raise();
    m_display = display;
}

// Shows thousandths: 50000 of 200000 bytes give 0.25 and the bar value 250. At the full size the
// range becomes 0 to 0, which Qt draws as a busy bar, and m_spinning stops further updates.
void TKADownloadDialog::updateProgress()
{
    if (m_size < 1 || m_spinning)
        return;
    const double fraction = std::min(1.0, double(m_current) / double(m_size));
    auto *bar = m_display ? m_display->findChild<QProgressBar *>(QStringLiteral("fraction")) : nullptr;
    if (fraction >= 1.0) {
        m_spinning = true;
        if (bar)
            bar->setRange(0, 0);
        return;
    }
    if (bar)
        bar->setValue(int(fraction * 1000));
}

double TKADownloadDialog::shownFraction() const
{
    if (m_spinning)
        return -1;
    auto *bar = m_display ? m_display->findChild<QProgressBar *>(QStringLiteral("fraction")) : nullptr;
    return bar ? bar->value() / 1000.0 : 0;
}

QWidget *TKADownloadDialog::progressView() const
{
    return m_display;
}

void TKADownloadDialog::hideProgress()
{
    // Deletion waits for the event loop, while m_display is cleared at once so that showProgress
    // can put up a new display straight away.
    if (m_display)
        m_display->deleteLater();
    m_display = nullptr;
}
