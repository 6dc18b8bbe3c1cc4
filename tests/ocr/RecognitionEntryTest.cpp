// SPDX-License-Identifier: AGPL-3.0-or-later
// The recognition entry: the outcome reaches the main thread once, the error argument is never
// written, the recogniser is asked even when nobody listens, the settings choose the recogniser,
// and the second service's records.
#include <ocr/GoogleVisionRecords.h>
#include <ocr/RecognitionLanguages.h>
#include <ocr/RecognitionSettings.h>
#include <ocr/RecognizerContainer.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs the recognition entry with a stub recogniser, then checks the settings, worker thread,
// service records, default language and page cache around it. The stub adds to a counter owned by
// the test and keeps its last input in static strings, because the factory gives the instance away
// and the test holds no pointer to it. The first test works on the shared container and must clear
// its factory before it ends; the later container tests build their own. The language and cache
// tests work in temporary folders, so no state passes between them.
class CountingRecognizer final : public Recognizer
{
public:
    // The counter is borrowed: it must outlive every recogniser made with it.
    explicit CountingRecognizer(int *calls, RecognitionResult answer) : m_calls(calls), m_answer(std::move(answer)) {}
    RecognitionResult recognize(RecognizerContainer &, const QString &picBase64, const QString &lan, bool, bool,
                                const RecognitionProgress &) override
    {
        ++*m_calls;
        lastPicture = picBase64;
        lastLan = lan;
        return m_answer;
    }
    // Static, so the values outlive the instance; each call overwrites those of the call before.
    static inline QString lastPicture;
    static inline QString lastLan;

private:
    int *m_calls;
    RecognitionResult m_answer;
};

TEST(RecognitionEntry, AnswersOnTheMainThreadAndNeverWritesTheErrorArgument)
{
    int calls = 0;
    RecognizerContainer &shared = RecognizerContainer::sharedInstance();
    // The factory holds a reference to the local counter and sits in a container that outlives
    // this test, hence the reset on the last line.
    shared.setRecognizerFactory([&calls](RecognizerContainer &) {
        return std::make_unique<CountingRecognizer>(
            &calls, RecognitionResult{{"result", "{}"}, {"status", 200}});
    });
    QString error = QStringLiteral("kept");
    QThread *answeredOn = nullptr;
    RecognitionResult answer;
    // The call is made off the main thread on purpose: made on it, a callback run directly would
    // pass the thread check below as well.
    std::thread worker([&] {
        OCRecognizer::recognizeWithPicDataLanLocationAccurateErrorProgressSucceeded(
            QByteArray(), QStringLiteral("JAP"), false, false, &error, {},
            [&](const RecognitionResult &r) {
                answeredOn = QThread::currentThread();
                answer = r;
            });
    });
    // The join blocks the main thread, so the entry must return without waiting for its callback.
    // It also makes the counter and the static strings readable here without a race.
    worker.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CountingRecognizer::lastPicture, QString()); // empty bytes go as an empty picture
    EXPECT_EQ(CountingRecognizer::lastLan, "JAP");
    // Waiting runs the main event loop, which is what lets the queued answer arrive. The callback
    // writes to locals by reference, so it has to run before this test returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answeredOn != nullptr; }));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(answer.value("status").toInt(), 200);
    EXPECT_FALSE(answer.contains("error"));
    EXPECT_EQ(error, "kept");

    // Nobody listening: the recogniser is still asked.
    RecognizerContainer::recognizeWithPicData("x", "ENG", false, false, {}, {});
    EXPECT_EQ(calls, 2);
    // Removes the factory while the counter it refers to still exists.
    shared.setRecognizerFactory({});
}

TEST(RecognitionEntry, SettingsChooseTheRecognizer)
{
    RecognizerContainer container;
    EXPECT_FALSE(container.usesNetwork()); // nothing configured: the local engine
    // A new provider takes effect on the same container: the answer of usesNetwork changes without
    // building another one.
    container.setConfigProvider([] {
        ocr::RecognitionConfig c;
        c.engine = ocr::RecognitionEngine::Cloud;
        c.cloudHost = "https://ocr.example";
        c.credentials.apitype = ocr::ApiType::googlevision;
        c.credentials.google_appsecret = "g";
        return c;
    });
    EXPECT_TRUE(container.usesNetwork());
    const RecognitionResult result = container.recognizeNow("x", "ENG", false, false, {});
    // This failure comes back as a result with a message and no "status" key, so a caller can't
    // rely on a status being there.
    EXPECT_EQ(RecognitionErrors::message(result), "Inner exception");
    EXPECT_FALSE(result.contains("status"));
    container.setConfigProvider([] {
        ocr::RecognitionConfig c;
        c.engine = ocr::RecognitionEngine::Cloud; // chosen, but no address or keys yet
        return c;
    });
    EXPECT_FALSE(container.usesNetwork());
}

TEST(RecognitionEntry, WorkerRunsBlocksAndShutdownJoinsIt)
{
    RecognizerContainer container;
    // Atomic, because the blocks add to it on the container's worker while the test thread reads
    // it.
    std::atomic<int> ran = 0;
    for (int i = 0; i < 3; ++i)
        container.performBlock([&ran] { ++ran; });
    // Shutdown has to finish the queued blocks, not discard them: all three must have run when it
    // returns, and the test does no waiting of its own.
    container.shutdown();
    EXPECT_EQ(ran.load(), 3);
    container.performBlock([&ran] { ++ran; }); // dropped once stopped
    EXPECT_EQ(ran.load(), 3);
}

TEST(SecondServiceRecords, RequestCarriesOnePictureAndOneFeature)
{
    const GoogleVisionReq request(QStringLiteral("AAAA"));
    ASSERT_EQ(request.requests.size(), 1);
    ASSERT_EQ(request.requests.first().features.size(), 1);
    EXPECT_EQ(request.requests.first().features.first().type, "DOCUMENT_TEXT_DETECTION");
    // Compared as exact text, so key order and the lack of spaces count; a new field in the record
    // would break this.
    EXPECT_EQ(request.toJson(),
              R"({"requests":[{"features":[{"type":"DOCUMENT_TEXT_DETECTION"}],"image":{"content":"AAAA"}}]})");
    // A request without a picture already has its one feature, so building one with a picture must
    // not add a second.
    const GVRequest plain;
    EXPECT_FALSE(plain.image.has_value());
    EXPECT_EQ(plain.features.size(), 1);
    const GoogleVisionResponse response = GoogleVisionResponse::fromJson(
        R"({"responses":[{"textAnnotations":[{"description":"Hello"}]}]})");
    // The member is called descrip, but the JSON key it is read from is "description".
    EXPECT_EQ(response.responses.first().textAnnotations.first().descrip, "Hello");
}

struct LanCase
{
    const char *name;
    const char *defaultocrlan; // nullptr: unset
    const char *systemlan;     // nullptr: unset
    const char *system;
    const char *expected;
};

class DefaultLanguage : public testing::TestWithParam<LanCase>
{
};

TEST_P(DefaultLanguage, FollowsTheUsersChoiceThenTheSystem)
{
    const LanCase &c = GetParam();
    QTemporaryDir dir;
    UserDefaults d(dir.filePath("d.ini"));
    // A null entry leaves the key unset, which is a different case from storing an empty string.
    if (c.defaultocrlan)
        d.setObjectForKey(QString::fromLatin1(c.defaultocrlan), "quillon_defaultocrlan");
    if (c.systemlan)
        d.setObjectForKey(QString::fromLatin1(c.systemlan), "quillon_systemlan");
    // The order is chosen code, then system override, then system language. "KOR" wins over "de";
    // "KLINGON" is no known code, so "ja-JP" decides and gives "JAP"; the override "x" is too
    // short, so "pt-BR" gives "POR".
    EXPECT_EQ(RecognitionLanguages::defaultLan(&d, QString::fromLatin1(c.system)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DefaultLanguage,
    testing::Values(LanCase{"brazilian", nullptr, nullptr, "pt-BR", "POR"},
                    LanCase{"oneCharacterOverrideIgnored", nullptr, "x", "pt-BR", "POR"},
                    LanCase{"override", nullptr, "de_DE", "pt-BR", "GER"},
                    LanCase{"chosenCode", "KOR", "de", "pt-BR", "KOR"},
                    LanCase{"unknownChosenIgnored", "KLINGON", nullptr, "ja-JP", "JAP"},
                    LanCase{"russianHasNoMenuIndex", nullptr, nullptr, "ru-RU", "RUS"},
                    LanCase{"otherIsEnglish", nullptr, nullptr, "nl-NL", "ENG"}),
    [](const testing::TestParamInfo<LanCase> &info) { return std::string(info.param.name); });

TEST(CachedPages, RemovesOnlyNumberedPagesOfTheFlagInsideTheDocumentsFolder)
{
    QTemporaryDir cache;
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QDir texts(cache.filePath("OCRCacheFiles/" + id + ".texts"));
    QDir().mkpath(texts.path());
    // Names are page number, dot, flag. For flag "1" only "1.1" and "2.1" match: "3.0" has another
    // flag and "notes.1" has no page number, hence the count of 2.
    for (const char *name : {"1.1", "2.1", "3.0", "notes.1"}) {
        QFile f(texts.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile outside(cache.filePath("OCRCacheFiles/7.1"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    EXPECT_EQ(RecognitionLanguages::removeCachedPages(cache.path(), id, "1"), 2);
    EXPECT_TRUE(QFile::exists(texts.filePath("3.0")));
    EXPECT_TRUE(QFile::exists(texts.filePath("notes.1")));
    // An id or a flag that holds path parts removes nothing and answers 0.
    EXPECT_EQ(RecognitionLanguages::removeCachedPages(cache.path(), "../OCRCacheFiles", "1"), 0);
    EXPECT_EQ(RecognitionLanguages::removeCachedPages(cache.path(), id, "../1"), 0);
    EXPECT_TRUE(QFile::exists(cache.filePath("OCRCacheFiles/7.1")));
}

} // namespace
