// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ScriptBridge.h"

#include <app/AddonLoader.h>
#include <board/BoardServices.h>

#include <QJSManagedValue>
#include <QJSValue>
#include <QObject>
#include <QPointer>

#include <vector>

#include <app/UIKitBridgeAppDelegate.h>

class QJSEngine;

namespace addons {

class WindowExport;

// The native side of one add-on instance (a script subclass of "JSExtension"), serving one
// window. Each callback runs the class's script member of that name, if it has one, with
// `self` the instance; a callback whose member fails answers nothing.
class JSExtension final : public QObject, public AddonInstance, public BoardAddon
{
    Q_OBJECT
    Q_PROPERTY(QJSValue window READ windowValue)
public:
    explicit JSExtension(const QJSValue &instance, QObject *parent = nullptr);
    ~JSExtension() override;

    QJSValue scriptInstance() const { return m_instance; }
    void setPath(const QString &path) { m_path = path; }
    QString path() const override { return m_path; }
    QString addonId() const;
    UIKitBridgeAppDelegate *window() const { return m_window; }
    void setWindow(UIKitBridgeAppDelegate *window);
    QJSValue windowValue();

    void sceneWillConnect();
    void sceneDidDisconnect();
    void sceneWillResignActive() override;
    void sceneDidBecomeActive() override;
    void notebookWillOpen(const QString &topicid) override;
    void notebookWillClose(const QString &topicid) override;
    void documentDidOpen(const QString &md5) override;
    void documentWillClose(const QString &md5) override;
    void controllerWillLayoutSubviews(QObject *controller) override;
    QVariantList additionalShortcutKeys() override;
    QVariant queryShortcutKeyWithKeyFlags(const QString &input, qint64 flags) override;
    void processShortcutKeyWithKeyFlags(const QString &input, qint64 flags) override;

    QVariantMap queryAddonCommandStatus() override;
    QVariant additionalTitleLinksOfNotebook(const QString &topicid) override;
    ViewController *viewControllerForTitleLink(const QString &title) override;

    // Runs the member when the class has one; undefined otherwise.
    QJSValue callback(const QString &name, const QJSValueList &args = {});

private:
    bool has(const QString &name) const;
    // The members of that name along the chain, superclass first; how many there are.
    int lookup(const QString &name, QJSValue *out, int capacity) const;
    QJSValue m_instance;
    MemberChain m_chain; // the class's member tables, worked out once
    QJSEngine *m_engine; // the engine of the add-on that defined the class
    std::vector<QJSManagedValue> m_tables; // the same, quicker to look members up in
    QString m_path;
    QPointer<UIKitBridgeAppDelegate> m_window;
    QPointer<WindowExport> m_windowExport;
    QJSValue m_windowValue;
};

// Registers "JSExtension" as a base scripts may subclass.
void registerExtensionBase();

} // namespace addons
