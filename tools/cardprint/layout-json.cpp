// The positioned JSON reader: RapidJSON's SAX reader (iterative, so deep nesting costs
// no stack) over a stream that notes where each token starts.
#include "tools/cardprint/layout-json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstring>

namespace orvena::cardprint {

namespace {

// The input stream the reader takes characters from. It follows strings and the
// characters between tokens, so that when the reader hands over a value the offset
// of that value's first character is known.
class TokenStream {
 public:
  using Ch = char;
  explicit TokenStream(std::string_view text) : text_(text) {}

  Ch Peek() const { return offset_ < text_.size() ? text_[offset_] : '\0'; }
  Ch Take() {
    const Ch c = Peek();
    if (offset_ < text_.size()) {
      note(c);
      ++offset_;
    }
    return c;
  }
  std::size_t Tell() const { return offset_; }
  // The reader only reads: the writing side is never called.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  std::size_t token_start() const { return token_start_; }

 private:
  void note(Ch c) {
    if (in_string_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
      return;
    }
    const bool structural = c == ',' || c == ':' || c == ']' || c == '}';
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (c == '"') {
      in_string_ = true;
      token_start_ = offset_;
    } else if (!structural && !space && between_tokens_) {
      token_start_ = offset_;  // a number, true, false or null begins
    }
    between_tokens_ = structural || space || c == '[' || c == '{';
  }

  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t token_start_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool between_tokens_ = true;
};

TextPosition position_of(std::string_view text, std::size_t offset) {
  TextPosition at;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // UTF-8 continuation bytes share their character's column
      ++at.column;
    }
  }
  return at;
}

std::string describe(TextPosition at) { return std::to_string(at.line) + ":" + std::to_string(at.column); }

// Builds the tree from the reader's events.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(std::string_view text, const TokenStream& stream, JsonValue& root)
      : text_(text), stream_(stream), root_(root) {}

  bool Null() { return add(JsonValue::Type::null); }
  bool Bool(bool b) {
    JsonValue* v = add_value(JsonValue::Type::boolean);
    if (v) v->boolean = b;
    return v != nullptr;
  }
  bool Int(int i) { return number(i); }
  bool Uint(unsigned u) { return number(u); }
  bool Int64(int64_t i) { return number(static_cast<double>(i)); }
  bool Uint64(uint64_t u) { return number(static_cast<double>(u)); }
  bool Double(double d) { return number(d); }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    JsonValue* v = add_value(JsonValue::Type::string);
    if (v) v->string.assign(s, length);
    return v != nullptr;
  }
  bool StartObject() { return open(JsonValue::Type::object); }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    JsonValue* object = stack_.back();
    std::string key(s, length);
    const TextPosition at = here();
    if (object->find(key) != nullptr) return fail(at, "the key \"" + key + "\" appears twice in one object");
    object->members.push_back(JsonMember{std::move(key), at, JsonValue{}});
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(JsonValue::Type::array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  const std::string& error() const { return error_; }

 private:
  TextPosition here() const { return position_of(text_, stream_.token_start()); }
  // The reader announces an object or array before it takes its bracket.
  TextPosition at_bracket() const { return position_of(text_, stream_.Tell()); }

  bool fail(TextPosition at, std::string what) {
    error_ = describe(at) + ": " + std::move(what);
    return false;
  }

  // The slot the next value goes to: the root, the next array element or the value of
  // the key just read.
  JsonValue* add_value(JsonValue::Type type) { return add_value(type, here()); }
  JsonValue* add_value(JsonValue::Type type, TextPosition at) {
    JsonValue* slot = nullptr;
    if (stack_.empty()) {
      slot = &root_;
    } else if (JsonValue* parent = stack_.back(); parent->type == JsonValue::Type::array) {
      slot = &parent->elements.emplace_back();
    } else {
      slot = &parent->members.back().value;
    }
    slot->type = type;
    slot->at = at;
    return slot;
  }
  bool add(JsonValue::Type type) { return add_value(type) != nullptr; }
  bool number(double d) {
    add_value(JsonValue::Type::number)->number = d;
    return true;
  }
  bool open(JsonValue::Type type) {
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth)
      return fail(at_bracket(), "objects and arrays nest deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    stack_.push_back(add_value(type, at_bracket()));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const TokenStream& stream_;
  JsonValue& root_;
  std::vector<JsonValue*> stack_;  // pointers stay valid: only the innermost container grows
  std::string error_;
};

}  // namespace

const JsonMember* JsonValue::find(std::string_view key) const {
  for (const auto& member : members)
    if (member.key == key) return &member;
  return nullptr;
}

const char* json_type_name(JsonValue::Type type) {
  switch (type) {
    case JsonValue::Type::null: return "null";
    case JsonValue::Type::boolean: return "true or false";
    case JsonValue::Type::number: return "a number";
    case JsonValue::Type::string: return "a string";
    case JsonValue::Type::array: return "an array";
    case JsonValue::Type::object: return "an object";
  }
  return "a value";
}

bool parse_json(std::string_view text, JsonValue& root, std::string& error) {
  root = JsonValue{};
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    error = describe(position_of(text, offset)) + ": a NUL byte; a layout file is text";
    return false;
  }
  TokenStream stream(text);
  TreeBuilder builder(text, stream, root);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (result) return true;
  if (!builder.error().empty()) {
    error = builder.error();
  } else {
    error = describe(position_of(text, result.Offset())) + ": " + rapidjson::GetParseError_En(result.Code());
  }
  root = JsonValue{};
  return false;
}

}  // namespace orvena::cardprint
