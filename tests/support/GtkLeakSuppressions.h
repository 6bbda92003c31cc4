// GTK, GLib, fontconfig and the X libraries keep per-process allocations (type registrations,
// caches, the display connection) until exit; the leak checker of sanitizer builds reports them.
// A test binary that uses the GTK backend includes this header in exactly one file.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatk-1.0.so\n"
           "leak:libdbus-1.so\n";
}
