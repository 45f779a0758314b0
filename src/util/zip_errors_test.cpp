#include "util/zip_errors.h"

#include <gtest/gtest.h>
#include <zip.h>  // libzip's codes and its own texts, to compare with

#include <cerrno>
#include <string>

#include "util/file_system.h"

namespace pultwacht {
namespace {

std::string textFor(int code, int system = 0) {
  return zipErrorText(code, system);
}

std::string libzipsOwn(int code) {
  zip_error_t error;
  zip_error_init(&error);
  error.zip_err = code;
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

TEST(ZipErrorText, TheTextsAReaderMeetsAreGermanWithLibzipsOwnBeside) {
  const std::pair<int, std::string> cases[] = {
      {ZIP_ER_CRC, "Prüfsumme falsch, die Daten sind beschädigt (CRC error)"},
      {ZIP_ER_NOZIP, "Keine ZIP-Datei (Not a zip archive)"},
      {ZIP_ER_INCONS, "Das ZIP-Archiv ist in sich widersprüchlich (beschädigt) (Zip archive inconsistent)"},
      {ZIP_ER_COMPNOTSUPP, "Kompressionsverfahren wird nicht unterstützt (Compression method not supported)"},
      {ZIP_ER_ENCRNOTSUPP,
       "Verschlüsselungsverfahren wird nicht unterstützt (Encryption method not supported)"},
      {ZIP_ER_EOF, "Die Datei endet zu früh (Premature end of file)"},
      {ZIP_ER_MULTIDISK,
       "ZIP-Archive über mehrere Datenträger werden nicht unterstützt "
       "(Multi-disk zip archives not supported)"},
      {ZIP_ER_MEMORY, "Nicht genug Arbeitsspeicher (Malloc failure)"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(textFor(code), text) << code;
}

// No code of libzip reaches the user in English alone: each one has German words in front
// of libzip's text, and none falls back to the lead for unknown codes.
TEST(ZipErrorText, EveryCodeOfLibzipHasItsOwnGermanWords) {
  for (int code = ZIP_ER_OK; code <= ZIP_ER_CANCELLED; ++code) {
    const std::string own = libzipsOwn(code);
    const std::string text = textFor(code);
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.ends_with(" (" + own + ")"));
    EXPECT_FALSE(text.starts_with(own)) << "English first";
    EXPECT_FALSE(text.starts_with("Fehler der ZIP-Bibliothek")) << "no words of its own";
  }
  EXPECT_EQ(textFor(ZIP_ER_CANCELLED + 40), "Fehler der ZIP-Bibliothek (Unknown error 72)");
}

// Where the system failed, its reason is the one to show, in German with its own text.
TEST(ZipErrorText, AnErrorOfTheSystemCarriesTheSystemsReason) {
  EXPECT_EQ(textFor(ZIP_ER_READ, EIO), "Lesefehler: " + systemErrorText(EIO));
  EXPECT_EQ(textFor(ZIP_ER_OPEN, EACCES), "Datei kann nicht geöffnet werden: " + systemErrorText(EACCES));
  EXPECT_EQ(textFor(ZIP_ER_SEEK, EINVAL), "Fehler beim Springen in der Datei: " + systemErrorText(EINVAL));
  // A damaged deflate stream: zlib's text stays beside the German words.
  EXPECT_EQ(textFor(ZIP_ER_ZLIB, -3), "Die komprimierten Daten sind beschädigt (Zlib error: data error)");
}

}  // namespace
}  // namespace pultwacht
