// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CrashReport.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace CrashReport {
// Under the address sanitizer its own report says more: nothing is installed.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A crash from running out of stack needs a stack of its own to report on.
alignas(16) char g_altStack[64 * 1024];

void write(const char *text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

const char *nameOf(int number)
{
    switch (number) {
    case SIGSEGV: return "SIGSEGV (an invalid memory access)";
    case SIGBUS: return "SIGBUS (a bad memory access)";
    case SIGILL: return "SIGILL (an illegal instruction)";
    case SIGFPE: return "SIGFPE (an arithmetic fault)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "a fatal signal";
    }
}

void report(int number)
{
    write("\nCorvanelle crashed: ");
    write(nameOf(number));
    write("; the stack of the thread that crashed:\n");
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    write("(end of the crash report)\n");
    // Ends by the same signal, as without the report: the exit status and any core are kept.
    std::signal(number, SIG_DFL);
    raise(number);
}

} // namespace

void install()
{
    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void *warm[1];
    backtrace(warm, 1);
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = report;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals)
        sigaction(number, &action, nullptr);
}
#else
void install() {}
#endif

} // namespace CrashReport
