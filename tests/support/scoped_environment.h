#pragma once
// An environment variable of this process set (or removed) for the life of the object, and
// its earlier state restored afterwards. POSIX only. Objects for the same variable must end in
// the reverse order of their making, as scopes do.

#include <optional>
#include <string>

namespace zentup::test {

class ScopedEnvironment {
 public:
  // Sets the variable to `value`, or removes it when there is none.
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace zentup::test
