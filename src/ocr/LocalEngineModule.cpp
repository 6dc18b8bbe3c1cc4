// SPDX-License-Identifier: AGPL-3.0-or-later
// The local recognition module: the only code that calls the engine (TesseractRecognizer.h
// holds the rest).
#include "LocalEngineModule.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <memory>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace {

bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

char32_t firstScalar(const QString &s)
{
    const QList<uint> u = s.toUcs4();
    return u.isEmpty() ? 0 : u.first();
}

char32_t lastScalar(const QString &s)
{
    const QList<uint> u = s.toUcs4();
    return u.isEmpty() ? 0 : u.last();
}

// A reading of the picture in one orientation: its lines and the engine's mean confidence.
struct Reading
{
    QJsonArray lines;
    int confidence = 0;
};

// Below this mean confidence an upright reading may be of a page scanned sideways or upside
// down, and the other turns are tried; at or above it a turn is taken at once.
constexpr int kSureConfidence = 70;
// A turned reading replaces the upright one only when clearly surer, so a poor scan read
// upright is not swapped for a turn's noise.
constexpr int kTurnMargin = 10;

// What the engine makes of a photograph, a drawing or a page's texture is noise: strokes read
// as letters and marks it is unsure of ("le", "ae", "|"), with now and then a short word or a
// mark read surely. Printed text reads at 80 to 97 a word (small print at the lowest zoom near
// 60). So the words a line ends in that are read less surely than kWordSure are left off (one
// between two sure words stays, misread or not: leaving it out would lose it unseen), and what
// is left is text when it is read at kSureConfidence on average and holds three letters or
// digits or more. A picture without text thus reads as nothing.
constexpr float kWordSure = 60;
constexpr int kLeastLetters = 3;

// One word of a line as the engine read it.
struct ReadWord
{
    QString text;
    QJsonArray chars; // one entry per character, with its box
    float confidence = 0;
    int lettersOrDigits = 0;
};

bool sure(const ReadWord &w)
{
    return w.confidence >= kWordSure;
}

// The words of a line that are kept: none when the line is not text.
std::pair<qsizetype, qsizetype> keptWords(const QList<ReadWord> &line)
{
    const auto first = std::find_if(line.cbegin(), line.cend(), sure);
    const auto last = std::find_if(line.crbegin(), line.crend(), sure).base();
    if (first >= last)
        return {0, 0};
    float weighted = 0;
    int characters = 0, letters = 0;
    for (auto w = first; w != last; ++w) {
        weighted += w->confidence * float(w->text.size());
        characters += int(w->text.size());
        letters += w->lettersOrDigits;
    }
    if (letters < kLeastLetters || weighted < float(kSureConfidence * characters))
        return {0, 0};
    return {first - line.cbegin(), last - line.cbegin()};
}

// Reads one picture; boxes are mapped through `back` into the original picture's pixels.
Reading readPicture(tesseract::TessBaseAPI &api, const QImage &grey, bool location,
                    const QTransform &back)
{
    Reading out;
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    if (api.Recognize(nullptr) == 0) {
        out.confidence = api.MeanTextConf();
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        QList<ReadWord> line;
        auto endLine = [&] {
            const auto [from, to] = keptWords(line);
            if (from < to) {
                QString words;
                QJsonArray chars;
                for (auto w = line.cbegin() + from; w != line.cbegin() + to; ++w) {
                    // Words are spaced apart, except between two ideographs.
                    if (!words.isEmpty()
                        && !(isCjk(lastScalar(words)) && isCjk(firstScalar(w->text))))
                        words.append(QLatin1Char(' '));
                    words.append(w->text);
                    for (const QJsonValue &c : w->chars)
                        chars.append(c);
                }
                QJsonObject read{{QStringLiteral("words"), words}};
                if (location)
                    read.insert(QStringLiteral("chars"), chars);
                out.lines.append(read);
            }
            line.clear();
        };
        if (it) {
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                    endLine();
                const std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                const QString symbol = raw ? QString::fromUtf8(raw.get()).trimmed() : QString();
                if (symbol.isEmpty())
                    continue;
                if (line.isEmpty() || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                    line.append(ReadWord{});
                    line.last().confidence = it->Confidence(tesseract::RIL_WORD);
                }
                ReadWord &word = line.last();
                word.text.append(symbol);
                for (const uint c : symbol.toUcs4())
                    word.lettersOrDigits += QChar::isLetterOrNumber(c) ? 1 : 0;
                int left = 0, top = 0, right = 0, bottom = 0;
                const bool boxed = it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
                if (!location || !boxed)
                    continue;
                const QRect r = back.mapRect(QRectF(QPointF(left, top), QPointF(right, bottom))).toRect();
                const QJsonObject box{{QStringLiteral("left"), r.left()},
                                      {QStringLiteral("top"), r.top()},
                                      {QStringLiteral("width"), r.width()},
                                      {QStringLiteral("height"), r.height()}};
                // One entry per character of the symbol (a pair of surrogates stays one).
                for (qsizetype i = 0; i < symbol.size(); ++i) {
                    const qsizetype n = symbol.at(i).isHighSurrogate() && i + 1 < symbol.size() ? 2 : 1;
                    word.chars.append(QJsonObject{{QStringLiteral("char"), symbol.mid(i, n)},
                                                  {QStringLiteral("location"), box}});
                    i += n - 1;
                }
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
        endLine();
    }
    api.Clear();
    return out;
}

void *openEngine(const QString &folder, const QString &data)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = QFile::encodeName(folder);
    if (api->Init(path.constData(), data.toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // No files beside the program and no debug output on the terminal.
    api->SetVariable("debug_file", "/dev/null");
    api->SetVariable("user_defined_dpi", "144");
    return api.release();
}

void closeEngine(void *engine)
{
    auto *api = static_cast<tesseract::TessBaseAPI *>(engine);
    if (!api)
        return;
    api->End();
    delete api;
}

QByteArray recognize(void *engine, const QImage &grey, bool location)
{
    tesseract::TessBaseAPI &api = *static_cast<tesseract::TessBaseAPI *>(engine);
#if defined(_OPENMP)
    // One thread for the engine's network, and fewer still where the engine asks for more
    // than the machine has free: the pages are read in the background.
    omp_set_dynamic(1);
    omp_set_num_threads(1);
#endif
    Reading best = readPicture(api, grey, location, QTransform());
    // A page scanned sideways or upside down reads as noise upright: the other quarter
    // turns are read too and the surest reading is kept, its boxes turned back.
    if (best.confidence < kSureConfidence) {
        const int upright = best.confidence;
        for (const int degrees : {90, 180, 270}) {
            const QTransform turn =
                QImage::trueMatrix(QTransform().rotate(degrees), grey.width(), grey.height());
            Reading turned =
                readPicture(api, grey.transformed(turn), location, turn.inverted());
            if (turned.confidence >= upright + kTurnMargin && turned.confidence > best.confidence
                && !turned.lines.isEmpty())
                best = std::move(turned);
            if (best.confidence >= kSureConfidence)
                break;
        }
    }
    return QJsonDocument(best.lines).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" Q_DECL_EXPORT const LocalEngineTable *corvanelle_local_engine()
{
    static const LocalEngineTable table{LocalEngineTable::Version, &openEngine, &closeEngine, &recognize};
    return &table;
}
