// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QlUIZizidozevuController;
class StudyCommands;

// The board's one path for sending pictures to the recogniser: an excerpt picture (by media
// hash) or a given image is prepared on the recognition worker (at most 1024 pixels a side, on
// white, sharpened for accurate recognition, JPEG), recognised there, and the answer joined
// into {"string", "sourceSize", "charList"} on the main thread. One per board, main thread.
class ImageRecognition
{
public:
    // The result, or an empty map when recognition failed (reported once unless silent).
    using Succeeded = std::function<void(const QVariantMap &result)>;

    explicit ImageRecognition(StudyCommands &commands);

    // OCRForHash:silent:lan:location:accurate:imageSource:mainNoteId:succeeded:. lan empty: the
    // default language. Returns at once; succeeded runs on the main thread.
    void OCRForHash(const QString &hash, bool silent, const QString &lan, bool location, bool accurate,
                    const QImage &image, const QString &mainNoteId, Succeeded succeeded);
    void OCRForHash(const QString &hash, bool silent, const QString &lan, const QImage &image,
                    Succeeded succeeded)
    {
        OCRForHash(hash, silent, lan, false, false, image, QString(), std::move(succeeded));
    }

    bool inOCRService() const { return m_inOCRService; }
    int ocringCount() const { return m_ocringCount; }
    bool lastReachabilityError() const { return m_lastReachabilityError; }
    // Called when the recogniser goes idle (an answer arrived and nothing else is in flight).
    void setIdleHook(std::function<void()> hook) { m_idle = std::move(hook); }

    // Whether recognitions can run now: the local engine always, the cloud while reachable.
    static bool canReachRecognizer();

private:
    void answer(const QVariantMap &value, bool silent, const QString &mainNoteId, int requestIndex,
                QSizeF sourceSize, const Succeeded &succeeded);
    void showFailure();

    StudyCommands &m_commands;
    QPointer<QlUIZizidozevuController> m_board;
    bool m_inOCRService = false;
    bool m_lastReachabilityError = false;
    int m_ocringCount = 0;
    int m_sent = 0;
    std::function<void()> m_idle;
};
