// SPDX-License-Identifier: AGPL-3.0-or-later
// The settings in force: the user's keys as defaults, a hand-placed override file accepted
// only when complete for the service it chooses, and an empty key counted as missing.
#include <ocr/RecognitionSettings.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks which service keys ocr::Settings puts in force when the user's own keys meet an override
// file. Each row of the table says what the file holds, whether the user has keys, and which
// record should result. The parameterised test writes that file into a temporary folder, builds
// the settings from it and compares. Two plain tests then cover the conditions for using the cloud
// and the raw values of the service type.
struct FileCase
{
    const char *name;
    const char *file; // nullptr: no file
    bool userKeys;    // the user entered Baidu keys
    // Also the expected cloudInEffect, since the test fixes the engine and the host for every row.
    bool valid;
    ocr::ApiType api;
    const char *appkey; // the key in force ("" for none)
};

class SettingsFile : public testing::TestWithParam<FileCase>
{
};

TEST_P(SettingsFile, ChoosesTheRecordInForce)
{
    const FileCase &c = GetParam();
    QTemporaryDir dir;
    ocr::RecognitionConfig config;
    config.engine = ocr::RecognitionEngine::Cloud;
    config.cloudHost = QStringLiteral("https://ocr.example");
    if (c.userKeys) {
        config.credentials.baidu_appid = QStringLiteral("12345678");
        config.credentials.baidu_appkey = QStringLiteral("userkey");
        config.credentials.baidu_appsecret = QStringLiteral("usersecret");
    }
    // The path is set even when no file is written, so a null entry tests a path that leads
    // nowhere.
    config.overrideFile = dir.filePath("Corvanelle3/Appearence.json");
    if (c.file) {
        // Opening a QFile for writing does not create missing folders.
        QDir(dir.path()).mkpath("Corvanelle3");
        // The file is closed, and so flushed, at the end of this block; the settings built below
        // would otherwise risk reading it unwritten.
        QFile f(config.overrideFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.file);
    }
    const ocr::Settings settings(config);
    EXPECT_EQ(settings.appearence().valid(), c.valid);
    EXPECT_EQ(settings.cloudInEffect(), c.valid);
    EXPECT_EQ(settings.appearence().apitype, c.api);
    // A key that is absent and an empty one look the same here; both match "".
    EXPECT_EQ(settings.appearence().baidu_appkey.value_or(QString()), QString::fromUtf8(c.appkey));
    EXPECT_FALSE(settings.baiduocr_access_token().has_value());
}

// Its values differ from the user's keys in the test, so the key in force shows which source won.
const char *kComplete = R"({"baidu_appid":"87654321","baidu_appkey":"filekey","baidu_appsecret":"filesecret"})";

// An incomplete file is dropped whole. With {"apitype":1} and no Google key, not even the service
// type is kept: the result is baiduocr with "userkey". The type must be a number, so "1" as text
// fails although its key is present. An empty Baidu key leaves the user's keys in force, or no
// valid record when there are none.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFile,
    testing::Values(
        FileCase{"noFileNoKeys", nullptr, false, false, ocr::ApiType::baiduocr, ""},
        FileCase{"noFileUserKeys", nullptr, true, true, ocr::ApiType::baiduocr, "userkey"},
        FileCase{"completeOverride", kComplete, false, true, ocr::ApiType::baiduocr, "filekey"},
        FileCase{"googleWithoutKey", R"({"apitype":1})", true, true, ocr::ApiType::baiduocr, "userkey"},
        FileCase{"apitypeAsText", R"({"apitype":"1","google_appsecret":"g"})", true, true,
                 ocr::ApiType::baiduocr, "userkey"},
        FileCase{"googleWithKey", R"({"apitype":1,"google_appsecret":"g"})", false, true,
                 ocr::ApiType::googlevision, ""},
        FileCase{"emptyKeyIsMissing", R"({"baidu_appid":"1","baidu_appkey":"","baidu_appsecret":"s"})",
                 false, false, ocr::ApiType::baiduocr, ""},
        FileCase{"emptyKeyKeepsUsers", R"({"baidu_appkey":""})", true, true, ocr::ApiType::baiduocr,
                 "userkey"},
        FileCase{"displayKeysOnly", R"({"fontsize":20,"showInDock":true})", true, true,
                 ocr::ApiType::baiduocr, "userkey"},
        FileCase{"notAnObject", "[1,2]", true, true, ocr::ApiType::baiduocr, "userkey"},
        FileCase{"notJson", "apitype=1", false, false, ocr::ApiType::baiduocr, ""}),
    [](const testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// The conditions are met one at a time, keys first, then engine, then host, and a new Settings is
// built from the config at each step.
TEST(Settings, CloudNeedsTheEngineAHostAndKeys)
{
    ocr::RecognitionConfig config;
    config.credentials.baidu_appid = QStringLiteral("1");
    config.credentials.baidu_appkey = QStringLiteral("k");
    config.credentials.baidu_appsecret = QStringLiteral("s");
    EXPECT_FALSE(ocr::Settings(config).cloudInEffect()); // local engine chosen
    config.engine = ocr::RecognitionEngine::Cloud;
    EXPECT_FALSE(ocr::Settings(config).cloudInEffect()); // no host
    config.cloudHost = QStringLiteral("https://ocr.example");
    EXPECT_TRUE(ocr::Settings(config).cloudInEffect());
}

TEST(Settings, RecordWritesApiTypeAsItsRawValue)
{
    ocr::Appearence a;
    a.fill(R"({"apitype":1,"google_appsecret":"g"})");
    // The search text has no quotes around the 1 and no space before it, so it finds the type only
    // as a number in compact JSON.
    EXPECT_NE(a.toJson().indexOf("\"apitype\":1"), -1);
    EXPECT_EQ(ocr::apiTypeFromRaw(0), ocr::ApiType::baiduocr);
    EXPECT_EQ(ocr::apiTypeFromRaw(1), ocr::ApiType::googlevision);
    // An unknown number gives no value instead of being cast to the enum.
    EXPECT_FALSE(ocr::apiTypeFromRaw(2).has_value());
}

} // namespace
