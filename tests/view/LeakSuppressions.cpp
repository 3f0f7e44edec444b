// The GUI tests keep one display with GLX in use for their whole run (EditorSupport.h), so
// Mesa's driver is loaded once instead of once per editor. What hangs off that display is
// never freed, by design; nothing of the plug-in's own is suppressed. Read by LeakSanitizer
// in the address-sanitizer build, unused otherwise.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:XextAddDisplay\nleak:swrast_dri.so\n";
}
