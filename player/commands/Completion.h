/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Shell completion scripts written from the option table itself, so that they
 * offer exactly what --help shows.
 */
#ifndef TUNERIDER_COMPLETION_H
#define TUNERIDER_COMPLETION_H

#include <string>

namespace CLI {
class App;
}


// The completion script of shell ("bash", "zsh" or "fish") for app and its
// subcommands; hidden subcommands (no group) are left out. Values of options
// typed DIR complete as folders, FILE as files; a FILE positional makes the
// command complete files too.
std::string CompletionScript(const CLI::App& app, const std::string& shell);

#endif // TUNERIDER_COMPLETION_H
