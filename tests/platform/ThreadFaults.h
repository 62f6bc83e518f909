// Thread creation under a test's control: this test program's pthread_create takes the place of
// the system's, for the binder runtime too.
#pragma once

namespace zubo::binder_test {

// The process's next count pthread_create calls fail with EAGAIN, as when it is out of threads.
void failNextThreads(int count);

// The next thread the calling thread starts runs to its end before pthread_create returns, so
// whatever it does has happened before its creator goes on (false: no longer).
void finishNextThreadFirst(bool on = true);

}  // namespace zubo::binder_test
