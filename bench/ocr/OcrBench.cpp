// SPDX-License-Identifier: AGPL-3.0-or-later
// Goal: the board's image path (picture prepared, sent to the recognition worker, recognised by
// the local engine, answer joined on the main thread) within 1.15x of the engine alone reading
// the same prepared picture with its character boxes, both warm. The engine's set-up (loading
// its language data) is printed apart. Run with OMP_THREAD_LIMIT=1: on a loaded machine the engine's own thread team
// spins against other processes and swamps both figures (the variable is read when the engine's
// library loads, before main).
#include "BenchApplication.h"
#include "BenchTiming.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <ocr/RecognitionText.h>
#include <ocr/RecognizerContainer.h>
#include <ocr/TesseractRecognizer.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// "The xspace package provides the command \xspace ... Previously, writing" at 2x.
QImage paragraph()
{
    static const QImage image = [] {
        const long api = PDF_CreateAPI();
        PDFViewNotifyCallback cb{};
        const std::u16string path = QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf").toStdU16String();
        const long view = PDF_CreateView(api, reinterpret_cast<const uint16_t *>(path.c_str()), &cb, 4, 1, 800, 600);
        QImage picture;
        if (auto facade = PdfObjCAPI::initWithViewHandle(view))
            picture = facade->copySelToBitmapZoom({{"pageNo", 1}, {"rect", QRectF(305, 219, 268, 84)}}, 2.0);
        PDF_UnlockRefView(view);
        PDF_DestroyAPI(api);
        return picture;
    }();
    return image;
}

// The prepared picture as the engine reads it.
QImage preparedGrey()
{
    QImage decoded;
    decoded.loadFromData(RecognitionText::prepare(paragraph(), false).jpeg, "JPEG");
    return decoded.convertToFormat(QImage::Format_Grayscale8);
}

void Paragraph_raw(benchmark::State &state)
{
    benchApplication("bench_ocr", false);
    const QImage grey = preparedGrey();
    tesseract::TessBaseAPI api;
    QElapsedTimer setup;
    setup.start();
    api.Init(QFile::encodeName(TesseractEngines::dataFolder()).constData(), "eng", tesseract::OEM_LSTM_ONLY);
    std::printf("engine set-up (language data \"eng\"): %.1f ms\n", benchtime::ms(setup));
    api.SetVariable("debug_file", "/dev/null");
    api.SetVariable("user_defined_dpi", "144");
    // The engine alone giving what the board needs: each character with its box.
    auto once = [&] {
        api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        api.Recognize(nullptr);
        QString text;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b);
                if (symbol)
                    text += QString::fromUtf8(symbol.get());
                benchmark::DoNotOptimize(l + t + r + b);
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
        api.Clear();
        return text;
    };
    if (!once().contains(QLatin1String("xspace")))
        state.SkipWithError("the engine did not read the paragraph");
    for (auto _ : state)
        benchmark::DoNotOptimize(once());
    api.End();
}

void Paragraph_ocrforhash(benchmark::State &state)
{
    benchApplication("bench_ocr", false);
    const QImage picture = paragraph();
    RecognizerContainer &container = RecognizerContainer::sharedInstance();
    auto once = [&] {
        QString string;
        bool done = false;
        container.performBlock([&] {
            const RecognitionText::PreparedPicture prepared = RecognitionText::prepare(picture, false);
            RecognizerContainer::recognizeWithPicData(prepared.jpeg, QStringLiteral("ENG"), true, false, {},
                                                      [&](const RecognitionResult &r) {
                                                          string = RecognitionText::joinWordsResult(
                                                                       r.value("result").toString().toUtf8())
                                                                       .string;
                                                          done = true;
                                                      });
        });
        benchtime::waitUntil([&] { return done; }, 60000);
        return string;
    };
    QElapsedTimer setup;
    setup.start();
    const QString first = once(); // warms the engine: its set-up is the first call's share
    std::printf("first recognition along the image path (with engine set-up): %.1f ms\n", benchtime::ms(setup));
    if (!first.contains(QLatin1String("xspace")))
        state.SkipWithError("the image path did not read the paragraph");
    for (auto _ : state)
        benchmark::DoNotOptimize(once());
}

BENCHMARK(Paragraph_raw)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);
BENCHMARK(Paragraph_ocrforhash)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

} // namespace
