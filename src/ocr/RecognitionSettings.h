// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QString>

#include <optional>

namespace ocr {

// The cloud service a settings record chooses.
enum class ApiType { baiduocr = 0, googlevision = 1 };
std::optional<ApiType> apiTypeFromRaw(int raw);

// Which recogniser answers: the local engine (the default; nothing leaves the machine) or the
// cloud service the settings record chooses.
enum class RecognitionEngine { Local = 0, Cloud = 1 };

// The settings record of the cloud recognition. Credentials are absent until the user enters
// them (none are built in); an empty text counts as absent.
struct Appearence
{
    ApiType apitype = ApiType::baiduocr;
    std::optional<QString> baidu_appid;
    std::optional<QString> baidu_appkey;
    std::optional<QString> baidu_appsecret;
    std::optional<QString> google_appsecret;
    bool isKeyGlobal = false;
    double fontsize = 13;
    bool showInDock = false;
    bool enableQrcode = false;

    // Whether the chosen service's credentials are all present (and not empty).
    bool valid() const;
    // Fills the record from a JSON object text; keys that are absent, of the wrong type or
    // empty leave the field as it was. A text that is not an object changes nothing.
    void fill(const QByteArray &json);
    QByteArray toJson() const;
};

// What the user configured, read when the settings are made (preferences and keyring).
struct RecognitionConfig
{
    RecognitionEngine engine = RecognitionEngine::Local;
    // Base address of the cloud service ("https://host[:port]"); empty: cloud is off.
    QString cloudHost;
    // The user's credentials (from the keyring), the defaults of the settings record.
    Appearence credentials;
    // The hand-placed override file; empty: none.
    QString overrideFile;
};

// The settings in force for this process's recognitions, and the cloud service's access token
// (memory only). Made on the recognition worker at the first recognition; the token is read and
// written from that worker and guarded for tests that recognise elsewhere.
class Settings
{
public:
    explicit Settings(RecognitionConfig config);

    const Appearence &appearence() const { return m_appearence; }
    const RecognitionConfig &config() const { return m_config; }
    // Whether recognitions go to the cloud: chosen, with a host and the chosen service's
    // credentials; otherwise the local engine answers.
    bool cloudInEffect() const;

    std::optional<QString> baiduocr_access_token() const;
    void setBaiduocr_access_token(std::optional<QString> token);

    // The override file's usual place: "Corvanelle3/Appearence.json" in the support folder.
    static QString defaultOverrideFile();

private:
    RecognitionConfig m_config;
    Appearence m_appearence;
    mutable QMutex m_tokenMutex;
    std::optional<QString> m_token;
};

} // namespace ocr
