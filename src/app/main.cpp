/*
 * Runs processEntry and turns any escaping standard exception into a standard-error message and
 * the failure exit code.
 */
#include <exception>
#include <iostream>

#include "app/entry.h"
#include "core/codes.h"

int main(int argc, char** argv) {
  try {
    return zentup::processEntry(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "Exiting with code 1 (Error: " << error.what() << ")" << std::endl;
    return zentup::kCodeFailure;
  }
}
