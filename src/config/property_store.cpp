/*
 * Holds properties.json as a rapidjson document and provides the typed getters and the file
 * helpers that configuration files go through. parseJsonFile streams a file through a
 * depth-limited builder after skipping a byte-order mark. load swaps the result into the store
 * only when its root is an object. getValue resolves a plain or dotted key and checks its type
 * name, and each getter turns a miss into its fallback. Misses of plain keys are reported through
 * the store's missingLog and standard-error settings while its reportMissing flag is set;
 * QuietReads clears that flag around the quiet getters.
 */
#include "config/property_store.h"

#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "logging/logger.h"
#include "logging/process_logs.h"
#include "platform/filesystem.h"

namespace zentup {

namespace {
// Deleter for FilePtr, so every early return closes the file; a null handle is skipped.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Deeper nesting than any configuration file needs is refused while parsing, so that no
// later walk over a document (a deep copy, the pretty writer) recurses without bound.
constexpr int kMaxNestingDepth = 100;

// Builds the document from the reader's events and refuses a value nested too deep.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(rapidjson::Document& document) : document_(document) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool value) { return document_.Bool(value); }
  bool Int(int value) { return document_.Int(value); }
  bool Uint(unsigned value) { return document_.Uint(value); }
  bool Int64(std::int64_t value) { return document_.Int64(value); }
  bool Uint64(std::uint64_t value) { return document_.Uint64(value); }
  bool Double(double value) { return document_.Double(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document_.Key(text, length, copy); }
  bool StartObject() { return enter() && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType memberCount) {
    // Only containers whose start succeeded ever reach their end, because a refused start stops
    // the reader, so the count stays balanced.
    --depth_;
    return document_.EndObject(memberCount);
  }
  bool StartArray() { return enter() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elementCount) {
    --depth_;
    return document_.EndArray(elementCount);
  }

 private:
  // The level is counted before the check: the 100th nested object or array is accepted, and the
  // 101st makes the start return false, which stops the reader with an error.
  bool enter() { return ++depth_ <= kMaxNestingDepth; }

  rapidjson::Document& document_;
  int depth_ = 0;
};

// Windows editors begin UTF-8 text with a byte-order mark; it is no part of the JSON text.
// False when the text begins with only a part of the mark.
bool skipByteOrderMark(rapidjson::FileReadStream& stream) {
  static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  // Text that does not begin with the mark's first byte is left untouched.
  if (static_cast<unsigned char>(stream.Peek()) != kMark[0]) return true;
  for (const unsigned char byte : kMark) {
    // Once the first byte matches, each byte is consumed in turn; a mismatch partway through fails
    // the parse.
    if (static_cast<unsigned char>(stream.Peek()) != byte) return false;
    stream.Take();
  }
  return true;
}

}  // namespace

PropertyStore::PropertyStore() { document_.SetObject(); }

void PropertyStore::setMissingReport(Logger* summary, bool copyToStandardError) {
  missingLog_ = summary;
  missingToStandardError_ = copyToStandardError;
}

bool parseJsonFile(const std::string& path, rapidjson::Document& document) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::vector<char> buffer(65536);
  rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
  if (!skipByteOrderMark(stream)) return false;
  // The iterative parser keeps its nesting on the heap: a hostile file cannot exhaust the
  // stack.
  bool parsed = false;
  // Populate hands the document to this lambda as the event handler and adopts the built value
  // only when the lambda returns true. Populate returns the document itself, so the success flag
  // travels out through `parsed`.
  auto parse = [&stream, &parsed](rapidjson::Document& target) {
    DepthLimitedBuilder builder(target);
    rapidjson::Reader reader;
    parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder).IsError();
    return parsed;
  };
  document.Populate(parse);
  return parsed;
}

bool PropertyStore::load(const std::string& path) {
  // The path is kept even when the load fails.
  path_ = path;
  rapidjson::Document parsed;
  if (!parseJsonFile(path, parsed) || !parsed.IsObject()) {
    // A failed load leaves an empty object, never a partial or an earlier document, so every
    // getter falls back.
    document_.SetObject();
    return false;
  }
  // Swap moves the parsed tree in together with its allocator, without a copy; the old contents
  // leave with `parsed`.
  document_.Swap(parsed);
  return true;
}

bool loadProperties(const std::string& path, PropertyStore& store) { return store.load(path); }

bool writeJsonFile(const rapidjson::Value& value, const std::string& path) {
  // For example, properties.json is first written as properties.json.tmp beside it.
  const std::string temporary = path + ".tmp";
  bool written = false;
  {
    FilePtr file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return false;
    std::vector<char> buffer(65536);
    rapidjson::FileWriteStream stream(file.get(), buffer.data(), buffer.size());
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(stream);
    writer.SetIndent(' ', 4);
    written = value.Accept(writer);
    // Flush pushes the buffered tail out before ferror is checked. release hands the handle to
    // fclose, so FilePtr does not close it a second time, and a failing fclose also counts as a
    // failed write.
    stream.Flush();
    written = written && std::ferror(file.get()) == 0;
    written = (std::fclose(file.release()) == 0) && written;
  }
  // After a failed write or rename, the temporary file is removed.
  if (!written || !platform::replaceFile(temporary, path)) {
    platform::removeFile(temporary);
    return false;
  }
  return true;
}

const char* jsonTypeName(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return "null";
    // Both boolean types share the name "bool", which is what getBool asks for.
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "bool";
    case rapidjson::kObjectType: return "object";
    case rapidjson::kArrayType: return "array";
    case rapidjson::kStringType: return "string";
    case rapidjson::kNumberType: return "number";
  }
  // Reached only for a type value outside the enumeration.
  return "null";
}

// For example, 3.9 gives 3 and -3.9 gives -3 (the cast cuts toward zero), 1e12 gives INT_MAX, and
// a non-number or NaN gives 0.
int jsonToInt(const rapidjson::Value& value) {
  if (value.IsInt()) return value.GetInt();
  if (!value.IsNumber()) return 0;
  const double number = value.GetDouble();
  if (std::isnan(number)) return 0;
  // The clamps come before the cast, because casting an out-of-range double to int is undefined;
  // 2147483647.5 therefore gives INT_MAX.
  if (number >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (number <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(number);
}

namespace {

// Looks up one member without copying the name; a value that is not an object gives null.
const rapidjson::Value* member(const rapidjson::Value& object, const std::string& name) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(rapidjson::StringRef(name.data(), name.size()));
  return found == object.MemberEnd() ? nullptr : &found->value;
}

void reportMissing(const PropertyStore& store, const std::string& key,
                   const std::string& typeName) {
  // For example: Property "LegacyErrorCodes" of type bool not found.
  const std::string message =
      "Property \"" + key + "\" of type " + typeName + " not found.";
  if (store.missingLog()) store.missingLog()->fileLine(message);
  if (store.missingToStandardError()) std::cerr << message << '\n';
}

}  // namespace

const rapidjson::Value* getValue(const PropertyStore& store, const std::string& key,
                                 const std::string& typeName) {
  // An empty key is never found and never reported.
  if (key.empty()) return nullptr;
  const rapidjson::Value& root = store.document();
  if (key.find('.') == std::string::npos) {
    const rapidjson::Value* found = member(root, key);
    // A member of another type counts as missing and is reported the same way.
    if (found && typeName == jsonTypeName(*found)) return found;
    if (store.reportMissing()) reportMissing(store, key, typeName);
    return nullptr;
  }
  // For example, "dev.profiling" looks up "dev" in the root and then "profiling" inside it. A
  // missing step, or a step that is not an object, ends the walk with null and no report.
  const rapidjson::Value* current = &root;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    const std::string component = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    current = member(*current, component);
    if (!current) return nullptr;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // A type mismatch at the last step also gives a silent null.
  return typeName == jsonTypeName(*current) ? current : nullptr;
}

bool getBool(const PropertyStore& store, const std::string& key, bool fallback) {
  const rapidjson::Value* value = getValue(store, key, "bool");
  // Only a stored true gives true; the fallback is used only when the key is missing or is not a
  // bool.
  return value ? value->IsTrue() : fallback;
}

int getNumber(const PropertyStore& store, const std::string& key, int fallback) {
  const rapidjson::Value* value = getValue(store, key, "number");
  return value ? jsonToInt(*value) : fallback;
}

std::string getString(const PropertyStore& store, const std::string& key,
                      const std::string& fallback) {
  const rapidjson::Value* value = getValue(store, key, "string");
  // Built from the stored length, so text containing NUL characters is kept whole.
  return value ? std::string(value->GetString(), value->GetStringLength()) : fallback;
}

bool getBoolQuiet(PropertyStore& store, const std::string& key, bool fallback) {
  // The guard restores the previous flag when it leaves scope, even if the getter throws, so a
  // quiet read never silences the reads that follow.
  QuietReads quiet(store);
  return getBool(store, key, fallback);
}

int getNumberQuiet(PropertyStore& store, const std::string& key, int fallback) {
  QuietReads quiet(store);
  return getNumber(store, key, fallback);
}

std::string getStringQuiet(PropertyStore& store, const std::string& key,
                           const std::string& fallback) {
  QuietReads quiet(store);
  return getString(store, key, fallback);
}

PropertyStore& propertyStore() {
  // Function-local statics: on the first call the store is built and wired exactly once, and the
  // language guarantees that single initialisation even when first calls run concurrently. From
  // then on, missing keys are logged to the summary log and copied to standard error.
  static PropertyStore store;
  static const bool wired = (store.setMissingReport(&summaryLog(), true), true);
  (void)wired;
  return store;
}

}  // namespace zentup
