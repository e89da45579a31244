/*
 * Converts values between their C form, the Cell kept in a database column and the Value used in
 * select expressions. Numbers, text and binary map directly to a Cell; arrays, handles and
 * structured data are written as a blob by the write functions and read back by their read
 * counterparts. Both sides must change together, because stored blobs carry no version. Values
 * returned by from_cell hold allocated memory that the caller must free, for instance through
 * OwnedValue.
 */
#include "platform/registry/store/ValueCodec.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/registry/store/RegistryError.h"

namespace dorv_registry {

namespace {

using dorv_select::Value;
using dorv_select::ValueKind;

// Structured data inside structured data nests; stored data deeper than this is refused.
constexpr int MAX_NESTING = 8;

const zv_data_type_info_t &info_of(zv_data_type_t type) {
  const zv_data_type_info_t *info = cu_data_type_info_1(type);
  // ZV_NONE is refused along with unknown numbers, so callers can use the result without a test.
  if (!info || type == ZV_NONE) throw RegistryError("data type " + std::to_string(type) + " cannot be stored");
  return *info;
}

bool is_array(zv_data_type_t type) { return (info_of(type).properties & ZV_DTP_ARRAY) != 0; }

// Produces 20 bytes with the header first. key_bytes relies on that size and order when it cuts
// the header off.
void write_handle(ByteWriter &out, const zv_resource_handle_t &h) {
  out.u16(h.header);
  out.u16(h.class_id);
  for (uint32_t word : h.id) out.u32(word);
}

void write_payload(ByteWriter &out, zv_data_type_t type, const zv_value_t &v, int depth);

void write_array(ByteWriter &out, zv_data_type_t type, const zv_array_t &a, int depth) {
  out.u32(a.element_count);
  // The element type is not written; the reader takes it from the array's own type. Depth is
  // passed on unchanged, as arrays do not count as nesting.
  for (uint32_t i = 0; i < a.element_count; ++i) write_payload(out, info_of(type).element_type, a.elements[i], depth);
}

void write_sd(ByteWriter &out, const zv_structured_data_t &sd, int depth) {
  // The outermost structure has depth 0, so eight more levels fit inside it and depth 9 is
  // refused. read_compound applies the same limit, so what is written can be read back.
  if (depth > MAX_NESTING) throw RegistryError("structured data nested too deeply to store");
  out.u32(sd.element_count);
  for (uint32_t i = 0; i < sd.element_count; ++i) {
    // Elements may differ in type, so each carries its type number, unlike those of an array.
    out.u32(static_cast<uint32_t>(sd.elements[i].data_type));
    write_payload(out, sd.elements[i].data_type, sd.elements[i].value, depth + 1);
  }
}

// A value inside a blob: numbers as 8 bytes, pointers as a presence byte and their form.
void write_payload(ByteWriter &out, zv_data_type_t type, const zv_value_t &v, int depth) {
  const zv_data_type_info_t &info = info_of(type);
  if (!(info.properties & ZV_DTP_POINTER)) {
    const Cell number = to_cell(type, v);
    // Real numbers keep the bit pattern of a double, integers are widened to 64 bits. An int32 of
    // -1 is written as eight 0xFF bytes, and the cut back to 32 bits gives -1 again.
    out.u64(number.kind == Cell::Kind::Real ? std::bit_cast<uint64_t>(number.real) : static_cast<uint64_t>(number.integer));
    return;
  }
  // The text member stands for whichever pointer the type uses, so this relies on the pointers of
  // zv_value_t sharing storage. The byte keeps a null pointer apart from an empty value.
  out.u8(v.text != nullptr);
  if (v.text == nullptr) return;
  if (info.properties & ZV_DTP_ARRAY) return write_array(out, type, *v.array, depth);
  switch (type) {
    case ZV_CHAR_PTR: return out.bytes(v.text);
    case ZV_BINARY_PTR: return out.bytes(std::string_view(reinterpret_cast<const char *>(v.binary->data), v.binary->length));
    case ZV_RSRC_HANDLE_PTR: return write_handle(out, *v.handle);
    default: return write_sd(out, *v.sd, depth);
  }
}

// Turns a failed allocation into std::bad_alloc, so the callers can use the pointer at once.
template <typename T>
T *checked(T *p) {
  if (!p) throw std::bad_alloc();
  return p;
}

zv_resource_handle_t *read_handle(ByteReader &in) {
  auto *h = checked(static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t))));
  try {
    h->header = in.u16();
    h->class_id = in.u16();
    for (uint32_t &word : h->id) word = in.u32();
  } catch (...) {
    // No OwnedValue holds the handle yet, so input that ends early must release it here.
    std::free(h);
    throw;
  }
  return h;
}

char *copy_text(const std::string &s) {
  // One byte more than the text, for the terminator that the stored form lacks.
  char *text = checked(static_cast<char *>(std::malloc(s.size() + 1)));
  std::memcpy(text, s.data(), s.size());
  text[s.size()] = '\0';
  return text;
}

zv_binary_t *copy_binary(const std::string &s) {
  return checked(cu_new_binary_1(s.data(), static_cast<uint32_t>(s.size())));
}

zv_value_t number_from_bits(zv_data_type_t type, uint64_t bits) {
  zv_value_t v = NO_VALUE;
  switch (type) {
    case ZV_INT32: v.i32 = static_cast<int32_t>(bits); break;
    case ZV_UINT32: v.u32 = static_cast<uint32_t>(bits); break;
    // The bits are those of a double even for a 32-bit float. A float fits a double exactly, so
    // narrowing returns the original value.
    case ZV_FLOAT32: v.f32 = static_cast<float>(std::bit_cast<double>(bits)); break;
    case ZV_FLOAT64: v.f64 = std::bit_cast<double>(bits); break;
    // Both 64-bit integer types come through here; the bits are the same whether signed or not.
    default: v.u64 = bits;
  }
  return v;
}

zv_value_t read_payload(ByteReader &in, zv_data_type_t type, int depth);

zv_value_t read_compound(ByteReader &in, zv_data_type_t type, int depth) {
  // Owns the value while it is being filled, so damaged input met halfway frees what was allocated
  // so far. release hands it over at the end.
  OwnedValue guard(type);
  if (is_array(type)) {
    // The smallest element is a null pointer, a single presence byte, hence the 1.
    const uint32_t count = in.count(1);
    guard.value.array = checked(cu_new_array_1(count));
    for (uint32_t i = 0; i < count; ++i) guard.value.array->elements[i] = read_payload(in, info_of(type).element_type, depth);
  } else if (type == ZV_RSRC_HANDLE_PTR) {
    guard.value.handle = read_handle(in);
  } else if (type == ZV_CHAR_PTR) {
    guard.value.text = copy_text(in.bytes());
  } else if (type == ZV_BINARY_PTR) {
    guard.value.binary = copy_binary(in.bytes());
  } else {
    if (depth > MAX_NESTING) throw MalformedBytes("stored structured data nested too deeply");
    // An element begins with its type number, which alone takes 4 bytes.
    const uint32_t count = in.count(4);
    guard.value.sd = checked(cu_new_sd_1(count));
    for (uint32_t i = 0; i < count; ++i) {
      const zv_data_type_t element_type = data_type_of(in.u32());
      guard.value.sd->elements[i].data_type = element_type;
      guard.value.sd->elements[i].value = read_payload(in, element_type, depth + 1);
    }
  }
  return guard.release();
}

zv_value_t read_payload(ByteReader &in, zv_data_type_t type, int depth) {
  if (!(info_of(type).properties & ZV_DTP_POINTER)) return number_from_bits(type, in.u64());
  // A presence byte of 0 is the whole of a null pointer; nothing follows it.
  if (in.u8() == 0) return NO_VALUE;
  return read_compound(in, type, depth);
}

}  // namespace

zv_data_type_t data_type_of(uint64_t number) {
  // The range is tested on the full 64 bits. Narrowed first, 4294967297 would pass as 1; a
  // negative number from the database arrives here as a huge one and is refused.
  if (number >= ZV_DATA_TYPE_COUNT || !cu_data_type_info_1(static_cast<int>(number)))
    throw RegistryError("data type " + std::to_string(number) + " is not a data type");
  return static_cast<zv_data_type_t>(number);
}

bool storable(zv_data_type_t type) { return cu_data_type_info_1(type) != nullptr && type != ZV_NONE; }

Cell to_cell(zv_data_type_t type, const zv_value_t &v) {
  const zv_data_type_info_t &info = info_of(type);
  switch (type) {
    case ZV_INT32: return Cell::of_integer(v.i32);
    case ZV_UINT32: return Cell::of_integer(v.u32);
    case ZV_INT64: return Cell::of_integer(v.i64);
    // SQLite integers are signed, so values from 2^63 up are stored as negative numbers: 2^64 - 1
    // becomes -1. from_cell casts back without loss, but SQL would not order such values
    // correctly.
    case ZV_UINT64: return Cell::of_integer(static_cast<int64_t>(v.u64));
    case ZV_FLOAT32: return Cell::of_real(v.f32);
    case ZV_FLOAT64: return Cell::of_real(v.f64);
    default: break;
  }
  // A null pointer becomes a Null cell, which is why the blobs below start without a presence
  // byte.
  if (v.text == nullptr) return Cell{};
  if (type == ZV_CHAR_PTR) return Cell::of_text(v.text);
  if (type == ZV_BINARY_PTR) return Cell::of_blob(std::string(reinterpret_cast<const char *>(v.binary->data), v.binary->length));
  ByteWriter out;
  if (info.properties & ZV_DTP_ARRAY) {
    write_array(out, type, *v.array, 0);
  } else if (type == ZV_RSRC_HANDLE_PTR) {
    write_handle(out, *v.handle);
  } else {
    write_sd(out, *v.sd, 0);
  }
  return Cell::of_blob(out.take());
}

zv_value_t from_cell(zv_data_type_t type, const Cell &cell) {
  const zv_data_type_info_t &info = info_of(type);
  if (cell.kind == Cell::Kind::Null) return NO_VALUE;
  const bool pointer = (info.properties & ZV_DTP_POINTER) != 0;
  // Each type has one cell kind it may be stored as. An Integer cell in a float column, for
  // example, is an error and is not converted.
  const Cell::Kind expected = !pointer ? (type == ZV_FLOAT32 || type == ZV_FLOAT64 ? Cell::Kind::Real : Cell::Kind::Integer)
                              : type == ZV_CHAR_PTR ? Cell::Kind::Text
                                                    : Cell::Kind::Blob;
  if (cell.kind != expected)
    throw RegistryError(std::string("a stored value does not hold a value of type ") + info.name);
  if (!pointer) {
    return expected == Cell::Kind::Real ? number_from_bits(type, std::bit_cast<uint64_t>(cell.real))
                                        : number_from_bits(type, static_cast<uint64_t>(cell.integer));
  }
  zv_value_t v = NO_VALUE;
  if (type == ZV_CHAR_PTR) {
    v.text = copy_text(cell.bytes);
  } else if (type == ZV_BINARY_PTR) {
    v.binary = copy_binary(cell.bytes);
  } else {
    ByteReader in(cell.bytes);
    try {
      // Calls read_compound and not read_payload, because the outermost value has no presence
      // byte.
      v = read_compound(in, type, 0);
    } catch (const MalformedBytes &e) {
      throw RegistryError(std::string("a stored value of type ") + info.name + " is damaged: " + e.what());
    }
    if (!in.at_end()) {
      // The guard inside read_compound has already given the value up, so it must be freed before
      // throwing.
      cu_free_value_1(type, &v);
      throw RegistryError(std::string("a stored value of type ") + info.name + " has bytes beyond its end");
    }
  }
  return v;
}

dorv_select::ValueType select_type(zv_data_type_t type) {
  auto kind_of = [](zv_data_type_t t) {
    switch (t) {
      case ZV_INT32:
      case ZV_INT64: return ValueKind::Signed;
      case ZV_UINT32:
      case ZV_UINT64: return ValueKind::Unsigned;
      case ZV_FLOAT32:
      case ZV_FLOAT64: return ValueKind::Real;
      case ZV_CHAR_PTR: return ValueKind::Text;
      case ZV_BINARY_PTR: return ValueKind::Binary;
      case ZV_RSRC_HANDLE_PTR: return ValueKind::Handle;
      case ZV_SD_PTR: return ValueKind::Structured;
      default: return ValueKind::None;
    }
  };
  // storable comes first because is_array throws for a type that has no information.
  if (storable(type) && is_array(type)) return {ValueKind::Array, kind_of(info_of(type).element_type)};
  return {kind_of(type), ValueKind::None};
}

Value to_select(zv_data_type_t type, const zv_value_t &v) {
  switch (type) {
    case ZV_INT32: return Value::of_signed(v.i32);
    case ZV_INT64: return Value::of_signed(v.i64);
    case ZV_UINT32: return Value::of_unsigned(v.u32);
    case ZV_UINT64: return Value::of_unsigned(v.u64);
    case ZV_FLOAT32: return Value::of_real(v.f32);
    case ZV_FLOAT64: return Value::of_real(v.f64);
    default: break;
  }
  // A null pointer compares as an empty Value, as a Null cell does in the overload below.
  if (v.text == nullptr || !storable(type)) return Value{};
  if (is_array(type)) {
    std::vector<Value> items;
    items.reserve(v.array->element_count);
    // Elements go through this same function, so a null element becomes an empty item and the
    // positions hold.
    for (uint32_t i = 0; i < v.array->element_count; ++i)
      items.push_back(to_select(info_of(type).element_type, v.array->elements[i]));
    return Value::of_array(std::move(items));
  }
  switch (type) {
    case ZV_CHAR_PTR: return Value::of_text(v.text);
    case ZV_BINARY_PTR: return Value::of_binary(std::string(reinterpret_cast<const char *>(v.binary->data), v.binary->length));
    case ZV_RSRC_HANDLE_PTR: {
      const zv_resource_handle_t &h = *v.handle;
      return Value::of_handle({h.header, h.class_id, h.id[0], h.id[1], h.id[2], h.id[3]});
    }
    default: return Value{};  // structured data compares through its fields
  }
}

Value to_select(zv_data_type_t type, const Cell &cell) {
  // Numbers, text and binary are converted without allocating a C value. A cell that does not fit
  // its type leaves the switch and reaches from_cell, which throws.
  switch (cell.kind) {
    case Cell::Kind::Null: return Value{};
    case Cell::Kind::Text:
      if (type == ZV_CHAR_PTR) return Value::of_text(cell.bytes);
      break;
    case Cell::Kind::Integer:
    case Cell::Kind::Real:
      if (!(info_of(type).properties & ZV_DTP_POINTER)) {
        zv_value_t v = from_cell(type, cell);
        return to_select(type, v);
      }
      break;
    case Cell::Kind::Blob:
      if (type == ZV_BINARY_PTR) return Value::of_binary(cell.bytes);
      break;
  }
  // Arrays, handles and structured data are decoded into a temporary C value, freed once the Value
  // has been built from it.
  OwnedValue guard(type, from_cell(type, cell));
  return to_select(type, guard.value);
}

}  // namespace dorv_registry
