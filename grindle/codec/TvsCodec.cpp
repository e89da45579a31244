/*
 * Turns program text into engine-file bytes: the source holds the text and definitions, the parser
 * builds a program from it, and the encoder writes that program.
 */
#include "grindle/codec/TvsCodec.h"

#include "grindle/codec/internal/TvsEncoder.h"
#include "grindle/codec/internal/TvsParser.h"

namespace ZelGrindle {

std::vector<unsigned char> encodeTvs(const TvsEncodeRequest &request) {
  TvsSource source(request.reader);
  // Definitions are in the source before the other overload opens the text.
  for (const std::string &definitions : request.definitions) source.addCommandLineDefinitions(definitions);
  return encodeTvs(source, request.text, request.fileName, request.signature);
}

std::vector<unsigned char> encodeTvs(TvsSource &source, const std::string &text, const std::string &fileName,
                                     const std::optional<std::string> &signature) {
  source.open(text, fileName);
  TvsProgram program = TvsParser(source).parse();
  if (signature) program.signature = signature;
  return TvsEncoder::encode(program);
}

}  // namespace ZelGrindle
