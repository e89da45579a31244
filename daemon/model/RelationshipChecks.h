#pragma once
// The consistency checks a definition must pass before it changes the model: whether a new
// ordering relationship leads from a resource back to itself or contradicts the stop
// sequence, and how deep groups would be nested. They only answer; the verifications
// report the messages. They walk walk copies (references held), never the live lists,
// and remember what they visited, so that a cycle already in the model ends the walk.
// `skip` is a relationship the walks leave out (the one being changed), or none.
#include <cstdint>
#include <list>

class ManagedRelationship;
class RG;
class ResBase;

// True when a relationship of `kind` and `condition` from `source` to `targets` would be
// circular or conflict with the stop sequence; only the kinds STARTAFTER to FORCEDOWN are
// checked. A group's members are checked as sources too.
bool chkCirRel(ResBase *source, uint32_t kind, uint32_t condition, const std::list<ResBase *> &targets,
               const ManagedRelationship *skip = nullptr);
// True when relationships of exactly this kind and condition lead from `target` back to
// `source`; equivalencies end every path.
bool circularRel(ResBase *source, uint32_t kind, uint32_t condition, ResBase *target,
                 const ManagedRelationship *skip = nullptr);
// True when a DEPENDSON or STOPSAFTER relationship from `source` to `target` contradicts
// an existing one (the condition is not compared).
bool conflictInStopSeqRel(ResBase *source, uint32_t kind, uint32_t condition, ResBase *target,
                          const ManagedRelationship *skip = nullptr);
// The groups from `group` up to the top of its tree, `group` included (0 for none).
unsigned levelUp(RG *group);
// The group levels of `group` and of the groups nested in it, `group` included.
unsigned levelDown(RG *group);
// The nesting depth that putting `inner` into `outer` would give.
unsigned nestLevel(RG *outer, RG *inner);
