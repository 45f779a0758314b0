/*
 * Builds a page from the inside out: pageWith makes a token for each file name, base64 over the
 * text of phpArray, and linkFor sets it into a list item.
 */
#include "testsupport/page_builder.h"

#include "util/base64.h"

namespace pultwacht::testkit {

std::string phpArray(const std::string& url, const std::string& file) {
  // PHP's serialised form states each string's length in bytes before its text, so a file "a.zip"
  // gives s:5:"a.zip"; a wrong length would make the array unreadable.
  return "a:4:{s:1:\"u\";s:" + std::to_string(url.size()) + ":\"" + url +
         "\";s:1:\"f\";s:" + std::to_string(file.size()) + ":\"" + file +
         "\";s:1:\"t\";i:1700000000;s:1:\"k\";s:4:\"abcd\";}";
}

std::string makeToken(const std::string& url, const std::string& file) {
  return base64Encode(phpArray(url, file));
}

std::string linkFor(const std::string& token, const std::string& file) {
  return "<li><a class=\"download\" href=\"/?eID=csForceDownload&amp;download=" + token + "\">" + file +
         "</a></li>\n";
}

std::string pageWith(const std::vector<std::string>& files, const std::string& base) {
  std::string page =
      "<!DOCTYPE html><html lang=\"de\"><head><title>grandMA3 &ndash; Downloads</title></head><body><ul>\n";
  for (const std::string& f : files) page += linkFor(makeToken(base + "/fileadmin/" + f, f), f);
  page += "</ul></body></html>\n";
  return page;
}

}  // namespace pultwacht::testkit
