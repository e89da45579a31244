/*
 * Carries out the command line's work on resources and classes: querying, defining, changing,
 * undefining, online, offline, reset, actions and events. A verb checks its words, opens a
 * session, turns names into handles and texts into typed values, submits its request and prints
 * the answer as text or JSON. Attribute types are asked for over the same session, so assignments
 * can be parsed only once it is open; action fields carry their type in a prefix instead. Errors
 * are thrown: AnsweredError with its number when a record reports one, CliError for bad input or a
 * failed session.
 */
#include "platform/cli/internal/ResourceVerbs.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/Json.h"
#include "platform/wqt/RMACResponses.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtHubTransport.h"

namespace dorv_cli {

using dorv_wqt::WqtValue;

namespace {

// What it takes to parse one attribute's text. The fields are in the order in which a structured
// value lists them; they stay empty when the definition names none, and parseValue() then refuses
// a structured type.
struct AttrDef {
  int32_t id = -1;
  zv_data_type_t type = ZV_UNKNOWN;
  std::vector<std::pair<std::string, zv_data_type_t>> fields;  // of structured data
};

// The session takes over the transport, and the transport the connection, so dropping the session
// ends all three.
std::unique_ptr<RMACSessionV1> openSession(const ResourceContext &c) {
  return std::make_unique<RMACSessionV1>(std::make_unique<dorv_wqt::WqtHubTransport>(c.home.connect(c.node)));
}

// A failure of the whole request or of its first record.
void check(int rc, const mc_errnum_t *error, const std::string &what) {
  // Tested before the record, because after a failed session there may be no record and `error`
  // may be null.
  if (rc != 0) throw CliError(what + ": the session failed (" + std::to_string(rc) + ")");
  if (error && error->mc_errnum != 0) {
    // Trailing line ends and blanks go, so that the error number follows on the same line.
    std::string message = error->mc_error_msg ? error->mc_error_msg : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // Carries the number as well as the text, so a caller can tell an answered error from a failed
    // session and act on it.
    throw AnsweredError(what + ": " + message + " (error " + std::to_string(error->mc_errnum) + ")", error->mc_errnum);
  }
}

std::string handleText(const zv_resource_handle_t &h) {
  // The longest text has 57 characters: two words of 6 such as 0xffff, four of 10 such as
  // 0xffffffff, and five blanks.
  char text[96];
  std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", h.header, h.class_id, h.id[0], h.id[1], h.id[2],
                h.id[3]);
  return text;
}

// Six hexadecimal words: the header and the class id of 16 bits, four words of 32 bits.
std::optional<zv_resource_handle_t> parseHandle(const std::string &text) {
  std::istringstream words(text);
  uint64_t v[6];
  for (int i = 0; i < 6; ++i) {
    std::string word;
    if (!(words >> word)) return std::nullopt;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise be
    // taken for one of this word.
    errno = 0;
    char *end = nullptr;
    v[i] = std::strtoull(word.c_str(), &end, 16);
    // strtoull accepts a minus sign and wraps the value, so it is refused here. The first two
    // words must fit 16 bits: 1ffff as class id is turned down, while as a later word it is fine.
    // An 0x in front is optional, so the output of handleText() can be read back.
    if (word[0] == '-' || errno || *end || v[i] > (i < 2 ? 0xffffu : 0xffffffffu)) return std::nullopt;
  }
  // A seventh word makes the whole text invalid rather than being ignored.
  if (std::string rest; words >> rest) return std::nullopt;
  zv_resource_handle_t h{};
  h.header = static_cast<uint16_t>(v[0]);
  h.class_id = static_cast<uint16_t>(v[1]);
  for (int i = 0; i < 4; ++i) h.id[i] = static_cast<uint32_t>(v[2 + i]);
  return h;
}

// Declared ahead because arrayText() and valueText() call each other: an array may hold structured
// data whose fields are arrays again.
std::string valueText(zv_data_type_t type, const zv_value_t &v);

// A binary value as its text when every byte is printable, else as hexadecimal digits.
std::string binaryText(const zv_binary_t *binary) {
  if (!binary) return "";
  const std::string bytes(reinterpret_cast<const char *>(binary->data), binary->length);
  bool printable = !bytes.empty();
  // One unprintable byte turns the whole value to hexadecimal: "A" followed by a line end gives
  // 410a. The bytes are read as unsigned because isprint is undefined for negative values.
  for (unsigned char ch : bytes) printable = printable && std::isprint(ch);
  if (printable) return bytes;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : bytes) hex += {digits[ch >> 4], digits[ch & 0xf]};
  return hex;
}

std::string arrayText(zv_data_type_t type, const zv_array_t *array) {
  static const std::map<zv_data_type_t, zv_data_type_t> elementOf = {
      {ZV_UINT32_ARRAY, ZV_UINT32}, {ZV_INT32_ARRAY, ZV_INT32}, {ZV_UINT64_ARRAY, ZV_UINT64},
      {ZV_INT64_ARRAY, ZV_INT64},   {ZV_CHAR_PTR_ARRAY, ZV_CHAR_PTR}, {ZV_RSRC_HANDLE_PTR_ARRAY, ZV_RSRC_HANDLE_PTR},
      {ZV_SD_PTR_ARRAY, ZV_SD_PTR}, {ZV_BINARY_PTR_ARRAY, ZV_BINARY_PTR}};
  auto element = elementOf.find(type);
  // valueText() sends every type it has no case for here, so `array` may come from a union that
  // holds something else. It must not be followed until the type is known to be an array.
  if (!array || element == elementOf.end()) return "";
  // Handles hold blanks and structured data commas: their items are parted by ';'.
  const char *separator = element->second == ZV_RSRC_HANDLE_PTR || element->second == ZV_SD_PTR ? ";" : ",";
  std::string text;
  for (uint32_t i = 0; i < array->element_count; ++i)
    text += (i ? separator : "") + valueText(element->second, array->elements[i]);
  return text;
}

// Pointers inside the value may be null, and each case tests its own before following it.
// Structured data is put in brackets: an unsigned 1 and the text ab give [1,ab].
std::string valueText(zv_data_type_t type, const zv_value_t &v) {
  switch (type) {
    case ZV_UINT32: return std::to_string(v.u32);
    case ZV_INT32: return std::to_string(v.i32);
    case ZV_UINT64: return std::to_string(v.u64);
    case ZV_INT64: return std::to_string(v.i64);
    case ZV_CHAR_PTR: return v.text ? v.text : "";
    case ZV_RSRC_HANDLE_PTR: return v.handle ? handleText(*v.handle) : "";
    case ZV_BINARY_PTR: return binaryText(v.binary);
    case ZV_SD_PTR: {
      std::string text = "[";
      // Each element carries its own type, so the fields of one value may differ in type and may
      // be nested.
      for (uint32_t i = 0; v.sd && i < v.sd->element_count; ++i)
        text += (i ? "," : "") + valueText(v.sd->elements[i].data_type, v.sd->elements[i].value);
      return text + "]";
    }
    default: return arrayText(type, v.array);
  }
}

uint64_t parseNumber(const std::string &name, const std::string &text, uint64_t high) {
  // strtoull returns the same largest value for an overflow and for that number itself; only errno
  // tells them apart, so it must be clear beforehand.
  errno = 0;
  char *end = nullptr;
  // Base 0 takes the base from the text: 16 and 0x10 are the same number, while 010 is octal and
  // gives 8.
  unsigned long long n = std::strtoull(text.c_str(), &end, 0);
  // A minus sign in front is refused because strtoull would wrap it: -1 would become
  // 18446744073709551615 and pass as a 64-bit value.
  if (text.empty() || *end || errno || n > high || text[0] == '-')
    throw CliError("bad value '" + text + "' for " + name + " (a number up to " + std::to_string(high) + ")");
  return n;
}

// An empty item in the middle is kept, one at the end is not: "a,,b" gives three items, "a," gives
// one, and an empty text gives none. There is no way to escape the separator.
std::vector<std::string> splitList(const std::string &text, char separator = ',') {
  std::vector<std::string> items;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, separator);) items.push_back(item);
  return items;
}

// The handle a text names: six hexadecimal words, or "<class>:<name>" (the one resource of
// that class with that Name).
using HandleResolver = std::function<zv_resource_handle_t(const std::string &attr, const std::string &text)>;

// The cast is needed only because zv_value_t holds a plain pointer. The handle is lent, not given
// away, so this relies on WqtValue making its own copy.
WqtValue handleValue(const zv_resource_handle_t &h) {
  zv_value_t v{};
  v.handle = const_cast<zv_resource_handle_t *>(&h);
  return WqtValue(ZV_RSRC_HANDLE_PTR, v);
}

WqtValue handleListValue(const std::vector<zv_resource_handle_t> &handles) {
  zv_value_t v{};
  v.array = cu_new_array_1(static_cast<uint32_t>(handles.size()));
  if (!v.array) throw CliError("out of memory");
  for (size_t i = 0; i < handles.size(); ++i) {
    zv_value_t h{};
    h.handle = const_cast<zv_resource_handle_t *>(&handles[i]);
    // Each handle is copied into the array, so that freeing the array frees the copies and not the
    // caller's handles.
    if (cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &h, &v.array->elements[i]) != 0) {
      // Releases the array and the copies made so far, since nothing else owns them yet.
      cu_free_value_1(ZV_RSRC_HANDLE_PTR_ARRAY, &v);
      throw CliError("out of memory");
    }
  }
  WqtValue value(ZV_RSRC_HANDLE_PTR_ARRAY, v);
  // The array can go at once because WqtValue is expected to hold a copy; keep this after the line
  // that builds it.
  cu_free_value_1(ZV_RSRC_HANDLE_PTR_ARRAY, &v);
  return value;
}

// A binary value: "@file" the file's bytes, else the text's bytes.
WqtValue binaryValue(const std::string &name, const std::string &text) {
  std::string bytes = text;
  // A text that itself begins with '@' can therefore be given only by way of a file.
  if (!text.empty() && text[0] == '@') {
    std::ifstream in(text.substr(1), std::ios::binary);
    if (!in) throw CliError("bad value '" + text + "' for " + name + " (no file " + text.substr(1) + ")");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  zv_value_t v{};
  v.binary = cu_new_binary_1(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!v.binary) throw CliError("out of memory");
  WqtValue value(ZV_BINARY_PTR, v);
  // The temporary binary belongs to this function, as the array does in handleListValue().
  cu_free_value_1(ZV_BINARY_PTR, &v);
  return value;
}

// The value of `text` for an attribute of `type`; handles are named through `resolve`.
WqtValue parseValue(const std::string &name, zv_data_type_t type, const std::string &text,
                    const HandleResolver &resolve = {}) {
  zv_value_t v{};
  switch (type) {
    case ZV_RSRC_HANDLE_PTR:
      // With an empty resolver both handle types leave the switch and end in the error below.
      if (resolve) return handleValue(resolve(name, text));
      break;
    case ZV_RSRC_HANDLE_PTR_ARRAY: {
      if (!resolve) break;
      // Items parted by ';', or by ',' when the list holds no ';' (names with a comma need ';').
      std::vector<zv_resource_handle_t> handles;
      for (const std::string &item : splitList(text, text.find(';') == std::string::npos ? ',' : ';'))
        handles.push_back(resolve(name, item));
      return handleListValue(handles);
    }
    case ZV_BINARY_PTR: return binaryValue(name, text);
    // The cast loses nothing, as parseNumber() has already refused anything above UINT32_MAX.
    case ZV_UINT32: return WqtValue::of_uint32(static_cast<uint32_t>(parseNumber(name, text, UINT32_MAX)));
    case ZV_UINT64: v.u64 = parseNumber(name, text, UINT64_MAX); return WqtValue(ZV_UINT64, v);
    case ZV_INT32: v.i32 = static_cast<int32_t>(std::atoi(text.c_str())); return WqtValue(ZV_INT32, v);
    case ZV_INT64: v.i64 = std::atoll(text.c_str()); return WqtValue(ZV_INT64, v);
    case ZV_CHAR_PTR: return WqtValue::of_text(text);
    // Items are split at commas, so a text in such a list cannot hold a comma itself.
    case ZV_CHAR_PTR_ARRAY: return WqtValue::of_text_array(splitList(text));
    case ZV_UINT32_ARRAY: {
      std::vector<uint32_t> items;
      for (const std::string &item : splitList(text)) items.push_back(static_cast<uint32_t>(parseNumber(name, item, UINT32_MAX)));
      return WqtValue::of_uint32_array(items);
    }
    case ZV_UINT64_ARRAY: {
      std::vector<uint64_t> items;
      for (const std::string &item : splitList(text)) items.push_back(parseNumber(name, item, UINT64_MAX));
      return WqtValue::of_uint64_array(items);
    }
    default: break;
  }
  // Reached by types without a case as well. Structured data is among them: it needs its field
  // types, which structuredValue() has and this function does not.
  throw CliError("attribute " + name + " cannot be given on the command line");
}

// Attribute definitions with the fields of structured attributes, which dorvd lists in
// their records' attributes.
class AttrDefsResponse : public RMACQdefPAttrResponseV1 {
 public:
  void setAnswer(dorv_wqt::WqtAnswer answer) override {
    // Starts afresh, so that a response object used for a second request does not mix in the
    // fields of the first.
    fields_.clear();
    for (const dorv_wqt::WqtAnswerItem &item : answer.items)
      for (const dorv_wqt::WqtAttr &field : item.attrs) fields_[item.name].emplace_back(field.name, field.value.type());
    // Must come last: the move leaves nothing in `answer` for the loop above to read.
    RMACQdefPAttrResponseV1::setAnswer(std::move(answer));
  }
  // A name without listed fields gives an empty list, so attributeDefs() can ask for plain
  // attributes too.
  std::vector<std::pair<std::string, zv_data_type_t>> fieldsOf(const std::string &name) const {
    auto found = fields_.find(name);
    return found == fields_.end() ? std::vector<std::pair<std::string, zv_data_type_t>>{} : found->second;
  }

 private:
  std::map<std::string, std::vector<std::pair<std::string, zv_data_type_t>>> fields_;
};

// A structured value, "a:b:c" with one text per field parted by ':' (each parsed by the
// field's type), or for a list of them such items parted by ';'.
WqtValue structuredValue(const std::string &name, const AttrDef &def, const std::string &text,
                         const HandleResolver &resolve) {
  // Builds one structured value from its text. SdPtr owns it from the start, so an exception at
  // any field releases what has been built.
  auto item = [&](const std::string &itemText) {
    const std::vector<std::string> parts = splitList(itemText, ':');
    // Fields are matched by position alone, so the count must agree: with two fields, "5:abc"
    // gives 5 to the first and abc to the second. As every ':' splits, a handle field cannot use
    // the <class>:<name> form and needs the six words.
    if (parts.size() != def.fields.size())
      throw CliError("bad value '" + itemText + "' for " + name + " (" + std::to_string(def.fields.size()) +
                     " fields parted by ':')");
    SdPtr sd(cu_new_sd_1(static_cast<uint32_t>(parts.size())));
    if (!sd) throw CliError("out of memory");
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto &[field, type] = def.fields[i];
      // The attribute and field name are joined with a dot so that an error message points at the
      // field.
      WqtValue value = parseValue(name + "." + field, type, parts[i], resolve);
      sd->elements[i].data_type = type;
      // Copied because `value` is gone at the end of this round, while the structured data lives
      // on.
      if (cu_copy_value_1(type, &value.value(), &sd->elements[i].value) != 0) throw CliError("out of memory");
    }
    return sd;
  };
  zv_value_t v{};
  if (def.type == ZV_SD_PTR) {
    SdPtr sd = item(text);
    // Only lent: `sd` still frees the data on return, after WqtValue has been built from it.
    v.sd = sd.get();
    return WqtValue(ZV_SD_PTR, v);
  }
  std::vector<SdPtr> items;
  for (const std::string &itemText : splitList(text, ';')) items.push_back(item(itemText));
  v.array = cu_new_array_1(static_cast<uint32_t>(items.size()));
  if (!v.array) throw CliError("out of memory");
  // Ownership moves only once the array exists; had its allocation failed, `items` would still
  // free them all. From here the array owns them and cu_free_value_1 below releases them with it.
  for (size_t i = 0; i < items.size(); ++i) v.array->elements[i].sd = items[i].release();
  WqtValue value(ZV_SD_PTR_ARRAY, v);
  cu_free_value_1(ZV_SD_PTR_ARRAY, &v);
  return value;
}

// The persistent (or with `dynamic` the dynamic) attributes of the class.
std::map<std::string, AttrDef> attributeDefs(RMACSessionV1 &session, const std::string &className,
                                             bool dynamic = false) {
  RMACQdefPAttrRequestV1 persistent(className.c_str(), 0, 0, nullptr, 0);
  RMACQdefDAttrRequestV1 dynamicOnes(className.c_str(), 0, 0, nullptr, 0);
  AttrDefsResponse response;
  // Both requests are built but only one is submitted; they share the response, whose records have
  // the same form for either kind.
  int rc = dynamic ? session.submitRequest(&dynamicOnes, &response) : session.submitRequest(&persistent, &response);
  // Without any record there is no error to look at, and a class without such attributes gives an
  // empty map.
  check(rc, response.getResp() ? &response.getResp()->mc_error : nullptr, "class " + className);
  std::map<std::string, AttrDef> defs;
  for (uint32_t i = 0; i < response.getResponseCount(); ++i) {
    const mc_qdef_pattr_rsp_t &d = response.getResp()[i];
    // A record without a name cannot be looked up by one, so it is left out.
    if (d.mc_program_name)
      defs[d.mc_program_name] = {d.mc_attribute_id, d.mc_data_type, response.fieldsOf(d.mc_program_name)};
  }
  return defs;
}

// "Name=value" words as attributes of the class, in order.
struct AttrValues {
  std::vector<std::string> names;
  std::vector<WqtValue> values;
  // The result points at the characters of `names` and shares the contents of `values`. Keep this
  // object alive and unchanged for as long as the returned attributes are used. Attributes go by
  // name, with -1 in place of the id.
  std::vector<mc_attribute_t> attrs() {
    std::vector<mc_attribute_t> out;
    for (size_t i = 0; i < names.size(); ++i)
      out.push_back({const_cast<char *>(names[i].c_str()), -1, values[i].type(), values[i].value()});
    return out;
  }
};

std::pair<std::string, std::string> splitAssignment(const std::string &word) {
  size_t equals = word.find('=');
  // Only the first '=' splits, so a value may hold more of them: "A=b=c" gives A and "b=c". An
  // empty value is accepted, an empty name is not.
  if (equals == std::string::npos || equals == 0)
    throw CliError("'" + word + "' is not Attr=value");
  return {word.substr(0, equals), word.substr(equals + 1)};
}

// Declared ahead because parseAssignments() needs it, while its body needs resourcesNamed()
// further down.
HandleResolver resolverFor(RMACSessionV1 &session);

AttrValues parseAssignments(RMACSessionV1 &session, const std::string &className,
                            const std::vector<std::string> &words) {
  // Asks for persistent attributes only, so a dynamic one is reported as not being an attribute of
  // the class. The definitions are fetched once and serve for all the words.
  std::map<std::string, AttrDef> defs = attributeDefs(session, className);
  AttrValues values;
  const HandleResolver resolve = resolverFor(session);
  for (const std::string &word : words) {
    auto [name, text] = splitAssignment(word);
    auto def = defs.find(name);
    if (def == defs.end()) throw CliError("class " + className + " has no attribute " + name);
    values.names.push_back(name);
    const bool structured = def->second.type == ZV_SD_PTR || def->second.type == ZV_SD_PTR_ARRAY;
    // A structured attribute whose fields are not known goes to parseValue(), which refuses it
    // with a message instead of guessing its layout.
    values.values.push_back(structured && !def->second.fields.empty()
                                ? structuredValue(name, def->second, text, resolve)
                                : parseValue(name, def->second.type, text, resolve));
  }
  return values;
}

// A prefix of letters and digits before ':' that names no type (such as "q:").
bool hasUnknownPrefix(const std::string &text) {
  const size_t colon = text.find(':');
  // The first character must be a letter, so a time like "10:30" stays plain text, and so does "a
  // b:c" because of its blank.
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Action input fields: a type prefix (u32:, u64:, i32:, s:, u64s: a list of unsigned 64,
// h: a handle, bin: a binary value, bin:@file a file's bytes) or, without one, a number as
// unsigned 32 and anything else as text; a prefix that names no type is refused (a text
// that begins like one is given with s:).
SdPtr parseFields(const std::vector<std::string> &words, const HandleResolver &resolve) {
  // No fields at all means no input, which is passed on as null and not as empty structured data.
  if (words.empty()) return nullptr;
  SdPtr sd(cu_new_sd_1(static_cast<uint32_t>(words.size())));
  if (!sd) throw CliError("out of memory");
  for (size_t i = 0; i < words.size(); ++i) {
    auto [name, text] = splitAssignment(words[i]);
    zv_data_type_t type = ZV_CHAR_PTR;
    // The order does not matter: each prefix ends in ':', so none is the beginning of another.
    // "u64s:1,2" does not match "u64:", and "s:" is looked for only at the start of the text.
    static const std::pair<const char *, zv_data_type_t> prefixes[] = {
        {"u32:", ZV_UINT32},         {"u64:", ZV_UINT64},           {"i32:", ZV_INT32}, {"s:", ZV_CHAR_PTR},
        {"u64s:", ZV_UINT64_ARRAY}, {"h:", ZV_RSRC_HANDLE_PTR}, {"bin:", ZV_BINARY_PTR}};
    bool prefixed = false;
    for (auto [prefix, prefixType] : prefixes) {
      if (text.rfind(prefix, 0) == 0) {
        type = prefixType;
        text = text.substr(std::strlen(prefix));
        prefixed = true;
        break;
      }
    }
    // Asked only after the known prefixes have failed, since the test itself would also match
    // those.
    if (!prefixed && hasUnknownPrefix(text))
      throw CliError("field " + name + ": unknown type prefix '" + text.substr(0, text.find(':') + 1) +
                     "' (u32:, u64:, i32:, s:, u64s:, h:, bin:)");
    // Digits alone make a number: 42 is unsigned 32, while -5 stays text and needs i32: to be a
    // number. 5000000000 is refused as too large for 32 bits and needs u64:. An s: in front keeps
    // digits as text.
    if (!prefixed && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) type = ZV_UINT32;
    WqtValue value = parseValue(name, type, text, resolve);
    sd->elements[i].data_type = type;
    cu_copy_value_1(type, &value.value(), &sd->elements[i].value);
  }
  return sd;
}

// The resources of the class that the select string selects, each once.
std::map<std::string, zv_resource_handle_t> resourcesSelected(RMACSessionV1 &session, const std::string &className,
                                                              const std::string &select) {
  mc_enumerate_rsp_t *found = nullptr;
  uint32_t count = 0;
  int rc = mc_enumerate_resources_bp_1(&session, &found, &count, className.c_str(), select.c_str());
  // Takes over the response before check() can throw. A null response is no problem, as unique_ptr
  // does not call its deleter for null.
  std::unique_ptr<void, void (*)(void *)> keep(found, mc_free_response_1);
  // With a count of zero there is no first record whose error could be read.
  check(rc, found && count ? &found->mc_error : nullptr, "class " + className);
  // Every node answers for the resources it knows; one resource may come from several.
  std::map<std::string, zv_resource_handle_t> handles;
  for (uint32_t i = 0; found && i < count; ++i)
    for (uint32_t k = 0; k < found[i].mc_count; ++k)
      handles.emplace(handleText(found[i].mc_rsrc_hndls[k]), found[i].mc_rsrc_hndls[k]);
  return handles;
}

// The resources of the class whose Name is `name`, each once.
std::map<std::string, zv_resource_handle_t> resourcesNamed(RMACSessionV1 &session, const std::string &className,
                                                          const std::string &name) {
  // The name is placed between quotes in the select string, where a quote or backslash of its own
  // would change the expression.
  if (name.find_first_of("\"\\") != std::string::npos) throw CliError("a resource name with quotes: use --handle");
  return resourcesSelected(session, className, "Name == \"" + name + "\"");
}

// The one resource of the class named by the positional word (its Name), --handle or
// --select (exactly one match).
zv_resource_handle_t findResource(RMACSessionV1 &session, const ResourceContext &c, const std::string &className,
                                  const std::optional<std::string> &name) {
  // The three ways to name a resource exclude each other. The sum below counts those given, and
  // more than one is an error; the case of none is caught after --handle has been dealt with.
  const std::optional<std::string> select = c.args.value("select");
  if ((name ? 1 : 0) + (c.args.value("handle") ? 1 : 0) + (select ? 1 : 0) > 1)
    throw CliError("name the resource, give --handle or give --select: one of them, not both");
  if (auto text = c.args.value("handle")) {
    // A well-formed handle is used as it stands, with no lookup and no comparison with the class.
    if (auto h = parseHandle(*text)) return *h;
    throw CliError("bad --handle '" + *text + "' (six hexadecimal words)");
  }
  if (!name && !select) throw CliError("name the resource, or give --handle or --select");
  const std::string what = name ? *name : "selected by '" + *select + "'";
  std::map<std::string, zv_resource_handle_t> handles =
      name ? resourcesNamed(session, className, *name) : resourcesSelected(session, className, *select);
  if (handles.empty()) throw CliError("no resource " + what + " of class " + className);
  // Several matches are refused rather than taking the first, because the caller goes on to change
  // or act on the resource.
  if (handles.size() > 1) throw CliError("more than one resource " + what + " of class " + className + ": use --handle");
  return handles.begin()->second;
}

HandleResolver resolverFor(RMACSessionV1 &session) {
  // The session is captured by reference, so the resolver must not be used after the session has
  // ended.
  return [&session](const std::string &attr, const std::string &text) {
    // The word form is tried first; it cannot be mistaken for <class>:<name>, as a colon is not a
    // hexadecimal digit.
    if (std::optional<zv_resource_handle_t> h = parseHandle(text)) return *h;
    const size_t colon = text.find(':');
    // Only the first colon splits, so a name may hold others: "C:a:b" is the resource a:b of class
    // C. Both parts must be there.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
      throw CliError("bad value '" + text + "' for " + attr + " (a handle: six hexadecimal words or <class>:<name>)");
    const std::string className = text.substr(0, colon), name = text.substr(colon + 1);
    std::map<std::string, zv_resource_handle_t> handles = resourcesNamed(session, className, name);
    if (handles.size() != 1)
      throw CliError(std::string(handles.empty() ? "no" : "more than one") + " resource " + name + " of class " +
                     className + " for " + attr);
    return handles.begin()->second;
  };
}

// The attribute names of --attrs (none: all of them), each a persistent or dynamic
// attribute of the class.
std::vector<std::string> attrsOption(RMACSessionV1 &session, const ResourceContext &c, const std::string &className) {
  std::vector<std::string> names = splitList(c.args.value("attrs").value_or(""));
  // Empty items are dropped, so "a,,b" asks for two attributes.
  std::erase(names, std::string());
  // Returned early, as there are no names to check and the two requests for definitions can be
  // saved.
  if (names.empty()) return names;
  std::map<std::string, AttrDef> defs = attributeDefs(session, className);
  // merge keeps the persistent entry when a name is in both maps; only the names matter here.
  defs.merge(attributeDefs(session, className, true));
  for (const std::string &name : names)
    if (!defs.count(name)) throw CliError("class " + className + " has no attribute " + name);
  return names;
}

// The names as a request takes them; they point into `names`.
std::vector<char *> pointersTo(std::vector<std::string> &names) {
  std::vector<char *> pointers;
  // Adding to `names` or moving its strings later would leave these pointers dangling, since a
  // short string keeps its characters inside the string object.
  for (std::string &n : names) pointers.push_back(n.data());
  return pointers;
}

// Nothing when fewer words were given, which lets callers treat the resource name as optional.
std::optional<std::string> positional(const ResourceContext &c, size_t i) {
  return i < c.args.positional().size() ? std::optional<std::string>(c.args.positional()[i]) : std::nullopt;
}

void printRecordHandles(const ResourceContext &c, const char *done, const mc_rsrc_hndl_rsp_t *records, uint32_t count,
                        const std::string &what) {
  // All records are checked before anything is printed, so an error in a later one does not follow
  // a message of success. The zero stands for the session's result, which the callers have already
  // checked.
  for (uint32_t i = 0; i < count; ++i) check(0, &records[i].mc_error, what);
  if (c.json) {
    // Shows the handle of the first record only, and none if no record came back.
    c.out << JsonObject().add("result", done).add("handle", count ? handleText(records[0].mc_rsrc_hndl) : "").text()
          << "\n";
  } else {
    c.out << what << " " << done << "\n";
  }
}

// Submits a request on the resource `h` and prints its answer records.
template <class Response, class Request>
int submitFor(ResourceContext &c, const char *done, RMACSessionV1 &session, Request &request,
              const std::string &className, const zv_resource_handle_t &h) {
  Response response;
  int rc = session.submitRequest(&request, &response);
  // Only the session is checked here; printRecordHandles() goes through the errors of the records
  // one by one.
  check(rc, nullptr, className);
  printRecordHandles(c, done, response.getResp(), response.getResponseCount(),
                     className + " " + positional(c, 1).value_or(handleText(h)));
  return 0;
}

// Shared by the verbs that need just one resource and arguments fixed by the verb. `extra` follows
// the handle in the constructor of Request; Extra is deduced from the call, while Request and
// Response are named by the caller.
template <class Request, class Response, class... Extra>
int simpleRequest(ResourceContext &c, const char *done, Extra... extra) {
  c.args.expectPositional(1, 2, "dorvctl <verb> <class> [<name>] [--handle <h>]");
  const std::string className = c.args.positional()[0];
  auto session = openSession(c);
  zv_resource_handle_t h = findResource(*session, c, className, positional(c, 1));
  Request request(h, extra...);
  return submitFor<Response>(c, done, *session, request, className, h);
}

// The node id of a node name or address of the cluster; empty: the default node.
uint64_t nodeIdOf(const ResourceContext &c, const std::string &node) {
  // The name is resolved first because the loop compares it with the configured names, which an
  // address would not match.
  const std::string name = node.empty() ? c.home.defaultNode() : c.home.resolveNode(node);
  for (const dorv_hub::NodeConfig &n : c.home.readConfig().nodes)
    if (n.name == name) return n.id;
  throw CliError("no node '" + node + "' in the domain");
}

// The online's structured data naming its supporting resources (--supporting class:name,...):
// an unsigned 32 with the value 1, then their handles. A fixed supporting resource is the
// one on `nodeId`, the node the online runs on.
SdPtr supportingData(RMACSessionV1 &session, const std::string &list, uint64_t nodeId) {
  std::vector<zv_resource_handle_t> supporters;
  for (const std::string &item : splitList(list)) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size())
      throw CliError("bad --supporting '" + item + "' (class:name)");
    const std::string className = item.substr(0, colon), name = item.substr(colon + 1);
    std::vector<zv_resource_handle_t> onNode;
    for (const auto &[text, h] : resourcesNamed(session, className, name)) {
      uint64_t owner = 0;
      // A handle for which no node id can be had counts as not tied to a node and is kept. With
      // the same Name on three nodes, only the resource on `nodeId` remains.
      if (cu_get_resource_node_id_1(&h, &owner) != 0 || owner == nodeId) onNode.push_back(h);
    }
    // Every item must come down to exactly one handle, otherwise it would be unclear which
    // resource is meant.
    if (onNode.size() != 1)
      throw CliError(std::string(onNode.empty() ? "no" : "more than one") + " supporting resource " + name +
                     " of class " + className + " on the node the online runs on");
    supporters.push_back(onNode.front());
  }
  SdPtr sd(cu_new_sd_1(2));
  if (!sd) throw CliError("out of memory");
  sd->elements[0].data_type = ZV_UINT32;
  sd->elements[0].value.u32 = 1;
  sd->elements[1].data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  // Stored in `sd` as soon as it is made, so that `sd` also frees the array if a copy below fails.
  zv_array_t *handles = sd->elements[1].value.array = cu_new_array_1(static_cast<uint32_t>(supporters.size()));
  if (!handles) throw CliError("out of memory");
  for (size_t i = 0; i < supporters.size(); ++i) {
    zv_value_t h{};
    // Lent for the copy only; the array gets its own handles and `supporters` keeps these.
    h.handle = &supporters[i];
    if (cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &h, &handles->elements[i]) != 0) throw CliError("out of memory");
  }
  return sd;
}

// A class action with input built at run time.
class ClassActionRequest : public RMACRequestOfV1<RMACClassActionResponseV1> {
 public:
  ClassActionRequest(const std::string &className, const std::string &actionName, const zv_structured_data_t *input)
      : RMACRequestOfV1(dorv_wqt::WqtRequestKind::ClassAction) {
    wire_.className = className;
    wire_.actionName = actionName;
    // Without input, wire_.data keeps the state it was constructed with.
    if (input) {
      zv_value_t v{};
      // The cast is needed only because zv_value_t holds a plain pointer; the input stays with the
      // caller.
      v.sd = const_cast<zv_structured_data_t *>(input);
      wire_.data = WqtValue(ZV_SD_PTR, v);
    }
  }
};

void printOutput(const ResourceContext &c, const std::string &what, const zv_structured_data_t *output) {
  zv_value_t v{};
  // Wrapped in a value so that valueText() can print it. A null output is not printed as
  // structured data at all.
  v.sd = const_cast<zv_structured_data_t *>(output);
  const std::string text = output ? valueText(ZV_SD_PTR, v) : "";
  if (c.json) {
    c.out << JsonObject().add("result", "done").add("output", text).text() << "\n";
  } else {
    c.out << what << " done" << (output ? " " + text : "") << "\n";
  }
}

// Events of a registration, handed from the session's dispatch thread.
class EventQueue : public RMACEventCallbackV1 {
 public:
  // Runs on the session's dispatch thread. Everything needed is turned into strings before it
  // returns, so nothing in the queue points into the response.
  int handleCallback(RMACResponseBaseV1 *response) override {
    // Responses of another kind are passed over without an error.
    auto *event = dynamic_cast<RMACEventResponseV1 *>(response);
    if (!event) return 0;
    const mc_event_2_t *e = event->getEvent();
    std::vector<std::pair<std::string, std::string>> attrs;
    for (uint32_t i = 0; i < e->mc_attr_count; ++i)
      attrs.emplace_back(e->mc_attrs[i].mc_at_name ? e->mc_attrs[i].mc_at_name : "",
                         valueText(e->mc_attrs[i].mc_at_dtype, e->mc_attrs[i].mc_at_value));
    // Locked only now, after the texts have been made, so that the reading thread is held up just
    // for the push.
    std::lock_guard<std::mutex> lock(mutex_);
    // Node name and message may be null, from which a std::string must not be built.
    events_.push_back({handleText(e->mc_rsrc_hndl), e->mc_node_name ? e->mc_node_name : "", e->mc_error.mc_errnum,
                       e->mc_error.mc_error_msg ? e->mc_error.mc_error_msg : "", std::move(attrs)});
    arrived_.notify_all();
    return 0;
  }
  struct Event {
    std::string handle, node;
    // Zero for an ordinary event.
    uint32_t error;
    std::string message;  // of an event with an error (no resource matched the registration)
    std::vector<std::pair<std::string, std::string>> attrs;
  };
  // Blocks until there is an event, with no time limit, and hands them out in the order of
  // arrival.
  Event next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting as well, so an event that came earlier is not missed,
    // and a wakeup without cause goes back to waiting.
    arrived_.wait(lock, [&] { return !events_.empty(); });
    Event e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  // Guards events_, which the dispatch thread fills and next() empties.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> events_;
};

}  // namespace

int resourcesVerb(ResourceContext &c) {
  c.args.expectPositional(1, 1, "dorvctl resources <class> [--select <s>] [--attrs a,b] [--json]");
  const std::string className = c.args.positional()[0];
  auto session = openSession(c);
  std::vector<std::string> names = attrsOption(*session, c, className);
  // Points into `names`, which therefore has to stay untouched until the query has returned.
  std::vector<char *> pointers = pointersTo(names);
  mc_query_rsp_t *rows = nullptr;
  uint32_t count = 0;
  int rc = mc_query_p_select_bp_1(session.get(), &rows, &count, className.c_str(),
                                  c.args.value("select").value_or("").c_str(), pointers.data(),
                                  static_cast<uint32_t>(pointers.size()));
  std::unique_ptr<void, void (*)(void *)> keep(rows, mc_free_response_1);
  // The record's error is left out on purpose: a first record with MC_ERR_NO_MATCH is an empty
  // result here and not a failure.
  check(rc, nullptr, "class " + className);
  // A class without resources (or none that match) lists nothing.
  if (count == 1 && rows[0].mc_error.mc_errnum == MC_ERR_NO_MATCH) count = 0;
  std::vector<std::string> json;
  for (uint32_t i = 0; i < count; ++i) {
    // In text form the rows before a failing one are already out when this throws. JSON is
    // collected first and printed after the loop, so it appears complete or not at all.
    check(0, &rows[i].mc_error, "class " + className);
    JsonObject object;
    object.add("handle", handleText(rows[i].mc_rsrc_hndl));
    if (!c.json) c.out << "resource " << handleText(rows[i].mc_rsrc_hndl) << "\n";
    for (uint32_t a = 0; a < rows[i].mc_attr_count; ++a) {
      const mc_attribute_t &attr = rows[i].mc_attrs[a];
      // An attribute without a name is shown under its id.
      const std::string name = attr.mc_at_name ? attr.mc_at_name : std::to_string(attr.mc_at_id);
      const std::string value = valueText(attr.mc_at_dtype, attr.mc_at_value);
      object.add(name, value);
      if (!c.json) c.out << "  " << name << " = " << value << "\n";
    }
    json.push_back(object.text());
  }
  if (c.json) {
    std::string array = "[";
    for (size_t i = 0; i < json.size(); ++i) array += (i ? "," : "") + json[i];
    c.out << array << "]\n";
  }
  return 0;
}

int defineVerb(ResourceContext &c) {
  c.args.expectPositional(2, 64, "dorvctl define <class> Attr=value ...");
  const std::string className = c.args.positional()[0];
  auto session = openSession(c);
  AttrValues values = parseAssignments(*session, className, {c.args.positional().begin() + 1, c.args.positional().end()});
  // These point into `values`, which must live until the request has been answered.
  std::vector<mc_attribute_t> attrs = values.attrs();
  RMACDefineResourceRequestV1 request(className.c_str(), attrs.data(), static_cast<uint32_t>(attrs.size()), 0);
  RMACDefineResourceResponseV1 response;
  int rc = session->submitRequest(&request, &response);
  const mc_define_rsp_t *answer = response.getResp();
  check(rc, answer ? &answer->mc_error : nullptr, "define " + className);
  // check() lets a missing record pass, so it is caught here before the handle is read from it.
  if (!answer) throw CliError("define " + className + ": no answer");
  if (c.json) {
    c.out << JsonObject().add("result", "defined").add("handle", handleText(answer->mc_rsrc_hndl)).text() << "\n";
  } else {
    c.out << "defined " << className << " " << handleText(answer->mc_rsrc_hndl) << "\n";
  }
  return 0;
}

int changeVerb(ResourceContext &c) {
  c.args.expectPositional(2, 64, "dorvctl change <class> <name> Attr=value ... | --handle <h>|--select <s> Attr=value ...");
  const std::string className = c.args.positional()[0];
  auto session = openSession(c);
  // With --handle or --select the word after the class is already an assignment, not a name.
  const bool byHandle = c.args.value("handle").has_value() || c.args.value("select").has_value();
  zv_resource_handle_t h = findResource(*session, c, className, byHandle ? std::nullopt : positional(c, 1));
  // In "change C n A=1" the assignments start at word 2, after the name; in "change C --handle h
  // A=1" they start at word 1.
  AttrValues values = parseAssignments(
      *session, className, {c.args.positional().begin() + (byHandle ? 1 : 2), c.args.positional().end()});
  // The word count above does not catch this: "change C n" has its two words but no assignment.
  if (values.names.empty()) throw CliError("nothing to change: give Attr=value");
  std::vector<mc_attribute_t> attrs = values.attrs();
  mc_rsrc_hndl_rsp_t *answers = nullptr;
  uint32_t count = 0;
  int rc = mc_set_handle_bp_1(session.get(), &answers, &count, &h, attrs.data(), static_cast<uint32_t>(attrs.size()));
  std::unique_ptr<void, void (*)(void *)> keep(answers, mc_free_response_1);
  // The records' own errors are checked by printRecordHandles().
  check(rc, nullptr, "change " + className);
  printRecordHandles(c, "changed", answers, count, className + " " + positional(c, 1).value_or(handleText(h)));
  return 0;
}

int undefineVerb(ResourceContext &c) {
  // Held as uint32_t so that simpleRequest() passes on that type to the request.
  const uint32_t options = c.args.flag("force") ? MC_UNDEFINE_OPTS_FORCE : MC_UNDEFINE_OPTS_NONE;
  return simpleRequest<RMACUndefineResourceRequestV1, RMACUndefineResourceResponseV1>(c, "undefined", options);
}

int onlineVerb(ResourceContext &c) {
  c.args.expectPositional(1, 2, "dorvctl online <class> [<name>] [--handle <h>] [--on <node>] [--supporting <class>:<name>,...]");
  const std::string className = c.args.positional()[0];
  std::optional<std::string> on = c.args.value("on");
  std::vector<char *> nodes;
  std::string node = on ? c.home.resolveNode(*on) : "";
  // Points into `node`, which must stay unchanged until the request is submitted. Without --on the
  // list stays empty and the request names no node.
  if (on) nodes.push_back(node.data());
  auto session = openSession(c);
  zv_resource_handle_t h = findResource(*session, c, className, positional(c, 1));
  SdPtr supporting;
  if (auto list = c.args.value("supporting")) {
    uint64_t runsOn = 0;
    // Decides on which node the supporters are looked for: the one of --on comes first, then the
    // node of the resource itself, and if that cannot be had, the node this command talks to.
    if (on || cu_get_resource_node_id_1(&h, &runsOn) != 0) runsOn = nodeIdOf(c, on ? node : c.node);
    supporting = supportingData(*session, *list, runsOn);
  }
  // `supporting` may be null here; when it is not, it stays owned by this function until the
  // request has been submitted.
  RMACOnlineRequestV1 request(h, nodes.data(), static_cast<uint32_t>(nodes.size()), supporting.get());
  return submitFor<RMACOnlineResponseV1>(c, "online", *session, request, className, h);
}

int offlineVerb(ResourceContext &c) {
  // Both branches are made uint32_t so that the choice has a single plain type for the template to
  // deduce.
  return simpleRequest<RMACOfflineRequestV1, RMACOfflineResponseV1>(
      c, "offline", c.args.flag("failed") ? uint32_t{MC_OFFLINE_OPTS_FAILED} : uint32_t{MC_OFFLINE_OPTS_NONE},
      static_cast<const zv_structured_data_t *>(nullptr));
}

int resetVerb(ResourceContext &c) {
  // No input data. The cast gives the null its pointer type; a bare nullptr would be deduced as
  // std::nullptr_t.
  return simpleRequest<RMACResetRequestV1, RMACResetResponseV1>(c, "reset",
                                                                 static_cast<const zv_structured_data_t *>(nullptr));
}

int actionVerb(ResourceContext &c) {
  c.args.expectPositional(2, 64, "dorvctl action <class> <action> [<name>] [Field=value ...]");
  const auto &p = c.args.positional();
  const std::string className = p[0], actionName = p[1];
  auto session = openSession(c);
  size_t first = 2;
  std::optional<std::string> name;
  // The third word is a resource name only if it holds no '='; otherwise it is the first field. A
  // name with '=' in it has to be given by --handle or --select.
  if (p.size() > 2 && p[2].find('=') == std::string::npos) name = p[first++];
  // The fields come before the resource lookup, so a bad field is reported first. The resolver may
  // itself send requests, for h: fields that name a resource.
  SdPtr input = parseFields({p.begin() + static_cast<long>(first), p.end()}, resolverFor(*session));
  // Any way of naming a resource makes this a resource action; with none it is an action of the
  // class. findResource() refuses more than one of them.
  if (name || c.args.value("handle") || c.args.value("select")) {
    zv_resource_handle_t h = findResource(*session, c, className, name);
    RMACInvokeResourceActionRequestV1 request(h, actionName.c_str(), input.get());
    RMACResourceActionResponseV1 response;
    int rc = session->submitRequest(&request, &response);
    const mc_action_rsp_t *answer = response.getResp();
    check(rc, answer ? &answer->mc_error : nullptr, actionName);
    printOutput(c, actionName, answer ? answer->mc_data : nullptr);
    return 0;
  }
  // The output is printed from within the call, because it lives only as long as the response
  // inside runClassAction().
  runClassAction(*session, className, actionName, input.get(), actionName,
                 [&](const zv_structured_data_t *output) { printOutput(c, actionName, output); });
  return 0;
}

void runClassAction(RMACSessionV1 &session, const std::string &className, const std::string &actionName,
                    const zv_structured_data_t *input, const std::string &what,
                    const std::function<void(const zv_structured_data_t *output)> &use) {
  ClassActionRequest request(className, actionName, input);
  RMACClassActionResponseV1 response;
  int rc = session.submitRequest(&request, &response);
  const mc_class_action_rsp_t *answer = response.getClassAction();
  check(rc, answer ? &answer->mc_error : nullptr, what);
  // Called only after check() has passed. The data belongs to `response` and is gone on return, so
  // `use` must copy what it wants to keep; it may also be given null.
  use(answer ? answer->mc_data : nullptr);
}

// openSession() is in an unnamed namespace and cannot be called from elsewhere; this makes it
// reachable.
std::unique_ptr<RMACSessionV1> openResourceSession(const ResourceContext &c) { return openSession(c); }

int eventsVerb(ResourceContext &c) {
  c.args.expectPositional(1, 1, "dorvctl events <class> [--select <s>] [--expression <e>] [--attrs a,b] [--count <n>]");
  const std::string className = c.args.positional()[0];
  // Zero, the lowest number accepted, means to go on without end.
  const unsigned long count = c.args.number("count", 0, 0, 1000000000);
  EventQueue queue;  // outlives the session: its registration ends with it
  auto session = openSession(c);
  // Events reach the queue from this thread; without it next() would wait forever.
  session->startDispatchThread();
  std::vector<std::string> names = attrsOption(*session, c, className);
  std::vector<char *> pointers = pointersTo(names);
  const std::string expression = c.args.value("expression").value_or("OpState != OpState@P");
  RMACEventRegSelectRequestV1 request(MC_REG_OPTS_IMMED_EVAL, className.c_str(),
                                      c.args.value("select").value_or("").c_str(), pointers.data(),
                                      static_cast<uint32_t>(pointers.size()), expression.c_str(), nullptr, &queue);
  RMACRegistrationResponseV1 response;
  int rc = session->submitRequest(&request, &response);
  const mc_reg_rsp_t *answer = response.getRegistration();
  check(rc, answer ? &answer->mc_error : nullptr, "events of " + className);
  // Printed once the registration has been accepted, and flushed so that a reader on a pipe sees
  // it before the first event.
  if (!c.json) c.out << "watching " << className << " for " << expression << std::endl;
  // Error events count as well: with --count 2, an error followed by an ordinary event ends the
  // loop.
  for (unsigned long seen = 0; count == 0 || seen < count; ++seen) {
    EventQueue::Event e = queue.next();
    if (c.json) {
      JsonObject object;
      // Widened to 64 bits so that an unsigned error number above 2147483647 does not turn
      // negative.
      object.add("handle", e.handle).add("node", e.node).add("error", int64_t{e.error});
      if (e.error != 0) object.add("message", e.message);
      for (const auto &[name, value] : e.attrs) object.add(name, value);
      // Flushed for each event, since the next one may be a long time coming.
      c.out << object.text() << std::endl;
    } else if (e.error != 0) {
      c.out << "event error " << e.error << ": " << e.message << std::endl;
    } else {
      c.out << "event " << e.handle << (e.node.empty() ? "" : " on " + e.node);
      for (const auto &[name, value] : e.attrs) c.out << " " << name << "=" << value;
      c.out << std::endl;
    }
  }
  return 0;
}

namespace {

// The class's persistent class attributes (the named ones, or all); throws on an error.
struct ClassAttrs {
  RMACQueryResourceClassResponseV1 response;
  const mc_class_query_rsp_1_t *record = nullptr;
};

// The names are taken by value because pointersTo() needs strings it can point into and hand out
// as writable.
void queryClassAttrs(RMACSessionV1 &session, const std::string &className, std::vector<std::string> names,
                     ClassAttrs &found) {
  std::vector<char *> pointers = pointersTo(names);
  RMACQueryPersistentClassAttrsRequestV1 request(className.c_str(), pointers.data(),
                                                 static_cast<uint32_t>(pointers.size()));
  int rc = session.submitRequest(&request, &found.response);
  found.record = found.response.getClassQuery();
  check(rc, found.record ? &found.record->mc_error : nullptr, "class " + className);
  // From here on `record` is not null, and callers use it without a test.
  if (!found.record) throw CliError("class " + className + ": no answer");
}

}  // namespace

int classVerb(ResourceContext &c) {
  c.args.expectPositional(1, 1, "dorvctl class <class> [--attrs a,b] [--json]");
  const std::string className = c.args.positional()[0];
  auto session = openSession(c);
  std::vector<std::string> names = splitList(c.args.value("attrs").value_or(""));
  // Unlike with the resources verb, the names left are not compared with the definitions first;
  // they go straight into the query.
  std::erase(names, std::string());
  ClassAttrs found;
  queryClassAttrs(*session, className, names, found);
  JsonObject object;
  if (!c.json) c.out << "class " << className << "\n";
  for (uint32_t a = 0; a < found.record->mc_attr_count; ++a) {
    const mc_attribute_t &attr = found.record->mc_attrs[a];
    const std::string name = attr.mc_at_name ? attr.mc_at_name : std::to_string(attr.mc_at_id);
    const std::string value = valueText(attr.mc_at_dtype, attr.mc_at_value);
    object.add(name, value);
    if (!c.json) c.out << "  " << name << " = " << value << "\n";
  }
  if (c.json) c.out << object.text() << "\n";
  return 0;
}

int changeClassVerb(ResourceContext &c) {
  c.args.expectPositional(2, 64, "dorvctl change-class <class> Attr=value ...");
  const std::string className = c.args.positional()[0];
  auto session = openSession(c);
  ClassAttrs current;
  // No names are given, so all persistent class attributes come back; this query serves only to
  // learn their types.
  queryClassAttrs(*session, className, {}, current);
  std::map<std::string, zv_data_type_t> types;
  // Only attributes in this answer can be changed, as one that is missing from it has no known
  // type.
  for (uint32_t a = 0; a < current.record->mc_attr_count; ++a)
    if (current.record->mc_attrs[a].mc_at_name)
      types[current.record->mc_attrs[a].mc_at_name] = current.record->mc_attrs[a].mc_at_dtype;
  AttrValues values;
  const HandleResolver resolve = resolverFor(*session);
  for (auto word = c.args.positional().begin() + 1; word != c.args.positional().end(); ++word) {
    auto [name, text] = splitAssignment(*word);
    auto type = types.find(name);
    if (type == types.end()) throw CliError("class " + className + " has no class attribute " + name);
    values.names.push_back(name);
    // Structured class attributes are refused here, as parseValue() has no case for them and no
    // field types are at hand.
    values.values.push_back(parseValue(name, type->second, text, resolve));
  }
  // Borrowed from `values`, which must outlive the call below.
  std::vector<mc_attribute_t> attrs = values.attrs();
  mc_rsrc_hndl_rsp_t *answers = nullptr;
  uint32_t count = 0;
  int rc = mc_set_class_bp_1(session.get(), &answers, &count, className.c_str(), attrs.data(),
                             static_cast<uint32_t>(attrs.size()));
  std::unique_ptr<void, void (*)(void *)> keep(answers, mc_free_response_1);
  check(rc, nullptr, "change-class " + className);
  // Each record is checked before success is printed, so one failure is enough to make the verb
  // fail.
  for (uint32_t i = 0; i < count; ++i) check(0, &answers[i].mc_error, "change-class " + className);
  if (c.json) {
    c.out << JsonObject().add("result", "changed").add("class", className).text() << "\n";
  } else {
    c.out << "class " << className << " changed\n";
  }
  return 0;
}

}  // namespace dorv_cli
