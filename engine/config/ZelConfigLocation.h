#pragma once

// A configuration location and the file names made from it. The syntax 'DSN(MEMBER)', with
// optional quotes, comes from host data-set naming; here the part up to and including "("
// (or the whole location without one) is a path prefix to which member names are added.
#include <string>

class ZelConfigLocation {
 public:
  // Takes a location apart; a location that is empty, has an opening quote without a
  // closing one, or an empty member raises a ZelConfigReadError that carries the location
  // exactly as passed in.
  explicit ZelConfigLocation(const std::string &location);

  const std::string &getPrefix() const { return iv_strPrefix; }
  // The whole location with a member, or the prefix followed by "NOLDRMAP".
  const std::string &getMapFileName() const { return iv_strMapFileName; }
  // The file of a member: the prefix, the member, then ")" when the prefix ends with "("
  // and a closing quote when it starts with a quote.
  std::string getMemberFileName(const std::string &member) const;
  // The location as the configuration records it: the prefix without a trailing "(",
  // quoted again when it starts with a quote.
  std::string getRecordedLocation() const;

 private:
  bool isQuoted() const { return !iv_strPrefix.empty() && iv_strPrefix.front() == '\''; }

  std::string iv_strPrefix;
  std::string iv_strMapFileName;
};
