// Tokens, link spellings, codecs and the small parsers the site relies on.
#include <gtest/gtest.h>

#include <regex>

#include "codec.h"
#include "faults.h"
#include "names.h"
#include "options.h"
#include "token.h"

namespace pultwacht::fakevendor {
namespace {

// Checks both directions on one table: plain lengths 0 to 6 run through each padding case, and the
// last row yields 62 and 63, the two digits where base64 alphabets differ.
TEST(FakeVendorCodec, Base64MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64Decode(encoded), plain);
  }
}

TEST(FakeVendorCodec, Base64DecoderIsLenientLikeABrowserFacingSite) {
  EXPECT_EQ(base64Decode("Zm9vYg"), "foob");       // padding stripped
  EXPECT_EQ(base64Decode("-_8"), "\xfb\xff");      // URL-safe alphabet
  EXPECT_EQ(base64Decode("Zm9vY"), std::nullopt);  // one leftover character holds no byte
  // A blank inside the text is refused, so tokenFileName cannot lean on the decoder for the
  // blanked token tested further down.
  EXPECT_EQ(base64Decode("Zm9v YmFy"), std::nullopt);
}

TEST(FakeVendorCodec, PercentEscaping) {
  // The blank becomes %20 and not a plus, which a reader of query strings could take either way;
  // the four marks - . _ ~ pass unchanged.
  EXPECT_EQ(percentEncode("a+b/c=d~e-f_g.h i"), "a%2Bb%2Fc%3Dd~e-f_g.h%20i");
  // Hex digits are accepted in lower case too, and a broken escape stays as literal text: %zz has
  // no hex digits and %4 ends too early.
  EXPECT_EQ(percentDecode("a%2Bb+c%3d%zz%4", PlusMeans::Plus), "a+b+c=%zz%4");
  EXPECT_EQ(percentDecode("a+b%20c", PlusMeans::Blank), "a b c");
}

// The declared PHP string lengths must match, or a strict deserialiser would reject it.
TEST(FakeVendorToken, SerialisedLengthsMatchTheValues) {
  const TokenFields fields{"http://127.0.0.1:8080/fileadmin/x/grandMA3_stick_v2.2.1.1.zip",
                           "grandMA3_stick_v2.2.1.1.zip"};
  const std::string text = serialiseToken(fields, 0);
  const std::regex stringEntry("s:(\\d+):\"([^\"]*)\";");
  // The value of "r" is raw bytes, which may include a quote and confuse the regular expression,
  // so only the text before this entry is parsed.
  const size_t nonceAt = text.find("s:1:\"r\";s:6:\"");
  ASSERT_NE(nonceAt, std::string::npos);
  const std::string readable = text.substr(0, nonceAt);
  int strings = 0;
  for (auto it = std::sregex_iterator(readable.begin(), readable.end(), stringEntry);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(std::stoul((*it)[1]), (*it)[2].length()) << (*it)[0];
    ++strings;
  }
  EXPECT_EQ(strings, 9);  // u, f, h, m with their values, and the key of "t"
  // The 13 is the length of the searched text: eight characters for the key with its semicolon and
  // five for the start of the value.
  EXPECT_EQ(text.size(), nonceAt + 13 + 6 + 3) << "six raw bytes, then \";}\"";
  // Six pairs are declared: u, f, h, m, t and r. A key added before "r" raises this number and the
  // string count above.
  EXPECT_TRUE(
      text.starts_with("a:6:{s:1:\"u\";s:" + std::to_string(fields.Url.size()) + ":\"" + fields.Url + "\";"));
  EXPECT_NE(text.find("s:1:\"f\";s:27:\"grandMA3_stick_v2.2.1.1.zip\";"), std::string::npos);
}

// One row per spelling. NeedsPadding refers to the token from makeToken, before linkHref rewrites
// it, which is why the unpadded form has it set.
struct FormCase {
  LinkForm Form;
  const char* ParamPrefix;  // what stands in the href before the token
  bool NeedsPadding;
};

class FakeVendorTokenForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(FakeVendorTokenForms, TokenFitsTheFormAndRoundTrips) {
  const auto& c = GetParam();
  // Names of 27 and 38 bytes change the lengths of the "u" and "f" entries, so the padding asked
  // for below cannot come from one lucky length.
  for (const char* name : {"grandMA3_stick_v2.2.1.1.zip", "grandMA3_viz_key_net_duct_v2.0.2.0.zip",
                           "grandMA3_release_notes_v2.1.1.2_de.pdf"}) {
    const TokenFields fields{
        "http://127.0.0.1:4711/fileadmin/user_upload/downloads/grandMA3/" + std::string(name), name};
    const std::string token = makeToken(fields, c.Form);
    // A token without padding would let the unpadded case pass with nothing stripped, and would
    // leave the entity case nothing to rewrite.
    if (c.NeedsPadding) {
      EXPECT_TRUE(token.ends_with("=")) << token;
    }
    if (c.Form == LinkForm::Escaped) {
      EXPECT_NE(token.find_first_of("+/"), std::string::npos) << token;
    }

    const std::string href = linkHref(token, c.Form);
    const std::string prefix = std::string("/?eID=csForceDownload&amp;") + c.ParamPrefix;
    ASSERT_TRUE(href.starts_with(prefix)) << href;
    const std::string written = href.substr(prefix.size());
    switch (c.Form) {
      case LinkForm::Unpadded:
        EXPECT_EQ(written.find('='), std::string::npos);
        break;
      case LinkForm::Escaped:
        EXPECT_EQ(written.find_first_of("+/="), std::string::npos);
        break;
      case LinkForm::Entity:
        EXPECT_NE(written.find("&#61;"), std::string::npos);
        break;
      default:
        EXPECT_EQ(written, token);
    }
    // What a browser sends back after decoding the entity must lead to the same file.
    std::string sent = written;
    for (size_t at; (at = sent.find("&#61;")) != std::string::npos;) sent.replace(at, 5, "=");
    EXPECT_EQ(tokenFileName(sent), name);
    EXPECT_EQ(tokenFileName(percentEncode(token)), name);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FakeVendorTokenForms,
                         ::testing::Values(FormCase{LinkForm::Padded, "download=", true},
                                           FormCase{LinkForm::Unpadded, "download=", true},
                                           FormCase{LinkForm::Escaped, "download=", true},
                                           FormCase{LinkForm::EscapedBracket, "download%5D=", false},
                                           FormCase{LinkForm::Bracket, "download]=", false},
                                           FormCase{LinkForm::Entity, "download=", true}),
                         [](const auto& named) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so any dash in the form name has to go.
                           std::string name(linkFormName(named.param.Form));
                           std::erase(name, '-');
                           return name;
                         });

TEST(FakeVendorToken, FileNameOfBrokenTokensIsAbsent) {
  // Decodes as a proper array but has "u" alone, so the search for "f" is what fails.
  const std::string noFile = base64Encode("a:1:{s:1:\"u\";s:5:\"http:\";}");
  // An empty name counts as no name: the result is nullopt and not an empty string.
  const std::string emptyFile = base64Encode("a:1:{s:1:\"f\";s:0:\"\";}");
  for (const std::string& raw : {std::string("!!!notbase64!!!"), noFile, emptyFile, std::string("Zm9vY")}) {
    EXPECT_EQ(tokenFileName(raw), std::nullopt) << raw;
  }
  // A "+" that turned into a blank on the way still decodes.
  const std::string token = makeToken({"http://h/x.zip", "x.zip"}, LinkForm::Escaped);
  std::string blanked = token;
  for (char& ch : blanked) {
    if (ch == '+') ch = ' ';
  }
  EXPECT_EQ(tokenFileName(blanked), "x.zip");
}

TEST(FakeVendorNames, PackagesAndVersions) {
  EXPECT_EQ(matchPackage("grandMA3_v2.2.1.1_full_package.zip")->Index, 2u);
  EXPECT_EQ(matchPackage("grandMA3_v2.2.1.1_full_package.zip")->Version, "2.2.1.1");
  EXPECT_EQ(matchPackage("grandMA3_stick_v2.0.zip"), std::nullopt);
  EXPECT_EQ(matchPackage("grandMA3_stick_v1.2.3.4.5.zip"), std::nullopt);
  EXPECT_EQ(packageFileName(4, "2.1.1.2"), "grandMA3_viz_key_net_duct_v2.1.1.2.zip");
  // Parts compare as numbers: 10 is above 9, although as text "2.10.0" sorts before "2.9.9".
  EXPECT_EQ(compareVersions("2.10.0", "2.9.9"), 1);
  EXPECT_EQ(compareVersions("2.1.1", "2.1.1.0"), 0);
  EXPECT_EQ(compareVersions("2.0.2.0", "2.1.1.2"), -1);
}

// Suffixes are powers of 1024, so 300K is 307200 and 1.5M is 1572864. The last number is above the
// largest 64-bit value and must be refused, not wrapped.
TEST(FakeVendorOptions, ByteCounts) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"307200", 307200},    {"300K", 307200},     {"1G", 1ULL << 30},
      {"1.5M", 3ULL << 19},  {"2GiB", 2ULL << 30}, {"", std::nullopt},
      {"12X", std::nullopt}, {"-5", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseByteCount(text), expected) << text;
}

TEST(FakeVendorOptions, CommandLine) {
  const auto o = parseOptions({"--port", "8080", "--size", "a=b.zip=1M", "--default-size=200K", "--log"});
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->Port, 8080);
  EXPECT_EQ(o->Sizes.at("a=b.zip"), 1u << 20);  // the last "=" separates the size
  EXPECT_EQ(o->DefaultSize, 200u * 1024);
  EXPECT_EQ(o->Log, RequestLog::On);
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--size", "nosize"}, {"--default-size", "big"}, {"--bogus"}, {"--port"}}) {
    EXPECT_FALSE(parseOptions(bad).has_value()) << bad[0];
  }
}

TEST(FakeVendorFaultTable, CommandsAreValidated) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  const auto ok =
      parseFaultCommand(Params{{"name", "a.zip"}, {"where", "forced"}, {"kind", "status"}, {"arg", "503"}});
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->Set->Where, FaultWhere::Forced);
  EXPECT_EQ(ok->Set->Arg, 503u);

  const Params bad[] = {
      {{"name", "a.zip"}, {"kind", "status"}},  // status without a code
      {{"name", "a.zip"}, {"kind", "status"}, {"arg", "99"}},
      {{"name", "a.zip"}, {"kind", "redirect"}},  // redirect without a target
      {{"name", "a.zip"}, {"kind", "explode"}},
      {{"name", "a.zip"}, {"kind", "drop"}, {"where", "both2"}},
      {{"kind", "drop"}},
      {{"name", "a.zip"}, {"kind", "drop"}, {"times", "0"}},
      {{"name", "a.zip"}, {"kind", "drop"}, {"colour", "red"}},
  };
  // The message shows only the last key. Four rows end in "kind", so that key alone does not tell
  // which one failed.
  for (const auto& params : bad) EXPECT_FALSE(parseFaultCommand(params).has_value()) << params.back().first;
}

TEST(FakeVendorFaultTable, NewestFaultWinsAndTimesRunOut) {
  FaultTable table;
  using Params = std::vector<std::pair<std::string, std::string>>;
  // Without "where" and "times" the fault covers direct and forced requests and is still there
  // after several uses.
  table.apply(*parseFaultCommand(Params{{"name", "a.zip"}, {"kind", "drop"}}));
  table.apply(*parseFaultCommand(
      Params{{"name", "a.zip"}, {"where", "direct"}, {"kind", "html200"}, {"times", "1"}}));

  // take() uses up a limited fault, so the order of these calls matters: the first spends the only
  // html200 and uncovers the older drop.
  EXPECT_EQ(table.take("a.zip", RequestKind::Direct)->Kind, FaultKind::Html200);
  EXPECT_EQ(table.take("a.zip", RequestKind::Direct)->Kind, FaultKind::Drop);  // html200 used up
  EXPECT_EQ(table.take("a.zip", RequestKind::Forced)->Kind, FaultKind::Drop);
  EXPECT_EQ(table.take("b.zip", RequestKind::Direct), std::nullopt);

  // The kind "none" is a command to clear: afterwards the forced request, which met the drop a
  // moment ago, finds nothing.
  table.apply(*parseFaultCommand(Params{{"name", "a.zip"}, {"kind", "none"}}));
  EXPECT_EQ(table.take("a.zip", RequestKind::Forced), std::nullopt);
}

}  // namespace
}  // namespace pultwacht::fakevendor
