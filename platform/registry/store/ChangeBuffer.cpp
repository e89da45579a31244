/*
 * Converts a versioned update to its byte form and back. encode writes the header, the class
 * numbers and the changes in one pass, and decode reads them in the same order, so a change to one
 * needs the same change in the other. decode builds a local buffer and returns it only after the
 * last byte has been accounted for, so a caller never sees half an update.
 */
#include "platform/registry/store/ChangeBuffer.h"

#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"

namespace dorv_registry {

namespace {
constexpr uint32_t MAGIC = 0x55565244;  // "DRVU"
constexpr uint16_t FORMAT = 1;
}  // namespace

std::string encode(const ChangeBuffer &b) {
  ByteWriter out;
  out.u32(MAGIC);
  out.u16(FORMAT);
  out.u8(static_cast<uint8_t>(b.kind));
  out.u64(b.version);
  out.u32(static_cast<uint32_t>(b.classes.size()));
  for (uint32_t c : b.classes) out.u32(c);
  out.u32(static_cast<uint32_t>(b.changes.size()));
  for (const Change &c : b.changes) {
    out.u8(static_cast<uint8_t>(c.op));
    out.u32(c.class_number);
    write_cell(out, c.key);
    out.u32(static_cast<uint32_t>(c.fields.size()));
    for (const Field &f : c.fields) {
      out.u32(static_cast<uint32_t>(f.id));
      out.u32(static_cast<uint32_t>(f.type));
      write_cell(out, f.cell);
    }
  }
  return out.take();
}

ChangeBuffer decode(std::string_view bytes) {
  try {
    ByteReader in(bytes);
    if (in.u32() != MAGIC) throw RegistryError("not a registry update buffer");
    if (const uint16_t format = in.u16(); format != FORMAT)
      throw RegistryError("registry update buffer of unknown format " + std::to_string(format));
    ChangeBuffer b;
    const uint8_t kind = in.u8();
    // Checked as a raw byte before the cast, so that b.kind can only hold one of the two named
    // kinds.
    if (kind != static_cast<uint8_t>(ChangeBuffer::Kind::Delta) && kind != static_cast<uint8_t>(ChangeBuffer::Kind::Whole))
      throw RegistryError("registry update buffer of unknown kind " + std::to_string(kind));
    b.kind = static_cast<ChangeBuffer::Kind>(kind);
    b.version = in.u64();
    for (uint32_t n = in.count(4); n > 0; --n) b.classes.push_back(in.u32());
    // The smallest change takes 10 bytes: operation 1, class number 4, a Null key cell 1 and a
    // field count 4. A higher minimum here would refuse valid buffers.
    for (uint32_t n = in.count(10); n > 0; --n) {
      Change c;
      const uint8_t op = in.u8();
      if (op < static_cast<uint8_t>(ChangeOp::AddResource) || op > static_cast<uint8_t>(ChangeOp::ChangeClass))
        throw RegistryError("registry update buffer holds an unknown operation " + std::to_string(op));
      c.op = static_cast<ChangeOp>(op);
      c.class_number = in.u32();
      c.key = read_cell(in);
      // The smallest field takes 9 bytes: id 4, data type 4 and the kind byte of a Null cell.
      for (uint32_t f = in.count(9); f > 0; --f) {
        Field field;
        field.id = static_cast<int32_t>(in.u32());
        field.type = data_type_of(in.u32());
        field.cell = read_cell(in);
        c.fields.push_back(std::move(field));
      }
      b.changes.push_back(std::move(c));
    }
    if (!in.at_end()) throw RegistryError("registry update buffer has bytes beyond its end");
    return b;
  } catch (const MalformedBytes &e) {
    // Callers need to handle only RegistryError: a read that runs short is rethrown as one, with
    // the reader's message kept.
    throw RegistryError(std::string("damaged registry update buffer: ") + e.what());
  }
}

}  // namespace dorv_registry
