#pragma once
/* Portability runtime of the event-integration client: detached threads, recursive locks,
 * conditions with timed waits, sleeps and timers. Every timed wait reads the process clock
 * of the platform layer, so that tests can run the library's pauses in virtual time. */
#include <stddef.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Lock Lock;
typedef struct Condition Condition;
typedef struct ConditionEx ConditionEx;

typedef struct ed_timer {
  int mark; /* ED_TIMER_MARK while the timer is set */
  long seconds;
  long milliseconds;
  Condition *condition;
} ed_timer;

/* The client-threads-enabled flag, set by handle creation and configuration reading: only
 * then does ed_sleep sleep. */
void YRN_threads_enable(int enabled);
int YRN_threads_enabled(void);

int threadInit(void);
int runtimeThreadInit(void);
int runAsThread(void);
/* Starts a detached thread running function(argument); 0, or -1 when it cannot be made. */
int runThread(void *(*function)(void *), void *argument);
int getThreadCount(void);
unsigned long getThreadID(void);

Lock *createLock(const char *name);
int takeLock(Lock *lock);
int releaseLock(Lock *lock);
int takeLockEx(Lock *lock, int trace);
int releaseLockEx(Lock *lock, int trace);
/* 0 when the lock was taken. */
int tryLock(Lock *lock);
int destroyLock(Lock *lock);

Condition *createCondition(void);
int waitOnCondition(Condition *condition);
/* 0 when signalled, ETIMEDOUT when the time passed first. */
int waitCondition(Condition *condition, long seconds, long microseconds);
int signalCondition(Condition *condition);
int destroyCondition(Condition *condition);

ConditionEx *createConditionEx(void);
int signalConditionEx(ConditionEx *condition);
/* 0 when signalled within the seconds (checked every 100 ms), -1 otherwise. */
int waitConditionEx(ConditionEx *condition, int seconds);
int destroyConditionEx(ConditionEx *condition);

int doSleepMs(long microseconds);
int doSleep(long seconds);
int ed_sleep(long seconds, long milliseconds);

ed_timer *ed_timer_new(long seconds, long milliseconds);
int ed_timer_create(ed_timer *timer);
int ed_timer_set(ed_timer *timer, long seconds, long milliseconds);
int ed_timer_destroy(ed_timer *timer);
int ed_timer_wait(ed_timer *timer);
int ed_sleep22(long seconds, long milliseconds);

/* The process clock's time of day. */
int getCurrentTime(struct timeval *now);
/* The deadline `seconds` and `microseconds` from now. */
int makeAbsoluteFromRelative(long seconds, long microseconds, struct timespec *deadline);

#ifdef __cplusplus
}
#endif
