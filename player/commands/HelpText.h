/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * --help laid out for the terminal it is read on: in sections, every line
 * within the width, each option's least needed parts left out first where
 * its line is narrow, as the status line leaves out its own.
 */
#ifndef HELP_TEXT_H
#define HELP_TEXT_H

namespace CLI {
class App;
}


// The columns --help may fill: the terminal's on a terminal, 80 elsewhere.
int HelpWidth();

// Lays app's help (and its subcommands', made after this call) out in width
// columns.
void LayOutHelp(CLI::App* app, int width);

// Files the program's options under their sections; after every option is
// added.
void SortIntoSections(CLI::App* app);

#endif // HELP_TEXT_H
