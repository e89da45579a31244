#pragma once

#include <cstddef>
#include <cstdint>

// Byte layout of the data vector, the engine's message and file format. Everything here is
// what every producer and consumer of a vector agrees on.
namespace ZelDataVector {

using Word = std::uint32_t;

inline constexpr Word cv_uEncodingNative = 0x12345678;   // vector in the reader's byte order
inline constexpr Word cv_uEncodingSwapped = 0x78563412;  // every word must be swapped

enum CharEncoding : Word { ceASCII = 0x2100, ceEBCDIC = 0x1100 };

enum MajorVector : Word {
  mvInconsistentWorkItem = 0x10001,
  mvConsistentWorkItem = 0x20001,
  mvNotificationWorkItem = 0x30001,
  mvProcessRequestWorkItem = 0x40001,
  mvAdministrationWorkItem = 0x50001,
  mvScheduleWorkItem = 0x60001,
  mvManagerResponse = 0x70001,
  mvManagerRequest = 0x80001,
  mvEventNotification = 0x90001
};

enum SubVector : Word {
  svInstructions = 0x10001,
  svDictionary = 0x20001,
  svTable = 0x30001,
  svResponse = 0x40001,
  svEventTable = 0x50001
};

enum Language { langNONE = 0, langENUS = 1 };

enum RetCode : Word {
  rcSuccess = 0,
  rcInformation = 2,
  rcWarning = 4,
  rcInstructionError = 8,
  rcWorkItemError = 12
};

// Every fault found by the reader is reported as rcWorkItemError with this reason.
inline constexpr Word cv_uReaderFaultReason = 0x8000;

// Prefix: encoding id, character encoding id, total length, vector type.
inline constexpr std::size_t cv_prefixSize = 16;
inline constexpr std::size_t cv_prefixTotalLengthOffset = 8;
inline constexpr std::size_t cv_prefixTypeOffset = 12;
inline constexpr std::size_t cv_minimumVectorSize = 64;

struct Header {
  Word uLength;
  char chEyeCatcher[8];
  Word uCRC;
  Word uResponseVersion;
  Word uResponseCorrelator;
  char chResponseLanguage[4];
  Word uBitFlags;
  Word uRetCode;
  Word uRetCodeReason;
  Word uSignatureLength;
  Word uExpiredDate;
  Word uExpiredTime;
  char chReserved[20];
};
static_assert(sizeof(Header) == 72);

inline constexpr std::size_t cv_minimumHeaderLength = sizeof(Header);
inline constexpr std::size_t cv_checkWordOffset = cv_prefixSize + 12;  // uCRC in the vector
inline constexpr char cv_eyeCatcher[] = "ZELDVECT";
inline constexpr char cv_languageNone[] = "####";
inline constexpr char cv_languageENUS[] = "ENUS";

// Header words that change with the byte order (offsets within the header); uCRC and the
// character fields never do.
inline constexpr std::size_t cv_headerWordOffsets[] = {0, 16, 20, 28, 32, 36, 40, 44, 48};

// Sub-vectors start with their length and type; a dictionary adds the entry count, an
// instruction sub-vector the procedure id; an event table the cluster id and a zero word.
inline constexpr std::size_t cv_subVectorHeaderSize = 8;
inline constexpr std::size_t cv_dictionaryEntriesOffset = 12;
inline constexpr std::size_t cv_codeFirstInstructionOffset = 12;
inline constexpr std::size_t cv_tableDescriptorOffset = 8;
inline constexpr std::size_t cv_eventTableDescriptorOffset = 16;

// Table descriptor: length, table id, scope id, rows, fixed column count, fixed columns
// (id, qualifier), block column count, block column ids.
inline constexpr std::size_t cv_descriptorFixedColumnsOffset = 20;
inline constexpr std::size_t cv_descriptorBaseLength = 24;
inline constexpr Word cv_uFilterArrayFollows = 0x80000000;  // in the row word of an operand

// A column whose id has bit 0 set holds strings (dictionary indices).
inline constexpr bool isStringColumn(Word columnId) { return (columnId & 1) != 0; }

// System tables: their scope id equals their table id.
inline constexpr Word cv_uRetCodeTableId = 0x80000401;
inline constexpr Word cv_uDumpTableId = 0x8000020C;
inline constexpr Word cv_uConfigReadResponseTableId = 0x80000101;
inline constexpr Word cv_uClusterScopeId = 0x80000105;  // written as event tables

enum RetCodeTableColumn : Word {
  colRetCode = 0xB010,
  colRetCodeReason = 0xB020,
  colRetCodeId = 0xB031,
  colInstructionNumber = 0xB040,
  colOpcode = 0xB050,
  colInstructionName = 0xB061,
  colExecutionStep = 0xB080,
  colReasonText = 0xB071
};

enum DumpTableColumn : Word { colProcedureId = 0x12011, colConfigSourceId = 0x11011, colDumpLine = 0x12041 };

}  // namespace ZelDataVector
