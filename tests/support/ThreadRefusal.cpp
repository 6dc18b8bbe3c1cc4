// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ThreadRefusal.h"

#include "TestSupport.h"

#include <platform/foundation/QtPoolThreads.h>

#include <QDir>
#include <QProcessEnvironment>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <future>
#include <system_error>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::atomic<int> g_allowed{0};

#if defined(__x86_64__) || defined(__aarch64__)
// Answers the thread starts the filter hands over: on while some are allowed, else refused.
void answerThreadStarts(int listener)
{
    for (;;) {
        seccomp_notif request{};
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            if (errno == EINTR || errno == ENOENT) // ENOENT: the asking thread went meanwhile
                continue;
            return;
        }
        seccomp_notif_resp response{};
        response.id = request.id;
        int allowed = g_allowed.load();
        while (allowed > 0 && !g_allowed.compare_exchange_weak(allowed, allowed - 1))
            ;
        if (allowed > 0)
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        else
            response.error = -EAGAIN;
        ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
}
#endif

} // namespace

bool refuseNewThreads(int stillAllowed)
{
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    (void)stillAllowed;
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The flags' low word (both machines are little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    g_allowed = stillAllowed;
    // The thread that answers is started before the filter, which then holds it too (it starts
    // no thread); it lives as long as the process.
    std::promise<int> listenerMade;
    std::thread answering([listener = listenerMade.get_future()]() mutable {
        if (const int fd = listener.get(); fd >= 0)
            answerThreadStarts(fd);
    });
    // Every thread of the process at once: one started earlier starts none either.
    const long fd = ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                              SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_TSYNC_ESRCH |
                                  SECCOMP_FILTER_FLAG_NEW_LISTENER,
                              &program);
    listenerMade.set_value(int(fd));
    if (fd < 0) {
        answering.join();
        return false;
    }
    answering.detach();
    return true;
#endif
}

std::string refuseThreadsForTest(int stillAllowed)
{
    // Qt's pool for image work got its threads as the program started, as the application's
    // does; a test may have let them go since (that pool's waitForDone ends them).
    QtPoolThreads::start();
    if (!refuseNewThreads(stillAllowed))
        return "no filter refusing threads can be installed here";
    if (stillAllowed > 0)
        return {}; // a thread started to look would use up one of those allowed
    try {
        std::thread([] {}).join();
        return "threads start in spite of the filter";
    } catch (const std::system_error &) {
    }
    return {};
}

void allowNewThreads(int count)
{
    int allowed = g_allowed.load();
    while (!g_allowed.compare_exchange_weak(allowed, allowed > kEveryThread - count ? kEveryThread : allowed + count))
        ;
}

namespace {
const char *const kRefusingChild = "CORVANELLE_REFUSED_THREADS_CHILD";
} // namespace

bool inThreadRefusingChild()
{
    return qEnvironmentVariableIsSet(kRefusingChild);
}

TestProgramRun runWithThreadsRefused(const QProcessEnvironment &extra, int alarmSeconds)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        QString::fromStdString(std::string(test->test_suite_name()) + '.' + test->name());
    QProcessEnvironment env = extra;
    env.insert(QString::fromLatin1(kRefusingChild), QString::number(alarmSeconds));
    return runTestProgram(name, env,
                          QDir(homePath()).filePath(QStringLiteral("refused-threads.log")),
                          (alarmSeconds + 30) * 1000);
}

void armThreadRefusingChildAlarm()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(kRefusingChild, &ok);
    ::alarm(unsigned(ok && seconds > 0 ? seconds : 60));
}

} // namespace testsupport
