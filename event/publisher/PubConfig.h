#pragma once
// The publisher modules named in the configuration file, with their parameters, and the
// built-in module "WQT". Administrators write the file; the daemon only reads it.
//
//   # a comment line
//   PUBLISHER=<name>        starts a module
//   <KEY>=<value>           a parameter of the module above (LIBRARYPATH, CONFIGPATH, ...)
//
// White space is removed wherever it stands; keys are upper-cased; a line that holds "#"
// anywhere, or fewer than three characters, is skipped.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "event/publisher/PubModule.h"

class PubConfig {
 public:
  static constexpr int MAX_PUBLISHERS = 15;
  static constexpr size_t MAX_LINE = 4095;

  // The file at PUBLISHER_CONFIG_FILE under the node root, or at `path` as given.
  PubConfig();
  explicit PubConfig(std::string path);

  // Reads the file; throws PubError 21 (syntax) or 22 (cannot be opened or trusted).
  void readFile();
  // Adds "WQT" with LIBRARYPATH "libWQTPublisher.so", unless the file named it already or
  // the list is full (then written to the error log); never throws.
  void addWQTPublisher();
  // Appends a module; throws PubError 21 when the list is full or the name is taken.
  void addPublisher(std::unique_ptr<PubModule> module, int line);

  int getNumberPublisher() const { return static_cast<int>(iv_publisherArray.size()); }
  PubModule *getPublisher(int i) const;

  static void stripWhiteSpace(std::string *text);
  static void upperCase(std::string *text);

 private:
  void parse(FILE *file);
  [[noreturn]] void syntaxError(int line, const std::string &what) const;
  const PubModule *find(const char *name) const;

  std::vector<std::unique_ptr<PubModule>> iv_publisherArray;
  std::string iv_path;
};
