// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class UIKitBridgeAppDelegate;

// A window besides the main one. The document makes the window's interface delegate once
// launching has finished and keeps the window's activity in a small ".cvscene" file (the
// archive codec of {"type", "title", "keywords", "info"}; {"type":
// "Ambrel.Tamsel.HomeLibrary"} for a window without activity), so the window reopens with its
// notebook. The file is written when the window is made, when the study board updates its
// activity and when the window closes; windows still open when the application ends are
// listed under "quillon_scenedocuments" and reopen at the next start, where they stood
// ("quillon_sceneframes"). Main thread only.
class SceneDocument final : public QObject
{
    Q_OBJECT
public:
    // A new window.
    static SceneDocument *newDocument();
    // A window from a scene file; nullptr when the file is not a window activity archive.
    static SceneDocument *openDocument(const QString &path);
    // Reopens the windows listed as open when the application last ended.
    static void restoreScenes();

    // The activity of a window as the archive holds it; empty: the window has none. The
    // activity subsystem installs the real provider.
    using ActivityProvider = std::function<QVariantMap(UIKitBridgeAppDelegate *)>;
    static void setActivityProvider(ActivityProvider provider);

    // The archive bytes of an activity (empty: the library's).
    static QByteArray dataOfActivity(const QVariantMap &activity);
    // The activity of archive bytes; empty when they are no window activity.
    static QVariantMap activityOfData(const QByteArray &data);

    UIKitBridgeAppDelegate *uikitBridgeApp() const { return m_delegate; }
    QString filePath() const { return m_path; }
    QVariantMap pendingActivity() const { return m_pending; }

    // The archive of this window's current activity.
    QByteArray dataOfType() const;
    // Takes an archive read from the file; false when it is no window activity.
    bool readFromData(const QByteArray &data);
    // Writes the file (errors are logged, not shown) and keeps the window's place.
    void save();
    // Keeps where the window stands and its size, for when it reopens.
    void saveFrame();
    // Builds the window once launching has finished (retrying every 0.2 s until then).
    void launchView();

private:
    SceneDocument();
    void windowBuilt();
    void windowClosing(bool lastWindow);

    QPointer<UIKitBridgeAppDelegate> m_delegate;
    QString m_path;
    QVariantMap m_pending;
};
