// What the engine is in its helper mode, alone: the helper the plug-in tests start.
#include <string_view>

#include "platform/HostPlatform.h"

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == tovrin::kPluginHelperArgument) return tovrin::ServePluginCall();
  return 2;
}
