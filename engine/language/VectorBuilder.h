#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// Makes data vectors of every kind, in either byte order and character set, for tests,
// fuzzing corpora and tools: a header, dictionary, tables, procedures with instructions
// (embedded global procedures included) and raw sub-vectors, in the order they are added.
class VectorBuilder {
 public:
  // Content of an instruction after its opcode, or of a raw sub-vector after its type:
  // words (swapped for the other byte order), texts (translated to EBCDIC, stored with their
  // NUL and padded to a word) and embedded runs of sub-vectors.
  class Content {
   public:
    Content &word(Word value);
    Content &words(std::initializer_list<Word> values);
    Content &text(const std::string &chars);
    // A word that holds the number of bytes from itself to the end of its record.
    Content &lengthToEnd();
    // A run of sub-vectors built with the same byte order and character set.
    Content &run(std::shared_ptr<const VectorBuilder> builder);

   private:
    friend class VectorBuilder;
    struct Piece {
      enum Kind { pkWord, pkText, pkRun, pkLengthToEnd } kind;
      Word value;
      std::string chars;
      std::shared_ptr<const VectorBuilder> builder;
    };
    std::vector<Piece> iv_pieces;
  };

  struct Instruction {
    Word uOpcode;
    Content operands;
  };

  struct Table {
    struct Row {
      std::vector<Word> fixed;
      std::vector<std::vector<Word>> blocks;
    };
    Word uTableId = 0;
    Word uScopeId = 0;
    std::vector<std::pair<Word, Word>> fixedColumns;  // column id, qualifier string
    std::vector<Word> blockColumns;
    std::vector<Row> rows;
    bool fEvent = false;
    Word uClusterId = 0;  // event tables: the cluster name's string
  };

  VectorBuilder &setVectorType(Word type);
  VectorBuilder &setHeaderLength(Word length);  // at least 72; the rest is zero bytes
  VectorBuilder &setLanguage(const std::string &language);
  VectorBuilder &setSignature(const std::string &signature);
  VectorBuilder &setCorrelator(Word correlator);

  // The dictionary index of a text, made on first use; the dictionary is written where
  // addDictionary is called.
  Word string(const std::string &text);
  VectorBuilder &addDictionary();
  VectorBuilder &addTable(const Table &table);
  VectorBuilder &addProcedure(const std::string &id, std::vector<Instruction> instructions);
  VectorBuilder &addSubVector(Word type, Content body);

  // The whole vector with its check word.
  std::vector<unsigned char> build(bool otherByteOrder = false, bool ebcdic = false) const;
  // Only the run of sub-vectors, as embedded in an instruction.
  std::vector<unsigned char> buildRun(bool otherByteOrder = false, bool ebcdic = false) const;

  // Recomputes the check word of a vector after a test changed it.
  static void seal(std::vector<unsigned char> &vector);

 private:
  struct Part {
    enum Kind { kDictionary, kTable, kProcedure, kRaw } kind;
    Table table;
    std::string procedureId;
    std::vector<Instruction> instructions;
    Word uRawType = 0;
    Content raw;
  };

  // Appends the content; the positions of its length-to-end words go to `lengthWords`.
  void appendContent(std::vector<unsigned char> &out, const Content &content, bool swap, bool ebcdic,
                     std::vector<std::size_t> &lengthWords) const;
  void appendDictionary(std::vector<unsigned char> &out, bool swap, bool ebcdic) const;

  Word iv_uType = mvManagerRequest;
  Word iv_uHeaderLength = 72;
  Word iv_uCorrelator = 0;
  std::string iv_language = "####";
  std::string iv_signature;
  std::map<std::string, Word> iv_indexOfText;
  std::vector<std::string> iv_texts;
  std::vector<Part> iv_parts;
};

}  // namespace ZelDataVector
