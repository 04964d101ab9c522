// The engine cache and the product's registrations: written after a successful installation,
// removed after a successful uninstall.
#pragma once

namespace tovrin {
class ScriptRun;
}

namespace tovrin::lifecycle {

// The setup's copy in its build cache folder: the engine, its library and resources, the
// feature selections, the parameter and pin lists.
void WriteEngineCache(ScriptRun& run);
// The entry in the list of installed programs, the cache registration and "instance.dat".
void RegisterProduct(ScriptRun& run);
// The build cache folder and all it holds (unless SAVEDATA or MODIFY keep it); one in use goes
// aside and at the next restart.
void RemoveEngineCache(ScriptRun& run);
// Every registration that RegisterProduct wrote, for all users and for the user.
void UnregisterProduct(ScriptRun& run);

}  // namespace tovrin::lifecycle
