// SPDX-License-Identifier: AGPL-3.0-or-later
// Downloads of the documents shared notebooks link to, from a loopback stub of the link's host
// (the fault proxy's own answers): asked first, declined, capped, a file of another identity
// dropped, a refusal that still answers and closes the display, links that are not https, a
// taken name left alone, and one request for two calls.
#include "SyncTestServer.h"

#include <cloudsync/SharedNotebookDocuments.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::waitFor;

namespace {

// Drives a real SharedNotebookDocuments against a local FaultProxy holding canned answers. The
// question, the progress display and the notifications are lambdas that record into the fixture's
// members. download() waits for the callback and returns its name and error, which the tests
// compare with those records, with the requests the proxy saw and with the files on disk. The
// rules for links and file names are static functions, checked from tables without a server.
class SharedNotebookDocumentsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing listens upstream: every request the stub does not answer fails.
        proxy = std::make_unique<FaultProxy>(1);
        // The defaults live in the test's own temporary folder, so a size cap set by one test is
        // not there for the next.
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        QDir().mkpath(documents());
        // 25 bytes of header and 20000 of filler make 20025 bytes, well above the 1000-byte cap
        // one of the refusal cases sets.
        content = QByteArray("%PDF-1.4 linked document ") + QByteArray(20000, 'p');
        // The expected identity is computed from a file on disk, so the content is first written
        // to a probe outside Documents, where the checks for leftover files do not look. It must
        // be closed before the next step, or buffered bytes could be missing from the hash.
        QFile f(dir.filePath(QStringLiteral("probe.pdf")));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        f.close();
        md5 = QlDocIdentity::BookMd5FromPath(f.fileName());
        proxy->setCannedAnswer("/s/paper.pdf", 200, content);
        SharedNotebookDocuments::Environment env;
        env.defaults = defaults.get();
        env.documentsFolder = documents();
        env.tempFolder = dir.filePath(QStringLiteral("tmp"));
        env.ask = [this](const QString &name, const QString &host, qint64 size, std::function<void(bool)> answer) {
            asked << QStringLiteral("%1 %2 %3").arg(name, host).arg(size);
            answer(consent);
        };
        env.progress = [this](const QString &, double) { displayOpen = true; };
        env.closeProgress = [this] { displayOpen = false; ++closed; };
        env.post = [this](const QString &name, const QVariantMap &) { posted << name; };
        env.timeoutMs = 3000;
        links = std::make_unique<SharedNotebookDocuments>(env);
    }

    QString documents() const { return dir.filePath(QStringLiteral("Documents")); }
    // The path is appended as it stands, so callers pass "s/paper.pdf" without the leading slash
    // that the canned answer's path has.
    QUrl link(const char *path) const { return QUrl(proxy->url().toString() + QString::fromUtf8(path)); }

    // The callback writes to locals by reference and so must not run after this returns. The
    // checks here do not stop the test: with no answer at all, the caller gets an empty name and a
    // default error beside the recorded failure. The display must be closed on every outcome, also
    // where it was never opened.
    std::pair<QString, cloud::CloudError> download(const QUrl &url, const QString &identity)
    {
        std::pair<QString, cloud::CloudError> out;
        int calls = 0;
        links->downloadBook(QStringLiteral("paper.pdf"), url, identity, [&](const QString &name, const cloud::CloudError &e) {
            out = {name, e};
            ++calls;
        });
        EXPECT_TRUE(waitFor([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(displayOpen);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<UserDefaults> defaults;
    // Declared after `defaults`, so it is destroyed first and never holds a pointer to defaults
    // that are gone.
    std::unique_ptr<SharedNotebookDocuments> links;
    QByteArray content;
    QString md5;
    QStringList asked;
    QStringList posted;
    bool consent = true;
    bool displayOpen = false;
    int closed = 0;
};

TEST(SharedLinkRules, OnlyHttpsOrThisComputerAndOneSafeNameSegment)
{
    // Plain http passes for the three loopback forms only, and a user name and password in the
    // address rule out even an https link.
    const struct { const char *url; bool allowed; } links[] = {
        {"https://drive.example.org/s/abc", true}, {"http://127.0.0.1:8080/s/abc", true},
        {"http://localhost/s", true}, {"http://[::1]/x", true}, {"http://drive.example.org/s/abc", false},
        {"ftp://example.org/a", false}, {"https://user:pw@example.org/a", false}, {"file:///etc/passwd", false},
    };
    for (const auto &l : links)
        EXPECT_EQ(SharedNotebookDocuments::isAllowedLink(QUrl(QString::fromUtf8(l.url))), l.allowed) << l.url;
    // Only the last segment survives, with a backslash counting as a separator too. Leading dots,
    // control characters and colons are dropped: "a", 0x01, ":", "b.pdf" becomes "ab.pdf". Where
    // nothing is left, the name is "document".
    const struct { const char *suggested, *name; } names[] = {
        {"paper.pdf", "paper.pdf"}, {"../../etc/passwd", "passwd"}, {"/abs/x.pdf", "x.pdf"}, {"..", "document"},
        {".hidden.pdf", "hidden.pdf"}, {"a\x01:b.pdf", "ab.pdf"}, {"dir\\win.pdf", "win.pdf"}, {"", "document"},
    };
    for (const auto &n : names)
        EXPECT_EQ(SharedNotebookDocuments::safeFileName(QString::fromUtf8(n.suggested)), QString::fromUtf8(n.name)) << n.suggested;
}

TEST_F(SharedNotebookDocumentsTest, AnAcceptedLinkOfTheRightIdentityLandsUnderAFreeName)
{
    // Takes the suggested name beforehand, so the download has to choose "paper 2.pdf" and leave
    // these bytes as they are.
    QFile mine(QDir(documents()).filePath(QStringLiteral("paper.pdf")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own paper");
    mine.close();
    const auto [name, error] = download(link("s/paper.pdf"), md5);
    ASSERT_TRUE(error.ok()) << error.reason.toStdString();
    EXPECT_EQ(name, QStringLiteral("paper 2.pdf"));
    QFile got(QDir(documents()).filePath(name));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), content);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("the user's own paper"));
    ASSERT_EQ(asked.size(), 1);
    // The size in the question is the full 20025 bytes, so the user is told it before agreeing.
    EXPECT_EQ(asked.first(), QStringLiteral("paper.pdf 127.0.0.1 %1").arg(content.size()));
    EXPECT_TRUE(posted.contains(QStringLiteral("PopulateShelf")));
    EXPECT_EQ(closed, 1);
}

TEST_F(SharedNotebookDocumentsTest, EveryRefusalAnswersOnceAndWritesNothing)
{
    proxy->setCannedAnswer("/s/gone.pdf", 404, "{}");
    // A null identity stands for the right one, `md5`, and a cap of 0 does not refuse the 20025
    // bytes. The last two cases differ in who fails: a 404 is an answer from the host, while a
    // path without a canned answer gets no usable reply and ends as a network failure.
    const struct { const char *what; const char *path; bool consent; qint64 cap; const char *identity; int code; } cases[] = {
        {"declined", "s/paper.pdf", false, 0, nullptr, SharedNotebookDocuments::kRefused},
        {"above the cap", "s/paper.pdf", true, 1000, nullptr, SharedNotebookDocuments::kTooLarge},
        {"another identity", "s/paper.pdf", true, 0, "0123456789abcdef0123456789abcdef", SharedNotebookDocuments::kWrongIdentity},
        {"not found", "s/gone.pdf", true, 0, nullptr, SharedNotebookDocuments::kHttp},
        {"no server", "s/nothing-there.pdf", true, 0, nullptr, cloud::NetworkFailure},
    };
    for (const auto &c : cases) {
        // Consent and cap are set in every round because both carry over from the case before.
        consent = c.consent;
        defaults->setIntegerForKey(c.cap, SharedNotebookDocuments::SizeCapKey);
        const auto [name, error] = download(link(c.path), c.identity ? QString::fromUtf8(c.identity) : md5);
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_TRUE(name.isEmpty()) << c.what;
        // Three cases use the same link, and a link still listed as downloading would not get a
        // download of its own in the next round.
        EXPECT_TRUE(links->downloadingUrls().isEmpty()) << c.what;
    }
    EXPECT_TRUE(QDir(documents()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(posted.contains(QStringLiteral("PopulateShelf")));

    // A plain-http link to another host is not even asked for.
    const int requests = int(proxy->seen.size());
    // The cases above filled this list; it has to be empty for the check that no question was
    // asked.
    asked.clear();
    const auto [name, error] = download(QUrl(QStringLiteral("http://drive.example.org/s/paper.pdf")), md5);
    EXPECT_EQ(error.code, SharedNotebookDocuments::kBadLink);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(proxy->seen.size(), requests);
}

TEST_F(SharedNotebookDocumentsTest, TwoCallsForOneLinkMakeOneDownload)
{
    int answers = 0;
    // The second call follows at once, without a wait between them, so it meets the first one
    // still under way.
    links->downloadBook(QStringLiteral("paper.pdf"), link("s/paper.pdf"), md5, [&](const QString &, const cloud::CloudError &) { ++answers; });
    links->downloadBook(QStringLiteral("paper.pdf"), link("s/paper.pdf"), md5, [&](const QString &, const cloud::CloudError &) { ++answers; });
    ASSERT_TRUE(waitFor([&] { return answers == 1 && links->downloadingUrls().isEmpty(); }));
    waitFor([] { return false; }, 200); // the wait is the check: no second answer
    EXPECT_EQ(answers, 1);
    // Counts request lines by their start, so other methods and paths the proxy saw do not matter.
    EXPECT_EQ(std::count_if(proxy->seen.cbegin(), proxy->seen.cend(), [](const QByteArray &l) { return l.startsWith("GET /s/paper.pdf"); }), 1);
}

} // namespace
