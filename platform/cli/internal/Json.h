#pragma once
// Minimal JSON text for dorvctl's --json listings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_cli {

// The string as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

// JSON texts as the elements of one array.
std::string jsonArray(const std::vector<std::string> &items);

// One JSON object built field by field: JsonObject().add("a", 1).add("b", "x").text().
class JsonObject {
 public:
  JsonObject &add(std::string_view key, std::string_view value);
  JsonObject &add(std::string_view key, const char *value) { return add(key, std::string_view(value)); }
  JsonObject &add(std::string_view key, int64_t value);
  JsonObject &add(std::string_view key, bool value);
  // A value that is already JSON text (an array or object).
  JsonObject &addRaw(std::string_view key, std::string_view json);
  std::string text() const { return "{" + body_ + "}"; }

 private:
  void key(std::string_view k);
  std::string body_;
};

}  // namespace dorv_cli
