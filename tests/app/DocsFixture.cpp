// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocsFixture.h"

#include <app/AppDocuments.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/WindowStartup.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <QTest>

namespace {

// Hands out the recording panes, which is why the casts in root(), board() and pane() find their
// types once DocsShell has installed this factory.
class RecordingFactory final : public QlPaneFactory
{
public:
    QlWindowPanes createPanes(UIKitBridgeAppDelegate *owner) override
    {
        QlWindowPanes panes;
        panes.root = new RecordingRoot(owner);
        panes.root->setView(new QWidget);
        panes.studyBoard = new RecordingBoard(owner);
        panes.documentPane = new RecordingPane(owner);
        return panes;
    }
};

} // namespace

// Only the last path component counts: with "Foo" disabled, both /a/Foo and /b/Foo are refused.
bool RecordingAddons::mayLoad(const QString &path) const
{
    return !disabled.contains(QFileInfo(path).fileName());
}

// A disabled or already loaded path answers false and leaves the list as it was, so `loaded` holds
// each path once, in load order. Repeats are matched on the full path, not the folder name.
bool RecordingAddons::loadExtension(UIKitBridgeAppDelegate *, const QString &path)
{
    if (!mayLoad(path) || loaded.contains(path))
        return false;
    loaded << path;
    return true;
}

DocsShell::DocsShell()
{
    QlPaneFactory::setInstance(std::make_unique<RecordingFactory>());
    WindowStartup::resetCrashGuard();
    QDir().mkpath(documents());
}

DocsShell::~DocsShell()
{
    // The shell ends while the factory and add-on loader are still set. Both are static settings
    // that outlive this object, so they are cleared for the next test, including a loader the test
    // set itself.
    f.end();
    QlPaneFactory::setInstance(nullptr);
    AddonLoader::setInstance(nullptr);
}

bool DocsShell::launch(bool withWindow)
{
    AppEnvironment env = f.environment();
    env.createFirstWindow = withWindow;
    env.firstWindowDelayMs = 0;
    f.app = std::make_unique<AppDelegate>(env);
    // Installed ahead of both launch callbacks, so the document handlers are in place when those
    // run.
    AppDocuments::install(f.app.get());
    f.app->applicationWillFinishLaunching();
    return f.app->applicationDidFinishLaunching();
}

UIKitBridgeAppDelegate *DocsShell::mainWindow()
{
    // A window that never comes answers null; the caller asserts on that.
    if (!QTest::qWaitFor([this] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); },
                         5000))
        return nullptr;
    return f.app->uikitBridgeApp();
}

// Null means either that no window came within the wait or that the root controller is of another
// type.
RecordingRoot *DocsShell::root()
{
    UIKitBridgeAppDelegate *d = mainWindow();
    return d ? dynamic_cast<RecordingRoot *>(d->rootViewController()) : nullptr;
}

RecordingBoard *DocsShell::board()
{
    UIKitBridgeAppDelegate *d = mainWindow();
    return d ? dynamic_cast<RecordingBoard *>(d->zizidozevuController()) : nullptr;
}

RecordingPane *DocsShell::pane()
{
    UIKitBridgeAppDelegate *d = mainWindow();
    return d ? dynamic_cast<RecordingPane *>(d->readerController()) : nullptr;
}

QString DocsShell::documents() const
{
    return f.m_dir.path() + QStringLiteral("/Documents");
}

void DocsShell::writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening for writing below creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void DocsShell::writePdf(const QString &path, const QString &text)
{
    QBuffer buffer;
    // The scope destroys the painter, then the writer, which completes the PDF in the buffer
    // before its bytes are read.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(text);
        writer.setCreator(QStringLiteral("tests"));
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 200), text);
    }
    writeFile(path, buffer.data());
}

