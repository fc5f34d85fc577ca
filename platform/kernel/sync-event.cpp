// Events: a 32-bit futex word (1 = signalled) and the reset mode in the object's body.
// Auto-reset waits take the signal with a compare-and-swap, so each SetEvent releases
// exactly one waiter; manual-reset waits only look at it.
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/sync.h"

namespace orvena::kernel {
namespace {

// The state sits in the object's body, so for a named event every process that maps the segment
// sees the same word; the asserts keep it within the body and make the word a plain lock-free
// 32-bit atomic, whose address futex_word hands to futex calls.
struct EventState {
  std::atomic<std::uint32_t> signalled;
  std::uint32_t manual_reset;
};
static_assert(sizeof(EventState) <= segment_body_capacity);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct EventSettings {
  bool manual_reset;
  bool initial_state;
};

// Constructs the state in raw body memory; context must point to an EventSettings, which the
// constructor and CreateEventW pass as the address of their own settings.
void init_event(void* body, const void* context) {
  const auto* settings = static_cast<const EventSettings*>(context);
  auto* state = new (body) EventState;
  state->signalled.store(settings->initial_state ? 1 : 0);
  state->manual_reset = settings->manual_reset ? 1 : 0;
}

class EventObject final : public Waitable {
 public:
  explicit EventObject(std::unique_ptr<Segment> segment)
      : Waitable(Kind::event), body_(std::move(segment)) {}
  explicit EventObject(const EventSettings& settings)
      : Waitable(Kind::event), body_(init_event, &settings) {}

  // For example, with the word at 1 and two auto-reset waiters racing, the first swap 1→0 wins and
  // the second finds 0 and gets no. Manual-reset only reads, so every waiter sees yes until
  // ResetEvent.
  Take try_take() override {
    EventState* s = state();
    if (s->manual_reset) return s->signalled.load(std::memory_order_acquire) ? Take::yes : Take::no;
    std::uint32_t expected = 1;
    return s->signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel) ? Take::yes
                                                                                        : Take::no;
  }

  // Used when a wait for all objects took this one and then failed on a later one; an auto-reset
  // event gets its signal back (and wakes waiters), while a manual-reset one gave nothing up.
  void untake() override {
    if (!state()->manual_reset) set();
  }

  std::atomic<std::uint32_t>* futex_word() override { return &state()->signalled; }

  // The release store pairs with the acquire in try_take, so a woken waiter sees what was written
  // before SetEvent.
  void set() {
    state()->signalled.store(1, std::memory_order_release);
    // Wake them all: a waiter on several objects may take another one and leave this.
    futex_wake_all(&state()->signalled);
  }

  // No wake: waits only end on the word becoming 1.
  void reset() { state()->signalled.store(0, std::memory_order_release); }

  const Segment* segment() const override { return body_.segment(); }

 private:
  EventState* state() const { return static_cast<EventState*>(body_.get()); }
  Body body_;
};

std::shared_ptr<Object> wrap_event(std::unique_ptr<Segment> segment) {
  return std::make_shared<EventObject>(std::move(segment));
}

// Setting and resetting need EVENT_MODIFY_STATE; a handle without it yields null with
// ERROR_ACCESS_DENIED.
std::shared_ptr<EventObject> find_event(HANDLE handle) {
  DWORD access = 0;
  auto event = find_handle_of<EventObject>(handle, Kind::event, &access);
  if (event && !(access & EVENT_MODIFY_STATE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return event;
}

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    // The settings live on the stack and reach init_event by address only during this call.
    const EventSettings settings{manualReset != FALSE, initialState != FALSE};
    if (!has_name(name)) {
      return unnamed_handle(std::make_shared<EventObject>(settings), EVENT_ALL_ACCESS);
    }
    SegmentRequest request{SegmentKind::event, true,     segment_mode(attributes), 0,
                           init_event,         &settings};
    return named_handle(name, Kind::event, request, wrap_event, EVENT_ALL_ACCESS);
  });
}

// The inherit flag is ignored; the request carries no init function, so opening never creates an
// event.
HANDLE OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    if (!has_name(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return named_handle(name, Kind::event, SegmentRequest{SegmentKind::event, false}, wrap_event,
                        desiredAccess);
  });
}

BOOL SetEvent(HANDLE handle) {
  auto event = find_event(handle);
  if (!event) return FALSE;
  event->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = find_event(handle);
  if (!event) return FALSE;
  event->reset();
  return TRUE;
}
