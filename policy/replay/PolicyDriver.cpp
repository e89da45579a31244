/*
 * Implements the lookups that drivers share, built on the virtual findObject, facade and
 * engineNameOfPointer. A reference is resolved to a daemon object, then by its engine name to an
 * engine resource, and the readers of variables, relationships and supporters all start from that
 * step. They answer an unknown resource with zero or an empty result, while object() throws. The
 * update and pass queries read the current ZelStructure directly, so it must exist before they are
 * called.
 */
#include "policy/replay/PolicyDriver.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/facade/Zel_KARVE.h"
#include "engine/model/ZelStructure.h"
#include "grindle/codec/TvsCodec.h"

namespace bridge_replay {

std::vector<unsigned char> PolicyDriver::readFile(const std::string &path) {
  // Binary mode keeps the bytes as they are on disk, without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> PolicyDriver::encodeProgram(const std::string &tvsPath,
                                                       const std::vector<std::string> &definitions) {
  const std::vector<unsigned char> bytes = readFile(tvsPath);
  return ZelGrindle::encodeTvs({std::string(bytes.begin(), bytes.end()), tvsPath, definitions, {}, {}});
}

bool PolicyDriver::configurationUpdateOpen() const { return ZelStructure::current->getUpdateConfigSource() != nullptr; }

std::uint64_t PolicyDriver::evaluationPasses() const { return ZelStructure::current->getEvaluationPassCount(); }

ReplayObject &PolicyDriver::object(const std::string &reference) {
  const ReplayObject *found = findObject(reference);
  if (found == nullptr) throw std::runtime_error("no object " + reference);
  return const_cast<ReplayObject &>(*found);
}

ZelResource *PolicyDriver::resource(const std::string &reference) {
  const ReplayObject *found = findObject(reference);
  // A reference that matches no daemon object is tried as an engine name as it stands, which also
  // reaches resources the daemon has no object for.
  return facade().findResource(found != nullptr ? found->engineName.c_str() : reference.c_str());
}

std::uint32_t PolicyDriver::variable(const std::string &reference, const char *name) {
  ZelResource *engine = resource(reference);
  // The 0 for an unknown resource looks the same as a variable whose value is 0.
  return engine != nullptr ? engine->getVarInt(name) : 0;
}

std::string PolicyDriver::variableText(const std::string &reference, const char *name) {
  ZelResource *engine = resource(reference);
  const char *text = engine != nullptr ? engine->getVarStr(name) : nullptr;
  return text != nullptr ? text : "";
}

std::vector<std::string> PolicyDriver::relationships(const std::string &reference) {
  std::vector<std::string> links;
  if (ZelResource *engine = resource(reference))
    engine->forEachRelationshipPartner(
        ZelRelationship::FORWARD,
        [](const char *relationship, const char *partner, void *data) {
          static_cast<std::vector<std::string> *>(data)->push_back(std::string(relationship) + ">" + partner);
          return 1;
        },
        &links);
  return links;
}

std::vector<std::string> PolicyDriver::supporters(const std::string &reference) {
  struct Walk {
    std::vector<const char *> prefixes;
    std::vector<std::string> partners;
  };
  auto collect = [](const char *relationship, const char *partner, void *data) {
    auto *walk = static_cast<Walk *>(data);
    // Names are compared by prefix, so a relationship with a suffix after "DependsOn" counts too.
    // The break keeps one relationship from adding its partner twice.
    for (const char *prefix : walk->prefixes)
      if (std::strncmp(relationship, prefix, std::strlen(prefix)) == 0) {
        walk->partners.push_back(partner);
        break;
      }
    return 1;
  };
  std::vector<std::string> found;
  ZelResource *engine = resource(reference);
  if (engine == nullptr) return found;
  // Each direction has its own prefixes because membership is followed from member to group.
  // "bind/HasMember" does not match, since the prefix must stand at the start.
  Walk forward{{"StartsAfter", "DependsOn"}, {}};
  Walk backward{{"HasMember"}, {}};
  engine->forEachRelationshipPartner(ZelRelationship::FORWARD, collect, &forward);
  engine->forEachRelationshipPartner(ZelRelationship::BACKWARD, collect, &backward);
  forward.partners.insert(forward.partners.end(), backward.partners.begin(), backward.partners.end());
  for (const std::string &partner : forward.partners) {
    ZelResource *supporter = facade().findResource(partner.c_str());
    const char *pointer = supporter != nullptr ? supporter->getVarStr("config/pointer") : nullptr;
    const std::string object = pointer != nullptr ? engineNameOfPointer(pointer) : std::string();
    // The leading "?" is what PolicyInvariants::checkOrder tests for; the partner's engine name
    // follows it.
    const std::string entry = object.empty() ? "?" + partner : object;
    // Duplicates are dropped after resolution, so two partners whose pointers lead to the same
    // object give one entry, at the place of the first.
    if (std::find(found.begin(), found.end(), entry) == found.end()) found.push_back(entry);
  }
  return found;
}

}  // namespace bridge_replay
