/*
 * Adds filters to an agent configuration and decides whether an event is discarded. Filters and
 * events pass through the same optional UTF-8 conversion and the same parser, so that both are
 * compared in one form. An event is parsed once and then walked against the submission or the
 * cache list. The configuration's filter_in reverses the verdict: without it a matching event is
 * discarded, with it an event that matches nothing is.
 */
#include <cstring>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/lib/Utf8.h"

namespace {

constexpr const char *MODULE = "ed_agent_filter";

bool slotMatches(const filter_slot &filter, const char *value) {
  // An expression takes precedence over a plain value and sees a missing value as an empty text; a
  // plain comparison fails when either side is missing.
  if (filter.compiled) return yrn_regexec(filter.compiled, value ? value : "") == 0;
  return value && filter.value && strcmp(filter.value, value) == 0;
}

// 0 when the filter matches the event, so that the walk stops there.
int mok_filter_walk(void *item, void *event) {
  auto *filter = static_cast<filter_slot *>(item);
  auto *slots = static_cast<filter_slot *>(event);
  if (!slots->name) {
    ED_TRACE(ED_TR2, MODULE, "mok_filter_walk: no class");
    return 1;
  }
  // The parser puts the class into the first slot on both sides, so it is compared by position.
  if (!slotMatches(filter[0], slots[0].value)) return 1;
  // Every further filter slot must be met, in whatever order the event has them, and extra event
  // slots do not matter: the filter "Class=A;x=1" matches the event "A;y=2;x=1".
  for (const filter_slot *want = filter + 1; want->name; ++want) {
    // If the event repeats a name, only its first slot of that name is compared.
    const filter_slot *have = slots + 1;
    while (have->name && strcmp(have->name, want->name) != 0) ++have;
    if (!have->name) {
      ED_TRACE(ED_TR2, MODULE, "mok_filter_walk: no slot %s", want->name);
      return 1;
    }
    if (!slotMatches(*want, have->value)) return 1;
  }
  return 0;
}

bool convertsToUtf8(const agent_config *config) { return !agent_match(config, "NO_UTF8_CONVERSION", "YES"); }

}  // namespace

extern "C" {

int mok_add_filter(agent_config *config, const char *text, int which) {
  if (!config || !text) return -1;
  char *converted = convertsToUtf8(config) ? mok_to_utf8_l(text, -1, mok_process_local_cs(), nullptr) : nullptr;
  int error = 0;
  filter_slot *filter = parseFilterOrEvent(converted ? converted : text, 1, &error, config);
  doFree(converted);
  if (error) {
    deleteFilterOrEvent(filter);
    return -1;
  }
  // A line such as "Class=" parses without error but has no slots; it is dropped and counts as
  // success.
  if (!filter->name) {
    deleteFilterOrEvent(filter);
    return 0;
  }
  SL_InsLast(which == FILTER_CACHE ? config->mok_event_cache_filters : config->mok_event_filters, filter);
  return 0;
}

int common_filter_event_l(mok_handle *handle, const char *event, long length, int which) {
  const agent_config *config = handle && handle->config ? handle->config : ac_global();
  if (!config) {
    ED_TRACE(ED_WNG, MODULE, "Agent Info cannot be found: returning no match");
    return 0;
  }
  if (which != FILTER_SUBMISSION && which != FILTER_CACHE) return 0;
  ED_TRACE(ED_TR2, MODULE, which == FILTER_SUBMISSION ? "Filter for submission" : "Filter for Cache");
  SL_List *filters = which == FILTER_SUBMISSION ? config->mok_event_filters : config->mok_event_cache_filters;
  // With no filters nothing can match, so filter_in discards every event and its absence keeps
  // every event.
  if (!filters || !filters->count) return config->filter_in ? 1 : 0;
  if (!event) event = "";
  if (length < 0) length = static_cast<long>(strlen(event));
  char *converted = nullptr;
  if (convertsToUtf8(config))
    converted = mok_to_utf8_l(event, length, handle && handle->local_cs ? handle->local_cs : mok_process_local_cs(),
                              &length);
  filter_slot *slots = parseFilterOrEvent_l(converted ? converted : event, length, 0, nullptr, config);
  int matched = SL_Walk2(filters, mok_filter_walk, slots);
  deleteFilterOrEvent(slots);
  doFree(converted);
  return config->filter_in ? !matched : matched;
}

int common_filter_event(mok_handle *handle, const char *event, int which) {
  return common_filter_event_l(handle, event, event ? static_cast<long>(strlen(event)) : 0, which);
}

int mok_filter_event(mok_handle *handle, const char *event, int which) {
  return common_filter_event(handle, event, which);
}

}  // extern "C"
