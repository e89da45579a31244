#pragma once
// One publisher module of the configuration file: its name, its parameters, and the plug-in
// library that receives its events. A module that fails is disabled until the daemon
// restarts. Plug-ins call the public operations back.
#include <memory>
#include <string>
#include <vector>

#include "event/publisher/PubData.h"

class PubPlugin;

struct PubKeyValue {
  std::string key;
  std::string value;
};

class PubModule {
 public:
  static constexpr int MAX_PARAMETERS = 15;

  PubModule();
  ~PubModule();
  PubModule(const PubModule &) = delete;
  PubModule &operator=(const PubModule &) = delete;

  void setPublisherName(const char *name);
  // Null while unset.
  const char *getPublisherName() const;
  // Appends a parameter; false, nothing added, when the module holds MAX_PARAMETERS.
  bool addParam(const char *key, const char *value);
  // The value of the first parameter whose key is exactly `key`, or null.
  const char *getParam(const char *key) const;

  // Loads the plug-in and initialises it; throws PubError.
  void initDLL();
  // Destroys the plug-in and closes its library; throws PubError when the entry is missing
  // (the library is closed all the same).
  void destroyDLL();
  // Hands a row to the plug-in; throws PubError when it fails.
  void publish(PubData::DVS_Table_Row *row);

  void enable(int enabled) { iv_enabled = enabled; }
  int isEnabled() const { return iv_enabled; }
  void setPublisher(void *publisher) { iv_publisher = publisher; }
  void *getPublisher() const { return iv_publisher; }

 private:
  std::unique_ptr<PubPlugin> iv_pubPlugin;
  std::vector<PubKeyValue> iv_parameterArray;
  bool iv_hasName = false;
  std::string iv_publisherName;
  void *iv_publisher = nullptr;
  int iv_enabled = 1;
};
