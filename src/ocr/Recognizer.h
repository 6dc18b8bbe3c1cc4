// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class RecognizerContainer;

// A recognition's outcome in the service's shape: {"result": the answer's JSON text, "status":
// its HTTP status} or {"error": {"domain": message, "code": 0}}. A success never carries
// "error", a failure never carries "status".
using RecognitionResult = QVariantMap;
// Fractions from 0 to 1; may be called on the recognising thread only.
using RecognitionProgress = std::function<void(double)>;

namespace RecognitionErrors {
inline const char *const kInner = "Inner exception";
inline const char *const kOauth = "Oauth failed";
inline const char *const kOcr = "Ocr failed";
// {"error": {"domain": message, "code": 0}}
RecognitionResult failure(const QString &message);
// The message of a failure; empty for a success.
QString message(const RecognitionResult &result);
} // namespace RecognitionErrors

// Something that reads the text of a picture (Base64 JPEG) and answers in the cloud service's
// form: {"words_result": [{"words": line, "chars": [{"char", "location": {"left", "top",
// "width", "height"}}]}]} in pixels of the picture, "chars" only when location is asked for.
// recognize() blocks its caller until answered or timed out.
class Recognizer
{
public:
    virtual ~Recognizer() = default;
    virtual RecognitionResult recognize(RecognizerContainer &container, const QString &picBase64,
                                        const QString &lan, bool location, bool accurate,
                                        const RecognitionProgress &progress) = 0;
};
