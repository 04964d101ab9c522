/* A plug-in for the engine's tests, doing what its data says. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tovrin_plugin.h"

static int32_t Give(const char* text, char* buffer) {
  if (buffer) strcpy(buffer, text);
  return (int32_t)strlen(text);
}

int32_t RunTimeExecute(intptr_t owner, const char* variables, const char* data,
                       TovrinProgress progress, int32_t* reserved, char* buffer) {
  (void)owner;
  (void)reserved;
  static char result[1 << 16];
  if (strcmp(data, "append") == 0) {
    /* Every variable back, and one more, whose value says what the plug-in saw. */
    if (!buffer && !progress(50, "half way")) return -1;
    snprintf(result, sizeof result, "%s,PLUGGED,\"saw %s\"", variables, data);
    return Give(result, buffer);
  }
  if (strcmp(data, "single") == 0) return Give("ONLY,1", buffer);
  if (strcmp(data, "none") == 0) return -1;
  if (strcmp(data, "crash") == 0) raise(SIGSEGV);
  if (strcmp(data, "crash-late") == 0) {
    if (buffer) raise(SIGSEGV);
    return 8;
  }
  if (strcmp(data, "short") == 0) {
    /* Says 100 bytes, writes fewer: the rest of the buffer stays zero. */
    if (buffer) strcpy(buffer, "SHORT,yes");
    return 100;
  }
  if (strcmp(data, "huge") == 0) return 0x7FFFFFFF;
  if (strcmp(data, "hang") == 0) {
    /* Reports until it is told to stop. */
    while (progress(10, "waiting")) {
    }
    return -1;
  }
  return -1;
}

/* A library registers itself; this one cannot be unregistered. */
int32_t DllRegisterServer(void) { return 0; }
int32_t DllUnregisterServer(void) { return 1; }
