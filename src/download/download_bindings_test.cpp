/*
 * Checks the bound download calls from the page's side: JSON goes in, and JSON or an error message
 * comes out. The fixture adds the calls to a table of its own, and call() looks one up and runs it
 * directly, without a window. Tests that need a release list run checkNow() first, while the error
 * test leaves it out on purpose.
 */
#include "download/download_bindings.h"

#include <gtest/gtest.h>

#include "download/jobs.h"
#include "testsupport/job_fixture.h"

namespace pultwacht {
namespace {

class DownloadBindings : public testkit::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    addDownloadBindings(app, table);
  }
  Expected<Json> call(const std::string& name, Json params) {
    const Binding& b = table.at(name);
    // An EXPECT rather than an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(params.size(), b.Arity) << name;
    return b.Fn(params);
  }
  Bindings table;
};

TEST_F(DownloadBindings, AddsTheThreeCallsWithTheirArity) {
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("goDownload").Arity, 1u);
  EXPECT_EQ(table.at("goListOld").Arity, 1u);
  EXPECT_EQ(table.at("goDownloadOld").Arity, 2u);
}

TEST_F(DownloadBindings, ErrorsBecomeRejectionsWithTheirText) {
  struct Case {
    const char* name;
    Json params;
    std::string message;
  };
  // No check has run here, so well-formed parameters get as far as the job functions and fail
  // there with kNoResultMessage. The malformed ones fail earlier, while they are converted, and so
  // show the conversion's message instead.
  const Case cases[] = {
      {"goDownload", Json::array({Json::array({"software"})}), kNoResultMessage},
      {"goListOld", Json::array({"software"}), kNoResultMessage},
      {"goDownloadOld", Json::array({"software", Json::array({"2.1.1.2"})}), kNoResultMessage},
      {"goDownload", Json::array({"software"}),
       "Ungültiger Aufruf: Liste von Texten erwartet, Text erhalten."},
      {"goListOld", Json::array({42}), "Ungültiger Aufruf: Text erwartet, Zahl erhalten."},
      {"goListOld", Json::array({Json()}), "Ungültiger Aufruf: Text erwartet, kein Wert erhalten."},
      {"goDownloadOld", Json::array({"software", Json::array({1})}),
       "Ungültiger Aufruf: Liste von Texten erwartet, darin Zahl erhalten."},
      {"goDownloadOld", Json::array({Json::object(), Json::array()}),
       "Ungültiger Aufruf: Text erwartet, Objekt erhalten."},
  };
  for (const Case& c : cases) {
    auto r = call(c.name, c.params);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message, c.message) << c.name;
  }
}

TEST_F(DownloadBindings, ListOldRepliesWithAnArrayEvenWhenEmpty) {
  checkNow();
  auto none = call("goListOld", Json::array({"nope"}));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Json::array());
  auto some = call("goListOld", Json::array({"software"}));
  ASSERT_TRUE(some);
  ASSERT_EQ(some->size(), 2u);
  EXPECT_EQ((*some)[0]["version"], "2.1.1.2");
}

TEST_F(DownloadBindings, StartingAJobResolvesWithNullAndTheJobReportsByEvents) {
  checkNow();
  // null for the keys is an empty list: the job starts with nothing to do.
  auto started = call("goDownload", Json::array({nullptr}));
  ASSERT_TRUE(started) << started.error().Message;
  EXPECT_TRUE(started->is_null());
  EXPECT_TRUE(waitDone()["errors"].is_null());

  // Without this, the next waitDone() could be satisfied by the end of the first job.
  clearEvents();
  auto old = call("goDownloadOld", Json::array({"software", Json::array({"2.0.2.0"})}));
  ASSERT_TRUE(old) << old.error().Message;
  EXPECT_TRUE(old->is_null());
  EXPECT_EQ(waitDone()["old"], Json::array({"grandMA3 Software 2.0.2.0"}));
}

}  // namespace
}  // namespace pultwacht
