// A shared library without the plug-in exports, for the loader's refusal.
extern "C" __attribute__((visibility("default"))) int NotAPluginAnswer() {
  return 42;
}
