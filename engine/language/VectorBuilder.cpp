/*
 * Builds a complete data vector in memory, in either byte order and character set. The add
 * functions only record parts, and Content only records pieces; bytes are made when build() runs,
 * so one builder can give several encodings. build() writes the prefix and header, appends the
 * sub-vectors from buildRun() and ends with seal(). Records are written with zero length words
 * that closeRecord fills once their end is known. Strings are shared through string(), whose
 * indexes are valid for this builder's dictionary alone.
 */
#include "engine/language/VectorBuilder.h"

#include <cstring>

#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

void appendWord(std::vector<unsigned char> &out, Word value, bool swap) {
  // Positions are kept as offsets, since growing the vector may move its storage.
  std::size_t at = out.size();
  out.resize(at + 4);
  storeWord(out.data() + at, swap ? swapWord(value) : value);
}

void appendChars(std::vector<unsigned char> &out, const std::string &chars, bool ebcdic) {
  std::size_t at = out.size();
  out.insert(out.end(), chars.begin(), chars.end());
  if (ebcdic) translate(reinterpret_cast<char *>(out.data() + at), chars.size(), ceASCII);
}

void padToWord(std::vector<unsigned char> &out) {
  while (out.size() % 4) out.push_back(0);
}

// Writes the length of the sub-vector or instruction that starts at `start`, and into each
// length-to-end word the bytes from it to the record's end.
void closeRecord(std::vector<unsigned char> &out, std::size_t start, bool swap,
                 const std::vector<std::size_t> &lengthWords = {}) {
  // In a record from 8 to 40 with a length word at 24, that word gets 16 and the record's own gets
  // 32.
  for (std::size_t at : lengthWords) {
    Word length = static_cast<Word>(out.size() - at);
    storeWord(out.data() + at, swap ? swapWord(length) : length);
  }
  Word length = static_cast<Word>(out.size() - start);
  storeWord(out.data() + start, swap ? swapWord(length) : length);
}

}  // namespace

VectorBuilder::Content &VectorBuilder::Content::word(Word value) {
  iv_pieces.push_back({Piece::pkWord, value, {}, nullptr});
  return *this;
}

VectorBuilder::Content &VectorBuilder::Content::words(std::initializer_list<Word> values) {
  for (Word value : values) word(value);
  return *this;
}

VectorBuilder::Content &VectorBuilder::Content::text(const std::string &chars) {
  iv_pieces.push_back({Piece::pkText, 0, chars, nullptr});
  return *this;
}

VectorBuilder::Content &VectorBuilder::Content::lengthToEnd() {
  iv_pieces.push_back({Piece::pkLengthToEnd, 0, {}, nullptr});
  return *this;
}

// The other builder is read only at build time. It numbers its strings by itself, so an index from
// one builder means nothing in the other.
VectorBuilder::Content &VectorBuilder::Content::run(std::shared_ptr<const VectorBuilder> builder) {
  iv_pieces.push_back({Piece::pkRun, 0, {}, std::move(builder)});
  return *this;
}

VectorBuilder &VectorBuilder::setVectorType(Word type) {
  iv_uType = type;
  return *this;
}

VectorBuilder &VectorBuilder::setHeaderLength(Word length) {
  iv_uHeaderLength = length;
  return *this;
}

VectorBuilder &VectorBuilder::setLanguage(const std::string &language) {
  iv_language = language;
  return *this;
}

VectorBuilder &VectorBuilder::setSignature(const std::string &signature) {
  iv_signature = signature;
  return *this;
}

VectorBuilder &VectorBuilder::setCorrelator(Word correlator) {
  iv_uCorrelator = correlator;
  return *this;
}

// Indexes start at 1, as 0 is the null string. Adding "a", "b" and "a" again returns 1, 2 and 1.
Word VectorBuilder::string(const std::string &text) {
  auto [it, added] = iv_indexOfText.try_emplace(text, static_cast<Word>(iv_texts.size() + 1));
  if (added) iv_texts.push_back(text);
  return it->second;
}

// Marks only the dictionary's place in the run; strings added after this call are still written
// into it.
VectorBuilder &VectorBuilder::addDictionary() {
  iv_parts.push_back({Part::kDictionary, {}, {}, {}, 0, {}});
  return *this;
}

VectorBuilder &VectorBuilder::addTable(const Table &table) {
  iv_parts.push_back({Part::kTable, table, {}, {}, 0, {}});
  return *this;
}

VectorBuilder &VectorBuilder::addProcedure(const std::string &id, std::vector<Instruction> instructions) {
  // buildRun() looks the id up with at(), which throws for an unknown text, so it is registered
  // here.
  string(id);
  iv_parts.push_back({Part::kProcedure, {}, id, std::move(instructions), 0, {}});
  return *this;
}

VectorBuilder &VectorBuilder::addSubVector(Word type, Content body) {
  iv_parts.push_back({Part::kRaw, {}, {}, {}, type, std::move(body)});
  return *this;
}

void VectorBuilder::appendContent(std::vector<unsigned char> &out, const Content &content, bool swap, bool ebcdic,
                                  std::vector<std::size_t> &lengthWords) const {
  for (const Content::Piece &piece : content.iv_pieces) {
    switch (piece.kind) {
      case Content::Piece::pkWord: appendWord(out, piece.value, swap); break;
      case Content::Piece::pkLengthToEnd:
        // The value depends on bytes still to come, so the offset is noted and closeRecord fills
        // it in.
        lengthWords.push_back(out.size());
        appendWord(out, 0, swap);
        break;
      case Content::Piece::pkText:
        appendChars(out, piece.chars, ebcdic);
        // The terminator comes before the padding, so "abc" takes 4 bytes and "abcd" takes 8.
        out.push_back(0);
        padToWord(out);
        break;
      case Content::Piece::pkRun: {
        // Built in a buffer of its own; its lengths are relative, so they stay right after the
        // copy.
        std::vector<unsigned char> run = piece.builder->buildRun(swap, ebcdic);
        out.insert(out.end(), run.begin(), run.end());
        break;
      }
    }
  }
}

void VectorBuilder::appendDictionary(std::vector<unsigned char> &out, bool swap, bool ebcdic) const {
  const std::size_t start = out.size();
  appendWord(out, 0, swap);
  appendWord(out, svDictionary, swap);
  // The count includes entry 0, the null string, whose offset and length are the two zero words
  // that follow.
  appendWord(out, static_cast<Word>(iv_texts.size() + 1), swap);
  appendWord(out, 0, swap);
  appendWord(out, 0, swap);
  // Offset 0 is the single zero byte written before the texts. For "ab" and "c" the offsets are 1
  // and 4, as each text is followed by a zero that its length leaves out.
  Word offset = 1;
  for (const std::string &text : iv_texts) {
    appendWord(out, offset, swap);
    appendWord(out, static_cast<Word>(text.size()), swap);
    offset += static_cast<Word>(text.size() + 1);
  }
  out.push_back(0);
  for (const std::string &text : iv_texts) {
    appendChars(out, text, ebcdic);
    out.push_back(0);
  }
  padToWord(out);
  closeRecord(out, start, swap);
}

std::vector<unsigned char> VectorBuilder::buildRun(bool swap, bool ebcdic) const {
  std::vector<unsigned char> out;
  for (const Part &part : iv_parts) {
    const std::size_t start = out.size();
    switch (part.kind) {
      case Part::kDictionary: appendDictionary(out, swap, ebcdic); continue;
      case Part::kTable: {
        const Table &t = part.table;
        appendWord(out, 0, swap);
        appendWord(out, t.fEvent ? svEventTable : svTable, swap);
        if (t.fEvent) {
          appendWord(out, t.uClusterId, swap);
          appendWord(out, 0, swap);
        }
        // The length covers the descriptor without its rows: 1 fixed and 2 block columns give 24 +
        // 8 + 8 = 40.
        appendWord(out, static_cast<Word>(24 + 8 * t.fixedColumns.size() + 4 * t.blockColumns.size()), swap);
        appendWord(out, t.uTableId, swap);
        appendWord(out, t.uScopeId, swap);
        appendWord(out, static_cast<Word>(t.rows.size()), swap);
        appendWord(out, static_cast<Word>(t.fixedColumns.size()), swap);
        for (auto [id, qualifier] : t.fixedColumns) appendWord(out, id, swap), appendWord(out, qualifier, swap);
        appendWord(out, static_cast<Word>(t.blockColumns.size()), swap);
        for (Word id : t.blockColumns) appendWord(out, id, swap);
        for (const Table::Row &row : t.rows) {
          // Cells are written as given, so their number has to match the columns for the rows to
          // be read back correctly.
          for (Word cell : row.fixed) appendWord(out, cell, swap);
          // Without block columns a row has no block count word either, which is how TableCursor
          // steps over it.
          if (t.blockColumns.empty()) continue;
          appendWord(out, static_cast<Word>(row.blocks.size()), swap);
          for (const auto &block : row.blocks)
            for (Word cell : block) appendWord(out, cell, swap);
        }
        break;
      }
      case Part::kProcedure: {
        appendWord(out, 0, swap);
        appendWord(out, svInstructions, swap);
        appendWord(out, iv_indexOfText.at(part.procedureId), swap);
        for (const Instruction &instruction : part.instructions) {
          const std::size_t at = out.size();
          std::vector<std::size_t> lengthWords;
          appendWord(out, 0, swap);
          appendWord(out, instruction.uOpcode, swap);
          appendContent(out, instruction.operands, swap, ebcdic, lengthWords);
          // Closes the instruction inside the still open sub-vector, whose own length is filled in
          // after the last one.
          closeRecord(out, at, swap, lengthWords);
        }
        break;
      }
      case Part::kRaw: {
        std::vector<std::size_t> lengthWords;
        appendWord(out, 0, swap);
        appendWord(out, part.uRawType, swap);
        appendContent(out, part.raw, swap, ebcdic, lengthWords);
        closeRecord(out, start, swap, lengthWords);
        continue;
      }
    }
    // Tables and procedures end here; the other kinds have closed their record already.
    closeRecord(out, start, swap);
  }
  return out;
}

std::vector<unsigned char> VectorBuilder::build(bool swap, bool ebcdic) const {
  std::vector<unsigned char> out;
  appendWord(out, cv_uEncodingNative, swap);
  appendWord(out, ebcdic ? ceEBCDIC : ceASCII, swap);
  // Holds the place of the total length, at offset 8, until the whole vector is written.
  appendWord(out, 0, swap);
  appendWord(out, iv_uType, swap);

  Header header{};
  header.uLength = iv_uHeaderLength;
  std::memcpy(header.chEyeCatcher, cv_eyeCatcher, 8);
  header.uResponseVersion = 1;
  header.uResponseCorrelator = iv_uCorrelator;
  // A longer language is cut to 4 characters.
  std::memcpy(header.chResponseLanguage, iv_language.data(), std::min<std::size_t>(4, iv_language.size()));
  header.uSignatureLength = static_cast<Word>(iv_signature.size());
  // Converts the header in one go, so every field has to be set before this call.
  translate(&header, swap, ebcdic, ceASCII);
  const std::size_t headerAt = out.size();
  // Makes room for a full Header first so that the copy fits, then cuts to the requested length. A
  // larger length leaves zeros behind the header.
  out.resize(headerAt + std::max<std::size_t>(iv_uHeaderLength, sizeof header), 0);
  std::memcpy(out.data() + headerAt, &header, sizeof header);
  out.resize(headerAt + iv_uHeaderLength);
  // No padding follows the signature; the run starts right behind it and is aligned only relative
  // to its own start.
  appendChars(out, iv_signature, ebcdic);

  std::vector<unsigned char> run = buildRun(swap, ebcdic);
  out.insert(out.end(), run.begin(), run.end());
  Word total = static_cast<Word>(out.size());
  storeWord(out.data() + 8, swap ? swapWord(total) : total);
  seal(out);
  return out;
}

void VectorBuilder::seal(std::vector<unsigned char> &vector) {
  if (vector.size() < cv_checkWordOffset + 4) return;
  // The field must be 0 while the sum is taken. If the other words give 5, storing 5 brings the
  // whole to 5 ^ 5 = 0. This holds in either byte order, so the check word is not swapped.
  storeWord(vector.data() + cv_checkWordOffset, 0);
  Word total = loadWord(vector.data() + 8);
  if (loadWord(vector.data()) == cv_uEncodingSwapped) total = swapWord(total);
  // The smaller of the two sizes keeps a stated length beyond the buffer from being read.
  storeWord(vector.data() + cv_checkWordOffset, checkWord(vector.data(), std::min<std::size_t>(total, vector.size())));
}

}  // namespace ZelDataVector
