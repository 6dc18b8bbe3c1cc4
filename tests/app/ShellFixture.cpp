// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShellFixture.h"

#include <platform/foundation/UserDefaults.h>

#include <app/QlTheme.h>

#include <QDir>
#include <QHash>
#include <QImage>

// Builds an application delegate whose defaults, folders, clock, prompts and exit all come from
// the test, and measures the contrast in a picture. The constructor makes the database folder and
// both defaults stores, environment() lends them out as plain pointers, and launch() runs the two
// launch steps on a new delegate. The clock and exit callbacks capture the fixture, so it has to
// outlive the delegate, which end() destroys.
int ScriptedPrompts::runAlert(const AlertRequest &request)
{
    asked << request.message;
    informed << request.informative;
    if (whileAsking)
        whileAsking();
    if (answers.empty())
        return 0;
    const int answer = answers.front();
    // The last answer stays queued: with {1, 0} the alerts get 1, 0, 0 and so on.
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
    env.analytics = usage;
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
    // The destructor calls this again after a test has; resetting an empty pointer does nothing.
    app.reset();
}

ImageContrast measureContrast(const QImage &picture)
{
    // In this 32-bit format a scan line can be read as QRgb values, whatever format the picture
    // had.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x]];
    }
    ImageContrast m;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On equal counts the colour the hash yields first is kept.
        if (it.value() > most) {
            most = it.value();
            m.background = QColor(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = QlTheme::contrastRatio(QColor(it.key()), m.background);
        if (r > m.ratio) {
            m.ratio = r;
            m.text = QColor(it.key());
        }
    }
    return m;
}

