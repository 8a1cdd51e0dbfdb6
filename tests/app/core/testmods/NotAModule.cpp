// A shared library without newModuleProvider.
extern "C" __attribute__((visibility("default"))) int k7mNotAModule() { return 42; }
