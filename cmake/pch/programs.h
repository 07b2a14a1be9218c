// Precompiled for the programs, tools and benchmarks on the core library: the core set and
// CLI11, which every command-line tool parses its options with.
#pragma once

#include "core.h"

#include <CLI/CLI.hpp>
