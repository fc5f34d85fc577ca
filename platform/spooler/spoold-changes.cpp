// Fan-out of job changes to the printers' Watch streams.
#include <algorithm>
#include <cctype>

#include "platform/spooler/spoold-private.h"

namespace orvena::spoold {

namespace {
// Compares byte by byte ignoring case; names of different lengths never match.
bool same_name(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
}
}  // namespace

// Subscribers are shared so one stays usable by a reader holding it after unsubscribe takes it out
// of the list.
std::shared_ptr<ChangeHub::Subscriber> ChangeHub::subscribe(const std::string& printer) {
  auto sub = std::make_shared<Subscriber>();
  sub->printer = printer;
  std::lock_guard guard(lock_);
  subs_.push_back(sub);
  return sub;
}

void ChangeHub::unsubscribe(const std::shared_ptr<Subscriber>& sub) {
  std::lock_guard guard(lock_);
  std::erase(subs_, sub);
}

// Takes the hub's lock, then each matching subscriber's own lock, as close_all does; each matching
// subscriber gets the event queued and its waiters woken.
void ChangeHub::publish(DWORD change, const JobRow& job) {
  std::lock_guard guard(lock_);
  for (auto& sub : subs_) {
    if (!same_name(sub->printer, job.printer)) continue;
    std::lock_guard sub_guard(sub->lock);
    sub->pending.push_back(ChangeEvent{change, job});
    sub->ready.notify_all();
  }
}

// Marks every current subscriber closed and wakes its waiters; one subscribing afterwards starts
// open.
void ChangeHub::close_all() {
  std::lock_guard guard(lock_);
  for (auto& sub : subs_) {
    std::lock_guard sub_guard(sub->lock);
    sub->closed = true;
    sub->ready.notify_all();
  }
}

}  // namespace orvena::spoold
