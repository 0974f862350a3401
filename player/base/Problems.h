/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PROBLEMS_H
#define PROBLEMS_H

#include <functional>
#include <string>


// Called with the file (or folder) concerned and why it was not taken.
typedef std::function<void(const std::string& name, const std::string& reason)> ProblemReporter;

#endif // PROBLEMS_H
