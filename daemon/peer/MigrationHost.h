#pragma once
// What a migration needs of the central object: automation off and on, the in-migration
// mark, and sending a message to the group.
#include <cstdint>
#include <memory>

class Message;

class MigrationHost {
 public:
  virtual void updAutomation(bool on) = 0;
  virtual void setInMigration(bool on) = 0;
  virtual void sendMsg(std::unique_ptr<Message> message) = 0;
  virtual uint32_t myNodeNum() = 0;

 protected:
  ~MigrationHost() = default;
};
