/*
 * Builds the message a user sees from a libzip error code and its detail. germanFor looks up the
 * German sentence for the code, and zipErrorText puts a reason behind it: the system's, through
 * systemErrorText, or libzip's own English text in parentheses. To get libzip's view of the error
 * it fills a temporary zip_error_t that lives only within the call, so calls share no state.
 */
#include "util/zip_errors.h"

#include <zip.h>

#include <string_view>

#include "util/file_system.h"

namespace pultwacht {
namespace {

// One sentence for each of libzip's error codes (zip.h, ZIP_ER_*), most of which a reader
// of an archive never meets; they are all here so that none reaches the user in English.
std::string_view germanFor(int code) {
  switch (code) {
    case ZIP_ER_OK:
      return "Kein Fehler";
    case ZIP_ER_MULTIDISK:
      return "ZIP-Archive über mehrere Datenträger werden nicht unterstützt";
    case ZIP_ER_RENAME:
      return "Die temporäre Datei konnte nicht umbenannt werden";
    case ZIP_ER_CLOSE:
      return "Das ZIP-Archiv konnte nicht geschlossen werden";
    case ZIP_ER_SEEK:
      return "Fehler beim Springen in der Datei";
    case ZIP_ER_READ:
      return "Lesefehler";
    case ZIP_ER_WRITE:
      return "Schreibfehler";
    case ZIP_ER_CRC:
      return "Prüfsumme falsch, die Daten sind beschädigt";
    case ZIP_ER_ZIPCLOSED:
      return "Das ZIP-Archiv wurde schon geschlossen";
    case ZIP_ER_NOENT:
      return "Datei nicht gefunden";
    case ZIP_ER_EXISTS:
      return "Datei ist schon vorhanden";
    case ZIP_ER_OPEN:
      return "Datei kann nicht geöffnet werden";
    case ZIP_ER_TMPOPEN:
      return "Temporäre Datei kann nicht angelegt werden";
    case ZIP_ER_ZLIB:
      return "Die komprimierten Daten sind beschädigt";
    case ZIP_ER_MEMORY:
      return "Nicht genug Arbeitsspeicher";
    case ZIP_ER_CHANGED:
      return "Eintrag wurde geändert";
    case ZIP_ER_COMPNOTSUPP:
      return "Kompressionsverfahren wird nicht unterstützt";
    case ZIP_ER_EOF:
      return "Die Datei endet zu früh";
    case ZIP_ER_INVAL:
      return "Ungültiges Argument";
    case ZIP_ER_NOZIP:
      return "Keine ZIP-Datei";
    case ZIP_ER_INTERNAL:
      return "Interner Fehler der ZIP-Bibliothek";
    case ZIP_ER_INCONS:
      return "Das ZIP-Archiv ist in sich widersprüchlich (beschädigt)";
    case ZIP_ER_REMOVE:
      return "Datei kann nicht gelöscht werden";
    case ZIP_ER_DELETED:
      return "Eintrag wurde gelöscht";
    case ZIP_ER_ENCRNOTSUPP:
      return "Verschlüsselungsverfahren wird nicht unterstützt";
    case ZIP_ER_RDONLY:
      return "Das ZIP-Archiv ist schreibgeschützt";
    case ZIP_ER_NOPASSWD:
      return "Kein Passwort angegeben";
    case ZIP_ER_WRONGPASSWD:
      return "Falsches Passwort";
    case ZIP_ER_OPNOTSUPP:
      return "Vorgang wird nicht unterstützt";
    case ZIP_ER_INUSE:
      return "Wird noch benutzt";
    case ZIP_ER_TELL:
      return "Die Position in der Datei kann nicht ermittelt werden";
    case ZIP_ER_COMPRESSED_DATA:
      return "Die komprimierten Daten sind ungültig";
    case ZIP_ER_CANCELLED:
      return "Vorgang abgebrochen";
    // A code outside the table still gets a German lead, and zipErrorText adds libzip's text, so
    // the number is not lost: 72 becomes "Fehler der ZIP-Bibliothek (Unknown error 72)".
    default:
      return "Fehler der ZIP-Bibliothek";
  }
}

}  // namespace

std::string zipErrorText(int zipCode, int systemCode) {
  const std::string german(germanFor(zipCode));
  // libzip's helpers take an error object, not bare numbers, so one is filled by hand. Both codes
  // must be in it before it is questioned: the first decides what the second means (an errno, a
  // zlib code or nothing).
  zip_error_t error;
  zip_error_init(&error);
  error.zip_err = zipCode;
  error.sys_err = systemCode;
  std::string text;
  // The system's reason is what the user can act on (a pulled disk, no permission); its
  // text already carries the original beside the German words.
  if (zip_error_system_type(&error) == ZIP_ET_SYS && systemCode != 0) {
    text = german + ": " + systemErrorText(systemCode);
  } else {
    // Also the way for a system error whose detail is 0, as there is no errno to explain. With
    // ZIP_ER_ZLIB and -3 the text in parentheses is "Zlib error: data error".
    const char* original = zip_error_strerror(&error);
    text = german + " (" + (original != nullptr ? original : "?") + ")";
  }
  // Has to come after `text` is built: the string from zip_error_strerror may belong to `error`
  // and is freed here.
  zip_error_fini(&error);
  return text;
}

}  // namespace pultwacht
