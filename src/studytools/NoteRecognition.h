// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class ImageRecognition;
class QlBookNote;
class QlUIZizidozevuController;
class StudyCommands;

// The board's recognition of excerpt notes ("OCRForNote"): whether to send a note (and the
// notes it links), the answer kept or put into the note with a page position per character,
// and requests parked while a network recogniser cannot be reached, replayed one by one when
// the recogniser is idle again or the network comes back. Main thread.
class NoteRecognition
{
public:
    NoteRecognition(StudyCommands &commands, ImageRecognition &images);

    void OCRForNote(const QVariantMap &request);
    // Replays the next parked request (clearDelayOCR).
    void clearDelayOCR();
    QVariantMap delayOCRNoteMap() const { return m_delayed; }

private:
    struct Pending;
    void storeDelayed();
    void mainNoteAnswered(const std::shared_ptr<Pending> &pending, const QVariantMap &result);
    void linkedNoteAnswered(const std::shared_ptr<Pending> &pending, const QString &linkedId,
                            bool previewed, const QVariantMap &result);
    void endOne(const std::shared_ptr<Pending> &pending);
    void scheduleRefresh();
    void textFirstOnly(QlBookNote *note);
    bool forced(QlBookNote *note) const;

    StudyCommands &m_commands;
    ImageRecognition &m_images;
    QPointer<QlUIZizidozevuController> m_board;
    QVariantMap m_delayed;
    bool m_loaded = false;
};
