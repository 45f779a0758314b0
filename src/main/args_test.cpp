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
}

}  // namespace
}  // namespace pultwacht
