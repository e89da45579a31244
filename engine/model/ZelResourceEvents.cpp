// A resource's messages to its subscribed agents and its events to the daemon's agent.
// Subscriptions are relationships of the resource's backward name space:
// "Subscribe/<user>/<message class>" and "SubscribeEvent/<user>/<family mask>".
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/ZelStructure.h"

namespace {

using Dir = ZelRelationship::HNS::Dir;
using Table = ZelDataVector::OutMsg::Table;

// The text after the last "/" of a path, within the path's own text.
const char *lastComponent(const ZelImmStr &path) {
  // A path without a slash is its own last component; "Subscribe/u1/alarm" gives "alarm". The
  // result points into the path, so it must not outlive that text.
  const char *text = path.getText().c_str();
  const char *slash = std::strrchr(text, '/');
  return slash == nullptr ? text : slash + 1;
}

// Calls `visit` for each directory just below `dir`, when there is one.
template <class Visit>
void forEachSubDir(Dir *dir, Visit &visit) {
  if (dir == nullptr) return;
  dir->allSubDirsDo(
      [](Dir *sub, void *data) {
        (*static_cast<Visit *>(data))(sub);
        return 1;
      },
      &visit, 1);
}

// Calls `visit` for each relationship right in `dir`; the visit must leave the name space
// as it is.
template <class Visit>
void forEachRelationshipIn(Dir &dir, Visit &visit) {
  dir.allObjectsDo(
      [](ZelRelationship::HNS::Object *object, void *data) {
        (*static_cast<Visit *>(data))(static_cast<ZelRelationship *>(object));
        return 1;
      },
      &visit, 1);
}

// The family mask an event subscription is named by, read as strtoul reads it; a name of
// few enough digits, the usual one, is read here without it.
unsigned long familyMaskOf(const char *name) {
  // Nineteen nines are still below 2 to the 64th, so up to 19 digits cannot overflow a 64-bit
  // unsigned long. A twentieth digit sends the whole name to strtoul, which caps at the largest
  // value.
  constexpr int digitsThatFit = 19;
  unsigned long mask = 0;
  int digits = 0;
  for (; name[digits] >= '0' && name[digits] <= '9'; ++digits) {
    if (digits == digitsThatFit) return std::strtoul(name, nullptr, 10);
    mask = mask * 10 + static_cast<unsigned long>(name[digits] - '0');
  }
  // Text after the digits is ignored, as strtoul does: "12x" gives 12. A name that starts with no
  // digit is left to strtoul for its blanks and signs, and gives 0 if no number follows.
  return digits != 0 ? mask : std::strtoul(name, nullptr, 10);
}

// The resources at the other ends of the relationship's links.
std::vector<ZelResource *> partnersOf(ZelRelationship *relationship) {
  std::vector<ZelResource *> partners;
  relationship->forEachRelationshipPartner2(
      [](const char *, ZelResource *partner, void *data) {
        if (partner != nullptr) static_cast<std::vector<ZelResource *> *>(data)->push_back(partner);
        return 1;
      },
      &partners);
  return partners;
}

void parameter(Table *table, ZelDataVector::Word kind, ZelDataVector::Word number) {
  table->addBlock();
  table->setData(0x16040, kind);
  table->setData(0x16060, number);
}

void parameter(Table *table, ZelDataVector::Word kind, const char *text) {
  table->addBlock();
  table->setData(0x16040, kind);
  table->setData(0x16071, text);
}

const char *textOf(const ZelImmStr &text) { return text.getText().c_str(); }

}  // namespace

void ZelResource::setup() { generateCreationEvent(); }

void ZelResource::relationshipEstablished(ZelRelationship *relationship, ZelResource *partner) {
  generateRelationshipCreationEvent(relationship, partner);
}

void ZelResource::relationshipRemoved(ZelRelationship *relationship, ZelResource *partner) {
  generateRelationshipDeletionEvent(relationship, partner);
}

// Messages.

void ZelResource::sendMessage(Message *message, ZelImmStr::Handle *senderId,
                              const std::vector<const char *> *parameters) {
  Dir *subscriptions = iv_hnsRelationships[ZelRelationship::BACKWARD].locateDir(ZelLogic::Relationship::Subscribe::cv_hId);
  auto toUser = [&](Dir *user) {
    const char *userId = lastComponent(user->getPathId());
    // Starts empty for each user: a proxy subscribed to two classes of the same message gets it
    // once for that user, but once more for another user it also serves.
    std::vector<ZelAgentProxy *> served;
    for (ZelRelationship *relationship : ZelRelationship::allIn(*user, 1)) {
      if (!message->hasClass(lastComponent(relationship->getId()))) continue;
      for (ZelResource *partner : partnersOf(relationship)) {
        // A partner counts only if it is an agent and that agent is a proxy; a failure at either
        // step leaves proxy null and the partner is passed over.
        ZelResource *agentResource = partner->castToAgent();
        auto *agent = agentResource != nullptr ? dynamic_cast<ZelAgent *>(agentResource) : nullptr;
        ZelAgentProxy *proxy = agent != nullptr ? agent->castToProxy() : nullptr;
        if (proxy == nullptr || std::find(served.begin(), served.end(), proxy) != served.end()) continue;
        proxy->sendMessage(userId, message, senderId, parameters);
        served.push_back(proxy);
      }
    }
  };
  forEachSubDir(subscriptions, toUser);
}

// Events.

void ZelResource::generateCreationEvent() { generateEvent(nullptr, 1, 1); }
void ZelResource::generateDeletionEvent() { generateEvent(nullptr, 1, 2); }

void ZelResource::generateRelationshipCreationEvent(ZelRelationship *relationship, ZelResource *partner) {
  // The array lives on the stack, which is enough because generateEvent uses it before returning;
  // writeEventRecord reads the two pointers back in this order.
  void *data[] = {relationship, partner};
  generateEvent(data, 1, 3);
}

void ZelResource::generateRelationshipDeletionEvent(ZelRelationship *relationship, ZelResource *partner) {
  void *data[] = {relationship, partner};
  generateEvent(data, 1, 4);
}

void ZelResource::generateRequestCreationEvent(ZelAgent::Request *request) { generateEvent(request, 1, 5); }
void ZelResource::generateRequestDeletionEvent(ZelAgent::Request *request) { generateEvent(request, 1, 6); }

void ZelResource::generateEvent(void *structureEvent) {
  // Nature 0 marks the data as a ZelStructureEvent, which writes its own record; the other natures
  // go through writeEventRecord.
  generateEvent(structureEvent, static_cast<ZelStructureEvent *>(structureEvent)->getKey().iv_uFamily, 0);
}

void ZelResource::generateEvent(void *data, unsigned uEventFamily, unsigned uEventNature) {
  ZelStructure &structure = *ZelStructure::current;
  if (structure.relationshipEventsSuppressed()) return;
  ZelImmStr::Handle *subscribeEvent = ZelLogic::Relationship::SubscribeEvent::cv_hId;
  ZelResource *global = structure.locateResource(ZelLogic::Resource::ZelGlobals::cv_hId);
  // Set once the record is written, which happens at the first subscriber whose mask matches. With
  // no match nothing is written; with several the one record is shared, and each later match adds
  // only its saveEventSubscriber call.
  bool generated = false;
  // The global subscribers first, then the resource's own; the directories are only read.
  auto fromUser = [&](Dir *user) {
    const ZelImmStr::Handle *userPath = user->getPathId().getHandle();
    const std::string_view path = ZelDataVector::OutMsg::viewOf(userPath);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the user id.
    const std::string_view userId = path.substr(path.rfind('/') + 1);
    auto toSubscriber = [&](ZelRelationship *relationship) {
      const unsigned long mask = familyMaskOf(lastComponent(relationship->getId()));
      // One common bit is enough: mask 5 takes families 1 and 4 but not 2.
      if ((mask & uEventFamily) == 0 || g_pTolvaAgent == nullptr) return;
      if (!generated) {
        if (uEventNature == 0)
          static_cast<ZelStructureEvent *>(data)->generate(g_pTolvaAgent, this);
        else
          writeEventRecord(g_pTolvaAgent, data, uEventNature);
        generated = true;
      }
      g_pTolvaAgent->saveEventSubscriber(userPath, userId);
    };
    forEachRelationshipIn(*user, toSubscriber);
  };
  if (global != nullptr)
    forEachSubDir(global->iv_hnsRelationships[ZelRelationship::BACKWARD].locateDir(subscribeEvent), fromUser);
  // When this resource is itself the global one, its subscribers were walked just above; a second
  // walk would save the matching ones twice.
  if (global != this) forEachSubDir(iv_hnsRelationships[ZelRelationship::BACKWARD].locateDir(subscribeEvent), fromUser);
}

void ZelResource::writeEventRecord(ZelAgentProxy *proxy, void *data, unsigned uEventNature) {
  // Natures 3 and 4, for example, share a table and differ in this value: 3 is odd and gives 1, 4
  // is even and gives 2.
  const ZelDataVector::Word action = uEventNature % 2 == 1 ? 1 : 2;
  const char *cluster = textOf(ZelStructure::current->getClusterName());
  if (uEventNature <= 2) {
    Table *table = proxy->getEventTable(1, 1);
    parameter(table, 0x10001, action);
    parameter(table, 1, textOf(iv_strId));
    table->addBlock();
  } else if (uEventNature <= 4) {
    auto **pair = static_cast<void **>(data);
    auto *relationship = static_cast<ZelRelationship *>(pair[0]);
    auto *partner = static_cast<ZelResource *>(pair[1]);
    Table *table = proxy->getEventTable(1, 2);
    parameter(table, 0x10001, action);
    parameter(table, 0x10011, textOf(relationship->getId()));
    // A null partner is written as empty text, so the record keeps its six blocks and their order.
    parameter(table, 0x10012, partner != nullptr ? textOf(partner->getId()) : "");
    parameter(table, 0x10013, cluster);
    parameter(table, 0x10014, textOf(iv_strId));
    parameter(table, 0x10015, cluster);
  } else {
    auto *request = static_cast<ZelAgent::Request *>(data);
    Table *table = proxy->getEventTable(1, 3);
    parameter(table, 0x10001, action);
    parameter(table, 0x10021, textOf(request->getId()));
    parameter(table, 0x10022, request->getSource() != nullptr ? textOf(request->getSource()->getId()) : "");
    parameter(table, 0x10023, request->getResource() != nullptr ? textOf(request->getResource()->getId()) : "");
    parameter(table, 0x10024, request->getOrderId());
    parameter(table, 0x10025, request->getPriority());
    parameter(table, 0x10026, request->getStatus());
    // Called last, so that whatever it adds comes after the fixed parameters.
    request->addVariablesEventParams(*table);
  }
}

// The parameters' blocks are added at once and written in place, by cell positions found
// once: every proxy's events table is made from the one descriptor.
void ZelStructureEvent::generate(ZelAgentProxy *proxy, ZelResource *resource) const {
  Table *table = proxy->getEventTable(iv_key.iv_uFamily, iv_key.iv_uType);
  ZelDataVector::OutMsg &writer = table->getOutMsg();
  static const int kindAt = table->blockIndex(0x16040), qualifierAt = table->blockIndex(0x16051);
  static const int numberAt = table->blockIndex(0x16060), textAt = table->blockIndex(0x16071);
  ZelDataVector::Word *cells = table->addBlockCells(iv_params.numberOfElements());
  if (cells == nullptr) return;
  const std::size_t width = table->getNumberOfBlockColumns();
  // Each parameter owns one block of width cells, so the n-th, counted from 0, starts n * width
  // cells in. The step sits in the loop header so that the continue below still moves on to the
  // next block.
  for (const Param *param = iv_params.getFirstElement(); param != nullptr;
       param = param->ZelListFor<ZelStructureEvent, Param>::Element::getListNextElement(), cells += width) {
    // Captures cells by value, which works because the lambda is made anew on each pass, after
    // cells has moved. A negative position is skipped.
    auto put = [cells](int at, ZelDataVector::Word value) {
      if (at >= 0) cells[at] = value;
    };
    auto putText = [&](const ZelImmStr &text) {
      if (!text.isNull()) put(textAt, writer.getDictionaryEntryIndex(text.getHandle()));
    };
    put(kindAt, param->getTypeId());
    put(qualifierAt, param->getQualifierEntry(writer));
    // Type 1 needs no variable: its text is the resource's own id.
    if (param->getTypeId() == 1) {
      putText(resource->getId());
      continue;
    }
    const ZelImmStr *text = nullptr;
    // Type 2 keeps only the number, type 3 only the text, and the remaining types both. Text is
    // written only if getVariable set the pointer, which starts null.
    const std::uint32_t number = resource->getVariable(param->getQualifier().getHandle(), &text);
    if (param->getTypeId() != 3) put(numberAt, number);
    if (text != nullptr && param->getTypeId() != 2) putText(*text);
  }
}
