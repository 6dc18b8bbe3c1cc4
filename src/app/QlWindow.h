// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QMainWindow>

#include <memory>

struct QlUserActivity;

// The class of every application window. A press that begins anywhere in it (mouse, touch,
// pen) makes it the active window before the event reaches its widgets and records the time
// as the last touch; key presses record the time too. The last touch tells the save timer and
// the coalesced refresh whether the user is idle. Main thread only.
class QlWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit QlWindow(QWidget *parent = nullptr);
    ~QlWindow() override;

    QDateTime lastTouchDate() const { return m_lastTouchDate; }
    void setLastTouchDate(const QDateTime &date) { m_lastTouchDate = date; }
    // The last press of a pointer (mouse, touch, pen) alone: a key press leaves it.
    QDateTime lastPointerPressDate() const { return m_lastPointerPressDate; }

    // What the window shows, as an activity (nullptr before any was set).
    const QlUserActivity *userActivity() const { return m_userActivity.get(); }
    void setUserActivity(std::unique_ptr<QlUserActivity> activity);

signals:
    // The user asked to close the window; the shell decides (it may quit the application).
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool ownsReceiver(QObject *watched) const;
    void closeOverlaysAfterPress(QWidget *pressed);
    QDateTime m_lastTouchDate;
    QDateTime m_lastPointerPressDate;
    quint64 m_lastPressTime = 0;
    bool m_blocked = false; // a modal window stands over this one
    std::unique_ptr<QlUserActivity> m_userActivity;
};
