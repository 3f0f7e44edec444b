// LeakSanitizer's built-in suppressions for test binaries that load system fonts or GL.
// fontconfig 2.14 loses 288 bytes while parsing its configuration files, once per process.
// The GUI tests keep one X display with GLX in use for their whole run (tests/view/
// EditorSupport.h), so Mesa's driver is loaded once instead of once per editor; what hangs
// off that display is never freed, by design. Nothing of the plug-in's own is suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:XextAddDisplay\nleak:swrast_dri.so\n";
}
