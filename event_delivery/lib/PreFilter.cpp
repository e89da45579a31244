/*
 * Parses pre-filter texts into filter records and decides from them whether an event is filtered.
 * mok_add_prefilter builds a record and appends it to the configuration's list, and
 * common_pre_filter_event tests an event against that list until one record matches. Event ids end
 * at -1 and sources at a null pointer, and the loops that match, copy and print depend on those
 * end marks.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr size_t LINE_BUFFER = 512;

std::string trimmed(const std::string &text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void clearSources(pre_filter &filter) {
  for (char *&source : filter.sources) {
    doFree(source);
    source = nullptr;
  }
}

// Stores the comma-separated names of a "Source" piece, replacing those stored before.
void setSources(pre_filter &filter, const std::string &names) {
  clearSources(filter);
  int count = 0;
  for (size_t start = 0;;) {
    size_t comma = names.find(',', start);
    std::string name = trimmed(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty()) {
      if (count < PRE_FILTER_MAX) {
        filter.sources[count++] = doStrdup(name.c_str());
      } else {
        fprintf(stderr, "PreFilter: number of %s values exceeds %d.\n", "Source", PRE_FILTER_MAX);
        fprintf(stderr, "           Value '%s' ignored.\n", name.c_str());
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Ids and sources must both agree, while any one value within each list is enough. An empty list
// sets no condition, and an event without a source passes the source test.
bool matches(const pre_filter &filter, const mok_event_descriptor &event) {
  if (filter.event_ids[0] != -1) {
    bool found = false;
    for (int i = 0; filter.event_ids[i] != -1 && !found; ++i) found = filter.event_ids[i] == event.event_id;
    if (!found) return false;
  }
  if (event.source && filter.sources[0]) {
    bool found = false;
    for (int i = 0; filter.sources[i] && !found; ++i) found = strcmp(filter.sources[i], event.source) == 0;
    if (!found) return false;
  }
  return true;
}

}  // namespace

extern "C" {

pre_filter *create_pre_filter(void) {
  auto *filter = static_cast<pre_filter *>(doCalloc(1, sizeof(pre_filter)));
  // With -1 in front, the id list is empty and the record accepts every id; doCalloc has already
  // made the source list empty.
  for (int &id : filter->event_ids) id = -1;
  return filter;
}

void free_prefilter(pre_filter *filter) {
  if (!filter) return;
  clearSources(*filter);
  doFree(filter);
}

void mok_pre_filter_delete(void *filter) { free_prefilter(static_cast<pre_filter *>(filter)); }

// Takes pieces separated by semicolons, of which only "Source=..." is accepted; blank pieces are
// ignored. A later Source piece replaces an earlier one, so "Source=a,b;Source=c" keeps only c.
// Any other piece discards the whole record and returns -1.
int mok_add_prefilter(agent_config *config, const char *text) {
  if (!config || !text || strlen(text) >= LINE_BUFFER) return -1;
  return event_delivery::guarded([&] {
    pre_filter *filter = create_pre_filter();
    std::string line = text;
    for (size_t start = 0;;) {
      size_t semicolon = line.find(';', start);
      std::string piece = line.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
      size_t equals = piece.find('=');
      if (equals != std::string::npos && trimmed(piece.substr(0, equals)) == "Source") {
        setSources(*filter, piece.substr(equals + 1));
      } else if (!trimmed(piece).empty()) {
        fprintf(stderr, "PreFilter:contains illegal character.\n");
        free_prefilter(filter);
        return -1;
      }
      if (semicolon == std::string::npos) break;
      start = semicolon + 1;
    }
    // From here the list holds the record, so it must not be freed here.
    SL_InsLast(config->mok_pre_filters, filter);
    return 0;
  });
}

int common_pre_filter_event(const agent_config *config, const mok_event_descriptor *event) {
  if (!config) config = ac_global();
  SL_List *filters = config->mok_pre_filters;
  // An empty list counts as no match: 1 with pre_filter_in set, otherwise 0. This is decided
  // before the null check on the event.
  if (!filters || !filters->count) return config->pre_filter_in ? 1 : 0;
  if (!event) return 0;
  bool matched = false;
  for (int i = 0; i < filters->count && !matched; ++i) matched = matches(*static_cast<pre_filter *>(filters->items[i]), *event);
  // pre_filter_in reverses the result: a matching event gives 0 with it and 1 without it.
  return config->pre_filter_in ? !matched : matched;
}

int mok_pre_filter_event(const agent_config *config, const mok_event_descriptor *event) {
  return common_pre_filter_event(config, event);
}

// Duplicates the source strings, so that original and copy can be freed independently.
int mok_pre_filter_walk_copy(void *filter, void *to) {
  pre_filter *copy = create_pre_filter();
  auto *from = static_cast<pre_filter *>(filter);
  memcpy(copy->event_ids, from->event_ids, sizeof copy->event_ids);
  for (int i = 0; from->sources[i]; ++i) copy->sources[i] = doStrdup(from->sources[i]);
  SL_InsLast(static_cast<SL_List *>(to), copy);
  return 1;
}

int mok_pre_filter_walk_print(void *filter, int position) {
  auto *record = static_cast<pre_filter *>(filter);
  for (int i = 0; record->event_ids[i] != -1; ++i) printf("[%02d:%03d] event_id [%d]\n", position, i, record->event_ids[i]);
  for (int i = 0; record->sources[i]; ++i) printf("[%02d:%03d] source [%s]\n", position, i, record->sources[i]);
  return 1;
}

}  // extern "C"
