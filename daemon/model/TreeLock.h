#pragma once
// Tree lists of a model change: appends and duplicate removal under the daemon's tree lock
// (treeLock), and the walk of a reverse list into the trees of its objects.
#include "daemon/model/ResList.h"
#include "daemon/support/Zel_Mutex.h"

class ResBase;
class Root;

// The daemon's tree lock (made with the central object; a process-wide one before that).
Zel_Mutex &theTreeLock();

// Appends `root` to `trees` with its list reference.
void appendTree(ResList &trees, Root *root);
// Removes adjacent duplicate entries, each giving its list reference back.
void dedupeTrees(ResList &trees);
// Moves the trees of `from` to the end of `into`, leaving out (and giving back the list
// reference of) those `into` holds already.
void mergeTrees(ResList &into, ResList &from);
// Calls getTrees(trees, origin) on every object of a walk copy of `holder`'s list `type`,
// except `skip`.
void visitTrees(ResList &trees, ResBase *holder, int type, ResBase *origin, ResBase *skip);

// Serialises changes of resource trees; made by the central object (theTreeLock answers a
// process-wide one before that).
extern Zel_Mutex *treeLock;
