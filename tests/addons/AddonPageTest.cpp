// SPDX-License-Identifier: AGPL-3.0-or-later
// An add-on's own web page in a view of the add-on: its scripts run, only its own folder's
// files load, and the page can be drawn into a picture. Runs on an X server (xvfb-run).
#include "AddonKit.h"

#include <addons/ScriptBridge.h>
#include <app/AddonLoader.h>
#include <platform/ui/ViewController.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJSEngine>
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

using namespace addons;

namespace {

// Loads an add-on's web page in a real view and checks which scripts and pictures it gets to use.
// The test writes the add-on and a picture outside it, runs a program that queues questions to the
// page, then shows the view and processes events until every callback has stored its answer in one
// script object. Only then are the answers compared. Pictures are told apart by their width, and
// their red fill is what the snapshot is searched for.
QByteArray squarePng(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is already open for writing; the buffer then fills bytes
    // directly.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(AddonPage, ItsOwnScriptsRunOnlyItsOwnFilesLoadAndItsSnapshotHasTheWidthAsked)
{
    const QString addons = AddonLoader::addonFolder();
    const QString folder = addons + QStringLiteral("/pager");
    // A picture beside the add-on folder, and one in it: only the second may show.
    addonkit::writeFiles(addons, {{QStringLiteral("outside.png"), squarePng(13)}});
    // The same outside picture is asked for by a relative path and by a file URL, and a fourth
    // picture comes from the network. An image that does not load has a naturalWidth of 0, while a
    // leaked outside.png would show 13.
    addonkit::writeFiles(folder, {
        {QStringLiteral("inside.png"), squarePng(17)},
        {QStringLiteral("page.html"),
         "<html><body><p>Hello</p><script>var answer = 42;</script>"
         "<img id='in' src='inside.png'><img id='up' src='../outside.png'>"
         "<img id='file' src='file://" + addons.toUtf8() + "/outside.png'>"
         "<img id='net' src='https://example.com/x.png'></body></html>"},
    });
    // The questions are put right after addWebView, before the view is shown, so the callbacks
    // have to wait for the page. The label is asked as well, to see what a view without a page
    // answers.
    const char *program = R"JS(
var got = {};
var page = Vessa.defineClass("Pager : UIViewController", {}).new();
var web = page.addWebView("page.html");
var label = page.addLabel("plain");
var width = function (id) { return "document.getElementById('" + id + "').naturalWidth"; };
web.evaluateJavaScript("answer + 1", function (r) { got.answer = r; });
web.evaluateJavaScript(width("in"), function (r) { got.inside = r; });
web.evaluateJavaScript(width("up"), function (r) { got.up = r; });
web.evaluateJavaScript(width("file"), function (r) { got.file = r; });
web.evaluateJavaScript(width("net"), function (r) { got.net = r; });
web.evaluateJavaScript("undefined", function (r) { got.nothing = r; });
label.evaluateJavaScript("1 + 1", function (r) { got.label = r; });
web.takeSnapshotWithWidth(120, function (image) { got.snapshot = image; });
)JS";
    VessaScriptingSupport::evaluate({folder, QStringLiteral("pager"), {}, {}}, QString::fromUtf8(program),
                                    folder + QStringLiteral("/main.js"));
    // Looked up by the id given to evaluate. Top-level var names become properties of the global
    // object, which is how page and got are reached from here.
    QJSValue global = VessaScriptingSupport::contextOf(QStringLiteral("pager"))->globalObject();
    auto *controller =
        qobject_cast<ViewController *>(VessaScriptingSupport::nativeOf(global.property(QStringLiteral("page"))));
    ASSERT_NE(controller, nullptr);
    controller->view()->resize(400, 300);
    controller->view()->show();
    // A handle to the script's own object, not a snapshot of it, so answers stored later show up
    // through it.
    const QJSValue got = global.property(QStringLiteral("got"));
    // Every block answers once, in no set order.
    const QStringList answers{QStringLiteral("answer"), QStringLiteral("inside"), QStringLiteral("up"),
                              QStringLiteral("file"), QStringLiteral("net"), QStringLiteral("nothing"),
                              QStringLiteral("label"), QStringLiteral("snapshot")};
    // Undefined means no answer yet, while null counts as one. That matters for "nothing" and
    // "label", which are expected to answer null.
    auto allAnswered = [&] {
        for (const QString &name : answers)
            if (got.property(name).isUndefined())
                return false;
        return true;
    };
    // The callbacks arrive through the event loop, which no exec() is running here. The limit of
    // 30 seconds keeps a lost answer from hanging the test.
    QDeadlineTimer deadline(30000);
    while (!allAnswered() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Must stop the test on a timeout: an undefined value converts to 0, which is just what the
    // refused pictures are expected to give.
    ASSERT_TRUE(allAnswered());

    // The page's own script set answer to 42, so 43 shows that it ran and that the question saw
    // its variables.
    EXPECT_EQ(got.property(QStringLiteral("answer")).toInt(), 43);
    EXPECT_EQ(got.property(QStringLiteral("inside")).toInt(), 17);
    for (const char *refused : {"up", "file", "net"})
        EXPECT_EQ(got.property(QLatin1String(refused)).toInt(), 0) << refused;
    // An undefined result inside the page reaches the callback as null.
    EXPECT_TRUE(got.property(QStringLiteral("nothing")).isNull());
    EXPECT_TRUE(got.property(QStringLiteral("label")).isNull());
    const QByteArray png = got.property(QStringLiteral("snapshot")).toVariant().toByteArray();
    const QImage shot = QImage::fromData(png, "PNG");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 120);
    // The page itself, not an empty surface: the red picture shows somewhere.
    bool red = false;
    for (int y = 0; y < shot.height() && !red; ++y)
        for (int x = 0; x < shot.width() && !red; ++x) {
            // The fill is (200, 30, 30), and the limits leave room for blending when the page is
            // scaled. White fails on green and blue.
            const QColor c = shot.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_TRUE(red);
    // Deleted by hand, before the folder its page came from is removed.
    delete controller;
    // Removes the whole add-on folder, not just pager, because outside.png lies beside it.
    QDir(addons).removeRecursively();
}

} // namespace
