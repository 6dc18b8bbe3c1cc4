// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShellFixture.h"

#include <platform/foundation/UserDefaults.h>

#include <QDir>

int ScriptedPrompts::runAlert(const AlertRequest &request)
{
    asked << request.message;
    informed << request.informative;
    if (answers.empty())
        return 0;
    const int answer = answers.front();
    if (answers.size() > 1)
        answers.pop_front();
    return answer;
}

ShellFixture::ShellFixture()
{
    QDir().mkpath(dbFolder());
    defaults = std::make_unique<UserDefaults>(defaultsFile());
    groupDefaults =
        std::make_unique<UserDefaults>(m_dir.path() + QStringLiteral("/group.defaults"));
}

ShellFixture::~ShellFixture()
{
    end();
}

AppEnvironment ShellFixture::environment()
{
    AppEnvironment env;
    env.defaults = defaults.get();
    env.groupDefaults = groupDefaults.get();
    env.dbFolder = dbFolder();
    env.documentPath = documents();
    env.earlierDocumentPath = earlierDocuments();
    env.prompts = prompts;
    env.appearance = appearance;
    env.clock = [this] { return clock; };
    env.timeZoneId = timeZone;
    env.createFirstWindow = false;
    env.exitProcess = [this](int code) { exitCode = code; };
    return env;
}

bool ShellFixture::launch(bool withWindow)
{
    AppEnvironment env = environment();
    env.createFirstWindow = withWindow;
    env.firstWindowDelayMs = 0;
    app = std::make_unique<AppDelegate>(env);
    app->applicationWillFinishLaunching();
    return app->applicationDidFinishLaunching();
}

void ShellFixture::end()
{
    app.reset();
}
