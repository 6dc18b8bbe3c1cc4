// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// On a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes one line naming it and
// the stack of the thread that received it to standard error, then ends the process by the same
// signal, so a crash seen only in a terminal or a test log says where it happened. Frames of the
// program itself read "corvanelle(+0xoffset)": `addr2line -f -C -e corvanelle 0xoffset` names
// them. Uses only async-signal-safe calls once installed.
namespace CrashReport {

void install();

} // namespace CrashReport
