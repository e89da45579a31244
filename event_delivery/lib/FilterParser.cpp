/*
 * Builds the slot arrays that the matcher compares, and also frees, copies and prints them. The
 * parser runs through a cycle of four expectations: value, semicolon, name, equals sign. A filter
 * has to spell out "Class=" first, while an event begins with the class value itself, so both
 * enter the cycle at the value with the name Class pending. An error does not end the parse; it is
 * noted, and the array built so far is still returned for the caller to delete.
 */
#include <cstdio>
#include <cstring>

#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"

namespace {

// The growing array of parsed slots, closed by an entry with a null name.
class SlotArray {
 public:
  SlotArray() : slots_(static_cast<filter_slot *>(doCalloc(4, sizeof(filter_slot)))), capacity_(4) {}
  filter_slot &add(const char *name) {
    // One zeroed entry always remains as the end mark: a capacity of 4 holds three slots, and the
    // fourth add enlarges it to 8.
    if (count_ + 1 >= capacity_) {
      auto *bigger = static_cast<filter_slot *>(doCalloc(capacity_ * 2, sizeof(filter_slot)));
      memcpy(bigger, slots_, sizeof(filter_slot) * count_);
      doFree(slots_);
      slots_ = bigger;
      capacity_ *= 2;
    }
    filter_slot &slot = slots_[count_++];
    slot.name = doStrdup(name);
    return slot;
  }
  // The class has no destructor, so the array belongs to the caller from here and ends with
  // deleteFilterOrEvent.
  filter_slot *release() { return slots_; }

 private:
  filter_slot *slots_;
  int capacity_;
  int count_ = 0;
};

regex_t *compile(const char *expression) {
  auto *compiled = static_cast<regex_t *>(doMalloc(sizeof(regex_t)));
  if (yrn_regcomp(compiled, expression) == 0) return compiled;
  doFree(compiled);
  return nullptr;
}

enum Expect { VALUE, SEMICOLON, NAME, EQUALS };

}  // namespace

extern "C" {

filter_slot *parseFilterOrEvent_l(const char *text, long length, int filter, int *error, const agent_config *) {
  int failed = 0;
  LexerState lexer;
  initLexerState_l(&lexer, text, length);
  if (filter) {
    int first = getNextToken(&lexer, filter);
    // The comparison is exact, so "class=A" is an error.
    if (first != TOKEN_TEXT || lexer.error || strcmp(lexer.token, "Class") != 0) failed = 1;
    if (getNextToken(&lexer, filter) != TOKEN_EQUALS) failed = 1;
  }
  SlotArray slots;
  char *pending = doStrdup("Class");
  Expect expect = VALUE;
  for (int token; (token = getNextToken(&lexer, filter)) != TOKEN_END;) {
    if (lexer.error) failed = 1;
    switch (expect) {
      case VALUE:
        // A name token of the wrong kind leaves pending null, and the value after it is then
        // refused instead of being stored without a name.
        if ((token == TOKEN_TEXT || token == TOKEN_EXPRESSION) && pending) {
          filter_slot &slot = slots.add(pending);
          if (token == TOKEN_TEXT) {
            slot.value = doStrdup(lexer.token);
          } else {
            slot.expression = doStrdup(lexer.token);
            slot.compiled = compile(lexer.token);
            if (!slot.compiled) {
              failed = 1;
              // The slot keeps the text as a plain value, although the parse is already marked as
              // failed.
              slot.value = doStrdup(lexer.token);
            }
          }
        } else {
          failed = 1;
        }
        // The slot holds its own copy of the name, so the pending one is freed whether or not the
        // value was accepted.
        doFree(pending);
        pending = nullptr;
        expect = SEMICOLON;
        break;
      case SEMICOLON:
        if (token != TOKEN_SEMICOLON) failed = 1;
        expect = NAME;
        break;
      case NAME:
        if (token != TOKEN_TEXT) failed = 1;
        else pending = doStrdup(lexer.token);
        expect = EQUALS;
        break;
      case EQUALS:
        if (token != TOKEN_EQUALS) failed = 1;
        expect = VALUE;
        break;
    }
  }
  // A name is still pending when the text ends before its value: "A;x=" yields only the class
  // slot, without an error.
  doFree(pending);
  cleanupLexerState(&lexer);
  if (error) *error = failed;
  return slots.release();
}

filter_slot *parseFilterOrEvent(const char *text, int filter, int *error, const agent_config *config) {
  return parseFilterOrEvent_l(text, text ? static_cast<long>(strlen(text)) : 0, filter, error, config);
}

void deleteFilterOrEvent(filter_slot *slots) {
  if (!slots) return;
  for (filter_slot *slot = slots; slot->name; ++slot) {
    doFree(slot->name);
    doFree(slot->value);
    doFree(slot->expression);
    if (slot->compiled) {
      // regfree releases what regcomp allocated inside the structure; the structure itself is a
      // separate block.
      regfree(slot->compiled);
      doFree(slot->compiled);
    }
  }
  doFree(slots);
}

void mok_filter_delete(void *filter) { deleteFilterOrEvent(static_cast<filter_slot *>(filter)); }

int mok_filter_walk_copy(void *filter, void *to) {
  SlotArray copy;
  for (auto *slot = static_cast<filter_slot *>(filter); slot->name; ++slot) {
    filter_slot &into = copy.add(slot->name);
    into.value = doStrdup(slot->value);
    into.expression = doStrdup(slot->expression);
    // A regex_t holds pointers to its own memory, so the copy compiles the expression anew;
    // sharing them would free that memory twice.
    if (slot->compiled) into.compiled = compile(slot->expression);
  }
  SL_InsLast(static_cast<SL_List *>(to), copy.release());
  // Returning 1 lets the walk go on to the next filter, whereas mok_filter_walk returns 0 to stop
  // it.
  return 1;
}

int mok_filter_walk_print(void *filter, int position) {
  int index = 0;
  for (auto *slot = static_cast<filter_slot *>(filter); slot->name; ++slot, ++index)
    printf("filter [%02d.%02d]  n:[%s] v:[%s] r:[%s] e:[%s]\n", position, index, slot->name,
           slot->value ? slot->value : "NULL", slot->expression ? slot->expression : "NULL",
           slot->compiled ? "SET" : "NULL");
  return 1;
}

}  // extern "C"
