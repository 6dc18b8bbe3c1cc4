// SPDX-License-Identifier: AGPL-3.0-or-later
// The add-on manager, the install prompt, an add-on's toolbar button and its title-link view,
// for a person to look at (not a test):  addons_screenshots <folder>
#include "AddonKit.h"

#include "../rootwindow/LibraryRows.h"
#include "../rootwindow/RootFixture.h"

#include <addons/AddonManagerLoader.h>
#include <addons/ScriptBridge.h>
#include <addons/AddonPackage.h>
#include <addons/QlUIExtensionsController.h>
#include <app/AddonLoader.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <studytools/StudyTools.h>

#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets up an application with two add-ons and saves pictures of their user interface for a person
// to judge. It redirects the home folders, stores the trust settings, writes one signed and one
// unsigned add-on, and loads them. It then goes through the manager, the install prompt, the
// board's toolbar, a title-link page and a menu, letting the event loop run before each grab. The
// order matters: settings and add-on files must be in place before the load, and each view is
// closed or dismissed when the next picture would show it.
void settle(int ms)
{
    QDeadlineTimer t(ms);
    // Runs for the full time whatever happens, since it has no condition to wait for. Events are
    // processed meanwhile, so timers, painting and page loads go on.
    while (!t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QByteArray iconPng()
{
    QImage image(80, 80, QImage::Format_ARGB32);
    // The pixels of a new QImage are uninitialised, so without this the corners around the disc
    // would be random.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 130, 220));
    p.setPen(Qt::NoPen);
    p.drawEllipse(8, 8, 64, 64);
    p.setPen(QPen(Qt::white, 8));
    p.drawLine(26, 40, 54, 40);
    p.drawLine(40, 26, 40, 54);
    // Painting is finished before the image is read for saving.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray kScript = R"JS(
Vessa.newAddon = function (path) {
  return Vessa.defineClass("Glossary : JSExtension", {
    queryAddonCommandStatus: function () {
      return { image: "icon.png", object: self, selector: "toggle:", checked: false };
    },
    toggle: function () {},
    additionalTitleLinksOfNotebook: function (topicid) { return ["photosynthesis"]; },
    viewControllerForTitleLink: function (word) {
      var page = Vessa.defineClass("GlossaryPage : UIViewController", {}).new();
      page.addLabel("Glossary entry: " + word);
      page.addWebView("entry.html");
      page.addButton("Copy to note", function () {});
      return page;
    }
  });
};
)JS";

} // namespace

int main(int argc, char **argv)
{
    // The add-on's page is a web view: run under xvfb-run (xcb) with the GPU off.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests for set, not for empty, so a value from the caller stays as it is, even an empty one.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QTemporaryDir home;
    // The home and XDG variables change before the application starts, so the add-ons and settings
    // written below go to the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    // Qt heeds this attribute only if it is set before the application object is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    installStudyTools();
    RootFixture f;
    QTemporaryDir keys;
    const addonkit::Key key = addonkit::makeKey(keys.path(), QStringLiteral("k"));
    // Stored before loadExtensions runs. The list holds the public half of the key that signs
    // glossary below.
    f.shell.app->defaults()->setObjectForKey(QStringList{key.publicPem},
                                             QStringLiteral("quillon_addon_trustedkeys"));
    f.shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));
    addons::installAddons();
    const QString root = AddonLoader::addonFolder();
    // Writes an add-on of version 1.2 under its id and returns its folder. Signing comes last
    // because the signature covers all the files written before it.
    auto addon = [&](const QString &id, const QString &title, bool sign) {
        const QString folder = root + QLatin1Char('/') + id;
        addonkit::writeFiles(folder,
                             {{QStringLiteral("main.js"), kScript},
                              {QStringLiteral("icon.png"), iconPng()},
                              {QStringLiteral("entry.html"),
                               "<h3>Photosynthesis</h3><p>The process by which green plants "
                               "turn light, water and carbon dioxide into sugar and oxygen.</p>"},
                              {QStringLiteral("cvaddon.json"),
                               addonkit::manifest(id, QStringLiteral("1.2"), title,
                                                  QStringLiteral("Mira Okafor"))}});
        if (sign)
            addonkit::sign(folder, key, id, QStringLiteral("1.2"));
        return folder;
    };
    addon(QStringLiteral("glossary"), QStringLiteral("Glossary links"), true);
    // Left unsigned, so that the manager has one add-on of each kind to show.
    addon(QStringLiteral("wordcount"), QStringLiteral("Word counter"), false);
    f.shell.prompts->answers = {0};
    AddonLoader::instance().loadExtensions(f.scene());

    // The manager over the window.
    QWidget *window = f.scene()->window();
    window->resize(1200, 800);
    window->show();
    settle(300);
    // Its parent is the main window, but it is deleted right after its picture is taken, so it
    // cannot appear in the later grabs of that window.
    auto *manager = new addons::QlUIExtensionsController(f.scene(), window);
    manager->show();
    settle(300);
    manager->grab().save(out + QStringLiteral("/manager.png"));
    manager->close();
    delete manager;

    // The install prompt as the desktop shows it.
    QVariantMap manifest{{QStringLiteral("addonid"), QStringLiteral("wordcount")},
                         {QStringLiteral("title"), QStringLiteral("Word counter")},
                         {QStringLiteral("author"), QStringLiteral("Mira Okafor")},
                         {QStringLiteral("version"), QStringLiteral("1.3")}};
    // The manifest is made up here and not read from disk. It says 1.3, while the wordcount folder
    // holds 1.2, so the prompt is for a newer version over an older one.
    const AlertRequest ask = addons::installPrompt(manifest, false, QStringLiteral("1.2"), true);
    QMessageBox box;
    box.setWindowTitle(ask.title);
    box.setText(ask.message);
    box.setInformativeText(ask.informative);
    // The first button takes the accepting role and the rest the rejecting one, told apart by
    // their text.
    for (const QString &b : ask.buttons)
        box.addButton(b, b == ask.buttons.first() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    // Shown with show() because exec() would block until somebody pressed a button.
    box.show();
    settle(200);
    box.grab().save(out + QStringLiteral("/install-prompt.png"));
    box.hide();

    // A notebook with the add-on's button on the board, then its view for a title link.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    // The id "T" ties the topic, the note and the loadTopic call together.
    topic->setTopicid(QStringLiteral("T"));
    topic->setTitle(QStringLiteral("Biology"));
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    note->setNoteid(QStringLiteral("N"));
    note->setTopicid(QStringLiteral("T"));
    // Contains the word that the script returns from additionalTitleLinksOfNotebook.
    note->setNotetitle(QStringLiteral("Light reactions and photosynthesis"));
    note->setValueForKey(QStringLiteral("zindex"), 0);
    // The topic and note are saved before the board is asked to load them.
    context->save();
    f.board()->loadTopic(QStringLiteral("T"), QString());
    settle(800);
    if (QWidget *boardView = f.board()->view()) {
        boardView->resize(1200, 780);
        settle(300);
        boardView->grab().save(out + QStringLiteral("/toolbar.png"));
    }
    // Stands in for a click on the link. The word in "string" is the one the add-on offers, and
    // its viewControllerForTitleLink builds the page from it.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenHotword"), f.board(),
        {{QStringLiteral("string"), QStringLiteral("photosynthesis")},
         {QStringLiteral("hotWord"), 3},
         {QStringLiteral("pos"), QPointF(500, 300)}});
    settle(600);
    window->grab().save(out + QStringLiteral("/title-link.png"));

    // A menu an add-on shows over the board.
    f.board()->dismissPopover();
    settle(700);
    const QString addonPath = AddonLoader::addonFolder() + QStringLiteral("/glossary");
    // Runs more code under the glossary id, with its text passed in directly; no menu.js is
    // written. As a top-level var, menu stays reachable after the call returns. The rows show a
    // checked, a plain and a disabled entry.
    addons::VessaScriptingSupport::evaluate(
        {addonPath, QStringLiteral("glossary"), {}, {}}, QStringLiteral(R"JS(
var menu = MenuController.new();
menu.commandTable = [
  { title: "Look up in the glossary", checked: true },
  { title: "Copy the definition" },
  { title: "Glossary settings", disabled: true }
];
menu.rowHeight = 44;
var menuShown = menu.show(null);
)JS"), addonPath + QStringLiteral("/menu.js"));
    settle(600);
    window->grab().save(out + QStringLiteral("/addon-menu.png"));
    // Done while the fixture and the application still exist. On return the locals go in reverse
    // order, f before app.
    AddonLoader::setInstance(nullptr);
    return 0;
}
