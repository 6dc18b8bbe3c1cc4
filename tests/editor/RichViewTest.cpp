// SPDX-License-Identifier: AGPL-3.0-or-later
// The rich view renderer: the sizes it lays out and pictures at, equal requests joined into one
// rendering, a rendering that never finishes let go after the render wait, pages that see only
// their own folder and run no script of the note, and requests from another thread.
#include <editor/RichRenderMap.h>
#include <editor/RichViewController.h>
#include "../support/RecordingShell.h"
#include <model/QlAppServices.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/web/NotePage.h>
#include <platform/web/WebBase.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

bool waitFinished(const QFuture<QImage> &f, int ms = 60000)
{
    return QTest::qWaitFor([&] { return f.isFinished(); }, ms);
}

// Counts pixels close to the colour.
int pixelsNear(const QImage &image, QRgb colour)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) > 200 && std::abs(qRed(p) - qRed(colour)) < 40 &&
                std::abs(qGreen(p) - qGreen(colour)) < 40 && std::abs(qBlue(p) - qBlue(colour)) < 40)
                ++n;
        }
    return n;
}

// Asks the page until the script answers true: a view's URL is set before its page has loaded.
bool pageAnswersTrue(NotePage *page, const QString &script, int ms = 20000)
{
    // Shared, as an answer may come after the wait has given up.
    auto yes = std::make_shared<bool>(false);
    auto asking = std::make_shared<bool>(false);
    return QTest::qWaitFor([&] {
        if (!*asking) {
            *asking = true;
            page->runScript(script, [yes, asking](const QVariant &r) {
                *yes = r.toBool();
                *asking = false;
            });
        }
        return *yes;
    }, ms);
}

QVariantMap request(const QString &html, const QString &respath, QSizeF size)
{
    return {{QStringLiteral("html"), html},
            {QStringLiteral("text"), QStringLiteral("t")},
            {QStringLiteral("respath"), respath},
            {QStringLiteral("outputSize"), size},
            {QStringLiteral("scaleFactor"), 1.0},
            {QStringLiteral("fullScreen"), false}};
}

QVariantMap withLock(QVariantMap info, const RichRenderReply &reply)
{
    info.insert(QStringLiteral("lock"), QVariant::fromValue(reply));
    return info;
}

} // namespace

TEST(RichRenderSizes, WebViewSizeAndPictureArea)
{
    struct ViewCase
    {
        const char *name;
        QSizeF output;
        QSize view;
    };
    const ViewCase views[] = {{"narrowScaledTo768", {80, 40}, {768, 434}},
                              {"wideKept", {400, 300}, {400, 350}},
                              {"exactly100IsNarrow", {100, 50}, {768, 434}}};
    for (const ViewCase &c : views)
        EXPECT_EQ(RichRenderMap::webViewSize(c.output), c.view) << c.name;

    struct AreaCase
    {
        const char *name;
        QSizeF output;
        double scale, screen;
        QSizeF pixels;
    };
    const AreaCase areas[] = {
        {"tallShrunkEvenly", {1000, 5000}, 1, 2, {915.9, 4579.5}},
        {"underCapKept", {400, 300}, 1, 2, {800, 600}},
        {"exactlyCapKept", {2048, 2048}, 1, 1, {2048, 2048}},
        {"scaleFactorCounts", {100, 100}, 3, 2, {600, 600}},
    };
    for (const AreaCase &c : areas) {
        const QSizeF s = RichViewController::snapshotSize(c.output, c.scale, c.screen);
        EXPECT_NEAR(s.width(), c.pixels.width(), 0.1) << c.name;
        EXPECT_NEAR(s.height(), c.pixels.height(), 0.1) << c.name;
        EXPECT_LE(s.width() * s.height(), 4194304.0 + 1) << c.name;
    }
}

TEST(RichRenderSizes, RequestKeyAndMathDetection)
{
    const QString key = RichNoteRenderer::requestHash(QStringLiteral("<b>a</b>"), QStringLiteral("a"), 300.7);
    EXPECT_TRUE(key.endsWith(QStringLiteral("_300.png"))) << key.toStdString();
    EXPECT_EQ(key.size(), 32 + 8);
    EXPECT_TRUE(RichNoteRenderer::requestHash(QStringLiteral("x"), {}, 0).endsWith(QStringLiteral("_1.png")));
    // html + text joined: moving a character between them keeps the key (as the key is defined).
    EXPECT_EQ(RichNoteRenderer::requestHash(QStringLiteral("ab"), QStringLiteral("c"), 10),
              RichNoteRenderer::requestHash(QStringLiteral("a"), QStringLiteral("bc"), 10));

    struct MathCase
    {
        const char *html;
        bool math;
    };
    const MathCase cases[] = {{"<span class=\"math-tex\">x</span>", true},
                              {"< SPAN  class = \"math-tex\">x</span>", true},
                              {"<p class='math-tex' >x</p>", true},
                              {"$$x^2$$", true},
                              {"<span class=\"math\">x</span>", false},
                              {"plain math-tex words", false}};
    for (const MathCase &c : cases)
        EXPECT_EQ(RichRenderMap::hasMath(QString::fromUtf8(c.html)), c.math) << c.html;

    const QString page = RichRenderMap::buildPage(
        QStringLiteral("<p onclick=\"x()\">hi</p><script>evil()</script>"), QColor(255, 0, 16));
    EXPECT_FALSE(page.contains(QStringLiteral("evil()")));
    EXPECT_FALSE(page.contains(QStringLiteral("onclick")));
    EXPECT_TRUE(page.contains(QStringLiteral("color:#FF0010")));
}

// Requests of one key (html, text and width) join a rendering only when everything else that
// shapes the picture is equal too.
TEST(RichRenderSizes, KeyOfHtmlTextAndWidthAndTheShapeOfTheRest)
{
    const QVariantMap base = request(QStringLiteral("<b>a</b>"), QStringLiteral("/r"), {300, 200});
    const QString key = RichNoteRenderer::requestKey(base);
    EXPECT_EQ(key, RichNoteRenderer::requestHash(QStringLiteral("<b>a</b>"), QStringLiteral("t"), 300));
    const QString shape = RichNoteRenderer::requestShape(base);
    QVariantMap sameElsewhere = base;
    sameElsewhere.insert(QStringLiteral("respath"), QStringLiteral("/other"));
    EXPECT_EQ(RichNoteRenderer::requestShape(sameElsewhere), shape);
    struct Change { const char *key; QVariant value; };
    for (const Change &c : {Change{"outputSize", QSizeF(300, 400)},
                            Change{"scaleFactor", 2.0},
                            Change{"fullScreen", true},
                            Change{"commentTag", QStringLiteral("editor")},
                            Change{"textColor", QColor(Qt::red)},
                            Change{"medialst", QVariantList{QStringLiteral("0123")}}}) {
        QVariantMap changed = base;
        changed.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(RichNoteRenderer::requestKey(changed), key) << c.key;
        EXPECT_NE(RichNoteRenderer::requestShape(changed), shape) << c.key;
    }
}

TEST(RichRender, AWidthOf0CountsAs1AndNoHeightGivesNoPicture)
{
    QTemporaryDir res;
    RichRenderMap map(nullptr);
    map.setLoadWait(0);
    for (const QSizeF size : {QSizeF(300, 0), QSizeF(-5, 10), QSizeF(0, 0)}) {
        RichRenderReply reply;
        map.renderRichView(withLock(request(QStringLiteral("<p>x</p>"), res.path(), size), reply));
        EXPECT_TRUE(reply.isReleased()) << size.width() << "x" << size.height();
        EXPECT_TRUE(reply.future().result().isNull());
    }
    EXPECT_TRUE(map.keys().isEmpty());

    RichRenderReply sliver;
    map.renderRichView(withLock(request(QStringLiteral("<p>x</p>"), res.path(), {0, 40}), sliver));
    ASSERT_EQ(map.keys().size(), 1);
    EXPECT_TRUE(map.keys().first().endsWith(QStringLiteral("_1.png")));
    // Laid out 768 wide, its height scaled alike but no taller than a page is measured.
    EXPECT_EQ(map.controller(map.keys().first())->view()->size(),
              QSize(768, RichViewController::kMaxMeasuredHeight + 50));
    ASSERT_TRUE(waitFinished(sliver.future()));
    const double screen = QlAppServices::instance().getMainScreenScale();
    EXPECT_EQ(sliver.future().result().size(), QSize(std::max(1, int(screen)), int(40 * screen)));
}

// An add-on editor's page is the page: shown as the editor made it, pictured after the long
// wait, its formulas left to it.
TEST(RichRender, AnEditorsOwnPageIsRenderedAsItIs)
{
    RecordingShell shell;
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><script>document.title='mine'</script></head>"
        "<body style=\"margin:0;background:#00ff00\"><span class=\"math-tex\">x</span></body></html>");
    QStringList asked;
    shell.app->regsiterHtmlCommentEditor(
        {{QStringLiteral("title"), QStringLiteral("Sketch")}},
        [](const QString &, const QString &, const QString &, std::function<void(const QVariantMap &)>) {
            return QVariant();
        },
        [&](const QString &html, const QString &text, const QString &) {
            asked << html + QLatin1Char('|') + text;
            return page;
        },
        QStringLiteral("org.example.sketch"));
    QTemporaryDir res;
    QVariantMap info = request(QStringLiteral("<b>s</b>"), res.path(), {300, 100});
    info.insert(QStringLiteral("commentTag"), QStringLiteral("org.example.sketch"));
    bool fromAddon = false, typesets = true;
    for (const bool reading : {false, true}) {
        EXPECT_EQ(RichRenderMap::pageForRequest(info, Qt::black, &fromAddon, reading, &typesets), page);
        EXPECT_TRUE(fromAddon);
        EXPECT_FALSE(typesets);
    }
    EXPECT_EQ(asked.first(), QStringLiteral("<b>s</b>|t"));

    RichRenderMap map(nullptr);
    map.setLoadWait(0);
    RichRenderReply reply;
    map.renderRichView(withLock(info, reply));
    RichViewController *c = map.controller(RichNoteRenderer::requestKey(info));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->startInfo().value(QStringLiteral("html")).toString(), page);
    EXPECT_TRUE(c->startInfo().value(QStringLiteral("delay")).toBool());
    ASSERT_TRUE(waitFinished(reply.future()));
    const QImage image = reply.future().result();
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(pixelsNear(image, qRgb(0, 255, 0)), image.width() * image.height() / 2);
    shell.app->unregsiterHtmlCommentEditorWithCommentTag(QStringLiteral("org.example.sketch"));
}

TEST(RichRender, EqualRequestsShareOneRenderingAndOtherWidthsDoNot)
{
    QTemporaryDir res;
    RichRenderMap map(nullptr);
    const QString html = QStringLiteral(
        "<div style=\"background:#ff0000;width:100%;height:2000px\"></div>");
    RichRenderReply a, b, c, taller;
    map.renderRichView(withLock(request(html, res.path(), {300, 200}), a));
    map.renderRichView(withLock(request(html, res.path(), {300, 200}), b));
    map.renderRichView(withLock(request(html, res.path(), {200, 100}), c));
    // Same key, another height: it waits for the rendering of its key and gets its own.
    map.renderRichView(withLock(request(html, res.path(), {300, 260}), taller));
    EXPECT_EQ(map.keys().size(), 2);
    const QString key = RichNoteRenderer::requestKey(request(html, res.path(), {300, 200}));
    ASSERT_NE(map.controller(key), nullptr);
    EXPECT_EQ(map.controller(key)->additionalReturnCount(), 1);
    EXPECT_EQ(map.waitingCount(key), 1);
    EXPECT_TRUE(a.isTaken() && b.isTaken() && c.isTaken() && taller.isTaken());

    ASSERT_TRUE(waitFinished(a.future()));
    ASSERT_TRUE(waitFinished(b.future()));
    ASSERT_TRUE(waitFinished(c.future()));
    const QImage ia = a.future().result(), ib = b.future().result(), ic = c.future().result();
    ASSERT_FALSE(ia.isNull());
    EXPECT_EQ(ia, ib); // one picture answers both
    const double screen = QlAppServices::instance().getMainScreenScale();
    EXPECT_EQ(ia.size(), QSize(int(300 * screen), int(200 * screen)));
    EXPECT_EQ(ic.size(), QSize(int(200 * screen), int(100 * screen)));
    ASSERT_TRUE(waitFinished(taller.future()));
    EXPECT_EQ(taller.future().result().size(), QSize(int(300 * screen), int(260 * screen)));
    EXPECT_EQ(map.waitingCount(key), 0);
    // The page's content reached the picture: mostly red.
    EXPECT_GT(pixelsNear(ia, qRgb(255, 0, 0)), ia.width() * ia.height() / 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return map.keys().isEmpty(); }, 20000));
}

TEST(RichRender, RenderingThatNeverFinishesIsLetGoAfterTheWait)
{
    QTemporaryDir res;
    RichRenderMap map(nullptr);
    map.setRenderTimeout(300);
    std::function<void(const QImage &)> lateDone;
    map.setSnapshotter([&](RichViewController *, QSize, std::function<void(const QImage &)> done) {
        lateDone = std::move(done); // never answers in time
    });
    const QString html = QStringLiteral("<p>never pictured</p>");
    RichRenderReply first, joined;
    map.renderRichView(withLock(request(html, res.path(), {300, 100}), first));
    map.renderRichView(withLock(request(html, res.path(), {300, 100}), joined));
    ASSERT_TRUE(waitFinished(first.future(), 20000));
    ASSERT_TRUE(waitFinished(joined.future(), 1000));
    EXPECT_TRUE(first.future().result().isNull());
    EXPECT_TRUE(joined.future().result().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return map.keys().isEmpty(); }, 20000));

    // The key is free again: the same request starts a new rendering.
    RichRenderReply again;
    map.renderRichView(withLock(request(html, res.path(), {300, 100}), again));
    EXPECT_EQ(map.keys().size(), 1);
    map.setSnapshotter({});
}

TEST(RichRender, PageSeesOnlyItsFolderAndRunsNoNoteScript)
{
    QTemporaryDir root;
    QDir dir(root.path());
    dir.mkpath(QStringLiteral("res"));
    dir.mkpath(QStringLiteral("other"));
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(dir.filePath(QStringLiteral("res/red.png")));
    QImage blue(20, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    blue.save(dir.filePath(QStringLiteral("other/blue.png")));

    const QString box = QStringLiteral(" style=\"display:block;width:150px;height:150px\">");
    const QString html =
        "<img src=\"red.png\"" + box + "<img src=\"../other/blue.png\"" + box +
        "<img src=\"/%2e%2e/other/blue.png\"" + box + // still inside: no such file there
        "<img src=\"file://" + dir.filePath(QStringLiteral("other/blue.png")) + "\"" + box +
        "<img src=\"missing.png\" onerror=\"document.body.style.background='#0000ff'\">"
        "<script>document.body.style.background='#0000ff'</script>";
    RichRenderMap map(nullptr);
    RichRenderReply reply;
    map.renderRichView(withLock(request(html, dir.filePath(QStringLiteral("res")), {300, 500}), reply));
    ASSERT_TRUE(waitFinished(reply.future()));
    const QImage picture = reply.future().result();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(pixelsNear(picture, qRgb(255, 0, 0)), 1000);
    EXPECT_EQ(pixelsNear(picture, qRgb(0, 0, 255)), 0);
}

TEST(RichRender, FullScreenGrowsThePageToTheMeasuredDocument)
{
    QTemporaryDir res;
    // 1000 pixels of red, then green: only a page grown to the document shows the green.
    const QString html = QStringLiteral(
        "<div style=\"background:#ff0000;height:1000px\"></div>"
        "<div style=\"background:#00ff00;height:600px\"></div>");
    for (const bool full : {false, true}) {
        RichRenderMap map(nullptr);
        RichRenderReply reply;
        QVariantMap info = withLock(request(html, res.path(), {300, 200}), reply);
        info.insert(QStringLiteral("fullScreen"), full);
        map.renderRichView(info);
        ASSERT_TRUE(waitFinished(reply.future())) << full;
        const QImage picture = reply.future().result();
        ASSERT_FALSE(picture.isNull()) << full;
        if (full)
            EXPECT_GT(pixelsNear(picture, qRgb(0, 255, 0)), 100);
        else
            EXPECT_EQ(pixelsNear(picture, qRgb(0, 255, 0)), 0);
        EXPECT_GT(pixelsNear(picture, qRgb(255, 0, 0)), 100) << full;
    }
}

// A page grown to its document keeps its shape at the wanted width when asked to (a map
// node's box fits its comment), cut at 2048 points of page; otherwise it is shrunk into the
// wanted size, the picture's right part left clear.
TEST(RichRender, AGrownPageKeepsItsShapeWhenAsked)
{
    QTemporaryDir res;
    const struct
    {
        const char *name;
        int red, green; // page heights in pixels, red above green
        bool pageShape;
    } cases[] = {{"shrunk into the wanted size", 1000, 600, false},
                 {"its own shape", 1000, 600, true},
                 {"cut at 2048 points", 2600, 600, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = QStringLiteral("<div style=\"background:#ff0000;height:%1px\"></div>"
                                            "<div style=\"background:#00ff00;height:%2px\"></div>")
                                 .arg(c.red)
                                 .arg(c.green);
        RichRenderMap map(nullptr);
        RichRenderReply reply;
        QVariantMap info = withLock(request(html, res.path(), {300, 200}), reply);
        info.insert(QStringLiteral("fullScreen"), true);
        info.insert(QStringLiteral("pageShape"), c.pageShape);
        map.renderRichView(info);
        ASSERT_TRUE(waitFinished(reply.future()));
        const QImage picture = reply.future().result().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(picture.isNull());
        const double ratio = double(picture.height()) / picture.width();
        const bool rightClear = qAlpha(picture.pixel(picture.width() - 1, picture.height() / 2)) == 0;
        if (!c.pageShape) {
            EXPECT_DOUBLE_EQ(ratio, 200.0 / 300);
            EXPECT_TRUE(rightClear) << "the tall page shrunk into the wanted height";
            continue;
        }
        EXPECT_FALSE(rightClear) << "the page fills the wanted width";
        const double page = c.red + c.green; // at a width of 300 points
        EXPECT_NEAR(ratio, std::min(page, 2048.0) / 300, 0.1);
        EXPECT_EQ(pixelsNear(picture, qRgb(0, 255, 0)) > 0, page <= 2048) << "green only when not cut";
    }
}

TEST(RichRender, CommentMediaAreShownFromTheRequestFolder)
{
    QTemporaryDir res;
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The comment's media file as the media writer leaves it beside the page.
    ASSERT_TRUE(red.save(QDir(res.path()).filePath("hmedia_" + hash + ".png")));
    QVariantMap info = request(
        "<en-media type=\"image/png\" hash=\"" + hash + "\" style=\"width:200px;height:200px\"></en-media>",
        res.path(), {200, 200});
    info.insert(QStringLiteral("medialst"),
                QVariantList{QVariantMap{{"hash", hash}, {"type", "image/png"}}});
    RichRenderMap map(nullptr);
    RichRenderReply reply;
    map.renderRichView(withLock(info, reply));
    ASSERT_TRUE(waitFinished(reply.future()));
    ASSERT_FALSE(reply.future().result().isNull());
    EXPECT_GT(pixelsNear(reply.future().result(), qRgb(255, 0, 0)), 100);
}

// A plain comment and a math comment both become pictures; MathJax typesets the formula, so
// the math picture is not the formula's source text drawn as it stands.
TEST(RichRender, PlainAndMathCommentsBecomePictures)
{
    QTemporaryDir res;
    RichRenderMap map(nullptr);
    // A whole test run on a busy machine can stretch three page loads and MathJax beyond the
    // product's render wait; this test is about the pictures, not that wait.
    map.setRenderTimeout(60000);
    const QString formula = QStringLiteral("\\(x^2 + \\frac{a}{b}\\)");
    RichRenderReply plain, source, math;
    map.renderRichView(withLock(request(QStringLiteral("<p>Plain words of a comment</p>"),
                                        res.path(), {300, 80}), plain));
    // The same characters as entities: no formula to typeset, so no MathJax on that page.
    map.renderRichView(withLock(request(QStringLiteral("<span>&#92;(x^2 + &#92;frac{a}{b}&#92;)</span>"),
                                        res.path(), {300, 80}), source));
    map.renderRichView(withLock(request(QStringLiteral("<span class=\"math-tex\">") + formula
                                            + QStringLiteral("</span>"),
                                        res.path(), {300, 80}), math));
    for (RichRenderReply *r : {&plain, &source, &math})
        ASSERT_TRUE(waitFinished(r->future()));
    const QImage p = plain.future().result(), s = source.future().result(), m = math.future().result();
    ASSERT_FALSE(p.isNull());
    ASSERT_FALSE(m.isNull());
    const auto dark = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) < 100 && qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    EXPECT_GT(dark(p), 20);
    EXPECT_GT(dark(m), 20);
    EXPECT_NE(m, s);
    // The page has no background: a dark theme shows through around the words.
    EXPECT_EQ(qAlpha(p.pixel(p.width() - 2, p.height() - 2)), 0);
}

// A page with formulas is pictured once it reports them typeset, however long MathJax takes,
// and not when the wait after loading runs out (here at once): its picture could then show the
// formulas' source text. The page's report is held back here until the test lets it go.
TEST(RichRender, AFormulaPageIsPicturedWhenItReportsNotAfterTheLoadWait)
{
    QWebEngineScript hold;
    hold.setName(QStringLiteral("hold-load-listeners"));
    hold.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hold.setWorldId(QWebEngineScript::MainWorld);
    hold.setSourceCode(QStringLiteral(
        "window.heldBack = true;"
        "(function(){var add = window.addEventListener;"
        "window.addEventListener = function(type, fn, options) {"
        "  if (type !== 'load') return add.call(window, type, fn, options);"
        "  return add.call(window, type, function(e) {"
        "    (function later() { if (window.heldBack) setTimeout(later, 20); else fn.call(window, e); })();"
        "  }, options);"
        "};})();"));
    WebBase::profile()->scripts()->insert(hold);
    const auto unhold = qScopeGuard([&] { WebBase::profile()->scripts()->remove(hold); });

    QTemporaryDir res;
    RichRenderMap map(nullptr);
    map.setLoadWait(0);
    int pictures = 0;
    bool heldAtPicture = true, sourceShown = true;
    map.setSnapshotter([&](RichViewController *c, QSize size, std::function<void(const QImage &)> done) {
        c->webPage()->runScript(
            QStringLiteral("[window.heldBack === true, document.body.innerText.indexOf('frac') >= 0]"),
            [&, size, done](const QVariant &r) {
                ++pictures;
                heldAtPicture = r.toList().value(0).toBool();
                sourceShown = r.toList().value(1).toBool();
                QImage picture(size, QImage::Format_ARGB32);
                picture.fill(Qt::white);
                done(picture);
            });
    });
    RichRenderReply reply;
    map.renderRichView(withLock(request(QStringLiteral("<span class=\"math-tex\">\\(x^2 + \\frac{a}{b}\\)</span>"),
                                        res.path(), {300, 80}),
                                reply));
    const QPointer<RichViewController> c = map.controller(map.keys().value(0));
    ASSERT_TRUE(c);
    QSignalSpy loaded(c->webPage(), &NotePage::loadFinished);
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
    // Past the wait after loading, and time for a picture the wait would have asked for.
    QTest::qWait(500);
    EXPECT_EQ(pictures, 0) << "pictured before the page reported its formulas typeset";
    ASSERT_TRUE(c);
    c->webPage()->runScript(QStringLiteral("window.heldBack = false;"));
    ASSERT_TRUE(waitFinished(reply.future()));
    EXPECT_EQ(pictures, 1);
    EXPECT_FALSE(heldAtPicture);
    EXPECT_FALSE(sourceShown);
}

TEST(RichRender, RequestFromAnotherThreadWaitsOnItsFuture)
{
    QTemporaryDir res;
    RichViewRenderer renderer;
    // No window takes the request: released at once without a picture.
    QFuture<QImage> none = renderer.render(nullptr, request(QStringLiteral("<p>x</p>"), res.path(), {100, 100}));
    ASSERT_TRUE(none.isFinished());
    EXPECT_TRUE(none.result().isNull());

    QObject window;
    RichRenderMap map(nullptr);
    NotificationCenter::defaultCenter()->addObserver(
        &window, QStringLiteral("RenderRichView"), nullptr,
        [&map](const Notification &n) { map.renderRichView(n.userInfo); });
    QImage fromWorker;
    std::atomic_bool done = false;
    std::thread worker([&] {
        QFuture<QImage> f = renderer.render(
            nullptr, request(QStringLiteral("<div style=\"background:#00ff00;height:900px\"></div>"),
                             res.path(), {200, 150}));
        fromWorker = f.result(); // blocks this thread only
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_FALSE(fromWorker.isNull());
    EXPECT_GT(pixelsNear(fromWorker, qRgb(0, 255, 0)), fromWorker.width() * fromWorker.height() / 2);
}

TEST(RichViewPanel, CloseAsksTheWindowAndBackReturnsHome)
{
    QTemporaryDir res;
    QFile second(QDir(res.path()).filePath(QStringLiteral("second.html")));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("<html><body><p>second page</p></body></html>");
    second.close();

    QWidget host;
    host.resize(600, 400);
    RichViewController panel;
    panel.view()->setParent(&host);
    panel.view()->setGeometry(host.rect());
    host.show();
    panel.setStartInfo({{QStringLiteral("html"),
                         RichRenderMap::buildPage(QStringLiteral("<a href=\"second.html\">next</a>"), Qt::black)},
                        {QStringLiteral("respath"), res.path()}});
    EXPECT_FALSE(panel.backBtn()->isEnabled());
    EXPECT_FALSE(panel.forwBtn()->isEnabled());
    EXPECT_FALSE(panel.backBtn()->accessibleName().isEmpty());

    // Follow the link inside the panel's folder: back becomes possible.
    ASSERT_TRUE(pageAnswersTrue(panel.webPage(), QStringLiteral("document.querySelector('a') !== null")));
    panel.webPage()->runScript(QStringLiteral("document.querySelector('a').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.webPage()->url().toString().endsWith(QLatin1String("second.html")); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.backBtn()->isEnabled(); }, 20000));
    EXPECT_FALSE(panel.isHome());

    // Close only asks: the root window removes the panel.
    QObject observer;
    int closes = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("CloseRichView"), &panel,
                                                     [&](const Notification &) { ++closes; });
    QTest::mouseClick(panel.closeBtn(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST(RichViewController, CropRectCoversOpaquePixels)
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    EXPECT_TRUE(RichViewController::cropRectForImage(image).isNull());
    image.setPixel(5, 7, qRgba(10, 10, 10, 255));
    image.setPixel(25, 20, qRgba(0, 0, 0, 1));
    EXPECT_EQ(RichViewController::cropRectForImage(image), QRect(5, 7, 20, 13));
}

// The bar's arrows are drawn in the screen's pixels at their 40 points (editor_richview_ratio_tests
// runs this at a ratio of 2): drawn in pixels as points, they were blown up again, blurred.
TEST(RichViewPanel, TheBarsArrowsKeepTheScreensPixels)
{
    QWidget host;
    host.resize(600, 400);
    RichViewController panel;
    panel.view()->setParent(&host);
    panel.view()->setGeometry(host.rect());
    host.show();
    for (Button *arrow : {panel.backBtn(), panel.forwBtn()}) {
        for (Button::State state : {Button::State::Normal, Button::State::Highlighted, Button::State::Disabled}) {
            const QImage image = arrow->image(state);
            ASSERT_FALSE(image.isNull()) << arrow->accessibleName().toStdString();
            EXPECT_EQ(image.devicePixelRatio(), arrow->devicePixelRatioF()) << int(state);
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(40, 40)) << int(state);
        }
    }
}
