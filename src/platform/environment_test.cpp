#include "platform/environment.h"

#include <gtest/gtest.h>

#include <map>

namespace pultwacht {
namespace {

EnvLookup lookupIn(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The test's private bus wins over the session's idea of the system bus, so a test that
// names one never reaches the real system's services; an empty value counts as none.
TEST(EnvironmentFrom, TheSystemBusIsOursThenTheSessionsThenTheWellKnownSocket) {
  const struct {
    const char* ours;
    const char* session;
    const char* expected;
  } cases[] = {
      {"unix:path=/tmp/b/bus", "unix:path=/run/other", "unix:path=/tmp/b/bus"},
      {nullptr, "unix:path=/run/other", "unix:path=/run/other"},
      {"", "unix:path=/run/other", "unix:path=/run/other"},
      {nullptr, nullptr, "unix:path=/var/run/dbus/system_bus_socket"},
      {"", "", "unix:path=/var/run/dbus/system_bus_socket"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> vars{{"HOME", "/home/anna"}};
    if (c.ours) vars["PULTWACHT_SYSTEM_BUS"] = c.ours;
    if (c.session) vars["DBUS_SYSTEM_BUS_ADDRESS"] = c.session;
    EXPECT_EQ(environmentFrom(lookupIn(std::move(vars))).SystemBus, c.expected)
        << (c.ours ? c.ours : "(unset)") << " / " << (c.session ? c.session : "(unset)");
  }
}

// Only the word "yes" makes the tests' shell answer Yes; the stand-in runtime's folder is
// taken as given.
TEST(EnvironmentFrom, TheShellAnswerAndTheStandInRuntime) {
  const struct {
    const char* answer;
    bool yes;
  } cases[] = {{nullptr, false}, {"", false}, {"no", false}, {"Yes", false}, {"yes", true}};
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> vars{{"PULTWACHT_WEBVIEW2_RUNTIME", "C:\\rt\\120.0.0.1"}};
    if (c.answer) vars["PULTWACHT_SHELL_ANSWER"] = c.answer;
    const Environment e = environmentFrom(lookupIn(std::move(vars)));
    EXPECT_EQ(e.ShellAnswersYes, c.yes) << (c.answer ? c.answer : "(unset)");
    EXPECT_EQ(e.WebViewRuntime, "C:\\rt\\120.0.0.1");
  }
}

// Any proxy variable libcurl reads hands the choice to the variables; an empty one, or a
// variable libcurl ignores (HTTP_PROXY, for the CGI reason), leaves it to the system.
TEST(EnvironmentFrom, ProxyVariablesWinOverTheSystemsSettings) {
  const struct {
    const char* name;
    const char* value;
    bool fromVariables;
  } cases[] = {
      {"http_proxy", "http://p:3128", true},  {"https_proxy", "http://p:3128", true},
      {"HTTPS_PROXY", "http://p:3128", true}, {"all_proxy", "socks5://p:1080", true},
      {"ALL_PROXY", "socks5://p:1080", true}, {"no_proxy", "*", true},
      {"NO_PROXY", "example.org", true},      {"http_proxy", "", false},
      {"HTTP_PROXY", "http://p:3128", false}, {"PULTWACHT_VENDOR_URL", "http://127.0.0.1:1", false},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> vars{{"HOME", "/home/anna"}, {c.name, c.value}};
    EXPECT_EQ(environmentFrom(lookupIn(std::move(vars))).ProxyFromVariables, c.fromVariables)
        << c.name << "=" << c.value;
  }
}

}  // namespace
}  // namespace pultwacht
