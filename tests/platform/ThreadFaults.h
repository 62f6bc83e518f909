// Failing thread creation on request: this test program's pthread_create takes the place of
// the system's, for the binder runtime too.
#pragma once

namespace zubo::binder_test {

// The process's next count pthread_create calls fail with EAGAIN, as when it is out of threads.
void failNextThreads(int count);

}  // namespace zubo::binder_test
