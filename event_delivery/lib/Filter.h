#pragma once
/* Event filters and pre-filters. A filter line and an event text are read by the same lexer
 * and parser into an array of slots, so that a filter is compared slot by slot with an
 * event. Values are plain texts, compared exactly, or POSIX extended regular expressions,
 * which match anywhere in the value. */
#include <regex.h>

#include "event_delivery/lib/AgentConfig.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FILTER_SUBMISSION = 0, FILTER_CACHE = 1 };
/* Token kinds. */
enum { TOKEN_EQUALS = 0, TOKEN_SEMICOLON = 1, TOKEN_TEXT = 2, TOKEN_EXPRESSION = 3, TOKEN_END = 4 };
enum { LEXER_INLINE_SIZE = 512, PRE_FILTER_MAX = 16 };

/* One slot of a parsed filter or event; an array of them ends with a null name. */
typedef struct filter_slot {
  char *name;
  char *value;      /* null when an expression is given */
  regex_t *compiled;
  char *expression;
} filter_slot;

typedef struct pre_filter {
  int event_ids[PRE_FILTER_MAX + 1]; /* ending with -1 */
  char *sources[PRE_FILTER_MAX + 1]; /* ending with null */
} pre_filter;

typedef struct mok_event_descriptor {
  const char *source;
  int event_id;
} mok_event_descriptor;

typedef struct LexerState {
  char *token;
  int error;
  const char *rest;
  long remaining;
  long token_size;
  char inline_token[LEXER_INLINE_SIZE];
} LexerState;

int mok_add_filter(agent_config *config, const char *text, int which);
int mok_add_prefilter(agent_config *config, const char *text);

/* 1 = discard, 0 = keep. */
int common_filter_event_l(mok_handle *handle, const char *event, long length, int which);
int common_filter_event(mok_handle *handle, const char *event, int which);
int mok_filter_event(mok_handle *handle, const char *event, int which);
int common_pre_filter_event(const agent_config *config, const mok_event_descriptor *event);
int mok_pre_filter_event(const agent_config *config, const mok_event_descriptor *event);

filter_slot *parseFilterOrEvent(const char *text, int filter, int *error, const agent_config *config);
filter_slot *parseFilterOrEvent_l(const char *text, long length, int filter, int *error,
                                  const agent_config *config);
void deleteFilterOrEvent(filter_slot *slots);

void initLexerState(LexerState *lexer, const char *text);
void initLexerState_l(LexerState *lexer, const char *text, long length);
int getNextToken(LexerState *lexer, int filter);
void cleanupLexerState(LexerState *lexer);

int yrn_regcomp(regex_t *compiled, const char *expression);
int yrn_regexec(const regex_t *compiled, const char *text);

/* Walk functions over filter lists (SL_Walk2 with the target list, SL_Walk). */
int mok_filter_walk_copy(void *filter, void *to);
int mok_filter_walk_print(void *filter, int position);
int mok_pre_filter_walk_copy(void *filter, void *to);
int mok_pre_filter_walk_print(void *filter, int position);
void mok_filter_delete(void *filter);
void mok_pre_filter_delete(void *filter);
pre_filter *create_pre_filter(void);
void free_prefilter(pre_filter *filter);

#ifdef __cplusplus
}
#endif
