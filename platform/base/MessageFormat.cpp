/*
 * Parses printf-style message texts into lists of conversions and prints them with inserts taken
 * from a va_list. declaredInserts derives the insert types from a text, readInserts reads the
 * arguments by those types, and formatMessage prints a text from its parsed conversions. A second
 * text with its own wording or order can be printed with the same inserts once usesOnlyDeclared
 * accepts its conversions. Text inserts are own copies, which releaseInserts frees.
 */
#include "platform/base/internal/MessageFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dorv_base {

namespace {

constexpr size_t kMaxInserts = 64;
constexpr unsigned long kMaxWidth = 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at text[i]; false when it is larger than `limit`.
bool read_number(std::string_view text, size_t &i, unsigned long limit, unsigned long &value) {
  value = 0;
  while (i < text.size() && is_digit(text[i])) {
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    // Checked after each digit, so value cannot overflow however long the number is. No digits at
    // all gives 0 and true.
    if (value > limit) return false;
    ++i;
  }
  return true;
}

// The insert type of a conversion character with its length modifier, or 0 when the pair
// is not supported.
int insert_type(char conversion, std::string_view length) {
  const bool none = length.empty(), small = length == "h" || length == "hh";
  switch (conversion) {
    case 'd': case 'i':
      if (none || small) return CU_INSERT_INT;
      return length == "l" ? CU_INSERT_LONG : length == "ll" ? CU_INSERT_LONGLONG : 0;
    case 'u': case 'x': case 'X': case 'o':
      if (none || small) return CU_INSERT_UINT;
      return length == "l" ? CU_INSERT_ULONG : length == "ll" ? CU_INSERT_ULONGLONG : 0;
    case 'c':
      return none ? CU_INSERT_INT : 0;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      return none || length == "l" ? CU_INSERT_DOUBLE : 0;
    case 's':
      return none ? CU_INSERT_TEXT : 0;
    case 'p':
      return none ? CU_INSERT_POINTER : 0;
    default:
      return 0;
  }
}

// Parses the conversion that starts with the '%' at text[i]; on success `c` holds it, with
// `position` the 1-based position or 0 for a plain conversion.
bool parse_conversion(std::string_view text, size_t i, MessageConversion &c, unsigned long &position) {
  c.begin = i++;
  position = 0;
  size_t digits = i;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  unsigned long n = 0;
  // Only a '$' makes the digits a position. In "%05d" they are left unread here, and 0 becomes a
  // flag and 5 the width.
  if (digits > i && digits < text.size() && text[digits] == '$') {
    if (!read_number(text, i, kMaxInserts, n) || n == 0) return false;
    position = n;
    i = digits + 1;
  }
  // The spec is rebuilt without the position, "%2$-5s" giving "%-5s", because append_formatted
  // passes exactly one value.
  std::string spec = "%";
  while (i < text.size() && std::strchr("-+ #0'", text[i])) spec += text[i++];
  size_t from = i;
  if (!read_number(text, i, kMaxWidth, n)) return false;
  spec.append(text.substr(from, i - from));
  if (i < text.size() && text[i] == '.') {
    from = i++;
    if (!read_number(text, i, kMaxWidth, n)) return false;
    spec.append(text.substr(from, i - from));
  }
  from = i;
  while (i < text.size() && (text[i] == 'h' || text[i] == 'l') && i - from < 2) ++i;
  std::string_view length = text.substr(from, i - from);
  if (length == "lh" || length == "hl" || i >= text.size()) return false;
  // A '*' width ends up here as the conversion character and is refused, as is %n; a '*' would
  // take an extra argument that the insert list does not count.
  int type = insert_type(text[i], length);
  if (type == 0) return false;
  spec.append(length);
  spec += text[i];
  c.end = i + 1;
  c.type = static_cast<cu_insert_type_t>(type);
  c.spec = std::move(spec);
  return true;
}

// Prints one value, measuring first and then writing. T has to be the type the spec's conversion
// expects, since the compiler cannot check a format built at run time. The extra byte holds
// snprintf's terminating zero and is cut off again.
template <class T>
void append_formatted(std::string &out, const std::string &spec, T value) {
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n < 0) return;
  size_t old = out.size();
  out.resize(old + static_cast<size_t>(n) + 1);
  std::snprintf(&out[old], static_cast<size_t>(n) + 1, spec.c_str(), value);
  out.resize(old + static_cast<size_t>(n));
}

// Appends literal text, in which every '%' is doubled.
void append_literal(std::string &out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%') ++i;
  }
}

}  // namespace

// Returns the conversions in text order; an empty list means a text without inserts, nullopt one
// that cannot be read. "%1$s %1$s" is accepted as one insert used twice, while "%1$s %1$d" and
// "%1$s %d" are refused.
std::optional<std::vector<MessageConversion>> parseMessage(std::string_view text) {
  std::vector<MessageConversion> conversions;
  std::vector<int> typeAt(kMaxInserts, 0);
  bool positional = false, plain = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    MessageConversion c;
    unsigned long position = 0;
    if (!parse_conversion(text, i, c, position)) return std::nullopt;
    (position ? positional : plain) = true;
    if (positional && plain) return std::nullopt;
    c.insert = position ? position - 1 : conversions.size();
    if (c.insert >= kMaxInserts) return std::nullopt;
    if (typeAt[c.insert] != 0 && typeAt[c.insert] != c.type) return std::nullopt;
    typeAt[c.insert] = c.type;
    i = c.end - 1;
    conversions.push_back(std::move(c));
  }
  return conversions;
}

std::optional<std::vector<cu_insert_type_t>> declaredInserts(std::string_view text) {
  auto conversions = parseMessage(text);
  if (!conversions) return std::nullopt;
  std::vector<int> types;
  for (const MessageConversion &c : *conversions) {
    if (types.size() <= c.insert) types.resize(c.insert + 1, 0);
    types[c.insert] = c.type;
  }
  std::vector<cu_insert_type_t> declared;
  for (int t : types) {
    // A gap is refused: "%2$s" alone leaves the first argument's type unknown, and va_arg cannot
    // step over it.
    if (t == 0) return std::nullopt;
    declared.push_back(static_cast<cu_insert_type_t>(t));
  }
  return declared;
}

// Inserts may be left out or reordered, but not added or retyped. With text and int declared,
// "%2$d" passes, while "%1$d" and "%3$s" fail.
bool usesOnlyDeclared(const std::vector<MessageConversion> &conversions,
                      const std::vector<cu_insert_type_t> &declared) {
  for (const MessageConversion &c : conversions) {
    if (c.insert >= declared.size() || declared[c.insert] != c.type) return false;
  }
  return true;
}

// Reads every declared insert in argument order, since each va_arg depends on the ones before it.
// The caller's va_list is indeterminate afterwards and may only be passed to va_end.
std::vector<cu_error_insert_t> readInserts(const std::vector<cu_insert_type_t> &declared, va_list args) {
  std::vector<cu_error_insert_t> inserts(declared.size());
  for (size_t k = 0; k < declared.size(); ++k) {
    cu_error_insert_t &in = inserts[k];
    in.type = declared[k];
    switch (in.type) {
      case CU_INSERT_INT: in.value.i = va_arg(args, int); break;
      case CU_INSERT_LONG: in.value.i = va_arg(args, long); break;
      case CU_INSERT_LONGLONG: in.value.i = va_arg(args, long long); break;
      case CU_INSERT_UINT: in.value.u = va_arg(args, unsigned); break;
      case CU_INSERT_ULONG: in.value.u = va_arg(args, unsigned long); break;
      case CU_INSERT_ULONGLONG: in.value.u = va_arg(args, unsigned long long); break;
      case CU_INSERT_DOUBLE: in.value.f = va_arg(args, double); break;
      case CU_INSERT_POINTER: in.value.pointer = va_arg(args, const void *); break;
      case CU_INSERT_TEXT: {
        const char *text = va_arg(args, const char *);
        in.value.text = text ? strdup(text) : nullptr;
        break;
      }
    }
  }
  return inserts;
}

// Only text inserts own memory. Copies of the list share the same strings, so only one of them may
// be released.
void releaseInserts(std::vector<cu_error_insert_t> &inserts) {
  for (cu_error_insert_t &in : inserts) {
    if (in.type == CU_INSERT_TEXT) std::free(in.value.text);
  }
  inserts.clear();
}

// The conversions have to come from parsing this same text, because begin and end are offsets into
// it. "Node %1$s: %2$d%%" with "a" and 5 gives "Node a: 5%". Printed values go straight to the
// output, so a '%' inside an insert is never taken as a conversion.
std::string formatMessage(std::string_view text, const std::vector<MessageConversion> &conversions,
                          const cu_error_insert_t *inserts, size_t count) {
  std::string out;
  size_t at = 0;
  for (const MessageConversion &c : conversions) {
    append_literal(out, text.substr(at, c.begin - at));
    at = c.end;
    if (c.insert >= count || inserts[c.insert].type != c.type) continue;
    const cu_error_insert_t &in = inserts[c.insert];
    switch (in.type) {
      // Integers are stored widened, so each is cast back to the type its spec reads.
      case CU_INSERT_INT: append_formatted(out, c.spec, static_cast<int>(in.value.i)); break;
      case CU_INSERT_LONG: append_formatted(out, c.spec, static_cast<long>(in.value.i)); break;
      case CU_INSERT_LONGLONG: append_formatted(out, c.spec, in.value.i); break;
      case CU_INSERT_UINT: append_formatted(out, c.spec, static_cast<unsigned>(in.value.u)); break;
      case CU_INSERT_ULONG: append_formatted(out, c.spec, static_cast<unsigned long>(in.value.u)); break;
      case CU_INSERT_ULONGLONG: append_formatted(out, c.spec, in.value.u); break;
      case CU_INSERT_DOUBLE: append_formatted(out, c.spec, in.value.f); break;
      case CU_INSERT_POINTER: append_formatted(out, c.spec, in.value.pointer); break;
      case CU_INSERT_TEXT: append_formatted(out, c.spec, in.value.text ? in.value.text : "(null)"); break;
    }
  }
  append_literal(out, text.substr(at));
  return out;
}

}  // namespace dorv_base
