// SPDX-License-Identifier: AGPL-3.0-or-later
// The rich view panel for a person to look at (not a test):
//   richview_screenshot <folder>   writes panel.png and rendered.png there.
#include <editor/RichRenderMap.h>
#include <editor/RichViewController.h>
#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// Puts one sample note through two paths: a live panel in a window, grabbed to panel.png, and a
// 400 by 300 request to a render map, saved as rendered.png. Both get the same temporary folder as
// respath, so picture.png has to be written there before either starts. The panel is handed a page
// already made by buildPage, the map the bare html. The exit status speaks only for the second
// path: 0 with a picture, 1 without.
int main(int argc, char **argv)
{
    // A value already set in the environment wins over this default.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    // Qt reads this attribute while the application object is constructed, so it must be set
    // before that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir res;
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    picture.save(QDir(res.path()).filePath(QStringLiteral("picture.png")));

    const QString html =
        QStringLiteral("<h2>Photosynthesis</h2><p>Light energy is turned into <b>chemical energy</b> "
                       "in the <i>chloroplasts</i>.</p><ul><li>Light reactions</li><li>Calvin "
                       "cycle</li></ul><p><img src=\"picture.png\"></p><p>Overall: $$6CO_2 + "
                       "6H_2O \\rightarrow C_6H_{12}O_6 + 6O_2$$</p>") +
        QStringLiteral("<p>More notes to read further down the page.</p>").repeated(20);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Rich view"));
    window.resize(900, 600);
    RichViewController panel;
    panel.view()->setParent(&window);
    panel.view()->setGeometry(window.rect());
    window.show();
    panel.setStartInfo({{QStringLiteral("html"), RichRenderMap::buildPage(html, QColor(30, 30, 30), true)},
                        {QStringLiteral("respath"), res.path()}});
    // A fixed wait that keeps the event loop running, so the page can load and paint before the
    // grab.
    QTest::qWait(4000);
    window.grab().save(QDir(out).filePath(QStringLiteral("panel.png")));

    RichRenderMap map(nullptr);
    RichRenderReply reply;
    map.renderRichView({{QStringLiteral("html"), html},
                        {QStringLiteral("respath"), res.path()},
                        {QStringLiteral("outputSize"), QSizeF(400, 300)},
                        {QStringLiteral("lock"), QVariant::fromValue(reply)}});
    // A render that does not finish leaves a blank picture, which is what it shows.
    (void)QTest::qWaitFor([&] { return reply.future().isFinished(); }, 30000);
    // Calling result() on an unfinished future would block this thread, so the state is checked
    // first.
    QImage rendered = reply.future().isFinished() ? reply.future().result() : QImage();
    // A null picture has an empty size, so a 1 by 1 white image is saved instead.
    QImage onWhite(rendered.size().isEmpty() ? QSize(1, 1) : rendered.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    if (!rendered.isNull()) {
        QPainter p(&onWhite);
        p.drawImage(0, 0, rendered);
    }
    onWhite.save(QDir(out).filePath(QStringLiteral("rendered.png")));
    return rendered.isNull() ? 1 : 0;
}
