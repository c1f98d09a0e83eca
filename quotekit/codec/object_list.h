// A locked pool of objects of one class, handed out last-returned first.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// The lock of a pool: a plain, non-recursive lock held for one push or pop of a list (or a short batch of
// them). A message and its body take and return objects under it four times per decoded answer, and the
// system mutex there cost some 7% of reading a snapshot; this lock takes one atomic exchange and gives
// back with a plain release store. A taker that finds it held spins briefly, then yields its time slice
// until the holder is done.
class PoolLock {
 public:
  void lock() {
    if (!held_.exchange(true, std::memory_order_acquire)) [[likely]] return;
    lockContended();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  void lockContended() {
    for (int spins = 0;; ++spins) {
      if (!held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire)) return;
      if (spins >= 64) std::this_thread::yield();
    }
  }

  std::atomic<bool> held_{false};
};

// Owns the objects waiting in it and deletes them when it goes; an object handed out belongs to the
// taker until it is returned. The pool never clears an object: whoever returns one has cleared it.
// It keeps every returned object (no upper bound). Thread-safe through its own PoolLock;
// newObjectNoLock and freeObjectNoLock are for a caller that holds it through lockList. The pool takes
// no other lock while it holds its own.
template <class T>
class MyObjectList {
 public:
  explicit MyObjectList(int32_t size = 32) : _nodePoolSize(size) { _nodesPool.reserve(size > 0 ? size : 0); }
  MyObjectList(const MyObjectList&) = delete;
  MyObjectList& operator=(const MyObjectList&) = delete;
  ~MyObjectList() {
    for (T* node : _nodesPool) delete node;
  }

  // An object, made with T's plain constructor when none waits; null only when none can be made.
  T* newObject() {
    std::lock_guard<PoolLock> guard(_lock);
    return newObjectNoLock();
  }
  T* newObjectNoLock() {
    ++_iGetTimes;
    if (!_nodesPool.empty()) {
      T* node = _nodesPool.back();
      _nodesPool.pop_back();
      --_iNodesInPool;
      return node;
    }
    T* node = new (std::nothrow) T();
    if (node) ++_iAllocedNodes;
    return node;
  }

  void freeObject(T* object) {
    std::lock_guard<PoolLock> guard(_lock);
    freeObjectNoLock(object);
  }
  void freeObjectNoLock(T* object) {
    if (!object) return;
    ++_iReleaseTimes;
    _nodesPool.push_back(object);
    ++_iNodesInPool;
    if (_iNodesInPool > _nodePoolSize) ++_nodePoolSize;
  }

  void lockList() { _lock.lock(); }
  void unLockList() { _lock.unlock(); }

  // Counters, for diagnostics and tests; read them while no other thread uses the pool.
  int32_t getTimes() const { return _iGetTimes; }
  int32_t allocedNodes() const { return _iAllocedNodes; }
  int32_t releaseTimes() const { return _iReleaseTimes; }
  int32_t nodesInPool() const { return _iNodesInPool; }
  int32_t nodePoolSize() const { return _nodePoolSize; }

 private:
  std::vector<T*> _nodesPool;
  int32_t _nodePoolSize;
  int32_t _iNodesInPool = 0;
  int32_t _iAllocedNodes = 0;
  int32_t _iGetTimes = 0;
  int32_t _iReleaseTimes = 0;
  PoolLock _lock;
};
