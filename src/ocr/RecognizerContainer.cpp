// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecognizerContainer.h"

#include "BaiduRecognizer.h"
#include "RecognitionSettings.h"
#include "TesseractRecognizer.h"

#include <db/AsyncTaskManager.h>
#include <platform/foundation/MainThread.h>

#include <QCoreApplication>

namespace RecognitionErrors {

// Builds and reads failure results, and runs recognitions with whatever recogniser the current
// settings call for. A request goes from recognizeWithPicData() through recognizeNow() to
// resolveRecognizer(), runs on the calling thread, and its outcome is then posted to the main
// thread. Settings, engines and the worker are made on first need, and one mutex guards them
// together with the provider and the factory. That mutex is not recursive, so code running under
// it must not call a method that takes it again. The worker only runs blocks given to
// performBlock(), and shutdown() ends it before the engines go.
RecognitionResult failure(const QString &message)
{
    return {{QStringLiteral("error"),
             QVariantMap{{QStringLiteral("domain"), message}, {QStringLiteral("code"), 0}}}};
}

QString message(const RecognitionResult &result)
{
    // A missing key gives an empty value at each step, so a success ends as an empty string
    // without a separate check.
    return result.value(QStringLiteral("error")).toMap().value(QStringLiteral("domain")).toString();
}

} // namespace RecognitionErrors

namespace {

// A recogniser for a service the program has no client for.
class UnavailableRecognizer final : public Recognizer
{
public:
    RecognitionResult recognize(RecognizerContainer &, const QString &, const QString &, bool, bool,
                                const RecognitionProgress &progress) override
    {
        if (progress)
            progress(0);
        return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kInner));
    }
};

} // namespace

RecognizerContainer &RecognizerContainer::sharedInstance()
{
    // The instance is never deleted, so its destructor does not run at exit; the post routine does
    // the clean-up instead.
    static RecognizerContainer *instance = [] {
        auto *made = new RecognizerContainer;
        // The worker ends with the application object, before statics go.
        qAddPostRoutine([] { sharedInstance().shutdown(); });
        return made;
    }();
    return *instance;
}

RecognizerContainer::RecognizerContainer() = default;

RecognizerContainer::~RecognizerContainer()
{
    shutdown();
}

// Callers share ownership, so a recognition under way keeps its settings even if settingsChanged()
// drops them here. The provider runs with the mutex held and must not call back into the
// container.
std::shared_ptr<ocr::Settings> RecognizerContainer::settings()
{
    QMutexLocker lock(&m_mutex);
    if (!m_settings) {
        ocr::RecognitionConfig config;
        if (m_provider)
            config = m_provider();
        m_settings = std::make_shared<ocr::Settings>(std::move(config));
    }
    return m_settings;
}

void RecognizerContainer::settingsChanged()
{
    QMutexLocker lock(&m_mutex);
    m_settings.reset();
}

std::unique_ptr<Recognizer> RecognizerContainer::resolveRecognizer()
{
    // Fetched before the lock below, because settings() takes the same mutex and would deadlock
    // inside it.
    std::shared_ptr<ocr::Settings> s = settings();
    {
        // An installed factory overrides the choice made by the settings. It is called under the
        // lock, so it must not use the container's locking methods while it builds the recogniser.
        QMutexLocker lock(&m_mutex);
        if (m_factory)
            return m_factory(*this);
    }
    if (!s->cloudInEffect())
        return std::make_unique<TesseractRecognizer>();
    if (s->appearence().apitype == ocr::ApiType::baiduocr)
        return std::make_unique<BaiduRecognizer>();
    // Reached when the cloud is in effect with a service other than baiduocr; the caller gets a
    // recogniser that reports failure rather than a null pointer.
    return std::make_unique<UnavailableRecognizer>();
}

bool RecognizerContainer::usesNetwork()
{
    std::shared_ptr<ocr::Settings> s = settings();
    return s->cloudInEffect();
}

RecognitionResult RecognizerContainer::recognizeNow(const QByteArray &picData, const QString &lan,
                                                    bool location, bool accurate,
                                                    const RecognitionProgress &progress)
{
    std::unique_ptr<Recognizer> recognizer = resolveRecognizer();
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    const QString base64 = QString::fromLatin1(picData.toBase64());
    return recognizer->recognize(*this, base64, lan, location, accurate, progress);
}

void RecognizerContainer::recognizeWithPicData(const QByteArray &picData, const QString &lan,
                                               bool location, bool accurate,
                                               RecognitionProgress progress, Succeeded succeeded)
{
    RecognizerContainer &self = sharedInstance();
    RecognitionResult result = self.recognizeNow(picData, lan, location, accurate, progress);
    if (!succeeded)
        return;
    // The callback runs for failures as well as successes, despite its name, so it has to look for
    // "error" in the result.
    AsyncTaskManager::performBlockOnMain(
        [succeeded = std::move(succeeded), result = std::move(result)] { succeeded(result); });
}

void RecognizerContainer::performBlock(std::function<void()> block, std::shared_ptr<QlModelTool> tool)
{
    // Held until the block is queued, so shutdown() cannot take the worker away between the check
    // and the call.
    QMutexLocker lock(&m_mutex);
    if (m_stopped)
        return;
    if (!m_worker)
        m_worker = std::make_unique<AsyncTaskManager>(AsyncTaskManager::Quality::Utility);
    if (tool)
        m_worker->performBlockDbTool(std::move(block), std::move(tool));
    else
        m_worker->performBlock(std::move(block));
}

void RecognizerContainer::shutdown()
{
    // Both are declared before the later lock, so they are destroyed after it is released and
    // closing the engines does not hold up other threads.
    std::unique_ptr<AsyncTaskManager> worker;
    std::unique_ptr<TesseractEngines> engines;
    {
        QMutexLocker lock(&m_mutex);
        // Set in the same locked step that takes the worker, so no later block can start a new
        // one.
        m_stopped = true;
        worker = std::move(m_worker);
    }
    // The mutex must be free here: a block still in the queue may call settings() or
    // localEngines(), and joining with the lock held would wait for ever. The engines are taken
    // only afterwards because those blocks may still use them.
    worker.reset(); // joins: the blocks already queued finish first
    QMutexLocker lock(&m_mutex);
    engines = std::move(m_engines);
}

// The reference is good only until shutdown() takes the engines.
TesseractEngines &RecognizerContainer::localEngines()
{
    QMutexLocker lock(&m_mutex);
    if (!m_engines)
        m_engines = std::make_unique<TesseractEngines>();
    return *m_engines;
}

int RecognizerContainer::waitMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_waitMs;
}

void RecognizerContainer::setConfigProvider(ConfigProvider provider)
{
    QMutexLocker lock(&m_mutex);
    m_provider = std::move(provider);
    // Settings built by the former provider are dropped, so the next settings() call asks the new
    // one.
    m_settings.reset();
}

void RecognizerContainer::setRecognizerFactory(RecognizerFactory factory)
{
    QMutexLocker lock(&m_mutex);
    m_factory = std::move(factory);
}

void RecognizerContainer::setWaitMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_waitMs = ms;
}

void OCRecognizer::recognizeWithPicDataLanLocationAccurateErrorProgressSucceeded(
    const QByteArray &picData, const QString &lan, bool location, bool accurate, QString *error,
    RecognitionProgress progress, RecognizerContainer::Succeeded succeeded)
{
    // Failures reach the caller through the result passed to succeeded.
    Q_UNUSED(error)
    RecognizerContainer::recognizeWithPicData(picData, lan, location, accurate, std::move(progress),
                                              std::move(succeeded));
}
