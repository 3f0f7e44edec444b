// LeakSanitizer's built-in suppressions for test binaries that load system fonts or GL.
// fontconfig 2.14 loses 288 bytes while parsing its configuration files, once per process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
