// The settings record as the page sends it to goSaveSettings, decoded the way a JSON
// decoder fills a record: a member left out (or null) stays false, empty or without
// entries; members the record does not know, "stapeloAvailable" among them, are ignored;
// a member of the wrong type rejects the whole record with a message naming the member and
// both types.
//
// Pure function; safe from any thread.
#pragma once

#include "settings_dialog/settings_record.h"
#include "util/error.h"
#include "util/json.h"

namespace pultwacht {

// InvalidInput, "Ungültiger Aufruf: <where>: <wanted> erwartet, <found> erhalten.", where
// <where> is "Einstellungen" for the record itself, else the member ("desktop",
// "enabled.software"). A null entry of "enabled" reads as false, as a decoder into a map of
// truth values stores it.
Expected<Settings> settingsFromJson(const Json& value);

}  // namespace pultwacht
