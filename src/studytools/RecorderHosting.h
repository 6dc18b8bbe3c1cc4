// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where a detached voice recorder lives: each study board holds at most one. Letting it go
// ends the recording and stores it on its note. Main thread only.

class AudioRecViewController2;
class QObject;

namespace DetachedRecorders {
bool holds(const AudioRecViewController2 *recorder);
// The board lets its recorder go and takes `recorder` (nullptr: none).
void setRecorder(QObject *board, AudioRecViewController2 *recorder);
// Every board lets its recorder go (a new comment, quitting).
void letGoAll();
} // namespace DetachedRecorders

// The popup note editor records with the voice recorder.
void installVoiceRecorder();
