// Names Windows takes for a device rather than a file: "CON", "nul.txt", "COM1", "CONIN$".
// A file or folder of such a name cannot be made, opened or removed through Windows' usual
// paths, and a path through one reaches the device. Used for the elements of the download
// folder on Windows and for archive entries bound for a stick on every system (the stick is
// read by Windows and the console too).
//
// A pure function; safe from any thread.
#pragma once

#include <string_view>

namespace pultwacht {

// Whether Windows takes the path element `element` for a device: CON, PRN, AUX, NUL,
// COM0–COM9, LPT0–LPT9 (also with a superscript ¹, ² or ³), CONIN$, CONOUT$ and CLOCK$, in
// any letter case, also with an extension ("nul.txt", "COM1.tar.gz") and with dots or blanks
// after the word ("CON .txt", "NUL."), which Windows drops.
bool isWindowsDeviceName(std::string_view element);

}  // namespace pultwacht
