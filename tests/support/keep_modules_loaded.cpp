// Preloaded into the desktop tests' processes by the sanitizer build: dlclose unloads
// nothing. A library that loads a module and unloads it again before the process ends
// (EGL loading Mesa's DRI driver for Qt's Wayland platform) would otherwise leave the
// leak check at exit with blocks that only the unloaded module pointed to, reported
// against "<unknown module>", which no suppression can name. Kept loaded, the module's
// own data still reaches them, and any leak that remains is named by its module.
extern "C" int dlclose(void *) {
  return 0;
}
