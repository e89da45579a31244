#pragma once
// dorvctl's verbs of the node networks: networks (each network with its block and bridge,
// the segment namespace, and per node its namespace and interfaces), link (a link fault on
// a node's side), exec (a program run in a node's or the segment's namespace, as the
// caller) and watch-arp (the ARP frames on a network's bridge). On a cluster without node
// networks each says so. Entering a namespace needs root.
#include "platform/cli/internal/ResourceVerbs.h"

namespace dorv_cli {

// The verbs reach dorvd as the resource verbs do: through the home, as a client of a node.
using NetworkContext = ResourceContext;

int networksVerb(NetworkContext &c);
int linkVerb(NetworkContext &c);
// Replaces dorvctl with the program; returns only by throwing CliError.
int execVerb(NetworkContext &c);
int watchArpVerb(NetworkContext &c);

}  // namespace dorv_cli
