// The engine's lock: one POSIX mutex behind a small interface, and a scoped lock over it.
#pragma once

#include <pthread.h>

namespace ZephCloud {

class IMutex {
 public:
  virtual ~IMutex() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Default attributes: not recursive. Created with the object, destroyed with it.
class Mutex final : public IMutex {
 public:
  Mutex() { pthread_mutex_init(&mutex_, nullptr); }
  ~Mutex() override { pthread_mutex_destroy(&mutex_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock() override { pthread_mutex_lock(&mutex_); }
  void Unlock() override { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

class ScopedLock {
 public:
  explicit ScopedLock(IMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~ScopedLock() { mutex_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  IMutex& mutex_;
};

}  // namespace ZephCloud
