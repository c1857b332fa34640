#pragma once

// How the process ends once its own objects are gone.
namespace ProcessEnd {

// Flushes the standard streams and ends the process without the shared libraries' static
// destructors. Qt 6.4's PulseAudio engine is one of them: it drops its connection while its
// main-loop thread still runs, and now and then that thread aborts or crashes the process on its
// way out, after every window, setting and file has been put away. Call it only after the
// application object and everything that writes state are destroyed.
[[noreturn]] void withoutLibraryTeardown(int status);

} // namespace ProcessEnd
