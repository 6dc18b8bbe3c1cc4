// SPDX-License-Identifier: AGPL-3.0-or-later
// A 50 MB body served as application/pdf by the loopback server of the web tests, downloaded
// into a file:
//   Download_raw      a plain QNetworkAccessManager GET, each block appended to the file
//   Download_dialog   the browser's file download: head digest, the delegate asked, then the
//                     file written as the rest arrives
// Goal: dialog/raw at most 1.1.
#include <BenchApplication.h>

#include <web/TKADownloadDialog.h>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times the same PDF download two ways, so that the cost the dialog adds over a plain network GET
// can be read as a ratio. Both benchmarks take their address and target file from one local server
// process, started by the first server() call and kept until exit. Each fetches the body inside
// its timed loop and checks the size of the file on disk after it, so a truncated transfer is
// reported as an error and not as a fast run.
constexpr qint64 kBytes = 50 * 1024 * 1024;

struct Server
{
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    Server()
    {
        benchApplication("bench_web_download", false);
        QDir().mkpath(dir.filePath(QStringLiteral("root")));
        process.start(QStringLiteral("python3"),
                      {QStringLiteral(CORVANELLE_CORPUS_DIR "/../web/browser_server.py"), QStringLiteral("--root"),
                       dir.filePath(QStringLiteral("root")), QStringLiteral("--log"), dir.filePath(QStringLiteral("log"))});
        // The script's first output line is read as its port number. A timeout leaves port at 0
        // and toInt() gives 0 for text that is no number, so the one check below covers both.
        if (process.waitForStarted(5000) && process.waitForReadyRead(10000))
            port = process.readLine().trimmed().toInt();
        if (port <= 0) {
            std::fprintf(stderr, "the loopback server did not start\n");
            std::abort();
        }
    }
    ~Server()
    {
        // The wait matters: dir is destroyed after this body, and its folder holds the root and
        // the log the process was given.
        process.kill();
        process.waitForFinished(3000);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/bytes.pdf?n=%2").arg(port).arg(kBytes)); }
    QString target() const { return dir.filePath(QStringLiteral("target.pdf")); }
};

Server &server()
{
    // Started on first use and shared by both benchmarks. They call server() before their loops,
    // so the start-up is not timed.
    static Server s;
    return s;
}

class Yes final : public TKADownloadDialogDelegate
{
public:
    bool willDownloadFile(const QString &) override { return true; }
};

void Download_raw(benchmark::State &state)
{
    Server &s = server();
    QNetworkAccessManager manager;
    for (auto _ : state) {
        QFile file(s.target());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QEventLoop loop;
        QNetworkReply *reply = manager.get(QNetworkRequest(s.url()));
        QObject::connect(reply, &QIODevice::readyRead, [&] { file.write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            // Takes what is still buffered before the loop ends, or the tail of the body could be
            // missing from the file.
            file.write(reply->readAll());
            loop.quit();
        });
        loop.exec();
        reply->deleteLater();
        file.close();
        benchmark::DoNotOptimize(file.size());
    }
    // The body is 50 * 1024 * 1024 = 52,428,800 bytes, the number url() also asks for as n.
    if (QFileInfo(s.target()).size() != kBytes)
        state.SkipWithError("short download");
}

void Download_dialog(benchmark::State &state)
{
    Server &s = server();
    Yes yes;
    for (auto _ : state) {
        // Both benchmarks write the same path, so a file left by an earlier run would otherwise
        // satisfy the size check below.
        QFile::remove(s.target());
        TKADownloadDialog dialog;
        dialog.Request = {s.url(), s.url(), {}};
        dialog.Response = {s.url(), QStringLiteral("application/pdf"), QStringLiteral("big.pdf"), kBytes};
        dialog.delegate = &yes;
        const bool ok = dialog.DownloadToFile(s.target());
        benchmark::DoNotOptimize(ok);
    }
    if (QFileInfo(s.target()).size() != kBytes)
        state.SkipWithError("short download");
}

} // namespace

// One download per measurement, measured five times; the function is entered anew for each
// repetition, with its own manager.
BENCHMARK(Download_raw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(Download_dialog)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
