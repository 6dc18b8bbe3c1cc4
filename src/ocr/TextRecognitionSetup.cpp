// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextRecognitionSetup.h"

#include "RecognitionPreferencePane.h"
#include "RecognizerContainer.h"

#include <app/AppDelegate.h>
#include <app/ui/QlPreferencesWindow.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

namespace TextRecognitionSetup {

// Feeds the user's stored preferences and credentials to the recognition container and adds its
// preference pane. install() only registers a provider; the container calls it when it next needs
// settings, and configFrom() then reads the defaults and, for the cloud engine, the secrets under
// the names given here. Those names are storage keys, so after a change values saved under the old
// name would no longer be found.
QString secretName(Credential credential)
{
    switch (credential) {
    case Credential::BaiduAppId:
        return QStringLiteral("ocr.baidu_appid");
    case Credential::BaiduAppKey:
        return QStringLiteral("ocr.baidu_appkey");
    case Credential::BaiduAppSecret:
        return QStringLiteral("ocr.baidu_appsecret");
    case Credential::GoogleAppSecret:
        return QStringLiteral("ocr.google_appsecret");
    }
    return {};
}

ocr::RecognitionConfig configFrom(const UserDefaults *defaults, SecretStore &secrets)
{
    ocr::RecognitionConfig config;
    // Set before any early return, so every configuration carries the override file.
    config.overrideFile = ocr::Settings::defaultOverrideFile();
    if (!defaults)
        return config;
    // Only the value 1 selects the cloud; any other number means the local engine.
    config.engine = defaults->integerForKey(QStringLiteral("quillon_ocrengine")) == 1
                        ? ocr::RecognitionEngine::Cloud
                        : ocr::RecognitionEngine::Local;
    // Leaves before the secret store is touched, so local recognition never reads credentials.
    if (config.engine != ocr::RecognitionEngine::Cloud)
        return config;
    config.cloudHost = defaults->stringForKey(QStringLiteral("quillon_ocrcloudhost"));
    config.credentials.apitype = defaults->integerForKey(QStringLiteral("quillon_ocrcloudapi")) == 1
                                     ? ocr::ApiType::googlevision
                                     : ocr::ApiType::baiduocr;
    // All four credentials are read whichever service is selected.
    auto read = [&secrets](Credential c) { return secrets.read(secretName(c), SecretFallback::OwnerOnlyFile); };
    config.credentials.baidu_appid = read(Credential::BaiduAppId);
    config.credentials.baidu_appkey = read(Credential::BaiduAppKey);
    config.credentials.baidu_appsecret = read(Credential::BaiduAppSecret);
    config.credentials.google_appsecret = read(Credential::GoogleAppSecret);
    return config;
}

// Each call replaces the provider, which also drops the settings in force, but the pane is added
// only once.
void install()
{
    // The container runs this with its mutex held, on whichever thread first asks for settings, so
    // it must not call the container's locking methods.
    RecognizerContainer::sharedInstance().setConfigProvider([] {
        AppDelegate *app = AppDelegate::sharedInstance();
        // Without an application delegate the standard defaults are used.
        return configFrom(app ? app->defaults() : UserDefaults::standardUserDefaults(), SecretStore::shared());
    });
    static bool paneAdded = false;
    if (paneAdded)
        return;
    // Set before registering, so a repeated install() does not add a second pane.
    paneAdded = true;
    QlPreferencesWindow::addPaneMaker([](QlPreferenceHost *host, QObject *parent) -> QlPreferencePane * {
        return new RecognitionPreferencePane(host, parent);
    });
}

} // namespace TextRecognitionSetup
