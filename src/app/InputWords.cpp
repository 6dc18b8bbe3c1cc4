// SPDX-License-Identifier: AGPL-3.0-or-later
#include "InputWords.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QInputDevice>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

namespace {

// Swaps touch wording for mouse and keyboard wording, looked up by key. A lookup tries a fixed
// table first, then asks whether a touch screen is in use, and gives the table's text only when
// there is none; an empty result leaves the key's own text standing. A forced setting decides that
// question, or else the attached devices do. The setting and the last detected answer are atomics,
// as lookups may come from several threads.
std::atomic<inputwords::Input> g_input{inputwords::Input::Detect};

// Keyed by the hint's key, which for most hints is its touch words.
const QHash<QByteArray, QString> &pointerTexts()
{
    static const QHash<QByteArray, QString> texts{
        {"Pinch the outline to fold or unfold its notes",
         QStringLiteral("Ctrl+wheel over the outline folds or unfolds its notes")},
        {"Pinch the list to fold or unfold the notes",
         QStringLiteral("Ctrl+wheel over the list folds or unfolds the notes")},
        {"Tap a text box with the text-box tool to edit it.",
         QStringLiteral("Click a text box with the text-box tool to edit it.")},
        {"Long press to open the drag and drop settings",
         QStringLiteral("Right-click, or hold the button down, to open the drag and drop settings")},
        {"Recognise pages on long press, not on page turn",
         QStringLiteral("Recognise a page when the mouse is held down on it, not on page turn")},
        {"SwipeGesture", QStringLiteral("Drag Rows Sideways")},
        {"SwipeOutlineOn", QStringLiteral("Dragging rows sideways is on")},
        {"SwipeOutlineOff", QStringLiteral("Dragging rows sideways is off")},
        {"SwipeOutlineDetail",
         QStringLiteral("Drag a row right to indent it, left to move it out.")},
    };
    return texts;
}

// The devices are listed on the application's thread; a lookup from another thread takes the
// last answer found there.
std::atomic<bool> g_lastTouch{false};

// Until the application's thread has asked once, other threads get false.
bool detectTouchScreen()
{
    QCoreApplication *app = QCoreApplication::instance();
    // The cast of a null instance is null too, so this also guards the use of app below.
    if (!qobject_cast<QGuiApplication *>(app))
        return false;
    if (QThread::currentThread() != app->thread())
        return g_lastTouch.load();
    bool touch = false;
    for (const QInputDevice *d : QInputDevice::devices())
        if (d && d->type() == QInputDevice::DeviceType::TouchScreen)
            touch = true;
    g_lastTouch = touch;
    return touch;
}

} // namespace

void inputwords::setInput(Input input)
{
    g_input = input;
}

bool inputwords::touchScreen()
{
    switch (g_input.load()) {
    case Input::Touch:
        return true;
    case Input::Pointer:
        return false;
    case Input::Detect:
        break;
    }
    return detectTouchScreen();
}

QString inputwords::pointerWords(const char *key)
{
    if (!key)
        return {};
    // fromRawData wraps the key's bytes without copying them; the temporary lives only for this
    // lookup. An unknown key yields a null QString.
    return pointerTexts().value(QByteArray::fromRawData(key, qstrlen(key)));
}

QString inputwords::forThisMachine(const char *key)
{
    // Most texts name no gesture: the table answers before the devices are looked at.
    QString words = pointerWords(key);
    // "SwipeGesture" gives "Drag Rows Sideways" under Input::Pointer and an empty string under
    // Input::Touch.
    if (words.isEmpty() || touchScreen())
        return {};
    return words;
}

bool inputwords::namesTouchGesture(const QString &text)
{
    // The word boundaries keep "tape" and "fingerprint" from matching, while "Tapped" matches
    // because case is ignored.
    static const QRegularExpression gesture(
        QStringLiteral("\\b(pinch(es|ed|ing)?|taps?|tapp(ed|ing)|swip(e|es|ed|ing)|long[- ]press(es|ed)?|"
                       "double[- ]tap|fingers?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return gesture.match(text).hasMatch();
}
