// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class AppDelegate;
class UIKitBridgeAppDelegate;
struct Notification;

// The start-up work of one window once its panes exist, and the window's document state.
// Lives as a child of the window's interface delegate (of(delegate) finds or makes it).
//
// Every window: the model tool's window caches, the window's observers (add-ons, opening
// notebooks, mind maps and documents, saving), the sample notebooks, and its add-ons, behind
// the crash guard when the previous run ended abnormally. The main window also schedules the
// library scan, hashtag and reminder refreshes, and reopens the last document, the saved
// window activity or the web pages the share extension left. Main thread only.
class WindowStartup final : public QObject
{
    Q_OBJECT
public:
    static WindowStartup *of(UIKitBridgeAppDelegate *window);

    // Files are being opened at launch: the main window reopens nothing.
    bool hasOpenFiles() const { return m_hasOpenFiles; }
    void setHasOpenFiles(bool on) { m_hasOpenFiles = on; }

    // Runs the start-up steps that follow the building of the panes.
    void windowDidLaunch();

    // The add-on crash guard asks once per process; tests start a fresh "process".
    static void resetCrashGuard();

    // Sample notebooks: brings the samples up to the current version when they are older.
    void checkImportSampleNotebooks();
    // Imports the sample notebooks now, whatever version the library holds.
    void importSampleNotebooks() { importSampleNotebooksNew(); }
    // Folder of the sample resources (empty: next to the executable, share/corvanelle/samples).
    static void setSampleFolder(const QString &folder);

private:
    explicit WindowStartup(UIKitBridgeAppDelegate *window);
    void registerObservers();
    void runCrashGuard();
    void mainWindowWork();
    void reopen();
    void importSampleNotebooksNew();
    bool accepts(const Notification &n) const;

    UIKitBridgeAppDelegate *m_window;
    bool m_hasOpenFiles = false;
};
