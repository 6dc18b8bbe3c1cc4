// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "RecognitionSettings.h"

class SecretStore;
class UserDefaults;

// Where the user's recognition choices live: the engine ("quillon_ocrengine": 0 on this
// computer, 1 the cloud), the cloud service ("quillon_ocrcloudapi") and its address
// ("quillon_ocrcloudhost") in the preferences; the service's keys in the keyring (they may fall
// back to an owner-only file when no keyring answers).
namespace TextRecognitionSetup {

enum class Credential { BaiduAppId, BaiduAppKey, BaiduAppSecret, GoogleAppSecret };
QString secretName(Credential credential);

// The configuration for the settings in force. Keys are read only when the cloud is chosen.
ocr::RecognitionConfig configFrom(const UserDefaults *defaults, SecretStore &secrets);

// Installs the configuration reader of the recognition container and the preferences pane.
void install();

} // namespace TextRecognitionSetup
