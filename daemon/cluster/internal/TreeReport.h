#pragma once
// Trees handed out with a reference each (getTrees) go to the engine as changed, or,
// without an engine queue, are let go.
class ModelHost;
class ResList;

void reportTrees(ModelHost &host, ResList &trees);
