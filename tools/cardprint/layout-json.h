// JSON read into a small tree that remembers where each key and value began in the
// text, so that a layout error can name its line and column as well as its key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvena::cardprint {

struct TextPosition {
  int line = 1;
  int column = 1;  // in characters, from 1
};

struct JsonMember;

struct JsonValue {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  TextPosition at;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> elements;  // of an array
  std::vector<JsonMember> members;  // of an object, in the order written

  const JsonMember* find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  TextPosition at;  // of the key
  JsonValue value;
};

// Objects and arrays nest at most this deep; a layout needs four levels.
constexpr int kMaxJsonDepth = 32;

// Parses text (UTF-8) into root. False with "LINE:COLUMN: what is wrong" in error
// for a syntax error, a duplicate key, a NUL byte or nesting beyond kMaxJsonDepth.
bool parse_json(std::string_view text, JsonValue& root, std::string& error);

// "a number", "a string" ... for messages.
const char* json_type_name(JsonValue::Type type);

}  // namespace orvena::cardprint
