// The IUnknown part of the COM objects we hand to the browser runtime (and, in the tests,
// that the stand-in runtime hands back): one reference count, and QueryInterface answering
// IUnknown, the object's own interface `Top` and the interfaces `Top` derives from
// (`Bases`). An object starts with one reference, its creator's, and ends on the last
// Release().
//
// The count is atomic, so references may be taken and given back on any thread; everything
// else about an object is its own class's contract.
#pragma once

#include <windows.h>
// IUnknown; windows.h leaves it out when it is kept lean.
#include <unknwn.h>

#include <atomic>

namespace pultwacht {

// COM objects end through Release(), never through a pointer to their interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class Top, class... Bases>
class ComObject : public Top {
 public:
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Top) || ((iid == __uuidof(Bases)) || ...)) {
      *out = static_cast<Top*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

#pragma GCC diagnostic pop

}  // namespace pultwacht
