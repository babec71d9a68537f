#pragma once
// The one error the program raises: a text that should have been a number ("not a number")
// or a model name that begins with a blank ("str is empty"). It carries the offending text
// and where it came from, so that the run can end with a message naming both.

#include <stdexcept>
#include <string>

namespace zentup {

inline constexpr const char* kNotANumber = "not a number";
inline constexpr const char* kStrIsEmpty = "str is empty";

class ConversionError : public std::runtime_error {
 public:
  ConversionError(const std::string& reason, std::string text, std::string source = {})
      : std::runtime_error(reason), text_(std::move(text)), source_(std::move(source)) {}

  // The text that could not be converted.
  const std::string& text() const { return text_; }
  // Where the text came from (a file, a profile member); may be empty.
  const std::string& source() const { return source_; }

  ConversionError from(const std::string& source) const {
    return ConversionError(what(), text_, source);
  }

 private:
  std::string text_;
  std::string source_;
};

}  // namespace zentup
