/*
 * Makes, copies and frees error objects that own their texts and inserts on the C heap.
 * cu_pkg_error_1 passes its arguments to cu_vpkg_error_1, which reads them by the types the
 * default text declares, composes the message and stores copies of the inserts. cu_rel_error_1
 * also clears up half-built objects: they start zeroed, and insert_count covers only entries that
 * are ready to be freed.
 */
#include "platform/base/CuError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/Catalogue.h"
#include "platform/base/internal/BaseTrace.h"
#include "platform/base/internal/MessageFormat.h"

namespace {

// Null comes back both for a null source and for lack of memory, so callers look at the source to
// tell the two apart.
char *copy_text(const char *text) { return text ? strdup(text) : nullptr; }

// Copies `count` inserts (their texts too) into a new block; false without memory.
bool copy_inserts(cu_error_t *error, const cu_error_insert_t *inserts, size_t count) {
  if (count == 0) return true;
  error->inserts = static_cast<cu_error_insert_t *>(std::calloc(count, sizeof(cu_error_insert_t)));
  if (!error->inserts) return false;
  for (size_t k = 0; k < count; ++k) {
    // The plain copy still shares the source's text pointer until strdup replaces it below; a null
    // text stays null.
    error->inserts[k] = inserts[k];
    if (inserts[k].type == CU_INSERT_TEXT && inserts[k].value.text) {
      error->inserts[k].value.text = strdup(inserts[k].value.text);
      if (!error->inserts[k].value.text) {
        // Counts only the entries finished before this one: a failure at k = 2 lets the release
        // free texts 0 and 1.
        error->insert_count = static_cast<uint32_t>(k);
        return false;
      }
    }
  }
  error->insert_count = static_cast<uint32_t>(count);
  return true;
}

// The message of an error: the catalogue's text when it uses only the inserts the default
// text declares, otherwise the default text.
std::string compose_message(const cu_error_t *error, const std::vector<cu_insert_type_t> &declared,
                            const std::vector<cu_error_insert_t> &inserts) {
  if (error->catalog) {
    if (auto text = dorv_base::catalogueText(error->catalog, error->set, error->msg_number)) {
      auto conversions = dorv_base::parseMessage(*text);
      // A translation that asked for an undeclared insert would have no matching argument, so such
      // a text is not formatted.
      if (conversions && dorv_base::usesOnlyDeclared(*conversions, declared)) {
        return dorv_base::formatMessage(*text, *conversions, inserts.data(), inserts.size());
      }
      dorv_base::baseTrace().recordf(0, 1, 1, "catalogue %s set %d message %d does not match its default text; the default text is used",
                                     error->catalog, error->set, error->msg_number);
    }
  }
  // Callers come here only after declaredInserts accepted this same default text.
  auto conversions = dorv_base::parseMessage(error->default_text);
  return dorv_base::formatMessage(error->default_text, *conversions, inserts.data(), inserts.size());
}

}  // namespace

extern "C" {

int cu_vpkg_error_1(cu_error_t **error, int32_t error_id, const char *ffdc_id, const char *catalog,
                    int32_t set, int32_t msg_number, const char *default_text, va_list args) {
  if (!error) return CU_ERROR_BAD_TEXT;
  *error = nullptr;
  auto *e = static_cast<cu_error_t *>(std::calloc(1, sizeof(cu_error_t)));
  if (!e) return CU_ERROR_NO_MEMORY;
  e->error_id = error_id;
  e->set = set;
  e->msg_number = msg_number;
  e->ffdc_id = copy_text(ffdc_id);
  e->catalog = copy_text(catalog);
  // A null default text is stored as "", so a null copy can only mean lack of memory.
  e->default_text = copy_text(default_text ? default_text : "");
  int rc = CU_ERROR_OK;
  bool complete = e->default_text && (!ffdc_id || e->ffdc_id) && (!catalog || e->catalog);
  if (complete) {
    auto declared = dorv_base::declaredInserts(e->default_text);
    // Without declared types the arguments cannot be read. The error is still made, with the raw
    // text as its message, so the caller must release it even though the result is
    // CU_ERROR_BAD_TEXT.
    if (declared && default_text) {
      std::vector<cu_error_insert_t> inserts = dorv_base::readInserts(*declared, args);
      e->message = copy_text(compose_message(e, *declared, inserts).c_str());
      complete = copy_inserts(e, inserts.data(), inserts.size());
      // Comes after both the message and the error's own copies have been made from these inserts.
      dorv_base::releaseInserts(inserts);
    } else {
      e->message = copy_text(e->default_text);
      rc = CU_ERROR_BAD_TEXT;
    }
    complete = complete && e->message;
  }
  if (!complete) {
    cu_rel_error_1(e);
    return CU_ERROR_NO_MEMORY;
  }
  *error = e;
  return rc;
}

int cu_pkg_error_1(cu_error_t **error, int32_t error_id, const char *ffdc_id, const char *catalog,
                   int32_t set, int32_t msg_number, const char *default_text, ...) {
  va_list args;
  va_start(args, default_text);
  int rc = cu_vpkg_error_1(error, error_id, ffdc_id, catalog, set, msg_number, default_text, args);
  va_end(args);
  return rc;
}

int32_t cu_get_error_id_1(const cu_error_t *error) { return error ? error->error_id : 0; }

const char *cu_get_errmsg_1(const cu_error_t *error) {
  // The text belongs to the error and ends with cu_rel_error_1; "" stands in for null so that
  // callers can append it directly.
  return error && error->message ? error->message : "";
}

int cu_dup_error_1(const cu_error_t *error, cu_error_t **copy) {
  if (!copy) return CU_ERROR_BAD_TEXT;
  *copy = nullptr;
  if (!error) return CU_ERROR_BAD_TEXT;
  auto *c = static_cast<cu_error_t *>(std::calloc(1, sizeof(cu_error_t)));
  if (!c) return CU_ERROR_NO_MEMORY;
  c->error_id = error->error_id;
  c->set = error->set;
  c->msg_number = error->msg_number;
  c->ffdc_id = copy_text(error->ffdc_id);
  c->catalog = copy_text(error->catalog);
  c->default_text = copy_text(error->default_text);
  // The finished message is copied, not composed again, so the copy reads the same even if the
  // language setting has changed since.
  c->message = copy_text(error->message);
  // A null copy counts as a failure only where the source had a text. copy_inserts stands last and
  // runs only when the texts succeeded.
  bool complete = (!error->ffdc_id || c->ffdc_id) && (!error->catalog || c->catalog) &&
                  (!error->default_text || c->default_text) && (!error->message || c->message) &&
                  copy_inserts(c, error->inserts, error->insert_count);
  if (!complete) {
    cu_rel_error_1(c);
    return CU_ERROR_NO_MEMORY;
  }
  *copy = c;
  return CU_ERROR_OK;
}

void cu_rel_error_1(cu_error_t *error) {
  if (!error) return;
  for (uint32_t k = 0; k < error->insert_count; ++k) {
    // Text inserts are the ones copy_inserts gave a copy of their own.
    if (error->inserts[k].type == CU_INSERT_TEXT) std::free(error->inserts[k].value.text);
  }
  std::free(error->inserts);
  std::free(error->ffdc_id);
  std::free(error->catalog);
  std::free(error->default_text);
  std::free(error->message);
  std::free(error);
}

}  // extern "C"
