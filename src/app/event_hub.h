// Publish and subscribe for the typed events.
//
// Thread-safe: publish may be called from any thread; each subscriber is called on the
// publishing thread, never twice at once, and never after its Subscription is gone (the
// Subscription's destructor waits for a call in progress). A subscriber must not drop its
// own Subscription from inside its callback.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/events.h"
#include "util/mutex.h"

namespace pultwacht {

class EventHub {
 public:
  using Fn = std::function<void(const Event&)>;

  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();
    void reset();

   private:
    friend class EventHub;
    struct Slot;
    Subscription(EventHub* hub, std::shared_ptr<Slot> slot) : hub_(hub), slot_(std::move(slot)) {}
    EventHub* hub_ = nullptr;
    std::shared_ptr<Slot> slot_;
  };

  [[nodiscard]] Subscription subscribe(Fn fn);
  void publish(const Event& event) const;

 private:
  void remove(const std::shared_ptr<Subscription::Slot>& slot);

  mutable Mutex mu_;
  std::vector<std::shared_ptr<Subscription::Slot>> slots_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
