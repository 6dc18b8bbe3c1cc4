// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class QlBookNote;

// The services of the application shell that the records use. The shell installs its own
// implementation at start-up; until then the plain one below answers (new UUIDs, the
// application's own folders, no cloud author, no refresh).
class QlAppServices
{
public:
    virtual ~QlAppServices();

    // A new UUID: 36 characters, upper-case hex digits in groups 8-4-4-4-12.
    virtual QString GetUUID();
    // The documents folder of the library ($XDG_DATA_HOME/Ambrel.CorvanelleMac/Documents);
    // stored document paths are relative to it.
    virtual QString documentPath();
    // The folder of the notebook database ($XDG_DATA_HOME/Ambrel.CorvanelleMac).
    virtual QString dbPath();
    // The cloud user name to record as a comment's author, or empty for the note's own author.
    virtual QString authorOfEdit(QlBookNote *note);
    // Asks for a delayed refresh of a notebook's views.
    virtual void refreshTopic(const QString &topicid);
    // The name of the interface theme of the calling thread ("Default" when none is set).
    virtual QString currentTheme();
    // The main screen's scale factor (1 without a screen).
    virtual double getMainScreenScale();
    // Whether a long operation is inside one of its nested event-loop passes; views that must
    // not reload in the middle of one read it. The plain services keep a flag of their own.
    virtual bool inRunLoop();
    virtual void setInRunLoop(bool on);

    static QlAppServices &instance();
    // Replaces the services; nullptr restores the plain ones. Call on the main thread at start-up.
    static void setInstance(std::unique_ptr<QlAppServices> services);
};
