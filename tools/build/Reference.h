// What an author and an editor know of the source format, made from the command catalogue so
// that they always name every command and value the build tool takes.
#pragma once

#include <string>

namespace tovrin::build {

// The command reference in Markdown: every command by family, its parameters with their
// marks, domains and defaults, the value names of each domain, and which commands the engine
// cannot run yet.
std::string CommandReference();

// A TextMate grammar (JSON) of setup sources, for editors: comments, header entries, command
// names, conditions, named parameters, value names, variables and strings.
std::string EditorGrammar();

}  // namespace tovrin::build
