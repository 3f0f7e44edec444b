/* A module as the dynamic-section check must refuse it (see check_module_selftest.sh). */
int corvane_fixture_dep(void);
int corvane_fixture_elsewhere(void);

void* GetPluginFactory(void) { return 0; }
int ModuleEntry(void* handle) { (void)handle; return corvane_fixture_dep() + corvane_fixture_elsewhere(); }
int corvane_leaked_helper(void) { return 1; }
