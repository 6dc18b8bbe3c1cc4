// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QVariantMap>

#include <memory>

class AppDelegate;
class SyncServices;
class QByteArray;
class QString;
class QWidget;

namespace notesync {

// Makes the application's note-service manager once the main store is open, registers the
// operations this library builds, and replaces the shell's stand-in for signing in.
void startNoteSync(AppDelegate &app);
void stopNoteSync();
// startNoteSync without the shell's services, and those services: the program's stand-in holds
// them (the note service's module).
void startNoteService(AppDelegate &app);
std::unique_ptr<SyncServices> makeNoteServiceShell();
// The root window's note-service panel.
QWidget *makeNoteServicePanel(const QVariantMap &info, bool importBook);

// The notebook's mind map drawn off screen as a PDF, the size of `window` (1024 × 768 without
// one); empty when the notebook is unknown or the drawing failed.
QByteArray renderMindMapPdf(const QString &topicid, bool onlyFocus, QWidget *window);

} // namespace notesync
