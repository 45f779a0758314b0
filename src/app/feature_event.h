// An event a feature defines and the kernel carries without knowing it.
//
// A feature keeps its events as plain typed values in its own folder and publishes them
// wrapped: app.publish(FeatureEvent::of(ChimeRang{...})). The kernel never looks inside;
// it asks the event for the page's form (the bridge, through event_json.h) and for its
// lines on the terminal (followJob, job_terminal.h). For a type T the feature declares,
// next to T in namespace pultwacht:
//
//   std::optional<PageEvent> pageEventOf(const T&);      // required; nothing for no page event
//   void printOnTerminal(const T&, JobPrinter&);          // optional; without it nothing is printed
//
// Subscribers that know the type get it back with featureEvent<T>(event).
//
// Immutable once made; the wrapped value is shared, so copies are cheap and safe to read
// from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace pultwacht {

// The page's form of an event: the name of the page's handler ("onCheck", "onJob", ...)
// and its JSON argument.
struct PageEvent {
  std::string Name;
  Json Payload;
};

// The terminal while a command-line front end follows a job. Called on the job's thread,
// one event at a time.
class JobPrinter {
 public:
  // A line of its own, after a progress bar still open.
  virtual void line(const std::string& text) = 0;
  // Bytes so far and in all (-1 when unknown), drawn as the progress bar or line.
  virtual void progress(int64_t done, int64_t total) = 0;
  // The job has ended with these messages and, on success, its closing message.
  virtual void ended(std::vector<std::string> errors, std::optional<std::string> completion) = 0;

 protected:
  ~JobPrinter() = default;
};

class FeatureEvent {
 public:
  template <class T>
  static FeatureEvent of(T value) {
    return FeatureEvent(std::make_shared<const Held<T>>(std::move(value)));
  }

  std::optional<PageEvent> toPage() const { return body_->toPage(); }
  void print(JobPrinter& printer) const { body_->print(printer); }

  // The wrapped value when it is a T, else nullptr.
  template <class T>
  const T* as() const {
    auto* held = dynamic_cast<const Held<T>*>(body_.get());
    return held ? &held->value : nullptr;
  }

 private:
  struct Body {
    virtual ~Body() = default;
    virtual std::optional<PageEvent> toPage() const = 0;
    virtual void print(JobPrinter& printer) const = 0;
  };

  template <class T>
  struct Held final : Body {
    explicit Held(T v) : value(std::move(v)) {}
    std::optional<PageEvent> toPage() const override { return pageEventOf(value); }
    void print(JobPrinter& printer) const override {
      if constexpr (requires { printOnTerminal(value, printer); }) printOnTerminal(value, printer);
    }
    T value;
  };

  explicit FeatureEvent(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

  std::shared_ptr<const Body> body_;
};

}  // namespace pultwacht
