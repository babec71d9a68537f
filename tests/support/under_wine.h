#pragma once
// Whether the test runs under Wine rather than Windows. Wine falls short of Windows in a few
// file semantics a test may need, and such a test says which when it skips: a write through a
// handle that may only append is placed at the size Wine read just before (fstat, then
// pwrite), not at the end by the file system in one step, so appends side by side may land
// on each other there.

namespace zentup::test {

bool underWine();

}  // namespace zentup::test
