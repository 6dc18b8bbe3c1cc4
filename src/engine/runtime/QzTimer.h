// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Process-wide services of the runtime: periodic timers on one background thread, a leveled
// log with a caller-supplied sink, memory statistics counters, and inert configuration entries.

#include <engine/runtime/QzOs.h>

extern "C" {

// ---- Timers ---------------------------------------------------------------------------------
// Eight slots. Callbacks run on the timer thread, every interval ms at a 50 ms resolution;
// a callback may still run once after qz_KillTimer returns if its scan had already begun.
typedef void (*qz_timer_proc)(void *userData);

// Creates the table lock (when there is none) and clears the slots. Call before the first timer,
// and again after qz_TerminateTimerThread.
void qz_InitTimerThread(void);
// Registers callback in the first free slot and starts the timer thread if it is not running.
// Returns the timer thread handle; null when the callback is already registered. A full table
// registers nothing and still returns the handle.
QZ_THREAD qz_CreateTimer(int intervalMs, qz_timer_proc callback, void *userData);
// Clears the slot of callback; an unknown callback changes nothing. Returns 0.
int qz_KillTimer(qz_timer_proc callback);
// Stops the timer thread, waits for it and drops the table lock. Slots keep their contents.
// Never call it from a timer callback.
void qz_TerminateTimerThread(void);

// ---- Log ------------------------------------------------------------------------------------
// Modules 0 to 31; a message passes when its level is at most the module's threshold (all 0 at
// start). Lines longer than 8191 bytes are cut. Log from one thread at a time.
typedef void (*qz_log_sink)(const char *line);
void qz_log_setlevel(int module, int level);
void qz_log_enable(void);
void qz_log_setcallback(qz_log_sink sink);   // null removes the sink
// Formats with the runtime's narrow engine; a null format resends the previous line.
void qz_log_log(int module, int level, const char *format, ...);

// ---- Memory statistics ----------------------------------------------------------------------
// Categories 0 to 31; -1 names the totals in the getters. Not locked: concurrent calls can
// lose updates.
void qz_ms_add(int category, int bytes);
void qz_ms_remove(int category, int bytes);
int qz_ms_getmaxsize(int category);
int qz_ms_getcursize(int category);

// ---- Inert configuration --------------------------------------------------------------------
void qz_SwapBytes2(void *data, int count);
void qz_SwapBytes4(void *data, int count);
void qz_SwapBytesn(void *data, int count, int width);
void qz_SwapBytesStepn(void *data, int count, int width, int step);
void Enable_SaveLog(int flag);
int GetMemLevel(void);   // 2
void qz_setSdDir(const char *dir);

} // extern "C"
