// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud recognition client against a fake service on loopback: endpoints and forms, the
// token step and its failures, the service's own errors, renewal of a refused token, progress,
// and no key or token in anything logged.
#include "FakeOcrServer.h"

#include <ocr/BaiduRecognizer.h>
#include <ocr/RecognitionSettings.h>
#include <ocr/RecognizerContainer.h>

#include <QLoggingCategory>
#include <QUrlQuery>

#include <MessageCapture.h>
#include <gtest/gtest.h>

namespace {

// Each test gives a FakeOcrServer a handler, points the container at its address through useServer
// or configure, and then calls run, which blocks until the recognition ends. Checks read the
// returned result, the requests the server recorded and the progress values. A run with no cached
// token asks for a token first and sends the picture second, so handlers branch on the path. The
// token stays in the container's settings, which lets a second run in the same test skip the first
// step.
const QByteArray kKey = "AkEy24lettersAndDigits00";
const QByteArray kSecret = "sEcReT32lettersAndDigits00000000";
const QByteArray kToken = "24.tokenvalue.2592000.1-2";
// A picture whose Base64 text holds "+", "/" and "=".
const QString kPicture = QStringLiteral("ab+/cd==");

// The first literal ends with the value's opening quote and the second begins with its closing
// one. The token goes in unescaped, so it must hold no quote or backslash.
QByteArray tokenBody(const QByteArray &token)
{
    return R"({"access_token":")" + token + R"(","expires_in":2592000})";
}

const QByteArray kWords = R"({"log_id":1,"words_result_num":1,"words_result":[{"words":"Hello"}]})";

// Splits before decoding, so an encoded "&" or "=" inside a value cannot break a pair:
// "image=ab%2B%2Fcd%3D%3D" gives image with "ab+/cd==". The map sorts its keys, and a repeated
// field keeps its last value.
QMap<QString, QString> formOf(const QByteArray &body)
{
    QMap<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        const int eq = pair.indexOf('=');
        out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return out;
}

class CloudClient : public testing::Test
{
protected:
    void useServer(FakeOcrServer::Handler handler)
    {
        server = std::make_unique<FakeOcrServer>(std::move(handler));
        configure(server->base());
    }
    void configure(const QString &host)
    {
        // The host is captured by value because the provider outlives this call.
        container.setConfigProvider([host] {
            ocr::RecognitionConfig config;
            config.engine = ocr::RecognitionEngine::Cloud;
            config.cloudHost = host;
            config.credentials.baidu_appid = QStringLiteral("12345678");
            config.credentials.baidu_appkey = QString::fromLatin1(kKey);
            config.credentials.baidu_appsecret = QString::fromLatin1(kSecret);
            return config;
        });
        container.setWaitMs(3000);
    }
    // The recognizer is dropped on return; the container is what lasts from one run to the next.
    // Progress values are appended, so a test that looks at a single run clears the list first.
    RecognitionResult run(const QString &lan = QStringLiteral("ENG"), bool location = false,
                          bool accurate = false)
    {
        std::unique_ptr<Recognizer> r = container.resolveRecognizer();
        return r->recognize(container, kPicture, lan, location, accurate,
                            [this](double f) { progress.append(f); });
    }
    // Compares the path without its query, so the access token in the address does not matter. It
    // needs a live server.
    int count(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : server->requests)
            n += r.path() == path ? 1 : 0;
        return n;
    }

    RecognizerContainer container;
    std::unique_ptr<FakeOcrServer> server;
    QList<double> progress;
};

FakeOcrServer::Reply service(const FakeOcrServer::Request &r)
{
    if (r.path() == "/oauth/2.0/token")
        return {200, tokenBody(kToken)};
    return {200, kWords};
}

// One recognition call and the request it must produce. The fields must be listed in alphabetical
// order, since they are compared with a sorted map's keys. An empty languageType stands for a
// field that is not sent.
struct FormCase
{
    const char *name;
    const char *lan;
    bool location;
    bool accurate;
    const char *endpoint;
    QStringList fields;
    const char *languageType;
};

class CloudForms : public CloudClient, public testing::WithParamInterface<FormCase>
{
};

TEST_P(CloudForms, PostsTheRightEndpointAndFields)
{
    const FormCase &c = GetParam();
    useServer(service);
    const RecognitionResult result = run(QString::fromLatin1(c.lan), c.location, c.accurate);
    ASSERT_EQ(result.value("status").toInt(), 200) << RecognitionErrors::message(result).toStdString();
    // Stops the test here on a mismatch, as the at(0) and at(1) below need both requests.
    ASSERT_EQ(server->requests.size(), 2);
    const FakeOcrServer::Request &token = server->requests.at(0);
    EXPECT_EQ(token.method, "POST");
    const QUrlQuery tokenQuery(QString::fromLatin1(token.query()));
    EXPECT_EQ(tokenQuery.queryItemValue("grant_type"), "client_credentials");
    EXPECT_EQ(tokenQuery.queryItemValue("client_id"), QString::fromLatin1(kKey));
    EXPECT_EQ(tokenQuery.queryItemValue("client_secret"), QString::fromLatin1(kSecret));
    const FakeOcrServer::Request &ocr = server->requests.at(1);
    EXPECT_EQ(ocr.path(), QByteArray("/rest/2.0/ocr/v1/") + c.endpoint);
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(ocr.query())).queryItemValue("access_token"), QString::fromLatin1(kToken));
    const QMap<QString, QString> form = formOf(ocr.body);
    EXPECT_EQ(QStringList(form.keys()), c.fields);
    EXPECT_EQ(form.value("image"), kPicture);
    // Looks at the raw body because formOf leaves a bare "+" as it is, while a form decoder would
    // read it as a space and spoil the Base64.
    EXPECT_NE(ocr.body.indexOf("ab%2B%2Fcd%3D%3D"), -1) << ocr.body.constData();
    EXPECT_EQ(form.value("language_type"), QString::fromLatin1(c.languageType));
    EXPECT_EQ(result.value("result").toString().toUtf8(), kWords);
}

// Location outranks accuracy: with both set the endpoint is still general, and handwriting needs
// accuracy alone. Accurate calls send only the image. ENG goes out as CHN_ENG, while JAP and FRE
// go unchanged. The case names become test names, so they keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Forms, CloudForms,
    testing::Values(
        FormCase{"basic", "ENG", false, false, "general_basic",
                 {"detect_language", "image", "language_type"}, "CHN_ENG"},
        FormCase{"basicJapanese", "JAP", false, false, "general_basic",
                 {"detect_language", "image", "language_type"}, "JAP"},
        FormCase{"located", "FRE", true, false, "general",
                 {"detect_language", "image", "language_type", "recognize_granularity"}, "FRE"},
        FormCase{"locatedAccurate", "ENG", true, true, "general", {"image"}, ""},
        FormCase{"handwriting", "ENG", false, true, "handwriting", {"image"}, ""}),
    [](const testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST_F(CloudClient, TokenRefusalWithDescriptionSendsNoPicture)
{
    useServer([](const FakeOcrServer::Request &) {
        return FakeOcrServer::Reply{401, R"({"error":"invalid_client","error_description":"unknown client id"})"};
    });
    const RecognitionResult result = run();
    EXPECT_EQ(RecognitionErrors::message(result), "unknown client id");
    EXPECT_FALSE(result.contains("status"));
    EXPECT_EQ(count("/rest/2.0/ocr/v1/general_basic"), 0);
}

// A 200 answer is not enough without an access_token in it. The single request shows that the
// client neither asks again nor goes on to the picture.
TEST_F(CloudClient, TokenAnswerWithoutTokenIsOauthFailed)
{
    useServer([](const FakeOcrServer::Request &) { return FakeOcrServer::Reply{200, R"({"expires_in":1})"}; });
    EXPECT_EQ(RecognitionErrors::message(run()), "Oauth failed");
    EXPECT_EQ(server->requests.size(), 1);
}

// An HTTP error at the recognition step still counts as an answer: status and body come back and
// no error is set, so a caller has to check the status.
TEST_F(CloudClient, ServerErrorBodyArrivesWithItsStatus)
{
    useServer([](const FakeOcrServer::Request &r) {
        return r.path() == "/oauth/2.0/token" ? FakeOcrServer::Reply{200, tokenBody(kToken)}
                                              : FakeOcrServer::Reply{500, "<html>busy</html>"};
    });
    const RecognitionResult result = run();
    EXPECT_EQ(result.value("status").toInt(), 500);
    EXPECT_EQ(result.value("result").toString(), "<html>busy</html>");
    EXPECT_FALSE(result.contains("error"));
}

TEST_F(CloudClient, NoServerIsOauthFailedThenOcrFailedOnceATokenIsCached)
{
    useServer(service);
    // The address is read before the server goes, so the client calls a port that was just closed.
    const QString base = server->base();
    server.reset(); // nothing listens there any more
    configure(base);
    EXPECT_EQ(RecognitionErrors::message(run()), "Oauth failed");
    // With a token in the settings the token step is skipped, so the same dead address now fails
    // at the picture request.
    container.settings()->setBaiduocr_access_token(QString::fromLatin1(kToken));
    EXPECT_EQ(RecognitionErrors::message(run()), "Ocr failed");
}

TEST_F(CloudClient, SilentServiceTimesOutAsOcrFailed)
{
    useServer([](const FakeOcrServer::Request &r) {
        return r.path() == "/oauth/2.0/token" ? FakeOcrServer::Reply{200, tokenBody(kToken)}
                                              : FakeOcrServer::Reply{0, {}, true};
    });
    // Must follow useServer, which sets the limit back to 3000 ms through configure.
    container.setWaitMs(300);
    EXPECT_EQ(RecognitionErrors::message(run()), "Ocr failed");
    // Progress reaches its end on failure too.
    EXPECT_EQ(progress.last(), 1.0);
}

TEST_F(CloudClient, CachedTokenIsReusedAndProgressRunsFromZeroToOne)
{
    useServer(service);
    run();
    // Leaves only the values of the second run, the one with the cached token.
    progress.clear();
    run();
    EXPECT_EQ(count("/oauth/2.0/token"), 1);
    EXPECT_EQ(count("/rest/2.0/ocr/v1/general_basic"), 2);
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.at(1), 0.2);
    EXPECT_EQ(progress.last(), 1.0);
    // Skips the two opening values and the final one: with five values it checks indexes 2 and 3.
    for (int i = 2; i + 1 < progress.size(); ++i) {
        EXPECT_GE(progress.at(i), 0.2);
        EXPECT_LE(progress.at(i), 0.8);
    }
}

TEST_F(CloudClient, RefusedTokenIsDroppedAndTheRecognitionTriedOnceMore)
{
    // Counts token requests: the first is answered with "old", later ones with "new". The refusal
    // of "old" comes with HTTP status 200, so the error code in the body has to trigger the
    // renewal. The run then takes four requests: token, refused picture, token, picture.
    int tokens = 0;
    useServer([&tokens](const FakeOcrServer::Request &r) {
        if (r.path() == "/oauth/2.0/token")
            return FakeOcrServer::Reply{200, tokenBody(++tokens == 1 ? "old" : "new")};
        if (r.query().contains("access_token=old"))
            return FakeOcrServer::Reply{200, R"({"error_code":111,"error_msg":"Access token expired"})"};
        return FakeOcrServer::Reply{200, kWords};
    });
    const RecognitionResult result = run();
    EXPECT_EQ(result.value("status").toInt(), 200);
    EXPECT_EQ(tokens, 2);
    EXPECT_EQ(container.settings()->baiduocr_access_token(), QString("new"));
}

TEST_F(CloudClient, ServiceErrorInABodyIsAFailureNotAnEmptyText)
{
    useServer([](const FakeOcrServer::Request &r) {
        if (r.path() == "/oauth/2.0/token")
            return FakeOcrServer::Reply{200, tokenBody(kToken)};
        return FakeOcrServer::Reply{200, R"({"error_code":17,"error_msg":"Open api daily request limit reached"})"};
    });
    EXPECT_EQ(RecognitionErrors::message(run()), "Open api daily request limit reached");
}

// Covers plain HTTP to another host, then an HTTPS address that carries a user and password. Both
// give a different message from the "Oauth failed" of an unreachable service.
TEST_F(CloudClient, PlainHttpGoesOnlyToThisMachine)
{
    configure(QStringLiteral("http://ocr.example"));
    EXPECT_EQ(RecognitionErrors::message(run()), "Inner exception");
    configure(QStringLiteral("https://user:pw@ocr.example"));
    EXPECT_EQ(RecognitionErrors::message(run()), "Inner exception");
}

TEST_F(CloudClient, NoKeySecretOrTokenInAnythingLogged)
{
    // The token is refused every time, so the run goes through the renewal and failure paths as
    // well.
    useServer([](const FakeOcrServer::Request &r) {
        if (r.path() == "/oauth/2.0/token")
            return FakeOcrServer::Reply{200, tokenBody(kToken)};
        return FakeOcrServer::Reply{200, R"({"error_code":110,"error_msg":"Access token invalid"})"};
    });
    // Turns on all ocr categories, so that debug lines are captured and checked too.
    MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("ocr.*=true")));
    run();
    configure(QStringLiteral("http://ocr.example"));
    run();
    const QStringList logged = log.take();
    // Without this, an empty log would pass the loop below with nothing checked.
    EXPECT_FALSE(logged.isEmpty());
    for (const QString &line : logged) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKey))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(kSecret))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(kToken))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("127.0.0.1"))) << line.toStdString();
    }
}

} // namespace
