// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>

class ImageRecognition;
class NoteRecognition;
class StudyCommands;

// A board's text recognition: its image path and note recognition, made with its commands.
struct BoardRecognition
{
    explicit BoardRecognition(StudyCommands &commands);
    ~BoardRecognition();
    ImageRecognition &images();
    NoteRecognition &notes();

private:
    struct Parts;
    Parts *m_parts;
};

// The recognition of a window's board (the active window's for null); nullptr without one.
BoardRecognition *boardRecognition(QObject *window = nullptr);
// Installs text recognition where other panes ask for it (the reader, the cards, the notebook
// pane) and the recognition settings.
void installTextRecognition();

namespace recognitioncmd {
// The settings commands, also reached by the settings panel.
void toggleForce(StudyCommands &c);
void toggleAuto(StudyCommands &c);
void toggleLanguage(StudyCommands &c, const QVariant &menuIndex);
void toggleMode(StudyCommands &c, const QVariant &row);
void saveCurrentOCRSetting(StudyCommands &c, const QString &md5);
void showSettingsPanel(StudyCommands &c);
} // namespace recognitioncmd
