#pragma once
// The daemon's status text, answered to the subsystem controller's status request and
// refreshed at every change of the values it shows.
#include <string>

class TOLVA;

// The text of the central object's state.
std::string buildStatusText(const TOLVA &tolva);
// Rebuilds the text from gpTOLVA and hands it to the daemon object.
void postStatus();
// The text last posted ("" before the first).
std::string postedStatus();
// "TRUE" for 1, "FALSE" for any other value.
const char *printBoolean(int value);
