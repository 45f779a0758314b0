#include "util/html_entities.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

struct Case {
  std::string_view In;
  std::string Out;
};

TEST(DecodeHtmlCharRefs, NamedReferences) {
  const Case cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&AMP;&Amp;", "&&Amp;"},  // names are case-sensitive; "Amp" is none
      {"&amp", "&"},             // legacy name without ";"
      {"&ampx", "&x"},           //
      {"&copy2024",
       "\xC2\xA9"
       "2024"},                     //
      {"&amp;amp;", "&amp;"},       // decoded once, not again
      {"&not;", "\xC2\xAC"},        //
      {"&notin;", "\xE2\x88\x89"},  // longer full name wins over legacy "not"
      {"&notit;",
       "\xC2\xAC"
       "it;"},                                                // only the legacy prefix matches
      {"&notinva;", "\xE2\x88\x89"},                          //
      {"&aleph;", "\xE2\x84\xB5"},                            //
      {"&aleph", "&aleph"},                                   // not a legacy name: needs ";"
      {"&nGt;", "\xE2\x89\xAB\xE2\x83\x92"},                  // two code points
      {"&fjlig;", "fj"},                                      //
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},  // the longest name
      {"&unknown;", "&unknown;"},                             //
      {"&am", "&am"},                                         // text ends inside a name
      {"&;", "&;"},                                           //
      {"&", "&"},                                             //
      {"a & b && c", "a & b && c"},                           //
      {"&&amp;", "&&"},                                       //
      {"&\xC3\xA4uml;", "&\xC3\xA4uml;"},                     // a non-ASCII byte starts no name
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHtmlCharRefs(c.In), c.Out) << c.In;
}

TEST(DecodeHtmlCharRefs, NumericReferences) {
  const std::string fffd(kFFFD);
  const Case cases[] = {
      {"&#65;", "A"},
      {"&#65", "A"},                       // ";" is optional
      {"&#0065;x", "Ax"},                  //
      {"&#x41;", "A"},                     //
      {"&#X41", "A"},                      //
      {"&#x6a;&#x6A;", "jj"},              //
      {"&#x41g", "Ag"},                    // digits end at the first non-hex
      {"&#65a", "Aa"},                     //
      {"&#xE4;", "\xC3\xA4"},              //
      {"&#x20AC;", "\xE2\x82\xAC"},        //
      {"&#x1F600;", "\xF0\x9F\x98\x80"},   //
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},  // the last code point
      {"&#0;", fffd},                      //
      {"&#x0;", fffd},                     //
      {"&#x110000;", fffd},                // beyond Unicode
      {"&#1114112;", fffd},                //
      {"&#4294967361;", fffd},             // 2^32 + 65 must not wrap to "A"
      {"&#x100000041;", fffd},             //
      {"&#99999999999999999999999999999;", fffd},
      {"&#xD800;", fffd},            // surrogates
      {"&#xDFFF;", fffd},            //
      {"&#xD7FF;", "\xED\x9F\xBF"},  // their neighbours are fine
      {"&#xE000;", "\xEE\x80\x80"},  //
      {"&#128;", "\xE2\x82\xAC"},    // 0x80-0x9F read as Windows-1252
      {"&#x80;", "\xE2\x82\xAC"},    //
      {"&#x9F;", "\xC5\xB8"},        //
      {"&#x81;", "\xC2\x81"},        // no Windows-1252 mapping: kept
      {"&#x9D;", "\xC2\x9D"},        //
      {"&#xA0;", "\xC2\xA0"},        // just past the table
      {"&#13;&#x7F;", "\r\x7F"},     // other controls as they are
      {"&#xFFFE;", "\xEF\xBF\xBE"},  // noncharacters as they are
      {"&#", "&#"},                  // no digits: not a reference
      {"&#;", "&#;"},                //
      {"&#x", "&#x"},                //
      {"&#x;", "&#x;"},              //
      {"&#xg;", "&#xg;"},            //
      {"&#a;", "&#a;"},              //
      {"&#-1;", "&#-1;"},            //
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHtmlCharRefs(c.In), c.Out) << c.In;
}

TEST(DecodeHtmlCharRefs, CopiesEverythingElseByteForByte) {
  // Invalid UTF-8 and NUL bytes outside references are left alone.
  EXPECT_EQ(decodeHtmlCharRefs("\xFF&lt;\xFE\0x"sv), "\xFF<\xFE\0x"sv);

  // Download links with escaped separators, repeated so the scan crosses many references.
  std::string page, expected;
  for (int i = 0; i < 1000; ++i) {
    page += "<a href=\"/?eID=csForceDownload&amp;download&#61;QUJD\">x</a>\n";
    expected += "<a href=\"/?eID=csForceDownload&download=QUJD\">x</a>\n";
  }
  EXPECT_EQ(decodeHtmlCharRefs(page), expected);
}

}  // namespace
}  // namespace pultwacht
