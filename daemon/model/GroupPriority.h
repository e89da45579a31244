#pragma once
// The priority rule of nested groups: a group's priority may not exceed the priority of
// the group it is in, nor of any group around that one.
class ResBase;

// Walks from `group` outwards through the enclosing groups: false as soon as `priority` is
// above a group's priority, true when the walk ends (also for no group).
bool priorityOk(unsigned priority, ResBase *group);
