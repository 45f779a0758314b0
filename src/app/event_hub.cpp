/*
 * Delivers each event to the subscribers registered when publish starts. The hub's mutex guards
 * only the list, while each slot's own mutex covers its calls and its gone flag. A Subscription
 * holds a plain pointer to the hub, so the hub must outlive it.
 */
#include "app/event_hub.h"

#include <algorithm>

namespace pultwacht {

struct EventHub::Subscription::Slot {
  Mutex call;  // held while the subscriber runs
  bool gone GUARDED_BY(call) = false;
  Fn fn;
};

EventHub::Subscription& EventHub::Subscription::operator=(Subscription&& other) noexcept {
  // Without this test, self-assignment would end the subscription.
  if (this != &other) {
    reset();
    hub_ = other.hub_;
    slot_ = std::move(other.slot_);
    other.hub_ = nullptr;
  }
  return *this;
}

EventHub::Subscription::~Subscription() {
  reset();
}

void EventHub::Subscription::reset() {
  if (!slot_) return;
  // Removal first keeps later publishes away; the flag then stops those that had already copied
  // the list.
  hub_->remove(slot_);
  {
    // Waits for a call in progress; afterwards the slot is never called again.
    MutexLock lock(slot_->call);
    slot_->gone = true;
  }
  slot_.reset();
  hub_ = nullptr;
}

EventHub::Subscription EventHub::subscribe(Fn fn) {
  auto slot = std::make_shared<Subscription::Slot>();
  slot->fn = std::move(fn);
  MutexLock lock(mu_);
  slots_.push_back(slot);
  return Subscription(this, std::move(slot));
}

void EventHub::remove(const std::shared_ptr<Subscription::Slot>& slot) {
  MutexLock lock(mu_);
  slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
}

void EventHub::publish(const Event& event) const {
  std::vector<std::shared_ptr<Subscription::Slot>> now;
  {
    MutexLock lock(mu_);
    now = slots_;
  }
  // Runs without mu_, so a callback may itself subscribe.
  for (const auto& slot : now) {
    MutexLock lock(slot->call);
    if (!slot->gone) slot->fn(event);
  }
}

}  // namespace pultwacht
