// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaBackend.h"

#include <app/AppDelegate.h>
#include <platform/media/MediaPlayback.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QWidget>
#include <QtGlobal>

namespace media {

// Chooses the multimedia backend through the environment, keeping a value already set there, and
// checks for sound output. checkSoundOutput pins the backend before it queries the framework, then
// shows a notice if nothing can be heard.
void pinMediaBackend()
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", QByteArray("gstreamer"));
}

namespace {

std::function<bool()> &soundOutputTest()
{
    static std::function<bool()> test;
    return test;
}

bool toldNoSound = false;

QWidget *windowToTell()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// An empty function brings back the real check. The notice is armed again, so each new test can
// show it once.
void setSoundOutputTest(std::function<bool()> test)
{
    soundOutputTest() = std::move(test);
    toldNoSound = false;
}

bool checkSoundOutput()
{
    pinMediaBackend();
    const bool present = soundOutputTest() ? soundOutputTest()()
                                           : MediaFramework::hasSoundOutput();
    // Later failures still return false; only the notice is limited to the first.
    if (present || toldNoSound)
        return present;
    toldNoSound = true;
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->showHUD(QCoreApplication::translate(
                         "Media", "No sound output is available: nothing can be heard."),
                     windowToTell(), 4);
    return false;
}

} // namespace media
