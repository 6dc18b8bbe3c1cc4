// SPDX-License-Identifier: AGPL-3.0-or-later
// The web base: note HTML made safe, formula detection, paths kept inside their folder, and
// real web views: the page reports its height over the channel, formulas typeset through the
// served MathJax, a note's own script never runs and nothing leaves the machine; a file held
// while it is written is served whole once released.
#include <platform/web/NoteHtml.h>
#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>

#include <atomic>

#include <gtest/gtest.h>

namespace {

struct Report
{
    QString name;
    QVariantMap args;
};

// Shows the HTML and waits for the page's first report (or times out).
std::optional<Report> show(NoteWebView &view, const QString &html, QList<Report> *all = nullptr)
{
    std::optional<Report> first;
    QObject::connect(&view, &NoteWebView::pageCall, &view, [&](const QString &name, const QVariantMap &args) {
        if (all)
            all->append({name, args});
        if (!first)
            first = Report{name, args};
    });
    view.resize(400, 300);
    view.show();
    view.setNoteHtml(html);
    if (!QTest::qWaitFor([&] { return first.has_value(); }, 30000))
        return first;
    QTest::qWait(300);
    return first;
}

} // namespace

TEST(NoteHtml, SanitizeRemovesScriptsEventsAndScriptAddresses)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
        {"<p>a</p><SCRIPT src=x></SCRIPT>", "<p>a</p>"},
        {"<p>a<script>never closed", "<p>anever closed"},
        {"<img src=\"p.png\" onerror=\"evil()\">", "<img src=\"p.png\">"},
        {"<div onclick='x()' ONmouseover=y()>t</div>", "<div>t</div>"},
        {"<a href=\"javascript:evil()\">x</a>", "<a href=\"#\">x</a>"},
        {"<a href='JavaScript:evil()'>x</a>", "<a href=\"#\">x</a>"},
        {"<iframe src=\"http://x\"></iframe><base href=\"http://x/\"><meta http-equiv=refresh content=0>", ""},
        {"<b>plain</b> <i>text</i> $$x^2$$", "<b>plain</b> <i>text</i> $$x^2$$"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoteHtml::sanitize(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(NoteHtml, FormulaDetection)
{
    struct Case
    {
        const char *text;
        bool formula;
    };
    const Case cases[] = {{"$$E = mc^2$$", true},        {"inline \\(a+b\\) here", true},
                          {"\\[x\\]", true},              {"\\begin{align} x \\end{align}", true},
                          {"costs $5 and $6", false},     {"plain text", false},
                          {"a single $$ sign", false},    {"\\(unclosed", false}};
    for (const Case &c : cases)
        EXPECT_EQ(NoteHtml::needsMathJax(QString::fromUtf8(c.text)), c.formula) << c.text;
}

TEST(NoteHtml, PathsStayInsideTheirFolder)
{
    QTemporaryDir outer;
    QDir(outer.path()).mkpath("served/sub");
    const QString folder = outer.filePath("served");
    for (const char *name : {"served/index.html", "served/sub/pic.png", "secret.txt"}) {
        QFile f(outer.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFile::link(outer.filePath("secret.txt"), outer.filePath("served/link.txt"));
    EXPECT_EQ(NoteHtml::resolveInFolder(folder, "/index.html"), QFileInfo(folder + "/index.html").canonicalFilePath());
    EXPECT_FALSE(NoteHtml::resolveInFolder(folder, "/sub/pic.png").isEmpty());
    EXPECT_TRUE(NoteHtml::resolveInFolder(folder, "/../secret.txt").isEmpty());
    EXPECT_TRUE(NoteHtml::resolveInFolder(folder, "/sub/../../secret.txt").isEmpty());
    EXPECT_TRUE(NoteHtml::resolveInFolder(folder, "/link.txt").isEmpty());
    EXPECT_TRUE(NoteHtml::resolveInFolder(folder, "/sub").isEmpty());
    EXPECT_TRUE(NoteHtml::resolveInFolder(folder, "/missing.html").isEmpty());
}

TEST(NoteWebView, ThePageReportsItsHeight)
{
    NoteWebView view;
    const std::optional<Report> r = show(view, "<p style='height:120px;margin:0'>tall</p><p style='margin:0'>more</p>");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->name, "RenderView/FinishLoading");
    EXPECT_GE(r->args.value("height").toDouble(), 120);
    EXPECT_LT(r->args.value("height").toDouble(), 400);
}

TEST(NoteWebView, FormulasAreTypesetBeforeTheReport)
{
    NoteWebView view;
    const std::optional<Report> plain = show(view, "<p style='margin:0'>x</p>");
    ASSERT_TRUE(plain.has_value());
    NoteWebView formula;
    const std::optional<Report> r = show(formula, "<p style='margin:0'>$$\\sum_{i=1}^{n} \\frac{a_i}{b_i}$$</p>");
    ASSERT_TRUE(r.has_value());
    // The typeset display formula is taller than a line of text.
    EXPECT_GT(r->args.value("height").toDouble(), plain->args.value("height").toDouble() + 10);
}

TEST(NoteWebView, ANotesOwnScriptsNeverRun)
{
    NoteWebView view;
    QList<Report> all;
    const std::optional<Report> r = show(
        view,
        "<p>x</p><script>new QWebChannel(qt.webChannelTransport,function(c){c.objects.bridge.call('evil',{});});</script>"
        "<img src='missing.png' onerror=\"new QWebChannel(qt.webChannelTransport,function(c){c.objects.bridge.call('evil2',{});})\">",
        &all);
    ASSERT_TRUE(r.has_value());
    QTest::qWait(500);
    for (const Report &rep : all)
        EXPECT_EQ(rep.name, "RenderView/FinishLoading");
}

// A page of ours is written while its load navigates: a request that comes before the page is
// complete waits for its release (and asks the main thread to make it), instead of finding
// nothing or half a file; one that comes after is served at once; other files are not held.
TEST(WebBase, AFileHeldWhileItIsWrittenIsServedWholeOnceReleased)
{
    QTemporaryDir book, overlay;
    ASSERT_TRUE(book.isValid() && overlay.isValid());
    const QString base = WebBase::serveFolderWithOverlay(book.path(), overlay.path());
    const auto stop = qScopeGuard([&] { WebBase::stopServing(base); });
    QFile plain(book.filePath("plain.html"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("<p>the book's own</p>");
    plain.close();
    const struct
    {
        const char *name;
        bool releasedBeforeTheRequest;
    } cases[] = {{"written after the request came", false}, {"written and released first", true}};
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("page-%1.html").arg(++serial);
        const QString file = overlay.filePath(name);
        std::atomic<int> asked{0};
        WebBase::holdFile(file, [&] { ++asked; });
        // The page is written in two parts with a pause between, on a thread of its own.
        std::atomic<bool> go{c.releasedBeforeTheRequest};
        std::unique_ptr<QThread> writer(QThread::create([&] {
            while (!go)
                QThread::msleep(5);
            QFile out(file);
            if (out.open(QIODevice::WriteOnly)) {
                out.write("<p>first half</p>");
                out.flush();
                QThread::msleep(100);
                out.write("<p>second half</p>");
            }
            out.close();
            WebBase::releaseFile(file);
        }));
        writer->start();
        if (c.releasedBeforeTheRequest) {
            ASSERT_TRUE(writer->wait(10000));
        }
        QWebEnginePage page(WebBase::profile());
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(base + name));
        if (!c.releasedBeforeTheRequest) {
            // The request is there and waits: the main thread was asked to make the page.
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 30000));
            EXPECT_TRUE(finished.isEmpty());
            go = true;
        }
        ASSERT_TRUE(finished.wait(30000) || !finished.isEmpty());
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_EQ(asked, c.releasedBeforeTheRequest ? 0 : 1);
        QString text;
        page.toPlainText([&](const QString &t) { text = t; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isNull(); }, 10000));
        EXPECT_TRUE(text.contains("first half") && text.contains("second half")) << text.toStdString();
        writer->wait();
        // A file of the folder that nobody holds is served as ever.
        QSignalSpy other(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(base + "plain.html"));
        ASSERT_TRUE(other.wait(30000));
        EXPECT_TRUE(other.first().first().toBool());
    }
}
