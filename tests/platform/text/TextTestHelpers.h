// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <iosfwd>

class AttributedString;

namespace texttest {

// A compact, deterministic picture of a string's runs for assertions and failure messages:
// "[ab|bold=true][cd|]" is "ab" in bold followed by "cd" without attributes.
QString describe(const AttributedString &text);

} // namespace texttest

// Let GoogleTest print these values readably in failure messages.
void PrintTo(const AttributedString &text, std::ostream *os);
void PrintTo(const QString &text, std::ostream *os);

// Table rows print as their name, which also keeps test names short in CTest.
#define TEXTTEST_PRINT_AS_NAME(Case)                                                               \
    [[maybe_unused]] inline void PrintTo(const Case &c, std::ostream *os)                          \
    {                                                                                              \
        *os << c.name;                                                                             \
    }
