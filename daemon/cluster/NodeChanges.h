#pragma once
// Nodes that the platform reports added to or deleted from the peer domain, and the
// default node equivalency "defaultNodeList" whose members are every node of the domain.
//
// The serialised model change of such a report (Node::WQTUpd with an equivalency or
// none) belongs to the equivalency and observed-change code; until that exists,
// reportNodeChange calls the named hook hookNodeWQTUpd and keeps the default node
// equivalency's members in step, so that a test can observe both.
#include "daemon/model/ModelTypes.h"
#include "daemon/model/OffRoadHook.h"

class Node;
class ResBase;

// Observed with the node and the change (chgd_t) as detail.
extern OffRoadHook hookNodeWQTUpd;

// A new default node equivalency: named "defaultNodeList", member class "VEK.PeerNode",
// without handle, select string or members, the daemon's own object. The caller keeps it.
ResBase *makeDefaultNodeList();

// Lets the list's members go and releases it (its nodes must still exist).
void releaseDefaultNodeList(ResBase *list);

// Node::WQTUpd (change, equivalency or none): with an equivalency, CHG_ADD makes the node
// a member (once) and any other change takes it out.
void reportNodeChange(Node *node, chgd_t change, ResBase *equivalency);
