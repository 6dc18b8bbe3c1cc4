// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The runtime's operating-system adapter: memory, time, locks, semaphores, events and threads.
// Everything in the engine (and MuPDF's allocator) reaches the platform through these entries.
// All entries may be called from any thread.

#include <engine/runtime/QzTypes.h>

extern "C" {

// ---- Memory ---------------------------------------------------------------------------------
// Sizes are signed 32-bit. A negative size is refused (null) rather than widened into a huge
// request. Callers holding size_t sizes (MuPDF's allocator hooks) must refuse sizes above
// INT32_MAX themselves before calling: truncating them would under-allocate.
void *qz_malloc(int size);
void *qz_realloc(void *block, int size);
void qz_free(void *block);                     // null is ignored
void *smg_qz_malloc(int size);                 // second allocation family, same behaviour
void *smg_qz_malloc_f(int size);
void smg_qz_free(void *block);                 // null is ignored
void *qz_memset(void *dst, int value, int len);                // returns dst
void *qz_memcpy(void *dst, const void *src, int len);          // returns dst
void *qz_memmove(void *dst, const void *src, int len);         // returns dst
int qz_memcmp(const void *a, const void *b, int len);
int qz_getmemcost(void);                                       // always 0

// ---- Time -----------------------------------------------------------------------------------
// Milliseconds since the first call (which returns 0). Counted on the monotonic clock, so
// differences of two counts are elapsed time even when the wall clock is changed.
int64_t qz_GetTickCount(void);
// Sleeps ms milliseconds; returns the platform result (0). A cancellation point.
int qz_Sleep(int ms);

// Local wall-clock time, eight signed 32-bit fields.
typedef struct qz_localtime
{
    int32_t year;         // four digits
    int32_t month;        // 1 to 12
    int32_t dayOfWeek;    // 1 to 7, Sunday = 1
    int32_t day;          // 1 to 31
    int32_t hour;         // 0 to 23
    int32_t minute;
    int32_t second;
    int32_t microsecond;  // 0 to 999999
} qz_localtime;
void qz_GetLocalTime(qz_localtime *t);         // null does nothing

// ---- Locks ----------------------------------------------------------------------------------
// Critical sections and mutexes are non-recursive: entering one already held blocks.
typedef struct qz_lock_s *QZ_CRITICAL_SECTION;
typedef struct qz_lock_s *QZ_MUTEX;

QZ_CRITICAL_SECTION qz_InitializeCriticalSection(void);   // QZ_ERR_MUTEX_NOMEM handle on OOM
int qz_DeleteCriticalSection(QZ_CRITICAL_SECTION cs);
int qz_EnterCriticalSection(QZ_CRITICAL_SECTION cs);
int qz_LeaveCriticalSection(QZ_CRITICAL_SECTION cs);

QZ_MUTEX qz_CreateMutex(void);                             // QZ_ERR_MUTEX_NOMEM handle on OOM
int qz_CloseMutex(QZ_MUTEX m);
int qz_WaitMutex(QZ_MUTEX m, int timeout);   // waits without limit whatever the timeout; 0
int qz_ReleaseMutex(QZ_MUTEX m);             // 0

// ---- Semaphores -----------------------------------------------------------------------------
// Counting semaphores. Owned by the caller until qz_CloseSemaphore.
typedef struct qz_sem_s *QZ_SEMAPHORE;

QZ_SEMAPHORE qz_CreateSemaphore(int initial);              // null for a negative count
// timeout 0 only polls; any other timeout waits without limit. 0 when taken, non-zero when
// a poll found the semaphore unavailable.
int qz_WaitSemaphore(QZ_SEMAPHORE sem, int timeout);
// Signals once; non-zero when a waiting thread was woken.
int qz_ReleaseSemaphore(QZ_SEMAPHORE sem);
void qz_CloseSemaphore(QZ_SEMAPHORE sem);

// ---- Events (inert on this platform) --------------------------------------------------------
typedef void *QZ_EVENT;
QZ_EVENT qz_CreateEvent(int manualReset, int initialState);   // always null
int qz_CloseEvent(QZ_EVENT e);                                 // -1
int qz_SetEvent(QZ_EVENT e);                                   // -1
int qz_ResetEvent(QZ_EVENT e);                                 // -1
int qz_WaitEvent(QZ_EVENT e, int timeout);                     // -1

// ---- Threads --------------------------------------------------------------------------------
typedef struct qz_thread_s *QZ_THREAD;
typedef uintptr_t QZ_THREAD_ID;
typedef void (*qz_thread_proc)(void *arg);

// Starts entry(arg) on a new thread with a 256 KiB stack and returns its handle.
// priorityClass 0 (highest) to 4 (lowest) of the round-robin policy; where the process may not
// use that policy the thread runs with normal scheduling. A class above 4 (or below 0) gives
// QZ_ERR_INVALID_ARG and starts nothing; QZ_ERR_THREAD_NOMEM when the handle cannot be
// allocated; QZ_ERR_THREAD_START when the platform refuses the thread. The name is not used.
// Every handle must end in exactly one of qz_TerminateThread, qz_JoinThread or
// qz_DetachThread, which free it.
QZ_THREAD qz_CreateThread(qz_thread_proc entry, void *arg, int priorityClass, const char *name);
// Cancels the thread (it stops at its next cancellation point, e.g. in qz_Sleep), waits for it
// to end and frees the handle. Never call it on the calling thread's own handle.
int qz_TerminateThread(QZ_THREAD thread);
// Waits for the thread to return from its entry function and frees the handle.
int qz_JoinThread(QZ_THREAD thread);
// Lets the thread run to its end unobserved and frees the handle.
int qz_DetachThread(QZ_THREAD thread);
QZ_THREAD_ID qz_GetCurrentThread(void);
int qz_SuspendThread(QZ_THREAD thread);        // does nothing; 0
int qz_ResumeThread(QZ_THREAD thread);         // does nothing; 0
int qz_GetThreadModel(void);                   // 1

// ---- Debug print ----------------------------------------------------------------------------
// printf-style (the platform's formatter, UTF-8 text) to the system log.
void qz_printk(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // extern "C"
