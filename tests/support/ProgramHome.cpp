// SPDX-License-Identifier: AGPL-3.0-or-later
// The private home of a test program with a main of its own (the screenshot programs) and of a
// benchmark, made before main and removed at exit, as the shared test main makes one for the
// test programs: the program reads and writes no user settings or data (a benchmark's fixtures
// set their own folders over it), and its runtime folder (which Qt would
// otherwise make as "runtime-<user>" in the temporary folder, and the sound server's client a
// "pulse-…" folder beside it) goes with the home. The temporary folder stays the caller's: some
// of these programs write their pictures there unless told a folder, and the benchmarks keep
// their large fixtures there.
#include "PrivateHome.h"

#include <QtGlobal>

namespace {

struct ProgramHome
{
    ProgramHome()
    {
        const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray temp = qgetenv("TMPDIR");
        home = testsupport::makePrivateHome();
        if (hadTemp)
            qputenv("TMPDIR", temp);
        else
            qunsetenv("TMPDIR");
    }
    std::unique_ptr<QTemporaryDir> home;
};

const ProgramHome programHome;

} // namespace
