// Mutexes: robust, recursive, process-shared pthread mutexes in the object's body. A
// holder that ends without releasing makes the next wait return WAIT_ABANDONED with
// ownership, as on Windows.
#include <pthread.h>

#include <cerrno>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/sync.h"

namespace orvena::kernel {
namespace {

static_assert(sizeof(pthread_mutex_t) <= segment_body_capacity);

void init_mutex(void* body, const void* context) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  auto* mutex = static_cast<pthread_mutex_t*>(body);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  // An initial owner takes it before anyone else can see the object.
  if (*static_cast<const bool*>(context)) pthread_mutex_lock(mutex);
}

void discard_mutex(void* body) {
  pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(body);
  pthread_mutex_unlock(mutex);  // harmless when init did not lock it
}

class MutexObject final : public Waitable {
 public:
  explicit MutexObject(std::unique_ptr<Segment> segment)
      : Waitable(Kind::mutex), body_(std::move(segment)) {}
  explicit MutexObject(bool owned) : Waitable(Kind::mutex), body_(init_mutex, &owned) {}
  ~MutexObject() override {
    // A thread of ours still owns it: its robust list points into the body, which must
    // stay so the thread's end can mark the mutex abandoned.
    if (owner_.load() != 0) body_.keep();
  }

  Take try_take() override { return taken(pthread_mutex_trylock(mutex())); }

  void untake() override { release(); }

  Take wait_until(const std::optional<timespec>& deadline) override {
    int rc = deadline ? pthread_mutex_clocklock(mutex(), CLOCK_MONOTONIC, &*deadline)
                      : pthread_mutex_lock(mutex());
    return taken(rc);
  }

  bool release() {
    if (owner_.load() != current_thread_id()) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--depth_ == 0) owner_.store(0);
    pthread_mutex_unlock(mutex());
    return true;
  }

  // Records ownership that init took for an initial owner.
  void note_owned() { taken(0); }

  const Segment* segment() const override { return body_.segment(); }

 private:
  pthread_mutex_t* mutex() const { return static_cast<pthread_mutex_t*>(body_.get()); }

  Take taken(int rc) {
    if (rc != 0 && rc != EOWNERDEAD) return Take::no;
    if (rc == EOWNERDEAD) pthread_mutex_consistent(mutex());
    const DWORD self = current_thread_id();
    if (owner_.load() == self && rc == 0) {
      ++depth_;
    } else {
      owner_.store(self);  // also replaces a thread of ours that ended owning it
      depth_ = 1;
    }
    return rc == EOWNERDEAD ? Take::abandoned : Take::yes;
  }

  Body body_;
  std::atomic<DWORD> owner_{0};  // thread of this process that owns it, or 0
  unsigned depth_ = 0;           // recursion depth, touched by the owner only
};

std::shared_ptr<Object> wrap_mutex(std::unique_ptr<Segment> segment) {
  return std::make_shared<MutexObject>(std::move(segment));
}

void note_owned(Object& object) { static_cast<MutexObject&>(object).note_owned(); }

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    const bool owned = initialOwner != FALSE;
    if (!has_name(name)) {
      auto object = std::make_shared<MutexObject>(owned);
      if (owned) object->note_owned();
      return unnamed_handle(std::move(object), MUTEX_ALL_ACCESS);
    }
    SegmentRequest request{
        SegmentKind::mutex, true, segment_mode(attributes), 0, init_mutex, &owned, discard_mutex};
    return named_handle(name, Kind::mutex, request, wrap_mutex, MUTEX_ALL_ACCESS,
                        owned ? note_owned : nullptr);
  });
}

HANDLE OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    if (!has_name(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return named_handle(name, Kind::mutex, SegmentRequest{SegmentKind::mutex, false}, wrap_mutex,
                        desiredAccess);
  });
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = find_handle_of<MutexObject>(handle, Kind::mutex);
  return mutex && mutex->release() ? TRUE : FALSE;
}
