// A locked pool of objects of one class, handed out last-returned first.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

// Owns the objects waiting in it and deletes them when it goes; an object handed out belongs to the
// taker until it is returned. The pool never clears an object: whoever returns one has cleared it.
// It keeps every returned object (no upper bound). Thread-safe through its own plain mutex;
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
    std::lock_guard<std::mutex> guard(_lock);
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
    std::lock_guard<std::mutex> guard(_lock);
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
  std::mutex _lock;
};
