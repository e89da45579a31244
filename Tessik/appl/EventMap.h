#pragma once
// The event text an event console sends with SendYRNevent: "class;key=value;...;END".
// The map holds the event class under "event" and each key with its value; a part in
// double quotes belongs to its token whole, ";" included, and loses its quotes. The last
// token, the event's terminator, is not read.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace vek_tessik {

class eventmap : public std::map<std::string, std::string> {
 public:
  explicit eventmap(const std::string &text);
  // The value of a key, or "" when it is absent.
  std::string valueOf(const std::string &key) const;
};

// One line per entry: key, "=" and value.
std::ostream &operator<<(std::ostream &out, const eventmap &map);

// The HealthState weight of a severity name ("WARNING" 1024); 256 for any other text.
uint32_t severityWeight(const std::string &severity);

}  // namespace vek_tessik
