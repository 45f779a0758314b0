// A response body that can be sent without copying it into a send buffer.
//
// Bodies are immutable once built and are shared between connection threads through
// shared_ptr, so every const member is safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace pultwacht::fakevendor {

class Body {
 public:
  virtual ~Body() = default;
  virtual uint64_t size() const = 0;
  // The longest run of contiguous bytes that starts at `offset` (which is below size()).
  // Never empty, so a sender always makes progress.
  virtual std::span<const char> chunkAt(uint64_t offset) const = 0;
};

class StringBody final : public Body {
 public:
  explicit StringBody(std::string text) : Text(std::move(text)) {}
  uint64_t size() const override { return Text.size(); }
  std::span<const char> chunkAt(uint64_t offset) const override {
    return {Text.data() + offset, Text.size() - offset};
  }

 private:
  std::string Text;
};

}  // namespace pultwacht::fakevendor
