// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Recognizer.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class AsyncTaskManager;
class QlModelTool;
class TesseractEngines;
namespace ocr {
class Settings;
struct RecognitionConfig;
} // namespace ocr

// The recognition container of the process: the settings in force (made at the first
// recognition, holding the cloud token), the recogniser they choose (the local engine unless
// the user chose the cloud and configured it), the local engines, and the recognition worker
// (one thread with its own store context: a cloud exchange blocks it for up to two waits).
// Made on first use; shutdown() joins the worker (the application calls it on quitting).
class RecognizerContainer
{
public:
    using ConfigProvider = std::function<ocr::RecognitionConfig()>;
    using RecognizerFactory = std::function<std::unique_ptr<Recognizer>(RecognizerContainer &)>;
    using Succeeded = std::function<void(const RecognitionResult &)>;

    static RecognizerContainer &sharedInstance();
    RecognizerContainer();
    ~RecognizerContainer();

    // The settings in force, made from the configuration on first use.
    std::shared_ptr<ocr::Settings> settings();
    // The user changed the engine, the host or the keys: the next recognition reads them again
    // (and asks the service for a new token).
    void settingsChanged();
    // A new recogniser for the settings in force.
    std::unique_ptr<Recognizer> resolveRecognizer();
    // Whether recognitions need the network (the cloud is in effect): only then are requests
    // parked while offline.
    bool usesNetwork();

    // Runs the recognition on the calling thread and blocks until it ends, then queues
    // succeeded (when set) to the main thread with the outcome. Empty bytes go as an empty
    // picture.
    static void recognizeWithPicData(const QByteArray &picData, const QString &lan, bool location,
                                     bool accurate, RecognitionProgress progress, Succeeded succeeded);
    // The same, synchronously, answering the outcome.
    RecognitionResult recognizeNow(const QByteArray &picData, const QString &lan, bool location,
                                   bool accurate, const RecognitionProgress &progress);

    // Queues a block on the recognition worker; with a tool, the block runs with that tool's
    // context of the worker and its saves are merged into the main context.
    void performBlock(std::function<void()> block, std::shared_ptr<QlModelTool> tool = {});
    // Joins the worker; later blocks are dropped. Safe to call twice.
    void shutdown();

    TesseractEngines &localEngines();
    // How long one exchange with the cloud service may take.
    int waitMs() const;

    // Injection points (start-up and tests).
    void setConfigProvider(ConfigProvider provider);
    void setRecognizerFactory(RecognizerFactory factory);
    void setWaitMs(int ms);

private:
    mutable QMutex m_mutex;
    ConfigProvider m_provider;
    RecognizerFactory m_factory;
    std::shared_ptr<ocr::Settings> m_settings;
    std::unique_ptr<TesseractEngines> m_engines;
    std::unique_ptr<AsyncTaskManager> m_worker;
    bool m_stopped = false;
    int m_waitMs = 15000;
};

// The recognition entry the rest of the program calls.
class OCRecognizer
{
public:
    OCRecognizer() = delete;
    // As RecognizerContainer::recognizeWithPicData; the error argument is never written.
    static void recognizeWithPicDataLanLocationAccurateErrorProgressSucceeded(
        const QByteArray &picData, const QString &lan, bool location, bool accurate, QString *error,
        RecognitionProgress progress, RecognizerContainer::Succeeded succeeded);
};
