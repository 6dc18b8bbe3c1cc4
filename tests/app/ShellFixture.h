// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../support/RecordingShell.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/ShellServices.h>
#include <app/SystemAppearance.h>

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class UserDefaults;
class QImage;

// The most common colour of a picture (its background) and the colour that differs most from
// it in contrast (its text), with that contrast ratio.
struct ImageContrast
{
    QColor background;
    QColor text;
    double ratio = 1;
};
ImageContrast measureContrast(const QImage &picture);

// Answers alerts from a queue (the last answer repeats) and remembers what was asked.
class ScriptedPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override;
    // Notices are remembered with the alerts (and in `notices`), never answered.
    void showNotice(const AlertRequest &request) override
    {
        notices << request.message;
        asked << request.message;
        informed << request.informative;
    }
    QStringList notices;
    void openUrl(const QUrl &url) override { opened << url; }
    // Answers save panels from a queue of paths (empty: cancelled) and remembers each request.
    QString runSavePanel(const SavePanelRequest &request) override
    {
        savePanels << request;
        if (savePaths.empty())
            return {};
        const QString path = savePaths.front();
        savePaths.pop_front();
        return path;
    }
    void showInFileManager(const QString &path) override { shown << path; }

    std::deque<int> answers;
    // Run while an alert is up, as the events a real alert's own event loop handles are.
    std::function<void()> whileAsking;
    std::deque<QString> savePaths;
    QList<SavePanelRequest> savePanels;
    QStringList shown;
    QStringList asked;    // messages, in order
    QStringList informed; // their informative texts, in order
    QList<QUrl> opened;
};

class FixedAppearance final : public SystemAppearance
{
public:
    bool isDark() const override { return dark; }
    void set(bool d)
    {
        dark = d;
        emit changed();
    }
    bool dark = false;
};

// A note service whose sign-in a test decides.
class ScriptedNoteService final : public SyncServices
{
public:
    bool isAvailable() const override { return true; }
    bool isAuthenticated() const override { return signedIn; }
    void authenticateWithBlock(std::function<void(bool)> done) override
    {
        ++signIns;
        signedIn = signInWorks;
        done(signInWorks);
    }
    bool signedIn = false;
    bool signInWorks = false;
    int signIns = 0;
};

// An application delegate over private defaults and a private database folder, with scripted
// prompts, a settable appearance and a settable clock.
class ShellFixture
{
public:
    ShellFixture();
    ~ShellFixture();

    AppEnvironment environment();
    // Makes the delegate and runs both launch steps; returns what launching answered.
    bool launch(bool withWindow = false);
    // Ends the delegate (and its windows) without terminating.
    void end();

    QString dbFolder() const { return m_dir.path() + QStringLiteral("/db"); }
    QString defaultsFile() const { return m_dir.path() + QStringLiteral("/defaults.defaults"); }
    QString documents() const { return m_dir.path() + QStringLiteral("/Documents"); }
    // Where earlier builds kept the library (the desktop's documents folder of a fixture home).
    QString earlierDocuments() const { return m_dir.path() + QStringLiteral("/Home/Documents"); }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserDefaults> groupDefaults;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::shared_ptr<FixedAppearance> appearance = std::make_shared<FixedAppearance>();
    std::shared_ptr<RecordedAnalytics> usage = std::make_shared<RecordedAnalytics>();
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QString timeZone = QStringLiteral("Europe/Berlin");
    std::unique_ptr<AppDelegate> app;
    int exitCode = -1;
};
