/*
 * Holds the messages of a work item by resource and the order in which they came. The resource
 * histories own the texts; the work item's records own nothing and only point to a history. The
 * n-th record pointing to a history stands for the n-th message of that history, and the queries
 * rely on this. New messages therefore have to go through ZelWorkItemHistory::add, which extends
 * both sides.
 */
#pragma once
// The history of one work item: every message the engine recorded while it ran, in
// recording order, and per resource id the messages of that resource.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelSeqFor.h"
#include "engine/foundation/ZelTime.h"
#include "engine/language/OutMsg.h"
#include "engine/model/ZelIdKeyOps.h"
#include "engine/model/ZelResource.h"

// The messages of one resource id within a work item. It keeps the id and no pointer to the
// resource, so it can outlive the resource. A null id stands for messages that belong to no
// resource.
class ZelResource::History : public ZelGlobClassPool<ZelPart::Structure, ZelResource::History, 512>::Element {
 public:
  class Record : public ZelGlobClassPool<ZelPart::Structure, Record, 512>::Element,
                 public ZelSeqFor<History, Record>::Element {
   public:
    explicit Record(ZelImmStr::Handle *message) : iv_strMessage(message) {}
    const ZelImmStr &getMessage() const { return iv_strMessage; }

   private:
    ZelImmStr iv_strMessage;
  };

  History(ZelImmStr::Handle *id, std::uint32_t index) : iv_strId(id), iv_uIndex(index) {}
  History(const History &) = delete;
  History &operator=(const History &) = delete;
  ~History() { cleanupRecords(); }

  const ZelImmStr &getId() const { return iv_strId; }
  // The position of this history in the order of creation, used by the work item query as an array
  // index; it is not the position in the key set.
  std::uint32_t getIndex() const { return iv_uIndex; }
  // The record is owned by this history and is deleted in cleanupRecords.
  void addRecord(ZelImmStr::Handle *message) { iv_collOfRecords.add(new Record(message)); }
  Record *getFirstRecord() const { return iv_collOfRecords.getFirstElement(); }
  // Meant for the end of the history's life: while records of the work item still point here,
  // queryWorkItem expects a message for each of them.
  void cleanupRecords() {
    while (Record *record = iv_collOfRecords.removeFirst()) delete record;
  }

 private:
  ZelImmStr iv_strId;
  std::uint32_t iv_uIndex;
  ZelSeqFor<History, Record> iv_collOfRecords;
};

class ZelWorkItemHistory : public ZelGlobClassPool<ZelPart::Structure, ZelWorkItemHistory, 512>::Element {
 public:
  // Identifies a work item by its begin stamp and token. compare gives -1, 0 or 1, and 0 only when
  // date, time and token are all equal.
  struct Key {
    ZelTime::Stamp iv_tmBeg;
    std::uint32_t iv_uToken;
    int compare(const Key &other) const;
  };
  // One entry in the recording order. It holds no text, which is found by counting along in the
  // resource history.
  class Record : public ZelGlobClassPool<ZelPart::Structure, Record, 512>::Element,
                 public ZelSeqFor<ZelWorkItemHistory, Record>::Element {
   public:
    explicit Record(ZelResource::History *resourceHistory) : iv_pResourceHistory(resourceHistory) {}
    ZelResource::History *getResourceHistory() const { return iv_pResourceHistory; }

   private:
    ZelResource::History *iv_pResourceHistory;
  };
  using CollOfResourceHistories =
      ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelResource::History>, ZelPart::Structure, 16, 4, 64, 8>;

  // Table scopes of the history queries.
  static constexpr ZelDataVector::Word tsHistoryResource = 0x80000601;
  // One row for the work item with a block per message; the resource scope gives a row per
  // resource history, the sequence scope the attributes alone.
  static constexpr ZelDataVector::Word tsHistoryWorkitem = 0x80000602;
  static constexpr ZelDataVector::Word tsHistorySequence = 0x80000603;

  // Which resource histories a query selects: all, only the messages of no resource, or
  // those of existing resources in a set.
  struct Filter {
    enum Kind { allResources, noResource, resourceSet } kind = allResources;
    // Read only for the kind resourceSet, where null selects nothing. The filter does not own the
    // set.
    const ZelResource::HNS::ResultSet *set = nullptr;
    bool selects(const ZelResource::History &history) const;
  };

  ZelWorkItemHistory(const Key &key, ZelImmStr::Handle *footprint) : iv_key(key), iv_strFootprint(footprint) {}
  // The destructor deletes the records and histories, so a copy sharing the pointers would delete
  // them twice.
  ZelWorkItemHistory(const ZelWorkItemHistory &) = delete;
  ZelWorkItemHistory &operator=(const ZelWorkItemHistory &) = delete;
  ~ZelWorkItemHistory();

  void add(ZelImmStr::Handle *resourceId, ZelImmStr::Handle *message);
  // Sets only the end stamp and leaves the key alone, so the place of the work item in an order by
  // key does not change.
  void recordEnd() { iv_tmEnd.setToCurrentGMT(); }
  // Counts the messages of all resources together, including those of no resource.
  std::uint32_t numberOfRecords() const { return iv_collOfRecords.numberOfElements(); }
  const Key &getKey() const { return iv_key; }
  std::uint32_t getToken() const { return iv_key.iv_uToken; }
  std::uint32_t getBegDate() const { return iv_key.iv_tmBeg.getDate(); }
  std::uint32_t getBegTime() const { return iv_key.iv_tmBeg.getTime(); }
  std::uint32_t getEndDate() const { return iv_tmEnd.getDate(); }
  std::uint32_t getEndTime() const { return iv_tmEnd.getTime(); }
  const ZelImmStr &getFootprint() const { return iv_strFootprint; }
  void setFootprint(ZelImmStr::Handle *footprint) { iv_strFootprint.setHandle(footprint); }
  const CollOfResourceHistories &getResourceHistories() const { return iv_collOfResourceHistories; }

  // Writes the history in the layout of the table's scope.
  void query(ZelDataVector::OutMsg::Table &table, const Filter &filter) const;

 private:
  void queryAttributes(ZelDataVector::OutMsg::Table &table) const;
  void queryWorkItem(ZelDataVector::OutMsg::Table &table, const Filter &filter) const;
  void queryResources(ZelDataVector::OutMsg::Table &table, const Filter &filter) const;

  Key iv_key;
  ZelTime::Stamp iv_tmEnd;
  ZelImmStr iv_strFootprint;
  ZelSeqFor<ZelWorkItemHistory, Record> iv_collOfRecords;
  CollOfResourceHistories iv_collOfResourceHistories;
};
