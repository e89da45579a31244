/*
 * Feeds a source text and its command-line definitions to the parser and returns the parsed
 * program in encoded form.
 */
#include "platform/grindle/codec/TvsCodec.h"

#include "platform/grindle/codec/TvsEncoder.h"
#include "platform/grindle/codec/TvsParser.h"

namespace ZelGrindle {

std::vector<unsigned char> encodeTvs(const TvsEncodeRequest &request) {
  TvsSource source(request.reader);
  for (const std::string &definitions : request.definitions) source.addCommandLineDefinitions(definitions);
  source.open(request.text, request.fileName);
  TvsProgram program = TvsParser(source).parse();
  // Replaces the program's signature only when the request carries one.
  if (request.signature) program.signature = request.signature;
  return TvsEncoder::encode(program);
}

}  // namespace ZelGrindle
