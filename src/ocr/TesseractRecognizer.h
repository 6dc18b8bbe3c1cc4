// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Recognizer.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <memory>

class QImage;

// The engines of the local recogniser, one per language set, made on first use and kept for
// the process (setting one up reads its language data, which takes a while). An engine is used
// by one recognition at a time.
class TesseractEngines
{
public:
    TesseractEngines();
    ~TesseractEngines();
    TesseractEngines(const TesseractEngines &) = delete;
    TesseractEngines &operator=(const TesseractEngines &) = delete;

    // The language data for one of our codes ("CHN_ENG" → "chi_sim+eng", "ENG" → "eng" ...);
    // "eng" when the code is unknown or its data is not installed.
    static QString dataFor(const QString &lan);
    // The folder the language data is read from.
    static QString dataFolder();

    // The service-shaped answer for a grey picture (the caller holds no lock).
    QByteArray recognize(const QImage &picture, const QString &lan, bool location);
    // A whole page's picture as lines of {"char": UTF-16 unit, "rect": QRectF in the picture's
    // pixels}, as a page's text is kept; empty when nothing was read.
    QVariantList recognizePageText(const QImage &picture, const QString &lan);
    // The lines of a service-shaped answer with locations, in that form.
    static QVariantList pageTextOfAnswer(const QByteArray &answer);

private:
    struct Engine;
    Engine *engine(const QString &data);

    QMutex m_mutex;
    QHash<QString, Engine *> m_engines;
};

// The local recogniser: reads the picture with the engines above and answers like the cloud
// service, with status 200. Nothing leaves the machine.
class TesseractRecognizer final : public Recognizer
{
public:
    RecognitionResult recognize(RecognizerContainer &container, const QString &picBase64,
                                const QString &lan, bool location, bool accurate,
                                const RecognitionProgress &progress) override;
};
