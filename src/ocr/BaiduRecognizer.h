// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Recognizer.h"

// The cloud recognition client: an access token from the service's token endpoint (kept in
// memory in the container's settings), then the picture posted as a form to a general-text
// endpoint. Each exchange waits at most the container's wait. Plain http is refused except to
// loopback; no address, body, key or token is ever logged.
class BaiduRecognizer final : public Recognizer
{
public:
    RecognitionResult recognize(RecognizerContainer &container, const QString &picBase64,
                                const QString &lan, bool location, bool accurate,
                                const RecognitionProgress &progress) override;

    // The service's language code for one of ours ("ENG" goes as "CHN_ENG").
    static QString serviceLanguage(const QString &lan);
    // "general", "handwriting" or "general_basic".
    static QString endpointName(bool location, bool accurate);
    // The form fields in order.
    static QList<std::pair<QString, QString>> formFields(const QString &picBase64, const QString &lan,
                                                         bool location, bool accurate);
    // Pairs joined by "&", keys and values percent-escaped in UTF-8 ("+" and "=" included).
    static QByteArray encodeForm(const QList<std::pair<QString, QString>> &fields);
};
