// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/QzOs.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <syslog.h>
#include <unistd.h>

// ---- Memory -------------------------------------------------------------------------------------

extern "C" void *qz_malloc(int size)
{
    if (size < 0)
        return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

extern "C" void *qz_realloc(void *block, int size)
{
    if (size < 0)
        return nullptr;
    return std::realloc(block, static_cast<size_t>(size));
}

extern "C" void qz_free(void *block)
{
    if (block)
        std::free(block);
}

extern "C" void *smg_qz_malloc(int size)
{
    return qz_malloc(size);
}

extern "C" void *smg_qz_malloc_f(int size)
{
    return qz_malloc(size);
}

extern "C" void smg_qz_free(void *block)
{
    qz_free(block);
}

extern "C" void *qz_memset(void *dst, int value, int len)
{
    if (len > 0)
        std::memset(dst, value, static_cast<size_t>(len));
    return dst;
}

extern "C" void *qz_memcpy(void *dst, const void *src, int len)
{
    if (len > 0)
        std::memcpy(dst, src, static_cast<size_t>(len));
    return dst;
}

extern "C" void *qz_memmove(void *dst, const void *src, int len)
{
    if (len > 0)
        std::memmove(dst, src, static_cast<size_t>(len));
    return dst;
}

extern "C" int qz_memcmp(const void *a, const void *b, int len)
{
    if (len <= 0)
        return 0;
    return std::memcmp(a, b, static_cast<size_t>(len));
}

extern "C" int qz_getmemcost(void)
{
    return 0;
}

// ---- Time ---------------------------------------------------------------------------------------

namespace {

int64_t monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

extern "C" int64_t qz_GetTickCount(void)
{
    // The base is taken once, thread-safely, by the first call; the monotonic clock keeps the
    // counts usable as elapsed time when the wall clock is changed.
    static const int64_t base = monotonicMicroseconds();
    return (monotonicMicroseconds() - base) / 1000;
}

extern "C" int qz_Sleep(int ms)
{
    if (ms <= 0)
        return usleep(0);
    // usleep refuses a second or more on some systems; nanosleep has no such limit and is a
    // cancellation point as well.
    timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0) {
        if (errno != EINTR)
            return -1;
        req = rem;
    }
    return 0;
}

extern "C" void qz_GetLocalTime(qz_localtime *t)
{
    if (!t)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    time_t secs = now.tv_sec;
    localtime_r(&secs, &local);
    t->year = local.tm_year + 1900;
    t->month = local.tm_mon + 1;
    t->dayOfWeek = local.tm_wday + 1;
    t->day = local.tm_mday;
    t->hour = local.tm_hour;
    t->minute = local.tm_min;
    t->second = local.tm_sec;
    t->microsecond = static_cast<int32_t>(now.tv_nsec / 1000);
}

// ---- Locks --------------------------------------------------------------------------------------

struct qz_lock_s
{
    pthread_mutex_t mutex;
};

namespace {

qz_lock_s *newLock()
{
    auto *lock = static_cast<qz_lock_s *>(std::malloc(sizeof(qz_lock_s)));
    if (!lock)
        return qz_ErrorHandle<qz_lock_s *>(QZ_ERR_MUTEX_NOMEM);
    pthread_mutex_init(&lock->mutex, nullptr);
    return lock;
}

int deleteLock(qz_lock_s *lock)
{
    if (!lock || qz_IsErrorHandle(lock))
        return QZ_ERR_INVALID_ARG;
    const int rc = pthread_mutex_destroy(&lock->mutex);
    std::free(lock);
    return rc;
}

} // namespace

extern "C" QZ_CRITICAL_SECTION qz_InitializeCriticalSection(void)
{
    return newLock();
}

extern "C" int qz_DeleteCriticalSection(QZ_CRITICAL_SECTION cs)
{
    return deleteLock(cs);
}

extern "C" int qz_EnterCriticalSection(QZ_CRITICAL_SECTION cs)
{
    return pthread_mutex_lock(&cs->mutex);
}

extern "C" int qz_LeaveCriticalSection(QZ_CRITICAL_SECTION cs)
{
    return pthread_mutex_unlock(&cs->mutex);
}

extern "C" QZ_MUTEX qz_CreateMutex(void)
{
    return newLock();
}

extern "C" int qz_CloseMutex(QZ_MUTEX m)
{
    return deleteLock(m);
}

extern "C" int qz_WaitMutex(QZ_MUTEX m, int)
{
    pthread_mutex_lock(&m->mutex);
    return 0;
}

extern "C" int qz_ReleaseMutex(QZ_MUTEX m)
{
    pthread_mutex_unlock(&m->mutex);
    return 0;
}

// ---- Semaphores ---------------------------------------------------------------------------------

struct qz_sem_s
{
    std::mutex mutex;
    std::condition_variable wake;
    long count = 0;
    long waiters = 0;
};

extern "C" QZ_SEMAPHORE qz_CreateSemaphore(int initial)
{
    if (initial < 0)
        return nullptr;
    auto *sem = new (std::nothrow) qz_sem_s;
    if (sem)
        sem->count = initial;
    return sem;
}

extern "C" int qz_WaitSemaphore(QZ_SEMAPHORE sem, int timeout)
{
    if (!sem)
        return -1;
    std::unique_lock<std::mutex> hold(sem->mutex);
    if (timeout == 0) {
        if (sem->count <= 0)
            return 1;
        --sem->count;
        return 0;
    }
    ++sem->waiters;
    sem->wake.wait(hold, [sem] { return sem->count > 0; });
    --sem->waiters;
    --sem->count;
    return 0;
}

extern "C" int qz_ReleaseSemaphore(QZ_SEMAPHORE sem)
{
    if (!sem)
        return 0;
    std::lock_guard<std::mutex> hold(sem->mutex);
    ++sem->count;
    if (sem->waiters > 0) {
        sem->wake.notify_one();
        return 1;
    }
    return 0;
}

extern "C" void qz_CloseSemaphore(QZ_SEMAPHORE sem)
{
    delete sem;
}

// ---- Events -------------------------------------------------------------------------------------

extern "C" QZ_EVENT qz_CreateEvent(int, int)
{
    return nullptr;
}

extern "C" int qz_CloseEvent(QZ_EVENT)
{
    return -1;
}

extern "C" int qz_SetEvent(QZ_EVENT)
{
    return -1;
}

extern "C" int qz_ResetEvent(QZ_EVENT)
{
    return -1;
}

extern "C" int qz_WaitEvent(QZ_EVENT, int)
{
    return -1;
}

// ---- Threads ------------------------------------------------------------------------------------

struct qz_thread_s
{
    pthread_t thread;
};

namespace {

struct StartRecord
{
    qz_thread_proc entry;
    void *arg;
};

constexpr size_t kThreadStack = 262144;

// Not noexcept: a cancelled thread unwinds through this frame, which frees the start record.
void *threadMain(void *p)
{
    std::unique_ptr<StartRecord> record(static_cast<StartRecord *>(p));
    record->entry(record->arg);
    return nullptr;
}

int priorityFor(int priorityClass)
{
    const int hi = sched_get_priority_max(SCHED_RR);
    const int lo = sched_get_priority_min(SCHED_RR);
    switch (priorityClass) {
    case 0:
        return hi;
    case 1:
        return (3 * hi + lo) / 4;
    case 2:
        return (hi + lo) / 2;
    case 3:
        return (hi + 3 * lo) / 4;
    default:
        return lo;
    }
}

int startThread(pthread_t *thread, StartRecord *record, int priorityClass, bool explicitSched)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Joinable: qz_TerminateThread and qz_JoinThread wait for the thread to end.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    pthread_attr_setstacksize(&attr, kThreadStack);
    if (explicitSched) {
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        sched_param param{};
        param.sched_priority = priorityFor(priorityClass);
        pthread_attr_setschedparam(&attr, &param);
    }
    const int rc = pthread_create(thread, &attr, threadMain, record);
    pthread_attr_destroy(&attr);
    return rc;
}

} // namespace

extern "C" QZ_THREAD qz_CreateThread(qz_thread_proc entry, void *arg, int priorityClass,
                                     const char *)
{
    if (priorityClass < 0 || priorityClass > 4 || !entry)
        return qz_ErrorHandle<QZ_THREAD>(QZ_ERR_INVALID_ARG);
    auto *handle = static_cast<qz_thread_s *>(std::malloc(sizeof(qz_thread_s)));
    if (!handle)
        return qz_ErrorHandle<QZ_THREAD>(QZ_ERR_THREAD_NOMEM);
    auto *record = new (std::nothrow) StartRecord{entry, arg};
    if (!record) {
        std::free(handle);
        return qz_ErrorHandle<QZ_THREAD>(QZ_ERR_THREAD_NOMEM);
    }
    // Round-robin real-time scheduling needs a privilege ordinary desktop processes lack; the
    // thread then runs with normal scheduling rather than not at all.
    int rc = startThread(&handle->thread, record, priorityClass, true);
    if (rc == EPERM || rc == EINVAL || rc == ENOTSUP)
        rc = startThread(&handle->thread, record, priorityClass, false);
    if (rc != 0) {
        delete record;
        std::free(handle);
        return qz_ErrorHandle<QZ_THREAD>(QZ_ERR_THREAD_START);
    }
    return handle;
}

extern "C" int qz_TerminateThread(QZ_THREAD thread)
{
    if (!thread || qz_IsErrorHandle(thread))
        return QZ_ERR_INVALID_ARG;
    pthread_cancel(thread->thread);
    const int rc = pthread_join(thread->thread, nullptr);
    std::free(thread);
    return rc;
}

extern "C" int qz_JoinThread(QZ_THREAD thread)
{
    if (!thread || qz_IsErrorHandle(thread))
        return QZ_ERR_INVALID_ARG;
    const int rc = pthread_join(thread->thread, nullptr);
    std::free(thread);
    return rc;
}

extern "C" int qz_DetachThread(QZ_THREAD thread)
{
    if (!thread || qz_IsErrorHandle(thread))
        return QZ_ERR_INVALID_ARG;
    const int rc = pthread_detach(thread->thread);
    std::free(thread);
    return rc;
}

extern "C" QZ_THREAD_ID qz_GetCurrentThread(void)
{
    return static_cast<QZ_THREAD_ID>(pthread_self());
}

extern "C" int qz_SuspendThread(QZ_THREAD)
{
    return 0;
}

extern "C" int qz_ResumeThread(QZ_THREAD)
{
    return 0;
}

extern "C" int qz_GetThreadModel(void)
{
    return 1;
}

// ---- Debug print --------------------------------------------------------------------------------

extern "C" void qz_printk(const char *format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed >= 0) {
        std::string line(static_cast<size_t>(needed) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<size_t>(needed));
        syslog(LOG_DEBUG, "%s", line.c_str());
    }
    va_end(again);
}
