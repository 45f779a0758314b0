/*
 * Checks busNameFor for the main and setup roles; the main window's name is spelled out, so
 * changing it fails here.
 */
#include <gtest/gtest.h>

#include "platform/webview.h"

namespace pultwacht {
namespace {

TEST(BusNameFor, OnlyTheMainWindowAnswersASecondStart) {
  EXPECT_EQ(busNameFor(WindowRole::Main), "de.lumarik.Pultwacht");
  EXPECT_EQ(busNameFor(WindowRole::Setup), "")
      << "the setup window must not take the name a second start asks for";
}

}  // namespace
}  // namespace pultwacht
