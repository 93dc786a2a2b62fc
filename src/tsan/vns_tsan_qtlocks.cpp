// Only in a ThreadSanitizer tree. Qt's locks live in libQt5Core, which is not
// built with the sanitizer: QMutex takes and leaves its lock in atomics and
// futex calls that the sanitizer never sees, so every field our code guards
// with a QMutex would show as a race between the threads that share it; the
// same holds for its wait conditions, semaphores, the start and end of a
// QtConcurrent task and a wait for a QThread's end. The tree links every
// target with --wrap for the calls below; each wrapper calls Qt's own
// function and tells the sanitizer what it did, so our locking is checked
// like a pthread mutex is. Qt's calls to its own locks (inside the library)
// stay as they are.

#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QEvent>
#include <QFutureWatcher>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QThreadStorage>
#include <QThreadPool>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

// A wrapper takes the place of a member function, also where our code takes
// its address (connect(..., &QObject::deleteLater)). A pointer to a member
// function marks a virtual one by the lowest bit of that address, and the
// tree's -O1 packs plain functions on any byte: at an odd address the slot
// was called as a virtual function through the object's table, and crashed.
// Each wrapper is aligned as the compiler aligns member functions.
#define VNS_WRAP extern "C" __attribute__((visibility("default"), aligned(16)))

extern "C" {
void __real__ZN6QMutex4lockEv(QMutex* mutex);
void __real__ZN6QMutex6unlockEv(QMutex* mutex);
bool __real__ZN6QMutex7tryLockEi(QMutex* mutex, int timeout);
bool __real__ZN14QWaitCondition4waitEP6QMutexm(QWaitCondition* condition, QMutex* mutex, unsigned long time);
bool __real__ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(QWaitCondition* condition, QMutex* mutex,
                                                              QDeadlineTimer deadline);
void __real__ZN14QReadWriteLock11lockForReadEv(QReadWriteLock* lock);
void __real__ZN14QReadWriteLock12lockForWriteEv(QReadWriteLock* lock);
bool __real__ZN14QReadWriteLock14tryLockForReadEv(QReadWriteLock* lock);
bool __real__ZN14QReadWriteLock14tryLockForReadEi(QReadWriteLock* lock, int timeout);
bool __real__ZN14QReadWriteLock15tryLockForWriteEv(QReadWriteLock* lock);
bool __real__ZN14QReadWriteLock15tryLockForWriteEi(QReadWriteLock* lock, int timeout);
void __real__ZN14QReadWriteLock6unlockEv(QReadWriteLock* lock);
void __real__ZN10QSemaphore7acquireEi(QSemaphore* semaphore, int n);
bool __real__ZN10QSemaphore10tryAcquireEi(QSemaphore* semaphore, int n);
bool __real__ZN10QSemaphore10tryAcquireEii(QSemaphore* semaphore, int n, int timeout);
void __real__ZN10QSemaphore7releaseEi(QSemaphore* semaphore, int n);
void __real__ZN20QFutureInterfaceBase13reportStartedEv(QFutureInterfaceBase* future);
bool __real__ZNK20QFutureInterfaceBase10isCanceledEv(const QFutureInterfaceBase* future);
void __real__ZN20QFutureInterfaceBase14reportFinishedEv(QFutureInterfaceBase* future);
void __real__ZN20QFutureInterfaceBase15waitForFinishedEv(QFutureInterfaceBase* future);
void __real__ZN18QFutureWatcherBase15waitForFinishedEv(QFutureWatcherBase* watcher);
void __real__ZN7QThread5startENS_8PriorityE(QThread* thread, QThread::Priority priority);
bool __real__ZN7QThread4waitE14QDeadlineTimer(QThread* thread, QDeadlineTimer deadline);
bool __real__ZN7QThread4waitEm(QThread* thread, unsigned long time);
void __real__ZN11QMetaObject8activateEP7QObjectPKS_iPPv(QObject* sender, const QMetaObject* meta, int index,
                                                       void** args);
void __real__ZN11QMetaObject8activateEP7QObjectiPPv(QObject* sender, int index, void** args);
void __real__ZN11QMetaObject8activateEP7QObjectiiPPv(QObject* sender, int offset, int index, void** args);
bool __real__ZN7QObject5eventEP6QEvent(QObject* object, QEvent* event);
void __real__ZN7QObject11deleteLaterEv(QObject* object);
QMetaObject::Connection __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
  const QObject* sender, void** signal, const QObject* receiver, void** slot, QtPrivate::QSlotObjectBase* slotObject,
  Qt::ConnectionType type, const int* types, const QMetaObject* senderMeta);
QMetaObject::Connection __real__ZN7QObject7connectEPKS_PKcS1_S3_N2Qt14ConnectionTypeE(const QObject* sender,
                                                                                      const char* signal,
                                                                                      const QObject* receiver,
                                                                                      const char* method,
                                                                                      Qt::ConnectionType type);
bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
  QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);
bool __real__ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_(
  QObject* object, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret, QGenericArgument a0,
  QGenericArgument a1, QGenericArgument a2, QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
  QGenericArgument a6, QGenericArgument a7, QGenericArgument a8, QGenericArgument a9);
// A function passed by value arrives as the address of the caller's copy.
void __real__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()>* function,
                                                      int priority);
}

namespace {

void locked(void* lock, unsigned flags)
{
  __tsan_mutex_post_lock(lock, flags, 0);
}

void lockTried(void* lock, unsigned flags, bool taken)
{
  __tsan_mutex_post_lock(lock, flags | __tsan_mutex_try_lock | (taken ? 0 : __tsan_mutex_try_lock_failed), 0);
}

// A read-write lock's unlock does not say which kind it leaves: each thread
// keeps the kinds it holds.
thread_local std::vector<std::pair<const void*, bool>> t_readWriteHeld;

void heldReadWrite(const void* lock, bool forRead)
{
  t_readWriteHeld.emplace_back(lock, forRead);
}

bool leaveReadWrite(const void* lock)
{
  auto it = std::find_if(t_readWriteHeld.rbegin(), t_readWriteHeld.rend(),
                         [lock](const std::pair<const void*, bool>& held) { return held.first == lock; });
  if (it == t_readWriteHeld.rend())
    return false;
  const bool forRead = it->second;
  t_readWriteHeld.erase(std::next(it).base());
  return forRead;
}

} // namespace

VNS_WRAP void __wrap__ZN6QMutex4lockEv(QMutex* mutex)
{
  __tsan_mutex_pre_lock(mutex, 0);
  __real__ZN6QMutex4lockEv(mutex);
  locked(mutex, 0);
}

VNS_WRAP bool __wrap__ZN6QMutex7tryLockEi(QMutex* mutex, int timeout)
{
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  const bool taken = __real__ZN6QMutex7tryLockEi(mutex, timeout);
  lockTried(mutex, 0, taken);
  return taken;
}

VNS_WRAP void __wrap__ZN6QMutex6unlockEv(QMutex* mutex)
{
  __tsan_mutex_pre_unlock(mutex, 0);
  __real__ZN6QMutex6unlockEv(mutex);
  __tsan_mutex_post_unlock(mutex, 0);
}

// A wait leaves the mutex and takes it again before it returns.
VNS_WRAP bool __wrap__ZN14QWaitCondition4waitEP6QMutexm(QWaitCondition* condition, QMutex* mutex,
                                                         unsigned long time)
{
  __tsan_mutex_pre_unlock(mutex, 0);
  __tsan_mutex_post_unlock(mutex, 0);
  const bool woken = __real__ZN14QWaitCondition4waitEP6QMutexm(condition, mutex, time);
  __tsan_mutex_pre_lock(mutex, 0);
  locked(mutex, 0);
  return woken;
}

VNS_WRAP bool __wrap__ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(QWaitCondition* condition, QMutex* mutex,
                                                                         QDeadlineTimer deadline)
{
  __tsan_mutex_pre_unlock(mutex, 0);
  __tsan_mutex_post_unlock(mutex, 0);
  const bool woken = __real__ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(condition, mutex, deadline);
  __tsan_mutex_pre_lock(mutex, 0);
  locked(mutex, 0);
  return woken;
}

VNS_WRAP void __wrap__ZN14QReadWriteLock11lockForReadEv(QReadWriteLock* lock)
{
  __tsan_mutex_pre_lock(lock, __tsan_mutex_read_lock);
  __real__ZN14QReadWriteLock11lockForReadEv(lock);
  locked(lock, __tsan_mutex_read_lock);
  heldReadWrite(lock, true);
}

VNS_WRAP void __wrap__ZN14QReadWriteLock12lockForWriteEv(QReadWriteLock* lock)
{
  __tsan_mutex_pre_lock(lock, 0);
  __real__ZN14QReadWriteLock12lockForWriteEv(lock);
  locked(lock, 0);
  heldReadWrite(lock, false);
}

VNS_WRAP bool __wrap__ZN14QReadWriteLock14tryLockForReadEv(QReadWriteLock* lock)
{
  __tsan_mutex_pre_lock(lock, __tsan_mutex_try_read_lock);
  const bool taken = __real__ZN14QReadWriteLock14tryLockForReadEv(lock);
  lockTried(lock, __tsan_mutex_read_lock, taken);
  if (taken)
    heldReadWrite(lock, true);
  return taken;
}

VNS_WRAP bool __wrap__ZN14QReadWriteLock14tryLockForReadEi(QReadWriteLock* lock, int timeout)
{
  __tsan_mutex_pre_lock(lock, __tsan_mutex_try_read_lock);
  const bool taken = __real__ZN14QReadWriteLock14tryLockForReadEi(lock, timeout);
  lockTried(lock, __tsan_mutex_read_lock, taken);
  if (taken)
    heldReadWrite(lock, true);
  return taken;
}

VNS_WRAP bool __wrap__ZN14QReadWriteLock15tryLockForWriteEv(QReadWriteLock* lock)
{
  __tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock);
  const bool taken = __real__ZN14QReadWriteLock15tryLockForWriteEv(lock);
  lockTried(lock, 0, taken);
  if (taken)
    heldReadWrite(lock, false);
  return taken;
}

VNS_WRAP bool __wrap__ZN14QReadWriteLock15tryLockForWriteEi(QReadWriteLock* lock, int timeout)
{
  __tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock);
  const bool taken = __real__ZN14QReadWriteLock15tryLockForWriteEi(lock, timeout);
  lockTried(lock, 0, taken);
  if (taken)
    heldReadWrite(lock, false);
  return taken;
}

VNS_WRAP void __wrap__ZN14QReadWriteLock6unlockEv(QReadWriteLock* lock)
{
  const unsigned flags = leaveReadWrite(lock) ? __tsan_mutex_read_lock : 0;
  __tsan_mutex_pre_unlock(lock, flags);
  __real__ZN14QReadWriteLock6unlockEv(lock);
  __tsan_mutex_post_unlock(lock, flags);
}

// A semaphore orders what its releaser did before what its acquirer does
// after.
VNS_WRAP void __wrap__ZN10QSemaphore7releaseEi(QSemaphore* semaphore, int n)
{
  __tsan_release(semaphore);
  __real__ZN10QSemaphore7releaseEi(semaphore, n);
}

VNS_WRAP void __wrap__ZN10QSemaphore7acquireEi(QSemaphore* semaphore, int n)
{
  __real__ZN10QSemaphore7acquireEi(semaphore, n);
  __tsan_acquire(semaphore);
}

VNS_WRAP bool __wrap__ZN10QSemaphore10tryAcquireEi(QSemaphore* semaphore, int n)
{
  const bool taken = __real__ZN10QSemaphore10tryAcquireEi(semaphore, n);
  if (taken)
    __tsan_acquire(semaphore);
  return taken;
}

VNS_WRAP bool __wrap__ZN10QSemaphore10tryAcquireEii(QSemaphore* semaphore, int n, int timeout)
{
  const bool taken = __real__ZN10QSemaphore10tryAcquireEii(semaphore, n, timeout);
  if (taken)
    __tsan_acquire(semaphore);
  return taken;
}


// A future's state is shared by every copy of its interface (the task's own,
// the one in a QFuture or a watcher): the one private pointer after the
// virtual table. Start, cancel checks, finish and waits go through Qt's
// locks inside the library.
namespace {

void* stateOf(const QFutureInterfaceBase* future)
{
  return *reinterpret_cast<void* const*>(reinterpret_cast<const char*>(future) + sizeof(void*));
}

// A watcher keeps its future right after the base, and a future is its
// interface.
static_assert(sizeof(QFutureWatcher<void>) == sizeof(QFutureWatcherBase) + sizeof(QFuture<void>),
              "a watcher's future follows its base");
static_assert(sizeof(QFuture<void>) == sizeof(QFutureInterfaceBase), "a future is its interface");

const QFutureInterfaceBase* watchedBy(const QFutureWatcherBase* watcher)
{
  return reinterpret_cast<const QFutureInterfaceBase*>(reinterpret_cast<const char*>(watcher) +
                                                       sizeof(QFutureWatcherBase));
}

} // namespace

// QtConcurrent::run reports its task started and then hands it to the thread
// pool; the task's run asks first whether it was cancelled. So what the
// starter did before the start is ordered before the task.
VNS_WRAP void __wrap__ZN20QFutureInterfaceBase13reportStartedEv(QFutureInterfaceBase* future)
{
  // The task's own interface: the task reads nothing of it before the
  // acquire below.
  __tsan_release(future);
  __real__ZN20QFutureInterfaceBase13reportStartedEv(future);
}

VNS_WRAP bool __wrap__ZNK20QFutureInterfaceBase10isCanceledEv(const QFutureInterfaceBase* future)
{
  const bool canceled = __real__ZNK20QFutureInterfaceBase10isCanceledEv(future);
  __tsan_acquire(const_cast<QFutureInterfaceBase*>(future));
  return canceled;
}

// What the task did is ordered before a wait for its end returns.
VNS_WRAP void __wrap__ZN20QFutureInterfaceBase14reportFinishedEv(QFutureInterfaceBase* future)
{
  __tsan_release(stateOf(future));
  __real__ZN20QFutureInterfaceBase14reportFinishedEv(future);
}

VNS_WRAP void __wrap__ZN20QFutureInterfaceBase15waitForFinishedEv(QFutureInterfaceBase* future)
{
  __real__ZN20QFutureInterfaceBase15waitForFinishedEv(future);
  __tsan_acquire(stateOf(future));
}

VNS_WRAP void __wrap__ZN18QFutureWatcherBase15waitForFinishedEv(QFutureWatcherBase* watcher)
{
  __real__ZN18QFutureWatcherBase15waitForFinishedEv(watcher);
  __tsan_acquire(stateOf(watchedBy(watcher)));
}

// A QThread's end and a wait for it meet inside Qt: a wait that finds the
// thread already ended returns on a flag read under Qt's own lock, with no
// call the sanitizer sees, so what the thread did last (the deletion of its
// workers, through deleteLater on finished) would seem to race with what the
// waiter does next. Each thread started through start() keeps a marker in
// its thread-local storage, which Qt deletes as the thread ends: after the
// thread's deferred deletions and before a wait can see it ended.
namespace {

struct ThreadEnd
{
  QThread* thread;
  ~ThreadEnd() { __tsan_release(thread); }
};

QThreadStorage<ThreadEnd*>& threadEnds()
{
  static QThreadStorage<ThreadEnd*> ends;
  return ends;
}

} // namespace

// QThreadPool::start hands a function to a pool thread through the pool's
// queue, under the pool's lock inside Qt: every start is ordered before the
// functions that pool threads take up after it. One token stands for that
// lock (a fixed address: the pool thread reads nothing to find it).
namespace {
char g_poolQueue;
}

VNS_WRAP void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()>* function,
                                                                int priority)
{
  std::function<void()> started = [run = std::move(*function)] {
    __tsan_acquire(&g_poolQueue);
    run();
  };
  __tsan_release(&g_poolQueue);
  __real__ZN11QThreadPool5startESt8functionIFvvEEi(pool, &started, priority);
}

// A signal connected across threads reaches its receiver as an event that
// Qt queues and hands over inside the library. A signal our code emits
// releases its sender; the receiver's event handling (QObject::event, which
// our classes reach through this wrapper) acquires the sender of each queued
// call before the slot runs. Qt's queued call keeps its signal's number in
// the tail of QEvent's 24 bytes, then the sender, then the semaphore of a
// blocking call (which its destructor reads at 32).
namespace {

static_assert(sizeof(QEvent) == 24, "a queued call's sender follows QEvent's 24 bytes");

const void* queuedCallSender(const QEvent* event)
{
  return *reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(event) + sizeof(QEvent));
}

// A blocking queued call carries the semaphore its emitter waits on.
const void* queuedCallSemaphore(const QEvent* event)
{
  return *reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(event) + sizeof(QEvent) +
                                               sizeof(void*));
}

// The signal a queued call came from, numbered as Qt numbers it there: among
// the signals of the sender's class and its bases (in the four bytes before
// the sender).
int queuedCallSignal(const QEvent* event)
{
  return *reinterpret_cast<const int*>(reinterpret_cast<const char*>(event) + sizeof(QEvent) - sizeof(int));
}

// A call queued by QMetaObject::invokeMethod with a function has no sender;
// its slot object follows the semaphore (Qt 5.15's QMetaCallEvent
// constructor stores it at 40).
const void* queuedCallSlot(const QEvent* event)
{
  return *reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(event) + sizeof(QEvent) +
                                               2 * sizeof(void*));
}

// Qt publishes a new connection in the sender's connection lists, under its
// own lock and atomics; a signal emitted later, on any thread, reads them
// there. What the connecting thread did first (a receiver built, its fields
// set) is ordered before every later emission of the sender's signals
// through a token beside the sender: emitters acquire it and never release
// it, so two threads that emit the same sender's signals stay unordered.
void* connectionsOf(const QObject* sender)
{
  return const_cast<char*>(reinterpret_cast<const char*>(sender)) + 1;
}

// A method called by name through the event queue has neither sender nor
// slot object: what the caller did before is ordered before the object's
// events handled after the call (its deletion included) through a token
// beside the object.
void* queuedTo(const QObject* object)
{
  return const_cast<char*>(reinterpret_cast<const char*>(object)) + 2;
}

// Emissions under way, counted per signal of a sender (by a hash of the
// two). Qt copies a queued call's arguments inside activate, after the first
// release below, and posts the call right after: the receiving thread often
// takes it up before the emitter has left activate and released again, and
// then read the copies unordered with their writing (a report whenever the
// copy's stack was too old to match the suppression). The receiver waits
// for the count to fall first (see event below); per signal, so that a long
// direct slot of one signal (a folder walk) holds up no queued call of
// another. The counts are relaxed atomics, which order nothing for the
// sanitizer; each thread also keeps what it is emitting, so that a call it
// takes up inside its own emission (a nested event loop) does not wait for
// itself.
constexpr std::size_t EmittingBuckets = 4096;
std::atomic<int> g_emitting[EmittingBuckets];
using Emission = std::pair<const void*, int>;
thread_local std::vector<Emission> t_emitting;

std::atomic<int>& emittingFor(const Emission& emission)
{
  const std::uintptr_t key = (reinterpret_cast<std::uintptr_t>(emission.first) >> 4) * 31 + emission.second;
  return g_emitting[key % EmittingBuckets];
}

// The number of the signals of a class's bases: Qt numbers a class's own
// signals after them. Kept per thread, as the classes never change.
int signalOffset(const QMetaObject* meta)
{
  thread_local std::unordered_map<const QMetaObject*, int> offsets;
  const auto known = offsets.find(meta);
  if (known != offsets.end())
    return known->second;
  int offset = 0;
  for (const QMetaObject* base = meta->superClass(); base; base = base->superClass()) {
    for (int i = base->methodOffset(); i < base->methodCount(); ++i)
      offset += base->method(i).methodType() == QMetaMethod::Signal ? 1 : 0;
  }
  offsets.emplace(meta, offset);
  return offset;
}

// A direct slot may run long inside an emission, or wait for the receiving
// thread itself: the wait is bounded, and past it the call runs as before.
void waitForEmission(const Emission& emission)
{
  if (std::find(t_emitting.begin(), t_emitting.end(), emission) != t_emitting.end())
    return;
  std::atomic<int>& emitting = emittingFor(emission);
  QDeadlineTimer limit(2000);
  while (emitting.load(std::memory_order_relaxed) > 0 && !limit.hasExpired())
    QThread::yieldCurrentThread();
}

// An emission: what the connecting threads did is seen by the slots called
// directly; what the emitter did, the copies of the arguments a queued call
// made included (after the second release), by the queued slots that run
// after it.
template <typename Activate>
void emitted(QObject* sender, int signal, Activate activate)
{
  const Emission emission(sender, signal);
  std::atomic<int>& emitting = emittingFor(emission);
  emitting.fetch_add(1, std::memory_order_relaxed);
  t_emitting.push_back(emission);
  __tsan_acquire(connectionsOf(sender));
  __tsan_release(sender);
  activate();
  __tsan_release(sender);
  t_emitting.pop_back();
  emitting.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

VNS_WRAP void __wrap__ZN7QThread5startENS_8PriorityE(QThread* thread, QThread::Priority priority)
{
  QObject::connect(
    thread, &QThread::started, thread, [thread] { threadEnds().setLocalData(new ThreadEnd{thread}); },
    Qt::DirectConnection);
  __real__ZN7QThread5startENS_8PriorityE(thread, priority);
}

VNS_WRAP bool __wrap__ZN7QThread4waitE14QDeadlineTimer(QThread* thread, QDeadlineTimer deadline)
{
  const bool ended = __real__ZN7QThread4waitE14QDeadlineTimer(thread, deadline);
  if (ended)
    __tsan_acquire(thread);
  return ended;
}

VNS_WRAP bool __wrap__ZN7QThread4waitEm(QThread* thread, unsigned long time)
{
  const bool ended = __real__ZN7QThread4waitEm(thread, time);
  if (ended)
    __tsan_acquire(thread);
  return ended;
}

VNS_WRAP void __wrap__ZN11QMetaObject8activateEP7QObjectPKS_iPPv(QObject* sender, const QMetaObject* meta, int index,
                                                                 void** args)
{
  emitted(sender, signalOffset(meta) + index,
          [&] { __real__ZN11QMetaObject8activateEP7QObjectPKS_iPPv(sender, meta, index, args); });
}

VNS_WRAP void __wrap__ZN11QMetaObject8activateEP7QObjectiPPv(QObject* sender, int index, void** args)
{
  emitted(sender, index, [&] { __real__ZN11QMetaObject8activateEP7QObjectiPPv(sender, index, args); });
}

VNS_WRAP void __wrap__ZN11QMetaObject8activateEP7QObjectiiPPv(QObject* sender, int offset, int index, void** args)
{
  emitted(sender, offset + index,
          [&] { __real__ZN11QMetaObject8activateEP7QObjectiiPPv(sender, offset, index, args); });
}

// deleteLater hands an object to its own thread's event loop, again inside
// Qt: what the caller did with the object comes before its deletion there.
// (The FASP receivers are released this way by the last holder, often the
// job's event thread right after its last event.)
VNS_WRAP void __wrap__ZN7QObject11deleteLaterEv(QObject* object)
{
  __tsan_release(object);
  __real__ZN7QObject11deleteLaterEv(object);
}

VNS_WRAP bool __wrap__ZN7QObject5eventEP6QEvent(QObject* object, QEvent* event)
{
  __tsan_acquire(queuedTo(object));
  if (event->type() == QEvent::MetaCall) {
    if (const void* sender = queuedCallSender(event)) {
      // A blocking call's emitter waits inside activate for this very call.
      if (!queuedCallSemaphore(event))
        waitForEmission(Emission(sender, queuedCallSignal(event)));
      __tsan_acquire(const_cast<void*>(sender));
    } else if (const void* slot = queuedCallSlot(event)) {
      __tsan_acquire(const_cast<void*>(slot));
    }
  } else if (event->type() == QEvent::DeferredDelete) {
    __tsan_acquire(object);
  }
  return __real__ZN7QObject5eventEP6QEvent(object, event);
}

VNS_WRAP QMetaObject::Connection
__wrap__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
  const QObject* sender, void** signal, const QObject* receiver, void** slot, QtPrivate::QSlotObjectBase* slotObject,
  Qt::ConnectionType type, const int* types, const QMetaObject* senderMeta)
{
  if (sender)
    __tsan_release(connectionsOf(sender));
  return __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    sender, signal, receiver, slot, slotObject, type, types, senderMeta);
}

VNS_WRAP QMetaObject::Connection __wrap__ZN7QObject7connectEPKS_PKcS1_S3_N2Qt14ConnectionTypeE(
  const QObject* sender, const char* signal, const QObject* receiver, const char* method, Qt::ConnectionType type)
{
  if (sender)
    __tsan_release(connectionsOf(sender));
  return __real__ZN7QObject7connectEPKS_PKcS1_S3_N2Qt14ConnectionTypeE(sender, signal, receiver, method, type);
}

// A function queued for another thread's object: what the caller did first,
// the function's captures included, is ordered before the call.
VNS_WRAP bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
  QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
  __tsan_release(slot);
  return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    object, slot, type, ret);
}

// The caller reads the object's meta-object before the call is queued: the
// token is released once the call has been handed over.
VNS_WRAP bool
__wrap__ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_(
  QObject* object, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret, QGenericArgument a0,
  QGenericArgument a1, QGenericArgument a2, QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
  QGenericArgument a6, QGenericArgument a7, QGenericArgument a8, QGenericArgument a9)
{
  __tsan_release(queuedTo(object));
  const bool invoked =
    __real__ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_(
      object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  __tsan_release(queuedTo(object));
  return invoked;
}
