#pragma once
// Hands the publishing framework the daemon's trace component, catalogue, message texts
// and error log. The start-up calls it once, before the central object makes the publisher.
void linkPublisherToDaemon();
