// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/AppPrompts.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class UserDefaults;

// What the preferences panes read and change outside the user defaults: settings the
// application delegate holds, services of other subsystems, dialogs and the process itself.
// The application's own host answers through the application delegate; tests give their own.
// Main thread only.
class QlPreferenceHost
{
public:
    virtual ~QlPreferenceHost();

    virtual UserDefaults *defaults() = 0;
    virtual QDateTime now() { return QDateTime::currentDateTime(); }
    // The desktop's preferred languages, first the most preferred ("zh-CN", "en-US" …).
    virtual QStringList preferredLanguages();

    // Themes and fonts.
    virtual QString currentTheme() = 0;
    virtual void rawSetCurrentTheme(const QString &name) = 0;
    virtual void refreshAfterStyleChanged() = 0;
    virtual QString noteFont() = 0;
    virtual void rawSetNoteFont(const QString &name) = 0;
    virtual QString highlightFont() = 0;
    virtual void rawSetHighlightFont(const QString &name) = 0;
    virtual double baseFontSize() = 0;
    virtual void setBaseFontSize(double size) = 0;
    virtual bool uppercaseTitle() = 0;
    virtual void rawSetUppercaseTitle(bool on) = 0;
    virtual bool metalSupported() = 0;
    virtual void setMetalSupported(bool on) = 0;
    virtual int metalDeviceCount() { return 0; }

    // The speech manager's language code (empty: automatic) and the note-service sync
    // interval in seconds (0: never). Until those services exist they live in the defaults.
    virtual QString speechLanguageCode();
    virtual void setSpeechLanguageCode(const QString &code);
    virtual double syncInterval();
    virtual void setSyncInterval(double seconds);

    // The note-service account.
    virtual bool evernoteSignedIn() { return false; }
    // Whether signing in to the note service is possible (false: the sign-in control is off).
    virtual bool evernoteAvailable() { return false; }
    virtual QString evernoteUserName() { return {}; }
    virtual void evernoteLogout() {}
    virtual void evernoteLogin(std::function<void()> done) { done(); }

    virtual void analyticsEvent(const QString &name) { Q_UNUSED(name) }
    virtual int runAlert(const AlertRequest &request) = 0;
    // Ends the process at once (after a setting that needs a restart).
    virtual void exitProcess() = 0;
    // Asks the application to quit the usual way (saving first).
    virtual void terminate() = 0;

    // The main window's state.
    virtual bool researchViewShowing() { return false; }
    virtual void refreshNotelineAsync(double delaySeconds) { Q_UNUSED(delaySeconds) }
    virtual void resetMenuForBookSelect() {}
    virtual QString currentDocumentTopicId() { return {}; }

    // The application delegate's host (over its defaults, prompts and services).
    static std::unique_ptr<QlPreferenceHost> application();
};
