#pragma once
// Base addresses (scheme and host, optional port, no trailing slash) of the three sites.
// Compiled in (the demo sites on loopback) and replaceable at start-up by the settings file's
// [sources] a, b and c, which SORVANE_SOURCE_A, SORVANE_SOURCE_B and SORVANE_SOURCE_C beat.

#include <string>

#include "app/runtime.h"

Text SourceABase();
Text SourceBBase();
Text SourceCBase();
// The addresses a settings file names; empty where it names none.
struct SourceAddresses {
    std::string a, b, c;
};

// Sets each source's base from the settings file's value, then from its environment variable.
// A value that is not an http or https address is ignored with a warning on standard error
// (naming `fileName` for the file's values), and the source keeps the base it had.
void LoadSourceBases(const SourceAddresses& fromFile = {}, const std::string& fileName = {});
// Tests point the sources at their fake sites.
void SetSourceBases(const Text& a, const Text& b, const Text& c);
