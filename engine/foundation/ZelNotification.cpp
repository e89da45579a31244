/*
 * Accepts a notification's number and texts and drops them; sending has no effect.
 */
#include "engine/foundation/ZelNotification.h"

ZelNotification::ZelNotification(long, const char *, const char *, const char *, const char *, const char *,
                                 const char *, const char *, const char *, const char *) {}

void ZelNotification::send() const {}
