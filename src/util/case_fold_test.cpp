#include "util/case_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

// Two names and whether a stick takes them for one.
struct Pair {
  const char* A;
  const char* B;
  bool Same;
};

TEST(CaseFold, NamesAStickTakesForOneFoldAlike) {
  const Pair pairs[] = {
      {"a.txt", "A.TXT", true},
      {"Ä.txt", "ä.txt", true},  // Latin-1
      {"É", "é", true},
      {"ÿ.txt", "Ÿ.txt", true},                        // Latin-1 small, its capital outside it
      {"µ", "Μ", true},                                // the micro sign folds onto the Greek capital mu
      {"Ω.txt", "ω.txt", true},                        // Greek
      {"ς", "σ", true},                                // final and plain sigma are both Σ
      {"Ж.txt", "ж.txt", true},                        // Cyrillic
      {"ǆ", "ǅ", true},                                // titlecase digraph
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", true},  // Deseret, outside the BMP
      {"ı", "I", true},                                // the dotless i has the plain capital I
      {"ı", "i", true},
      {"İ", "i", false},   // the capital with a dot has no uppercase of its own to meet
      {"ß", "ss", false},  // no one-to-one capital: the full "SS" is no simple mapping
      {"ß", "ẞ", false},
      {"×", "÷", false},  // in the Latin-1 letter rows, but no letters
      {"a", "b", false},
      {"\xC3\x28", "\xC3\x29", false},  // malformed bytes that differ stay apart
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.A) + " / " + p.B);
    EXPECT_EQ(foldCase(p.A) == foldCase(p.B), p.Same) << foldCase(p.A) << " / " << foldCase(p.B);
  }
}

TEST(CaseFold, FoldsToTheSimpleUppercaseAndLeavesMalformedBytesAsTheyAre) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"grandMA3/Ω-ÿ.txt", "GRANDMA3/Ω-Ÿ.TXT"},
      {"straße", "STRAßE"},
      {"", ""},
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},               // a byte no UTF-8 has
      {"x\xC3", "X\xC3"},  // cut short at the end
      {"\xC3"
       "a",
       "\xC3"
       "A"},  // cut short before a letter
      {"\xC0\xAF"
       "z",
       "\xC0\xAF"
       "Z"},  // an overlong "/"
      {"\xED\xA0\x80"
       "q",
       "\xED\xA0\x80"
       "Q"},  // a lone surrogate
      {"\xF4\x90\x80\x80"
       "e",
       "\xF4\x90\x80\x80"
       "E"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(foldCase(c.In), c.Out);
  }
}

TEST(CaseFold, UpperCaseOfTheTableEnds) {
  EXPECT_EQ(upperCaseOf(U'a'), U'A');
  EXPECT_EQ(upperCaseOf(U'A'), U'A');
  EXPECT_EQ(upperCaseOf(U'\u00FF'), U'\u0178');
  EXPECT_EQ(upperCaseOf(U'\u0131'), U'I');
  EXPECT_EQ(upperCaseOf(0), char32_t{0});
  EXPECT_EQ(upperCaseOf(0x10FFFF), char32_t{0x10FFFF});
  EXPECT_EQ(upperCaseOf(0x1E943), char32_t{0x1E921});  // Adlam, the table's last letters
}

}  // namespace
}  // namespace pultwacht
