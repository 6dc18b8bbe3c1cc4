// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// How this process starts the web engine. The engine's sandbox refuses to run as root (the
// engine then ends the whole program with a line in the log), and it cannot run at all without
// its helper program or, for other users, without user namespaces. Root gets the sandbox off;
// the other cases are told to the user instead of ending silently.
namespace WebEngineStart {

struct Facts
{
    unsigned effectiveUser = 1;
    QByteArray disableSandboxVariable; // QTWEBENGINE_DISABLE_SANDBOX as set (empty: unset)
    QByteArray chromiumFlags;          // QTWEBENGINE_CHROMIUM_FLAGS as set
    bool helperFound = true;           // the engine's helper program exists
    bool userNamespaces = true;        // the kernel lets users make namespaces
};

struct Decision
{
    bool disableSandbox = false; // set QTWEBENGINE_DISABLE_SANDBOX=1 before the engine starts
    QString problem;             // in English (translated when shown); empty: it can start
};

Decision decide(const Facts &facts);

// The facts of this process and system.
Facts currentFacts();
// Called by main before the application object exists: turns the sandbox off where the
// decision says so and remembers any problem.
void prepare();
// The problem prepare() found (empty: none).
QString problem();
// Shows the problem once in a dialog over the active window; true when there was one.
bool tellProblemOnce();

} // namespace WebEngineStart
