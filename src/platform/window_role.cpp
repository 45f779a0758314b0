#include "platform/webview.h"

namespace pultwacht {

std::string_view busNameFor(WindowRole role) {
  switch (role) {
    case WindowRole::Main:
      return "de.lumarik.Pultwacht";
    case WindowRole::Setup:
      // Off the bus altogether: with the main window's name a second start of the
      // installed program would raise the setup window, and nothing asks for a setup
      // window by a name of its own.
      return "";
  }
  return "";
}

}  // namespace pultwacht
