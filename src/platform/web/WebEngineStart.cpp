// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebEngineStart.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>

#include <utility>

#include <unistd.h>

namespace WebEngineStart {

namespace {

// Finds out whether the web engine can run here and tells the user once if it cannot. prepare
// collects the facts, has decide judge them, sets the sandbox variable where needed and keeps the
// problem's text in this one static string. problem and tellProblemOnce only read it, so prepare
// has to run before them, and before the engine starts and reads its environment.
QString &found()
{
    static QString problem;
    return problem;
}

bool sandboxOffAlready(const Facts &f)
{
    // Unset, blank and "0" all leave the sandbox on; another value, such as "1", turns it off.
    const QByteArray v = f.disableSandboxVariable.trimmed();
    return (!v.isEmpty() && v != "0") || f.chromiumFlags.contains("--no-sandbox");
}

// The first line of a file under /proc/sys, or empty when it is not there.
QByteArray sysValue(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // A missing file reads as empty, which is not "0", so currentFacts takes a switch the kernel
    // lacks as no obstacle.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed();
}

} // namespace

Decision decide(const Facts &f)
{
    Decision d;
    const bool off = sandboxOffAlready(f);
    // Chromium refuses to start as root with its sandbox on.
    if (f.effectiveUser == 0 && !off)
        d.disableSandbox = true;
    // Only one problem is kept, and the missing helper comes first. Namespaces matter only if the
    // sandbox will be used, so root or a user who turned it off gets no message about them.
    if (!f.helperFound)
        d.problem = QString::fromUtf8(QT_TRANSLATE_NOOP(
            "WebEngineStart",
            "The web engine's helper program (QtWebEngineProcess) is not installed, so EPUB "
            "books and web pages cannot be shown. Install the package libqt6webenginecore6-bin to show them."));
    else if (!off && !d.disableSandbox && !f.userNamespaces)
        d.problem = QString::fromUtf8(QT_TRANSLATE_NOOP(
            "WebEngineStart",
            "The web engine cannot start its sandbox: this system does not let programs make "
            "user namespaces, so EPUB books and web pages cannot be shown."));
    return d;
}

Facts currentFacts()
{
    Facts f;
    f.effectiveUser = unsigned(::geteuid());
    f.disableSandboxVariable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    f.chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // A path set here replaces the usual place entirely: if nothing is there, the helper counts as
    // missing even when the default one exists.
    const QByteArray helper = qgetenv("QTWEBENGINE_PROCESS_PATH");
    f.helperFound = !helper.isEmpty()
                        ? QFile::exists(QString::fromLocal8Bit(helper))
                        : QFile::exists(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
                                        + QStringLiteral("/QtWebEngineProcess"));
    // Either switch at 0 keeps users from making namespaces.
    f.userNamespaces = sysValue("/proc/sys/kernel/unprivileged_userns_clone") != "0"
                       && sysValue("/proc/sys/user/max_user_namespaces") != "0";
    return f;
}

void prepare()
{
    const Decision d = decide(currentFacts());
    // The variable is set but never cleared, so a user's own choice to turn the sandbox off
    // stands.
    if (d.disableSandbox)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    found() = d.problem;
}

QString problem()
{
    return found();
}

bool tellProblemOnce()
{
    if (found().isEmpty())
        return false;
    static bool told = false;
    // The box needs a QApplication, so other kinds of program skip it. Later calls skip it too but
    // still return true: the result says that there is a problem, not that it was shown.
    if (!std::exchange(told, true) && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(QApplication::activeWindow(),
                              QCoreApplication::translate("WebEngineStart", "Web engine unavailable"),
                              // Kept untranslated: it was found before the translations loaded.
                              QCoreApplication::translate("WebEngineStart", found().toUtf8().constData()));
    return true;
}

} // namespace WebEngineStart
