// A mutex with priority inheritance. The tick runs on a thread of the
// real-time class; the main loop's thread is an ordinary one. When the tick
// waits for a lock that the main loop holds (the bus, the play state), the
// main loop runs at the tick's priority until it lets go, so that the tick
// waits for the few instructions under the lock, never for the other programs
// the main loop would otherwise queue behind. An unlock hands the lock to the
// thread that waited for it.
#pragma once

#include <pthread.h>

class PiMutex {
public:
    PiMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~PiMutex() { pthread_mutex_destroy(&mutex_); }
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

private:
    pthread_mutex_t mutex_;
};
