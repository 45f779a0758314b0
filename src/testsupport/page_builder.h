// Test support: builds download-page texts with tokens the way the vendor writes them.
#pragma once

#include <string>
#include <vector>

namespace pultwacht::testkit {

// The PHP-serialised array a token carries, with "u", "f" and a few other keys.
std::string phpArray(const std::string& url, const std::string& file);
// base64 of phpArray, padded.
std::string makeToken(const std::string& url, const std::string& file);
// One link: <a href="/?eID=csForceDownload&amp;download=TOKEN">file</a>
std::string linkFor(const std::string& token, const std::string& file);
// A page with one link per file name; each "u" is base + "/fileadmin/" + name.
std::string pageWith(const std::vector<std::string>& files, const std::string& base = "http://127.0.0.1:1");

}  // namespace pultwacht::testkit
