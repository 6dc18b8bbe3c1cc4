// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The platform classes add-on scripts may use: files held to the add-on's folders, timers,
// JSON, notification observers, alerts and a view controller with labels, buttons, text and an
// HTML view of the add-on's own pages (no network). Main thread only.

#include "ScriptBridge.h"

#include <platform/ui/ViewController.h>

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

class QVBoxLayout;

namespace addons {

class FileManagerExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue defaultManager();
    Q_INVOKABLE bool fileExistsAtPath(const QString &path);
    Q_INVOKABLE bool isDirectoryAtPath(const QString &path);
    Q_INVOKABLE QJSValue contentsOfDirectoryAtPath(const QString &path);
    Q_INVOKABLE QJSValue subpathsOfDirectoryAtPath(const QString &path);
    Q_INVOKABLE QJSValue attributesOfItemAtPath(const QString &path);
    Q_INVOKABLE QJSValue attributesOfFileSystemForPath(const QString &path);
    Q_INVOKABLE bool createDirectoryAtPathWithIntermediateDirectoriesAttributes(
        const QString &path, bool intermediate, const QJSValue &attributes);
    Q_INVOKABLE bool copyItemAtPathToPath(const QString &from, const QString &to);
    Q_INVOKABLE bool moveItemAtPathToPath(const QString &from, const QString &to);
    // Reading and writing a file's bytes (ArrayBuffer) or text.
    Q_INVOKABLE QJSValue contentsAtPath(const QString &path);
    Q_INVOKABLE bool createFileAtPathContentsAttributes(const QString &path, const QJSValue &data,
                                                        const QJSValue &attributes);
};

class TimerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid)
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                        const QJSValue &block);
    Q_INVOKABLE void invalidate();
    bool isValid() const { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

class JsonExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue dataWithJSONObjectOptions(const QJSValue &object, int options);
    Q_INVOKABLE QJSValue JSONObjectWithDataOptions(const QJSValue &data, int options);
};

class NotificationCenterExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue defaultCenter();
    // With an add-on instance as observer, each notification of the name calls the instance's
    // member of the selector's script name with {name, userInfo}.
    Q_INVOKABLE void addObserverSelectorName(const QJSValue &observer, const QString &selector,
                                             const QString &name);
    Q_INVOKABLE void removeObserverName(const QJSValue &observer, const QString &name);
};

class AlertExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows the alert once the script call has returned; the block gets (alert, index): 0 the
    // cancel button, 1 the first other one.
    Q_INVOKABLE QJSValue showWithTitleMessageStyleCancelButtonTitleOtherButtonTitlesTapBlock(
        const QString &title, const QString &message, int style, const QString &cancel,
        const QJSValue &others, const QJSValue &block);
};

// The view controller scripts subclass ("UIViewController"): a column of labels, buttons,
// text fields and web views of the add-on's own pages.
class ScriptViewController final : public ViewController
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
public:
    explicit ScriptViewController(const QJSValue &instance, QObject *parent = nullptr);
    QString title() const { return m_title; }
    void setTitle(const QString &t) { m_title = t; }

    Q_INVOKABLE QJSValue addLabel(const QString &text);
    Q_INVOKABLE QJSValue addButton(const QString &title, const QJSValue &block);
    Q_INVOKABLE QJSValue addTextField(const QString &text);
    // A web view of a page of the add-on's folder, served from that folder alone (its own
    // scripts run; no network, no other files); links open nothing.
    Q_INVOKABLE QJSValue addWebView(const QString &fileName);

protected:
    void loadView() override;
    void viewDidLoad() override;
    // The host is taking the page away (a comment editor's page when the note editor turns
    // to another card or closes): the script's own member of the name runs while the page's
    // controls still hold what was typed, so it can hand that over.
    void viewWillDisappear(bool animated) override;

private:
    QVBoxLayout *column();
    QJSValue m_instance;
    QString m_title;
    QString m_addonPath;
};

// One control of a script view controller, as the script holds it.
class ScriptControl final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit ScriptControl(QWidget *widget, QObject *parent = nullptr);
    QWidget *widget() const { return m_widget; }
    // A page's text sets its HTML (cleaned of scripts) and reads back what was set.
    QString text() const;
    void setText(const QString &text);
    // Runs page script on the add-on's own page once it has loaded; the block gets the result
    // (null when there is none). On any other control nothing runs and the block gets null.
    Q_INVOKABLE void evaluateJavaScript(const QString &script, const QJSValue &block);
    // The page drawn at a width as PNG bytes (an ArrayBuffer); null when there is none.
    Q_INVOKABLE void takeSnapshotWithWidth(double width, const QJSValue &block);

private:
    void whenPageReady(std::function<void()> run);
    // Runs once the loaded page has been drawn, or after a bound when it is not.
    void whenPageDrawn(std::function<void()> run);
    void askPageDrawn(int ask, QDeadlineTimer bound, std::function<void()> run);
    QPointer<QWidget> m_widget;
    bool m_pageReady = false;
    QList<std::function<void()>> m_waiting;
    QString m_pageText;
    int m_drawnAsks = 0;
};

} // namespace addons
