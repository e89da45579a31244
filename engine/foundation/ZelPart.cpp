/*
 * Sets the current Request after its bases are built and clears it before they go.
 */
#include "engine/foundation/ZelPart.h"

ZelPart::Request::Request() : ZelThrdPartFor("Request", true, setThrdAllocInfo) { cv_pCurrent = this; }

ZelPart::Request::~Request() { cv_pCurrent = nullptr; }
