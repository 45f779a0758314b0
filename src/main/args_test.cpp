#include "main/args.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

Args parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "--autostart");  // the program path is never examined
  return parseArgs(static_cast<int>(argv.size()), argv.data());
}

TEST(ParseArgs, SwitchesAreWholeArgumentsInAnyCase) {
  EXPECT_TRUE(parse({"--AutoStart"}).Autostart);
  EXPECT_TRUE(parse({"--UNINSTALL"}).Uninstall);
  EXPECT_TRUE(parse({"x", "--portable"}).Portable);
  EXPECT_FALSE(parse({"--autostart=1"}).Autostart);
  EXPECT_FALSE(parse({"-autostart"}).Autostart);
  EXPECT_FALSE(parse({}).Autostart);
}

TEST(ParseArgs, CommandLineFrontEnd) {
  Args a = parse({"--check", "--JSON"});
  EXPECT_TRUE(a.Check);
  EXPECT_EQ(a.Format, OutputFormat::AsJson);

  Args d = parse({"--download", "software", "full", "--json"});
  EXPECT_TRUE(d.Download);
  EXPECT_EQ(d.Keys, (std::vector<std::string>{"software", "full"}));
  EXPECT_EQ(d.Format, OutputFormat::AsJson);

  Args s = parse({"--to-stick", "/media/STICK"});
  EXPECT_EQ(s.ToStick, "/media/STICK");
  EXPECT_FALSE(s.Eject);

  // --eject on either side; a root that reads like the switch is still the root.
  for (const auto& argv : {std::vector<const char*>{"--to-stick", "/media/STICK", "--Eject"},
                           std::vector<const char*>{"--eject", "--to-stick", "/media/STICK"}}) {
    Args e = parse(argv);
    EXPECT_EQ(e.ToStick, "/media/STICK");
    EXPECT_TRUE(e.Eject);
    EXPECT_TRUE(e.Unknown.empty());
  }
  Args r = parse({"--to-stick", "--eject"});
  EXPECT_EQ(r.ToStick, "--eject");
  EXPECT_FALSE(r.Eject);
}

// The helper's switch takes every word after it as an origin, even ones that look like
// switches; nothing after it turns on anything else.
TEST(ParseArgs, DesktopProxyHelperTakesTheRest) {
  Args h = parse({"--desktop-proxy", "https://a.example/", "--check", "--uninstall"});
  EXPECT_TRUE(h.DesktopProxy);
  EXPECT_EQ(h.ProxyOrigins, (std::vector<std::string>{"https://a.example/", "--check", "--uninstall"}));
  EXPECT_FALSE(h.Check);
  EXPECT_FALSE(h.Uninstall);
  EXPECT_FALSE(parse({"--check", "https://a.example/"}).DesktopProxy);
}

}  // namespace
}  // namespace pultwacht
