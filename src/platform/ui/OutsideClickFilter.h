// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

// One application-wide event filter that reports presses (mouse, touch, tablet) landing
// outside a registered widget. Popovers use it to close on an outside press, and the popup
// action menu to close when the user touches elsewhere.
//
// A press counts as inside when it lands on the registered widget or any of its descendants,
// or on one of the entry's passthrough widgets (or their descendants); then the handler is not
// called. Otherwise the handler runs with the widget under the press and its global position;
// when it answers true the press is consumed and reaches no widget. Entries are asked newest
// first, and one press is reported at most once per entry. An entry whose widget has died is
// dropped. Escape counts as a press outside the shown entries, newest first (the handler is
// called with no widget and a point on no screen), and closes one layer: it is consumed by
// the first entry that answers true or closes (its entry removed or its widget hidden). An
// entry that stays as it was (a hint fading by itself, a menu that is no longer the current
// one) lets Escape go on to the next, and in the end to the window. Main thread only.
class OutsideClickFilter final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(QWidget *pressed, QPoint globalPos)>;
    using Passthrough = std::function<QList<QWidget *>()>;
    // Which keys count as a press outside the entry: Escape alone, or any key.
    enum class Keys { Escape, Any };

    static OutsideClickFilter *instance();

    // Answers a token for remove(). The passthrough function may be empty.
    int add(QWidget *inside, Passthrough passthrough, Handler handler, Keys keys = Keys::Escape);
    // A layer that only Escape closes here, in its place among the others (presses outside
    // it are the owner's to handle): `close` runs on the Escape that reaches it.
    int addEscapeLayer(QWidget *inside, std::function<void()> close);
    void remove(int token);
    bool contains(int token) const;

    // The test both uses: is the global point on `inside` or on a passthrough widget?
    static bool isInside(QWidget *pressed, QPoint globalPos, QWidget *inside,
                         const QList<QWidget *> &passthrough);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OutsideClickFilter();
    // Whether this hand of a key press is its first: the window hands the key to its focus
    // widget, and a key no widget took goes on to each parent in turn. `receiver` is the
    // widget the key is for.
    bool firstHandOfKey(QObject *watched, QEvent *event, QWidget **receiver);
    bool escapeTopmost(QKeyEvent *event);
    bool keyOutside(QWidget *receiver);
    static constexpr QPoint kNowhere{-1000000, -1000000};

    struct Entry
    {
        int token;
        QPointer<QWidget> inside;
        Passthrough passthrough;
        Handler handler;
        bool escapeOnly = false;
        Keys keys = Keys::Escape;
    };
    std::vector<Entry> m_entries;
    int m_nextToken = 1;
    quint64 m_lastTimestamp = 0;
    QPoint m_lastGlobal;
    bool m_haveLast = false;
    const QEvent *m_lastKey = nullptr;
    QPointer<QWidget> m_lastKeyReceiver;
    bool m_lastKeyAtWindow = false;
};
