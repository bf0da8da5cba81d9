// POSIX's signal watch (platform/OutputWatch.h), set up the first time it
// has something to do, so that a run that never opens an output, or never
// turns echo off, spends nothing on it.
#pragma once

#include "platform/OutputWatch.h"  // startSignalWatch

namespace devantrel {

// Lets the watch act in this process (prepareProcess); until then, as in a
// test that runs conversions in its own process, it changes no signal's
// action.
void allowSignalWatch();

}  // namespace devantrel
