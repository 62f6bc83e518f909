// accept4() of this process, made to fail on request: the test binary's own accept4() stands in
// front of the C library's for every caller in the process, the binder runtime included.
#pragma once

namespace zubo::binder_test {

// The next count calls of accept4() in this process fail with error (a call already waiting
// inside accept4() is not affected).
void failNextAccepts(int error, int count);

}  // namespace zubo::binder_test
