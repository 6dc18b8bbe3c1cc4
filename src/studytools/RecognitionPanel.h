// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class StudyCommands;

// The text recognition settings of the board's window ("OCR Pro"): the engine, the current
// document's language and forced recognition, automatic recognition of the notebook, the strict
// validity setting and recognition on long press. Each control stores its setting at once.
// Main thread.
class RecognitionPanel final : public QDialog
{
    Q_OBJECT
public:
    explicit RecognitionPanel(StudyCommands &commands, QWidget *parent = nullptr);
    // Shows the panel over the board's window; it deletes itself when closed.
    static RecognitionPanel *present(StudyCommands &commands);
    // Reads every control back from the stored settings.
    void refresh();

    QComboBox *engineBox() const { return m_engine; }
    QComboBox *languageBox() const { return m_language; }

private:
    StudyCommands &m_commands;
    QComboBox *m_engine;
    QLabel *m_engineNote;
    QComboBox *m_language;
    QCheckBox *m_force;
    QCheckBox *m_auto;
    QCheckBox *m_strict;
    QCheckBox *m_longPress;
    bool m_refreshing = false;
};
