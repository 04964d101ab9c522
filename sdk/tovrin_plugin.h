/* The interface of a Tovrin plug-in library.
 *
 * A setup script calls a plug-in by a statement of the plug-in's own name; the engine hands the
 * plug-in every variable of the setup and takes back the variables it returns. Build the library
 * as a shared library that exports RunTimeExecute (on Linux: cc -shared -fPIC); the setup carries
 * it in a support folder.
 *
 * The engine calls RunTimeExecute twice with the same arguments: first with buffer NULL, to learn
 * the length in bytes of the result text (without its terminating zero), then with a buffer of
 * that length plus one, into which the library writes the result text and its zero. Both calls
 * must produce the same text. Returning -1 (from the first call) means "no result": the setup's
 * variables stay as they are.
 *
 * Texts are in the ANSI code page of the machine. Variables travel as a comma text: name, value,
 * name, value, ... each item in double quotes when it holds a comma, a quote (doubled inside), a
 * blank or a control character. The result replaces all variables: a variable the result leaves
 * out is gone.
 *
 * progress(percent, text) shows how far the plug-in is (1 to 100) on the setup's dialog; it
 * returns 0 once the user has cancelled, and the plug-in should then stop and return soon. A
 * plug-in that stops reporting after a cancel is ended by the engine.
 *
 * The call runs in a process of its own: a plug-in that crashes ends only that process, and the
 * setup goes on with its variables as they were.
 */
#ifndef TOVRIN_PLUGIN_H
#define TOVRIN_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*TovrinProgress)(int32_t percent, const char* text);

/* owner: the setup's dialog window, 0 when none. variables: the comma text of all variables.
 * data: the statement's own text for the plug-in. reserved: points to a 0 the engine never reads.
 * buffer: NULL for the length, else where the result text goes. */
int32_t RunTimeExecute(intptr_t owner, const char* variables, const char* data,
                       TovrinProgress progress, int32_t* reserved, char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIN_PLUGIN_H */
