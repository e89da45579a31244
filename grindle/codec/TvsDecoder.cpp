/*
 * Walks a data vector by offsets from its first byte and rebuilds the program it holds. TvsDecoder
 * checks the frame and takes the signature, then hands the sub-vector range to a RunDecoder. That
 * reads the dictionary first, since instructions and tables name their strings by index into it,
 * and then the procedure and the tables. An embedded procedure is a run of its own, with its own
 * dictionary, read by a further RunDecoder one level deeper on the same bytes. Lengths and counts
 * found in instruction records are checked against the bytes left before they are used.
 */
#include "grindle/codec/TvsDecoder.h"

#include "engine/language/DictionaryLayout.h"
#include "engine/language/Fault.h"
#include "engine/language/Hex.h"
#include "engine/language/InpMsg.h"
#include "engine/language/InstructionTable.h"
#include "engine/language/SubVectorRun.h"
#include "engine/language/TableCursor.h"
#include "engine/language/Translate.h"
#include "grindle/codec/internal/TvsStamp.h"

namespace ZelGrindle {
namespace {

using namespace ZelDataVector;
using ZelPCode::OperandDescriptor;

std::string hex(Word value) { return "0x" + HEX(value, true); }

// Decodes one run of sub-vectors. The byte order and character set are those of the whole vector,
// while the dictionary belongs to this run alone, so an instance serves one decode.
class RunDecoder {
 public:
  RunDecoder(const unsigned char *base, bool swapped, bool ebcdic, unsigned depth)
      : iv_pBase(base), iv_fSwapped(swapped), iv_fEBCDIC(ebcdic), iv_uDepth(depth) {}

  // Offsets count from the start of the vector, not of the run. The outer run has depth 0, so the
  // limit is the number of embedded levels accepted: one more is refused before its bytes are
  // read.
  TvsRun decode(std::size_t begin, std::size_t end) {
    if (iv_uDepth > InpMsg::cv_uMaxProcedureNesting) throw TvsError("global procedures nest too deep");
    std::vector<SubVectorRef> run;
    try {
      run = readSubVectorRun(iv_pBase, begin, end, iv_fSwapped);
      // Comes before the other sub-vectors wherever it lies in the run, because string() needs
      // iv_texts filled. Without a dictionary any string index but 0 is an error, so such a run
      // can hold no procedure, whose id must not be null.
      if (const SubVectorRef *dictionary = findSubVector(run, svDictionary)) readDictionary(*dictionary);
    } catch (const Fault &fault) {
      throw TvsError(fault.what());
    }
    TvsRun result;
    // Left unset when the run has no instructions; the caller of an embedded run treats that as an
    // error, the outer one does not.
    if (const SubVectorRef *code = findSubVector(run, svInstructions)) result.procedure = procedure(*code);
    for (const SubVectorRef &sub : run)
      if (sub.uType == svTable || sub.uType == svEventTable) result.tables.push_back(table(sub));
    return result;
  }

 private:
  Word word(std::size_t offset) const { return loadWord(iv_pBase + offset, iv_fSwapped); }

  void readDictionary(const SubVectorRef &sub) {
    const unsigned char *at = iv_pBase + sub.offset;
    DictionaryLayout layout = readDictionaryLayout(at, sub.uLength, iv_fSwapped);
    std::string pool(reinterpret_cast<const char *>(at + layout.poolOffset), layout.poolSize);
    // Translating the pool as a whole, in place, keeps every byte where it was, so the entry
    // offsets still fit.
    if (iv_fEBCDIC) translate(pool.data(), pool.size(), ceEBCDIC);
    iv_texts.assign(layout.uCount, std::string());
    for (Word i = 1; i < layout.uCount; ++i) {
      Word offset = loadWord(at + layout.entryOffset(i), iv_fSwapped);
      Word length = loadWord(at + layout.entryOffset(i) + 4, iv_fSwapped);
      iv_texts[i] = pool.substr(offset, length);
    }
    iv_fDictionary = true;
  }

  // Gives null for index 0, which differs from an empty string at a real index. With 5 entries the
  // indexes 1 to 4 are valid and 5 is refused, with the place named in the message.
  TvsValue string(Word index, const std::string &where) const {
    if (index == 0) return TvsValue{};
    if (!iv_fDictionary || index >= iv_texts.size())
      throw TvsError(where + ": string " + std::to_string(index) + " is not in the dictionary");
    return TvsValue::ofString(iv_texts[index]);
  }

  TvsTable table(const SubVectorRef &sub) {
    const unsigned char *at = iv_pBase + sub.offset;
    TableLayout layout;
    try {
      layout = readTableLayout(at, sub.uLength, sub.uType, iv_fSwapped, iv_fDictionary ? static_cast<Word>(iv_texts.size()) : 0);
    } catch (const Fault &fault) {
      throw TvsError(std::string("table: ") + fault.what());
    }
    TableCursor cursor(at, layout, iv_fSwapped);
    const DescriptorLayout &d = layout.descriptor;
    const std::string where = "table " + hex(d.uTableId);
    TvsTable out;
    out.uTableId = d.uTableId;
    out.uScopeId = d.uScopeId;
    // A null cluster still sets the member, and the encoder goes by its presence to write an event
    // table again.
    if (layout.fEvent) out.cluster = string(layout.uClusterId, where);
    for (Word c = 0; c < d.uFixedCount; ++c)
      out.fixedColumns.emplace_back(cursor.getFixedColumnId(c), string(cursor.getFixedQualifier(c), where));
    for (Word c = 0; c < d.uBlockCount; ++c) out.blockColumns.push_back(cursor.getBlockColumnId(c));
    auto cell = [&](Word value, Word columnId) {
      return isStringColumn(columnId) ? string(value, where) : TvsValue::ofNumber(value);
    };
    for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow()) {
      TvsTable::Row row;
      for (Word c = 0; c < d.uFixedCount; ++c) row.fixed.push_back(cell(cursor.getFixed(c), out.fixedColumns[c].first));
      for (Word b = 0; b < cursor.getBlockCount(); ++b) {
        std::vector<TvsValue> block;
        for (Word c = 0; c < d.uBlockCount; ++c) block.push_back(cell(cursor.getBlock(b, c), out.blockColumns[c]));
        row.blocks.push_back(std::move(block));
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  // Steps through the records by their own lengths. The length includes its two leading words, so
  // 8 is an instruction without operands, and a smaller one is refused because 0 would keep the
  // loop on the same record. With 20 bytes left, a length of 24 is refused as well.
  TvsProcedure procedure(const SubVectorRef &code) {
    TvsProcedure out;
    if (code.uLength < cv_codeFirstInstructionOffset) throw TvsError("instruction sub-vector too short");
    TvsValue id = string(word(code.offset + 8), "procedure id");
    if (id.kind == TvsValue::vkNull) throw TvsError("the procedure has no id");
    out.id = id.text;
    std::size_t at = cv_codeFirstInstructionOffset;
    for (Word number = 1; at < code.uLength; ++number) {
      const std::string where = "instruction " + std::to_string(number);
      if (code.uLength - at < 8) throw TvsError(where + ": record ends inside its length and opcode");
      Word length = word(code.offset + at), opcode = word(code.offset + at + 4);
      if (length < 8 || length > code.uLength - at) throw TvsError(where + ": invalid length " + std::to_string(length));
      const ZelPCode::InstructionDescriptor *row = ZelPCode::findInstruction(opcode);
      if (!row) throw TvsError(where + ": invalid instruction code " + hex(opcode));
      out.instructions.push_back(instruction(*row, code.offset + at, length, where + " (" + row->szName + ")"));
      // Counted from the start of the instruction sub-vector, not of the vector or the first
      // instruction.
      out.instructions.back().uOffset = static_cast<Word>(at);
      at += length;
    }
    return out;
  }

  // Reads the operands of one record from `record`, `length` bytes.
  class Operands {
   public:
    Operands(const RunDecoder &run, std::size_t record, Word length, const std::string &where)
        : iv_run(run), iv_uRecord(record), iv_uLength(length), iv_where(where) {}
    // Checks, then moves on, and returns the offset from the vector's base of the bytes taken.
    // take(0) tells the current place without moving.
    std::size_t take(std::size_t bytes) {
      if (iv_uAt + bytes > iv_uLength) throw TvsError(iv_where + ": the record ends inside its operands");
      std::size_t at = iv_uRecord + iv_uAt;
      iv_uAt += bytes;
      return at;
    }
    Word word() { return iv_run.word(take(4)); }
    std::size_t remaining() const { return iv_uLength - iv_uAt; }
    const std::string &where() const { return iv_where; }

   private:
    const RunDecoder &iv_run;
    std::size_t iv_uRecord;
    std::size_t iv_uAt = 8;
    Word iv_uLength;
    std::string iv_where;
  };

  // The operands are read in descriptor order, one value for each, since their places depend on
  // the sizes of those before. The encoder pairs values and descriptors by the same index.
  TvsInstruction instruction(const ZelPCode::InstructionDescriptor &row, std::size_t record, Word length,
                             const std::string &where) {
    TvsInstruction out;
    out.descriptor = &row;
    Operands in(*this, record, length, where);
    for (const OperandDescriptor &operand : row.getOperands()) out.operands.push_back(value(operand, in, out));
    return out;
  }

  TvsValue value(const OperandDescriptor &operand, Operands &in, TvsInstruction &instruction) {
    switch (operand.kind) {
      case ZelPCode::okWord:
      case ZelPCode::okDate: return TvsValue::ofNumber(in.word());
      // The word 0xFFFFFFFF becomes -1 here and 4294967295 for an unsigned operand.
      case ZelPCode::okSignedWord: return TvsValue::ofNumber(static_cast<std::int32_t>(in.word()));
      case ZelPCode::okString: return string(in.word(), in.where());
      case ZelPCode::okTimeout: {
        Word date = in.word(), time = in.word();
        if (date == 0 && time == 0) return TvsValue{};
        // formatStamp gives an empty text for words it cannot show as a stamp; those are kept
        // below as a raw pair, from which the encoder writes the same two words.
        if (!formatStamp(date, time).empty()) {
          TvsValue stamp;
          stamp.kind = TvsValue::vkStamp;
          stamp.number = date;
          stamp.time = time;
          return stamp;
        }
        return TvsValue::ofList(TvsValue::vkTuple, {TvsValue::ofNumber(date), TvsValue::ofNumber(time)});
      }
      case ZelPCode::okInlineText: {
        Word count = in.word();
        if (count > in.remaining()) throw TvsError(in.where() + ": the text runs past the record");
        std::string text(reinterpret_cast<const char *>(iv_pBase + in.take(count)), count);
        if (iv_fEBCDIC) translate(text.data(), text.size(), ceEBCDIC);
        return TvsValue::ofString(std::move(text));
      }
      case ZelPCode::okNestedProcedure: {
        // The block's length counts from its own first byte and includes two words, the second of
        // which is skipped. A length of 48 thus leaves 40 bytes of sub-vectors, starting 8 bytes
        // in. Testing for less than 8 first keeps length - 8 from wrapping.
        std::size_t lengthAt = in.take(4);
        Word length = word(lengthAt);
        in.take(4);
        if (length < 8 || length - 8 > in.remaining()) throw TvsError(in.where() + ": invalid nested block length");
        RunDecoder nested(iv_pBase, iv_fSwapped, iv_fEBCDIC, iv_uDepth + 1);
        instruction.nested = std::make_shared<TvsRun>(nested.decode(lengthAt + 8, lengthAt + length));
        if (!instruction.nested->procedure) throw TvsError(in.where() + ": the embedded procedure has no instructions");
        in.take(length - 8);
        // The run itself hangs on the instruction; the null holds this operand's place so that the
        // later values keep their index.
        return TvsValue{};
      }
      case ZelPCode::okTableDescriptor: return descriptor(operand, in);
      default: return array(operand, in);
    }
  }

  TvsValue descriptor(const OperandDescriptor &operand, Operands &in) {
    DescriptorLayout layout;
    std::size_t at = in.take(0);
    try {
      layout = readDescriptorLayout(iv_pBase + at, in.remaining(), iv_fSwapped);
    } catch (const Fault &fault) {
      throw TvsError(in.where() + ": " + fault.what());
    }
    in.take(layout.size);
    std::vector<TvsValue> fixed, blocks;
    for (Word c = 0; c < layout.uFixedCount; ++c)
      fixed.push_back(TvsValue::ofList(TvsValue::vkTuple, {TvsValue::ofNumber(word(at + layout.fixedColumnOffset(c))),
                                                          string(word(at + layout.fixedColumnOffset(c) + 4), in.where())}));
    for (Word c = 0; c < layout.uBlockCount; ++c) blocks.push_back(TvsValue::ofNumber(word(at + layout.blockColumnOffset(c))));
    // The filter flag is removed from the rows word and shown by a sixth part instead, which is
    // the form the encoder expects.
    std::vector<TvsValue> parts{TvsValue::ofNumber(layout.uTableId), TvsValue::ofNumber(layout.uScopeId),
                                TvsValue::ofNumber(layout.uRowWord & ~cv_uFilterArrayFollows),
                                TvsValue::ofList(TvsValue::vkArray, std::move(fixed)),
                                TvsValue::ofList(TvsValue::vkArray, std::move(blocks))};
    if (operand.has(ZelPCode::ofWithFilter) && (layout.uRowWord & cv_uFilterArrayFollows)) {
      Word count = in.word();
      if (count > in.remaining() / 4) throw TvsError(in.where() + ": the filters run past the record");
      std::vector<TvsValue> filters;
      for (Word i = 0; i < count; ++i) filters.push_back(string(in.word(), in.where()));
      parts.push_back(TvsValue::ofList(TvsValue::vkArray, std::move(filters)));
    }
    return TvsValue::ofList(TvsValue::vkTuple, std::move(parts));
  }

  TvsValue array(const OperandDescriptor &operand, Operands &in) {
    const auto fields = ZelPCode::elementFields(operand.kind);
    Word count = in.word();
    // An element takes 4 bytes per field: with two fields and 20 bytes left, a count of 2 passes
    // and 3 is refused before anything is stored.
    if (count > in.remaining() / (4 * fields.size())) throw TvsError(in.where() + ": an array runs past the record");
    std::vector<TvsValue> elements;
    for (Word i = 0; i < count; ++i) {
      std::vector<TvsValue> items;
      for (const ZelPCode::ElementField &field : fields) {
        Word w = in.word();
        items.push_back(field.kind == ZelPCode::fkString       ? string(w, in.where())
                        : field.kind == ZelPCode::fkSignedWord ? TvsValue::ofNumber(static_cast<std::int32_t>(w))
                                                               : TvsValue::ofNumber(w));
      }
      elements.push_back(fields.size() == 1 ? std::move(items[0]) : TvsValue::ofList(TvsValue::vkTuple, std::move(items)));
    }
    return TvsValue::ofList(TvsValue::vkArray, std::move(elements));
  }

  const unsigned char *iv_pBase;
  bool iv_fSwapped;
  bool iv_fEBCDIC;
  unsigned iv_uDepth;
  bool iv_fDictionary = false;
  std::vector<std::string> iv_texts;
};

}  // namespace

// Keeps the pointer, not a copy, so the data must outlive the decoder.
TvsDecoder::TvsDecoder(const unsigned char *data, std::size_t size) : iv_pData(data), iv_frame(readVectorFrame(data, size)) {}

TvsProgram TvsDecoder::decode() const {
  TvsProgram program;
  if (iv_frame.uSignatureLength) {
    std::string signature(reinterpret_cast<const char *>(iv_pData) + cv_prefixSize + iv_frame.uHeaderLength,
                          iv_frame.uSignatureLength);
    if (iv_frame.fTranslateChars) translate(signature.data(), signature.size(), ceEBCDIC);
    program.signature = std::move(signature);
  }
  RunDecoder run(iv_pData, iv_frame.fTranslateWords, iv_frame.fTranslateChars, 0);
  program.run = run.decode(iv_frame.subVectorsBegin(), iv_frame.subVectorsEnd());
  return program;
}

}  // namespace ZelGrindle
