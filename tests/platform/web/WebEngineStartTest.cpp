// SPDX-License-Identifier: AGPL-3.0-or-later
// How the web engine is started: its sandbox off for root only, and the cases where it cannot
// start at all named for the user instead of ending the program silently.
#include <platform/web/WebEngineStart.h>

#include <gtest/gtest.h>

namespace {

// One row of the table: the facts handed to the decision and the two results expected from it.
struct StartCase
{
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores, or GoogleTest rejects it.
    const char *name;
    WebEngineStart::Facts facts;
    // False also where root's sandbox is already off through the variable or the flag, since
    // nothing is left to turn off.
    bool disableSandbox;
    const char *problemMentions; // nullptr: no problem
};

class WebEngineStartDecision : public testing::TestWithParam<StartCase>
{
};

TEST_P(WebEngineStartDecision, SandboxAndProblem)
{
    const StartCase &c = GetParam();
    const WebEngineStart::Decision d = WebEngineStart::decide(c.facts);
    EXPECT_EQ(d.disableSandbox, c.disableSandbox);
    // Only a key word is matched, so a message may be reworded as long as it keeps that word.
    if (c.problemMentions)
        EXPECT_TRUE(d.problem.contains(QLatin1String(c.problemMentions))) << d.problem.toStdString();
    else
        EXPECT_TRUE(d.problem.isEmpty()) << d.problem.toStdString();
}

using F = WebEngineStart::Facts;

// Facts are filled by position, so reordering its members changes what the rows mean. For user 0,
// "1" in the second place expects false but "0" expects true, as if unset. The two results are
// independent: rootWithoutHelperProgram expects both true and a problem.
INSTANTIATE_TEST_SUITE_P(
    Web, WebEngineStartDecision,
    testing::Values(
        StartCase{"userKeepsTheSandbox", F{1000, {}, {}, true, true}, false, nullptr},
        StartCase{"rootTurnsItOff", F{0, {}, {}, true, true}, true, nullptr},
        StartCase{"rootWithoutNamespacesStillStarts", F{0, {}, {}, true, false}, true, nullptr},
        StartCase{"rootWithTheVariableSetAlready", F{0, "1", {}, true, true}, false, nullptr},
        StartCase{"rootWithTheVariableAtZero", F{0, "0", {}, true, true}, true, nullptr},
        StartCase{"rootWithTheFlagAlready", F{0, {}, "--disable-gpu --no-sandbox", true, true},
                  false, nullptr},
        StartCase{"userWithoutNamespaces", F{1000, {}, {}, true, false}, false, "namespaces"},
        StartCase{"userWithoutNamespacesSandboxOff", F{1000, "1", {}, true, false}, false, nullptr},
        StartCase{"noHelperProgram", F{1000, {}, {}, false, true}, false, "QtWebEngineProcess"},
        StartCase{"rootWithoutHelperProgram", F{0, {}, {}, false, true}, true, "QtWebEngineProcess"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
