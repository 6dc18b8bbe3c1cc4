// SPDX-License-Identifier: AGPL-3.0-or-later
// The web file download against a loopback server: the head digest veto before any file
// exists, failures, unknown lengths, one download at a time, credentials only for their origin.
#include "BrowserServer.h"

#include <web/TKADownloadDialog.h>

#include <model/QlDocIdentity.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using browsertest::BrowserServer;

// Answers the dialog's question and notes the state at that moment. Whether the file exists has to
// be sampled inside the callback, since after the download it would say nothing about the order.
// `path` must be set beforehand, which download() does.
class Asker final : public TKADownloadDialogDelegate
{
public:
    bool answer = true;
    int asked = 0;
    QString path;
    bool fileExistedWhenAsked = false;
    // Runs inside the question, so a test can act or look while the download is certainly
    // unfinished.
    std::function<void()> whileAsked;
    bool willDownloadFile(const QString &) override
    {
        ++asked;
        fileExistedWhenAsked = QFileInfo::exists(path);
        if (whileAsked)
            whileAsked();
        return answer;
    }
};

// The body expected from "/bytes": the values 0 to 255 repeated and cut to n bytes. For n = 200000
// that is 781 whole blocks (199936 bytes) and 64 more.
QByteArray pattern(int n)
{
    QByteArray block;
    for (int i = 0; i < 256; ++i)
        block.append(char(i));
    QByteArray out;
    while (out.size() < n)
        out += block;
    return out.left(n);
}

class WebDownload : public testing::Test
{
protected:
    // Runs one download to its end and returns the dialog's verdict. Tests pass their own dialog
    // when they need credentials, a cover or its state during the download; otherwise a fresh one
    // is used. The digest is copied out because that local dialog is gone on return.
    bool download(const QString &query, Asker *asker, TKADownloadDialog *dialog = nullptr)
    {
        TKADownloadDialog own;
        TKADownloadDialog &d = dialog ? *dialog : own;
        const QUrl url = server.url(query);
        d.Request = {url, url, {}};
        d.Response = {url, QStringLiteral("application/pdf"), QStringLiteral("x.pdf"), -1};
        d.delegate = asker;
        asker->path = target();
        const bool ok = d.DownloadToFile(target());
        md5 = d.FileMD5;
        return ok;
    }
    QString target() const { return dir.filePath(QStringLiteral("target.pdf")); }
    // A file that cannot be opened reads as empty, so this cannot tell a missing file from an
    // empty one. Tests for absence check QFileInfo::exists() instead.
    QByteArray written() const
    {
        QFile f(target());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    BrowserServer server;
    QTemporaryDir dir;
    QString md5;
};

TEST_F(WebDownload, AShortBodyIsDigestedWholeThenWritten)
{
    ASSERT_TRUE(server.isRunning());
    Asker asker;
    EXPECT_TRUE(download(QStringLiteral("/bytes?n=100"), &asker));
    EXPECT_EQ(asker.asked, 1);
    EXPECT_FALSE(asker.fileExistedWhenAsked);
    EXPECT_EQ(written(), pattern(100));
    // The digest made during the download must equal the one computed from the finished file, so
    // both ways identify the same content alike.
    EXPECT_EQ(md5, QlDocIdentity::FileMD5HashCreateWithPath(target(), 4096, 65536));
}

TEST_F(WebDownload, ALongBodyIsAskedForOnceBeforeAnyFileExists)
{
    Asker asker;
    // 200000 bytes in pieces of 16384 make 12 full pieces and one of 3392, yet the question may
    // come only once.
    EXPECT_TRUE(download(QStringLiteral("/bytes?n=200000&chunk=16384"), &asker));
    EXPECT_EQ(asker.asked, 1);
    EXPECT_FALSE(asker.fileExistedWhenAsked);
    EXPECT_EQ(written(), pattern(200000));
    EXPECT_EQ(md5, QlDocIdentity::FileMD5HashCreateWithPath(target(), 4096, 65536));
}

TEST_F(WebDownload, ARefusedFileIsNeverCreated)
{
    Asker asker;
    asker.answer = false;
    // A refusal is a normal outcome, so the result is true and callers cannot take it to mean that
    // a file was written.
    EXPECT_TRUE(download(QStringLiteral("/bytes?n=200000&chunk=16384"), &asker)); // no failure
    EXPECT_EQ(asker.asked, 1);
    // The digest is there even though nothing was stored, so a caller can still use it after
    // refusing.
    EXPECT_FALSE(md5.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target()));
    asker.asked = 0;
    EXPECT_TRUE(download(QStringLiteral("/bytes?n=100"), &asker));
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(WebDownload, AFailureRemovesThePartialFile)
{
    Asker asker;
    // The asker agrees by default, so the missing file is due to the failure and not to a refusal.
    EXPECT_FALSE(download(QStringLiteral("/bytes?n=300000&chunk=16384&fail=100000"), &asker));
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(WebDownload, AnUnknownLengthShowsNoFraction)
{
    Asker asker;
    // Declared before the dialog that is given its address, so it is destroyed after it.
    QWidget cover;
    cover.resize(320, 480);
    TKADownloadDialog d;
    d.setCoverView(&cover);
    // Starts at a value the check rejects, so the test also fails if the question is never asked.
    double seen = -2;
    asker.whileAsked = [&] { seen = d.shownFraction(); };
    EXPECT_TRUE(download(QStringLiteral("/bytes?n=150000&chunk=16384&nolength=1"), &asker, &d));
    EXPECT_EQ(seen, 0.0); // determinate, at 0, until the end
    EXPECT_EQ(written(), pattern(150000));
}

TEST_F(WebDownload, OneDownloadAtATime)
{
    Asker asker;
    bool second = true;
    QString secondError;
    // Starting the second download inside the first one's question guarantees that they overlap.
    // It uses a dialog of its own, so the limit has to hold across dialogs and not just within
    // one.
    asker.whileAsked = [&] {
        TKADownloadDialog other;
        const QUrl url = server.url(QStringLiteral("/bytes?n=10"));
        other.Request = {url, url, {}};
        other.Response = {url, QStringLiteral("application/pdf"), QStringLiteral("y.pdf"), -1};
        second = other.DownloadToFile(dir.filePath(QStringLiteral("second.pdf")));
        secondError = other.LastError;
    };
    EXPECT_TRUE(download(QStringLiteral("/bytes?n=200000&chunk=16384"), &asker));
    EXPECT_FALSE(second);
    EXPECT_FALSE(secondError.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("second.pdf"))));
    EXPECT_EQ(written(), pattern(200000)); // the first one is whole
}

TEST_F(WebDownload, NoRequestOrResponseDoesNothing)
{
    // Request and Response are left at their defaults, which must make the call return false
    // before it creates a file.
    TKADownloadDialog d;
    EXPECT_FALSE(d.DownloadToFile(target()));
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(WebDownload, CredentialsAnswerOnlyTheirOrigin)
{
    Asker asker;
    TKADownloadDialog d;
    d.Username = QStringLiteral("ann");
    d.Password = QStringLiteral("s3cret");
    EXPECT_TRUE(download(QStringLiteral("/auth/bytes?n=100"), &asker, &d));
    EXPECT_EQ(written(), pattern(100));

    // A redirect to another host asks for credentials again: none are sent there.
    QFile::remove(target());
    // The same server under another host name counts as a different origin. Percent-encoding turns
    // the inner "?" and "=" into "%3F" and "%3D", so the whole address stays one value of "to".
    const QString elsewhere = server.url(QStringLiteral("/auth/bytes?n=100"), QStringLiteral("localhost")).toString();
    TKADownloadDialog r;
    r.Username = QStringLiteral("ann");
    r.Password = QStringLiteral("s3cret");
    EXPECT_FALSE(download(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(elsewhere)),
                          &asker, &r));
    EXPECT_FALSE(QFileInfo::exists(target()));
    bool sentElsewhere = false;
    for (const QVariantMap &request : server.requests())
        if (request.value(QStringLiteral("host")).toString().startsWith(QLatin1String("localhost"))
            && request.value(QStringLiteral("auth")).toBool())
            sentElsewhere = true;
    EXPECT_FALSE(sentElsewhere);

    // Wrong credentials: the second challenge is not answered, the download fails.
    TKADownloadDialog wrong;
    wrong.Username = QStringLiteral("ann");
    wrong.Password = QStringLiteral("wrong");
    EXPECT_FALSE(download(QStringLiteral("/auth/bytes?n=100"), &asker, &wrong));
}

} // namespace
