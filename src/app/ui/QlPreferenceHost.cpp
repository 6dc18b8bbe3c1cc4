// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlPreferenceHost.h"

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <app/ShellServices.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QLocale>

namespace {

// Connects the preferences panes to the running application. The base class gives fallbacks that
// keep the speech language and the sync interval in the user defaults; the file's own subclass
// forwards nearly everything else to the application delegate and its services. application()
// makes that subclass, and the caller owns the result.
const QString kSpeechCode = QStringLiteral("quillon_speechlancode");
const QString kSyncInterval = QStringLiteral("quillon_syncinterval");
constexpr double kNeverInterval = 31536000; // one year stands for "never"

// Borrows the delegate without owning it, so the delegate must outlive the host. The speech
// language, the preferred languages and the reading of the sync interval are not overridden and
// come from the base class.
class ApplicationHost final : public QlPreferenceHost
{
public:
    explicit ApplicationHost(AppDelegate *app)
        : m_app(app)
    {}

    UserDefaults *defaults() override { return m_app->defaults(); }
    QDateTime now() override { return m_app->now(); }
    QString currentTheme() override { return m_app->currentTheme(); }
    void rawSetCurrentTheme(const QString &name) override { m_app->rawSetCurrentTheme(name); }
    void refreshAfterStyleChanged() override { m_app->refreshAfterStyleChanged(); }
    QString noteFont() override { return m_app->titleFontName(); }
    void rawSetNoteFont(const QString &name) override { m_app->rawSetNoteFont(name); }
    QString highlightFont() override { return m_app->highlightFontName(); }
    void rawSetHighlightFont(const QString &name) override { m_app->rawSetHighlightFont(name); }
    double baseFontSize() override { return m_app->baseFontSize(); }
    void setBaseFontSize(double size) override { m_app->setBaseFontSize(size); }
    bool uppercaseTitle() override { return m_app->uppercaseTitle(); }
    void rawSetUppercaseTitle(bool on) override { m_app->rawSetUppercaseTitle(on); }
    bool metalSupported() override { return m_app->metalSupported(); }
    void setMetalSupported(bool on) override { m_app->setMetalSupported(on); }
    bool evernoteSignedIn() override { return m_app->syncServices().isAuthenticated(); }
    bool evernoteAvailable() override { return m_app->syncServices().isAvailable(); }
    QString evernoteUserName() override { return m_app->syncServices().userName(); }
    void evernoteLogout() override { m_app->syncServices().logout(); }
    void setSyncInterval(double seconds) override
    {
        // The base class stores the value for the next read, and the running service is told as
        // well. The service gets the number as passed, so a 0 reaches it as 0 and not as the
        // stored year.
        QlPreferenceHost::setSyncInterval(seconds);
        m_app->syncServices().setSyncInterval(seconds);
    }
    void evernoteLogin(std::function<void()> done) override
    {
        m_app->syncServices().authenticate();
        // Runs as soon as authenticate() returns and carries no result, so the callback has to ask
        // evernoteSignedIn() how it went.
        done();
    }
    void analyticsEvent(const QString &name) override { m_app->analytics().event(name, {}); }
    int runAlert(const AlertRequest &request) override
    {
        return m_app->prompts()->runAlert(request);
    }
    void exitProcess() override
    {
        // The restart skips the termination sequence; what the main context holds is saved
        // first so that nothing typed is lost.
        m_app->saveAction();
        m_app->defaults()->synchronize();
        // exit() tells the event loop to return with code 0 and then comes back to its caller, so
        // code after a call to exitProcess() still runs.
        QCoreApplication::exit(0);
    }
    void terminate() override { m_app->requestQuit(); }
    // The main window's browser while it is on screen: research settings changed meanwhile
    // reach it at once (a new method reloads its page, Always Float moves it).
    bool researchViewShowing() override
    {
        QlRootController *root = m_app->rootViewController();
        // False also when there is no root controller.
        return root && root->browserPageOnScreen();
    }

private:
    AppDelegate *m_app;
};

} // namespace

QlPreferenceHost::~QlPreferenceHost() = default;

QStringList QlPreferenceHost::preferredLanguages()
{
    return QLocale::system().uiLanguages();
}

QString QlPreferenceHost::speechLanguageCode()
{
    return defaults()->stringForKey(kSpeechCode);
}

void QlPreferenceHost::setSpeechLanguageCode(const QString &code)
{
    // An empty code means automatic and is kept as a missing key, not as an empty string.
    if (code.isEmpty())
        defaults()->removeObjectForKey(kSpeechCode);
    else
        defaults()->setStringForKey(code, kSpeechCode);
}

double QlPreferenceHost::syncInterval()
{
    const QVariant stored = defaults()->objectForKey(kSyncInterval);
    // Testing for a stored value, not for zero, limits the default of 300 seconds to a key that
    // was never set.
    return stored.isValid() ? stored.toDouble() : 300;
}

void QlPreferenceHost::setSyncInterval(double seconds)
{
    // Zero or less is stored as the year: 0 is written as 31536000 and syncInterval() then reads
    // back 31536000, while 600 is stored unchanged.
    defaults()->setDoubleForKey(seconds <= 0 ? kNeverInterval : seconds, kSyncInterval);
}

std::unique_ptr<QlPreferenceHost> QlPreferenceHost::application()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // Without a delegate there is nothing to forward to, so callers must be ready for a null host.
    if (!app)
        return nullptr;
    return std::make_unique<ApplicationHost>(app);
}
