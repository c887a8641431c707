#pragma once
// The program's string table: user-interface texts by their numeric identifiers.
// Plain UTF-8, no toolkit types, so any layer can show them.
#include <string>

// Identifiers of the table's entries.
enum AppStringId : int {
    kIdsAboutBox = 101,           // system-menu item that opens the About box
    kIdsVersion = 102,            // word before the version number in the About box
    kIdsAbout = 103,              // first word of the About box's caption
    kIdsStartError = 104,         // caption of every Start error message
    kIdsDeviceNotFound = 105,     // Start: the configured capture device is not present
    kIdsInvalidParameters = 106,  // Start: the detector rejected the parameters
    kIdsSampleNotLoaded = 107,    // Start: the reference sample could not be prepared
    kIdsStartFailed = 108,        // Start: the capture did not start
    kIdsParseInteger = 0xF110,    // a number field (or option) holds no integer
};

// The text of entry id, with "\n" as line breaks; empty for an id the table does not
// hold, as a string that cannot be loaded is taken as empty.
std::string LoadAppString(int id);
