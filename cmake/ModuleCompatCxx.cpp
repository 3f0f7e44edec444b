// libstdc++ counterpart of ModuleCompat.c, linked into the modules with -Wl,--wrap.
#include <condition_variable>
#include <mutex>

// GCC 12 gave std::condition_variable::wait a new symbol version (GLIBCXX_3.4.30) when it
// stopped being noexcept, for thread cancellation; the GLIBCXX_3.4.11 one, in every
// libstdc++ since GCC 4.4, waits the same way. Binding to it keeps the modules loadable with
// GCC 11's libstdc++ (RHEL 9). Nothing here is ever cancelled.
__asm__(".symver corvane_condition_variable_wait_3_4_11,"
        "_ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE@GLIBCXX_3.4.11");

extern "C" {
void corvane_condition_variable_wait_3_4_11(std::condition_variable* cv, std::unique_lock<std::mutex>* lock);

void corvane_condition_variable_wait(std::condition_variable* cv, std::unique_lock<std::mutex>* lock)
{
    corvane_condition_variable_wait_3_4_11(cv, lock);
}

// The member function's name, prefixed as --wrap wants it.
void __wrap__ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE(std::condition_variable* cv,
                                                                       std::unique_lock<std::mutex>* lock)
{
    corvane_condition_variable_wait(cv, lock);
}
}
