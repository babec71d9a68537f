#pragma once
// Reading the members of a JSON object for the description file: each reader leaves the
// target alone when the key is absent and returns an error text naming the key when its
// value has the wrong type, empty otherwise.

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/bytes.h"

namespace zentup::vscanner::json {

using Json = rapidjson::Value;

// Every member of `object` is one of `known`; otherwise an error naming the first stranger.
std::string checkKeys(const Json& object, const std::set<std::string>& known, const std::string& where);

// A number given as a JSON integer or as a text in decimal or "0x" hexadecimal.
std::string readNumber(const Json& object, const char* key, unsigned long limit, unsigned long& value);

template <typename Target>
std::string readNumberInto(const Json& object, const char* key, unsigned long limit, Target& target) {
  unsigned long value = static_cast<unsigned long>(target);
  std::string error = readNumber(object, key, limit, value);
  target = static_cast<Target>(value);
  return error;
}

std::string readText(const Json& object, const char* key, std::string& value);
std::string readBool(const Json& object, const char* key, bool& value);
// A list of texts.
std::string readTexts(const Json& object, const char* key, std::vector<std::string>& values);

// Bytes given either as hexadecimal text under `hexKey` or as literal text under `textKey`.
std::string readBytes(const Json& object, const char* hexKey, const char* textKey, Bytes& bytes);

std::string firstError(std::initializer_list<std::string> errors);

// Parses a whole document; an error text when it is not JSON or its root is not an object.
std::string parseObject(const std::string& text, rapidjson::Document& document, const std::string& what);

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& content);

}  // namespace zentup::vscanner::json
